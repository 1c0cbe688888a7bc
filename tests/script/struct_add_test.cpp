// Structure adders: the replacement rule, the names-unique flag, and what each adder stores.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "struct_test_util.h"

namespace StructAddTests
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CStruct;
using Script::EAddMode;
using Script::ESymbolType;

// The (name, type) of every component in list order.
std::vector<std::pair<uint32_t, ESymbolType>> Layout(const CStruct& structure)
{
	std::vector<std::pair<uint32_t, ESymbolType>> layout;
	for (const CComponent* component = structure.GetHead(); component != nullptr; component = component->next)
		layout.emplace_back(component->name, component->GetType());
	return layout;
}

// Builds a loose component around a raw 32-bit word, for cases that need AddComponent's mode
// argument or a list linked by hand. The structure that receives it owns it; the tests do not
// delete it.
CComponent* MakeComponent(uint32_t name, ESymbolType type, uint32_t word)
{
	auto* component = new CComponent;
	component->name = name;
	component->SetType(type);
	component->value = Script::UValue::FromChecksum(word);
	return component;
}

// One row of the table: add runs on a fresh structure, then the list and the names-unique flag are
// compared with layout and namesUnique.
struct SAddCase
{
	const char* label;
	std::function<void(CStruct&)> add;
	std::vector<std::pair<uint32_t, ESymbolType>> layout;
	bool namesUnique; // starting from a structure whose flag is set
};

TEST(StructAdd, ReplacementRule)
{
	const uint32_t x = "x"_crc;
	const uint32_t y = "y"_crc;
	// A plain add replaces a component of the same name and kind, where integer and float count as
	// one kind. EAddMode::AnyType ignores the kind. Components named 0 follow their own rule,
	// since they are told apart by their checksum.
	const std::vector<SAddCase> cases = {
	    {"integer then float: one kind",
	     [&](CStruct& s)
	     {
		     s.AddInteger(x, 1);
		     s.AddFloat(x, 2.5f);
	     },
	     {{x, ESymbolType::Float}},
	     true},
	    {"float then integer",
	     [&](CStruct& s)
	     {
		     s.AddFloat(x, 2.5f);
		     s.AddInteger(x, 1);
	     },
	     {{x, ESymbolType::Integer}},
	     true},
	    {"string then integer, mode 0: both stay",
	     [&](CStruct& s)
	     {
		     // A string and an integer are different kinds, so the plain add leaves the string.
		     // The name x now stands twice, which is why the flag must drop to false.
		     s.AddString(x, "a");
		     s.AddInteger(x, 1);
	     },
	     {{x, ESymbolType::String}, {x, ESymbolType::Integer}},
	     false},
	    {"string then integer, mode 1: the integer only",
	     [&](CStruct& s)
	     {
		     s.AddString(x, "a");
		     // AddInteger takes no mode, so the component is made by hand to pass AnyType. The
		     // string goes, x stands once and the flag stays set.
		     s.AddComponent(MakeComponent(x, ESymbolType::Integer, 1), EAddMode::AnyType);
	     },
	     {{x, ESymbolType::Integer}},
	     true},
	    {"two strings of one name: the later",
	     [&](CStruct& s)
	     {
		     s.AddString(x, "a");
		     s.AddString(x, "b");
	     },
	     {{x, ESymbolType::String}},
	     true},
	    {"mode 1 replaces every same-named component",
	     [&](CStruct& s)
	     {
		     s.AddString(x, "a");
		     // The pair stands beside the string and makes x a repeated name. The AnyType add
		     // below removes both, yet the flag stays false: it is not raised again when names
		     // become unique, so false does not prove that a name is repeated.
		     s.AddPair(x, 1, 2);
		     s.AddInteger(y, 3);
		     s.AddComponent(MakeComponent(x, ESymbolType::Name, 7), EAddMode::AnyType);
	     },
	     {{y, ESymbolType::Integer}, {x, ESymbolType::Name}},
	     false},
	    {"two different flags stay",
	     [&](CStruct& s)
	     {
		     // Name 0 marks an unnamed flag whose identity is its value. Different values are
		     // different flags, so both stay, and two components sharing name 0 clear the
		     // names-unique flag.
		     s.AddChecksum(0, "a"_crc);
		     s.AddChecksum(0, "b"_crc);
	     },
	     {{0, ESymbolType::Name}, {0, ESymbolType::Name}},
	     false},
	    {"the same flag twice: one",
	     [&](CStruct& s)
	     {
		     // The second add finds the same value under name 0, so one component remains and the
		     // names-unique flag survives.
		     s.AddChecksum(0, "a"_crc);
		     s.AddChecksum(0, "a"_crc);
	     },
	     {{0, ESymbolType::Name}},
	     true},
	    {"mode 1 keeps distinct flags",
	     [&](CStruct& s)
	     {
		     s.AddChecksum(0, "a"_crc);
		     // Even AnyType compares values for name 0. If it matched on the name alone, adding
		     // one flag would erase the others.
		     s.AddComponent(MakeComponent(0, ESymbolType::Name, "b"_crc), EAddMode::AnyType);
	     },
	     {{0, ESymbolType::Name}, {0, ESymbolType::Name}},
	     false},
	    {"an include clears the flag even alone",
	     [&](CStruct& s) { s.AddGlobalReference(0, "g"_crc); },
	     {{0, ESymbolType::GlobalReference}},
	     false},
	    {"the same include twice: one",
	     [&](CStruct& s)
	     {
		     // A global reference under name 0 is an include. The repeat is dropped as with flags,
		     // but the names-unique flag is false after the first one already.
		     s.AddGlobalReference(0, "g"_crc);
		     s.AddGlobalReference(0, "g"_crc);
	     },
	     {{0, ESymbolType::GlobalReference}},
	     false},
	    {"a named reference replaces a named reference",
	     [&](CStruct& s)
	     {
		     // With a real name the reference follows the ordinary rule: the name and kind match,
		     // so the second replaces the first although g and h differ.
		     s.AddGlobalReference(x, "g"_crc);
		     s.AddGlobalReference(x, "h"_crc);
	     },
	     {{x, ESymbolType::GlobalReference}},
	     true},
	    {"structure and structure pointer are one kind",
	     [&](CStruct& s)
	     {
		     // Both adders store the type Structure, so the second call replaces what the first
		     // stored. The new CStruct belongs to s from here on.
		     s.AddStructure(x, nullptr);
		     s.AddStructurePointer(x, new CStruct);
	     },
	     {{x, ESymbolType::Structure}},
	     true},
	};
	for (const SAddCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CStruct structure;
		// Set explicitly, so that a false result at the end can only come from the adds of the
		// case.
		structure.SetNamesUnique(true);
		test.add(structure);
		EXPECT_EQ(Layout(structure), test.layout);
		EXPECT_EQ(structure.GetNamesUnique(), test.namesUnique);
	}
}

// Integer and float share one place when added, but GetInteger does not convert a stored float: it
// returns false. Code that adds a number as one kind has to read it as that kind.
TEST(StructAdd, ReplacedNumbersReadAsTheLaterKind)
{
	CStruct s;
	s.AddInteger("x"_crc, 1);
	s.AddFloat("x"_crc, 2.5f);
	int32_t integer = 0;
	float number = 0;
	EXPECT_FALSE(s.GetInteger("x"_crc, &integer));
	ASSERT_TRUE(s.GetFloat("x"_crc, &number));
	EXPECT_EQ(number, 2.5f);

	// Here x stands twice with different kinds. Each getter looks for its own type, so neither
	// value hides the other.
	CStruct both;
	both.AddString("x"_crc, "text");
	both.AddInteger("x"_crc, 4);
	const char* text = nullptr;
	ASSERT_TRUE(both.GetString("x"_crc, &text));
	EXPECT_STREQ(text, "text");
	ASSERT_TRUE(both.GetInteger("x"_crc, &integer));
	EXPECT_EQ(integer, 4);
}

// A number or name added over the one component of its name moves last in that component's record, whether the list
// is all named (replaced in one walk) or not (flags, a second component of the name: the full walk); a value of
// another kind stays beside it.
TEST(StructAdd, WordsReplacingMoveLast)
{
	const uint32_t x = "x"_crc;
	const uint32_t y = "y"_crc;
	const uint32_t flag = "flag"_crc;
	// build makes the starting list and add makes the single change under test; added is the name
	// whose record is followed across that change.
	struct SCase
	{
		const char* label;
		std::function<void(CStruct&)> build;
		std::function<void(CStruct&)> add;
		std::vector<std::pair<uint32_t, ESymbolType>> layout;
		uint32_t added;
		bool sameRecord; // the component of the added name that was there holds the value in its record
	};
	const auto integers = [&](CStruct& s)
	{
		s.AddInteger(x, 1);
		s.AddInteger(y, 2);
	};
	const std::vector<SCase> cases = {
	    {"an integer over an integer",
	     integers,
	     [&](CStruct& s) { s.AddInteger(x, 3); },
	     {{y, ESymbolType::Integer}, {x, ESymbolType::Integer}},
	     x,
	     true},
	    {"a float over an integer",
	     integers,
	     [&](CStruct& s) { s.AddFloat(x, 2.5f); },
	     {{y, ESymbolType::Integer}, {x, ESymbolType::Float}},
	     x,
	     true},
	    {"a new name added last",
	     integers,
	     [&](CStruct& s) { s.AddInteger("z"_crc, 3); },
	     {{x, ESymbolType::Integer}, {y, ESymbolType::Integer}, {"z"_crc, ESymbolType::Integer}},
	     "z"_crc,
	     false},
	    {"the last component replaced in place",
	     integers,
	     [&](CStruct& s) { s.AddInteger(y, 4); },
	     {{x, ESymbolType::Integer}, {y, ESymbolType::Integer}},
	     y,
	     true},
	    {"a name over a name",
	     [&](CStruct& s)
	     {
		     s.AddChecksum(x, "a"_crc);
		     s.AddInteger(y, 2);
	     },
	     [&](CStruct& s)
	     {
		     CComponent type;
		     type.SetType(ESymbolType::Name);
		     // AddValue takes the encoded type byte rather than an ESymbolType, so a throwaway
		     // component is used to encode Name into it.
		     s.AddValue(x, type.typeByte, Script::UValue::FromChecksum("b"_crc), 0);
	     },
	     {{y, ESymbolType::Integer}, {x, ESymbolType::Name}},
	     x,
	     true},
	    {"an integer beside a name of its name",
	     [&](CStruct& s)
	     {
		     s.AddChecksum(x, "a"_crc);
		     s.AddInteger(y, 2);
	     },
	     [&](CStruct& s) { s.AddInteger(x, 3); },
	     {{x, ESymbolType::Name}, {y, ESymbolType::Integer}, {x, ESymbolType::Integer}},
	     x,
	     false},
	    {"a list with a flag",
	     [&](CStruct& s)
	     {
		     // The flag under name 0 rules out the single walk for all-named lists. The result
		     // must match it all the same: x leaves the front and ends up last, with the flag and
		     // y keeping their order.
		     s.AddInteger(x, 1);
		     s.AddChecksum(0, flag);
		     s.AddInteger(y, 2);
	     },
	     [&](CStruct& s) { s.AddInteger(x, 3); },
	     {{0, ESymbolType::Name}, {y, ESymbolType::Integer}, {x, ESymbolType::Integer}},
	     x,
	     true},
	    {"two of the name: both go, the first's record stays",
	     [&](CStruct& s)
	     {
		     integers(s);
		     // A second x is linked behind y by hand, because AddInteger would replace the first
		     // instead of adding another. The list holds 1, 2 and 5 under x, y and x; adding 3
		     // must remove both x values and leave y, x.
		     s.GetHead()->next->next = MakeComponent(x, ESymbolType::Integer, 5);
	     },
	     [&](CStruct& s) { s.AddInteger(x, 3); },
	     {{y, ESymbolType::Integer}, {x, ESymbolType::Integer}},
	     x,
	     true},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CStruct structure;
		test.build(structure);
		// Remembers the address of the record before the add, so that reuse can be told from a new
		// allocation. For a name not in the list, such as z, the walk ends at null, which no
		// component found afterwards can equal.
		const CComponent* before = structure.GetHead();
		while (before != nullptr && before->name != test.added)
			before = before->next;
		test.add(structure);
		EXPECT_EQ(Layout(structure), test.layout);
		EXPECT_EQ(structure.FindNamedComponent(test.added) == before, test.sameRecord);
	}
	// The layout compares names and types only, so the values are checked here: x must hold the
	// new 3, and y must keep its 2 while x moves past it.
	CStruct numbers;
	integers(numbers);
	numbers.AddInteger(x, 3);
	EXPECT_EQ(numbers.GetRequiredInteger(x), 3);
	EXPECT_EQ(numbers.GetRequiredInteger(y), 2);
}

// ReplaceNamedMovingLast: one walk over a list of named components where each of the two names stands at most once;
// any other list is left to the caller, and a value not written leaves the list as it was.
TEST(StructAdd, ReplaceNamedMovingLast)
{
	const uint32_t x = "x"_crc;
	const uint32_t y = "y"_crc;
	const uint32_t z = "z"_crc;
	// write is what the callback decides, walked is the result expected from the call. layout is
	// compared only when walked is true; otherwise the list must equal its state before the call.
	struct SCase
	{
		const char* label;
		std::function<void(CStruct&)> build;
		uint32_t other;
		bool write;
		bool walked;
		std::vector<std::pair<uint32_t, ESymbolType>> layout;
		int32_t otherSeen; // the other component's integer handed to the callback; -1: none, -2: not called
	};
	const auto three = [&](CStruct& s)
	{
		s.AddInteger(x, 1);
		s.AddInteger(y, 2);
		s.AddInteger(z, 3);
	};
	const auto xyz = std::vector<std::pair<uint32_t, ESymbolType>>{
	    {x, ESymbolType::Integer}, {y, ESymbolType::Integer}, {z, ESymbolType::Integer}};
	const auto yzx = std::vector<std::pair<uint32_t, ESymbolType>>{
	    {y, ESymbolType::Integer}, {z, ESymbolType::Integer}, {x, ESymbolType::Integer}};
	// In the first row the callback gets x with 1 and z with 3, writes 9 into x, and the order x,
	// y, z becomes y, z, x. Naming x as the other component too hands over its own value, 1. A
	// missing other arrives as null and does not stop the walk.
	const std::vector<SCase> cases = {
	    {"written: moved last", three, z, true, true, yzx, 3},
	    {"not written: left in place", three, z, false, true, xyz, 3},
	    {"the same name twice", three, x, true, true, yzx, 1},
	    {"a missing other", three, "w"_crc, true, true, yzx, -1},
	    {"a flag in the list",
	     [&](CStruct& s)
	     {
		     // A component named 0 makes the list unsuitable: the call returns false, the callback
		     // does not run and seen keeps its -2.
		     three(s);
		     s.AddChecksum(0, "flag"_crc);
	     },
	     z,
	     true,
	     false,
	     {},
	     -2},
	    {"the name twice in the list",
	     [&](CStruct& s)
	     {
		     three(s);
		     // Hangs a second x behind z, past the adders, which would have replaced the first.
		     // The repeat has to be noticed before the callback runs, or the wrong x might be
		     // changed.
		     s.GetHead()->next->next->next = MakeComponent(x, ESymbolType::Integer, 4);
	     },
	     z,
	     true,
	     false,
	     {},
	     -2},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		CStruct structure;
		test.build(structure);
		const auto before = Layout(structure);
		// Starts at a value the callback does not store in these cases, so "not called" stays
		// distinct from "called without an other component", which gives -1.
		int32_t seen = -2;
		const bool walked = structure.ReplaceNamedMovingLast(x, test.other,
		                                                     [&](CComponent* held, const CComponent* other)
		                                                     {
			                                                     // Read before held is written: when both names are
			                                                     // x, other is the same component, and reading later
			                                                     // would give 9 instead of 1.
			                                                     seen = other != nullptr ? other->value.integer : -1;
			                                                     if (!test.write)
				                                                     return false;
			                                                     held->value = Script::UValue::FromInteger(9);
			                                                     return true;
		                                                     });
		EXPECT_EQ(walked, test.walked);
		EXPECT_EQ(seen, test.otherSeen);
		EXPECT_EQ(Layout(structure), test.walked ? test.layout : before);
		if (test.walked)
		{
			// A refused write must leave the value 1 as well as the position, while an accepted
			// one shows the callback's 9.
			EXPECT_EQ(structure.GetRequiredInteger(x), test.write ? 9 : 1);
		}
	}
}

TEST(StructAdd, StoredValues)
{
	CStruct s;
	// A null text is stored as an empty string, so the component exists and a reader gets a valid
	// pointer.
	s.AddString("s"_crc, nullptr);
	s.AddLocalString("w"_crc, u"wide");
	// The fourth coordinate is not kept: 9 goes in and the vector reads back with w = 1.
	s.AddVector("v"_crc, Mth::Vector(1, 2, 3, 9));
	// Booleans are stored as names, the checksums of "true" and "false", which is why GetChecksum
	// can read them below.
	s.AddBoolean("t"_crc, true);
	s.AddBoolean("f"_crc, false);
	const uint8_t bytes[] = {1, 2, 3};
	ASSERT_TRUE(s.AddScript("code"_crc, bytes, sizeof(bytes)));

	const char* text = nullptr;
	ASSERT_TRUE(s.GetString("s"_crc, &text));
	EXPECT_STREQ(text, "");
	const char16_t* wide = nullptr;
	ASSERT_TRUE(s.GetLocalString("w"_crc, &wide));
	EXPECT_EQ(std::u16string(wide), u"wide");
	Mth::Vector v;
	ASSERT_TRUE(s.GetVector("v"_crc, &v));
	EXPECT_EQ(v.x, 1);
	EXPECT_EQ(v.z, 3);
	EXPECT_EQ(v.w, 1.0f);
	uint32_t checksum = 0;
	ASSERT_TRUE(s.GetChecksum("t"_crc, &checksum));
	EXPECT_EQ(checksum, "true"_crc);
	ASSERT_TRUE(s.GetChecksum("f"_crc, &checksum));
	EXPECT_EQ(checksum, "false"_crc);
	EXPECT_TRUE(s.GetBoolean("t"_crc));
	EXPECT_FALSE(s.GetBoolean("f"_crc));
	// A missing name also reads as false, so GetBoolean alone cannot tell it from a stored false.
	EXPECT_FALSE(s.GetBoolean("missing"_crc));

	Script::SScriptValue script;
	ASSERT_TRUE(s.GetScript("code"_crc, &script));
	EXPECT_EQ(script.name, "code"_crc);
	// The bytes are copied: the payload lies at another address than the local array, and its
	// length is kept in the component's size.
	ASSERT_NE(script.payload, bytes);
	EXPECT_EQ(script.payload[2], 3);
	EXPECT_EQ(s.FindNamedComponent("code"_crc)->size, 3);
}

// The largest script accepted here is 65535 bytes; 70000 is refused rather than cut, as is a null
// pointer with a size of 4. A refused add leaves no component behind, so callers must check the
// result.
TEST(StructAdd, ScriptsThatDoNotFitTheSizeFieldAreRefused)
{
	CStruct s;
	std::vector<uint8_t> big(70000, 1);
	EXPECT_FALSE(s.AddScript("code"_crc, big.data(), static_cast<uint32_t>(big.size())));
	EXPECT_FALSE(s.AddScript("code"_crc, nullptr, 4));
	EXPECT_EQ(s.CountComponents(), 0);
	EXPECT_TRUE(s.AddScript("code"_crc, big.data(), 65535));
}

TEST(StructAdd, QuaternionsAreStoredWithNonNegativeW)
{
	struct SCase
	{
		Mth::Quat input;
		float x, y, z, w;
	};
	// Only x, y and z are stored, and w is rebuilt as the root of 1 minus their squares: three
	// times 0.25 is 0.75, which gives w = 0.5. That root has no sign, so an input with w = -0.5 is
	// stored with x, y and z negated, which is the same rotation.
	const float w = std::sqrt(1.0f - 0.75f);
	const SCase cases[] = {
	    {Mth::Quat(0.5f, 0.5f, 0.5f, -0.5f), -0.5f, -0.5f, -0.5f, w},
	    {Mth::Quat(0.5f, 0.5f, 0.5f, 0.5f), 0.5f, 0.5f, 0.5f, w},
	    {Mth::Quat(0, 0, 0, 1), 0, 0, 0, 1},
	};
	for (const SCase& test : cases)
	{
		CStruct s;
		s.AddQuaternion("q"_crc, test.input);
		Mth::Quat q;
		ASSERT_TRUE(s.GetQuaternion("q"_crc, &q));
		EXPECT_FLOAT_EQ(q.x, test.x);
		EXPECT_FLOAT_EQ(q.y, test.y);
		EXPECT_FLOAT_EQ(q.z, test.z);
		EXPECT_FLOAT_EQ(q.w, test.w);
		EXPECT_GE(q.w, 0.0f);
	}
	// A vector longer than one gives w = 0, not the root of a negative number.
	CStruct s;
	// Added as a plain vector to get a length that no unit quaternion has: 1 - 4 is -3, which must
	// be raised to 0 before the root.
	s.AddVector("q"_crc, 2, 0, 0);
	Mth::Quat q;
	ASSERT_TRUE(s.GetQuaternion("q"_crc, &q));
	EXPECT_EQ(q.w, 0.0f);
}

TEST(StructAdd, StructuresAndArraysAreCopiedOrTakenOver)
{
	CStruct source;
	source.AddInteger("a"_crc, 1);
	CStruct s;
	// AddStructure copies, so source may live on the stack and remains the caller's.
	s.AddStructure("copy"_crc, &source);
	CStruct* owned = new CStruct;
	// AddStructurePointer keeps the pointer itself. The object must come from new, and the caller
	// must not delete it.
	s.AddStructurePointer("taken"_crc, owned);
	CStruct* copy = nullptr;
	ASSERT_TRUE(s.GetStructure("copy"_crc, &copy));
	EXPECT_NE(copy, &source);
	EXPECT_EQ(copy->GetRequiredInteger("a"_crc), 1);
	CStruct* taken = nullptr;
	ASSERT_TRUE(s.GetStructure("taken"_crc, &taken));
	EXPECT_EQ(taken, owned);

	Script::CArray array;
	array.SetSizeAndType(2, ESymbolType::Integer);
	array.SetInteger(1, 5);
	// AddArray copies like AddStructure, so the local array and the stored list are separate
	// objects with equal elements.
	s.AddArray("list"_crc, &array);
	Script::CArray* list = nullptr;
	ASSERT_TRUE(s.GetArray("list"_crc, &list));
	EXPECT_NE(list, &array);
	EXPECT_EQ(list->GetInteger(1), 5);
}

} // namespace StructAddTests
