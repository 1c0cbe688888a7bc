// Phys::CRigidBodyHolder: one rigid body of an object in the world, with the asset its shape's data lives in, and the
// per-frame synchronisation between the body and its object.
//
// Create makes the body (its user word the owner id that ray queries and contacts report, its velocities zero) and
// adds it to the manager's world. Release takes it out: at once when the holder has no asset, else through the
// manager's removal queue, which keeps the asset loaded until the body has left the world.
//
// SyncWithObject, by the body's motion: a dynamic body (box inertia) moves its object (position, orientation and
// velocity); a keyframed or fixed body follows its object: when the object moved in the frame (more than 0.1 units,
// or it turned: |1 - q_body . q_object| > 0.001) with a frame length above 0, the body becomes keyframed and is given
// the velocities that take it to the object in one frame; otherwise it stops, is placed exactly on the object and
// becomes fixed. Rotation rows convert to quaternions as RotationRowsToQuat says.
//
// CreateCollisionShape finds the collision shape a body of a model is built over, through the models' collision
// (IModelCollision): the model's own, else that of the model a structure names under "model" (or 0xB974F2FC). Main
// thread only.
#pragma once

#include <cstdint>

#include "assets/asset.h"
#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "host/physics.h"

namespace Phys
{

class Manager;

// The collision shapes of models.
class IModelCollision
{
public:
	virtual ~IModelCollision() = default;
	// The collision shape of the model of that name checksum, the asset that holds it taken into `asset`; null when
	// the model has none.
	virtual Host::PhysicsShape* GetModelCollisionShape(uint32_t model, Ass::CAssetHandle& asset) = 0;
};

// The key a structure names another model's collision by besides "model".
inline constexpr uint32_t kCollisionModelKey = 0xB974F2FC;

// The collision shape of `model`, else of the model `params` names: a string under "model", else under
// kCollisionModelKey, that is not "none"; the name is lower-cased and, when it holds a '/' or '\', becomes
// "models\<name>" before its checksum is looked up. Null when neither has one.
Host::PhysicsShape* CreateCollisionShape(IModelCollision& models, uint32_t model, const Script::CStruct* params,
                                         Ass::CAssetHandle& asset);

// What the synchronisation reads and writes of the body's object.
class IRigidBodyObject
{
public:
	virtual ~IRigidBodyObject() = default;
	virtual Mth::Vector GetPosition() const = 0;
	// Rows 0-2: the basis vectors.
	virtual const Mth::Matrix& GetMatrix() const = 0;
	virtual void SetPosition(const Mth::Vector& position) = 0;
	virtual void SetMatrix(const Mth::Matrix& matrix) = 0;
	virtual void SetVelocity(const Mth::Vector& velocity) = 0;
	// The length of the last frame in seconds.
	virtual float GetFrameLength() const = 0;
};

// The quaternion of a rotation given as three rows (trace branch, else the largest diagonal element's).
Host::PhysicsRotation RotationRowsToQuat(const Mth::Vector rows[3]);
// The angular velocity that turns `from` into `to` in `seconds` (the shorter way round; none for no turn).
Host::PhysicsVector TurnVelocity(const Host::PhysicsRotation& from, Host::PhysicsRotation to, float seconds);

// The squared distance an object moves in a frame at most and still counts as resting.
inline constexpr float kRestingDistanceSqr = 0.01f;
inline constexpr float kRestingTurn = 0.001f;

class CRigidBodyHolder
{
public:
	explicit CRigidBodyHolder(Manager& physics) : m_physics(physics) {}
	~CRigidBodyHolder() { Release(); }
	CRigidBodyHolder(const CRigidBodyHolder&) = delete;
	CRigidBodyHolder& operator=(const CRigidBodyHolder&) = delete;

	// The body, or null when it cannot be made or there is no world.
	Host::PhysicsBody* Create(uint32_t userValue, const Host::PhysicsBodySettings& settings,
	                          const Ass::CAssetHandle& assetSource, bool activation);
	void Release();
	// Position and rotation in one call.
	void SetTransform(const Mth::Vector& position, const Mth::Vector rows[3]);
	void SyncWithObject(IRigidBodyObject& object);

	Host::PhysicsBody* GetBody() const { return m_body.Get(); }
	const Ass::CAssetHandle& GetAsset() const { return m_asset; }

private:
	Manager& m_physics;
	Host::PhysicsRef<Host::PhysicsBody> m_body;
	Ass::CAssetHandle m_asset;
};

} // namespace Phys
