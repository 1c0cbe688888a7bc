// What a model needs to run hit tests against its body: the bones of its skeleton as the capsule queries read
// them, and the capsule set it runs them over (Gfx::IModelCollCapsules, filled by the physics layer's
// Gfx::CModelCollCapsules). The queries take the bone matrices as input, so the model passes its skeleton's
// current pose; a model without a skeleton has no bones and no capsules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/math.h"

namespace Gfx
{

// A skeleton as the capsule set reads it; all spans are indexed by bone and as long as the bone count, except
// `skinning` and `scales`, which may be empty (identity skinning, unit scale).
struct SCollSkeleton
{
	// Bone name checksums.
	std::span<const uint32_t> names;
	// Parent bone index; negative for none (bone 0).
	std::span<const int32_t> parents;
	// Inverse bind matrices (model space to bone space in the bind pose), rigid.
	std::span<const Mth::Matrix> inverseBind;
	// Current skinning matrices: bind(i) x skinning(i) is the bone's model-space matrix.
	std::span<const Mth::Matrix> skinning;
	// The bones' scale (x, y, z).
	std::span<const Mth::Vector> scales;

	size_t BoneCount() const { return names.size(); }
};

// A capsule shape: the segment from `a` to `b` (w carried along) and a radius.
struct SCapsuleShape
{
	Mth::Vector a;
	Mth::Vector b;
	float radius = 0.0f;
};

// The answers of the queries. `bone` is the hit bone's index, -1 for no hit.
struct SCapsuleSegmentHit
{
	int32_t bone = -1;
	float parameter = 0.0f;
	float depth = 0.0f;
	Mth::Vector contact;
	Mth::Vector normal;
};

struct SCapsuleHit
{
	int32_t bone = -1;
	float parameter = 0.0f;
	float depth = 0.0f;
};

struct SCapsulePointHit
{
	int32_t bone = -1;
	Mth::Vector offset;
};

// A change to one bone's capsule; what is not given stays. With `angles` (degrees about x, then y, then z) the
// capsule's far end is placed again: the bone's bind matrix turned by those angles, its translation plus `length`
// along its z row.
struct SCapsuleEdit
{
	std::optional<float> radius;
	std::optional<Mth::Vector> offset;
	std::optional<Mth::Vector> angles;
	float length = 0.0f;
};

// No bone named: every bone with a capsule is tested.
inline constexpr uint32_t kAllCapsuleBones = 0;

// A model's capsule set as the model runs its queries. In each query `bone` (a name checksum, or kAllCapsuleBones)
// restricts the test to that bone; `scale` multiplies each capsule's radius when above 0 and `extra` is then added.
class IModelCollCapsules
{
public:
	virtual ~IModelCollCapsules() = default;
	virtual SCapsuleSegmentHit TestSegment(const Mth::Line& segment, const SCollSkeleton& skeleton,
	                                       const Mth::Matrix& world, uint32_t bone, float scale, float extra) const = 0;
	virtual SCapsuleHit TestCapsule(const SCapsuleShape& capsule, const SCollSkeleton& skeleton,
	                                const Mth::Matrix& world, uint32_t bone, float scale, float extra) const = 0;
	virtual SCapsulePointHit TestPoint(const Mth::Vector& point, const SCollSkeleton& skeleton,
	                                   const Mth::Matrix& world, uint32_t bone, float scale, float extra) const = 0;
	// The world capsule of the bone at `boneIndex`.
	virtual SCapsuleShape GetBoneCapsule(const SCollSkeleton& skeleton, size_t boneIndex,
	                                     const Mth::Matrix& world) const = 0;
	// The volume of the named bone's capsule (0 for a bone without one).
	virtual float GetBoneVolume(const SCollSkeleton& skeleton, const Mth::Matrix& world, uint32_t bone) const = 0;
	// Changes the named bone's capsule (shared by every model holding the set); false when it has none.
	virtual bool EditCapsule(const SCollSkeleton& skeleton, uint32_t bone, const SCapsuleEdit& edit) = 0;
};

} // namespace Gfx
