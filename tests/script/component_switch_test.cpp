// Raw-pointer type switches and the conversion of packed components, structures and arrays.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "gel/scripting/loading/component_switch.h"
#include "struct_test_util.h"

namespace ComponentSwitchTests
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CPackedComponent;
using Script::CStruct;
using Script::EPackedResult;
using Script::ESymbolType;

// Writes big-endian packed data at given offsets, as the console tools stored it.
class CImage
{
public:
	// Writes may come in any order: the image grows to cover each one, and bytes nobody writes
	// stay zero.
	CImage& U8(size_t at, uint8_t value)
	{
		Grow(at + 1);
		m_bytes[at] = value;
		return *this;
	}
	CImage& U16(size_t at, uint16_t value)
	{
		// High byte first whatever the host's order, so 0x0102 is stored as 01 02.
		U8(at, static_cast<uint8_t>(value >> 8));
		return U8(at + 1, static_cast<uint8_t>(value));
	}
	CImage& U32(size_t at, uint32_t value)
	{
		// The shifts run 24, 16, 8, 0: 0x01020304 lands as 01 02 03 04 from `at` upwards.
		for (int i = 0; i < 4; ++i)
			U8(at + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
		return *this;
	}
	// Stores the float's bit pattern like any other word; 1.0f goes in as 3F 80 00 00.
	CImage& F32(size_t at, float value) { return U32(at, std::bit_cast<uint32_t>(value)); }
	// A packed structure header whose first component is at `head`.
	CImage& Struct(size_t at, uint32_t head) { return U32(at + 4, head); }
	// A packed component; the stored type byte holds the marker in bit 7.
	CImage& Component(size_t at, ESymbolType type, uint32_t name, uint32_t value, uint32_t next, bool marker = false,
	                  uint16_t size = 0)
	{
		// The console layout has the type in the low bits and the marker in bit 7, while the
		// converted byte has the type shifted up by one and the marker in bit 0. A marked integer
		// is thus 0x81 here and 0x03 after the swap.
		U8(at + 1, static_cast<uint8_t>(static_cast<uint8_t>(type) | (marker ? 0x80 : 0)));
		U16(at + 2, size);
		U32(at + 4, name);
		U32(at + 8, value);
		return U32(at + 12, next);
	}
	// Pads with zeros up to `size`. It cannot cut an image, so the cases that need a short one
	// build it short.
	CImage& Size(size_t size)
	{
		Grow(size);
		return *this;
	}

	std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
	void Grow(size_t size)
	{
		if (m_bytes.size() < size)
			m_bytes.resize(size, 0);
	}
	std::vector<uint8_t> m_bytes;
};

// Reads in the host's byte order, which is how a converted word must look. The copy allows
// unaligned offsets; the caller must keep `at` + 4 within the bytes.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
	uint32_t word = 0;
	std::memcpy(&word, bytes.data() + at, 4);
	return word;
}

float Float(const std::vector<uint8_t>& bytes, size_t at) { return std::bit_cast<float>(Word(bytes, at)); }

TEST(ComponentSwitch, RawPointerTypes)
{
	struct SCase
	{
		// All three are whole type bytes, marker bit included, so the cases also prove that the
		// conversions keep the marker.
		uint8_t before;
		uint8_t toRaw;
		uint8_t fromRaw;
	};
	// The type is the byte shifted right by one: 0x15 is type 10 with the marker, and its borrowed
	// form 0x29 is type 20 with the marker. Arrays go from 12 (0x18) to 21 (0x2A).
	const SCase cases[] = {
	    {0x15, 0x29, 0x15}, // structure with the marker
	    {0x14, 0x28, 0x14}, // structure
	    {0x18, 0x2A, 0x18}, // array
	    {0x29, 0x29, 0x15}, // borrowed structure stays borrowed under ToRawPointerType
	    {0x2B, 0x2B, 0x19}, // borrowed array with the marker
	    {0x02, 0x02, 0x02}, // integer
	    {0x06, 0x06, 0x06}, // string
	    {0x0D, 0x0D, 0x0D}, // vector with the marker
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.before);
		CComponent component;
		component.typeByte = test.before;
		EXPECT_EQ(component.IsRawPointer(), test.before >> 1 == 20 || test.before >> 1 == 21);
		component.ToRawPointerType();
		EXPECT_EQ(component.typeByte, test.toRaw);
		// The first conversion changed the byte, so it is set again to test the way back from the
		// same start.
		component.typeByte = test.before;
		component.FromRawPointerType();
		EXPECT_EQ(component.typeByte, test.fromRaw);
	}
}

TEST(ComponentSwitch, StoringABorrowedResultMakesADeepCopy)
{
	// A parameter structure reached by name is pushed as a raw pointer ...
	CStruct parameters;
	parameters.AddStructure("inner"_crc, nullptr);
	parameters.GetRequiredStructure("inner"_crc)->AddString("s"_crc, "text");
	// `parameters` owns this structure throughout; `result` only points at it.
	CStruct* shared = parameters.GetRequiredStructure("inner"_crc);
	CComponent result;
	result.SetType(ESymbolType::Structure);
	result.value = Script::UValue::FromPointer(shared);
	result.ToRawPointerType();

	// ... and stored: owned type for the copy, raw again, then the result is cleared.
	CComponent destination;
	ASSERT_TRUE(result.IsRawPointer());
	// The copy is made under the owned type, so that the destination gets a structure of its own
	// and not the same pointer.
	result.FromRawPointerType();
	Script::CopyComponent(&destination, &result, false, false);
	// Must come before ClearValue: a raw pointer does not own its target, and clearing `result` as
	// an owned structure would release what `parameters` still holds.
	result.ToRawPointerType();
	result.ClearValue();

	EXPECT_EQ(destination.GetType(), ESymbolType::Structure);
	ASSERT_NE(destination.value.structure, shared);
	EXPECT_STREQ(destination.value.structure->GetRequiredString("s"_crc), "text");
	EXPECT_STREQ(shared->GetRequiredString("s"_crc), "text");
	EXPECT_EQ(parameters.GetRequiredStructure("inner"_crc), shared);
	// The deep copy belongs to `destination` alone and is released here.
	destination.ClearValue();
}

TEST(ComponentSwitch, SwapPackedComponent)
{
	struct SCase
	{
		uint8_t stored;
		uint8_t converted;
	};
	// 0x8A is type 10 with the marker in bit 7, giving 10 * 2 + 1 = 0x15; 0x0C is type 12 without
	// it, giving 0x18.
	const SCase cases[] = {{0x8A, 0x15}, {0x0C, 0x18}, {0x01, 0x02}, {0x81, 0x03}};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.stored);
		CImage image;
		image.Component(0, ESymbolType::Integer, "name"_crc, 0x01020304, 0, false, 0x0102);
		// Replaces the type byte written by Component, which would have been a plain integer's.
		image.U8(1, test.stored);
		const ESymbolType type = static_cast<ESymbolType>(test.converted >> 1);
		// The value of a structure or array is an offset that the swap follows. 0x01020304 would
		// lead out of the image, so it becomes 16, where sixteen zero bytes read as an empty one.
		if (type == ESymbolType::Structure || type == ESymbolType::Array)
			image.U32(8, 16).Size(32); // an empty structure or array follows
		std::vector<uint8_t>& bytes = image.Bytes();
		ASSERT_EQ(CPackedComponent::SwapPacked(bytes, 0), EPackedResult::Ok);
		EXPECT_EQ(bytes[1], test.converted);
		uint16_t size = 0;
		std::memcpy(&size, bytes.data() + 2, 2);
		EXPECT_EQ(size, 0x0102);
		EXPECT_EQ(Word(bytes, 4), "name"_crc);
		// Starts at a value the image does not hold, so that the zero below must have been written
		// by the call.
		uint32_t next = 99;
		ASSERT_EQ(CPackedComponent::GetNextPacked(bytes, 0, &next), EPackedResult::Ok);
		EXPECT_EQ(next, 0u);
	}
}

TEST(ComponentSwitch, SwapPackedStructure)
{
	// {i = 5, w = "AB", p = (1, 2), v = (1, 2, 3), s = {f = 0.5}, a = [7, 8, 9]}
	CImage image;
	// Headers take 8 bytes and components 16, so "i" fills 8 to 24 and the next component starts
	// there. Payload offsets and links count from the start of the image.
	image.Struct(0, 8);
	image.Component(8, ESymbolType::Integer, "i"_crc, 5, 24);
	image.Component(24, ESymbolType::LocalString, "w"_crc, 40, 48, true);
	image.U16(40, 'A').U16(42, 'B').U16(44, 0);
	// The payload at 64 begins with a word that is left zero; the two floats follow at 68 and 72.
	// The vector below is laid out the same way with three.
	image.Component(48, ESymbolType::Pair, "p"_crc, 64, 76);
	image.F32(68, 1).F32(72, 2);
	image.Component(76, ESymbolType::Vector, "v"_crc, 92, 108);
	image.F32(96, 1).F32(100, 2).F32(104, 3);
	image.Component(108, ESymbolType::Structure, "s"_crc, 124, 148);
	image.Struct(124, 132);
	image.Component(132, ESymbolType::Float, "f"_crc, std::bit_cast<uint32_t>(0.5f), 0);
	// In the array header at 164 the item type is at byte 2, the count at 4 and the offset of the
	// items at 8.
	image.Component(148, ESymbolType::Array, "a"_crc, 164, 0);
	image.U8(166, static_cast<uint8_t>(ESymbolType::Integer)).U32(168, 3).U32(172, 176);
	image.U32(176, 7).U32(180, 8).U32(184, 9);
	std::vector<uint8_t>& bytes = image.Bytes();

	ASSERT_EQ(Script::SwapPackedStructure(bytes, 0), EPackedResult::Ok);
	EXPECT_EQ(Word(bytes, 4), 8u);
	EXPECT_EQ(Word(bytes, 8 + 8), 5u);
	EXPECT_EQ(bytes[24 + 1], 0x09); // local string with the marker
	// Each two-byte character is swapped by itself, up to and including the terminating zero; the
	// padding up to 48 is not looked at.
	const std::vector<uint8_t> wide(bytes.begin() + 40, bytes.begin() + 46);
	EXPECT_EQ(wide, (std::vector<uint8_t>{'A', 0, 'B', 0, 0, 0}));
	EXPECT_EQ(Float(bytes, 68), 1.0f);
	EXPECT_EQ(Float(bytes, 72), 2.0f);
	EXPECT_EQ(Float(bytes, 104), 3.0f);
	EXPECT_EQ(Word(bytes, 128), 132u);
	EXPECT_EQ(Float(bytes, 132 + 8), 0.5f);
	EXPECT_EQ(Word(bytes, 168), 3u);
	EXPECT_EQ(Word(bytes, 176), 7u);
	EXPECT_EQ(Word(bytes, 184), 9u);
}

TEST(ComponentSwitch, SwapPackedArraysAndValues)
{
	CImage single;
	// With a count of one, the word at 8 leads straight to the string: the image ends at 13, so a
	// four-byte table entry at 12 would not fit.
	single.U8(2, static_cast<uint8_t>(ESymbolType::String)).U32(4, 1).U32(8, 12);
	single.U8(12, 'x');
	std::vector<uint8_t>& one = single.Bytes();
	ASSERT_EQ(Script::SwapPackedArray(one, 0), EPackedResult::Ok);
	EXPECT_EQ(Word(one, 4), 1u);
	EXPECT_EQ(Word(one, 8), 12u);
	EXPECT_EQ(one[12], 'x');

	CImage empty;
	empty.U8(2, static_cast<uint8_t>(ESymbolType::Integer)).U32(4, 0).U32(8, 0);
	EXPECT_EQ(Script::SwapPackedArray(empty.Bytes(), 0), EPackedResult::Ok);

	// A script payload's header words only when asked.
	CImage script;
	script.U32(0, 4).U32(4, 0x11223344).U32(8, 10).U32(12, 10).U8(16, 0xAB);
	// The swap works in place, so the first run gets a copy and the second still finds big-endian
	// words.
	std::vector<uint8_t> headersLeft = script.Bytes();
	ASSERT_EQ(Script::SwapPackedValue(headersLeft, 0, ESymbolType::Script, false), EPackedResult::Ok);
	EXPECT_EQ(Word(headersLeft, 0), 4u);
	// The size word is converted either way, but the word after it still starts with its high byte
	// 0x11.
	EXPECT_EQ(headersLeft[4], 0x11);
	std::vector<uint8_t>& swapped = script.Bytes();
	ASSERT_EQ(Script::SwapPackedValue(swapped, 0, ESymbolType::Script, true), EPackedResult::Ok);
	EXPECT_EQ(Word(swapped, 4), 0x11223344u);
	EXPECT_EQ(swapped[16], 0xAB);
}

TEST(ComponentSwitch, EmptyStructureConvertsNoComponent)
{
	CImage image;
	image.Struct(0, 0).Component(8, ESymbolType::Integer, 1, 2, 0);
	std::vector<uint8_t>& bytes = image.Bytes();
	// A head of 0 means no component, so the bytes behind the header must stay exactly as they
	// were, although they would read as a valid integer component.
	const std::vector<uint8_t> component(bytes.begin() + 8, bytes.end());
	ASSERT_EQ(Script::SwapPackedStructure(bytes, 0), EPackedResult::Ok);
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), component);
}

TEST(ComponentSwitch, BadImagesAreRefused)
{
	struct SCase
	{
		const char* label;
		CImage image;
		EPackedResult expected;
	};
	std::vector<SCase> cases;
	cases.push_back({"header past the end", CImage().Size(6), EPackedResult::OutOfBounds});
	cases.push_back({"head past the end", CImage().Struct(0, 100).Size(8), EPackedResult::OutOfBounds});
	// A component at 8 needs bytes up to 24 and the image has 20.
	cases.push_back({"component cut short", CImage().Struct(0, 8).Size(20), EPackedResult::OutOfBounds});
	// Links must lead forwards; a component at 8 whose next is 8 would otherwise be walked
	// forever.
	cases.push_back({"next links to itself", CImage().Struct(0, 8).Component(8, ESymbolType::Integer, 1, 2, 8),
	                 EPackedResult::BackwardLink});
	cases.push_back({"payload past the end", CImage().Struct(0, 8).Component(8, ESymbolType::Vector, 1, 20, 0),
	                 EPackedResult::OutOfBounds});
	cases.push_back({"unterminated local string",
	                 CImage().Struct(0, 8).Component(8, ESymbolType::LocalString, 1, 24, 0).U16(24, 'A').U16(26, 'B'),
	                 EPackedResult::OutOfBounds});
	// 0x40000000 items of four bytes make 0x100000000, which is 0 in 32 bits. A check in that
	// width would take the table for an empty one that fits.
	cases.push_back(
	    {"array table past the end",
	     CImage().Struct(0, 8).Component(8, ESymbolType::Array, 1, 24, 0).U8(26, 1).U32(28, 0x40000000).U32(32, 36),
	     EPackedResult::OutOfBounds});
	// Its header is converted a second time and then points outside the image.
	cases.push_back({"a structure that holds itself",
	                 CImage().Struct(0, 8).Component(8, ESymbolType::Structure, 1, 0, 0), EPackedResult::OutOfBounds});
	// Four pairs at 8, 24, 40 and 56 all name the payload at 72. Swapping the same floats twice
	// would put them back in file order, hence a result of its own.
	CImage shared;
	shared.Struct(0, 8);
	for (uint32_t at = 8; at <= 56; at += 16)
		shared.Component(at, ESymbolType::Pair, at, 72, at < 56 ? at + 16 : 0);
	shared.F32(76, 1).F32(80, 2);
	cases.push_back({"values that share one payload", shared, EPackedResult::Overlap});
	CImage deep;
	// Each level takes 24 bytes, a header and one structure component that leads to the next
	// level. The empty header behind the last one keeps every offset inside the image, so that
	// depth is the sole reason to refuse it.
	const int levels = Script::kMaxPackedDepth + 2;
	for (int level = 0; level < levels; ++level)
	{
		const uint32_t at = static_cast<uint32_t>(level * 24);
		deep.Struct(at, at + 8).Component(at + 8, ESymbolType::Structure, 1, at + 24, 0);
	}
	deep.Struct(static_cast<size_t>(levels) * 24, 0);
	cases.push_back({"nested too deeply", deep, EPackedResult::TooDeep});

	for (SCase& test : cases)
	{
		SCOPED_TRACE(test.label);
		EXPECT_EQ(Script::SwapPackedStructure(test.image.Bytes(), 0), test.expected);
		EXPECT_NE(Script::DescribePackedResult(test.expected), nullptr);
	}
	uint32_t next = 0;
	std::vector<uint8_t> small(8);
	EXPECT_EQ(CPackedComponent::GetNextPacked(small, 0, &next), EPackedResult::OutOfBounds);
	// 0xFFFFFFF0 plus the component's 16 bytes is 0 in 32 bits, so the bounds check must not wrap.
	EXPECT_EQ(CPackedComponent::SwapPacked(small, 0xFFFFFFF0u), EPackedResult::OutOfBounds);
}

} // namespace ComponentSwitchTests
