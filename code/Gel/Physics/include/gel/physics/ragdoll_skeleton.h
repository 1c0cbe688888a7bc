// The bridge between a character's animation skeleton and its ragdoll.
//
// CAnimSkeleton is the physics side's copy of an animation skeleton (Gfx::CSkeletonData): per bone its name text
// ("0x%08x" of the bone's name checksum, leading zeros kept), its parent (-1 for bone 0; a parent name the data lacks
// gives 0), a lock-translation flag and its reference transform: the bone's bind matrix (the inverse of its inverse
// bind matrix) taken relative to its parent's bind matrix, with the data's bind translation as its position.
//
// CSkeletonMapper pairs the ragdoll's bones with the animation bones of the same name (MatchBoneName) and maps poses
// between the two skeletons. The ragdoll's reference pose is its file's body pose; each paired ragdoll bone keeps the
// fixed offset between its body and its animation bone in the two reference poses, so a body follows its bone and a
// bone follows its body. Animation bones the ragdoll does not reach keep their own local transform below their
// (moved) parent.
//
// Transforms are row-vector matrices (core/math.h): three rotation rows, then the position row; A x B applies A first,
// so a bone's model transform is its local transform times its parent's model transform. A ragdoll pose is in the
// ragdoll's space: the world less the instance's position (an instance is placed without a turn). Pose buffers keep
// rotations as the conjugates of these (Gfx::ConvertPhysicsRotation); PoseLocalMatrix and PoseFromLocal convert.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "host/physics.h"

namespace Gfx
{
class CSkeletonData;
}

namespace Phys
{

class CRagdollData;

// The length of a bone's name text with its terminating zero.
inline constexpr size_t kBoneNameText = 16;

// The transform of a rotation and a position.
Mth::Matrix TransformOf(const Host::PhysicsRotation& rotation, const Host::PhysicsVector& position);
// The rotation of a transform's rotation rows.
Host::PhysicsRotation RotationOf(const Mth::Matrix& transform);
// The inverse of a 4x4 matrix: the adjugate over the determinant; a determinant of exactly 1 is not divided by, and
// one whose magnitude is below 1e-5 gives the identity.
Mth::Matrix InverseOf(const Mth::Matrix& m);
// A local transform from a pose buffer's rotation (conjugated) and translation, and back.
Mth::Matrix PoseLocalMatrix(const Mth::Quat& poseRotation, const Mth::Vector& translation);
void PoseFromLocal(const Mth::Matrix& local, Mth::Quat* poseRotation, Mth::Vector* translation);

// Whether an animation bone's name text names the ragdoll bone of that checksum: equal to its "0x%08x" text.
bool MatchBoneName(const char* animBone, uint32_t ragdollBone);

class CAnimSkeleton
{
public:
	// `lockTranslation`: every bone's lock-translation flag (the owner object's flag).
	explicit CAnimSkeleton(const Gfx::CSkeletonData& data, bool lockTranslation = false);

	int GetBoneCount() const { return static_cast<int>(m_bones.size()); }
	const char* GetBoneName(int bone) const { return m_bones[static_cast<size_t>(bone)].name.data(); }
	uint32_t GetBoneChecksum(int bone) const { return m_bones[static_cast<size_t>(bone)].checksum; }
	int GetParent(int bone) const { return m_bones[static_cast<size_t>(bone)].parent; }
	bool IsTranslationLocked(int bone) const { return m_bones[static_cast<size_t>(bone)].lockTranslation; }
	const Mth::Matrix& GetReferenceLocal(int bone) const { return m_bones[static_cast<size_t>(bone)].local; }
	const Mth::Vector& GetReferenceScale(int bone) const { return m_bones[static_cast<size_t>(bone)].scale; }
	std::span<const Mth::Matrix> GetReferenceModel() const { return m_referenceModel; }

	// Model transforms from local ones (a bone's parent comes before it), and back; both spans hold a transform per
	// bone.
	void LocalToModel(std::span<const Mth::Matrix> local, std::span<Mth::Matrix> model) const;
	void ModelToLocal(std::span<const Mth::Matrix> model, std::span<Mth::Matrix> local) const;

private:
	struct SBone
	{
		std::array<char, kBoneNameText> name{};
		uint32_t checksum = 0;
		int parent = -1;
		bool lockTranslation = false;
		Mth::Matrix local;
		Mth::Vector scale{1.0f, 1.0f, 1.0f, 1.0f};
	};
	std::vector<SBone> m_bones;
	std::vector<Mth::Matrix> m_referenceModel;
};

class CSkeletonMapper
{
public:
	// Both must outlive the mapper.
	CSkeletonMapper(const CAnimSkeleton& anim, const CRagdollData& ragdoll);

	int GetPairCount() const { return m_pairs; }
	// The paired bone of the other skeleton; -1 when none (or out of range).
	int GetRagdollBoneOf(int animBone) const;
	int GetAnimBoneOf(int ragdollBone) const;
	int GetRagdollBoneCount() const { return static_cast<int>(m_animOf.size()); }

	// The ragdoll pose of an animation model pose: each paired ragdoll bone follows its animation bone; the others
	// are left as they are.
	void AnimToRagdoll(std::span<const Mth::Matrix> animModel, std::span<Mth::Matrix> ragdollPose) const;
	// The animation model pose of a ragdoll pose: each paired animation bone follows its body; the others keep the
	// local transform they have in `animModel` under their parent. Allocates nothing: the local transforms it reads
	// before overwriting `animModel` go to storage the mapper sized when it was built.
	void RagdollToAnim(std::span<const Mth::Matrix> ragdollPose, std::span<Mth::Matrix> animModel) const;

private:
	const CAnimSkeleton& m_anim;
	std::vector<int> m_ragdollOf;
	std::vector<int> m_animOf;
	// Per ragdoll bone: its body's reference transform relative to its animation bone's, and the inverse.
	std::vector<Mth::Matrix> m_offset;
	std::vector<Mth::Matrix> m_inverseOffset;
	// RagdollToAnim's local transforms, one per animation bone: scratch kept across calls so that the per-frame
	// read-back does not allocate (the mapper is used on the main thread only).
	mutable std::vector<Mth::Matrix> m_local;
	int m_pairs = 0;
};

} // namespace Phys
