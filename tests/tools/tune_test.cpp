// zub-sbank's tunes: the note lists a song's music is synthesised from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sound_bank_writer.h"

namespace TuneTests
{

// A line holds a start and a length in milliseconds and a frequency. Blank lines and comments are
// skipped, and a last line without its newline still counts.
TEST(SoundBankTune, NoteListsAreReadOrRefusedByLine)
{
	struct Case
	{
		const char* text;
		size_t notes; // 0: refused
		const char* error;
	};
	// The last row runs to 900 + 200 = 1100 ms, past the 1000 ms that the test passes in as 1.0f.
	const Case cases[] = {
	    {"0 100 440\n# a comment\n\n500 250 220.5\n", 2, ""},
	    {"0 100 440", 1, ""},
	    {"", 0, "the tune has no notes"},
	    {"# nothing\n", 0, "the tune has no notes"},
	    {"0 100 440\n10 x 440\n", 0, "tune line 2"},
	    {"0 100 440 7\n", 0, "tune line 1"},
	    {"-5 100 440\n", 0, "tune line 1"},
	    {"0 0 440\n", 0, "tune line 1"},
	    {"0 100 5\n", 0, "tune line 1"},
	    {"900 200 440\n", 0, "tune line 1"}, // ends after the sound's second
	};
	for (const Case& c : cases)
	{
		std::vector<Tools::TuneNote> tune;
		std::string error;
		EXPECT_EQ(Tools::ParseTune(c.text, 1.0f, tune, error), c.notes != 0) << c.text;
		// A refused tune has no notes at all, even when an earlier line was good, as in "10 x
		// 440".
		EXPECT_EQ(tune.size(), c.notes) << c.text;
		if (c.notes == 0)
		{
			EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
		}
	}
}

TEST(SoundBankTune, NotesSoundOnlyWhileTheyPlay)
{
	Tools::SubSoundRecipe recipe;
	recipe.sampleRate = 8000;
	recipe.channels = 2;
	recipe.seconds = 1.0f;
	recipe.tune = {{200, 300, 440.0f}};
	const std::vector<int16_t> samples = Tools::SynthesiseTune(recipe);
	// 8000 frames of two interleaved channels.
	ASSERT_EQ(samples.size(), 16000u);
	// Peak of each channel over a 100 ms stretch.
	const auto peak = [&](int fromMs, int channel)
	{
		int best = 0;
		// 8000 Hz is 8 frames a millisecond: from 250 ms the loop covers frames 2000 to 2799.
		for (size_t i = static_cast<size_t>(fromMs) * 8; i < static_cast<size_t>(fromMs + 100) * 8; ++i)
			best = std::max(best, std::abs(static_cast<int>(samples[i * 2 + static_cast<size_t>(channel)])));
		return best;
	};
	for (int channel = 0; channel < 2; ++channel)
	{
		// The note sounds from 200 to 500 ms, so the three stretches keep clear of its edges.
		EXPECT_EQ(peak(0, channel), 0) << "before the note, channel " << channel;
		EXPECT_GT(peak(250, channel), 3000) << "during the note, channel " << channel;
		EXPECT_EQ(peak(600, channel), 0) << "after the note, channel " << channel;
	}
}

} // namespace TuneTests
