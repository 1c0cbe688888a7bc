// Dictionary images and single image files of ours.
#include "tex_dict_writer.h"

#include <algorithm>

#include "render/platform/tex_dict.h"
#include "render/platform/texture_record.h"

namespace ZubTex
{

namespace
{

// Stores the most significant byte first whatever the host's byte order, so 0x11223344 becomes 11
// 22 33 44. It overwrites in place and never grows `out`, so the caller sizes the buffer first.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

VynXenon::sTexture Record(const STextureEntry& entry)
{
	VynXenon::sTexture record;
	record.version = VynXenon::kRecordVersion;
	record.recordSize = static_cast<uint8_t>(VynXenon::kTextureRecordBytes);
	record.flags = entry.flags;
	record.kind = entry.kind;
	record.name = entry.name;
	record.storedWidth = record.width = entry.width;
	record.storedHeight = record.height = entry.height;
	record.mipLevels = entry.mipLevels;
	record.bitDepth = entry.bitDepth;
	record.formatCode = entry.formatCode;
	// Counts the DDS file alone, without the zero padding WriteTexDict puts after it.
	record.dataSize = static_cast<uint32_t>(entry.dds.size());
	return record;
}

// Rounds up to a multiple of 16: 40 gives 48, and 48 stays 48.
size_t Align16(size_t value) { return (value + 15) & ~size_t{15}; }

} // namespace

std::vector<uint8_t> WriteTexDict(std::span<const STextureEntry> entries)
{
	const size_t count = entries.size();
	const uint32_t bits = Vyn::CTexDict::TableBits(static_cast<int>(count));
	const size_t records = Vyn::kTexDictHeaderBytes;
	const size_t objects = records + count * VynXenon::kTextureRecordBytes;
	const size_t table = objects + count * Vyn::kTexDictObjectBytes;
	size_t data = Align16(table + Vyn::kTexDictTableBytes + (size_t{1} << bits) * Vyn::kTexDictBucketBytes);
	std::vector<uint8_t> out(data, 0);
	// The count is stored in two bytes, high one first, so it holds at most 65535; zub-tex checks
	// this before calling.
	out[6] = static_cast<uint8_t>(count >> 8);
	out[7] = static_cast<uint8_t>(count);
	PutU32(out, 8, static_cast<uint32_t>(records));
	PutU32(out, 12, static_cast<uint32_t>(objects));
	PutU32(out, 16, 0xFFFFFFFFu);
	PutU32(out, 20, bits);
	PutU32(out, 24, static_cast<uint32_t>(table));
	for (size_t i = 0; i < count; ++i)
	{
		const STextureEntry& entry = entries[i];
		// The record takes `data` as its file's position before the buffer grows. The span is
		// built afresh each round because the resize below may move the buffer.
		VynXenon::EncodeTextureRecord(
		    Record(entry), static_cast<uint32_t>(data), 0xFFFFFFFFu,
		    std::span<uint8_t, VynXenon::kTextureRecordBytes>(out.data() + records + i * VynXenon::kTextureRecordBytes,
		                                                      VynXenon::kTextureRecordBytes));
		// Pads the end too, so the next file starts aligned: 100 bytes at 1024 end at 1124, and
		// the next begins at 1136.
		out.resize(Align16(data + entry.dds.size()), 0);
		std::copy(entry.dds.begin(), entry.dds.end(), out.begin() + static_cast<std::ptrdiff_t>(data));
		data = out.size();
	}
	return out;
}

std::vector<uint8_t> WriteSingleImage(const STextureEntry& entry)
{
	std::vector<uint8_t> out(VynXenon::kTextureRecordBytes + entry.dds.size());
	// The data position equals the record's size, as the DDS file follows with no padding.
	VynXenon::EncodeTextureRecord(
	    Record(entry), static_cast<uint32_t>(VynXenon::kTextureRecordBytes), 0xFFFFFFFFu,
	    std::span<uint8_t, VynXenon::kTextureRecordBytes>(out.data(), VynXenon::kTextureRecordBytes));
	std::copy(entry.dds.begin(), entry.dds.end(), out.begin() + VynXenon::kTextureRecordBytes);
	return out;
}

} // namespace ZubTex
