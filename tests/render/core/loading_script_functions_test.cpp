// The file-cache, loading-screen and loading-bar script functions, over a file system on a temporary device and a
// loading screen that records what it is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async_file_fixture.h"
#include "core/crc.h"
#include "files/file_cache.h"
#include "gel/scripting/values/struct.h"
#include "render/core/loading_script_functions.h"

namespace LoadingScriptFunctionsTests
{

using Crc::NameChecksum;
using namespace Crc::literals;
using Vyn::CLoadingScriptFunctions;

// The tests call the script functions with hand-built structures and compare both the result and
// the exact list of calls that reach the screen. The recorder turns each request into a line of
// text, in order, so a missing, extra or misplaced call fails the comparison. The fixture joins
// this recorder to the fixture's file system in one functions object, which lives for a whole
// test; screen state, progress and the recorded calls therefore carry over from one step to the
// next. Tests clear the list where only the following calls matter.
class CRecordingScreen final : public Vyn::ILoadingScreenControl
{
public:
	void Show(const char* name, uint32_t flags) override
	{
		calls.push_back("show " + std::string(name) + " " + std::to_string(flags));
		// Show and Hide keep this flag in step with the log, so IsShown answers as a real screen
		// would after the same calls.
		shown = true;
	}
	void Hide() override
	{
		calls.push_back("hide");
		shown = false;
	}
	bool SetIcon(float x, float y, const char* name) override
	{
		// The casts to int keep the log readable: 600.0f is recorded as 600, where to_string of
		// the float would give 600.000000. Fractions are dropped, so the tests use whole
		// coordinates.
		calls.push_back("icon " + std::string(name) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
		return true;
	}
	bool SetOverlay(float x, float y, const char* name) override
	{
		calls.push_back("overlay " + std::string(name) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)));
		return true;
	}
	void Repaint() override { calls.push_back("repaint"); }
	void UpdateLoadingBar() override { calls.push_back("bar"); }
	bool IsShown() const override { return shown; }
	void FinishRendering() override { calls.push_back("finish"); }

	std::vector<std::string> calls;
	bool shown = false;
};

// Helpers that build parameter structures, and one functions object per test, made on first use.
class LoadingFunctions : public AsyncFileTest::FileSystemFixture
{
protected:
	// A structure with the unnamed flags `flags`.
	static Script::CStruct Flags(std::vector<const char*> flags)
	{
		Script::CStruct params;
		// A flag is a checksum value stored under key 0; the same key also carries the unnamed
		// image name and the unnamed progress, told apart by their value type.
		for (const char* flag : flags)
			params.AddChecksum(0, NameChecksum(flag));
		return params;
	}

	static Script::CStruct File(const std::string& name)
	{
		Script::CStruct params;
		params.AddString("file"_crc, name.c_str());
		return params;
	}

	CLoadingScriptFunctions& Functions()
	{
		// Built on the first call from a test body, because m_system is dereferenced here and has
		// to exist by then. Later calls return the same object, which is how a test sees the state
		// left by its earlier steps.
		if (m_functions == nullptr)
			m_functions = std::make_unique<CLoadingScriptFunctions>(Vyn::SLoadingScriptServices{*m_system, m_screen});
		return *m_functions;
	}

	// Declared before the functions object, which refers to it, so that it is destroyed after that
	// object.
	CRecordingScreen m_screen;
	std::unique_ptr<CLoadingScriptFunctions> m_functions;
};

TEST_F(LoadingFunctions, CacheNamesAreFlattenedLowerCasedAndCut)
{
	const std::string longName(300, 'A');
	struct SCase
	{
		std::string name;
		bool platform;
		std::string expected;
	};
	// In the two pak rows with several folders, only the first folder and the file name remain.
	// The long rows show the limits: 300 letters are cut to 255, or to 252 before the four
	// characters of the platform ending. A name of 250 letters fits and gets its ending uncut.
	const SCase cases[] = {
	    {"Songs\\Intro.DAT", false, "songs\\intro.dat"},
	    {"zones/Z_A/z_a.pak", true, "zones/z_a.pak.xen"},
	    {"Pak/Deep/Folder/Boot.PAK", false, "pak/boot.pak"},
	    {longName, true, std::string(252, 'a') + ".xen"},
	    {longName, false, std::string(255, 'a')},
	    {std::string(250, 'b'), true, std::string(250, 'b') + ".xen"},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(CLoadingScriptFunctions::CacheFileName(c.name.c_str(), c.platform), c.expected) << c.name;
}

TEST_F(LoadingFunctions, NamesThatLeaveTheContentFoldersAreRefused)
{
	struct SCase
	{
		const char* name;
		bool content;
	};
	// Two dots are refused only as a whole path part, at the start, middle or end, with either
	// kind of slash; inside a longer name, as in the last row, they pass. A leading slash, a drive
	// or device prefix and an empty name are refused as well.
	const SCase cases[] = {
	    {"songs\\intro.dat", true},     {"a/b/c.pak.xen", true},
	    {"..\\..\\etc\\passwd", false}, {"songs/../../x", false},
	    {"songs\\..", false},           {"\\abs\\name", false},
	    {"/etc/passwd", false},         {"c:\\windows\\x", false},
	    {"cache:\\list", false},        {"", false},
	    {"dots..in.name", true},        {"..hidden", true},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(CLoadingScriptFunctions::IsContentName(c.name), c.content) << c.name;

	// The cache functions refuse them before the cache sees them; the loading screen refuses such images.
	for (const char* name : {"../../etc/passwd", "C:\\x.dat", "/abs"})
	{
		Script::CStruct file = File(name);
		EXPECT_FALSE(Functions().CacheFile(&file, nullptr)) << name;
		EXPECT_FALSE(Functions().CachePlatFile(&file, nullptr)) << name;
		Script::CStruct display;
		display.AddString(0, name);
		EXPECT_FALSE(Functions().DisplayLoadingScreen(&display, nullptr)) << name;
		Script::CStruct spin;
		spin.AddString("spin_texture"_crc, name);
		EXPECT_FALSE(Functions().DisplayLoadingScreen(&spin, nullptr)) << name;
	}
	// Not even a "finish" is recorded, so the names are checked before the screen is touched, and
	// a refused spin texture also stops the main image from being shown.
	EXPECT_TRUE(m_screen.calls.empty());
	EXPECT_FALSE(Functions().IsLoadingScreenActive(false));
}

TEST_F(LoadingFunctions, CacheFunctionsResultsAndRefusals)
{
	Script::CStruct none;
	Script::CStruct file = File("Songs\\Intro.DAT");
	Script::CStruct size;
	size.AddInteger(0, 4096);
	Script::CStruct negative;
	// The size has three cases in the table below: absent and -1 are refused, 4096 is accepted.
	negative.AddInteger(0, -1);
	using Member = bool (CLoadingScriptFunctions::*)(Script::CStruct*, Script::CScript*);
	struct SCase
	{
		const char* what;
		Member function;
		Script::CStruct* params;
		bool result;
	};
	// The cache never becomes active on this platform: nothing is cached and it is never busy.
	const SCase cases[] = {
	    {"InitFileCache", &CLoadingScriptFunctions::InitFileCache, &none, true},
	    {"CacheFile without a name", &CLoadingScriptFunctions::CacheFile, &none, false},
	    {"CacheFile", &CLoadingScriptFunctions::CacheFile, &file, true},
	    {"CachePlatFile without a name", &CLoadingScriptFunctions::CachePlatFile, &none, false},
	    {"CachePlatFile", &CLoadingScriptFunctions::CachePlatFile, &file, true},
	    {"IsFileCached without a name", &CLoadingScriptFunctions::IsFileCached, &none, false},
	    {"IsFileCached of a file not cached", &CLoadingScriptFunctions::IsFileCached, &file, false},
	    {"WaitForFileCache", &CLoadingScriptFunctions::WaitForFileCache, &none, true},
	    {"IsFileCacheFinished", &CLoadingScriptFunctions::IsFileCacheFinished, &none, true},
	    {"ResizeFileCacheStreamBuff without a size", &CLoadingScriptFunctions::ResizeFileCacheStreamBuff, &none, false},
	    {"ResizeFileCacheStreamBuff of a negative size", &CLoadingScriptFunctions::ResizeFileCacheStreamBuff, &negative,
	     false},
	    {"ResizeFileCacheStreamBuff", &CLoadingScriptFunctions::ResizeFileCacheStreamBuff, &size, true},
	};
	// The rows run in order on one object, so InitFileCache has run before the others. Keep it
	// first when adding rows.
	for (const SCase& c : cases)
		EXPECT_EQ((Functions().*c.function)(c.params, nullptr), c.result) << c.what;
	EXPECT_TRUE(m_system->GetFileCache().IsInitialised());

	// The toggle twice leaves the cache as it was.
	File::CFileCache& cache = m_system->GetFileCache();
	// All three states are compared, since a second toggle could restore one of them and leave
	// another changed. The toggle is also called without parameters, which it has to accept.
	const bool enabled = cache.IsEnabled();
	const bool tracking = cache.IsTracking();
	const bool paused = cache.IsPaused();
	EXPECT_TRUE(Functions().ToggleFileCaching(nullptr, nullptr));
	EXPECT_TRUE(Functions().ToggleFileCaching(nullptr, nullptr));
	EXPECT_EQ(cache.IsEnabled(), enabled);
	EXPECT_EQ(cache.IsTracking(), tracking);
	EXPECT_EQ(cache.IsPaused(), paused);
}

TEST_F(LoadingFunctions, DisplayShowsWithTheFlagsAndOverlays)
{
	struct SCase
	{
		std::vector<const char*> flags;
		uint32_t bits;
		bool proper;
	};
	// Each flag has its own bit: freeze 1, blank 2, localized 4, movie 8, so blank with localized
	// gives 6. Freeze or blank makes the screen not a proper one; localized alone does not, so in
	// the third row blank is the cause.
	const SCase cases[] = {
	    {{}, 0x00, true},        {{"freeze"}, 0x01, false},   {{"blank", "localized"}, 0x06, false},
	    {{"movie"}, 0x08, true}, {{"localized"}, 0x04, true},
	};
	for (const SCase& c : cases)
	{
		m_screen.calls.clear();
		Script::CStruct params = Flags(c.flags);
		params.AddString(0, "loadscrn");
		ASSERT_TRUE(Functions().DisplayLoadingScreen(&params, nullptr));
		// The "hide" is expected on every round, including the first, when no screen has been
		// shown yet.
		const std::vector<std::string> expected = {"finish", "hide", "show loadscrn " + std::to_string(c.bits)};
		EXPECT_EQ(m_screen.calls, expected);
		EXPECT_EQ(Functions().IsProperScreen(), c.proper);
		EXPECT_TRUE(Functions().IsLoadingScreenActive(true));
	}

	// The default image, the progress and both overlays; "no_back" leaves the screen as it is.
	m_screen.calls.clear();
	Script::CStruct params = Flags({"no_back"});
	// An unnamed float is the progress, and it accounts for the "bar" call, which comes before the
	// icon and the overlay.
	params.AddFloat(0, 0.5f);
	params.AddString("spin_texture"_crc, "spinner");
	params.AddFloat("spin_x"_crc, 600.0f);
	params.AddFloat("spin_y"_crc, 400.0f);
	params.AddString("text_texture"_crc, "caption");
	params.AddFloat("text_x"_crc, 20.0f);
	params.AddFloat("text_y"_crc, 30.0f);
	ASSERT_TRUE(Functions().DisplayLoadingScreen(&params, nullptr));
	// With "no_back" there is neither "hide" nor "show", so the screen from the last round of the
	// loop stays up.
	const std::vector<std::string> expected = {"finish", "bar", "icon spinner 600 400", "overlay caption 20 30"};
	EXPECT_EQ(m_screen.calls, expected);
	EXPECT_FLOAT_EQ(Functions().GetProgress(), 0.5f);
	EXPECT_FLOAT_EQ(Functions().GetOverlay1X(), 600.0f);
	EXPECT_FLOAT_EQ(Functions().GetOverlay2Y(), 30.0f);

	Script::CStruct plain;
	m_screen.calls.clear();
	ASSERT_TRUE(Functions().DisplayLoadingScreen(&plain, nullptr));
	// Without an image name the functions supply one, and without flags the bits are 0. No
	// progress or overlay is given, so the show is the last call.
	EXPECT_EQ(m_screen.calls.back(), "show images\\xxxxx 0");

	// Compiled scripts give their text as local strings.
	Script::CStruct local;
	// These strings are 16-bit text, while the screen takes plain char names; the expected calls
	// show that both the image and the spin texture arrive converted.
	local.AddLocalString(0, u"loadscrn");
	local.AddLocalString("spin_texture"_crc, u"spinner");
	local.AddFloat("spin_x"_crc, 1180.0f);
	local.AddFloat("spin_y"_crc, 380.0f);
	m_screen.calls.clear();
	ASSERT_TRUE(Functions().DisplayLoadingScreen(&local, nullptr));
	const std::vector<std::string> fromLocal = {"finish", "hide", "show loadscrn 0", "icon spinner 1180 380"};
	EXPECT_EQ(m_screen.calls, fromLocal);
}

TEST_F(LoadingFunctions, IfNotVisibleFailsWhileTheScreenShowsAndHideStopsIt)
{
	// "blank" is set on the first screen so that IsProperScreen is false. The second request has
	// no such flag, so a refused call that still stored its flags would turn the answer true.
	Script::CStruct ifNot = Flags({"if_not_visible", "blank"});
	ifNot.AddString(0, "first");
	ASSERT_TRUE(Functions().DisplayLoadingScreen(&ifNot, nullptr));
	m_screen.calls.clear();
	Script::CStruct again = Flags({"if_not_visible"});
	again.AddString(0, "second");
	again.AddFloat(0, 0.75f);
	EXPECT_FALSE(Functions().DisplayLoadingScreen(&again, nullptr));
	EXPECT_TRUE(m_screen.calls.empty());
	EXPECT_FALSE(Functions().IsProperScreen());
	// The refused request carried 0.75; progress still at 0 shows that it was turned down before
	// any of its values were taken.
	EXPECT_FLOAT_EQ(Functions().GetProgress(), 0.0f);

	// Rendering is asked for once while the screen is active and once after the hide. Only the
	// first gives a "repaint", so the expected list has two entries for three calls.
	Functions().RenderLoadingScreenIfActive();
	EXPECT_TRUE(Functions().HideLoadingScreen(nullptr, nullptr));
	Functions().RenderLoadingScreenIfActive();
	const std::vector<std::string> expected = {"repaint", "hide"};
	EXPECT_EQ(m_screen.calls, expected);
	EXPECT_FALSE(Functions().IsLoadingScreenActive(false));

	// Hidden, the screen may be shown again with "if_not_visible".
	EXPECT_TRUE(Functions().DisplayLoadingScreen(&again, nullptr));
	EXPECT_FLOAT_EQ(Functions().GetProgress(), 0.75f);
}

TEST_F(LoadingFunctions, ProgressIgnoresValuesOfZeroOrLess)
{
	// A valid value first, so that an ignored 0 or -1 can be told from one that was stored. The
	// single "bar" at the end shows that ignored values do not redraw the bar either.
	Functions().SetLoadingScreenProgress(0.25f);
	for (float value : {0.0f, -1.0f})
	{
		Functions().SetLoadingScreenProgress(value);
		EXPECT_FLOAT_EQ(Functions().GetProgress(), 0.25f) << value;
	}
	EXPECT_EQ(m_screen.calls, std::vector<std::string>{"bar"});
}

TEST_F(LoadingFunctions, AScreenShownFromMemoryHasItsWholeWordsTurned)
{
	// Ten bytes make two whole four-byte words and a tail of two. Each word is reversed, 1 2 3 4
	// becoming 4 3 2 1, while 9 and 10 stay as they are.
	WriteFile(GameData("movies/intro.bik"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
	ASSERT_TRUE(Functions().ShowLoadingScreen("movies/intro.bik", Vyn::kLoadingShowMovieMemory));
	const std::vector<uint8_t> expected = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10};
	EXPECT_EQ(Functions().GetScreenFile(), expected);
	EXPECT_TRUE(Functions().IsLoadingScreenActive(false));

	// A file that cannot be read shows nothing; the screen before it is gone.
	m_screen.calls.clear();
	// The old screen is hidden and its file dropped although the new one fails, so a caller that
	// gets false is left with no screen at all.
	EXPECT_FALSE(Functions().ShowLoadingScreen("movies/missing.bik", Vyn::kLoadingShowMovieMemory));
	EXPECT_EQ(m_screen.calls, std::vector<std::string>{"hide"});
	EXPECT_TRUE(Functions().GetScreenFile().empty());
	EXPECT_FALSE(Functions().IsLoadingScreenActive(false));

	ASSERT_TRUE(Functions().ShowLoadingScreen("movies/intro.bik", Vyn::kLoadingShowMovieMemory));
	// Stopping also empties the file buffer, which was filled again by the line above.
	Functions().StopLoadingScreen();
	EXPECT_TRUE(Functions().GetScreenFile().empty());
}

TEST_F(LoadingFunctions, LoadingBarSettersStoreTheirValues)
{
	// Compared with a fresh bar rather than a literal, so the test holds if the default colour is
	// changed.
	const Vyn::SLoadingBar start;
	EXPECT_EQ(Functions().GetLoadingBar().startColour, start.startColour);

	Script::CStruct red;
	red.AddInteger("r"_crc, 255);
	Script::CStruct mixed;
	mixed.AddInteger("r"_crc, 0x12);
	mixed.AddInteger("g"_crc, 0x34);
	mixed.AddInteger("b"_crc, 0x56);
	Script::CStruct none;
	using Member = bool (CLoadingScriptFunctions::*)(Script::CStruct*, Script::CScript*);
	struct SColourCase
	{
		Member function;
		Script::CStruct* params;
		uint32_t Vyn::SLoadingBar::*field;
		uint32_t expected;
	};
	// Red goes into the low byte, green and blue into the next two, and the top byte is 0x80. So
	// 0x12, 0x34, 0x56 pack to 0x80563412, and components that are not given count as 0.
	const SColourCase colours[] = {
	    {&CLoadingScriptFunctions::SetLoadingBarStartColor, &red, &Vyn::SLoadingBar::startColour, 0x800000ffu},
	    {&CLoadingScriptFunctions::SetLoadingBarEndColor, &mixed, &Vyn::SLoadingBar::endColour, 0x80563412u},
	    {&CLoadingScriptFunctions::SetLoadingBarBorderColor, &none, &Vyn::SLoadingBar::borderColour, 0x80000000u},
	};
	for (const SColourCase& c : colours)
	{
		EXPECT_TRUE((Functions().*c.function)(c.params, nullptr));
		EXPECT_EQ(Functions().GetLoadingBar().*c.field, c.expected);
	}

	Script::CStruct position;
	position.AddInteger("x"_crc, 10);
	position.AddInteger("y"_crc, 20);
	// Only one of the two values is given here and for the border; the other is expected to read 0
	// afterwards.
	Script::CStruct size;
	size.AddInteger("width"_crc, 30);
	Script::CStruct border;
	border.AddInteger("height"_crc, 7);
	EXPECT_TRUE(Functions().SetLoadingBarPos(&position, nullptr));
	EXPECT_TRUE(Functions().SetLoadingBarSize(&size, nullptr));
	EXPECT_TRUE(Functions().SetLoadingBarBorder(&border, nullptr));
	const Vyn::SLoadingBar& bar = Functions().GetLoadingBar();
	EXPECT_EQ(bar.x, 10);
	EXPECT_EQ(bar.y, 20);
	EXPECT_EQ(bar.width, 30);
	EXPECT_EQ(bar.height, 0);
	EXPECT_EQ(bar.borderWidth, 0);
	EXPECT_EQ(bar.borderHeight, 7);
	// Three colour setters and three geometry setters, each asking for one bar update; reading the
	// bar asks for none.
	EXPECT_EQ(m_screen.calls, std::vector<std::string>(6, "bar"));
	EXPECT_FALSE(Functions().IsConsoleUIDisplayed(nullptr, nullptr));
}

} // namespace LoadingScriptFunctionsTests
