/*
 * Feeds hand-built big-endian images to a bounds-checked reader, to table-driven record decoding
 * and to a sample format built on both. The path under test runs from a stored word to a checked
 * offset, then to a view of the bytes it names, and finally to nested records. Most cases alter
 * one thing and compare the whole error: kind, names, position, expected and actual value. An
 * error object keeps its first fault, so a case that expects a particular fault starts with a
 * fresh one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "core/swap_map.h"
#include "sample_image.h"
#include "seed_files.h"

namespace ImageReaderTests
{

using Core::EImageFault;
using Core::EOffsetNone;
using Bytes = std::vector<uint8_t>;

// The fault an operation should leave; None for none.
struct SFault
{
	EImageFault fault = EImageFault::None;
	const char* what = "";
	// Null when the fault concerns a whole record or block and not one named field of it.
	const char* field = nullptr;
	// Image position of the stored word or record that caused the fault. For a bad offset this is
	// where the offset was read, not where it leads.
	size_t at = 0;
	// The unit follows the fault: positions for an offset past the end, bytes for data past the
	// end, records for an array, and the required alignment for a misaligned offset.
	uint64_t expected = 0;
	uint64_t got = 0;
};

void ExpectFault(const Core::SImageError& error, const SFault& want)
{
	EXPECT_EQ(error.fault, want.fault) << error.Describe();
	// Without a fault the remaining members carry no meaning, so they are not compared.
	if (want.fault == EImageFault::None)
		return;
	EXPECT_STREQ(error.what, want.what);
	// EXPECT_STREQ treats null and an empty string as different; mapping null to empty makes both
	// mean that no field is named.
	EXPECT_STREQ(error.field != nullptr ? error.field : "", want.field != nullptr ? want.field : "");
	EXPECT_EQ(error.at, want.at);
	EXPECT_EQ(error.expected, want.expected);
	EXPECT_EQ(error.got, want.got);
}

TEST(ImageReader, OffsetWordsAreCheckedByTheirRule)
{
	// Each case places one word at `base` and reads it under one rule. `none` and `target`
	// describe an accepted offset, while `fault` describes a refusal.
	struct SCase
	{
		const char* name;
		size_t base; // the word lies here, read through a reader rebased here
		uint32_t stored;
		Core::SOffsetRule rule;
		bool none;
		size_t target;
		SFault fault;
	};
	constexpr size_t kSize = 64;
	auto refusal = [](EImageFault fault, size_t at, uint64_t expected, uint64_t got)
	{ return SFault{fault, "link", nullptr, at, expected, got}; };
	// Targets are the base plus the stored value: 16 + 40 gives 56, and 16 + 49 gives 65, one past
	// the allowed 64. The sum must be wider than 32 bits: 8 + 0xFFFFFFFF is 0x100000007, which
	// would wrap to 7 and look valid. Alignment is tested on the sum too, so 12 from base 4 passes
	// as 16, while 8 from base 16 fails as 24.
	const SCase cases[] = {
	    {"from the image start", 0, 40, {}, false, 40, {}},
	    {"to the image end", 0, 64, {}, false, 64, {}},
	    {"one past the end", 0, 65, {}, false, 0, refusal(EImageFault::OffsetPastEnd, 0, kSize, 65)},
	    {"from a rebased reader", 16, 40, {}, false, 56, {}},
	    {"past the end from the base", 16, 49, {}, false, 0, refusal(EImageFault::OffsetPastEnd, 16, 64, 65)},
	    {"0 is none when the rule says so", 8, 0, {EOffsetNone::Zero, 1}, true, 0, {}},
	    {"0 is the base otherwise", 8, 0, {EOffsetNone::AllOnes, 1}, false, 8, {}},
	    {"all ones is none when the rule says so", 8, 0xFFFFFFFF, {EOffsetNone::AllOnes, 1}, true, 0, {}},
	    {"all ones is an offset otherwise",
	     8,
	     0xFFFFFFFF,
	     {EOffsetNone::Zero, 1},
	     false,
	     0,
	     refusal(EImageFault::OffsetPastEnd, 8, kSize, 0x100000007)},
	    {"aligned", 16, 16, {EOffsetNone::Never, 16}, false, 32, {}},
	    {"alignment is of the image position", 4, 12, {EOffsetNone::Never, 16}, false, 16, {}},
	    {"misaligned", 16, 8, {EOffsetNone::Never, 16}, false, 0, refusal(EImageFault::Misaligned, 16, 16, 24)},
	    {"a none value needs no alignment", 4, 0, {EOffsetNone::Zero, 16}, true, 0, {}},
	    {"a word cut short", 62, 0, {}, false, 0, refusal(EImageFault::Truncated, 62, 4, 2)},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The filler is not zero, so a word read from the wrong place gives a huge offset and
		// fails instead of passing as 0.
		Bytes bytes(kSize, 0xAA);
		// Writes the word with its highest byte first and stops at the image end; at base 62 only
		// two of the four bytes exist, which makes the truncated case.
		for (size_t i = 0; i < 4 && c.base + i < kSize; ++i)
			bytes[c.base + i] = static_cast<uint8_t>(c.stored >> (24 - 8 * i));
		Core::CByteReader image(bytes);
		image.Skip(c.base);
		// Rebased makes stored offsets count from this reader's start, while targets and error
		// positions remain positions in the whole image.
		Core::CByteReader reader = image.SubReader(kSize - c.base).Rebased();
		Core::SImageError error;
		const Core::SImageOffset offset = reader.ReadOffsetBE(c.rule, error, "link");
		ExpectFault(error, c.fault);
		EXPECT_EQ(reader.Failed(), c.fault.fault != EImageFault::None);
		// A refused offset also reads as none, so a caller that carries on is not given a usable
		// target.
		EXPECT_EQ(offset.IsNone(), c.none || c.fault.fault != EImageFault::None);
		// The origin is recorded even for none and refused offsets, because a later error about
		// missing data has to point at it.
		EXPECT_EQ(offset.storedAt, c.base);
		if (!offset.IsNone())
		{
			EXPECT_EQ(offset.target, c.target);
		}
	}
}

TEST(ImageReader, ResolvedBytesMustLieInTheImage)
{
	enum class EOp
	{
		Bytes,  // `size` bytes
		Array,  // `count` records of `stride` bytes
		String, // a NUL-terminated string
	};
	struct SCase
	{
		const char* name;
		EOp op;
		Core::SImageOffset offset;
		size_t count;
		size_t stride;
		SFault fault;
		std::string_view text; // what a string reads
	};
	// 'a' to 'z' over and over, with NULs at 30 and 40.
	constexpr size_t kSize = 64;
	Bytes bytes(kSize);
	// The alphabet restarts at byte 26, so the string there reads abcd up to the NUL at 30.
	for (size_t i = 0; i < kSize; ++i)
		bytes[i] = static_cast<uint8_t>('a' + i % 26);
	bytes[30] = 0;
	bytes[40] = 0;
	constexpr size_t kWord = 8; // where the offsets were read, for the errors
	const Core::SImageOffset none{0, kWord, true};
	auto at = [](size_t target) { return Core::SImageOffset{target, kWord, false}; };
	auto refusal = [](EImageFault fault, uint64_t expected, uint64_t got)
	{ return SFault{fault, "data", nullptr, kWord, expected, got}; };
	// With a 64-bit size_t this is 2^60 + 1, and 16 times that wraps to 16. From byte 4 those 16
	// bytes would fit, so a check on the product would accept the array; the count has to be
	// compared with the records that fit.
	constexpr size_t kWraps = SIZE_MAX / 16 + 2; // 16 times this is 16 in size_t arithmetic
	// From byte 4 there are 60 bytes left: three records of 20 fill them exactly, and only three
	// of 16 fit. A position equal to the image end is valid for zero bytes, but a string there
	// fails because it has no room for its NUL. For an unterminated string the expected value is
	// the number of bytes searched, 64 - 41 = 23.
	const SCase cases[] = {
	    {"bytes that end at the end", EOp::Bytes, at(60), 4, 1, {}, {}},
	    {"nothing at the end", EOp::Bytes, at(64), 0, 1, {}, {}},
	    {"bytes one past the end", EOp::Bytes, at(60), 5, 1, refusal(EImageFault::DataPastEnd, 4, 5), {}},
	    {"a size that would wrap", EOp::Bytes, at(1), SIZE_MAX, 1, refusal(EImageFault::DataPastEnd, 63, SIZE_MAX), {}},
	    {"an offset from a larger image", EOp::Bytes, at(65), 0, 1, refusal(EImageFault::OffsetPastEnd, 64, 65), {}},
	    {"records that end at the end", EOp::Array, at(4), 3, 20, {}, {}},
	    {"one record too many", EOp::Array, at(4), 4, 16, refusal(EImageFault::ArrayPastEnd, 3, 4), {}},
	    {"a count whose byte count wraps",
	     EOp::Array,
	     at(4),
	     kWraps,
	     16,
	     refusal(EImageFault::ArrayPastEnd, 3, kWraps),
	     {}},
	    {"no records at the end", EOp::Array, at(64), 0, 16, {}, {}},
	    {"nothing asked of none", EOp::Bytes, none, 0, 1, {}, {}},
	    {"bytes asked of none", EOp::Bytes, none, 8, 1, refusal(EImageFault::MissingData, 0, 8), {}},
	    {"records asked of none", EOp::Array, none, 2, 24, refusal(EImageFault::MissingData, 0, 2), {}},
	    {"a string", EOp::String, at(26), 0, 0, {}, "abcd"},
	    {"an empty string", EOp::String, at(40), 0, 0, {}, ""},
	    {"a none string is empty", EOp::String, none, 0, 0, {}, ""},
	    {"a string that runs to the end", EOp::String, at(41), 0, 0, refusal(EImageFault::Unterminated, 23, 0), {}},
	    {"a string at the end", EOp::String, at(64), 0, 0, refusal(EImageFault::Unterminated, 0, 0), {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The reader's own cursor and failure play no part.
		Core::CByteReader image(bytes);
		// Moves to the end and reads once more, leaving the reader failed with nothing remaining.
		// Resolving must depend only on the offset and the image.
		image.Seek(kSize);
		image.ReadU8();
		Core::SImageError error;
		if (c.op == EOp::String)
		{
			const std::string_view text = image.ResolveString(c.offset, error, "data");
			ExpectFault(error, c.fault);
			EXPECT_EQ(text, c.text);
			if (!c.offset.IsNone() && c.fault.fault == EImageFault::None)
			{
				// The text is a view into the image and not a copy, so it is valid only as long as
				// the bytes are.
				EXPECT_EQ(reinterpret_cast<const uint8_t*>(text.data()), bytes.data() + c.offset.target);
			}
			continue;
		}
		const Core::CByteReader view = c.op == EOp::Bytes
		                                   ? image.Resolve(c.offset, c.count, error, "data")
		                                   : image.ResolveArray(c.offset, c.count, c.stride, error, "data");
		ExpectFault(error, c.fault);
		const bool refused = c.fault.fault != EImageFault::None;
		EXPECT_EQ(view.Failed(), refused);
		// Even a refused or empty view knows the size of the whole image, so it can still serve to
		// resolve offsets.
		EXPECT_EQ(view.ImageSize(), kSize);
		if (refused || c.offset.IsNone())
		{
			EXPECT_EQ(view.Size(), 0u);
			continue;
		}
		// The product cannot wrap here, since the case with the oversized count was refused and
		// has already left the loop.
		EXPECT_EQ(view.Size(), c.count * c.stride);
		EXPECT_EQ(view.ImagePosition(), c.offset.target);
		if (view.Size() != 0)
		{
			EXPECT_EQ(view.RemainingBytes().data(), bytes.data() + c.offset.target);
		}
	}
}

// Words of a small image, big-endian, at the positions given.
Bytes MakeImage(size_t size, std::initializer_list<std::pair<size_t, uint32_t>> words)
{
	// Zero filling also supplies the NUL after any single character that a test writes later.
	Bytes bytes(size, 0);
	for (const auto& [at, value] : words)
		SampleImage::Put32(bytes, at, value);
	return bytes;
}

TEST(ImageReader, HandedOutReadersKeepTheImageAndTheBase)
{
	// 0: offset of a 16-byte header (at 8). The header's offsets count from it: 8: records at +24 (32), 12: two
	// records. Record (8 bytes): a value, then an offset of a string: from the header in the first record, from the
	// record itself in the second.
	Bytes bytes = MakeImage(64, {{0, 8}, {8, 24}, {12, 2}, {32, 0x11}, {36, 40}, {40, 0x22}, {44, 12}});
	// The first name lies at 8 + 40 = 48, counted from the header, and the second at 40 + 12 = 52,
	// counted from its own record.
	bytes[48] = 'h';
	bytes[52] = 'r';
	Core::CByteReader image(bytes);
	Core::SImageError error;
	const Core::SImageOffset headerAt = image.ReadOffsetBE({}, error, "header");
	Core::CByteReader header = image.Resolve(headerAt, 16, error, "header").Rebased();
	const Core::SImageOffset recordsAt = header.ReadOffsetBE({}, error, "records");
	const uint32_t count = header.ReadU32BE();
	EXPECT_EQ(recordsAt.target, 32u);
	EXPECT_EQ(recordsAt.storedAt, 8u);

	// The header view ends at byte 24 and the records start at 32. Resolving is bounded by the
	// image and not by the view, so this must succeed.
	Core::CByteReader records = header.ResolveArray(recordsAt, count, 8, error, "records");
	// Each SubReader call takes 8 bytes from `records` and moves it on, so the calls must follow
	// record order. This one is not rebased and keeps the header's base.
	Core::CByteReader first = records.SubReader(8);
	EXPECT_EQ(first.ImagePosition(), 32u);
	EXPECT_EQ(first.ReadU32BE(), 0x11u);
	const Core::SImageOffset fromHeader = first.ReadOffsetBE({}, error, "name");
	EXPECT_EQ(fromHeader.target, 48u);
	EXPECT_EQ(fromHeader.storedAt, 36u);
	EXPECT_EQ(records.ResolveString(fromHeader, error, "name"), "h");

	// Without Rebased the stored 12 would count from the header and give 20 instead of 52.
	Core::CByteReader second = records.SubReader(8).Rebased();
	EXPECT_EQ(second.ReadU32BE(), 0x22u);
	const Core::SImageOffset fromRecord = second.ReadOffsetBE({}, error, "name");
	EXPECT_EQ(fromRecord.target, 52u);
	EXPECT_EQ(second.ResolveString(fromRecord, error, "name"), "r");
	// One check covers every step above because they share the error, which holds on to the first
	// fault.
	EXPECT_FALSE(error.Failed()) << error.Describe();

	// A third record is not in the array, though the image goes on.
	const size_t before = records.ImagePosition();
	const Core::CByteReader third = records.SubReader(8);
	EXPECT_TRUE(third.Failed());
	EXPECT_EQ(third.ImagePosition(), before);
	EXPECT_TRUE(records.Failed());
	EXPECT_EQ(records.ImagePosition(), before);
}

// Destination with a member for each kind of field the map can decode, single and as an array.
// Member order and padding need not match the stored record, since the table gives each byte
// position.
struct SEveryKind
{
	uint32_t word = 0;
	uint16_t half = 0;
	uint8_t byte = 0;
	float scale = 0;
	float box[2] = {};
	uint16_t pair[2] = {};
	Core::SImageOffset link;
	Core::SImageOffset links[2];
	// No table entry names this member, so its value must survive a decode.
	uint32_t untouched = 0xDEADBEEF;
};

// Positions are bytes within the stored record and are deliberately unaligned, such as a 32-bit
// word at byte 1. Arrays take their length from the member: `box` covers bytes 12 to 19. The two
// offset fields use different none rules, so the same stored word means different things in each.
constexpr Core::SSwapField<SEveryKind> kEveryKindFields[] = {
    Core::Field<&SEveryKind::word>(1),
    Core::Field<&SEveryKind::half>(5),
    Core::Field<&SEveryKind::byte>(7),
    Core::Field<&SEveryKind::scale>(8),
    Core::Field<&SEveryKind::box>(12),
    Core::Field<&SEveryKind::pair>(20),
    Core::Field<&SEveryKind::link>(24, {EOffsetNone::AllOnes, 1}, "link"),
    Core::Field<&SEveryKind::links>(28, {EOffsetNone::Zero, 4}, "links"),
};
// Byte 0 and bytes 36 to 39 are named by no field.
constexpr Core::CSwapMap<SEveryKind> kEveryKindMap("every kind", 40, kEveryKindFields);

// The record at byte 4 of a 64-byte image, then two bytes of a next record.
constexpr size_t kRecordAt = 4;
// Gives 46 bytes: 4 before the record, 40 for the record and 2 left over, too few for another one.
Bytes EveryKindImage()
{
	Bytes bytes = MakeImage(kRecordAt + 40 + 2, {{kRecordAt + 8, std::bit_cast<uint32_t>(-2.5f)},
	                                             {kRecordAt + 12, std::bit_cast<uint32_t>(1.0f)},
	                                             {kRecordAt + 16, 0x7FC00001}, // a NaN, bits kept
	                                             {kRecordAt + 20, 0x1234FFFF},
	                                             {kRecordAt + 24, 0xFFFFFFFF},
	                                             {kRecordAt + 28, 0},
	                                             {kRecordAt + 32, 44},
	                                             {kRecordAt + 36, 0xCCCCCCCC}});
	// One unnamed byte, then the word, the half and the byte. Their top bits are set, so sign
	// extension or a wrong byte order would show in the decoded values.
	const uint8_t head[] = {0xEE, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0x80};
	std::copy(std::begin(head), std::end(head), bytes.begin() + kRecordAt);
	return bytes;
}

TEST(SwapMap, DecodesEveryKindOfField)
{
	const Bytes bytes = EveryKindImage();
	Core::CByteReader reader(bytes);
	reader.Skip(kRecordAt);
	SEveryKind record;
	Core::SImageError error;
	ASSERT_TRUE(reader.Decode(kEveryKindMap, record, error)) << error.Describe();
	EXPECT_EQ(record.word, 0x89ABCDEFu);
	EXPECT_EQ(record.half, 0xFEDCu);
	EXPECT_EQ(record.byte, 0x80u);
	EXPECT_EQ(record.scale, -2.5f);
	EXPECT_EQ(record.box[0], 1.0f);
	EXPECT_TRUE(std::isnan(record.box[1]));
	// A NaN is not equal even to itself, so the stored pattern can only be confirmed by comparing
	// bits.
	EXPECT_EQ(std::bit_cast<uint32_t>(record.box[1]), 0x7FC00001u);
	EXPECT_EQ(record.pair[0], 0x1234u);
	EXPECT_EQ(record.pair[1], 0xFFFFu);
	EXPECT_TRUE(record.link.IsNone());
	EXPECT_EQ(record.link.storedAt, kRecordAt + 24);
	EXPECT_TRUE(record.links[0].IsNone());
	EXPECT_FALSE(record.links[1].IsNone());
	// 44 satisfies the field's alignment of 4. The reader was not rebased, so the value counts
	// from the image start and not from the record at 4.
	EXPECT_EQ(record.links[1].target, 44u);
	EXPECT_EQ(record.links[1].storedAt, kRecordAt + 32);
	EXPECT_EQ(record.untouched, 0xDEADBEEFu);
	// Decoding advances by the record size of 40, which includes the final four bytes that no
	// field names.
	EXPECT_EQ(reader.Offset(), kRecordAt + 40);

	// Two bytes are left: the next record is cut short.
	EXPECT_FALSE(reader.Decode(kEveryKindMap, record, error));
	// The fault names the map and not a field, because the missing length is noticed for the
	// record as a whole: 40 bytes needed at position 44, 2 present.
	ExpectFault(error, {EImageFault::Truncated, "every kind", nullptr, kRecordAt + 40, 40, 2});
	EXPECT_TRUE(reader.Failed());
}

TEST(SwapMap, AnOffsetFieldOutOfRuleEndsTheDecode)
{
	struct SCase
	{
		const char* name;
		size_t word; // byte of the record patched
		uint32_t value;
		SFault fault;
	};
	// Must equal the size built by EveryKindImage, 4 + 42 = 46, because the expected limits below
	// are derived from it.
	constexpr size_t kImageSize = kRecordAt + 42;
	// 46 is accepted for `link`, whose alignment is 1, and 47 is one too far. 42 lies inside the
	// image but is not a multiple of 4, so the second of `links` fails, and the error position,
	// record byte 32, tells it from the first. All ones at byte 28 is an ordinary offset, since
	// that field treats only 0 as none.
	const SCase cases[] = {
	    {"an offset to the image end", 24, kImageSize, {}},
	    {"an offset past the image end",
	     24,
	     kImageSize + 1,
	     {EImageFault::OffsetPastEnd, "every kind", "link", kRecordAt + 24, kImageSize, kImageSize + 1}},
	    {"the second of two offsets misaligned",
	     32,
	     42,
	     {EImageFault::Misaligned, "every kind", "links", kRecordAt + 32, 4, 42}},
	    {"all ones where only 0 is none",
	     28,
	     0xFFFFFFFF,
	     {EImageFault::OffsetPastEnd, "every kind", "links", kRecordAt + 28, kImageSize, 0xFFFFFFFF}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		Bytes bytes = EveryKindImage();
		SampleImage::Put32(bytes, kRecordAt + c.word, c.value);
		Core::CByteReader reader(bytes);
		reader.Skip(kRecordAt);
		SEveryKind record;
		Core::SImageError error;
		EXPECT_EQ(reader.Decode(kEveryKindMap, record, error), c.fault.fault == EImageFault::None);
		ExpectFault(error, c.fault);
		// A bad offset marks the reader as failed too, so code that looks only at the reader also
		// notices it.
		EXPECT_EQ(reader.Failed(), c.fault.fault != EImageFault::None);
	}
}

TEST(SwapMap, AMalformedTableIsRefused)
{
	using Core::Field;
	struct SCase
	{
		const char* name;
		std::vector<Core::SSwapField<SEveryKind>> fields;
		const char* fault; // null: the table describes a 40-byte record
	};
	// A field may end exactly at the record end: 36 + 4 is 40, while 37 + 4 is 41 and two floats
	// from 34 reach 42. Overlap is judged on the full extent of an array and regardless of listing
	// order: `box` at 8 covers bytes 8 to 15 and so hits the byte at 13 listed before it.
	const SCase cases[] = {
	    {"every field inside the record", {std::begin(kEveryKindFields), std::end(kEveryKindFields)}, nullptr},
	    {"a word that ends at the end", {Field<&SEveryKind::word>(36)}, nullptr},
	    {"a word past the end", {Field<&SEveryKind::word>(37)}, "a field runs past the end of the record"},
	    {"an array past the end", {Field<&SEveryKind::box>(34)}, "a field runs past the end of the record"},
	    {"overlapping fields", {Field<&SEveryKind::word>(0), Field<&SEveryKind::half>(3)}, "two fields overlap"},
	    {"an array over a later field",
	     {Field<&SEveryKind::byte>(13), Field<&SEveryKind::box>(8)},
	     "two fields overlap"},
	    {"adjacent fields", {Field<&SEveryKind::word>(0), Field<&SEveryKind::half>(4)}, nullptr},
	    {"an alignment of 3",
	     {Field<&SEveryKind::link>(0, {EOffsetNone::Never, 3}, "link")},
	     "an offset's alignment is not a power of two"},
	    {"an alignment of 0",
	     {Field<&SEveryKind::link>(0, {EOffsetNone::Never, 0}, "link")},
	     "an offset's alignment is not a power of two"},
	    {"an unnamed offset", {Field<&SEveryKind::link>(0, {}, nullptr)}, "an offset field has no name"},
	    {"a field without a member", {Core::SSwapField<SEveryKind>{}}, "a field names no member"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Calls the check directly on a run-time table, so a malformed one comes back as a message
		// that can be compared.
		const char* fault = Core::SwapMapFault<SEveryKind>(c.fields, 40);
		EXPECT_STREQ(fault != nullptr ? fault : "", c.fault != nullptr ? c.fault : "");
	}
}

TEST(ImageError, TheFirstFaultIsDescribed)
{
	Core::SImageError error;
	EXPECT_FALSE(error.Failed());
	// Set returns false both when it stores a fault and when one is already there, which lets a
	// failing function record and return in one statement.
	EXPECT_FALSE(error.Set(EImageFault::OffsetPastEnd, "sample item", "label", 84, 200, 300));
	// Must be ignored: the first fault is the cause, and later ones may only follow from it.
	EXPECT_FALSE(error.Set(EImageFault::Truncated, "later", nullptr, 1, 2, 3));
	EXPECT_EQ(error.Describe(),
	          "sample item.label: offset past the image end at byte 84: expected a position up to 200, "
	          "got 300");

	// The wording of the last part depends on the fault. A missing NUL reports the bytes searched,
	// an array reports a record limit, and a refused value is printed in hexadecimal where the
	// others use decimal.
	const std::pair<Core::SImageError, const char*> cases[] = {
	    {{EImageFault::Unterminated, "item label", nullptr, 108, 3, 0},
	     "item label: string without its NUL at byte 108: expected a NUL in the 3 bytes to the image end, got none"},
	    {{EImageFault::ArrayPastEnd, "items", nullptr, 36, 3, 5},
	     "items: array past the image end at byte 36: expected at most 3 records, got 5"},
	    {{EImageFault::Refused, "sample image", "magic", 0, 0x5A534D50, 0x12},
	     "sample image.magic: refused value at byte 0: expected 0x5a534d50, got 0x12"},
	};
	for (const auto& [fault, text] : cases)
		EXPECT_EQ(fault.Describe(), text);
}

// Three items: with a label and 2 x 3 pixels, with neither, with an empty label and one pixel. Laid out as
// SampleImage::Build does: header at 16, items at 48, 72 and 96, the name at 120, item 0's pixels at 126 and
// label at 132, item 2's pixel at 138 and label at 139; 140 bytes.
Bytes ThreeItems()
{
	// A null label is stored as a none offset, whereas an empty label is stored as a lone NUL with
	// a real offset. The last number of an item is its first pixel value, and the following pixels
	// count up from it.
	const SampleImage::SItemSpec items[] = {
	    {'A', 2, 3, {1.5f, -0.25f}, "alpha", 10},
	    {'B', 0, 0, {0.0f, 8.0f}, nullptr, 0},
	    {0xFFFF, 1, 1, {-1.0f, 0.0f}, "", 255},
	};
	return SampleImage::Build(0x80000001, {1.0f, -2.0f, 0.5f}, 7, "sheet", items);
}

Bytes NoItems() { return SampleImage::Build(0, {0.0f, 0.0f, 0.0f}, 0, nullptr, {}); }

TEST(SampleImage, DecodesNestedRecords)
{
	const Bytes bytes = ThreeItems();
	// The positions used below and in the broken images depend on this layout, so a change in the
	// builder should stop the test here.
	ASSERT_EQ(bytes.size(), 140u);
	SampleImage::SDecoded decoded;
	Core::SImageError error;
	ASSERT_TRUE(SampleImage::Decode(bytes, decoded, error)) << error.Describe();
	const SampleImage::SHeader& header = decoded.header;
	EXPECT_EQ(header.flags, 0x80000001u);
	EXPECT_EQ(header.origin[0], 1.0f);
	EXPECT_EQ(header.origin[1], -2.0f);
	EXPECT_EQ(header.origin[2], 0.5f);
	EXPECT_EQ(header.kind, 7u);
	EXPECT_EQ(decoded.name, "sheet");
	EXPECT_EQ(header.items.target, 48u);
	ASSERT_EQ(decoded.items.size(), 3u);

	const SampleImage::SDecodedItem& alpha = decoded.items[0];
	EXPECT_EQ(alpha.record.code, 'A');
	EXPECT_EQ(alpha.record.advance[0], 1.5f);
	EXPECT_EQ(alpha.record.advance[1], -0.25f);
	EXPECT_EQ(alpha.label, "alpha");
	// 2 x 3 pixels starting from 10 give six bytes, 10 to 15.
	EXPECT_EQ(Bytes(alpha.pixels.begin(), alpha.pixels.end()), (Bytes{10, 11, 12, 13, 14, 15}));
	// Pixels are a view into the image, so `bytes` has to outlive `decoded`.
	EXPECT_EQ(alpha.pixels.data(), bytes.data() + 126);

	const SampleImage::SDecodedItem& blank = decoded.items[1];
	EXPECT_EQ(blank.record.code, 'B');
	EXPECT_TRUE(blank.record.label.IsNone());
	EXPECT_TRUE(blank.record.pixels.IsNone());
	EXPECT_TRUE(blank.label.empty());
	EXPECT_TRUE(blank.pixels.empty());
	EXPECT_EQ(blank.record.advance[1], 8.0f);

	const SampleImage::SDecodedItem& last = decoded.items[2];
	EXPECT_EQ(last.record.code, 0xFFFFu);
	// An empty label has a position and an absent one does not, although both read as empty text.
	// Its NUL at 139 is the last byte of the image.
	EXPECT_FALSE(last.record.label.IsNone());
	EXPECT_EQ(last.record.label.target, 139u);
	EXPECT_EQ(last.label, "");
	EXPECT_EQ(Bytes(last.pixels.begin(), last.pixels.end()), Bytes{255});

	SampleImage::SDecoded empty;
	// The temporary image is gone after this statement. The checks below read only offsets and the
	// item count, which do not refer to its memory.
	ASSERT_TRUE(SampleImage::Decode(NoItems(), empty, error)) << error.Describe();
	EXPECT_TRUE(empty.header.items.IsNone());
	EXPECT_TRUE(empty.header.name.IsNone());
	EXPECT_TRUE(empty.items.empty());
}

TEST(SampleImage, BrokenImagesAreRefusedWithWhereAndWhy)
{
	using SampleImage::Put16;
	using SampleImage::Put32;
	struct SCase
	{
		const char* name;
		// Receives a complete valid image and damages it in place, by patching a word or byte or
		// by cutting off the end.
		std::function<void(Bytes&)> breakIt;
		SFault fault;
	};
	// Expected numbers follow from the layout. A header at 112 has 28 of its 32 bytes; from 48
	// there are 92 bytes, room for three 24-byte items; 16 + 33 gives the misaligned 49, and 16 +
	// 200 gives 216. Height 30 with width 2 asks for 60 pixels where 14 bytes remain after 126.
	// Cutting to 139 leaves the last label's offset valid, exactly at the end, but without room
	// for a NUL; cutting to 138 makes the offset itself invalid.
	const SCase cases[] = {
	    {"a wrong magic word",
	     [](Bytes& b) { Put32(b, 0, 0x5A534D51); },
	     {EImageFault::Refused, "sample image", "magic", 0, SampleImage::kMagic, 0x5A534D51}},
	    {"shorter than its magic word",
	     [](Bytes& b) { b.resize(3); },
	     {EImageFault::Truncated, "sample image", nullptr, 0, 4, 3}},
	    {"the header offset cut short",
	     [](Bytes& b) { b.resize(6); },
	     {EImageFault::Truncated, "sample header", nullptr, 4, 4, 2}},
	    {"the header past the end",
	     [](Bytes& b) { Put32(b, 4, 141); },
	     {EImageFault::OffsetPastEnd, "sample header", nullptr, 4, 140, 141}},
	    {"the header misaligned",
	     [](Bytes& b) { Put32(b, 4, 18); },
	     {EImageFault::Misaligned, "sample header", nullptr, 4, 4, 18}},
	    {"the header cut short",
	     [](Bytes& b) { Put32(b, 4, 112); },
	     {EImageFault::DataPastEnd, "sample header", nullptr, 4, 28, 32}},
	    {"an item count past the end",
	     [](Bytes& b) { Put16(b, 16 + 16, 5); },
	     {EImageFault::ArrayPastEnd, "sample items", nullptr, 36, 3, 5}},
	    {"the items misaligned",
	     [](Bytes& b) { Put32(b, 36, 33); },
	     {EImageFault::Misaligned, "sample header", "items", 36, 4, 49}},
	    {"no items for a count of 3",
	     [](Bytes& b) { Put32(b, 36, 0xFFFFFFFF); },
	     {EImageFault::MissingData, "sample items", nullptr, 36, 0, 3}},
	    {"the name past the end",
	     [](Bytes& b) { Put32(b, 40, 200); },
	     {EImageFault::OffsetPastEnd, "sample header", "name", 40, 140, 216}},
	    {"the last label without its NUL",
	     [](Bytes& b) { b.resize(139); },
	     {EImageFault::Unterminated, "item label", nullptr, 108, 0, 0}},
	    {"the last item's label pointing outside",
	     [](Bytes& b) { b.resize(138); },
	     {EImageFault::OffsetPastEnd, "sample item", "label", 108, 138, 139}},
	    {"pixels past the end",
	     [](Bytes& b) { b[48 + 3] = 30; },
	     {EImageFault::DataPastEnd, "item pixels", nullptr, 64, 14, 60}},
	    {"pixels asked of an item without them",
	     [](Bytes& b) { b[72 + 2] = b[72 + 3] = 1; },
	     {EImageFault::MissingData, "item pixels", nullptr, 88, 0, 1}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Built anew for each case, so damage from one case cannot cause the fault expected in the
		// next.
		Bytes bytes = ThreeItems();
		c.breakIt(bytes);
		SampleImage::SDecoded decoded;
		Core::SImageError error;
		EXPECT_FALSE(SampleImage::Decode(bytes, decoded, error));
		ExpectFault(error, c.fault);
	}
}

// The fuzz target's seeds are these images (ZUB_WRITE_SEEDS=1 writes them anew).
TEST(SampleImage, FuzzSeedsAreSampleImages)
{
	// The same builders feed the decoding tests, so a change to the format also shows up here as a
	// difference from the stored seeds.
	const std::pair<const char*, Bytes> seeds[] = {{"three_items", ThreeItems()}, {"no_items", NoItems()}};
	for (const auto& [name, bytes] : seeds)
		TestSupport::ExpectSeedFile(ZUB_IMAGE_SEEDS, name, bytes);
}

} // namespace ImageReaderTests
