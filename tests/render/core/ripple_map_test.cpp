// The ripple map: the splashes it takes and refuses, its area ahead of the camera, the whole-cell snapping and
// scrolling that keep ripples still in the world, the rain's drops and the waves spreading from a splash.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/core/ripple_map.h"

namespace RippleMapTests
{

using Vyn::CRippleMap;

const Mth::Vector kDown{0.0f, -1.0f, 0.0f, 0.0f};
constexpr float kFrame = 1.0f / 60.0f;

// The world position of the lowest cell (the deepest trough).
Mth::Vector Trough(const CRippleMap& map)
{
	const std::array<float, 4> area = map.AreaConstant();
	int32_t bestX = 0;
	int32_t bestZ = 0;
	for (int32_t z = 0; z < Vyn::kRippleMapTexels; ++z)
		for (int32_t x = 0; x < Vyn::kRippleMapTexels; ++x)
			if (map.HeightAt(x, z) < map.HeightAt(bestX, bestZ))
			{
				bestX = x;
				bestZ = z;
			}
	const float cell = area[2] / static_cast<float>(Vyn::kRippleMapTexels);
	return {area[0] + (static_cast<float>(bestX) + 0.5f) * cell, 0.0f,
	        area[1] + (static_cast<float>(bestZ) + 0.5f) * cell, 1.0f};
}

TEST(RippleMap, TakesSplashesInItsAreaUpToTheFramesLimit)
{
	CRippleMap map;
	// Before its first step the map has no area.
	EXPECT_FALSE(map.AddSplash({0.0f, 0.0f, 0.0f, 1.0f}, {}, 0.2f));
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	ASSERT_TRUE(map.IsValid());
	struct SCase
	{
		Mth::Vector at;
		bool taken;
	};
	// Looking straight down, the 20 x 20 area is centred on the camera.
	const SCase cases[] = {
	    {{0.0f, 0.0f, 0.0f, 1.0f}, true},    {{9.9f, 0.0f, -9.9f, 1.0f}, true}, {{10.5f, 0.0f, 0.0f, 1.0f}, false},
	    {{0.0f, 0.0f, -10.5f, 1.0f}, false}, {{0.0f, 50.0f, 0.0f, 1.0f}, true},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(map.AddSplash(c.at, {}, 0.2f), c.taken) << c.at.x << ", " << c.at.z;
	while (map.RequestCount() < static_cast<size_t>(Vyn::kMaxRippleSplashes))
		ASSERT_TRUE(map.AddSplash({1.0f, 0.0f, 1.0f, 1.0f}, {}, 0.2f));
	// The 257th of a frame is refused; the next frame takes splashes again.
	EXPECT_FALSE(map.AddSplash({1.0f, 0.0f, 1.0f, 1.0f}, {}, 0.2f));
	map.SetView({0.0f, 2.0f, 0.0f, 1.0f}, kDown);
	map.StepFrame(kFrame);
	EXPECT_EQ(map.LastQuadCount(), Vyn::kMaxRippleSplashes);
	EXPECT_EQ(map.RequestCount(), 0u);
	EXPECT_TRUE(map.AddSplash({1.0f, 0.0f, 1.0f, 1.0f}, {}, 0.2f));
	// A size that is not a number is held, not taken as it is.
	EXPECT_TRUE(map.AddSplash({1.0f, 0.0f, 1.0f, 1.0f}, {}, std::nanf("")));
}

TEST(RippleMap, ItsAreaLiesAheadOfTheCameraAndSnapsToWholeCells)
{
	struct SCase
	{
		Mth::Vector forward;
		float minX, minZ;
	};
	// Ahead along x and z by up to half the extent.
	const SCase cases[] = {
	    {kDown, -10.0f, -10.0f},
	    {{1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, -10.0f},
	    {{0.0f, 0.0f, -1.0f, 0.0f}, -10.0f, -20.0f},
	    {{0.5f, -0.5f, 0.5f, 0.0f}, -2.928f, -2.928f},
	};
	for (const SCase& c : cases)
	{
		CRippleMap map;
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, c.forward, kFrame);
		const std::array<float, 4> area = map.AreaConstant();
		const std::array<float, 4> offsets = map.OffsetConstant();
		EXPECT_NEAR(area[0] + offsets[0], c.minX, 1e-3f);
		EXPECT_NEAR(area[1] + offsets[1], c.minZ, 1e-3f);
		EXPECT_FLOAT_EQ(area[2], 20.0f);
	}
	CRippleMap map;
	map.Update({0.05f, 2.0f, 0.05f, 1.0f}, kDown, kFrame);
	const std::array<float, 4> before = map.AreaConstant();
	// Less than a cell (20 / 64 units): the origin stays.
	map.Update({0.15f, 2.0f, 0.1f, 1.0f}, kDown, kFrame);
	EXPECT_EQ(map.AreaConstant(), before);
	map.Update({1.0f, 2.0f, 0.1f, 1.0f}, kDown, kFrame);
	EXPECT_NE(map.AreaConstant()[0], before[0]);
}

TEST(RippleMap, RipplesStayPutInTheWorldAsTheCameraMoves)
{
	// Two maps take the same splash; one camera then moves eight cells to the side. Where both maps cover the water,
	// it is the same water (scrolled whole cells), or the moved map starts again when scrolling is off.
	for (const bool scrolling : {true, false})
	{
		Vyn::SRippleSettings settings;
		settings.scrolling = scrolling;
		CRippleMap still;
		CRippleMap moving;
		for (CRippleMap* map : {&still, &moving})
		{
			map->Configure(settings);
			map->Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
			ASSERT_TRUE(map->AddSplash({2.0f, 0.0f, 3.0f, 1.0f}, {}, 1.0f));
			map->Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
			map->EndFrame();
		}
		const Mth::Vector trough = Trough(still);
		EXPECT_NEAR(trough.x, 2.0f, 0.2f);
		EXPECT_NEAR(trough.z, 3.0f, 0.2f);
		still.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		moving.Update({2.5f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		EXPECT_NE(moving.AreaConstant()[0], still.AreaConstant()[0]);
		EXPECT_LT(still.HeightAtWorld(2.0f, 3.0f), -0.01f);
		for (float dx = -1.0f; dx <= 1.0f; dx += 0.25f)
			for (float dz = -1.0f; dz <= 1.0f; dz += 0.25f)
			{
				const float expected = scrolling ? still.HeightAtWorld(2.0f + dx, 3.0f + dz) : 0.0f;
				EXPECT_NEAR(moving.HeightAtWorld(2.0f + dx, 3.0f + dz), expected, 1e-6f) << dx << ", " << dz;
			}
	}
}

TEST(RippleMap, WavesSpreadOutFromASplashAndDieDown)
{
	CRippleMap map;
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	ASSERT_TRUE(map.AddSplash({0.0f, 0.0f, 0.0f, 1.0f}, {}, 0.5f));
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	map.EndFrame();
	const float ring = 2.0f; // units from the splash
	EXPECT_NEAR(map.HeightAtWorld(ring, 0.0f), 0.0f, 1e-6f);
	float peak = 0.0f;
	for (int frame = 0; frame < 30; ++frame)
	{
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		peak = std::max(peak, std::fabs(map.HeightAtWorld(ring, 0.0f)));
	}
	EXPECT_GT(peak, 1e-3f);
	// The normal leans where the water slopes; the texels carry it.
	std::vector<uint32_t> texels(static_cast<size_t>(Vyn::kRippleMapTexels * Vyn::kRippleMapTexels));
	map.WriteTexels(texels.data());
	for (int frame = 0; frame < 600; ++frame)
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	float rest = 0.0f;
	for (int32_t z = 0; z < Vyn::kRippleMapTexels; ++z)
		for (int32_t x = 0; x < Vyn::kRippleMapTexels; ++x)
			rest = std::max(rest, std::fabs(map.HeightAt(x, z)));
	EXPECT_LT(rest, peak);
	const Mth::Vector still = map.NormalAt(-5, -5);
	EXPECT_FLOAT_EQ(still.y, 1.0f);
}

TEST(RippleMap, RainDropsFollowTheDensityAndAFrameOfZeroTimeDoesNothing)
{
	struct SCase
	{
		float density;
		float seconds;
		int32_t quads;
	};
	// 20 x 20 units: density x 400 x seconds drops, at most 256 a frame.
	const SCase cases[] = {{0.0f, 0.1f, 0}, {0.5f, 0.1f, 20}, {10.0f, 1.0f, 256}};
	for (const SCase& c : cases)
	{
		CRippleMap map;
		Vyn::SRippleSettings settings;
		settings.density = c.density;
		map.Configure(settings);
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, c.seconds);
		EXPECT_EQ(map.LastQuadCount(), c.quads) << c.density;
	}
	CRippleMap map;
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, 0.0f);
	EXPECT_FALSE(map.IsValid());
	// No viewport asked for ripples this frame: no step.
	map.StepFrame(kFrame);
	EXPECT_FALSE(map.IsValid());
}

} // namespace RippleMapTests
