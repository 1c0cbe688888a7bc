#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/morph_timer.h"
#include "objects/model/object_clock.h"

namespace MorphTimerTests
{

using Obj::CStandardMorphTimer;

class CFakeClock final : public Obj::IObjectClock
{
public:
	uint32_t RealTimeMs() const override { return realMs; }
	uint32_t GameTimeMs() const override { return gameMs; }

	uint32_t realMs = 1000;
	uint32_t gameMs = 5000;
};

struct Timer
{
	CFakeClock clock;
	CStandardMorphTimer timer{clock};
};

TEST(MorphTimer, ProgressAtFixedTimesInEachMode)
{
	struct Case
	{
		int32_t mode;
		uint32_t elapsedMs;
		float expected;
	};
	// A 4-second morph: t = 0, 0.25, 0.5, 1 and past the end.
	const Case cases[] = {
	    {CStandardMorphTimer::kLinear, 0, 0.0f},
	    {CStandardMorphTimer::kLinear, 1000, 0.25f},
	    {CStandardMorphTimer::kLinear, 2000, 0.5f},
	    {CStandardMorphTimer::kLinear, 4000, 1.0f},
	    {CStandardMorphTimer::kLinear, 9000, 1.0f},
	    {CStandardMorphTimer::kSmooth, 0, 0.0f},
	    {CStandardMorphTimer::kSmooth, 1000, 0.15625f},
	    {CStandardMorphTimer::kSmooth, 2000, 0.5f},
	    {CStandardMorphTimer::kSmooth, 4000, 1.0f},
	    {CStandardMorphTimer::kEaseIn, 1000, 0.0625f},
	    {CStandardMorphTimer::kEaseIn, 2000, 0.25f},
	    {CStandardMorphTimer::kEaseOut, 1000, 0.4375f},
	    {CStandardMorphTimer::kEaseOut, 2000, 0.75f},
	    {CStandardMorphTimer::kEaseOut, 4000, 1.0f},
	    {7, 1000, 0.25f}, // an unknown mode eases linearly
	};
	for (const Case& c : cases)
	{
		Timer t;
		t.timer.SetMode(c.mode);
		t.timer.Start(4.0f);
		t.clock.realMs += c.elapsedMs;
		EXPECT_FLOAT_EQ(t.timer.Update(false), c.expected) << "mode " << c.mode << " at " << c.elapsedMs;
		EXPECT_EQ(t.timer.IsDone(), c.elapsedMs >= 4000) << "mode " << c.mode << " at " << c.elapsedMs;
	}
}

TEST(MorphTimer, StepIsTheProgressGainedSinceTheLastUpdate)
{
	Timer t;
	t.timer.SetMode(CStandardMorphTimer::kLinear);
	t.timer.Start(2.0f);
	t.clock.realMs += 500;
	t.timer.Update(false);
	EXPECT_FLOAT_EQ(t.timer.GetLastStep(), 0.25f);
	t.clock.realMs += 1000;
	t.timer.Update(false);
	EXPECT_FLOAT_EQ(t.timer.GetLastStep(), 0.5f);
}

TEST(MorphTimer, GameTimeMorphReadsTheGameClock)
{
	Timer t;
	t.timer.SetRealTime(false);
	t.timer.SetMode(CStandardMorphTimer::kLinear);
	t.timer.Start(1.0f);
	EXPECT_EQ(t.timer.GetStart(), 5000u);
	t.clock.realMs += 800; // the real clock runs on: nothing moves
	EXPECT_FLOAT_EQ(t.timer.Update(false), 0.0f);
	t.clock.gameMs += 500;
	EXPECT_FLOAT_EQ(t.timer.Update(false), 0.5f);
}

TEST(MorphTimer, DurationsAndDoneStates)
{
	struct Case
	{
		float seconds;
		uint32_t durationMs;
	};
	const Case cases[] = {
	    {0.0f, 0},
	    {0.0009f, 0},    // truncates to nothing
	    {0.0019999f, 1}, // 1.9999 ms truncate to 1
	    {2.5f, 2500},
	    {-3.0f, 0}, // a negative time is done at once
	    {std::numeric_limits<float>::quiet_NaN(), 0},
	    {1e12f, 4294967040u}, // past the range: the longest
	};
	for (const Case& c : cases)
	{
		Timer t;
		t.timer.Start(c.seconds);
		EXPECT_EQ(t.timer.GetDuration(), c.durationMs) << c.seconds;
	}

	// A duration of 0 is progress 1 in every mode and done.
	for (int32_t mode = 0; mode < 4; ++mode)
	{
		Timer t;
		t.timer.SetMode(mode);
		t.timer.Start(0.0f);
		EXPECT_FLOAT_EQ(t.timer.Update(false), 1.0f);
		EXPECT_TRUE(t.timer.IsDone());
	}

	// Never started: the clock reading is the elapsed time, and the morph is done.
	Timer idle;
	EXPECT_EQ(idle.timer.GetElapsed(0), 1000u);
	EXPECT_TRUE(idle.timer.IsDone());

	// Finish: the next update reports the end.
	Timer finished;
	finished.timer.Start(10.0f);
	finished.clock.realMs += 100;
	EXPECT_LT(finished.timer.Update(false), 0.01f);
	finished.timer.Finish();
	EXPECT_FLOAT_EQ(finished.timer.Update(false), 1.0f);
	EXPECT_TRUE(finished.timer.IsDone());
}

TEST(MorphTimer, APauseHoldsTheProgressAndDelaysTheEnd)
{
	Timer t;
	t.timer.SetMode(CStandardMorphTimer::kLinear);
	t.timer.Start(4.0f);
	t.clock.realMs += 2000;
	EXPECT_FLOAT_EQ(t.timer.Update(false), 0.5f);
	for (int i = 0; i < 4; ++i)
	{
		t.clock.realMs += 500;
		EXPECT_FLOAT_EQ(t.timer.Update(true), 0.5f);
		EXPECT_FLOAT_EQ(t.timer.GetLastStep(), 0.0f);
	}
	t.clock.realMs += 1000;
	EXPECT_FLOAT_EQ(t.timer.Update(false), 0.75f);
	t.clock.realMs += 999;
	t.timer.Update(false);
	EXPECT_FALSE(t.timer.IsDone()); // two seconds later than unpaused
	t.clock.realMs += 1;
	EXPECT_FLOAT_EQ(t.timer.Update(false), 1.0f);
	EXPECT_TRUE(t.timer.IsDone());
}

TEST(MorphTimer, StructureChoosesTheEasingAndTime)
{
	struct Case
	{
		const char* motion; // null: no motion key
		int32_t mode;
	};
	const Case cases[] = {
	    {"linear", CStandardMorphTimer::kLinear},  {"smooth", CStandardMorphTimer::kSmooth},
	    {"ease_in", CStandardMorphTimer::kEaseIn}, {"ease_out", CStandardMorphTimer::kEaseOut},
	    {"wobbly", CStandardMorphTimer::kEaseIn}, // unknown: the previous mode stays
	    {nullptr, CStandardMorphTimer::kEaseIn},
	};
	for (const Case& c : cases)
	{
		Timer t;
		t.timer.SetMode(CStandardMorphTimer::kEaseIn);
		Script::CStruct params;
		if (c.motion != nullptr)
			params.AddChecksum(Obj::kMotionKey, Crc::NameChecksum(c.motion));
		params.AddFloat(Obj::kMotionTimeKey, 1.5f);
		t.timer.StartFromStructure(&params);
		EXPECT_EQ(t.timer.GetMode(), c.mode) << (c.motion != nullptr ? c.motion : "none");
		EXPECT_EQ(t.timer.GetDuration(), 1500u);
	}
	// The default mode is smooth; no time is 0.
	Timer t;
	Script::CStruct empty;
	t.timer.StartFromStructure(&empty);
	EXPECT_EQ(t.timer.GetMode(), CStandardMorphTimer::kSmooth);
	EXPECT_TRUE(t.timer.IsDone());
}

// A script blocked on a morph: it goes on when the morph is done, when the morph starts over, and when the morph's
// owner dies.
TEST(MorphTimer, WaitingScriptsResume)
{
	auto waiting = [](const Script::CScript& script)
	{ return script.GetWait().GetKind() == Script::EWaitKind::Handler; };

	// Done: the first poll after the update that saw the end.
	{
		Timer t;
		t.timer.Start(1.0f);
		Script::CScript script;
		t.timer.WaitUntilDone(&script);
		ASSERT_TRUE(waiting(script));
		script.UpdateWait();
		script.UpdateWait();
		EXPECT_TRUE(waiting(script));
		t.clock.realMs += 1000;
		script.UpdateWait();
		EXPECT_TRUE(waiting(script)); // the timer has not updated yet
		t.timer.Update(false);
		script.UpdateWait();
		EXPECT_FALSE(waiting(script));
		EXPECT_EQ(t.timer.WaitList().Count(), 0);
	}
	// A morph that is done does not block.
	{
		Timer t;
		Script::CScript script;
		t.timer.WaitUntilDone(&script);
		EXPECT_FALSE(waiting(script));
	}
	// Starting again releases the scripts waiting on the previous morph.
	{
		Timer t;
		t.timer.Start(1.0f);
		Script::CScript first;
		Script::CScript second;
		t.timer.WaitUntilDone(&first);
		t.timer.WaitUntilDone(&second);
		EXPECT_EQ(t.timer.WaitList().Count(), 2);
		t.timer.Start(5.0f);
		EXPECT_EQ(t.timer.WaitList().Count(), 0);
		for (Script::CScript* script : {&first, &second})
		{
			script->UpdateWait();
			script->UpdateWait();
			EXPECT_FALSE(waiting(*script));
		}
	}
	// The owner dies while the script waits.
	{
		CFakeClock clock;
		auto timer = std::make_unique<CStandardMorphTimer>(clock);
		timer->Start(3.0f);
		Script::CScript script;
		timer->WaitUntilDone(&script);
		script.UpdateWait();
		script.UpdateWait();
		ASSERT_TRUE(waiting(script));
		timer.reset();
		script.UpdateWait();
		EXPECT_FALSE(waiting(script));
	}
	// A script that goes first takes its handler out of the list.
	{
		Timer t;
		t.timer.Start(1.0f);
		{
			Script::CScript script;
			t.timer.WaitUntilDone(&script);
			EXPECT_EQ(t.timer.WaitList().Count(), 1);
		}
		EXPECT_EQ(t.timer.WaitList().Count(), 0);
	}
	// No script: nothing waits and nothing is kept.
	Timer t;
	t.timer.Start(1.0f);
	t.timer.WaitUntilDone(nullptr);
	EXPECT_EQ(t.timer.WaitList().Count(), 0);
}

} // namespace MorphTimerTests
