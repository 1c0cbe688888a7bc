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
#include <optional>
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
	struct Case
	{
		const char* style;
		const char* recording;
		const char* more; // the arguments after the recording file
	};
	const Case cases[] = {
	    {"perfect", "perfect.rec", ""},
	    {"sloppy", "sloppy.rec", ""},
	    {"deploy", "star_power.rec", " zubdemo_star_expert"},
	    {"late", "late_start.rec", " 7000"},
	    {"every-other", "every_other.rec", " 7000"},
	};
	for (const Case& c : cases)
	{
		const fs::path made = fs::path(folder) / c.recording;
		// The command line the recordings were made with.
		const std::string command = std::string("'") + ZUB_REC + "' " + c.style + " '" +
		                            (kData / "scripts/songs/zubdemo.q").string() + "' zubdemo_song_expert 36500 '" +
		                            made.string() + "'" + c.more;
		const int status = std::system(command.c_str());
		ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
		const std::vector<uint8_t> kept = ReadBytes(kData / "songs/zubdemo" / c.recording);
		EXPECT_FALSE(kept.empty()) << c.recording;
		EXPECT_TRUE(ReadBytes(made) == kept)
		    << c.recording << ": data/songs/zubdemo/" << c.recording << " is not what zub-rec makes from the chart";
	}
	fs::remove_all(folder);
}

// The deploying recording presses Select once, after the last note of the second star phrase and half-way to the
// next note, so no strum shares its frame; a chart that cannot fill half the bar has no such time.
TEST(RecordingTool, SelectDeploysOnceTheSecondPhraseIsPlayed)
{
	const std::vector<Tools::ChartNote> notes = {{100, 100, 1}, {300, 100, 2}, {500, 100, 4}, {790, 100, 8}};
	// Phrases over the first note and over the second and third.
	const std::vector<Tools::StarPhrase> phrases = {{100, 100}, {300, 300}};
	ASSERT_EQ(Tools::HalfBarDeployMs(notes, phrases), std::optional<int32_t>(645));
	// With no note after the phrase, 250 ms after its last.
	EXPECT_EQ(Tools::HalfBarDeployMs({notes.begin(), notes.end() - 1}, phrases), std::optional<int32_t>(750));
	EXPECT_EQ(Tools::HalfBarDeployMs(notes, {phrases[0]}), std::nullopt);
	EXPECT_EQ(Tools::HalfBarDeployMs(notes, {phrases[0], {1000, 500}}), std::nullopt) << "a phrase with no note";

	const std::vector<uint8_t> bytes = Tools::MakeRecording(notes, Tools::PlayStyle::Perfect, 1000, 645);
	ASSERT_EQ(bytes.size(), 60u * 44u);
	for (size_t frame = 0; frame < 60; ++frame)
	{
		uint32_t pressed = 0;
		std::memcpy(&pressed, bytes.data() + frame * 44 + 40, 4);
		// Select (0x100) on the first frame at or after 645 ms: frame 38, 650 ms; strums only on the notes' frames.
		const bool strum = frame == 5 || frame == 17 || frame == 29 || frame == 47;
		EXPECT_EQ(pressed, (frame == 38 ? 0x100u : 0u) | (strum ? 0x1000u : 0u)) << "frame " << frame;
	}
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
	const Case phraseCases[] = {
	    {"other = [[1 2 3]]", "no star phrase array star"},
	    {"star = [1 2 3]", "no star phrase array star"},
	    {"star = [[1 2 3] [1 2]]", "no star phrase array star"},
	    {"star = [[1 2 3] [1.0 2.0 3.0]]", "no star phrase array star"},
	};
	for (const Case& c : phraseCases)
	{
		std::vector<Tools::StarPhrase> phrases;
		std::string error;
		EXPECT_FALSE(Tools::ReadStarPhrases(c.source, "star", phrases, error)) << c.source;
		EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
		EXPECT_TRUE(phrases.empty()) << c.source;
	}
	std::vector<Tools::StarPhrase> phrases;
	std::string error;
	ASSERT_TRUE(Tools::ReadStarPhrases("star = [[8000 4000 6] [20000 4000 7]]", "star", phrases, error)) << error;
	ASSERT_EQ(phrases.size(), 2u);
	EXPECT_EQ(phrases[1].timeMs, 20000);
	EXPECT_EQ(phrases[1].lengthMs, 4000);
	std::vector<Tools::ChartNote> notes;
	ASSERT_TRUE(Tools::ReadChart("song = [1000 100 3 2000 600 16]", "song", notes, error)) << error;
	ASSERT_EQ(notes.size(), 2u);
	EXPECT_EQ(notes[1].timeMs, 2000);
	EXPECT_EQ(notes[1].lengthMs, 600);
	EXPECT_EQ(notes[1].frets, 16u);
}

} // namespace RecordingTests
