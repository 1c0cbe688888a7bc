/*
 * Drives the task manager's pass against recording services and checks how it reacts when the
 * application loses or regains focus. Script globals and the recorder's starting state go in; the
 * logged service calls and the state left behind come out. The focusLost flag carries a loss from
 * one pass to the next, so a loss is acted on once and a regain only after a handled loss.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../script/struct_test_util.h"
#include "app/task_manager.h"
#include "recording_services.h"

namespace FocusTests
{

using AppTest::Hex;
using AppTest::Recorder;
using Tsk::Manager;

// What one pass's focus handling did: the log after the message pump.
std::vector<std::string> FocusLines(const AppTest::Log& log)
{
	// The search stops at the first "messages", so a test that runs several passes clears the log
	// before each one it inspects this way.
	auto pump = std::find(log.begin(), log.end(), "messages");
	// A log without the marker and one that ends with it both give an empty list.
	return pump == log.end() ? std::vector<std::string>{} : std::vector<std::string>(pump + 1, log.end());
}

struct FocusCase
{
	const char* what;
	bool active;
	bool focusLost;
	int focusPause;
	int holdA;
	int holdB;
	int pauseAll;
	bool gamePaused;
	bool moviePlaying;
	std::vector<std::string> expected;
	// Stays false when a hold blocks the loss, which leaves the loss pending for a later pass.
	bool focusLostAfter;
};

TEST(FocusHandling, LossAndRegainMatrix)
{
	const std::string lostAll = "script " + Hex(Manager::kFocusLostAllScript);
	const std::string lostPause = "script " + Hex(Manager::kFocusLostPauseScript);
	const FocusCase cases[] = {
	    {"active, nothing lost", true, false, 0, 0, 0, 0, false, false, {}, false},
	    {"regain", true, true, 0, 0, 0, 0, false, false, {"xinput.on", "sound.resume", "movie.resume 0"}, false},
	    {"regain with focus pause keeps the movie",
	     true,
	     true,
	     1,
	     0,
	     0,
	     0,
	     false,
	     false,
	     {"xinput.on", "sound.resume"},
	     false},
	    {"loss, pause everything",
	     false,
	     false,
	     0,
	     0,
	     0,
	     1,
	     false,
	     false,
	     {"xinput.off", "input.unacquire", "sound.pause", lostAll},
	     true},
	    {"loss with focus pause runs its script",
	     false,
	     false,
	     1,
	     0,
	     0,
	     0,
	     false,
	     false,
	     {"xinput.off", "input.unacquire", lostPause},
	     true},
	    {"loss with focus pause while the game is paused",
	     false,
	     false,
	     1,
	     0,
	     0,
	     0,
	     true,
	     false,
	     {"xinput.off", "input.unacquire"},
	     true},
	    {"loss pauses sounds and a playing movie",
	     false,
	     false,
	     0,
	     0,
	     0,
	     0,
	     false,
	     true,
	     {"xinput.off", "input.unacquire", "sound.pause", "movie.pause 0"},
	     true},
	    {"loss without a movie",
	     false,
	     false,
	     0,
	     0,
	     0,
	     0,
	     false,
	     false,
	     {"xinput.off", "input.unacquire", "sound.pause"},
	     true},
	    {"loss held by the first hold", false, false, 0, 1, 0, 1, false, true, {}, false},
	    {"loss held by the second hold", false, false, 0, 0, 1, 0, false, true, {}, false},
	    {"loss already handled", false, true, 0, 0, 0, 0, false, true, {}, true},
	};
	// Each case gets its own symbols, recorder and manager, so no global or flag carries over. In
	// "loss held by the first hold", holdA is 1 and pauseAll is 1, yet nothing is logged: the hold
	// outranks the pause settings.
	for (const FocusCase& c : cases)
	{
		ScriptTest::CTestSymbols symbols;
		symbols.AddInteger(Manager::kFocusPauseSetting, c.focusPause);
		symbols.AddInteger(Manager::kFocusHoldA, c.holdA);
		symbols.AddInteger(Manager::kFocusHoldB, c.holdB);
		symbols.AddInteger(Manager::kFocusPauseAll, c.pauseAll);
		Recorder rec;
		rec.platform.active = c.active;
		rec.state.focusLost = c.focusLost;
		rec.state.gamePaused = c.gamePaused;
		rec.movie.playing = c.moviePlaying;
		Manager manager(rec.services);
		EXPECT_EQ(manager.RunPass(), Manager::PassEnd::Continue) << c.what;
		EXPECT_EQ(FocusLines(rec.log), c.expected) << c.what;
		EXPECT_EQ(rec.state.focusLost, c.focusLostAfter) << c.what;
		// The pass copies the setting into the state even when focus did not change or the loss is
		// held.
		EXPECT_EQ(rec.state.focusPause, c.focusPause != 0) << c.what;
	}
}

TEST(FocusHandling, HeldLossIsHandledOnceTheHoldClears)
{
	ScriptTest::CTestSymbols symbols;
	symbols.AddInteger(Manager::kFocusHoldA, 1);
	Recorder rec;
	rec.platform.active = false;
	Manager manager(rec.services);

	manager.RunPass();
	EXPECT_TRUE(FocusLines(rec.log).empty());
	rec.log.clear();

	// Adding the same name again has to replace the earlier 1, or the loss would stay held.
	symbols.AddInteger(Manager::kFocusHoldA, 0);
	manager.RunPass();
	EXPECT_EQ(FocusLines(rec.log), (std::vector<std::string>{"xinput.off", "input.unacquire", "sound.pause"}));
	rec.log.clear();

	// Once per loss: the next inactive pass does nothing, the regain once.
	manager.RunPass();
	EXPECT_TRUE(FocusLines(rec.log).empty());
	rec.log.clear();
	rec.platform.active = true;
	manager.RunPass();
	manager.RunPass();
	// The log spans both active passes, so a count of one shows that the second did not repeat the
	// regain.
	EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "xinput.on"), 1);
}

TEST(FocusHandling, MissingGlobalsReadAsZero)
{
	Recorder rec;
	rec.platform.active = false;
	// Starts true so that the false expected below must come from the pass itself.
	rec.state.focusPause = true;
	Manager manager(rec.services);
	manager.RunPass();
	EXPECT_FALSE(rec.state.focusPause);
	EXPECT_EQ(FocusLines(rec.log), (std::vector<std::string>{"xinput.off", "input.unacquire", "sound.pause"}));
}

} // namespace FocusTests
