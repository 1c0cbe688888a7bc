/*
 * Checks how a log time is formatted, how epoch seconds become local time, and how the log file is
 * opened and written. The time tests run tables of cases through one formatting helper. The file
 * tests take a hand-set clock and a path in a private folder from a fixture, then compare the
 * whole file byte for byte.
 */
#include <gtest/gtest.h>

#include "log.h"
#include "platform.h"
#include "platform_fixture.h"

namespace LogTests
{

using namespace WytTest;

// The string is built from the returned length, which therefore must not count a terminator;
// "[04/05/24 13:02:11]" gives 19 characters.
std::string Stamp(const Wyt::LocalTime& time)
{
	char text[Wyt::kLogTimeLength + 1];
	const std::size_t length = Wyt::FormatLogTime(time, text);
	EXPECT_EQ(length, Wyt::kLogTimeLength);
	return std::string(text, length);
}

TEST(LogTime, Format)
{
	struct Case
	{
		Wyt::LocalTime time;
		const char* expected;
	};
	const Case cases[] = {
	    {{2024, 4, 5, 13, 2, 11}, "[04/05/24 13:02:11]"},
	    {{2000, 12, 31, 23, 59, 59}, "[12/31/00 23:59:59]"},
	    {{1999, 1, 1, 0, 0, 0}, "[01/01/99 00:00:00]"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Stamp(c.time), c.expected);
}

TEST(LogTime, LocalTimeFromSecondsSinceEpoch)
{
	struct Case
	{
		int64_t seconds;
		int64_t offset;
		const char* expected;
	};
	// The offset is in seconds and is added before the split into fields: 1735689600 is midnight
	// at the start of 2025, and 18000 seconds less is 19:00:00 the evening before. The -1 case
	// needs rounding down to the previous day, not toward zero.
	const Case cases[] = {
	    {0, 0, "[01/01/70 00:00:00]"},
	    {951782400, 0, "[02/29/00 00:00:00]"},          // a leap day
	    {1735689599, 0, "[12/31/24 23:59:59]"},         // last second of a year
	    {1735689599, 3600, "[01/01/25 00:59:59]"},      // east of UTC crosses into the new year
	    {1735689600, -5 * 3600, "[12/31/24 19:00:00]"}, // west of UTC falls back a day
	    {-1, 0, "[12/31/69 23:59:59]"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Stamp(Wyt::LocalTimeFromEpoch(c.seconds, c.offset)), c.expected) << c.seconds << " " << c.offset;
}

struct LogFixture : EnvFixture
{
	Wyt::ManualWallClock clock;
	fs::path path;
	void SetUp() override
	{
		EnvFixture::SetUp();
		path = root / "log.txt";
	}
};

TEST_F(LogFixture, WritesExactlyAndAppendsAcrossRuns)
{
	{
		Wyt::CLog log([this] { return path.string(); }, clock);
		log.Write("a");
		log.Write("b");
		EXPECT_EQ(ReadFile(path), "ab") << "flushed after every write, no line breaks added";
	}
	// The first log was destroyed with its block, so this one opens the existing file itself;
	// truncating it would lose "ab".
	Wyt::CLog again([this] { return path.string(); }, clock);
	// Set after the log is built, because the clock must be read when WriteTime runs.
	clock.time = {2024, 4, 5, 13, 2, 11};
	again.Write("\n");
	again.WriteTime();
	EXPECT_EQ(ReadFile(path), "ab\n[04/05/24 13:02:11]");
}

TEST_F(LogFixture, AFailedOpenDropsTheTextAndTriesAgain)
{
	const fs::path folder = root / "later";
	const fs::path inFolder = folder / "log.txt";
	// Counts the calls for the path, one for each attempt to open: the first Write fails, the
	// second opens the file, the third reuses it.
	int opens = 0;
	Wyt::CLog log(
	    [&]
	    {
		    ++opens;
		    return inFolder.string();
	    },
	    clock);
	log.Write("lost");
	EXPECT_FALSE(fs::exists(inFolder));
	fs::create_directory(folder);
	log.Write("kept");
	log.Write("!");
	EXPECT_EQ(ReadFile(inFolder), "kept!");
	EXPECT_EQ(opens, 2) << "the open file is kept";
}

TEST_F(LogFixture, PlatformLogLivesInTheNonVisibleFolder)
{
	// Declared before the platform, which is given its address and is destroyed first.
	Wyt::CRecordingMessageBox box;
	Wyt::PlatformServices services;
	services.strings = Wyt::EmbeddedStrings();
	services.messageBox = &box;
	services.clock = &clock;
	Wyt::CPlatform platform(std::move(services));
	ASSERT_EQ(platform.Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	clock.time = {2026, 1, 2, 3, 4, 5};
	platform.Log().Write("x");
	platform.Log().WriteTime();
	// The exact match also shows that Init put nothing in the log itself.
	EXPECT_EQ(ReadFile(NonVisibleFolder() / "TalvoLog.txt"), "x[01/02/26 03:04:05]");
	platform.UnInit();
	EXPECT_TRUE(fs::exists(NonVisibleFolder() / "TalvoLog.txt")) << "the clean-up keeps a folder with a log";
}

} // namespace LogTests
