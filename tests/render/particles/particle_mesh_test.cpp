// The flexible particle mesh job's vertices for known systems: billboards over their life, texture cells, the
// velocity-aligned skips, crossed and V quads, fading trails; and the renderer on the recording device: one
// snapshot a system, drawn from the frame's vertex buffer with the blend of its description and its quick material
// or a frame's copy of the scene material it names; which passes draw it, its own blend states and its bloom mark.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../platform/prim_rig.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "core/job_queue.h"
#include "gel/scripting/values/struct.h"
#include "render/core/camera.h"
#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/ripple_map.h"
#include "render/core/viewport.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_mesh.h"
#include "render/particles/particle_quick_material.h"
#include "render/particles/particle_render.h"
#include "render/particles/particle_spline_manager.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/mesh.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"
#include "render/weather/weather_rain.h"
#include "render/weather/weather_renderer.h"

namespace ParticleMeshTests
{

using namespace Crc::literals;

struct SVertex
{
	float x, y, z, w;
	uint32_t colour;
	float u, v;
};
static_assert(sizeof(SVertex) == Vyn::kParticleVertexBytes);

// A spline of two knots, 2 m long, 10 m in front of the camera, emitting four particles a second that live 1 s.
Vyn::sSplineParticleParams ShortSpline()
{
	Vyn::sSplineParticleParams params;
	params.knotCount = 2;
	params.knots[0].point = params.knots[0].out = {0.0f, 0.0f, -10.0f, 1.0f};
	params.knots[1].point = params.knots[1].in = {0.0f, 2.0f, -10.0f, 1.0f};
	params.segments[0] = {1.0f, 1.0f};
	params.emitRate = 4.0f;
	params.lifetime = 1.0f;
	return params;
}

struct SSystem
{
	explicit SSystem(uint32_t shape, int32_t trailLength = 0) : system(1, 8, trailLength, world, random)
	{
		system.systemType = shape;
		system.SetStartSize(2.0f, 4.0f, 6.0f);
		system.SetEndSize(6.0f, 8.0f, 10.0f);
		system.space = Vyn::kSpaceWorld;
		system.lifeSet = true;
	}
	// One live particle at a position, with an age of its lifetime 2.
	Vyn::sFlexParticle& Add(const Mth::Vector& position, float age = 0.0f)
	{
		Vyn::sFlexParticle& particle = system.particles[system.live++];
		particle = {};
		particle.position = position;
		particle.age = age;
		particle.lifetime = 2.0f;
		particle.colour = 0xc8102030u;
		return particle;
	}
	std::vector<SVertex> Build(int32_t* quads = nullptr)
	{
		std::vector<SVertex> out(Vyn::MainVertexBytes(system) / sizeof(SVertex) + 1);
		std::vector<SVertex> trail(Vyn::TrailVertexBytes(system) / sizeof(SVertex) + 1);
		Vyn::SFlexMeshSnapshot snapshot;
		snapshot.system = &system;
		snapshot.main = reinterpret_cast<uint8_t*>(out.data());
		snapshot.trail = reinterpret_cast<uint8_t*>(trail.data());
		Vyn::SFlexMeshSnapshot* list[] = {&snapshot};
		Vyn::SubmitMeshJob(list, 1);
		if (quads != nullptr)
			*quads = snapshot.quads;
		if (system.systemType == Vyn::kShapeBillboardsAndTrails)
		{
			trail.resize(static_cast<size_t>(snapshot.quads) * 6);
			return trail;
		}
		out.resize(static_cast<size_t>(snapshot.quads) * 6);
		return out;
	}
	Vyn::CNullParticleWorld world;
	Mth::CRandom random;
	Vyn::CParticle system;
};

void ExpectCorner(const SVertex& v, float x, float y, float z, float u, float tv, const char* what)
{
	EXPECT_NEAR(v.x, x, 1e-5f) << what;
	EXPECT_NEAR(v.y, y, 1e-5f) << what;
	EXPECT_NEAR(v.z, z, 1e-5f) << what;
	EXPECT_FLOAT_EQ(v.u, u) << what;
	EXPECT_FLOAT_EQ(v.v, tv) << what;
}

// Camera-facing billboards with the identity view: right (1, 0, 0), up (0, 1, 0). Start size 2 x 4 at age 0, end
// size 6 x 8 at the lifetime.
TEST(ParticleMesh, BillboardsTakeTheirSizeFromTheirAge)
{
	struct Case
	{
		float age;
		float hw, hh;
	};
	for (const Case& c : {Case{0.0f, 1.0f, 2.0f}, Case{2.0f, 3.0f, 4.0f}, Case{1.0f, 2.0f, 3.0f}})
	{
		SSystem s(Vyn::kShapeBillboards);
		s.Add({1.0f, 2.0f, 3.0f}, c.age);
		int32_t quads = 0;
		const std::vector<SVertex> v = s.Build(&quads);
		ASSERT_EQ(quads, 1);
		ExpectCorner(v[0], 1 - c.hw, 2 - c.hh, 3, 1, 1, "m - W - H");
		ExpectCorner(v[1], 1 + c.hw, 2 - c.hh, 3, 0, 1, "m + W - H");
		ExpectCorner(v[2], 1 + c.hw, 2 + c.hh, 3, 0, 0, "m + W + H");
		ExpectCorner(v[3], 1 - c.hw, 2 - c.hh, 3, 1, 1, "m - W - H again");
		ExpectCorner(v[4], 1 + c.hw, 2 + c.hh, 3, 0, 0, "m + W + H again");
		ExpectCorner(v[5], 1 - c.hw, 2 + c.hh, 3, 1, 0, "m - W + H");
		for (const SVertex& vertex : v)
		{
			EXPECT_FLOAT_EQ(vertex.w, 2.0f * c.hw) << "w carries the full width";
			EXPECT_EQ(vertex.colour, 0xc8102030u);
		}
	}
}

TEST(ParticleMesh, TextureCellsFollowBirthAndAge)
{
	struct Case
	{
		uint32_t mode;
		int32_t framesPerSecond;
		uint32_t birth;
		float age;
		float uMin, vMin, uMax, vMax;
	};
	const Case cases[] = {
	    {Vyn::kUvAtlas, 0, 6, 0.25f, 0.0f, 0.5f, 0.5f, 1.0f},  // cell 6 & 3 = 2
	    {Vyn::kUvAtlas, 10, 6, 0.25f, 0.0f, 0.0f, 0.5f, 0.5f}, // cell (6 + 2) & 3 = 0
	    {Vyn::kUvHalvesLeftRight, 0, 3, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f},
	    {Vyn::kUvHalvesTopBottom, 0, 2, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
	    {0x794c35a4u, 10, 3, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f},
	};
	for (const Case& c : cases)
	{
		SSystem s(Vyn::kShapeBillboards);
		s.system.materialDesc.uvMode = c.mode;
		s.system.materialDesc.uvFramesPerSecond = c.framesPerSecond;
		s.Add({}, c.age).birth = c.birth;
		const std::vector<SVertex> v = s.Build();
		ASSERT_EQ(v.size(), 6u);
		EXPECT_FLOAT_EQ(v[2].u, c.uMin) << c.mode << " " << c.birth;
		EXPECT_FLOAT_EQ(v[2].v, c.vMin) << c.mode << " " << c.birth;
		EXPECT_FLOAT_EQ(v[0].u, c.uMax) << c.mode << " " << c.birth;
		EXPECT_FLOAT_EQ(v[0].v, c.vMax) << c.mode << " " << c.birth;
	}
}

// Velocity-aligned billboards: with no trail width a particle moving along the camera's forward axis still gets a
// (zero-width) quad and one at rest none; with a trail width both are skipped.
TEST(ParticleMesh, VelocityAlignedSkipsDegenerateParticles)
{
	struct Case
	{
		float trailWidth;
		int32_t quads;
	};
	for (const Case& c : {Case{0.0f, 2}, Case{1.0f, 1}})
	{
		SSystem s(Vyn::kShapeBillboards);
		s.system.velocityAligned = true;
		s.system.trailWidth = c.trailWidth;
		s.Add({}).velocity = {0.0f, 0.0f, 3.0f}; // along R2
		s.Add({5.0f, 0.0f, 0.0f});               // at rest
		s.Add({}).velocity = {0.0f, 2.0f, 0.0f}; // upwards
		int32_t quads = 0;
		const std::vector<SVertex> v = s.Build(&quads);
		EXPECT_EQ(quads, c.quads) << c.trailWidth;
		if (c.trailWidth > 0.0f)
		{
			// H = velocity x width / 2 = (0, 1, 0); W = (0, 1, 0) x (0, 0, 1) normalised x 1 = (1, 0, 0).
			ExpectCorner(v[0], -1.0f, -1.0f, 0.0f, 1, 1, "m - W - H");
		}
	}
}

TEST(ParticleMesh, CrossedAndVeeQuadsWriteTwoQuadsAParticle)
{
	for (uint32_t shape : {Vyn::kShapeCrossed, Vyn::kShapeVee})
	{
		SSystem s(shape);
		s.Add({10.0f, 0.0f, 0.0f});
		int32_t quads = 0;
		const std::vector<SVertex> v = s.Build(&quads);
		ASSERT_EQ(quads, 2);
		ASSERT_EQ(v.size(), 12u);
		// W = (1, 0, 0), H = (0, 2, 0), D = (0, 0, 3).
		ExpectCorner(v[0], 9.0f, 2.0f, 3.0f, 0, 0, "m - W + H + D");
		if (shape == Vyn::kShapeCrossed)
		{
			ExpectCorner(v[2], 11.0f, -2.0f, -3.0f, 1, 1, "m + W - H - D");
			ExpectCorner(v[11], 9.0f, -2.0f, -3.0f, 1, 1, "m - W - H - D");
		}
		else
		{
			ExpectCorner(v[2], 10.0f, -2.0f, -3.0f, 1, 1, "apex m - H - D");
			ExpectCorner(v[11], 10.0f, -2.0f, -3.0f, 1, 1, "apex m - H - D of the second quad");
		}
	}
	EXPECT_EQ(Vyn::MainVertexBytes(SSystem(Vyn::kShapeVee).system), 0u);
}

// Trail length 4: edge fades 1, 0.75, 0.5, 0.25, 0; a history entry of length 0 adds no quad and does not move the
// back point. The side is the direction crossed with the camera's forward axis (0, 0, 1), times half the width.
TEST(ParticleMesh, TrailsFadeAlongTheirHistory)
{
	SSystem s(Vyn::kShapeBillboardsAndTrails, 4);
	s.Add({0.0f, 0.0f, 0.0f});
	s.system.trailIndex1 = 0;
	const Mth::Vector history[4] = {{1, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 2}, {1, 0, 0, 1}};
	std::memcpy(s.system.trails, history, sizeof history);
	int32_t quads = 0;
	const std::vector<SVertex> v = s.Build(&quads);
	ASSERT_EQ(quads, 3);
	// Segment 0: from (0, 0, 0) back to (-1, 0, 0); side (0, -1, 0).
	ExpectCorner(v[0], 0.0f, -1.0f, 0.0f, 1.0f, 1.0f, "front + side");
	ExpectCorner(v[1], 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, "front - side");
	ExpectCorner(v[2], -1.0f, 1.0f, 0.0f, 0.0f, 0.75f, "back - side");
	EXPECT_EQ(v[0].colour, 0xc8102030u);
	EXPECT_EQ(v[2].colour, 0x96102030u) << "alpha 200 x 0.75";
	// Segment 2 (after the empty entry): from (-1, 0, 0) back to (-1, -2, 0); its side (1, 0, 0).
	ExpectCorner(v[6], -1.0f, -1.0f, 0.0f, 1.0f, 0.5f, "front of the third entry keeps the previous side");
	ExpectCorner(v[8], -2.0f, -2.0f, 0.0f, 0.0f, 0.25f, "back - side");
	EXPECT_EQ(v[6].colour, 0x64102030u) << "alpha 200 x 0.5";
	EXPECT_EQ(v[14].colour, 0x00102030u) << "the last edge is faded out";
	for (const SVertex& vertex : v)
		EXPECT_FLOAT_EQ(vertex.w, 2.0f);
}

// The renderer over the node lists on the recording device.
struct Viewport final : Vyn::IListViewport
{
	Viewport()
	{
		camera.SetNearClip(1.0f);
		camera.SetFarClip(4097.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return flags; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	mutable Gfx::Camera camera{Gfx::SScreenAngles{}};
	uint32_t flags = 0;
};

struct DrawSwitch final : Vyn::IFrameDrawSwitch
{
	bool IsDrawSkipped() const override { return skipped; }
	bool skipped = false;
};

// Scenes that hold one material, by name.
struct SceneMaterials final : VynXenon::IFXMaterialScenes
{
	bool FindSceneMaterial(uint32_t, uint32_t, VynXenon::sMaterial**) override { return false; }
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		for (VynXenon::sMaterial* held : {&material, &rainUpdate, &rainDraw})
			if (name != 0 && name == held->name)
				return held;
		return nullptr;
	}
	void FindAllMaterials(uint32_t, VynXenon::CFXMaterialMatches&) override {}
	Vyn::CTexture* FindTexture(uint32_t) override { return nullptr; }
	bool SetDynamicLookup(bool) override { return false; }
	VynXenon::sMaterial material;
	// The rain's materials once a test gives them their names.
	VynXenon::sMaterial rainUpdate;
	VynXenon::sMaterial rainDraw;
};

// Image assets by name: the particles' specular and normal maps, once a test makes them.
struct MapAssets final : Vyn::IEngineAssets
{
	bool AreAssetsLocked() override { return false; }
	void SetAssetsLocked(bool) override {}
	void* FindAssetData(uint32_t) override { return nullptr; }
	Vyn::CTexture* FindImageTexture(uint32_t name) override
	{
		if (name == "haze"_crc)
			return haze;
		return name == "shine"_crc ? shine.get() : (name == "bumps"_crc ? bumps.get() : nullptr);
	}
	std::unique_ptr<MaterialFakes::FakeTexture> shine;
	std::unique_ptr<MaterialFakes::FakeTexture> bumps;
	Vyn::CTexture* haze = nullptr;
};

struct RenderRig : PrimRig::Rig
{
	RenderRig()
	    : lists(core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16}),
	      manager({world, random, 1u << 20}), weatherRenderer(made.device),
	      renderer({.core = core,
	                .lists = lists,
	                .builtins = builtins,
	                .manager = manager,
	                .assets = maps,
	                .passes = passes,
	                .quickMaterials = quickMaterials,
	                .lightSets = lightSets,
	                .frames = &drawSwitch,
	                .sceneMaterials = &scenes,
	                .binder = &binder,
	                .splines = &splines,
	                .rain = &rain,
	                .weatherRenderer = &weatherRenderer,
	                .ripples = &ripples})
	{
		random.Seed(5);
		quickMaterials.ResolveEffects(library);
		renderer.CreateDeviceObjects();
	}
	std::vector<Host::DeviceEvent> Frame()
	{
		lists.BeginViewport(viewport);
		renderer.SubmitParticles();
		lists.Submit();
		made.device.ClearEvents();
		made.device.BeginScene();
		if (lists.TakeSubmitted())
			lists.Render();
		made.device.EndScene();
		return made.device.GetEvents();
	}
	Vyn::CNodeListManager lists;
	Vyn::CNullParticleWorld world;
	Mth::CRandom random;
	Vyn::CFlexibleParticleManager manager;
	DrawSwitch drawSwitch;
	Vyn::CParticleQuickMaterials quickMaterials;
	VynXenon::CNullMeshLightSets lightSets;
	SceneMaterials scenes;
	Vyn::CNewParticleManager splines;
	Vyn::CWeatherRenderer weatherRenderer;
	Vyn::CWeatherRenderer* weatherSlot = &weatherRenderer;
	Vyn::CWeatherRain rain{nullptr, &weatherSlot};
	Vyn::CRippleMap ripples;
	MapAssets maps;
	Vyn::CParticleRenderer renderer;
	Viewport viewport;
};

TEST(ParticleRender, SystemsDrawFromTheFrameVertexBuffer)
{
	RenderRig rig;
	Vyn::sFlexibleParticleParams record;
	record.capacity = 8;
	record.lifeMin = record.lifeMax = 2.0f;
	record.startSize = {2.0f, 4.0f, 0.0f};
	record.endSize = {2.0f, 4.0f, 0.0f};
	Vyn::CParticle* system = rig.manager.CreateSystem(record);
	ASSERT_NE(system, nullptr);
	system->emitterPosition = {0.0f, 0.0f, -10.0f};
	system->Emit(3);
	Vyn::sFlexibleParticleParams blended = record;
	blended.materialDesc.blend = "BLEND"_crc;
	blended.materialDesc.alphaReference = 100;
	Vyn::CParticle* second = rig.manager.CreateSystem(blended);
	second->Emit(1);
	Vyn::CParticle* empty = rig.manager.CreateSystem(record);
	ASSERT_NE(empty, nullptr);

	// The render core skips a state the device already has: the draws start from the shadow's blend.
	uint32_t destBlend = rig.core.GetShadow().renderStates[Host::kRsDestBlend];
	uint32_t alphaTest = rig.core.GetShadow().renderStates[Host::kRsAlphaTestEnable];
	uint32_t alphaRef = rig.core.GetShadow().renderStates[Host::kRsAlphaRef];
	const std::vector<Host::DeviceEvent> events = rig.Frame();
	EXPECT_EQ(rig.renderer.LastSnapshotCount(), 2u) << "a system without particles is not drawn";
	std::vector<Host::DeviceEvent> draws;
	std::vector<Host::DeviceEvent> streams;
	std::vector<uint32_t> destBlends;
	std::vector<std::pair<uint32_t, uint32_t>> alphaTests; // (blend, alpha reference or 0 without the test)
	for (const Host::DeviceEvent& event : events)
	{
		if (event.call == Host::DeviceCall::Draw)
		{
			draws.push_back(event);
			destBlends.push_back(destBlend);
			alphaTests.emplace_back(destBlend, alphaTest != 0 ? alphaRef : 0u);
		}
		if (event.call == Host::DeviceCall::SetStreamSource)
			streams.push_back(event);
		if (event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsDestBlend)
			destBlend = event.words[1];
		if (event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsAlphaTestEnable)
			alphaTest = event.words[1];
		if (event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsAlphaRef)
			alphaRef = event.words[1];
	}
	ASSERT_EQ(draws.size(), 2u);
	std::vector<uint32_t> counts = {draws[0].words[2], draws[1].words[2]};
	std::sort(counts.begin(), counts.end());
	EXPECT_EQ(counts, (std::vector<uint32_t>{2u, 6u})) << "two triangles a quad";
	std::sort(destBlends.begin(), destBlends.end());
	EXPECT_EQ(destBlends, (std::vector<uint32_t>{Host::kBlendOne, Host::kBlendInvSrcAlpha}));
	std::sort(alphaTests.begin(), alphaTests.end());
	EXPECT_EQ(alphaTests,
	          (std::vector<std::pair<uint32_t, uint32_t>>{{Host::kBlendOne, 0u}, {Host::kBlendInvSrcAlpha, 100u}}))
	    << "only the system whose description has an alpha reference is alpha-tested";
	ASSERT_EQ(streams.size(), 2u);
	EXPECT_EQ(streams[0].words[3], Vyn::kParticleVertexBytes);

	// What the job wrote for the first system: three camera-facing quads around its particles.
	uint8_t* data = rig.made.device.Lock(rig.renderer.VertexBuffer().Handle(), 0, 6 * 4 * Vyn::kParticleVertexBytes, 0);
	ASSERT_NE(data, nullptr);
	SVertex first{};
	std::memcpy(&first, data, sizeof first);
	rig.made.device.Unlock(rig.renderer.VertexBuffer().Handle());
	const Vyn::sFlexParticle& particle = system->GetParticle(0);
	EXPECT_NEAR(first.x, particle.position.x - 1.0f, 1e-4f);
	EXPECT_NEAR(first.y, particle.position.y - 2.0f, 1e-4f);
	EXPECT_FLOAT_EQ(first.w, 2.0f);

	// A frame that will not be drawn gets no snapshot, mesh or draw; the systems keep their particles.
	rig.drawSwitch.skipped = true;
	const std::vector<Host::DeviceEvent> skipped = rig.Frame();
	EXPECT_EQ(rig.renderer.LastSnapshotCount(), 0u);
	EXPECT_EQ(std::count_if(skipped.begin(), skipped.end(),
	                        [](const Host::DeviceEvent& e) { return e.call == Host::DeviceCall::Draw; }),
	          0);
	EXPECT_FALSE(rig.renderer.VertexBuffer().IsLocked()) << "no vertex space taken";
	EXPECT_EQ(system->live, 3);
	rig.manager.DestroyAll();
}

// Spline systems: each one with live particles has its mesh built in the viewport's build and is drawn from the frame's
// vertex buffer, one quad a particle; a hidden one or one with no particle yet is not.
TEST(ParticleRender, SplineSystemsDrawTheirParticles)
{
	RenderRig rig;
	Vyn::sSplineParticleParams params = ShortSpline();
	Vyn::CNewParticle* system = rig.splines.CreateSystem(params);
	ASSERT_NE(system, nullptr);
	Vyn::CNewParticle* hidden = rig.splines.CreateSystem(params);
	Vyn::CNewParticle* unborn = rig.splines.CreateSystem(params);
	ASSERT_NE(hidden, nullptr);
	ASSERT_NE(unborn, nullptr);
	hidden->params.hidden = true;
	for (Vyn::CNewParticle* s : {system, hidden})
		s->Update(0.6f);

	const std::vector<Host::DeviceEvent> events = rig.Frame();
	EXPECT_EQ(rig.renderer.LastSplineCount(), 1u);
	std::vector<uint32_t> triangles;
	for (const Host::DeviceEvent& event : events)
		if (event.call == Host::DeviceCall::Draw)
			triangles.push_back(event.words[2]);
	ASSERT_GT(system->quadsWritten, 0);
	EXPECT_EQ(triangles, (std::vector<uint32_t>{static_cast<uint32_t>(system->quadsWritten) * 2u}));

	// The first vertex lies on the path between the knots, in front of the camera.
	uint8_t* data = rig.made.device.Lock(rig.renderer.VertexBuffer().Handle(), 0, Vyn::kParticleVertexBytes, 0);
	ASSERT_NE(data, nullptr);
	SVertex first{};
	std::memcpy(&first, data, sizeof first);
	rig.made.device.Unlock(rig.renderer.VertexBuffer().Handle());
	EXPECT_NEAR(first.z, -10.0f, 1.0f);
	EXPECT_GT(first.y, -1.0f);
	EXPECT_LT(first.y, 3.0f);
}

// The rain in a viewport flagged for the weather: the update pass into the other drop-state target (a full-screen
// quad, the viewport's target set back after it), then two triangles a drawn drop from the drop buffer in a query;
// none while it is dry, and none while its materials are not loaded.
TEST(ParticleRender, RainRunsItsUpdateAndStreakPasses)
{
	RenderRig rig;
	ASSERT_TRUE(rig.weatherRenderer.CreateDeviceObjects());
	rig.viewport.flags = Vyn::kViewportWeather | Vyn::kViewportOcclusion;
	struct SDraws
	{
		std::vector<Host::DeviceEvent> targets;
		std::vector<uint32_t> quads, streaks;
		uint32_t queries = 0;
	};
	auto frame = [&rig]
	{
		SDraws out;
		for (const Host::DeviceEvent& event : rig.Frame())
		{
			if (event.call == Host::DeviceCall::SetRenderTarget)
				out.targets.push_back(event);
			else if (event.call == Host::DeviceCall::DrawUP)
				out.quads.push_back(event.words[1]);
			else if (event.call == Host::DeviceCall::Draw)
				out.streaks.push_back(event.words[2]);
			else if (event.call == Host::DeviceCall::BeginQuery)
				++out.queries;
		}
		return out;
	};
	EXPECT_TRUE(frame().streaks.empty()) << "dry";
	Script::CStruct params;
	params.AddFloat("time"_crc, 0.01f);
	params.AddInteger("number"_crc, 128);
	rig.rain.SetRainParams(params);
	rig.rain.Update(0.1f, Mth::Vector());
	EXPECT_TRUE(frame().streaks.empty()) << "the rain's materials are not loaded";
	// The blend and texture keys belong to the draw material: before the first draw they change nothing.
	Script::CStruct looks;
	looks.AddChecksum(0xdd6bb3d5u, "add"_crc);
	looks.AddChecksum("Texture"_crc, "drop"_crc);
	rig.rain.SetRainParams(looks);
	EXPECT_EQ(rig.rain.GetBlendName(), "BLEND"_crc);
	EXPECT_EQ(rig.rain.GetTextureName(), 0u);

	rig.scenes.rainUpdate.name = Vyn::kRainUpdateMaterial;
	rig.scenes.rainUpdate.effect = rig.library.FindEffect("RainUpdate");
	rig.scenes.rainDraw.name = Vyn::kRainDrawMaterial;
	rig.scenes.rainDraw.effect = rig.library.FindEffect("RainDraw");
	ASSERT_NE(rig.scenes.rainUpdate.effect, nullptr);
	ASSERT_NE(rig.scenes.rainDraw.effect, nullptr);
	const Host::SurfaceHandle viewportTarget = rig.made.device.GetRenderTarget(0);
	const Host::TextureHandle before = rig.weatherRenderer.StateTexture();
	const SDraws drawn = frame();
	EXPECT_EQ(drawn.quads, (std::vector<uint32_t>{2u})) << "one full-screen quad";
	EXPECT_EQ(drawn.streaks, (std::vector<uint32_t>{256u})) << "two triangles a drop";
	EXPECT_EQ(drawn.queries, 1u);
	ASSERT_EQ(drawn.targets.size(), 2u);
	EXPECT_NE(drawn.targets[0].words[1], viewportTarget.value) << "the pass draws into a drop-state target";
	EXPECT_EQ(drawn.targets[1].words[1], viewportTarget.value) << "and sets the viewport's back";
	EXPECT_NE(rig.weatherRenderer.StateTexture(), before) << "the pair swaps";
	EXPECT_EQ(rig.weatherRenderer.UpdatePasses(), 1u);
	EXPECT_TRUE(rig.weatherRenderer.HasDrawMaterial());
	EXPECT_EQ(rig.scenes.rainDraw.flags & Vyn::kRainDrawMaterialFlags, Vyn::kRainDrawMaterialFlags);
	rig.rain.SetRainParams(looks);
	EXPECT_EQ(rig.rain.GetBlendName(), "add"_crc) << "once drawn they do";
	EXPECT_EQ(rig.rain.GetTextureName(), "drop"_crc);

	// With the engine's rain render switch off the drops still move, but no streak is drawn.
	Vyn::SEngineConfiguration configuration;
	configuration.rainRender = false;
	rig.rain.SetConfiguration(&configuration);
	const SDraws dark = frame();
	EXPECT_EQ(dark.quads, (std::vector<uint32_t>{2u}));
	EXPECT_TRUE(dark.streaks.empty());
	EXPECT_EQ(dark.queries, 0u);
	EXPECT_EQ(rig.weatherRenderer.UpdatePasses(), 2u);
	configuration.rainRender = true;
	EXPECT_EQ(frame().streaks, (std::vector<uint32_t>{256u}));
}

// The rain moves only in a viewport flagged for the weather (the viewport property 0xb65eebb2 sets the weather and
// occlusion flags), in every frame built with one, drawn or not: the frame's step then advances its counts, the drawn
// frames run its update pass, and with the occlusion flag too the height map is made and uploaded. In a frame without
// such a viewport nothing moves; a second viewport without the flag draws the drops where they are.
TEST(ParticleRender, TheRainMovesOnlyInAViewportFlaggedForTheWeather)
{
	struct SCase
	{
		const char* what;
		uint32_t flags;
		bool skipped;
		int32_t count;         // after three frames
		uint32_t updatePasses; // in them
		bool heightMap;
	};
	constexpr uint32_t kWeather = Vyn::kViewportWeather;
	constexpr uint32_t kBoth = Vyn::kViewportWeather | Vyn::kViewportOcclusion;
	const SCase cases[] = {
	    {"not flagged", 0, false, 0, 0, false},
	    {"the occlusion flag alone", Vyn::kViewportOcclusion, false, 0, 0, false},
	    {"the weather flag", kWeather, false, 128, 2, false},
	    {"both flags", kBoth, false, 128, 2, true},
	    {"both flags, frames not drawn", kBoth, true, 128, 0, false},
	};
	const auto loadMaterials = [](RenderRig& rig)
	{
		rig.scenes.rainUpdate.name = Vyn::kRainUpdateMaterial;
		rig.scenes.rainUpdate.effect = rig.library.FindEffect("RainUpdate");
		rig.scenes.rainDraw.name = Vyn::kRainDrawMaterial;
		rig.scenes.rainDraw.effect = rig.library.FindEffect("RainDraw");
	};
	Script::CStruct params;
	params.AddFloat("time"_crc, 0.01f);
	params.AddInteger("number"_crc, 128);
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		RenderRig rig;
		ASSERT_TRUE(rig.weatherRenderer.CreateDeviceObjects());
		loadMaterials(rig);
		rig.rain.SetRainParams(params);
		rig.viewport.flags = c.flags;
		rig.drawSwitch.skipped = c.skipped;
		for (int frame = 0; frame < 3; ++frame)
		{
			rig.rain.BeginFrame();
			rig.Frame();
			rig.rain.UpdateFrame(0.1f, {});
		}
		EXPECT_EQ(rig.rain.GetCurrentCount(), c.count);
		EXPECT_EQ(rig.weatherRenderer.UpdatePasses(), c.updatePasses);
		EXPECT_EQ(rig.rain.HeightMapGeneration(), c.heightMap ? 1u : 0u);
		EXPECT_EQ(static_cast<bool>(rig.weatherRenderer.HeightTexture()), c.heightMap);
	}

	// A flagged viewport and one without the flag: the drops move once a frame, and both draw them.
	RenderRig rig;
	ASSERT_TRUE(rig.weatherRenderer.CreateDeviceObjects());
	loadMaterials(rig);
	rig.rain.SetRainParams(params);
	rig.viewport.flags = kBoth;
	Viewport other;
	other.camera.SetPos({40.0f, 0.0f, 0.0f, 1.0f});
	uint32_t streaks = 0;
	for (int frame = 0; frame < 3; ++frame)
	{
		rig.rain.BeginFrame();
		rig.lists.BeginViewport(other);
		for (const Host::DeviceEvent& event : rig.Frame())
			streaks += event.call == Host::DeviceCall::Draw ? 1u : 0u;
		rig.rain.UpdateFrame(0.1f, {});
	}
	EXPECT_EQ(rig.weatherRenderer.UpdatePasses(), 2u);
	EXPECT_EQ(streaks, 4u) << "the last two frames' drops in both viewports";
}

// The engine's job switch: on, the flexible systems' meshes are built by one job and the spline systems' by another;
// off, each is built at once. What is drawn is the same. (The lists' sort jobs run either way.)
TEST(ParticleRender, TheJobSwitchBuildsTheMeshesInJobsOrAtOnce)
{
	const auto frame = [](bool jobs, uint64_t& submitted, std::vector<uint32_t>& triangles)
	{
		RenderRig rig;
		Vyn::SEngineConfiguration configuration;
		configuration.particleJobs = jobs;
		rig.manager.SetConfiguration(&configuration);
		Vyn::sFlexibleParticleParams record;
		record.capacity = 8;
		record.lifeMin = record.lifeMax = 2.0f;
		record.startSize = record.endSize = {2.0f, 4.0f, 0.0f};
		Vyn::CParticle* system = rig.manager.CreateSystem(record);
		ASSERT_NE(system, nullptr);
		system->emitterPosition = {0.0f, 0.0f, -10.0f};
		system->Emit(3);
		Vyn::sSplineParticleParams params = ShortSpline();
		Vyn::CNewParticle* spline = rig.splines.CreateSystem(params);
		ASSERT_NE(spline, nullptr);
		spline->Update(0.6f);
		const uint64_t before = Vyn::jqManager::GetSubmittedCount();
		for (const Host::DeviceEvent& event : rig.Frame())
			if (event.call == Host::DeviceCall::Draw)
				triangles.push_back(event.words[2]);
		submitted = Vyn::jqManager::GetSubmittedCount() - before;
		std::sort(triangles.begin(), triangles.end());
		ASSERT_GT(spline->quadsWritten, 0);
		std::vector<uint32_t> expected = {6u, static_cast<uint32_t>(spline->quadsWritten) * 2u};
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(triangles, expected) << "three billboards and the spline's quads, two triangles each";
		rig.manager.DestroyAll();
	};
	uint64_t direct = 0, queued = 0;
	std::vector<uint32_t> directTriangles, queuedTriangles;
	frame(false, direct, directTriangles);
	frame(true, queued, queuedTriangles);
	EXPECT_EQ(queued - direct, 2u);
	EXPECT_EQ(directTriangles, queuedTriangles);
}

// The ripple map follows the camera of the viewport flagged for it (at the camera's position; its matrix is the
// orientation alone), in frames that will not be drawn as in drawn ones, so the water a picture shows does not depend
// on which frames before it were drawn.
TEST(ParticleRender, TheRippleMapFollowsTheFlaggedViewportsCameraDrawnOrNot)
{
	RenderRig rig;
	constexpr float kFrame = 1.0f / 60.0f;
	rig.viewport.camera.SetPos({30.0f, 2.0f, -40.0f, 1.0f});
	rig.Frame();
	rig.ripples.StepFrame(kFrame);
	EXPECT_FALSE(rig.ripples.IsValid()) << "no viewport asked for ripples";
	rig.viewport.flags = Vyn::kViewportRippleMap;
	struct SCase
	{
		bool skipped;
		Mth::Vector at;
	};
	// The unturned camera looks down negative z: its 20 x 20 area lies ahead of it by half its depth.
	const SCase cases[] = {{true, {30.0f, 2.0f, -40.0f, 1.0f}}, {false, {-5.0f, 2.0f, 7.0f, 1.0f}}};
	for (const SCase& c : cases)
	{
		rig.drawSwitch.skipped = c.skipped;
		rig.viewport.camera.SetPos(c.at);
		rig.Frame();
		rig.ripples.StepFrame(kFrame);
		ASSERT_TRUE(rig.ripples.IsValid()) << c.skipped;
		const std::array<float, 4> area = rig.ripples.AreaConstant();
		const std::array<float, 4> offsets = rig.ripples.OffsetConstant();
		EXPECT_NEAR(area[0] + offsets[0], c.at.x - 10.0f, 1e-3f) << c.skipped;
		EXPECT_NEAR(area[1] + offsets[1], c.at.z - 20.0f, 1e-3f) << c.skipped;
	}
}

// Each description's quick material as the renderer draws it: the vertex layout, the effect bound (found by name in
// our library) and the soft-edge and burn values in the registers of its table.
TEST(ParticleRender, SystemsDrawWithTheirQuickMaterial)
{
	struct SCase
	{
		const char* what;
		bool lit, softEdge, burn, dynamicShadow;
		const char* effect;
		uint32_t stride, registerNumber;
		float softEdgeValue, burnValue;
	};
	const SCase cases[] = {
	    {"unlit", false, false, false, false, "ParticleQuickMaterialNoLighting", 28, 1, 0.0f, 0.0f},
	    {"unlit soft edge and burn", false, true, true, false, "ParticleQuickMaterialNoLighting_softedge", 28, 1, 0.5f,
	     0.25f},
	    {"lit soft edge and dynamic shadow", true, true, false, true, "ParticleQuickMaterial_softedge_dynamicshadow",
	     76, 7, 0.5f, 0.0f},
	};
	for (const SCase& c : cases)
	{
		RenderRig rig;
		Vyn::sFlexibleParticleParams record;
		record.capacity = 4;
		record.lifeMin = record.lifeMax = 2.0f;
		record.startSize = record.endSize = {2.0f, 2.0f, 0.0f};
		record.materialDesc.lit = c.lit;
		record.materialDesc.softEdge = c.softEdge;
		record.materialDesc.softEdgeValue = 0.5f;
		record.materialDesc.burn = c.burn;
		record.materialDesc.burnValue = 0.25f;
		record.materialDesc.dynamicShadow = c.dynamicShadow;
		Vyn::CParticle* system = rig.manager.CreateSystem(record);
		ASSERT_NE(system, nullptr) << c.what;
		system->emitterPosition = {0.0f, 0.0f, -10.0f};
		system->Emit(2);
		const std::vector<Host::DeviceEvent> events = rig.Frame();
		uint32_t stride = 0;
		for (const Host::DeviceEvent& event : events)
			if (event.call == Host::DeviceCall::SetStreamSource)
				stride = event.words[3];
		const uint32_t source = rig.core.GetShadow().renderStates[Host::kRsSrcBlend];
		EXPECT_EQ(stride, c.stride) << c.what;
		const Vyn::CEffect* expected = rig.library.FindEffect(c.effect);
		ASSERT_NE(expected, nullptr);
		EXPECT_STREQ(expected->GetName(), c.effect) << c.what << ": our library holds the entry";
		EXPECT_EQ(rig.quickMaterials.GetEffect(Vyn::ChooseQuickMaterial(system->materialDesc)), expected) << c.what;
		float values[8] = {};
		ASSERT_TRUE(rig.made.device.GetPixelShaderConstantF(c.registerNumber, values));
		EXPECT_FLOAT_EQ(values[0], c.softEdgeValue) << c.what;
		EXPECT_FLOAT_EQ(values[4], c.burnValue) << c.what;
		EXPECT_EQ(source, c.burn ? Host::kBlendOne : Host::kBlendSrcAlpha)
		    << c.what << ": a burning system adds its colour unweighted";
		rig.manager.DestroyAll();
	}
}

// The quick-material tables: the entry a description chooses and its effect name, and which effects are flagged for
// the soft-edge pass.
TEST(ParticleQuickMaterial, DescriptionsChooseTheirEntry)
{
	struct SCase
	{
		bool lit, softEdge, staticShadow, dynamicShadow;
		uint32_t diffuse, specular, normal;
		int32_t specularLighting;
		uint32_t index;
		const char* name;
	};
	const SCase cases[] = {
	    {true, true, false, true, 0x1234, 0, 0, 0, 69, "ParticleQuickMaterial_diffusemap_softedge_dynamicshadow"},
	    {false, false, true, false, 0, 0, 0, 0, 2, "ParticleQuickMaterialNoLighting_staticshadow"},
	    {true, false, false, false, 0, 7, 9, 1, 56, "ParticleQuickMaterial_specularmap_normalmap_specularlighting"},
	    {false, true, true, true, 5, 7, 9, 1, 15,
	     "ParticleQuickMaterialNoLighting_diffusemap_softedge_staticshadow_dynamicshadow"},
	    {true, false, false, false, 0, 0, 0, 0, 0, "ParticleQuickMaterial"},
	};
	for (const SCase& c : cases)
	{
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		description.lit = c.lit;
		description.softEdge = c.softEdge;
		description.staticShadow = c.staticShadow;
		description.dynamicShadow = c.dynamicShadow;
		description.diffuseTexture = c.diffuse;
		description.specularTexture = c.specular;
		description.normalMap = c.normal;
		description.specularLighting = c.specularLighting;
		const Vyn::SQuickMaterialChoice choice = Vyn::ChooseQuickMaterial(description);
		EXPECT_EQ(choice, (Vyn::SQuickMaterialChoice{c.lit, c.index})) << c.name;
		EXPECT_EQ(Vyn::QuickMaterialEffectName(choice), c.name);
	}
	EXPECT_EQ(Vyn::QuickMaterialEffectName({false, 16}), "") << "beyond the unlit table";
	EXPECT_EQ(Vyn::QuickMaterialEffectName({true, 128}), "");

	PrimRig::Rig rig;
	Vyn::CParticleQuickMaterials tables;
	EXPECT_EQ(tables.GetEffect({true, 69}), nullptr) << "nothing before a library";
	tables.ResolveEffects(rig.library);
	// Our library holds every entry of both tables under its own name, and the burning effect.
	for (const bool lit : {false, true})
		for (uint32_t index = 0; index < (lit ? Vyn::kQuickLitEffectCount : Vyn::kQuickUnlitEffectCount); ++index)
		{
			const std::string name = Vyn::QuickMaterialEffectName({lit, index});
			const Vyn::CEffect* effect = tables.GetEffect({lit, index});
			ASSERT_NE(effect, nullptr) << name;
			EXPECT_EQ(effect->GetName(), name);
			EXPECT_EQ((effect->flags & Vyn::kEffectFlagSoftEdge) != 0, (index & Vyn::kQuickSoftEdgeBit) != 0)
			    << name << ": soft-edge entries are drawn in the soft-edge pass";
		}
	ASSERT_NE(tables.GetBurnEffect(), nullptr);
	EXPECT_STREQ(tables.GetBurnEffect()->GetName(), "Particle_Burn_Test1");
	EXPECT_NE(tables.GetBurnEffect()->flags & Vyn::kEffectFlagBurn, 0u);
	EXPECT_EQ(rig.library.FindEffect("Invalid")->flags & Vyn::kEffectFlagSoftEdge, 0u)
	    << "the fall-back effect is never flagged";
	EXPECT_EQ(tables.GetEffect({true, 128}), nullptr);
}

// A system with two live particles in front of the camera, of that description and material name.
Vyn::CParticle* MakeSystem(RenderRig& rig, const Vyn::sParticleMaterialDesc& description, uint32_t material = 0)
{
	Vyn::sFlexibleParticleParams record;
	record.capacity = 4;
	record.lifeMin = record.lifeMax = 2.0f;
	record.startSize = record.endSize = {2.0f, 2.0f, 0.0f};
	record.materialDesc = description;
	record.material = material;
	Vyn::CParticle* system = rig.manager.CreateSystem(record);
	if (system != nullptr)
	{
		system->emitterPosition = {0.0f, 0.0f, -10.0f};
		system->Emit(2);
	}
	return system;
}

// A lit description's specular map goes to sampler 1 and its normal map to sampler 2, where its entry's program reads
// them; an unlit one's are not bound (its table has no such entries).
TEST(ParticleRender, LitQuickMaterialsBindTheirSpecularAndNormalMaps)
{
	for (const bool lit : {true, false})
	{
		RenderRig rig;
		const Host::TextureHandle shine = rig.made.device.CreateTexture({.width = 4, .height = 4});
		const Host::TextureHandle bumps = rig.made.device.CreateTexture({.width = 4, .height = 4});
		ASSERT_TRUE(shine && bumps);
		rig.maps.shine = std::make_unique<MaterialFakes::FakeTexture>("shine"_crc, shine.value);
		rig.maps.bumps = std::make_unique<MaterialFakes::FakeTexture>("bumps"_crc, bumps.value);
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		description.lit = lit;
		description.specularTexture = "shine"_crc;
		description.normalMap = "bumps"_crc;
		ASSERT_NE(MakeSystem(rig, description), nullptr);
		rig.Frame();
		std::vector<std::pair<uint32_t, uint32_t>> set; // (sampler, handle) of each texture set
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(Host::DeviceCall::SetTexture))
			set.emplace_back(event.words[0], event.words[1]);
		const auto has = [&](uint32_t sampler, uint32_t handle)
		{ return std::find(set.begin(), set.end(), std::make_pair(sampler, handle)) != set.end(); };
		EXPECT_EQ(has(1, shine.value), lit) << (lit ? "lit" : "unlit");
		EXPECT_EQ(has(2, bumps.value), lit) << (lit ? "lit" : "unlit");
		rig.manager.DestroyAll();
		rig.made.device.Release(shine);
		rig.made.device.Release(bumps);
	}
}

// In the secondary-target pass a system that looked up the image its normal map names puts that image's texture (its
// override while one is applied) on sampler 0: a spline system always, a flexible one only with a scene material. The
// same pass without that bit leaves sampler 0 alone.
TEST(ParticleRender, TheSecondaryTargetPassSetsTheNormalMapsImageOnSamplerZero)
{
	struct SCase
	{
		const char* what;
		bool spline, sceneMaterial, overridden;
		uint32_t normalMap, pass;
		bool set; // the image's texture is on sampler 0 at the draw
	};
	constexpr uint32_t kSecondary = Vyn::kSecondaryTargetPassFlags;
	constexpr uint32_t kWithoutBit = Vyn::kSecondaryTargetPassFlags & ~Vyn::kPassParticleTexture;
	const SCase cases[] = {
	    {"a flexible system with a scene material", false, true, false, "haze"_crc, kSecondary, true},
	    {"the same without the pass bit", false, true, false, "haze"_crc, kWithoutBit, false},
	    {"a flexible system with its quick material", false, false, false, "haze"_crc, kSecondary, false},
	    {"a spline system", true, false, false, "haze"_crc, kSecondary, true},
	    {"a spline system whose image is overridden", true, false, true, "haze"_crc, kSecondary, true},
	    {"a spline system naming no image", true, false, false, "missing"_crc, kSecondary, false},
	};
	for (const SCase& c : cases)
	{
		RenderRig rig;
		VynXenon::sTexture record;
		record.name = "haze"_crc;
		record.texture = rig.made.device.CreateTexture({.width = 4, .height = 4});
		const Host::TextureHandle overrideTexture = rig.made.device.CreateTexture({.width = 4, .height = 4});
		ASSERT_TRUE(record.texture && overrideTexture);
		if (c.overridden)
			record.overrideTexture = overrideTexture;
		Vyn::CXboxTexture haze(rig.made.device, nullptr);
		haze.SetImageRecord(record);
		rig.maps.haze = &haze;
		VynXenon::sMaterial& scene = rig.scenes.material;
		scene.name = "SparkGlow"_crc;
		scene.SetEffect(rig.quickMaterials.GetEffect({true, 0}));
		scene.technique = 0;
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		description.lit = true;
		description.normalMap = c.normalMap;
		const uint32_t material = c.sceneMaterial ? "SparkGlow"_crc : 0u;
		if (c.spline)
		{
			Vyn::sSplineParticleParams params = ShortSpline();
			params.material = material;
			params.materialDesc = description;
			Vyn::CNewParticle* system = rig.splines.CreateSystem(params);
			ASSERT_NE(system, nullptr) << c.what;
			system->Update(0.6f);
		}
		else
			ASSERT_NE(MakeSystem(rig, description, material), nullptr) << c.what;
		rig.Frame();
		const auto snapshots = c.spline ? rig.renderer.LastSplineSnapshots() : rig.renderer.LastSnapshots();
		ASSERT_EQ(snapshots.size(), 1u) << c.what;
		ASSERT_EQ(snapshots[0]->material != nullptr, c.sceneMaterial) << c.what;
		// The texture on sampler 0 when the pass draws the system, sampler 0 cleared before it.
		rig.core.SetTexture(0, {});
		rig.made.device.ClearEvents();
		rig.made.device.BeginScene();
		snapshots[0]->Draw(*snapshots[0], c.pass);
		rig.made.device.EndScene();
		Host::TextureHandle bound{};
		bool drew = false;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents())
		{
			if (event.call == Host::DeviceCall::Draw)
			{
				drew = true;
				break;
			}
			if (event.call == Host::DeviceCall::SetTexture && event.words[0] == 0)
				bound.value = event.words[1];
		}
		ASSERT_TRUE(drew) << c.what;
		const Host::TextureHandle expected =
		    !c.set ? Host::TextureHandle{} : (c.overridden ? overrideTexture : record.texture);
		EXPECT_EQ(bound.value, expected.value) << c.what;
		rig.manager.DestroyAll();
		rig.splines.DestroyAll();
		rig.made.device.Release(record.texture);
		rig.made.device.Release(overrideTexture);
	}
}

// A system naming a material the scenes hold draws with the frame's own copy of it: the scene's material is left as
// it was, the copy writes no depth and takes the burning blend when its effect burns, and the system writes lit
// vertices. A name the scenes do not hold keeps the quick material.
TEST(ParticleRender, SceneMaterialsAreCopiedForEachFrame)
{
	struct SCase
	{
		const char* what;
		uint32_t name; // the system's material
		bool burning;  // the scene material's effect is flagged as burning
		bool copied;
		uint32_t blendMode, stride;
	};
	const SCase cases[] = {
	    {"a scene material", "SparkGlow"_crc, false, true, 1, Vyn::kParticleLitVertexBytes},
	    {"a burning scene material", "SparkGlow"_crc, true, true, Vyn::kBurnBlendCode, Vyn::kParticleLitVertexBytes},
	    {"a name no scene holds", "NotLoaded"_crc, false, false, 0, Vyn::kParticleVertexBytes},
	};
	for (const SCase& c : cases)
	{
		RenderRig rig;
		Vyn::CEffect* effect = rig.quickMaterials.GetEffect({false, 0});
		ASSERT_NE(effect, nullptr);
		if (c.burning)
			effect->flags |= Vyn::kEffectFlagBurn;
		VynXenon::sMaterial& scene = rig.scenes.material;
		scene.name = "SparkGlow"_crc;
		scene.SetEffect(effect);
		scene.technique = 0;
		scene.blendMode = 1;
		float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
		scene.constantRegisters1 = 2;
		scene.constants1 = constants;
		Vyn::CParticle* system = MakeSystem(rig, Vyn::sParticleMaterialDesc::Defaults(), c.name);
		ASSERT_NE(system, nullptr) << c.what;
		const std::vector<Host::DeviceEvent> events = rig.Frame();
		ASSERT_EQ(rig.renderer.LastSnapshots().size(), 1u) << c.what;
		const Vyn::CParticleRenderer::CSnapshot& snapshot = *rig.renderer.LastSnapshots()[0];
		EXPECT_EQ(snapshot.material != nullptr, c.copied) << c.what;
		if (snapshot.material != nullptr)
		{
			EXPECT_NE(snapshot.material, &scene) << c.what;
			EXPECT_EQ(snapshot.material->effect, effect) << c.what;
			EXPECT_EQ(snapshot.material->blendMode, c.blendMode) << c.what;
			EXPECT_NE(snapshot.material->flags & VynXenon::kMaterialNoDepthWrite, 0u) << c.what;
			ASSERT_NE(snapshot.material->constants1, nullptr);
			EXPECT_NE(snapshot.material->constants1, constants) << c.what << ": the copy has its own constants";
			EXPECT_FLOAT_EQ(snapshot.material->constants1[7], 8.0f) << c.what;
			EXPECT_EQ(snapshot.material->flags & VynXenon::kMaterialOwnsConstants, 0u)
			    << c.what << ": the frame's buffer holds them";
		}
		EXPECT_EQ(scene.flags, 0u) << c.what << ": the scene's material is not changed";
		EXPECT_EQ(scene.blendMode, 1u) << c.what;
		uint32_t stride = 0;
		for (const Host::DeviceEvent& event : events)
			if (event.call == Host::DeviceCall::SetStreamSource)
				stride = event.words[3];
		EXPECT_EQ(stride, c.stride) << c.what;
		scene.constants1 = nullptr;
		scene.constantRegisters1 = 0;
		rig.manager.DestroyAll();
	}
}

// Which passes take a system: by its description's own-blend-states byte and its effect's pass flags.
TEST(ParticleRender, PassesTakeTheSystemsTheirFlagsName)
{
	Vyn::CEffect plain;
	Vyn::CEffect soft;
	soft.flags = Vyn::kEffectFlagSoftEdge;
	Vyn::CEffect late;
	late.flags = Vyn::kEffectFlagLatePass;
	struct SCase
	{
		uint32_t pass;
		bool blendStates;
		const Vyn::CEffect* effect;
		bool drawn;
	};
	const SCase cases[] = {
	    {Vyn::kPassNone, false, &plain, true},
	    {Vyn::kPassNone, true, &soft, true},
	    {Vyn::kPassOwnBlendStates, false, &plain, false},
	    {Vyn::kPassOwnBlendStates, true, &plain, true},
	    {Vyn::kPassOwnMaterialList, false, &plain, false},
	    {Vyn::kPassOwnMaterialList, false, &soft, true},
	    {Vyn::kPassLateEffects, false, &soft, false},
	    {Vyn::kPassLateEffects, false, &late, true},
	    {Vyn::kPassOwnBlendStates, false, nullptr, true},
	    {Vyn::kShadowViewportPassFlags, false, &plain, false},
	    {Vyn::kPassOverlay, false, &plain, false},
	    {Vyn::kPassForced | Vyn::kPassShadow, false, &plain, true},
	};
	for (const SCase& c : cases)
	{
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		description.blendStates = c.blendStates;
		EXPECT_EQ(Vyn::ParticlePassesRenderFlags(c.pass, description, c.effect), c.drawn)
		    << std::hex << c.pass << " " << c.blendStates << " " << (c.effect != nullptr ? c.effect->flags : 0u);
	}

	// In a frame: a system without its own blend states draws nothing in their pass.
	RenderRig rig;
	ASSERT_NE(MakeSystem(rig, Vyn::sParticleMaterialDesc::Defaults()), nullptr);
	rig.Frame();
	ASSERT_EQ(rig.renderer.LastSnapshots().size(), 1u);
	Vyn::CParticleRenderer::CSnapshot& snapshot = *rig.renderer.LastSnapshots()[0];
	const auto draws = [&](uint32_t pass)
	{
		rig.made.device.ClearEvents();
		rig.made.device.BeginScene();
		snapshot.Draw(snapshot, pass);
		rig.made.device.EndScene();
		const std::vector<Host::DeviceEvent>& events = rig.made.device.GetEvents();
		return std::count_if(events.begin(), events.end(),
		                     [](const Host::DeviceEvent& e) { return e.call == Host::DeviceCall::Draw; });
	};
	EXPECT_EQ(draws(Vyn::kPassNone), 1);
	EXPECT_EQ(draws(Vyn::kPassOwnBlendStates), 0);
	rig.manager.DestroyAll();
}

// The blend, cull, stencil and colour-multiplier states each system draws with, in the ordinary pass and in the pass
// of the materials with their own blend states; a blooming system marks its pixels in the stencil buffer.
TEST(ParticleRender, SystemsSetTheirBlendStatesAndBloomMark)
{
	struct SCase
	{
		const char* what;
		uint32_t blend;
		bool blendStates, bloom, burn, twoSided;
		int32_t alphaReference;
		uint32_t pass;
		// Expected: alpha blending, separate alpha, source and destination blend, cull, alpha test, stencil, ref.
		uint32_t alphaBlend, separate, source, destination, cull, alphaTest, stencil, stencilRef;
	};
	constexpr uint32_t kAny = 0xffffffffu;
	const SCase cases[] = {
	    {"add", "ADD"_crc, false, false, false, false, 0, Vyn::kPassNone, 1, 0, Host::kBlendSrcAlpha, Host::kBlendOne,
	     Host::kCullNone, 0, 0, kAny},
	    {"bloom", "ADD"_crc, false, true, false, false, 0, Vyn::kPassNone, 1, 0, Host::kBlendSrcAlpha, Host::kBlendOne,
	     Host::kCullNone, 0, 1, Vyn::kBloomStencilRef},
	    {"own states, blend, ordinary pass", "BLEND"_crc, true, false, false, false, 0, Vyn::kPassNone, 1, 1,
	     Host::kBlendSrcAlpha, Host::kBlendInvSrcAlpha, Host::kCullNone, 0, kAny, kAny},
	    {"own states, burning blend, ordinary pass", "BLEND"_crc, true, false, true, false, 0, Vyn::kPassNone, 1, 1,
	     Host::kBlendOne, Host::kBlendInvSrcAlpha, Host::kCullNone, 0, kAny, kAny},
	    {"own states, modulate, own pass", "MODULATE"_crc, true, false, false, false, 64, Vyn::kPassOwnBlendStates, 1,
	     0, Host::kBlendZero, Host::kBlendSrcAlpha, Host::kCullCw, 1, 1, kAny},
	    {"own states, no blending, two-sided, own pass", Vyn::kNoBlendName, true, false, false, true, 0,
	     Vyn::kPassOwnBlendStates, 0, 0, kAny, kAny, Host::kCullNone, 0, 1, kAny},
	};
	for (const SCase& c : cases)
	{
		RenderRig rig;
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		description.blend = c.blend;
		description.blendStates = c.blendStates;
		description.bloom = c.bloom;
		description.burn = c.burn;
		description.twoSided = c.twoSided;
		description.alphaReference = c.alphaReference;
		Vyn::CParticle* system = MakeSystem(rig, description);
		ASSERT_NE(system, nullptr) << c.what;
		system->colourMultiplier = {255.0f, 127.5f, 0.0f, 255.0f};
		rig.Frame();
		ASSERT_EQ(rig.renderer.LastSnapshots().size(), 1u) << c.what;
		Vyn::CParticleRenderer::CSnapshot& snapshot = *rig.renderer.LastSnapshots()[0];
		// The states in force at the draw, from the render-state shadow and the calls before the draw.
		uint32_t states[Host::kRenderStateCount] = {};
		for (uint32_t k = 0; k < Host::kRenderStateCount; ++k)
			states[k] = rig.core.GetShadow().renderStates[k];
		rig.made.device.ClearEvents();
		rig.made.device.BeginScene();
		snapshot.Draw(snapshot, c.pass);
		rig.made.device.EndScene();
		bool drew = false;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents())
		{
			if (event.call == Host::DeviceCall::Draw)
			{
				drew = true;
				break;
			}
			if (event.call == Host::DeviceCall::SetRenderState && event.words[0] < Host::kRenderStateCount)
				states[event.words[0]] = event.words[1];
		}
		ASSERT_TRUE(drew) << c.what;
		EXPECT_EQ(states[Host::kRsAlphaBlendEnable], c.alphaBlend) << c.what;
		EXPECT_EQ(states[Host::kRsSeparateAlphaBlendEnable], c.separate) << c.what;
		if (c.source != kAny)
		{
			EXPECT_EQ(states[Host::kRsSrcBlend], c.source) << c.what;
			EXPECT_EQ(states[Host::kRsDestBlend], c.destination) << c.what;
		}
		if (c.separate != 0)
		{
			EXPECT_EQ(states[Host::kRsSrcBlendAlpha], Host::kBlendOne) << c.what;
			EXPECT_EQ(states[Host::kRsDestBlendAlpha], Host::kBlendOne) << c.what;
		}
		EXPECT_EQ(states[Host::kRsCullMode], c.cull) << c.what;
		EXPECT_EQ(states[Host::kRsAlphaTestEnable], c.alphaTest) << c.what;
		if (c.alphaTest != 0)
		{
			EXPECT_EQ(states[Host::kRsAlphaRef], static_cast<uint32_t>(c.alphaReference)) << c.what;
		}
		if (c.stencil != kAny)
		{
			EXPECT_EQ(states[Host::kRsStencilEnable], c.stencil) << c.what;
		}
		if (c.stencilRef != kAny)
		{
			EXPECT_EQ(states[Host::kRsStencilRef], c.stencilRef) << c.what;
			EXPECT_EQ(states[Host::kRsStencilPass], Host::kStencilReplace) << c.what;
		}
		if (c.pass == Vyn::kPassOwnBlendStates)
		{
			float multiplier[4] = {};
			ASSERT_TRUE(rig.made.device.GetPixelShaderConstantF(3, multiplier));
			EXPECT_FLOAT_EQ(multiplier[1], 0.5f) << c.what << ": the colour multiplier / 255";
		}
		rig.manager.DestroyAll();
	}
}

} // namespace ParticleMeshTests
