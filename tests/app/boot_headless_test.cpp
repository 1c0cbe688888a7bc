// The program booted as a player starts it, without a display: on the game
// data the build made, in a home of its own (its configuration, data, cache
// and runtime folders below one temporary folder) holding a player's
// configuration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "needs_machine.h"
#include "script_package.h"
#include "zub_home.h"

namespace BootHeadlessTests
{

namespace fs = std::filesystem;
using ZubHome::CanMakeGlContext;
using ZubHome::ChildRun;

// The configuration store's folder: the maker's folder and the game title of
// the platform library's string store.
constexpr const char* kStoreFolder = "Talvo/Tonalux III";

class BootHeadless : public ZubHome::CZubHome
{
protected:
	void SetUp() override
	{
		CZubHome::SetUp();
		const fs::path store = fs::path(m_home) / "config" / kStoreFolder;
		fs::create_directories(store);
		const fs::path headless = fs::path(ZUB_SOURCE_DATA_DIR) / "config/headless.xml";
		ASSERT_TRUE(fs::copy_file(headless, store / "TalvoConfig.xml")) << headless;
	}

	// The player's configuration folder, and the folder a headless run
	// keeps its own configuration and log in.
	fs::path PlayerStore() const { return fs::path(m_home) / "config" / kStoreFolder; }
	fs::path HeadlessStore() const { return fs::path(m_home) / "cache/Zub/headless" / kStoreFolder; }

	// The program, its library and a copy of its data in a folder of the home; the folder.
	fs::path MakeInstall() const
	{
		const fs::path built = fs::path(ZUB_PROGRAM);
		const fs::path install = fs::path(m_home) / "install";
		fs::create_directories(install);
		for (const char* file : {"libwyt.so", ""})
		{
			const fs::path from = file[0] != '\0' ? built.parent_path() / file : built;
			std::error_code linked;
			fs::create_hard_link(from, install / from.filename(), linked);
			if (linked)
				fs::copy_file(from, install / from.filename());
		}
		fs::copy(built.parent_path() / "data", install / "data", fs::copy_options::recursive);
		return install;
	}

	static std::string ReadFile(const fs::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
};

TEST_F(BootHeadless, RunsThePerFrameScriptEveryFrameAndExitsNormally)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	const ChildRun run = RunZub("--headless --frames 120");
	ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
	EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
	EXPECT_NE(run.out.find("the per-frame script counted 120\n"), std::string::npos) << run.out;
	// Every start-up step has its subsystem in this version; what is missing is counted on stderr and listed in
	// the log.
	EXPECT_NE(run.out.find("every start-up step ran\n"), std::string::npos) << run.out;
	EXPECT_EQ(run.out.find("not built"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("script functions missing"), std::string::npos) << run.out;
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
	ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
	EXPECT_NE(WEXITSTATUS(run.status), 0) << run.out;
	EXPECT_NE(run.out.find("the platform library could not start (error 0 ErrorOneInstance)"), std::string::npos)
	    << run.out;
}

// A material library that cannot be loaded at start-up leaves nothing to draw with: the start fails at once with a
// line that names the library and why, and status 1, instead of running to the end with nothing drawn.
TEST_F(BootHeadless, AMaterialLibraryRefusedAtStartFailsTheStart)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	// The program, its library and its data beside it, every material library replaced by bytes that are none.
	const fs::path install = MakeInstall();
	const fs::path built = fs::path(ZUB_PROGRAM);
	int replaced = 0;
	for (const fs::directory_entry& library : fs::directory_iterator(install / "data/fxfiles"))
	{
		fs::remove(library.path());
		std::ofstream(library.path(), std::ios::binary) << "no material library";
		++replaced;
	}
	ASSERT_GT(replaced, 0);

	const ChildRun run = RunZub("--headless --frames 5", {}, false, (install / built.filename()).string());
	ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
	EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.out;
	EXPECT_NE(run.out.find("refused: "), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("cannot be loaded (see the line before), so nothing could be drawn"), std::string::npos)
	    << run.out;
	EXPECT_EQ(run.out.find("the per-frame script counted"), std::string::npos) << run.out;
}

// A script of the boot's flow whose stored form is damaged (the title's, in the script package the program ships)
// cannot run: the run ends with status 1 and a line that names the script, instead of going on without its title.
TEST_F(BootHeadless, AScriptTheFlowCannotLoadEndsTheRunWithAFailureStatus)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	const fs::path install = MakeInstall();
	const std::string table = ReadFile(install / "data/pak/qb.pak.xen");
	std::string body = ReadFile(install / "data/pak/qb.pab.xen");
	const auto [offset, size] = ScriptPackage::FindScriptFile(table, "scripts\\game\\menus.qb");
	ASSERT_GT(size, 28u) << "no menus.qb in the script package";
	ASSERT_LE(offset + size, body.size());
	// Its records are 20-byte entries {byte, flags, type, byte, name, source, value, next}, each followed by its
	// data; a script's (type 7) value is the offset of that data, {content checksum, raw length, stored length,
	// stored bytes}.
	const std::string qb = body.substr(offset, size);
	const uint32_t title = Crc::NameChecksum("zub_title_screen");
	size_t damaged = 0;
	for (size_t at = 28; at + 20 + 12 <= qb.size() && damaged == 0; at += 4)
		if (static_cast<uint8_t>(qb[at + 2]) == 7 && ScriptPackage::BigWord(qb, at + 4) == title &&
		    ScriptPackage::BigWord(qb, at + 12) == at + 20)
			damaged = offset + at + 20 + 4;
	ASSERT_NE(damaged, 0u) << "no zub_title_screen in menus.qb";
	// One more byte than the stored bytes hold: they no longer decode to the script's length.
	for (int i = 3; i >= 0 && ++body[damaged + static_cast<size_t>(i)] == '\0'; --i)
	{
	}
	std::ofstream(install / "data/pak/qb.pab.xen", std::ios::binary | std::ios::trunc) << body;

	const ChildRun run =
	    RunZub("--headless --frames 3000", {}, false, (install / fs::path(ZUB_PROGRAM).filename()).string());
	ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
	EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.out;
	EXPECT_NE(run.out.find("script \"zub_title_screen\" (0x"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("the run cannot go on without it"), std::string::npos) << run.out;
}

TEST_F(BootHeadless, TheProgramsOwnSwitchesAreAnsweredBeforeAnythingStarts)
{
	struct Case
	{
		const char* arguments;
		int status;
		const char* output;
	};
	const Case cases[] = {
	    {"--help", 0,
	     "usage: Zub [--headless] [--frames N] [--replay FILE [--host PORT | --join PORT] [--online "
	     "USER@ADDRESS:PORT]] "
	     "[--viewer NAME] [--list-missing]"},
	    {"-n -h", 0,
	     "usage: Zub [--headless] [--frames N] [--replay FILE [--host PORT | --join PORT] [--online "
	     "USER@ADDRESS:PORT]] "
	     "[--viewer NAME] [--list-missing]"},
	    {"--headless --bogus -n", 2, "Zub: unknown switch --bogus "},
	    {"--frames 0", 2, "Zub: --frames needs a count"},
	    {"--headless --viewer", 2, "Zub: --viewer needs the name of a model or scene"},
	    // The viewer shows models and scenes of the packages only: another kind of entry, or a name no package
	    // holds, stops the run before it starts.
	    {"--headless --viewer 'levels/z_club/z_club.qb'", 2,
	     "Zub: --viewer: \"levels/z_club/z_club.qb\" is no model or scene (its package z_club.pak.xen holds it"},
	    {"--headless --viewer 'models/z_club/drums.mdl'", 2,
	     "Zub: --viewer: \"models/z_club/drums.mdl\" is no model or scene of the game's packages"},
	};
	for (const Case& c : cases)
	{
		const ChildRun run = RunZub(c.arguments);
		ASSERT_TRUE(WIFEXITED(run.status)) << c.arguments << ": " << run.out;
		EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.arguments << ": " << run.out;
		EXPECT_EQ(run.out.find(c.output), 0u) << c.arguments << ": " << run.out;
		EXPECT_EQ(run.out.find("Zub: exit"), std::string::npos) << c.arguments << ": " << run.out;
	}
}

TEST_F(BootHeadless, AWindowedRunWithoutADisplayStopsBeforeThePlatformStarts)
{
	const ChildRun run = RunZub("--frames 1", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
	ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
	EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.out;
	EXPECT_EQ(run.out.find("Zub: no display: run with --headless, or set DISPLAY/WAYLAND_DISPLAY\n"), 0u) << run.out;
	// Nothing of the platform library ran: it made no log.
	EXPECT_FALSE(fs::exists(PlayerStore() / "TalvoLog.txt"));
}

TEST_F(BootHeadless, AHeadlessRunLeavesThePlayersConfigurationAlone)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	const std::string player = "<?xml version='1.0'?>\n<!-- the player's own -->\n<r>\n"
	                           "  <s id=\"Video.Width\">1024</s><s id=\"Video.Height\">768</s>\n"
	                           "  <s id=\"Debugging.FullScreen\">1</s>\n</r>\n";
	std::ofstream(PlayerStore() / "TalvoConfig.xml", std::ios::binary) << player;

	const ChildRun run = RunZub("--headless --frames 2");
	ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
	ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.out;

	EXPECT_EQ(ReadFile(PlayerStore() / "TalvoConfig.xml"), player);
	std::vector<std::string> playerFiles;
	for (const fs::directory_entry& entry : fs::directory_iterator(PlayerStore()))
		playerFiles.push_back(entry.path().filename().string());
	EXPECT_EQ(playerFiles, std::vector<std::string>{"TalvoConfig.xml"});
	// The run had the headless settings, in its own folder.
	const std::string headless = ReadFile(HeadlessStore() / "TalvoConfig.xml");
	EXPECT_NE(headless.find("<s id=\"Video.Width\">800</s>"), std::string::npos) << headless;
	EXPECT_NE(headless.find("<s id=\"Debugging.FullScreen\">0</s>"), std::string::npos) << headless;
}

TEST_F(BootHeadless, TheLogMarksEveryRunAndListsTheUnboundFunctionsOnlyOnRequest)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	for (const char* arguments :
	     {"--headless --frames 1", "--headless --frames 1", "--headless --frames 1 --list-missing"})
	{
		const ChildRun run = RunZub(arguments);
		ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
		ASSERT_EQ(WEXITSTATUS(run.status), 0) << arguments << ": " << run.out;
	}

	// The log of each run: what follows its separator line.
	const std::regex separator(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] ======== Zub starts ========)");
	std::vector<std::vector<std::string>> runs;
	std::istringstream log(ReadFile(HeadlessStore() / "TalvoLog.txt"));
	for (std::string line; std::getline(log, line);)
	{
		if (std::regex_match(line, separator))
			runs.emplace_back();
		else
			ASSERT_FALSE(runs.empty()) << "a line before the first separator: " << line;
		if (!runs.empty())
			runs.back().push_back(line);
	}
	ASSERT_EQ(runs.size(), 3u);

	// Every boot counts the unbound functions; only the last lists their
	// names, several to an indented line.
	const std::regex count(
	    R"(Zub: (\d+) of \d+ script functions missing, \d+ of them bound but waiting for a service \((.*)\))");
	for (size_t i = 0; i < runs.size(); ++i)
	{
		const bool listed = i == 2;
		size_t counted = 0;
		size_t names = 0;
		bool countSeen = false;
		for (const std::string& line : runs[i])
		{
			std::smatch match;
			if (std::regex_match(line, match, count))
			{
				countSeen = true;
				counted = std::stoul(match[1]);
				EXPECT_EQ(match[2] == "listed below", listed) << line;
			}
			if (line.starts_with("  "))
			{
				// A line of functions waiting for a service starts "waiting for <service>:".
				const size_t colon = line.starts_with("  waiting for ") ? line.find(':') : std::string::npos;
				std::istringstream words(colon == std::string::npos ? line : line.substr(colon + 1));
				for (std::string word; words >> word;)
					++names;
			}
		}
		// Every script function is bound now, so the list may be empty; what is counted is what is listed.
		EXPECT_TRUE(countSeen) << "run " << i;
		EXPECT_EQ(names, listed ? counted : 0u) << "run " << i;
	}
}

} // namespace BootHeadlessTests
