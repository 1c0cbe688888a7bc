// The ripple map: the splashes it takes and refuses, its area ahead of the camera, the whole-cell snapping and
// scrolling that keep ripples still in the world, the rain's drops and the waves spreading from a splash; and its
// draw side on the recording device: the texture on stage 12 and the area constants, bound before the scene lists
// of the viewport that asks for ripples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/ripple_map.h"
#include "render/core/ripple_map_draw.h"
#include "render/core/viewport.h"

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

// The wave step's pass constants for a target of 32 x 128 texels (unequal sides, so a swapped axis shows).
TEST(RippleMap, TheWaveKernelIsTheWavePassesConstants)
{
	const auto c = Vyn::RippleWaveConstants(32.0f, 128.0f);
	const auto expectVector = [](const Mth::Vector& v, const std::array<float, 4>& want, const char* what)
	{
		EXPECT_FLOAT_EQ(v.x, want[0]) << what;
		EXPECT_FLOAT_EQ(v.y, want[1]) << what;
		EXPECT_FLOAT_EQ(v.z, want[2]) << what;
		EXPECT_FLOAT_EQ(v.w, want[3]) << what;
	};
	expectVector(c[0], {1.0f / 32.0f, 1.0f / 128.0f, 32.0f, 128.0f}, "c1");
	expectVector(c[1], {0.01f, 0.01f, 0.01f, 1.0f / 256.0f}, "c2");
	// Each tap: its step in whole texels, its weight and its direction in the map plane.
	struct STap
	{
		int dx, dz;
		float weight, dirX, dirZ;
	};
	const STap taps[] = {
	    {0, 0, 0.0f, 0.0f, 0.0f},         {-1, 0, 1.0f, -1.0f, 0.0f},       {1, 0, 1.0f, 1.0f, 0.0f},
	    {0, -1, 1.0f, 0.0f, -1.0f},       {0, 1, 1.0f, 0.0f, 1.0f},         {-1, -1, 0.707f, -0.707f, -0.707f},
	    {1, -1, 0.707f, 0.707f, -0.707f}, {-1, 1, 0.707f, -0.707f, 0.707f}, {1, 1, 0.707f, 0.707f, 0.707f}};
	for (size_t i = 0; i < std::size(taps); ++i)
	{
		const STap& t = taps[i];
		const std::string what = "tap " + std::to_string(i);
		expectVector(c[Vyn::kRippleWaveTapsAt + i],
		             {static_cast<float>(t.dx) / 32.0f, static_cast<float>(t.dz) / 128.0f, 0.0f, t.weight},
		             what.c_str());
		expectVector(c[Vyn::kRippleWaveDirectionsAt + i], {t.dirX, t.dirZ, 0.0f, 0.0f}, what.c_str());
	}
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

// The draw side: a rig of the recording device, the render core, the node lists and the map's draw.
class NoMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

struct Material final : Vyn::IListMaterial
{
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return 0; }
	uint32_t GetFlags() const override { return 0; }
	bool IsTranslucent() const override { return false; }
	bool AcceptsPass(uint32_t) const override { return true; }
};

// Its draw marks the device's record with a depth bias of 1, so the order of the bind and the draw shows.
struct Mesh final : Vyn::IListMesh
{
	explicit Mesh(Host::IGraphicsDevice& device, uint32_t flags = 0) : device(device), flags(flags) {}
	uint32_t GetFlags() const override { return flags; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -5.0f, 1.0f}; }
	void Draw(Vyn::IListMaterial&, uint32_t) override { device.SetRenderState(Host::kRsDepthBias, 1); }
	Host::IGraphicsDevice& device;
	uint32_t flags;
};

struct Viewport final : Vyn::IListViewport
{
	explicit Viewport(uint32_t flags) : camera(screen), flags(flags) { camera.SetFarClip(100.0f); }
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return flags; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	Gfx::SScreenAngles screen;
	mutable Gfx::Camera camera;
	uint32_t flags;
};

Host::PresentParameters Parameters()
{
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 640;
	parameters.backBufferHeight = 480;
	return parameters;
}

struct DrawRig
{
	DrawRig()
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, Vyn::SDeviceCaps{}),
	      lists(core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4}, nullptr,
	            &ripples)
	{
	}

	// One frame of one viewport with one mesh, built, submitted and drawn; answers the device's record of the draw.
	std::vector<Host::DeviceEvent> DrawFrame(uint32_t viewportFlags)
	{
		Viewport viewport(viewportFlags);
		Mesh mesh(device);
		EXPECT_TRUE(lists.BeginViewport(viewport));
		lists.AddMesh(mesh, material);
		lists.Submit();
		device.ClearEvents();
		if (lists.TakeSubmitted())
			lists.Render();
		lists.ClearSubmitted();
		return device.GetEvents();
	}

	Host::VideoLog log;
	NoMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CRenderCore core;
	CRippleMap map;
	Vyn::CRippleMapDraw ripples{core, map};
	Vyn::CNodeListManager lists;
	Material material;
};

bool IsRippleBind(const Host::DeviceEvent& event)
{
	return event.call == Host::DeviceCall::SetTexture && event.words[0] == Vyn::kRippleMapStage && event.words[1] != 0;
}

TEST(RippleMapDraw, TheViewportThatAsksForRipplesDrawsItsScenesWithTheMapOnStage12)
{
	DrawRig rig;
	// Before the map's first step there is nothing to bind.
	std::vector<Host::DeviceEvent> events = rig.DrawFrame(Vyn::kViewportRippleMap);
	EXPECT_TRUE(std::none_of(events.begin(), events.end(), IsRippleBind));
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	// A viewport that does not ask for ripples draws without them.
	events = rig.DrawFrame(0);
	EXPECT_TRUE(std::none_of(events.begin(), events.end(), IsRippleBind));
	events = rig.DrawFrame(Vyn::kViewportRippleMap);
	const auto bind = std::find_if(events.begin(), events.end(), IsRippleBind);
	const auto drawn = std::find_if(events.begin(), events.end(),
	                                [](const Host::DeviceEvent& event)
	                                { return event.call == Host::DeviceCall::SetRenderState && event.words[1] == 1; });
	ASSERT_NE(bind, events.end());
	ASSERT_NE(drawn, events.end());
	EXPECT_LT(bind - events.begin(), drawn - events.begin()) << "the map is bound before the scene's meshes draw";
	EXPECT_EQ(rig.device.GetTexture(Vyn::kRippleMapStage), rig.ripples.GetTexture());
	// c132 and c133 reach both shader stages.
	for (const auto& [reg, expected] : {std::pair{Vyn::kRippleAreaConstant, rig.map.AreaConstant()},
	                                    std::pair{Vyn::kRippleOffsetConstant, rig.map.OffsetConstant()}})
	{
		std::array<float, 4> vertex{};
		std::array<float, 4> pixel{};
		ASSERT_TRUE(rig.device.GetVertexShaderConstantF(reg, vertex));
		ASSERT_TRUE(rig.device.GetPixelShaderConstantF(reg, pixel));
		EXPECT_EQ(vertex, expected) << reg;
		EXPECT_EQ(pixel, expected) << reg;
	}
}

TEST(RippleMapDraw, TheTextureHoldsTheMapAndIsRewrittenOnlyAfterAStep)
{
	DrawRig rig;
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	ASSERT_TRUE(rig.map.AddSplash({1.0f, 0.0f, -2.0f, 1.0f}, {}, 1.0f));
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	const auto locks = [&rig]
	{
		const std::vector<Host::DeviceEvent> events = rig.device.GetEvents();
		return std::count_if(events.begin(), events.end(),
		                     [](const Host::DeviceEvent& event)
		                     { return event.call == Host::DeviceCall::LockTexture; });
	};
	rig.device.ClearEvents();
	ASSERT_TRUE(rig.ripples.Bind());
	EXPECT_EQ(locks(), 1);
	const auto texels = static_cast<size_t>(Vyn::kRippleMapTexels * Vyn::kRippleMapTexels);
	std::vector<uint32_t> expected(texels);
	rig.map.WriteTexels(expected.data());
	const Host::LockedRect locked =
	    rig.device.LockRect(rig.ripples.GetTexture(), 0, Host::CubeFace::PositiveX, nullptr, Host::kLockReadOnly);
	ASSERT_NE(locked.bits, nullptr);
	std::vector<uint32_t> held(texels);
	for (size_t row = 0; row < static_cast<size_t>(Vyn::kRippleMapTexels); ++row)
		std::memcpy(held.data() + row * Vyn::kRippleMapTexels, locked.bits + row * locked.pitch,
		            Vyn::kRippleMapTexels * sizeof(uint32_t));
	rig.device.UnlockRect(rig.ripples.GetTexture(), 0, Host::CubeFace::PositiveX);
	EXPECT_EQ(held, expected);
	// No step since: bound again as it is. A step: written again.
	rig.device.ClearEvents();
	ASSERT_TRUE(rig.ripples.Bind());
	EXPECT_EQ(locks(), 0);
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	ASSERT_TRUE(rig.ripples.Bind());
	EXPECT_EQ(locks(), 1);
}

// The mesh flag that lists a mesh in list 8, where the instances asked for their ripples are.
constexpr uint32_t kRippleListMeshFlag = 0x4000000;

TEST(RippleMapDraw, InstanceMeshesStampedThisFrameReportTheirRipplesToTheNextBuild)
{
	constexpr uint32_t kFrameNumber = 7;
	struct Case
	{
		const char* name;
		Vyn::SRippleRecord record;
		bool instanceMesh;
		bool reported;
	};
	const Case cases[] = {
	    {"set and stamped this frame", {0x55, kFrameNumber}, true, true},
	    {"not set", {0, kFrameNumber}, true, false},
	    {"stamped in an earlier frame", {0x55, kFrameNumber - 1}, true, false},
	    {"a scene mesh's entry keeps none", {0x55, kFrameNumber}, false, false},
	};
	for (const Case& c : cases)
	{
		DrawRig rig;
		rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		rig.draw.frameNumber = kFrameNumber;
		Viewport viewport(Vyn::kViewportRippleMap);
		Mesh mesh(rig.device, kRippleListMeshFlag);
		Vyn::SEntryRipple ripple{&c.record, 0x1234, {1.0f, 2.0f, 3.0f}};
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		ASSERT_TRUE(rig.lists.AddMesh(mesh, rig.material, c.instanceMesh, &ripple)) << c.name;
		rig.lists.Submit();
		ASSERT_TRUE(rig.lists.TakeSubmitted());
		rig.lists.Render();
		const Vyn::SFeedbackSet* set = rig.lists.GetFeedbackSet();
		ASSERT_NE(set, nullptr);
		ASSERT_EQ(set->count, c.reported ? 1u : 0u) << c.name;
		if (!c.reported)
			continue;
		const Vyn::SFeedbackRecord& query = set->records[0];
		EXPECT_EQ(query.kind, Vyn::kFeedbackRippleQuery);
		EXPECT_EQ(query.argument, 0x1234u);
		EXPECT_EQ(query.data[0], 0x55u);
		float position[3] = {};
		std::memcpy(position, &query.data[1], sizeof(position));
		EXPECT_EQ(position[0], 1.0f);
		EXPECT_EQ(position[1], 2.0f);
		EXPECT_EQ(position[2], 3.0f);
		// The next build reads the query and carries it on into its own set.
		rig.lists.ClearSubmitted();
		rig.lists.Submit();
		ASSERT_NE(rig.lists.GetFeedbackSet(), nullptr);
		EXPECT_EQ(rig.lists.GetFeedbackSet()->count, 1u);
	}
}

} // namespace RippleMapTests
