// The ripple map: the splashes it takes and refuses, its area ahead of the camera and its whole-texel snapping, the
// rain's drops and the frame's splash quads, the wave pass's constants; and how the node lists run its passes: before
// the scene lists of the viewport that asks for ripples, only when that viewport lists water surfaces, then the
// instance meshes' ripple queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../list_fakes.h"
#include "core/timer.h"
#include "host/graphics_device.h"
#include "host/sys.h"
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

TEST(RippleMap, TheOriginMovesByTheWholeTexelsTheCornerCrosses)
{
	// 20 units over 64 texels: 0.3125 units a texel. The camera looks straight down, so the corner is 10 units
	// before it in x and z.
	struct SCase
	{
		float x, z;
		int32_t texelX, texelZ;
	};
	const SCase cases[] = {
	    {0.0f, 0.0f, -32, -32},
	    {0.3f, 0.0f, -32, -32}, // less than a texel: the origin stays
	    {2.5f, 0.0f, -24, -32}, // eight texels along x
	    {2.5f, -0.7f, -24, -35},
	};
	CRippleMap map;
	for (const SCase& c : cases)
	{
		map.Update({c.x, 2.0f, c.z, 1.0f}, kDown, kFrame);
		EXPECT_EQ(map.OriginTexel()[0], c.texelX) << c.x << ", " << c.z;
		EXPECT_EQ(map.OriginTexel()[1], c.texelZ) << c.x << ", " << c.z;
		EXPECT_FLOAT_EQ(map.AreaConstant()[0], static_cast<float>(c.texelX) * 0.3125f);
		EXPECT_FLOAT_EQ(map.AreaConstant()[1], static_cast<float>(c.texelZ) * 0.3125f);
		// The area itself keeps its place ahead of the camera, whatever texel its corner lies in.
		EXPECT_FLOAT_EQ(map.AreaConstant()[0] + map.OffsetConstant()[0], c.x - 10.0f);
		EXPECT_FLOAT_EQ(map.AreaConstant()[1] + map.OffsetConstant()[1], c.z - 10.0f);
	}
}

// A request's quad and a rain drop's: four corners around the place, at the area's base height, the strength in every
// byte of the colour.
TEST(RippleMap, TheFramesQuadsAreItsRequestsThenItsDrops)
{
	CRippleMap map;
	Vyn::SRippleSettings settings;
	settings.density = 0.5f;
	settings.dropSize = 0.4f;
	settings.intensity = 0.5f;
	map.Configure(settings);
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	// The passes drew the first step's drops.
	map.TakeQuads();
	ASSERT_TRUE(map.AddSplash({3.0f, 0.0f, -4.0f, 1.0f}, {}, 1.0f));
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, 0.1f);
	// One request and 0.5 x 400 x 0.1 = 20 drops.
	ASSERT_EQ(map.LastQuadCount(), 21);
	const std::vector<Vyn::SRippleVertex>& quads = map.Quads();
	ASSERT_EQ(quads.size(), 21 * Vyn::kRippleVerticesPerQuad);
	struct SCorner
	{
		float x, z, u, v;
	};
	const SCorner request[] = {{2.5f, -4.5f, 0, 0}, {3.5f, -4.5f, 1, 0}, {2.5f, -3.5f, 0, 1}, {3.5f, -3.5f, 1, 1}};
	for (size_t i = 0; i < std::size(request); ++i)
	{
		EXPECT_FLOAT_EQ(quads[i].x, request[i].x) << i;
		EXPECT_FLOAT_EQ(quads[i].z, request[i].z) << i;
		EXPECT_FLOAT_EQ(quads[i].y, map.BaseHeight()) << i;
		EXPECT_EQ(quads[i].w, 1.0f);
		EXPECT_EQ(quads[i].u, request[i].u) << i;
		EXPECT_EQ(quads[i].v, request[i].v) << i;
		EXPECT_EQ(quads[i].colour, 0xFFFFFFFFu) << i;
	}
	// A drop: 0.4 across, inside the area, half strength.
	const Vyn::SRippleVertex* drop = &quads[Vyn::kRippleVerticesPerQuad];
	EXPECT_FLOAT_EQ(drop[3].x - drop[0].x, 0.4f);
	EXPECT_FLOAT_EQ(drop[3].z - drop[0].z, 0.4f);
	EXPECT_GE(drop[0].x, -10.2f);
	EXPECT_LE(drop[3].x, 10.2f);
	EXPECT_EQ(drop[0].colour, 0x7F7F7F7Fu);
	// The requests were taken: the next step has the drops alone, after the quads the passes have not drawn yet.
	map.EndFrame();
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, 0.1f);
	EXPECT_EQ(map.LastQuadCount(), 20);
	EXPECT_EQ(map.Quads().size(), 41 * Vyn::kRippleVerticesPerQuad);
	EXPECT_EQ(map.PendingSteps(), 2u);
	// Steps that are not drawn fill the room and no more: 256 quads wait at most.
	settings.density = 100.0f;
	map.Configure(settings);
	for (int frame = 0; frame < 3; ++frame)
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, 0.1f);
	EXPECT_EQ(map.Quads().size(), Vyn::kMaxRippleSplashes * Vyn::kRippleVerticesPerQuad);
	EXPECT_EQ(map.LastQuadCount(), 0);
	map.TakeQuads();
	EXPECT_TRUE(map.Quads().empty());
	EXPECT_EQ(map.PendingSteps(), 0u);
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

// The draw side: a rig of the recording device, the render core, the node lists and passes that record when they run.
class NoMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

using Material = ListFakes::Material;
using Viewport = ListFakes::Viewport;

// Its draw marks the device's record with a depth bias of 1 (the pass flags in the second word), so the order of the
// passes and the scene's draws shows.
struct Mesh final : Vyn::IListMesh
{
	explicit Mesh(Host::IGraphicsDevice& device, uint32_t flags = 0) : device(device), flags(flags) {}
	uint32_t GetFlags() const override { return flags; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -5.0f, 1.0f}; }
	void Draw(Vyn::IListMaterial&, uint32_t passFlags) override
	{
		device.SetRenderState(Host::kRsDepthBias, 1);
		drawnWith.push_back(passFlags);
		std::array<float, 4> c1{};
		device.GetVertexShaderConstantF(Vyn::kDisturberStrengthConstant, c1);
		strengths.push_back(c1);
	}
	Host::IGraphicsDevice& device;
	uint32_t flags;
	std::vector<uint32_t> drawnWith;
	// Vertex constant c1 at each draw.
	std::vector<std::array<float, 4>> strengths;
};

// Passes that draw the water surfaces' list and the disturbers' lists as the real ones do, and mark the device's
// record with a stencil reference of 7 when they run.
struct Passes final : Vyn::IRippleMapPasses
{
	Passes(Host::IGraphicsDevice& device, const CRippleMap& map) : device(device), map(map) {}
	bool Update(Vyn::CNodeListManager& lists) override
	{
		++runs;
		device.SetRenderState(Host::kRsStencilRef, 7);
		lists.RenderPass(Vyn::kRippleSurfacePassFlags, Vyn::kRippleSurfaceList);
		for (const int list : Vyn::kRippleDisturberLists)
			lists.RenderPass(Vyn::kRippleDisturberPassFlags, list);
		return true;
	}
	const CRippleMap& GetMap() const override { return map; }
	Host::IGraphicsDevice& device;
	const CRippleMap& map;
	int runs = 0;
};

Host::PresentParameters Parameters()
{
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 640;
	parameters.backBufferHeight = 480;
	return parameters;
}

// The mesh flag that lists a mesh in list 7 (a water surface's: its effect's flag 0x400), and the one of list 8,
// where the instances asked for their ripples are.
constexpr uint32_t kWaterSurfaceMeshFlag = 0x2000000;
constexpr uint32_t kRippleListMeshFlag = 0x4000000;

struct DrawRig
{
	explicit DrawRig(uint32_t entries = 16)
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, Vyn::SDeviceCaps{}),
	      lists(core, {.instanceEntries = 4, .meshEntries = entries, .generalNodes = entries, .extraKilobytes = 4},
	            nullptr, &passes)
	{
		timer.InitTimer();
		lists.SetTimer(&timer);
		lists.SetConfiguration(&configuration);
	}

	// One frame of one viewport with its meshes, built, submitted and drawn; answers the device's record of the draw.
	std::vector<Host::DeviceEvent> DrawFrame(uint32_t viewportFlags, std::vector<Mesh*> meshes)
	{
		Viewport viewport(viewportFlags);
		EXPECT_TRUE(lists.BeginViewport(viewport));
		for (Mesh* mesh : meshes)
			lists.AddMesh(*mesh, material);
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
	Passes passes{device, map};
	Vyn::CNodeListManager lists;
	Material material;
	// The real clock the disturbers sway on (a count a microsecond), and the configuration they read.
	Host::ManualCounter counter{1'000'000};
	Sys::CFrameTimer timer{counter};
	Vyn::SEngineConfiguration configuration;
};

TEST(RippleMapDraw, TheViewportThatAsksForRipplesRunsThePassesBeforeItsScenesWhenItListsWater)
{
	struct SCase
	{
		const char* name;
		uint32_t viewportFlags;
		bool water;
		bool runs;
	};
	const SCase cases[] = {
	    {"asks and lists water", Vyn::kViewportRippleMap, true, true},
	    {"asks, no water", Vyn::kViewportRippleMap, false, false},
	    {"water, does not ask", 0, true, false},
	};
	for (const SCase& c : cases)
	{
		DrawRig rig;
		Mesh ground(rig.device);
		Mesh pool(rig.device, kWaterSurfaceMeshFlag);
		std::vector<Mesh*> meshes{&ground};
		if (c.water)
			meshes.push_back(&pool);
		const std::vector<Host::DeviceEvent> events = rig.DrawFrame(c.viewportFlags, meshes);
		EXPECT_EQ(rig.passes.runs, c.runs ? 1 : 0) << c.name;
		if (!c.runs)
			continue;
		const auto run = std::find_if(events.begin(), events.end(),
		                              [](const Host::DeviceEvent& event) {
			                              return event.call == Host::DeviceCall::SetRenderState && event.words[1] == 7;
		                              });
		ASSERT_NE(run, events.end());
		// The water surface is drawn by the passes' mask (list 7) before the scene draws it with the viewport's.
		ASSERT_EQ(pool.drawnWith.size(), 2u) << c.name;
		EXPECT_EQ(pool.drawnWith[0], Vyn::kRippleSurfacePassFlags);
		EXPECT_EQ(pool.drawnWith[1], Vyn::kPassNone);
		ASSERT_EQ(ground.drawnWith.size(), 1u) << "the ground is no water surface";
		EXPECT_EQ(ground.drawnWith[0], Vyn::kPassNone);
	}
}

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
		Mesh pool(rig.device, kWaterSurfaceMeshFlag);
		Vyn::SRippleRecord record = c.record;
		Vyn::SEntryRipple ripple{&record, 0x1234, {1.0f, 2.0f, 3.0f}};
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		ASSERT_TRUE(rig.lists.AddMesh(mesh, rig.material, c.instanceMesh, &ripple)) << c.name;
		ASSERT_TRUE(rig.lists.AddMesh(pool, rig.material));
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

// The disturbers (lists 8 and 9) and their strength in vertex c1: an instance mesh of list 8 as strongly as it moves
// (its value x the factor, held to the maximum) or, while the water flows, as it sways; a scene mesh of list 9 with
// list 9's sway, one of list 8 with the flow's sway while the water flows. A strength of 0 is not drawn; c1 is left
// alone where no strength is given.
constexpr uint32_t kSwayListMeshFlag = 0x8000000;

TEST(RippleMapDisturbers, EachDisturberDrawsWithItsStrengthInC1)
{
	constexpr float kUntouched = 9.0f;
	struct SCase
	{
		const char* name;
		bool instanceMesh;
		uint32_t meshFlag;
		float value;
		float flow;    // the water's flow: the sway strength
		uint32_t atMs; // the real clock
		bool drawn;
		float strength; // in all four of c1
	};
	// Sway at a quarter turn of 0.25 a second (1 s): (sin(pi / 2) + 1) / 2 x amplitude = the amplitude.
	const SCase cases[] = {
	    {"instance: value x factor", true, kRippleListMeshFlag, 1.5f, 0.0f, 0, true, 0.6f},
	    {"instance: held to the maximum", true, kRippleListMeshFlag, 5.0f, 0.0f, 0, true, 0.8f},
	    {"instance standing still: not drawn", true, kRippleListMeshFlag, 0.0f, 0.0f, 0, false, 0.0f},
	    {"instance while the water flows: its sway", true, kRippleListMeshFlag, 0.0f, 2.0f, 1000, true, 2.0f},
	    {"instance in list 9: none", true, kSwayListMeshFlag, 1.5f, 0.0f, 1000, true, kUntouched},
	    {"scene mesh in list 9: list 9's sway", false, kSwayListMeshFlag, 0.0f, 0.0f, 1000, true, 0.02f},
	    {"scene mesh in list 9 at a half turn", false, kSwayListMeshFlag, 0.0f, 0.0f, 2000, true, 0.01f},
	    {"scene mesh in list 8 while the water flows: its sway", false, kRippleListMeshFlag, 0.0f, 2.0f, 1000, true,
	     2.0f},
	    {"scene mesh in list 8, still water: none", false, kRippleListMeshFlag, 0.0f, 0.0f, 1000, true, kUntouched},
	};
	for (const SCase& c : cases)
	{
		DrawRig rig;
		rig.configuration.waterFlowLength = c.flow;
		rig.configuration.swayFrequency = 0.25f;
		rig.counter.Set(uint64_t{c.atMs} * 1000);
		rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		Viewport viewport(Vyn::kViewportRippleMap);
		Mesh disturber(rig.device, c.meshFlag);
		Mesh pool(rig.device, kWaterSurfaceMeshFlag);
		Vyn::SRippleRecord record;
		Vyn::SEntryRipple ripple{&record, 0, {}, c.value};
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		ASSERT_TRUE(rig.lists.AddMesh(disturber, rig.material, c.instanceMesh, &ripple)) << c.name;
		ASSERT_TRUE(rig.lists.AddMesh(pool, rig.material));
		rig.lists.Submit();
		ASSERT_TRUE(rig.lists.TakeSubmitted());
		const float untouched[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
		rig.device.SetVertexShaderConstantF(Vyn::kDisturberStrengthConstant, untouched);
		rig.lists.Render();
		const auto disturberDraws =
		    std::count(disturber.drawnWith.begin(), disturber.drawnWith.end(), Vyn::kRippleDisturberPassFlags);
		ASSERT_EQ(disturberDraws, c.drawn ? 1 : 0) << c.name;
		if (!c.drawn)
			continue;
		const size_t at = static_cast<size_t>(
		    std::find(disturber.drawnWith.begin(), disturber.drawnWith.end(), Vyn::kRippleDisturberPassFlags) -
		    disturber.drawnWith.begin());
		for (const float copy : disturber.strengths[at])
			EXPECT_NEAR(copy, c.strength, 1e-5f) << c.name;
	}
}

// Each instance mesh of list 8 that is drawn takes the frame's next query object, its draw between the query's
// begin and end, and its ripple record is stamped with the query and the frame; the ripple step then reports those
// (and only those) to the next build. A frame has 64 query objects: the meshes past them are drawn uncounted.
TEST(RippleMapDisturbers, InstanceMeshesAreCountedByTheFramesQueriesAndReportedToTheNextBuild)
{
	constexpr uint32_t kFrameNumber = 9;
	struct SCase
	{
		const char* name;
		std::vector<float> values; // one instance mesh each
		size_t counted;            // queries issued, one per mesh drawn while they last
		size_t reported;           // at most 47: the feedback set's records
	};
	const SCase cases[] = {
	    {"moving and still", {1.0f, 0.0f, 2.0f}, 2, 2},
	    {"sixty-five moving", std::vector<float>(65, 1.0f), 64, Vyn::kFeedbackRecordLimit},
	};
	for (const SCase& c : cases)
	{
		DrawRig rig(80);
		rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		rig.draw.frameNumber = kFrameNumber;
		Viewport viewport(Vyn::kViewportRippleMap);
		Mesh pool(rig.device, kWaterSurfaceMeshFlag);
		std::vector<Mesh> meshes;
		meshes.reserve(c.values.size());
		std::vector<Vyn::SRippleRecord> records(c.values.size());
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		for (size_t i = 0; i < c.values.size(); ++i)
		{
			meshes.emplace_back(rig.device, kRippleListMeshFlag);
			const Vyn::SEntryRipple ripple{
			    &records[i], static_cast<uint32_t>(0x100 + i), {float(i), 0.0f, 0.0f}, c.values[i]};
			ASSERT_TRUE(rig.lists.AddMesh(meshes.back(), rig.material, true, &ripple));
		}
		ASSERT_TRUE(rig.lists.AddMesh(pool, rig.material));
		rig.lists.Submit();
		ASSERT_TRUE(rig.lists.TakeSubmitted());
		rig.device.ClearEvents();
		rig.lists.Render();

		// Every draw of a moving mesh lies between a query's begin and its end, until the queries run out.
		const std::vector<Host::DeviceEvent> events = rig.device.GetEvents();
		size_t begun = 0;
		size_t drawsInQueries = 0;
		bool open = false;
		for (const Host::DeviceEvent& event : events)
		{
			if (event.call == Host::DeviceCall::BeginQuery)
			{
				EXPECT_FALSE(open) << c.name;
				open = true;
				++begun;
			}
			else if (event.call == Host::DeviceCall::EndQuery)
			{
				EXPECT_TRUE(open) << c.name;
				open = false;
			}
			else if (open && event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsDepthBias &&
			         event.words[1] == 1)
				++drawsInQueries;
		}
		EXPECT_EQ(begun, c.counted) << c.name;
		EXPECT_EQ(drawsInQueries, c.counted) << c.name;
		size_t stamped = 0;
		for (size_t i = 0; i < records.size(); ++i)
		{
			const bool moving = c.values[i] != 0.0f;
			const bool drawn =
			    std::count(meshes[i].drawnWith.begin(), meshes[i].drawnWith.end(), Vyn::kRippleDisturberPassFlags) == 1;
			EXPECT_EQ(drawn, moving) << c.name << " mesh " << i;
			if (records[i].value == 0)
				continue;
			++stamped;
			EXPECT_EQ(records[i].frameNumber, kFrameNumber) << c.name;
		}
		EXPECT_EQ(stamped, c.counted) << c.name;

		const Vyn::SFeedbackSet* set = rig.lists.GetFeedbackSet();
		ASSERT_NE(set, nullptr);
		ASSERT_EQ(set->count, c.reported) << c.name;
		for (uint32_t r = 0; r < set->count; ++r)
		{
			const Vyn::SFeedbackRecord& query = set->records[r];
			EXPECT_EQ(query.kind, Vyn::kFeedbackRippleQuery);
			const size_t mesh = query.argument - 0x100;
			ASSERT_LT(mesh, records.size()) << c.name;
			EXPECT_NE(c.values[mesh], 0.0f) << c.name << ": a still mesh is not reported";
			EXPECT_EQ(query.data[0], records[mesh].value) << c.name << ": the query that counted it";
		}
	}
}

} // namespace RippleMapTests
