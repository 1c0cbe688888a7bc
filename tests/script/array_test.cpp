// Arrays: sizing, removal, element access, copying, conversion and the append of expressions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "struct_test_util.h"

namespace ArrayTests
{

using namespace Crc::literals;
using Script::CArray;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;

// Checks how a script array stores, resizes, shares, copies and converts its elements. The helpers
// build arrays by setting size and type first and then filling slot by slot, and read them back
// into standard vectors so that whole contents compare in one step. Text slots hold heap copies
// made with CopyString, so tests that take a text out of an array must free it themselves. Number
// arrays may share one slot block after CopyArray. Sharing is therefore checked through const
// references, because the non-const GetData counts as a write and separates the block.
CArray* StringArray(std::initializer_list<const char*> texts)
{
	CArray* array = new CArray;
	array->SetSizeAndType(static_cast<uint32_t>(texts.size()), ESymbolType::String);
	uint32_t i = 0;
	for (const char* text : texts)
		array->SetString(i++, Script::CopyString(text));
	return array;
}

// Size and type go first because SetInteger refuses an index outside the array.
void FillIntegers(CArray& array, std::initializer_list<int32_t> values)
{
	array.SetSizeAndType(static_cast<uint32_t>(values.size()), ESymbolType::Integer);
	uint32_t i = 0;
	for (int32_t value : values)
		array.SetInteger(i++, value);
}

// Reads through a const reference, so looking at an array that shares its block does not separate
// it. An empty array gives an empty vector.
std::vector<int32_t> Integers(const CArray& array)
{
	std::vector<int32_t> values;
	for (uint32_t i = 0; i < array.GetSize(); ++i)
		values.push_back(array.GetInteger(i));
	return values;
}

// Every slot must hold a text, since a std::string cannot be built from null. Tests with empty
// slots read them one by one instead.
std::vector<std::string> Strings(const CArray& array)
{
	std::vector<std::string> values;
	for (uint32_t i = 0; i < array.GetSize(); ++i)
		values.emplace_back(array.GetString(i));
	return values;
}

TEST(Array, SingleElementLivesInTheValueWord)
{
	CArray array;
	ASSERT_TRUE(array.SetSizeAndType(1, ESymbolType::Integer));
	array.SetInteger(0, 7);
	EXPECT_EQ(array.GetInteger(0), 7);
	// The stored integer is converted, not reinterpreted: 7 reads as 7.0f.
	EXPECT_EQ(array.GetFloat(0), 7.0f);
	ASSERT_NE(array.GetData(), nullptr);
	EXPECT_EQ(array.GetData()->integer, 7);
	// The data pointer leads 8 bytes into the array object itself, so a single element needs no
	// separate block and its address is tied to the object.
	EXPECT_EQ(reinterpret_cast<const uint8_t*>(array.GetData()) - reinterpret_cast<const uint8_t*>(&array), 8);
	// Setting size 0 drops the type to None even though Integer is passed. Resize(0) differs: it
	// keeps the type, as the next test checks.
	ASSERT_TRUE(array.SetSizeAndType(0, ESymbolType::Integer));
	EXPECT_EQ(array.GetType(), ESymbolType::None);
	EXPECT_EQ(array.GetData(), nullptr);
}

TEST(Array, Resize)
{
	struct SCase
	{
		const char* label;
		uint32_t size;
		// Holds only the leading texts. Slots past its end, up to the new size, must be null.
		std::vector<std::string> expected;
	};
	const SCase cases[] = {
	    {"to one keeps the first in the single slot", 1, {"a"}},
	    {"to none frees all", 0, {}},
	    {"to two", 2, {"a", "b"}},
	    {"growing zeroes new slots", 5, {"a", "b", "c"}},
	    {"same size", 3, {"a", "b", "c"}},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		std::unique_ptr<CArray> array(StringArray({"a", "b", "c"}));
		ASSERT_TRUE(array->Resize(test.size));
		EXPECT_EQ(array->GetSize(), test.size);
		EXPECT_EQ(array->GetType(), ESymbolType::String);
		std::vector<std::string> texts;
		// A null slot is read as "" here, because std::string cannot take a null pointer.
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			texts.emplace_back(array->GetString(i) != nullptr ? array->GetString(i) : "");
		// Cuts the list to the part that is compared: growing to 5 reads a, b, c and two empty
		// texts, and the cut leaves a, b, c. The cut-off slots are checked for null below.
		texts.resize(test.expected.size());
		EXPECT_EQ(texts, test.expected);
		if (test.size == 1)
		{
			// With one element left the text has moved into the word inside the array object, 8
			// bytes from its start.
			EXPECT_EQ(array->GetData(), reinterpret_cast<Script::UValue*>(reinterpret_cast<uint8_t*>(array.get()) + 8));
		}
		// Only the growing case enters this loop, with i = 3 and 4.
		for (uint32_t i = static_cast<uint32_t>(test.expected.size()); i < test.size; ++i)
			EXPECT_EQ(array->GetString(i), nullptr);
	}
	CArray grown;
	// An array that never had a type can still be resized, and its new slot reads as 0.
	ASSERT_TRUE(grown.Resize(1));
	EXPECT_EQ(grown.GetSize(), 1u);
	EXPECT_EQ(grown.GetInteger(0), 0);
}

// Pushing one element at a time: the block keeps room to grow, so a push within it keeps the block; slots freed by a
// removal read as empty when the array grows over them again; a copy has its own block and room.
TEST(Array, GrowsInPlaceWithinItsRoom)
{
	CArray array;
	ASSERT_TRUE(array.SetSizeAndType(1, ESymbolType::String));
	// The first pass resizes 1 to 1 and fills slot 0. Each later pass adds one slot at the end and
	// fills it.
	for (uint32_t count = 1; count <= 5; ++count)
	{
		ASSERT_TRUE(array.Resize(count));
		array.SetString(count - 1, Script::CopyString(std::to_string(count).c_str()));
	}
	// Taken only after five pushes, as earlier growth may have moved the block. The sixth push
	// must then fit in the room already there.
	const Script::UValue* block = array.GetData();
	ASSERT_TRUE(array.Resize(6));
	EXPECT_EQ(array.GetData(), block);
	EXPECT_EQ(array.GetString(5), nullptr);
	array.SetString(5, Script::CopyString("6"));
	// Removes from the back, so index 4 still names the same text after 5 is gone and no element
	// has to move. The count ends at 4.
	for (uint32_t index : {5u, 4u})
	{
		// The pointer has to be read before the removal, which drops the slot without freeing its
		// text. Without the FreeString below the text would leak.
		char* taken = array.GetData()[index].string;
		ASSERT_TRUE(array.RemoveElement(index));
		Script::FreeString(taken);
	}
	// Growing from 4 back to 6 covers the two slots whose texts were just freed. If a removal left
	// the old pointers there, the array would later read and free them again.
	ASSERT_TRUE(array.Resize(6));
	EXPECT_EQ(array.GetData(), block);
	EXPECT_STREQ(array.GetString(3), "4");
	EXPECT_EQ(array.GetString(4), nullptr);
	EXPECT_EQ(array.GetString(5), nullptr);

	CArray copy;
	ASSERT_TRUE(Script::CopyArray(&copy, &array, false));
	// The first growth of the copy may need a new block, so the address is noted after it and only
	// the step from 7 to 8 must stay in place.
	ASSERT_TRUE(copy.Resize(7));
	const Script::UValue* copyBlock = copy.GetData();
	ASSERT_TRUE(copy.Resize(8));
	EXPECT_EQ(copy.GetData(), copyBlock);
	EXPECT_NE(copyBlock, block);
	copy.SetString(6, Script::CopyString("7"));
	EXPECT_STREQ(copy.GetString(6), "7");
	EXPECT_EQ(array.GetSize(), 6u);
	EXPECT_STREQ(copy.GetString(3), "4");
	EXPECT_STREQ(array.GetString(3), "4");
	// Equal texts at different addresses: each array frees its own.
	EXPECT_NE(copy.GetString(3), array.GetString(3));
}

// A copy of an array of numbers or names holds the source's block until one of them changes: whichever changes,
// the other keeps its elements and count, and the changed one has a block of its own. An array of texts is copied
// element by element at once.
TEST(Array, CopiesShareABlockUntilOneChanges)
{
	struct SCase
	{
		const char* label;
		// A plain function pointer, so the lambdas below cannot capture. A failed ASSERT inside
		// one leaves only that lambda, and the comparisons after the call still run.
		void (*change)(CArray& array);
		// What the changed array must read afterwards. The other one must read 1, 2, 3 in every
		// case.
		std::vector<int32_t> changed;
	};
	// The cases reach the block by different ways: writing a slot, handing out a writable pointer,
	// growing to 4 and to 9, shrinking, removing, freeing and appending. Each must separate the
	// array from the shared block before it touches a slot. A new changing method belongs in this
	// list.
	const SCase cases[] = {
	    {"set", [](CArray& a) { a.SetInteger(1, 9); }, {1, 9, 3}},
	    {"write through the data", [](CArray& a) { a.GetData()[0] = Script::UValue::FromInteger(8); }, {8, 2, 3}},
	    {"push within the room", [](CArray& a) { ASSERT_TRUE(a.Resize(4)); }, {1, 2, 3, 0}},
	    {"push beyond the room", [](CArray& a) { ASSERT_TRUE(a.Resize(9)); }, {1, 2, 3, 0, 0, 0, 0, 0, 0}},
	    {"shrink to one", [](CArray& a) { ASSERT_TRUE(a.Resize(1)); }, {1}},
	    {"shrink to none", [](CArray& a) { ASSERT_TRUE(a.Resize(0)); }, {}},
	    {"remove", [](CArray& a) { ASSERT_TRUE(a.RemoveElement(0)); }, {2, 3}},
	    {"free an element", [](CArray& a) { a.FreeElement(2); }, {1, 2, 0}},
	    {"append",
	     [](CArray& a)
	     {
		     CComponent four;
		     four.SetType(ESymbolType::Integer);
		     four.value = Script::UValue::FromInteger(4);
		     ASSERT_TRUE(a.AppendComponentValue(&four));
	     },
	     {1, 2, 3, 4}},
	    {"clear", [](CArray& a) { a.Clear(); }, {}},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		// Runs each change from both sides, since neither the source nor the copy may be treated
		// as the block's sole owner.
		for (const bool changeCopy : {true, false})
		{
			SCOPED_TRACE(changeCopy ? "the copy changes" : "the source changes");
			CArray source;
			FillIntegers(source, {1, 2});
			ASSERT_TRUE(source.Resize(3)); // with room to grow
			source.SetInteger(2, 3);
			CArray copy;
			ASSERT_TRUE(Script::CopyArray(&copy, &source, false));
			EXPECT_TRUE(copy.SharesStorageWith(&source));
			// The const casts matter: a non-const GetData on either array would separate the block
			// and make the addresses differ.
			EXPECT_EQ(static_cast<const CArray&>(copy).GetData(), static_cast<const CArray&>(source).GetData());
			CArray& changed = changeCopy ? copy : source;
			const CArray& kept = changeCopy ? source : copy;
			test.change(changed);
			EXPECT_EQ(Integers(changed), test.changed);
			EXPECT_EQ(Integers(kept), (std::vector<int32_t>{1, 2, 3}));
			EXPECT_FALSE(kept.SharesStorageWith(&changed));
		}
	}

	// Three holders: one lets the block go, the other two still share it; the last one alone grows it in place.
	CArray first;
	FillIntegers(first, {4, 5});
	CArray second;
	CArray third;
	ASSERT_TRUE(Script::CopyArray(&second, &first, false));
	// Copying from a copy joins the same block, so three arrays now hold it.
	ASSERT_TRUE(Script::CopyArray(&third, &second, false));
	first.Clear();
	EXPECT_TRUE(second.SharesStorageWith(&third));
	third.Clear();
	const Script::UValue* block = static_cast<const CArray&>(second).GetData();
	// After two Clear calls this is the only holder, so becoming unique needs no copying and the
	// address stays.
	ASSERT_TRUE(second.MakeUnique());
	EXPECT_EQ(static_cast<const CArray&>(second).GetData(), block);
	EXPECT_EQ(Integers(second), (std::vector<int32_t>{4, 5}));

	std::unique_ptr<CArray> texts(StringArray({"a", "b"}));
	CArray textCopy;
	ASSERT_TRUE(Script::CopyArray(&textCopy, texts.get(), false));
	EXPECT_FALSE(textCopy.SharesStorageWith(texts.get()));
	EXPECT_NE(textCopy.GetString(0), texts->GetString(0));
}

// Freed slot blocks are kept for the next arrays of their size: a block taken again holds zeroes, and a block a copy
// still holds is not given to another array when the original goes.
TEST(Array, FreedBlocksAreTakenAgainClearedButNotWhileACopyHoldsThem)
{
	// Kept only to compare addresses. It is not read through after the inner scope has ended and
	// the array has let its block go.
	const Script::UValue* freed = nullptr;
	{
		CArray array;
		FillIntegers(array, {7, 8, 9});
		freed = array.GetData();
	}
	CArray next;
	// Asks for four slots although the freed array had three: both counts are served by a block of
	// the same size. The slots must read 0, not the 7, 8, 9 left by the last holder.
	ASSERT_TRUE(next.SetSizeAndType(4, ESymbolType::Integer));
	EXPECT_EQ(next.GetData(), freed) << "a block of the same size is taken again";
	EXPECT_EQ(Integers(next), (std::vector<int32_t>{0, 0, 0, 0}));

	// Made with new so that it can be destroyed before its copy.
	auto* original = new CArray;
	FillIntegers(*original, {1, 2, 3});
	CArray copy;
	ASSERT_TRUE(Script::CopyArray(&copy, original, false));
	// This gives up only the original's hold on the block. Were the block put back for reuse here,
	// the next array of three would get it and its 4, 5, 6 would show up in the copy.
	delete original;
	CArray other;
	FillIntegers(other, {4, 5, 6});
	EXPECT_NE(other.GetData(), copy.GetData());
	EXPECT_EQ(Integers(copy), (std::vector<int32_t>{1, 2, 3}));
	EXPECT_EQ(Integers(other), (std::vector<int32_t>{4, 5, 6}));
}

TEST(Array, RemoveElement)
{
	struct SCase
	{
		const char* label;
		std::initializer_list<int32_t> values;
		uint32_t index;
		std::vector<int32_t> expected;
	};
	// The list covers a removal that empties the array, one at each end and one in the middle,
	// where later elements close the gap: {1, 2, 3, 4} without index 1 is {1, 3, 4}. The
	// two-element cases end at the size that is kept inside the array object.
	const SCase cases[] = {
	    {"from one", {7}, 0, {}},
	    {"first of two", {1, 2}, 0, {2}},
	    {"second of two", {1, 2}, 1, {1}},
	    {"middle of four", {1, 2, 3, 4}, 1, {1, 3, 4}},
	    {"last of three", {1, 2, 3}, 2, {1, 2}},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CArray array;
		FillIntegers(array, test.values);
		ASSERT_TRUE(array.RemoveElement(test.index));
		EXPECT_EQ(Integers(array), test.expected);
	}
	CArray array;
	FillIntegers(array, {1});
	// An index equal to the size is already out of range: the call answers false and the array
	// keeps its element.
	EXPECT_FALSE(array.RemoveElement(1));
	EXPECT_EQ(array.GetSize(), 1u);
}

TEST(Array, RemoveElementLeavesTheValueToTheCaller)
{
	std::unique_ptr<CArray> array(StringArray({"a", "b", "c"}));
	// Removal hands the text over to whoever took the pointer, so it must be taken first and freed
	// later.
	char* taken = array->GetData()[1].string;
	ASSERT_TRUE(array->RemoveElement(1));
	EXPECT_EQ(Strings(*array), (std::vector<std::string>{"a", "c"}));
	EXPECT_STREQ(taken, "b");
	Script::FreeString(taken);
	// Unlike RemoveElement, this frees the text and empties the slot but leaves the count, so the
	// size is still 2.
	array->FreeElement(0);
	EXPECT_EQ(array->GetString(0), nullptr);
	EXPECT_EQ(array->GetSize(), 2u);
}

TEST(Array, ElementAccess)
{
	CArray floats;
	floats.SetSizeAndType(2, ESymbolType::Float);
	floats.SetFloat(1, 2.5f);
	EXPECT_EQ(floats.GetFloat(1), 2.5f);
	CArray integers;
	FillIntegers(integers, {3});
	EXPECT_EQ(integers.GetFloat(0), 3.0f);
	// The same slot read as a checksum gives the integer's value unchanged, 3.
	EXPECT_EQ(integers.GetChecksum(0).GetValue(), 3u);

	// Out of range: neutral reads, refused writes.
	EXPECT_EQ(integers.GetInteger(5), 0);
	EXPECT_EQ(integers.GetFloat(5), 0.0f);
	EXPECT_EQ(integers.GetString(5), nullptr);
	EXPECT_FALSE(integers.SetInteger(5, 1));
	EXPECT_EQ(integers.GetStructure(0), nullptr); // not a structure array

	CArray wide;
	wide.SetSizeAndType(2, ESymbolType::LocalString);
	wide.SetLocalString(0, Script::CopyLocalString(u"caf\u00e9"));
	wide.SetLocalString(1, Script::CopyLocalString(std::u16string(200, u'x').c_str()));
	// Reading a wide text with GetString converts it to UTF-8, where U+00E9 takes the two bytes c3
	// a9.
	EXPECT_STREQ(wide.GetString(0), "caf\xc3\xa9");
	// The converted text is cut at 99 bytes, so 200 characters do not come back whole.
	EXPECT_EQ(std::string(wide.GetString(1)).size(), 99u);
	EXPECT_EQ(std::u16string(wide.GetLocalString(0)), u"caf\u00e9");
	EXPECT_EQ(integers.GetLocalString(0), nullptr);
	// Fifty conversions later the first buffer comes round again.
	const char* first = wide.GetString(0);
	// The 49 conversions here use other buffers and the next one gets the first again. A converted
	// text is therefore good only until fifty more conversions have been made, and must be copied
	// to be kept longer.
	for (int i = 0; i < 49; ++i)
		EXPECT_NE(wide.GetString(0), first);
	EXPECT_EQ(wide.GetString(0), first);
}

TEST(Array, CopyArray)
{
	CArray source;
	source.SetSizeAndType(2, ESymbolType::Structure);
	source.SetStructure(0, new CStruct);
	source.GetStructure(0)->AddInteger("a"_crc, 1);
	source.SetStructure(1, new CStruct);

	CArray copy;
	ASSERT_TRUE(Script::CopyArray(&copy, &source, false));
	ASSERT_EQ(copy.GetSize(), 2u);
	EXPECT_NE(copy.GetStructure(0), source.GetStructure(0));
	// Changes the nested structure of the copy. The source still reads 1, which shows that
	// structures are copied and not merely pointed to.
	copy.GetStructure(0)->AddInteger("a"_crc, 2);
	EXPECT_EQ(source.GetStructure(0)->GetRequiredInteger("a"_crc), 1);

	// Copying an array onto itself must succeed without clearing the destination first, as that
	// would destroy the source.
	EXPECT_TRUE(Script::CopyArray(&copy, &copy, false));
	EXPECT_EQ(copy.GetSize(), 2u);

	// From an array held inside the destination.
	CArray outer;
	outer.SetSizeAndType(1, ESymbolType::Array);
	outer.SetArray(0, StringArray({"x", "y"}));
	// The source belongs to the destination, so it has to be read before the old contents of the
	// destination are released.
	ASSERT_TRUE(Script::CopyArray(&outer, outer.GetArray(0), false));
	EXPECT_EQ(Strings(outer), (std::vector<std::string>{"x", "y"}));

	CArray nested;
	nested.SetSizeAndType(1, ESymbolType::Array);
	nested.SetArray(0, StringArray({"in"}));
	// Only components inside structures count. The nested texts give 0, while the two structures
	// of the source hold one integer between them and give 1.
	EXPECT_EQ(nested.CountComponentsRecursive(), 0);
	EXPECT_EQ(source.CountComponentsRecursive(), 1);
}

TEST(Array, ElementComponents)
{
	CArray structures;
	structures.SetSizeAndType(1, ESymbolType::Structure);
	structures.SetStructure(0, new CStruct);
	structures.GetStructure(0)->AddInteger("a"_crc, 1);

	CComponent out;
	// With true the component only borrows the structure: it has the same address as the element,
	// and the component is filled again without being cleared.
	Script::GetArrayElementComponent(&structures, 0, &out, true);
	EXPECT_EQ(out.GetType(), ESymbolType::BorrowedStructure);
	EXPECT_EQ(out.value.structure, structures.GetStructure(0));
	Script::GetArrayElementComponent(&structures, 0, &out, false);
	EXPECT_EQ(out.GetType(), ESymbolType::Structure);
	EXPECT_NE(out.value.structure, structures.GetStructure(0));
	EXPECT_EQ(out.value.structure->GetRequiredInteger("a"_crc), 1);
	// With false the component received its own copy, so it has to be cleared before it is used
	// again.
	out.ClearValue();

	std::unique_ptr<CArray> strings(StringArray({"s"}));
	Script::GetArrayElementComponent(strings.get(), 0, &out, false);
	EXPECT_EQ(out.GetType(), ESymbolType::String);
	EXPECT_NE(out.value.string, strings->GetData()->string);
	out.ClearValue();
	// An index past the end leaves type None, which holds nothing to clear.
	Script::GetArrayElementComponent(strings.get(), 3, &out, false);
	EXPECT_EQ(out.GetType(), ESymbolType::None);
}

// Wraps a component so that its value is cleared before it is deleted. A text given to it is freed
// with it, so an append has to copy the text. A borrowed array outlives it, as the tests go on
// using the array afterwards.
std::unique_ptr<CComponent, void (*)(CComponent*)> Value(ESymbolType type, Script::UValue value)
{
	auto* component = new CComponent;
	component->SetType(type);
	component->value = value;
	return {component, [](CComponent* c)
	        {
		        c->ClearValue();
		        delete c;
	        }};
}

TEST(Array, AppendComponentValue)
{
	struct SCase
	{
		const char* label;
		std::vector<std::pair<ESymbolType, Script::UValue>> appended;
		// Compared with the result of the last append only, as each append overwrites the flag.
		bool lastAccepted;
		ESymbolType type;
		uint32_t size;
	};
	const auto i = [](int32_t v) { return std::make_pair(ESymbolType::Integer, Script::UValue::FromInteger(v)); };
	const auto f = [](float v) { return std::make_pair(ESymbolType::Float, Script::UValue::FromFloat(v)); };
	const auto n = [](uint32_t v) { return std::make_pair(ESymbolType::Name, Script::UValue::FromChecksum(v)); };
	// Carries no text. The loop below makes a new one for each append, since the component that
	// holds it also frees it.
	const auto s = []() { return std::make_pair(ESymbolType::String, Script::UValue{}); };
	const auto p = []() { return std::make_pair(ESymbolType::Pair, Script::UValue{}); };
	// The first element accepted by an empty array sets the type. Later numbers are converted to
	// it, and other mismatches are refused: i(1) then f(2.75f) stays Integer with two elements,
	// while s() then n(5) stays String with one.
	const SCase cases[] = {
	    {"an integer to an empty array", {i(7)}, true, ESymbolType::Integer, 1},
	    {"a float converted into an integer array", {i(1), f(2.75f)}, true, ESymbolType::Integer, 2},
	    {"an integer converted into a float array", {f(1.5f), i(2)}, true, ESymbolType::Float, 2},
	    {"a string refused by an integer array", {i(1), s()}, false, ESymbolType::Integer, 1},
	    {"a name refused by a string array", {s(), n(5)}, false, ESymbolType::String, 1},
	    {"a pair is not appended", {p()}, false, ESymbolType::None, 0},
	    {"strings", {s(), s(), s()}, true, ESymbolType::String, 3},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CArray array;
		bool accepted = false;
		// Binds copies, so the value can be replaced although the table is const.
		for (auto [type, value] : test.appended)
		{
			if (type == ESymbolType::String)
				value = Script::UValue::FromPointer(Script::CopyString("t"));
			auto component = Value(type, value);
			accepted = array.AppendComponentValue(component.get());
		}
		EXPECT_EQ(accepted, test.lastAccepted);
		EXPECT_EQ(array.GetType(), test.type);
		EXPECT_EQ(array.GetSize(), test.size);
	}

	CArray converted;
	converted.AppendComponentValue(Value(ESymbolType::Integer, Script::UValue::FromInteger(1)).get());
	converted.AppendComponentValue(Value(ESymbolType::Float, Script::UValue::FromFloat(-2.75f)).get());
	converted.AppendComponentValue(Value(ESymbolType::Float, Script::UValue::FromFloat(1e20f)).get());
	// Conversion cuts toward zero, -2.75 to -2, and a float too large for an integer is clamped:
	// 1e20 becomes INT32_MAX.
	EXPECT_EQ(Integers(converted), (std::vector<int32_t>{1, -2, INT32_MAX}));
}

TEST(Array, AppendArrays)
{
	std::unique_ptr<CArray> strings(StringArray({"a", "b"}));
	CArray target;
	// Appending an array adds its elements one after another and does not nest it. The empty
	// target takes over the type String.
	ASSERT_TRUE(target.AppendComponentValue(
	    Value(ESymbolType::BorrowedArray, Script::UValue::FromPointer(strings.get())).get()));
	EXPECT_EQ(Strings(target), (std::vector<std::string>{"a", "b"}));
	EXPECT_NE(target.GetData()[0].string, strings->GetData()[0].string);
	ASSERT_TRUE(target.AppendComponentValue(
	    Value(ESymbolType::BorrowedArray, Script::UValue::FromPointer(strings.get())).get()));
	EXPECT_EQ(Strings(target), (std::vector<std::string>{"a", "b", "a", "b"}));

	// Onto itself.
	ASSERT_TRUE(
	    target.AppendComponentValue(Value(ESymbolType::BorrowedArray, Script::UValue::FromPointer(&target)).get()));
	// Four elements become eight. The number to append must be fixed before the target grows, or
	// the append would chase its own end.
	EXPECT_EQ(target.GetSize(), 8u);

	// A harder self-append: the one source element sits inside the array object and the growth
	// moves it to a block while it is being copied.
	CArray single;
	FillIntegers(single, {5});
	ASSERT_TRUE(
	    single.AppendComponentValue(Value(ESymbolType::BorrowedArray, Script::UValue::FromPointer(&single)).get()));
	EXPECT_EQ(Integers(single), (std::vector<int32_t>{5, 5}));

	CArray floats;
	floats.SetSizeAndType(1, ESymbolType::Float);
	floats.SetFloat(0, 0.5f);
	ASSERT_TRUE(
	    floats.AppendComponentValue(Value(ESymbolType::BorrowedArray, Script::UValue::FromPointer(&single)).get()));
	// Index 2 is the second of the two appended integers, converted from 5 to 5.0f.
	EXPECT_EQ(floats.GetFloat(2), 5.0f);

	// A mismatched array is refused and the target stays as it was.
	EXPECT_FALSE(single.AppendComponentValue(
	    Value(ESymbolType::BorrowedArray, Script::UValue::FromPointer(strings.get())).get()));
	EXPECT_EQ(Integers(single), (std::vector<int32_t>{5, 5}));
}

TEST(Array, ConvertLocalStrings)
{
	CArray wide;
	wide.SetSizeAndType(2, ESymbolType::LocalString);
	wide.SetLocalString(0, Script::CopyLocalString(u"a\u00e9"));
	wide.SetLocalString(1, Script::CopyLocalString(u""));
	// Converts in place and changes the type. Here U+00E9 becomes the single byte e9, unlike
	// GetString on a wide array, which gives two UTF-8 bytes.
	wide.ConvertLocalStrings();
	EXPECT_EQ(wide.GetType(), ESymbolType::String);
	EXPECT_EQ(std::string(wide.GetString(0)), "a\xe9");
	// An empty wide text becomes an empty text, not a null slot.
	EXPECT_STREQ(wide.GetString(1), "");
}

} // namespace ArrayTests
