// The structure byte encoding: the bytes of every code and name form, round trips, the space rule, refused input,
// nesting limits, and the stream writer against the one-shot writer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/values/value_compare.h"
#include "struct_test_util.h"

namespace StructEncodingTests
{

using namespace Crc::literals;
using Script::CArray;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;
using Script::UValue;
using ScriptTest::CTestSymbols;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kX = 0x44332211; // written as 11 22 33 44
constexpr uint32_t kY = 0x88776655;

// Splits a value into the byte order the encoding uses, lowest byte first: 65536 gives 00 00 01
// 00.
Bytes Le32(uint32_t value)
{
	return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
	        static_cast<uint8_t>(value >> 24)};
}

// Joins the pieces in order, so an expected encoding can be written as code, name, payload and end
// byte.
Bytes Cat(std::initializer_list<Bytes> parts)
{
	Bytes all;
	for (const Bytes& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// A refused structure gives an empty vector, because the writer returns 0 then. This cannot be
// mistaken for an encoding: even a structure without members takes its one end byte.
Bytes Encode(const CStruct& structure, uint32_t space = 1 << 16)
{
	Bytes out(space);
	out.resize(Script::WriteStructure(&structure, out.data(), space));
	return out;
}

// Decodes the whole input; false when it is refused or bytes are left over.
bool Decode(const Bytes& bytes, CStruct* out)
{
	// A refusal returns null, so one comparison with the end of the input covers both a refused
	// and a partly read input.
	const uint8_t* end = Script::ReadStructure(out, bytes.data(), bytes.data() + bytes.size());
	return end == bytes.data() + bytes.size();
}

// Stores raw 32-bit words whatever the element type is, which works for elements kept in the word
// itself: integers, names, references, and floats given by their bits, such as 0x3F800000 for 1.0.
// Types that hold pointers must use their own setters.
CArray* NewWordArray(ESymbolType type, const std::vector<uint32_t>& words)
{
	auto* array = new CArray;
	array->SetSizeAndType(static_cast<uint32_t>(words.size()), type);
	for (size_t i = 0; i < words.size(); ++i)
		array->GetData()[i] = UValue::FromChecksum(words[i]);
	return array;
}

// The tables are ordinary global arrays of names, and a name's position in the array is the index
// that gets written. A test can switch a name form on or off by adding or removing the global.
void AddNameTable(CTestSymbols& symbols, uint32_t global, const std::vector<uint32_t>& names)
{
	symbols.Add(global, ESymbolType::Array, UValue::FromPointer(NewWordArray(ESymbolType::Name, names)));
}

// A table of `count` names whose element `index` is `name` (the others are names no test uses).
std::vector<uint32_t> TableWith(uint32_t count, uint32_t index, uint32_t name)
{
	// The fillers are 0xA0000000 plus the position, so each differs from the others and a wrong
	// index reads back as a wrong name.
	std::vector<uint32_t> names(count);
	for (uint32_t i = 0; i < count; ++i)
		names[i] = 0xA0000000u + i;
	names[index] = name;
	return names;
}

// One structure, built by a function because each case needs different calls, with the exact bytes
// it must produce.
struct SCodeCase
{
	const char* label;
	std::function<void(CStruct&)> build;
	Bytes expected;
};

TEST(StructEncoding, BytesOfEveryCode)
{
	// No name table is defined, so each name in the cases is written as its four checksum bytes.
	CTestSymbols symbols;
	const Bytes x = Le32(kX);
	// Integers take the shortest code for their range: 0x12 for 0 without payload, 0x10 up to 255,
	// 0x11 up to 65535, 0x0E down to -128, 0x0F down to -32768, and 0x01 with four bytes
	// otherwise. So 300 is 0x012C, written 2C 01, and -129 is 0xFF7F, written 7F FF. Floats very
	// close to zero are written as 0x13 without payload and read back as zero.
	const std::vector<SCodeCase> cases = {
	    {"empty", [](CStruct&) {}, {0x00}},
	    {"integer 300", [](CStruct& s) { s.AddInteger(kX, 300); }, Cat({{0x11}, x, {0x2C, 0x01, 0x00}})},
	    {"integer 0", [](CStruct& s) { s.AddInteger(kX, 0); }, Cat({{0x12}, x, {0x00}})},
	    {"integer 1", [](CStruct& s) { s.AddInteger(kX, 1); }, Cat({{0x10}, x, {0x01, 0x00}})},
	    {"integer 255", [](CStruct& s) { s.AddInteger(kX, 255); }, Cat({{0x10}, x, {0xFF, 0x00}})},
	    {"integer 256", [](CStruct& s) { s.AddInteger(kX, 256); }, Cat({{0x11}, x, {0x00, 0x01, 0x00}})},
	    {"integer 40000", [](CStruct& s) { s.AddInteger(kX, 40000); }, Cat({{0x11}, x, {0x40, 0x9C, 0x00}})},
	    {"integer 65535", [](CStruct& s) { s.AddInteger(kX, 65535); }, Cat({{0x11}, x, {0xFF, 0xFF, 0x00}})},
	    {"integer 65536", [](CStruct& s) { s.AddInteger(kX, 65536); }, Cat({{0x01}, x, Le32(65536), {0x00}})},
	    {"integer -1", [](CStruct& s) { s.AddInteger(kX, -1); }, Cat({{0x0E}, x, {0xFF, 0x00}})},
	    {"integer -128", [](CStruct& s) { s.AddInteger(kX, -128); }, Cat({{0x0E}, x, {0x80, 0x00}})},
	    {"integer -129", [](CStruct& s) { s.AddInteger(kX, -129); }, Cat({{0x0F}, x, {0x7F, 0xFF, 0x00}})},
	    {"integer -32768", [](CStruct& s) { s.AddInteger(kX, -32768); }, Cat({{0x0F}, x, {0x00, 0x80, 0x00}})},
	    {"integer -40000", [](CStruct& s) { s.AddInteger(kX, -40000); },
	     Cat({{0x01}, x, Le32(static_cast<uint32_t>(-40000)), {0x00}})},
	    {"float 1.5", [](CStruct& s) { s.AddFloat(kX, 1.5f); }, Cat({{0x02}, x, Le32(0x3FC00000), {0x00}})},
	    {"float 0.00005", [](CStruct& s) { s.AddFloat(kX, 0.00005f); }, Cat({{0x13}, x, {0x00}})},
	    {"float -0.00005", [](CStruct& s) { s.AddFloat(kX, -0.00005f); }, Cat({{0x13}, x, {0x00}})},
	    {"string", [](CStruct& s) { s.AddString(kX, "ab"); }, Cat({{0x03}, x, {'a', 'b', 0x00, 0x00}})},
	    {"local string", [](CStruct& s) { s.AddLocalString(kX, u"A\u0142"); },
	     Cat({{0x04}, x, {0x41, 0x00, 0x42, 0x01, 0x00, 0x00, 0x00}})},
	    {"pair", [](CStruct& s) { s.AddPair(kX, 1.0f, 2.0f); },
	     Cat({{0x05}, x, Le32(0x3F800000), Le32(0x40000000), {0x00}})},
	    {"vector", [](CStruct& s) { s.AddVector(kX, 1.0f, 2.0f, -2.0f); },
	     Cat({{0x06}, x, Le32(0x3F800000), Le32(0x40000000), Le32(0xC0000000), {0x00}})},
	    {"name", [](CStruct& s) { s.AddChecksum(kX, kY); }, Cat({{0x0D}, x, Le32(kY), {0x00}})},
	    {"flag", [](CStruct& s) { s.AddChecksum(0, kY); }, Cat({{0x0D}, Le32(0), Le32(kY), {0x00}})},
	    {"global reference", [](CStruct& s) { s.AddGlobalReference(kX, kY); }, Cat({{0x1A}, x, Le32(kY), {0x00}})},
	    {"script as a name", [](CStruct& s) { s.AddScript(kX, reinterpret_cast<const uint8_t*>("\x01\x02"), 2); },
	     Cat({{0x0D}, x, Le32(Script::kEncodedScriptName), {0x00}})},
	    {"structure",
	     [](CStruct& s)
	     {
		     // AddStructure copies, so the local may go out of scope. The nested structure is
		     // closed by its own end byte, which is why the expected bytes finish with two zeros.
		     CStruct inner;
		     inner.AddInteger(kY, 7);
		     s.AddStructure(kX, &inner);
	     },
	     Cat({{0x0A}, x, {0x10}, Le32(kY), {0x07, 0x00, 0x00}})},
	    {"array of two global references",
	     [](CStruct& s) {
		     // An array starts with one element code and a two-byte count, here 1A and 02 00. The
		     // elements follow without codes or names of their own.
		     s.AddArrayPointer(kX, NewWordArray(ESymbolType::GlobalReference, {kX, kY}));
	     },
	     Cat({{0x0C}, x, {0x1A, 0x02, 0x00}, Le32(kX), Le32(kY), {0x00}})},
	    {"array of strings",
	     [](CStruct& s)
	     {
		     auto* array = new CArray;
		     array->SetSizeAndType(2, ESymbolType::String);
		     array->SetString(0, Script::CopyString("a"));
		     // An empty string still takes its terminator, so the reader can tell the elements
		     // apart.
		     array->SetString(1, Script::CopyString(""));
		     s.AddArrayPointer(kX, array);
	     },
	     Cat({{0x0C}, x, {0x03, 0x02, 0x00, 'a', 0x00, 0x00, 0x00}})},
	    {"array of one structure",
	     [](CStruct& s)
	     {
		     auto* array = new CArray;
		     array->SetSizeAndType(1, ESymbolType::Structure);
		     // An empty structure as an element is just its end byte; the last zero closes the
		     // outer structure.
		     array->SetStructure(0, new CStruct);
		     s.AddArrayPointer(kX, array);
	     },
	     Cat({{0x0C}, x, {0x0A, 0x01, 0x00, 0x00, 0x00}})},
	    {"array without element bytes",
	     [](CStruct& s)
	     {
		     auto* array = new CArray;
		     // Elements of this type have no bytes in the encoding. Only the header is written, so
		     // type and count survive but no element content does.
		     array->SetSizeAndType(3, ESymbolType::Script);
		     s.AddArrayPointer(kX, array);
	     },
	     Cat({{0x0C}, x, {0x07, 0x03, 0x00, 0x00}})},
	};
	for (const SCodeCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		CStruct structure;
		c.build(structure);
		const Bytes bytes = Encode(structure);
		EXPECT_EQ(bytes, c.expected);
		// Measuring has to agree with writing byte for byte, because callers may size their
		// buffers by it.
		EXPECT_EQ(Script::GetEncodedSize(&structure, 1 << 16), bytes.size());
		// Reading gives what writes the same bytes again.
		CStruct decoded;
		ASSERT_TRUE(Decode(bytes, &decoded));
		// The bytes are compared, not the values, because some forms change on the way: a script
		// comes back as a name, and 0.00005 comes back as 0.
		EXPECT_EQ(Encode(decoded), bytes);
	}
}

TEST(StructEncoding, NameForms)
{
	CTestSymbols symbols;
	CStruct structure;
	structure.AddInteger(kX, 300);

	// Code 0x11 with bit 7 set is 0x91, followed by the index 5 in one byte instead of the four
	// checksum bytes.
	AddNameTable(symbols, Script::kOneByteNameTable, TableWith(6, 5, kX));
	EXPECT_EQ(Encode(structure), (Bytes{0x91, 0x05, 0x2C, 0x01, 0x00}));

	symbols.Remove(Script::kOneByteNameTable);
	// Bit 6 marks the two-byte form, so 0x11 becomes 0x51. The index 0x0102 needs both bytes, low
	// one first, which shows the byte order.
	AddNameTable(symbols, Script::kTwoByteNameTable, TableWith(0x0103, 0x0102, kX));
	EXPECT_EQ(Encode(structure), (Bytes{0x51, 0x02, 0x01, 0x2C, 0x01, 0x00}));

	// A one-byte index stops at 255: further on, the two-byte table (or the checksum) is used instead of a
	// truncated index that would name someone else.
	AddNameTable(symbols, Script::kOneByteNameTable, TableWith(301, 300, kX));
	// Index 300 is 0x12C; cut to one byte it would be 0x2C and name a filler entry.
	EXPECT_EQ(Encode(structure), (Bytes{0x51, 0x02, 0x01, 0x2C, 0x01, 0x00}));
	symbols.Remove(Script::kTwoByteNameTable);
	EXPECT_EQ(Encode(structure), Cat({{0x11}, Le32(kX), {0x2C, 0x01, 0x00}}));
	// Position 65536 is the first that does not fit into two bytes, where it would wrap to 0. The
	// one-byte table still holds the name at 300, so neither table can be used and the checksum is
	// written.
	AddNameTable(symbols, Script::kTwoByteNameTable, TableWith(70000, 65536, kX));
	EXPECT_EQ(Encode(structure), Cat({{0x11}, Le32(kX), {0x2C, 0x01, 0x00}}));

	// The first occurrence wins, the one-byte table first.
	symbols.Remove(Script::kOneByteNameTable);
	symbols.Remove(Script::kTwoByteNameTable);
	std::vector<uint32_t> both = TableWith(10, 7, kX);
	// The name now stands at 7 and 9 in the one-byte table and at 0 in the other; the expected
	// index 7 tells the three apart.
	both[9] = kX;
	AddNameTable(symbols, Script::kOneByteNameTable, both);
	AddNameTable(symbols, Script::kTwoByteNameTable, {kX});
	EXPECT_EQ(Encode(structure), (Bytes{0x91, 0x07, 0x2C, 0x01, 0x00}));

	CStruct decoded;
	// The tables must still be in place for reading, since the bytes hold only an index.
	ASSERT_TRUE(Decode(Encode(structure), &decoded));
	int32_t value = 0;
	EXPECT_TRUE(decoded.GetInteger(kX, &value));
	EXPECT_EQ(value, 300);
}

TEST(StructEncoding, ReadingNameIndexes)
{
	CTestSymbols symbols;
	// The inputs use code 0x12, an integer zero without payload, so what follows the code is just
	// the index and the end byte. The result is false for refused input and for a structure
	// without components.
	const auto readName = [](const Bytes& bytes, uint32_t* name)
	{
		CStruct decoded;
		if (!Decode(bytes, &decoded) || decoded.GetHead() == nullptr)
			return false;
		*name = decoded.GetHead()->name;
		return true;
	};
	uint32_t name = 0;
	// No tables: every index form is refused.
	EXPECT_FALSE(readName({0x92, 0x00, 0x00}, &name));
	EXPECT_FALSE(readName({0x52, 0x00, 0x00, 0x00}, &name));

	AddNameTable(symbols, Script::kOneByteNameTable, {kX, kY});
	AddNameTable(symbols, Script::kTwoByteNameTable, {kY});
	// 0x92 is 0x12 with bit 7 set, and index 1 selects the second name.
	ASSERT_TRUE(readName({0x92, 0x01, 0x00}, &name));
	EXPECT_EQ(name, kY);
	EXPECT_FALSE(readName({0x92, 0x02, 0x00}, &name)) << "an index past the table";
	// A table of one name answers every index with it.
	ASSERT_TRUE(readName({0x52, 0x34, 0x12, 0x00}, &name));
	EXPECT_EQ(name, kY);
	// Bit 7 wins over bit 6.
	ASSERT_TRUE(readName({0xD2, 0x00, 0x00}, &name));
	// 0xD2 has both bits set. The one-byte table gives kX where the other would give kY, and the
	// input is long enough only for a one-byte index and the end.
	EXPECT_EQ(name, kX);
}

TEST(StructEncoding, ReadingReplacesAndSkips)
{
	CTestSymbols symbols;
	const Bytes x = Le32(kX);
	// x = 1, x = "s", x = 2.5: the float replaces the integer (one kind), the string stays.
	const Bytes bytes = Cat({{0x10}, x, {0x01, 0x03}, x, {'s', 0x00, 0x02}, x, Le32(0x40200000), {0x00}});
	CStruct decoded;
	ASSERT_TRUE(Decode(bytes, &decoded));
	EXPECT_EQ(decoded.CountComponents(), 2);
	float number = 0.0f;
	const char* text = nullptr;
	int32_t integer = 0;
	EXPECT_TRUE(decoded.GetFloat(kX, &number));
	EXPECT_EQ(number, 2.5f);
	EXPECT_TRUE(decoded.GetString(kX, &text));
	EXPECT_STREQ(text, "s");
	// The integer really is gone; otherwise reading by type would still find the value 1.
	EXPECT_FALSE(decoded.GetInteger(kX, &integer));

	// A code without a payload adds nothing; reading goes on after its name.
	CStruct skipped;
	// 0x14 is followed only by its name, so the next byte 0x10 has to be taken as a new code.
	// Taking it as payload would shift everything after it.
	ASSERT_TRUE(Decode(Cat({{0x14}, x, {0x10}, Le32(kY), {0x09, 0x00}}), &skipped));
	EXPECT_EQ(skipped.CountComponents(), 1);
	EXPECT_TRUE(skipped.GetInteger(kY, &integer));
	EXPECT_EQ(integer, 9);

	// The reader clears what the structure held before.
	CStruct reused;
	reused.AddInteger(kY, 1);
	ASSERT_TRUE(Decode({0x00}, &reused));
	EXPECT_EQ(reused.GetHead(), nullptr);
}

// Structures covering every component type, nesting, and arrays of every element kind.
std::vector<std::unique_ptr<CStruct>> Fixtures()
{
	// An empty structure comes first, as its encoding of one end byte is the smallest there is.
	std::vector<std::unique_ptr<CStruct>> all;
	all.push_back(std::make_unique<CStruct>());

	auto leaves = std::make_unique<CStruct>();
	// The values sit on both sides of each integer size limit. The names are computed in unsigned
	// arithmetic, which wraps instead of overflowing, and since 31 is odd different values give
	// different names.
	for (int32_t value : {0, 1, 255, 256, 65535, 65536, -1, -128, -129, -32768, -32769, INT32_MIN})
		leaves->AddInteger(static_cast<uint32_t>(value) * 31u + 17u, value);
	leaves->AddFloat(1, 3.25f);
	leaves->AddFloat(2, 0.0f);
	leaves->AddString(3, "some text");
	leaves->AddString(4, "");
	leaves->AddLocalString(5, u"wide \u00e9");
	leaves->AddPair(6, 0.5f, -4.0f);
	leaves->AddVector(7, 1.0f, 2.0f, 3.0f);
	leaves->AddChecksum(8, 0xCAFEF00D);
	// A flag and an include both have name 0 but differ in type, so both must survive reading
	// without one replacing the other.
	leaves->AddChecksum(0, 0x12345678);
	leaves->AddGlobalReference(9, 0xFEEDBEEF);
	leaves->AddGlobalReference(0, 0x0BADF00D);
	all.push_back(std::move(leaves));

	auto nested = std::make_unique<CStruct>();
	CStruct inner;
	inner.AddInteger(kX, 5);
	inner.AddString(kY, "inner");
	CStruct middle;
	middle.AddStructure(kX, &inner);
	middle.AddFloat(kY, 9.5f);
	nested->AddStructure(kX, &middle);
	// An empty structure followed by another member checks that reading goes on in the outer
	// structure after the inner end byte.
	nested->AddStructure(kY, nullptr);
	nested->AddInteger(3, 77);
	all.push_back(std::move(nested));

	auto arrays = std::make_unique<CStruct>();
	arrays->AddArrayPointer(1, NewWordArray(ESymbolType::Integer, {1, 2, 0xFFFFFFFF}));
	arrays->AddArrayPointer(2, NewWordArray(ESymbolType::Name, {kX}));
	// An array without type or elements; its header must still be written and read.
	arrays->AddArrayPointer(3, new CArray);
	auto* texts = new CArray;
	texts->SetSizeAndType(2, ESymbolType::LocalString);
	texts->SetLocalString(0, Script::CopyLocalString(u"one"));
	// The empty last text is only a terminator of two bytes, so a reader working in single bytes
	// would lose its place.
	texts->SetLocalString(1, Script::CopyLocalString(u""));
	arrays->AddArrayPointer(4, texts);
	auto* pairs = new CArray;
	pairs->SetSizeAndType(2, ESymbolType::Pair);
	// The array takes the allocated elements over and frees them with itself.
	pairs->SetPair(0, new Script::CPair(1.0f, 2.0f));
	pairs->SetPair(1, new Script::CPair(3.0f, 4.0f));
	arrays->AddArrayPointer(5, pairs);
	auto* vectors = new CArray;
	vectors->SetSizeAndType(1, ESymbolType::Vector);
	vectors->SetVector(0, new Script::CVector(1.0f, 2.0f, 3.0f));
	arrays->AddArrayPointer(6, vectors);
	auto* structures = new CArray;
	structures->SetSizeAndType(3, ESymbolType::Structure);
	for (uint32_t i = 0; i < 3; ++i)
	{
		auto* element = new CStruct;
		element->AddInteger(kX, static_cast<int32_t>(i) * 1000);
		// The words are the bits of 1.0 and 2.0. An array inside a structure inside an array
		// checks that both kinds of nesting can alternate.
		element->AddArrayPointer(kY, NewWordArray(ESymbolType::Float, {0x3F800000, 0x40000000}));
		structures->SetStructure(i, element);
	}
	arrays->AddArrayPointer(7, structures);
	auto* arrayOfArrays = new CArray;
	arrayOfArrays->SetSizeAndType(2, ESymbolType::Array);
	arrayOfArrays->SetArray(0, NewWordArray(ESymbolType::Integer, {4, 5}));
	// An empty array as the last element is the case where an element consists of its header
	// alone.
	arrayOfArrays->SetArray(1, new CArray);
	arrays->AddArrayPointer(8, arrayOfArrays);
	auto* noBytes = new CArray;
	noBytes->SetSizeAndType(2, ESymbolType::Script);
	arrays->AddArrayPointer(9, noBytes);
	// A plain integer closes the fixture, so that an array read with the wrong length would show
	// up in what follows.
	arrays->AddInteger(10, 1);
	all.push_back(std::move(arrays));
	return all;
}

TEST(StructEncoding, RoundTrips)
{
	CTestSymbols symbols;
	// Some names through each table, so all three forms occur.
	AddNameTable(symbols, Script::kOneByteNameTable, {kX, 3, 0});
	// Position 299 is too large for one byte, so kY always needs the two-byte form.
	AddNameTable(symbols, Script::kTwoByteNameTable, TableWith(300, 299, kY));
	for (const auto& fixture : Fixtures())
	{
		const Bytes bytes = Encode(*fixture);
		ASSERT_FALSE(bytes.empty());
		CStruct decoded;
		ASSERT_TRUE(Decode(bytes, &decoded));
		// The comparison is made in both directions, so a result that depends on which side a
		// member is missing from would be noticed.
		EXPECT_TRUE(Script::StructuresEqual(fixture.get(), &decoded));
		EXPECT_TRUE(Script::StructuresEqual(&decoded, fixture.get()));
		EXPECT_EQ(Encode(decoded), bytes);
	}
}

TEST(StructEncoding, Arrays)
{
	CTestSymbols symbols;
	std::unique_ptr<CArray> array(NewWordArray(ESymbolType::GlobalReference, {kX, kY}));
	Bytes out(64);
	// A bare array is written without a component code or name in front, and the result is the
	// number of bytes used.
	const uint32_t size = Script::WriteArray(array.get(), out.data(), static_cast<uint32_t>(out.size()));
	out.resize(size);
	EXPECT_EQ(out, Cat({{0x1A, 0x02, 0x00}, Le32(kX), Le32(kY)}));
	EXPECT_EQ(Script::GetEncodedArraySize(array.get()), size);

	CArray decoded;
	// On success the reader returns the position after the last byte it used, so a caller can go
	// on reading from there.
	EXPECT_EQ(Script::ReadArray(&decoded, out.data(), out.data() + out.size()), out.data() + out.size());
	EXPECT_TRUE(Script::ArraysEqual(array.get(), &decoded));

	// The exact size of an array holding structures larger than the one-shot measuring limit of other callers.
	CArray big;
	big.SetSizeAndType(1, ESymbolType::Structure);
	big.SetStructure(0, new CStruct);
	const std::string longText(150000, 'q');
	big.GetStructure(0)->AddString(kX, longText.c_str());
	// 3 bytes of array header, 5 for the member's code and name, 150001 for the text with its
	// terminator and 1 for the end of the structure: 150010 in all.
	EXPECT_EQ(Script::GetEncodedArraySize(&big), 3u + 5u + 150001u + 1u);

	// More elements than the 16-bit count can carry are refused, not truncated.
	CArray tooMany;
	// 65536 would become 0 in a 16-bit count, and the reader would then take the elements for
	// something else.
	tooMany.SetSizeAndType(65536, ESymbolType::Integer);
	// The buffer is larger than the elements need, so the refusal below cannot come from lack of
	// room.
	Bytes space(65536 * 4 + 16);
	EXPECT_EQ(Script::WriteArray(&tooMany, space.data(), static_cast<uint32_t>(space.size())), 0u);
	EXPECT_EQ(Script::GetEncodedArraySize(&tooMany), 0u);
	// 65535 is the largest count that fits; the array then takes 3 + 262140 bytes.
	tooMany.Resize(65535);
	EXPECT_EQ(Script::WriteArray(&tooMany, space.data(), static_cast<uint32_t>(space.size())), 3u + 65535u * 4u);
}

TEST(StructEncoding, SpaceRule)
{
	CTestSymbols symbols;
	// {x = 1} takes 7 bytes with a checksum name and 4 with a one-byte index, but the room is always checked for
	// the longest name: 6 for the component and 1 for the end.
	CStruct structure;
	structure.AddInteger(kX, 1);
	Bytes out(16);
	EXPECT_EQ(Script::WriteStructure(&structure, out.data(), 6), 0u);
	EXPECT_EQ(Script::WriteStructure(&structure, out.data(), 7), 7u);
	AddNameTable(symbols, Script::kOneByteNameTable, {kX});
	// Four bytes would be enough here, yet 5 are refused, since 6 must be free before the
	// component is written. With 6 the component uses 3 and leaves room for the end byte.
	EXPECT_EQ(Script::WriteStructure(&structure, out.data(), 5), 0u);
	EXPECT_EQ(Script::WriteStructure(&structure, out.data(), 6), 4u);
	// Measuring applies the same rule, so a size limit fails in the same places as a buffer of
	// that size.
	EXPECT_EQ(Script::GetEncodedSize(&structure, 5), 0u);
	EXPECT_EQ(Script::GetEncodedSize(&structure, 6), 4u);
}

TEST(StructEncoding, ComponentsWithoutForm)
{
	CTestSymbols symbols;
	// The borrowed components below only point at these two objects, so they are declared outside
	// the loop and outlive each structure that refers to them.
	CStruct target;
	CArray targetArray;
	Bytes out(256);
	const std::vector<std::pair<const char*, std::function<void(CStruct&)>>> cases = {
	    {"borrowed structure",
	     [&](CStruct& s)
	     {
		     auto* component = new CComponent;
		     component->name = kX;
		     component->SetType(ESymbolType::BorrowedStructure);
		     component->value = UValue::FromPointer(&target);
		     s.AddComponent(component);
	     }},
	    {"borrowed array",
	     [&](CStruct& s)
	     {
		     auto* component = new CComponent;
		     component->name = kX;
		     component->SetType(ESymbolType::BorrowedArray);
		     component->value = UValue::FromPointer(&targetArray);
		     s.AddComponent(component);
	     }},
	    {"script function",
	     [](CStruct& s)
	     {
		     auto* component = new CComponent;
		     component->name = kX;
		     component->SetType(ESymbolType::ScriptFunction);
		     s.AddComponent(component);
	     }},
	    {"nested",
	     [&](CStruct& s)
	     {
		     CStruct inner;
		     auto* component = new CComponent;
		     // The component sits one level down, so the nested writer's refusal has to reach the
		     // outer call.
		     component->SetType(ESymbolType::MemberFunction);
		     inner.AddComponent(component);
		     s.AddStructure(kY, &inner);
	     }},
	};
	for (const auto& [label, build] : cases)
	{
		SCOPED_TRACE(label);
		CStruct structure;
		// A member that can be written comes first. The result must still be 0, not the size of
		// the part before the component without a form.
		structure.AddInteger(kY, 1);
		build(structure);
		EXPECT_EQ(Script::WriteStructure(&structure, out.data(), static_cast<uint32_t>(out.size())), 0u);
		EXPECT_EQ(Script::GetEncodedSize(&structure, 256), 0u);
	}
}

TEST(StructEncoding, Callback)
{
	CStruct structure;
	CStruct inner;
	inner.AddInteger(kY, 2);
	structure.AddInteger(kX, 1);
	structure.AddStructure(kY, &inner);
	std::vector<uint32_t> seen;
	Bytes out(64);
	// The callback is also run for components of nested structures: kX once, then kY for the
	// structure and kY for the integer inside it.
	Script::WriteStructure(
	    &structure, out.data(), 64, 0,
	    [](const CComponent* component, void* user)
	    { static_cast<std::vector<uint32_t>*>(user)->push_back(component->name); },
	    &seen);
	EXPECT_EQ(seen, (std::vector<uint32_t>{kX, kY, kY}));
}

TEST(StructEncoding, TruncatedInputIsRefused)
{
	CTestSymbols symbols;
	AddNameTable(symbols, Script::kTwoByteNameTable, {kX, kY});
	for (const auto& fixture : Fixtures())
	{
		const Bytes bytes = Encode(*fixture);
		// Every proper prefix is tried, including the empty one. None may pass as a shorter
		// structure, since the outer end byte is the last byte of the encoding.
		for (size_t length = 0; length < bytes.size(); ++length)
		{
			CStruct decoded;
			// The structure is filled beforehand, so the check for an empty list below shows that
			// a failed read leaves neither old nor partly read members.
			decoded.AddInteger(kX, 1);
			Script::SEncodingError error;
			EXPECT_EQ(Script::ReadStructure(&decoded, bytes.data(), bytes.data() + length, &error), nullptr)
			    << "length " << length;
			EXPECT_EQ(decoded.GetHead(), nullptr);
			EXPECT_NE(error.what, nullptr);
			// An offset equal to the length is allowed: it means that the input ended where more
			// bytes were expected.
			EXPECT_LE(error.offset, length);
		}
	}
	const Bytes array = {0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
	for (size_t length = 0; length < array.size(); ++length)
	{
		CArray decoded;
		EXPECT_EQ(Script::ReadArray(&decoded, array.data(), array.data() + length), nullptr);
		EXPECT_EQ(decoded.GetSize(), 0u);
	}
	// A count the remaining bytes cannot hold is refused before anything is made.
	const Bytes huge = {0x0C, 0, 0, 0, 0, 0x0A, 0xFF, 0xFF, 0x00, 0x00};
	CStruct decoded;
	Script::SEncodingError error;
	EXPECT_EQ(Script::ReadStructure(&decoded, huge.data(), huge.data() + huge.size(), &error), nullptr);
	EXPECT_STREQ(error.what, "array count beyond the input");
	EXPECT_EQ(error.offset, 8u);
}

// `levels` structures, each the only component of the one above it.
Bytes NestedStructureBytes(int levels)
{
	Bytes bytes;
	// The top structure has no opening bytes, so there is one opening less than levels but one end
	// byte for each. Three levels give 2 * 5 + 3 = 13 bytes.
	for (int i = 1; i < levels; ++i)
		bytes.insert(bytes.end(), {0x0A, 0x11, 0x22, 0x33, 0x44});
	bytes.insert(bytes.end(), static_cast<size_t>(levels), 0x00);
	return bytes;
}

// A structure holding `levels` arrays, each the only element of the one above it.
Bytes NestedArrayBytes(int levels)
{
	Bytes bytes = {0x0C, 0x11, 0x22, 0x33, 0x44};
	// Each round adds an array of one array. The innermost is an integer array with count 0, and
	// the last byte ends the structure, so one level gives only the opening, that empty array and
	// the end.
	for (int i = 1; i < levels; ++i)
		bytes.insert(bytes.end(), {0x0C, 0x01, 0x00});
	bytes.insert(bytes.end(), {0x01, 0x00, 0x00, 0x00});
	return bytes;
}

// Builds the structure that encodes to the same bytes as NestedStructureBytes, since kX is written
// as 11 22 33 44. Ownership passes down the chain: freeing the top frees all levels.
std::unique_ptr<CStruct> NestedStructure(int levels)
{
	auto top = std::make_unique<CStruct>();
	CStruct* current = top.get();
	for (int i = 1; i < levels; ++i)
	{
		auto* inner = new CStruct;
		current->AddStructurePointer(kX, inner);
		current = inner;
	}
	return top;
}

TEST(StructEncoding, NestingLimit)
{
	const int limit = Script::kMaxEncodedDepth;
	CStruct decoded;
	EXPECT_TRUE(Decode(NestedStructureBytes(limit), &decoded));
	EXPECT_FALSE(Decode(NestedStructureBytes(limit + 1), &decoded));
	// Refusal deep inside must also discard the outer levels that had already been read.
	EXPECT_EQ(decoded.GetHead(), nullptr);
	// The top structure counts as the first level.
	EXPECT_TRUE(Decode(NestedArrayBytes(limit - 1), &decoded));
	Script::SEncodingError error;
	// With the top structure as the first level, this many arrays go one past the limit, while one
	// array less was accepted above.
	const Bytes deep = NestedArrayBytes(limit);
	EXPECT_EQ(Script::ReadStructure(&decoded, deep.data(), deep.data() + deep.size(), &error), nullptr);
	EXPECT_STREQ(error.what, "arrays nested too deeply");

	// The writers refuse what the reader would.
	Bytes out(4096);
	EXPECT_EQ(Encode(*NestedStructure(limit)), NestedStructureBytes(limit));
	const auto tooDeep = NestedStructure(limit + 1);
	EXPECT_EQ(Script::WriteStructure(tooDeep.get(), out.data(), 4096), 0u);
	Script::CStructStreamWriter writer;
	writer.InitForStructure(tooDeep.get(), out.data(), 4096);
	// One call with a slice as large as the buffer is enough, so the failure comes from the depth
	// and not from an unfinished run.
	writer.Write(4096);
	EXPECT_TRUE(writer.IsFailed());
}

// Runs the stream writer to its end in slices of `slice` bytes.
Bytes Stream(const CStruct* structure, uint32_t space, uint32_t slice, bool* failed)
{
	// One extra byte with a known value follows the space given to the writer; if it changes, the
	// writer went past its limit.
	Bytes out(space + 1, 0xEE);
	Script::CStructStreamWriter writer;
	writer.InitForStructure(structure, out.data(), space);
	uint32_t total = 0;
	// The guard bounds the number of calls, so a writer that stopped making progress fails the
	// check below instead of hanging the test.
	for (int guard = 0; !writer.IsFinished() && guard < 1 << 20; ++guard)
		total += writer.Write(slice);
	EXPECT_TRUE(writer.IsFinished());
	EXPECT_EQ(total, writer.GetBytesWritten());
	EXPECT_EQ(out[space], 0xEE) << "written past the buffer";
	*failed = writer.IsFailed();
	out.resize(writer.GetBytesWritten());
	return out;
}

TEST(StructStreamWriter, MatchesOneShotForEverySlice)
{
	CTestSymbols symbols;
	AddNameTable(symbols, Script::kOneByteNameTable, {kX, 3});
	for (const auto& fixture : Fixtures())
	{
		const Bytes expected = Encode(*fixture);
		// Slice 0 must still advance, and the largest slice is more than the whole encoding. In
		// between, the writer has to be able to stop and resume at any byte, including inside a
		// name, number or text.
		for (uint32_t slice = 0; slice <= expected.size() + 1; ++slice)
		{
			// Starts with the opposite of the expected value, so the check would fail if Stream
			// did not set it.
			bool failed = true;
			EXPECT_EQ(Stream(fixture.get(), 4096, slice, &failed), expected) << "slice " << slice;
			EXPECT_FALSE(failed);
		}
	}
}

TEST(StructStreamWriter, FailsWhereOneShotFails)
{
	CTestSymbols symbols;
	AddNameTable(symbols, Script::kOneByteNameTable, {kX, 3});
	for (const auto& fixture : Fixtures())
	{
		const uint32_t size = static_cast<uint32_t>(Encode(*fixture).size());
		// The range goes past the encoded size because the room is checked for the longest name
		// form: with names written as indexes, a space slightly larger than the result can still
		// be refused.
		for (uint32_t space = 0; space <= size + 8; ++space)
		{
			// The additional byte keeps the pointer valid when space is 0, so that case tests the
			// lack of room and not a null buffer.
			Bytes out(space + 1);
			const uint32_t oneShot = Script::WriteStructure(fixture.get(), out.data(), space);
			bool failed = false;
			const Bytes streamed = Stream(fixture.get(), space, 7, &failed);
			EXPECT_EQ(failed, oneShot == 0) << "space " << space;
			if (oneShot != 0)
			{
				EXPECT_EQ(streamed.size(), oneShot);
			}
		}
	}
}

TEST(StructStreamWriter, Lifecycle)
{
	Script::CStructStreamWriter writer;
	// A writer that was not started counts as finished without failure, so a loop that writes
	// until finished ends at once.
	EXPECT_TRUE(writer.IsFinished());
	EXPECT_FALSE(writer.IsFailed());
	EXPECT_EQ(writer.Write(100), 0u);

	CStruct structure;
	structure.AddString(kX, "a text long enough for several slices");
	Bytes out(128);
	// A null buffer is refused at the start, before any write. The next call shows that starting
	// again clears the failure.
	writer.InitForStructure(&structure, nullptr, 128);
	EXPECT_TRUE(writer.IsFailed());
	writer.InitForStructure(&structure, out.data(), 128);
	EXPECT_FALSE(writer.IsFinished());
	// A slice of 0 still makes progress.
	EXPECT_GT(writer.Write(0), 0u);
	writer.Reset();
	EXPECT_TRUE(writer.IsFinished());
	EXPECT_EQ(writer.GetBytesWritten(), 0u);

	// Resetting halfway through a nested structure releases the nested writer.
	CStruct outer;
	outer.AddStructure(kY, &structure);
	writer.InitForStructure(&outer, out.data(), 128);
	// The code and name of the nested structure take 5 bytes, so the writer stops after it has
	// entered that structure and holds a nested writer.
	writer.Write(8);
	EXPECT_FALSE(writer.IsFinished());
	// Starting again without a reset must drop the unfinished run completely; the final size
	// matches a fresh encoding of this structure.
	writer.InitForStructure(&structure, out.data(), 128);
	while (!writer.IsFinished())
		writer.Write(3);
	EXPECT_FALSE(writer.IsFailed());
	EXPECT_EQ(writer.GetBytesWritten(), Encode(structure).size());
}

} // namespace StructEncodingTests
