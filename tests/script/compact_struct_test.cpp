// Compact structure blocks: layout and size, searches through the structure getters, key collisions, moving a
// block, and what cannot be compacted.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/mem_alloc.h"
#include "gel/scripting/values/compact_struct.h"
#include "gel/scripting/values/value_compare.h"
#include "struct_test_util.h"

namespace CompactStructTests
{

using namespace Crc::literals;
using Script::CArray;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using Script::UValue;

// An 8-aligned buffer of `size` bytes.
struct SBlock
{
	// Rounds up to whole 8-byte words and adds one spare: 28 bytes give 4 + 1 words. Even size 0
	// leaves one word, so data() has something to point at.
	explicit SBlock(size_t size) : words((size + 7) / 8 + 1, 0) {}
	uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
	std::vector<uint64_t> words;
};

// Meant for a structure that has been compacted, where the only component holds the block pointer.
// An empty structure gives null.
const void* BlockOf(const CStruct& structure)
{
	const CComponent* head = structure.GetHead();
	return head != nullptr ? head->value.pointer : nullptr;
}

TEST(CompactStruct, SmallBlockLayout)
{
	CStruct structure;
	structure.AddInteger("a"_crc, 1);
	structure.AddFloat("b"_crc, 2.0f);
	structure.AddChecksum(0, "flag"_crc);
	// (9 * 3 - 5 * 1 + 7) rounded down to 4: header, one flag, two entries, two type codes; no data area.
	EXPECT_EQ(Script::GetCompactStructureSize(&structure), 28u);

	// Replaces the three components by a single one that holds the block.
	ASSERT_TRUE(Script::CompactStructure(&structure));
	ASSERT_EQ(structure.CountComponents(), 1);
	EXPECT_EQ(structure.GetHead()->GetType(), ESymbolType::CompactStructure);
	const void* block = BlockOf(structure);
	EXPECT_EQ(Script::GetCompactEntryCount(block), 2u);
	EXPECT_EQ(Script::GetCompactFlagCount(block), 1u);
	EXPECT_EQ(Script::GetCompactFlag(block, 0), "flag"_crc);
	// There is one flag, so index 1 is past the end and answers 0.
	EXPECT_EQ(Script::GetCompactFlag(block, 1), 0u);

	const Script::SCompactEntry* entry = nullptr;
	ESymbolType type = ESymbolType::None;
	std::vector<std::pair<uint32_t, ESymbolType>> keys;
	// GetCompactEntry answers false past the last entry, which ends the loop.
	for (uint32_t i = 0; Script::GetCompactEntry(block, i, &entry, &type); ++i)
		keys.emplace_back(entry->key, type);
	ASSERT_EQ(keys.size(), 2u);
	// Entries lie in ascending key order, whatever order they were added in.
	EXPECT_LT(keys[0].first, keys[1].first);
	// A key is the name's checksum plus a number for the type, 1 for Integer and 2 for Float. The
	// first key found may be either one, depending on the checksums, so both are accepted here.
	for (const auto& [key, entryType] : keys)
		EXPECT_TRUE(key == "a"_crc + 1 ? entryType == ESymbolType::Integer
		                               : key == "b"_crc + 2 && entryType == ESymbolType::Float);

	// An integer answers a float lookup, converted; the flag answers the flag search.
	float number = 0.0f;
	EXPECT_TRUE(structure.GetFloat("a"_crc, &number));
	EXPECT_EQ(number, 1.0f);
	EXPECT_TRUE(structure.GetFloat("b"_crc, &number));
	EXPECT_EQ(number, 2.0f);
	int32_t integer = 0;
	// The conversion goes one way only: a float does not answer an integer lookup.
	EXPECT_FALSE(structure.GetInteger("b"_crc, &integer));
	EXPECT_TRUE(structure.ContainsFlag("flag"_crc));
	// The name of a value is not a flag, although both are in the block.
	EXPECT_FALSE(structure.ContainsFlag("a"_crc));
}

TEST(CompactStruct, SizeOfItems)
{
	CStruct structure;
	structure.AddString(1, "abc");            // 4
	structure.AddString(2, "abcd");           // 8
	structure.AddLocalString(3, u"x");        // 4
	structure.AddLocalString(4, u"xy");       // 8
	structure.AddPair(5, 1.0f, 2.0f);         // 12
	structure.AddVector(6, 1.0f, 2.0f, 3.0f); // 16
	// Six entries and no flags: 54 + 7 = 61, rounded down to 60. Texts count with their terminator
	// and round up to 4, so "abcd" takes 5 bytes and fills 8, and u"xy" takes 6 and fills 8. The
	// whole comes to 60 + 52 = 112.
	const uint32_t header = (9 * 6 + 7) & ~3u;
	EXPECT_EQ(Script::GetCompactStructureSize(&structure), header + 4 + 8 + 4 + 8 + 12 + 16);

	// A nested structure: its embedded record and component (8-aligned) and its own block.
	CStruct inner;
	inner.AddInteger(7, 1);
	CStruct outer;
	outer.AddStructure(8, &inner);
	const uint32_t innerSize = Script::GetCompactStructureSize(&inner);
	// One entry: 9 + 7 = 16, already a multiple of 4.
	EXPECT_EQ(innerSize, 16u);
	EXPECT_EQ(Script::GetCompactStructureSize(&outer),
	          16u + sizeof(CStruct) + sizeof(CComponent) + innerSize); // header 13 rounded to 16

	// An array of two strings: record, two slots, two items.
	CArray texts;
	texts.SetSizeAndType(2, ESymbolType::String);
	texts.SetString(0, Script::CopyString("ab"));
	texts.SetString(1, Script::CopyString("abcdefg"));
	// "ab" needs 3 bytes and takes 4, while "abcdefg" needs exactly 8 with its terminator.
	EXPECT_EQ(Script::GetCompactArraySize(&texts), sizeof(CArray) + 2 * sizeof(UValue) + 4 + 8);
	// One element sits in the record itself.
	CArray one;
	one.SetSizeAndType(1, ESymbolType::Integer);
	EXPECT_EQ(Script::GetCompactArraySize(&one), sizeof(CArray));
}

// A structure of every type the block holds, nested.
std::unique_ptr<CStruct> Rich()
{
	auto structure = std::make_unique<CStruct>();
	structure->AddInteger("int"_crc, -5);
	structure->AddFloat("float"_crc, 2.5f);
	structure->AddString("text"_crc, "hello");
	structure->AddLocalString("wide"_crc, u"w\u00e9");
	structure->AddPair("pair"_crc, 1.0f, 2.0f);
	structure->AddVector("vector"_crc, 3.0f, 4.0f, 5.0f);
	structure->AddChecksum("name"_crc, "value"_crc);
	structure->AddChecksum(0, "flag_one"_crc);
	structure->AddChecksum(0, "flag_two"_crc);
	CStruct inner;
	inner.AddString("inner_text"_crc, "deep");
	inner.AddChecksum(0, "inner_flag"_crc);
	CStruct innermost;
	innermost.AddInteger("level"_crc, 3);
	inner.AddStructure("innermost"_crc, &innermost);
	// Adds a copy, as the local structure ends with this function while the result lives on. For
	// the same reason inner has to be complete before it is added.
	structure->AddStructure("inner"_crc, &inner);

	auto* strings = new CArray;
	strings->SetSizeAndType(3, ESymbolType::String);
	strings->SetString(0, Script::CopyString("zero"));
	// Slot 1 stays unset on purpose: a null text must come out of the block as null, not as an
	// empty one.
	strings->SetString(2, Script::CopyString("two"));
	// Hands over the array itself, not a copy, so it must not be deleted here.
	structure->AddArrayPointer("strings"_crc, strings);
	auto* structures = new CArray;
	structures->SetSizeAndType(2, ESymbolType::Structure);
	for (uint32_t i = 0; i < 2; ++i)
	{
		auto* element = new CStruct;
		element->AddInteger("index"_crc, static_cast<int32_t>(i));
		element->AddVector("at"_crc, 1.0f * i, 0.0f, 0.0f);
		structures->SetStructure(i, element);
	}
	structure->AddArrayPointer("structures"_crc, structures);
	auto* nested = new CArray;
	nested->SetSizeAndType(1, ESymbolType::Array);
	auto* pairs = new CArray;
	pairs->SetSizeAndType(2, ESymbolType::Pair);
	pairs->SetPair(0, new Script::CPair(7.0f, 8.0f));
	pairs->SetPair(1, new Script::CPair(9.0f, 10.0f));
	nested->SetArray(0, pairs);
	structure->AddArrayPointer("nested"_crc, nested);
	auto* words = new CArray;
	// A single element sits in the array record, so this covers an array that needs no slots in
	// the block.
	words->SetSizeAndType(1, ESymbolType::Name);
	words->SetChecksum(0, "only"_crc);
	structure->AddArrayPointer("words"_crc, words);
	return structure;
}

// Reads every value of Rich() through the getters of `structure`; `inBlock`: the records are those of a block.
void ExpectRichValues(const CStruct& structure, bool inBlock)
{
	// A failed ASSERT leaves only this helper. The test that called it goes on.
	int32_t integer = 0;
	float number = 0.0f;
	const char* text = nullptr;
	const char16_t* wide = nullptr;
	float x = 0.0f;
	float y = 0.0f;
	Mth::Vector vector;
	uint32_t checksum = 0;
	CStruct* inner = nullptr;
	CArray* array = nullptr;

	ASSERT_TRUE(structure.GetInteger("int"_crc, &integer));
	EXPECT_EQ(integer, -5);
	ASSERT_TRUE(structure.GetFloat("float"_crc, &number));
	EXPECT_EQ(number, 2.5f);
	ASSERT_TRUE(structure.GetString("text"_crc, &text));
	EXPECT_STREQ(text, "hello");
	ASSERT_TRUE(structure.GetLocalString("wide"_crc, &wide));
	EXPECT_EQ(std::u16string(wide), u"w\u00e9");
	ASSERT_TRUE(structure.GetPair("pair"_crc, &x, &y));
	EXPECT_EQ(x, 1.0f);
	EXPECT_EQ(y, 2.0f);
	ASSERT_TRUE(structure.GetVector("vector"_crc, &vector));
	EXPECT_EQ(vector.z, 5.0f);
	ASSERT_TRUE(structure.GetChecksum("name"_crc, &checksum));
	EXPECT_EQ(checksum, "value"_crc);
	EXPECT_TRUE(structure.ContainsFlag("flag_one"_crc));
	EXPECT_TRUE(structure.ContainsFlag("flag_two"_crc));
	// A flag of the nested structure must not be found from the outer one.
	EXPECT_FALSE(structure.ContainsFlag("inner_flag"_crc));

	ASSERT_TRUE(structure.GetStructure("inner"_crc, &inner));
	ASSERT_NE(inner, nullptr);
	// Nested structures in a block are marked as embedded, while those of an ordinary structure
	// are not.
	EXPECT_EQ(inner->IsEmbedded(), inBlock);
	ASSERT_TRUE(inner->GetString("inner_text"_crc, &text));
	EXPECT_STREQ(text, "deep");
	EXPECT_TRUE(inner->ContainsFlag("inner_flag"_crc));
	CStruct* innermost = nullptr;
	ASSERT_TRUE(inner->GetStructure("innermost"_crc, &innermost));
	EXPECT_EQ(innermost->GetRequiredInteger("level"_crc), 3);

	ASSERT_TRUE(structure.GetArray("strings"_crc, &array));
	ASSERT_EQ(array->GetSize(), 3u);
	EXPECT_EQ(array->GetType(), ESymbolType::String);
	// Arrays and pairs written into a block carry marker 1, and those on the heap carry 0.
	EXPECT_EQ(array->GetMarker(), inBlock ? 1 : 0);
	EXPECT_STREQ(array->GetString(0), "zero");
	EXPECT_EQ(array->GetString(1), nullptr);
	EXPECT_STREQ(array->GetString(2), "two");

	ASSERT_TRUE(structure.GetArray("structures"_crc, &array));
	ASSERT_EQ(array->GetSize(), 2u);
	for (uint32_t i = 0; i < 2; ++i)
	{
		ASSERT_TRUE(array->GetStructure(i)->GetInteger("index"_crc, &integer));
		EXPECT_EQ(integer, static_cast<int32_t>(i));
		ASSERT_TRUE(array->GetStructure(i)->GetVector("at"_crc, &vector));
		EXPECT_EQ(vector.x, 1.0f * i);
	}

	ASSERT_TRUE(structure.GetArray("nested"_crc, &array));
	ASSERT_EQ(array->GetSize(), 1u);
	const CArray* pairs = array->GetArray(0);
	ASSERT_NE(pairs, nullptr);
	ASSERT_EQ(pairs->GetSize(), 2u);
	EXPECT_EQ(pairs->GetPair(1)->x, 9.0f);
	EXPECT_EQ(pairs->GetPair(1)->marker, inBlock ? 1 : 0);

	ASSERT_TRUE(structure.GetArray("words"_crc, &array));
	EXPECT_EQ(array->GetChecksum(0), Crc::CChecksum("only"_crc));

	EXPECT_FALSE(structure.GetInteger("missing"_crc, &integer));
	// The name exists but with another type. The lookup must fail and not hand out the integer's
	// bits as a pointer.
	EXPECT_FALSE(structure.GetString("int"_crc, &text));
}

TEST(CompactStruct, GettersSearchTheBlock)
{
	auto structure = Rich();
	// Stays uncompacted, so that the same reads are checked against both forms and any difference
	// between them shows up.
	const auto original = Rich();
	ASSERT_TRUE(Script::CompactStructure(structure.get()));
	EXPECT_EQ(structure->CountComponents(), 1);
	ExpectRichValues(*structure, true);
	ExpectRichValues(*original, false);
}

TEST(CompactStruct, ManyEntriesAreAllFound)
{
	CStruct structure;
	// The product wraps at 32 bits. The multiplier is odd, so the 300 names are all different, and
	// they arrive out of order, which the block has to sort. The first one is the name 0.
	for (uint32_t i = 0; i < 300; ++i)
		structure.AddInteger(i * 2654435761u, static_cast<int32_t>(i));
	ASSERT_TRUE(Script::CompactStructure(&structure));
	for (uint32_t i = 0; i < 300; ++i)
	{
		// Starts at -1, so a getter that reports success without writing a value is caught even
		// for the entry 0.
		int32_t value = -1;
		ASSERT_TRUE(structure.GetInteger(i * 2654435761u, &value));
		EXPECT_EQ(value, static_cast<int32_t>(i));
	}
}

TEST(CompactStruct, KeyCollisionsKeepTheirTypes)
{
	// name + integer (1) == other + string (3): one key, told apart by the type.
	const uint32_t name = 0x1000;
	// 0x1000 + 1 and 0x0FFE + 3 are both 0x1001.
	const uint32_t other = name - 2;
	CStruct structure;
	structure.AddInteger(name, 42);
	structure.AddString(other, "text");
	ASSERT_TRUE(Script::CompactStructure(&structure));
	int32_t integer = 0;
	const char* text = nullptr;
	// This lookup and the one for the text search for the same key, 0x1001. Stopping at the first
	// match without comparing types would give one of them the wrong value.
	ASSERT_TRUE(structure.GetInteger(name, &integer));
	EXPECT_EQ(integer, 42);
	ASSERT_TRUE(structure.GetString(other, &text));
	EXPECT_STREQ(text, "text");
	// The swapped lookups search for 0x1003 and 0x0FFF, which are not in the block.
	EXPECT_FALSE(structure.GetString(name, &text));
	EXPECT_FALSE(structure.GetInteger(other, &integer));
}

TEST(CompactStruct, MovedBlockReadsTheSame)
{
	const auto structure = Rich();
	const uint32_t size = Script::GetCompactStructureSize(structure.get());
	ASSERT_NE(size, 0u);
	SBlock first(size);
	SBlock second(size);
	// Writes the block into the given buffer and leaves the structure as it was, which is why its
	// array can still be read further down. The bytes written must equal the size asked for
	// beforehand.
	ASSERT_EQ(Script::BuildCompactStructure(structure.get(), first.data()), size);
	std::memcpy(second.data(), first.data(), size);
	// The block holds pointers into itself, so after a plain copy of the bytes each must be
	// shifted by the distance moved.
	Script::RelocateCompactStructure(second.data(), second.data() - first.data());
	// Ruins the old place, so a pointer that was not shifted reads garbage instead of the right
	// value by luck.
	std::memset(first.data(), 0xDD, size);

	// A structure that refers to the moved block without owning it.
	CStruct view;
	// The buffer is declared before the view and so outlives it, as the view only refers to it.
	auto* component = new CComponent;
	component->SetType(ESymbolType::CompactStructureInBlock);
	component->value = UValue::FromPointer(second.data());
	view.AddComponent(component);
	ExpectRichValues(view, true);

	// An array moved on its own.
	CArray* strings = nullptr;
	ASSERT_TRUE(structure->GetArray("strings"_crc, &strings));
	const uint32_t arraySize = Script::GetCompactArraySize(strings);
	SBlock arrayFirst(arraySize);
	SBlock arraySecond(arraySize);
	ASSERT_EQ(Script::WriteCompactArray(strings, arrayFirst.data()), arraySize);
	std::memcpy(arraySecond.data(), arrayFirst.data(), arraySize);
	// The buffer was filled as raw bytes, and launder gives a usable pointer to the array that now
	// lies there.
	auto* moved = std::launder(reinterpret_cast<CArray*>(arraySecond.data()));
	Script::RelocateCompactArray(moved, arraySecond.data() - arrayFirst.data());
	std::memset(arrayFirst.data(), 0xDD, arraySize);
	EXPECT_STREQ(moved->GetString(2), "two");
}

// An array written into a block holds slots in that block, which nobody counts: a copy of it gets a block of its own
// and the written bytes stay as they are.
TEST(CompactStruct, CopiesOfAWrittenArrayOwnTheirSlots)
{
	CArray numbers;
	ASSERT_TRUE(numbers.SetSizeAndType(3, ESymbolType::Integer));
	for (uint32_t i = 0; i < 3; ++i)
		numbers.SetInteger(i, static_cast<int32_t>(i + 4));
	const uint32_t size = Script::GetCompactArraySize(&numbers);
	ASSERT_NE(size, 0u);
	SBlock block(size);
	ASSERT_EQ(Script::WriteCompactArray(&numbers, block.data()), size);
	// A snapshot taken right after writing. The comparison at the end shows that neither copying
	// the array nor changing the copy altered a byte in the block.
	const std::vector<uint8_t> written(block.data(), block.data() + size);
	const auto* inBlock = std::launder(reinterpret_cast<const CArray*>(block.data()));

	CArray copy;
	ASSERT_TRUE(Script::CopyArray(&copy, inBlock, false));
	EXPECT_FALSE(copy.SharesStorageWith(inBlock));
	// Writes to the first slot of the copy. The block still reads 4 there, and the copy's last
	// slot keeps 2 + 4 = 6.
	copy.SetInteger(0, 9);
	EXPECT_EQ(inBlock->GetInteger(0), 4);
	EXPECT_EQ(copy.GetInteger(2), 6);
	EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + size), written);
}

TEST(CompactStruct, WhatCannotBeCompacted)
{
	// Each entry adds one thing that must make compaction refuse the whole structure. The value
	// "kept" is there in every case, so a refusal is never due to an empty structure.
	const std::vector<std::pair<const char*, std::function<void(CStruct&)>>> cases = {
	    {"global reference", [](CStruct& s) { s.AddGlobalReference("x"_crc, "y"_crc); }},
	    {"script", [](CStruct& s) { s.AddScript("x"_crc, reinterpret_cast<const uint8_t*>("\x01"), 1); }},
	    {"256 flags",
	     [](CStruct& s)
	     {
		     // One more than the 255 flags that are accepted at the end of this test.
		     for (uint32_t i = 1; i <= 256; ++i)
			     s.AddChecksum(0, i);
	     }},
	    {"array of scripts",
	     [](CStruct& s)
	     {
		     auto* array = new CArray;
		     // The slots stay empty: the element type alone is enough for a refusal.
		     array->SetSizeAndType(2, ESymbolType::Script);
		     s.AddArrayPointer("x"_crc, array);
	     }},
	    {"already compact",
	     [](CStruct& s)
	     {
		     s.AddInteger("x"_crc, 1);
		     // Leaves one component that holds a block, and a block cannot be packed into another.
		     Script::CompactStructure(&s);
	     }},
	};
	for (const auto& [label, build] : cases)
	{
		SCOPED_TRACE(label);
		CStruct structure;
		structure.AddInteger("kept"_crc, 9);
		build(structure);
		// Counted after the case has been built, since the already compact one has shrunk to a
		// single component.
		const int before = structure.CountComponents();
		// Size 0 stands for "cannot be compacted", so callers must check for it before they
		// provide a buffer.
		EXPECT_EQ(Script::GetCompactStructureSize(&structure), 0u);
		SBlock block(64);
		EXPECT_EQ(Script::BuildCompactStructure(&structure, block.data()), 0u);
		EXPECT_FALSE(Script::CompactStructure(&structure));
		// A refusal must come before any component is removed, leaving the structure as usable as
		// before.
		EXPECT_EQ(structure.CountComponents(), before);
	}
	CStruct flags;
	for (uint32_t i = 1; i <= 255; ++i)
		flags.AddChecksum(0, i * 7919u);
	// 255 is the largest number of flags a block takes.
	ASSERT_TRUE(Script::CompactStructure(&flags));
	for (uint32_t i = 1; i <= 255; ++i)
		EXPECT_TRUE(flags.ContainsFlag(i * 7919u));
	// The flags are multiples of 7919 and the largest, 2019345, does not wrap, so 3 is not among
	// them.
	EXPECT_FALSE(flags.ContainsFlag(3));
}

} // namespace CompactStructTests
