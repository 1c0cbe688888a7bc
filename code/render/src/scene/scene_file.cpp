/*
 * Decodes a big-endian scene image into plain structures, checking each array against the image
 * before storage is sized from its count. ReadSceneImage goes through the prefix, the embedded
 * texture dictionary, the materials, the magic word and a skipped block to reach the scene header.
 * The header's offsets then lead to the sectors, geometries and meshes, and to the mesh lists if
 * there is a mesh-pointer table. The first failure is recorded in the error object with its
 * position and ends the read. SceneTableBits separately picks a size for the sector hash table.
 */
#include "render/scene/scene_file.h"

#include <algorithm>

#include "core/swap_map.h"

namespace VynXenon
{
namespace SceneFileDetail
{
namespace
{

constexpr Core::SOffsetRule kArrayRule{Core::EOffsetNone::AllOnes, 4};
// Geometries index meshes with a byte (the mesh's index within its geometry).
constexpr uint32_t kMaxGeomMeshes = 256;

// The header as decoded, before checking. Its offsets are still only positions: ResolveArray has
// to test each one against the element count and stride before anything is read through it.
struct SStoredHeader
{
	float boxMin[4] = {};
	float boxMax[4] = {};
	float sphere[4] = {};
	uint16_t word48 = 0;
	uint16_t word50 = 0;
	uint32_t flags = 0;
	uint32_t meshListCount = 0;
	uint32_t secondListCount = 0;
	Core::SImageOffset extraA;
	uint32_t sectorCount = 0;
	Core::SImageOffset sectors;
	Core::SImageOffset geoms;
	Core::SImageOffset extraB;
	Core::SImageOffset heads;
	Core::SImageOffset meshes;
	// Kept as a raw word so that it can be compared with kSceneNoMeshTable before it is treated as
	// an offset.
	uint32_t meshTableWord = 0;
	uint32_t word56 = 0;
	uint32_t word60 = 0;
};

// Ties each member to its place in the stored header. The offset entries also carry the rule for
// an absent array and the name used in error reports.
constexpr Core::SSwapField<SStoredHeader> kHeaderFields[] = {
    Core::Field<&SStoredHeader::boxMin>(kSceneHeaderBoxMin),
    Core::Field<&SStoredHeader::boxMax>(kSceneHeaderBoxMax),
    Core::Field<&SStoredHeader::sphere>(kSceneHeaderSphere),
    Core::Field<&SStoredHeader::word48>(kSceneHeaderWord48),
    Core::Field<&SStoredHeader::word50>(kSceneHeaderWord50),
    Core::Field<&SStoredHeader::flags>(kSceneHeaderFlags),
    Core::Field<&SStoredHeader::meshListCount>(kSceneHeaderMeshListCount),
    Core::Field<&SStoredHeader::secondListCount>(kSceneHeaderSecondListCount),
    Core::Field<&SStoredHeader::extraA>(kSceneHeaderExtraA, kArrayRule, "word 100"),
    Core::Field<&SStoredHeader::sectorCount>(kSceneHeaderSectorCount),
    Core::Field<&SStoredHeader::sectors>(kSceneHeaderSectors, kArrayRule, "sectors"),
    Core::Field<&SStoredHeader::geoms>(kSceneHeaderGeoms, kArrayRule, "geometries"),
    Core::Field<&SStoredHeader::extraB>(kSceneHeaderExtraB, kArrayRule, "word 120"),
    Core::Field<&SStoredHeader::heads>(kSceneHeaderListHeads, kArrayRule, "mesh-list heads"),
    Core::Field<&SStoredHeader::meshes>(kSceneHeaderMeshes, kArrayRule, "meshes"),
    Core::Field<&SStoredHeader::meshTableWord>(kSceneHeaderMeshTable),
    Core::Field<&SStoredHeader::word56>(kSceneHeaderWord56),
    Core::Field<&SStoredHeader::word60>(kSceneHeaderWord60),
};
constexpr Core::CSwapMap<SStoredHeader> kHeaderMap("scene header", kSceneHeaderBytes, kHeaderFields);

struct SSectorWords
{
	uint32_t name = 0;
	uint32_t flags = 0;
	// Both pieces are read as unsigned words and cast to signed by ReadSceneImage, so 0xFFFFFFFF
	// becomes -1.
	uint32_t pieceA = 0;
	uint32_t pieceB = 0;
	uint32_t blendMode = 0;
	float float40 = 0.0f;
	uint32_t blendCode = 0;
	uint32_t rotationStep = 0;
};

constexpr Core::SSwapField<SSectorWords> kSectorFields[] = {
    Core::Field<&SSectorWords::name>(kSectorName),
    Core::Field<&SSectorWords::flags>(kSectorFlags),
    Core::Field<&SSectorWords::pieceA>(kSectorPieceA),
    Core::Field<&SSectorWords::pieceB>(kSectorPieceB),
    Core::Field<&SSectorWords::blendMode>(kSectorBlendMode),
    Core::Field<&SSectorWords::float40>(kSectorFloat40),
    Core::Field<&SSectorWords::blendCode>(kSectorBlendCode),
    Core::Field<&SSectorWords::rotationStep>(kSectorRotationStep),
};
constexpr Core::CSwapMap<SSectorWords> kSectorMap("sector", kSectorRecordBytes, kSectorFields);

// Decodes straight into the public structure. Its recordAt and meshBegin are not stored in the
// record; ReadSceneImage works them out.
constexpr Core::SSwapField<SStoredGeom> kGeomFields[] = {
    Core::Field<&SStoredGeom::active>(kGeomActive),         Core::Field<&SStoredGeom::borrowed>(kGeomBorrowed),
    Core::Field<&SStoredGeom::attachment>(kGeomAttachment), Core::Field<&SStoredGeom::boxMin>(kGeomBoxMin),
    Core::Field<&SStoredGeom::boxMax>(kGeomBoxMax),         Core::Field<&SStoredGeom::scale>(kGeomScale),
    Core::Field<&SStoredGeom::firstMesh>(kGeomFirstMesh),   Core::Field<&SStoredGeom::meshCount>(kGeomMeshCount),
    Core::Field<&SStoredGeom::visibility>(kGeomVisibility),
};
constexpr Core::CSwapMap<SStoredGeom> kGeomMap("geometry", kGeomRecordBytes, kGeomFields);

// Reads the offset word at header byte `at` by the array rule.
Core::SImageOffset OffsetAt(const Core::CByteReader& header, size_t at, Core::SImageError& error, const char* what)
{
	// Seeks on a copy, so the caller's reader stays where it is. A failure returns an empty
	// offset, so callers must check the error object afterwards.
	Core::CByteReader word = header;
	if (!word.Seek(at))
	{
		error.Set(Core::EImageFault::Truncated, what, nullptr, header.ImagePosition() + at, 4, 0);
		return {};
	}
	return word.ReadOffsetBE(kArrayRule, error, what);
}

// `count` u32 entries at `offset`, each below `limit` (or kSceneNone when `noneAllowed`).
bool ReadMeshIndices(const Core::CByteReader& header, const Core::SImageOffset& offset, uint32_t count, uint32_t limit,
                     bool noneAllowed, const char* what, std::vector<uint32_t>& out, Core::SImageError& error)
{
	// Cleared first, so an empty list gives an empty result. With a count of 0 the offset is not
	// looked at and may be anything.
	out.clear();
	if (count == 0)
		return true;
	if (offset.IsNone())
		return error.Set(Core::EImageFault::MissingData, what, nullptr, offset.storedAt, 0, count);
	Core::CByteReader entries = header.ResolveArray(offset, count, sizeof(uint32_t), error, what);
	if (entries.Failed())
		return false;
	out.reserve(count);
	for (uint32_t i = 0; i < count; ++i)
	{
		// Taken before the read, so that an error points at the bad entry and not at the one after
		// it.
		const size_t at = entries.ImagePosition();
		const uint32_t entry = entries.ReadU32BE();
		// Tested before the limit, so that the marker for no mesh is not judged as an index.
		if (noneAllowed && entry == kSceneNone)
		{
			out.push_back(kSceneNone);
			continue;
		}
		// With a limit of 10, entries 0 to 9 pass and 10 is refused, so users of the list can
		// index the mesh array directly.
		if (entry >= limit)
			return error.Set(Core::EImageFault::Refused, what, "mesh index", at, limit, entry);
		out.push_back(entry);
	}
	return true;
}

// An offset of 0 means that the file has no dictionary: the read succeeds and present stays false.
bool ReadEmbeddedTexDict(const Core::CByteReader& file, uint32_t offset, SStoredTexDict& out, Core::SImageError& error)
{
	out = {};
	if (offset == 0)
		return true;
	// The offset counts from a fixed base, not from the start of the file. The sum is made in 64
	// bits so that a very large offset fails the size test instead of wrapping round to a low
	// position.
	const uint64_t at = uint64_t{kSceneEmbeddedTexDictBase} + offset;
	Core::CByteReader cursor = file;
	if (at > file.Size() || !cursor.Seek(static_cast<size_t>(at)))
		return error.Set(Core::EImageFault::OffsetPastEnd, "embedded texture dictionary", nullptr, kSceneFileTexDict,
		                 file.Size(), at);
	// Rebased so that the table offset inside the dictionary is resolved from the dictionary's own
	// start.
	Core::CByteReader dictionary = cursor.SubReader(cursor.Remaining()).Rebased();
	Core::CByteReader head = dictionary;
	if (!head.Has(kEmbeddedTexDictBytes))
		return error.Set(Core::EImageFault::Truncated, "embedded texture dictionary", nullptr, head.ImagePosition(),
		                 kEmbeddedTexDictBytes, head.Remaining());
	head.Skip(kEmbeddedTexDictWord);
	out.word4 = head.ReadU32BE();
	const uint32_t count = head.ReadU32BE();
	const Core::SImageOffset table =
	    head.ReadOffsetBE({Core::EOffsetNone::AllOnes, 4}, error, "embedded texture dictionary");
	if (error.Failed())
		return false;
	if (count != 0 && table.IsNone())
		return error.Set(Core::EImageFault::MissingData, "embedded texture dictionary", "records", table.storedAt, 0,
		                 count);
	Core::CByteReader records =
	    dictionary.ResolveArray(table, count, kEmbeddedTexRecordBytes, error, "embedded texture records");
	if (records.Failed())
		return false;
	// A missing table gets this far only with a count of 0. The records were checked against the
	// image above, so the count cannot ask for more than the file holds.
	out.records.resize(table.IsNone() ? 0 : count);
	for (auto& record : out.records)
		for (uint32_t& word : record)
			word = records.ReadU32BE();
	// Set last, so present is true only after all the records have been read.
	out.present = true;
	return true;
}

} // namespace
} // namespace SceneFileDetail

// Finds the smallest power of two that is at least twice the sector count, up to the cap. Five
// sectors need 10 places, so the size goes 2, 4, 8, 16 and the result is 4 bits if the cap allows
// it. No sectors, or one, give 1 bit.
uint32_t SceneTableBits(uint32_t sectorCount)
{
	uint32_t bits = 1;
	uint64_t size = 2;
	// Doubling the count in 64 bits keeps a huge count from wrapping to a small one.
	while (size < uint64_t{2} * sectorCount && bits < kSceneTableMaxBits)
	{
		size *= 2;
		++bits;
	}
	return bits;
}

// The steps follow the file's layout, since each section begins where the one before it ended. On
// failure, out may be partly filled and must not be used.
bool ReadSceneImage(std::span<const uint8_t> image, std::span<Vyn::CTexDict* const> dictionaries,
                    IMaterialEffects& effects, CMaterialSection& materials, SSceneImage& out, Core::SImageError& error)
{
	using namespace SceneFileDetail;
	out = {};
	const Core::CByteReader file(image);

	Core::CByteReader prefix = file;
	out.texDictOffset = prefix.ReadU32BE();
	if (prefix.Failed() || !prefix.Seek(kSceneFileMaterials))
		return error.Set(Core::EImageFault::Truncated, "scene file", "prefix", 0, kSceneFileMaterials, image.size());
	if (!ReadEmbeddedTexDict(file, out.texDictOffset, out.texDict, error))
		return false;

	// The prefix reader already stands at the materials. Reading them moves the cursor to their
	// end, where the scene magic is expected.
	Core::CByteReader cursor = prefix;
	if (!ReadMaterialSection(cursor, dictionaries, effects, false, materials, error))
		return false;
	out.materialsEnd = cursor.ImagePosition();

	const size_t magicAt = cursor.ImagePosition();
	const uint32_t magic = cursor.ReadU32BE();
	if (cursor.Failed())
		return error.Set(Core::EImageFault::Truncated, "scene magic", nullptr, magicAt, 4, cursor.Remaining());
	if (magic != kSceneMagic)
		return error.Set(Core::EImageFault::Refused, "scene magic", nullptr, magicAt, kSceneMagic, magic);
	const size_t skipAt = cursor.ImagePosition();
	const uint32_t skip = cursor.ReadU32BE();
	if (cursor.Failed() || !cursor.Skip(skip))
		return error.Set(Core::EImageFault::Truncated, "scene file", "skipped block", skipAt, skip,
		                 cursor.Failed() ? 0 : cursor.Remaining());
	// With the length word at 100 and a skip of 12, the header starts at 100 + 4 + 12 = 116.
	out.headerAt = cursor.ImagePosition();

	// Needs out.headerAt, set just above. This reader is kept unmoved as the base for the header's
	// offsets, while a copy does the decoding.
	const Core::CByteReader header = SceneHeaderReader(image, out);
	Core::CByteReader headerCursor = header;
	SStoredHeader stored;
	if (!headerCursor.Decode(kHeaderMap, stored, error))
		return false;
	std::copy(std::begin(stored.boxMin), std::end(stored.boxMin), out.boxMin);
	std::copy(std::begin(stored.boxMax), std::end(stored.boxMax), out.boxMax);
	std::copy(std::begin(stored.sphere), std::end(stored.sphere), out.sphere);
	out.word48 = stored.word48;
	out.word50 = stored.word50;
	// Bits that belong to the running program are dropped, so a stored file cannot preset them.
	out.flags = stored.flags & ~kSceneImageRuntimeFlags;
	out.word56 = stored.word56;
	out.word60 = stored.word60;
	out.word100 = stored.extraA;

	// Sectors, geometries and their list heads: sector-count records each, all inside the image.
	const uint32_t sectorCount = stored.sectorCount;
	struct SArray
	{
		const Core::SImageOffset& offset;
		size_t stride;
		const char* what;
	};
	const SArray arrays[] = {{stored.sectors, kSectorRecordBytes, "sectors"},
	                         {stored.geoms, kGeomRecordBytes, "geometries"},
	                         {stored.heads, kMeshListHeadBytes, "mesh-list heads"}};
	// All three arrays are checked before any storage is sized, so a false sector count fails here
	// and not in a large allocation. The list heads are only checked for fitting in the image;
	// their contents are not read.
	for (const SArray& array : arrays)
	{
		if (sectorCount != 0 && array.offset.IsNone())
			return error.Set(Core::EImageFault::MissingData, array.what, nullptr, array.offset.storedAt, 0,
			                 sectorCount);
		if (header.ResolveArray(array.offset, sectorCount, array.stride, error, array.what).Failed())
			return false;
	}
	Core::CByteReader sectorRecords =
	    header.ResolveArray(stored.sectors, sectorCount, kSectorRecordBytes, error, "sectors");
	Core::CByteReader geomRecords =
	    header.ResolveArray(stored.geoms, sectorCount, kGeomRecordBytes, error, "geometries");
	out.sectors.resize(sectorCount);
	out.geoms.resize(sectorCount);
	uint64_t meshTotal = 0;
	// Sectors and geometries are read in step: geometry i belongs with sector i.
	for (uint32_t i = 0; i < sectorCount; ++i)
	{
		SStoredSector& sector = out.sectors[i];
		sector.recordAt = sectorRecords.ImagePosition();
		SSectorWords words;
		if (!sectorRecords.Decode(kSectorMap, words, error))
			return false;
		sector.name = words.name;
		sector.flags = words.flags;
		sector.pieceA = static_cast<int32_t>(words.pieceA);
		sector.pieceB = static_cast<int32_t>(words.pieceB);
		sector.blendMode = words.blendMode;
		sector.float40 = words.float40;
		sector.blendCode = words.blendCode;
		sector.rotationStep = words.rotationStep;

		SStoredGeom& geom = out.geoms[i];
		geom.recordAt = geomRecords.ImagePosition();
		if (!geomRecords.Decode(kGeomMap, geom, error))
			return false;
		// The count itself may be 256, since the indices then run from 0 to 255 and still fit in a
		// byte.
		if (geom.meshCount > kMaxGeomMeshes)
			return error.Set(Core::EImageFault::Refused, "geometry", "mesh count", geom.recordAt + kGeomMeshCount,
			                 kMaxGeomMeshes, geom.meshCount);
		// Meshes lie in geometry order, so the running total is each geometry's first mesh: counts
		// of 3, 0 and 2 give begins of 0, 3 and 3, and 5 meshes in all.
		geom.meshBegin = static_cast<uint32_t>(meshTotal);
		meshTotal += geom.meshCount;
	}

	// The meshes: every geometry's, one after the other, all inside the image.
	if (meshTotal != 0 && stored.meshes.IsNone())
		return error.Set(Core::EImageFault::MissingData, "meshes", nullptr, stored.meshes.storedAt, 0, meshTotal);
	Core::CByteReader meshRecords =
	    header.ResolveArray(stored.meshes, static_cast<size_t>(meshTotal), kStoredMeshBytes, error, "meshes");
	if (meshRecords.Failed())
		return false;
	// Sized only after the whole array is known to fit in the image.
	out.meshes.resize(static_cast<size_t>(meshTotal));
	for (SStoredMesh& mesh : out.meshes)
		if (!DecodeStoredMesh(meshRecords, mesh, error))
			return false;

	// With a mesh-pointer table the image carries its mesh lists; without one they are not read.
	if (stored.meshTableWord == kSceneNoMeshTable)
		return true;
	out.hasMeshTable = true;
	// Reads the same header word again, now as an offset with its position kept for error reports.
	const Core::SImageOffset table = OffsetAt(header, kSceneHeaderMeshTable, error, "mesh-pointer table");
	if (error.Failed())
		return false;
	if (meshTotal != 0 && table.IsNone())
		return error.Set(Core::EImageFault::MissingData, "mesh-pointer table", nullptr, table.storedAt, 0, meshTotal);
	// Only the table's extent is checked; its entries are not read. The meshes are taken from the
	// mesh array instead.
	if (header.ResolveArray(table, static_cast<size_t>(meshTotal), sizeof(uint32_t), error, "mesh-pointer table")
	        .Failed())
		return false;
	// A geometry's table entries name its own meshes: the ones it takes from the mesh array. Any other first
	// index would hand one mesh to two geometries (released twice) or point past the array.
	for (const SStoredGeom& geom : out.geoms)
		if (geom.meshCount != 0 && geom.firstMesh != geom.meshBegin)
			return error.Set(Core::EImageFault::Refused, "geometry", "first mesh", geom.recordAt + kGeomFirstMesh,
			                 geom.meshBegin, geom.firstMesh);
	const auto limit = static_cast<uint32_t>(meshTotal);
	const Core::SImageOffset meshList = OffsetAt(header, kSceneHeaderMeshList, error, "mesh list");
	const Core::SImageOffset secondList = OffsetAt(header, kSceneHeaderSecondList, error, "second mesh list");
	if (error.Failed())
		return false;
	// Only the second list may contain the marker for no mesh. If the first list fails, the second
	// is not read, so the first error stands.
	return ReadMeshIndices(header, meshList, stored.meshListCount, limit, false, "mesh list", out.meshList, error) &&
	       ReadMeshIndices(header, secondList, stored.secondListCount, limit, true, "second mesh list", out.secondList,
	                       error);
}

// Gives a reader whose position 0 is the scene header, which is what the header's offsets count
// from. It relies on headerAt having been set by ReadSceneImage; a position outside the image
// gives an empty reader.
Core::CByteReader SceneHeaderReader(std::span<const uint8_t> image, const SSceneImage& decoded)
{
	Core::CByteReader file(image);
	if (!file.Seek(decoded.headerAt))
		return Core::CByteReader();
	return file.SubReader(file.Remaining()).Rebased();
}

} // namespace VynXenon
