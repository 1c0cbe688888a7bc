// The configuration and platform family of the script-function library, run through the library's test fixture
// over a configuration, a debug log, a timers' frame rate and a language of the test's own.
#include <gtest/gtest.h>

#include "../script/lib_fixture.h"
#include "app/config_script_functions.h"
#include "app/shell_script_functions.h"
#include "app/sys_config.h"
#include "core/text.h"
#include "core/timer.h"
#include "files/debug_log.h"
#include "host/sys.h"
#include "recording_services.h"
#include "render/scene/asian_font_scale.h"
#include "wyt/wyt.h"

namespace ConfigScriptFunctionsTests
{

using LibTest::Name;

// Runs the configuration script functions by name and checks both sides of each: the answer a
// script gets and the state left in the configuration, debug log, frame timer or current language.
// The fixture registers the family's rows against one function object that works on the fixture's
// own members, so a test can also change a member directly and see the next call answer
// differently. Call gives a function's result and LocalsAfter gives the locals it wrote, as text
// to compare. Since a fixture is made anew for each test, settings carry over only between calls
// inside one test.
class ConfigScriptFunctions : public testing::Test
{
protected:
	// The family serves a configuration, a debug log and a timers' frame rate of the test's own, and the text
	// routines a language of the test's own.
	ConfigScriptFunctions()
	{
		// The rows go into the registry first, because each symbol table entry holds the index the
		// registry gave that function; FindIndex is dereferenced unchecked and relies on that.
		const std::span<const Script::SFunctionRow> rows = App::ConfigScriptFunctionRows();
		EXPECT_TRUE(world.registry.AddScriptFunctions(rows, functions));
		for (const Script::SFunctionRow& row : rows)
			world.table.AddScriptFunction(Name(row.name), *world.registry.Functions().FindIndex(Name(row.name)));
		// Every test starts from the platform defaults; PlatformQueriesAnswerXenon depends on them
		// for its first answers.
		Sys::SetPlatformDefaults(config);
	}

	bool Call(const char* function, const char* args = "") { return world.Call(function, args).result; }

	std::string LocalsAfter(const char* function)
	{
		const LibTest::SCallResult call = world.Call(function, "");
		return LibTest::Describe(&call.locals);
	}

	Sys::Config config;
	File::CDebugLog debugLog;
	Host::ManualCounter counter{1000000, 0};
	Sys::CFrameTimer timer{counter};
	// Declared after the configuration, the log and the timer, since it is constructed from them
	// and must go before they do.
	App::CConfigScriptFunctions functions{config, debugLog, timer};
	LibTest::CLibWorld world;

private:
	Text::CLanguage m_language;
};

TEST_F(ConfigScriptFunctions, LanguageTestsAndSetConfigLanguage)
{
	const struct
	{
		const char* word;
		uint32_t language;
		const char* test;
	} languages[] = {
	    {"english", Text::kLanguageEnglish, "English"}, {"french", Text::kLanguageFrench, "French"},
	    {"german", Text::kLanguageGerman, "German"},    {"italian", Text::kLanguageItalian, "Italian"},
	    {"spanish", Text::kLanguageSpanish, "Spanish"},
	};
	// Every language is checked against all five test functions, so after "french" the call French
	// must succeed and the other four must fail.
	for (const auto& language : languages)
	{
		EXPECT_TRUE(Call("SetConfig", (std::string("language = ") + language.word).c_str()));
		EXPECT_EQ(config.language, language.language);
		EXPECT_EQ(Text::GetCurrentLanguage(), language.language);
		for (const auto& other : languages)
			EXPECT_EQ(Call(other.test), other.language == language.language) << language.word << " " << other.test;
	}
	// A word outside the five changes nothing and still succeeds.
	EXPECT_TRUE(Call("SetConfig", "language = klingon"));
	// The quoted form is a string and not a bare name. It is ignored like an unknown word, so the
	// language stays at Spanish, the last row of the loop above.
	EXPECT_TRUE(Call("SetConfig", "language = 'french'"));
	EXPECT_EQ(config.language, Text::kLanguageSpanish);
}

TEST_F(ConfigScriptFunctions, SetConfigSwitches)
{
	// Each row gives the whole expected state, not just the switch it names. The empty row shows
	// the starting state: cd, extra memory and NTSC all on. So "notcd" must turn off cd alone, and
	// "pal ntsc" ends in NTSC although pal is given too.
	const struct
	{
		const char* args;
		bool cd;
		bool extraMemory;
		bool ntsc;
	} cases[] = {
	    {"notcd", false, true, true},
	    {"cd", true, true, true},
	    // The clearing switch wins over the setting one.
	    {"cd notcd", false, true, true},
	    {"noextramemory", true, false, true},
	    {"gotextramemory noextramemory", true, false, true},
	    {"pal", true, true, false},
	    {"pal ntsc", true, true, true},
	    {"", true, true, true},
	};
	for (const auto& c : cases)
	{
		// The state is put back before each row, otherwise "notcd" would leave cd off for the rows
		// after it. The video mode and the release flag are set to match the row of no switches.
		Sys::SetPlatformDefaults(config);
		config.videoMode = Sys::kVideoModeNtsc;
		debugLog.SetReleaseFlag(true);
		EXPECT_TRUE(Call("SetConfig", c.args)) << c.args;
		EXPECT_EQ(Call("CD"), c.cd) << c.args;
		EXPECT_EQ(Call("NotCD"), !c.cd) << c.args;
		// The debug log's release flag has to follow the cd switch, so SetConfig must update the
		// log as well as the configuration.
		EXPECT_EQ(debugLog.GetReleaseFlag(), c.cd) << c.args;
		EXPECT_EQ(Call("GotExtraMemory"), c.extraMemory) << c.args;
		EXPECT_EQ(Call("PAL"), !c.ntsc) << c.args;
		EXPECT_EQ(Call("IsPal"), !c.ntsc) << c.args;
	}
}

TEST_F(ConfigScriptFunctions, SetConfigFrameRate)
{
	EXPECT_TRUE(Call("SetConfig", "framerate = 50"));
	EXPECT_EQ(config.frameRate, 50);
	// The rate must reach the timer too, not only the configuration.
	EXPECT_EQ(timer.GetFrameRateSetting(), 50);
	// The frame timer knows 50 and 60 only.
	EXPECT_TRUE(Call("SetConfig", "framerate = 0"));
	// The refused 0 leaves the earlier 50 in place although the call itself succeeds.
	EXPECT_EQ(config.frameRate, 50);
	EXPECT_TRUE(Call("SetConfig", "framerate = 60"));
	EXPECT_EQ(config.frameRate, 60);
}

TEST_F(ConfigScriptFunctions, TerritoryAndFontScale)
{
	// Territories 1 to 3 have names of their own. The values 0 and 7 lie on either side of that
	// range and must share one fallback checksum.
	const struct
	{
		int territory;
		uint32_t name;
	} cases[] = {
	    {1, Name("territory_europe")},
	    {2, Name("territory_us")},
	    {3, Name("territory_asia")},
	    {0, 0xACF610BD},
	    {7, 0xACF610BD},
	};
	for (const auto& c : cases)
	{
		config.territory = c.territory;
		const LibTest::SCallResult call = world.Call("GetTerritory", "");
		EXPECT_TRUE(call.result);
		uint32_t territory = 0;
		EXPECT_TRUE(call.locals.GetChecksum(Name("territory"), &territory));
		EXPECT_EQ(territory, c.name) << c.territory;
	}

	EXPECT_EQ(functions.GetAsianFontScale(), VynXenon::kDefaultAsianFontScale);
	EXPECT_TRUE(Call("SetAsianFontScale", "0.5"));
	EXPECT_EQ(functions.GetAsianFontScale(), 0.5f);
	// Without a number the call still succeeds and keeps the 0.5 set before.
	EXPECT_TRUE(Call("SetAsianFontScale", ""));
	EXPECT_EQ(functions.GetAsianFontScale(), 0.5f);
	// A scale above 1 is taken as given, with no clamping.
	EXPECT_TRUE(Call("SetAsianFontScale", "2"));
	EXPECT_EQ(functions.GetAsianFontScale(), 2.0f);
	EXPECT_TRUE(Call("PrintConfig"));
}

// Scripts rely on the console answers: the platform is "xenon", not Windows.
TEST_F(ConfigScriptFunctions, PlatformQueriesAnswerXenon)
{
	EXPECT_TRUE(Call("IsXENON"));
	EXPECT_FALSE(Call("IsWIN32"));
	EXPECT_FALSE(Call("IsPS3"));
	EXPECT_TRUE(Call("IsWinPort"));
	EXPECT_TRUE(Call("NotIsMacPort"));
	EXPECT_EQ(LocalsAfter("GetPlatform"), world.Expect("platform = xenon"));
	EXPECT_EQ(LocalsAfter("GetPlatformExt"), world.Expect("platform_ext = 'xen'"));

	// Types 7 and 8 both count as PS3. Type 0 has no platform name and yields a zero checksum,
	// while the call still sets the local.
	const struct
	{
		int type;
		const char* locals;
		bool ps3;
		bool win32;
	} types[] = {
	    {1, "platform = PS2", false, false},         {4, "platform = XBox", false, false},
	    {5, "platform = ngc", false, false},         {7, "platform = PS3", true, false},
	    {8, "platform = PS3", true, false},          {9, "platform = Win32", false, true},
	    {0, "platform = #0x00000000", false, false},
	};
	for (const auto& t : types)
	{
		// Writing the configuration directly is enough, as the queries read the type at the time
		// of the call and keep no copy.
		config.platformType = t.type;
		EXPECT_EQ(LocalsAfter("GetPlatform"), world.Expect(t.locals)) << t.type;
		EXPECT_EQ(Call("IsPS3"), t.ps3) << t.type;
		EXPECT_EQ(Call("IsWIN32"), t.win32) << t.type;
		EXPECT_FALSE(Call("IsXENON")) << t.type;
	}
}

TEST_F(ConfigScriptFunctions, SystemUserInterfaceRequests)
{
	EXPECT_TRUE(Call("StartDelaySystemUI"));
	EXPECT_TRUE(Call("StopDelaySystemUI"));
	// The query answers false even after a start and a stop that both succeeded.
	EXPECT_FALSE(Call("SystemUIDelayed"));
}

// The platform library's version text, as the library itself gives it.
TEST_F(ConfigScriptFunctions, AppFullVersion)
{
	char version[Talvo::Win::kTextBufferLength];
	const std::string expected = std::string("version_string = '") + Talvo::Win::GetFullVersion(version) + "'";
	// The expected text is parsed into a structure and described again, so both sides have the
	// same formatting.
	EXPECT_EQ(LocalsAfter("WinPortGetAppFullVersion"), LibTest::Describe(world.Params(expected).get()));
}

// The families of the library and of the shell go into one registry without a clash.
TEST(ConfigScriptFunctionRows, AllFamiliesRegisterTogether)
{
	AppTest::Recorder rec;
	App::CShellScriptFunctions shellFunctions(rec.services);
	Script::CFunctionRegistry registry;
	// All three additions go into the same registry, and each must report success; the later ones
	// are checked against the rows already there.
	EXPECT_TRUE(Script::AddLibraryScriptFunctions(registry));
	Sys::Config config;
	File::CDebugLog debugLog;
	Host::ManualCounter counter(1000000, 0);
	Sys::CFrameTimer timer(counter);
	App::CConfigScriptFunctions configFunctions(config, debugLog, timer);
	EXPECT_TRUE(registry.AddScriptFunctions(App::ConfigScriptFunctionRows(), configFunctions));
	EXPECT_TRUE(registry.AddScriptFunctions(App::ShellScriptFunctionRows(), shellFunctions));
}

} // namespace ConfigScriptFunctionsTests
