/*
 * Checks File::Inflate on raw deflate data by its status, its byte count and the bytes it leaves
 * in the destination. The streams are built bit by bit here, made by Deflate::Encode, or made by
 * zlib. For dynamic blocks, RunsFor turns code lengths into the runs of a DynamicHeaderPlan and
 * DynamicBlock writes that plan as bits, so a test can spoil the plan between the two steps. Most
 * decodes go through InflateGuarded, which also catches writes past the destination; the in-place
 * and thread tests call File::Inflate themselves because they lay out their own buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/inflate.h"
#include "deflate_encoder.h"
#include "inflate_test_data.h"

namespace InflateTests
{

using namespace InflateTest;
using File::InflateStatus;

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Inflates into a buffer of `capacity` bytes followed by guard bytes that
// must survive whatever the stream holds.
File::InflateResult InflateGuarded(const Bytes& stream, size_t capacity, Bytes& out)
{
	constexpr size_t kGuard = 64;
	// The guard bytes follow the destination directly and hold a known value, so a write past the
	// end shows up as a changed byte and does not go unnoticed in foreign memory.
	Bytes buffer(capacity + kGuard, 0xA5);
	File::InflateResult result = File::Inflate(stream.data(), stream.size(), buffer.data(), capacity);
	for (size_t i = capacity; i < buffer.size(); ++i)
		if (buffer[i] != 0xA5)
		{
			ADD_FAILURE() << "byte " << i << " past the destination was written";
			// The first changed byte is enough; an overrun would otherwise report up to 64
			// failures.
			break;
		}
	// The output is handed back for failed decodes too, as some leave whole pieces behind. The
	// minimum keeps the copy inside the destination even if the reported count were too large.
	out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(result.bytesWritten, capacity)));
	return result;
}

// Builds one final block with the fixed codes and ends it. No extra bits are written after a code,
// so valid matches must use codes that need none, such as length symbols 257 (3 bytes) and 285
// (258 bytes) with distance codes 0 to 3.
Bytes FixedBlock(const std::vector<std::pair<uint32_t, uint32_t>>& symbols)
{
	// {literal or length symbol, distance code}; the distance code is used
	// only after a length symbol.
	BitWriter out;
	// One bit marks the final block, then two bits give type 1, the fixed codes.
	out.Put(1, 1);
	out.Put(1, 2);
	for (auto [symbol, distanceCode] : symbols)
	{
		PutFixedLiteral(out, symbol);
		if (symbol > 256)
			PutFixedDistance(out, distanceCode);
	}
	// Symbol 256 ends the block.
	PutFixedLiteral(out, 256);
	return out.bytes();
}

TEST(Inflate, HandMadeStreams)
{
	struct Case
	{
		const char* name;
		Bytes stream;
		InflateStatus status;
		Bytes output;
	};
	const Bytes hello = AsBytes("hello");
	// In a stored block the first byte 0x01 is the final bit with type 0, then come the length and
	// its complement, low byte first: 05 00 and FA FF. Changing FA to FB breaks that pair. 0x07
	// sets the final bit and type 3, which does not exist. The match with distance code 2 reaches
	// back 3 bytes when only two have been written.
	const Case cases[] = {
	    {"single stored block", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}, InflateStatus::Ok, hello},
	    {"stored length check fails",
	     {0x01, 0x05, 0x00, 0xFB, 0xFF, 'h', 'e', 'l', 'l', 'o'},
	     InflateStatus::InvalidData,
	     {}},
	    {"block type 3", {0x07, 0x00}, InflateStatus::InvalidBlock, {}},
	    {"empty final fixed block", {0x03, 0x00}, InflateStatus::Ok, {}},
	    // One- and two-byte results are data, not error codes.
	    {"one byte", {0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'}, InflateStatus::Ok, {'x'}},
	    {"two bytes", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'x', 'y'}, InflateStatus::Ok, {'x', 'y'}},
	    {"empty input", {}, InflateStatus::Truncated, {}},
	    {"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l'}, InflateStatus::Truncated, {}},
	    {"stored header cut short", {0x01, 0x05, 0x00}, InflateStatus::Truncated, {}},
	    {"no final block", {0x00, 0x01, 0x00, 0xFE, 0xFF, 'x'}, InflateStatus::Truncated, {}},
	    {"distance 1 length 258 repeats the last byte", FixedBlock({{'x', 0}, {285, 0}}), InflateStatus::Ok,
	     Bytes(259, 'x')},
	    {"match before any output", FixedBlock({{285, 0}}), InflateStatus::InvalidData, {}},
	    {"distance past the start of the output",
	     FixedBlock({{'a', 0}, {'b', 0}, {257, 2}}),
	     InflateStatus::InvalidData,
	     {}},
	    {"length symbol 286", FixedBlock({{'a', 0}, {286, 0}}), InflateStatus::InvalidData, {}},
	    {"distance code 30", FixedBlock({{'a', 0}, {257, 30}}), InflateStatus::InvalidData, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Bytes out;
		File::InflateResult result = InflateGuarded(c.stream, 1024, out);
		EXPECT_EQ(result.status, c.status) << File::GetInflateStatusName(result.status);
		// Succeeded must agree with the status in each case, including the one- and two-byte
		// results.
		EXPECT_EQ(result.Succeeded(), c.status == InflateStatus::Ok);
		if (c.status == InflateStatus::Ok)
		{
			EXPECT_EQ(result.bytesWritten, c.output.size());
			EXPECT_EQ(out, c.output);
		}
		else
		{
			// Some of these streams decode a few literals before the fault, yet the count is 0: a
			// small output that ends in an error is not reported as partly written.
			EXPECT_EQ(result.bytesWritten, 0u);
		}
	}
}

// A dynamic block: the code-length code gives symbols 0..12 four bits and
// 13..18 five bits; `runs` are the code-length symbols with their extra bits.
struct DynamicHeaderPlan
{
	uint32_t literalCount = 257;
	// Both counts go into the header as they stand. They must match the number of lengths the runs
	// expand to, unless a test wants them to disagree.
	uint32_t distanceCount = 1;
	std::vector<uint8_t> codeLengthLengths = StandardCodeLengthLengths();
	// Pairs of a code-length symbol and the value of its extra bits; the second number is ignored
	// for symbols below 16.
	std::vector<std::pair<uint32_t, uint32_t>> runs;

	static std::vector<uint8_t> StandardCodeLengthLengths()
	{
		// These lengths form a complete code: thirteen codes of 4 bits and six of 5 bits fill
		// 13/16 + 6/32 = 1 of the code space, so the header is valid until a test changes it.
		std::vector<uint8_t> lengths(19, 4);
		for (size_t symbol = 13; symbol < 19; ++symbol)
			lengths[symbol] = 5;
		return lengths;
	}
};

// Code-length runs for literal lengths given as {symbol: length} and the
// distance lengths.
std::vector<std::pair<uint32_t, uint32_t>> RunsFor(const std::map<uint32_t, uint8_t>& literalLengths,
                                                   uint32_t literalCount, const std::vector<uint8_t>& distanceLengths)
{
	// Literal and distance lengths form one sequence in the header, so a run of zeros may cross
	// from one into the other. The symbols in the map must be below literalCount, as they index
	// this vector.
	std::vector<uint8_t> all(literalCount, 0);
	for (auto [symbol, length] : literalLengths)
		all[symbol] = length;
	all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
	std::vector<std::pair<uint32_t, uint32_t>> runs;
	for (size_t i = 0; i < all.size();)
	{
		size_t run = 0;
		// 138 is the most one symbol can cover: symbol 18 stands for 11 zeros plus a 7-bit extra
		// of up to 127. Between 'a' (97) and 256 there are 158 zeros, which become a run of 138
		// and one of 20.
		while (i + run < all.size() && all[i + run] == 0 && run < 138)
			++run;
		// Symbol 18 covers 11 to 138 zeros and symbol 17 covers 3 to 10; the extra bits hold what
		// exceeds the minimum. The 97 zeros before 'a' become {18, 86}.
		if (run >= 11)
			runs.push_back({18, static_cast<uint32_t>(run - 11)});
		else if (run >= 3)
			runs.push_back({17, static_cast<uint32_t>(run - 3)});
		else
		{
			runs.push_back({all[i], 0});
			// The run is 0 here for a nonzero length and 1 or 2 for a short group of zeros. One
			// length has been written, so the loop must move on by exactly one, or it would stand
			// still at nonzero lengths.
			run = 1;
		}
		i += run;
	}
	return runs;
}

// Writes the header, then `body` literal codes (by symbol, using the
// literal lengths) and end of block.
Bytes DynamicBlock(const DynamicHeaderPlan& plan, const std::map<uint32_t, uint8_t>& literalLengths, const Bytes& body)
{
	BitWriter out;
	out.Put(1, 1);
	out.Put(2, 2);
	// The header holds the counts less their minimum. Five bits can carry more than the format
	// permits, so the tests can write 287 and 31, both sent as 30.
	out.Put(plan.literalCount - 257, 5);
	out.Put(plan.distanceCount - 1, 5);
	// All 19 code-length lengths are sent, with none of the trailing ones left out.
	out.Put(19 - 4, 4);
	// The order is fixed by the deflate format; the lengths are sent in it, not by symbol number.
	static const uint32_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	for (uint32_t symbol : kOrder)
		out.Put(plan.codeLengthLengths[symbol], 3);
	std::vector<uint32_t> codeLengthCodes = CanonicalCodes(plan.codeLengthLengths);
	for (auto [symbol, extra] : plan.runs)
	{
		// Deflate packs Huffman codes from their top bit and other fields from their low bit,
		// hence PutCode for codes and Put for the extra bits. A symbol whose length is 0 has no
		// code to write.
		out.PutCode(codeLengthCodes[symbol], plan.codeLengthLengths[symbol]);
		if (symbol >= 16)
			out.Put(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
	}
	// Room for 288 symbols, more than a valid header can declare. These codes come from
	// `literalLengths` and not from the plan, so a test can write the body with a code other than
	// the declared one.
	std::vector<uint8_t> lengths(288, 0);
	for (auto [symbol, length] : literalLengths)
		lengths[symbol] = length;
	std::vector<uint32_t> codes = CanonicalCodes(lengths);
	for (uint8_t byte : body)
		out.PutCode(codes[byte], lengths[byte]);
	// Without a length for 256 the block simply stops after the body, as in the cases that leave
	// out the end of block.
	if (lengths[256] != 0)
		out.PutCode(codes[256], lengths[256]);
	return out.bytes();
}

TEST(Inflate, DynamicHeaders)
{
	// Two codes of one bit each make a complete code: 'a' is 0 and end of block is 1.
	const std::map<uint32_t, uint8_t> good = {{'a', 1}, {256, 1}};
	auto plan = [](const std::map<uint32_t, uint8_t>& literals, std::vector<uint8_t> distances)
	{
		DynamicHeaderPlan s;
		s.distanceCount = static_cast<uint32_t>(distances.size());
		s.runs = RunsFor(literals, s.literalCount, distances);
		return s;
	};

	struct Case
	{
		const char* name;
		DynamicHeaderPlan plan;
		std::map<uint32_t, uint8_t> literals;
		InflateStatus status;
	};
	// An over-subscribed code is expected as InvalidBlock, while the other faults in this table
	// give InvalidData.
	std::vector<Case> cases;
	cases.push_back({"valid, one distance code", plan(good, {1}), good, InflateStatus::Ok});
	cases.push_back({"valid, no distance code", plan(good, {0}), good, InflateStatus::Ok});
	{
		DynamicHeaderPlan s = plan(good, {1});
		// Only the count changes and the runs still describe 257 literal lengths. The format
		// allows at most 286, so the count itself is what must be refused.
		s.literalCount = 287;
		cases.push_back({"287 literal/length codes", s, good, InflateStatus::InvalidData});
	}
	{
		DynamicHeaderPlan s = plan(good, {1});
		// The format has 30 distance codes, so 31 is one too many.
		s.distanceCount = 31;
		cases.push_back({"31 distance codes", s, good, InflateStatus::InvalidData});
	}
	{
		DynamicHeaderPlan s = plan(good, {1});
		// Symbol 16 repeats the length before it, and at the very start there is none.
		s.runs.insert(s.runs.begin(), {16, 0});
		cases.push_back({"repeat with no previous length", s, good, InflateStatus::InvalidData});
	}
	{
		DynamicHeaderPlan s = plan(good, {1});
		// The last run is the single distance length. In its place come 11 + 10 = 21 zeros where
		// only one length is still due.
		s.runs.back() = {18, 10};
		cases.push_back({"repeat past the last length", s, good, InflateStatus::InvalidData});
	}
	{
		// The code itself is complete, so the absence of symbol 256 is the only fault.
		const std::map<uint32_t, uint8_t> noEnd = {{'a', 1}, {'b', 1}};
		cases.push_back({"no end-of-block code", plan(noEnd, {1}), noEnd, InflateStatus::InvalidData});
	}
	{
		// Three codes of one bit where there is room for two.
		const std::map<uint32_t, uint8_t> over = {{'a', 1}, {'b', 1}, {256, 1}};
		cases.push_back({"over-subscribed literal code", plan(over, {1}), over, InflateStatus::InvalidBlock});
	}
	{
		// One code of 1 bit and one of 2 bits fill 1/2 + 1/4 of the code space, leaving a quarter
		// that means nothing.
		const std::map<uint32_t, uint8_t> incomplete = {{'a', 1}, {256, 2}};
		cases.push_back({"incomplete literal code", plan(incomplete, {1}), incomplete, InflateStatus::InvalidData});
	}
	// Distance lengths 1 and 2 leave the same gap. A single one-bit distance code is incomplete as
	// well but is allowed, as the first case shows.
	cases.push_back({"incomplete distance code", plan(good, {1, 2}), good, InflateStatus::InvalidData});
	{
		// A lone literal/length code is allowed; the code it leaves unused
		// decodes as invalid, whatever the table's memory held before.
		const std::map<uint32_t, uint8_t> endOnly = {{256, 1}};
		// The header declares only end of block, as the bit 0. The entry for '0' is there to take
		// that bit, which pushes 'a' to the bit 1; the body then asks for a code the header never
		// gave out.
		const std::map<uint32_t, uint8_t> unusedCode = {{'0', 1}, {'a', 1}}; // writes 'a' as the bit 1
		cases.push_back(
		    {"the code a lone code leaves unused", plan(endOnly, {1}), unusedCode, InflateStatus::InvalidData});
	}
	{
		DynamicHeaderPlan s = plan(good, {1});
		s.codeLengthLengths.assign(19, 0);
		// Three one-bit codes again, this time in the code that describes the other codes.
		s.codeLengthLengths[0] = s.codeLengthLengths[1] = s.codeLengthLengths[18] = 1;
		cases.push_back({"over-subscribed code-length code", s, good, InflateStatus::InvalidBlock});
	}
	{
		DynamicHeaderPlan s = plan(good, {1});
		s.codeLengthLengths.assign(19, 0);
		// The permission for a lone code does not extend to the code-length code: one symbol of
		// one bit is refused here.
		s.codeLengthLengths[1] = 1;
		cases.push_back({"single code-length code", s, good, InflateStatus::InvalidData});
	}

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Bytes stream = DynamicBlock(c.plan, c.literals, AsBytes("aa"));
		Bytes out;
		File::InflateResult result = InflateGuarded(stream, 64, out);
		EXPECT_EQ(result.status, c.status) << File::GetInflateStatusName(result.status);
		if (c.status == InflateStatus::Ok)
		{
			EXPECT_EQ(out, AsBytes("aa"));
		}
		// zlib agrees on which of these streams are valid.
		Bytes reference;
		EXPECT_EQ(ZlibInflate(stream, 64, reference), c.status == InflateStatus::Ok);
	}
}

TEST(Inflate, OutputIsBoundedByTheDestination)
{
	// 70000 bytes are two pieces of 32768 and a rest of 4464, so one byte too little room loses
	// the whole rest and leaves 65536.
	const Bytes data = MakeText(70000);
	const Bytes stream = Deflate::Encode(data);
	// Output leaves the window in 32 KB pieces: a destination too small
	// holds the whole pieces that fit, and never a byte more.
	struct Case
	{
		size_t capacity;
		InflateStatus status;
		size_t written;
	};
	const Case cases[] = {
	    {data.size(), InflateStatus::Ok, data.size()},
	    {data.size() + 1000, InflateStatus::Ok, data.size()},
	    {data.size() - 1, InflateStatus::OutputTooLarge, 65536},
	    {40000, InflateStatus::OutputTooLarge, 32768},
	    {32768, InflateStatus::OutputTooLarge, 32768},
	    {1, InflateStatus::OutputTooLarge, 0},
	    {0, InflateStatus::OutputTooLarge, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.capacity);
		Bytes out;
		File::InflateResult result = InflateGuarded(stream, c.capacity, out);
		EXPECT_EQ(result.status, c.status) << File::GetInflateStatusName(result.status);
		EXPECT_EQ(result.bytesWritten, c.written);
		// Whatever was written before the room ran out must still be the correct beginning of the
		// data.
		EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
	}
}

// Output is written straight into a roomy destination and goes through the
// window for its last few hundred bytes: matches near the end reach back
// across that change, whatever room the destination leaves past the data.
TEST(Inflate, SpareRoomAfterTheOutput)
{
	struct Case
	{
		const char* what;
		Bytes data;
		int level;
		int strategy;
	};
	const Case cases[] = {
	    {"text", MakeText(70000), 9, Z_DEFAULT_STRATEGY},       {"runs", MakeRuns(40000), 6, Z_DEFAULT_STRATEGY},
	    {"records", MakeRecords(33000), 1, Z_DEFAULT_STRATEGY}, {"fixed codes", MakeText(9000), 9, Z_FIXED},
	    {"stored", MakeRandom(300), 0, Z_DEFAULT_STRATEGY},     {"short text", MakeText(250), 9, Z_DEFAULT_STRATEGY},
	    {"one byte", Bytes{0x41}, 9, Z_DEFAULT_STRATEGY},
	};
	// The short inputs with no spare room stay near the end of the destination throughout, while
	// 5000 spare bytes make it roomy even for a single byte.
	const size_t spares[] = {0, 1, 15, 16, 200, 300, 5000};
	for (const Case& c : cases)
	{
		// zlib makes these streams because its level and strategy choose the kind of block: level
		// 0 gives stored blocks and Z_FIXED the fixed codes.
		const Bytes stream = ZlibDeflate(c.data, c.level, c.strategy);
		for (size_t spare : spares)
		{
			SCOPED_TRACE(::testing::Message() << c.what << ", " << spare << " spare bytes");
			Bytes out;
			File::InflateResult result = InflateGuarded(stream, c.data.size() + spare, out);
			EXPECT_EQ(result.status, InflateStatus::Ok) << File::GetInflateStatusName(result.status);
			EXPECT_EQ(out, c.data);
		}
	}
}

TEST(Inflate, RefusesNullBuffers)
{
	uint8_t byte = 0;
	EXPECT_EQ(File::Inflate(nullptr, 4, &byte, 1).status, InflateStatus::InvalidArguments);
	const uint8_t stream[] = {0x03, 0x00};
	EXPECT_EQ(File::Inflate(stream, sizeof stream, nullptr, 1).status, InflateStatus::InvalidArguments);
	// A null destination is accepted when its capacity is 0: this stream is an empty final block
	// and has nothing to write.
	EXPECT_EQ(File::Inflate(stream, sizeof stream, nullptr, 0).status, InflateStatus::Ok);
}

// In place: the stored bytes lie inside the destination and the output runs
// over them. Every placement must give the same bytes as a separate buffer.
TEST(Inflate, InPlaceMatchesSeparateBuffers)
{
	struct Data
	{
		const char* name;
		Bytes bytes;
	};
	const Data inputs[] = {
	    {"text", MakeText(200000)},
	    {"records", MakeRecords(150000)},
	    // Incompressible: stored blocks, so the unread rest of the input is far
	    // larger than the save area when the output first reaches it.
	    {"random", MakeRandom(300000)},
	    {"small", MakeText(3000)},
	};
	enum class Place
	{
		// The compressed-file table's rule: the end of the rounded-up
		// buffer, on a 128-byte boundary.
		Tail,
		Start,
		Middle,
		// Starts before the destination and runs into it.
		StraddlingStart,
	};
	const std::pair<Place, const char*> places[] = {{Place::Tail, "tail"},
	                                                {Place::Start, "start"},
	                                                {Place::Middle, "middle"},
	                                                {Place::StraddlingStart, "straddle"}};

	for (const Data& input : inputs)
	{
		const Bytes stream = Deflate::Encode(input.bytes);
		const size_t size = input.bytes.size();
		Bytes separate(size);
		// The separate decode is checked against the input first, so a mismatch below can only
		// come from the overlap.
		File::InflateResult reference = File::Inflate(stream.data(), stream.size(), separate.data(), size);
		ASSERT_TRUE(reference.Succeeded()) << input.name;
		ASSERT_EQ(separate, input.bytes);

		for (auto [place, placeName] : places)
		{
			SCOPED_TRACE(std::string(input.name) + " at " + placeName);
			// The lead holds the 100 bytes by which the straddling source starts before the
			// destination.
			constexpr size_t kLead = 256;
			// The size goes up to a multiple of 2048, so 3000 becomes 4096. A stream of stored
			// blocks is longer than its data, so the buffer must also be large enough for the
			// stream itself plus 128 bytes.
			const size_t rounded = std::max((size + 2047) / 2048 * 2048, stream.size() + 128);
			Bytes buffer(kLead + rounded + kLead, 0);
			uint8_t* destination = buffer.data() + kLead;
			uint8_t* source = destination;
			switch (place)
			{
			case Place::Tail:
				// Rounding down keeps the stream inside the buffer: with 4096 bytes and a stream
				// of 1000, the offset 3096 becomes 3072 and the stream ends at 4072.
				source = destination + (rounded - stream.size()) / 128 * 128;
				break;
			case Place::Start:
				break;
			case Place::Middle:
				source = destination + (rounded - stream.size()) / 2;
				break;
			case Place::StraddlingStart:
				source = destination - 100;
				break;
			}
			// The buffer is new for each placement and the stream is copied in again, because the
			// decode before has overwritten its source.
			std::memcpy(source, stream.data(), stream.size());
			// The capacity is the exact output size and not the rounded one, although the source
			// may lie beyond it.
			File::InflateResult result = File::Inflate(source, stream.size(), destination, size);
			EXPECT_EQ(result.status, InflateStatus::Ok) << File::GetInflateStatusName(result.status);
			EXPECT_EQ(result.bytesWritten, size);
			EXPECT_TRUE(std::equal(separate.begin(), separate.end(), destination));
		}
	}
}

// More concurrent inflations than the pool has contexts.
TEST(Inflate, ConcurrentCallsBeyondThePool)
{
	const Bytes data = MakeRecords(100000);
	const Bytes stream = Deflate::Encode(data);
	constexpr int kThreads = 8;
	// Both vectors get their full size before any thread starts. Each thread then writes only its
	// own element, and the stream is only read, so no lock is needed.
	std::vector<Bytes> outputs(kThreads, Bytes(data.size()));
	std::vector<File::InflateResult> results(kThreads);
	std::vector<std::thread> threads;
	for (int i = 0; i < kThreads; ++i)
		threads.emplace_back(
		    [&, i]
		    {
			    // Several rounds make the threads meet again while contexts are being handed back
			    // and reused. Only the last result of each thread is kept.
			    for (int round = 0; round < 4; ++round)
				    results[i] = File::Inflate(stream.data(), stream.size(), outputs[i].data(), outputs[i].size());
		    });
	// The results may be read only after the joins, which also make the threads' writes visible
	// here.
	for (std::thread& thread : threads)
		thread.join();
	for (int i = 0; i < kThreads; ++i)
	{
		EXPECT_TRUE(results[i].Succeeded());
		EXPECT_EQ(outputs[i], data);
	}
}

} // namespace InflateTests
