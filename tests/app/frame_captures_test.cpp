// The shot list of the frame captures (ZUB_CAPTURE_FRAMES): what it takes, and the lists it refuses whole; and the
// frames a headless run without pictures draws (ZUB_DRAW_FRAMES).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_captures.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "log_capture.h"
#include "recording_services.h"
#include "song_clock_frames.h"

namespace FrameCapturesTests
{

TEST(FrameShots, FramesAndSongTimesAreReadInTheirOrder)
{
	std::vector<App::SFrameShot> shots;
	std::string error;
	ASSERT_TRUE(App::ParseFrameShots("boot@20,song_mid-2@s10.25,end@s0", shots, error)) << error;
	ASSERT_EQ(shots.size(), 3u);
	EXPECT_EQ(shots[0].name, "boot");
	EXPECT_FALSE(shots[0].atSongTime);
	EXPECT_EQ(shots[0].frame, 20u);
	EXPECT_EQ(shots[1].name, "song_mid-2");
	EXPECT_TRUE(shots[1].atSongTime);
	EXPECT_DOUBLE_EQ(shots[1].songSeconds, 10.25);
	EXPECT_TRUE(shots[2].atSongTime);
	EXPECT_DOUBLE_EQ(shots[2].songSeconds, 0.0);
}

TEST(FrameShots, AListWithABadEntryIsRefusedWhole)
{
	struct Case
	{
		const char* list;
		const char* named; // in the error
	};
	const Case cases[] = {
	    {"", "\"\""},
	    {"boot", "\"boot\""},
	    {"@20", "\"@20\""},
	    {"../up@20", "\"../up@20\""}, // the name becomes a file: no folders
	    {"a b@20", "\"a b@20\""},
	    {"ok@20,", "\"\""}, // an empty entry
	    {"zero@0", "\"zero@0\""},
	    {"big@10000001", "\"big@10000001\""},
	    {"neg@-3", "\"neg@-3\""},
	    {"tail@20x", "\"tail@20x\""},
	    {"late@s", "\"late@s\""},
	    {"late@s-1", "\"late@s-1\""},
	    {"late@snan", "\"late@snan\""},
	    {"late@s2.5s", "\"late@s2.5s\""},
	    {"same@1,same@2", "\"same\" is named twice"},
	};
	for (const Case& c : cases)
	{
		std::vector<App::SFrameShot> shots;
		std::string error;
		EXPECT_FALSE(App::ParseFrameShots(c.list, shots, error)) << c.list;
		EXPECT_TRUE(shots.empty()) << c.list;
		EXPECT_NE(error.find(c.named), std::string::npos) << c.list << ": " << error;
	}
}

// The frame a song starts on: the song's frame step published `current_time` before the scripts ran, and then the
// scripts reset the song timer and set `song_state` to `playing`. A song-time shot is taken when the song's own
// clock reaches it, not on that first frame because the time from before the reset had passed it.
TEST(FrameCaptures, ASongTimeShotWaitsForTheSongsOwnClock)
{
	struct CTaker final : App::IFrameShotTaker
	{
		bool RequestScreenShot(std::string_view name) override
		{
			shots.emplace_back(name);
			return true;
		}
		void SetDrawSkipped(bool) override {}
		void SetMeshesSkipped(bool) override {}
		std::vector<std::string> shots;
	} taker;
	AppTest::CSongClockFrames clock;
	AppTest::Recorder rec;
	Tsk::Manager tasks(rec.services);
	LogTest::CLogCapture log;
	App::CFrameCaptures captures({{"early", true, 0, 0.5}}, 0);
	captures.Start(tasks, taker);
	std::vector<size_t> shotsByFrame;
	// Three seconds on the title, the song's first frame, then four frames of a quarter second each.
	clock.Frame(3.0, false);
	captures.Update();
	shotsByFrame.push_back(taker.shots.size());
	clock.Frame(0.25, true);
	captures.Update();
	shotsByFrame.push_back(taker.shots.size());
	for (int i = 0; i < 4; ++i)
	{
		clock.Frame(0.25, false);
		captures.Update();
		shotsByFrame.push_back(taker.shots.size());
	}
	captures.Stop();
	EXPECT_EQ(shotsByFrame, (std::vector<size_t>{0, 0, 0, 1, 1, 1})) << "taken at song time 0.5";
	EXPECT_EQ(taker.shots, std::vector<std::string>{"early"});
	EXPECT_TRUE(log.Contains("frame capture: early at frame 4, song time ")) << log.Text();
}

TEST(HeadlessDrawing, TheCountIsAllOrAWholeNumberOfFrames)
{
	struct Case
	{
		const char* text;
		bool read;
		uint64_t frames;
	};
	const Case cases[] = {
	    {"all", true, App::CHeadlessDrawing::kEveryFrame},
	    {"0", true, 0},
	    {"240", true, 240},
	    {"10000000", true, 10'000'000},
	    {"10000001", false, 0},
	    {"", false, 0},
	    {"-1", false, 0},
	    {"12x", false, 0},
	    {"ALL", false, 0},
	};
	for (const Case& c : cases)
	{
		uint64_t frames = 7;
		std::string error;
		EXPECT_EQ(App::ParseDrawnFrames(c.text, frames, error), c.read) << c.text;
		if (c.read)
			EXPECT_EQ(frames, c.frames) << c.text;
		else
			EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << c.text << ": " << error;
	}
}

// The play-from-title hook's count: the title frame Play is chosen on, from 1; a count that could not be one (0, past
// the bound, not a plain number) is refused with the text named, never read as "at once" or "never".
TEST(PlayFromTitle, TheCountIsATitleFrameFromOne)
{
	struct Case
	{
		const char* text;
		bool read;
		uint32_t frames;
	};
	const Case cases[] = {
	    {"1", true, 1},        {"120", true, 120}, {"1000000", true, 1'000'000},
	    {"1000001", false, 0}, {"0", false, 0},    {"", false, 0},
	    {"-1", false, 0},      {"12x", false, 0},  {"99999999999", false, 0},
	    {" 5", false, 0},
	};
	for (const Case& c : cases)
	{
		uint32_t frames = 7;
		std::string error;
		EXPECT_EQ(App::ParseTitleFrames(c.text, frames, error), c.read) << c.text;
		if (c.read)
			EXPECT_EQ(frames, c.frames) << c.text;
		else
			EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << c.text << ": " << error;
	}
}

// The frames drawn are the first ones counted, then every later one is skipped; the builds stop listing meshes from
// the frame after the last drawn one (its build may still be drawn), unless they are kept; the end of the main loop
// hands the device back drawing and listing.
TEST(HeadlessDrawing, DrawsItsFirstFramesThenSkipsTheRest)
{
	struct CTaker final : App::IFrameShotTaker
	{
		bool RequestScreenShot(std::string_view) override { return false; }
		void SetDrawSkipped(bool skipped) override { this->skipped = skipped; }
		void SetMeshesSkipped(bool skipped) override { meshesSkipped = skipped; }
		bool skipped = false;
		bool meshesSkipped = false;
	};
	struct Case
	{
		uint64_t drawn;
		bool keepMeshes;
		std::vector<bool> skippedByFrame;       // after the start, then after each of four frames
		std::vector<bool> meshesSkippedByFrame; // the same
	};
	const Case cases[] = {
	    {0, false, {true, true, true, true, true}, {true, true, true, true, true}},
	    {2, false, {false, false, true, true, true}, {false, false, false, true, true}},
	    {2, true, {false, false, true, true, true}, {false, false, false, false, false}},
	    {App::CHeadlessDrawing::kEveryFrame,
	     false,
	     {false, false, false, false, false},
	     {false, false, false, false, false}},
	};
	for (const Case& c : cases)
	{
		CTaker taker;
		AppTest::Recorder rec;
		Tsk::Manager tasks(rec.services);
		App::CHeadlessDrawing drawing(c.drawn, c.keepMeshes);
		drawing.Start(tasks, taker);
		std::vector<bool> skipped{taker.skipped};
		std::vector<bool> meshesSkipped{taker.meshesSkipped};
		for (int i = 0; i < 4; ++i)
		{
			drawing.Update();
			skipped.push_back(taker.skipped);
			meshesSkipped.push_back(taker.meshesSkipped);
		}
		drawing.Stop();
		EXPECT_EQ(skipped, c.skippedByFrame) << c.drawn;
		EXPECT_EQ(meshesSkipped, c.meshesSkippedByFrame) << c.drawn << " " << c.keepMeshes;
		EXPECT_FALSE(taker.skipped) << c.drawn;
		EXPECT_FALSE(taker.meshesSkipped) << c.drawn;
	}
}

} // namespace FrameCapturesTests
