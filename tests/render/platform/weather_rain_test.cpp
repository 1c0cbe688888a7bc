// The rain: its keys (the box clamped, the fall time derived, the drop count in whole rows), its count transitions
// (growing with the drawn count, shrinking by the spawn limit first, ending), the box ahead of the camera, and drops
// that never fall through a roof the height map covers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/weather_rain.h"

namespace WeatherRainTests
{

using namespace Crc::literals;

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

TEST(WeatherRain, TheBoxGoesAheadOfTheCamera)
{
	Vyn::CWeatherRain rain;
	rain.ComputeVolume({0.0f, 2.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f});
	EXPECT_EQ(rain.GetBoxMin(), Mth::Vector(-10.0f, -3.0f, -20.0f, 1.0f));
	EXPECT_EQ(rain.GetBoxMax(), Mth::Vector(10.0f, 7.0f, 0.0f, 1.0f));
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

TEST(WeatherRain, NeverFallsThroughARoof)
{
	Roof roof;
	Vyn::CWeatherRain rain(&roof);
	Script::CStruct params;
	params.AddFloat("time"_crc, 0.1f);
	params.AddInteger("number"_crc, 2048);
	params.AddVector("range"_crc, 16.0f, 10.0f, 16.0f);
	params.AddVector("velocity"_crc, 0.0f, -10.0f, 0.0f);
	rain.SetRainParams(params);
	// A camera at (0, 4, 0) looking down (its z axis up): the box is centred on it in x and z.
	Mth::Matrix camera;
	camera[1] = {0.0f, 0.0f, -1.0f, 0.0f};
	camera[2] = {0.0f, 1.0f, 0.0f, 0.0f};
	camera[3] = {0.0f, 4.0f, 0.0f, 1.0f};
	std::vector<uint8_t> vertices(Vyn::kRainCapacity * Vyn::kRainStreakBytes);
	const Mth::Vector wind{1.0f, 0.0f, 0.5f, 1.1f};
	uint32_t below = 0;
	uint32_t under = 0;
	for (int frame = 0; frame < 90; ++frame)
	{
		rain.BeginFrame();
		rain.Update(1.0f / 30.0f, wind);
		const uint32_t streaks = rain.BuildStreaks(camera, vertices.data(), Vyn::kRainCapacity);
		if (frame > 3)
			ASSERT_GT(streaks, 1000u);
		for (uint32_t i = 0; i < streaks; ++i)
		{
			float head[3];
			std::memcpy(head, vertices.data() + i * Vyn::kRainStreakBytes, sizeof head);
			const bool roofed = std::fabs(head[0]) < 4.0f && std::fabs(head[2]) < 4.0f;
			below += head[1] < 3.0f ? 1u : 0u;
			under += roofed && head[1] <= 3.0f ? 1u : 0u;
		}
	}
	EXPECT_EQ(under, 0u) << "no drop is drawn under the roof";
	EXPECT_GT(below, 0u) << "beside it the rain falls lower";
	EXPECT_EQ(roof.made, 1) << "a camera that does not move keeps its map";
}

} // namespace WeatherRainTests
