// The skeleton component ("Skeleton"): gives a composite object its skeleton instance (Gfx::CSkeleton) over a
// skeleton asset, switches bones on and off with the distance to the nearest camera (bone level of detail), answers
// bone positions and orientations in the world, scales bones, and spawns composite objects at bones. The model
// component draws with its skeleton and the animation writes poses into it; it has no per-frame work of its own
// (its first update suspends it).
//
// Level of detail: each bone of the skeleton data carries the lowest level at which it is kept; the level follows
// the squared distance to the nearest camera against the shared table filled from the global array
// "bone_lod_distances". Levels below 0 are set from outside: -4 every bone, -3 the root only, -2 a list a script
// chose, -1 not yet computed. The kept-bone list always ends with the two extra slots N and N + 1.
//
// Failure: a "copyskeletonfrom" object that does not exist or has no skeleton, or a "skeletonname" asset that is not
// loaded, leaves the component without a skeleton (logged); every operation then treats it as having no bones, and
// the member functions that need a bone fail. Without the texture splats of the objects' services (tests), TextureSplat
// says once that they are not started and fails.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "core/random.h"
#include "gel/scripting/loading/member_functions.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/distance_cull.h"
#include "objects/model/object_services.h"
#include "render/scene/texture_splats.h"

namespace Gfx
{
class CSkeleton;
}

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kSkeletonComponentType = 0x222756D5;
inline constexpr uint32_t kBoneLodDistancesArray = 0xD7405ABF;

class CSkeletonComponent final : public TComponent<CSkeletonComponent, kSkeletonComponentType>
{
public:
	enum : int32_t
	{
		kLodAllBones = -4,
		kLodRootOnly = -3,
		kLodScripted = -2,
		kLodUnset = -1,
		kLodHighest = 10,
	};
	static constexpr size_t kLodTableSize = kBoneLodTableSize;

	CSkeletonComponent();
	~CSkeletonComponent() override;

	// The "Skeleton" member table, terminated by an entry whose name is 0.
	static std::span<const Script::SMemberEntry> MemberTable();
	// The squared bone level-of-detail distances its object's manager shares among its skeleton components (entries 1
	// to 11); null for a component outside a manager, whose level then follows no distance.
	std::array<float, kLodTableSize>* BoneLodDistances() const;

	void Update() override;
	void InitFromStructure(Script::CStruct* params) override;
	void Finalize() override;

	Gfx::CSkeleton* GetSkeleton() const { return m_skeleton.get(); }
	int32_t GetLodLevel() const { return m_lodLevel; }
	int32_t GetMinLodLevel() const { return m_minLod; }
	int32_t GetMaxLodLevel() const { return m_maxLod; }

	// World position of a bone, at the scale of the object's model when it has a model component; a missing bone
	// answers the object's position and false.
	bool GetBoneWorldPosition(int bone, Mth::Vector* out) const;
	bool GetBoneWorldPositionByName(uint32_t bone, Mth::Vector* out) const;
	// A bone's axis 0, 1 or 2 turned by the object's orientation; a missing bone answers the object's own axis and
	// false.
	bool GetBoneWorldAxis(int bone, int axis, Mth::Vector* out) const;
	bool GetBoneWorldAxisByName(uint32_t bone, int axis, Mth::Vector* out) const;
	// The world orientation of a bone as a quaternion; false for a missing bone.
	bool GetBoneWorldQuat(uint32_t bone, Mth::Quat* out) const;

	// The level-of-detail step, before a pose is built.
	void UpdateBoneLOD();
	// Level -3: the kept bones become the root and the two extra slots.
	void SetRootBoneOnly();
	// Level -2: every bone but the named ones (without the extra slots).
	void SetScriptedBones(std::span<const uint32_t> excluded);

	// Member operations (the table's handlers call these).
	bool SetBoneScaleMember(Script::CStruct* params);
	bool SpawnCompositeObjectMember(Script::CStruct* params);
	bool SwitchSkeletonData(uint32_t skeletonName);
	// TextureSplat: a splat at a bone or at the object (see MakeTextureSplatParams); false when no splat can be asked
	// for.
	bool TextureSplatMember(Script::CStruct* params);

private:
	void RebuildKeptBones(int32_t level);

	std::unique_ptr<Gfx::CSkeleton> m_skeleton;
	CBaseComponent* m_suspend = nullptr;
	int32_t m_maxLod = kLodHighest;
	int32_t m_minLod = 0;
	int32_t m_lodLevel = kLodUnset;
	// The splats' random turns and jitter draw from a source of their own, never from the gameplay's.
	Mth::CRandom m_splatRandom;
};

// What TextureSplat asks for, from its parameters: `start` (the bone's world position, or the object's position moved
// by "forward" along its forward axis), the object's orientation (right, up and forward axes), the lift of a
// downward splat's start (the global float 0xE507642D) and the trail's bone (0: none).
Vyn::SSplatParams MakeTextureSplatParams(const Script::CStruct* params, const Mth::Vector& start,
                                         const Mth::Matrix& orientation, float lift, uint32_t bone,
                                         Mth::CRandom& random);

// Object skeletons answered through each object's skeleton component (the object services' skeletons).
class CComponentSkeletons final : public IObjectSkeletons
{
public:
	bool GetBoneMatrix(const CCompositeObject& object, uint32_t bone, Mth::Matrix* out) override;
	bool GetParentBoneName(const CCompositeObject& object, uint32_t bone, uint32_t* out) override;
};

} // namespace Obj
