// The engine's start and shutdown over fakes of the render core, the world build and the loading screen: the start's
// order (what is built runs, what is not is said once, in its place), the shutdown undoing it for the next start,
// the world render, the frame end's deferred target sets and the loading-screen hand-over.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "core/random.h"
#include "engine_rig.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/core/engine_params.h"
#include "render/core/frame_controller.h"
#include "render/core/render_target.h"
#include "render/scene/draw_2d.h"
#include "render/scene/engine.h"
#include "render/scene/sprite.h"
#include "render/scene/textured_poly.h"

namespace EngineStartTests
{

using LogTest::CLogCapture;

// What happened, in order: the fakes' calls and the lines the log said.
struct Trace
{
	std::vector<std::string> events;
	CLogCapture* log = nullptr;
	size_t linesSeen = 0;

	void Note(const std::string& event)
	{
		Flush();
		events.push_back(event);
	}
	// Appends the log lines said since the last note.
	void Flush()
	{
		if (log == nullptr)
			return;
		const std::vector<LogTest::SCapturedLine> lines = log->Lines();
		for (; linesSeen < lines.size(); ++linesSeen)
			events.push_back(lines[linesSeen].text);
	}
};

struct FakeRenderCore final : Vyn::IEngineRenderCore
{
	explicit FakeRenderCore(Trace& trace) : trace(trace) {}
	void PlatformStart() override { trace.Note("render core start"); }
	bool IsFrameOwnerThread() override { return ownerThread; }
	float GetFrameScale() override { return 2.5f; }
	float GetFrameSeconds() override { return frameSeconds; }
	float frameSeconds = 0.5f;
	Vyn::EngineGlobals& BuildGlobals() override { return build; }
	Trace& trace;
	Vyn::EngineGlobals build;
	bool ownerThread = true;
};

struct FakeWorld final : Vyn::IWorldBuild
{
	explicit FakeWorld(Trace& trace) : trace(trace) {}
	void BuildViewports(const Vyn::SFrameSwitches& switches) override
	{
		trace.Note(switches.instances ? "world (instances)" : "world");
	}
	Trace& trace;
};

struct FakePrims final : Vyn::IFramePrims
{
	explicit FakePrims(Trace& trace) : trace(trace) {}
	void SubmitPrims(Vyn::CPrimRegistry& registry, uint32_t passFlags) override
	{
		trace.Note("prims " + std::to_string(passFlags));
		submitted = &registry;
	}
	Trace& trace;
	Vyn::CPrimRegistry* submitted = nullptr;
};

// The frame's switches: only the main-prims global is set, to `mainPrims`.
struct PrimSwitch final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t name) override { return name == Vyn::kSwitchMainPrims ? mainPrims : 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
	int32_t mainPrims = 1;
};

struct FakeLoadingScreen final : Vyn::ILoadingScreenHandOver
{
	bool StopDrawing() override
	{
		++stops;
		return drawing;
	}
	int stops = 0;
	bool drawing = true;
};

struct NoFrames final : Vyn::IEngineFrames
{
	void SetRenderingEnabled(bool value) override { enabled = value; }
	bool IsRenderingEnabled() override { return enabled; }
	uint32_t GetFrameCount() override { return 0; }
	void RequestScreenShot(std::string_view, uint8_t, Host::TextureHandle) override {}
	bool enabled = true;
};

// What the start is given, made before the engine (the log capture first, so that it hears everything).
struct StartParts
{
	CLogCapture log;
	Trace trace;
	Vyn::CEngineParams params;
	FakeRenderCore renderCore{trace};
	FakeWorld world{trace};
	FakeLoadingScreen loadingScreen;
	FakePrims prims{trace};
};

struct Rig : StartParts, EngineRig::BasicRig<NoFrames, Vyn::CSystemLocalClock>
{
	explicit Rig(Mth::CRandom* lightVolumeRandom = nullptr) : BasicRig({}, lightVolumeRandom)
	{
		trace.log = &log;
		values.SetScreenSize(1280.0f, 720.0f);
	}

	Vyn::SEngineStartServices Start()
	{
		return {.params = params, .renderCore = renderCore, .world = world, .loadingScreen = loadingScreen};
	}
};

// The order of the start: the pools, the effect managers, the lookup tables, the platform start (the render
// core's start among them), the level instances. Each part not built is said once, in its place; what is built is
// there after the start.
TEST(EngineStart, RunsItsStepsInOrderSayingWhatIsNotBuilt)
{
	Rig rig;
	EXPECT_EQ(rig.engine.sGetImposterManager(), nullptr);
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.trace.Flush();
	const std::vector<std::string> expected = {
	    "Zub: flexible particle manager: not built in this version (no particle system runs)\n",
	    "Zub: animation lookups: not built in this version (no animation is looked up)\n",
	    "render core start",
	    "Zub: BVS: not started (no occluder table is made)\n",
	};
	EXPECT_EQ(rig.trace.events, expected);
	EXPECT_TRUE(rig.engine.sIsStarted());
	EXPECT_NE(rig.engine.sGetImposterManager(), nullptr);
	EXPECT_NE(rig.engine.sGetColourFades(), nullptr);
	ASSERT_NE(rig.engine.sGetInstances(), nullptr);
	EXPECT_EQ(rig.engine.sGetInstances()->GetCount(), 0u);

	// Text: the pool holds the texts the parameters ask for (none here), without debug strings.
	ASSERT_NE(rig.engine.sGetTextPool(), nullptr);
	EXPECT_TRUE(rig.engine.sGetTextPool()->IsCreated());
	EXPECT_EQ(rig.engine.sGetTextPool()->TextCount(), 0u);
	EXPECT_EQ(rig.engine.sGetTextPool()->GetDebugStrings(), nullptr);

	// The window pool covers the screen the render values hold.
	Vyn::CWindow2DPool& pool = rig.engine.sGetWindowPool();
	EXPECT_EQ(pool.FreeCount(), Vyn::CWindow2DPool::kWindowCount);

	// A second start without a shutdown changes nothing.
	Vyn::CImposterManager* imposters = rig.engine.sGetImposterManager();
	EXPECT_FALSE(rig.engine.sStart(rig.Start()));
	EXPECT_EQ(rig.engine.sGetImposterManager(), imposters);
	EXPECT_TRUE(rig.log.Contains("second start is ignored"));
}

// The shutdown undoes the start, so the next pass's start makes everything again (the parts not built are not
// said again). A window still out at the shutdown keeps the pool, and the window stays valid.
TEST(EngineStart, ShutdownUndoesTheStartForTheNextPass)
{
	Rig rig;
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.engine.sShutdown();
	EXPECT_FALSE(rig.engine.sIsStarted());
	EXPECT_EQ(rig.engine.sGetImposterManager(), nullptr);
	EXPECT_EQ(rig.engine.sGetColourFades(), nullptr);
	EXPECT_FALSE(rig.engine.sGetWindowPool().IsCreated());
	rig.engine.sShutdown(); // a second shutdown has nothing to undo

	rig.trace.Flush();
	rig.trace.events.clear();
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.trace.Flush();
	EXPECT_EQ(rig.trace.events, std::vector<std::string>{"render core start"});
	EXPECT_NE(rig.engine.sGetImposterManager(), nullptr);

	Vyn::CWindow2D* window = rig.engine.sGetWindowPool().Take(1, 2, 3, 4);
	ASSERT_NE(window, nullptr);
	rig.engine.sShutdown();
	EXPECT_TRUE(rig.engine.sGetWindowPool().IsCreated());
	EXPECT_TRUE(rig.log.Contains("1 windows are still out; the pool is kept"));
	EXPECT_EQ(window->GetWidth(), 3);
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	EXPECT_EQ(rig.engine.sGetWindowPool().FreeCount(), Vyn::CWindow2DPool::kWindowCount - 1);
	EXPECT_TRUE(rig.engine.sGetWindowPool().Give(window));
}

// The world render hands the scripts the frame scale (only into a float global of that name) and builds the
// world with the frame's switches; before the start nothing is built, said once.
TEST(EngineStart, RenderWorldSetsTheFrameScaleAndBuildsTheWorld)
{
	Rig rig;
	Script::CSymbolTable table;
	Script::CSymbolTable::CScope scope(table);
	Script::CSymbolTableEntry* scale = table.NewSymbol(0x694F67C7u);
	scale->SetType(Script::ESymbolType::Float);
	scale->value.number = 0.0f;

	Vyn::SFrameSwitches switches;
	switches.instances = true;
	rig.engine.sRenderWorld(switches);
	rig.engine.sRenderWorld(switches);
	EXPECT_EQ(scale->value.number, 0.0f);
	EXPECT_TRUE(rig.log.Contains("engine: not started (no world is built)"));

	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.trace.Flush();
	rig.trace.events.clear();
	rig.engine.sRenderWorld(switches);
	EXPECT_EQ(scale->value.number, 2.5f);
	EXPECT_EQ(rig.trace.events, std::vector<std::string>{"world (instances)"});
	EXPECT_TRUE(rig.log.Contains("particle systems: not built"));

	// The world render expires the BVS's deferred instances: each one's skinning runs once.
	struct SDeferred final : Vyn::IBvsInstance
	{
		Mth::Vector GetBoundingSphere() const override { return {0, 0, 0, 1}; }
		const Mth::Matrix& GetWorldMatrix() const override { return world; }
		Vyn::sBvsSphereNode* GetBvsNode() const override { return nullptr; }
		void SetBvsNode(Vyn::sBvsSphereNode*) override {}
		void UpdateSkinning() override { ++skinned; }
		uint32_t GetMeshCount() const override { return 1; }
		Mth::Matrix world;
		int skinned = 0;
	} deferred;
	ASSERT_TRUE(rig.engine.sBvsInit());
	Vyn::sBvsDeferredEntry slot[2];
	rig.engine.sGetBvs()->DeferInstance(&deferred, &slot[0], false);
	rig.engine.sRenderWorld(switches);
	rig.engine.sRenderWorld(switches);
	EXPECT_EQ(deferred.skinned, 1);
	rig.trace.events.clear();

	scale->SetType(Script::ESymbolType::Integer);
	scale->value.integer = 7;
	rig.engine.sRenderWorld(switches);
	EXPECT_EQ(scale->value.integer, 7) << "a global of another type is left alone";
}

// Each world render writes the world's fog into the build copy, so the frame carries it to the draw: on only while
// the switch is on and the colour has alpha; it starts at the fog distance and is full 180 further on. The sky fog's
// colour goes with it once set.
TEST(EngineStart, RenderWorldWritesTheWorldFogIntoTheBuildCopy)
{
	struct Case
	{
		const char* what;
		uint32_t fogSwitch;
		uint32_t argb;
		uint32_t on;
	};
	const Case cases[] = {
	    {"switched on with a colour", 1, 0x60281E38u, 1},
	    {"switched off", 0, 0x60281E38u, 0},
	    {"a colour without alpha", 1, 0x00281E38u, 0},
	    {"only the switch's low byte counts", 0x100, 0x60281E38u, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		ASSERT_TRUE(rig.engine.sStart(rig.Start()));
		rig.engine.sSetFogColour(c.argb);
		rig.engine.sSetFogDistance(100.0f);
		rig.engine.sSetFogEnabled(c.fogSwitch);
		rig.engine.sRenderWorld({});
		const Vyn::SFogConstants& fog = rig.renderCore.build.worldFog;
		EXPECT_EQ(fog.on, c.on);
		EXPECT_FLOAT_EQ(fog.colour.x, 40.0f / 255.0f);
		EXPECT_FLOAT_EQ(fog.colour.z, 56.0f / 255.0f);
		EXPECT_FLOAT_EQ(fog.colour.w, c.argb >> 24 == 0 ? 0.0f : 0.75f);
		EXPECT_FLOAT_EQ(fog.terms.x, -100.0f);
		EXPECT_FLOAT_EQ(fog.terms.y, -280.0f);
		EXPECT_FLOAT_EQ(fog.terms.z, -1.0f / 180.0f);
		EXPECT_EQ(rig.renderCore.build.skyFogColour.w, 0.0f) << "no sky fog until one is set";
	}

	Rig rig;
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.engine.sSetSkyFogColour(0xFF0000FFu);
	rig.engine.sRenderWorld({});
	EXPECT_FLOAT_EQ(rig.renderCore.build.skyFogColour.z, 1.0f);
	EXPECT_FLOAT_EQ(rig.renderCore.build.skyFogColour.w, 1.0f);
}

// The scripts' wireframe mode goes with every build's copy of the render globals, so the draw half of that frame
// reads it.
TEST(EngineStart, RenderWorldWritesTheWireframeModeIntoTheBuildCopy)
{
	Rig rig;
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.engine.sRenderWorld({});
	EXPECT_EQ(rig.renderCore.build.wireframeMode, 0);
	Script::CStruct params;
	params.AddInteger(Crc::NameChecksum("mode"), 2);
	EXPECT_TRUE(rig.engine.SetWireframeMode(&params, nullptr));
	rig.engine.sRenderWorld({});
	EXPECT_EQ(rig.renderCore.build.wireframeMode, 2);
}

// The light-volume table is made at the first start and outlives a shutdown, since light-volume components hold its
// slots by number; each world build hands drawing the frame's copy of it.
TEST(EngineStart, TheLightVolumeTableIsKeptAndCopiedForDrawingEachFrame)
{
	Rig rig;
	EXPECT_EQ(rig.engine.sGetLightVolumes(), nullptr);
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	Vyn::CLightVolumeTable* table = rig.engine.sGetLightVolumes();
	ASSERT_NE(table, nullptr);
	const int slot = table->Alloc();
	table->GetSlot(slot)->density = 0.9f;
	rig.engine.sRenderWorld({});
	EXPECT_TRUE(table->GetDrawSlot(slot)->InUse());
	EXPECT_FLOAT_EQ(table->GetDrawSlot(slot)->density, 0.9f);
	rig.engine.sShutdown();
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	EXPECT_EQ(rig.engine.sGetLightVolumes(), table);
	EXPECT_TRUE(table->GetSlot(slot)->InUse()) << "the slot's holder still has it";
}

// The light-volume slots' per-beam values come from a source of the engine's own (or the one its services give), so
// the numbers the rest of the program draws from the process-wide source before the start never change them.
TEST(EngineStart, TheLightVolumeValuesDoNotDependOnTheProcessRandomSource)
{
	const Mth::CRandom saved = Mth::ProcessRandom();
	// The values of the first and last draw slots after a start, with `draws` numbers taken from the process
	// source first.
	const auto valuesAfter = [](int draws, Mth::CRandom* given)
	{
		Mth::SetRandomSeed(1234);
		for (int i = 0; i < draws; ++i)
			Mth::Rnd(100);
		Rig rig(given);
		EXPECT_TRUE(rig.engine.sStart(rig.Start()));
		const Vyn::CLightVolumeTable& table = *rig.engine.sGetLightVolumes();
		return std::vector<float>{table.GetSlot(1)->random[0], table.GetSlot(1)->random[3],
		                          table.GetDrawSlot(Vyn::CLightVolumeTable::kGroupSlots)->random[2]};
	};
	const std::vector<float> alone = valuesAfter(0, nullptr);
	EXPECT_EQ(valuesAfter(5, nullptr), alone) << "the process source's draws reached the light volumes";

	// A source given through the services is the one drawn from, whatever the process source did.
	Mth::CRandom given;
	given.Seed(99);
	const std::vector<float> fromGiven = valuesAfter(3, &given);
	Mth::CRandom same;
	same.Seed(99);
	const Vyn::CLightVolumeTable expected(same);
	EXPECT_EQ(fromGiven, (std::vector<float>{expected.GetSlot(1)->random[0], expected.GetSlot(1)->random[3],
	                                         expected.GetDrawSlot(Vyn::CLightVolumeTable::kGroupSlots)->random[2]}));
	EXPECT_NE(fromGiven, alone);
	Mth::ProcessRandom() = saved;
}

// After the world is built the engine's registered prims go into its viewports in the world passes, while the
// main-prims global is not 0; without prim nodes that is said once.
TEST(EngineStart, RenderWorldSubmitsThePrimsWhileTheirGlobalIsOn)
{
	Rig rig;
	Vyn::SEngineStartServices start = rig.Start();
	start.prims = &rig.prims;
	ASSERT_TRUE(rig.engine.sStart(start));
	PrimSwitch globals;
	struct Case
	{
		int32_t global;
		std::vector<std::string> events;
	};
	const Case cases[] = {{1, {"world", "prims 0"}}, {0, {"world"}}, {-3, {"world", "prims 0"}}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.global);
		globals.mainPrims = c.global;
		rig.trace.Flush();
		rig.trace.events.clear();
		rig.engine.sRenderWorld(Vyn::ReadFrameSwitches(globals));
		EXPECT_EQ(rig.trace.events, c.events);
	}
	EXPECT_EQ(rig.prims.submitted, &rig.engine.sGetPrimRegistry());

	rig.engine.sShutdown();
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	globals.mainPrims = 1;
	rig.engine.sRenderWorld(Vyn::ReadFrameSwitches(globals));
	rig.engine.sRenderWorld(Vyn::ReadFrameSwitches(globals));
	size_t said = 0;
	for (const LogTest::SCapturedLine& line : rig.log.Lines())
		said += line.text.find("prim nodes: not built") != std::string::npos ? 1 : 0;
	EXPECT_EQ(said, 1u);
}

// The electric arcs: their script functions answer false until the start makes the table; each world render counts
// the lives down by the frame's seconds and hands the table over after the viewports are built (so the arcs go into
// the lists of the frame's viewports); without a place for them that is said once, while an arc is live.
TEST(EngineStart, RenderWorldCountsTheArcsDownAndHandsThemOver)
{
	struct ArcSink final : Vyn::IFrameArcs
	{
		explicit ArcSink(Trace& trace) : trace(trace) {}
		void SubmitArcs(const Vyn::CTeslaManager& arcs) override
		{
			trace.Note(std::string("arcs ") + (arcs.HasActive() ? "live" : "none"));
		}
		Trace& trace;
	};
	Rig rig;
	Script::CStruct params;
	params.AddChecksum(Crc::NameChecksum("name"), Crc::NameChecksum("amps"));
	params.AddFloat(Crc::NameChecksum("time"), 0.75f);
	EXPECT_FALSE(rig.engine.CreateTeslaEffectObject(&params, nullptr));
	ArcSink sink{rig.trace};
	Vyn::SEngineStartServices start = rig.Start();
	start.prims = &rig.prims;
	start.arcs = &sink;
	ASSERT_TRUE(rig.engine.sStart(start));
	ASSERT_NE(rig.engine.sGetTeslaManager(), nullptr);
	ASSERT_TRUE(rig.engine.CreateTeslaEffectObject(&params, nullptr));
	EXPECT_TRUE(rig.engine.SetTeslaEffectObject(&params, nullptr));
	PrimSwitch globals;
	const std::vector<std::vector<std::string>> frames = {
	    // 0.75 - 0.5 left; the arcs go after the light volumes (which this rig has no pass for).
	    {"world", "prims 0", "Zub: light-volume pass: not built in this version (no beam is drawn)\n", "arcs live"},
	    {"world", "prims 0", "arcs none"},
	};
	for (const std::vector<std::string>& expected : frames)
	{
		rig.trace.Flush();
		rig.trace.events.clear();
		rig.engine.sRenderWorld(Vyn::ReadFrameSwitches(globals));
		EXPECT_EQ(rig.trace.events, expected);
	}
	EXPECT_FALSE(rig.engine.DeleteTeslaEffectObject(&params, nullptr)) << "its life ran out";

	rig.engine.sShutdown();
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	params.AddFloat(Crc::NameChecksum("time"), -1.0f);
	ASSERT_TRUE(rig.engine.CreateTeslaEffectObject(&params, nullptr));
	rig.engine.sRenderWorld({});
	rig.engine.sRenderWorld({});
	size_t said = 0;
	for (const LogTest::SCapturedLine& line : rig.log.Lines())
		said += line.text.find("electric-arc drawing: not built") != std::string::npos ? 1 : 0;
	EXPECT_EQ(said, 1u);
}

// A released target set lives until the next frame end, since the frame being drawn may still use it.
TEST(EngineStart, FrameEndFreesTheSetsReleasedDuringTheFrame)
{
	Rig rig;
	Vyn::CRenderTargetSets live;
	auto set = std::make_unique<Vyn::CRenderTargetSet>(
	    Vyn::SRenderTargetServices{rig.made.device, rig.core.GetTargets(), rig.core.GetCaps()});
	live.Register(*set);
	set->Create(16, 16, 0, Vyn::kBufferColor);
	rig.engine.sFrameEnd(); // nothing deferred
	rig.engine.sDeferTargetSetRelease(std::move(set));
	rig.engine.sDeferTargetSetRelease(nullptr);
	EXPECT_EQ(live.GetCount(), 1u);
	rig.engine.sFrameEnd();
	EXPECT_EQ(live.GetCount(), 0u);
	rig.engine.sFrameEnd();
}

// The hand-over: on the frames' thread (and before the start) there is nothing to hand over; off it, the loading
// screen is asked to stop, and a hand-over is counted when it was drawing. Stopping rendering finishes first.
TEST(EngineStart, FinishRenderingHandsTheDeviceBackOffTheFramesThread)
{
	Rig rig;
	rig.renderCore.ownerThread = false;
	rig.engine.sFinishRendering();
	EXPECT_EQ(rig.loadingScreen.stops, 0);

	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	rig.renderCore.ownerThread = true;
	rig.engine.sFinishRendering();
	EXPECT_EQ(rig.loadingScreen.stops, 0);

	rig.renderCore.ownerThread = false;
	rig.engine.sFinishRendering();
	EXPECT_EQ(rig.loadingScreen.stops, 1);
	EXPECT_EQ(rig.engine.sGetHandOverCount(), 1u);
	rig.loadingScreen.drawing = false;
	EXPECT_TRUE(rig.engine.FinishRendering(nullptr, nullptr)); // the script function
	EXPECT_EQ(rig.loadingScreen.stops, 2);
	EXPECT_EQ(rig.engine.sGetHandOverCount(), 1u);

	int requester = 0;
	rig.engine.sSetRenderingEnabled(false, &requester);
	EXPECT_EQ(rig.loadingScreen.stops, 3);
	EXPECT_FALSE(rig.frames.enabled);
	rig.engine.sSetRenderingEnabled(true, &requester);
	EXPECT_EQ(rig.loadingScreen.stops, 3);
}

TEST(EngineStart, NoLoadingScreenThreadIsSaidOnce)
{
	CLogCapture log;
	Vyn::CNullLoadingScreenHandOver none;
	EXPECT_FALSE(none.StopDrawing());
	EXPECT_FALSE(none.StopDrawing());
	ASSERT_EQ(log.Lines().size(), 1u);
	EXPECT_TRUE(log.Contains("loading-screen thread: not built in this version"));
}

// With the BVS made, the start makes the occluder table over it and the shutdown empties it.
TEST(EngineStart, MakesTheOccluderTableOverTheBvs)
{
	Rig rig;
	ASSERT_TRUE(rig.engine.sBvsInit());
	Vyn::COccluderQuads* quads = rig.engine.sGetOccluders();
	ASSERT_NE(quads, nullptr);
	EXPECT_FALSE(quads->IsCreated());
	ASSERT_TRUE(rig.engine.sStart(rig.Start()));
	EXPECT_TRUE(quads->IsCreated());
	EXPECT_EQ(quads->GetPool().GetCapacity(), Vyn::kEngineOccluderQuads);
	EXPECT_FALSE(rig.log.Contains("occluder table"));
	const Mth::Vector a(0, 0, 0, 1), b(4, 0, 0, 1), c(0, 4, 0, 1), d(4, 4, 0, 1);
	ASSERT_TRUE(quads->AddOccluderQuad(a, b, c, d, 7));
	EXPECT_EQ(rig.engine.sGetBvs()->GetPoolInUse(Vyn::kBvsPoolQuad), 1u);
	rig.engine.sShutdown();
	EXPECT_FALSE(quads->IsCreated());
	EXPECT_EQ(rig.engine.sGetBvs()->GetPoolInUse(Vyn::kBvsPoolQuad), 0u);
}

} // namespace EngineStartTests
