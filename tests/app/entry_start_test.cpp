// The entry's start-up before the restart loop: the raw command-line scan for
// the start-script flags, and what the start-up steps set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "app/sys_config.h"
#include "core/random.h"
#include "files/debug_log.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/values/global_flag_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "packages/packages.h"

namespace EntryStartTests
{

struct ScanCase
{
	const char* commandLine;
	bool first;
	bool second;
};

TEST(EntryCommandLine, MinusNAndMinusNC)
{
	const ScanCase cases[] = {
	    {"", false, false},
	    {"/usr/games/zub", false, false},
	    {"/usr/games/zub -n", true, false},
	    {"/usr/games/zub -nc", true, true},
	    {"/usr/games/zub -ncx", true, true},
	    // Anywhere, the program's own path included.
	    {"/home/ada/zub-nightly/zub", true, false},
	    {"/opt/a-nc/zub", true, true},
	    {"zub level=-nc", true, true},
	    // The other order, a capital N, or anything between the minus and the n.
	    {"zub -cn", false, false},
	    {"zub -N", false, false},
	    {"zub -Nc", false, false},
	    {"zub - n", false, false},
	    {"zub --n", true, false},
	    {"zub -", false, false},
	    {"zub n-", false, false},
	    // Only the first minus-n counts.
	    {"zub -n -nc", true, false},
	    {"zub -nc -n", true, true},
	    {"zub -x -nc", true, true},
	};
	for (const ScanCase& test : cases)
	{
		const App::StartScriptFlags flags = App::ScanStartScriptFlags(test.commandLine);
		EXPECT_EQ(flags.first, test.first) << test.commandLine;
		EXPECT_EQ(flags.second, test.second) << test.commandLine;
	}
}

TEST(EntryStartUp, SettingsFlagsAndTables)
{
	App::MemoryConfigStore config;
	config.values = {{"Sound.SongSkew", -0.25}, {"Sound.SongSyncInterval", 2.5}};
	App::EntryEnvironment environment;
	environment.config = &config;
	environment.report = false;
	// The system configuration's switches are not read from the command line.
	environment.commandLine = "zub NoExtraMem NTSC FrameRate 50 PAL -n";

	App::CEntry entry(environment);
	ASSERT_TRUE(entry.RunStartUp()) << entry.GetError();

	EXPECT_FLOAT_EQ(entry.GetSongSettings().skew, -0.25f);
	EXPECT_FLOAT_EQ(entry.GetSongSettings().syncInterval, 2.5f);
	EXPECT_TRUE(entry.GetStartScriptFlags().first);
	EXPECT_FALSE(entry.GetStartScriptFlags().second);
	EXPECT_STREQ(Script::CScriptSystem::Current().BuildVersion(), App::kBuildText);

	Sys::Config defaults;
	Sys::SetPlatformDefaults(defaults);
	const Sys::Config& system = Sys::GetConfig();
	EXPECT_TRUE(system.extraMemory);
	EXPECT_EQ(system.platformType, Sys::kPlatformXenon);
	EXPECT_EQ(system.videoMode, defaults.videoMode);
	EXPECT_EQ(system.frameRate, defaults.frameRate);
	EXPECT_TRUE(system.cd);
	EXPECT_EQ(File::GetDebugLog().GetReleaseFlag(), system.cd) << "the debug log follows the release switch";

	// The random streams start from the entry's seed.
	std::vector<int> drawn;
	for (int i = 0; i < 8; ++i)
		drawn.push_back(Mth::Rnd(1000));
	Mth::SetRandomSeed(App::kRandomSeed);
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(Mth::Rnd(1000), drawn[static_cast<size_t>(i)]);
	EXPECT_FLOAT_EQ(Mth::GetSinCosTable()[0].cosine, 1.0f);

	EXPECT_TRUE(entry.GetSkippedSteps().empty());
	EXPECT_NE(Script::GetGlobalFlagCache(), nullptr) << "the start-up makes the global-flag cache";

	// Localized package names follow the shell's language.
	const uint32_t language = Sys::GetConfig().language;
	Sys::SetLanguage(Sys::LanguageFromCode("fr"));
	EXPECT_EQ(entry.GetPackages().Loader().GetPakFileName(App::kScriptPackage, true), "pak/qb_f.pak.xen");
	Sys::SetLanguage(language);
}

TEST(EntryStartUp, DefaultSongSettings)
{
	App::MemoryConfigStore config;
	App::EntryEnvironment environment;
	environment.config = &config;
	environment.report = false;
	App::CEntry entry(environment);
	ASSERT_TRUE(entry.RunStartUp()) << entry.GetError();
	EXPECT_FLOAT_EQ(entry.GetSongSettings().skew, -0.1f);
	EXPECT_FLOAT_EQ(entry.GetSongSettings().syncInterval, 1.0f);
	EXPECT_FALSE(entry.GetStartScriptFlags().first);
}

} // namespace EntryStartTests
