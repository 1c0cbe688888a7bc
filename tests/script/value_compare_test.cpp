// Exact value equality (ValuesEqual, ArraysEqual, StructuresEqual) and the required-name count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gel/scripting/values/value_compare.h"
#include "struct_test_util.h"

namespace ValueCompareTests
{

using namespace Crc::literals;
using Script::CArray;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using Script::UValue;

// Takes both values by copy so that each has an address to hand to ValuesEqual. One type code
// serves both sides, so a pair of differing types cannot be tried through this helper. For pointer
// types only the pointer is copied, and the caller's object must outlive the call.
bool Equal(ESymbolType type, UValue a, UValue b) { return Script::ValuesEqual(static_cast<uint8_t>(type), &a, &b); }

TEST(ValueCompare, Words)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	EXPECT_TRUE(Equal(ESymbolType::Integer, UValue::FromInteger(5), UValue::FromInteger(5)));
	EXPECT_FALSE(Equal(ESymbolType::Integer, UValue::FromInteger(5), UValue::FromInteger(6)));
	// Floats by their bits.
	EXPECT_FALSE(Equal(ESymbolType::Float, UValue::FromFloat(0.0f), UValue::FromFloat(-0.0f)));
	// The same NaN bits count as equal here although nan == nan is false. The zeros above are the
	// reverse case: 0.0f == -0.0f holds, yet the sign bit differs.
	EXPECT_TRUE(Equal(ESymbolType::Float, UValue::FromFloat(nan), UValue::FromFloat(nan)));
	EXPECT_TRUE(Equal(ESymbolType::Name, UValue::FromChecksum("a"_crc), UValue::FromChecksum("a"_crc)));
	EXPECT_FALSE(Equal(ESymbolType::GlobalReference, UValue::FromChecksum(1), UValue::FromChecksum(2)));
	// This encoded type still compares its word, so 1 and 2 differ. The loop below gives the same
	// 1 and 2 to types that ignore their word, which is why a true result there proves something.
	EXPECT_FALSE(Equal(ESymbolType::EncodedUnsigned16, UValue::FromChecksum(1), UValue::FromChecksum(2)));
	// Types with nothing to compare are always equal.
	for (uint8_t type : {0, 11, 18, 19, 22, 23, 24, 25, 27, 200})
		EXPECT_TRUE(Equal(static_cast<ESymbolType>(type), UValue::FromChecksum(1), UValue::FromChecksum(2)))
		    << int{type};
}

// Values held behind a pointer compare by content, and floats inside them follow the rules of ==,
// the opposite of single Float values.
TEST(ValueCompare, Records)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	Script::CPair zero(0.0f, 1.0f);
	Script::CPair negativeZero(-0.0f, 1.0f);
	Script::CPair withNan(nan, 1.0f);
	// The first members are 0.0f and -0.0f, whose bits differ but which are == to each other, so
	// the pairs are equal.
	EXPECT_TRUE(Equal(ESymbolType::Pair, UValue::FromPointer(&zero), UValue::FromPointer(&negativeZero)));
	// Both sides are the same object and still unequal, since NaN is not == to itself. A shortcut
	// that returned true for equal pointers would break this.
	EXPECT_FALSE(Equal(ESymbolType::Pair, UValue::FromPointer(&withNan), UValue::FromPointer(&withNan)));
	// A null pointer on one side gives unequal instead of being followed.
	EXPECT_FALSE(Equal(ESymbolType::Pair, UValue::FromPointer(&zero), UValue::FromPointer(nullptr)));
	Script::CVector a(1.0f, 2.0f, 3.0f);
	Script::CVector b(1.0f, 2.0f, 3.0f);
	Script::CVector c(1.0f, 2.0f, 4.0f);
	EXPECT_TRUE(Equal(ESymbolType::Vector, UValue::FromPointer(&a), UValue::FromPointer(&b)));
	EXPECT_FALSE(Equal(ESymbolType::Vector, UValue::FromPointer(&a), UValue::FromPointer(&c)));

	// Separate buffers give text1 and text2 different addresses, so only reading the characters
	// can find them equal.
	char text1[] = "abc";
	char text2[] = "abc";
	char text3[] = "abd";
	EXPECT_TRUE(Equal(ESymbolType::String, UValue::FromPointer(text1), UValue::FromPointer(text2)));
	EXPECT_FALSE(Equal(ESymbolType::String, UValue::FromPointer(text1), UValue::FromPointer(text3)));
	char16_t wide1[] = u"\u0142x";
	char16_t wide2[] = u"\u0142x";
	// wide3 is the start of wide1: the first character matches, and the difference is "x" against
	// the terminator. A comparison bounded by the shorter text would wrongly call them equal.
	char16_t wide3[] = u"\u0142";
	EXPECT_TRUE(Equal(ESymbolType::LocalString, UValue::FromPointer(wide1), UValue::FromPointer(wide2)));
	EXPECT_FALSE(Equal(ESymbolType::LocalString, UValue::FromPointer(wide1), UValue::FromPointer(wide3)));
}

TEST(ValueCompare, Arrays)
{
	// With one element the value 5 is stored where longer arrays keep their data pointer. Code
	// that followed it as a pointer would read from address 5, so the count has to be looked at
	// first.
	CArray one;
	one.SetSizeAndType(1, ESymbolType::Integer);
	one.SetInteger(0, 5);
	CArray other;
	other.SetSizeAndType(1, ESymbolType::Integer);
	other.SetInteger(0, 5);
	EXPECT_TRUE(Script::ArraysEqual(&one, &other)) << "one element sits in place of the data pointer";
	other.SetInteger(0, 6);
	EXPECT_FALSE(Script::ArraysEqual(&one, &other));

	CArray names;
	names.SetSizeAndType(1, ESymbolType::Name);
	// Holds the same word 5 as the integer array, so only the element type can tell the two apart.
	names.SetChecksum(0, 5);
	EXPECT_FALSE(Script::ArraysEqual(&one, &names)) << "same count, different element types";
	CArray longer;
	longer.SetSizeAndType(2, ESymbolType::Integer);
	EXPECT_FALSE(Script::ArraysEqual(&one, &longer));
	// Arrays that were never sized have no elements and count as equal to each other.
	CArray empty;
	CArray emptyToo;
	EXPECT_TRUE(Script::ArraysEqual(&empty, &emptyToo));

	CArray strings;
	strings.SetSizeAndType(2, ESymbolType::String);
	// CopyString gives each slot a text of its own, since strings are owned by what holds them.
	// Equal texts in the two arrays therefore have different addresses.
	strings.SetString(0, Script::CopyString("a"));
	strings.SetString(1, Script::CopyString("b"));
	CArray sameStrings;
	sameStrings.SetSizeAndType(2, ESymbolType::String);
	sameStrings.SetString(0, Script::CopyString("a"));
	sameStrings.SetString(1, Script::CopyString("b"));
	EXPECT_TRUE(Script::ArraysEqual(&strings, &sameStrings));
	// The slot gives up its owned "b" before it takes "c". Element 0 still matches, so the
	// comparison has to reach the last element to find the difference.
	sameStrings.FreeElement(1);
	sameStrings.SetString(1, Script::CopyString("c"));
	EXPECT_FALSE(Script::ArraysEqual(&strings, &sameStrings));
}

// StructuresEqual goes through the first structure's components in order and sets each against the
// one at the same place in the second. Swapping the arguments can therefore change the answer.
TEST(ValueCompare, Structures)
{
	CStruct a;
	a.AddInteger("x"_crc, 1);
	a.AddString("y"_crc, "text");
	CStruct b;
	b.AddInteger("other"_crc, 1); // names are not compared
	b.AddString("names"_crc, "text");
	b.AddFloat("extra"_crc, 2.0f); // b's components beyond a's are not looked at
	EXPECT_TRUE(Script::StructuresEqual(&a, &b));
	EXPECT_FALSE(Script::StructuresEqual(&b, &a)) << "a has no component where b has one";

	CStruct differentType;
	// Float 1.0f stands where a has Integer 1: the types must match before the values count.
	differentType.AddFloat("x"_crc, 1.0f);
	differentType.AddString("y"_crc, "text");
	EXPECT_FALSE(Script::StructuresEqual(&a, &differentType));

	// Nested structures and arrays compare by content, through each other.
	CStruct inner;
	auto* array = new CArray;
	array->SetSizeAndType(1, ESymbolType::Structure);
	auto* element = new CStruct;
	element->AddVector("v"_crc, 1.0f, 2.0f, 3.0f);
	array->SetStructure(0, element);
	// Structure and array own what is put into them here, so the test deletes neither array nor
	// element.
	inner.AddArrayPointer("list"_crc, array);
	CStruct outer;
	outer.AddStructure("inner"_crc, &inner);
	CStruct outerCopy;
	outerCopy.AddStructure("inner"_crc, &inner);
	EXPECT_TRUE(Script::StructuresEqual(&outer, &outerCopy));
	CStruct* copiedInner = nullptr;
	ASSERT_TRUE(outerCopy.GetStructure("inner"_crc, &copiedInner));
	CArray* copiedArray = nullptr;
	ASSERT_TRUE(copiedInner->GetArray("list"_crc, &copiedArray));
	// Each AddStructure stored its own copy of inner, so this edit reaches outerCopy alone. The
	// 3.0f against 3.5f lies inside a structure, in an array, in a structure, and must still show
	// at the top.
	copiedArray->GetStructure(0)->AddVector("v"_crc, 1.0f, 2.0f, 3.5f);
	EXPECT_FALSE(Script::StructuresEqual(&outer, &outerCopy));
}

TEST(ValueCompare, StructureReferringToItselfEnds)
{
	// A structure holding a borrowed pointer to itself: the comparison stops at the nesting limit.
	CStruct loop;
	auto* component = new CComponent;
	component->name = "self"_crc;
	// The borrowed type lets the structure refer to itself without owning itself. With an owned
	// type, destroying loop would try to free loop again.
	component->SetType(ESymbolType::BorrowedStructure);
	component->value = UValue::FromPointer(&loop);
	loop.AddComponent(component);
	EXPECT_TRUE(Script::StructuresEqual(&loop, &loop));
	CStruct otherLoop;
	auto* otherComponent = new CComponent;
	// No name is set here, unlike in the first loop, but names play no part in the comparison.
	// This pair must also come to an end, here with unequal.
	otherComponent->SetType(ESymbolType::BorrowedStructure);
	otherComponent->value = UValue::FromPointer(&otherLoop);
	otherLoop.AddComponent(otherComponent);
	EXPECT_FALSE(Script::StructuresEqual(&loop, &otherLoop));
}

TEST(ValueCompare, RequiredNameCount)
{
	auto* names = new CArray;
	names->SetSizeAndType(2, ESymbolType::Name);
	names->SetChecksum(0, "a"_crc);
	names->SetChecksum(1, "b"_crc);
	CStruct structure;
	structure.AddInteger("a"_crc, 1);                             // found by name
	structure.AddChecksum(0, "b"_crc);                            // an unnamed name whose value is listed: found
	structure.AddInteger("c"_crc, static_cast<int32_t>("a"_crc)); // a named value equal to a listed name: missing
	structure.AddString(0, "b");                                  // an unnamed text: missing

	// The callback gets this struct through ForEachComponent's data pointer and adds each
	// component to found or missing. Over the four components "a" and "b" are found, "c" and the
	// text are missing.
	Script::sRequiredNameCount count;
	count.names = names;
	structure.ForEachComponent(Script::CountRequiredName, &count);
	EXPECT_EQ(count.found, 2u);
	EXPECT_EQ(count.missing, 2u);

	// One listed name sits in place of the data pointer; an empty list finds nothing.
	CArray single;
	single.SetSizeAndType(1, ESymbolType::Name);
	single.SetChecksum(0, "c"_crc);
	Script::sRequiredNameCount singleCount{&single, 0, 0};
	structure.ForEachComponent(Script::CountRequiredName, &singleCount);
	// The list now holds only "c", which matches the third component by its name. The other three,
	// the unnamed "b" included, are missing: 1 + 3 = 4.
	EXPECT_EQ(singleCount.found, 1u);
	EXPECT_EQ(singleCount.missing, 3u);
	CArray none;
	Script::sRequiredNameCount emptyCount{&none, 0, 0};
	structure.ForEachComponent(Script::CountRequiredName, &emptyCount);
	EXPECT_EQ(emptyCount.found, 0u);
	EXPECT_EQ(emptyCount.missing, 4u);
	// The count only points at the list, so the list is freed here, after its last use.
	delete names;
}

} // namespace ValueCompareTests
