/*
 * Checks how display settings are chosen: the list of usable modes, the defaults for an adapter,
 * the reading and repair of stored options, the mapping of the 2D layout and the choice of
 * material library file. Adapters and stores are built in memory, so no display or settings file
 * is needed. Data runs from an adapter's modes and capabilities to default options, and from
 * those, with the stored values, to the current options; the defaults must therefore be chosen
 * before the store is read. A value that is missing or refused is replaced by its default and
 * written back, and the store's record of writes shows which ones were.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../script/struct_test_util.h"
#include "app/device_settings.h"

namespace VideoSettingsTests
{

using Sys::PackMode;

// Describes a capable adapter, with a 16:9 desktop, shader model 3 and both depth texture formats,
// so a test changes just the property it is about.
Sys::AdapterInfo Adapter(std::vector<uint32_t> modes, uint32_t desktopWidth = 1920, uint32_t desktopHeight = 1080,
                         uint32_t shader = Host::PixelShaderVersion(3, 0))
{
	Sys::AdapterInfo adapter;
	adapter.modes = std::move(modes);
	adapter.hasDesktop = true;
	adapter.desktopWidth = desktopWidth;
	adapter.desktopHeight = desktopHeight;
	adapter.pixelShaderVersion = shader;
	adapter.depthDF24 = true;
	adapter.depthDF16 = true;
	return adapter;
}

// In ascending order without repeats, the form BuildModeList produces. The largest sides, 1920 and
// 1080, are the upper bounds for stored sizes in the tests below.
const std::vector<uint32_t> kModes = {PackMode(800, 600), PackMode(1024, 768), PackMode(1280, 720),
                                      PackMode(1280, 1024), PackMode(1920, 1080)};

TEST(VideoModes, ListKeepsUniqueModesOfAtLeast800x600InOrder)
{
	// 640 x 480 and 800 x 599 fall below the minimum, the latter by a single line. 1024 x 768 is
	// reported at two refresh rates but listed once, and the result is sorted by size whatever the
	// reported order.
	const std::vector<Host::DisplayMode> reported = {
	    {1920, 1080, 60}, {640, 480, 60},  {1024, 768, 75}, {1024, 768, 60},
	    {800, 599, 60},   {1280, 720, 60}, {800, 600, 60},
	};
	EXPECT_EQ(Sys::BuildModeList(reported), (std::vector<uint32_t>{PackMode(800, 600), PackMode(1024, 768),
	                                                               PackMode(1280, 720), PackMode(1920, 1080)}));
}

TEST(VideoModes, DisplayWithoutUsableModesGetsTheFixedList)
{
	EXPECT_EQ(Sys::BuildModeList({}), Sys::kFallbackModes);
	// A mode can also be too large: 70000 x 70000 is dropped like 640 x 480, which leaves nothing
	// and brings in the fixed list.
	EXPECT_EQ(Sys::BuildModeList({{640, 480, 60}, {70000, 70000, 60}}), Sys::kFallbackModes);
	// The fixed list stands in for a built one, so it has to be in ascending order as well.
	EXPECT_TRUE(std::is_sorted(Sys::kFallbackModes.begin(), Sys::kFallbackModes.end()));
}

// A desktop is wide when width / height is above 1.59: 1680 / 1050 = 1.6 asks for 1280 x 720,
// while 1590 / 1000 = 1.59 does not. Otherwise 1024 x 768 is chosen. If the wanted mode is not
// listed, the first one 1024 wide is taken, and failing that the first in the list.
TEST(VideoDefaults, SizeFollowsTheDesktopAndTheList)
{
	struct Case
	{
		const char* what;
		std::vector<uint32_t> modes;
		uint32_t desktopWidth;
		uint32_t desktopHeight;
		uint32_t expected;
	};
	const Case cases[] = {
	    {"1680 x 1050 desktop is wide", kModes, 1680, 1050, PackMode(1280, 720)},
	    {"1.59 exactly is not wide", kModes, 1590, 1000, PackMode(1024, 768)},
	    {"4:3 desktop", kModes, 1600, 1200, PackMode(1024, 768)},
	    {"1280 x 720 not listed: first mode 1024 wide",
	     {PackMode(800, 600), PackMode(1024, 600), PackMode(1024, 768), PackMode(1920, 1080)},
	     1920,
	     1080,
	     PackMode(1024, 600)},
	    {"no mode 1024 wide: the smallest",
	     {PackMode(1152, 864), PackMode(1600, 900)},
	     1600,
	     1200,
	     PackMode(1152, 864)},
	    {"unknown desktop counts as 4:3", kModes, 0, 0, PackMode(1024, 768)},
	};
	for (const Case& c : cases)
	{
		Sys::AdapterInfo adapter = Adapter(c.modes, c.desktopWidth, c.desktopHeight);
		// A height of 0 marks the row with an unknown desktop, so hasDesktop has to be false
		// there; no aspect can be worked out from 0 x 0.
		adapter.hasDesktop = c.desktopHeight != 0;
		EXPECT_EQ(Sys::ChooseDefaultMode(adapter), c.expected) << c.what;
	}
}

TEST(VideoDefaults, QualityShaderModelAndDepthFormat)
{
	// DF24 is preferred to DF16, and D24S8 is used when neither can be read as a texture. The
	// default quality drops from 0 to 1 for shader model 2 or when DF16 is the format found;
	// having no depth texture at all leaves it at 0.
	struct Case
	{
		const char* what;
		uint32_t shader;
		bool df24;
		bool df16;
		int quality;
		bool shaderModel2;
		uint32_t depthFormat;
	};
	const Case cases[] = {
	    {"shader model 3 with DF24", Host::PixelShaderVersion(3, 0), true, true, 0, false, Host::kFormatDF24},
	    {"shader model 2", Host::PixelShaderVersion(2, 0), true, true, 1, true, Host::kFormatDF24},
	    {"DF16 only lowers the quality", Host::PixelShaderVersion(3, 0), false, true, 1, false, Host::kFormatDF16},
	    {"no depth texture: D24S8", Host::PixelShaderVersion(3, 0), false, false, 0, false, Host::kFormatD24S8},
	};
	for (const Case& c : cases)
	{
		Sys::AdapterInfo adapter = Adapter(kModes, 1920, 1080, c.shader);
		adapter.depthDF24 = c.df24;
		adapter.depthDF16 = c.df16;
		Sys::GraphicsOptions options;
		Sys::VideoFlags flags;
		Sys::ChooseDefaultGraphicsOptions(adapter, options, flags);
		EXPECT_EQ(options.defaultQuality, c.quality) << c.what;
		EXPECT_EQ(flags.shaderModel2, c.shaderModel2) << c.what;
		EXPECT_EQ(flags.depthFormat, c.depthFormat) << c.what;
		EXPECT_EQ(options.defaultCrowd, 1) << c.what;
		EXPECT_EQ(options.defaultPhysics, 1) << c.what;
	}
}

// Keeps the store beside the options, so a test can check both what was read and what was written
// back.
struct ReadResult
{
	Sys::GraphicsOptions options;
	Sys::VideoFlags flags;
	App::MemoryConfigStore store;
};

// Reads the settings from a store holding `stored` on the 1280 x 720 default
// of a wide desktop with kModes.
void Read(ReadResult& result, const std::map<std::string, double>& stored,
          uint32_t shader = Host::PixelShaderVersion(3, 0))
{
	const Sys::AdapterInfo adapter = Adapter(kModes, 1920, 1080, shader);
	result.store.values = stored;
	// Must run before ReadGraphicsOptions, which takes the defaults set here for each value that
	// is missing or refused.
	Sys::ChooseDefaultGraphicsOptions(adapter, result.options, result.flags);
	Sys::ReadGraphicsOptions(result.store, adapter, result.options, result.flags);
}

// A complete, valid set; 1152 x 864 lets a replaced width or height stay
// within the aspect limits.
const std::map<std::string, double> kComplete = {
    {"Video.Width", 1152},          {"Video.Height", 864}, {"Debugging.FullScreen", 0},
    {"Options.GraphicsQuality", 0}, {"Options.Crowd", 0},  {"Options.Physics", 0},
};

// Takes the map by value and returns the changed copy, so calls can be nested and kComplete stays
// as it is.
std::map<std::string, double> With(std::map<std::string, double> values, const std::string& key, double value)
{
	values[key] = value;
	return values;
}

std::map<std::string, double> Without(std::map<std::string, double> values, const std::string& key)
{
	values.erase(key);
	return values;
}

TEST(VideoSettings, SizeValidationAndWriteBack)
{
	// Width and height are checked one by one, then as a pair. 2560 is above 1920, so the width
	// alone becomes 1280, and 1280 x 864 (1.48) passes. 1920 x 800 has sides within range, but its
	// aspect of 2.4 is too wide, so both are replaced. 1152 x 864 is kept although kModes does not
	// list it.
	struct Case
	{
		const char* what;
		std::map<std::string, double> stored;
		int width;
		int height;
		std::vector<std::string> writes;
	};
	const Case cases[] = {
	    {"valid settings are kept, nothing written", kComplete, 1152, 864, {}},
	    {"640 x 480 takes the default size",
	     With(With(kComplete, "Video.Width", 640), "Video.Height", 480),
	     1280,
	     720,
	     {"Video.Width=1280", "Video.Height=720"}},
	    {"1920 x 800 (aspect 2.4) takes both defaults",
	     With(With(kComplete, "Video.Width", 1920), "Video.Height", 800),
	     1280,
	     720,
	     {"Video.Width=1280", "Video.Height=720"}},
	    {"1280 x 1024 (aspect 1.25) is kept",
	     With(With(kComplete, "Video.Width", 1280), "Video.Height", 1024),
	     1280,
	     1024,
	     {}},
	    {"wider than the widest mode", With(kComplete, "Video.Width", 2560), 1280, 864, {"Video.Width=1280"}},
	    {"taller than the tallest mode", With(kComplete, "Video.Height", 1200), 1152, 720, {"Video.Height=720"}},
	    {"missing size keys",
	     Without(Without(kComplete, "Video.Width"), "Video.Height"),
	     1280,
	     720,
	     {"Video.Width=1280", "Video.Height=720"}},
	    {"a stored sentinel counts as missing", With(kComplete, "Video.Width", -1212), 1280, 864, {"Video.Width=1280"}},
	    {"no number at all (nan)", With(kComplete, "Video.Width", std::nan("")), 1280, 864, {"Video.Width=1280"}},
	    {"beyond int range", With(kComplete, "Video.Height", 1e300), 1152, 720, {"Video.Height=720"}},
	};
	for (const Case& c : cases)
	{
		ReadResult result;
		Read(result, c.stored);
		EXPECT_EQ(result.options.currentWidth, c.width) << c.what;
		EXPECT_EQ(result.options.currentHeight, c.height) << c.what;
		// Compares the exact writes in order, so rewriting a value that was already valid fails
		// too.
		EXPECT_EQ(result.store.writes, c.writes) << c.what;
		EXPECT_EQ(result.store.values["Video.Width"], c.width) << c.what;
		EXPECT_EQ(result.store.values["Video.Height"], c.height) << c.what;
	}
}

TEST(VideoSettings, OptionDefaultsAreWrittenWhenMissing)
{
	ReadResult result;
	// The size is valid and so not written; each of the other four options is missing and is
	// written with its default.
	Read(result, {{"Video.Width", 1280}, {"Video.Height", 720}});
	// The game opens in a window unless the settings ask for full screen.
	EXPECT_EQ(result.options.currentFullScreen, 0);
	EXPECT_EQ(result.options.currentQuality, 0);
	EXPECT_EQ(result.options.currentCrowd, 1);
	EXPECT_EQ(result.options.currentPhysics, 1);
	EXPECT_EQ(result.store.writes, (std::vector<std::string>{"Debugging.FullScreen=0", "Options.GraphicsQuality=0",
	                                                         "Options.Crowd=1", "Options.Physics=1"}));
	// Multisampling is read with 0 and never written.
	EXPECT_EQ(result.store.values.count("Video.MultiSampleType"), 0u);
}

// reducedQuality follows the quality in use, not the stored number: a stored 0 on shader model 2
// runs as 1 and counts as reduced.
TEST(VideoSettings, QualityOnShaderModel2AndReducedQuality)
{
	struct Case
	{
		const char* what;
		uint32_t shader;
		double stored;
		int quality;
		bool reduced;
	};
	const Case cases[] = {
	    {"quality 0 on shader model 3", Host::PixelShaderVersion(3, 0), 0, 0, false},
	    {"quality 2 on shader model 3", Host::PixelShaderVersion(3, 0), 2, 2, true},
	    {"quality 0 on shader model 2 runs as 1", Host::PixelShaderVersion(2, 0), 0, 1, true},
	};
	for (const Case& c : cases)
	{
		ReadResult result;
		Read(result, With(kComplete, "Options.GraphicsQuality", c.stored), c.shader);
		EXPECT_EQ(result.options.currentQuality, c.quality) << c.what;
		EXPECT_EQ(result.flags.reducedQuality, c.reduced) << c.what;
		// The stored value stays what the user chose.
		EXPECT_EQ(result.store.values["Options.GraphicsQuality"], c.stored) << c.what;
	}
	// With no stored quality on shader model 2 the default is already 1, and that is what gets
	// written. A stored 0 is raised for the run but left alone in the store.
	ReadResult missing;
	Read(missing, Without(kComplete, "Options.GraphicsQuality"), Host::PixelShaderVersion(2, 0));
	EXPECT_EQ(missing.store.writes, (std::vector<std::string>{"Options.GraphicsQuality=1"}));
}

TEST(VideoSettings, MultiSampleReadsOnlyUsableValues)
{
	struct Case
	{
		double type;
		double quality;
		uint32_t expectedType;
		uint32_t expectedQuality;
	};
	// Type and quality are checked separately and each falls back to 0: negative values, a type of
	// 17, nan and a quality of 1e12 are all refused.
	const Case cases[] = {{4, 2, 4, 2}, {-1, -3, 0, 0}, {17, std::nan(""), 0, 0}, {0, 1e12, 0, 0}};
	for (const Case& c : cases)
	{
		App::MemoryConfigStore store;
		store.values = {{"Video.MultiSampleType", c.type}, {"Video.MultiSampleQuality", c.quality}};
		const Sys::MultiSample read = Sys::ReadMultiSample(store);
		EXPECT_EQ(read.type, c.expectedType) << c.type;
		EXPECT_EQ(read.quality, c.expectedQuality) << c.quality;
		// Unlike a refused size, a refused multisample value is not corrected in the store.
		EXPECT_TRUE(store.writes.empty());
	}
}

// Vertically the 720 lines fill the screen, so scaleY is height / 720. A wide screen uses its own
// width; otherwise the used width is 1.5 times the height and the surplus is cut equally on both
// sides. At 1280 x 1024 that is 1536, so scaleX is 1536 / 1280 = 1.2 and offsetX is (1280 - 1536)
// / 2 = -128. At exactly 3:2 the used width equals the screen's and the offset is 0.
TEST(Layout2D, MapsThe1280x720SpaceOntoTheScreen)
{
	struct Case
	{
		uint32_t width;
		uint32_t height;
		float scaleX;
		float scaleY;
		int offsetX;
		bool wide;
		uint32_t usedWidth;
	};
	const Case cases[] = {
	    {1280, 720, 1.0f, 1.0f, 0, true, 1280},
	    {1920, 1080, 1.5f, 1.5f, 0, true, 1920},
	    {1280, 1024, 1.2f, 1024.0f / 720.0f, -128, false, 1536},
	    {1024, 768, 1152.0f / 1280.0f, 768.0f / 720.0f, -64, false, 1152},
	    {1440, 960, 1.125f, 960.0f / 720.0f, 0, false, 1440}, // exactly 3:2 is not wide
	};
	for (const Case& c : cases)
	{
		const Sys::Layout2D layout = Sys::ComputeLayout2D(c.width, c.height);
		EXPECT_FLOAT_EQ(layout.scaleX, c.scaleX) << c.width << "x" << c.height;
		EXPECT_FLOAT_EQ(layout.scaleY, c.scaleY) << c.width << "x" << c.height;
		EXPECT_EQ(layout.offsetX, c.offsetX) << c.width << "x" << c.height;
		EXPECT_EQ(layout.wide, c.wide) << c.width << "x" << c.height;
		EXPECT_EQ(layout.usedWidth, c.usedWidth) << c.width << "x" << c.height;
	}
}

// The order of precedence is the script's choice, then the reduced quality file, then the depth
// format. An empty script string counts as no choice, just like null, as the DF16 row shows.
TEST(MaterialLibrary, FileChoice)
{
	struct Case
	{
		const char* what;
		const char* script;
		uint32_t depthFormat;
		bool reduced;
		const char* expected;
	};
	const Case cases[] = {
	    {"D24S8", nullptr, Host::kFormatD24S8, false, "fxfiles\\MaterialLibraryNvidia.bin.xen"},
	    {"DF24", nullptr, Host::kFormatDF24, false, "fxfiles\\MaterialLibraryAti.bin.xen"},
	    {"DF16", "", Host::kFormatDF16, false, "fxfiles\\MaterialLibraryAti.bin.xen"},
	    {"reduced quality", nullptr, Host::kFormatD24S8, true, "fxfiles\\MaterialLibrary_SM20.bin.xen"},
	    {"the script's choice wins, even in reduced quality", "fxfiles\\Mine.bin.xen", Host::kFormatDF24, true,
	     "fxfiles\\Mine.bin.xen"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Sys::ChooseMaterialLibrary(c.script, c.depthFormat, c.reduced), c.expected) << c.what;
}

TEST(MaterialLibrary, ScriptChoiceIsTheStringGlobal)
{
	ScriptTest::CTestSymbols symbols;
	EXPECT_EQ(Sys::GetMaterialLibraryScriptChoice(), nullptr);
	// A global of the right name but of integer type is ignored, as if it were not there; just a
	// string is taken as a file name.
	symbols.AddInteger(Sys::kMaterialLibraryScriptName, 3);
	EXPECT_EQ(Sys::GetMaterialLibraryScriptChoice(), nullptr);
	symbols.AddString(Sys::kMaterialLibraryScriptName, "fxfiles\\Mine.bin.xen");
	EXPECT_STREQ(Sys::GetMaterialLibraryScriptChoice(), "fxfiles\\Mine.bin.xen");
}

} // namespace VideoSettingsTests
