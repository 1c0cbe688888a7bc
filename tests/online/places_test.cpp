// The listener's places on a clock of the test's own: whose place a newcomer takes at the cap, and the budget of time
// a connection may keep a frame begun.
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "listener.h"

namespace places_test
{

using Clock = Online::CPlaces::Clock;
using std::chrono::milliseconds;

const Clock::time_point kNow = Clock::time_point{} + std::chrono::hours(1);

enum class EState
{
	// Taken in, no frame yet.
	Silent,
	// Its request is with the workers.
	Busy,
	// Signed in, idle since `ageMs` ago.
	Idle,
	// Signed in, a frame begun `ageMs` ago.
	Held,
};

struct SRow
{
	uint64_t id;
	uint32_t from;
	EState state;
	int ageMs;
	int64_t account = 0;
};

// Places as the rows say, each taken in `ageMs` ago (a signed-in one a while before).
Online::CPlaces MakePlaces(const std::vector<SRow>& rows)
{
	Online::CPlaces places(Online::SPlaceRules{});
	for (const SRow& row : rows)
	{
		const Clock::time_point then = kNow - milliseconds(row.ageMs);
		const bool signedIn = row.state == EState::Idle || row.state == EState::Held;
		places.Add(row.id, row.from, signedIn ? then - milliseconds(100) : then);
		if (row.state == EState::Busy)
		{
			places.Spoke(row.id);
			places.Busy(row.id, true);
		}
		if (!signedIn)
			continue;
		places.Spoke(row.id);
		EXPECT_TRUE(places.SignIn(row.id, row.account));
		places.Idle(row.id, then);
		if (row.state == EState::Held)
			places.Hold(row.id, then);
	}
	return places;
}

// A time as milliseconds after kNow.
int64_t After(Clock::time_point time) { return std::chrono::duration_cast<milliseconds>(time - kNow).count(); }

constexpr uint32_t kPlayer = 0x7f000063;

TEST(OnlinePlaces, ANewcomerAtTheCapTakesThePlaceTheRulesGive)
{
	const struct
	{
		const char* what;
		std::vector<SRow> rows;
		// 0: no place is freed.
		uint64_t goes;
	} cases[] = {
	    {"a signed-in crowd keeping a frame begun after each answer: the one held the longest",
	     {{1, 0x7f000101, EState::Held, 6000, 1},
	      {2, 0x7f000101, EState::Held, 7000, 1},
	      {3, 0x7f000101, EState::Held, 2000, 2},
	      {4, 0x7f000101, EState::Held, 3000, 2},
	      {5, 0x7f000102, EState::Held, 6500, 3},
	      {6, 0x7f000102, EState::Held, 4000, 3},
	      {7, 0x7f000102, EState::Held, 5000, 4},
	      {8, 0x7f000102, EState::Held, 1500, 4}},
	     2},
	    {"silent connections, two from each address, and a player whose earlier calls are with the workers: the "
	     "crowd's oldest from an address holding two",
	     {{1, kPlayer, EState::Busy, 200},
	      {2, kPlayer, EState::Busy, 100},
	      {3, kPlayer, EState::Silent, 1},
	      {4, 0x7f000101, EState::Silent, 3000},
	      {5, 0x7f000101, EState::Silent, 2000},
	      {6, 0x7f000102, EState::Silent, 4000},
	      {7, 0x7f000102, EState::Silent, 1000},
	      {8, 0x7f000103, EState::Silent, 4500}},
	     6},
	    {"a signed-in crowd, one from each address, and a player's new connection: the crowd's idle the longest",
	     {{1, 0x7f000101, EState::Idle, 300, 1},
	      {2, 0x7f000102, EState::Idle, 900, 1},
	      {3, 0x7f000103, EState::Idle, 600, 1},
	      {4, 0x7f000104, EState::Idle, 100, 1},
	      {5, 0x7f000105, EState::Idle, 700, 1},
	      {6, 0x7f000106, EState::Idle, 200, 1},
	      {7, 0x7f000107, EState::Idle, 400, 1},
	      {8, kPlayer, EState::Silent, 1}},
	     2},
	    {"a frame begun a moment ago holds nothing: the account holding the most goes first",
	     {{1, kPlayer, EState::Held, 10, 9},
	      {2, 0x7f000101, EState::Idle, 300, 1},
	      {3, 0x7f000101, EState::Idle, 900, 1},
	      {4, 0x7f000101, EState::Idle, 100, 1},
	      {5, 0x7f000101, EState::Idle, 700, 1},
	      {6, 0x7f000101, EState::Idle, 200, 1},
	      {7, 0x7f000101, EState::Idle, 400, 1},
	      {8, 0x7f000101, EState::Idle, 500, 1}},
	     3},
	    {"silent connections, one from each address, and a player's call with the workers: the oldest silent one",
	     {{1, kPlayer, EState::Busy, 20},
	      {2, 0x7f000101, EState::Silent, 3000},
	      {3, 0x7f000102, EState::Silent, 4500},
	      {4, 0x7f000103, EState::Silent, 100},
	      {5, 0x7f000104, EState::Silent, 2000},
	      {6, 0x7f000105, EState::Silent, 4000},
	      {7, 0x7f000106, EState::Silent, 1000},
	      {8, 0x7f000107, EState::Silent, 50}},
	     3},
	    {"a connection silent past its first-frame window goes first of all",
	     {{1, 0x7f000101, EState::Idle, 900, 1},
	      {2, 0x7f000101, EState::Idle, 800, 1},
	      {3, 0x7f000102, EState::Silent, 4000},
	      {4, 0x7f000102, EState::Silent, 4900},
	      {5, kPlayer, EState::Silent, 6000}},
	     5},
	    {"every request with the workers: none (the listener then drops a password check not yet begun)",
	     {{1, 0x7f000101, EState::Busy, 300}, {2, 0x7f000102, EState::Busy, 900}},
	     0},
	};
	for (const auto& entry : cases)
	{
		Online::CPlaces places = MakePlaces(entry.rows);
		const std::optional<uint64_t> goes = places.ToFree(kNow);
		EXPECT_EQ(goes.value_or(0), entry.goes) << entry.what;
	}
}

TEST(OnlinePlaces, TheChoiceFollowsTheCountsAsConnectionsComeAndGo)
{
	// The places keep their candidates in indexes: a count that changes files again the connections it ranks.
	Online::CPlaces places = MakePlaces({{1, 0x7f000101, EState::Silent, 1000},
	                                     {2, 0x7f000101, EState::Silent, 900},
	                                     {3, 0x7f000101, EState::Silent, 800},
	                                     {4, 0x7f000102, EState::Silent, 3000},
	                                     {5, 0x7f000102, EState::Silent, 2000},
	                                     {6, kPlayer, EState::Idle, 100, 7}});
	EXPECT_EQ(places.ToFree(kNow), 1u) << "the oldest of the address holding the most";
	places.Remove(1);
	places.Remove(2);
	EXPECT_EQ(places.ToFree(kNow), 4u) << "now the other address holds the most";
	places.Spoke(4);
	places.SignIn(4, 7);
	places.Spoke(5);
	places.SignIn(5, 7);
	// Account 7 holds three signed-in connections: of the address holding the most, the one idle the longest goes
	// (not the player's, idle longer).
	places.Idle(4, kNow - milliseconds(50));
	places.Idle(5, kNow - milliseconds(20));
	EXPECT_EQ(places.ToFree(kNow), 4u);
	places.SignOut(6);
	EXPECT_EQ(places.ToFree(kNow), 6u) << "signed out after its first frame: among the first to go";
	places.Busy(6, true);
	EXPECT_EQ(places.ToFree(kNow), 4u);
	places.Hold(5, kNow - milliseconds(1500));
	EXPECT_EQ(places.ToFree(kNow), 5u) << "a frame kept begun past the grace";
	places.Release(5, kNow);
	EXPECT_EQ(places.ToFree(kNow), 4u);
}

TEST(OnlinePlaces, AFrameBegunSpendsABudgetThatTheNextFrameDoesNotRenew)
{
	// Each new frame's first byte gave it the whole frame time again, so a client that began its next frame as each
	// answer came kept a frame begun for ever, and its place with it.
	Online::SPlaceRules rules;
	rules.hold = milliseconds(10000);
	Online::CPlaces places(rules);
	places.Add(1, kPlayer, kNow);
	places.Spoke(1);
	EXPECT_EQ(After(places.Hold(1, kNow)), 10000);
	places.Release(1, kNow + milliseconds(7000));
	// Begun again at once: 3 s left.
	EXPECT_EQ(After(places.Hold(1, kNow + milliseconds(7000))), 10000);
	places.Release(1, kNow + milliseconds(9000));
	// 10 s between frames give back a tenth of that.
	EXPECT_EQ(After(places.Hold(1, kNow + milliseconds(19000))), 19000 + 1000 + 1000);
	places.Release(1, kNow + milliseconds(19000));
	// A long quiet while gives back the whole budget, no more.
	EXPECT_EQ(After(places.Hold(1, kNow + milliseconds(500000))), 510000);
}

} // namespace places_test
