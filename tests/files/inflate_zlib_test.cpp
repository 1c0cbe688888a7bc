// The decoder against zlib as the reference: zlib's streams, our encoder's
// streams, and damaged streams on which both must give the same verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate_encoder.h"
#include "files/inflate.h"
#include "inflate_test_data.h"

namespace
{

using namespace InflateTest;
using File::InflateStatus;

struct Sample
{
	const char* name;
	Bytes data;
};

// Built once on first use and shared by the tests. The text sample must stay first, since
// EncoderCompresses picks it by index.
const std::vector<Sample>& Samples()
{
	static const std::vector<Sample> samples = {
	    {"text", MakeText(120000)},      {"random", MakeRandom(40000)}, {"runs", MakeRuns(90000)},
	    {"records", MakeRecords(80000)}, {"tiny", MakeText(7)},         {"empty", {}},
	};
	return samples;
}

// Decodes into a buffer of exactly the given capacity and trims it to what was written, so a
// comparison also catches a wrong length. On failure the returned bytes are whatever was decoded
// before the error. The empty sample gives a capacity of 0, where the output pointer may be null.
Bytes InflateOurs(const Bytes& stream, size_t capacity, File::InflateResult& result)
{
	Bytes out(capacity);
	result = File::Inflate(stream.data(), stream.size(), out.data(), out.size());
	out.resize(result.bytesWritten);
	return out;
}

TEST(InflateZlib, ZlibStreamsAtEveryLevelAndStrategy)
{
	struct Strategy
	{
		int value;
		const char* name;
	};
	const Strategy strategies[] = {{Z_DEFAULT_STRATEGY, "default"},
	                               {Z_FILTERED, "filtered"},
	                               {Z_HUFFMAN_ONLY, "huffman only"},
	                               {Z_RLE, "rle"},
	                               {Z_FIXED, "fixed"}};
	for (const Sample& sample : Samples())
		for (const Strategy& strategy : strategies)
			for (int level = 0; level <= 9; ++level)
			{
				// Levels are swept only for the default strategy and the others run at level 6.
				// That makes 10 + 4 = 14 streams per sample.
				if (strategy.value != Z_DEFAULT_STRATEGY && level != 6)
					continue;
				SCOPED_TRACE(std::string(sample.name) + ", " + strategy.name + ", level " + std::to_string(level));
				Bytes stream = ZlibDeflate(sample.data, level, strategy.value);
				// Even the empty sample must give some bytes, because a deflate stream needs at
				// least one final block.
				ASSERT_FALSE(stream.empty());
				File::InflateResult result;
				// The capacity is the exact size of the data, so the decoder must finish without
				// any spare room.
				Bytes out = InflateOurs(stream, sample.data.size(), result);
				EXPECT_EQ(result.status, InflateStatus::Ok) << File::GetInflateStatusName(result.status);
				EXPECT_EQ(out, sample.data);
			}
}

TEST(InflateZlib, OurEncoderInflatesWithZlib)
{
	struct Mode
	{
		Deflate::BlockMode mode;
		const char* name;
	};
	const Mode modes[] = {{Deflate::BlockMode::Auto, "auto"},
	                      {Deflate::BlockMode::Stored, "stored"},
	                      {Deflate::BlockMode::Fixed, "fixed"},
	                      {Deflate::BlockMode::Dynamic, "dynamic"}};
	const int levels[] = {0, 1, 6, 9};
	// The larger size is one byte more than a stored block can hold, as its length field has 16
	// bits. The smaller one cuts the big samples into many blocks.
	const size_t blockSizes[] = {64 * 1024, 1000};
	for (const Sample& sample : Samples())
		for (const Mode& mode : modes)
			for (int level : levels)
				for (size_t blockSize : blockSizes)
				{
					SCOPED_TRACE(std::string(sample.name) + ", " + mode.name + ", level " + std::to_string(level) +
					             ", blocks of " + std::to_string(blockSize));
					Deflate::EncodeOptions options;
					options.level = level;
					options.mode = mode.mode;
					options.blockSize = blockSize;
					Bytes stream = Deflate::Encode(sample.data, options);
					Bytes reference;
					// zlib judges the stream first. If this fails the encoder is at fault, and if
					// only the check below fails it is our decoder.
					EXPECT_TRUE(ZlibInflate(stream, sample.data.size(), reference));
					EXPECT_EQ(reference, sample.data);
					File::InflateResult result;
					EXPECT_EQ(InflateOurs(stream, sample.data.size(), result), sample.data);
					EXPECT_TRUE(result.Succeeded()) << File::GetInflateStatusName(result.status);
				}
}

TEST(InflateZlib, EncoderCompresses)
{
	const Bytes& text = Samples()[0].data;
	// The 120000 bytes of text must shrink to less than 40000.
	EXPECT_LT(Deflate::Encode(text).size() * 3, text.size());
	// Stored blocks cannot shrink the text, so only their overhead is bounded. Two blocks would do
	// for 120000 bytes, and the limit allows for four.
	Deflate::EncodeOptions stored;
	stored.mode = Deflate::BlockMode::Stored;
	// Five header bytes per stored block of at most 65535 bytes.
	EXPECT_LE(Deflate::Encode(text, stored).size(), text.size() + 5 * 4);
}

// Each stream decodes to 3000 bytes, the capacity both callers pass, so the sizes have to change
// together. The small block sizes put several block headers in reach of the damage: 700 splits the
// text into five blocks and 1200 into three.
std::vector<Bytes> DamageBases()
{
	const Bytes text = MakeText(3000, 99);
	Deflate::EncodeOptions fixed;
	fixed.mode = Deflate::BlockMode::Fixed;
	Deflate::EncodeOptions stored;
	stored.mode = Deflate::BlockMode::Stored;
	stored.blockSize = 700;
	Deflate::EncodeOptions dynamic;
	dynamic.mode = Deflate::BlockMode::Dynamic;
	dynamic.blockSize = 1200;
	return {Deflate::Encode(text, fixed), Deflate::Encode(text, stored), Deflate::Encode(text, dynamic),
	        ZlibDeflate(text, 9), ZlibDeflate(MakeRuns(3000), 6)};
}

TEST(InflateZlib, EveryTruncationFails)
{
	for (const Bytes& base : DamageBases())
		for (size_t cut = 0; cut < base.size(); ++cut)
		{
			// The cut runs from the empty stream to one byte short of the whole, so the complete
			// stream is never tried.
			Bytes stream(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(cut));
			File::InflateResult result;
			InflateOurs(stream, 3000, result);
			EXPECT_FALSE(result.Succeeded()) << "cut at " << cut << " of " << base.size();
			// The count must stay within the buffer even when decoding fails.
			EXPECT_LE(result.bytesWritten, 3000u);
		}
}

// Damaged streams: our decoder accepts exactly those zlib accepts, with the
// same output, and fails cleanly on the rest.
TEST(InflateZlib, DamagedStreamsAgreeWithZlib)
{
	// A fixed seed makes each run damage the same bits, so a reported round can be repeated.
	uint32_t state = 2024;
	int accepted = 0;
	for (const Bytes& base : DamageBases())
		for (int round = 0; round < 600; ++round)
		{
			// Each round starts from the intact stream, so damage does not build up.
			Bytes stream = base;
			int flips = 1 + static_cast<int>(NextRandom(state) % 3);
			for (int i = 0; i < flips; ++i)
			{
				// Picks one bit of the whole stream: bit 19 is bit 3 of byte 2, with the mask 8.
				// Two flips may hit the same bit and cancel out, which does no harm because zlib's
				// verdict is what counts.
				size_t bit = NextRandom(state) % (stream.size() * 8);
				stream[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
			}
			// Early damage changes the block headers, late damage the codes.
			if (round % 4 == 0)
				stream[NextRandom(state) % std::min<size_t>(stream.size(), 40)] =
				    static_cast<uint8_t>(NextRandom(state));

			Bytes reference;
			// Both decoders get the same room of 3000 bytes, so a damaged stream that grows beyond
			// it meets the same limit in each.
			bool zlibAccepts = ZlibInflate(stream, 3000, reference);
			File::InflateResult result;
			Bytes out = InflateOurs(stream, 3000, result);
			ASSERT_EQ(result.Succeeded(), zlibAccepts)
			    << "round " << round << ": " << File::GetInflateStatusName(result.status);
			if (zlibAccepts)
			{
				// Output is compared only for accepted streams, since the two may stop at
				// different points in a bad one.
				EXPECT_EQ(out, reference);
				++accepted;
			}
		}
	// Flips inside literals keep a stream valid: the comparison covered both
	// outcomes.
	EXPECT_GT(accepted, 0);
}

} // namespace
