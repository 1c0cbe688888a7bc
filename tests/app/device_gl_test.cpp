// The SDL and OpenGL layers on SDL's offscreen video driver: a real OpenGL
// context without a display. Each test skips, saying why, on a machine where
// no such context can be made (and fails so under CI=true).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/device.h"
#include "app/video_limits.h"
#include "host/input_sdl.h"
#include "host/video_sdl.h"
#include "needs_machine.h"
#include "recording_services.h"
#include "wyt/wyt.h"

namespace DeviceGlTests
{

// Drives the video layer from a bare window and device up to the whole program, and checks results
// by reading pixels, limits, input state and written settings back. OffscreenVideo picks the
// driver and creates the video system, which the window and then the device are made from; locals
// are declared in that order so that they are destroyed in reverse. The last test starts the built
// program as a child process and inspects its output and files.
std::unique_ptr<Host::IVideoSystem> OffscreenVideo(std::string& error)
{
	// The variable has to be set before SDL's video starts, since SDL reads it when it chooses a
	// driver. The last argument replaces a value already in the environment.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::UseOffscreenVideoDriver();
	return Host::CreateSdlVideoSystem(Host::SdlVideoOptions{}, error);
}

// The device's messages, kept for the failure output.
struct MessageLines final : Host::IDeviceMessages
{
	void DeviceMessage(const char* key, const char* text) override { lines.push_back(std::string(key) + ": " + text); }
	std::vector<std::string> lines;
};

// The window procedure is a plain function with no object of the test's behind it, so its count
// lives at file level and the test resets it before use.
int sActivations = 0;

intptr_t CountActivations(void*, unsigned message, uintptr_t wParam, intptr_t)
{
	// The activation message comes for gaining and for losing the focus; wParam is 1 only for the
	// gain, so losses are not counted.
	if (message == Talvo::Win::WindowMessageActivateApp && wParam == 1)
		++sActivations;
	return 0;
}

// Vectors compare by content and print their values on failure, which raw arrays do not.
std::vector<int> Pixel(const uint8_t rgba[4]) { return {rgba[0], rgba[1], rgba[2], rgba[3]}; }

TEST(OffscreenGl, ClearPresentAndReadThePixelBack)
{
	std::string error;
	std::unique_ptr<Host::IVideoSystem> video = OffscreenVideo(error);
	if (video == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI("no SDL video: " + error);
	Host::WindowDesc desc;
	desc.title = "Zub GL test";
	desc.width = 64;
	desc.height = 48;
	std::unique_ptr<Host::IVideoWindow> window = video->OpenWindow(desc);
	if (window == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI(video->GetLastError());
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 64;
	parameters.backBufferHeight = 48;
	parameters.window = window.get();
	// Declared before the device, which is given a reference to it, so that it is still there
	// while the device is destroyed.
	MessageLines messages;
	std::unique_ptr<Host::IGraphicsDevice> device = video->CreateDevice(parameters, messages);
	if (device == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI(video->GetLastError());

	EXPECT_EQ(device->TestCooperativeLevel(), Host::DeviceResult::Ok);
	Host::SurfaceHandle backBuffer = device->GetBackBuffer();
	ASSERT_TRUE(backBuffer);
	// The colour is packed as alpha, red, green, blue: FF, FF, 80, 40. Read back as red, green,
	// blue, alpha it must be 255, 128, 64, 255, so swapped channels would show.
	device->Clear(Host::kClearTarget, 0xFFFF8040u, 1.0f, 0);
	uint8_t pixel[4] = {};
	// The rectangle's right and bottom edges are exclusive: 10, 20, 11, 21 covers one pixel, which
	// fills the four bytes exactly.
	ASSERT_TRUE(device->ReadPixels(backBuffer, Host::Rect{10, 20, 11, 21}, pixel));
	EXPECT_EQ(Pixel(pixel), (std::vector<int>{255, 128, 64, 255}));
	ASSERT_EQ(device->Present(), Host::DeviceResult::Ok);
	// 63, 47 is the last pixel of the 64 by 48 window; the next read begins at column 64, one past
	// the edge, and must fail.
	ASSERT_TRUE(device->ReadFrontBuffer(Host::Rect{63, 47, 64, 48}, pixel));
	EXPECT_EQ(Pixel(pixel), (std::vector<int>{255, 128, 64, 255}));
	EXPECT_FALSE(device->ReadFrontBuffer(Host::Rect{64, 0, 65, 1}, pixel)) << "outside the window";

	// A reset is refused while the back buffer is held, and applies the new
	// size once it is released.
	EXPECT_EQ(device->GetSurfaceDesc(backBuffer).width, 64u);
	parameters.backBufferWidth = 80;
	parameters.backBufferHeight = 60;
	// The refused reset must do no lasting harm: the same parameters succeed once the handle is
	// released.
	EXPECT_EQ(device->Reset(parameters), Host::DeviceResult::Failed);
	// A result of 0 means no reference is left, which the next reset depends on.
	EXPECT_EQ(device->Release(backBuffer), 0u);
	ASSERT_EQ(device->Reset(parameters), Host::DeviceResult::Ok);
	// The back buffer is fetched again, as the earlier handle was released before the reset.
	backBuffer = device->GetBackBuffer();
	EXPECT_EQ(device->GetSurfaceDesc(backBuffer).width, 80u);
	EXPECT_EQ(device->GetSurfaceDesc(backBuffer).height, 60u);
	device->Release(backBuffer);
}

TEST(OffscreenGl, LimitsForThePlatformVideoCheck)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::UseOffscreenVideoDriver();
	Talvo::Win::VideoLimits limits;
	if (!App::ReadPlatformVideoLimits(limits))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	// The version is folded into one number so that one comparison covers both parts: 3.3 gives 33
	// and 4.1 gives 41.
	EXPECT_GE(limits.glMajor * 10 + limits.glMinor, 33);
	EXPECT_GE(limits.maxTextureSize, 1024u);
	EXPECT_GE(limits.maxTextureImageUnits, 16u);
	EXPECT_GE(limits.maxDrawBuffers, 4u);
	EXPECT_GE(limits.maxAnisotropy, 1.0f);
	EXPECT_GT(limits.maxPointSize, 0.0f);
}

TEST(OffscreenGl, ReadingTheLimitsLeavesNoContextBehind)
{
	// Each read makes its context and lets go of it: nothing stays current (the context kept for the first device
	// is current on no window until that device takes it).
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::UseOffscreenVideoDriver();
	// The second pass shows that the first one left things in a state from which the limits can be
	// read again.
	for (int read = 0; read < 2; ++read)
	{
		SCOPED_TRACE(read);
		Host::GlLimits limits;
		if (!Host::ReadGlVideoLimits(limits))
			ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
		EXPECT_GE(limits.glMajor * 10 + limits.glMinor, 33);
		EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
		EXPECT_EQ(SDL_GL_GetCurrentWindow(), nullptr);
	}
}

TEST(OffscreenGl, PlatformOpensItsWindowAndPresentsFrames)
{
	std::string error;
	std::unique_ptr<Host::IVideoSystem> video = OffscreenVideo(error);
	if (video == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI("no SDL video: " + error);
	AppTest::Recorder rec;
	App::MemoryConfigStore config;
	config.values = {{"Video.Width", 800}, {"Video.Height", 600}, {"Debugging.FullScreen", 0}};
	Sys::GraphicsOptions options;
	Sys::CPlatform platform(rec.services, Host::SystemCounter(), options);
	Sys::DeviceSetup setup;
	setup.video = video.get();
	setup.config = &config;
	setup.title = "Zub GL test";
	setup.defaultWindowProc = &CountActivations;
	if (!platform.InitializeDevice(setup, error))
		ZUB_SKIP_OR_FAIL_UNDER_CI(error);

	Host::IGraphicsDevice* device = platform.GetDevice();
	// White goes in first, so that a black pixel later can only come from BeginFrame.
	device->Clear(Host::kClearTarget, 0xFFFFFFFFu, 1.0f, 0);
	platform.BeginFrame(); // the stand-in clears to black
	ASSERT_TRUE(platform.PresentRequested());
	ASSERT_EQ(platform.Present(), App::IFrameDevice::Status::Ok);
	uint8_t pixel[4] = {};
	// One pixel in the middle of the 800 by 600 window.
	ASSERT_TRUE(device->ReadFrontBuffer(Host::Rect{400, 300, 401, 301}, pixel));
	EXPECT_EQ(Pixel(pixel), (std::vector<int>{0, 0, 0, 255}));
	// The constant holds four floats: the first is the width in pixels and the last is 2 divided
	// by the height, here 2 / 600.
	float screen[4];
	ASSERT_TRUE(device->GetVertexShaderConstantF(Sys::CPlatform::kScreenConstant, screen));
	EXPECT_FLOAT_EQ(screen[0], 800.0f);
	EXPECT_FLOAT_EQ(screen[3], 2.0f / 600.0f);
	// Without a window system the shown window takes the focus at once.
	sActivations = 0;
	EXPECT_FALSE(platform.PumpMessages());
	EXPECT_EQ(sActivations, 1);
}

// Keys, buttons and the loss of focus go from SDL's queue through the game window's pump to the SDL2 input
// backend, as a player's keyboard and mouse do in a windowed run.
TEST(OffscreenGl, TheWindowPumpHandsKeysAndButtonsToTheInputBackend)
{
	std::string error;
	std::unique_ptr<Host::IVideoSystem> video = OffscreenVideo(error);
	if (video == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI("no SDL video: " + error);
	Host::WindowDesc desc;
	desc.title = "Zub input test";
	desc.width = 64;
	desc.height = 48;
	std::unique_ptr<Host::IVideoWindow> window = video->OpenWindow(desc);
	if (window == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI(video->GetLastError());
	Host::CSdlInput input({});
	window->SetRawEventSink(&input);
	// The loop drops the events it polls, because the input backend gets them through the raw
	// event sink while they are being polled.
	const auto pump = [&window]
	{
		Host::WindowEvent event;
		while (window->PollEvent(event))
		{
		}
	};
	// Empties the queue of whatever opening the window put there, so that the reads below reflect
	// only the events pushed by the test.
	pump();

	SDL_Event key{};
	key.type = SDL_KEYDOWN;
	key.key.state = SDL_PRESSED;
	// The scancode names the key's position, so the result does not depend on a keyboard layout.
	key.key.keysym.scancode = SDL_SCANCODE_A;
	ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
	SDL_Event button{};
	button.type = SDL_MOUSEBUTTONDOWN;
	button.button.state = SDL_PRESSED;
	button.button.button = SDL_BUTTON_LEFT;
	ASSERT_EQ(SDL_PushEvent(&button), 1) << SDL_GetError();
	pump();
	Host::KeyboardState keys{};
	Host::MouseState mouse;
	ASSERT_TRUE(input.ReadKeyboard(keys));
	ASSERT_TRUE(input.ReadMouse(mouse));
	// SDL's scancode for A is 4, but the state table is read at 0x1E: the backend must translate
	// SDL's numbering into the table's. A held key or button shows as 0x80.
	EXPECT_EQ(keys[0x1E], 0x80) << "A is held";
	EXPECT_EQ(mouse.buttons[0], 0x80) << "the left button is held";

	// No key-up or button-up event is pushed; the loss of focus alone has to clear both states.
	SDL_Event focus{};
	focus.type = SDL_WINDOWEVENT;
	focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
	ASSERT_EQ(SDL_PushEvent(&focus), 1) << SDL_GetError();
	pump();
	input.ReadKeyboard(keys);
	input.ReadMouse(mouse);
	EXPECT_EQ(keys[0x1E], 0) << "losing the focus lets go of the key";
	EXPECT_EQ(mouse.buttons[0], 0);
	// The input backend was declared after the window and is destroyed first, so the window must
	// let go of it here or be left with a dangling pointer.
	window->SetRawEventSink(nullptr);
}

TEST(OffscreenGl, ProgramRunsHeadlessForTheGivenPassesAndExitsNormally)
{
	// The child inherits this environment variable, so the program runs on the offscreen driver
	// too. Reading the limits first finds out whether a context can be made before anything is
	// started.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::UseOffscreenVideoDriver();
	Talvo::Win::VideoLimits limits;
	if (!App::ReadPlatformVideoLimits(limits))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");

	// A writable array and not a pointer to a literal, since mkdtemp replaces the X characters in
	// place.
	char folder[] = "/tmp/zub-headless-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string home = folder;
	// The XDG folders all point into the temporary folder, which keeps the run away from the
	// user's own settings. The error stream is joined to the output because popen reads only the
	// latter.
	const std::string command = "cd '" + home + "' && XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home +
	                            "/data' XDG_CACHE_HOME='" + home + "/cache' XDG_RUNTIME_DIR='" + home +
	                            "' '" ZUB_PROGRAM "' --headless --frames 3 2>&1";
	FILE* child = popen(command.c_str(), "r");
	ASSERT_NE(child, nullptr);
	std::string output;
	char buffer[4096];
	// The output is read to its end before pclose, or a child with much to say could block on a
	// full pipe. The last read may be short, so only the bytes received are appended.
	for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
		output.append(buffer, read);
	const int status = pclose(child);
	EXPECT_TRUE(WIFEXITED(status)) << output;
	// The status is that of the shell popen starts. A shell reports a program killed by a signal
	// as a non-zero exit code, so a normal exit alone would not be enough.
	EXPECT_EQ(WEXITSTATUS(status), 0) << output;
	EXPECT_NE(output.find("material library"), std::string::npos) << "the device was made:\n" << output;

	// The video settings it wrote back for the next start, into the
	// configuration folder of headless runs.
	std::string settings;
	// If no settings file turns up, the text stays empty and the searches below fail.
	for (const auto& entry : std::filesystem::recursive_directory_iterator(home + "/cache/Zub/headless"))
	{
		if (entry.path().filename() == "TalvoConfig.xml")
		{
			std::ifstream file(entry.path());
			std::stringstream text;
			text << file.rdbuf();
			settings = text.str();
		}
	}
	EXPECT_NE(settings.find("\"Video.Width\""), std::string::npos) << settings;
	EXPECT_NE(settings.find("\"Debugging.FullScreen\""), std::string::npos) << settings;
	// Not in the headless settings it started from: written back.
	EXPECT_NE(settings.find("\"Options.GraphicsQuality\""), std::string::npos) << settings;
	// The checks since the child ran are EXPECTs, which do not end the test, so a failed one still
	// lets this removal happen.
	std::filesystem::remove_all(home);
}

} // namespace DeviceGlTests
