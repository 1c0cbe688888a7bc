// Packed script components: converting a component of packed script data (stored high byte first, like all
// console data) to the machine's order in place, and stepping from one packed component to the next. (The
// switches between owned and raw-pointer structure and array types are CComponent's members, struct.h.)
//
// A packed component is 16 bytes inside an image; every offset in it counts from the image's start:
//   +0  one byte, left as it is
//   +1  type byte: stored with the marker in bit 7 and the type in bits 0-6, converted to type << 1 | marker
//   +2  u16 size of script data
//   +4  u32 name checksum
//   +8  u32 value: the value itself, or the offset of its payload (converted by type)
//   +12 u32 offset of the next component, 0 for the last
// A packed structure is 8 bytes (the offset of its first component at +4); a packed array 12 bytes (element type at
// +2, u32 count at +4, u32 value at +8: the element itself when the count is 1, else the offset of a table of
// count slots).
//
// Every read is checked against the image. A conversion stops with an error on an offset outside the image, a
// next-component offset that does not lead forward, nesting deeper than kMaxPackedDepth, or an image whose parts
// would be converted twice (more bytes converted than it holds); the image is then partly converted and must be
// dropped.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/values/value_types.h"

namespace Script
{

inline constexpr int kMaxPackedDepth = 64;

enum class EPackedResult : uint8_t
{
	Ok,
	OutOfBounds,  // a record, payload or text reaches past the image
	BackwardLink, // a next-component offset at or before the current component
	TooDeep,      // structures and arrays nested deeper than kMaxPackedDepth
	Overlap,      // more bytes would be converted than the image holds: parts of it are shared
};

const char* DescribePackedResult(EPackedResult result);

class CPackedComponent
{
public:
	static constexpr uint32_t kSize = 16;

	// Converts the packed component at `offset`: size, name, type byte, value word with its payload, next offset.
	static EPackedResult SwapPacked(std::span<uint8_t> image, uint32_t offset);
	// The next component's offset of a converted component at `offset`; 0 at the end.
	static EPackedResult GetNextPacked(std::span<const uint8_t> image, uint32_t offset, uint32_t* next);
};

// Reverses the value word at `valueOffset` and converts the payload it then points at by type: local-string units
// swapped up to their terminator, the floats of a pair or vector, a script payload's three header words (only with
// `swapScriptHeaders`), a structure or an array converted in full; other types have no payload.
EPackedResult SwapPackedValue(std::span<uint8_t> image, uint32_t valueOffset, ESymbolType type, bool swapScriptHeaders);
// The packed structure at `offset`: its first-component offset, then each component in turn.
EPackedResult SwapPackedStructure(std::span<uint8_t> image, uint32_t offset);
// The packed array at `offset`: its count, then its single value or its table offset and every slot.
EPackedResult SwapPackedArray(std::span<uint8_t> image, uint32_t offset);

} // namespace Script
