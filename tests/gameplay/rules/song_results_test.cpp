// The checks a recording file passes before a song replays it, and the song's results line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/rules/data_buffers.h"
#include "game/rules/song_results.h"
#include "gel/scripting/loading/symbol_table.h"
#include "lib_run_fixture.h"

namespace SongResultsTests
{

// Builds a recording image: each frame is kReplayFrameBytes long and opens with its duration in
// seconds as a raw float. The rest is filler, which the checks on the duration must not mind.
std::vector<uint8_t> Frames(std::initializer_list<float> seconds)
{
	std::vector<uint8_t> bytes;
	for (float value : seconds)
	{
		std::vector<uint8_t> frame(Game::kReplayFrameBytes, 0xAB);
		std::memcpy(frame.data(), &value, sizeof(value));
		bytes.insert(bytes.end(), frame.begin(), frame.end());
	}
	return bytes;
}

TEST(SongResults, RecordingImagesAreCheckedWhole)
{
	struct Case
	{
		std::vector<uint8_t> bytes;
		const char* error; // empty: accepted
	};
	// Two frames less one byte, so the size is no longer a multiple of the frame size.
	std::vector<uint8_t> oneShort = Frames({0.016f, 0.016f});
	oneShort.pop_back();
	// A duration must be finite, above 0 and not much over a quarter second: 0.25 passes and 0.26
	// is refused. Messages count frames from 0, so a bad third frame is "frame 2". The oversized
	// image also has zero durations, yet the size message is expected, so size is judged before
	// the frames.
	const Case cases[] = {
	    {Frames({1.0f / 60.0f}), ""},
	    {Frames({0.016f, 0.25f, 0.001f}), ""},
	    {{}, "no whole number"},
	    {oneShort, "no whole number"},
	    {Frames({0.016f, 0.0f}), "frame 1 of the recording lasts 0 seconds"},
	    {Frames({-0.016f}), "frame 0"},
	    {Frames({0.016f, 0.016f, 0.26f}), "frame 2"},
	    {Frames({INFINITY}), "frame 0"},
	    {Frames({std::nanf("")}), "frame 0"},
	    {std::vector<uint8_t>(Game::kMaxReplayBytes + Game::kReplayFrameBytes, 0), "more than the"},
	};
	for (const Case& c : cases)
	{
		std::string error;
		EXPECT_EQ(Game::CheckReplayImage(c.bytes, error), c.error[0] == '\0') << c.bytes.size() << " " << error;
		EXPECT_NE(error.find(c.error), std::string::npos) << error;
	}
}

TEST(SongResults, AnInstalledRecordingIsTheReplayBufferAndTheResultsAreRounded)
{
	LibTest::CRunWorld world;
	world.SetGlobal("song_replay", "0");
	Game::CDataBufferTable buffers;
	std::string error;
	EXPECT_FALSE(Game::InstallReplayImage(buffers, Frames({0.0f}), error));
	EXPECT_EQ(Script::GetInteger(Crc::GenerateChecksumValue("song_replay")), 0) << "a refused image changes nothing";

	const std::vector<uint8_t> image = Frames({0.016f, 0.02f});
	ASSERT_TRUE(Game::InstallReplayImage(buffers, image, error)) << error;
	Game::CDataBuffer* buffer = buffers.Find(Game::kReplayBufferName);
	ASSERT_NE(buffer, nullptr);
	EXPECT_EQ(buffer->GetLength(), image.size());
	EXPECT_EQ(buffer->GetCursor(), 0u);
	EXPECT_EQ(Script::GetInteger(Crc::GenerateChecksumValue("song_replay")), 1);
	// Installed again (a restart of the engine): the same buffer, refilled from the start.
	uint32_t word = 0;
	// Moves the cursor off the start, so that the 0 expected after the second install shows a
	// rewind.
	ASSERT_TRUE(buffer->GetWord(word));
	ASSERT_TRUE(Game::InstallReplayImage(buffers, image, error)) << error;
	// The buffer object is reused, so a pointer obtained before the second install still refers to
	// the current recording.
	EXPECT_EQ(buffers.Find(Game::kReplayBufferName), buffer);
	EXPECT_EQ(buffer->GetCursor(), 0u);

	EXPECT_FALSE(Game::ReadSongResult()) << "no player1_status";
	world.SetGlobal("player1_status",
	                "{score = 1234.5 notes_hit = 7 total_notes = 9 best_run = 4 star_power_amount = 49.6}");
	world.SetGlobal("current_crowd", "33.4");
	world.SetGlobal("health_scale", "100.0");
	const std::optional<Game::SSongResult> result = Game::ReadSongResult();
	ASSERT_TRUE(result);
	// Fractions go to the nearest whole number, halves up: 1234.5 prints as 1235, 49.6 as 50 and
	// 33.4 as 33.
	EXPECT_EQ(Game::FormatSongResult(*result),
	          "song result: score 1235, notes hit 7 of 9, best streak 4, star power 50, crowd 33");
}

// The crowd is printed as the results screen shows it: a share of the meter's top from 0 to 100, so a meter a miss
// left below its foot is 0.
TEST(SongResults, TheCrowdIsAShareOfTheMetersTop)
{
	struct Case
	{
		const char* crowd;
		const char* top; // null: no health_scale
		// Crowd divided by top, times 100, held within 0 to 100 and rounded: 30 of 60 is 50, and
		// 75 of 60 would be 125 but gives 100. Without a top the crowd is taken as it is, so 42
		// stays 42.
		int64_t share;
	};
	const Case cases[] = {
	    {"-2.0", "100.0", 0},  {"49.5", "100.0", 50}, {"100.0", "100.0", 100}, {"30.0", "60.0", 50},
	    {"75.0", "60.0", 100}, {"-0.4", "100.0", 0},  {"42.0", nullptr, 42},
	};
	for (const Case& c : cases)
	{
		// A new world for each case, so the row without health_scale does not find the one set by
		// the row before.
		LibTest::CRunWorld world;
		// ReadSongResult gives nothing without player1_status, so even a test of the crowd alone
		// needs one.
		world.SetGlobal("player1_status", "{score = 0.0}");
		world.SetGlobal("current_crowd", c.crowd);
		if (c.top != nullptr)
			world.SetGlobal("health_scale", c.top);
		const std::optional<Game::SSongResult> result = Game::ReadSongResult();
		ASSERT_TRUE(result);
		EXPECT_EQ(result->crowd, c.share) << c.crowd << " of " << (c.top != nullptr ? c.top : "-");
	}
}

} // namespace SongResultsTests
