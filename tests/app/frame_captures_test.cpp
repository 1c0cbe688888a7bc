// The shot list of the frame captures (ZUB_CAPTURE_FRAMES): what it takes, and the lists it refuses whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_captures.h"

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

} // namespace FrameCapturesTests
