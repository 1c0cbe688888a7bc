// Binding structures to native records: field kinds, optional and required fields, nested records, native arrays
// and their capacity.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "gel/scripting/values/struct_binding.h"
#include "struct_test_util.h"

namespace StructBindingTests
{

using namespace Crc::literals;
using Script::CArray;
using Script::CStruct;
using Script::ENativeKind;
using Script::ESymbolType;
using Script::SNativeArrayField;
using Script::SNativeFieldDesc;
using Script::SNativeRecordDesc;

// Checks how script structures are copied into plain C++ records through tables of field
// descriptions. Each table gives a component name, a kind, a byte offset and whether the field may
// be missing; the binder goes through the rows in order and writes into the record's bytes. Texts
// and arrays are borrowed from the structure, nested records are filled through their own table,
// and native arrays go into storage that the caller supplies with its capacity. This marker value
// fills fields beforehand, so that a write which should not happen is noticed.
constexpr uint32_t kUntouched = 0xDEADBEEF;

struct SElement
{
	uint32_t id;
	float weight;
	int32_t count;
};
// The array test reads elements at byte offsets 0, 12 and 24, which holds only while there is no
// padding.
static_assert(sizeof(SElement) == 12);

// The last value of a row is 1 for a field that may be missing, so count is optional while id and
// weight are required.
const SNativeFieldDesc kElementFields[] = {
    {"id"_crc, nullptr, ENativeKind::Word, ENativeKind::None, offsetof(SElement, id), 0},
    {"weight"_crc, nullptr, ENativeKind::Float, ENativeKind::None, offsetof(SElement, weight), 0},
    {"count"_crc, nullptr, ENativeKind::Integer, ENativeKind::None, offsetof(SElement, count), 1},
};
// The closing 3 is the number of rows in kElementFields and must be changed together with it.
const SNativeRecordDesc kElementDesc = {"element"_crc, sizeof(SElement), &kElementDesc, kElementFields, 3};

struct SRecord
{
	int32_t first = static_cast<int32_t>(kUntouched);
	uint32_t second = kUntouched;
	float third = 0.0f;
	const char* text = nullptr;
	const CArray* borrowed = nullptr;
	SElement nested{kUntouched, 0.0f, 0};
	SNativeArrayField elements{};
};

// The order of the rows matters: a missing optional field ends the binding successfully, and the
// rows after it are not filled. A record field names the table of its nested type, and elements
// also gives the kind of its items.
const SNativeFieldDesc kRecordFields[] = {
    {"first"_crc, nullptr, ENativeKind::Integer, ENativeKind::None, offsetof(SRecord, first), 0},
    {"second"_crc, nullptr, ENativeKind::Word, ENativeKind::None, offsetof(SRecord, second), 1},
    {"third"_crc, nullptr, ENativeKind::FloatOther, ENativeKind::None, offsetof(SRecord, third), 0},
    {"text"_crc, nullptr, ENativeKind::Text, ENativeKind::None, offsetof(SRecord, text), 1},
    {"borrowed"_crc, nullptr, ENativeKind::ArrayPointer, ENativeKind::None, offsetof(SRecord, borrowed), 1},
    {"nested"_crc, &kElementDesc, ENativeKind::Record, ENativeKind::None, offsetof(SRecord, nested), 1},
    {"elements"_crc, &kElementDesc, ENativeKind::NativeArray, ENativeKind::Record, offsetof(SRecord, elements), 1},
};
const SNativeRecordDesc kRecordDesc = {"record"_crc, sizeof(SRecord), &kRecordDesc, kRecordFields, 7};

bool Bind(const CStruct& structure, SRecord* record)
{
	return Script::CopyStructToNative(&structure, &kRecordDesc, reinterpret_cast<uint8_t*>(record));
}

// Allocated with new because the array that receives it through SetStructure takes it over. count
// is twice the id, so element 10 carries 20 and mixed-up fields would show.
CStruct* NewElement(uint32_t id, float weight)
{
	auto* element = new CStruct;
	element->AddChecksum("id"_crc, id);
	element->AddFloat("weight"_crc, weight);
	element->AddInteger("count"_crc, static_cast<int32_t>(id) * 2);
	return element;
}

// Every field before the native array, so that the binding reaches it (a missing optional field ends it).
void AddFieldsBeforeElements(CStruct& structure)
{
	structure.AddInteger("first"_crc, 1);
	structure.AddInteger("second"_crc, 2);
	structure.AddFloat("third"_crc, 1.0f);
	structure.AddString("text"_crc, "t");
	// A null array still leaves a component of that name, which is enough for the binder to go on
	// to the next row.
	structure.AddArray("borrowed"_crc, nullptr);
	CStruct nested;
	nested.AddChecksum("id"_crc, 1);
	nested.AddFloat("weight"_crc, 1.0f);
	structure.AddStructure("nested"_crc, &nested);
}

TEST(StructBinding, Fields)
{
	CStruct structure;
	structure.AddInteger("first"_crc, -7);
	structure.AddChecksum(0, "second"_crc); // a flag answers for its own name
	structure.AddInteger("third"_crc, 3);   // converted for a float field
	structure.AddString("text"_crc, "borrowed text");
	CArray* array = new CArray;
	// The structure takes over the array and the record merely points at it, so the record's
	// pointers must not be used after the structure is gone.
	structure.AddArrayPointer("borrowed"_crc, array);
	CStruct nested;
	nested.AddChecksum("id"_crc, 99);
	nested.AddFloat("weight"_crc, 0.5f);
	structure.AddStructure("nested"_crc, &nested);

	SRecord record;
	ASSERT_TRUE(Bind(structure, &record));
	EXPECT_EQ(record.first, -7);
	EXPECT_EQ(record.second, "second"_crc);
	EXPECT_EQ(record.third, 3.0f);
	const char* text = nullptr;
	ASSERT_TRUE(structure.GetString("text"_crc, &text));
	EXPECT_EQ(record.text, text) << "the record points at the structure's own string";
	EXPECT_EQ(record.borrowed, array);
	EXPECT_EQ(record.nested.id, 99u);
	EXPECT_EQ(record.nested.weight, 0.5f);
	EXPECT_EQ(record.nested.count, 0) << "an optional field missing in the nested record keeps its value";
}

TEST(StructBinding, OptionalAndRequiredFields)
{
	// The second field is optional and missing: the first is filled, the rest are left alone.
	CStruct structure;
	structure.AddInteger("first"_crc, 5);
	structure.AddFloat("third"_crc, 1.5f);
	SRecord record;
	EXPECT_TRUE(Bind(structure, &record));
	EXPECT_EQ(record.first, 5);
	EXPECT_EQ(record.second, kUntouched);
	// The structure does hold third = 1.5, but the missing second field ended the binding one row
	// earlier, so the record keeps 0.
	EXPECT_EQ(record.third, 0.0f);

	// A required field that is missing fails the binding.
	CStruct missing;
	// Only second is present. The first row is required and missing, so the binding fails there.
	missing.AddInteger("second"_crc, 5);
	SRecord other;
	EXPECT_FALSE(Bind(missing, &other));
	EXPECT_EQ(other.first, static_cast<int32_t>(kUntouched));
}

// A component of the wrong kind is an error even where the field is optional: only a missing one
// ends the binding quietly. Each case supplies the rows before the one it tests, since the binder
// would otherwise stop early.
TEST(StructBinding, ComponentsThatDoNotSuitTheirField)
{
	struct SCase
	{
		const char* label;
		void (*add)(CStruct&);
	};
	const SCase cases[] = {
	    {"a string for an integer", [](CStruct& s) { s.AddString("first"_crc, "x"); }},
	    {"a structure for an integer", [](CStruct& s) { s.AddStructure("first"_crc, nullptr); }},
	    {"an array for an integer", [](CStruct& s) { s.AddArray("first"_crc, nullptr); }},
	    {"a pair for a word",
	     [](CStruct& s)
	     {
		     s.AddInteger("first"_crc, 1);
		     s.AddPair("second"_crc, 1.0f, 2.0f);
	     }},
	    {"an integer for a text",
	     [](CStruct& s)
	     {
		     AddFieldsBeforeElements(s);
		     // Removed first, because adding an integer leaves a string of the same name in place
		     // and the binder could still find it.
		     s.RemoveComponent("text"_crc);
		     s.AddInteger("text"_crc, 1);
	     }},
	    {"an integer for a nested record",
	     [](CStruct& s)
	     {
		     AddFieldsBeforeElements(s);
		     s.RemoveComponent("nested"_crc);
		     s.AddInteger("nested"_crc, 1);
	     }},
	    {"a structure for a native array",
	     [](CStruct& s)
	     {
		     AddFieldsBeforeElements(s);
		     s.AddStructure("elements"_crc, nullptr);
	     }},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		CStruct structure;
		c.add(structure);
		SRecord record;
		EXPECT_FALSE(Bind(structure, &record));
	}
}

TEST(StructBinding, NativeArrayOfStructures)
{
	CStruct structure;
	AddFieldsBeforeElements(structure);
	auto* array = new CArray;
	array->SetSizeAndType(3, ESymbolType::Structure);
	for (uint32_t i = 0; i < 3; ++i)
		array->SetStructure(i, NewElement(10 + i, 0.25f * static_cast<float>(i)));
	structure.AddArrayPointer("elements"_crc, array);

	SElement storage[4] = {};
	// The storage has one slot more than the array has elements; the marker shows that the slot
	// past the count is not written.
	storage[3].id = kUntouched;
	SRecord record;
	// The caller fills in the storage and its capacity in elements; the binder checks the capacity
	// and sets the count, here 3.
	record.elements = {storage, 4, 0};
	ASSERT_TRUE(Bind(structure, &record));
	EXPECT_EQ(record.elements.count, 3u);
	for (uint32_t i = 0; i < 3; ++i)
	{
		// Elements at offsets 0, 12 and 24.
		uint32_t id = 0;
		std::memcpy(&id, reinterpret_cast<const uint8_t*>(storage) + 12 * i, sizeof(id));
		EXPECT_EQ(id, 10 + i);
		EXPECT_EQ(storage[i].weight, 0.25f * static_cast<float>(i));
		EXPECT_EQ(storage[i].count, static_cast<int32_t>(2 * (10 + i)));
	}
	EXPECT_EQ(storage[3].id, kUntouched);

	// Storage too small for the array: refused before anything is written.
	SElement small[2] = {};
	SRecord tooSmall;
	tooSmall.elements = {small, 2, 0};
	EXPECT_FALSE(Bind(structure, &tooSmall));
	EXPECT_EQ(tooSmall.elements.count, 0u);
	EXPECT_EQ(small[0].id, 0u);

	SRecord noStorage;
	// A capacity of 8 would be enough for three elements, so it is the null storage that must be
	// refused.
	noStorage.elements = {nullptr, 8, 0};
	EXPECT_FALSE(Bind(structure, &noStorage));
}

TEST(StructBinding, NativeArrayOfWords)
{
	// Without an element table the values are copied as bare words: -1, 0 and 1.
	CArray numbers;
	numbers.SetSizeAndType(3, ESymbolType::Integer);
	for (uint32_t i = 0; i < 3; ++i)
		numbers.SetInteger(i, static_cast<int32_t>(i) - 1);
	int32_t words[3] = {};
	SNativeArrayField field{words, 3, 0};
	ASSERT_TRUE(Script::CopyArrayToNative(&numbers, nullptr, reinterpret_cast<uint8_t*>(&field)));
	EXPECT_EQ(field.count, 3u);
	EXPECT_EQ(words[0], -1);
	EXPECT_EQ(words[2], 1);

	// Words of an element record go to its first field's offset, converted for a float field.
	struct SWeighted
	{
		uint32_t pad;
		float weight;
	};
	const SNativeFieldDesc weightField[] = {
	    {"weight"_crc, nullptr, ENativeKind::Float, ENativeKind::None, offsetof(SWeighted, weight), 0}};
	const SNativeRecordDesc weightDesc = {"w"_crc, sizeof(SWeighted), &weightDesc, weightField, 1};
	SWeighted weighted[3] = {{kUntouched, 0.0f}, {kUntouched, 0.0f}, {kUntouched, 0.0f}};
	SNativeArrayField weightedField{weighted, 3, 0};
	// The last number, 1, is converted to 1.0 and written at the offset of weight in the third
	// element. pad lies before it and must keep its marker.
	ASSERT_TRUE(Script::CopyArrayToNative(&numbers, &weightDesc, reinterpret_cast<uint8_t*>(&weightedField)));
	EXPECT_EQ(weighted[2].weight, 1.0f);
	EXPECT_EQ(weighted[2].pad, kUntouched);

	// Strings need an element record whose first field is a text; a bare word cannot hold a pointer.
	CArray texts;
	texts.SetSizeAndType(2, ESymbolType::String);
	// The array takes over the strings made by CopyString, so they are not freed here.
	texts.SetString(0, Script::CopyString("a"));
	texts.SetString(1, Script::CopyString("b"));
	uint32_t narrow[2] = {};
	SNativeArrayField narrowField{narrow, 2, 0};
	EXPECT_FALSE(Script::CopyArrayToNative(&texts, nullptr, reinterpret_cast<uint8_t*>(&narrowField)));
	struct SText
	{
		const char* text;
	};
	const SNativeFieldDesc textField[] = {
	    {"text"_crc, nullptr, ENativeKind::Text, ENativeKind::None, offsetof(SText, text), 0}};
	const SNativeRecordDesc textDesc = {"t"_crc, sizeof(SText), &textDesc, textField, 1};
	SText pointers[2] = {};
	SNativeArrayField pointerField{pointers, 2, 0};
	ASSERT_TRUE(Script::CopyArrayToNative(&texts, &textDesc, reinterpret_cast<uint8_t*>(&pointerField)));
	// The pointer is the array's own string rather than a copy, so texts must outlive pointers.
	EXPECT_EQ(pointers[1].text, texts.GetString(1));

	// An empty array sets the count and needs no storage.
	CArray empty;
	// The count starts at 9, so reading 0 afterwards shows that it was written and not just left
	// alone.
	SNativeArrayField emptyField{nullptr, 0, 9};
	EXPECT_TRUE(Script::CopyArrayToNative(&empty, nullptr, reinterpret_cast<uint8_t*>(&emptyField)));
	EXPECT_EQ(emptyField.count, 0u);
}

TEST(StructBinding, EmbeddedStructureReceivesACopy)
{
	struct SHolder
	{
		CStruct params;
	};
	const SNativeFieldDesc fields[] = {
	    {"params"_crc, nullptr, ENativeKind::Structure, ENativeKind::None, offsetof(SHolder, params), 0}};
	const SNativeRecordDesc desc = {"holder"_crc, sizeof(SHolder), &desc, fields, 1};
	CStruct structure;
	CStruct params;
	params.AddInteger("x"_crc, 4);
	structure.AddStructure("params"_crc, &params);
	// The embedded CStruct has to be constructed before the binding, because the parameters are
	// copied into a live object.
	SHolder holder;
	ASSERT_TRUE(Script::CopyStructToNative(&structure, &desc, reinterpret_cast<uint8_t*>(&holder)));
	// Emptying the source before reading shows that the holder does not share components with it.
	structure.Clear();
	EXPECT_EQ(holder.params.GetRequiredInteger("x"_crc), 4);
}

} // namespace StructBindingTests
