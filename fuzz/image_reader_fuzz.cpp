// Images read through the core reader's offsets and swap maps (fuzz/sample_image.h). For any bytes: nothing is read
// outside the input, and the decoder accepts exactly the images that a plain re-reading with 64-bit position
// arithmetic finds sound, with every decoded value, string and pixel run equal to what lies at the positions the
// layout names. A refusal names a position inside the input.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "fuzz_target.h"
#include "sample_image.h"

namespace FuzzTarget_image_reader
{

namespace
{

// Judges each input twice, once by the decoder and once by a plain re-reading, and aborts when the
// two disagree. SBytes reads big-endian numbers without checking bounds, so its callers must know
// that a position lies inside the input. IsSound proves the ranges as it goes, and CheckDecoded
// relies on them: it runs only after both verdicts have come out as accepted.
struct SBytes
{
	const uint8_t* data;
	uint64_t size;

	uint32_t U32(uint64_t at) const
	{
		return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
	}
	uint16_t U16(uint64_t at) const { return static_cast<uint16_t>(data[at] << 8 | data[at + 1]); }
	// The first test keeps size - from from wrapping below zero.
	bool HasNul(uint64_t from) const { return from < size && std::memchr(data + from, 0, size - from) != nullptr; }
};

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

// Whether the layout's rules hold, read plainly: the verdict the decoder must reach.
bool IsSound(const SBytes& in)
{
	if (in.size < 8 || in.U32(0) != SampleImage::kMagic)
		return false;
	// Held in 64 bits so that sums cannot wrap: a header of 0xFFFFFFFC plus 32 is 0x10000001C and
	// is refused.
	const uint64_t header = in.U32(4);
	if (header % 4 != 0 || header + 32 > in.size)
		return false;
	const uint32_t itemsOffset = in.U32(header + 20);
	const uint32_t nameOffset = in.U32(header + 24);
	const uint64_t count = in.U16(header + 16);
	const uint64_t items = header + itemsOffset;
	if (itemsOffset != 0xFFFFFFFFu && (items > in.size || items % 4 != 0))
		return false;
	if (nameOffset != 0 && !in.HasNul(header + nameOffset))
		return false;
	// An absent item array is sound only with a count of zero.
	if (itemsOffset == 0xFFFFFFFFu)
		return count == 0;
	// Items is at most the size by now, so the subtraction cannot wrap.
	if (count * 24 > in.size - items)
		return false;
	for (uint64_t i = 0; i < count; ++i)
	{
		const uint64_t at = items + 24 * i;
		const uint32_t label = in.U32(at + 12);
		const uint32_t pixels = in.U32(at + 16);
		const uint64_t pixelCount = uint64_t{in.data[at + 2]} * in.data[at + 3];
		if (label != 0xFFFFFFFFu && header + label > in.size)
			return false;
		if (pixels != 0xFFFFFFFFu && header + pixels > in.size)
			return false;
		if (label != 0xFFFFFFFFu && !in.HasNul(header + label))
			return false;
		// Absent pixels need a zero width or height; otherwise a 2 by 3 item needs 6 bytes from
		// its offset, and may end exactly at the input's end.
		if (pixels == 0xFFFFFFFFu ? pixelCount != 0 : header + pixels + pixelCount > in.size)
			return false;
	}
	return true;
}

void CheckString(const SBytes& in, std::string_view text, uint64_t header, uint32_t offset, uint32_t none)
{
	if (offset == none)
	{
		Check(text.empty());
		return;
	}
	const uint8_t* start = in.data + header + offset;
	// The text must be a view into the input itself, not an equal copy, and the next check makes
	// it stop at the first zero byte.
	Check(reinterpret_cast<const uint8_t*>(text.data()) == start);
	Check(std::memchr(start, 0, text.size()) == nullptr && start[text.size()] == 0);
}

void CheckDecoded(const SBytes& in, const SampleImage::SDecoded& decoded)
{
	const uint64_t header = in.U32(4);
	const SampleImage::SHeader& h = decoded.header;
	Check(h.flags == in.U32(header));
	// Floats are compared as bits, since a NaN never equals itself and 0.0 equals -0.0.
	for (int i = 0; i < 3; ++i)
		Check(std::bit_cast<uint32_t>(h.origin[i]) == in.U32(header + 4 + 4 * i));
	Check(h.itemCount == in.U16(header + 16) && h.kind == in.data[header + 18]);
	Check(decoded.items.size() == h.itemCount);
	CheckString(in, decoded.name, header, in.U32(header + 24), 0);
	// Without an item array this position is meaningless, but the count is then zero and the loop
	// never uses it.
	const uint64_t items = header + in.U32(header + 20);
	for (size_t i = 0; i < decoded.items.size(); ++i)
	{
		const SampleImage::SDecodedItem& item = decoded.items[i];
		const uint64_t at = items + 24 * i;
		Check(item.record.code == in.U16(at) && item.record.width == in.data[at + 2] &&
		      item.record.height == in.data[at + 3]);
		for (int a = 0; a < 2; ++a)
			Check(std::bit_cast<uint32_t>(item.record.advance[a]) == in.U32(at + 4 + 4 * a));
		CheckString(in, item.label, header, in.U32(at + 12), 0xFFFFFFFFu);
		const uint32_t pixels = in.U32(at + 16);
		Check(item.pixels.size() == size_t{item.record.width} * item.record.height);
		if (pixels != 0xFFFFFFFFu && !item.pixels.empty())
			Check(item.pixels.data() == in.data + header + pixels);
	}
}

} // namespace

ZUB_FUZZ_TARGET(image_reader)
{
	const SBytes in{data, size};
	SampleImage::SDecoded decoded;
	Core::SImageError error;
	const bool accepted = SampleImage::Decode(std::span(data, size), decoded, error);
	Check(accepted == IsSound(in));
	if (accepted)
	{
		Check(!error.Failed());
		CheckDecoded(in, decoded);
	}
	else
	{
		// A fault may lie at the very end of the input, one past its last byte.
		Check(error.Failed() && error.at <= size && !error.Describe().empty());
	}
	return 0;
}

} // namespace FuzzTarget_image_reader
