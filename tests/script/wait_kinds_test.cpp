/*
 * Runs short scripts one update at a time and checks on which update a wait lets them go on, and
 * what they have printed by then. The table-driven part covers waits written in script, with a
 * fake clock that the test moves between updates. The handler tests set waits from C++ and check
 * who may end them: the asked function, the death of the object, or a clearing call. The last
 * tests look at how a wait survives an interruption and how spawned scripts share a pass. Printed
 * tags collect in CSpawnWorld and serve as proof of which statements ran.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spawn_test_util.h"

namespace WaitKindsTests
{

using namespace SpawnTest;
using Script::EUpdateResult;

struct SWaitCase
{
	// Also becomes the test's name, so two titles must not turn into the same text once other
	// characters are replaced by underscores.
	const char* title;
	const char* waitLine;
	float gameFrame;
	float realFrame;
	uint32_t stepMs; // game time added after each update
	int updates;     // updates until the script ends; 0: still waiting after kUpdateLimit
	// What every update before the finishing one must return.
	EUpdateResult waiting;
};

// Keeps the loop finite for waits that never end. It must stay above the largest count in the
// table, now 4, or such a row would be cut short.
constexpr int kUpdateLimit = 30;

// The first update starts the wait, so frames=3 ends on update 4. A time wait ends once what is
// left is less than a frame: 350 with frames of 100 goes 350, 250, 150, 50 and ends on update 4,
// and 250 ends on update 3. The deadline counts from the start of the wait: with the clock at 1000
// and steps of 20, the updates see 1000, 1020, 1040 and 1060, and the fourth is the first past
// 1050.
const SWaitCase kWaitCases[] = {
    {"zero frames go on in the same update", "Wait frames=0", 0.1f, 0.1f, 0, 1, EUpdateResult::Waiting},
    {"one frame", "Wait frames=1", 0.1f, 0.1f, 0, 2, EUpdateResult::Waiting},
    {"three frames", "Wait frames=3", 0.1f, 0.1f, 0, 4, EUpdateResult::Waiting},
    {"game seconds end below one frame length", "Wait seconds=350", 0.1f, 0.5f, 0, 4, EUpdateResult::Waiting},
    {"a wait shorter than a frame ends on the second update", "Wait seconds=50", 0.1f, 0.1f, 0, 2,
     EUpdateResult::Waiting},
    {"real seconds follow the real frame length", "Wait seconds=250 real", 0.0f, 0.1f, 0, 3, EUpdateResult::Waiting},
    {"game seconds stand while the game clock stands", "Wait seconds=100", 0.0f, 0.1f, 0, 0, EUpdateResult::Waiting},
    {"deadline on the game clock", "Wait until=50", 0.1f, 0.1f, 20, 4, EUpdateResult::WaitingForEvent},
    {"one per pass counts down first", "Wait pass=2", 0.1f, 0.1f, 0, 3, EUpdateResult::Waiting},
    {"one per pass at zero", "Wait pass=0", 0.1f, 0.1f, 0, 1, EUpdateResult::Waiting},
};

class WaitKinds : public testing::TestWithParam<SWaitCase>
{
};

TEST_P(WaitKinds, UpdatesUntilTheScriptGoesOn)
{
	const SWaitCase& row = GetParam();
	// World and clock are declared before the system that uses them, so they are destroyed after
	// it.
	CSpawnWorld world;
	CFakeClock clock;
	Script::CScriptSystem system{
	    {.functions = world.registry, .waitClock = clock, .scriptCache = world.processCache.Pointer()}};
	// The system was given this same clock object, so changes made after its construction, here
	// and in the loop, are seen by the waits.
	clock.gameFrame = row.gameFrame;
	clock.realFrame = row.realFrame;
	// A start other than zero shows that "until" is relative: read as an absolute time, 50 would
	// already have passed.
	clock.gameTimeMs = 1000;
	world.Load(std::string("script main\n ") + row.waitLine + "\n PrintStruct tag=done\nendscript\n");

	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	int updates = 0;
	while (updates < kUpdateLimit)
	{
		const EUpdateResult result = script.Update();
		// Counted before the check for the end, so the finishing update is included in the number
		// compared with the row.
		++updates;
		if (result == EUpdateResult::Finished)
			break;
		EXPECT_EQ(result, row.waiting);
		// A waiting script runs no statement.
		EXPECT_TRUE(CSpawnWorld::Lines().empty());
		// Each turn of the loop plays the part of one pass, so the flag is cleared here between
		// updates for the one-per-pass rows.
		Script::ClearOnePerPassFlag();
		clock.gameTimeMs += row.stepMs;
	}
	if (row.updates == 0)
	{
		// A row with 0 has used up all 30 updates and must still be waiting, with nothing printed.
		EXPECT_TRUE(script.IsRunning());
		EXPECT_TRUE(CSpawnWorld::Lines().empty());
	}
	else
	{
		EXPECT_EQ(updates, row.updates);
		EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{CSpawnWorld::Tag("done")});
	}
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitKinds, testing::ValuesIn(kWaitCases),
                         [](const testing::TestParamInfo<SWaitCase>& info)
                         {
	                         std::string name;
	                         // Test names may hold only letters, digits and underscores, so "one
	                         // frame" becomes "one_frame". The cast is needed because isalnum is
	                         // undefined for negative char values.
	                         for (const char* c = info.param.title; *c != 0; ++c)
		                         name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	                         return name;
                         });

// ---- Handlers

bool CountToTwo(int* calls) { return ++*calls >= 2; }

// An object that scripts wait on. Its list links the handlers that call its member functions, so
// that its destruction can tell them it is gone.
struct CThing
{
	Script::CWaitHandlerList waits;
	bool ready = false;
	int threshold = 0;
	bool IsReady() { return ready; }
	bool AtLeast(int value) { return threshold >= value; }
};

TEST(WaitHandlers, StaticFunctionIsAskedFromTheSecondUpdate)
{
	CSpawnWorld world;
	world.Load("script main\n PrintStruct tag=done\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	int calls = 0;
	// CountToTwo raises the counter and agrees at the second call. Update 1 asks nothing, update 2
	// gets 1 and waits on, update 3 gets 2 and runs the script to its end.
	script.SetWaitHandler(Script::EWaitKind::Handler, new Script::CStaticFuncWaitHandler<int*>(CountToTwo, &calls),
	                      nullptr);
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	EXPECT_EQ(calls, 0) << "the first update only starts the wait";
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_EQ(calls, 2);
	EXPECT_EQ(CSpawnWorld::Lines().size(), 1u);
}

TEST(WaitHandlers, TransientHandlerEndsWhenItsObjectGoesOrAgrees)
{
	CSpawnWorld world;
	world.Load("script main\n PrintStruct tag=done\nendscript\n");

	// The object dies first: the wait ends on the next update.
	{
		// Made on the heap so that it can die while the script is still waiting.
		auto* thing = new CThing;
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		// ready stays false throughout this block, so only the object's death can end the wait.
		script.SetWaitHandler(
		    Script::EWaitKind::Handler,
		    new Script::CMembFuncTransientWaitHandler<CThing, void>(thing, &thing->waits, &CThing::IsReady), nullptr);
		EXPECT_EQ(thing->waits.Count(), 1);
		EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
		EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
		delete thing;
		// The handler must notice that its object is gone and end the wait without calling IsReady
		// on freed memory.
		EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	}

	// The member function agrees: the handler goes and unlinks itself from the object's list.
	{
		CThing thing;
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		// The 3 is kept in the handler and passed at each call: threshold 2 gives 2 >= 3, false,
		// and threshold 3 lets the script go on.
		script.SetWaitHandler(
		    Script::EWaitKind::Handler,
		    new Script::CMembFuncTransientWaitHandler<CThing, int>(&thing, &thing.waits, &CThing::AtLeast, 3), nullptr);
		EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
		thing.threshold = 2;
		EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
		thing.threshold = 3;
		EXPECT_EQ(script.Update(), EUpdateResult::Finished);
		EXPECT_EQ(thing.waits.Count(), 0);
	}
	// One line from each block, since both scripts print into the same world.
	EXPECT_EQ(CSpawnWorld::Lines().size(), 2u);
}

// Each handler carries its own place in its object's list: it is in one list at most, and whatever takes it out
// (moved to another list, destroyed, detached) takes out only it.
TEST(WaitHandlers, AHandlerIsInOneListAtMost)
{
	using Handler = Script::CMembFuncTransientWaitHandler<CThing, void>;
	CThing first;
	CThing second;
	// The constructor links the handler into the given list, so no Add is needed to reach the
	// count of 3.
	Handler a(&first, &first.waits, &CThing::IsReady);
	auto b = std::make_unique<Handler>(&first, &first.waits, &CThing::IsReady);
	Handler c(&first, &first.waits, &CThing::IsReady);
	EXPECT_EQ(first.waits.Count(), 3);

	// b sits between a and c, so its removal has to join its two neighbours.
	b.reset();
	EXPECT_EQ(first.waits.Count(), 2);
	first.waits.Add(&a);
	EXPECT_EQ(first.waits.Count(), 2) << "added again, it only moves to the tail";
	// Adding c to another list first takes it out of the old one, so first drops from 2 to 1.
	second.waits.Add(&c);
	EXPECT_EQ(first.waits.Count(), 1);
	EXPECT_EQ(second.waits.Count(), 1);

	first.waits.DetachAll();
	EXPECT_FALSE(a.ObjectAlive());
	EXPECT_TRUE(c.ObjectAlive());
	EXPECT_EQ(first.waits.Count(), 0);
	first.waits.Remove(&c);
	EXPECT_EQ(second.waits.Count(), 1) << "a list takes out only its own handlers";
}

TEST(WaitHandlers, DyingHolderClearsWaitsWithoutBeingDeleted)
{
	CSpawnWorld world;
	world.Load("script main\n PrintStruct tag=main\nendscript\n"
	           "script irq\n Wait frames=100\n PrintStruct tag=irq\nendscript\n");
	// Owned by the test: a holder that dies tells the scripts, which must not delete it.
	int calls = 0;
	// The function agrees only after 1000 calls, far more than this test makes, so the wait cannot
	// end by itself.
	Script::CStaticFuncWaitHandler<int*> holder([](int* c) { return ++*c > 1000; }, &calls);

	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	// A handler given here is normally freed by the script, but this one is on the stack. It has
	// to be cleared through ClearWaitsOnHandlerInAllScripts before the script would let go of it.
	script.SetWaitHandler(Script::EWaitKind::Handler, &holder, nullptr);
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	// The interruption saves the handler wait with the main level.
	EXPECT_EQ(script.Interrupt(Name("irq"), nullptr), EUpdateResult::Waiting);
	ASSERT_NE(script.GetFrameWait(0), nullptr);
	EXPECT_EQ(script.GetFrameWait(0)->GetHolder(), &holder);

	// Must reach waits saved with interrupted levels as well as the current one, or the saved
	// level would keep a pointer to a dead holder.
	Script::ClearWaitsOnHandlerInAllScripts(&holder);
	EXPECT_FALSE(script.GetFrameWait(0)->InForce());
	EXPECT_TRUE(script.GetWait().InForce()) << "the interruption's frame wait has another holder";
	// Ends the interruption's own 100 frames. The next update then finishes irq and goes straight
	// on with main, whose wait was cleared above.
	script.ClearWait();
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{CSpawnWorld::Tag("irq"), CSpawnWorld::Tag("main")}));
}

// ---- Interruptions

struct SInterruptCase
{
	const char* title;
	const char* irqBody;
	EUpdateResult interruptResult;
	// Updates after the interruption and what they printed.
	std::vector<EUpdateResult> later;
	std::vector<const char*> lines;
};

TEST(WaitInterrupts, InterruptedLevelKeepsOrLosesItsWait)
{
	// In the first two cases the interruption finishes inside Interrupt, and main either keeps its
	// wait or, unblocked, ends on the next update. In the third, Interrupt only starts the
	// one-frame wait: the next update prints "irq" and returns to main, which is still waiting
	// then and in the update after.
	const SInterruptCase cases[] = {
	    {"finishing interruption returns 5 and the wait stays",
	     " PrintStruct tag=irq\n",
	     EUpdateResult::ReturnedFromInterrupt,
	     {EUpdateResult::Waiting},
	     {"irq"}},
	    {"unblocking interruption lets the interrupted level go on",
	     " UnBlockInterruptedScript\n PrintStruct tag=irq\n",
	     EUpdateResult::ReturnedFromInterrupt,
	     {EUpdateResult::Finished},
	     {"irq", "main"}},
	    {"waiting interruption returns to the interrupted level in a later update",
	     " Wait frames=1\n PrintStruct tag=irq\n",
	     EUpdateResult::Waiting,
	     {EUpdateResult::Waiting, EUpdateResult::Waiting},
	     {"irq"}},
	};
	for (const SInterruptCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CSpawnWorld world;
		// 100 frames is far more than the few updates made here, so "main" can be printed only if
		// the interruption lifts the wait.
		world.Load(std::string("script main\n Wait frames=100\n PrintStruct tag=main\nendscript\nscript irq\n") +
		           c.irqBody + "endscript\n");
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
		EXPECT_EQ(script.Interrupt(Name("irq"), nullptr), c.interruptResult);
		for (EUpdateResult expected : c.later)
			EXPECT_EQ(script.Update(), expected);
		std::vector<std::string> expectedLines;
		for (const char* line : c.lines)
			expectedLines.push_back(CSpawnWorld::Tag(line));
		EXPECT_EQ(CSpawnWorld::Lines(), expectedLines);
		// Whatever the outcome for main's wait, no saved level and no interrupt flag may be left
		// behind.
		EXPECT_EQ(script.GetFrameCount(), 0);
		EXPECT_EQ(script.GetLevelFlags() & Script::CScript::kLevelInterrupt, 0);
	}
}

TEST(WaitOnePerPass, TwoSpawnedScriptsGoOnInConsecutivePasses)
{
	CSpawnWorld world;
	world.Load("script a\n Wait pass=0\n PrintStruct tag=a\nendscript\n"
	           "script b\n Wait pass=0\n PrintStruct tag=b\nendscript\n");
	ASSERT_NE(Script::SpawnScript(Name("a"), nullptr), nullptr);
	ASSERT_NE(Script::SpawnScript(Name("b"), nullptr), nullptr);
	// Both scripts ask for a pass with no countdown, yet only one may go on in each. Nothing here
	// clears the flag by hand, so each call has to open a new pass itself.
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines().size(), 1u);
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines().size(), 2u);
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
}

} // namespace WaitKindsTests
