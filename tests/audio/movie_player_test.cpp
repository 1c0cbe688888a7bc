// The movie player's slots: the state machine of a slot (start, preload, start preloaded, loop, seek, hold at the
// end, stop, restart) on a test clock, the requests scripts wait on, movie buffers, a corrupt movie that returns
// its slot to idle, and the movie's sound on the mixer's movie buss.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "audio/movie_loading_screen.h"
#include "audio/movie_player.h"
#include "audio/movie_sound.h"
#include "buss_rig.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "test_movie.h"

namespace
{

using Movie::SlotState;

// Time stands still until a test adds to ms, so a frame falls due exactly where the test puts it.
// The reading begins at 5000, not zero, so the tests rest on differences between readings.
class MovieTestClock final : public Movie::IMovieClock
{
public:
	uint64_t GetTimeMs() override { return ms; }
	uint64_t ms = 5000;
};

// Records what the player asks of the display; each prepared slot gets an item of its own.
class MovieTestDisplay final : public Movie::IMovieDisplay
{
public:
	void PrepareDisplay(int slot, const Movie::SStartParams&) override
	{
		// Set at the start and cleared by ReleaseDisplay, so this flag spans the whole life of a
		// start, while the textures flag covers just the part after the movie has been opened.
		attached[slot] = true;
		++prepares;
	}
	void ReleaseDisplay(int slot) override { attached[slot] = false; }
	bool CreateFrameTextures(int slot, const Host::SMovieInfo&) override
	{
		// The default of -1 equals no slot, so textures are made for whichever slot asks. With
		// failTexturesOf at 0, slot 0 is refused and slot 1 still gets its textures.
		textures[slot] = slot != failTexturesOf;
		return textures[slot];
	}
	void ReleaseFrameTextures(int slot) override { textures[slot] = false; }
	void UploadFrame(int slot, const Host::SMovieInfo&, const Host::SMoviePlanes& planes) override
	{
		++uploads[slot];
		// One luma sample is enough to tell which frame was uploaded, because the tests compare it
		// with TestMovie::FrameLuma of the expected frame number, within 4 to allow for coding
		// loss.
		lastLuma[slot] = planes.y[0];
	}
	void SetRect(int, float, float, float, float, float) override {}
	// The item is an address inside items, different for each slot; the ints stored there never
	// matter. SlotToDraw is handed such an address and has to find the slot it belongs to. Before
	// PrepareDisplay and after ReleaseDisplay the answer is null.
	const void* GetDrawItem(int slot) const override { return attached[slot] ? &items[slot] : nullptr; }

	bool attached[Movie::kSlotCount] = {};
	bool textures[Movie::kSlotCount] = {};
	int uploads[Movie::kSlotCount] = {};
	int lastLuma[Movie::kSlotCount] = {};
	int items[Movie::kSlotCount] = {};
	int prepares = 0;
	int failTexturesOf = -1;
};

// Keeps the latest state of each slot, except for seeks, which are kept as a list in the order
// they came, so a test can ask both whether the sound was moved and where it was moved last.
class MovieTestSound final : public Movie::IMovieSound
{
public:
	float GetBussVolume() override { return bussVolume; }
	void Play(int slot, const std::vector<float>& frames, int, int, float level, double, bool paused, bool) override
	{
		// A movie without sound hands over no samples and is recorded as not playing.
		playing[slot] = !frames.empty();
		// The parameter hides the member of the same name, so the member has to be reached through
		// this.
		this->paused[slot] = paused;
		volume[slot] = level;
	}
	void Pause(int slot, bool pause) override { paused[slot] = pause; }
	void Seek(int slot, double seconds) override { seeks[slot].push_back(seconds); }
	void Stop(int slot) override { playing[slot] = false; }

	float bussVolume = 1.0f;
	bool playing[Movie::kSlotCount] = {};
	bool paused[Movie::kSlotCount] = {};
	float volume[Movie::kSlotCount] = {};
	std::vector<double> seeks[Movie::kSlotCount];
};

// Six frames at ten frames a second, with a sound.
const std::vector<uint8_t>& SixFrameMovie()
{
	// Encoded once and shared by the tests. Static storage keeps the pointer and size given to
	// StartFromMemory valid for the whole run, whatever the player does with them.
	static const std::vector<uint8_t> bytes = TestMovie::Make({.frames = 6, .audioChannels = 1});
	return bytes;
}

// The player is declared last because it is handed the clock, display and sound: they are
// constructed before it and destroyed after it. A test that declares a rig inside its loop starts
// each case with a fresh player and request table.
struct MoviePlayerRig
{
	MovieTestClock clock;
	MovieTestDisplay display;
	MovieTestSound sound;
	Movie::CMoviePlayer player{{.clock = clock, .display = display, .sound = sound}};

	bool Start(int slot, Movie::SStartParams params = {}, const std::vector<uint8_t>& bytes = SixFrameMovie())
	{
		// The player gets a bare pointer and size, so a caller that passes its own bytes must keep
		// them alive while the slot may still read them.
		return player.StartFromMemory(bytes.data(), bytes.size(), slot, params);
	}
	// One game frame: the pump, the service step, then a frame's time (one movie frame at ten a second).
	void Frame()
	{
		// The order matters: Update takes a slot from OpenRequested to Opened and Service takes it
		// from Opened to Playing, so a single Frame covers both. The first picture is then
		// uploaded by the Update of the second Frame.
		player.Update();
		player.Service();
		// The clock moves after both steps, so 100 ms have passed by the next Update, which is
		// exactly the period of a movie at ten frames a second. Each later Frame therefore shows
		// one movie frame.
		clock.ms += 100;
	}
	SlotState State(int slot = 0) const { return player.GetSlot(slot).state; }
};

TEST(MoviePlayerTest, RequestsAreSignalledPerTypeAndSlotAndFreedWhenReported)
{
	// Built without a clock, display or sound: the request table works on its own.
	Movie::CMoviePlayer player({});
	EXPECT_TRUE(player.AreAllMoviesIdle());
	const int started = player.QueueMovieRequest(Movie::RequestType::Started, 1);
	const int stopped = player.QueueMovieRequest(Movie::RequestType::Stopped, 1);
	ASSERT_GE(started, 0);
	ASSERT_GE(stopped, 0);
	// This signal has the right type but the wrong slot, and the next has the right slot but the
	// other type. The Started request on slot 1 must survive both.
	player.SignalMovieRequests(Movie::RequestType::Started, 2);
	player.SignalMovieRequests(Movie::RequestType::Stopped, 1);
	EXPECT_FALSE(player.CheckMovieRequest(started));
	EXPECT_TRUE(player.CheckMovieRequest(stopped));
	EXPECT_FALSE(player.CheckMovieRequest(stopped)); // freed when reported
	// The unsignalled Started request still holds its entry, while the Stopped one was freed by
	// the check that reported it. With a table of eight, seven more requests fit and the eighth
	// gets -1.
	for (int more = 0; more < Movie::kRequestCount - 1; ++more)
		EXPECT_GE(player.QueueMovieRequest(Movie::RequestType::SeekDone, 0), 0);
	EXPECT_EQ(player.QueueMovieRequest(Movie::RequestType::SeekDone, 0), -1); // all taken
}

TEST(MoviePlayerTest, AStartOpensMakesTexturesAndPlaysFramesByTheClock)
{
	MoviePlayerRig rig;
	const int started = rig.player.QueueMovieRequest(Movie::RequestType::Started, 0);
	ASSERT_TRUE(rig.Start(0));
	// A start only marks the slot and prepares its display. The bytes are opened by the next
	// Update, so a successful return does not yet mean that the movie can be played.
	EXPECT_EQ(rig.State(), SlotState::OpenRequested);
	EXPECT_TRUE(rig.display.attached[0]);
	rig.player.Update();
	EXPECT_EQ(rig.State(), SlotState::Opened);
	// An opened movie has no textures yet, so whoever waits for the start must go on waiting until
	// Service has made them.
	EXPECT_FALSE(rig.player.CheckMovieRequest(started));
	rig.player.Service();
	EXPECT_EQ(rig.State(), SlotState::Playing);
	EXPECT_TRUE(rig.display.textures[0]);
	EXPECT_TRUE(rig.player.CheckMovieRequest(started));
	EXPECT_TRUE(rig.player.IsMoviePlaying(0));
	EXPECT_TRUE(rig.sound.playing[0]);
	// The first frame is due at once; the next one only after a frame's time.
	rig.player.Update();
	EXPECT_EQ(rig.display.uploads[0], 1);
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(1), 4);
	// The number is that of the next frame to decode, not of the one on the screen: frame 1 has
	// just been uploaded, so the answer is 2.
	EXPECT_EQ(rig.player.GetMovieFrame(0), 2u);
	// Half of the 100 ms period: at 5050 nothing is due and the upload count stays at 1. The
	// second half brings the clock to 5100, where frame 2 falls due.
	rig.clock.ms += 50;
	rig.player.Update();
	EXPECT_EQ(rig.display.uploads[0], 1);
	rig.clock.ms += 50;
	rig.player.Update();
	EXPECT_EQ(rig.display.uploads[0], 2);
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(2), 4);
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[0]), 0);
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[1]), -1); // an item of no slot draws nothing
}

// One Frame opens the movie, the next six show frames 1 to 6, and the eighth runs past the end.
// The expected columns describe the slot after that eighth Frame.
TEST(MoviePlayerTest, TheEndLoopsHoldsOrStopsAsTheStartAsked)
{
	struct SCase
	{
		const char* name;
		bool looping;
		int loopStart;
		// The looping rows also ask for a hold, which shows that looping takes precedence: hold
		// only decides what happens when the movie does not loop.
		bool hold;
		// After the sixth frame and one more frame.
		uint32_t frameAfterEnd;
		// A held movie stays in Playing; the separate held flag of the slot tells it from one that
		// still moves.
		SlotState stateAfterEnd;
		// The answer expected from AreAllMoviesIdle. Slot 0 is the only one used, so it is true
		// just when that slot has gone back to idle.
		bool idleSoon;
	};
	const SCase cases[] = {
	    {"loop from the first frame", true, 1, true, 2, SlotState::Playing, false},
	    {"loop from frame 3", true, 3, true, 4, SlotState::Playing, false},
	    {"hold the last frame", false, 1, true, 6, SlotState::Playing, false},
	    {"stop at the end", false, 1, false, 0, SlotState::Idle, true},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		MoviePlayerRig rig;
		Movie::SStartParams params;
		params.looping = test.looping;
		params.loopStart = test.loopStart;
		params.hold = test.hold;
		ASSERT_TRUE(rig.Start(0, params));
		rig.Frame(); // opened, textures made
		for (int frame = 1; frame <= 6; ++frame)
			rig.Frame();
		EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(6), 4);
		// With a loop start of 3, this Frame shows frame 3 and leaves the frame number at 4. A
		// held movie stays at 6, and one that stops ends with number 0.
		rig.Frame();
		EXPECT_EQ(rig.player.GetMovieFrame(0), test.frameAfterEnd);
		EXPECT_EQ(rig.State(), test.stateAfterEnd);
		if (test.looping)
		{
			EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(test.loopStart), 4);
			EXPECT_FALSE(rig.sound.seeks[0].empty()); // the sound goes back with the picture
		}
		if (!test.looping && test.hold)
		{
			EXPECT_TRUE(rig.player.GetSlot(0).held);
			EXPECT_TRUE(rig.player.IsMoviePlaying(0));
			EXPECT_EQ(rig.display.uploads[0], 6); // no more frames decoded
		}
		// Checked for the held movie too: it still occupies its slot, so a script waiting for all
		// movies to finish would not be released by a hold.
		EXPECT_EQ(rig.player.AreAllMoviesIdle(), test.idleSoon);
	}
}

TEST(MoviePlayerTest, PreloadWaitsHiddenUntilStarted)
{
	MoviePlayerRig rig;
	Movie::SStartParams params;
	// Preload is a flag on the start and not a state of its own: the slot is opened and given
	// textures as usual and reaches Playing, but it stays hidden with its sound paused.
	params.preload = true;
	ASSERT_TRUE(rig.Start(0, params));
	rig.Frame();
	rig.Frame();
	// The first Frame opens the movie. An ordinary start would have uploaded two frames in the
	// other two, so the upload count of 0 below shows that the hidden movie does not advance.
	rig.Frame();
	EXPECT_EQ(rig.State(), SlotState::Playing);
	EXPECT_TRUE(rig.player.IsMoviePreLoaded(0));
	EXPECT_TRUE(rig.player.GetSlot(0).hidden);
	EXPECT_EQ(rig.display.uploads[0], 0);
	EXPECT_TRUE(rig.sound.paused[0]);
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[0]), -1);
	// Takes effect without a pump: the slot is visible and the sound released as soon as the call
	// returns. The picture follows with the next Update, and it is frame 1, so the time spent
	// waiting is not skipped.
	rig.player.StartPreLoadedMovie(0);
	EXPECT_FALSE(rig.player.GetSlot(0).hidden);
	EXPECT_FALSE(rig.sound.paused[0]);
	rig.Frame();
	EXPECT_EQ(rig.display.uploads[0], 1);
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(1), 4);
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[0]), 0);
}

// A start that waits to be drawn is reported by the first draw of its own item that finds a frame, and only once.
TEST(MoviePlayerTest, AStartWhenDrawnIsReportedByTheFirstDrawOfItsFrame)
{
	MoviePlayerRig rig;
	Movie::SStartParams params;
	params.startWhenDrawn = true;
	const int started = rig.player.QueueMovieRequest(Movie::RequestType::Started, 0);
	ASSERT_TRUE(rig.Start(0, params));
	rig.player.Update();
	rig.player.Service();
	ASSERT_EQ(rig.State(), SlotState::Playing);
	EXPECT_FALSE(rig.player.CheckMovieRequest(started)) << "playing, but nothing drawn yet";
	// A draw that finds no picture returns -1 and must not use up the report, or the waiting
	// script would go on before anything was visible.
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[0]), -1) << "no frame decoded yet";
	EXPECT_FALSE(rig.player.CheckMovieRequest(started));
	rig.player.Update();
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[1]), -1) << "an item of no slot";
	EXPECT_FALSE(rig.player.CheckMovieRequest(started));
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[0]), 0);
	EXPECT_TRUE(rig.player.CheckMovieRequest(started));
	// The report has been spent on the earlier request. A request queued later stays open even
	// though drawing still finds a frame, so it needs a new event to be signalled.
	const int again = rig.player.QueueMovieRequest(Movie::RequestType::Started, 0);
	EXPECT_EQ(rig.player.SlotToDraw(&rig.display.items[0]), 0);
	EXPECT_FALSE(rig.player.CheckMovieRequest(again)) << "the start is reported once";
}

TEST(MoviePlayerTest, GetMovieFrameAfterASeekAndTheSeekRequest)
{
	MoviePlayerRig rig;
	ASSERT_TRUE(rig.Start(0));
	rig.Frame();
	rig.Frame(); // frame 1 shown
	const int seekDone = rig.player.QueueMovieRequest(Movie::RequestType::SeekDone, 0);
	// The call only records the seek and changes the state. The movie is moved by the next Update,
	// which also signals the waiting request.
	rig.player.SeekMovie(0, 4, 1, -1, false);
	EXPECT_EQ(rig.State(), SlotState::SeekRequested);
	rig.player.Update();
	EXPECT_EQ(rig.State(), SlotState::Playing);
	EXPECT_TRUE(rig.player.CheckMovieRequest(seekDone));
	// The seek's frame is decoded in the same pass and the movie moves on to the next.
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(4), 4);
	EXPECT_EQ(rig.player.GetMovieFrame(0), 5u);
	ASSERT_FALSE(rig.sound.seeks[0].empty());
	// Frames count from 1 and the sound is positioned in seconds, so frame 4 begins at (4 - 1) /
	// 10 = 0.3.
	EXPECT_NEAR(rig.sound.seeks[0].back(), 0.3, 1e-9);
	// A start at a later frame goes through the same seek.
	MoviePlayerRig later;
	Movie::SStartParams params;
	// Textures are still made in the first Frame, but the slot then goes to SeekRequested where a
	// start at frame 1 would be Playing. The second Frame seeks and shows frame 3, so frame 1
	// never appears.
	params.startFrame = 3;
	ASSERT_TRUE(later.Start(1, params));
	later.Frame();
	EXPECT_EQ(later.State(1), SlotState::SeekRequested);
	later.Frame();
	EXPECT_NEAR(later.display.lastLuma[1], TestMovie::FrameLuma(3), 4);
	// A seek of a slot that is not open does nothing.
	later.player.SeekMovie(2, 4, 1, -1, false);
	EXPECT_EQ(later.State(2), SlotState::Idle);
}

TEST(MoviePlayerTest, PauseHoldsTheFramesAndTheSound)
{
	MoviePlayerRig rig;
	ASSERT_TRUE(rig.Start(0));
	rig.Frame();
	rig.Frame();
	rig.player.PauseMovie(0);
	EXPECT_TRUE(rig.sound.paused[0]);
	// Half a second passes on the clock while the movie is paused, which would be five movie
	// frames.
	for (int frame = 0; frame < 5; ++frame)
		rig.Frame();
	EXPECT_EQ(rig.display.uploads[0], 1);
	rig.player.ResumeMovie(0);
	rig.Frame();
	// One upload and not six: the paused time is not caught up after the resume, and the movie
	// goes on with frame 2, right after the one it stopped on.
	EXPECT_EQ(rig.display.uploads[0], 2);
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(2), 4);
}

TEST(MoviePlayerTest, AKillReleasesEveryWaiterAtOnceAndTheSlotIsIdleTwoFramesLater)
{
	MoviePlayerRig rig;
	ASSERT_TRUE(rig.Start(0));
	rig.Frame();
	rig.Frame();
	const int started = rig.player.QueueMovieRequest(Movie::RequestType::Started, 0);
	const int stopped = rig.player.QueueMovieRequest(Movie::RequestType::Stopped, 0);
	const int seek = rig.player.QueueMovieRequest(Movie::RequestType::SeekDone, 0);
	// The waiters are released inside this call, before the slot has closed, so a script need not
	// wait for the pump. The movie counts as not playing at once as well, although its slot is
	// still busy.
	rig.player.KillMovie(0);
	EXPECT_EQ(rig.State(), SlotState::StopRequested);
	EXPECT_TRUE(rig.player.CheckMovieRequest(started));
	EXPECT_TRUE(rig.player.CheckMovieRequest(stopped));
	EXPECT_TRUE(rig.player.CheckMovieRequest(seek));
	EXPECT_FALSE(rig.player.IsMoviePlaying(0));
	// The stop takes both halves of a frame: Update silences the sound and closes the movie, then
	// Service gives back the textures and the display and makes the slot idle.
	rig.player.Update();
	EXPECT_EQ(rig.State(), SlotState::Closed);
	EXPECT_FALSE(rig.sound.playing[0]);
	rig.player.Service();
	EXPECT_EQ(rig.State(), SlotState::Idle);
	EXPECT_FALSE(rig.display.attached[0]);
	EXPECT_FALSE(rig.display.textures[0]);
	// Killing an idle slot releases its stopped waiters at once.
	const int idleStop = rig.player.QueueMovieRequest(Movie::RequestType::Stopped, 3);
	rig.player.KillMovie(3);
	EXPECT_TRUE(rig.player.CheckMovieRequest(idleStop));
}

TEST(MoviePlayerTest, AStartOnABusySlotRestartsThroughTheRestartStates)
{
	MoviePlayerRig rig;
	ASSERT_TRUE(rig.Start(0));
	rig.Frame();
	for (int frame = 0; frame < 3; ++frame)
		rig.Frame();
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(3), 4);
	// A busy slot accepts the new start. The old movie has to be closed first, so the slot passes
	// through two restart states and only then reaches OpenRequested.
	ASSERT_TRUE(rig.Start(0));
	EXPECT_EQ(rig.State(), SlotState::RestartRequested);
	rig.player.Update();
	// A state apart from Closed, because Service treats the two differently: Closed ends in Idle
	// and releases the display, while ClosedForRestart leads on to opening the new movie.
	EXPECT_EQ(rig.State(), SlotState::ClosedForRestart);
	rig.player.Service();
	EXPECT_EQ(rig.State(), SlotState::OpenRequested);
	EXPECT_TRUE(rig.display.attached[0]); // the new start's display stays
	rig.player.Update();
	EXPECT_EQ(rig.State(), SlotState::Opened);
	rig.player.Service();
	EXPECT_EQ(rig.State(), SlotState::Playing);
	rig.player.Update();
	EXPECT_NEAR(rig.display.lastLuma[0], TestMovie::FrameLuma(1), 4); // from the start again
}

TEST(MoviePlayerTest, AMovieThatCannotBePlayedFailsItsSlotWithOneLineAndReturnsToIdle)
{
	std::vector<uint8_t> garbage(3000);
	// A fixed pattern, 5, 18, 31 and so on, wrapped to a byte, so the case gives the same result
	// on each run.
	for (size_t i = 0; i < garbage.size(); ++i)
		garbage[i] = static_cast<uint8_t>(i * 13 + 5);
	const std::vector<uint8_t>& good = SixFrameMovie();
	struct SCase
	{
		const char* name;
		std::vector<uint8_t> bytes;
		bool failTextures;
	};
	// The first two rows fail when Update tries to open the bytes. The last one opens well and
	// fails later, in Service, when the display refuses the textures.
	const SCase cases[] = {
	    {"garbage", garbage, false},
	    {"truncated in its header", std::vector<uint8_t>(good.begin(), good.begin() + 60), false},
	    {"no frame textures", good, true},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		LogTest::CLogCapture log;
		// The capture is declared before the sink that writes to it and so outlives it. The rig
		// comes last and is destroyed first, while the sink is still in place.
		Core::ScopedLogSink sink(log);
		MoviePlayerRig rig;
		rig.display.failTexturesOf = test.failTextures ? 0 : -1;
		const int started = rig.player.QueueMovieRequest(Movie::RequestType::Started, 0);
		// Even garbage is accepted here, because the bytes are not examined until the pump opens
		// them. The failure therefore shows in the slot and the log, not in this return value.
		ASSERT_TRUE(rig.Start(0, {}, test.bytes));
		ASSERT_TRUE(rig.Start(1)); // another slot plays on
		for (int frame = 0; frame < 3; ++frame)
			rig.Frame();
		EXPECT_EQ(rig.State(0), SlotState::Idle);
		// The movie never started, yet the request is released. Otherwise a script waiting for the
		// start of a broken movie would hang.
		EXPECT_TRUE(rig.player.CheckMovieRequest(started));
		EXPECT_EQ(rig.State(1), SlotState::Playing);
		EXPECT_GT(rig.display.uploads[1], 0);
		// Counts only the lines that name slot 0. Three Frames have run, so a count of one also
		// shows that the failure is not logged again on each pump.
		size_t lines = 0;
		for (const LogTest::SCapturedLine& line : log.Lines())
			lines += line.text.find("movie slot 0") != std::string::npos ? 1 : 0;
		EXPECT_EQ(lines, 1u) << log.Text();
	}
}

TEST(MoviePlayerTest, AMovieCutShortPlaysWhatItHasAndStops)
{
	const std::vector<uint8_t> whole = TestMovie::Make({.frames = 24});
	const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
	MoviePlayerRig rig;
	Movie::SStartParams params;
	// Both flags must be off for the end to lead to Idle. A looping or held movie stays in
	// Playing, and the loop below would run to its limit.
	params.looping = false;
	params.hold = false;
	ASSERT_TRUE(rig.Start(0, params, cut));
	// The limit of 40 exceeds the 24 frames of the whole movie. It only stops a slot that never
	// becomes idle from hanging the test.
	for (int frame = 0; frame < 40 && rig.State() != SlotState::Idle; ++frame)
		rig.Frame();
	EXPECT_EQ(rig.State(), SlotState::Idle);
	EXPECT_GT(rig.display.uploads[0], 0);
	EXPECT_LT(rig.display.uploads[0], 24);
}

TEST(MoviePlayerTest, TheVolumeComesFromTheBussOnceAndTheFirstMovieIsLouder)
{
	MoviePlayerRig rig;
	// The level handed to the sound is the start's volume times the buss's: 0.5 * 0.5 = 0.25. Both
	// slots ask for the same, so a difference between them comes from the doubling alone.
	rig.sound.bussVolume = 0.5f;
	Movie::SStartParams params;
	params.volume = 0.5f;
	ASSERT_TRUE(rig.Start(0, params));
	ASSERT_TRUE(rig.Start(1, params));
	rig.Frame();
	EXPECT_FLOAT_EQ(rig.sound.volume[0], 0.5f); // 0.25, doubled for the program's first movie
	EXPECT_FLOAT_EQ(rig.sound.volume[1], 0.25f);
}

TEST(MoviePlayerTest, ScriptStartsReadTheirKeys)
{
	using Crc::literals::operator""_crc;
	struct SCase
	{
		const char* name;
		// A plain function pointer is enough because the lambdas in the table capture nothing.
		void (*fill)(Script::CStruct&);
		bool read;
		float volume;
		bool looping;
		int32_t loopEnd;
	};
	const SCase cases[] = {
	    {"no slot", [](Script::CStruct&) {}, false, 1.0f, true, -1},
	    {"defaults", [](Script::CStruct& s) { s.AddInteger("textureslot"_crc, 2); }, true, 1.0f, true, -1},
	    {"percent",
	     [](Script::CStruct& s)
	     {
		     s.AddInteger("textureslot"_crc, 1);
		     s.AddFloat("sound_volume"_crc, 50.0f);
		     // A flag without a value is stored as a checksum under the name 0, and its presence
		     // alone turns looping off.
		     s.AddChecksum(0, "no_looping"_crc);
		     s.AddInteger("loop_end"_crc, 4);
	     },
	     true, 0.5f, false, 4},
	    {"decibels",
	     [](Script::CStruct& s)
	     {
		     s.AddInteger("textureslot"_crc, 1);
		     // Decibels become a factor of 10^(-6/20), about 0.501, which is why the volume is
		     // compared with a tolerance of 0.01.
		     s.AddFloat("sound_volume_db"_crc, -6.0f);
	     },
	     true, 0.5f, true, -1},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		Script::CStruct params;
		test.fill(params);
		Movie::SStartParams start;
		int slot = -1;
		ASSERT_EQ(Movie::CMoviePlayer::ReadStartParams(params, start, slot), test.read);
		// After a refused read the remaining columns of the row carry no meaning, so they are not
		// compared.
		if (!test.read)
			continue;
		EXPECT_NEAR(start.volume, test.volume, 0.01f);
		EXPECT_EQ(start.looping, test.looping);
		EXPECT_EQ(start.loopEnd, test.loopEnd);
	}
}

TEST(MoviePlayerTest, BuffersHoldAMovieByNameAndPlayFromIt)
{
	class Files final : public Movie::IMovieFiles
	{
	public:
		bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) override
		{
			asked = path;
			// Any name containing "logo" can be read and all others fail, which gives the test a
			// missing file without touching the disk.
			if (path.find("logo") == std::string::npos)
				return false;
			bytes = SixFrameMovie();
			return true;
		}
		void SetFileCachePaused(bool) override {}
		std::string GetInstallPath() override { return "/game/"; }
		std::string asked;
	} files;
	MovieTestClock clock;
	MovieTestDisplay display;
	Movie::CMoviePlayer player({.clock = clock, .display = display, .files = files});
	EXPECT_FALSE(player.LoadMovieIntoBuffer(0, "logo")); // no block yet
	ASSERT_TRUE(player.AllocateMovieBuffer(0, 1 << 20));
	EXPECT_TRUE(player.HasMovieBuffer(0));
	EXPECT_FALSE(player.LoadMovieIntoBuffer(0, "missing"));
	// A failed read must not leave its name on the block, or a later search would find a movie
	// that is not there.
	EXPECT_EQ(player.FindMovieBuffer("missing"), -1);
	ASSERT_TRUE(player.LoadMovieIntoBuffer(0, "logo"));
	EXPECT_EQ(files.asked, "/game/data/movies/bik/logo.bik.xen");
	// The search ignores case, so scripts may spell the name differently from the call that loaded
	// it.
	EXPECT_EQ(player.FindMovieBuffer("LOGO"), 0);
	ASSERT_TRUE(player.AllocateMovieBuffer(1, 100));
	EXPECT_FALSE(player.LoadMovieIntoBuffer(1, "logo")); // does not fit
	Script::CStruct params;
	using Crc::literals::operator""_crc;
	params.AddInteger("textureslot"_crc, 2);
	ASSERT_TRUE(player.PlayMovieFromBuffer(0, params));
	// A movie played from a buffer has no file, so its slot carries a fixed name in place of a
	// path.
	EXPECT_EQ(player.GetSlot(2).path, Movie::kBufferMovieName);
	player.Update();
	player.Service();
	player.Update();
	EXPECT_EQ(display.uploads[2], 1);
	// Replacing or freeing the block under a playing movie stops the movie first: its decoder reads the block.
	struct SCase
	{
		const char* name;
		bool (*change)(Movie::CMoviePlayer&);
	};
	// The first row also frees a second time and expects a refusal, because the block is gone by
	// then.
	const SCase cases[] = {
	    {"freed", [](Movie::CMoviePlayer& p) { return p.FreeMovieBuffer(0) && !p.FreeMovieBuffer(0); }},
	    {"replaced", [](Movie::CMoviePlayer& p) { return p.AllocateMovieBuffer(0, 64); }},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		ASSERT_TRUE(player.AllocateMovieBuffer(0, 1 << 20));
		ASSERT_TRUE(player.LoadMovieIntoBuffer(0, "logo"));
		ASSERT_TRUE(player.PlayMovieFromBuffer(0, params));
		// Three passes are enough even if the start has to restart a busy slot: one to close the
		// old movie, one to open the new one and make its textures, one to decode its first frame.
		for (int frame = 0; frame < 3; ++frame)
		{
			player.Update();
			player.Service();
		}
		ASSERT_NE(player.GetMovieFrame(2), 0u);
		EXPECT_TRUE(test.change(player));
		// Read before any pump: the frame number drops to 0 within the call that changes the
		// block, so the movie has already let go of the memory. The Update and Service below only
		// bring the slot back to Idle.
		EXPECT_EQ(player.GetMovieFrame(2), 0u);
		player.Update();
		player.Service();
		EXPECT_EQ(player.GetSlot(2).state, SlotState::Idle);
	}
}

TEST(MoviePlayerTest, AMovieNameThatLeavesTheMovieFolderIsRefusedBeforeAnyFileIsOpened)
{
	class Files final : public Movie::IMovieFiles
	{
	public:
		bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) override
		{
			asked.push_back(path);
			// Succeeds for any path, so a refusal in the loop below can only come from the check
			// of the name.
			bytes = SixFrameMovie();
			return true;
		}
		void SetFileCachePaused(bool) override {}
		std::string GetInstallPath() override { return "/game/"; }
		std::vector<std::string> asked;
	} files;
	MovieTestClock clock;
	MovieTestDisplay display;
	Movie::CMoviePlayer player({.clock = clock, .display = display, .files = files});
	// The block exists before the names are tried, so a false from LoadMovieIntoBuffer cannot be
	// blamed on a missing buffer.
	ASSERT_TRUE(player.AllocateMovieBuffer(0, 1 << 20));
	for (const char* name : {"../../../etc/secret", "sub/logo", "..", "/abs/logo", "a\\..\\b", ".hidden", ""})
	{
		SCOPED_TRACE(name);
		EXPECT_FALSE(player.LoadMovieIntoBuffer(0, name));
		EXPECT_FALSE(player.Start(name, 1, {}));
		EXPECT_EQ(player.GetSlot(1).state, SlotState::Idle);
	}
	EXPECT_TRUE(files.asked.empty());
	// A plain name still reaches its file in the movie folder.
	ASSERT_TRUE(player.LoadMovieIntoBuffer(0, "zub_logo"));
	ASSERT_EQ(files.asked.size(), 1u);
	EXPECT_EQ(files.asked[0], "/game/data/movies/bik/zub_logo.bik.xen");
	ASSERT_TRUE(player.Start("zub_logo", 1, {}));
	EXPECT_EQ(player.GetSlot(1).path, "/game/data/movies/bik/zub_logo.bik.xen");
}

TEST(MoviePlayerTest, TheLoadingScreenPlaysItsMovieInItsSlotFromAFileOrABuffer)
{
	MoviePlayerRig rig;
	Movie::CLoadingScreenMovie loading(rig.player, nullptr, 3);
	ASSERT_TRUE(loading.Start("zub_loading", false));
	// This rig has no file service and so no install path, which leaves the path relative.
	EXPECT_EQ(rig.player.GetSlot(3).path, "data/movies/bik/zub_loading.bik.xen");
	EXPECT_TRUE(rig.player.GetSlot(3).params.looping);
	loading.Stop();
	EXPECT_EQ(rig.State(3), SlotState::StopRequested);
	rig.Frame();
	EXPECT_EQ(rig.State(3), SlotState::Idle);
	// From memory: the buffer that holds the movie of that name, and only its movie's bytes.
	EXPECT_FALSE(loading.Start("zub_loading", true));
	class Files final : public Movie::IMovieFiles
	{
	public:
		bool ReadWholeFile(const std::string&, std::vector<uint8_t>& bytes) override
		{
			bytes = SixFrameMovie();
			return true;
		}
		void SetFileCachePaused(bool) override {}
		std::string GetInstallPath() override { return {}; }
	} files;
	MovieTestClock clock;
	MovieTestDisplay display;
	Movie::CMoviePlayer player({.clock = clock, .display = display, .files = files});
	ASSERT_TRUE(player.AllocateMovieBuffer(5, 1 << 16));
	ASSERT_TRUE(player.LoadMovieIntoBuffer(5, "zub_loading"));
	Movie::CLoadingScreenMovie fromMemory(player, nullptr, 0);
	ASSERT_TRUE(fromMemory.Start("ZUB_LOADING", true));
	// The block is 65536 bytes, larger than the movie. The slot must be given the size of the
	// movie, or the decoder would read on into the unused rest.
	EXPECT_EQ(player.GetSlot(0).memorySize, SixFrameMovie().size());
	player.Update();
	player.Service();
	player.Update();
	EXPECT_EQ(display.uploads[0], 1);
	EXPECT_FALSE(Movie::CLoadingScreenMovie(player, nullptr, 4).Start("zub_loading", false)); // no such slot
}

// A peak meter on the mixed output.
class MoviePeakTap final : public Mix::IAudioMixTap
{
public:
	void OnMixed(std::span<const float> frames, int) override
	{
		for (float sample : frames)
			if (std::fabs(sample) > peak.load())
				peak.store(std::fabs(sample));
	}
	// Atomic, so the test may read the peak even while another thread is mixing. Raising it takes
	// a separate load and store, which gives the right maximum as long as one thread at a time
	// calls OnMixed.
	std::atomic<float> peak{0.0f};
};

TEST(MovieSoundTest, TheMoviesSoundPlaysOnTheMovieBussGroup)
{
	BussTest::Rig sound;
	// The movie buss under "music_frontend", which owns a group: the movie's channel joins that group.
	ASSERT_NE(sound.Make("music_frontend"), nullptr);
	Sfx::CBussParams half;
	half.volume = 0.5f;
	// The movie buss hangs under one that owns a mixer group and is not asked for a group itself,
	// so the channel has to find its group through the parent.
	ASSERT_NE(sound.Busses().CreateBuss(BussTest::Id("music_frontend"), Movie::kMovieBuss, half), nullptr);
	auto tap = std::make_shared<MoviePeakTap>();
	sound.mixer.SetMixTap(tap);
	Movie::CMixerMovieSound movieSound(sound.sound);
	MovieTestClock clock;
	Movie::CMoviePlayer player({.clock = clock, .sound = movieSound});
	const std::vector<uint8_t>& bytes = SixFrameMovie();
	ASSERT_TRUE(player.StartFromMemory(bytes.data(), bytes.size(), 0, {}));
	player.Update();
	player.Service();
	const Mix::ChannelHandle channel = movieSound.GetChannel(0);
	ASSERT_NE(channel, 0u);
	const Mix::GroupHandle group = sound.Busses().GroupFor(sound.Busses().FindBuss(BussTest::Id("music_frontend")));
	// The rig keeps the mixer calls as text, so the group is recognised by its handle in
	// hexadecimal within the latest PlaySound call.
	EXPECT_NE(sound.Last("PlaySound(").find(BussTest::Rig::Hex(group)), std::string::npos) << sound.Last("PlaySound(");
	// The level taken at the open: the buss's half, doubled for the first movie.
	EXPECT_NE(sound.Last("SetVolume(" + BussTest::Rig::Hex(channel)).find(", 1)"), std::string::npos)
	    << sound.Last("SetVolume(");
	sound.Frame(50);
	EXPECT_GT(tap->peak.load(), 0.3f); // the test movie's sound is a constant 0.5
	player.KillMovie(0);
	// KillMovie only requests the stop; the channel is silenced by this Update.
	player.Update();
	// Starts as true so that the check below also fails if IsPlaying leaves the variable
	// untouched.
	bool playing = true;
	sound.mixer.IsPlaying(channel, playing);
	EXPECT_FALSE(playing);
}

} // namespace
