// Random branches over compiled script lines with seeded streams: which branches can run, never repeating, running
// through every branch once per cycle, the records that keep that state, and refusal of malformed operators.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "arg_reader_test_util.h"
#include "core/random.h"
#include "gel/scripting/vm/script_pools.h"
#include "token_builder.h"

namespace RandomBranchesTests
{

using namespace ScriptTest;
using Script::EToken;

// "a = <operator>(@ 0 @ 1 ... @ n-1)".
std::string Choices(const char* op, int count)
{
	std::string source = std::string("a = ") + op + "(";
	for (int i = 0; i < count; ++i)
		source += "@ " + std::to_string(i) + " ";
	return source + ")";
}

struct SRandomState
{
	std::array<int32_t, 6> words{};
	bool operator==(const SRandomState&) const = default;
};

SRandomState RandomState()
{
	SRandomState state;
	auto& w = state.words;
	Mth::GetRandomState(&w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
	return state;
}

class RandomBranchesTest : public ::testing::Test
{
protected:
	RandomBranchesTest()
	{
		Mth::SetRandomSeed(1234);
		context.randoms = &randoms;
		context.script = OwnerA();
	}

	Script::CScript* OwnerA() { return reinterpret_cast<Script::CScript*>(&m_owners[0]); }
	Script::CScript* OwnerB() { return reinterpret_cast<Script::CScript*>(&m_owners[1]); }
	Script::CScript* OwnerC() { return reinterpret_cast<Script::CScript*>(&m_owners[2]); }

	// Reads the line's arguments and answers the integer a.
	int32_t Pick(const CScriptLine& line)
	{
		Script::CStruct target;
		const Script::SReadResult read = Script::BuildParameters(&target, line.Stream(), line.Start(), context);
		EXPECT_FALSE(read.malformed);
		EXPECT_EQ(read.position, line.LineEnd());
		int32_t value = -1;
		EXPECT_TRUE(target.GetInteger(Key("a"), &value));
		return value;
	}

	Script::CStoredRandomList randoms;
	Script::SReadContext context;

private:
	int m_owners[3] = {};
};

TEST_F(RandomBranchesTest, WeightedChoiceNeverTakesAZeroWeight)
{
	for (const char* op : {"random", "random2"})
	{
		SCOPED_TRACE(op);
		CScriptLine line(std::string("a = ") + op + "(@ 1 @*0 2 @*3 3)");
		int counts[4] = {};
		for (int i = 0; i < 400; ++i)
			++counts[Pick(line)];
		EXPECT_EQ(counts[2], 0);
		EXPECT_GT(counts[1], 0);
		EXPECT_GT(counts[3], 0);
		EXPECT_EQ(counts[1] + counts[3], 400);
	}
}

TEST_F(RandomBranchesTest, EachWeightedOperatorDrawsFromItsOwnStream)
{
	struct SCase
	{
		const char* op;
		bool firstMoves;
	};
	for (const SCase& c : {SCase{"random", true}, SCase{"random2", false}})
	{
		SCOPED_TRACE(c.op);
		CScriptLine line(std::string("a = ") + c.op + "(@ 1 @ 2)");
		const SRandomState before = RandomState();
		Pick(line);
		const SRandomState after = RandomState();
		const bool firstMoved = before.words[0] != after.words[0];
		const bool secondMoved = before.words[3] != after.words[3];
		EXPECT_EQ(firstMoved, c.firstMoves);
		EXPECT_EQ(secondMoved, !c.firstMoves);
	}
}

TEST_F(RandomBranchesTest, NoRepeatNeverChoosesTheSameBranchTwiceInARow)
{
	for (int count : {2, 3})
	{
		CScriptLine line(Choices("randomnorepeat", count));
		int previous = Pick(line);
		for (int i = 0; i < 300; ++i)
		{
			const int next = Pick(line);
			ASSERT_NE(next, previous) << "run " << i;
			ASSERT_LT(next, count);
			previous = next;
		}
	}
	EXPECT_EQ(randoms.Count(), 2);
}

TEST_F(RandomBranchesTest, PermuteRunsEveryBranchOncePerCycle)
{
	// 100 branches: more than the room the order once had.
	for (int count : {2, 5, 100})
	{
		SCOPED_TRACE(count);
		CScriptLine line(Choices("randompermute", count));
		// The first cycle after the record is made uses positions 1..n-1 of the first order.
		std::vector<int> picks;
		for (int i = 0; i < count - 1 + 4 * count; ++i)
			picks.push_back(Pick(line));
		const std::set<int> first(picks.begin(), picks.begin() + count - 1);
		EXPECT_EQ(first.size(), static_cast<size_t>(count - 1));
		for (int cycle = 0; cycle < 4; ++cycle)
		{
			const auto start = picks.begin() + count - 1 + cycle * count;
			const std::set<int> seen(start, start + count);
			EXPECT_EQ(seen.size(), static_cast<size_t>(count)) << "cycle " << cycle;
			EXPECT_EQ(*seen.rbegin(), count - 1);
			EXPECT_NE(*start, *(start - 1)) << "a cycle must not start with the branch that ended the last";
		}
	}
}

TEST_F(RandomBranchesTest, PermuteWithOneBranch)
{
	CScriptLine line(Choices("randompermute", 1));
	for (int i = 0; i < 5; ++i)
		EXPECT_EQ(Pick(line), 0);
}

TEST_F(RandomBranchesTest, RecordsBelongToTheirScriptUntilReleased)
{
	CScriptLine line(Choices("randomnorepeat", 3));
	Pick(line);
	ASSERT_EQ(randoms.Count(), 1);
	Script::CStoredRandom* ofA = randoms.Head();
	EXPECT_EQ(ofA->owner, OwnerA());

	context.script = OwnerB();
	Pick(line);
	EXPECT_EQ(randoms.Count(), 2) << "another script's record is not shared";
	EXPECT_EQ(randoms.Head()->owner, OwnerB());

	randoms.Release(OwnerA());
	EXPECT_EQ(ofA->owner, nullptr);
	context.script = OwnerC();
	const uint32_t last = ofA->lastChoice;
	const int picked = Pick(line);
	EXPECT_EQ(randoms.Count(), 2) << "a released record is taken over";
	EXPECT_EQ(ofA->owner, OwnerC());
	EXPECT_NE(static_cast<uint32_t>(picked), last) << "and keeps its state";
}

TEST_F(RandomBranchesTest, TheOldestRecordMakesRoomForANewOne)
{
	CScriptLine line(Choices("randompermute", 4));
	Pick(line);
	Script::CStoredRandom* first = randoms.Head();
	const uint8_t* key = first->key;
	EXPECT_EQ(first->counter, 1u);

	uint8_t otherKeys[Script::CStoredRandomList::kMaxRecords] = {};
	for (uint8_t& other : otherKeys)
		randoms.New()->key = &other;
	EXPECT_EQ(randoms.Count(), Script::CStoredRandomList::kMaxRecords);
	EXPECT_EQ(randoms.Find(key, EToken::RandomPermute, 4, OwnerA()), nullptr);

	// The operator starts afresh: a new record whose counter has moved once.
	Pick(line);
	EXPECT_EQ(randoms.Count(), Script::CStoredRandomList::kMaxRecords);
	ASSERT_EQ(randoms.Head()->key, key);
	EXPECT_EQ(randoms.Head()->counter, 1u);
	EXPECT_EQ(randoms.Find(&otherKeys[0], EToken::RandomNoRepeat, 0, nullptr), nullptr);
	EXPECT_NE(randoms.Find(&otherKeys[1], EToken::RandomNoRepeat, 0, nullptr), nullptr);
}

TEST_F(RandomBranchesTest, JumpsAreFollowed)
{
	// A short jump over a name to a long jump over another, landing on the integer.
	const std::vector<uint8_t> stream = CTokens()
	                                        .Op(EToken::ShortJump)
	                                        .U16(7) // from the operand at 1 to 8
	                                        .Name("skipped")
	                                        .Op(EToken::Jump)
	                                        .U32(5) // from 13 to 18
	                                        .Name("skipped")
	                                        .Int(7)
	                                        .Bytes();
	EXPECT_EQ(Script::ResolveJumps(stream, 0, nullptr, randoms), std::optional<size_t>(18));
	EXPECT_EQ(Script::ResolveJumpsIfAny(stream, 18, nullptr, randoms), std::optional<size_t>(18));
}

TEST_F(RandomBranchesTest, MalformedOperatorsAreRefusedBeforeAnyDraw)
{
	struct SCase
	{
		const char* label;
		std::vector<uint8_t> stream;
	};
	const SCase cases[] = {
	    {"no branches", CTokens().Op(EToken::Random).U32(0).Int(1).Bytes()},
	    {"weights that sum to zero", CTokens().Op(EToken::Random).U32(2).S16(0).S16(0).U32(0).U32(0).Int(1).Bytes()},
	    {"negative sum", CTokens().Op(EToken::Random2).U32(2).S16(-3).S16(1).U32(0).U32(0).Int(1).Bytes()},
	    {"branch past the end",
	     CTokens().Op(EToken::RandomNoRepeat).U32(2).S16(1).S16(1).U32(0).U32(500).Int(1).Bytes()},
	    {"branch past the end, shuffled",
	     CTokens().Op(EToken::RandomPermute).U32(2).S16(1).S16(1).U32(500).U32(0).Int(1).Bytes()},
	    {"table past the end", CTokens().Op(EToken::RandomPermute).U32(1000).S16(1).Bytes()},
	    {"huge count", CTokens().Op(EToken::Random).U32(0xFFFFFFFF).Bytes()},
	    {"jump past the end", CTokens().Op(EToken::Jump).U32(0xFFFFFFFF).Bytes()},
	    {"short jump past the end", CTokens().Op(EToken::ShortJump).U16(40).Bytes()},
	    {"jump operand cut short", CTokens().Op(EToken::Jump).Byte(1).Bytes()},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		const SRandomState before = RandomState();
		EXPECT_FALSE(Script::ResolveJumps(c.stream, 0, OwnerA(), randoms).has_value());
		EXPECT_EQ(RandomState(), before);
		EXPECT_EQ(randoms.Count(), 0);
	}
}

TEST_F(RandomBranchesTest, RecordsComeFromTheirPool)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(4);
	Script::CScriptPools pools(counts);
	const Script::CScriptPools::CScope poolsScope(pools);
	{
		Script::CStoredRandomList list;
		list.New();
		list.New();
		EXPECT_EQ(pools.GetPool(Script::EScriptPool::StoredRandom)->GetUsedCount(), 2);
	}
	EXPECT_EQ(pools.GetPool(Script::EScriptPool::StoredRandom)->GetUsedCount(), 0);
}

} // namespace RandomBranchesTests
