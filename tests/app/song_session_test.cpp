// The song session's bounds on a replay, frame by frame over the script globals a song's scripts set: the song's
// time is its own clock from the frame it starts on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "app/song_session.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "game/rules/data_buffers.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/vm/script_system.h"
#include "recording_services.h"
#include "song_clock_frames.h"

namespace SongSessionTests
{

// A recording of one frame of 1/60 s and no buttons (the frame time is its first word, little-endian).
std::vector<uint8_t> OneFrameRecording()
{
	std::vector<uint8_t> bytes(44, 0);
	const uint32_t seconds = std::bit_cast<uint32_t>(1.0f / 60.0f);
	for (int i = 0; i < 4; ++i)
		bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(seconds >> (8 * i));
	return bytes;
}

// Half a minute passes before the song starts (a title, a loading screen), so the song step's published
// `current_time` is past the replay's bound when the scripts reset the timer and start the song. The song is within
// its bound until its own clock passes the recording's length plus 5 s, and ends the run then.
TEST(SongSession, AReplaysBoundCountsFromTheSongsOwnStart)
{
	AppTest::CSongClockFrames clock;
	AppTest::Recorder rec;
	Tsk::Manager tasks(rec.services);
	Game::CDataBufferTable buffers;
	App::CSongSession session(OneFrameRecording(), nullptr);
	session.Start(tasks, buffers);
	const auto ended = [&] { return std::count(rec.log.begin(), rec.log.end(), "exit 1"); };
	std::vector<long> endedByFrame;
	clock.Frame(30.0, false);
	session.Update();
	endedByFrame.push_back(ended());
	clock.Frame(1.0 / 60.0, true);
	session.Update();
	endedByFrame.push_back(ended());
	// Two seconds a frame: 2, 4 and then 6, past the 5 s after the recording.
	for (int i = 0; i < 3; ++i)
	{
		clock.Frame(2.0, false);
		session.Update();
		endedByFrame.push_back(ended());
	}
	session.Stop();
	EXPECT_EQ(endedByFrame, (std::vector<long>{0, 0, 0, 0, 1})) << session.GetError();
}

// Game frames of two seconds.
class CTwoSecondFrames final : public Script::ILibraryClock
{
public:
	uint32_t GetTimeMs() const override { return 0; }
	uint32_t GetGameTimeMs() const override { return 0; }
	float GetFrameLength() const override { return 2.0f; }
	float GetGameFrameLength() const override { return 2.0f; }
	void SetGameFrameLength(float) override {}
	Script::SLocalTime GetLocalTime() const override { return {}; }
};

// A song that never starts (a script it needs is missing, and nothing ended the run for it): the replay waits for it
// for 5 seconds of game frames, then ends the run with a line.
TEST(SongSession, ASongThatNeverStartsEndsTheReplayAfterFiveSecondsOfFrames)
{
	CTwoSecondFrames frames;
	const Script::CScriptSystem system({.libraryClock = frames});
	AppTest::CSongClockFrames clock;
	AppTest::Recorder rec;
	Tsk::Manager tasks(rec.services);
	Game::CDataBufferTable buffers;
	App::CSongSession session(OneFrameRecording(), nullptr);
	session.Start(tasks, buffers);
	std::vector<long> endedByFrame;
	for (int i = 0; i < 3; ++i)
	{
		clock.Frame(2.0, false);
		session.Update();
		endedByFrame.push_back(std::count(rec.log.begin(), rec.log.end(), "exit 1"));
	}
	session.Stop();
	EXPECT_EQ(endedByFrame, (std::vector<long>{0, 0, 1}));
	EXPECT_NE(session.GetError().find("the song did not start within 5 seconds of frames"), std::string::npos)
	    << session.GetError();
}

// One side of a match: its first frame hands the side to the scripts; while the match has not launched, the frames
// pass at any rate and only the wait clock bounds the run (60 s); once launched, the wait clock no longer counts
// (the song's start is bounded by frame time as in any replay). Scripts with no place for the side end the run at
// once.
TEST(SongSession, AMatchSideWaitsOnItsOwnClockUntilTheLaunch)
{
	struct Step
	{
		double waitClock; // the wait clock's seconds in this frame
		bool launch;      // the match launches in this frame
		long endedAfter;  // exits so far
	};
	struct Case
	{
		const char* name;
		bool scriptsHaveRole;
		std::vector<Step> steps;
		const char* error;
	};
	const Case cases[] = {
	    {"never launched",
	     true,
	     {{100.0, false, 0}, {130.0, false, 0}, {160.0, false, 0}, {160.5, false, 1}},
	     "the match did not launch within 60 seconds"},
	    {"launched", true, {{100.0, false, 0}, {159.0, true, 0}, {500.0, false, 0}}, ""},
	    {"no place for the side", false, {{100.0, false, 1}}, "no number zub_net_role"},
	};
	for (const Case& c : cases)
	{
		AppTest::CSongClockFrames clock;
		Script::CSymbolTableEntry* launched = Script::NewSymbol(Crc::NameChecksum("zub_net_launched"));
		launched->SetType(Script::ESymbolType::Integer);
		launched->value.integer = 0;
		Script::CSymbolTableEntry* role = nullptr;
		if (c.scriptsHaveRole)
		{
			role = Script::NewSymbol(Crc::NameChecksum("zub_net_role"));
			role->SetType(Script::ESymbolType::Integer);
			role->value.integer = 0;
		}
		AppTest::Recorder rec;
		Tsk::Manager tasks(rec.services);
		Game::CDataBufferTable buffers;
		App::CSongSession session(OneFrameRecording(), nullptr);
		session.SetNetRole(2);
		double now = 0.0;
		session.SetNetWaitClock([&now] { return now; });
		session.Start(tasks, buffers);
		for (const Step& step : c.steps)
		{
			now = step.waitClock;
			if (step.launch)
				launched->value.integer = 1;
			clock.Frame(1.0 / 60.0, false);
			session.Update();
			EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "exit 1"), step.endedAfter)
			    << c.name << " at " << step.waitClock;
		}
		if (role != nullptr)
		{
			EXPECT_EQ(role->value.integer, 2) << c.name;
		}
		if (c.error[0] == '\0')
			EXPECT_EQ(session.GetError(), "") << c.name;
		else
			EXPECT_NE(session.GetError().find(c.error), std::string::npos) << c.name << ": " << session.GetError();
		session.Stop();
	}
}

} // namespace SongSessionTests
