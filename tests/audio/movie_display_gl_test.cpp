// The movie screen on the OpenGL device, from the player to the pixels: a playing slot's sprite in the 2D list draws
// the slot's decoded frame through the movie effect over exactly the sprite's rectangle, a preloaded (hidden) slot
// draws nothing, and a released slot leaves the list. Skip where no OpenGL context can be made.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../host/gl_device_fixture.h"
#include "audio/movie_display.h"
#include "audio/movie_player.h"
#include "render/core/node_list.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"
#include "test_movie.h"

namespace MovieDisplayGlTests
{

using namespace GlDeviceFixture;

class ScreenClock final : public Movie::IMovieClock
{
public:
	uint64_t GetTimeMs() override { return ms; }
	uint64_t ms = 0;
};

class MovieScreenOnGl : public GlDevice
{
protected:
	void MakeScreen()
	{
		m_rig = TestSupport::MakeScreenRig(*m_device, kWidth, kHeight);
		m_nodeLists = std::make_unique<Vyn::CNodeListManager>(m_rig->core, Vyn::SNodeListSizes{});
		m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{
		    .core = m_rig->core, .values = m_rig->values, .builtins = m_rig->builtins, .nodeLists = *m_nodeLists});
		m_screen = std::make_unique<Movie::CMovieScreen>(*m_list, *m_device);
		m_player = std::make_unique<Movie::CMoviePlayer>(Movie::SMovieServices{.clock = m_clock, .display = *m_screen});
		m_screen->Attach(*m_player);
	}
	void TearDown() override
	{
		m_player.reset();
		m_screen.reset();
		m_list.reset();
		m_nodeLists.reset();
		m_rig.reset();
	}
	// The movie pump and service step of one frame, then the 2D list drawn over black.
	std::vector<Rgba> Frame()
	{
		m_player->Update();
		m_player->Service();
		m_clock.ms += 100;
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		m_list->BuildFrame();
		m_device->BeginScene();
		m_list->DrawFrame();
		m_device->EndScene();
		return ReadBackBuffer();
	}

	ScreenClock m_clock;
	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CNodeListManager> m_nodeLists;
	std::unique_ptr<VynXenon::CDraw2DList> m_list;
	std::unique_ptr<Movie::CMovieScreen> m_screen;
	std::unique_ptr<Movie::CMoviePlayer> m_player;
};

TEST_F(MovieScreenOnGl, APlayingSlotShowsItsFrameOverItsRectangle)
{
	MAKE_DEVICE();
	MakeScreen();
	// Grey luma with neutral chroma: every frame shows a grey whose level names the frame.
	const std::vector<uint8_t> bytes = TestMovie::Make({.frames = 4, .width = 16, .height = 8});
	Movie::SStartParams params;
	params.preload = true;
	ASSERT_TRUE(m_player->StartFromMemory(bytes.data(), bytes.size(), 1, params));
	m_player->SetMovieRect(1, 4.0f, 2.0f, 8.0f, 4.0f, 0.0f);
	Frame();
	const std::vector<Rgba> hidden = Frame();
	ExpectImage(
	    hidden, kWidth, [](uint32_t, uint32_t) { return kBlack; }, "a preloaded movie");

	m_player->StartPreLoadedMovie(1);
	const std::vector<Rgba> shown = Frame();
	const uint8_t luma = TestMovie::FrameLuma(1);
	const int grey = static_cast<int>(std::lround(std::clamp(1.164 * (luma - 16.0), 0.0, 255.0)));
	const Rgba frame{grey, grey, grey, 255};
	ASSERT_GT(grey, 0);
	// Near the grey: the codec may round luma by a step or two.
	int misses = 0;
	for (uint32_t y = 0; y < kHeight; ++y)
		for (uint32_t x = 0; x < kWidth; ++x)
		{
			const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
			const Rgba& got = shown[y * kWidth + x];
			if (!Near(got, inside ? frame : kBlack, 5) && misses++ < 4)
				ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Show(got);
		}

	// The same frame drawn on its own over the whole viewport, as the loading screen draws its movie.
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->BeginScene();
	EXPECT_TRUE(m_screen->DrawSlotFrame(1));
	EXPECT_FALSE(m_screen->DrawSlotFrame(2)); // an idle slot draws nothing
	m_device->EndScene();
	for (const Rgba& pixel : ReadBackBuffer())
		if (!Near(pixel, frame, 5))
		{
			ADD_FAILURE() << "the whole frame has " << Show(pixel);
			break;
		}

	m_player->KillMovie(1);
	Frame();
	const std::vector<Rgba> released = Frame();
	ExpectImage(
	    released, kWidth, [](uint32_t, uint32_t) { return kBlack; }, "a stopped movie");
	EXPECT_EQ(m_player->GetSlot(1).state, Movie::SlotState::Idle);
}

} // namespace MovieDisplayGlTests
