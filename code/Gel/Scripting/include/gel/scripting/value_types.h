// Script value types: the one table of type codes shared by components, array elements and global symbols, and the
// value word they hold.
//
// The codes are part of the data (packed script files, the structure byte encoding), so they never change. The value
// word is 64 bits wide so that it can hold a native pointer; 32-bit values (integers, floats, checksums) sit in its
// low half with the high half zero, which lets a flag's checksum be compared with any value word as a whole.
#pragma once

#include <bit>
#include <cstdint>

namespace Lst
{
class HashTable;
}

namespace Script
{

class CArray;
class CPair;
class CStruct;
class CVector;

// How a holder keeps a value of the type.
enum class EValueHolding : uint8_t
{
	Word,     // the value itself (a number, a checksum, a function's or member entry's table index)
	Owned,    // a pointer the holder frees when the value is cleared
	Borrowed, // a pointer to data owned elsewhere
	Tag,      // only a tag of an encoding; no holder keeps it
};

// X(code, enumerator, holding). Ordered by code; unlisted codes are never used.
#define ZUB_SCRIPT_SYMBOL_TYPES(X)                                                                                     \
	X(0, None, Word)                                                                                                   \
	X(1, Integer, Word)                                                                                                \
	X(2, Float, Word)                                                                                                  \
	X(3, String, Owned)                                                                                                \
	X(4, LocalString, Owned)                                                                                           \
	X(5, Pair, Owned)                                                                                                  \
	X(6, Vector, Owned)                                                                                                \
	X(7, Script, Owned)                                                                                                \
	X(8, ScriptFunction, Word)                                                                                         \
	X(9, MemberFunction, Word)                                                                                         \
	X(10, Structure, Owned)                                                                                            \
	X(12, Array, Owned)                                                                                                \
	X(13, Name, Word)                                                                                                  \
	X(14, EncodedSignedByte, Tag)                                                                                      \
	X(15, EncodedSigned16, Tag)                                                                                        \
	X(16, EncodedUnsignedByte, Tag)                                                                                    \
	X(17, EncodedUnsigned16, Tag)                                                                                      \
	X(18, EncodedZeroInteger, Tag)                                                                                     \
	X(19, EncodedZeroFloat, Tag)                                                                                       \
	X(20, BorrowedStructure, Borrowed)                                                                                 \
	X(21, BorrowedArray, Borrowed)                                                                                     \
	X(22, CompactStructureInBlock, Borrowed)                                                                           \
	X(23, CompactStructure, Owned)                                                                                     \
	X(26, GlobalReference, Word)                                                                                       \
	X(27, LookupIndex, Owned)

enum class ESymbolType : uint8_t
{
#define ZUB_SYMBOL_TYPE_ENUM(code, enumerator, holding) enumerator = code,
	ZUB_SCRIPT_SYMBOL_TYPES(ZUB_SYMBOL_TYPE_ENUM)
#undef ZUB_SYMBOL_TYPE_ENUM
};

// Whether the code is one of the table's.
constexpr bool IsKnownSymbolType(uint8_t code)
{
	switch (code)
	{
#define ZUB_SYMBOL_TYPE_KNOWN(code, enumerator, holding) case code:
		ZUB_SCRIPT_SYMBOL_TYPES(ZUB_SYMBOL_TYPE_KNOWN)
#undef ZUB_SYMBOL_TYPE_KNOWN
		return true;
	default:
		return false;
	}
}

// The holding of a type; an unknown code is held as a word (nothing is freed).
constexpr EValueHolding HoldingOf(ESymbolType type)
{
	switch (type)
	{
#define ZUB_SYMBOL_TYPE_HOLDING(code, enumerator, holding)                                                             \
	case ESymbolType::enumerator:                                                                                      \
		return EValueHolding::holding;
		ZUB_SCRIPT_SYMBOL_TYPES(ZUB_SYMBOL_TYPE_HOLDING)
#undef ZUB_SYMBOL_TYPE_HOLDING
	}
	return EValueHolding::Word;
}

// Storing a 32-bit value through the union leaves it in the low half only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "script value words assume a little-endian machine");

// The value of a component, an array element or a global symbol, as the type code says.
union UValue
{
	uint64_t raw;
	int32_t integer;
	float number;
	uint32_t checksum;
	char* string;
	char16_t* localString;
	CPair* pair;
	CVector* vector;
	uint8_t* script; // a script payload: the component's size counts its bytes
	CStruct* structure;
	CArray* array;
	UValue* elements; // an array's slot block
	Lst::HashTable* lookupIndex;
	void* pointer;

	static UValue FromInteger(int32_t value)
	{
		UValue word{};
		word.integer = value;
		return word;
	}
	static UValue FromFloat(float value)
	{
		UValue word{};
		word.number = value;
		return word;
	}
	static UValue FromChecksum(uint32_t value)
	{
		UValue word{};
		word.checksum = value;
		return word;
	}
	static UValue FromPointer(void* value)
	{
		UValue word{};
		word.pointer = value;
		return word;
	}
};
static_assert(sizeof(UValue) == 8);

// Frees a value by its type as a holder does when the value is cleared: texts, pairs, vectors, script bytes,
// structures, arrays, compact blocks and lookup indexes; words and borrowed pointers are left alone. A structure
// whose embedded flag is set is left alone too.
void FreeValue(ESymbolType type, UValue value);

// A float truncated toward zero; NaN gives 0 and values beyond the integer range give its nearest end.
int32_t TruncateToInteger(float value);

} // namespace Script
