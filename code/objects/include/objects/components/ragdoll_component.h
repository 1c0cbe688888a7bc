// The ragdoll component (type "Ragdoll"): gives a character (an object with a skeleton component) a body of rigid
// bodies and constraints in the physics world, made from a ragdoll asset (Phys::CRagdollData) at the object's
// position, and bridges it to the animation skeleton (gel/physics/ragdoll_skeleton.h).
//
// States (anim/ragdoll_link.h): empty (no bodies, no skeleton copy, no mappers), the animated states (the bodies of
// the bones outside the simulated-bone list keyframed to the animation by the tree's ragdoll node, the animation the
// output), the blended state (the physics pose blended in by the blend level, the skeleton's bones from index 2
// shifted to follow the root body) and the physics states (limp: bodies fall freely; powered: their motors pull them
// towards the animation; in both the object follows the root body and the physics pose is the output). In every state
// with bodies those of the simulated bones are dynamic with their constraints in the world, and the others keyframed
// with their constraints out of it.
//
// Motors: each constraint's motor has a stiffness and a maximum force, the product of the bone's record and the global
// record (each blended over a duration by the member functions). The world has no constraint motors of its own: a
// powered body is driven towards its animated transform (the pose the tree's ragdoll node sets on the ragdoll in the
// powered state) by a velocity change of stiffness x the gap per frame (stiffness 1 closes it in one frame), limited to
// maximum force x frame / mass; the keyframed bodies are set on the pose at once. A per-bone record's stiffness is
// also the bone's share of the physics pose in a blended output (GetBoneFactor).
//
// Contacts: the bodies' new contact points come through the physics manager's contact queue at the end of its step
// (Phys::hkVynEntityContactCollector with this component as its target); the records of the latest step that brought
// any are kept (at most kRagdollContactCapacity, the rest dropped) until a later step brings new ones. A killed
// object's bodies stop colliding, its collector goes, and its ragdoll leaves the world through the manager's removal
// queue before the next step; nothing reaches a dead object.
//
// Failure: without a physics world, a ragdoll asset or a skeleton asset the component stays without bodies (said once);
// the member functions then change nothing and those that answer about bodies fail. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "anim/ragdoll_link.h"
#include "assets/asset.h"
#include "gel/physics/contact_collector.h"
#include "gel/physics/ragdoll.h"
#include "gel/physics/ragdoll_skeleton.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/components/model_builder.h"
#include "objects/composite/composite_object.h"

namespace Phys
{
class Manager;
}

namespace Obj
{

inline constexpr uint32_t kRagdollComponentTypeId = 0x8B5D73B0; // "Ragdoll"
inline constexpr int kMaxRagdollBodies = 48;
inline constexpr int kMaxSimulatedBones = 24;
inline constexpr size_t kRagdollContactCapacity = 32;
// The global integer that, when it exists with a value other than 1, forbids changing the simulated and enabled bones.
inline constexpr uint32_t kRagdollBoneEditGlobal = 0x7BE4D03B;

// Whether the simulated and enabled bones may be changed (kRagdollBoneEditGlobal).
bool RagdollBoneEditAllowed();

class CRagdollComponent final : public TComponent<CRagdollComponent, kRagdollComponentTypeId>,
                                public Anm::IAnimRagdoll,
                                public Phys::IContactTarget,
                                public Gfx::IBuildRagdoll
{
public:
	struct SMotorBlend
	{
		float stiffness = 0.0f;
		float maxForce = 0.0f;
		float startStiffness = 0.0f;
		float startMaxForce = 0.0f;
		float targetStiffness = 0.0f;
		float targetMaxForce = 0.0f;
		float t = 0.0f;
		float duration = 0.0f; // 0: not blending
	};

	// One instance's bodies in the world with its skeleton bridge.
	struct SInstance
	{
		Phys::SRagdollInstance bodies;
		// Per body: the index of the constraint that joins it to its parent body (-1 for none).
		std::vector<int> constraintOfBody;
		std::unique_ptr<Phys::CSkeletonMapper> mapper;
		// The ragdoll asset's name and, once it is loaded, the asset (a package may link it after the object that
		// names it is made: it is looked up again when it is needed).
		uint32_t assetName = 0;
		mutable Ass::CAssetHandle asset;
	};

	CRagdollComponent();
	~CRagdollComponent() override;

	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	void OnObjectKilled() override;
	void Teleport() override { m_teleport = 2; }

	// ---- State
	void SetState(uint32_t state);
	uint32_t GetState() const { return m_state; }
	float GetBlendLevel() const { return m_blendLevel; }
	bool IsBlending() const { return m_blending; }
	bool IsTeleporting() const { return m_teleport > 0; }
	int GetTeleportCounter() const { return m_teleport; }
	bool IsSimulatedBone(int ragdollBone) const;
	float GetTotalMass() const { return m_totalMass; }
	float GetAnimatedMass() const { return m_animatedMass; }
	float GetEnabledMass() const { return m_enabledMass; }
	const SMotorBlend& GetGlobalMotor() const { return m_globalMotor; }
	std::span<const SMotorBlend> GetBoneMotors() const { return m_boneMotors; }
	std::span<const int16_t> GetSimulatedBones() const { return m_simulated; }
	uint32_t GetSkeletonName() const { return m_skeletonName; }
	const Ass::CAssetHandle& GetRagdollAsset() const { return m_main.asset; }
	// The main instance's bodies and constraints (none while empty).
	const Phys::SRagdollInstance& GetInstance() const { return m_main.bodies; }
	const Phys::CAnimSkeleton* GetAnimSkeleton() const { return m_animSkeleton.get(); }
	const Phys::CSkeletonMapper* GetMapper() const { return m_main.mapper.get(); }
	// The effective motor of constraint i (stiffness, maximum force).
	std::pair<float, float> GetMotorStrength(size_t constraint) const;
	// Where the last keyframing of the main ragdoll sent its first body (world space).
	const Mth::Vector& GetRootTarget() const { return m_rootTarget; }
	// The contact records of the latest step that brought any.
	std::span<const Phys::SContactRecord> GetContacts() const { return m_contacts; }

	// ---- Operations for other subsystems
	// A skeleton asset name; 0 keeps the current one. Outside empty the bridge is built again.
	void SetSkeleton(uint32_t skeleton);
	// A new ragdoll (null asset: keep), simulated bones, collision groups (null: keep), skeleton (0: keep).
	void ReplaceRagdoll(const Ass::CAssetHandle* asset, const Script::CArray* simulated, const Script::CArray* groups,
	                    uint32_t skeleton);
	// The main instance's pose mapped onto the animation skeleton as local transforms in `pose`'s slots (rotations
	// conjugated), relative to `root` when given (else to the ragdoll's origin); every bone's weight 1. False without
	// a ragdoll.
	bool GetPoseForAnimation(Anm::CPoseBuffer& pose, const Mth::Vector* root) const;

	// ---- Anm::IAnimRagdoll
	uint32_t GetRagdollState() const override { return m_state; }
	float GetPhysicsWeight() const override { return m_blendLevel; }
	bool WantsDirectPose() const override { return IsTeleporting(); }
	void DriveFromPose(const Anm::CPoseBuffer& pose, Anm::ERagdollDrive drive) override;
	void FixConstraints(float maxError, float fixup) override;
	// The current stiffness factor of the motor record of the bone's ragdoll bone (1 for a bone without one).
	float GetBoneFactor(int animBone) const override;
	bool ReadPose(Anm::CPoseBuffer& pose) override;
	bool PlacePose(const Anm::CPoseBuffer& pose, const Mth::Vector& offset) override;
	bool ReadPoseAt(Anm::CPoseBuffer& pose, const Mth::Vector& offset) override;
	std::span<const int16_t> GetSimulatedAnimBones() const override { return m_simulatedSource; }
	std::span<const uint8_t> GetBoneLimits() const override { return m_boneLimits; }

	// ---- Phys::IContactTarget
	void OnContact(Phys::SContactRecord& record, uint64_t ownerA, uint16_t terrainB) override;

	// ---- IBuildRagdoll
	int GetRagdollBoneCount() const override;
	int RagdollBoneCountOf(const Ass::CAssetHandle& asset) const override;
	void SetSkeletonName(uint32_t skeleton) override { SetSkeleton(skeleton); }
	bool SetUpRagdoll(const Ass::CAssetHandle& asset, const Script::CStruct* structure, const Script::CStruct* params,
	                  uint32_t skeleton) override;

	// ---- Member functions
	bool OrientObject(Script::CStruct* params);
	bool SetStateMember(Script::CStruct* params);
	bool BlendToInactive(Script::CStruct* params);
	bool RebuildRagdoll(Script::CStruct* params);
	bool IsInAnimatedState(Script::CStruct* params);
	bool AddSimulatedBonesMember(Script::CStruct* params);
	bool SetEnabledBones(Script::CStruct* params);
	bool SetDisabledBones(Script::CStruct* params);
	bool GetMass(Script::CStruct* params, Script::CScript* script);
	bool GetVelocity(Script::CStruct* params, Script::CScript* script);
	bool SetVelocity(Script::CStruct* params);
	bool SetRootVelocityMember(Script::CStruct* params);
	bool IsAtRest(Script::CStruct* params);
	bool IsActive(Script::CStruct* params);
	bool TeleportMember(Script::CStruct* params);
	bool KillVelocity(Script::CStruct* params);
	bool FixMatrix(Script::CStruct* params);
	bool MoveBones(Script::CStruct* params);
	bool SetSimulatedBoneList(Script::CStruct* params);
	bool TransformBodiesMember(Script::CStruct* params);
	bool GetRagdollName(Script::CStruct* params, Script::CScript* script);
	bool GetOrientation(Script::CStruct* params, Script::CScript* script);
	bool SetBoneMotorBlendsMember(Script::CStruct* params);
	bool SetGlobalMotorBlend(Script::CStruct* params);
	bool SetBoneLimits(Script::CStruct* params);
	bool StartTeleport(Script::CStruct* params);

	// The body operations (nothing without bodies).
	void SetLinearVelocities(const Mth::Vector& v);
	void SetRootVelocity(const Mth::Vector& v);
	void MoveBodies(const Mth::Vector& d);
	void TransformBodies(const Mth::Vector& offset, const Mth::Matrix& rotation);
	void SetBoneEnabled(uint32_t name, bool enable);
	void AddSimulatedBone(uint32_t name);
	void SetMotorBlend(SMotorBlend& record, float stiffness, float maxForce, float duration);

private:
	Phys::Manager* Physics() const;
	Ass::CAssMan* Assets() const;
	// The instance's ragdoll data, its asset looked up again when it is not held yet; null without one.
	const Phys::CRagdollData* HoldAsset(const SInstance& instance) const;
	bool CreateRagdoll(bool secondSet);
	// `deferred`: the bodies leave the world through the physics manager's removal queue (a dying object's).
	void DestroyRagdoll(bool deferred = false);
	// `quality`: the instance's quality flag (its bodies critical, else moving).
	bool CreateInstance(SInstance& instance, bool quality, bool secondSet);
	void DestroyInstance(SInstance& instance, bool deferred);
	void BuildAnimSkeleton();
	void FreeAnimSkeleton();
	void CreateMappers();
	void ReleaseMappers();
	void ApplyStateToBodies(SInstance& instance);
	void ApplyMotorStrengths();
	void AddSimulatedBones(const Script::CArray* names);
	int FindRagdollBone(uint32_t name) const;
	// The world transforms of a local animation pose's bones in m_animPose; false without a skeleton copy.
	bool AnimWorldPose(const Anm::CPoseBuffer& pose);
	// The same placed by `place` instead of the object's display matrix; false without a skeleton copy.
	bool AnimPoseAt(const Anm::CPoseBuffer& pose, const Mth::Matrix& place);
	// ReadPose with the ragdoll's pose taken relative to `place`.
	bool ReadPoseFrom(Anm::CPoseBuffer& pose, const Mth::Matrix& place);
	void DriveInstance(SInstance& instance, float frameLength, Anm::ERagdollDrive drive);
	float FrameLength() const;
	void StopContacts();

	uint32_t m_state = Anm::kRagdollStateUnset;
	SMotorBlend m_globalMotor;
	std::vector<SMotorBlend> m_boneMotors;
	std::vector<uint8_t> m_boneLimits;
	SInstance m_main;
	SInstance m_second;
	std::unique_ptr<Phys::CAnimSkeleton> m_animSkeleton;
	// The asset the skeleton copy was made from, held while the copy lives.
	Ass::CAssetHandle m_skeletonAsset;
	std::array<int16_t, kMaxSimulatedBones + 1> m_simulated{};
	std::array<int16_t, kMaxSimulatedBones + 1> m_simulatedSource{};
	std::array<uint8_t, kMaxRagdollBodies> m_enabled{};
	int m_teleport = 0;
	float m_blendLevel = 1.0f;
	bool m_blending = false;
	float m_blendRate = 0.0f;
	float m_totalMass = 0.0f;
	float m_animatedMass = 0.0f;
	float m_enabledMass = 0.0f;
	// The collision-group table: the bone checksums of each group.
	Phys::RagdollBoneGroups m_groups;
	bool m_hasGroups = false;
	int m_bodyCount = 0;
	uint32_t m_frameScript = 0;
	uint32_t m_skeletonName = 0;
	bool m_mainQuality = true;
	bool m_mainPriority = true;
	bool m_secondQuality = true;
	bool m_secondPriority = true;
	std::unique_ptr<Phys::hkVynEntityContactCollector> m_collector;
	Phys::CContactQueue* m_queue = nullptr;
	std::vector<Phys::SContactRecord> m_contacts;
	// The world's time of the step the records are from.
	double m_contactTime = -1.0;
	// Scratch poses of the drive and the read-back (local transforms, world transforms, ragdoll bodies), sized on first
	// use and reused each frame so that a steady frame allocates nothing.
	std::vector<Mth::Matrix> m_localPose;
	std::vector<Mth::Matrix> m_animPose;
	std::vector<Mth::Matrix> m_ragdollPose;
	// Whether the animation drove the bodies since the last update (else keyframed bodies stop).
	bool m_driven = false;
	Mth::Vector m_rootTarget{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace Obj
