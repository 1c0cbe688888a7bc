/*
 * Pins down the random source and the sine and cosine table. The CRandom tests seed a local
 * source, draw from its two streams through Rnd and Rnd2, and compare the values with fixed
 * numbers, a restored state or a second source, so a change in the arithmetic or in the order of
 * draws shows up. The table tests hold entries and lookups against the standard library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/random.h"

namespace RandomTests
{

enum class Stream
{
	One,
	Two,
};

// Takes count values in call order from one stream, which leaves that stream count steps further
// on; a later call continues from there.
std::vector<int> Draw(Mth::CRandom& random, Stream stream, int n, int count)
{
	std::vector<int> values;
	for (int i = 0; i < count; ++i)
		values.push_back(stream == Stream::One ? random.Rnd(n) : random.Rnd2(n));
	return values;
}

struct SequenceCase
{
	int32_t seed;
	int n;
	std::vector<int> expected;
};

// Pinned sequences: replays and networked songs depend on them.
const SequenceCase kSequences[] = {
    {1, 16, {10, 1, 4, 0, 1}},
    {1, 100, {67}},
    {0x06680BF3, 1000, {558, 705, 854, 238, 949, 530, 562, 85}},
    // n >= 32768 used to overflow a 32-bit product; the particle code draws 0x10000.
    {1, 0x10000, {44000, 5323, 20148, 2246, 4128}},
    {1, 1, {0, 0, 0, 0, 0}},
    {1, 0, {0, 0, 0}},
};

TEST(RandomStreams, PinnedSequencesOnBothStreams)
{
	Mth::CRandom random;
	for (const SequenceCase& c : kSequences)
	{
		random.Seed(c.seed);
		EXPECT_EQ(Draw(random, Stream::One, c.n, static_cast<int>(c.expected.size())), c.expected)
		    << "stream 1, n = " << c.n;
		// No second Seed is needed: both streams start from the same words, and the draws above
		// moved only the first one, so the same list is expected again.
		EXPECT_EQ(Draw(random, Stream::Two, c.n, static_cast<int>(c.expected.size())), c.expected)
		    << "stream 2, n = " << c.n;
	}
}

TEST(RandomStreams, StreamsAdvanceIndependently)
{
	Mth::CRandom random;
	random.Seed(1);
	random.Rnd(16);
	random.Rnd(16);
	// With seed 1 and n = 16 a stream gives 10, 1, 4. Two draws have moved the first stream past
	// 10 and 1, so the second still opens with 10 while the first goes on to 4.
	EXPECT_EQ(random.Rnd2(16), 10);
	EXPECT_EQ(random.Rnd(16), 4);
}

// Each source keeps its own words: drawing from one moves neither another
// source nor the process-wide one.
TEST(RandomStreams, SourcesKeepTheirOwnState)
{
	Mth::CRandom random;
	Mth::CRandom other;
	random.Seed(1);
	other.Seed(1);
	int32_t processWord = 0;
	Mth::GetRandomState(&processWord, nullptr, nullptr, nullptr, nullptr, nullptr);
	random.Rnd(16);
	random.Rnd(16);
	EXPECT_EQ(other.Rnd(16), 10);
	int32_t processAfter = 0;
	Mth::GetRandomState(&processAfter, nullptr, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(processAfter, processWord);
}

TEST(RandomStreams, LargeRangesStayInRange)
{
	Mth::CRandom random;
	random.Seed(0x06680BF3);
	// The bounds run up to the largest int, where an overflowing product could come out negative
	// or not below n.
	for (int n : {32768, 0x10000, 1 << 20, 0x7FFFFFFF})
		for (int i = 0; i < 200; ++i)
		{
			int value = random.Rnd(n);
			ASSERT_GE(value, 0) << n;
			ASSERT_LT(value, n) << n;
		}
}

TEST(RandomStreams, StateRoundTripsForReplay)
{
	Mth::CRandom random;
	random.Seed(77);
	// One draw from each stream moves the words off their seeded values, so the saved state is one
	// that Seed alone would not give.
	random.Rnd(10);
	random.Rnd2(10);
	int32_t a0, a1, a2, b0, b1, b2;
	random.GetState(&a0, &a1, &a2, &b0, &b1, &b2);
	std::vector<int> first = Draw(random, Stream::One, 1000, 6);
	std::vector<int> second = Draw(random, Stream::Two, 1000, 6);

	// Another seed disturbs the words first, so the matches below can only come from SetState.
	random.Seed(5);
	random.SetState(a0, a1, a2, b0, b1, b2);
	EXPECT_EQ(Draw(random, Stream::One, 1000, 6), first);
	EXPECT_EQ(Draw(random, Stream::Two, 1000, 6), second);

	// Null outputs are skipped.
	int32_t only = 0;
	// The third word is read twice with no draw in between, so both reads have to agree.
	random.GetState(nullptr, nullptr, &only, nullptr, nullptr, nullptr);
	random.GetState(nullptr, nullptr, &a2, nullptr, nullptr, nullptr);
	EXPECT_EQ(only, a2);
}

TEST(RandomStreams, SeedSetsTheDocumentedWords)
{
	Mth::CRandom random;
	random.Seed(42);
	int32_t words[6];
	random.GetState(&words[0], &words[1], &words[2], &words[3], &words[4], &words[5]);
	const int32_t expected[6] = {42, 0x12B9B0A1, 0x0AA2FB3F, 42, 0x12B9B0A1, 0x0AA2FB3F};
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(words[i], expected[i]) << i;
}

TEST(SinCosTable, EntriesAndSteps)
{
	const Mth::SinCosTable& table = Mth::GetSinCosTable();
	EXPECT_EQ(table[0].sine, 0.0f);
	EXPECT_EQ(table[0].cosine, 1.0f);
	// 118 * 0.013311834 is about 1.570796, a quarter turn, so the sine peaks at this entry.
	EXPECT_NEAR(table[118].sine, 1.0f, 1e-6f);
	EXPECT_NEAR(table[118].cosine, 0.0f, 1e-6f);
	for (int i = 0; i < Mth::kSinCosTableSize; ++i)
	{
		// The exact comparison below holds only while the table is filled from this same float
		// product; adding the step up entry by entry would round differently.
		float angle = static_cast<float>(i) * 0.013311834f;
		EXPECT_EQ(table[i].sine, std::sin(angle)) << i;
		// The last entry steps towards entry 0, so the table closes into a full turn.
		int next = (i + 1) % Mth::kSinCosTableSize;
		EXPECT_EQ(table[i].sineStep, table[next].sine - table[i].sine) << i;
		EXPECT_EQ(table[i].cosineStep, table[next].cosine - table[i].cosine) << i;
	}
}

TEST(SinCosTable, LookupFollowsTheLibraryInEveryQuadrant)
{
	Mth::InitSinCosTable();
	// The angles run from below minus one turn (about -6.28) to above two turns (about 12.57), so
	// wrapping is covered in both directions.
	for (float angle = -7.0f; angle < 13.0f; angle += 0.037f)
	{
		float s, c;
		Mth::TableSinCos(angle, s, c);
		EXPECT_NEAR(s, std::sin(angle), 1e-4f) << angle;
		EXPECT_NEAR(c, std::cos(angle), 1e-4f) << angle;
	}
	float s, c;
	// NaN is answered like angle zero instead of being turned into a table index.
	Mth::TableSinCos(NAN, s, c);
	EXPECT_EQ(s, 0.0f);
	EXPECT_EQ(c, 1.0f);
	// Neighbouring floats of this size lie many turns apart, so the exact sine means little and
	// only its bound is checked.
	Mth::TableSinCos(3e30f, s, c);
	EXPECT_LE(std::fabs(s), 1.0f);
}

TEST(RandomUnitVector, UnitLengthAndDeterministic)
{
	Mth::CRandom random;
	random.Seed(9);
	std::vector<Mth::Vector> first;
	for (int i = 0; i < 50; ++i)
	{
		Mth::Vector v = random.UnitVector();
		EXPECT_NEAR(v.Length(), 1.0f, 1e-3f);
		EXPECT_EQ(v.w, 1.0f);
		first.push_back(v);
	}
	random.Seed(9);
	for (const Mth::Vector& v : first)
		EXPECT_EQ(random.UnitVector(), v);
}

} // namespace RandomTests
