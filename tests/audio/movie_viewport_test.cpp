// Movies shown in a viewport of the scene, on the recording device: a slot started on a viewport becomes that
// viewport's draw item, and the node lists draw its frame after the viewport's passes into the viewport's rectangle;
// a stopped movie gives the item back and draws nothing; a start naming no viewport shows nothing.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/movie_display.h"
#include "audio/movie_player.h"
#include "core/crc.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/viewport.h"
#include "render_device_fixture.h"
#include "screen_rig.h"
#include "test_movie.h"

namespace MovieViewportTests
{

using namespace Crc::literals;
using Host::DeviceCall;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr uint32_t kViewportId = "bg_viewport"_crc;

class ViewportClock final : public Movie::IMovieClock
{
public:
	uint64_t GetTimeMs() override { return ms; }
	uint64_t ms = 0;
};

// A viewport whose begin sets the device viewport to its rectangle, as the program's viewports do.
class PlacedViewport final : public Vyn::CViewport
{
public:
	PlacedViewport(Host::IGraphicsDevice& device, const Vyn::SViewportRect& rect)
	    : Vyn::CViewport(rect, &m_camera), m_device(device)
	{
		m_camera.SetNearClip(1.0f);
		m_camera.SetFarClip(100.0f);
	}
	void BeginDraw(Gfx::Camera&) override
	{
		const Vyn::SViewportRect& rect = GetRect();
		Host::Viewport area = m_device.GetViewport();
		area.x = static_cast<uint32_t>(rect.x * kWidth);
		area.y = static_cast<uint32_t>(rect.y * kHeight);
		area.width = static_cast<uint32_t>(rect.w * kWidth);
		area.height = static_cast<uint32_t>(rect.h * kHeight);
		m_device.SetViewport(area);
	}

private:
	Host::IGraphicsDevice& m_device;
	Gfx::SScreenAngles m_screen;
	Gfx::Camera m_camera{m_screen};
};

class OneViewport final : public Movie::IMovieViewports
{
public:
	Vyn::CViewport* FindViewport(uint32_t id) override { return id == kViewportId ? viewport : nullptr; }
	Vyn::CViewport* viewport = nullptr;
};

class MovieInViewport : public ::testing::Test
{
protected:
	// The movie pump and service step of one frame, then the viewport drawn through the node lists: the device
	// viewport of each movie draw.
	std::vector<Host::DeviceEvent> Frame()
	{
		player.Update();
		player.Service();
		clock.ms += 100;
		EXPECT_TRUE(lists.BeginViewport(viewport));
		lists.Submit();
		device.ClearEvents();
		EXPECT_TRUE(lists.TakeSubmitted());
		device.BeginScene();
		lists.Render();
		device.EndScene();
		std::vector<Host::DeviceEvent> draws;
		Host::DeviceEvent area;
		for (const Host::DeviceEvent& event : device.GetEvents())
		{
			if (event.call == DeviceCall::SetViewport)
				area = event;
			else if (event.call == DeviceCall::DrawUP)
				draws.push_back(area);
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
	PlacedViewport viewport{device, {0.5f, 0.25f, 0.5f, 0.5f}};
	OneViewport viewports;
	ViewportClock clock;
	Movie::CMovieScreen screen{list2D, device, &viewports};
	Movie::CMoviePlayer player{Movie::SMovieServices{.clock = clock, .display = screen}};
	std::vector<uint8_t> movie = TestMovie::Make({.frames = 4, .width = 16, .height = 8});
};

TEST_F(MovieInViewport, DrawsIntoTheViewportUntilStopped)
{
	viewports.viewport = &viewport;
	screen.Attach(player);
	Movie::SStartParams params;
	params.useViewport = true;
	params.viewport = kViewportId;
	ASSERT_TRUE(player.StartFromMemory(movie.data(), movie.size(), 2, params));
	EXPECT_NE(viewport.GetDrawItem(), nullptr);

	std::vector<Host::DeviceEvent> draws;
	for (int frame = 0; frame < 4 && draws.empty(); ++frame)
		draws = Frame();
	ASSERT_EQ(draws.size(), 1u) << "one movie draw in the viewport";
	const uint32_t expected[4] = {32, 8, 32, 16};
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(draws[0].words[i], expected[i])
		    << "the draw covers the viewport's rectangle: " << Host::DescribeEvent(draws[0]);
	EXPECT_EQ(screen.GetSprite(2).hidden, 1) << "the slot's sprite stays out of the 2D list";

	player.KillMovie(2);
	EXPECT_TRUE(Frame().empty()) << "a stopped movie draws nothing";
	EXPECT_EQ(viewport.GetDrawItem(), nullptr) << "the viewport gives up the movie's item";
	EXPECT_EQ(player.GetSlot(2).state, Movie::SlotState::Idle);
}

TEST_F(MovieInViewport, AStartNamingNoViewportShowsNothing)
{
	screen.Attach(player);
	Movie::SStartParams params;
	params.useViewport = true;
	params.viewport = "no_such_viewport"_crc;
	LogTest::CLogCapture capture;
	ASSERT_TRUE(player.StartFromMemory(movie.data(), movie.size(), 0, params));
	EXPECT_TRUE(capture.Contains("there is no viewport")) << capture.Text();
	for (int frame = 0; frame < 4; ++frame)
		EXPECT_TRUE(Frame().empty());
	EXPECT_EQ(screen.GetDrawItem(0), nullptr);
}

} // namespace MovieViewportTests
