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

// What a value of the type is, for code that treats several types alike.
enum class EValueKind : uint8_t
{
	Other,     // none of the kinds below
	Number,    // a 32-bit integer or float
	Checksum,  // a 32-bit name checksum
	Text,      // a narrow or wide string
	Floats,    // a pair or vector of floats
	Structure, // a structure, owned or borrowed
	Array,     // an array, owned or borrowed
};

// X(code, enumerator, holding, kind). Ordered by code; unlisted codes are never used. Every predicate below is
// derived from this table.
#define ZUB_SCRIPT_SYMBOL_TYPES(X)                                                                                     \
	X(0, None, Word, Other)                                                                                            \
	X(1, Integer, Word, Number)                                                                                        \
	X(2, Float, Word, Number)                                                                                          \
	X(3, String, Owned, Text)                                                                                          \
	X(4, LocalString, Owned, Text)                                                                                     \
	X(5, Pair, Owned, Floats)                                                                                          \
	X(6, Vector, Owned, Floats)                                                                                        \
	X(7, Script, Owned, Other)                                                                                         \
	X(8, ScriptFunction, Word, Other)                                                                                  \
	X(9, MemberFunction, Word, Other)                                                                                  \
	X(10, Structure, Owned, Structure)                                                                                 \
	X(12, Array, Owned, Array)                                                                                         \
	X(13, Name, Word, Checksum)                                                                                        \
	X(14, EncodedSignedByte, Tag, Other)                                                                               \
	X(15, EncodedSigned16, Tag, Other)                                                                                 \
	X(16, EncodedUnsignedByte, Tag, Other)                                                                             \
	X(17, EncodedUnsigned16, Tag, Other)                                                                               \
	X(18, EncodedZeroInteger, Tag, Other)                                                                              \
	X(19, EncodedZeroFloat, Tag, Other)                                                                                \
	X(20, BorrowedStructure, Borrowed, Structure)                                                                      \
	X(21, BorrowedArray, Borrowed, Array)                                                                              \
	X(22, CompactStructureInBlock, Borrowed, Other)                                                                    \
	X(23, CompactStructure, Owned, Other)                                                                              \
	X(26, GlobalReference, Word, Checksum)                                                                             \
	X(27, LookupIndex, Owned, Other)

enum class ESymbolType : uint8_t
{
#define ZUB_SYMBOL_TYPE_ENUM(code, enumerator, holding, kind) enumerator = code,
	ZUB_SCRIPT_SYMBOL_TYPES(ZUB_SYMBOL_TYPE_ENUM)
#undef ZUB_SYMBOL_TYPE_ENUM
};

// Whether the code is one of the table's.
constexpr bool IsKnownSymbolType(uint8_t code)
{
	switch (code)
	{
#define ZUB_SYMBOL_TYPE_KNOWN(code, enumerator, holding, kind) case code:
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
#define ZUB_SYMBOL_TYPE_HOLDING(code, enumerator, holding, kind)                                                       \
	case ESymbolType::enumerator:                                                                                      \
		return EValueHolding::holding;
		ZUB_SCRIPT_SYMBOL_TYPES(ZUB_SYMBOL_TYPE_HOLDING)
#undef ZUB_SYMBOL_TYPE_HOLDING
	}
	return EValueHolding::Word;
}

// The kind of a type; an unknown code is of no kind.
constexpr EValueKind KindOf(ESymbolType type)
{
	switch (type)
	{
#define ZUB_SYMBOL_TYPE_KIND(code, enumerator, holding, kind)                                                          \
	case ESymbolType::enumerator:                                                                                      \
		return EValueKind::kind;
		ZUB_SCRIPT_SYMBOL_TYPES(ZUB_SYMBOL_TYPE_KIND)
#undef ZUB_SYMBOL_TYPE_KIND
	}
	return EValueKind::Other;
}

// Integer or Float.
constexpr bool IsNumberType(ESymbolType type) { return KindOf(type) == EValueKind::Number; }

// Name or GlobalReference.
constexpr bool IsChecksumType(ESymbolType type) { return KindOf(type) == EValueKind::Checksum; }

// Structure or BorrowedStructure.
constexpr bool IsStructureType(ESymbolType type) { return KindOf(type) == EValueKind::Structure; }

// Array or BorrowedArray.
constexpr bool IsArrayType(ESymbolType type) { return KindOf(type) == EValueKind::Array; }

// A 32-bit word in the value's low half, kept in place by packed files and written as four bytes by the structure
// encoding: numbers and checksums.
constexpr bool IsWordType(ESymbolType type) { return IsNumberType(type) || IsChecksumType(type); }

// A value with data of its own that can be copied whole: an owned text, pair, vector, structure or array (the items
// of compact structures; what the structure encoding writes besides words).
constexpr bool IsPlainDataType(ESymbolType type)
{
	return HoldingOf(type) == EValueHolding::Owned && KindOf(type) != EValueKind::Other;
}

// A structure or array pointer to data owned elsewhere.
constexpr bool IsBorrowedPointerType(ESymbolType type)
{
	return HoldingOf(type) == EValueHolding::Borrowed && KindOf(type) != EValueKind::Other;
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
