// Skeleton instances: per-bone state and matrices over shared skeleton data, built from a pose each frame.
#include "render/scene/skeleton.h"

#include <cmath>

#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/bvs_debug.h"

namespace Gfx
{

namespace SkeletonDetail
{
namespace
{

using Crc::literals::operator""_crc;

// Structure key whose non-zero value makes ApplyBoneScales scale bones alone from the start.
constexpr uint32_t kScaleAloneKey = 0x9E3A09FC;
constexpr uint32_t kHeadBone = "head"_crc;
constexpr uint32_t kNeckBone = "neck"_crc;

const CSkeletonData* DataOf(const Ass::CAssetHandle& asset)
{
	return static_cast<const CSkeletonData*>(asset.GetData());
}

// The bind matrix from an inverse bind matrix that is a rotation and a translation: the transposed rotation, and
// the translation row -(t x R^T).
Mth::Matrix RigidInverse(const Mth::Matrix& inverse)
{
	Mth::Matrix out;
	for (int r = 0; r < 3; ++r)
	{
		for (int c = 0; c < 3; ++c)
			out[r][c] = inverse[c][r];
		out[r][3] = 0.0f;
	}
	const Mth::Vector& t = inverse[3];
	// With no rotation and t = (1, 2, 3) this row is (-1, -2, -3). The transpose equals the
	// inverse only while the three axes are unit length and perpendicular.
	for (int c = 0; c < 3; ++c)
		out[3][c] = -(t.x * out[0][c] + t.y * out[1][c] + t.z * out[2][c]);
	out[3][3] = 1.0f;
	return out;
}

bool IsZeroScaled(const SBone& bone) { return bone.scale.x == 0.0f && bone.scale.y == 0.0f && bone.scale.z == 0.0f; }

// With the x, y and z of the three axis rows at zero, every point the matrix transforms lands on
// `position`, which shrinks the bone's geometry to one spot.
void Collapse(Mth::Matrix& matrix, const Mth::Vector& position)
{
	for (int r = 0; r < 3; ++r)
		matrix[r] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	matrix[3] = position;
}

// A null list names no bones, so callers can pass a looked-up array without testing it.
bool ListsBone(const Script::CArray* list, uint32_t name)
{
	if (list == nullptr)
		return false;
	for (uint32_t i = 0; i < list->GetSize(); ++i)
		if (list->GetChecksum(i).GetValue() == name)
			return true;
	return false;
}

// The rotation of the conjugate of `q` with the translation row (t.x, t.y, t.z, 1).
Mth::Matrix LocalMatrix(const Mth::Quat& conjugate, const Mth::Vector& t)
{
	Mth::Matrix local;
	conjugate.GetMatrix(local);
	local[3] = Mth::Vector(t.x, t.y, t.z, 1.0f);
	return local;
}

} // namespace
} // namespace SkeletonDetail

// The order of calls matters: Allocate sizes the arrays, then LinkParents stores pointers into
// m_matrices. Resizing that array later would leave every parent pointer dangling.
CSkeleton::CSkeleton(const Ass::CAssetHandle& asset) : m_data(SkeletonDetail::DataOf(asset)), m_asset(asset)
{
	Allocate();
	ResetMatrices();
	SetBoneNames();
	LinkParents();
}

// No asset handle is taken here, only the address, so `data` must outlive the skeleton.
CSkeleton::CSkeleton(const CSkeletonData& data) : m_data(&data)
{
	Allocate();
	ResetMatrices();
	SetBoneNames();
	LinkParents();
}

CSkeleton::CSkeleton(const CSkeleton& other)
    : m_flags(other.m_flags), m_matrices(other.m_matrices), m_data(other.m_data), m_spare(other.m_spare),
      m_boneCount(other.m_boneCount), m_bones(other.m_bones), m_asset(other.m_asset)
{
	// The copied bone records still point at the other skeleton's matrices until LinkParents aims
	// them at this one's own array.
	SetBoneNames();
	LinkParents();
}

CSkeleton::~CSkeleton() = default;

void CSkeleton::Allocate()
{
	// Missing data gives zero bones, so loops bounded by m_boneCount never reach the null pointer.
	m_boneCount = m_data != nullptr ? m_data->GetBoneCount() : 0;
	m_matrices.assign(static_cast<size_t>(m_boneCount), Mth::Matrix());
	m_bones.assign(static_cast<size_t>(m_boneCount), SBone{});
}

bool CSkeleton::SetSkeletonAsset(const Ass::CAssetHandle& asset)
{
	// Setting the same asset again changes nothing: matrices, flags and scales all stay as they
	// are. A different one resets them all.
	if (asset.GetAsset() == m_asset.GetAsset())
		return true;
	const CSkeletonData* data = SkeletonDetail::DataOf(asset);
	// The arrays keep their size: another skeleton must have as many bones.
	if (data == nullptr || data->GetBoneCount() != m_boneCount)
		return false;
	m_asset = asset;
	m_data = data;
	ResetMatrices();
	SetBoneNames();
	LinkParents();
	ResetBoneScales();
	return true;
}

uint32_t CSkeleton::GetSkeletonName() const { return m_data != nullptr ? m_data->GetName() : 0; }

void CSkeleton::ResetMatrices()
{
	for (Mth::Matrix& matrix : m_matrices)
		matrix.Ident();
	// The flags are assigned, not merged, so collapse flags set earlier are dropped and have to be
	// set again after a reset.
	m_flags = SkeletonFlag::kSkinPass;
	if (m_data != nullptr && (m_data->GetFlags() & kSkeletonDataInstanceFlag) != 0)
		m_flags |= SkeletonFlag::kFromData;
}

void CSkeleton::SetBoneNames()
{
	for (int i = 0; i < m_boneCount; ++i)
		m_bones[static_cast<size_t>(i)].name = m_data->GetBoneName(i);
}

void CSkeleton::LinkParents()
{
	for (int i = 0; i < m_boneCount; ++i)
	{
		SBone& bone = m_bones[static_cast<size_t>(i)];
		// Bone 0 is its own parent, which is why BuildBoneMatrices never multiplies it by one.
		// Clearing the flags also makes the bone active and turns its scaling off.
		bone.parent = &m_matrices[static_cast<size_t>(m_data->GetParentIndex(i))];
		bone.flags = 0;
	}
}

// The first bone with the name wins, and a missing one gives -1, unlike the lookup in
// CSkeletonData, which gives 0.
int CSkeleton::GetBoneIndex(uint32_t name) const
{
	for (int i = 0; i < m_boneCount; ++i)
		if (m_bones[static_cast<size_t>(i)].name == name)
			return i;
	return -1;
}

SBone* CSkeleton::GetBone(uint32_t name)
{
	const int bone = GetBoneIndex(name);
	return bone >= 0 ? &m_bones[static_cast<size_t>(bone)] : nullptr;
}

// After the skin pass a stored matrix is the inverse bind times the bone's own matrix. Multiplying
// by the bind matrix on the left cancels that and leaves the bone's placement. `bone` must be in
// range.
void CSkeleton::GetBoneMatrixByIndex(int bone, Mth::Matrix* out) const
{
	const size_t i = static_cast<size_t>(bone);
	*out = SkeletonDetail::RigidInverse(m_data->GetInverseBind(bone)) * m_matrices[i];
}

void CSkeleton::DebugDraw(const Mth::Matrix& world, uint32_t colour, Vyn::IDebugPrimitives& out) const
{
	static constexpr uint32_t kAxisColours[3] = {Vyn::DebugColour(255, 0, 0, 255), Vyn::DebugColour(0, 255, 0, 255),
	                                             Vyn::DebugColour(0, 0, 255, 255)};
	const auto place = [&world](const Mth::Vector& point)
	{ return world.Transform(Mth::Vector(point.x, point.y, point.z, 1.0f)); };
	for (int bone = 0; bone < m_boneCount; ++bone)
	{
		Mth::Matrix matrix;
		GetBoneMatrixByIndex(bone, &matrix);
		const Mth::Vector at = place(matrix[3]);
		for (int axis = 0; axis < 3; ++axis)
			out.DrawSegment(at, place(matrix[3] + matrix[axis] * kDebugAxisLength), kAxisColours[axis]);
		const int parent = m_data->GetParentIndex(bone);
		// The root is its own parent and has no link to draw.
		if (parent == bone || parent < 0 || parent >= m_boneCount)
			continue;
		Mth::Matrix parentMatrix;
		GetBoneMatrixByIndex(parent, &parentMatrix);
		out.DrawSegment(at, place(parentMatrix[3]), colour);
	}
}

bool CSkeleton::GetBoneMatrix(uint32_t name, Mth::Matrix* out) const
{
	const int bone = GetBoneIndex(name);
	if (bone < 0)
		return false;
	GetBoneMatrixByIndex(bone, out);
	return true;
}

// The mask keeps the row within the matrix: 3 is the position, and 5 would read row 1.
void CSkeleton::GetBoneVectorByIndex(int bone, int row, Mth::Vector* out) const
{
	Mth::Matrix matrix;
	GetBoneMatrixByIndex(bone, &matrix);
	*out = matrix[row & 3];
}

bool CSkeleton::GetBoneVector(uint32_t name, int row, Mth::Vector* out) const
{
	const int bone = GetBoneIndex(name);
	if (bone < 0)
		return false;
	GetBoneVectorByIndex(bone, row, out);
	return true;
}

// The pointer leads into m_matrices, so the caller can go on editing the entry, but the next build
// overwrites it. The matrix is stored as given, with no inverse bind applied.
Mth::Matrix* CSkeleton::SetBoneMatrixByIndex(int bone, const Mth::Matrix& matrix)
{
	Mth::Matrix& entry = m_matrices[static_cast<size_t>(bone)];
	entry = matrix;
	return &entry;
}

Mth::Matrix* CSkeleton::SetBoneMatrix(uint32_t name, const Mth::Matrix& matrix)
{
	const int bone = GetBoneIndex(name);
	return bone >= 0 ? SetBoneMatrixByIndex(bone, matrix) : nullptr;
}

void CSkeleton::SetBoneActiveByIndex(int bone, bool active)
{
	SBone& record = m_bones[static_cast<size_t>(bone)];
	// The flag is stored in the negative, so a fresh bone with flags 0 is active. Of the passes
	// here only BuildRootedBoneMatrices heeds it.
	record.flags = active ? (record.flags & ~BoneFlag::kInactive) : (record.flags | BoneFlag::kInactive);
}

bool CSkeleton::SetBoneActive(uint32_t name, bool active)
{
	const int bone = GetBoneIndex(name);
	if (bone < 0)
		return false;
	SetBoneActiveByIndex(bone, active);
	return true;
}

void CSkeleton::GetBoneScaleByIndex(int bone, Mth::Vector* out) const
{
	*out = m_bones[static_cast<size_t>(bone)].scale;
}

bool CSkeleton::GetBoneScale(uint32_t name, Mth::Vector* out) const
{
	const int bone = GetBoneIndex(name);
	if (bone < 0)
		return false;
	GetBoneScaleByIndex(bone, out);
	return true;
}

// At most one scale flag is ever set, and a scale of exactly 1, 1, 1 sets neither. `propagate`
// chooses when the scale acts: true means in the skin pass, once every bone is built; false means
// in the build loop, where child bones multiply by the scaled matrix.
void CSkeleton::SetBoneScaleByIndex(int bone, const Mth::Vector& scale, bool propagate)
{
	SBone& record = m_bones[static_cast<size_t>(bone)];
	record.scale = scale;
	record.flags &= ~(BoneFlag::kScaleLocal | BoneFlag::kScaleSkin);
	if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f)
		record.flags |= propagate ? BoneFlag::kScaleSkin : BoneFlag::kScaleLocal;
}

bool CSkeleton::SetBoneScale(uint32_t name, const Mth::Vector& scale, bool propagate)
{
	const int bone = GetBoneIndex(name);
	if (bone < 0)
		return false;
	SetBoneScaleByIndex(bone, scale, propagate);
	return true;
}

void CSkeleton::ResetBoneScales()
{
	for (SBone& bone : m_bones)
	{
		bone.scale = Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f);
		bone.flags &= ~(BoneFlag::kScaleLocal | BoneFlag::kScaleSkin);
	}
}

// Factors multiply the scales already present, so applying 2 twice gives 4; call ResetBoneScales
// first to start from 1. Bones that the structure does not name keep their scale.
bool CSkeleton::ApplyBoneScales(const Script::CStruct* scales)
{
	if (scales == nullptr)
		return false;
	int32_t alone = 0;
	bool propagate = !scales->GetInteger(SkeletonDetail::kScaleAloneKey, &alone) || alone == 0;
	const Script::CArray* list = Script::GetArray(kNonPropagatingBonesArray);
	for (int i = 0; i < m_boneCount; ++i)
	{
		Mth::Vector factor;
		const uint32_t name = m_bones[static_cast<size_t>(i)].name;
		if (!scales->GetVector(name, &factor))
			continue;
		uint32_t target = name;
		// On skeletons with this data flag a scale given for the head goes to the neck, so when
		// both are given their factors multiply there.
		if ((m_flags & SkeletonFlag::kFromData) != 0 && target == SkeletonDetail::kHeadBone)
			target = SkeletonDetail::kNeckBone;
		// The variable lives outside the loop: after one scaled bone is found on the list, the
		// bones that follow are set with false as well, so bone order counts.
		if (SkeletonDetail::ListsBone(list, target))
			propagate = false;
		const int bone = GetBoneIndex(target);
		if (bone < 0)
			continue;
		const Mth::Vector& current = m_bones[static_cast<size_t>(bone)].scale;
		SetBoneScaleByIndex(bone, Mth::Vector(current.x * factor.x, current.y * factor.y, current.z * factor.z, 1.0f),
		                    propagate);
	}
	return true;
}

// Bones are matched by name, so the skeletons may differ in size and order; names missing here are
// skipped. Scales replace the present ones and are not multiplied.
void CSkeleton::CopyBoneScales(const CSkeleton& other, bool respectList)
{
	const Script::CArray* list = respectList ? Script::GetArray(kNonPropagatingBonesArray) : nullptr;
	for (const SBone& source : other.m_bones)
	{
		const int bone = GetBoneIndex(source.name);
		if (bone < 0)
			continue;
		SetBoneScaleByIndex(bone, source.scale, !(respectList && SkeletonDetail::ListsBone(list, source.name)));
	}
}

void CSkeleton::SetOverrideMatrix(const Mth::Matrix& matrix)
{
	m_override = matrix;
	m_overrideSet = true;
}

// The rotations are conjugated in place, so the caller's span is changed, and passing it again
// unrestored would turn every rotation back. Spans may be longer than the bone count, but shorter
// ones are refused before anything is written.
bool CSkeleton::BuildBoneMatrices(std::span<Mth::Quat> rotations, std::span<const Mth::Vector> translations,
                                  const SBoneCapture* object)
{
	const size_t n = static_cast<size_t>(m_boneCount);
	if (rotations.size() < n || translations.size() < n)
		return false;
	for (size_t i = 0; i < n; ++i)
	{
		Mth::Quat& rotation = rotations[i];
		rotation = Mth::Quat(-rotation.x, -rotation.y, -rotation.z, rotation.w);
		Mth::Matrix local = SkeletonDetail::LocalMatrix(rotation, translations[i]);
		const SBone& bone = m_bones[i];
		if ((bone.flags & BoneFlag::kScaleLocal) != 0)
		{
			// A bone scaled here is not multiplied by its parent: it keeps its own rotation, and
			// the parent's position replaces its own translation.
			for (int r = 0; r < 3; ++r)
				for (int c = 0; c < 4; ++c)
					local[r][c] *= bone.scale[c];
			local[3] = (*bone.parent)[3];
		}
		else if (i != 0)
		{
			// Parents have smaller indexes than their children, so this parent matrix has already
			// been rebuilt in this call.
			local = local * *bone.parent;
		}
		// Capturing records this bone's matrix in the object's space and leaves the pose alone.
		// Without capture, a matrix given to SetOverrideMatrix replaces the bone's own, and its
		// children follow because they are built later.
		if (i == static_cast<size_t>(kOverrideBone))
		{
			if (object != nullptr && object->capture)
				m_override = local * object->matrix;
			else if (m_overrideSet)
				local = m_override;
		}
		m_matrices[i] = local;
	}

	// This needs a second loop: multiplying by the inverse bind during the first would feed skin
	// matrices to children that need their parent's plain one.
	if ((m_flags & SkeletonFlag::kSkinPass) != 0)
	{
		for (size_t i = 0; i < n; ++i)
		{
			const SBone& bone = m_bones[i];
			Mth::Matrix& matrix = m_matrices[i];
			const Mth::Matrix& inverseBind = m_data->GetInverseBind(static_cast<int>(i));
			if ((bone.flags & BoneFlag::kScaleSkin) != 0)
			{
				for (int r = 0; r < 3; ++r)
					matrix[r] *= bone.scale[r];
				matrix[3] = inverseBind[3];
			}
			else
			{
				matrix = inverseBind * matrix;
			}
		}
	}
	// Collapsing comes last because it reads positions back through GetBoneMatrixByIndex, which
	// expects the inverse bind to be in place.
	CollapsePass();
	return true;
}

void CSkeleton::UpdateMatrices()
{
	if (m_data == nullptr)
		return;
	// The bind rotations belong to data that other skeletons may share, and the build conjugates
	// its input, so it works on a copy.
	std::vector<Mth::Quat> rotations(m_data->GetBindRotations().begin(), m_data->GetBindRotations().end());
	const std::span<const Mth::Vector> translations = m_data->GetBindTranslations();
	BuildBoneMatrices(rotations, translations, nullptr);
}

// Moves an already built pose to a new root without rebuilding it, so the matrices must be valid
// beforehand.
void CSkeleton::BuildRootedBoneMatrices(const Mth::Quat& rootRotation, const Mth::Vector& rootTranslation)
{
	if (m_boneCount == 0)
		return;
	Mth::Matrix root = SkeletonDetail::LocalMatrix(
	    Mth::Quat(-rootRotation.x, -rootRotation.y, -rootRotation.z, rootRotation.w), rootTranslation);
	const SBone& bone0 = m_bones[0];
	if ((bone0.flags & BoneFlag::kScaleLocal) != 0)
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
				root[r][c] *= bone0.scale[c];

	const Mth::Matrix& inverseBind = m_data->GetInverseBind(0);
	Mth::Matrix transposed;
	// For an inverse bind that is a pure rotation the transpose is the bind matrix, which makes
	// `current` bone 0's matrix without the skin part.
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			transposed[r][c] = inverseBind[c][r];
	const Mth::Matrix current = transposed * m_matrices[0];

	Mth::Matrix inverse;
	const float determinant = current.Determinant();
	// A root flattened by a zero scale has no inverse; identity then applies the new root on top
	// of the current pose.
	if (std::fabs(determinant) < 1e-5f)
	{
		inverse.Ident();
	}
	else
	{
		inverse.Adjoint(current);
		if (determinant != 1.0f)
			for (int r = 0; r < 4; ++r)
				inverse[r] *= 1.0f / determinant;
	}
	// Undoes the old root and applies the new one. Multiplying on the right leaves the inverse
	// bind at the left of each skin matrix, so all the bones move as one body.
	const Mth::Matrix transform = inverse * root;
	for (size_t i = 0; i < m_bones.size(); ++i)
		if ((m_bones[i].flags & (BoneFlag::kInactive | BoneFlag::kNoReroot)) == 0)
			m_matrices[i] = m_matrices[i] * transform;
	CollapsePass();
}

void CSkeleton::CollapsePass()
{
	const int n = m_boneCount;
	if ((m_flags & SkeletonFlag::kCollapseAll) != 0)
	{
		if (n < 2)
			return;
		int first = 1;
		// Finds a bone that keeps its size to hold the collapsed ones; if there is none, nothing
		// changes. With scales 1, 0, 1, 0 the bone found is 2, and bones 0, 1 and 3 shrink to its
		// position. Bone 0 goes whatever its own scale.
		while (first < n && SkeletonDetail::IsZeroScaled(m_bones[static_cast<size_t>(first)]))
			++first;
		if (first == n)
			return;
		Mth::Vector position;
		GetBoneVectorByIndex(first, Mth::POS, &position);
		SkeletonDetail::Collapse(m_matrices[0], position);
		for (int i = 0; i < n; ++i)
			if (SkeletonDetail::IsZeroScaled(m_bones[static_cast<size_t>(i)]))
				SkeletonDetail::Collapse(m_matrices[static_cast<size_t>(i)], position);
		return;
	}
	if ((m_flags & SkeletonFlag::kCollapseSubtrees) == 0)
		return;
	int bone = 0;
	while (bone < n)
	{
		if (!SkeletonDetail::IsZeroScaled(m_bones[static_cast<size_t>(bone)]))
		{
			++bone;
			continue;
		}
		// Descendants follow their ancestor in one run: the last one found ends the subtree.
		int last = bone;
		for (int d = bone + 1; d < n; ++d)
			if (m_data->IsAncestor(d, bone))
				last = d;
		// The position is read before the loop, whose first step overwrites this bone's matrix. If
		// bone 3 has descendants 4 to 6, all four collapse to bone 3 and the search resumes at 7.
		Mth::Vector position;
		GetBoneVectorByIndex(bone, Mth::POS, &position);
		for (int i = bone; i <= last; ++i)
			SkeletonDetail::Collapse(m_matrices[static_cast<size_t>(i)], position);
		bone = last + 1;
	}
}

Mth::Vector CSkeleton::GetBoundingSphere() const
{
	Mth::Vector low(1e7f, 1e7f, 1e7f, 1.0f);
	Mth::Vector high(-1e7f, -1e7f, -1e7f, 1.0f);
	for (const Mth::Matrix& matrix : m_matrices)
	{
		const Mth::Vector& p = matrix[3];
		for (int c = 0; c < 3; ++c)
		{
			low[c] = std::fmin(low[c], p[c]);
			high[c] = std::fmax(high[c], p[c]);
		}
	}
	const float dx = high.x - low.x;
	const float dy = high.y - low.y;
	const float dz = high.z - low.z;
	// Half the diagonal of the box round the matrices' translation rows: sides 2, 3 and 6 give
	// 3.5. A single bone would give 0 and gets 0.1 instead. With no bones the start values remain,
	// giving a centre at zero and a radius near 1.7e7.
	float radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
	if (radius == 0.0f)
		radius = 0.1f;
	return Mth::Vector((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, radius);
}

} // namespace Gfx
