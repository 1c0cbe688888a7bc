// The program booted as a player starts it, without a display: on the game
// data the build made, in a home of its own with the headless configuration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/video_limits.h"
#include "host/video_sdl.h"
#include "wyt/wyt.h"

namespace
{

namespace fs = std::filesystem;

// The configuration store's folder: the maker's folder and the game title of
// the platform library's string store.
constexpr const char* kStoreFolder = "Talvo/Tonalux III";

struct ChildRun
{
	int status = -1;
	std::string output;
};

class BootHeadless : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char folder[] = "/tmp/zub-boot-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		m_home = folder;
		const fs::path store = fs::path(m_home) / "config" / kStoreFolder;
		fs::create_directories(store);
		const fs::path headless = fs::path(ZUB_SOURCE_DATA_DIR) / "config/headless.xml";
		ASSERT_TRUE(fs::copy_file(headless, store / "TalvoConfig.xml")) << headless;
	}

	void TearDown() override
	{
		std::error_code ignored;
		fs::remove_all(m_home, ignored);
	}

	static bool CanMakeGlContext()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		Host::UseOffscreenVideoDriver();
		Talvo::Win::VideoLimits limits;
		return App::ReadPlatformVideoLimits(limits);
	}

	ChildRun RunZub(const std::string& arguments) const
	{
		const std::string command = "cd '" + m_home + "' && XDG_CONFIG_HOME='" + m_home + "/config' XDG_DATA_HOME='" +
		                            m_home + "/data' XDG_RUNTIME_DIR='" + m_home + "' SDL_AUDIODRIVER=dummy '" +
		                            ZUB_PROGRAM + "' " + arguments + " 2>&1";
		ChildRun run;
		FILE* child = popen(command.c_str(), "r");
		if (child == nullptr)
			return run;
		char buffer[4096];
		for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
			run.output.append(buffer, read);
		run.status = pclose(child);
		return run;
	}

	std::string m_home;
};

TEST_F(BootHeadless, RunsThePerFrameScriptEveryFrameAndExitsNormally)
{
	if (!CanMakeGlContext())
		GTEST_SKIP() << "no OpenGL context can be made here";
	const ChildRun run = RunZub("--headless --frames 120");
	ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
	EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
	EXPECT_NE(run.output.find("the per-frame script counted 120\n"), std::string::npos) << run.output;
	// What is missing is counted on stderr and listed in the log.
	EXPECT_NE(run.output.find("start-up steps skipped"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("script functions unbound"), std::string::npos) << run.output;
}

TEST_F(BootHeadless, APlatformThatCannotStartEndsWithAFailureStatus)
{
	// Another game holds the one-instance lock.
	const std::string lock = m_home + "/Talvo-" + std::to_string(geteuid()) + " Tonalux III.lock";
	const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
	const ChildRun run = RunZub("--headless --frames 1");
	close(held);
	ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
	EXPECT_NE(WEXITSTATUS(run.status), 0) << run.output;
	EXPECT_NE(run.output.find("the platform library could not start"), std::string::npos) << run.output;
}

} // namespace
