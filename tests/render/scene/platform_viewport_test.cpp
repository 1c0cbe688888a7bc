// The platform viewport on the recording device: what a viewport without
// targets answers, the clears its begin makes by flag, the fog constants,
// the wireframe fill of the scripts' mode, the shadow depth map its end binds, its depth pass, where a point lands
// on screen, the sphere test against the frame's view record, and the viewport the lists draw as the effect passes
// that sample the frame see it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/crc.h"
#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/core/viewport_manager.h"
#include "render/scene/platform_viewport.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace PlatformViewportTests
{

using Host::DeviceCall;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

struct NoScript final : Vyn::IViewportScript
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
};

struct BaseFactory final : Vyn::IViewportFactory
{
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<Vyn::CViewport>(rect);
	}
};

Host::PresentParameters Parameters() { return TestSupport::BackBuffer(kWidth, kHeight); }

Vyn::SDeviceCaps Caps() { return TestSupport::Df24Caps(kWidth, kHeight); }

struct Fixture
{
	Fixture()
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, Caps())
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
	}

	std::unique_ptr<Vyn::CXenonViewport> Make(const Vyn::SViewportRect& rect = {0.0f, 0.0f, 640.0f, 360.0f})
	{
		auto viewport =
		    std::make_unique<Vyn::CXenonViewport>(Vyn::SPlatformViewportServices{core, sets, viewports, values}, rect);
		viewport->SetCamera(&camera);
		return viewport;
	}

	std::vector<Host::DeviceEvent> Events(DeviceCall call) const { return device.GetEvents(call); }

	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
	Vyn::CRenderTargetSets sets;
	NoScript script;
	TestSupport::NoPresents presents;
	BaseFactory factory;
	Vyn::CViewportManager viewports{{script, factory, presents, values}};
	Gfx::Camera camera{viewports.GetScreenAngles()};
};

TEST(PlatformViewport, WithoutTargetsItAnswersEmptyAndClearsNothing)
{
	Fixture f;
	std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
	EXPECT_EQ(viewport->GetTargetFlags(), 0u);
	EXPECT_FALSE(viewport->GetColourTexture());
	f.device.ClearEvents();
	viewport->BeginRender();
	EXPECT_TRUE(f.Events(DeviceCall::Clear).empty());
	EXPECT_EQ(f.device.GetRenderState(Host::kRsZEnable), 1u);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsColorWriteEnable), 15u);
	const Host::Viewport set = f.device.GetViewport();
	EXPECT_EQ(set.width, 640u);
	EXPECT_EQ(set.height, 360u);
	viewport->EndRender();
	EXPECT_EQ(f.device.GetRenderState(Host::kRsStencilEnable), 0u);
}

TEST(PlatformViewport, BeginClearsWhatTheFlagsLeave)
{
	struct Case
	{
		const char* what;
		uint32_t flags;
		bool cleared;
		uint32_t clearFlags;
	};
	// The main depth is a depth texture here: no stencil to clear.
	const uint32_t all = Host::kClearTarget | Host::kClearZBuffer;
	const Case cases[] = {
	    {"colour and depth", 0, true, all},
	    {"no colour clear", Vyn::kViewportNoColourClear, true, Host::kClearZBuffer},
	    {"no depth clear", Vyn::kViewportNoDepthClear, true, Host::kClearTarget},
	    {"neither", Vyn::kViewportNoColourClear | Vyn::kViewportNoDepthClear, false, 0},
	    {"a prepass or child viewport", Vyn::kViewportOwnCamera, false, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
		viewport->CreateTargets(640, 360, 0, 0x81, nullptr, nullptr);
		ASSERT_NE(viewport->GetTargetFlags(), 0u);
		viewport->SetFlags(c.flags);
		f.device.ClearEvents();
		viewport->BeginRender();
		const std::vector<Host::DeviceEvent> clears = f.Events(DeviceCall::Clear);
		ASSERT_EQ(clears.size(), c.cleared ? 1u : 0u);
		if (c.cleared)
		{
			EXPECT_EQ(clears[0].words[0], c.clearFlags);
		}
		viewport->ReleaseTargets();
		EXPECT_EQ(viewport->GetTargetFlags(), 0u);
	}
}

TEST(PlatformViewport, FogConstantsReachTheDrawCopy)
{
	struct Case
	{
		uint8_t alpha;
		float expected;
	};
	for (const Case c : {Case{255, 1.0f}, Case{64, 0.5f}, Case{128, 1.0f}})
	{
		SCOPED_TRACE(static_cast<int>(c.alpha));
		Fixture f;
		std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
		const uint8_t colour[4] = {255, 0, 51, c.alpha};
		viewport->SetFogColour(colour);
		viewport->SetFogStart(50.0f);
		viewport->SetFogEnd(75.0f);
		viewport->SetFogEnabled(true);
		viewport->BeginRender();
		const Vyn::SFogConstants& fog = f.draw.fog;
		EXPECT_EQ(fog.on, 1u);
		EXPECT_FLOAT_EQ(fog.colour.x, 1.0f);
		EXPECT_FLOAT_EQ(fog.colour.z, 0.2f);
		EXPECT_FLOAT_EQ(fog.colour.w, c.expected);
		EXPECT_FLOAT_EQ(fog.terms.x, -50.0f);
		EXPECT_FLOAT_EQ(fog.terms.y, -75.0f);
		EXPECT_FLOAT_EQ(fog.terms.z, -1.0f / 25.0f);

		viewport->SetFogEnabled(false);
		viewport->BeginRender();
		EXPECT_EQ(fog.on, 0u);
	}
}

// A viewport without fog of its own draws with the world's fog the frame brought, and one with its own fog keeps
// it; the world's fog is not changed by either.
TEST(PlatformViewport, WithoutItsOwnFogAViewportDrawsWithTheWorlds)
{
	Fixture f;
	f.draw.worldFog.on = 1;
	f.draw.worldFog.colour = {0.1f, 0.2f, 0.3f, 0.75f};
	f.draw.worldFog.terms = {-18.0f, -198.0f, -1.0f / 180.0f, 0.0f};
	std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
	viewport->BeginRender();
	EXPECT_EQ(f.draw.fog.on, 1u);
	EXPECT_FLOAT_EQ(f.draw.fog.colour.y, 0.2f);
	EXPECT_FLOAT_EQ(f.draw.fog.terms.y, -198.0f);

	const uint8_t own[4] = {255, 255, 255, 128};
	viewport->SetFogColour(own);
	viewport->SetFogStart(50.0f);
	viewport->SetFogEnd(75.0f);
	viewport->SetFogEnabled(true);
	viewport->BeginRender();
	EXPECT_FLOAT_EQ(f.draw.fog.colour.y, 1.0f);
	EXPECT_FLOAT_EQ(f.draw.fog.terms.x, -50.0f);
	EXPECT_FLOAT_EQ(f.draw.worldFog.terms.x, -18.0f);
}

// The frame's wireframe mode makes a world viewport fill its meshes as edges, never a prepass, child or shadow-map
// viewport; its end makes the fill solid again for what is drawn after it.
TEST(PlatformViewport, WireframeModeFillsOnlyWorldViewportsAsEdges)
{
	struct Case
	{
		const char* what;
		int32_t mode;
		uint32_t flags;
		uint32_t fill;
	};
	const Case cases[] = {
	    {"mode 0", 0, 0, Host::kFillSolid},
	    {"mode 1", 1, 0, Host::kFillWireframe},
	    {"any mode not 0", 3, 0, Host::kFillWireframe},
	    {"a prepass viewport", 1, 0x800, Host::kFillSolid},
	    {"a child viewport", 1, 0x1000, Host::kFillSolid},
	    {"a shadow-map viewport", 1, 0x40, Host::kFillSolid},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		f.draw.wireframeMode = c.mode;
		std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
		viewport->SetFlags(c.flags);
		viewport->BeginRender();
		EXPECT_EQ(f.device.GetRenderState(Host::kRsFillMode), c.fill);
		viewport->EndRender();
		EXPECT_EQ(f.device.GetRenderState(Host::kRsFillMode), static_cast<uint32_t>(Host::kFillSolid));
	}
}

TEST(PlatformViewport, AShadowViewportBindsItsDepthMapAtTheEnd)
{
	Fixture f;
	std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
	viewport->CreateTargets(256, 256, 0, 0x100, nullptr, nullptr);
	viewport->SetFlags(0x40 | 0x100);
	viewport->BeginRender();
	EXPECT_EQ(f.device.GetRenderState(Host::kRsColorWriteEnable), 0u);
	viewport->EndRender();
	const Host::TextureHandle depth = viewport->GetTargets()->GetTexture(Vyn::kBufferDepthTexture);
	ASSERT_TRUE(depth);
	EXPECT_EQ(f.device.GetTexture(14), depth);
	EXPECT_EQ(f.device.GetSamplerState(14, Host::kSampAddressU), Host::kAddressBorder);
	EXPECT_EQ(f.device.GetSamplerState(14, Host::kSampMipFilter), Host::kFilterNone);
}

// Before its first depth-pass draw a viewport resolves its targets into
// their textures and clears its colour target to black; after each draw its
// targets are bound again. Without targets neither touches the device.
TEST(PlatformViewport, TheDepthPassResolvesClearsAndRebinds)
{
	Fixture f;
	std::unique_ptr<Vyn::CXenonViewport> bare = f.Make();
	f.device.ClearEvents();
	bare->BeginDepthPass();
	bare->RebindTargets();
	EXPECT_TRUE(f.device.GetEvents().empty());

	std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
	viewport->CreateTargets(640, 360, 0, 0xa, nullptr, nullptr);
	viewport->BeginRender();
	f.device.ClearEvents();
	viewport->BeginDepthPass();
	const std::vector<Host::DeviceEvent> clears = f.Events(DeviceCall::Clear);
	ASSERT_EQ(clears.size(), 1u);
	EXPECT_EQ(clears[0].words[0], Host::kClearTarget);
	EXPECT_EQ(clears[0].words[1], 0u);
	EXPECT_NE(viewport->GetTargets()->GetState() & Vyn::kResolvedColor, 0u);

	const Host::SurfaceHandle colour = viewport->GetTargets()->GetSurface(Vyn::kBufferColor);
	ASSERT_TRUE(colour);
	const Host::SurfaceHandle back = f.device.GetBackBuffer();
	f.device.SetRenderTarget(0, back);
	viewport->RebindTargets();
	EXPECT_EQ(f.device.GetRenderTarget(0), colour);
	f.device.Release(back);
}

TEST(PlatformViewport, PointsLandOnScreenWithTheScaleOfTheirDepth)
{
	struct Case
	{
		const char* what;
		Mth::Vector point;
		float x;
		float y;
		float depth;
		float scale;
	};
	// With identity view and projection a point's x and y are its clip
	// position; its z is both its depth and its eye-space depth.
	const Case cases[] = {
	    {"the centre at half depth", {0.0f, 0.0f, 0.5f, 1.0f}, 640.0f, 360.0f, 0.5f, 2.0f},
	    {"a near point scales at most 3", {1.0f, 1.0f, 0.2f, 1.0f}, 1280.0f, 0.0f, 0.2f, 3.0f},
	    {"on the near plane", {0.0f, 0.0f, 0.0f, 1.0f}, 640.0f, 360.0f, 0.0f, -1.0f},
	    {"on the far plane", {0.0f, 0.0f, 1.0f, 1.0f}, 640.0f, 360.0f, 1.0f, -1.0f},
	    {"w near zero is not divided", {0.5f, -0.5f, 0.5f, 0.0f}, 960.0f, 540.0f, 0.5f, 2.0f},
	    {"w divides", {1.0f, 0.0f, 1.0f, 2.0f}, 960.0f, 360.0f, 0.5f, 1.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		f.core.SetBuildTransform(Vyn::kTransformView, Mth::Matrix());
		f.core.SetBuildTransform(Vyn::kTransformProjection, Mth::Matrix());
		std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
		Vyn::SScreenPoint out;
		EXPECT_FLOAT_EQ(viewport->TransformToScreen(c.point, out, false), c.scale);
		EXPECT_FLOAT_EQ(out.x, c.x);
		EXPECT_FLOAT_EQ(out.y, c.y);
		EXPECT_FLOAT_EQ(out.depth, c.depth);
	}
}

TEST(PlatformViewport, ASphereTouchingAPlaneFromOutsideIsVisible)
{
	Fixture f;
	std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
	const Mth::Vector far{-2.5f, 0.0f, 0.0f, 1.0f};
	EXPECT_TRUE(viewport->IsSphereVisible(far, 1.0f)) << "without a view record every sphere is visible";

	Vyn::CViewFrustum record;
	for (Mth::Vector& plane : record.planes)
		plane = {0.0f, 0.0f, 0.0f, -100.0f};
	record.planes[Vyn::CViewFrustum::kLeft] = {1.0f, 0.0f, 0.0f, 0.0f};
	viewport->SetViewRecord(&record);
	struct Case
	{
		float x;
		bool visible;
	};
	for (const Case c : {Case{-2.0f, true}, Case{-2.001f, false}, Case{5.0f, true}})
	{
		SCOPED_TRACE(c.x);
		EXPECT_EQ(viewport->IsSphereVisible({c.x, 0.0f, 0.0f, 1.0f}, 2.0f), c.visible);
	}
}

// A mesh whose draw applies a pass that samples the frame's colour on sampler 4 and its depth on sampler 5.
struct FrameSamplingMesh final : Vyn::IListMesh
{
	FrameSamplingMesh(Vyn::CEffectPassState& passes, uint32_t flags) : passes(passes), flags(flags)
	{
		pass.engineTextureCount = 2;
		pass.engineTextures = textures;
		technique.passCount = 1;
		technique.passes = &pass;
	}
	uint32_t GetFlags() const override { return flags; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -10.0f, 1.0f}; }
	void Draw(Vyn::IListMaterial&, uint32_t) override { passes.ApplyPass(technique, 0); }

	Vyn::CEffectPassState& passes;
	uint32_t flags;
	const Vyn::sEngineTexture textures[2] = {{0, 0, Vyn::kEngineTextureFrameBuffer, 4, 0},
	                                         {0, 0, Vyn::kEngineTextureDepthBuffer, 5, 0}};
	Vyn::sPass pass;
	Vyn::sTechnique technique;
};

struct AnyPass final : Vyn::IListMaterial
{
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return 0; }
	uint32_t GetFlags() const override { return 0; }
	bool IsTranslucent() const override { return false; }
	bool AcceptsPass(uint32_t) const override { return true; }
};

// While the lists draw a platform viewport, a pass that samples the frame gets that viewport's colour and depth
// textures, resolved once: the mark it leaves on the frame copy spares the depth pass of list 3 its resolve and
// clear. Outside the lists' drawing there are no targets to sample.
TEST(PlatformViewport, PassesSamplingTheFrameReadTheViewportTheListsDraw)
{
	Fixture f;
	auto lists = std::make_unique<Vyn::CNodeListManager>(
	    f.core, Vyn::SNodeListSizes{.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16});
	Vyn::CShaderCaches shaders(f.device);
	TestSupport::StillClock clock;
	Vyn::CListDrawnViewport drawn(lists);
	Vyn::CEffectPassState passes({.core = f.core, .shaders = shaders, .viewport = drawn, .clock = clock});
	EXPECT_EQ(drawn.GetTargets(), nullptr);

	std::unique_ptr<Vyn::CXenonViewport> viewport = f.Make();
	viewport->CreateTargets(640, 360, 0, 0xa, nullptr, nullptr);
	Vyn::CRenderTargetSet* targets = viewport->GetTargetSet();
	ASSERT_NE(targets, nullptr);
	AnyPass material;
	FrameSamplingMesh first(passes, 0);
	FrameSamplingMesh second(passes, 0);
	FrameSamplingMesh depthPass(passes, 0x100000); // list 3
	ASSERT_TRUE(lists->BeginViewport(*viewport));
	lists->AddMesh(first, material);
	lists->AddMesh(second, material);
	lists->AddMesh(depthPass, material);
	lists->Submit();
	ASSERT_TRUE(lists->TakeSubmitted());
	f.device.ClearEvents();
	lists->Render();

	EXPECT_EQ(f.device.GetTexture(4), targets->GetTexture(Vyn::kBufferColor));
	EXPECT_EQ(f.device.GetTexture(5), targets->GetTexture(Vyn::kBufferDepth));
	EXPECT_NE(targets->GetState() & Vyn::kResolvedColor, 0u);
	// The begin's clear only: no depth pass cleared the colour target to black.
	size_t depthPassClears = 0;
	for (const Host::DeviceEvent& clear : f.Events(DeviceCall::Clear))
		if (clear.words[0] == Host::kClearTarget && clear.words[1] == 0u)
			++depthPassClears;
	EXPECT_EQ(depthPassClears, 0u);
	EXPECT_EQ(drawn.GetTargets(), nullptr);
	EXPECT_FALSE(drawn.IsResolved());
}

} // namespace PlatformViewportTests
