// A small image layout of our own, read the way the render, texture, scene and font loaders read theirs: the
// image reader's fuzz target decodes it, and the core tests build it, decode it, break it and write the fuzz seeds
// with it. Every multi-byte value is big-endian.
//
//   image   0 u32 magic "ZSMP"; 4 offset of the header (from the image start, 4-aligned)
//   header  (32 bytes; its offsets, and those of the items, count from the header's first byte)
//           0 u32 flags; 4 f32 origin x, y, z; 16 u16 item count; 18 u8 kind; 19 unused;
//           20 offset of the items (4-aligned, 0xFFFFFFFF none); 24 offset of the name string (0 none);
//           28 unused
//   item    (24 bytes) 0 u16 code; 2 u8 width; 3 u8 height; 4 f32 advance x, y;
//           12 offset of the label string (0xFFFFFFFF none);
//           16 offset of the pixels, width x height bytes (0xFFFFFFFF none); 20 unused
//
// Decode allocates (the item list); Build writes the layout that the tests patch: the header at 16, the items
// right after it, then the name, then each item's pixels and label.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "core/swap_map.h"

namespace SampleImage
{

inline constexpr uint32_t kMagic = 0x5A534D50; // "ZSMP"

struct SHeader
{
	uint32_t flags = 0;
	float origin[3] = {};
	uint16_t itemCount = 0;
	uint8_t kind = 0;
	Core::SImageOffset items;
	Core::SImageOffset name;
};

struct SItem
{
	uint16_t code = 0;
	uint8_t width = 0;
	uint8_t height = 0;
	float advance[2] = {};
	Core::SImageOffset label;
	Core::SImageOffset pixels;
};

inline constexpr Core::SSwapField<SHeader> kHeaderFields[] = {
    Core::Field<&SHeader::flags>(0),
    Core::Field<&SHeader::origin>(4),
    Core::Field<&SHeader::itemCount>(16),
    Core::Field<&SHeader::kind>(18),
    Core::Field<&SHeader::items>(20, {Core::EOffsetNone::AllOnes, 4}, "items"),
    Core::Field<&SHeader::name>(24, {Core::EOffsetNone::Zero, 1}, "name"),
};
inline constexpr Core::CSwapMap<SHeader> kHeaderMap("sample header", 32, kHeaderFields);

inline constexpr Core::SSwapField<SItem> kItemFields[] = {
    Core::Field<&SItem::code>(0),
    Core::Field<&SItem::width>(2),
    Core::Field<&SItem::height>(3),
    Core::Field<&SItem::advance>(4),
    Core::Field<&SItem::label>(12, {Core::EOffsetNone::AllOnes, 1}, "label"),
    Core::Field<&SItem::pixels>(16, {Core::EOffsetNone::AllOnes, 1}, "pixels"),
};
inline constexpr Core::CSwapMap<SItem> kItemMap("sample item", 24, kItemFields);

struct SDecodedItem
{
	SItem record;
	std::string_view label;
	std::span<const uint8_t> pixels;
};

struct SDecoded
{
	SHeader header;
	std::string_view name;
	std::vector<SDecodedItem> items;
};

// The whole image, or false with the first fault in `error`.
inline bool Decode(std::span<const uint8_t> bytes, SDecoded& out, Core::SImageError& error)
{
	Core::CByteReader image(bytes);
	const uint32_t magic = image.ReadU32BE();
	if (image.Failed())
		return error.Set(Core::EImageFault::Truncated, "sample image", nullptr, 0, 4, bytes.size());
	if (magic != kMagic)
		return error.Set(Core::EImageFault::Refused, "sample image", "magic", 0, kMagic, magic);
	const Core::SImageOffset headerAt = image.ReadOffsetBE({Core::EOffsetNone::Never, 4}, error, "sample header");
	Core::CByteReader header = image.Resolve(headerAt, kHeaderMap.Size(), error, "sample header").Rebased();
	if (!header.Decode(kHeaderMap, out.header, error))
		return false;
	out.name = header.ResolveString(out.header.name, error, "sample name");
	Core::CByteReader items =
	    header.ResolveArray(out.header.items, out.header.itemCount, kItemMap.Size(), error, "sample items");
	if (error.Failed())
		return false;
	out.items.resize(out.header.itemCount);
	for (SDecodedItem& item : out.items)
	{
		if (!items.Decode(kItemMap, item.record, error))
			return false;
		const size_t pixelCount = size_t{item.record.width} * item.record.height;
		item.label = items.ResolveString(item.record.label, error, "item label");
		item.pixels = items.Resolve(item.record.pixels, pixelCount, error, "item pixels").RemainingBytes();
		if (error.Failed())
			return false;
	}
	return true;
}

// What Build writes. A null label, or an item without pixels, is stored as none.
struct SItemSpec
{
	uint16_t code = 0;
	uint8_t width = 0;
	uint8_t height = 0;
	float advance[2] = {};
	const char* label = nullptr;
	uint8_t firstPixel = 0; // pixels count up from here
};

inline constexpr size_t kHeaderAt = 16;
inline constexpr size_t kItemsAt = kHeaderAt + 32;

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
	out[at] = static_cast<uint8_t>(value >> 8);
	out[at + 1] = static_cast<uint8_t>(value);
}

// Appends `bytes` and gives their offset from the header.
inline uint32_t Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
	const size_t at = out.size();
	out.insert(out.end(), bytes.begin(), bytes.end());
	return static_cast<uint32_t>(at - kHeaderAt);
}

inline uint32_t AppendString(std::vector<uint8_t>& out, std::string_view text)
{
	const std::string withNul = std::string(text) + '\0';
	return Append(out, std::span(reinterpret_cast<const uint8_t*>(withNul.data()), withNul.size()));
}

inline std::vector<uint8_t> Build(uint32_t flags, const float (&origin)[3], uint8_t kind, const char* name,
                                  std::span<const SItemSpec> items)
{
	std::vector<uint8_t> out(kItemsAt + 24 * items.size(), 0);
	Put32(out, 0, kMagic);
	Put32(out, 4, kHeaderAt);
	Put32(out, kHeaderAt, flags);
	for (size_t i = 0; i < 3; ++i)
		Put32(out, kHeaderAt + 4 + 4 * i, std::bit_cast<uint32_t>(origin[i]));
	Put16(out, kHeaderAt + 16, static_cast<uint16_t>(items.size()));
	out[kHeaderAt + 18] = kind;
	Put32(out, kHeaderAt + 20, items.empty() ? 0xFFFFFFFFu : kItemsAt - kHeaderAt);
	Put32(out, kHeaderAt + 24, name != nullptr ? AppendString(out, name) : 0);
	for (size_t i = 0; i < items.size(); ++i)
	{
		const SItemSpec& item = items[i];
		const size_t at = kItemsAt + 24 * i;
		Put16(out, at, item.code);
		out[at + 2] = item.width;
		out[at + 3] = item.height;
		Put32(out, at + 4, std::bit_cast<uint32_t>(item.advance[0]));
		Put32(out, at + 8, std::bit_cast<uint32_t>(item.advance[1]));
		std::vector<uint8_t> pixels(size_t{item.width} * item.height);
		for (size_t p = 0; p < pixels.size(); ++p)
			pixels[p] = static_cast<uint8_t>(item.firstPixel + p);
		Put32(out, at + 16, pixels.empty() ? 0xFFFFFFFFu : Append(out, pixels));
		Put32(out, at + 12, item.label != nullptr ? AppendString(out, item.label) : 0xFFFFFFFFu);
	}
	return out;
}

} // namespace SampleImage
