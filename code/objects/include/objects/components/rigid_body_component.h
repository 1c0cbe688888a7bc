// The rigid-body component (type "rigidBody"): its object is one rigid body of the physics world.
//
// The body is built from the structure: a convex hull around the points of "contacts" (scaled per axis by
// "contacts_scaling"), else the collision shape of the object's model or of the model the structure names
// (Phys::CreateCollisionShape over the physics service's model collision); mass, restitution (default 0.1),
// friction, damping and velocity limits over the world's defaults; its centre of mass (the average of the hull's
// points, else "center_of_mass" in the object's own frame, else its origin); its quality type from "quality_level"
// (0 and 1 moving, 2 the default critical, 3 bullet, any other the world's default, moving); sleeping thresholds of
// 0.07 units and 0.1 radians in a fifth of a second; the collision layer of its "tier" ("standard" 6,
// "interactive" 5, "effects" 7; any other value counts as "standard"). It starts dynamic (box inertia) at the object's
// position and orientation, except over a model's collision that is a triangle mesh (no volume to fall with): that
// body is keyframed after its object from the start and RigidBody_Enable leaves it so. A structure that gives no shape,
// or an object system without a physics world, makes no body (said in the log); the member functions then change
// nothing. Bad values (a mass that is not a positive number, hull points that are not at least four finite vectors
// spanning a volume, a hull scale that is not finite or flattens an axis, a centre of mass that is not a finite vector)
// make no body and refuse the object, which its maker then destroys.
//
// Every update the body and the object are synchronised (Phys::CRigidBodyHolder::SyncWithObject: a dynamic body moves
// its object, a disabled one is keyframed after it) and the display matrix follows the orientation. Three lists of
// scripts react to the body: contact scripts run for each new contact of the body (with "pos", objid1, objid2,
// terrain1, terrain2, projectedVelocity and skaterCollision; the default contact script 0xfc128e58 runs after the
// structure's own), activation and deactivation scripts when the body wakes or falls asleep (seen at the update: the
// world tells no activation). Each script is spawned on the object and updated once at once.
//
// Contacts come through the physics manager's contact queue at the end of its step, on the main thread. A killed
// object's body stops colliding (its filter word's layer becomes 1), its collector is detached and its waiting
// contacts are dropped, so no contact reaches a dead object; the body leaves the world when the component goes, at
// once, or through the manager's removal queue while an asset holds its shape. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/crc.h"
#include "gel/physics/contact_collector.h"
#include "gel/physics/rigid_body.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kRigidBodyComponentType = 0xFFB39248; // "rigidBody"
// The contact script every body runs after its structure's own.
inline constexpr uint32_t kDefaultContactScript = 0xFC128E58;
// The collision layers of the tiers.
inline constexpr uint32_t kRigidBodyStandardLayer = 6;
inline constexpr uint32_t kRigidBodyInteractiveLayer = 5;
inline constexpr uint32_t kRigidBodyEffectsLayer = 7;

class CRigidBodyComponent final : public TComponent<CRigidBodyComponent, kRigidBodyComponentType>,
                                  public Phys::IContactTarget
{
public:
	~CRigidBodyComponent() override;

	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct* params) override;
	// False when the structure's body values were refused: the object is then refused too.
	bool HasRequiredComponents() const override { return !m_refused; }
	void Update() override;
	void OnObjectKilled() override;
	void Suspend(bool suspend) override;
	void Teleport() override;

	// A contact of the body, from the contact queue.
	void OnContact(Phys::SContactRecord& record, uint64_t ownerA, uint16_t terrainB) override;

	// ---- Member functions (0 for those that act but report failure)
	bool Wake(Script::CStruct* params);
	bool Sleep(Script::CStruct* params);
	bool Kick(Script::CStruct* params);
	bool LinearImpulse(Script::CStruct* params);
	bool AngularImpulse(Script::CStruct* params);
	bool PositionalImpulse(Script::CStruct* params);
	bool Disable(Script::CStruct* params);
	bool Enable(Script::CStruct* params);
	bool AddCallbackScripts(Script::CStruct* params);
	bool SetLinearVelocity(Script::CStruct* params);
	bool SetAngularVelocity(Script::CStruct* params);
	bool GetSoundType(Script::CStruct* params, Script::CScript* script);

	Host::PhysicsBody* GetBody() const { return m_holder ? m_holder->GetBody() : nullptr; }
	bool IsEnabled() const { return m_enabled; }
	uint32_t GetTier() const { return m_tier; }
	uint32_t GetSoundTypeValue() const { return m_soundType; }
	const std::vector<uint32_t>& GetContactScripts() const { return m_contactScripts; }
	const std::vector<uint32_t>& GetActivationScripts() const { return m_activateScripts; }
	const std::vector<uint32_t>& GetDeactivationScripts() const { return m_deactivateScripts; }

private:
	// The impulses and velocities: when the body is there and `params` holds the vector `key`, wakes the body and
	// hands it the vector through `apply`.
	void ApplyVector(Script::CStruct* params, uint32_t key, void (Host::PhysicsBody::*apply)(Host::PhysicsVector));
	// The physics manager of the object's services; null (said once) when there is none.
	Phys::Manager* Physics() const;
	void BuildBody(Script::CStruct* params, Phys::Manager& physics);
	void StopContacts();
	void RunScripts(const std::vector<uint32_t>& scripts, const Script::CStruct* params);

	std::unique_ptr<Phys::CRigidBodyHolder> m_holder;
	std::unique_ptr<Phys::hkVynEntityContactCollector> m_collector;
	Phys::CContactQueue* m_queue = nullptr;
	bool m_enabled = true;
	bool m_suspended = false;
	bool m_wasActive = false;
	bool m_refused = false;
	uint32_t m_tier = "standard"_crc;
	std::vector<uint32_t> m_contactScripts;
	std::vector<uint32_t> m_activateScripts;
	std::vector<uint32_t> m_deactivateScripts;
	uint32_t m_soundType = 0;
};

} // namespace Obj
