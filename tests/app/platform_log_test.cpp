/*
 * Checks the log sink that writes lines both to stderr and to a platform log file. The first three
 * tests build a sink around RecordFileWrite, which stands in for the file and gathers its text in
 * a global string, install it for their scope and compare both outputs. The last test checks the
 * global start and stop calls by the address of the current sink.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/platform_log.h"
#include "core/log.h"

namespace PlatformLogTests
{

// What the sink handed to the platform's log file.
std::string gFileText;
// Logs from inside the file write, as a failing platform log might.
bool gLogFromFileWrite = false;

void RecordFileWrite(const char* text)
{
	// The text is kept before the nested log call; the flag stays set during that call, so a sink
	// that passed the nested line back here would recurse without end.
	gFileText += text;
	if (gLogFromFileWrite)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "the log file cannot be written");
}

TEST(PlatformLog, EachLineGoesToStderrAndToTheLogFile)
{
	gFileText.clear();
	gLogFromFileWrite = false;
	App::CPlatformLogSink sink(&RecordFileWrite);
	Core::ScopedLogSink installed(sink);
	testing::internal::CaptureStderr();
	Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s refused: %s", "pak/a.pak.xen", "no table");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Packages: pak/a.pak.xen refused: no table\n");
	EXPECT_EQ(gFileText, "Packages: pak/a.pak.xen refused: no table\n");
}

TEST(PlatformLog, ADetailLineGoesToTheLogFileAlone)
{
	gFileText.clear();
	gLogFromFileWrite = false;
	App::CPlatformLogSink sink(&RecordFileWrite);
	Core::ScopedLogSink installed(sink);
	testing::internal::CaptureStderr();
	Core::Log(Core::LogChannel::Game, Core::LogLevel::Detail, "no script %08X", 0xD43B4BF7u);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(gFileText, "Game: no script D43B4BF7\n");
}

TEST(PlatformLog, ALineLoggedWhileWritingTheFileGoesToStderrOnly)
{
	gFileText.clear();
	gLogFromFileWrite = true;
	App::CPlatformLogSink sink(&RecordFileWrite);
	Core::ScopedLogSink installed(sink);
	testing::internal::CaptureStderr();
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info, "exit 0");
	// The outer line comes first, so stderr is written before the file callback runs.
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Zub: exit 0\nZub: the log file cannot be written\n");
	EXPECT_EQ(gFileText, "Zub: exit 0\n");
	gLogFromFileWrite = false;
}

TEST(PlatformLog, StartInstallsThePlatformSinkAndStopPutsBackThePreviousOne)
{
	Core::ILogSink& before = Core::GetLogSink();
	App::StartPlatformLog();
	Core::ILogSink& platform = Core::GetLogSink();
	EXPECT_NE(&platform, &before);
	// A repeated start must not save the platform sink as the previous one, or the stop below
	// would restore the wrong sink.
	App::StartPlatformLog();
	EXPECT_EQ(&Core::GetLogSink(), &platform);
	App::StopPlatformLog();
	EXPECT_EQ(&Core::GetLogSink(), &before);
	App::StopPlatformLog();
	EXPECT_EQ(&Core::GetLogSink(), &before);
}

} // namespace PlatformLogTests
