/*
 * Drives Sys::CFrameTimer from a hand-set counter, so the expected times are exact and no test
 * sleeps. Time passes when a test advances the counter; MeasureFrame then takes the length and
 * EndFrameTiming makes it visible along with any pending slow-motion factor. The running clocks
 * are read directly from the counter between frames, unless a fixed frame length is set. The game
 * clock is a further layer with its own pause and scale, which feeds back into the slow-motion
 * factor.
 */
#include <gtest/gtest.h>

#include "core/timer.h"
#include "host/sys.h"

namespace TimerTests
{

constexpr uint64_t kFreq = 1000000; // one count per microsecond

struct TimerFixture : ::testing::Test
{
	// Declared before the timer, which is built on it and keeps reading it. The start value of
	// 5000 counts, 5 ms, would show up in any clock that forgot to subtract its starting point.
	Host::ManualCounter counter{kFreq, 5000};
	Sys::CFrameTimer timer{counter};

	void SetUp() override { timer.InitTimer(); }

	// One frame as the main loop runs it: measure after present, end timing.
	void Frame(uint64_t counts)
	{
		counter.Advance(counts);
		timer.MeasureFrame();
		timer.EndFrameTiming();
	}
};

TEST_F(TimerFixture, StartsAtTheNominalFrame)
{
	EXPECT_FLOAT_EQ(timer.GetFrameLength(), 0.016666668f);
	EXPECT_DOUBLE_EQ(timer.GetRawFrameLength(), 1.0 / 60.0);
	EXPECT_FLOAT_EQ(timer.GetGameFrameLength(), 1.0f / 60.0f);
	EXPECT_EQ(timer.GetTimeMs(), 0u);
	EXPECT_EQ(timer.GetPresentCount(), 0u);
	EXPECT_FLOAT_EQ(timer.GetFrameRate(), 60.0f);
}

TEST_F(TimerFixture, FrameLengthClamping)
{
	struct Case
	{
		const char* what;
		int64_t counts;
		float frameLength;
		double rawLength;
	};
	// The limit is 100 nominal frames, 100/60 = 1.6666667 s. 1666666 counts are 1.666666 s and
	// just pass, while 2 s falls back to 1/60. The raw length keeps the measured value in all
	// cases. The cases share one timer, so an ordinary length after a clamped one also has to come
	// out right.
	const Case cases[] = {
	    {"ordinary frame", 20000, 0.02f, 0.02},
	    {"1.5 s is taken as measured", 1500000, 1.5f, 1.5},
	    {"2 s debugger pause gives nominal", 2000000, 1.0f / 60.0f, 2.0},
	    {"exactly 100 nominal frames is kept", 1666666, 1.666666f, 1.666666},
	};
	for (const Case& c : cases)
	{
		Frame(static_cast<uint64_t>(c.counts));
		EXPECT_FLOAT_EQ(timer.GetFrameLength(), c.frameLength) << c.what;
		EXPECT_DOUBLE_EQ(timer.GetRawFrameLength(), c.rawLength) << c.what;
	}
}

TEST_F(TimerFixture, NegativeMeasurementGivesNominal)
{
	// A counter that steps back makes the unsigned delta huge, which is
	// clamped like any over-long frame.
	counter.Set(counter.Now() - 100);
	timer.MeasureFrame();
	timer.EndFrameTiming();
	EXPECT_FLOAT_EQ(timer.GetFrameLength(), 1.0f / 60.0f);
}

// A fixed frame length stands for every measurement, a slow frame or a quick one, and the clock's own time goes on.
TEST_F(TimerFixture, AFixedFrameLengthIsEveryFramesLength)
{
	timer.SetFixedFrameLength(1.0 / 60.0);
	for (const uint64_t counts : {uint64_t{2000}, uint64_t{90000}})
	{
		Frame(counts);
		EXPECT_FLOAT_EQ(timer.GetFrameLength(), 1.0f / 60.0f) << counts;
		EXPECT_FLOAT_EQ(timer.GetGameFrameLength(), 1.0f / 60.0f) << counts;
	}
	// The clock runs on the frames, not on the counter: two frames of 1/60 s, whatever 92,000 counts said.
	EXPECT_EQ(timer.GetTimeMs(), 33u);
	counter.Advance(50000);
	EXPECT_EQ(timer.GetTimeMs(), 33u) << "between frames the clock stands still";
	// Zero turns the fixed length off and restarts the measurement at the current counter. The
	// 50000 counts advanced before this call therefore enter neither the next frame, 0.02 s, nor
	// the clock, 33.33 + 20 = 53.33 ms.
	timer.SetFixedFrameLength(0.0);
	Frame(20000);
	EXPECT_FLOAT_EQ(timer.GetFrameLength(), 0.02f);
	EXPECT_EQ(timer.GetTimeMs(), 53u) << "measured again from where the frames left the clock";
}

TEST_F(TimerFixture, SlowMotionAppliesAtTheNextFrameEnd)
{
	Frame(20000);
	EXPECT_FLOAT_EQ(timer.GetGameFrameLength(), 0.02f);
	counter.Advance(10000);
	// Setting the factor in the middle of a frame must not change the lengths already handed out
	// for it. At the frame end, 20000 counts give 0.02 s, and half of that is the game length of
	// 0.01 s.
	timer.SetSlomoPending(0.5f);
	EXPECT_FLOAT_EQ(timer.GetSlomo(), 1.0f) << "mid-frame the factor is unchanged";
	EXPECT_FLOAT_EQ(timer.GetGameFrameLength(), 0.02f);
	counter.Advance(10000);
	timer.MeasureFrame();
	timer.EndFrameTiming();
	EXPECT_FLOAT_EQ(timer.GetSlomo(), 0.5f);
	EXPECT_FLOAT_EQ(timer.GetGameFrameLength(), 0.01f);
	// A length set directly is taken as it is: 0.25 stays 0.25 although the factor is 0.5.
	timer.SetGameFrameLength(0.25f);
	EXPECT_FLOAT_EQ(timer.GetGameFrameLength(), 0.25f);
}

TEST_F(TimerFixture, NominalMultiplierMovesTheClampLimit)
{
	// The nominal frame becomes 2/60 s and the limit 200/60 = 3.33 s. So 2 s is kept, and 4 s
	// falls back to the doubled nominal length, not to 1/60.
	timer.SetNominalFrameMultiplier(2.0);
	Frame(2000000); // 2 s is under 100 x 2/60
	EXPECT_FLOAT_EQ(timer.GetFrameLength(), 2.0f);
	Frame(4000000);
	EXPECT_FLOAT_EQ(timer.GetFrameLength(), 2.0f / 60.0f);
}

TEST_F(TimerFixture, MillisecondAndMicrosecondClocks)
{
	counter.Advance(1234567);
	EXPECT_EQ(timer.GetTimeUs(), 1234567u);
	// 1234.567 ms is truncated, not rounded.
	EXPECT_EQ(timer.GetTimeMs(), 1234u);
}

TEST_F(TimerFixture, VBlankCountIsSixtyPerSecond)
{
	struct Case
	{
		uint64_t counts;
		uint64_t vblanks;
	};
	// The count is the whole part of counts * 60 / 1000000: 16666 gives 0.99996 and so 0, 16667
	// gives 1.00002 and so 1. The last case is 25 hours, whose counter value no longer fits in 32
	// bits.
	for (Case c : {Case{0, 0}, Case{16666, 0}, Case{16667, 1}, Case{1000000, 60}, Case{90000000000ull, 5400000}})
	{
		// Vblanks are counted from the timer's start, so each case needs a new timer; starting at
		// 77 checks the subtraction.
		Host::ManualCounter local(kFreq, 77);
		Sys::CFrameTimer t(local);
		t.InitTimer();
		local.Advance(c.counts);
		EXPECT_EQ(t.GetVBlankCount(), c.vblanks) << c.counts;
	}
}

TEST_F(TimerFixture, PresentHookCountsAndRecords)
{
	counter.Advance(1000000);
	timer.PresentHook();
	counter.Advance(500000);
	timer.PresentHook();
	EXPECT_EQ(timer.GetPresentCount(), 2u);
	// Recorded relative to the start: the counter itself stands at 1505000 here.
	EXPECT_EQ(timer.GetLastPresentCounter(), 1500000u);
	EXPECT_EQ(timer.GetPreviousPresentCounter(), 1000000u);
	timer.InitTimer();
	EXPECT_EQ(timer.GetPresentCount(), 0u) << "a restart pass clears the counters";
}

TEST(TimerFrequency, FiftyMegahertzCounterIsTreatedAs49875)
{
	Host::ManualCounter counter(50000000, 0);
	Sys::CFrameTimer timer(counter);
	timer.InitTimer();
	EXPECT_EQ(timer.GetFrequency(), 49875000u);
	// One second at the adjusted rate. Dividing by the nominal 50000000 would give 997 ms.
	counter.Advance(49875000);
	EXPECT_EQ(timer.GetTimeMs(), 1000u);
	timer.MeasureFrame();
	EXPECT_DOUBLE_EQ(timer.GetRawFrameLength(), 1.0 / 60.0) << "not ended yet";
	timer.EndFrameTiming();
	EXPECT_DOUBLE_EQ(timer.GetRawFrameLength(), 1.0);

	// One count more than 50 MHz is left alone, so the adjustment applies to the exact value and
	// not to a range.
	Host::ManualCounter other(50000001, 0);
	Sys::CFrameTimer untouched(other);
	untouched.InitTimer();
	EXPECT_EQ(untouched.GetFrequency(), 50000001u);
}

TEST(TimerFrequency, FrameRateIsReadOncePerTimer)
{
	Host::ManualCounter counter(kFreq, 0);
	Sys::CFrameTimer timer(counter, 50);
	timer.InitTimer();
	// The first InitTimer has already fixed the rate at 50, so the later setting is stored but a
	// second InitTimer does not apply it.
	timer.SetFrameRateSetting(60);
	timer.InitTimer();
	EXPECT_FLOAT_EQ(timer.GetFrameRate(), 50.0f);
	EXPECT_EQ(timer.GetFrameRateSetting(), 60) << "the setting is kept for its readers";
}

TEST_F(TimerFixture, PausedGameClockKeepsItsTime)
{
	counter.Advance(1000000);
	// Update the clock at 1000 ms; the reading below adds the 250 ms that passed since.
	timer.UpdateGameClock();
	counter.Advance(250000);
	uint32_t atPause = timer.GetGameTimeNow();
	EXPECT_EQ(atPause, 1250u) << "the clock counts from the timer start";
	timer.PauseGameClock(true);
	counter.Advance(5000000);
	EXPECT_EQ(timer.GetGameTimeNow(), atPause);
	// The 5 s spent paused must be dropped on resuming, so that the clock goes on from 1250.
	timer.PauseGameClock(false);
	EXPECT_EQ(timer.GetGameTimeNow(), atPause);
	counter.Advance(100000);
	EXPECT_EQ(timer.GetGameTimeNow(), atPause + 100);
}

TEST_F(TimerFixture, GameClockScaleSlowsTimeAndSetsSlomo)
{
	timer.UpdateGameClock();
	timer.SetGameClockScale(0.5f);
	counter.Advance(1000000);
	EXPECT_EQ(timer.GetGameTimeMs(), 500u);
	EXPECT_FLOAT_EQ(timer.GetSlomo(), 1.0f);
	// A frame of no duration: it applies the pending factor without moving any clock.
	Frame(0);
	EXPECT_FLOAT_EQ(timer.GetSlomo(), 0.5f);
	// Resuming from a pause restores the slow-motion factor as the scale.
	timer.PauseGameClock(true);
	timer.PauseGameClock(false);
	EXPECT_FLOAT_EQ(timer.GetGameClockScale(), 0.5f);
}

TEST(GameClock, ContinuesAcrossTheMillisecondWrap)
{
	Host::ManualCounter counter(1000, 0); // one count per millisecond
	Sys::CFrameTimer timer(counter);
	timer.InitTimer();
	counter.Set((1ull << 32) - 10); // low half of the ms clock 10 before the wrap
	timer.UpdateGameClock();
	uint32_t before = timer.GetGameTimeNow();
	counter.Advance(25);
	EXPECT_EQ(static_cast<uint32_t>(timer.GetTimeMs()), 15u);
	// This reading counts from the last UpdateGameClock. The low half of the clock went from 2^32
	// - 10 to 15, and the unsigned 32-bit difference is still 25.
	EXPECT_EQ(timer.GetGameTimeMs(), 25u);
	EXPECT_EQ(timer.GetGameTimeNow(), before + 25);
}

TEST_F(TimerFixture, FrameDeltaStandsWhileTheGameClockIsPaused)
{
	Frame(20000);
	EXPECT_FLOAT_EQ(timer.GetFrameDelta(), 0.02f);
	timer.PauseGameClock(true);
	EXPECT_EQ(timer.GetFrameDelta(), 0.0f) << "at once, before the next frame";
	Frame(20000);
	EXPECT_EQ(timer.GetFrameDelta(), 0.0f);
	timer.PauseGameClock(false);
	// Resuming brings the delta back at once, without another frame in between.
	EXPECT_FLOAT_EQ(timer.GetFrameDelta(), 0.02f);
}

TEST(ProcessTimer, PresentHookCountsOnTheProgramsTimer)
{
	Sys::InitFrameTimer();
	EXPECT_FLOAT_EQ(Sys::FrameTimer().GetFrameLength(), 1.0f / 60.0f);
	// The program's timer is shared by the whole process, so the test compares with the count
	// found here.
	uint64_t before = Sys::GetPresentCount();
	Sys::PresentHook();
	EXPECT_EQ(Sys::GetPresentCount(), before + 1);
	EXPECT_EQ(Sys::FrameTimer().GetPresentCount(), before + 1);
}

} // namespace TimerTests
