// The loading screen on the recording device with a fake clock: what each show draws, the 30 ms repaint interval,
// hide and free, the icon's turn and place, and the movie that is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/loading_screen.h"
#include "render/platform/texture.h"
#include "render/platform/texture_services.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace LoadingScreenTests
{

using Host::DeviceCall;

class IgnoreMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

class FakeFrames final : public Vyn::ILoadingScreenFrames
{
public:
	void SetLoadingScreenUp(bool value) override { up = value; }
	void FinishRendering() override { ++finishes; }
	bool up = false;
	int finishes = 0;
};

// Images of the sizes the test names, made on the device; every name asked for is kept.
class FakeImages final : public Vyn::ILoadingScreenTextures
{
public:
	explicit FakeImages(Host::IGraphicsDevice& device) : m_device(device) {}
	std::unique_ptr<Vyn::CTexture> Load(const std::string& name) override
	{
		asked.push_back(name);
		const auto found = sizes.find(name);
		if (found == sizes.end())
			return nullptr;
		auto texture = std::make_unique<Vyn::CXboxTexture>(m_device, nullptr);
		if (!texture->Create(found->second.first, found->second.second, Host::kFormatA8R8G8B8))
			return nullptr;
		return texture;
	}
	std::map<std::string, std::pair<uint32_t, uint32_t>> sizes;
	std::vector<std::string> asked;

private:
	Host::IGraphicsDevice& m_device;
};

class KeptQuads final : public Vyn::ILoadingScreenPainter
{
public:
	void DrawQuad(const Vyn::SLoadingQuad& quad) override { quads.push_back(quad); }
	std::vector<Vyn::SLoadingQuad> quads;
};

class FakeMovie final : public Vyn::ILoadingScreenMovie
{
public:
	bool Start(const std::string& name, bool fromMemory) override
	{
		started = name + (fromMemory ? " memory" : " file");
		return true;
	}
	void Stop() override { ++stops; }
	void DrawFrame() override { ++frames; }
	std::string started;
	int stops = 0;
	int frames = 0;
};

class FakeClock final : public Vyn::ILoadingScreenClock
{
public:
	uint32_t GetTickCount() override { return now; }
	uint32_t now = 0;
};

class FakeLanguage final : public Vyn::ILoadingScreenLanguage
{
public:
	std::string GetLanguageSuffix() override { return "_f"; }
};

// The game's data as the build made it, names lower-cased as the file system looks them up.
class GameDataFiles final : public Vyn::ITextureFiles
{
public:
	bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override
	{
		std::string lower = name;
		for (char& c : lower)
			c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
		const std::string path = std::string(ZUB_GAME_DATA) + "/" + lower;
		bytes.clear();
		std::ifstream in(path, std::ios::binary);
		if (!in)
			return false;
		bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		return true;
	}
};

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 720.0f;

// The screen over the recording device at 1280 x 720 with a 2D scale of 0.5 in y, with fakes; the movie is the
// null one unless `movie` is given.
struct LoadingRig
{
	explicit LoadingRig(Vyn::ILoadingScreenMovie* movie = nullptr, bool gameData = false)
	    : device(log, TestSupport::BackBuffer(1280, 720), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, TestSupport::ScreenCaps(1280, 720)),
	      screen({.core = core,
	              .values = values,
	              .frames = frames,
	              .textures = gameData ? static_cast<Vyn::ILoadingScreenTextures&>(dataImages) : images,
	              .painter = painter,
	              .movie = movie != nullptr ? *movie : nullMovie,
	              .clock = clock,
	              .language = language})
	{
		values.SetScreenSize(kWidth, kHeight);
		values.SetScreenScale(1.0f, 0.5f, 0.0f, 0.0f);
		images.sizes = {{"LoadingScreens/loadscrn", {64, 32}},
		                {"LoadingScreens/loadscrn_f", {64, 32}},
		                {"LoadingScreens/spinner", {40, 20}},
		                {"LoadingScreens/tip", {100, 50}}};
	}

	// A repaint at that time; true when it reached the device.
	bool RepaintAt(uint32_t time)
	{
		clock.now = time;
		const size_t before = Count(DeviceCall::Present);
		screen.Repaint();
		return Count(DeviceCall::Present) > before;
	}

	size_t Count(DeviceCall call) const { return device.GetEvents(call).size(); }

	Host::VideoLog log;
	IgnoreMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary noEffects;
	Vyn::CRenderValues values{noEffects};
	Vyn::CRenderCore core;
	FakeFrames frames;
	FakeImages images{device};
	GameDataFiles files;
	Vyn::CLoadingScreenImages dataImages{device, files};
	KeptQuads painter;
	Vyn::CNullLoadingScreenMovie nullMovie;
	FakeClock clock;
	FakeLanguage language;
	Vyn::CLoadingScreen screen;
};

bool IsScreenQuad(const Vyn::SLoadingQuad& quad)
{
	const float expected[4][2] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
	for (int i = 0; i < 4; ++i)
	{
		if (quad.corners[i][0] != expected[i][0] || quad.corners[i][1] != expected[i][1])
			return false;
	}
	return true;
}

TEST(LoadingScreen, EachShowDrawsItsScreen)
{
	struct Case
	{
		const char* name;
		const char* shown;
		uint32_t flags;
		Vyn::ELoadingMode mode;
		const char* image; // the image asked for ("" none)
		bool textured;     // the screen quad shows the image, else opaque black
	};
	const Case cases[] = {
	    {"black (the start-up's flags)", "loadscrn", 6, Vyn::ELoadingMode::Black, "", false},
	    {"image", "loadscrn", 0, Vyn::ELoadingMode::Image, "LoadingScreens/loadscrn", true},
	    {"localized image", "loadscrn", 4, Vyn::ELoadingMode::Image, "LoadingScreens/loadscrn_f", true},
	    {"missing image shows black", "nothing", 0, Vyn::ELoadingMode::Image, "LoadingScreens/nothing", false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		LoadingRig rig;
		rig.screen.Show(c.shown, c.flags);
		EXPECT_TRUE(rig.frames.up);
		EXPECT_TRUE(rig.screen.IsShown());
		EXPECT_EQ(rig.screen.GetMode(), c.mode);
		if (c.image[0] != '\0')
			EXPECT_EQ(rig.images.asked, std::vector<std::string>{c.image});
		else
			EXPECT_TRUE(rig.images.asked.empty());

		ASSERT_TRUE(rig.RepaintAt(1000));
		ASSERT_EQ(rig.painter.quads.size(), 1u);
		const Vyn::SLoadingQuad& quad = rig.painter.quads[0];
		EXPECT_TRUE(IsScreenQuad(quad));
		EXPECT_EQ(static_cast<bool>(quad.texture), c.textured);
		EXPECT_EQ(quad.colour, c.textured ? 0xffffffffu : 0xff000000u);
		// One scene of its own, presented, the stages left unbound.
		EXPECT_EQ(rig.Count(DeviceCall::BeginScene), 1u);
		EXPECT_EQ(rig.Count(DeviceCall::EndScene), 1u);
		EXPECT_FALSE(rig.device.GetTexture(0));
	}
}

// The interval is measured from the last redraw; a black show keeps the last draw time, any other show restarts
// it.
TEST(LoadingScreen, RepaintsAtMostOnceEvery30Milliseconds)
{
	struct Case
	{
		const char* name;
		uint32_t flags;
		uint32_t showAt;
		std::vector<std::pair<uint32_t, bool>> repaints; // time, drawn
	};
	const Case cases[] = {
	    {"black", 6, 500, {{500, true}, {520, false}, {529, false}, {530, true}, {559, false}, {600, true}}},
	    {"image restarts the interval", 0, 500, {{500, false}, {529, false}, {530, true}, {550, false}}},
	    {"across the clock's wrap", 6, 0, {{0xfffffff0u, true}, {5, false}, {14, true}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		LoadingRig rig;
		rig.clock.now = c.showAt;
		rig.screen.Show("loadscrn", c.flags);
		for (const auto& [time, drawn] : c.repaints)
			EXPECT_EQ(rig.RepaintAt(time), drawn) << "at " << time;
	}
}

TEST(LoadingScreen, HideStopsTheRepaintsAndLowersTheFlag)
{
	LoadingRig rig;
	rig.screen.Hide();
	EXPECT_EQ(rig.frames.finishes, 0) << "nothing to hide";

	rig.screen.Show("loadscrn", 6);
	ASSERT_TRUE(rig.screen.SetIcon(0, 0, "spinner"));
	ASSERT_TRUE(rig.RepaintAt(100));
	rig.screen.Hide();
	EXPECT_FALSE(rig.frames.up);
	EXPECT_FALSE(rig.screen.IsShown());
	EXPECT_EQ(rig.frames.finishes, 1);
	EXPECT_EQ(rig.screen.GetMode(), Vyn::ELoadingMode::None);
	EXPECT_FALSE(rig.RepaintAt(200));
	rig.clock.now = 300;
	rig.screen.RepaintIfShown();
	EXPECT_EQ(rig.Count(DeviceCall::Present), 1u);

	// A new show starts from nothing: the icon went with the hide.
	rig.screen.Show("loadscrn", 6);
	ASSERT_TRUE(rig.RepaintAt(400));
	EXPECT_EQ(rig.painter.quads.size(), 3u) << "black and icon, then black alone";
}

// The icon turns by 0.175 radians about its centre on every redraw, and only on redraws.
TEST(LoadingScreen, TheIconTurnsOnEveryRedraw)
{
	LoadingRig rig;
	rig.screen.Show("loadscrn", 6);
	ASSERT_TRUE(rig.screen.SetIcon(640, 100, "spinner"));
	// x in 1/1280 of the screen width; y and the size through the 2D scale (0.5 in y).
	const Vyn::SLoadingQuad start = rig.screen.GetIconQuad();
	EXPECT_FLOAT_EQ(start.corners[0][0], 640.0f);
	EXPECT_FLOAT_EQ(start.corners[0][1], 50.0f);
	EXPECT_FLOAT_EQ(start.corners[2][0], 660.0f);
	EXPECT_FLOAT_EQ(start.corners[2][1], 60.0f);
	const float centre[2] = {650.0f, 55.0f};

	uint32_t time = 1000;
	for (int i = 0; i < 10; ++i, time += 30)
	{
		ASSERT_TRUE(rig.RepaintAt(time));
		EXPECT_FALSE(rig.RepaintAt(time + 10));
	}
	const Vyn::SLoadingQuad turned = rig.screen.GetIconQuad();
	for (int i = 0; i < 4; ++i)
	{
		const float before = std::atan2(start.corners[i][1] - centre[1], start.corners[i][0] - centre[0]);
		const float after = std::atan2(turned.corners[i][1] - centre[1], turned.corners[i][0] - centre[0]);
		EXPECT_NEAR(std::remainder(after - before, 2.0f * static_cast<float>(M_PI)), 1.75f, 1e-4f) << "corner " << i;
		EXPECT_NEAR(std::hypot(turned.corners[i][0] - centre[0], turned.corners[i][1] - centre[1]),
		            std::hypot(start.corners[i][0] - centre[0], start.corners[i][1] - centre[1]), 1e-3f);
	}
	// Drawn over the screen quad, after it.
	ASSERT_EQ(rig.painter.quads.size(), 20u);
	EXPECT_TRUE(IsScreenQuad(rig.painter.quads[18]));
	EXPECT_TRUE(rig.painter.quads[19].texture);
}

// While it is shown, the screen is the device's interim picture at the redraw interval: its quads as a redraw draws
// them, the icon turned once more (a redraw); none while a movie plays, and none once hidden, when the device has no
// picture left.
TEST(LoadingScreen, WhileShownItIsTheDevicesInterimPicture)
{
	LoadingRig rig;
	std::array<Host::InterimQuad, 4> quads{};
	EXPECT_EQ(rig.device.GetInterimPicture(), nullptr);
	EXPECT_EQ(rig.screen.InterimQuads(quads), 0u) << "hidden";
	rig.screen.Show("loadscrn", 0);
	ASSERT_TRUE(rig.screen.SetIcon(640, 100, "spinner"));
	EXPECT_EQ(rig.device.GetInterimPicture(), &rig.screen);
	EXPECT_EQ(rig.device.GetInterimInterval(), Vyn::kLoadingRepaintMs);

	const Vyn::SLoadingQuad before = rig.screen.GetIconQuad();
	ASSERT_EQ(rig.screen.InterimQuads(quads), 2u);
	EXPECT_EQ(rig.screen.GetRedrawCount(), 1u);
	const Vyn::SLoadingQuad turned = rig.screen.GetIconQuad();
	EXPECT_NE(turned.corners[0][0], before.corners[0][0]) << "the icon turned";
	Vyn::SLoadingQuad background;
	std::memcpy(background.corners, quads[0].corners, sizeof background.corners);
	EXPECT_TRUE(IsScreenQuad(background));
	EXPECT_TRUE(quads[0].texture);
	EXPECT_EQ(quads[0].colour, 0xffffffffu);
	EXPECT_EQ(quads[1].texture, turned.texture);
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(quads[1].corners[i][0], turned.corners[i][0]) << "corner " << i;
	// Room for one quad: the screen's first.
	ASSERT_EQ(rig.screen.InterimQuads(std::span(quads).first(1)), 1u);
	EXPECT_TRUE(quads[0].texture);

	rig.screen.Hide();
	EXPECT_EQ(rig.device.GetInterimPicture(), nullptr);
	EXPECT_EQ(rig.screen.InterimQuads(quads), 0u);

	FakeMovie movie;
	LoadingRig movieRig(&movie);
	movieRig.screen.Show("logo", Vyn::kLoadingMovie);
	ASSERT_EQ(movieRig.screen.GetMode(), Vyn::ELoadingMode::Movie);
	EXPECT_EQ(movieRig.screen.InterimQuads(quads), 0u) << "a movie draws itself";
}

TEST(LoadingScreen, TheOverlayKeepsItsPlaceAndSize)
{
	LoadingRig rig;
	rig.screen.Show("loadscrn", 6);
	ASSERT_TRUE(rig.screen.SetOverlay(10, 20, "tip"));
	EXPECT_FALSE(rig.screen.SetIcon(0, 0, "absent"));
	ASSERT_TRUE(rig.RepaintAt(100));
	ASSERT_TRUE(rig.RepaintAt(200));
	ASSERT_EQ(rig.painter.quads.size(), 4u) << "no icon without its image";
	const Vyn::SLoadingQuad& overlay = rig.painter.quads[3];
	EXPECT_EQ(overlay.corners[0][0], 10.0f);
	EXPECT_EQ(overlay.corners[0][1], 20.0f);
	EXPECT_EQ(overlay.corners[2][0], 110.0f);
	EXPECT_EQ(overlay.corners[2][1], 70.0f);
}

TEST(LoadingScreen, FreezeOnlyRaisesTheFlag)
{
	LoadingRig rig;
	rig.screen.Show("loadscrn", 0);
	rig.frames.up = false;
	rig.screen.Show("other", Vyn::kLoadingFreeze);
	EXPECT_TRUE(rig.frames.up);
	EXPECT_EQ(rig.screen.GetMode(), Vyn::ELoadingMode::Image);
	EXPECT_EQ(rig.images.asked.size(), 1u);

	LoadingRig fresh;
	fresh.screen.Show("loadscrn", Vyn::kLoadingFreeze);
	EXPECT_TRUE(fresh.frames.up);
	EXPECT_EQ(fresh.screen.GetMode(), Vyn::ELoadingMode::None);
	EXPECT_FALSE(fresh.RepaintAt(100)) << "a shown screen without a mode draws nothing";
}

// Free lets go of the images but keeps the screen up; an image freed is not drawn again, even when a later show
// brings the screen back.
TEST(LoadingScreen, FreeKeepsTheScreenUpWithoutItsImages)
{
	LoadingRig rig;
	rig.screen.Show("loadscrn", 0);
	ASSERT_TRUE(rig.screen.SetIcon(0, 0, "spinner"));
	rig.screen.Free();
	EXPECT_TRUE(rig.frames.up);
	EXPECT_TRUE(rig.screen.IsShown());
	EXPECT_EQ(rig.screen.GetMode(), Vyn::ELoadingMode::None);
	EXPECT_FALSE(rig.RepaintAt(100));

	rig.screen.Show("loadscrn", 6);
	ASSERT_TRUE(rig.RepaintAt(200));
	ASSERT_EQ(rig.painter.quads.size(), 1u) << "the freed icon stays undrawn";
	EXPECT_FALSE(rig.painter.quads[0].texture);
}

TEST(LoadingScreen, MoviesPlayInTheMovieSlot)
{
	struct Case
	{
		uint32_t flags;
		const char* started;
	};
	const Case cases[] = {{0x8, "intro file"}, {0x10, "intro memory"}, {0x20, "intro file"}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.flags);
		FakeMovie movie;
		LoadingRig rig(&movie);
		rig.screen.Show("intro", c.flags);
		EXPECT_EQ(rig.screen.GetMode(), Vyn::ELoadingMode::Movie);
		EXPECT_EQ(movie.started, c.started);
		ASSERT_TRUE(rig.RepaintAt(100));
		EXPECT_EQ(movie.frames, 1);
		EXPECT_TRUE(rig.painter.quads.empty()) << "only the movie's frame";
		rig.screen.Hide();
		EXPECT_EQ(movie.stops, 1);
	}
}

// Movies are not built: the request says so once and the screen shows black.
TEST(LoadingScreen, AMovieThatIsNotBuiltShowsBlack)
{
	LogTest::CLogCapture capture;
	LoadingRig rig;
	rig.screen.Show("intro", Vyn::kLoadingMovie);
	rig.screen.Show("intro", Vyn::kLoadingMovie);
	EXPECT_EQ(rig.screen.GetMode(), Vyn::ELoadingMode::Movie);
	ASSERT_TRUE(rig.RepaintAt(100));
	ASSERT_EQ(rig.painter.quads.size(), 1u);
	EXPECT_TRUE(IsScreenQuad(rig.painter.quads[0]));
	EXPECT_EQ(rig.painter.quads[0].colour, 0xff000000u);
	const std::string said = capture.Text();
	const std::string line = "loading-screen movie: not built in this version";
	ASSERT_NE(said.find(line), std::string::npos) << said;
	EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << "said once";
}

// Our loading image (under each language's suffix) and spinner, as the build made them, load by their names.
TEST(LoadingScreen, OurImageAndSpinnerLoadFromTheGameData)
{
	for (const uint32_t flags : {0u, Vyn::kLoadingLocalized})
	{
		SCOPED_TRACE(flags);
		LoadingRig rig(nullptr, true);
		rig.screen.Show("loadscrn", flags);
		ASSERT_TRUE(rig.screen.SetIcon(0, 0, "spinner"));
		ASSERT_TRUE(rig.RepaintAt(100));
		ASSERT_EQ(rig.painter.quads.size(), 2u);
		EXPECT_TRUE(rig.painter.quads[0].texture) << "the image, not black";
		EXPECT_EQ(rig.painter.quads[0].colour, 0xffffffffu);
		// The spinner is 64 x 64, its size through the 2D scale (0.5 in y) before its turn.
		const Vyn::SLoadingQuad& icon = rig.painter.quads[1];
		EXPECT_NEAR(std::hypot(icon.corners[2][0] - icon.corners[0][0], icon.corners[2][1] - icon.corners[0][1]),
		            std::hypot(32.0f, 32.0f), 1e-3f);
	}
}

// An image that cannot be shown is refused with the reason: the file that is missing, or the fault in its image.
TEST(LoadingScreen, ARefusedImageIsNamedWithItsReason)
{
	class CutFiles final : public Vyn::ITextureFiles
	{
	public:
		bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override
		{
			bytes.clear();
			const std::string wanted = name;
			if (wanted.find("missing") != std::string::npos || !whole.ReadWhole(name, bytes))
				return false;
			bytes.resize(std::min(bytes.size(), keep));
			return true;
		}
		GameDataFiles whole;
		size_t keep = 0;
	};
	struct Case
	{
		const char* shown;
		size_t keep; // the bytes of our image that are kept
		const char* reason;
	};
	const Case cases[] = {
	    {"missing", 0, "the file 'images/LoadingScreens/missing.img.xen' is missing or cannot be read"},
	    {"loadscrn", 6, "cut short"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.shown);
		LogTest::CLogCapture capture;
		Host::VideoLog log;
		IgnoreMessages messages;
		Host::RecordingGraphicsDevice device(log, TestSupport::BackBuffer(64, 64), messages);
		CutFiles files;
		files.keep = c.keep;
		Vyn::CLoadingScreenImages images(device, files);
		EXPECT_EQ(images.Load(std::string("LoadingScreens/") + c.shown), nullptr);
		const std::string said = capture.Text();
		EXPECT_NE(said.find(std::string("the image \"LoadingScreens/") + c.shown + "\" is refused: "),
		          std::string::npos)
		    << said;
		EXPECT_NE(said.find(c.reason), std::string::npos) << said;
	}
}

// The painter clears where a clear makes the same picture as its quad (an opaque, untextured quad over the whole
// viewport: the black screen of the engine's start, which then compiles no program in the driver) and draws every
// other quad; a clear that reached past the quad, or a translucent quad cleared, would show the wrong picture.
TEST(LoadingScreenPainter, ClearsOnlyWhereTheQuadCoversTheViewportOpaquely)
{
	struct Case
	{
		const char* name;
		float left, top, right, bottom;
		uint32_t colour;
		bool textured;
		bool cleared;
	};
	const Case cases[] = {
	    {"opaque black over the screen", 0.0f, 0.0f, 64.0f, 48.0f, 0xff000000u, false, true},
	    {"opaque colour reaching past the screen", -2.0f, -2.0f, 70.0f, 50.0f, 0xff203040u, false, true},
	    {"translucent black over the screen", 0.0f, 0.0f, 64.0f, 48.0f, 0xfe000000u, false, false},
	    {"textured over the screen", 0.0f, 0.0f, 64.0f, 48.0f, 0xffffffffu, true, false},
	    {"short of the right edge", 0.0f, 0.0f, 63.0f, 48.0f, 0xff000000u, false, false},
	    {"short of the bottom edge", 0.0f, 0.0f, 64.0f, 47.5f, 0xff000000u, false, false},
	    {"off the left edge", 1.0f, 0.0f, 64.0f, 48.0f, 0xff000000u, false, false},
	    {"off the top edge", 0.0f, 0.5f, 64.0f, 48.0f, 0xff000000u, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Host::VideoLog log;
		IgnoreMessages messages;
		Host::RecordingGraphicsDevice device(log, TestSupport::BackBuffer(64, 48), messages);
		const std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(device, 64, 48);
		Vyn::CLoadingScreenPainter painter(rig->core, rig->builtins);
		Vyn::CXboxTexture image(device, nullptr);
		ASSERT_TRUE(image.Create(16, 16, Host::kFormatA8R8G8B8));
		Vyn::SLoadingQuad quad;
		const float corners[4][2] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
		for (int i = 0; i < 4; ++i)
		{
			quad.corners[i][0] = corners[i][0];
			quad.corners[i][1] = corners[i][1];
		}
		quad.colour = c.colour;
		if (c.textured)
			quad.texture = image.GetDeviceTexture();
		device.BeginScene();
		device.ClearEvents();
		painter.DrawQuad(quad);
		device.EndScene();
		const std::vector<Host::DeviceEvent> clears = device.GetEvents(DeviceCall::Clear);
		ASSERT_EQ(clears.size(), c.cleared ? 1u : 0u);
		EXPECT_EQ(device.GetEvents(DeviceCall::DrawUP).size(), c.cleared ? 0u : 1u);
		if (c.cleared)
		{
			EXPECT_EQ(clears[0].words[0], Host::kClearTarget);
			EXPECT_EQ(clears[0].words[1], c.colour);
		}
	}
}

} // namespace LoadingScreenTests
