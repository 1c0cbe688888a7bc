/*
 * Converts a packed image in place to machine byte order, following the offsets stored in it,
 * which count from the start of the image. Each converting entry point begins a run of its own;
 * the component, value, structure and array steps then call one another, handing on that run and
 * the nesting depth. A word that holds an offset or a count has to be reversed before it is read,
 * so the order of steps matters throughout. The first failure ends the run, and bytes reversed up
 * to then stay reversed.
 */
#include "gel/scripting/loading/component_switch.h"

#include <algorithm>
#include <cstring>

namespace Script
{

namespace
{

// One conversion run over an image: the bytes it may still convert bound the work on images whose parts overlap.
struct SSwapRun
{
	std::span<uint8_t> image;
	// Falls by the length of each reversal. Parts that share no bytes cannot exceed it: a 64-byte
	// image allows 64 reversed bytes in a run, and a further one yields Overlap.
	uint64_t budget;

	bool Fits(uint64_t offset, uint64_t length) const
	{
		// Testing the offset first keeps the subtraction from wrapping. In a 16-byte image, offset
		// 12 with length 4 fits, while offset 20 fails before a remainder is computed.
		return offset <= image.size() && length <= image.size() - offset;
	}

	EPackedResult Reverse(uint64_t offset, uint32_t length)
	{
		if (!Fits(offset, length))
			return EPackedResult::OutOfBounds;
		if (budget < length)
			return EPackedResult::Overlap;
		budget -= length;
		std::reverse(image.begin() + static_cast<ptrdiff_t>(offset),
		             image.begin() + static_cast<ptrdiff_t>(offset + length));
		return EPackedResult::Ok;
	}

	// Makes no range check of its own: callers reverse the word first, and that reversal has
	// checked it. The copy works at any alignment.
	uint32_t ReadWord(uint64_t offset) const
	{
		uint32_t word = 0;
		std::memcpy(&word, image.data() + offset, sizeof(word));
		return word;
	}
};

EPackedResult SwapValueAt(SSwapRun& run, uint64_t valueOffset, ESymbolType type, bool swapScriptHeaders, int depth);
EPackedResult SwapStructureAt(SSwapRun& run, uint64_t offset, int depth);
EPackedResult SwapArrayAt(SSwapRun& run, uint64_t offset, int depth);

EPackedResult SwapComponentAt(SSwapRun& run, uint64_t offset, int depth)
{
	if (!run.Fits(offset, CPackedComponent::kSize))
		return EPackedResult::OutOfBounds;
	if (const EPackedResult result = run.Reverse(offset + 2, 2); result != EPackedResult::Ok)
		return result;
	if (const EPackedResult result = run.Reverse(offset + 4, 4); result != EPackedResult::Ok)
		return result;
	uint8_t& typeByte = run.image[offset + 1];
	// Rotates the top bit down to bit 0 and moves the type up into the seven bits above it. For
	// example, 0x83 becomes 0x07, which gives type 3.
	typeByte = static_cast<uint8_t>((typeByte << 1) | (typeByte >> 7));
	const auto type = static_cast<ESymbolType>(typeByte >> 1);
	if (const EPackedResult result = SwapValueAt(run, offset + 8, type, false, depth); result != EPackedResult::Ok)
		return result;
	return run.Reverse(offset + 12, 4);
}

EPackedResult SwapValueAt(SSwapRun& run, uint64_t valueOffset, ESymbolType type, bool swapScriptHeaders, int depth)
{
	if (const EPackedResult result = run.Reverse(valueOffset, 4); result != EPackedResult::Ok)
		return result;
	const uint64_t payload = run.ReadWord(valueOffset);
	switch (type)
	{
	case ESymbolType::LocalString:
		// Ends after converting the zero unit, which reads as zero in either byte order. A text
		// without one stops when Reverse fails at the image's end or on the budget.
		for (uint64_t unit = payload;; unit += 2)
		{
			if (const EPackedResult result = run.Reverse(unit, 2); result != EPackedResult::Ok)
				return result;
			if (run.image[unit] == 0 && run.image[unit + 1] == 0)
				return EPackedResult::Ok;
		}
	case ESymbolType::Pair:
		// The payload's first four bytes are left as they are, here and for vectors.
		if (const EPackedResult result = run.Reverse(payload + 4, 4); result != EPackedResult::Ok)
			return result;
		return run.Reverse(payload + 8, 4);
	case ESymbolType::Vector:
		if (const EPackedResult result = run.Reverse(payload + 4, 4); result != EPackedResult::Ok)
			return result;
		if (const EPackedResult result = run.Reverse(payload + 8, 4); result != EPackedResult::Ok)
			return result;
		return run.Reverse(payload + 12, 4);
	case ESymbolType::Script:
		// Components and array elements pass false, so a script reached through them has only its
		// offset word converted.
		if (!swapScriptHeaders)
			return EPackedResult::Ok;
		if (const EPackedResult result = run.Reverse(payload, 4); result != EPackedResult::Ok)
			return result;
		if (const EPackedResult result = run.Reverse(payload + 4, 4); result != EPackedResult::Ok)
			return result;
		return run.Reverse(payload + 8, 4);
	case ESymbolType::Structure:
		// Entry points start at depth 0, and each nested structure or array adds one, which bounds
		// the recursion.
		return depth < kMaxPackedDepth ? SwapStructureAt(run, payload, depth + 1) : EPackedResult::TooDeep;
	case ESymbolType::Array:
		return depth < kMaxPackedDepth ? SwapArrayAt(run, payload, depth + 1) : EPackedResult::TooDeep;
	default:
		return EPackedResult::Ok;
	}
}

EPackedResult SwapStructureAt(SSwapRun& run, uint64_t offset, int depth)
{
	if (!run.Fits(offset, 8))
		return EPackedResult::OutOfBounds;
	if (const EPackedResult result = run.Reverse(offset + 4, 4); result != EPackedResult::Ok)
		return result;
	uint64_t component = run.ReadWord(offset + 4);
	// Convert each component before reading its next offset, which is in machine order only afterwards.
	while (component != 0)
	{
		if (const EPackedResult result = SwapComponentAt(run, component, depth); result != EPackedResult::Ok)
			return result;
		const uint64_t next = run.ReadWord(component + 12);
		// Offsets must strictly increase, so the walk ends even on a looping list: a component at
		// 32 may link to 48, but not to 32 or 16. Zero ends the list.
		if (next != 0 && next <= component)
			return EPackedResult::BackwardLink;
		component = next;
	}
	return EPackedResult::Ok;
}

EPackedResult SwapArrayAt(SSwapRun& run, uint64_t offset, int depth)
{
	if (!run.Fits(offset, 12))
		return EPackedResult::OutOfBounds;
	if (const EPackedResult result = run.Reverse(offset + 4, 4); result != EPackedResult::Ok)
		return result;
	const uint64_t count = run.ReadWord(offset + 4);
	const auto type = static_cast<ESymbolType>(run.image[offset + 2]);
	// A single element sits in the word at offset 8 itself; for other counts that word is the
	// offset of a table of values.
	if (count == 1)
		return SwapValueAt(run, offset + 8, type, false, depth);
	if (const EPackedResult result = run.Reverse(offset + 8, 4); result != EPackedResult::Ok)
		return result;
	const uint64_t table = run.ReadWord(offset + 8);
	// The product is taken in 64 bits, so a count of 0x40000000 needs 2^32 bytes instead of
	// wrapping to 0.
	if (!run.Fits(table, count * 4))
		return EPackedResult::OutOfBounds;
	for (uint64_t slot = 0; slot < count; ++slot)
		if (const EPackedResult result = SwapValueAt(run, table + slot * 4, type, false, depth);
		    result != EPackedResult::Ok)
			return result;
	return EPackedResult::Ok;
}

} // namespace

const char* DescribePackedResult(EPackedResult result)
{
	switch (result)
	{
	case EPackedResult::Ok:
		return "converted";
	case EPackedResult::OutOfBounds:
		return "a packed record, payload or text reaches past the end of the image";
	case EPackedResult::BackwardLink:
		return "a packed component links back to itself or to an earlier component";
	case EPackedResult::TooDeep:
		return "packed structures and arrays are nested too deeply";
	case EPackedResult::Overlap:
		return "parts of the packed image are shared by several values";
	}
	return "unknown result";
}

// Converts one component and whatever its value reaches, but not the components linked after it.
EPackedResult CPackedComponent::SwapPacked(std::span<uint8_t> image, uint32_t offset)
{
	SSwapRun run{image, image.size()};
	return SwapComponentAt(run, offset, 0);
}

// Expects SwapPacked to have converted this component already, since the link is read in machine
// order. On failure the output is not written.
EPackedResult CPackedComponent::GetNextPacked(std::span<const uint8_t> image, uint32_t offset, uint32_t* next)
{
	if (offset > image.size() || image.size() - offset < kSize)
		return EPackedResult::OutOfBounds;
	uint32_t word = 0;
	std::memcpy(&word, image.data() + offset + 12, sizeof(word));
	*next = word;
	return EPackedResult::Ok;
}

EPackedResult SwapPackedValue(std::span<uint8_t> image, uint32_t valueOffset, ESymbolType type, bool swapScriptHeaders)
{
	SSwapRun run{image, image.size()};
	return SwapValueAt(run, valueOffset, type, swapScriptHeaders, 0);
}

EPackedResult SwapPackedStructure(std::span<uint8_t> image, uint32_t offset)
{
	SSwapRun run{image, image.size()};
	return SwapStructureAt(run, offset, 0);
}

EPackedResult SwapPackedArray(std::span<uint8_t> image, uint32_t offset)
{
	SSwapRun run{image, image.size()};
	return SwapArrayAt(run, offset, 0);
}

} // namespace Script
