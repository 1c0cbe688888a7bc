// The decoder against zlib as the reference: zlib's streams, the packer's
// encoder's streams, and damaged streams on which both must give the same
// verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/inflate.h"
#include "deflate_encoder.h"
#include "inflate_test_data.h"

namespace InflateZlibTests
{

using namespace InflateTest;
using File::InflateStatus;

struct Sample
{
	const char* name;
	Bytes data;
};

const std::vector<Sample>& Samples()
{
	static const std::vector<Sample> samples = {
	    {"text", MakeText(120000)},      {"random", MakeRandom(40000)}, {"runs", MakeRuns(90000)},
	    {"records", MakeRecords(80000)}, {"tiny", MakeText(7)},         {"empty", {}},
	};
	return samples;
}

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
				if (strategy.value != Z_DEFAULT_STRATEGY && level != 6)
					continue;
				SCOPED_TRACE(std::string(sample.name) + ", " + strategy.name + ", level " + std::to_string(level));
				Bytes stream = ZlibDeflate(sample.data, level, strategy.value);
				ASSERT_FALSE(stream.empty());
				File::InflateResult result;
				Bytes out = InflateOurs(stream, sample.data.size(), result);
				EXPECT_EQ(result.status, InflateStatus::Ok) << File::GetInflateStatusName(result.status);
				EXPECT_EQ(out, sample.data);
			}
}

// Bytes where each value is `1 / ratio` times as likely as the one after it.
// The steeper the fall, the shorter the most common byte's literal code: a
// ratio of one half gives codes of every length from 1 bit to the longest,
// and a ratio near one gives no code shorter than six bits. Short literal
// codes share a table entry with the literal that follows them; codes past
// the table's index width go through a sub-table.
Bytes MakeSkewed(size_t size, uint32_t ratioPercent, uint32_t seed)
{
	Bytes data(size);
	uint32_t state = seed;
	for (uint8_t& byte : data)
	{
		uint32_t value = 0;
		while (value < 255 && NextRandom(state) % 100 < ratioPercent)
			++value;
		byte = static_cast<uint8_t>(value);
	}
	return data;
}

TEST(InflateZlib, LiteralCodesOfEveryLength)
{
	for (uint32_t ratioPercent : {30u, 50u, 75u, 90u, 97u})
		for (int strategy : {Z_HUFFMAN_ONLY, Z_DEFAULT_STRATEGY})
		{
			SCOPED_TRACE("ratio " + std::to_string(ratioPercent) + "%, strategy " + std::to_string(strategy));
			const Bytes data = MakeSkewed(60000, ratioPercent, 23 + ratioPercent);
			const Bytes stream = ZlibDeflate(data, 9, strategy);
			ASSERT_FALSE(stream.empty());
			File::InflateResult result;
			Bytes out = InflateOurs(stream, data.size(), result);
			EXPECT_EQ(result.status, InflateStatus::Ok) << File::GetInflateStatusName(result.status);
			EXPECT_EQ(out, data);
		}
}

// The kind of a stream's first block: 0 stored, 1 fixed codes, 2 dynamic
// codes (bits 1 and 2 of the first byte).
int FirstBlockType(const Bytes& stream) { return stream.empty() ? -1 : (stream[0] >> 1) & 3; }

constexpr int kStoredBlock = 0;
constexpr int kFixedBlock = 1;
constexpr int kDynamicBlock = 2;

// The packer's encoder, with every kind of block the decoder reads: its
// streams come back whole through our decoder (and through zlib's).
TEST(InflateZlib, EncoderStreamsRoundTrip)
{
	struct Setting
	{
		Deflate::BlockMode mode;
		int level;
		const char* name;
	};
	// Level 0 finds no matches; level 1 matches greedily, 6 and 9 lazily.
	const Setting settings[] = {
	    {Deflate::BlockMode::Auto, 0, "auto 0"},   {Deflate::BlockMode::Auto, 1, "auto 1"},
	    {Deflate::BlockMode::Auto, 6, "auto 6"},   {Deflate::BlockMode::Auto, 9, "auto 9"},
	    {Deflate::BlockMode::Stored, 6, "stored"}, {Deflate::BlockMode::Fixed, 0, "fixed 0"},
	    {Deflate::BlockMode::Fixed, 1, "fixed 1"}, {Deflate::BlockMode::Fixed, 9, "fixed 9"},
	};
	// Smaller than the decoder's samples, so that the run stays short under
	// the sanitizers. The text still spans two 64 KB stored blocks.
	const std::vector<Sample> samples = {
	    {"text", MakeText(70000)},       {"random", MakeRandom(5000)}, {"runs", MakeRuns(20000)},
	    {"records", MakeRecords(20000)}, {"tiny", MakeText(7)},        {"empty", {}},
	};
	// 0 leaves the blocks to zlib; 1000 ends one after every 1000 bytes.
	const size_t blockSizes[] = {0, 1000};
	for (const Sample& sample : samples)
		for (const Setting& setting : settings)
			for (size_t blockSize : blockSizes)
			{
				SCOPED_TRACE(std::string(sample.name) + ", " + setting.name + ", blocks of " +
				             std::to_string(blockSize));
				Deflate::EncodeOptions options;
				options.level = setting.level;
				options.mode = setting.mode;
				options.blockSize = blockSize;
				Bytes stream = Deflate::Encode(sample.data, options);
				File::InflateResult result;
				EXPECT_EQ(InflateOurs(stream, sample.data.size(), result), sample.data);
				EXPECT_TRUE(result.Succeeded()) << File::GetInflateStatusName(result.status);
				Bytes reference;
				EXPECT_TRUE(ZlibInflate(stream, sample.data.size(), reference));
				EXPECT_EQ(reference, sample.data);
				if (setting.mode == Deflate::BlockMode::Stored ||
				    (setting.mode == Deflate::BlockMode::Auto && setting.level == 0))
				{
					EXPECT_EQ(FirstBlockType(stream), kStoredBlock);
				}
				if (setting.mode == Deflate::BlockMode::Fixed)
				{
					EXPECT_NE(FirstBlockType(stream), kDynamicBlock);
				}
			}
}

// The options reach zlib: each block kind the decoder handles is made on
// request, and the block size splits the input.
TEST(InflateZlib, EncoderMakesEachBlockKind)
{
	const Bytes text = MakeText(20000);
	struct Case
	{
		const char* name;
		Deflate::BlockMode mode;
		int level;
		int firstBlock;
	};
	const Case cases[] = {
	    {"stored", Deflate::BlockMode::Stored, 6, kStoredBlock},
	    {"level 0", Deflate::BlockMode::Auto, 0, kStoredBlock},
	    {"fixed", Deflate::BlockMode::Fixed, 6, kFixedBlock},
	    {"dynamic", Deflate::BlockMode::Auto, 6, kDynamicBlock},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Deflate::EncodeOptions options;
		options.mode = c.mode;
		options.level = c.level;
		const Bytes stream = Deflate::Encode(text, options);
		EXPECT_EQ(FirstBlockType(stream), c.firstBlock);
		File::InflateResult result;
		EXPECT_EQ(InflateOurs(stream, text.size(), result), text);
		EXPECT_TRUE(result.Succeeded()) << File::GetInflateStatusName(result.status);
	}

	// A stored block's header gives its length: 400 bytes, not the whole text.
	Deflate::EncodeOptions small;
	small.mode = Deflate::BlockMode::Stored;
	small.blockSize = 400;
	const Bytes stream = Deflate::Encode(text, small);
	ASSERT_GE(stream.size(), 5u);
	EXPECT_EQ(stream[0] & 1, 0) << "the first block is not the last";
	EXPECT_EQ(stream[1] | stream[2] << 8, 400);
}

TEST(InflateZlib, EncoderCompresses)
{
	const Bytes& text = Samples()[0].data;
	EXPECT_LT(Deflate::Encode(text).size() * 3, text.size());
	Deflate::EncodeOptions stored;
	stored.mode = Deflate::BlockMode::Stored;
	// Five header bytes per stored block of at most 65535 bytes.
	EXPECT_LE(Deflate::Encode(text, stored).size(), text.size() + 5 * 4);
}

constexpr size_t kDamageSize = 1500;

std::vector<Bytes> DamageBases()
{
	const Bytes text = MakeText(kDamageSize, 99);
	Deflate::EncodeOptions fixed;
	fixed.mode = Deflate::BlockMode::Fixed;
	Deflate::EncodeOptions stored;
	stored.mode = Deflate::BlockMode::Stored;
	stored.blockSize = 400;
	Deflate::EncodeOptions dynamic;
	dynamic.blockSize = 600;
	return {Deflate::Encode(text, fixed), Deflate::Encode(text, stored), Deflate::Encode(text, dynamic),
	        ZlibDeflate(text, 9), ZlibDeflate(MakeRuns(kDamageSize), 6)};
}

TEST(InflateZlib, EveryTruncationFails)
{
	for (const Bytes& base : DamageBases())
		for (size_t cut = 0; cut < base.size(); ++cut)
		{
			Bytes stream(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(cut));
			File::InflateResult result;
			InflateOurs(stream, kDamageSize, result);
			EXPECT_FALSE(result.Succeeded()) << "cut at " << cut << " of " << base.size();
			EXPECT_LE(result.bytesWritten, kDamageSize);
		}
}

// Damaged streams: our decoder accepts exactly those zlib accepts, with the
// same output, and fails cleanly on the rest.
TEST(InflateZlib, DamagedStreamsAgreeWithZlib)
{
	uint32_t state = 2024;
	int accepted = 0;
	for (const Bytes& base : DamageBases())
		for (int round = 0; round < 600; ++round)
		{
			Bytes stream = base;
			int flips = 1 + static_cast<int>(NextRandom(state) % 3);
			for (int i = 0; i < flips; ++i)
			{
				size_t bit = NextRandom(state) % (stream.size() * 8);
				stream[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
			}
			// Early damage changes the block headers, late damage the codes.
			if (round % 4 == 0)
				stream[NextRandom(state) % std::min<size_t>(stream.size(), 40)] =
				    static_cast<uint8_t>(NextRandom(state));

			Bytes reference;
			bool zlibAccepts = ZlibInflate(stream, kDamageSize, reference);
			File::InflateResult result;
			Bytes out = InflateOurs(stream, kDamageSize, result);
			ASSERT_EQ(result.Succeeded(), zlibAccepts)
			    << "round " << round << ": " << File::GetInflateStatusName(result.status);
			if (zlibAccepts)
			{
				EXPECT_EQ(out, reference);
				++accepted;
			}
		}
	// Flips inside literals keep a stream valid: the comparison covered both
	// outcomes.
	EXPECT_GT(accepted, 0);
}

// zlib's densest stream (long runs of one byte at level 9) comes within a few bytes per thousand of the bound:
// a bound any lower would refuse files zlib makes.
TEST(InflateBound, ZlibsDensestStreamStaysWithinTheMaxDecodedSize)
{
	const Bytes zeros(size_t{4} << 20, 0);
	Deflate::EncodeOptions options;
	options.level = 9;
	const Bytes stream = Deflate::Encode(zeros, options);
	EXPECT_GE(File::InflateMaxDecodedSize(stream.size()), zeros.size());
	EXPECT_GT(zeros.size() / stream.size(), 1000u) << "zlib's stream is as dense as expected";
	File::InflateResult result;
	EXPECT_EQ(InflateOurs(stream, File::InflateMaxDecodedSize(stream.size()), result).size(), zeros.size());
}

} // namespace InflateZlibTests
