// Skeleton data: the ".ske" image read table by table through the bounds-checked reader into native arrays.
#include <bit>
#include <limits>

#include "render/scene/skeleton.h"

namespace Gfx
{

namespace SkeletonDataDetail
{
namespace
{

constexpr const char* kWhat = "skeleton";

// These values index both the relocated offsets and kTableNames, so all three must keep the same
// order.
enum : size_t
{
	kNamesTable = 0,
	kParentsTable = 1,
	kThirdTable = 2,
	kMirrorTable = 3,
	kLodTable = 4,
	kInverseBindTable = 5,
	kTranslationTable = 6,
	kRotationTable = 7,
};

constexpr const char* kTableNames[kSkeletonTableCount] = {
    "bone names", "parents", "third names", "mirrors", "levels of detail", "inverse bind", "translations", "rotations"};

// The bits are reinterpreted, not converted: the word 0x3F800000 becomes 1.0.
float ReadF32BE(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32BE()); }

} // namespace
} // namespace SkeletonDataDetail

void CSkeletonData::Clear()
{
	m_headerWords = {};
	m_names.clear();
	m_parentNames.clear();
	m_parents.clear();
	m_thirdNames.clear();
	m_mirrors.clear();
	m_lods.clear();
	m_inverseBind.clear();
	m_bindTranslations.clear();
	m_bindRotations.clear();
}

bool CSkeletonData::Load(std::span<const uint8_t> image, bool, Core::SImageError& error)
{
	namespace D = SkeletonDataDetail;
	// The old contents go first, so a refused image leaves the skeleton empty, not with its
	// earlier bones.
	Clear();
	SSkeletonTables tables;
	if (!RelocateOffsets(image, 0, size_t{0}, tables, error))
		return false;

	Core::CByteReader header(image);
	header.Seek(4);
	const uint32_t count = header.ReadU32BE();
	const uint32_t word8 = header.ReadU32BE();
	const uint32_t word12 = header.ReadU32BE();
	// The pose buffers and the kept-bone list hold N bones and two extra slots.
	if (count > static_cast<uint32_t>(kMaxSkeletonBones))
		return error.Set(Core::EImageFault::Refused, D::kWhat, "bone count", 4, kMaxSkeletonBones, count);
	const size_t n = count;

	// A reader at table `table`, which must hold `entries` records of `stride` bytes.
	const auto open = [&](size_t table, size_t stride, size_t entries, bool needed, Core::CByteReader& out) -> bool
	{
		// Errors report where the table's offset is stored, not where it points: table 3 is 12
		// bytes past the first entry.
		const size_t storedAt = kSkeletonTablesAt + table * sizeof(uint32_t);
		// A negative offset marks an absent table. For an optional one this succeeds with the
		// reader untouched, so the code below must test the offset again before reading.
		if (tables.at[table] < 0)
		{
			if (needed)
				return error.Set(Core::EImageFault::MissingData, D::kWhat, D::kTableNames[table], storedAt, 0,
				                 stride * entries);
			return true;
		}
		const size_t at = static_cast<size_t>(tables.at[table]);
		// Dividing the space left, instead of multiplying the count, cannot overflow. With 100
		// bytes left, a stride of 16 fits 6 records, just enough for 4 bones and the two extra
		// slots.
		const size_t fits = (image.size() - at) / stride;
		if (fits < entries)
			return error.Set(Core::EImageFault::ArrayPastEnd, D::kWhat, D::kTableNames[table], storedAt, fits, entries);
		out = Core::CByteReader(image);
		out.Seek(at);
		return true;
	};

	Core::CByteReader names, parents, third, mirrors, lods, inverseBind, translations, rotations;
	// The chain stops at the first table that fails, so the error describes that one. Only the
	// translations and rotations carry the two extra slots.
	const bool opened = open(D::kNamesTable, 4, n, true, names) && open(D::kParentsTable, 4, n, true, parents) &&
	                    open(D::kThirdTable, 4, n, false, third) && open(D::kMirrorTable, 4, n, false, mirrors) &&
	                    open(D::kLodTable, 1, n, true, lods) && open(D::kInverseBindTable, 64, n, true, inverseBind) &&
	                    open(D::kTranslationTable, 16, n + 2, true, translations) &&
	                    open(D::kRotationTable, 16, n + 2, true, rotations);
	if (!opened)
		return false;

	std::vector<uint32_t> boneNames(n), parentNames(n), thirdNames;
	std::vector<int32_t> mirrorIndexes(n, -1);
	std::vector<uint8_t> lodBytes(n);
	for (size_t i = 0; i < n; ++i)
	{
		boneNames[i] = names.ReadU32BE();
		parentNames[i] = parents.ReadU32BE();
		lodBytes[i] = lods.ReadU8();
	}
	// Without this table the list stays empty, whereas absent mirrors are still filled with -1 for
	// every bone, so only the third names need a size check.
	if (tables.at[D::kThirdTable] >= 0)
	{
		thirdNames.resize(n);
		for (uint32_t& name : thirdNames)
			name = third.ReadU32BE();
	}
	if (tables.at[D::kMirrorTable] >= 0)
	{
		for (size_t i = 0; i < n; ++i)
		{
			const int32_t mirror = static_cast<int32_t>(mirrors.ReadU32BE());
			// A partner outside the skeleton would send pose mirroring past its buffers: refused.
			if (mirror < -1 || mirror >= static_cast<int32_t>(n))
				return error.Set(Core::EImageFault::Refused, D::kWhat, "mirror",
				                 static_cast<size_t>(tables.at[D::kMirrorTable]) + 4 * i, n,
				                 static_cast<uint32_t>(mirror));
			mirrorIndexes[i] = mirror;
		}
	}

	// Parents come before their children: every later pass (building, collapsing, ancestry) relies on it.
	std::vector<int32_t> parentIndexes(n, 0);
	for (size_t i = 0; i < n; ++i)
	{
		// A parent name of 0 leaves index 0, so a bone without a parent hangs from bone 0.
		if (parentNames[i] == 0)
			continue;
		size_t found = n;
		for (size_t j = 0; j < n; ++j)
			if (boneNames[j] == parentNames[i])
			{
				found = j;
				break;
			}
		if (found == n)
			continue; // an unknown parent stands for the root
		// Bone 5 may name bone 2, but bone 2 naming bone 5 or itself is refused. Bone 0 alone may
		// name itself, as it is stored as its own parent anyway.
		if (found >= i && !(i == 0 && found == 0))
			return error.Set(Core::EImageFault::Refused, D::kWhat, "parent order",
			                 static_cast<size_t>(tables.at[D::kParentsTable]) + 4 * i, i, found);
		parentIndexes[i] = static_cast<int32_t>(found);
	}

	std::vector<Mth::Matrix> matrices(n);
	for (Mth::Matrix& matrix : matrices)
		for (int row = 0; row < 4; ++row)
			for (int column = 0; column < 4; ++column)
				matrix[row][column] = D::ReadF32BE(inverseBind);
	std::vector<Mth::Vector> bindTranslations(n + 2);
	for (Mth::Vector& t : bindTranslations)
		for (int c = 0; c < 4; ++c)
			t[c] = D::ReadF32BE(translations);
	std::vector<Mth::Quat> bindRotations(n + 2);
	for (Mth::Quat& q : bindRotations)
		for (int c = 0; c < 4; ++c)
			q[c] = D::ReadF32BE(rotations);

	// Members are filled only here, once every check has passed, so no failure leaves some tables
	// loaded and others empty.
	m_headerWords = {word8, word12};
	m_names = std::move(boneNames);
	m_parentNames = std::move(parentNames);
	m_parents = std::move(parentIndexes);
	m_thirdNames = std::move(thirdNames);
	m_mirrors = std::move(mirrorIndexes);
	m_lods = std::move(lodBytes);
	m_inverseBind = std::move(matrices);
	m_bindTranslations = std::move(bindTranslations);
	m_bindRotations = std::move(bindRotations);
	return true;
}

bool CSkeletonData::Load(const void* image, size_t size, bool flag)
{
	Core::SImageError error;
	// A null image returns before Clear, so the present contents survive, unlike a refused image.
	if (image == nullptr)
		return false;
	return Load(std::span<const uint8_t>(static_cast<const uint8_t*>(image), size), flag, error);
}

// An unknown name gives 0, the same answer as for the root, so callers cannot tell the two apart
// from the result.
int CSkeletonData::GetBoneIndex(uint32_t name) const
{
	for (size_t i = 0; i < m_names.size(); ++i)
		if (m_names[i] == name)
			return static_cast<int>(i);
	return 0;
}

// A bone is not its own ancestor, and indexes out of range give false. With parents 0, 0, 1, 1,
// bone 3 climbs to 1 and then 0, so 0 is an ancestor; for candidate 2 the climb stops at 1 and the
// answer is false.
bool CSkeletonData::IsAncestor(int bone, int ancestor) const
{
	const int n = GetBoneCount();
	if (bone < 0 || bone >= n || ancestor < 0 || ancestor >= n)
		return false;
	// Parents have smaller indexes, so the walk ends once it is at or below the candidate.
	int at = bone;
	while (at > ancestor)
		at = m_parents[static_cast<size_t>(at)];
	return at == ancestor && bone != ancestor;
}

bool CSkeletonData::IsAncestorByName(uint32_t boneName, uint32_t ancestorName) const
{
	// Unknown names become bone 0 here, so an unknown ancestor is treated as the root and an
	// unknown bone has no ancestors.
	return IsAncestor(GetBoneIndex(boneName), GetBoneIndex(ancestorName));
}

} // namespace Gfx
