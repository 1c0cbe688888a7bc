/*
 * Checks the path of a log line: Core::Log formats the message printf style, puts the channel's
 * prefix before it and a newline after it, cuts it to the line limit and passes it to the one
 * installed sink. ScopedLogSink swaps that sink for the length of a scope, and the tests read the
 * output through a capture or small sinks of their own. LogOnce and LogUnavailable sit on top and
 * drop repeats, remembering what was said until ResetLogOnce is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/log.h"
#include "core/log_once.h"
#include "log_capture.h"

namespace LogTests
{

using Core::LogChannel;
using Core::LogLevel;

// A sink that only counts, to tell sinks apart when they are swapped.
class CountingSink final : public Core::ILogSink
{
public:
	void Write(const Core::LogLine&) override { ++count; }
	int count = 0;
};

TEST(Log, EachChannelPutsItsPrefixBeforeTheMessage)
{
	struct Case
	{
		LogChannel channel;
		std::string_view prefix;
	};
	const Case cases[] = {
	    {LogChannel::Plain, ""},          {LogChannel::Mem, "Mem: "},           {LogChannel::Lst, "Lst: "},
	    {LogChannel::File, "File: "},     {LogChannel::Packages, "Packages: "}, {LogChannel::Assets, "Assets: "},
	    {LogChannel::Script, "Script: "}, {LogChannel::Game, "Game: "},         {LogChannel::Zub, "Zub: "},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Core::LogChannelPrefix(c.channel), c.prefix);
		// A new capture for each case, so that Lines() holds this case's line alone.
		LogTest::CLogCapture capture;
		Core::Log(c.channel, LogLevel::Error, "%s %d of %u at 0x%08X", "step", -2, 7u, 0xBEEFu);
		const auto lines = capture.Lines();
		ASSERT_EQ(lines.size(), 1u) << c.prefix;
		EXPECT_EQ(lines[0].text, std::string(c.prefix) + "step -2 of 7 at 0x0000BEEF\n");
		EXPECT_EQ(lines[0].channel, c.channel);
	}
}

TEST(Log, TheSinkSeesTheLevelAndATerminatedLine)
{
	class LevelSink final : public Core::ILogSink
	{
	public:
		void Write(const Core::LogLine& line) override
		{
			level = line.level;
			// Reads the character just past the view. A sink may pass text.data() to a C function
			// only because Log keeps a terminator there.
			terminated = line.text.data()[line.text.size()] == '\0';
		}
		LogLevel level = LogLevel::Info;
		bool terminated = false;
	};
	for (LogLevel level : {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Detail})
	{
		LevelSink sink;
		// Declared after the sink so that it is destroyed first: the previous sink is back in
		// place before this one goes away.
		Core::ScopedLogSink installed(sink);
		Core::Log(LogChannel::File, level, "x");
		EXPECT_EQ(sink.level, level);
		EXPECT_TRUE(sink.terminated);
	}
}

TEST(Log, AFormatWithoutArgumentsFollowsThePrintfRules)
{
	LogTest::CLogCapture capture;
	// With no arguments the text is still treated as a format, so %% becomes a single percent
	// sign.
	Core::Log(LogChannel::Script, LogLevel::Warning, "100%% of nothing");
	// An empty message is not dropped: its prefix and newline still make a line.
	Core::Log(LogChannel::Zub, LogLevel::Info, "%s", "");
	EXPECT_EQ(capture.Text(), "Script: 100% of nothing\nZub: \n");
}

TEST(Log, LongMessagesAreCutAtTheLineLimit)
{
	// The message bytes that fit between the five-byte prefix and the newline. A message of
	// exactly this size makes a line of kLogLineLimit bytes and stays whole; one byte more and it
	// keeps room - 3 bytes, the last three going to the dots.
	const size_t room = Core::kLogLineLimit - std::string_view("Mem: ").size() - 1;
	struct Case
	{
		std::string message;
		std::string line;
	};
	const Case cases[] = {
	    {std::string(room, 'a'), "Mem: " + std::string(room, 'a') + "\n"},
	    {std::string(room + 1, 'b'), "Mem: " + std::string(room - 3, 'b') + "...\n"},
	    {std::string(4 * Core::kLogLineLimit, 'c'), "Mem: " + std::string(room - 3, 'c') + "...\n"},
	};
	for (const Case& c : cases)
	{
		LogTest::CLogCapture capture;
		Core::Log(LogChannel::Mem, LogLevel::Error, "%s", c.message.c_str());
		EXPECT_EQ(capture.Text(), c.line) << c.message.size();
		EXPECT_LE(capture.Text().size(), Core::kLogLineLimit);
	}

	// Two-byte characters that the limit would split: the cut keeps whole characters.
	std::string accented;
	// At least eight bytes too long, so the cut is certain to happen.
	while (accented.size() < room + 8)
		accented += "\xC3\xA9"; // U+00E9
	LogTest::CLogCapture capture;
	Core::Log(LogChannel::Mem, LogLevel::Error, "%s", accented.c_str());
	const std::string line = capture.Text();
	ASSERT_GE(line.size(), 4u);
	EXPECT_EQ(line.substr(line.size() - 4), "...\n");
	EXPECT_LE(line.size(), Core::kLogLineLimit);
	// Drops the five bytes of "Mem: " in front and the four of "...\n" behind, leaving the part of
	// the message that was kept.
	const std::string kept = line.substr(5, line.size() - 5 - 4);
	// Each character takes two bytes, so an odd size would mean half a character before the dots.
	// The exact size is left open because keeping characters whole can cost one more byte than the
	// plain cut.
	EXPECT_EQ(kept.size() % 2, 0u);
	EXPECT_EQ(kept, accented.substr(0, kept.size()));
}

TEST(Log, ScopedSinksInstallAndRestoreInOrder)
{
	Core::ILogSink& before = Core::GetLogSink();
	CountingSink outer;
	CountingSink inner;
	{
		// Each scope puts back the sink it found, so scopes must end in the reverse order of their
		// start, as nested blocks do.
		Core::ScopedLogSink installOuter(outer);
		Core::Log(LogChannel::File, LogLevel::Error, "one");
		{
			Core::ScopedLogSink installInner(inner);
			EXPECT_EQ(&Core::GetLogSink(), &inner);
			Core::Log(LogChannel::File, LogLevel::Error, "two");
		}
		EXPECT_EQ(&Core::GetLogSink(), &outer);
		Core::Log(LogChannel::File, LogLevel::Error, "three");
		{
			Core::ScopedLogSink silence(Core::NullLogSink());
			Core::Log(LogChannel::File, LogLevel::Error, "dropped");
		}
	}
	// "one" and "three" reached the outer sink; "two" went to the inner one and "dropped" to the
	// null sink.
	EXPECT_EQ(outer.count, 2);
	EXPECT_EQ(inner.count, 1);
	EXPECT_EQ(&Core::GetLogSink(), &before);
}

// A Detail line is for the log file's reader: the terminal never shows it.
TEST(Log, TheDefaultSinkWritesTheLineToStderrButADetailOne)
{
	// Holds only if each earlier test in the process has put the default sink back.
	EXPECT_EQ(&Core::GetLogSink(), &Core::StderrLogSink());
	testing::internal::CaptureStderr();
	Core::Log(LogChannel::Packages, LogLevel::Error, "%s refused: %s", "pak/a.pak.xen", "no table");
	Core::Log(LogChannel::Game, LogLevel::Detail, "no script %08X", 0xD43B4BF7u);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Packages: pak/a.pak.xen refused: no table\n");
}

TEST(LogOnce, EachKeyOfAChannelIsSaidOnceUntilReset)
{
	LogTest::CLogCapture capture;
	EXPECT_TRUE(Core::LogOnce(Core::LogChannel::Game, "StarPowerOn", Core::LogLevel::Warning, "first %d", 1));
	// The message text is not part of the key: other words under the same channel and key are
	// still dropped, and the result says so.
	EXPECT_FALSE(Core::LogOnce(Core::LogChannel::Game, "StarPowerOn", Core::LogLevel::Warning, "second %d", 2));
	// The same key on another channel, and another key, are pairs of their own.
	EXPECT_TRUE(Core::LogOnce(Core::LogChannel::Sound, "StarPowerOn", Core::LogLevel::Warning, "sound"));
	EXPECT_TRUE(Core::LogOnce(Core::LogChannel::Game, "Orient", Core::LogLevel::Error, "orient"));
	Core::ResetLogOnce();
	EXPECT_TRUE(Core::LogOnce(Core::LogChannel::Game, "StarPowerOn", Core::LogLevel::Warning, "again"));
	EXPECT_EQ(capture.Text(), "Game: first 1\nSfx: sound\nGame: orient\nGame: again\n");
}

TEST(LogOnce, UnavailableHasOneWordingForEachKind)
{
	struct Case
	{
		Core::Unavailable kind;
		const char* reason;
		const char* line;
	};
	const Case cases[] = {
	    {Core::Unavailable::NotBuilt, nullptr, "Obj: Orient: not built in this version\n"},
	    {Core::Unavailable::NotStarted, nullptr, "Obj: Orient: not started\n"},
	    {Core::Unavailable::NotBuilt, "no physics world",
	     "Obj: Orient: not built in this version (no physics world)\n"},
	};
	for (const Case& c : cases)
	{
		// The first and third cases share kind and subject, so what one case has said is cleared
		// before the next.
		Core::ResetLogOnce();
		LogTest::CLogCapture capture;
		EXPECT_TRUE(Core::LogUnavailable(Core::LogChannel::Object, c.kind, "Orient", c.reason));
		// The repeat returns false and adds nothing, so the text compared below is a single line.
		EXPECT_FALSE(Core::LogUnavailable(Core::LogChannel::Object, c.kind, "Orient", c.reason));
		EXPECT_EQ(capture.Text(), c.line);
		EXPECT_EQ(capture.Lines()[0].level, Core::LogLevel::Warning);
	}
	// The two kinds of one subject are two lines.
	Core::ResetLogOnce();
	LogTest::CLogCapture capture;
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotBuilt, "Orient");
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "Orient");
	EXPECT_EQ(capture.Lines().size(), 2u);
}

} // namespace LogTests
