// The rain: its keys (the box clamped, the fall time derived, the drop count in whole rows), its count transitions
// (growing with the drawn count, shrinking by the spawn limit first, ending), the box ahead of the camera with its
// grid, and the height map of a roof handed to the renderer's update pass.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/core/viewport.h"
#include "render/weather/weather_rain.h"
#include "render/weather/weather_renderer.h"

namespace WeatherRainTests
{

using namespace Crc::literals;

// The flags the viewport property 0xb65eebb2 sets: the weather's viewport, with its occlusion.
constexpr uint32_t kRainViewport = Vyn::kViewportWeather | Vyn::kViewportOcclusion;

TEST(WeatherRain, ReadsItsKeys)
{
	Vyn::CWeatherRain rain;
	Script::CStruct params;
	params.AddVector("range"_crc, 150.0f, 8.0f, 30.0f);
	params.AddVector("velocity"_crc, 1.0f, -4.0f, 0.0f);
	params.AddPair("size"_crc, 0.1f, 0.5f);
	params.AddVector("Color"_crc, 0.5f, 0.6f, 0.7f);
	params.AddFloat(0x65c21703u, 0.25f);
	params.AddInteger("number"_crc, 1000);
	EXPECT_TRUE(rain.SetRainParams(params));
	const Vyn::SRainParams& r = rain.Params();
	EXPECT_EQ(r.range, Mth::Vector(100.0f, 8.0f, 30.0f, 1.0f)) << "x and z at most 100";
	EXPECT_EQ(r.halfRange, Mth::Vector(50.0f, 4.0f, 15.0f, 0.5f));
	EXPECT_FLOAT_EQ(r.fallTime, 2.0f) << "range y over the fall speed";
	EXPECT_FLOAT_EQ(r.length, 0.5f);
	EXPECT_EQ(r.colour, Mth::Vector(0.5f, 0.6f, 0.7f, 0.25f));
	EXPECT_TRUE(r.enabled) << "a count on a dry sky turns the rain on";
	EXPECT_EQ(rain.GetTargetCount(), 960) << "whole rows of 64";

	struct SCase
	{
		const char* what;
		void (*give)(Script::CStruct&);
		int32_t target;
		bool enabled;
	};
	const SCase cases[] = {
	    {"a negative count changes nothing", [](Script::CStruct& p) { p.AddInteger("number"_crc, -5); }, 960, true},
	    {"beyond the capacity", [](Script::CStruct& p) { p.AddInteger("number"_crc, 100000); }, Vyn::kRainCapacity,
	     true},
	    {"disable", [](Script::CStruct& p) { p.AddChecksum(0, "disable"_crc); }, 960, false},
	    {"reset", [](Script::CStruct& p) { p.AddChecksum(0, "reset"_crc); }, 0, true},
	};
	for (const SCase& c : cases)
	{
		Vyn::CWeatherRain copy;
		copy.SetRainParams(params);
		Script::CStruct more;
		c.give(more);
		copy.SetRainParams(more);
		EXPECT_EQ(copy.GetTargetCount(), c.target) << c.what;
		EXPECT_EQ(copy.Params().enabled, c.enabled) << c.what;
	}

	// A box of no size or from numbers that are not numbers still holds drops.
	Script::CStruct bad;
	bad.AddVector("range"_crc, 0.0f, -4.0f, std::nanf(""));
	rain.SetRainParams(bad);
	EXPECT_EQ(rain.Params().range, Mth::Vector(0.01f, 4.0f, 1.0f, 1.0f));
}

TEST(WeatherRain, CountsGrowAndShrinkOverTheirTime)
{
	Vyn::CWeatherRain rain;
	Script::CStruct params;
	params.AddFloat("time"_crc, 10.0f);
	params.AddInteger("number"_crc, 640);
	rain.SetRainParams(params); // fall time 1 s (10 units at 10 a second)
	const Mth::Vector still;
	const auto frame = [&rain, &still](float seconds)
	{
		rain.BeginFrame();
		rain.Update(seconds, still);
	};
	frame(5.0f);
	EXPECT_EQ(rain.GetCurrentCount(), 320);
	EXPECT_FLOAT_EQ(rain.GetDrawnCount(), 320.0f);
	rain.Update(5.0f, still);
	EXPECT_EQ(rain.GetCurrentCount(), 320) << "a second update in one frame moves no count";
	frame(5.0f);
	EXPECT_EQ(rain.GetCurrentCount(), 640);

	Script::CStruct stop;
	stop.AddInteger("number"_crc, 0);
	rain.SetRainParams(stop);
	// The spawn limit starts two fall times into its decline; the drawn count stays until time + fall time.
	frame(3.0f);
	EXPECT_FLOAT_EQ(rain.GetSpawnLimit(), 640.0f * 0.5f);
	EXPECT_FLOAT_EQ(rain.GetDrawnCount(), 640.0f);
	frame(7.0f);
	EXPECT_FLOAT_EQ(rain.GetSpawnLimit(), 0.0f);
	EXPECT_TRUE(rain.IsRaining()) << "drops in the air still fall";
	frame(1.5f);
	EXPECT_EQ(rain.GetCurrentCount(), 0);
	EXPECT_FALSE(rain.IsRaining());
	EXPECT_FALSE(rain.Params().enabled) << "the rain's switch goes off";
}

TEST(WeatherRain, TheBoxGoesAheadOfTheCameraOverItsGrid)
{
	Vyn::CWeatherRain rain;
	rain.ComputeVolume({0.0f, 2.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f});
	EXPECT_EQ(rain.GetBoxMin(), Mth::Vector(-10.0f, -3.0f, -20.0f, 1.0f));
	EXPECT_EQ(rain.GetBoxMax(), Mth::Vector(10.0f, 7.0f, 0.0f, 1.0f));
	// The grid origin is the box minimum snapped down to whole ranges (20, 10, 20); the wrap fraction its place in
	// its cell, so drops keep their world places as the box moves.
	EXPECT_EQ(rain.GetGridOrigin(), Mth::Vector(-20.0f, -10.0f, -20.0f, 0.0f));
	EXPECT_EQ(rain.GetWrapFraction(), Mth::Vector(0.5f, 0.7f, 0.0f, 1.0f));
	rain.ComputeVolume({33.0f, 2.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f});
	EXPECT_EQ(rain.GetGridOrigin(), Mth::Vector(20.0f, -10.0f, -20.0f, 0.0f));
	EXPECT_NEAR(rain.GetWrapFraction().x, 0.15f, 1e-6f);
}

// The movement in box units: the fall over the range, held to one box a frame.
TEST(WeatherRain, MovesInBoxUnits)
{
	struct SCase
	{
		float seconds;
		Mth::Vector wind;
		Mth::Vector movement;
	};
	const SCase cases[] = {
	    {0.5f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.5f, 0.0f, 0.0f}},
	    {0.1f, {20.0f, 0.0f, -40.0f, 0.0f}, {0.1f, -0.1f, -0.2f, 0.0f}},
	    {5.0f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}},
	};
	for (const SCase& c : cases)
	{
		Vyn::CWeatherRain rain;
		rain.SetDropCount(64);
		rain.Update(c.seconds, c.wind);
		EXPECT_NEAR(rain.GetMovement().x, c.movement.x, 1e-6f) << c.seconds;
		EXPECT_NEAR(rain.GetMovement().y, c.movement.y, 1e-6f) << c.seconds;
		EXPECT_NEAR(rain.GetMovement().z, c.movement.z, 1e-6f) << c.seconds;
		EXPECT_EQ(rain.GetMovement().w, 0.0f);
	}
}

// A roof at height 3 over x and z in [-4, 4]: the map of a single square.
struct Roof final : Vyn::IRainGeometry
{
	void RenderHeightMap(VynXenon::CHeightMap& map, const Mth::Vector& centre) override
	{
		++made;
		map.Begin(centre);
		map.AddTriangle({-4, 3, -4, 1}, {4, 3, -4, 1}, {4, 3, 4, 1});
		map.AddTriangle({-4, 3, -4, 1}, {4, 3, 4, 1}, {-4, 3, 4, 1});
		map.End();
	}
	int made = 0;
};

// The view of a camera over the roof: the map is made once for a camera that does not move, its area reaches the
// update pass, and the renderer's height texture holds the roof's height under it and no ground beside it. (The
// drops' fall against it is the update shader's, checked on the OpenGL device.)
TEST(WeatherRain, HandsTheRoofToTheUpdatePass)
{
	Roof roof;
	Vyn::CWeatherRain rain(&roof);
	Script::CStruct params;
	params.AddFloat("time"_crc, 0.1f);
	params.AddInteger("number"_crc, 2048);
	rain.SetRainParams(params);
	// A camera at (0, 4, 0) looking down (its z axis up): the box is centred on it in x and z.
	Mth::Matrix camera;
	camera[1] = {0.0f, 0.0f, -1.0f, 0.0f};
	camera[2] = {0.0f, 1.0f, 0.0f, 0.0f};
	camera[3] = {0.0f, 4.0f, 0.0f, 1.0f};
	Vyn::SRainView view;
	for (int frame = 0; frame < 5; ++frame)
	{
		rain.BeginFrame();
		rain.Update(1.0f / 30.0f, {});
		rain.MakeView(camera, kRainViewport, view);
	}
	EXPECT_EQ(roof.made, 1) << "a camera that does not move keeps its map";
	EXPECT_EQ(rain.HeightMapGeneration(), 1u);
	EXPECT_TRUE(view.update);
	EXPECT_EQ(view.drawCount, 2048u);
	EXPECT_EQ(view.pixel[11], Mth::Vector(1.0f, 1.0f, 2048.0f, 2048.0f)) << "drawn count and spawn limit";
	EXPECT_FLOAT_EQ(view.heightArea.x, -50.0f);
	EXPECT_FLOAT_EQ(view.heightArea.z, 1.0f / 100.0f);

	RenderTestSupport::MadeDevice device;
	Host::RecordingGraphicsDevice& made = device.made.device;
	Vyn::CWeatherRenderer renderer(made);
	ASSERT_TRUE(renderer.CreateDeviceObjects());
	renderer.UploadHeightMap(rain.HeightMap(), rain.HeightMapGeneration());
	const Host::TextureHandle texture = renderer.HeightTexture();
	ASSERT_TRUE(texture);
	const Host::LockedRect locked = made.LockRect(texture, 0, Host::CubeFace::PositiveX, nullptr, Host::kLockReadOnly);
	ASSERT_NE(locked.bits, nullptr);
	const auto height = [&locked](float x, float z)
	{
		// 416 cells over 100 units from -50.
		const auto cell = [](float v) { return static_cast<size_t>((v + 50.0f) * 4.16f); };
		float value = 0.0f;
		std::memcpy(&value, locked.bits + cell(z) * locked.pitch + cell(x) * sizeof(float), sizeof value);
		return value;
	};
	EXPECT_FLOAT_EQ(height(0.0f, 0.0f), 3.0f);
	EXPECT_FLOAT_EQ(height(-3.5f, 3.5f), 3.0f);
	EXPECT_EQ(height(6.0f, 0.0f), VynXenon::kNoGround);
	made.UnlockRect(texture, 0, Host::CubeFace::PositiveX);
	// The same map is not uploaded again.
	made.ClearEvents();
	renderer.UploadHeightMap(rain.HeightMap(), rain.HeightMapGeneration());
	EXPECT_TRUE(made.GetEvents().empty());
}

// The engine's switches and the viewport's flags over five frames of a camera that does not move: the rain render
// switch off moves the drops but draws no streak and makes no height map; the reuse switch off makes the map again
// every frame. Only a viewport flagged for the weather moves the drops, and only one that also has the occlusion flag
// makes the map; any other draws them where they are.
TEST(WeatherRain, TheEnginesSwitchesAndTheViewportsFlags)
{
	struct Case
	{
		const char* what;
		bool configured;
		bool render;
		bool reuse;
		uint32_t flags;
		int made;
		uint32_t drawn;
		bool moved;
	};
	const Case cases[] = {
	    {"no configuration: both on", false, false, false, kRainViewport, 1, 2048, true},
	    {"both on", true, true, true, kRainViewport, 1, 2048, true},
	    {"reuse off", true, true, false, kRainViewport, 5, 2048, true},
	    {"render off", true, false, true, kRainViewport, 0, 0, true},
	    {"both off", true, false, false, kRainViewport, 0, 0, true},
	    {"a viewport not flagged", true, true, false, 0, 0, 2048, false},
	    {"only the occlusion flag", true, true, false, Vyn::kViewportOcclusion, 0, 2048, false},
	    {"the weather flag without occlusion", true, true, false, Vyn::kViewportWeather, 0, 2048, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Roof roof;
		Vyn::CWeatherRain rain(&roof);
		Vyn::SEngineConfiguration configuration;
		configuration.rainRender = c.render;
		configuration.heightMapReuse = c.reuse;
		if (c.configured)
			rain.SetConfiguration(&configuration);
		Script::CStruct params;
		params.AddFloat("time"_crc, 0.1f);
		params.AddInteger("number"_crc, 2048);
		rain.SetRainParams(params);
		Mth::Matrix camera;
		camera[3] = {0.0f, 4.0f, 0.0f, 1.0f};
		Vyn::SRainView view;
		for (int frame = 0; frame < 5; ++frame)
		{
			rain.BeginFrame();
			rain.Update(1.0f / 30.0f, {});
			rain.MakeView(camera, c.flags, view);
		}
		EXPECT_TRUE(rain.IsRaining());
		EXPECT_EQ(roof.made, c.made);
		EXPECT_EQ(rain.HeightMapGeneration(), static_cast<uint32_t>(c.made));
		EXPECT_EQ(view.drawCount, c.drawn);
		EXPECT_EQ(view.update, c.moved) << "the drops move";
	}
}

} // namespace WeatherRainTests
