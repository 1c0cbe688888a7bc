// zub-rec: the recordings kept in data/songs are what the tool makes from the chart, byte for byte, so the two never
// drift apart; and charts it cannot read are refused with the reason.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recording_maker.h"

namespace RecordingTests
{

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kData = fs::path(ZUB_SOURCE_DATA_DIR);

TEST(RecordingTool, MakesTheKeptRecordingsFromTheChart)
{
	char folder[] = "/tmp/zub-rec-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	for (const char* style : {"perfect", "sloppy"})
	{
		const fs::path made = fs::path(folder) / (std::string(style) + ".rec");
		// The command line the recordings were made with.
		const std::string command = std::string("'") + ZUB_REC + "' " + style + " '" +
		                            (kData / "scripts/songs/zubdemo.q").string() + "' zubdemo_song_expert 36500 '" +
		                            made.string() + "'";
		const int status = std::system(command.c_str());
		ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
		const std::vector<uint8_t> kept = ReadBytes(kData / "songs/zubdemo" / (std::string(style) + ".rec"));
		EXPECT_FALSE(kept.empty()) << style;
		EXPECT_TRUE(ReadBytes(made) == kept)
		    << style << ": data/songs/zubdemo/" << style << ".rec is not what zub-rec makes from the chart";
	}
	fs::remove_all(folder);
}

TEST(RecordingTool, FramesHoldTheFretsAndStrumTheNotes)
{
	// One green note at 100 ms lasting 100 ms, played perfectly: the recording's frame k is song time (k+1)/60 s.
	const std::vector<uint8_t> bytes = Tools::MakeRecording({{100, 100, 1}}, Tools::PlayStyle::Perfect, 300);
	ASSERT_EQ(bytes.size(), 18u * 44u) << "18 frames up to 300 ms";
	const auto word = [&](size_t frame, size_t index)
	{
		uint32_t value = 0;
		std::memcpy(&value, bytes.data() + frame * 44 + index * 4, 4);
		return value;
	};
	float seconds = 0.0f;
	std::memcpy(&seconds, bytes.data(), 4);
	EXPECT_FLOAT_EQ(seconds, 1.0f / 60.0f);
	for (size_t frame = 0; frame < 18; ++frame)
	{
		const double ms = (static_cast<double>(frame) + 1.0) * 1000.0 / 60.0;
		// Green is the guitar's analogue byte 10, the low byte of the first pad word.
		const bool held = ms >= 50.0 && ms < 250.0;
		EXPECT_EQ(word(frame, 1) & 0xFF, held ? 0xFFu : 0u) << "frame " << frame;
		// The strum bar on the first frame at or after the note (frame 5: 100 ms).
		EXPECT_EQ(word(frame, 10), frame == 5 ? 0x1000u : 0u) << "frame " << frame;
	}
}

TEST(RecordingTool, ChartsThatCannotBeReadAreRefused)
{
	struct Case
	{
		const char* source;
		const char* error;
	};
	const Case cases[] = {
	    {"song = [1 2", "chart"},
	    {"other = [1 2 3]", "no gem array song"},
	    {"song = [1 2 3 4]", "no gem array song"},
	    {"song = [1.0 2.0 3.0]", "no gem array song"},
	    {"song = []", "no gem array song"},
	};
	for (const Case& c : cases)
	{
		std::vector<Tools::ChartNote> notes;
		std::string error;
		EXPECT_FALSE(Tools::ReadChart(c.source, "song", notes, error)) << c.source;
		EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
	}
	std::vector<Tools::ChartNote> notes;
	std::string error;
	ASSERT_TRUE(Tools::ReadChart("song = [1000 100 3 2000 600 16]", "song", notes, error)) << error;
	ASSERT_EQ(notes.size(), 2u);
	EXPECT_EQ(notes[1].timeMs, 2000);
	EXPECT_EQ(notes[1].lengthMs, 600);
	EXPECT_EQ(notes[1].frets, 16u);
}

} // namespace RecordingTests
