// Gfx::CModelCollCapsules: the collision capsules of a skinned model's bones, and the hit tests a model runs
// against its body with them (a segment, a capsule, a point; a bone's world capsule and its volume).
//
// A capsule set has one slot per bone (null for bones without a capsule) and is built once from the script array
// of capsule structures (global 0x00e7085e: {bone, Radius, Offset, ANGLES, length}); bone 0 never gets one. Sets
// are shared by bone count: the registry (`Gfx::CCollCapsuleRegistry`, one in the program) keeps one set per count
// with a reference count, and the last release frees it. The capsules change after the build only by EditCapsule,
// for every model sharing the set.
//
// The queries read the skeleton's current pose from `Gfx::SCollSkeleton`, so any skeleton plugs in. A skeleton
// whose tables are shorter than the set, or a bone index out of range, is refused (no hit, zero capsule).
//
// Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/math.h"
// geom.h first: it declares the model the model services name.
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/model_coll.h"

namespace Script
{
class CArray;
}

namespace Gfx
{

// The global array of capsule structures.
inline constexpr uint32_t kCollCapsulesArray = 0x00e7085eu;
inline constexpr float kDefaultCapsuleRadius = 3.0f;

class CModelCollCapsule
{
public:
	explicit CModelCollCapsule(uint32_t bone) : m_bone(bone) {}
	virtual ~CModelCollCapsule() = default;

	uint32_t m_bone;
	// Moves the bone end of the capsule, in the bone's frame (w = 0).
	Mth::Vector m_offset;
	// The bind-pose end points in model space: A the far end, B the bone's bind position.
	Mth::Vector m_endA;
	Mth::Vector m_endB;
	float m_radius = kDefaultCapsuleRadius;
};

class CModelCollCapsules final : public IModelCollCapsules
{
public:
	explicit CModelCollCapsules(size_t count);
	~CModelCollCapsules() override;
	CModelCollCapsules(const CModelCollCapsules&) = delete;
	CModelCollCapsules& operator=(const CModelCollCapsules&) = delete;

	// Creates the capsules from the structures of `capsules` (the global array's content; null builds none) for
	// the bones of `skeleton`; false (nothing built) when the skeleton's tables do not match the set's length.
	bool Build(const SCollSkeleton& skeleton, const Script::CArray* capsules);
	// Frees every capsule.
	void Clear();

	size_t GetCount() const { return m_capsules.size(); }
	const CModelCollCapsule* GetCapsule(size_t bone) const
	{
		return bone < m_capsules.size() ? m_capsules[bone].get() : nullptr;
	}
	int32_t GetRefCount() const { return m_refCount; }

	SCapsuleSegmentHit TestSegment(const Mth::Line& segment, const SCollSkeleton& skeleton, const Mth::Matrix& world,
	                               uint32_t bone, float scale, float extra) const override;
	SCapsuleHit TestCapsule(const SCapsuleShape& capsule, const SCollSkeleton& skeleton, const Mth::Matrix& world,
	                        uint32_t bone, float scale, float extra) const override;
	SCapsulePointHit TestPoint(const Mth::Vector& point, const SCollSkeleton& skeleton, const Mth::Matrix& world,
	                           uint32_t bone, float scale, float extra) const override;
	SCapsuleShape GetBoneCapsule(const SCollSkeleton& skeleton, size_t boneIndex,
	                             const Mth::Matrix& world) const override;
	float GetBoneVolume(const SCollSkeleton& skeleton, const Mth::Matrix& world, uint32_t bone) const override;
	bool EditCapsule(const SCollSkeleton& skeleton, uint32_t bone, const SCapsuleEdit& edit) override;

private:
	friend class CCollCapsuleRegistry;

	// The skeleton's tables are as long as the set.
	bool Fits(const SCollSkeleton& skeleton) const;
	// The world positions of bone i and its parent (offset applied) and the capsule radius times the bone's
	// largest scale; false for a bone out of range or a skeleton that does not fit.
	bool BoneEnds(const SCollSkeleton& skeleton, size_t bone, const Mth::Matrix& world, SCapsuleShape& out) const;

	std::vector<std::unique_ptr<CModelCollCapsule>> m_capsules;
	int32_t m_refCount = 0;
};

// The shared sets, one per bone count, and the references models hold on them.
class CCollCapsuleRegistry final : public Vyn::IModelCollRefs
{
public:
	// The set of that bone count, or null.
	CModelCollCapsules* Find(size_t boneCount) const;
	// The set of the skeleton's bone count with one more reference: found, or made and built from `capsules`
	// (the global capsule array; null builds a set without capsules).
	CModelCollCapsules& Acquire(const SCollSkeleton& skeleton, const Script::CArray* capsules);
	// The same with the global capsule array (kCollCapsulesArray) as the script system holds it now.
	IModelCollCapsules* Acquire(const SCollSkeleton& skeleton) override;
	// One reference less; the last one frees the set. A count with no set changes nothing.
	void Release(size_t boneCount);

	// A model's reference on a set of this registry; false (nothing counted) for a set it does not hold.
	bool AddRef(IModelCollCapsules& set) override;
	void Release(IModelCollCapsules& set) override;

private:
	// The registry's entry holding `set`, or the end.
	auto FindSet(const IModelCollCapsules& set) const
	{
		return std::find_if(m_sets.begin(), m_sets.end(), [&](const auto& kept) { return kept.second.get() == &set; });
	}

	std::unordered_map<size_t, std::unique_ptr<CModelCollCapsules>> m_sets;
};

} // namespace Gfx
