#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/lzss.h"
#include "core/mem_manager.h"

namespace LzssTests
{

using Bytes = std::vector<uint8_t>;
using File::LzssStatus;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 64;

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The stream format decoded the textbook way, through a real 4096-byte ring,
// for comparison with the decoder that reads history from its output.
LzssStatus RingDecode(const Bytes& stream, size_t capacity, Bytes& out)
{
	uint8_t ring[4096];
	std::memset(ring, ' ', sizeof ring);
	size_t write = 4078;
	size_t at = 0;
	out.clear();
	while (at < stream.size())
	{
		uint32_t flags = stream[at++];
		for (int item = 0; item < 8 && at < stream.size(); ++item, flags >>= 1)
		{
			if (flags & 1)
			{
				if (out.size() == capacity)
					return LzssStatus::OutputOverflow;
				out.push_back(stream[at]);
				ring[write] = stream[at++];
				write = (write + 1) & 4095;
				continue;
			}
			if (stream.size() - at < 2)
				return LzssStatus::Truncated;
			size_t position = stream[at] | ((stream[at + 1] & 0xF0) << 4);
			size_t length = (stream[at + 1] & 0x0F) + 3;
			at += 2;
			if (capacity - out.size() < length)
				return LzssStatus::OutputOverflow;
			for (size_t i = 0; i < length; ++i)
			{
				uint8_t byte = ring[(position + i) & 4095];
				out.push_back(byte);
				ring[write] = byte;
				write = (write + 1) & 4095;
			}
		}
	}
	return LzssStatus::Ok;
}

// Decodes into `capacity` bytes followed by guard bytes that must survive.
File::LzssResult DecodeGuarded(const Bytes& stream, size_t capacity, Bytes& out, bool exact = false)
{
	Bytes buffer(capacity + kGuardSize, kGuard);
	File::LzssResult result = exact ? File::LzssDecodeExact(stream.data(), stream.size(), buffer.data(), capacity)
	                                : File::LzssDecode(stream.data(), stream.size(), buffer.data(), capacity);
	EXPECT_LE(result.bytesWritten, capacity);
	for (size_t i = result.bytesWritten; i < buffer.size(); ++i)
		if (buffer[i] != kGuard)
		{
			ADD_FAILURE() << "byte " << i << " past the output was written";
			break;
		}
	out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(result.bytesWritten, capacity)));
	return result;
}

Bytes Encode(const Bytes& data)
{
	Bytes stream(File::LzssEncodeBound(data.size()));
	File::LzssResult result = File::LzssEncode(data.data(), data.size(), stream.data(), stream.size());
	EXPECT_EQ(result.status, LzssStatus::Ok);
	EXPECT_LE(result.bytesWritten, stream.size());
	stream.resize(result.bytesWritten);
	return stream;
}

Bytes RandomBytes(size_t size, uint32_t seed, int alphabet = 256)
{
	std::mt19937 random(seed);
	std::uniform_int_distribution<int> byte(0, alphabet - 1);
	Bytes data(size);
	for (uint8_t& value : data)
		value = static_cast<uint8_t>(byte(random));
	return data;
}

// Token-stream-like data: short records of a name and a small counter.
Bytes StructuredBytes(size_t size)
{
	Bytes data;
	static const char* const kWords[] = {"script", "if", "else", "endif", "return", "GuitarEvent", "begin", "repeat"};
	for (uint32_t i = 0; data.size() < size; ++i)
	{
		std::string word = kWords[(i * 7 + i / 5) % 8];
		data.push_back(0x16);
		data.insert(data.end(), word.begin(), word.end());
		for (int b = 0; b < 4; ++b)
			data.push_back(static_cast<uint8_t>((i % 1000) >> (8 * b)));
	}
	data.resize(size);
	return data;
}

TEST(Lzss, DecodesHandMadeStreams)
{
	struct Case
	{
		const char* name;
		Bytes stream;
		size_t capacity;
		LzssStatus status;
		Bytes output;
	};
	const Case cases[] = {
	    {"eight literals", {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 100, LzssStatus::Ok, AsBytes("ABCDEFGH")},
	    {"pair at the first write position gives spaces", {0x00, 0xEE, 0xF0}, 100, LzssStatus::Ok, AsBytes("   ")},
	    {"empty stream", {}, 100, LzssStatus::Ok, {}},
	    {"flag byte without items", {0x00}, 100, LzssStatus::Ok, {}},
	    {"literals after a second flag byte",
	     {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x01, 'I'},
	     100,
	     LzssStatus::Ok,
	     AsBytes("ABCDEFGHI")},
	    // 'a' lands at ring position 4078; copying 5 from there repeats it.
	    {"pair overlapping its own output", {0x01, 'a', 0xEE, 0xF2}, 100, LzssStatus::Ok, AsBytes("aaaaaa")},
	    {"pair with period two", {0x03, 'a', 'b', 0xEE, 0xF3}, 100, LzssStatus::Ok, AsBytes("abababab")},
	    // From ring position 4077: a space, then the 'x' just written, then
	    // the space that copy wrote.
	    {"pair reaching back before the output", {0x01, 'x', 0xED, 0xF0}, 100, LzssStatus::Ok, AsBytes("x x ")},
	    {"longest pair from the far end of the ring", {0x00, 0xFF, 0xFF}, 100, LzssStatus::Ok, Bytes(18, ' ')},
	    {"cut after the first byte of a pair", {0x00, 0xEE}, 100, LzssStatus::Truncated, {}},
	    {"cut inside a pair after a literal", {0x01, 'A', 0xEE}, 100, LzssStatus::Truncated, AsBytes("A")},
	    {"literals beyond the destination",
	     {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
	     5,
	     LzssStatus::OutputOverflow,
	     AsBytes("ABCDE")},
	    {"pair that does not fit is not written", {0x01, 'a', 0xEE, 0xF2}, 3, LzssStatus::OutputOverflow, AsBytes("a")},
	    {"any output into an empty destination", {0x01, 'a'}, 0, LzssStatus::OutputOverflow, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Bytes out;
		File::LzssResult result = DecodeGuarded(c.stream, c.capacity, out);
		EXPECT_EQ(result.status, c.status) << File::GetLzssStatusName(result.status);
		EXPECT_EQ(out, c.output);
		Bytes reference;
		EXPECT_EQ(RingDecode(c.stream, c.capacity, reference), c.status);
		EXPECT_EQ(reference, c.output);
	}
}

TEST(Lzss, ExactDecodeRefusesAnyOtherLength)
{
	const Bytes stream = {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
	struct Case
	{
		size_t rawSize;
		LzssStatus status;
		size_t written;
	};
	const Case cases[] = {
	    {8, LzssStatus::Ok, 8},
	    {9, LzssStatus::ShortOutput, 8},
	    {7, LzssStatus::OutputOverflow, 7},
	    {0, LzssStatus::OutputOverflow, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.rawSize);
		Bytes out;
		File::LzssResult result = DecodeGuarded(stream, c.rawSize, out, true);
		EXPECT_EQ(result.status, c.status);
		EXPECT_EQ(result.bytesWritten, c.written);
	}
	Bytes out;
	EXPECT_EQ(DecodeGuarded({}, 0, out, true).status, LzssStatus::Ok);
}

TEST(Lzss, RefusesNullBuffers)
{
	uint8_t byte = 0;
	EXPECT_EQ(File::LzssDecode(nullptr, 1, &byte, 1).status, LzssStatus::InvalidArguments);
	EXPECT_EQ(File::LzssDecode(&byte, 1, nullptr, 1).status, LzssStatus::InvalidArguments);
	EXPECT_EQ(File::LzssEncode(nullptr, 1, &byte, 1).status, LzssStatus::InvalidArguments);
	EXPECT_EQ(File::LzssEncode(&byte, 1, nullptr, 1).status, LzssStatus::InvalidArguments);
	EXPECT_EQ(File::LzssDecode(nullptr, 0, nullptr, 0).status, LzssStatus::Ok);
	EXPECT_EQ(File::LzssEncode(nullptr, 0, nullptr, 0).status, LzssStatus::Ok);
}

// Random bytes are valid streams too; both decoders must agree on every one,
// including outputs long enough to wrap the ring several times.
TEST(Lzss, MatchesRingDecoderOnRandomStreams)
{
	for (uint32_t seed = 1; seed <= 200; ++seed)
	{
		SCOPED_TRACE(seed);
		const size_t size = seed % 4 == 0 ? 3000 : seed * 3;
		const Bytes stream = RandomBytes(size, seed);
		const size_t capacity = seed % 5 == 0 ? size : size * 9;
		Bytes out;
		Bytes reference;
		File::LzssResult result = DecodeGuarded(stream, capacity, out);
		EXPECT_EQ(result.status, RingDecode(stream, capacity, reference));
		ASSERT_EQ(out, reference);
	}
}

// Matches with periods of 1 to 7 bytes, decoded into a destination with room
// to spare (where the decoder copies by whole words) and into one of the exact
// size: the same bytes, and nothing written past the output either way.
TEST(Lzss, ShortPeriodsDecodeTheSameWithRoomToSpare)
{
	for (size_t period = 1; period <= 7; ++period)
	{
		for (size_t size : {size_t{40}, size_t{301}, size_t{5000}})
		{
			SCOPED_TRACE(testing::Message() << "period " << period << ", " << size << " bytes");
			Bytes data;
			for (size_t i = 0; i < size; ++i)
				data.push_back(static_cast<uint8_t>('a' + (i % period) * 3 + (i / 997)));
			const Bytes stream = Encode(data);
			for (size_t room : {size_t{0}, size_t{1}, size_t{500}})
			{
				Bytes out;
				File::LzssResult result = DecodeGuarded(stream, data.size() + room, out);
				EXPECT_EQ(result.status, LzssStatus::Ok);
				EXPECT_EQ(result.bytesWritten, data.size());
				EXPECT_TRUE(out == data);
			}
		}
	}
}

TEST(Lzss, EncodesSpacesAsPairsIntoTheInitialRing)
{
	const Bytes spaces(100, ' ');
	const Bytes stream = Encode(spaces);
	// Five pairs of 18 and one of 10, all in the first group.
	ASSERT_EQ(stream.size(), 13u);
	EXPECT_EQ(stream[0], 0x00);
	const uint32_t position = stream[1] | ((stream[2] & 0xF0) << 4);
	EXPECT_LT(position, 4078u);
	EXPECT_EQ((stream[2] & 0x0F) + 3, 18);
	Bytes out;
	EXPECT_TRUE(DecodeGuarded(stream, spaces.size(), out, true).Succeeded());
	EXPECT_EQ(out, spaces);
}

TEST(Lzss, RoundTrips)
{
	struct Case
	{
		const char* name;
		Bytes data;
	};
	Bytes periodic4095;
	Bytes periodic4097;
	for (size_t i = 0; i < 20000; ++i)
	{
		periodic4095.push_back(static_cast<uint8_t>((i % 4095) * 31));
		periodic4097.push_back(static_cast<uint8_t>((i % 4097) * 31));
	}
	const Case cases[] = {
	    {"empty", {}},
	    {"one byte", {'x'}},
	    {"shorter than the lookahead", AsBytes("abcdefghijklmnopq")},
	    {"exactly the lookahead", AsBytes("abcdefghijklmnopqr")},
	    {"one past the lookahead", AsBytes("abcdefghijklmnopqrs")},
	    {"zeros", Bytes(10000, 0)},
	    {"spaces", Bytes(5000, ' ')},
	    {"two-byte period",
	     []
	     {
		     Bytes data;
		     for (int i = 0; i < 3000; ++i)
			     data.push_back(i % 2 ? 'A' : 'B');
		     return data;
	     }()},
	    {"random, one byte alphabet of two", RandomBytes(20000, 7, 2)},
	    {"random text-like alphabet", RandomBytes(30000, 8, 16)},
	    {"random bytes", RandomBytes(100000, 9)},
	    {"structured records", StructuredBytes(200000)},
	    {"period just inside the ring", periodic4095},
	    {"period just outside the ring", periodic4097},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Bytes stream = Encode(c.data);
		if (c.data.empty())
		{
			EXPECT_TRUE(stream.empty());
		}
		// Never more than one flag byte per 8 literals.
		EXPECT_LE(stream.size(), c.data.size() + (c.data.size() + 7) / 8);
		Bytes out;
		File::LzssResult result = DecodeGuarded(stream, c.data.size(), out, true);
		EXPECT_EQ(result.status, LzssStatus::Ok) << File::GetLzssStatusName(result.status);
		EXPECT_EQ(result.bytesRead, stream.size());
		EXPECT_TRUE(out == c.data);
		Bytes reference;
		EXPECT_EQ(RingDecode(stream, c.data.size(), reference), LzssStatus::Ok);
		EXPECT_TRUE(reference == c.data);
	}
	// Repetitive data actually shrinks.
	EXPECT_LT(Encode(StructuredBytes(200000)).size(), 200000u / 2);
}

// The encoder's work tables come from the heap uninitialised. Its output
// must not depend on what they held. Freed blocks of every size near the
// tables' (about 29 KB), filled first with one byte and then with another,
// are what the encoder's allocation gets back (in a build without a
// quarantining allocator), and the streams must be equal. Inputs shorter
// than 35 bytes are the ones at risk: the ring past their last byte, and
// the copy of the ring's start kept past its end, are not all written by
// the source before the match searches compare them.
TEST(Lzss, EncodingDoesNotDependOnTheWorkTablesOldContents)
{
	auto encodeOver = [](const Bytes& data, uint8_t fill)
	{
		Bytes stream(File::LzssEncodeBound(data.size()));
		// A small block after each filled one keeps the freed blocks apart,
		// so none merges with its neighbours or goes back to the system.
		std::vector<void*> blocks;
		std::vector<void*> fences;
		for (size_t size = 24 * 1024; size <= 40 * 1024; size += 256)
		{
			blocks.push_back(std::malloc(size));
			fences.push_back(std::malloc(64));
			std::memset(blocks.back(), fill, size);
		}
		for (void* block : blocks)
			std::free(block);
		const File::LzssResult result = File::LzssEncode(data.data(), data.size(), stream.data(), stream.size());
		for (void* fence : fences)
			std::free(fence);
		EXPECT_EQ(result.status, LzssStatus::Ok);
		stream.resize(result.bytesWritten);
		return stream;
	};
	struct Kind
	{
		const char* what;
		uint8_t (*byte)(size_t index);
	};
	const Kind kinds[] = {
	    {"spaces", [](size_t) -> uint8_t { return ' '; }},
	    {"zeros", [](size_t) -> uint8_t { return 0x00; }},
	    {"0xFF", [](size_t) -> uint8_t { return 0xFF; }},
	    {"\"ab \" repeated", [](size_t i) -> uint8_t { return static_cast<uint8_t>("ab "[i % 3]); }},
	};
	for (const Kind& kind : kinds)
	{
		for (size_t size = 1; size <= 40; ++size)
		{
			SCOPED_TRACE(std::to_string(size) + " bytes of " + kind.what);
			Bytes data(size);
			for (size_t i = 0; i < size; ++i)
				data[i] = kind.byte(i);
			const Bytes overZeros = encodeOver(data, 0x00);
			EXPECT_EQ(overZeros, encodeOver(data, 0xFF));
			Bytes out;
			EXPECT_TRUE(DecodeGuarded(overZeros, data.size(), out, true).Succeeded());
			EXPECT_EQ(out, data);
		}
	}
}

TEST(Lzss, EncoderStopsAtTheDestinationEnd)
{
	const Bytes data = StructuredBytes(5000);
	const size_t full = Encode(data).size();
	for (size_t capacity : {size_t(0), size_t(1), size_t(16), full / 2, full - 1})
	{
		SCOPED_TRACE(capacity);
		Bytes buffer(capacity + kGuardSize, kGuard);
		File::LzssResult result = File::LzssEncode(data.data(), data.size(), buffer.data(), capacity);
		EXPECT_EQ(result.status, LzssStatus::OutputOverflow);
		EXPECT_LE(result.bytesWritten, capacity);
		EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(capacity), buffer.end(),
		                        [](uint8_t b) { return b == kGuard; }));
		// What was written is whole groups: a prefix of the data.
		Bytes out;
		buffer.resize(result.bytesWritten);
		EXPECT_EQ(DecodeGuarded(buffer, data.size(), out).status, LzssStatus::Ok);
		EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
	}
	Bytes exact(full);
	EXPECT_TRUE(File::LzssEncode(data.data(), data.size(), exact.data(), exact.size()).Succeeded());
}

TEST(Lzss, EncoderLeavesTheHeapContextAsItFoundIt)
{
	const int depth = Mem::Manager::GetContextCount();
	Encode(StructuredBytes(1000));
	EXPECT_EQ(Mem::Manager::GetContextCount(), depth);
}

TEST(Lzss, EncodersOnTwoThreadsDoNotInterfere)
{
	const Bytes first = StructuredBytes(30000);
	const Bytes second = RandomBytes(30000, 3, 8);
	const Bytes firstStream = Encode(first);
	const Bytes secondStream = Encode(second);
	bool firstSame = true;
	bool secondSame = true;
	std::thread a(
	    [&]
	    {
		    for (int i = 0; i < 10; ++i)
			    firstSame = firstSame && Encode(first) == firstStream;
	    });
	std::thread b(
	    [&]
	    {
		    for (int i = 0; i < 10; ++i)
			    secondSame = secondSame && Encode(second) == secondStream;
	    });
	a.join();
	b.join();
	EXPECT_TRUE(firstSame);
	EXPECT_TRUE(secondSame);
}

// Every prefix of a stream decodes to a prefix of the data: a cut on an item
// boundary is a shorter complete stream, a cut inside a pair is refused.
TEST(Lzss, TruncatedStreamsStopCleanly)
{
	const Bytes data = StructuredBytes(3000);
	const Bytes stream = Encode(data);
	int truncated = 0;
	for (size_t cut = 0; cut < stream.size(); ++cut)
	{
		SCOPED_TRACE(cut);
		const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
		Bytes out;
		File::LzssResult result = DecodeGuarded(prefix, data.size(), out);
		ASSERT_TRUE(result.status == LzssStatus::Ok || result.status == LzssStatus::Truncated);
		truncated += result.status == LzssStatus::Truncated;
		EXPECT_LE(result.bytesRead, cut);
		ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
		EXPECT_EQ(File::LzssDecodeExact(prefix.data(), prefix.size(), Bytes(data.size()).data(), data.size()).status,
		          result.status == LzssStatus::Ok ? LzssStatus::ShortOutput : LzssStatus::Truncated);
	}
	EXPECT_GT(truncated, 0);
}

// A compressed file is read into the tail of the buffer it decompresses into.
// Output may catch up with input not yet read; the result must not change.
TEST(Lzss, DecodesInPlace)
{
	Bytes mixed = StructuredBytes(20000);
	const Bytes noise = RandomBytes(6000, 11);
	mixed.insert(mixed.end(), noise.begin(), noise.end());
	struct Case
	{
		const char* name;
		Bytes data;
	};
	const Case cases[] = {
	    {"compressible", StructuredBytes(20000)},
	    // Compressible first, incompressible last: the output runs ahead of
	    // the input in the middle of the stream.
	    {"compressible then random", mixed},
	    {"random", RandomBytes(5000, 12)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Bytes stream = Encode(c.data);
		struct Placement
		{
			const char* name;
			size_t bufferSize;
			size_t sourceOffset;
		};
		const size_t rounded = (c.data.size() + 2047) / 2048 * 2048;
		const size_t larger = std::max(rounded, stream.size());
		const Placement placements[] = {
		    {"tail of the rounded buffer", larger, (larger - stream.size()) / 128 * 128},
		    {"flush with the end of the data", std::max(c.data.size(), stream.size()),
		     std::max(c.data.size(), stream.size()) - stream.size()},
		    {"at the start of the buffer", larger, 0},
		};
		for (const Placement& p : placements)
		{
			SCOPED_TRACE(p.name);
			Bytes buffer(p.bufferSize + kGuardSize, kGuard);
			std::copy(stream.begin(), stream.end(), buffer.begin() + static_cast<std::ptrdiff_t>(p.sourceOffset));
			File::LzssResult result =
			    File::LzssDecodeExact(buffer.data() + p.sourceOffset, stream.size(), buffer.data(), c.data.size());
			EXPECT_EQ(result.status, LzssStatus::Ok) << File::GetLzssStatusName(result.status);
			EXPECT_EQ(result.bytesRead, stream.size());
			EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buffer.begin()));
		}
		// The source before the destination, overlapping its start.
		const size_t shift = std::min<size_t>(stream.size(), 100);
		Bytes buffer(stream.size() + c.data.size());
		std::copy(stream.begin(), stream.end(), buffer.begin());
		File::LzssResult result =
		    File::LzssDecodeExact(buffer.data(), stream.size(), buffer.data() + stream.size() - shift, c.data.size());
		EXPECT_EQ(result.status, LzssStatus::Ok);
		EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(),
		                       buffer.begin() + static_cast<std::ptrdiff_t>(stream.size() - shift)));
	}
}

// The largest expansion is reached by real streams: whole groups of longest pairs, and a group cut short after
// its pairs and one literal. A bound below what the decoder gives would refuse good files.
TEST(Lzss, LongestPairsReachTheMaxDecodedSize)
{
	const Bytes pair = {0x00, 0xFF};
	struct Case
	{
		const char* what;
		Bytes stream;
	};
	auto groups = [&](int count)
	{
		Bytes stream;
		for (int g = 0; g < count; ++g)
		{
			stream.push_back(0x00);
			for (int i = 0; i < 8; ++i)
				stream.insert(stream.end(), pair.begin(), pair.end());
		}
		return stream;
	};
	Bytes cut = groups(2);
	// Two pairs, then a literal (flag bit 2).
	cut.insert(cut.end(), {0x04, 0x00, 0xFF, 0x00, 0xFF, 'x'});
	const Case cases[] = {
	    {"one group", groups(1)},
	    {"three groups", groups(3)},
	    {"groups and a cut group", cut},
	};
	for (const Case& c : cases)
	{
		Bytes out(File::LzssMaxDecodedSize(c.stream.size()) + 64);
		const File::LzssResult result = File::LzssDecode(c.stream.data(), c.stream.size(), out.data(), out.size());
		ASSERT_TRUE(result.Succeeded()) << c.what;
		EXPECT_EQ(result.bytesWritten, File::LzssMaxDecodedSize(c.stream.size())) << c.what;
	}
	EXPECT_EQ(File::LzssMaxDecodedSize(0), 0u);
	EXPECT_EQ(File::LzssMaxDecodedSize(1), 0u) << "a flag byte alone";
}

} // namespace LzssTests
