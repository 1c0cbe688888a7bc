// Readers of the asset formats that the asset types parse themselves: checksum tables, gap records, the
// animation header and the compressed-font header. Each reads through a Core::CByteReader and refuses data that
// does not fit, with the reason and the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/asset_services.h"

namespace Ass
{

// A refusal: what was wrong and where.
struct SParseError
{
	std::string reason;
	size_t offset = 0;
};

// One little-endian checksum per 4 bytes, in data order; trailing bytes (fewer than 4) are ignored.
std::vector<uint32_t> ParseCrcTable(std::span<const uint8_t> data);

// A gap file: little-endian version (byte 0) and record count (u16 at byte 8); records from byte 10, each 4
// unread bytes, two little-endian words, a name length byte and the name (one byte per character below
// version 3, two from version 3 on).
struct SGapSummary
{
	uint32_t version = 0;
	uint16_t recordCount = 0;
	size_t bytesUsed = 0;
};
inline constexpr size_t kGapRecordStart = 10;
bool WalkGapRecords(std::span<const uint8_t> data, SGapSummary* summary, SParseError* error);

// The animation header: the six big-endian words at offsets 8 to 28; the five at 12 to 28 are offsets from the
// data start, 0xFFFFFFFF for none, each of which must lie inside the data. The first 8 bytes are reserved.
inline constexpr size_t kAnimHeaderSize = 32;
bool ParseAnimHeader(std::span<const uint8_t> data, SAnimHeader* header, SParseError* error);

// A compressed font: its unpacked size (the first word, little-endian) and the LZSS stream after it.
struct SCompressedFontHeader
{
	uint32_t unpackedSize = 0;
	size_t streamOffset = 4;
	size_t streamLength = 0;
};
bool ParseCompressedFontHeader(std::span<const uint8_t> data, SCompressedFontHeader* header, SParseError* error);

} // namespace Ass
