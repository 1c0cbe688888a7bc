// The loading screen's movie on the recording device: a screen shown with a movie from memory plays a copy of the
// caller's image of the movie file (or, without one, the movie buffer that holds the movie of that name), and each
// redraw of the screen draws the movie's current frame, even after the caller has freed its image; a truncated
// image, or nothing to play, leaves the screen up and black without a crash.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/movie_display.h"
#include "audio/movie_loading_screen.h"
#include "audio/movie_player.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "render/core/node_list.h"
#include "render/platform/loading_screen.h"
#include "render/platform/texture.h"
#include "render_device_fixture.h"
#include "screen_rig.h"
#include "test_movie.h"

namespace MovieLoadingScreenTests
{

using Host::DeviceCall;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr int kBuffer = 2;
constexpr int kSlot = 3;

class LoadingClock final : public Movie::IMovieClock
{
public:
	uint64_t GetTimeMs() override { return ms; }
	uint64_t ms = 0;
};

// Every movie file reads as `bytes`.
class OneMovieFile final : public Movie::IMovieFiles
{
public:
	bool ReadWholeFile(const std::string&, std::vector<uint8_t>& out) override
	{
		out = bytes;
		return true;
	}
	void SetFileCachePaused(bool) override {}
	std::string GetInstallPath() override { return {}; }
	std::vector<uint8_t> bytes;
};

// The caller's image of the movie file.
class CallerImage final : public Movie::ILoadingMovieImage
{
public:
	std::span<const uint8_t> GetLoadingMovieImage() override { return bytes; }
	std::vector<uint8_t> bytes;
};

// The loading screen's frame controller, images, painter and clock; its quads are only counted, so every draw the
// device records in a redraw is the movie's.
class LoadingScreenMovieTest : public ::testing::Test,
                               public Vyn::ILoadingScreenFrames,
                               public Vyn::ILoadingScreenTextures,
                               public Vyn::ILoadingScreenPainter,
                               public Vyn::ILoadingScreenClock,
                               public Vyn::ILoadingScreenLanguage
{
protected:
	void SetLoadingScreenUp(bool) override {}
	void FinishRendering() override {}
	std::unique_ptr<Vyn::CTexture> Load(const std::string&) override { return nullptr; }
	void DrawQuad(const Vyn::SLoadingQuad&) override { ++quads; }
	uint32_t GetTickCount() override { return tickMs; }
	std::string GetLanguageSuffix() override { return ""; }

	// `frames` frames of the program while the screen is up: the player pumped and serviced, then the screen's
	// redraw 100 ms on. The movie draws of all the redraws.
	size_t RunFrames(int frames)
	{
		size_t draws = 0;
		for (int frame = 0; frame < frames; ++frame)
		{
			player.Update();
			player.Service();
			clock.ms += 100;
			tickMs += 100;
			device.ClearEvents();
			screen.Repaint();
			draws += device.GetEvents(DeviceCall::DrawUP).size();
		}
		return draws;
	}

	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device{log, TestSupport::BackBuffer(kWidth, kHeight), messages};
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(device, kWidth, kHeight);
	Vyn::CNodeListManager lists{rig->core,
	                            {.instanceEntries = 4, .meshEntries = 64, .generalNodes = 16, .extraKilobytes = 4}};
	VynXenon::CDraw2DList list2D{VynXenon::SDraw2DServices{
	    .core = rig->core, .values = rig->values, .builtins = rig->builtins, .nodeLists = lists}};
	LoadingClock clock;
	OneMovieFile files;
	Movie::CMovieScreen movieScreen{list2D, device};
	Movie::CMoviePlayer player{Movie::SMovieServices{.clock = clock, .display = movieScreen, .files = files}};
	CallerImage image;
	Movie::CLoadingScreenMovie movie{player, &movieScreen, kSlot, &image};
	uint32_t tickMs = 0;
	int quads = 0;
	Vyn::CLoadingScreen screen{{.core = rig->core,
	                            .values = rig->values,
	                            .frames = *this,
	                            .textures = *this,
	                            .painter = *this,
	                            .movie = movie,
	                            .clock = *this,
	                            .language = *this}};
};

TEST_F(LoadingScreenMovieTest, AMovieFromMemoryShowsItsFramesAndABadOneShowsBlack)
{
	const std::vector<uint8_t> good = TestMovie::Make({.frames = 4, .width = 16, .height = 8});
	const std::vector<uint8_t> truncated(good.begin(), good.begin() + 60);
	struct SCase
	{
		const char* name;
		std::vector<uint8_t> image;  // the caller's image of the movie file; empty: none
		std::vector<uint8_t> buffer; // the movie buffer's movie; empty: no buffer holds the movie
		bool started;
		bool shown;
	};
	const SCase cases[] = {
	    {"the caller's image", good, {}, true, true},
	    {"the caller's image before a buffer of that name", good, truncated, true, true},
	    {"a truncated image", truncated, {}, true, false},
	    {"no image: the buffer of that name", {}, good, true, true},
	    {"neither an image nor a buffer", {}, {}, false, false},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		LogTest::CLogCapture capture;
		quads = 0;
		movieScreen.Attach(player);
		image.bytes = test.image;
		if (!test.buffer.empty())
		{
			files.bytes = test.buffer;
			ASSERT_TRUE(player.AllocateMovieBuffer(kBuffer, 1 << 16));
			ASSERT_TRUE(player.LoadMovieIntoBuffer(kBuffer, "zub_loading"));
		}
		screen.Show("zub_loading", Vyn::kLoadingMovieMemory);
		ASSERT_TRUE(screen.IsShown());
		EXPECT_EQ(screen.GetMode(), Vyn::ELoadingMode::Movie);
		EXPECT_EQ(player.GetSlot(kSlot).state != Movie::SlotState::Idle, test.started);
		EXPECT_EQ(player.GetSlot(kSlot).memory != nullptr, test.started) << "played from memory";
		// The caller may free its image once the screen is shown: the movie plays from its own copy.
		image.bytes.clear();
		image.bytes.shrink_to_fit();

		const size_t draws = RunFrames(3);
		EXPECT_EQ(draws > 0, test.shown) << capture.Text();
		if (test.started)
		{
			EXPECT_EQ(quads, 0) << "a movie screen has no quad of its own";
		}
		EXPECT_TRUE(screen.IsShown()) << "a movie that cannot play leaves the screen up";
		if (!test.shown)
		{
			EXPECT_FALSE(capture.Text().empty()) << "the refusal is said";
		}

		screen.Hide();
		EXPECT_FALSE(screen.IsShown());
		if (!test.image.empty())
		{
			EXPECT_EQ(player.GetSlot(kSlot).memory, nullptr) << "hiding the screen closes the copy's movie at once";
		}
		player.Update();
		player.Service();
		EXPECT_EQ(player.GetSlot(kSlot).state, Movie::SlotState::Idle) << "hiding the screen stops its movie";
		player.FreeMovieBuffer(kBuffer);
	}
}

} // namespace MovieLoadingScreenTests
