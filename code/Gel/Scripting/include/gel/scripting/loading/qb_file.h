// Packed script files (".qb" images) as they lie on disk, and the results of checking them.
//
// Every 16- and 32-bit field is big-endian. Header (28 bytes): a word not read, the end offset (the end of the
// last record; 28 for none) at +4, 20 bytes not read. Records follow back to back from offset 28 up to the end
// offset; each is a 20-byte entry {byte, flags, type, byte, u32 name, u32 source, u32 value, u32 next} followed
// directly by its value's data:
//   string (3)        the text and its terminator, padded to a multiple of 4
//   local string (4)  16-bit units and the terminator, padded to a multiple of 4
//   pair (5)          12 bytes {4 header bytes, x, y}; vector (6) 16 bytes {4 header bytes, x, y, z}
//   script (7)        {u32 content checksum, u32 raw length, u32 stored length, stored bytes padded to 4}
//   structure (10)    a packed structure; array (12) a packed array
// Integers, floats, names and global references keep their value in the entry's value word; for the other types
// the value word is the offset of the data (always the position right after the entry).
//
// Packed structure: 8 bytes {4 bytes, u32 offset of the first component or 0}, the components back to back after
// it. A component is 16 bytes {byte, type byte (marker in bit 7, type in bits 0-6), u16 size, u32 name, u32 value,
// u32 offset of the next component or 0}, its data right after it as for records, except that a script value is a
// token stream of `size` bytes padded to a multiple of 4. Packed array: 12 bytes {byte, byte, element type, byte,
// u32 count, u32 value}: with count 1 the value is the element or the offset of its data right after the header;
// with more, the offset of a table of count 32-bit slots right after the header, followed by the elements' data in
// slot order (texts back to back with their terminators and padded to 4 once at the end; pairs, vectors, structures
// and arrays one after another).
//
// The checking reader accepts exactly this layout: every offset must point where the layout puts the data, so no
// two values share bytes and the data is read once. Script files use no other value types.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>

#include "gel/scripting/values/value_types.h"

namespace Script
{

inline constexpr uint32_t kQbHeaderSize = 28;
inline constexpr uint32_t kQbEndOffsetField = 4;
inline constexpr uint32_t kQbRecordSize = 20;
inline constexpr uint32_t kQbStructureSize = 8;
inline constexpr uint32_t kQbComponentSize = 16;
inline constexpr uint32_t kQbArraySize = 12;
// Structures and arrays nest at most this deep; the value of a record counts as level 1.
inline constexpr int kQbMaxDepth = 64;
// The platform word of data file names: "<name>.qb" is read as "<name>.qb.xen".
inline constexpr const char* kQbPlatformExtension = "xen";

// The end offset a header records: the bytes of the file that belong to the image (what follows is never read).
// 0 when `header` is shorter than the header.
uint64_t QbImageExtent(std::span<const uint8_t> header);

// Types a record or a structure component may hold.
constexpr bool IsQbValueType(uint8_t type)
{
	switch (static_cast<ESymbolType>(type))
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::String:
	case ESymbolType::LocalString:
	case ESymbolType::Pair:
	case ESymbolType::Vector:
	case ESymbolType::Script:
	case ESymbolType::Structure:
	case ESymbolType::Array:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
		return true;
	default:
		return false;
	}
}

// Types an array element may have (an array of scripts has no layout).
constexpr bool IsQbElementType(uint8_t type)
{
	return IsQbValueType(type) && static_cast<ESymbolType>(type) != ESymbolType::Script;
}

enum class EQbError : uint8_t
{
	None,
	TooShort,      // shorter than the header
	BadEndOffset,  // the end offset is before the first record or past the image
	Truncated,     // a record, structure, component, array or value reaches past the end offset
	UnknownType,   // a type that script files do not hold
	Misplaced,     // an offset that is not where the layout puts the data
	Unterminated,  // a text without its terminator before the end offset
	TooDeep,       // structures and arrays nested deeper than kQbMaxDepth
	OutOfMemory,   // the image's records could not be allocated
	AlreadyLinked, // the buffer is linked already
	NotAvailable,  // no file source to read script files from
	NotFound,      // the file could not be read
};

const char* DescribeQbError(EQbError error);

struct SQbError
{
	EQbError code = EQbError::None;
	uint32_t offset = 0; // where in the image the fault lies
	uint32_t detail =
	    0; // the type code of UnknownType, the expected offset of Misplaced, the end offset of BadEndOffset
	uint32_t imageSize = 0; // BadEndOffset: the bytes the image holds

	explicit operator bool() const { return code != EQbError::None; }
};

// "bad script file <name>: <reason> at offset 0x..".
std::string FormatQbError(const char* fileName, const SQbError& error);

// Checks the packed structure at `offset` of `bytes` against the layout above, with its fields in `order` (the
// stored big-endian order, or the machine's once converted; a converted type byte holds the type in bits 1-7 and
// the marker in bit 0). Nothing is written.
SQbError CheckPackedStructure(std::span<const uint8_t> bytes, uint32_t offset, std::endian order);

} // namespace Script
