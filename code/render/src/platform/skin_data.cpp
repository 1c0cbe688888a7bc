/*
 * Decodes a big-endian skin block into groups of vertices tied to one, two or three bones. The
 * header's three group counts come first, then the groups in order of bone count, each head
 * followed directly by its vertices. Any failure returns false with the error set, and out may
 * then hold some of the groups.
 */
#include "render/platform/skin_data.h"

#include <bit>

namespace VynXenon
{
namespace SkinDataDetail
{
namespace
{

float ReadF32(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32BE()); }

bool Refuse(Core::SImageError& error, const char* field, size_t position, uint64_t wanted, uint64_t got)
{
	error.Set(Core::EImageFault::Refused, "skin data", field, position, wanted, got);
	return false;
}

} // namespace
} // namespace SkinDataDetail

bool DecodeSkinData(const Core::CByteReader& image, const Core::SImageOffset& at, uint32_t vertexCount, SSkinData& out,
                    Core::SImageError& error)
{
	using namespace SkinDataDetail;
	out = SSkinData();
	// The header is resolved alone first, because the size of the whole block depends on the
	// counts in it.
	Core::CByteReader header = image.Resolve(at, kStoredSkinHeaderBytes, error, "skin data");
	if (header.Failed())
		return false;
	header.Skip(20);
	uint64_t groupCounts[3] = {};
	uint64_t groupTotal = 0;
	for (uint64_t& count : groupCounts)
		groupTotal += count = header.ReadU32BE();
	// Every group holds at least... nothing: empty groups are allowed, but no more of them than could be stored
	// with the vertices, so the size below cannot overflow.
	if (groupTotal > 0xFFFFFFu)
		return Refuse(error, "group count", at.storedAt, 0xFFFFFF, groupTotal);
	const uint64_t bytes = kStoredSkinHeaderBytes + groupTotal * kStoredSkinGroupHeadBytes +
	                       uint64_t{vertexCount} * kStoredSkinVertexBytes;
	Core::CByteReader reader = image.Resolve(at, static_cast<size_t>(bytes), error, "skin data");
	if (reader.Failed())
		return false;
	reader.Skip(kStoredSkinHeaderBytes);
	out.groups.reserve(static_cast<size_t>(groupTotal));
	uint64_t vertices = 0;
	// The kind is both the bone count and the header slot plus one: counts of 2, 0, 1 mean two
	// one-bone groups, then one three-bone group.
	for (uint8_t kind = 1; kind <= 3; ++kind)
	{
		for (uint64_t g = 0; g < groupCounts[kind - 1]; ++g)
		{
			const size_t headAt = reader.ImagePosition();
			if (!reader.Has(kStoredSkinGroupHeadBytes))
				return error.Set(Core::EImageFault::Truncated, "skin data", "group head", headAt,
				                 kStoredSkinGroupHeadBytes, reader.Remaining()),
				       false;
			const uint32_t count = reader.ReadU32BE();
			SSkinGroup& group = out.groups.emplace_back();
			group.boneCount = kind;
			for (uint8_t b = 0; b < 3; ++b)
			{
				// Read as signed, so a byte of 0x80 or more is refused in a used slot; in an
				// unused slot any value is accepted and stored as 0.
				const auto bone = static_cast<int8_t>(reader.ReadU8());
				if (b < kind && bone < 0)
					return Refuse(error, "bone number", headAt + 4 + b, 0, static_cast<uint8_t>(bone));
				group.bones[b] = b < kind ? static_cast<uint8_t>(bone) : 0;
				if (b < kind && group.bones[b] > out.highestBone)
					out.highestBone = group.bones[b];
			}
			reader.Skip(9);
			vertices += count;
			// Checked before the resize, so a huge stored count cannot ask for more vertices than
			// the block was sized for.
			if (vertices > vertexCount)
				return Refuse(error, "vertex count of the groups", headAt, vertexCount, vertices);
			group.vertices.resize(count);
			for (SSkinVertex& vertex : group.vertices)
			{
				for (auto& row : vertex.rows)
					for (float& value : row)
						value = ReadF32(reader);
				vertex.weightA = ReadF32(reader);
				vertex.weightB = ReadF32(reader);
			}
		}
	}
	// The loop catches too many vertices; this catches too few.
	if (vertices != vertexCount)
		return Refuse(error, "vertex count of the groups", at.storedAt, vertexCount, vertices);
	out.vertexCount = vertexCount;
	return true;
}

} // namespace VynXenon
