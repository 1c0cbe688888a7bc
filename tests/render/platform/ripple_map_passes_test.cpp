// The ripple map's passes on the recording device with our material library: the order of one step's passes and
// their states and constants, the content carried along by whole texels or started again, the viewport's targets
// and camera put back, and the water surfaces' binding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../list_fakes.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "material_fakes.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/ripple_map.h"
#include "render/core/viewport.h"
#include "render/platform/fx_material.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/ripple_map_passes.h"

namespace RippleMapPassesTests
{

using Host::DeviceCall;
using Host::DeviceEvent;

const Mth::Vector kDown{0.0f, -1.0f, 0.0f, 0.0f};
constexpr float kFrame = 1.0f / 60.0f;
// The mesh flag of a water surface (its effect's flag 0x400): listed in list 7.
constexpr uint32_t kWaterSurfaceMeshFlag = 0x2000000;
constexpr uint32_t kPositionOnly = 0x1;

// The ripple map's materials over our library's effects.
using Materials = MaterialFakes::MaterialsByName;

struct PassRig : RenderTestSupport::RecordingBuiltinRig
{
	PassRig()
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		EXPECT_TRUE(TestSupport::ReadLibrary(file)) << "cannot read " << ZUB_MATERIAL_LIBRARY;
		std::string error;
		EXPECT_TRUE(library.LoadImage(file, error)) << error;
		for (const auto& [name, effect] : MaterialFakes::kRippleEffects)
		{
			scenes.materials[name].effect = library.FindEffect(effect);
			EXPECT_STREQ(scenes.materials[name].effect->name, effect);
		}
		made.device.BeginScene();
		mesh.built = true;
		mesh.indexCount = 3;
		mesh.vertexCount = 3;
		mesh.primitiveType = Host::PrimitiveType::TriangleList;
		const VynXenon::VertexFormat& format = formats.GetVertexFormat(kPositionOnly);
		mesh.stride = static_cast<uint8_t>(format.strides[0]);
		mesh.declaration = format.declaration;
		mesh.vertexBuffers[0] = VynXenon::CreateVertexBuffer(made.device, 3 * mesh.stride);
		mesh.indexBuffer = VynXenon::CreateIndexBuffer(made.device, 6);
		mesh.material = &water;
		water.effect = library.FindEffect("Water");
		water.technique = 0;
	}
	~PassRig() { made.device.EndScene(); }

	// One frame of the flagged viewport listing the water surface (and an instance mesh that stirs the water, when
	// given), built, submitted and drawn.
	std::vector<DeviceEvent> Frame(Vyn::IListMesh* disturber = nullptr, const Vyn::SEntryRipple* ripple = nullptr)
	{
		EXPECT_TRUE(lists.BeginViewport(viewport));
		lists.AddMesh(listed, listMaterial);
		if (disturber != nullptr)
			lists.AddMesh(*disturber, listMaterial, true, ripple);
		lists.Submit();
		for (uint32_t state = 0; state < Host::kRenderStateCount; ++state)
			statesBefore[state] = made.device.GetRenderState(state);
		made.device.ClearEvents();
		if (lists.TakeSubmitted())
			lists.Render();
		lists.ClearSubmitted();
		return made.device.GetEvents();
	}

	// The device's render states when the last frame's events began.
	std::array<uint32_t, Host::kRenderStateCount> statesBefore{};
	Materials scenes;
	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder{passes, pool};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	VynXenon::sMaterial water;
	VynXenon::sMesh mesh;
	ListFakes::DrawnMesh listed{draw, mesh, kWaterSurfaceMeshFlag, {0.0f, 0.0f, -5.0f, 1.0f}};
	ListFakes::Material listMaterial;
	ListFakes::Viewport viewport{Vyn::kViewportRippleMap};
	Vyn::CRippleMap map;
	Vyn::CRippleMapPasses ripples{{.core = core, .passes = passes, .map = map, .materials = &scenes, .meshes = &draw}};
	Vyn::CNodeListManager lists{
	    core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4}, nullptr, &ripples};
};

// The value a render state had when event `at` of the rig's last frame was recorded: the last set before it, else
// the value the frame began with.
uint32_t StateAt(const PassRig& rig, const std::vector<DeviceEvent>& events, size_t at, uint32_t state)
{
	for (size_t i = at; i-- > 0;)
		if (events[i].call == DeviceCall::SetRenderState && events[i].words[0] == state)
			return events[i].words[1];
	return rig.statesBefore[state];
}

size_t IndexOf(const std::vector<DeviceEvent>& events, DeviceCall call, size_t from = 0)
{
	for (size_t i = from; i < events.size(); ++i)
		if (events[i].call == call)
			return i;
	return events.size();
}

TEST(RippleMapPasses, AStepRunsItsPassesInOrderAndPutsTheViewportBack)
{
	PassRig rig;
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	ASSERT_TRUE(rig.map.AddSplash({1.0f, 0.0f, 1.0f, 1.0f}, {}, 0.5f));
	ASSERT_TRUE(rig.map.AddSplash({-2.0f, 0.0f, 3.0f, 1.0f}, {}, 0.5f));
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	const Host::SurfaceHandle target = rig.made.device.GetRenderTarget(0);
	const Host::Viewport viewport = rig.made.device.GetViewport();
	rig.core.SetTransform(Vyn::kTransformView, Mth::Matrix());
	const Mth::Matrix projection = rig.core.Draw().projection;

	const std::vector<DeviceEvent> events = rig.Frame();
	ASSERT_EQ(rig.ripples.StepsDrawn(), 1u) << "the map's materials and targets are there";
	// The targets: the second state (carry, mask, splashes), the first and the second again (a wave step for each
	// of the map's two steps), the normal target, the viewport's.
	std::vector<uint32_t> targets;
	for (const DeviceEvent& event : events)
		if (event.call == DeviceCall::SetRenderTarget && event.words[0] == 0)
			targets.push_back(event.words[1]);
	ASSERT_EQ(targets.size(), 5u);
	EXPECT_NE(targets[0], targets[1]);
	EXPECT_EQ(targets[2], targets[0]);
	EXPECT_NE(targets[3], targets[0]);
	EXPECT_NE(targets[3], targets[1]);
	EXPECT_EQ(targets[4], target.value);
	// The quads are the passes' now.
	EXPECT_TRUE(rig.map.Quads().empty());
	EXPECT_EQ(rig.map.PendingSteps(), 0u);
	// Nothing drawn before: the second state is cleared, then its depth and stencil.
	const size_t clear = IndexOf(events, DeviceCall::Clear);
	ASSERT_LT(clear, events.size());
	EXPECT_EQ(events[clear].words[0], Host::kClearTarget);
	const size_t stencilClear = IndexOf(events, DeviceCall::Clear, clear + 1);
	ASSERT_LT(stencilClear, events.size());
	EXPECT_EQ(events[stencilClear].words[0], Host::kClearZBuffer | Host::kClearStencil);
	EXPECT_EQ(events[stencilClear].words[2], 0u);
	EXPECT_FALSE(rig.ripples.LastCarry().has_value());

	// The water surface into the stencil: no colour, stencil always replaced with 1, depth tested less-or-equal.
	const size_t mask = IndexOf(events, DeviceCall::DrawIndexed, stencilClear);
	ASSERT_LT(mask, events.size());
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsColorWriteEnable), 0u);
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsStencilEnable), 1u);
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsStencilFunc), Host::kCmpAlways);
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsStencilPass), Host::kStencilReplace);
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsStencilRef), 1u);
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsZEnable), 1u);
	EXPECT_EQ(StateAt(rig, events, mask, Host::kRsZFunc), Host::kCmpLessEqual);

	// The two splashes: four triangles from eight 28-byte vertices, added where the stencil holds 1.
	const size_t splash = IndexOf(events, DeviceCall::DrawIndexedUP, mask);
	ASSERT_LT(splash, events.size());
	EXPECT_EQ(events[splash].words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleList));
	EXPECT_EQ(events[splash].words[1], 8u);
	EXPECT_EQ(events[splash].words[2], 4u);
	EXPECT_EQ(events[splash].words[3], 28u);
	EXPECT_EQ(StateAt(rig, events, splash, Host::kRsColorWriteEnable), 0xFu);
	EXPECT_EQ(StateAt(rig, events, splash, Host::kRsStencilFunc), Host::kCmpEqual);
	EXPECT_EQ(StateAt(rig, events, splash, Host::kRsAlphaBlendEnable), 1u);
	EXPECT_EQ(StateAt(rig, events, splash, Host::kRsSrcBlend), Host::kBlendOne);
	EXPECT_EQ(StateAt(rig, events, splash, Host::kRsDestBlend), Host::kBlendOne);

	// The two wave steps and the normal step: a full-screen strip each, without blending or stencil, after the
	// splashes.
	const size_t wave = IndexOf(events, DeviceCall::DrawUP, splash);
	const size_t secondWave = IndexOf(events, DeviceCall::DrawUP, wave + 1);
	const size_t normal = IndexOf(events, DeviceCall::DrawUP, secondWave + 1);
	ASSERT_LT(normal, events.size());
	EXPECT_EQ(IndexOf(events, DeviceCall::DrawUP, normal + 1), events.size());
	for (const size_t at : {wave, secondWave, normal})
	{
		EXPECT_EQ(events[at].words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip));
		EXPECT_EQ(StateAt(rig, events, at, Host::kRsAlphaBlendEnable), 0u);
		EXPECT_EQ(StateAt(rig, events, at, Host::kRsStencilEnable), 0u);
	}
	const auto constants = Vyn::RippleWaveConstants(64.0f, 64.0f);
	std::array<float, 4 * Vyn::kRippleWaveConstantCount> pixel{};
	ASSERT_TRUE(rig.made.device.GetPixelShaderConstantF(Vyn::kRippleWaveFirstConstant, pixel));
	// c2 is the normal step's texel size now; the wave kernel's taps and directions stay.
	EXPECT_EQ(0, std::memcmp(&pixel[4 * Vyn::kRippleWaveTapsAt], &constants[Vyn::kRippleWaveTapsAt].x,
	                         sizeof(float) * 4 * (Vyn::kRippleWaveConstantCount - Vyn::kRippleWaveTapsAt)));
	std::array<float, 4> texel{};
	ASSERT_TRUE(rig.made.device.GetPixelShaderConstantF(Vyn::kRippleTexelSizeRegister, texel));
	EXPECT_FLOAT_EQ(texel[0], 20.0f / 64.0f);

	// The result on stage 12 with the area constants; the viewport's target, device viewport and camera as before.
	EXPECT_EQ(rig.made.device.GetTexture(Vyn::kRippleMapStage), rig.ripples.GetTexture());
	for (const auto& [reg, expected] : {std::pair{Vyn::kRippleAreaConstant, rig.map.AreaConstant()},
	                                    std::pair{Vyn::kRippleOffsetConstant, rig.map.OffsetConstant()}})
	{
		std::array<float, 4> vertex{};
		std::array<float, 4> pixel4{};
		ASSERT_TRUE(rig.made.device.GetVertexShaderConstantF(reg, vertex));
		ASSERT_TRUE(rig.made.device.GetPixelShaderConstantF(reg, pixel4));
		EXPECT_EQ(vertex, expected) << reg;
		EXPECT_EQ(pixel4, expected) << reg;
	}
	EXPECT_EQ(rig.made.device.GetRenderTarget(0), target);
	EXPECT_EQ(rig.made.device.GetViewport().width, viewport.width);
	const Mth::Matrix identity;
	EXPECT_EQ(std::memcmp(&rig.core.Draw().view, &identity, sizeof(Mth::Matrix)), 0);
	EXPECT_EQ(std::memcmp(&rig.core.Draw().projection, &projection, sizeof(Mth::Matrix)), 0);
	// Back at the viewport's target, the stencil is off and the colour written again; then the scene draws the water
	// surface with its own material.
	size_t back = normal;
	while (back < events.size() &&
	       !(events[back].call == DeviceCall::SetRenderTarget && events[back].words[1] == target.value))
		++back;
	ASSERT_LT(back, events.size());
	EXPECT_EQ(StateAt(rig, events, back, Host::kRsStencilEnable), 0u);
	EXPECT_EQ(StateAt(rig, events, back, Host::kRsColorWriteEnable), 0xFu);
	EXPECT_EQ(StateAt(rig, events, back, Host::kRsAlphaBlendEnable), 0u);
	EXPECT_LT(IndexOf(events, DeviceCall::DrawIndexed, back), events.size());

	// No step since: the result is bound again, no pass runs.
	rig.Frame();
	EXPECT_EQ(rig.ripples.StepsDrawn(), 1u);
	EXPECT_EQ(rig.made.device.GetTexture(Vyn::kRippleMapStage), rig.ripples.GetTexture());
}

// The second step carries the content by the whole texels the camera crossed (20 units over 64 texels: 0.3125 a
// texel), keeps it where it stays in the same texel, and starts again when scrolling is off or the extent changed.
TEST(RippleMapPasses, TheContentMovesByWholeTexelsOrStartsAgain)
{
	struct SCase
	{
		const char* name;
		float x, z;
		bool scrolling;
		float width;
		bool carried;
		int32_t dx, dz;
	};
	const SCase cases[] = {
	    {"still", 0.0f, 0.0f, true, 20.0f, true, 0, 0},
	    {"less than a texel", 0.2f, 0.1f, true, 20.0f, true, 0, 0},
	    {"eight texels in x, three back in z", 2.5f, -0.7f, true, 20.0f, true, 8, -3},
	    {"still, scrolling off", 0.0f, 0.0f, false, 20.0f, true, 0, 0},
	    {"moved, scrolling off", 2.5f, 0.0f, false, 20.0f, false, 0, 0},
	    {"a wider area", 0.0f, 0.0f, true, 30.0f, false, 0, 0},
	};
	for (const SCase& c : cases)
	{
		PassRig rig;
		Vyn::SRippleSettings settings;
		settings.scrolling = c.scrolling;
		rig.map.Configure(settings);
		rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		rig.Frame();
		settings.width = c.width;
		rig.map.Configure(settings);
		rig.map.Update({c.x, 2.0f, c.z, 1.0f}, kDown, kFrame);
		rig.Frame();
		ASSERT_EQ(rig.ripples.StepsDrawn(), 2u) << c.name;
		ASSERT_EQ(rig.ripples.LastCarry().has_value(), c.carried) << c.name;
		if (c.carried)
		{
			EXPECT_EQ((*rig.ripples.LastCarry())[0], c.dx) << c.name;
			EXPECT_EQ((*rig.ripples.LastCarry())[1], c.dz) << c.name;
		}
	}
}

// Without the map's materials, or before its first step, nothing is drawn or bound.
TEST(RippleMapPasses, WithoutItsMaterialsOrAStepNothingIsBound)
{
	{
		PassRig rig;
		rig.Frame();
		EXPECT_EQ(rig.ripples.StepsDrawn(), 0u);
		EXPECT_FALSE(rig.made.device.GetTexture(Vyn::kRippleMapStage));
	}
	PassRig rig;
	rig.scenes.materials.erase(Vyn::kRippleWaveMaterial);
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	const std::vector<DeviceEvent> events = rig.Frame();
	EXPECT_EQ(rig.ripples.StepsDrawn(), 0u);
	EXPECT_FALSE(rig.made.device.GetTexture(Vyn::kRippleMapStage));
	EXPECT_EQ(IndexOf(events, DeviceCall::DrawUP), events.size());
}

// An object that stirs the water draws into the map with its strength in vertex c1, counted by a query: our
// disturber effect keeps its transforms clear of c1, so the strength the lists set is the one its draw reads.
TEST(RippleMapPasses, ADisturbersStrengthReachesItsDrawInsideItsQuery)
{
	PassRig rig;
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	ListFakes::DrawnMesh disturber{rig.draw, rig.mesh, VynXenon::kMeshKindA, {0.0f, 0.0f, -5.0f, 1.0f}};
	Vyn::SRippleRecord record;
	const Vyn::SEntryRipple ripple{&record, 0, {}, 1.0f};
	const std::vector<DeviceEvent> events = rig.Frame(&disturber, &ripple);
	ASSERT_EQ(rig.ripples.StepsDrawn(), 1u);
	const size_t begin = IndexOf(events, DeviceCall::BeginQuery);
	const size_t end = IndexOf(events, DeviceCall::EndQuery, begin);
	ASSERT_LT(end, events.size()) << "the disturber is counted by a query";
	EXPECT_EQ(record.value, events[begin].words[0]);
	const size_t draw = IndexOf(events, DeviceCall::DrawIndexed, begin);
	ASSERT_LT(draw, end) << "its draw lies inside the query";
	// The last vertex constants written over c1 before the draw are the strength's own.
	size_t strength = events.size();
	for (size_t i = draw; i-- > 0 && strength == events.size();)
	{
		const DeviceEvent& event = events[i];
		if (event.call == DeviceCall::SetVertexConstants && event.words[0] <= Vyn::kDisturberStrengthConstant &&
		    Vyn::kDisturberStrengthConstant < event.words[0] + event.words[1])
			strength = i;
	}
	ASSERT_LT(strength, draw);
	EXPECT_EQ(events[strength].words[0], Vyn::kDisturberStrengthConstant);
	EXPECT_EQ(events[strength].words[1], 1u);
}

// A water surface's binding: its texture's alpha cuts its shape when its material says so and has the texture.
TEST(RippleMapPasses, ASurfaceIsMaskedByItsTextureWhenItsMaterialAsks)
{
	PassRig rig;
	// The map's materials are found at its first step.
	rig.map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	rig.Frame();
	ASSERT_EQ(rig.ripples.StepsDrawn(), 1u);
	Host::TextureDesc desc;
	desc.width = 4;
	desc.height = 4;
	const Host::TextureHandle cut = rig.made.device.CreateTexture(desc);
	ASSERT_TRUE(cut);
	MaterialFakes::FakeEffect effect("Pool", "Default",
	                                 {MaterialFakes::Param("cut", VynXenon::kParamPixelTexture, 0, 1)});
	effect.params[0].nameChecksum = Vyn::kRippleSurfaceTextureParam;
	MaterialFakes::FakeTexture texture(0x1234, cut.value);
	struct SCase
	{
		const char* name;
		uint32_t flags;
		bool hasTexture;
		bool textured;
	};
	const SCase cases[] = {
	    {"flagged, with its texture", Vyn::kRippleSurfaceTextured, true, true},
	    {"flagged, no texture", Vyn::kRippleSurfaceTextured, false, false},
	    {"not flagged", 0, true, false},
	};
	// The two surface techniques' pixel shaders, as binding each of them leaves them on the device.
	const auto shaderOf = [&rig](uint32_t name)
	{
		rig.passes.SetLastBoundMaterial(nullptr);
		rig.passes.BindTechnique(*rig.scenes.materials[name].effect->GetTechnique(0), 0);
		return rig.made.device.GetPixelShader();
	};
	const Host::PixelShaderHandle drawShader = shaderOf(Vyn::kRippleSurfaceDrawMaterial);
	ASSERT_NE(drawShader, shaderOf(Vyn::kRippleSurfaceMaskMaterial));
	for (const SCase& c : cases)
	{
		VynXenon::sMaterial material;
		material.effect = &effect.effect;
		material.technique = 0;
		material.flags = c.flags;
		material.SetTexture(c.hasTexture ? &texture : nullptr, 0, false);
		rig.core.SetTexture(0, {});
		rig.core.SetRenderState(Host::kRsStencilRef, 0);
		rig.ripples.BeginSurface(&material);
		EXPECT_EQ(rig.made.device.GetTexture(0), c.textured ? cut : Host::TextureHandle{}) << c.name;
		EXPECT_EQ(rig.made.device.GetPixelShader() == drawShader, c.textured) << c.name;
		EXPECT_EQ(rig.made.device.GetRenderState(Host::kRsStencilRef), 1u);
		EXPECT_EQ(rig.made.device.GetRenderState(Host::kRsZFunc), Host::kCmpLessEqual);
	}
}

} // namespace RippleMapPassesTests
