// Reading and writing font images (render/scene/font.h).
#include <algorithm>
#include <bit>
#include <cstring>

#include "render/platform/texture_record.h"
#include "render/scene/font.h"

namespace Vyn
{
namespace FontImageDetail
{
namespace
{

// Converts a font between its big-endian image and the structures in memory, in both directions.
// An image is a fixed header with metrics, character and symbol tables and colours, followed in
// EncodeFontImage's layout by the glyph array, the texture record and the texture data. No glyph
// count is stored: DecodeFontImage takes it from the highest index the tables name. When decoding
// fails, out may already be partly filled, so the caller must drop it.
constexpr Core::SOffsetRule kGlyphArrayRule{Core::EOffsetNone::AllOnes, 4};
// No value stands for an absent texture: unlike the glyph array, the texture record is required.
constexpr Core::SOffsetRule kTextureRule{Core::EOffsetNone::Never, 4};
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

float ReadFloatBE(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32BE()); }

// The order of the reads is the layout: seven floats and two integers, 9 * 4 = 36 bytes.
// EncodeFontImage writes the same order, so a change must be made in both.
SGlyph ReadGlyph(Core::CByteReader& reader)
{
	SGlyph glyph;
	glyph.uLeft = ReadFloatBE(reader);
	glyph.vTop = ReadFloatBE(reader);
	glyph.uRight = ReadFloatBE(reader);
	glyph.vBottom = ReadFloatBE(reader);
	glyph.width = ReadFloatBE(reader);
	glyph.height = ReadFloatBE(reader);
	glyph.descent = ReadFloatBE(reader);
	glyph.leftBearing = static_cast<int32_t>(reader.ReadU32BE());
	glyph.rightBearing = static_cast<int32_t>(reader.ReadU32BE());
	return glyph;
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
	// Most significant byte first, whatever the host's order: 0x12345678 becomes 12 34 56 78. The
	// caller must leave room for four bytes from at.
	out[at] = static_cast<uint8_t>(value >> 24);
	out[at + 1] = static_cast<uint8_t>(value >> 16);
	out[at + 2] = static_cast<uint8_t>(value >> 8);
	out[at + 3] = static_cast<uint8_t>(value);
}

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
	out[at] = static_cast<uint8_t>(value >> 8);
	out[at + 1] = static_cast<uint8_t>(value);
}

void PutFloat(std::vector<uint8_t>& out, size_t at, float value) { PutU32(out, at, std::bit_cast<uint32_t>(value)); }

} // namespace
} // namespace FontImageDetail

bool DecodeFontImage(std::span<const uint8_t> image, SFontImage& out, Core::SImageError& error)
{
	using namespace FontImageDetail;
	Core::CByteReader reader(image);
	// Checked once for the whole header, so the fixed reads below need no size checks of their
	// own.
	if (image.size() < kFontHeaderBytes)
		return error.Set(Core::EImageFault::Truncated, "font image", nullptr, 0, kFontHeaderBytes, image.size());

	out.verticalOffset = reader.ReadU32BE();
	out.spacingBefore = static_cast<int32_t>(reader.ReadU32BE());
	out.spacingAfter = static_cast<int32_t>(reader.ReadU32BE());
	out.height = ReadFloatBE(reader);
	const Core::SImageOffset glyphArray = reader.ReadOffsetBE(kGlyphArrayRule, error, "font image.glyphs");
	if (error.Failed())
		return false;

	out.characterMap.assign(kFontCharacterCount, 0);
	// Gathered over both tables, because a glyph may be named by a symbol alone.
	uint32_t highest = 0;
	for (uint16_t& entry : out.characterMap)
	{
		entry = reader.ReadU16BE();
		highest = std::max<uint32_t>(highest, entry);
	}
	for (uint16_t& entry : out.symbols)
	{
		entry = reader.ReadU16BE();
		highest = std::max<uint32_t>(highest, entry);
	}
	reader.Seek(kFontSpaceWidthOffset);
	out.spaceWidth = ReadFloatBE(reader);
	for (uint32_t& colour : out.colours)
	{
		// Four separate statements, because C++ does not fix the order in which a call's arguments
		// are evaluated; reads placed inside the PackFontColour call could swap the channels.
		const uint8_t red = reader.ReadU8();
		const uint8_t green = reader.ReadU8();
		const uint8_t blue = reader.ReadU8();
		const uint8_t alpha = reader.ReadU8();
		colour = PackFontColour(red, green, blue, alpha);
	}
	const Core::SImageOffset textureAt = reader.ReadOffsetBE(kTextureRule, error, "font image.texture");
	if (error.Failed())
		return false;

	// Every index the tables name must lie in the glyph array, and the array must lie in the image. An image
	// without a glyph array may only name glyph 0 (which then draws nothing).
	out.glyphs.clear();
	if (glyphArray.IsNone())
	{
		// The error points at the offset field at 0x10 and gives the number of glyphs the tables
		// needed.
		if (highest != 0)
			return error.Set(Core::EImageFault::MissingData, "font image.glyphs", nullptr, 0x10, 0, highest + 1);
	}
	else
	{
		// Indices count from 0, so a highest index of 95 asks for 96 glyphs. Glyphs stored after
		// the highest one named are not read.
		const size_t count = size_t{highest} + 1;
		Core::CByteReader glyphs = reader.ResolveArray(glyphArray, count, kFontGlyphBytes, error, "font image.glyphs");
		if (glyphs.Failed())
			return false;
		out.glyphs.reserve(count);
		for (size_t index = 0; index < count; ++index)
			out.glyphs.push_back(ReadGlyph(glyphs));
		// ReadGlyph does not test its reads, so the reader's state is checked once after the loop.
		if (glyphs.Failed())
			return error.Set(Core::EImageFault::Truncated, "font image.glyphs", nullptr, glyphArray.target,
			                 count * kFontGlyphBytes, glyphs.Size());
	}

	// The record's data offset counts from the record itself.
	Core::CByteReader record =
	    reader.Resolve(textureAt, VynXenon::kTextureRecordBytes, error, "font image.texture").Rebased();
	if (record.Failed())
		return false;
	// Reset so that no field of a texture decoded earlier into the same structure is left over.
	out.texture = VynXenon::sTexture{};
	return VynXenon::DecodeTextureRecord(record, out.texture, error);
}

std::vector<uint8_t> EncodeFontImage(const SFontImageSource& source)
{
	using namespace FontImageDetail;
	// The header has room for exactly this many entries. Any other length gives an empty vector,
	// which the caller must test for.
	if (source.characterMap.size() != kFontCharacterCount)
		return {};
	const size_t glyphsAt = kFontHeaderBytes;
	const size_t recordAt = glyphsAt + source.glyphs.size() * kFontGlyphBytes;
	const size_t dataAt = recordAt + VynXenon::kTextureRecordBytes;
	// Sized for all parts at once and filled with zeros, so the Put functions write in place and
	// bytes they do not reach stay 0.
	std::vector<uint8_t> out(dataAt + source.dds.size(), 0);

	PutU32(out, 0x0, source.verticalOffset);
	PutU32(out, 0x4, static_cast<uint32_t>(source.spacingBefore));
	PutU32(out, 0x8, static_cast<uint32_t>(source.spacingAfter));
	PutFloat(out, 0xC, source.height);
	PutU32(out, 0x10, source.glyphs.empty() ? kNoOffset : static_cast<uint32_t>(glyphsAt));
	for (size_t code = 0; code < kFontCharacterCount; ++code)
		PutU16(out, kFontCharacterMapOffset + code * 2, source.characterMap[code]);
	for (size_t digit = 0; digit < kFontSymbolCount; ++digit)
		PutU16(out, kFontSymbolTableOffset + digit * 2, source.symbols[digit]);
	PutFloat(out, kFontSpaceWidthOffset, source.spaceWidth);
	for (size_t index = 0; index < kFontColourCount; ++index)
	{
		const uint32_t colour = source.colours[index];
		// The low byte goes first, so 0x80402010 is stored as 10 20 40 80: red, green, blue,
		// alpha. This is the opposite of PutU32's order.
		for (size_t byte = 0; byte < 4; ++byte)
			out[kFontColourTableOffset + index * 4 + byte] = static_cast<uint8_t>(colour >> (8 * byte));
	}
	PutU32(out, kFontTextureOffset, static_cast<uint32_t>(recordAt));

	size_t at = glyphsAt;
	for (const SGlyph& glyph : source.glyphs)
	{
		// Each glyph must advance by kFontGlyphBytes in all, here 7 * 4 + 8 = 36, since recordAt
		// was worked out from that constant.
		for (const float value :
		     {glyph.uLeft, glyph.vTop, glyph.uRight, glyph.vBottom, glyph.width, glyph.height, glyph.descent})
		{
			PutFloat(out, at, value);
			at += 4;
		}
		PutU32(out, at, static_cast<uint32_t>(glyph.leftBearing));
		PutU32(out, at + 4, static_cast<uint32_t>(glyph.rightBearing));
		at += 8;
	}

	VynXenon::sTexture record;
	record.version = VynXenon::kRecordVersion;
	record.recordSize = static_cast<uint8_t>(VynXenon::kTextureRecordBytes);
	record.storedWidth = record.width = source.atlasWidth;
	record.storedHeight = record.height = source.atlasHeight;
	record.mipLevels = 1;
	record.formatCode = source.formatCode;
	record.dataSize = static_cast<uint32_t>(source.dds.size());
	// Counted from the record and not from the start of the image, so data right behind the record
	// has the record's own size as its offset.
	const uint32_t dataOffset = source.dds.empty() ? kNoOffset : static_cast<uint32_t>(VynXenon::kTextureRecordBytes);
	VynXenon::EncodeTextureRecord(
	    record, dataOffset, kNoOffset,
	    std::span<uint8_t, VynXenon::kTextureRecordBytes>(out.data() + recordAt, VynXenon::kTextureRecordBytes));
	// An empty source may have a null data pointer, which memcpy must not be given even for 0
	// bytes.
	if (!source.dds.empty())
		std::memcpy(out.data() + dataAt, source.dds.data(), source.dds.size());
	return out;
}

} // namespace Vyn
