// Frames through the node lists on the recording device: the frame
// controller's build walks the viewports of the current screen mode into
// their lists, and its draw half draws each begun viewport between its begin
// and end render, pass by pass in key order. A screen-mode switch places the
// viewports again and the lists follow; a viewport that is off is not drawn;
// a viewport freed between a build and its draw is forgotten by the lists;
// the render contexts of the viewports built.
#include <gtest/gtest.h>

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
#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render/core/viewport_lists.h"
#include "render/core/viewport_manager.h"
#include "render/scene/platform_viewport.h"
#include "render_device_fixture.h"
#include "screen_data.h"

namespace FrameListsTests
{

using Crc::NameChecksum;
using Host::DeviceCall;
using TestSupport::Initial;
using TestSupport::ListFrames;
using TestSupport::Mode;
using TestSupport::ModeViewport;
using TestSupport::Structures;
using TestSupport::Style;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// The screen data: viewports 0 and 1; "single" shows 0 on the whole screen
// and keeps 1 off, "split" shows 1 on the right half and 0 on the left.
struct ScreenData final : Vyn::IViewportScript
{
	ScreenData()
	{
		auto* styles = new Script::CStruct;
		styles->AddStructurePointer(NameChecksum("full"), Style({0.0f, 0.0f, 1.0f, 1.0f}));
		styles->AddStructurePointer(NameChecksum("left"), Style({0.0f, 0.0f, 0.5f, 1.0f}));
		styles->AddStructurePointer(NameChecksum("right"), Style({0.5f, 0.0f, 0.5f, 1.0f}));
		data.AddStructurePointer(Vyn::kStylesKey, styles);
		data.AddChecksum(Vyn::kDefaultScreenModeKey, NameChecksum("single"));
		data.AddArrayPointer(
		    Vyn::kScreenModesKey,
		    Structures({Mode("single", {ModeViewport(0, "full", true), ModeViewport(1, "full", false)}),
		                Mode("split", {ModeViewport(0, "left", true), ModeViewport(1, "right", true)})}));
		data.AddArrayPointer(Vyn::kInitialViewportsKey, Structures({Initial(0, 0), Initial(1, 1)}));
	}

	const Script::CStruct* GetScreenData() override { return &data; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 72.0f; }

	Script::CStruct data;
};

struct Material final : Vyn::IListMaterial
{
	uint32_t flags = 0;
	bool translucent = false;
	uint8_t sortByte = 0; // the cost of the material's technique
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return sortByte; }
	uint32_t GetFlags() const override { return flags; }
	bool IsTranslucent() const override { return translucent; }
	bool AcceptsPass(uint32_t) const override { return true; }
};

// Its draw writes "name pass@x,y,w,h" (the pass flags and the device
// viewport it was drawn into) to the trace.
struct Mesh final : Vyn::IListMesh
{
	Mesh(Host::IGraphicsDevice& device, std::vector<std::string>& trace, std::string name, float distance,
	     uint32_t flags = 0)
	    : device(device), trace(trace), name(std::move(name)), distance(distance), flags(flags)
	{
	}
	uint32_t GetFlags() const override { return flags; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -distance, 1.0f}; }
	void Draw(Vyn::IListMaterial&, uint32_t passFlags) override
	{
		const Host::Viewport at = device.GetViewport();
		trace.push_back(name + " " + std::to_string(passFlags) + "@" + std::to_string(at.x) + "," +
		                std::to_string(at.y) + "," + std::to_string(at.width) + "," + std::to_string(at.height));
	}
	Host::IGraphicsDevice& device;
	std::vector<std::string>& trace;
	std::string name;
	float distance;
	uint32_t flags;
};

// Lists each viewport's meshes when its lists are begun.
struct Scenes final : Vyn::IViewportScenes
{
	void ListMeshes(Vyn::CNodeListManager& lists, const Vyn::SRenderContext& context) override
	{
		listed.push_back(context.viewport);
		for (const auto& [mesh, material] : meshes[context.viewport])
			lists.AddMesh(*mesh, *material);
	}
	std::map<const Vyn::CViewport*, std::vector<std::pair<Mesh*, Material*>>> meshes;
	std::vector<const Vyn::CViewport*> listed;
};

// The frame's queries: the contexts they were given, and how many viewports had listed their meshes by then.
struct Queries final : Vyn::IContextQueries
{
	explicit Queries(const Scenes& scenes) : scenes(scenes) {}
	void QueryContexts(std::span<const Vyn::SRenderContext* const> contexts) override
	{
		seen.assign(contexts.begin(), contexts.end());
		listedBefore = scenes.listed.size();
	}
	const Scenes& scenes;
	std::vector<const Vyn::SRenderContext*> seen;
	size_t listedBefore = 0;
};

// A started render core on the recording device, the platform's viewports
// of the screen data (each with a camera from 1 to 4097, so depth is
// distance), node lists and the frame controller whose world build walks
// the viewports into them.
struct Rig
{
	Rig()
	    : device(log, TestSupport::BackBuffer(kWidth, kHeight), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values},
	           TestSupport::Df24Caps(kWidth, kHeight)),
	      factory({core, sets, viewports, values}),
	      lists(core, {.instanceEntries = 4, .meshEntries = 64, .generalNodes = 64, .extraKilobytes = 16}),
	      listFrames(lists), viewports({script, factory, presents, values, &listFrames}),
	      world({.core = core,
	             .viewports = viewports,
	             .lists = lists,
	             .scenes = scenes,
	             .queries = &queries,
	             .instances = &instances}),
	      frames(frameServices.For(core, lists, world, effects))
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		viewports.SetScreenAspect(static_cast<float>(kWidth) / kHeight);
		viewports.InitViewports();
		for (uint32_t id = 0; id < 2; ++id)
			GiveCamera(*viewports.FindViewport(id));
		frames.Init();
		frames.PlatformStart();
		frames.SetLoadingScreenUp(false);
	}

	void GiveCamera(Vyn::CViewport& viewport)
	{
		auto camera = std::make_unique<Gfx::Camera>(viewports.GetScreenAngles());
		camera->SetNearClip(1.0f);
		camera->SetFarClip(4097.0f);
		viewport.SetCamera(camera.get());
		cameras.push_back(std::move(camera));
	}

	void Build()
	{
		scenes.listed.clear();
		instances.listed.clear();
		frames.BeginBuild();
		frames.RenderWorld();
		frames.Submit();
	}
	// Draws what the last build submitted; answers the draws.
	std::vector<std::string> Draw()
	{
		trace.clear();
		device.ClearEvents();
		frames.BeginFrame();
		frames.RenderFrame();
		frames.EndFrame();
		return trace;
	}

	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects}; // 1280 x 720
	Vyn::CRenderCore core;
	Vyn::CRenderTargetSets sets;
	ScreenData script;
	TestSupport::NoPresents presents;
	Vyn::CXenonViewportFactory factory;
	Vyn::CNodeListManager lists;
	ListFrames listFrames;
	Vyn::CViewportManager viewports;
	std::vector<std::unique_ptr<Gfx::Camera>> cameras;
	Scenes scenes;
	Scenes instances; // the render instances, listed after each viewport's scene meshes
	Queries queries{scenes};
	Vyn::CViewportListBuild world;
	TestSupport::WorldListFrameServices frameServices;
	Vyn::CFrameController frames;
	std::vector<std::string> trace;
};

const std::string kFull = "@0,0,1280,720";
const std::string kLeft = "@0,0,640,720";
const std::string kRight = "@640,0,640,720";

// List 0 in key order (opaque by material cost, then near to far, then
// translucent far to near),
// list 4 with its pass flags, list 3 last; all inside the viewport's own
// begin, between BeginScene and EndScene; the viewport that is off draws
// nothing of what it would list.
TEST(FrameLists, TheActiveViewportDrawsItsListsPassByPass)
{
	Rig rig;
	Material opaque;
	Material glass;
	glass.translucent = true;
	Material ownPass;
	ownPass.flags = 0x200;
	Material costly;
	costly.sortByte = 1;
	Mesh nearButCostly(rig.device, rig.trace, "costly", 1.0f);
	Mesh meshes[] = {{rig.device, rig.trace, "glass-near", 100.0f},     {rig.device, rig.trace, "far", 3000.0f},
	                 {rig.device, rig.trace, "depth", 10.0f, 0x100000}, {rig.device, rig.trace, "own", 5.0f},
	                 {rig.device, rig.trace, "glass-far", 2000.0f},     {rig.device, rig.trace, "near", 20.0f}};
	Vyn::CViewport& shown = *rig.viewports.FindViewport(0);
	rig.scenes.meshes[&shown] = {{&meshes[0], &glass},     {&meshes[1], &opaque}, {&meshes[2], &opaque},
	                             {&meshes[3], &ownPass},   {&meshes[4], &glass},  {&meshes[5], &opaque},
	                             {&nearButCostly, &costly}};
	Mesh hidden(rig.device, rig.trace, "hidden", 1.0f);
	rig.scenes.meshes[rig.viewports.FindViewport(1)] = {{&hidden, &opaque}};

	rig.Build();
	EXPECT_EQ(rig.Draw(),
	          (std::vector<std::string>{"near 0" + kFull, "far 0" + kFull, "costly 0" + kFull, "glass-far 0" + kFull,
	                                    "glass-near 0" + kFull, "own 2097152" + kFull, "depth 0" + kFull}));
	EXPECT_EQ(rig.device.GetEvents(DeviceCall::BeginScene).size(), 1u);
	EXPECT_EQ(rig.device.GetEvents(DeviceCall::EndScene).size(), 1u);
	EXPECT_TRUE(rig.frames.TakePresentRequest());

	// The lists were handed over: a draw without a build draws nothing.
	EXPECT_TRUE(rig.Draw().empty());
	EXPECT_FALSE(rig.frames.TakePresentRequest());
}

// The switch to "split" places both viewports again: the one of higher
// priority (1, built and drawn first) on the right, 0 on the left; back in
// "single" viewport 1 is off and only 0 draws, over the whole screen again.
TEST(FrameLists, AScreenModeSwitchPlacesTheViewportsAndTheListsFollow)
{
	Rig rig;
	Material opaque;
	Mesh first(rig.device, rig.trace, "in0", 10.0f);
	Mesh second(rig.device, rig.trace, "in1", 10.0f);
	rig.scenes.meshes[rig.viewports.FindViewport(0)] = {{&first, &opaque}};
	rig.scenes.meshes[rig.viewports.FindViewport(1)] = {{&second, &opaque}};

	rig.Build();
	EXPECT_EQ(rig.Draw(), std::vector<std::string>{"in0 0" + kFull});

	rig.viewports.SetScreenMode(NameChecksum("split"));
	rig.Build();
	EXPECT_EQ(rig.Draw(), (std::vector<std::string>{"in1 0" + kRight, "in0 0" + kLeft}));

	rig.viewports.SetScreenMode(NameChecksum("single"));
	rig.Build();
	EXPECT_EQ(rig.Draw(), std::vector<std::string>{"in0 0" + kFull});
}

// Viewports begin their lists only with a camera; prepass viewports are
// drawn before their viewport. A prepass removed (freed at once) after the
// build that listed it is not drawn by that build's draw, and the rest of
// the frame still is.
TEST(FrameLists, PrepassesDrawFirstAndAFreedViewportIsForgotten)
{
	Rig rig;
	Material opaque;
	Mesh own(rig.device, rig.trace, "own", 10.0f);
	Mesh before(rig.device, rig.trace, "prepass", 10.0f);
	Mesh unseen(rig.device, rig.trace, "no-camera", 10.0f);
	Vyn::CViewport& shown = *rig.viewports.FindViewport(0);
	Vyn::CViewport* prepass = rig.viewports.AddPrepassViewport(0, NameChecksum("left"));
	ASSERT_NE(prepass, nullptr);
	Vyn::CViewport* withoutCamera = rig.viewports.AddPrepassViewport(0, NameChecksum("left"));
	ASSERT_NE(withoutCamera, nullptr);
	rig.GiveCamera(*prepass);
	rig.scenes.meshes[&shown] = {{&own, &opaque}};
	rig.scenes.meshes[prepass] = {{&before, &opaque}};
	rig.scenes.meshes[withoutCamera] = {{&unseen, &opaque}};

	rig.Build();
	EXPECT_EQ(rig.Draw(), (std::vector<std::string>{"prepass 0" + kLeft, "own 0" + kFull}));

	rig.Build();
	rig.scenes.meshes.erase(prepass);
	rig.scenes.meshes.erase(withoutCamera);
	rig.viewports.RemovePrepassViewports(0);
	EXPECT_EQ(rig.Draw(), std::vector<std::string>{"own 0" + kFull});
}

// Every active viewport with a camera gets a render context, main views
// their own masks in list order, prepasses theirs after their viewport's
// (last first); the scenes list into a viewport through its context.
TEST(FrameLists, ContextsOfTheViewportsBuilt)
{
	Rig rig;
	Vyn::CViewport& left = *rig.viewports.FindViewport(0);
	Vyn::CViewport& right = *rig.viewports.FindViewport(1);
	left.AddFlags(Vyn::kViewportMainView);
	right.AddFlags(Vyn::kViewportMainView);
	Vyn::CViewport* firstPrepass = rig.viewports.AddPrepassViewport(0, NameChecksum("left"));
	Vyn::CViewport* secondPrepass = rig.viewports.AddPrepassViewport(0, NameChecksum("left"));
	ASSERT_NE(firstPrepass, nullptr);
	ASSERT_NE(secondPrepass, nullptr);
	rig.GiveCamera(*firstPrepass);
	rig.GiveCamera(*secondPrepass);
	rig.viewports.SetScreenMode(NameChecksum("split"));

	rig.Build();
	struct Made
	{
		const Vyn::CViewport* viewport;
		uint32_t mask;
	};
	const Made expected[] = {{&left, Vyn::kContextMaskFirstMainView},
	                         {secondPrepass, Vyn::kContextMaskPrepass},
	                         {firstPrepass, Vyn::kContextMaskPrepass},
	                         {&right, Vyn::kContextMaskLaterMainView}};
	const std::vector<const Vyn::SRenderContext*>& contexts = rig.world.GetContexts();
	ASSERT_EQ(contexts.size(), std::size(expected));
	for (size_t i = 0; i < contexts.size(); ++i)
	{
		EXPECT_EQ(contexts[i]->viewport, expected[i].viewport) << i;
		EXPECT_EQ(contexts[i]->visibilityMask, expected[i].mask) << i;
		EXPECT_EQ(contexts[i]->kind, Vyn::kContextKindViewport) << i;
	}
	// Built last to first: the right viewport, the prepasses in their
	// order, then the left one.
	EXPECT_EQ(rig.scenes.listed, (std::vector<const Vyn::CViewport*>{&right, firstPrepass, secondPrepass, &left}));
	EXPECT_EQ(rig.instances.listed, rig.scenes.listed);
	// The queries saw every context before any viewport listed its meshes.
	EXPECT_EQ(rig.queries.seen, contexts);
	EXPECT_EQ(rig.queries.listedBefore, 0u);

	// A viewport without its camera gets no context.
	right.SetCamera(nullptr);
	rig.Build();
	EXPECT_EQ(rig.world.GetContexts().size(), 3u);
}

// A build whose meshes are skipped still lists its viewports, so its frame is presented like any other, but runs
// no query and lists no mesh; the next build lists them again.
TEST(FrameLists, ABuildWithoutMeshesIsPresentedAndListsNoMesh)
{
	Rig rig;
	Material opaque;
	Mesh shown(rig.device, rig.trace, "shown", 10.0f);
	rig.scenes.meshes[rig.viewports.FindViewport(0)] = {{&shown, &opaque}};

	rig.frames.SetMeshesSkipped(true);
	rig.Build();
	EXPECT_TRUE(rig.Draw().empty());
	EXPECT_TRUE(rig.frames.TakePresentRequest()) << "the viewport's lists were submitted";
	EXPECT_TRUE(rig.scenes.listed.empty());
	EXPECT_TRUE(rig.instances.listed.empty());
	EXPECT_TRUE(rig.queries.seen.empty());
	EXPECT_TRUE(rig.world.GetContexts().empty());

	rig.frames.SetMeshesSkipped(false);
	rig.Build();
	EXPECT_EQ(rig.Draw(), std::vector<std::string>{"shown 0" + kFull});
}

// The 2D list's layout of every build, and at each draw whether the last clear before it cleared the colour alone.
struct Recorded2D final : Vyn::IFrame2D
{
	explicit Recorded2D(const Host::RecordingGraphicsDevice& device) : device(device) {}
	void Build2D(const Vyn::SFrame2DLayout& layout) override { built.push_back(layout); }
	void Draw2D() override
	{
		const std::vector<Host::DeviceEvent> clears = device.GetEvents(DeviceCall::Clear);
		clearedFirst.push_back(!clears.empty() && clears.back().words[0] == Host::kClearTarget &&
		                       clears.back().words[1] == 0x00000000u);
	}
	void Drop2D() override {}
	const Host::RecordingGraphicsDevice& device;
	std::vector<Vyn::SFrame2DLayout> built;
	std::vector<bool> clearedFirst;
};

struct TileSwitches final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t name) override
	{
		if (name == Vyn::kSwitchTiled2D)
			return tiled ? 1 : 0;
		return name == Vyn::kSwitchClearBeforeTiles && clear ? 1 : 0;
	}
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
	bool tiled = false;
	bool clear = false;
};

// A tiled camera of the first active viewport, when that viewport has a camera of its own, draws the 2D list
// magnified by the tile count at its tile's part of the screen (columns left to right, rows from the bottom), on a
// target cleared to black first when the switch asks.
TEST(FrameLists, TheFirstViewportsTiledCameraTilesThe2DList)
{
	Rig rig;
	Recorded2D list2D(rig.device);
	TileSwitches switches;
	Vyn::CFrameController frames({.core = rig.core,
	                              .platform = rig.frameServices.platform,
	                              .nodeLists = rig.lists,
	                              .world = rig.world,
	                              .loadingScreen = rig.frameServices.loadingScreen,
	                              .worldBounds = rig.frameServices.worldBounds,
	                              .textures = rig.frameServices.textures,
	                              .effects = rig.effects,
	                              .globals = switches,
	                              .frameConstants = rig.frameServices.frameConstants,
	                              .capture = rig.frameServices.capture,
	                              .list2D = &list2D,
	                              .viewports = &rig.viewports});
	frames.Init();
	frames.PlatformStart();
	frames.SetLoadingScreenUp(false);
	Vyn::CViewport& first = *rig.viewports.FindViewport(0);

	struct Case
	{
		bool tiled;
		bool ownCamera;
		int32_t count;
		int32_t index;
		bool clear;
		Vyn::SFrame2DLayout expected;
	};
	const Case cases[] = {
	    {true, true, 1, 0, true, {1.0f, 0.0f, 0.0f}},   {false, true, 3, 5, true, {1.0f, 0.0f, 0.0f}},
	    {true, false, 3, 5, true, {1.0f, 0.0f, 0.0f}},  {true, true, 3, 5, false, {3.0f, 1280.0f / 3.0f, 0.0f}},
	    {true, true, 2, 0, true, {2.0f, 0.0f, 360.0f}}, {true, true, 2, 3, true, {2.0f, 640.0f, 0.0f}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(testing::Message() << "switch " << test.tiled << ", own camera " << test.ownCamera << ", tile "
		                                << test.index << " of " << test.count);
		switches.tiled = test.tiled;
		switches.clear = test.clear;
		first.SetFlags(test.ownCamera ? first.GetFlags() | Vyn::kViewportOwnCamera
		                              : first.GetFlags() & ~Vyn::kViewportOwnCamera);
		first.GetCamera()->SetTiles(test.count, test.index);
		list2D.built.clear();
		list2D.clearedFirst.clear();
		frames.BeginBuild();
		frames.RenderWorld();
		frames.Submit();
		rig.device.ClearEvents();
		frames.BeginFrame();
		frames.RenderFrame();
		frames.EndFrame();
		ASSERT_EQ(list2D.built.size(), 1u);
		EXPECT_FLOAT_EQ(list2D.built[0].zoom, test.expected.zoom);
		EXPECT_FLOAT_EQ(list2D.built[0].offsetX, test.expected.offsetX);
		EXPECT_FLOAT_EQ(list2D.built[0].offsetY, test.expected.offsetY);
		const bool tiledLayout = test.expected.zoom != 1.0f;
		EXPECT_EQ(list2D.clearedFirst, std::vector<bool>{tiledLayout && test.clear});
	}
}

} // namespace FrameListsTests
