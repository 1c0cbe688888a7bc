// The display family of the script-function library, run through the library's test fixture over graphics options,
// a configuration store in memory and a display of the test's own with a recording device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../script/lib_fixture.h"
#include "app/display_script_functions.h"
#include "gel/scripting/values/array.h"
#include "host/png_image.h"
#include "host/video_recording.h"
#include "host/video_sdl.h"
#include "log_capture.h"
#include "needs_machine.h"
#include "render/core/gamma.h"

namespace DisplayScriptFunctionsTests
{

using LibTest::Name;

struct Messages final : Host::IDeviceMessages
{
	void DeviceMessage(const char* key, const char* text) override { lines.push_back(std::string(key) + ": " + text); }
	std::vector<std::string> lines;
};

Host::PresentParameters SmallBackBuffer()
{
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 16;
	parameters.backBufferHeight = 8;
	return parameters;
}

// The display: adapter modes, a recording device, a rendering switch and a screenshot folder of the test's own.
class FakeDisplay final : public App::IDisplayServices
{
public:
	FakeDisplay() : device(log, SmallBackBuffer(), messages) {}

	std::vector<Host::DisplayMode> GetAdapterModes() override
	{
		++modeReads;
		return modes;
	}
	bool IsShaderModel2Card() override { return sm2Card; }
	Host::IGraphicsDevice* GetDevice() override { return active != nullptr ? active : &device; }
	void GetDisplaySize(uint32_t& width, uint32_t& height, bool& wideScreen) override
	{
		width = 1280;
		height = 720;
		wideScreen = true;
	}
	// The engine's one holder of the switch: while another part of the game holds rendering off, a script's
	// request changes nothing.
	bool SetRenderingEnabled(bool enabled) override
	{
		if (heldByEngine)
			return false;
		rendering = enabled;
		return true;
	}
	bool IsRenderingEnabled() override { return rendering; }
	std::string GetScreenShotFolder() override { return folder; }
	void SetScreenAspect(float value) override { aspect = value; }
	void SetScreenAngle(float degrees) override { angle = degrees; }
	void SetLetterbox(bool on) override { letterbox = on ? 1 : 0; }
	// The frame controller's part: the request is kept, and the frame that ends with it is drawn at once.
	bool RequestScreenShot(std::string_view name) override
	{
		requested.emplace_back(name);
		Vyn::SScreenShotRequest request;
		name.copy(request.name, sizeof request.name - 1);
		request.raised = true;
		if (capture != nullptr)
			capture->Capture(request);
		return true;
	}

	std::vector<Host::DisplayMode> modes;
	int modeReads = 0;
	bool sm2Card = false;
	bool rendering = true;
	bool heldByEngine = false;
	// What SetScreen changed; -1: untouched.
	float aspect = -1.0f;
	float angle = -1.0f;
	int letterbox = -1;
	std::string folder;
	std::vector<std::string> requested;
	Vyn::IScreenCapture* capture = nullptr;
	Host::VideoLog log;
	Messages messages;
	Host::RecordingGraphicsDevice device;
	// Another device to use instead (the OpenGL one); null: the recording device.
	Host::IGraphicsDevice* active = nullptr;
};

// Modes at several refresh rates, and two below 800 x 600 that the menu never lists.
const std::vector<Host::DisplayMode> kModes = {{1280, 720, 60}, {800, 600, 60},  {640, 480, 60},  {1024, 768, 60},
                                               {800, 600, 75},  {1024, 576, 60}, {1280, 720, 75}, {1024, 768, 85}};

class DisplayScriptFunctions : public testing::Test
{
protected:
	DisplayScriptFunctions()
	{
		display.modes = kModes;
		Start();
	}

	// A start of the program over the same configuration store: the shell picks the defaults and reads the stored
	// options, and a new family serves them.
	void Start()
	{
		if (functions != nullptr)
			world.registry.RemoveOwner(functions.get());
		options = Sys::GraphicsOptions{};
		Sys::AdapterInfo adapter;
		adapter.modes = Sys::BuildModeList(display.modes);
		adapter.pixelShaderVersion = Host::PixelShaderVersion(3, 0);
		adapter.depthDF24 = true;
		Sys::VideoFlags flags;
		Sys::ChooseDefaultGraphicsOptions(adapter, options, flags);
		Sys::ReadGraphicsOptions(config, adapter, options, flags);
		config.writes.clear();
		functions = std::make_unique<App::CDisplayScriptFunctions>(App::SDisplayServices{options, config, display});
		display.capture = functions.get();
		const std::span<const Script::SFunctionRow> rows = App::CDisplayScriptFunctions::Rows();
		EXPECT_TRUE(world.registry.AddScriptFunctions(rows, *functions));
		for (const Script::SFunctionRow& row : rows)
			world.table.AddScriptFunction(Name(row.name), *world.registry.Functions().FindIndex(Name(row.name)));
	}

	bool Call(const char* function, const char* args = "") { return world.Call(function, args).result; }

	int32_t Value(const char* function, int option)
	{
		const LibTest::SCallResult call = world.Call(function, "option = " + std::to_string(option));
		int32_t value = -1;
		EXPECT_TRUE(call.locals.GetInteger(Name("value"), &value)) << function << " " << option;
		return value;
	}

	std::vector<std::u16string> Choices(int option)
	{
		const LibTest::SCallResult call =
		    world.Call("WinPortGfxGetOptionChoices", "option = " + std::to_string(option));
		EXPECT_TRUE(call.result);
		Script::CArray* array = nullptr;
		std::vector<std::u16string> texts;
		if (call.locals.GetArray(Name("choices"), &array))
		{
			for (uint32_t i = 0; i < array->GetSize(); ++i)
				texts.emplace_back(array->GetLocalString(i));
		}
		return texts;
	}

	void SetAll(int resolution, int quality, int crowd, int physics)
	{
		const int values[] = {resolution, quality, crowd, physics};
		for (int option = 0; option < 4; ++option)
			EXPECT_TRUE(
			    Call("WinPortGfxSetOptionValue",
			         ("option = " + std::to_string(option) + " value = " + std::to_string(values[option])).c_str()));
	}

	// The kept gamma values (0.5 .. 2.5) of the device's ramp.
	std::array<float, 3> DeviceGamma()
	{
		float factors[4];
		display.device.GetGamma(factors);
		return {VynXenon::KeptFromRampFactor(0, factors[0]), VynXenon::KeptFromRampFactor(1, factors[1]),
		        VynXenon::KeptFromRampFactor(2, factors[2])};
	}
	// Sets the device's ramp from kept values.
	void SetDeviceGamma(float red, float green, float blue)
	{
		display.device.SetGamma(VynXenon::RampFactor(0, red), VynXenon::RampFactor(1, green),
		                        VynXenon::RampFactor(2, blue));
	}

	FakeDisplay display;
	App::MemoryConfigStore config;
	Sys::GraphicsOptions options;
	std::unique_ptr<App::CDisplayScriptFunctions> functions;
	LibTest::CLibWorld world;
};

TEST_F(DisplayScriptFunctions, ResolutionChoicesAreTheListedModesOnceEach)
{
	// Before the list is built the resolution reads as index 0.
	EXPECT_EQ(Value("WinPortGfxGetOptionValue", 0), 0);
	EXPECT_EQ(Choices(0), (std::vector<std::u16string>{u"800 x 600", u"1024 x 768", u"1280 x 720"}));
	// The other options offer no texts, and the list is built only once.
	EXPECT_TRUE(Choices(1).empty());
	EXPECT_EQ(Choices(0).size(), 3u);
	EXPECT_EQ(display.modeReads, 1);
	// The desktop is unknown here, so the default is 1024 x 768, which the first start also stored.
	EXPECT_EQ(Value("WinPortGfxGetDefaultOptionValue", 0), 1);
	EXPECT_EQ(Value("WinPortGfxGetOptionValue", 0), 1);
	// Past the list's end the pending resolution stays, so applying writes 0 x 0 as the menu left it.
	EXPECT_TRUE(Call("WinPortGfxSetOptionValue", "option = 0 value = 3"));
	EXPECT_EQ(options.pendingWidth, 0);
	EXPECT_EQ(options.pendingHeight, 0);
}

TEST_F(DisplayScriptFunctions, AppliedOptionsAreReadAtTheNextStart)
{
	Choices(0);
	EXPECT_EQ(Value("WinPortGfxGetOptionValue", 1), 1);
	EXPECT_EQ(Value("WinPortGfxGetOptionValue", 2), 1);
	EXPECT_EQ(Value("WinPortGfxGetOptionValue", 3), 1);
	SetAll(2, 0, 2, 0);
	EXPECT_TRUE(Call("WinPortGfxApplyOptions"));
	EXPECT_EQ(config.writes, (std::vector<std::string>{"Options.GraphicsQuality=1", "Options.Crowd=2",
	                                                   "Options.Physics=0", "Video.Width=1280", "Video.Height=720"}));
	// Applying again with nothing changed writes nothing.
	config.writes.clear();
	EXPECT_TRUE(Call("WinPortGfxApplyOptions"));
	EXPECT_TRUE(config.writes.empty());

	Start();
	Choices(0);
	EXPECT_TRUE(config.writes.empty()) << "the stored options are all usable";
	const int32_t expected[] = {2, 0, 2, 0};
	for (int option = 0; option < 4; ++option)
		EXPECT_EQ(Value("WinPortGfxGetOptionValue", option), expected[option]) << "option " << option;
	EXPECT_EQ(options.currentWidth, 1280);
	EXPECT_EQ(options.currentHeight, 720);
}

TEST_F(DisplayScriptFunctions, QualityIsStoredAsItsInverse)
{
	const struct
	{
		int stored;
		int set;
		const char* written; // null: the key is not written
	} cases[] = {
	    {1, 1, "Options.GraphicsQuality=0"},
	    {0, 0, "Options.GraphicsQuality=1"},
	    {0, 2, "Options.GraphicsQuality=1"},
	    {1, 0, nullptr},
	    {0, 1, nullptr},
	};
	for (const auto& c : cases)
	{
		config.values["Options.GraphicsQuality"] = c.stored;
		Start();
		Choices(0);
		// Every other option as the getters report it, so that only the quality may be written.
		SetAll(Value("WinPortGfxGetOptionValue", 0), c.set, Value("WinPortGfxGetOptionValue", 2),
		       Value("WinPortGfxGetOptionValue", 3));
		EXPECT_TRUE(Call("WinPortGfxApplyOptions"));
		const std::vector<std::string> expected =
		    c.written != nullptr ? std::vector<std::string>{c.written} : std::vector<std::string>{};
		EXPECT_EQ(config.writes, expected) << "stored " << c.stored << " set " << c.set;
	}
}

TEST_F(DisplayScriptFunctions, GammaChannelsAsPercentagesAndSteps)
{
	const LibTest::SCallResult first = world.Call("GetGammaValues", "", "red = 99 red = 98");
	// The device starts at factor 1, the image as drawn, which scripts see as the set-up's gamma in 0 .. 100; the old
	// red components are gone.
	EXPECT_EQ(LibTest::Describe(&first.locals), world.Expect("red = 14 green = 13 blue = 12"));
	// Whole percentages, truncated.
	SetDeviceGamma(VynXenon::KeepGamma(0.559f), VynXenon::KeepGamma(1.0f), VynXenon::KeepGamma(0.0f));
	const LibTest::SCallResult truncated = world.Call("GetGammaValues", "", "");
	EXPECT_EQ(LibTest::Describe(&truncated.locals), world.Expect("red = 55 green = 100 blue = 0"));

	const struct
	{
		float start; // the channel as scripts see it, 0 .. 1
		const char* color;
		float change;
		float factor; // the red channel's kept value afterwards
	} cases[] = {
	    {1.0f, "red", 0.1f, 2.5f},  {0.95f, "red", 0.1f, 2.5f},   {0.5f, "red", -0.25f, 1.0f},
	    {0.0f, "red", -0.1f, 0.5f}, {0.5f, "green", 0.25f, 1.5f}, {0.5f, "purple", 0.25f, 1.5f},
	};
	for (const auto& c : cases)
	{
		const float factor = c.start * 2.0f + 0.5f;
		SetDeviceGamma(factor, 1.5f, 1.5f);
		EXPECT_TRUE(Call("ApplyChangeGamma",
		                 (std::string("color = ") + c.color + " change = " + std::to_string(c.change)).c_str()));
		EXPECT_NEAR(DeviceGamma()[0], c.factor, 1e-5f) << c.start << " " << c.color << " " << c.change;
	}
	// A change on green leaves red and blue as they were.
	SetDeviceGamma(1.5f, 1.5f, 1.5f);
	EXPECT_TRUE(Call("ApplyChangeGamma", "color = green change = 0.25"));
	EXPECT_NEAR(DeviceGamma()[0], 1.5f, 1e-5f);
	EXPECT_NEAR(DeviceGamma()[1], 2.0f, 1e-5f);
	EXPECT_NEAR(DeviceGamma()[2], 1.5f, 1e-5f);
}

TEST_F(DisplayScriptFunctions, DisplaySettingsAndShaderModel2Card)
{
	const LibTest::SCallResult call = world.Call("GetDisplaySettings", "");
	int32_t width = 0;
	int32_t height = 0;
	EXPECT_TRUE(call.locals.GetInteger(Name("width"), &width));
	EXPECT_TRUE(call.locals.GetInteger(Name("height"), &height));
	EXPECT_EQ(width, 1280);
	EXPECT_EQ(height, 720);
	EXPECT_TRUE(call.locals.GetBoolean(Name("widescreen")));
	EXPECT_FALSE(Call("WinPortIsSM2Card"));
	display.sm2Card = true;
	EXPECT_TRUE(Call("WinPortIsSM2Card"));
}

TEST_F(DisplayScriptFunctions, OnlyTheRequesterThatStoppedRenderingStartsIt)
{
	EXPECT_TRUE(Call("RenderingEnabled"));
	EXPECT_TRUE(Call("StopRendering_C"));
	EXPECT_FALSE(Call("RenderingEnabled"));
	EXPECT_TRUE(Call("StartRendering_C"));
	EXPECT_TRUE(Call("RenderingEnabled"));

	// Held off by another requester: the scripts' start changes nothing, nor does their stop take the hold over.
	EXPECT_TRUE(functions->SetRenderingEnabled(false, "memory card"));
	EXPECT_TRUE(Call("StartRendering_C"));
	EXPECT_FALSE(display.rendering);
	EXPECT_TRUE(Call("StopRendering_C"));
	EXPECT_FALSE(functions->SetRenderingEnabled(true, App::kScriptRenderingRequester));
	EXPECT_TRUE(functions->SetRenderingEnabled(true, "memory card"));
	EXPECT_TRUE(display.rendering);

	// Held off by the game through the engine: the scripts neither start rendering nor become its holder.
	display.rendering = false;
	display.heldByEngine = true;
	EXPECT_TRUE(Call("StartRendering_C"));
	EXPECT_FALSE(display.rendering);
	EXPECT_FALSE(functions->SetRenderingEnabled(false, "memory card"));
	display.heldByEngine = false;
	EXPECT_TRUE(functions->SetRenderingEnabled(true, "memory card"));
	EXPECT_TRUE(display.rendering);
}

TEST_F(DisplayScriptFunctions, SetScreenChangesOnlyWhatItIsGiven)
{
	EXPECT_TRUE(Call("SetScreen", "angle = 0"));
	EXPECT_EQ(display.angle, 0.0f);
	EXPECT_EQ(display.aspect, -1.0f);
	EXPECT_EQ(display.letterbox, -1);
	EXPECT_TRUE(Call("SetScreen", "aspect = 1.5 letterbox = 1"));
	EXPECT_FLOAT_EQ(display.aspect, 1.5f);
	EXPECT_EQ(display.letterbox, 1);
	EXPECT_TRUE(Call("SetScreen", "letterbox = 0"));
	EXPECT_EQ(display.letterbox, 0);
}

class ScreenShots : public DisplayScriptFunctions
{
protected:
	ScreenShots()
	{
		char name[] = "/tmp/zub-screenshots-XXXXXX";
		EXPECT_NE(mkdtemp(name), nullptr);
		home = name;
		display.folder = home + "/screenshots";
	}
	~ScreenShots() override { std::filesystem::remove_all(home); }

	std::vector<uint8_t> ReadFile(const std::string& path)
	{
		std::ifstream file(path, std::ios::binary);
		return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	}

	std::string home;
};

TEST_F(ScreenShots, ThePresentedFrameIsWrittenAsPng)
{
	// A frame of two colours: the whole target, then its left half.
	Host::IGraphicsDevice& device = display.device;
	device.BeginScene();
	device.Clear(Host::kClearTarget, 0xff204060u, 1.0f, 0);
	device.SetViewport({0, 0, 8, 8, 0.0f, 1.0f});
	device.Clear(Host::kClearTarget, 0xffc08000u, 1.0f, 0);
	device.EndScene();
	ASSERT_EQ(device.Present(), Host::DeviceResult::Ok);
	std::vector<uint8_t> presented(16 * 8 * 4);
	ASSERT_TRUE(device.ReadFrontBuffer({0, 0, 16, 8}, presented));

	EXPECT_TRUE(Call("ScreenShot", "filename = 'shot'"));
	EXPECT_TRUE(Call("ScreenShot"));
	for (const char* file : {"shot.png", "screen.png"})
	{
		const std::vector<uint8_t> png = ReadFile(display.folder + "/" + file);
		uint32_t width = 0;
		uint32_t height = 0;
		std::vector<uint8_t> pixels;
		std::string error;
		ASSERT_TRUE(Host::DecodePng(png, width, height, pixels, error)) << file << ": " << error;
		EXPECT_EQ(width, 16u);
		EXPECT_EQ(height, 8u);
		EXPECT_EQ(pixels, presented) << file;
	}
	EXPECT_EQ(presented[0], 0xc0);
	EXPECT_EQ(presented[15 * 4 + 2], 0x60);
}

TEST_F(ScreenShots, NamesThatAreNoPlainFileNamesAreRefused)
{
	for (const char* name : {"../escape", "sub/shot", "/tmp/shot", ".hidden", "a..b", ""})
	{
		EXPECT_TRUE(Call("ScreenShot", (std::string("filename = '") + name + "'").c_str())) << name;
		EXPECT_FALSE(functions->SaveScreenShot(name)) << name;
	}
	EXPECT_FALSE(std::filesystem::exists(home + "/escape.png"));
	EXPECT_FALSE(std::filesystem::exists(display.folder)) << "nothing was made for a refused name";
	display.folder.clear();
	EXPECT_FALSE(functions->SaveScreenShot("shot")) << "no folder";
}

TEST_F(ScreenShots, OnlyPlainNamesAreAskedForAndATexturesCaptureWritesItsImage)
{
	for (const char* name : {"../escape", "sub/shot", ".hidden"})
		EXPECT_TRUE(Call("ScreenShot", (std::string("filename = '") + name + "'").c_str())) << name;
	EXPECT_TRUE(Call("ScreenShot", "filename = 'kept'"));
	EXPECT_EQ(display.requested, std::vector<std::string>{"kept"});

	// A 4 x 2 texture whose every texel differs: the file holds its top level as drawn, row by row.
	Host::IGraphicsDevice& device = display.device;
	Vyn::SScreenShotRequest request;
	std::strcpy(request.name, "thumbnail");
	request.texture = device.CreateTexture({.width = 4, .height = 2});
	ASSERT_TRUE(request.texture);
	request.raised = true;
	const Host::LockedRect locked = device.LockRect(request.texture, 0, Host::CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(locked.bits, nullptr);
	std::vector<uint8_t> expected;
	for (uint32_t y = 0; y < 2; ++y)
		for (uint32_t x = 0; x < 4; ++x)
		{
			const uint8_t r = static_cast<uint8_t>(0x10 + x * 0x20);
			const uint8_t g = static_cast<uint8_t>(0x80 + y * 0x30);
			const uint8_t b = static_cast<uint8_t>(0xF0 - x * 0x10 - y);
			const uint32_t texel = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
			std::memcpy(locked.bits + y * locked.pitch + x * 4, &texel, 4);
			expected.insert(expected.end(), {r, g, b, 0xFF});
		}
	device.UnlockRect(request.texture, 0, Host::CubeFace::PositiveX);
	functions->Capture(request);
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> pixels;
	std::string error;
	ASSERT_TRUE(Host::DecodePng(ReadFile(display.folder + "/thumbnail.png"), width, height, pixels, error)) << error;
	EXPECT_EQ(width, 4u);
	EXPECT_EQ(height, 2u);
	EXPECT_EQ(pixels, expected);

	// What cannot be read or named is refused, said in the log, and writes nothing.
	struct SCase
	{
		const char* name;
		Host::TextureHandle texture;
		const char* why;
	};
	const Host::TextureHandle cube = device.CreateTexture({.kind = Host::TextureKind::Cube, .width = 4, .height = 4});
	const SCase cases[] = {
	    {"cube", cube, "the texture cannot be read"},
	    {"gone", Host::TextureHandle{0x7777}, "the texture cannot be read"},
	    {"none", Host::TextureHandle{}, "there is no texture"},
	    {"../escape", request.texture, "the name is no plain file name"},
	};
	for (const SCase& c : cases)
	{
		LogTest::CLogCapture log;
		EXPECT_FALSE(functions->SaveTextureShot(c.name, c.texture)) << c.name;
		EXPECT_NE(log.Text().find(c.why), std::string::npos) << c.name << ": " << log.Text();
		EXPECT_FALSE(std::filesystem::exists(display.folder + "/" + c.name + ".png")) << c.name;
	}
	EXPECT_FALSE(std::filesystem::exists(home + "/escape.png"));
	device.Release(cube);
	device.Release(request.texture);
}

// The same on the OpenGL device of SDL's offscreen driver: the PNG holds what the present showed.
TEST_F(ScreenShots, OpenGlFrameIsWrittenAsPng)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::UseOffscreenVideoDriver();
	std::string error;
	std::unique_ptr<Host::IVideoSystem> video = Host::CreateSdlVideoSystem(Host::SdlVideoOptions{}, error);
	if (video == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI("no SDL video: " + error);
	Host::WindowDesc desc;
	desc.title = "Zub screenshot test";
	desc.width = 32;
	desc.height = 16;
	std::unique_ptr<Host::IVideoWindow> window = video->OpenWindow(desc);
	if (window == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI(video->GetLastError());
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 32;
	parameters.backBufferHeight = 16;
	parameters.window = window.get();
	Messages messages;
	std::unique_ptr<Host::IGraphicsDevice> device = video->CreateDevice(parameters, messages);
	if (device == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI(video->GetLastError());
	display.active = device.get();

	device->BeginScene();
	device->Clear(Host::kClearTarget, 0xff3060c0u, 1.0f, 0);
	device->SetViewport({0, 0, 16, 8, 0.0f, 1.0f});
	device->Clear(Host::kClearTarget, 0xffe02010u, 1.0f, 0);
	device->EndScene();
	ASSERT_EQ(device->Present(), Host::DeviceResult::Ok);
	std::vector<uint8_t> presented(32 * 16 * 4);
	ASSERT_TRUE(device->ReadFrontBuffer({0, 0, 32, 16}, presented));

	ASSERT_TRUE(functions->SaveScreenShot("gl_shot"));
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> pixels;
	ASSERT_TRUE(Host::DecodePng(ReadFile(display.folder + "/gl_shot.png"), width, height, pixels, error)) << error;
	EXPECT_EQ(width, 32u);
	EXPECT_EQ(height, 16u);
	ASSERT_EQ(pixels.size(), presented.size());
	// The driver's read-back may round a channel by one.
	for (size_t i = 0; i < pixels.size(); ++i)
		ASSERT_NEAR(pixels[i], presented[i], 1) << "byte " << i;
	// Both colours are there: the top left quarter and the rest.
	EXPECT_NEAR(pixels[0], 0xe0, 1);
	EXPECT_NEAR(pixels[(15 * 32 + 31) * 4], 0x30, 1);
	display.active = nullptr;
}

} // namespace DisplayScriptFunctionsTests
