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

} // namespace SongSessionTests
