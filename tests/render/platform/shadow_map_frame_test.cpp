// The sun's shadow maps in a frame on the recording device: viewport 0 has two shadow-map child viewports (map 0,
// then map 1); while the shadow-rendering flags draw shadows the frame lists the casters into the children (the
// scene meshes viewport 0 sees, the render instances each map's own query found) and draws them, with the light's
// transforms and the shadow-map pass flags, before the viewport's own lists; the
// viewport then draws its receivers in pass variant 3 with both shadow matrices uploaded and the maps' depth
// textures on samplers 14 and 15. With the flags off no map is listed and the viewport draws in variant 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "render/core/camera.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/core/shadow_projection.h"
#include "render/core/shadow_settings.h"
#include "render/core/transforms.h"
#include "render/core/viewport_lists.h"
#include "render/core/viewport_manager.h"
#include "render/platform/material_bind.h"
#include "render/platform/shadow_map_pass.h"
#include "render/scene/platform_viewport.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_data.h"

namespace ShadowMapFrameTests
{

using Crc::NameChecksum;
using TestSupport::Initial;
using TestSupport::ListFrames;
using TestSupport::Mode;
using TestSupport::ModeViewport;
using TestSupport::Structures;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kMapSize = 256;

// One full-screen viewport 0 and the two shadow-map styles: depth textures of kMapSize square.
struct ScreenData final : Vyn::IViewportScript
{
	ScreenData()
	{
		auto* styles = new Script::CStruct;
		auto* full = new Script::CStruct;
		styles->AddStructurePointer(NameChecksum("full"), full);
		for (const uint32_t key : {Vyn::kFirstChildStyle, Vyn::kLaterChildStyle})
		{
			auto* map = new Script::CStruct;
			map->AddChecksum(0, NameChecksum("depth_only"));
			map->AddInteger(NameChecksum("width"), kMapSize);
			map->AddInteger(NameChecksum("height"), kMapSize);
			styles->AddStructurePointer(key, map);
		}
		data.AddStructurePointer(Vyn::kStylesKey, styles);
		data.AddChecksum(Vyn::kDefaultScreenModeKey, NameChecksum("single"));
		data.AddArrayPointer(Vyn::kScreenModesKey, Structures({Mode("single", {ModeViewport(0, "full", true)})}));
		data.AddArrayPointer(Vyn::kInitialViewportsKey, Structures({Initial(0, 0)}));
	}
	const Script::CStruct* GetScreenData() override { return &data; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 72.0f; }
	Script::CStruct data;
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

// What a mesh saw when it was drawn.
struct DrawSeen
{
	std::string name;
	uint32_t passFlags = 0;
	uint32_t viewportWidth = 0;
	uint32_t passType = 0;
	int32_t currentMap = -1;
	Mth::Matrix view;
	float matrix0 = 0.0f; // c144.x and c148.x: the two shadow matrices' first values
	float matrix1 = 0.0f;
	Host::TextureHandle sampler14;
	Host::TextureHandle sampler15;
	uint32_t colourWrites = 0; // after the mesh's pass
};

struct Rig;

struct Mesh final : Vyn::IListMesh
{
	Mesh(Rig& rig, std::string name) : rig(rig), name(std::move(name)) {}
	uint32_t GetFlags() const override { return 0; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -10.0f, 1.0f}; }
	void Draw(Vyn::IListMaterial&, uint32_t passFlags) override;
	Rig& rig;
	std::string name;
	// The pass its material applies (none: none).
	const Vyn::sTechnique* technique = nullptr;
};

// A pass as a caster's depth drawing applies it (colour writes off), and one that sets no state.
struct Passes
{
	Passes()
	{
		depthPass.renderStateCount = 1;
		depthPass.renderStates = &coloursOff;
		depth.passCount = 1;
		depth.passes = &depthPass;
		plain.passCount = 1;
		plain.passes = &plainPass;
	}
	Vyn::sRenderStateEntry coloursOff{Host::kRsColorWriteEnable, 0};
	Vyn::sPass depthPass;
	Vyn::sPass plainPass;
	Vyn::sTechnique depth;
	Vyn::sTechnique plain;
};

// Lists each context's meshes and keeps the contexts the lists were made for.
struct Scenes final : Vyn::IViewportScenes
{
	void ListMeshes(Vyn::CNodeListManager& lists, const Vyn::SRenderContext& context) override
	{
		contexts.push_back(&context);
		for (Mesh* mesh : meshes[context.viewport])
			lists.AddMesh(*mesh, material);
	}
	std::map<const Vyn::CViewport*, std::vector<Mesh*>> meshes;
	std::vector<const Vyn::SRenderContext*> contexts;
	Material material;
};

struct Rig
{
	Rig()
	    : device(log, TestSupport::BackBuffer(kWidth, kHeight), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values},
	           TestSupport::Df24Caps(kWidth, kHeight)),
	      shaders(device), passes({.core = core, .shaders = shaders, .viewport = drawnViewport, .clock = clock}),
	      binder(passes, textureSets), shadowPass({.settings = settings, .binder = binder}),
	      factory({core, sets, viewports, values, nullptr, &shadowPass}),
	      lists(core, {.instanceEntries = 4, .meshEntries = 64, .generalNodes = 64, .extraKilobytes = 16}),
	      listFrames(lists), viewports({script, factory, presents, values, &listFrames}),
	      world({.core = core,
	             .viewports = viewports,
	             .lists = lists,
	             .scenes = scenes,
	             .instances = &instances,
	             .shadows = &settings}),
	      frames(frameServices.For(core, lists, world, effects))
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		viewports.SetScreenAspect(static_cast<float>(kWidth) / kHeight);
		viewports.InitViewports();
		main = viewports.FindViewport(0);
		camera.SetNearClip(1.0f);
		camera.SetFarClip(100.0f);
		main->SetCamera(&camera);
		map0 = viewports.AddChildViewport(0, true);
		map1 = viewports.AddChildViewport(0, true);
		frames.Init();
		frames.PlatformStart();
		frames.SetLoadingScreenUp(false);
	}

	std::vector<DrawSeen> Frame()
	{
		seen.clear();
		scenes.contexts.clear();
		instances.contexts.clear();
		frames.BeginBuild();
		frames.RenderWorld();
		frames.Submit();
		frames.BeginFrame();
		frames.RenderFrame();
		frames.EndFrame();
		return seen;
	}

	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CRenderCore core;
	Vyn::CShaderCaches shaders;
	TestSupport::NoDrawnViewport drawnViewport;
	TestSupport::StillClock clock;
	Vyn::CEffectPassState passes;
	VynXenon::CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder;
	Vyn::CShadowSettings settings;
	Vyn::CShadowMapPass shadowPass;
	Vyn::CRenderTargetSets sets;
	ScreenData script;
	TestSupport::NoPresents presents;
	Vyn::CXenonViewportFactory factory;
	Vyn::CNodeListManager lists;
	ListFrames listFrames;
	Vyn::CViewportManager viewports;
	Gfx::Camera camera{viewports.GetScreenAngles()};
	Scenes scenes;
	Scenes instances;
	Vyn::CViewportListBuild world;
	TestSupport::WorldListFrameServices frameServices;
	Vyn::CFrameController frames;
	Vyn::CViewport* main = nullptr;
	Vyn::CViewport* map0 = nullptr;
	Vyn::CViewport* map1 = nullptr;
	std::vector<DrawSeen> seen;
};

void Mesh::Draw(Vyn::IListMaterial&, uint32_t passFlags)
{
	DrawSeen s;
	s.name = name;
	s.passFlags = passFlags;
	s.viewportWidth = rig.device.GetViewport().width;
	s.passType = rig.passes.GetShaderPassType();
	s.currentMap = rig.settings.GetCurrentShadowMap();
	s.view = rig.core.Draw().view;
	float matrix[4] = {};
	rig.device.GetVertexShaderConstantF(144, matrix);
	s.matrix0 = matrix[0];
	rig.device.GetVertexShaderConstantF(148, matrix);
	s.matrix1 = matrix[0];
	s.sampler14 = rig.device.GetTexture(14);
	s.sampler15 = rig.device.GetTexture(15);
	if (technique != nullptr)
		rig.passes.ApplyPass(*technique, 0, {}, {});
	s.colourWrites = rig.core.GetShadow().renderStates[Host::kRsColorWriteEnable];
	rig.seen.push_back(s);
}

// The light view a map is drawn with: the fit of the map to viewport 0's camera (its field of view as the build saw
// it) at the viewport's aspect, as the build fitted it.
Mth::Matrix LightView(Rig& rig, uint32_t map)
{
	Mth::Matrix view;
	Mth::Matrix projection;
	Vyn::ComputeCameraMatrices(view, projection, rig.camera.GetView(), static_cast<float>(kWidth) / kHeight);
	return Vyn::ComputeShadowFit(rig.settings.GetShadowMapParams(), rig.settings.GetShadowDirection(), view, projection,
	                             map)
	    .lightView;
}

bool SameMatrix(const Mth::Matrix& a, const Mth::Matrix& b)
{
	for (int row = 0; row < 4; ++row)
		for (int column = 0; column < 4; ++column)
			if (std::abs(a[row][column] - b[row][column]) > 1e-4f)
				return false;
	return true;
}

TEST(ShadowMapFrame, TheMapsAreDrawnBeforeTheirViewportWhichReceivesThem)
{
	Rig rig;
	ASSERT_NE(rig.map0, nullptr);
	ASSERT_NE(rig.map1, nullptr);
	EXPECT_FALSE(rig.map0->HasFlags(Vyn::kViewportShadowMap1));
	EXPECT_TRUE(rig.map1->HasFlags(Vyn::kViewportShadowMap1));
	Mesh caster0(rig, "caster0");
	Mesh caster1(rig, "caster1");
	Mesh stage(rig, "stage");
	rig.scenes.meshes[rig.main] = {&stage};
	rig.instances.meshes[rig.map0] = {&caster0};
	rig.instances.meshes[rig.map1] = {&caster1};
	// The casters' passes turn colour writes off; the stage's sets nothing, so it puts back what the pass before it
	// changed.
	Passes passes;
	caster0.technique = &passes.depth;
	caster1.technique = &passes.depth;
	stage.technique = &passes.plain;
	rig.settings.SetShadowRenderingBits(Vyn::kShadowFlagEnv | Vyn::kShadowFlagNonSkin, true);

	const std::vector<DrawSeen> seen = rig.Frame();
	ASSERT_EQ(seen.size(), 5u);
	// Map 1 first, then map 0 (bound last on sampler 14), then the viewport; each map draws the stage the viewport
	// sees and its own instance.
	const struct
	{
		size_t first;
		uint32_t map;
		const char* instance;
	} maps[] = {{0, 1, "caster1"}, {2, 0, "caster0"}};
	for (const auto& m : maps)
	{
		SCOPED_TRACE(m.instance);
		std::vector<std::string> names;
		for (size_t i = m.first; i < m.first + 2; ++i)
		{
			const DrawSeen& caster = seen[i];
			names.push_back(caster.name);
			EXPECT_EQ(caster.passFlags, Vyn::kShadowViewportPassFlags);
			EXPECT_EQ(caster.viewportWidth, kMapSize);
			EXPECT_EQ(caster.currentMap, static_cast<int32_t>(m.map));
			EXPECT_TRUE(SameMatrix(caster.view, LightView(rig, m.map)));
		}
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, (std::vector<std::string>{m.instance, "stage"}));
	}
	const DrawSeen& receiver = seen[4];
	EXPECT_EQ(receiver.name, "stage");
	EXPECT_EQ(receiver.passFlags, 0u);
	EXPECT_EQ(receiver.viewportWidth, kWidth);
	EXPECT_EQ(receiver.passType, Vyn::kPassVariantNearShadow);
	EXPECT_EQ(receiver.colourWrites, 15u) << "the maps' states are not put back over the viewport's";
	EXPECT_NE(receiver.matrix0, 0.0f);
	EXPECT_NE(receiver.matrix1, 0.0f);
	EXPECT_EQ(receiver.sampler14, rig.map0->GetTargets()->GetTexture(Vyn::kBufferDepthTexture));
	EXPECT_EQ(receiver.sampler15, rig.map1->GetTargets()->GetTexture(Vyn::kBufferDepthTexture));
	EXPECT_TRUE(receiver.sampler14);
	EXPECT_NE(receiver.sampler14, receiver.sampler15);
	EXPECT_EQ(rig.passes.GetShaderPassType(), 0u) << "the viewport's end goes back to variant 0";

	// The maps' own contexts (the instances' lists): kind 1 and 2 with the shadow maps' visibility bits and the
	// casting kinds.
	int shadowContexts = 0;
	for (const Vyn::SRenderContext* context : rig.instances.contexts)
	{
		if (context->viewport == rig.main)
			continue;
		++shadowContexts;
		EXPECT_EQ(context->kind,
		          context->viewport == rig.map1 ? Vyn::kContextKindShadowMap1 : Vyn::kContextKindShadowMap0);
		EXPECT_EQ(context->visibilityMask, Vyn::kContextMaskShadowMap);
		EXPECT_EQ(context->casterKinds, Vyn::kShadowFlagEnv | Vyn::kShadowFlagNonSkin);
	}
	EXPECT_EQ(shadowContexts, 2);

	// Shadows off: nothing is listed into the maps and the viewport draws in variant 0.
	rig.settings.SetShadowRenderingBits(Vyn::kShadowFlagEnv | Vyn::kShadowFlagNonSkin, false);
	const std::vector<DrawSeen> plain = rig.Frame();
	ASSERT_EQ(plain.size(), 1u);
	EXPECT_EQ(plain[0].name, "stage");
	EXPECT_EQ(plain[0].passType, 0u);
}

// A map not drawn this frame (one child only) leaves no shadow matrix for the receivers to read.
TEST(ShadowMapFrame, AMapNotDrawnHasNoShadowMatrix)
{
	Rig rig;
	Mesh stage(rig, "stage");
	rig.scenes.meshes[rig.main] = {&stage};
	rig.settings.SetShadowRenderingBits(Vyn::kShadowFlagEnv, true);
	// The stage draws into both maps, then into the viewport.
	ASSERT_EQ(rig.Frame().size(), 3u);
	// Map 1's viewport goes: only map 0 is drawn from now on.
	rig.map1->SetCamera(nullptr);
	const std::vector<DrawSeen> seen = rig.Frame();
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_EQ(seen[1].viewportWidth, kWidth);
	EXPECT_NE(seen[1].matrix0, 0.0f);
	EXPECT_EQ(seen[1].matrix1, 0.0f);
}

} // namespace ShadowMapFrameTests
