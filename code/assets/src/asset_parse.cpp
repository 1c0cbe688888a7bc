/*
 * Decodes small binary layouts from byte spans through a reader that tracks its own bounds
 * failures. The functions that can fail build a local result and copy it out only on success, so a
 * failed parse leaves the caller's output untouched and describes itself in SParseError. Output
 * and error pointers may both be null, which lets a caller merely check the data.
 */
#include "assets/asset_parse.h"

#include "core/byte_reader.h"

namespace Ass
{

namespace
{

bool Fail(SParseError* error, const char* reason, size_t offset)
{
	if (error != nullptr)
	{
		error->reason = reason;
		error->offset = offset;
	}
	return false;
}

} // namespace

std::vector<uint32_t> ParseCrcTable(std::span<const uint8_t> data)
{
	Core::CByteReader reader(data);
	std::vector<uint32_t> checksums;
	checksums.reserve(data.size() / 4);
	// A tail of fewer than four bytes is ignored: 10 bytes give two checksums.
	while (reader.Has(4))
		checksums.push_back(reader.ReadU32LE());
	return checksums;
}

bool WalkGapRecords(std::span<const uint8_t> data, SGapSummary* summary, SParseError* error)
{
	Core::CByteReader reader(data);
	SGapSummary result;
	result.version = reader.ReadU32LE();
	if (reader.Failed())
		return Fail(error, "gap data shorter than its version word", 0);
	// The version fills bytes 0 to 3, bytes 4 to 7 are passed over, and the 16-bit count ends the
	// 10-byte header.
	reader.Seek(8);
	result.recordCount = reader.ReadU16LE();
	if (reader.Failed())
		return Fail(error, "gap data shorter than its header (10 bytes)", data.size());
	// The name length counts characters, not bytes. A record with a 5-character name takes 12 + 1
	// + 5 = 18 bytes in version 2 and 12 + 1 + 10 = 23 in version 3.
	const size_t characterSize = result.version < 3 ? 1 : 2;
	for (uint32_t record = 0; record < result.recordCount; ++record)
	{
		const size_t recordStart = reader.Offset();
		// 4 unread bytes and two words, then the name length.
		reader.Skip(12);
		const uint8_t nameLength = reader.ReadU8();
		if (reader.Failed())
			return Fail(error, "gap record runs past the end of the data", recordStart);
		if (!reader.Skip(size_t(nameLength) * characterSize))
			return Fail(error, "gap record name runs past the end of the data", reader.FailureOffset());
	}
	result.bytesUsed = reader.Offset();
	if (summary != nullptr)
		*summary = result;
	return true;
}

bool ParseAnimHeader(std::span<const uint8_t> data, SAnimHeader* header, SParseError* error)
{
	Core::CByteReader reader(data);
	if (!reader.Has(kAnimHeaderSize))
		return Fail(error, "animation data shorter than its 32-byte header", data.size());
	SAnimHeader result;
	reader.Skip(8);
	result.word8 = reader.ReadU32BE();
	Core::SImageError imageError;
	for (int i = 0; i < SAnimHeader::kOffsetCount; ++i)
	{
		const Core::SImageOffset offset =
		    reader.ReadOffsetBE({Core::EOffsetNone::AllOnes, 1}, imageError, "animation header offset");
		// A present offset names at least one byte of the data.
		if (!offset.IsNone())
			reader.Resolve(offset, 1, imageError, "animation data");
		// Checked after each offset, so the error reports the first bad one and no later offset is
		// read.
		if (imageError.Failed())
			return Fail(error, "animation header offset points outside the data", imageError.at);
		if (offset.IsNone())
			continue;
		result.offsets[i] = static_cast<uint32_t>(offset.target);
		result.present[i] = true;
	}
	if (header != nullptr)
		*header = result;
	return true;
}

bool ParseCompressedFontHeader(std::span<const uint8_t> data, SCompressedFontHeader* header, SParseError* error)
{
	Core::CByteReader reader(data);
	SCompressedFontHeader result;
	result.unpackedSize = reader.ReadU32LE();
	if (reader.Failed())
		return Fail(error, "compressed font shorter than its 4-byte size word", data.size());
	// The rest of the input is taken as the stream: 100 bytes give offset 4 and length 96. An
	// empty stream passes here and is left for the decoder to judge.
	result.streamOffset = reader.Offset();
	result.streamLength = reader.Remaining();
	if (header != nullptr)
		*header = result;
	return true;
}

} // namespace Ass
