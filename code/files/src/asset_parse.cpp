/*
 * Bounds-checked readers over a byte span, and the parsers built on them for checksum tables, gap
 * records, animation headers and compressed font headers. A reader writes its output only after
 * Has accepts the whole range, and otherwise returns false. The parsers that can fail fill a local
 * result and copy it out as their last step, so a failed parse leaves the caller's struct
 * untouched and reports its reason and offset through Fail.
 */
#include "files/asset_parse.h"

namespace Ass
{

bool CByteView::ReadU8(size_t offset, uint8_t* out) const
{
	if (!Has(offset, 1))
		return false;
	*out = m_bytes[offset];
	return true;
}

bool CByteView::ReadU16LE(size_t offset, uint16_t* out) const
{
	if (!Has(offset, 2))
		return false;
	*out = static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
	return true;
}

bool CByteView::ReadU32LE(size_t offset, uint32_t* out) const
{
	if (!Has(offset, 4))
		return false;
	*out = uint32_t(m_bytes[offset]) | uint32_t(m_bytes[offset + 1]) << 8 | uint32_t(m_bytes[offset + 2]) << 16 |
	       uint32_t(m_bytes[offset + 3]) << 24;
	return true;
}

// High byte first: the bytes 00 00 01 00 give 256 here and 65536 from ReadU32LE.
bool CByteView::ReadU32BE(size_t offset, uint32_t* out) const
{
	if (!Has(offset, 4))
		return false;
	*out = uint32_t(m_bytes[offset]) << 24 | uint32_t(m_bytes[offset + 1]) << 16 | uint32_t(m_bytes[offset + 2]) << 8 |
	       uint32_t(m_bytes[offset + 3]);
	return true;
}

namespace
{

// The constant false lets a parser record the error and leave in one return statement.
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
	const CByteView view(data);
	std::vector<uint32_t> checksums;
	checksums.reserve(data.size() / 4);
	// One to three trailing bytes are ignored: 10 bytes give two checksums. The loop condition
	// already guarantees that the read below succeeds.
	for (size_t offset = 0; offset + 4 <= data.size(); offset += 4)
	{
		uint32_t checksum = 0;
		view.ReadU32LE(offset, &checksum);
		checksums.push_back(checksum);
	}
	return checksums;
}

bool WalkGapRecords(std::span<const uint8_t> data, SGapSummary* summary, SParseError* error)
{
	const CByteView view(data);
	SGapSummary result;
	if (!view.ReadU32LE(0, &result.version))
		return Fail(error, "gap data shorter than its version word", 0);
	if (!view.ReadU16LE(8, &result.recordCount) || !view.Has(0, kGapRecordStart))
		return Fail(error, "gap data shorter than its header (10 bytes)", data.size());
	// The name length counts characters, not bytes: a length of 5 takes 5 bytes in version 2 and
	// 10 in version 3.
	const size_t characterSize = result.version < 3 ? 1 : 2;
	size_t offset = kGapRecordStart;
	for (uint32_t record = 0; record < result.recordCount; ++record)
	{
		// 4 unread bytes and two words, then the name length.
		uint8_t nameLength = 0;
		if (!view.ReadU8(offset + 12, &nameLength))
			return Fail(error, "gap record runs past the end of the data", offset);
		offset += 13;
		const size_t nameBytes = size_t(nameLength) * characterSize;
		if (!view.Has(offset, nameBytes))
			return Fail(error, "gap record name runs past the end of the data", offset);
		offset += nameBytes;
	}
	// Data left over after the last record is not an error; the caller can compare this with the
	// data's size.
	result.bytesUsed = offset;
	if (summary != nullptr)
		*summary = result;
	return true;
}

bool ParseAnimHeader(std::span<const uint8_t> data, SAnimHeader* header, SParseError* error)
{
	const CByteView view(data);
	if (!view.Has(0, kAnimHeaderSize))
		return Fail(error, "animation data shorter than its 32-byte header", data.size());
	SAnimHeader result;
	view.ReadU32BE(8, &result.word8);
	for (int i = 0; i < SAnimHeader::kOffsetCount; ++i)
	{
		const size_t at = 12 + 4 * size_t(i);
		uint32_t offset = 0;
		view.ReadU32BE(at, &offset);
		// All ones marks an absent entry, which keeps its default values in the result.
		if (offset == 0xFFFFFFFFu)
			continue;
		// The error carries the position of the header word, not the bad offset stored in it.
		if (offset >= data.size())
			return Fail(error, "animation header offset points outside the data", at);
		result.offsets[i] = offset;
		result.present[i] = true;
	}
	if (header != nullptr)
		*header = result;
	return true;
}

bool ParseCompressedFontHeader(std::span<const uint8_t> data, SCompressedFontHeader* header, SParseError* error)
{
	const CByteView view(data);
	SCompressedFontHeader result;
	if (!view.ReadU32LE(0, &result.unpackedSize))
		return Fail(error, "compressed font shorter than its 4-byte size word", data.size());
	result.streamOffset = 4;
	// Cannot wrap, since the read above proved that at least 4 bytes exist; exactly 4 give an
	// empty stream.
	result.streamLength = data.size() - 4;
	if (header != nullptr)
		*header = result;
	return true;
}

} // namespace Ass
