/*
 * Checks a bounds-checked byte reader by running short scripts of operations over ten known bytes.
 * RunStep turns each step of a script into a reader call and a number, and the test compares that
 * number, then the reader's final offset and failure state. The steps of one case share a reader,
 * so their order matters: once a step fails, the later ones must fail or read zero. Separate tests
 * cover the room query, native byte order and empty input.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/byte_reader.h"

namespace ByteReaderTests
{

// Byte i holds i + 1, so an expected value shows which bytes were read and in what order: a
// little-endian 16-bit read at offset 1 takes 02 03 and gives 0x0302.
constexpr uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr size_t kSize = sizeof(kBytes);

enum class EOp
{
	U8,
	U16LE,
	U16BE,
	U32LE,
	U32BE,
	U64LE,
	U64BE,
	Skip,
	Seek,
	View, // `argument` bytes in place
	Copy, // `argument` bytes copied out
	Fail,
};

// One operation; `expected` is the value a read gives, or 1/0 for whether any other operation succeeds.
struct SStep
{
	EOp op;
	size_t argument;
	uint64_t expected;
};

// A script for a fresh reader and the state the reader must be left in.
struct SCase
{
	const char* name;
	std::initializer_list<SStep> steps;
	size_t offset; // where the reader stands at the end
	bool failed;
	// Stays 0 when nothing failed; in the failing cases it equals `offset`, because a refused
	// operation does not move the reader.
	size_t failureOffset;
};

// Runs one step on `reader`; for runs of bytes it also checks what came back.
uint64_t RunStep(Core::CByteReader& reader, const SStep& step)
{
	// Taken before the operation moves the reader; the checks on views and copies use it to find
	// the source bytes in kBytes.
	const size_t before = reader.Offset();
	switch (step.op)
	{
	case EOp::U8:
		return reader.ReadU8();
	case EOp::U16LE:
		return reader.ReadU16LE();
	case EOp::U16BE:
		return reader.ReadU16BE();
	case EOp::U32LE:
		return reader.ReadU32LE();
	case EOp::U32BE:
		return reader.ReadU32BE();
	case EOp::U64LE:
		return reader.ReadU64LE();
	case EOp::U64BE:
		return reader.ReadU64BE();
	case EOp::Skip:
		return reader.Skip(step.argument);
	case EOp::Seek:
		return reader.Seek(step.argument);
	case EOp::View:
	{
		const std::span<const uint8_t> view = reader.ViewBytes(step.argument);
		// A successful view of zero bytes is empty too, so only the failure flag tells it from a
		// refused one.
		if (reader.Failed())
		{
			EXPECT_TRUE(view.empty());
			return 0;
		}
		EXPECT_EQ(view.size(), step.argument);
		if (!view.empty())
		{
			// The view must point into the source itself, not at a copy. For an empty view no
			// pointer is demanded.
			EXPECT_EQ(view.data(), kBytes + before);
		}
		return 1;
	}
	case EOp::Copy:
	{
		// The 0xEE fill makes leftovers visible: after a refused copy the whole buffer must be
		// zeros, with neither old contents nor part of the source in it.
		std::vector<uint8_t> out(step.argument, 0xEE);
		const bool copied = reader.ReadBytes(out);
		const std::vector<uint8_t> expected =
		    copied ? std::vector<uint8_t>(kBytes + before, kBytes + before + step.argument)
		           : std::vector<uint8_t>(step.argument, 0);
		EXPECT_EQ(out, expected);
		return copied;
	}
	case EOp::Fail:
		return reader.Fail();
	}
	return 0;
}

TEST(ByteReader, Cases)
{
	// The end is tested from both sides. Seek 6 and a four-byte read reach offset 10, the size,
	// and succeed; seek 7 leaves three bytes, so the same read gives 0 and the offset stays 7.
	// Skipping SIZE_MAX from offset 2 would wrap to 1 if simply added, so it must be refused.
	const SCase cases[] = {
	    {"little-endian reads",
	     {{EOp::U8, 0, 0x01}, {EOp::U16LE, 0, 0x0302}, {EOp::U32LE, 0, 0x07060504}},
	     7,
	     false,
	     0},
	    {"big-endian reads", {{EOp::U16BE, 0, 0x0102}, {EOp::U32BE, 0, 0x03040506}, {EOp::U8, 0, 0x07}}, 7, false, 0},
	    {"64-bit reads at an odd offset",
	     {{EOp::U8, 0, 0x01},
	      {EOp::U64LE, 0, 0x0908070605040302},
	      {EOp::Seek, 1, 1},
	      {EOp::U64BE, 0, 0x0203040506070809}},
	     9,
	     false,
	     0},
	    {"a read that ends at the end", {{EOp::Seek, 6, 1}, {EOp::U32BE, 0, 0x0708090A}}, kSize, false, 0},
	    {"a read one byte past the end", {{EOp::Seek, 7, 1}, {EOp::U32LE, 0, 0}}, 7, true, 7},
	    {"a 64-bit read past the end", {{EOp::Seek, 3, 1}, {EOp::U64BE, 0, 0}}, 3, true, 3},
	    {"a read at the end", {{EOp::Skip, kSize, 1}, {EOp::U8, 0, 0}}, kSize, true, kSize},
	    {"a failure is sticky: a later read that fits fails too",
	     {{EOp::Seek, 8, 1}, {EOp::U32LE, 0, 0}, {EOp::U8, 0, 0}, {EOp::U16BE, 0, 0}},
	     8,
	     true,
	     8},
	    {"the first failure's offset is kept",
	     {{EOp::Seek, 9, 1}, {EOp::U16LE, 0, 0}, {EOp::Seek, 0, 0}, {EOp::U8, 0, 0}, {EOp::Skip, 1, 0}},
	     9,
	     true,
	     9},
	    {"a skip past the end", {{EOp::Skip, 4, 1}, {EOp::Skip, 7, 0}, {EOp::U8, 0, 0}}, 4, true, 4},
	    {"a skip whose count would wrap the offset", {{EOp::Skip, 2, 1}, {EOp::Skip, SIZE_MAX, 0}}, 2, true, 2},
	    {"a seek past the end", {{EOp::U8, 0, 0x01}, {EOp::Seek, kSize + 1, 0}, {EOp::U8, 0, 0}}, 1, true, 1},
	    {"a seek to the end and back", {{EOp::Seek, kSize, 1}, {EOp::Seek, 1, 1}, {EOp::U8, 0, 0x02}}, 2, false, 0},
	    {"zero-length runs at the end",
	     {{EOp::Seek, kSize, 1}, {EOp::View, 0, 1}, {EOp::Copy, 0, 1}, {EOp::Skip, 0, 1}},
	     kSize,
	     false,
	     0},
	    {"a zero-length run after a failure fails", {{EOp::Seek, kSize + 1, 0}, {EOp::View, 0, 0}}, 0, true, 0},
	    {"runs in place and copied", {{EOp::Seek, 2, 1}, {EOp::View, 3, 1}, {EOp::Copy, 5, 1}}, kSize, false, 0},
	    {"a view past the end", {{EOp::Seek, 6, 1}, {EOp::View, 5, 0}}, 6, true, 6},
	    {"a copy past the end is zero-filled", {{EOp::Seek, 6, 1}, {EOp::Copy, 5, 0}}, 6, true, 6},
	    {"the caller's refusal stops the reader",
	     {{EOp::U16LE, 0, 0x0201}, {EOp::Fail, 0, 0}, {EOp::U8, 0, 0}, {EOp::Fail, 0, 0}},
	     2,
	     true,
	     2},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A new reader for each case, since a failure is sticky and would spoil the next one.
		Core::CByteReader reader(kBytes);
		for (const SStep& step : c.steps)
			EXPECT_EQ(RunStep(reader, step), step.expected) << "step " << int(step.op) << " " << step.argument;
		EXPECT_EQ(reader.Offset(), c.offset);
		EXPECT_EQ(reader.Remaining(), kSize - c.offset);
		EXPECT_EQ(reader.Failed(), c.failed);
		EXPECT_EQ(reader.FailureOffset(), c.failureOffset);
		// After a failure Remaining() still counts from the offset, but RemainingBytes() is empty
		// and even Has(0) is false, so a caller looping on either of these two stops.
		EXPECT_EQ(reader.RemainingBytes().size(), c.failed ? 0 : kSize - c.offset);
		EXPECT_EQ(reader.Has(0), !c.failed);
	}
}

TEST(ByteReader, Has)
{
	Core::CByteReader reader(kBytes);
	reader.Skip(6);
	EXPECT_TRUE(reader.Has(4));
	EXPECT_FALSE(reader.Has(5));
	EXPECT_EQ(reader.RemainingBytes().data(), kBytes + 6);
	reader.Fail();
	EXPECT_FALSE(reader.Has(0));
}

TEST(ByteReader, NativeOrderReadsWhatMemcpyWrote)
{
	const uint32_t words[2] = {0x12345678u, 0xCAFEF00Du};
	// The spare byte leaves one byte after the two words, so the third read fails for being three
	// bytes short, not for standing at the end.
	uint8_t bytes[sizeof(words) + 1] = {};
	std::memcpy(bytes, words, sizeof(words));
	Core::CByteReader reader(bytes);
	EXPECT_EQ(reader.ReadU32Native(), words[0]);
	EXPECT_EQ(reader.ReadU32Native(), words[1]);
	EXPECT_EQ(reader.ReadU32Native(), 0u);
	EXPECT_EQ(reader.FailureOffset(), sizeof(words));
}

TEST(ByteReader, EmptyInput)
{
	for (const Core::CByteReader& start : {Core::CByteReader(), Core::CByteReader(std::span<const uint8_t>())})
	{
		// The list's elements are const and reading moves the reader, so the test works on a copy.
		Core::CByteReader reader = start;
		EXPECT_EQ(reader.Size(), 0u);
		// Moving to offset 0 and viewing nothing fit in an empty input; the first read of real
		// bytes is what fails.
		EXPECT_TRUE(reader.Seek(0));
		EXPECT_TRUE(reader.ViewBytes(0).empty());
		EXPECT_FALSE(reader.Failed());
		EXPECT_EQ(reader.ReadU16LE(), 0);
		EXPECT_TRUE(reader.Failed());
		EXPECT_EQ(reader.FailureOffset(), 0u);
	}
}

} // namespace ByteReaderTests
