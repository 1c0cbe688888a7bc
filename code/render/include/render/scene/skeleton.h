// Skeletons: the bone hierarchy of a character or prop (`Gfx::CSkeletonData`, loaded from a ".ske" file by the
// skeleton asset) and the per-object instances over it (`Gfx::CSkeleton`) that turn a pose into bone matrices.
//
// The skeleton file is big-endian: a 48-byte header (render/scene/skeleton_header.h) naming eight tables, each of N
// entries: bone-name checksums, parent-name checksums, a third name table, mirror indexes (-1 none), one
// level-of-detail byte per bone, inverse bind matrices (16 floats, row-major), and the bind-pose translations and
// rotations (x, y, z, w), these two carrying N + 2 entries. Load reads every table through the core's bounds-checked
// reader into native arrays owned by the data; the file image is neither changed nor kept. An image is refused whole,
// with the fault named in the error, when it is cut short, of another version or header size, names a table outside
// the image, lacks a table the instances read (names, parents, level of detail, inverse bind matrices, bind
// translations and rotations), has more bones than a pose buffer holds (kMaxSkeletonBones), or stores a bone before
// its parent (a parent name found at the bone's own index or after it).
//
// Matrices are row-vector 4x4 (core/math.h): A x B applies A first. An instance's matrix array holds, after
// BuildBoneMatrices, each bone's skinning matrix (inverse bind x model space); GetBoneMatrix and GetBoneVector undo
// the inverse bind matrix to answer in model space.
//
// Main thread only. Data is shared read-only by every instance over it and lives as long as its asset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assets/asset.h"
#include "core/byte_reader.h"
#include "core/math.h"
#include "render/scene/skeleton_header.h"

namespace Script
{
class CStruct;
}

namespace Vyn
{
class IDebugPrimitives;
}

namespace Gfx
{

// The bone lists a pose buffer holds: N bones plus the two extra slots N and N + 1.
inline constexpr int kBoneIndexListCapacity = 130;
inline constexpr int kMaxSkeletonBones = kBoneIndexListCapacity - 2;
// The bone whose built matrix passes through the override step.
inline constexpr int kOverrideBone = 113;
// The global script array naming bones whose scale is not handed down to their children.
inline constexpr uint32_t kNonPropagatingBonesArray = 0x20D9AC2F;

// The data's flag byte: bit 0 makes every instance over it start with SkeletonFlag::kFromData.
inline constexpr uint8_t kSkeletonDataInstanceFlag = 0x01;

// Skeleton data and pose buffers keep rotations as the conjugates of the physics layer's (x, y, z negated, w kept):
// every copy between the two goes through this, which is its own inverse.
inline Mth::Quat ConvertPhysicsRotation(const Mth::Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

class CSkeletonData
{
public:
	CSkeletonData() = default;
	virtual ~CSkeletonData() = default;
	CSkeletonData(const CSkeletonData&) = delete;
	CSkeletonData& operator=(const CSkeletonData&) = delete;
	CSkeletonData(CSkeletonData&&) = default;
	CSkeletonData& operator=(CSkeletonData&&) = default;

	// The header at `headerAt` of `image`; offsets count from `base`, or from `headerAt` when none is given. False,
	// with `out` all -1 and the fault in `error`, when refused.
	static bool RelocateOffsets(std::span<const uint8_t> image, size_t headerAt, std::optional<size_t> base,
	                            SSkeletonTables& out, Core::SImageError& error);

	// Reads a whole skeleton image (header at byte 0, offsets from the image start). False, with the fault in
	// `error` and the data left empty, when refused. `flag` is accepted and not used.
	bool Load(std::span<const uint8_t> image, bool flag, Core::SImageError& error);
	bool Load(const void* image, size_t size, bool flag);

	int GetBoneCount() const { return static_cast<int>(m_names.size()); }
	// Index in the bone-name table; 0 (not -1) when absent.
	int GetBoneIndex(uint32_t name) const;
	// Whether `ancestor` lies on the parent chain of `bone` (a bone is not its own ancestor); unknown parents
	// count as bone 0.
	bool IsAncestor(int bone, int ancestor) const;
	bool IsAncestorByName(uint32_t boneName, uint32_t ancestorName) const;

	void SetName(uint32_t name) { m_name = name; }
	uint32_t GetName() const { return m_name; }
	uint8_t GetFlags() const { return m_flags; }
	void SetFlags(uint8_t flags) { m_flags = flags; }

	// Per-bone tables; `bone` must be below GetBoneCount (the bind pose: below GetBoneCount() + 2).
	uint32_t GetBoneName(int bone) const { return m_names[static_cast<size_t>(bone)]; }
	uint32_t GetParentName(int bone) const { return m_parentNames[static_cast<size_t>(bone)]; }
	// The parent's index: 0 for the root and for a zero or unknown parent name.
	int GetParentIndex(int bone) const { return m_parents[static_cast<size_t>(bone)]; }
	// The third name table (empty when the file has none).
	std::span<const uint32_t> GetThirdNames() const { return m_thirdNames; }
	// The mirror partner's index, -1 for none (all -1 when the file has no mirror table).
	int32_t GetMirror(int bone) const { return m_mirrors[static_cast<size_t>(bone)]; }
	uint8_t GetLodLevel(int bone) const { return m_lods[static_cast<size_t>(bone)]; }
	const Mth::Matrix& GetInverseBind(int bone) const { return m_inverseBind[static_cast<size_t>(bone)]; }
	std::span<const Mth::Vector> GetBindTranslations() const { return m_bindTranslations; }
	// The per-bone tables whole, one entry per bone.
	std::span<const uint32_t> GetBoneNames() const { return m_names; }
	std::span<const int32_t> GetParentIndices() const { return m_parents; }
	std::span<const Mth::Matrix> GetInverseBinds() const { return m_inverseBind; }
	std::span<const Mth::Quat> GetBindRotations() const { return m_bindRotations; }
	// The two header words at 8 and 12, carried as read.
	uint32_t GetHeaderWord(int which) const { return m_headerWords[static_cast<size_t>(which & 1)]; }

private:
	void Clear();

	uint32_t m_name = 0;
	uint8_t m_flags = 0;
	std::array<uint32_t, 2> m_headerWords{};
	std::vector<uint32_t> m_names;
	std::vector<uint32_t> m_parentNames;
	std::vector<int32_t> m_parents;
	std::vector<uint32_t> m_thirdNames;
	std::vector<int32_t> m_mirrors;
	std::vector<uint8_t> m_lods;
	std::vector<Mth::Matrix> m_inverseBind;
	std::vector<Mth::Vector> m_bindTranslations;
	std::vector<Mth::Quat> m_bindRotations;
};

// The bones kept at the current level of detail, then their count.
struct CBoneIndexList
{
	std::array<int32_t, kBoneIndexListCapacity> index{};
	int32_t count = 0;

	void Clear() { count = 0; }
	// False (nothing added) when the list is full.
	bool Add(int32_t bone)
	{
		if (count >= kBoneIndexListCapacity)
			return false;
		index[static_cast<size_t>(count++)] = bone;
		return true;
	}
	std::span<const int32_t> Bones() const { return {index.data(), static_cast<size_t>(count)}; }
};

namespace BoneFlag
{
inline constexpr uint32_t kInactive = 0x40000000;
// Scaled while building: the bone keeps its local rotation and sits at its parent's position.
inline constexpr uint32_t kScaleLocal = 0x10000000;
// Scaled in the skinning pass, handed down to the children through their matrices.
inline constexpr uint32_t kScaleSkin = 0x20000000;
inline constexpr uint32_t kNoReroot = 0x08000000;
} // namespace BoneFlag

namespace SkeletonFlag
{
inline constexpr uint32_t kFromData = 0x10000000;
inline constexpr uint32_t kSkinPass = 0x02000000;
// The zero-scale collapse passes: everything onto the first scaled bone, or each zero-scaled subtree onto its root.
inline constexpr uint32_t kCollapseAll = 0x08000000;
inline constexpr uint32_t kCollapseSubtrees = 0x04000000;
} // namespace SkeletonFlag

struct SBone
{
	uint32_t name = 0;
	// The parent's entry in the owning instance's matrix array.
	Mth::Matrix* parent = nullptr;
	uint32_t flags = 0;
	Mth::Vector scale{1.0f, 1.0f, 1.0f, 1.0f};
};

// What the build reads of the owning object: with `capture` set, bone 113's built matrix times `matrix` becomes the
// override matrix.
struct SBoneCapture
{
	bool capture = false;
	Mth::Matrix matrix;
};

class alignas(16) CSkeleton
{
public:
	// Over the asset's skeleton data; an empty handle (or an asset without data) gives an instance of no bones.
	explicit CSkeleton(const Ass::CAssetHandle& asset);
	// Over data held elsewhere (no asset reference).
	explicit CSkeleton(const CSkeletonData& data);
	CSkeleton(const CSkeleton& other);
	CSkeleton& operator=(const CSkeleton&) = delete;
	~CSkeleton();

	// Takes another skeleton asset when it differs from the held one; its data must have this instance's bone
	// count, else nothing changes and the answer is false.
	bool SetSkeletonAsset(const Ass::CAssetHandle& asset);

	const CSkeletonData* GetData() const { return m_data; }
	int GetBoneCount() const { return m_boneCount; }
	uint32_t GetFlags() const { return m_flags; }
	void SetFlags(uint32_t flags) { m_flags = flags; }
	uint32_t GetSpare() const { return m_spare; }
	void SetSpare(uint32_t spare) { m_spare = spare; }
	uint32_t GetSkeletonName() const;

	int GetBoneIndex(uint32_t name) const;
	SBone* GetBone(uint32_t name);
	SBone* GetBoneByIndex(int bone) { return &m_bones[static_cast<size_t>(bone)]; }
	const SBone* GetBoneByIndex(int bone) const { return &m_bones[static_cast<size_t>(bone)]; }

	// Model-space matrix (bind matrix x current matrix) and one of its rows.
	bool GetBoneMatrix(uint32_t name, Mth::Matrix* out) const;
	void GetBoneMatrixByIndex(int bone, Mth::Matrix* out) const;
	bool GetBoneVector(uint32_t name, int row, Mth::Vector* out) const;
	void GetBoneVectorByIndex(int bone, int row, Mth::Vector* out) const;
	// Overwrite the bone's entry of the matrix array; null for an unknown name.
	Mth::Matrix* SetBoneMatrix(uint32_t name, const Mth::Matrix& matrix);
	Mth::Matrix* SetBoneMatrixByIndex(int bone, const Mth::Matrix& matrix);
	std::span<const Mth::Matrix> GetMatrices() const { return m_matrices; }

	bool SetBoneActive(uint32_t name, bool active);
	void SetBoneActiveByIndex(int bone, bool active);
	bool GetBoneScale(uint32_t name, Mth::Vector* out) const;
	void GetBoneScaleByIndex(int bone, Mth::Vector* out) const;
	bool SetBoneScale(uint32_t name, const Mth::Vector& scale, bool propagate);
	void SetBoneScaleByIndex(int bone, const Mth::Vector& scale, bool propagate);
	void ResetBoneScales();
	// Scales the bones named as vector keys of `scales`; false only for a null structure.
	bool ApplyBoneScales(const Script::CStruct* scales);
	void CopyBoneScales(const CSkeleton& other, bool respectList);

	void SetOverrideMatrix(const Mth::Matrix& matrix);
	bool HasOverride() const { return m_overrideSet; }
	const Mth::Matrix& GetOverrideMatrix() const { return m_override; }

	// Builds every bone's matrix from a pose: `rotations` and `translations` hold at least one entry per bone (the
	// rotations are left conjugated). False, with nothing built, when either is shorter.
	bool BuildBoneMatrices(std::span<Mth::Quat> rotations, std::span<const Mth::Vector> translations,
	                       const SBoneCapture* object);
	// Moves every bone not marked inactive or kNoReroot so that bone 0 follows the root transform.
	void BuildRootedBoneMatrices(const Mth::Quat& rootRotation, const Mth::Vector& rootTranslation);
	// Rebuilds every matrix at once from the data's bind pose (the pose handed over when no animation is queued).
	void UpdateMatrices();

	// Draws the skeleton for debugging at `world`: each bone's three axes (kDebugAxisLength long, red, green and blue
	// for x, y and z) and, for every bone but the root, a segment in `colour` from the bone to its parent.
	static constexpr float kDebugAxisLength = 0.1f;
	void DebugDraw(const Mth::Matrix& world, uint32_t colour, Vyn::IDebugPrimitives& out) const;
	// Every matrix identity, the instance flags back to kSkinPass (plus kFromData as the data says).
	void ResetMatrices();

	// Centre (x, y, z) and radius (w) of the box around every bone's matrix translation.
	Mth::Vector GetBoundingSphere() const;

	CBoneIndexList& GetKeptBones() { return m_keptBones; }
	const CBoneIndexList& GetKeptBones() const { return m_keptBones; }

private:
	void Allocate();
	void SetBoneNames();
	void LinkParents();
	void CollapsePass();

	uint32_t m_flags = 0;
	std::vector<Mth::Matrix> m_matrices;
	const CSkeletonData* m_data = nullptr;
	CBoneIndexList m_keptBones;
	uint32_t m_spare = 0;
	int32_t m_boneCount = 0;
	std::vector<SBone> m_bones;
	Ass::CAssetHandle m_asset;
	bool m_overrideSet = false;
	Mth::Matrix m_override;
};

} // namespace Gfx
