// The type-code table and what it answers for each code: the codes are data (packed script files, the structure
// encoding), and the holding and kind decide what is freed, copied, compared and written.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "gel/scripting/values/value_types.h"

namespace ValueTypesTests
{

using Script::ESymbolType;
using Script::EValueHolding;
using Script::EValueKind;

struct TypeRow
{
	uint8_t code;
	EValueHolding holding;
	EValueKind kind;
	bool word;      // IsWordType
	bool plainData; // IsPlainDataType
	bool borrowed;  // IsBorrowedPointerType
};

constexpr EValueHolding W = EValueHolding::Word;
constexpr EValueHolding O = EValueHolding::Owned;
constexpr EValueHolding B = EValueHolding::Borrowed;
constexpr EValueHolding T = EValueHolding::Tag;

// Every known code with the answers written out; any other code is unknown.
constexpr TypeRow kRows[] = {
    {0, W, EValueKind::Other, false, false, false},     // None
    {1, W, EValueKind::Number, true, false, false},     // Integer
    {2, W, EValueKind::Number, true, false, false},     // Float
    {3, O, EValueKind::Text, false, true, false},       // String
    {4, O, EValueKind::Text, false, true, false},       // LocalString
    {5, O, EValueKind::Floats, false, true, false},     // Pair
    {6, O, EValueKind::Floats, false, true, false},     // Vector
    {7, O, EValueKind::Other, false, false, false},     // Script
    {8, W, EValueKind::Other, false, false, false},     // ScriptFunction
    {9, W, EValueKind::Other, false, false, false},     // MemberFunction
    {10, O, EValueKind::Structure, false, true, false}, // Structure
    {12, O, EValueKind::Array, false, true, false},     // Array
    {13, W, EValueKind::Checksum, true, false, false},  // Name
    {14, T, EValueKind::Other, false, false, false},    // EncodedSignedByte
    {15, T, EValueKind::Other, false, false, false},    // EncodedSigned16
    {16, T, EValueKind::Other, false, false, false},    // EncodedUnsignedByte
    {17, T, EValueKind::Other, false, false, false},    // EncodedUnsigned16
    {18, T, EValueKind::Other, false, false, false},    // EncodedZeroInteger
    {19, T, EValueKind::Other, false, false, false},    // EncodedZeroFloat
    {20, B, EValueKind::Structure, false, false, true}, // BorrowedStructure
    {21, B, EValueKind::Array, false, false, true},     // BorrowedArray
    {22, B, EValueKind::Other, false, false, false},    // CompactStructureInBlock
    {23, O, EValueKind::Other, false, false, false},    // CompactStructure
    {26, W, EValueKind::Checksum, true, false, false},  // GlobalReference
    {27, O, EValueKind::Other, false, false, false},    // LookupIndex
};

TEST(ValueTypes, EveryCodeAnswersAsTheTableSays)
{
	size_t next = 0;
	for (int value = 0; value < 256; ++value)
	{
		SCOPED_TRACE(value);
		const auto code = static_cast<uint8_t>(value);
		const auto type = static_cast<ESymbolType>(code);
		const bool listed = next < std::size(kRows) && kRows[next].code == code;
		// Unknown codes are held as words of no kind: nothing is freed or followed.
		const TypeRow row = listed ? kRows[next++] : TypeRow{code, W, EValueKind::Other, false, false, false};
		EXPECT_EQ(Script::IsKnownSymbolType(code), listed);
		EXPECT_EQ(Script::HoldingOf(type), row.holding);
		EXPECT_EQ(Script::KindOf(type), row.kind);
		EXPECT_EQ(Script::IsNumberType(type), row.kind == EValueKind::Number);
		EXPECT_EQ(Script::IsChecksumType(type), row.kind == EValueKind::Checksum);
		EXPECT_EQ(Script::IsStructureType(type), row.kind == EValueKind::Structure);
		EXPECT_EQ(Script::IsArrayType(type), row.kind == EValueKind::Array);
		EXPECT_EQ(Script::IsWordType(type), row.word);
		EXPECT_EQ(Script::IsPlainDataType(type), row.plainData);
		EXPECT_EQ(Script::IsBorrowedPointerType(type), row.borrowed);
	}
	EXPECT_EQ(next, std::size(kRows)) << "rows out of code order";
}

} // namespace ValueTypesTests
