// The node-list manager on the recording device: the order the sort keys
// (pass, layer, sort byte, priority, depth) give, the lists each pass draws,
// the batch sort during a build, the hand-over between the halves, and full
// pools refusing and counting instead of writing past their ends.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/shader_blob.h"
#include "host/video_recording.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"

namespace NodeListTests
{

using Host::DeviceCall;

class NoMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

struct Material final : Vyn::IListMaterial
{
	float layer = 0.0f;
	uint8_t priority = 0;
	uint8_t sortByte = 0;
	uint32_t flags = 0;
	bool translucent = false;
	float GetLayer() const override { return layer; }
	uint8_t GetSortPriority() const override { return priority; }
	uint8_t GetSortByte() const override { return sortByte; }
	uint32_t GetFlags() const override { return flags; }
	bool IsTranslucent() const override { return translucent; }
	bool AcceptsPass(uint32_t) const override { return true; }
};

// Its draw sets the depth bias to its number, so the device's record shows
// the order of the draws; keeps the pass flags of each draw.
struct Mesh final : Vyn::IListMesh
{
	Mesh(Host::IGraphicsDevice& device, uint32_t id, float distance, uint32_t flags = 0)
	    : device(device), id(id), distance(distance), flags(flags)
	{
	}
	uint32_t GetFlags() const override { return flags; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -distance, 1.0f}; }
	uint8_t GetOutlineColour() const override { return outline; }
	void Draw(Vyn::IListMaterial&, uint32_t passFlags) override
	{
		passes.push_back(passFlags);
		device.SetRenderState(Host::kRsDepthBias, id);
	}
	Host::IGraphicsDevice& device;
	uint32_t id;
	float distance;
	uint32_t flags;
	std::vector<uint32_t> passes;
	uint8_t outline = Vyn::kNoOutline;
};

// The outline steps as the lists call them, into the viewport's trace.
struct OutlineSteps final : Vyn::IOutlineSteps
{
	explicit OutlineSteps(std::vector<std::string>& trace) : trace(trace) {}
	void SetOutlineMode(uint32_t mode) override { trace.push_back("mode " + std::to_string(mode)); }
	void SetOutlineColourIndex(uint32_t index) override { trace.push_back("colour " + std::to_string(index)); }
	std::vector<std::string>& trace;
};

// A camera from 0 to 4096 (depth scale 1), recording its draw's begin and end.
struct Viewport final : Vyn::IListViewport
{
	explicit Viewport(std::vector<std::string>& trace, std::string name, uint32_t flags = 0, bool scene = true)
	    : camera(screen), trace(trace), name(std::move(name)), flags(flags), scene(scene)
	{
		camera.SetNearClip(0.0f);
		camera.SetFarClip(4096.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return flags; }
	bool HasScene() const override { return scene; }
	void BeginDraw(Gfx::Camera&) override { trace.push_back("begin " + name); }
	void EndDraw() override { trace.push_back("end " + name); }
	void BeginDepthPass() override { trace.push_back("depth pass " + name); }
	void RebindTargets() override { trace.push_back("rebind " + name); }
	Vyn::IOcclusionObject* GetOcclusionObject() const override { return occlusion; }
	Mth::Vector GetQueryPoint() const override { return queryPoint; }
	void GetListRect(float out[4]) const override { std::memcpy(out, rect, sizeof(rect)); }
	Host::TextureHandle CopyRefraction() override
	{
		trace.push_back("refraction copy " + name);
		return refraction;
	}
	bool BindSecondaryTargets() override
	{
		trace.push_back("secondary targets " + name);
		return secondary;
	}
	Gfx::SScreenAngles screen;
	Vyn::IOcclusionObject* occlusion = nullptr;
	Mth::Vector queryPoint{1.0f, 2.0f, 3.0f, 1.0f};
	float rect[4] = {0.0f, 0.0f, 640.0f, 480.0f};
	Host::TextureHandle refraction{};
	bool secondary = true;
	mutable Gfx::Camera camera;
	std::vector<std::string>& trace;
	std::string name;
	uint32_t flags;
	bool scene;
};

Host::PresentParameters Parameters()
{
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 640;
	parameters.backBufferHeight = 480;
	return parameters;
}

// A 640 x 480 back buffer, so the engine targets can be made.
Vyn::SDeviceCaps Caps()
{
	Vyn::SDeviceCaps caps;
	caps.width = 640;
	caps.height = 480;
	return caps;
}

Vyn::SNodeListSizes Sizes(uint32_t meshes = 600, uint32_t general = 64, uint32_t kilobytes = 16)
{
	return {.instanceEntries = 4, .meshEntries = meshes, .generalNodes = general, .extraKilobytes = kilobytes};
}

struct Rig
{
	explicit Rig(const Vyn::SNodeListSizes& sizes = Sizes(), Vyn::IOutlineSteps* outlines = nullptr,
	             Vyn::IFeedbackScripts* scripts = nullptr, Vyn::ISecondaryTargetEffect* secondary = nullptr)
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, Caps()),
	      lists(core, sizes, outlines, nullptr, scripts, secondary)
	{
	}

	// Submits, takes and draws; answers the ids drawn, in order.
	std::vector<uint32_t> SubmitAndDraw()
	{
		lists.Submit();
		device.ClearEvents();
		if (lists.TakeSubmitted())
			lists.Render();
		std::vector<uint32_t> ids;
		for (const Host::DeviceEvent& event : device.GetEvents(DeviceCall::SetRenderState))
			if (event.words[0] == Host::kRsDepthBias)
				ids.push_back(event.words[1]);
		return ids;
	}

	Host::VideoLog log;
	NoMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CRenderCore core;
	Vyn::CNodeListManager lists;
	std::vector<std::string> trace;
};

TEST(NodeListKeys, LayoutsOfOpaqueAndTranslucentKeys)
{
	EXPECT_EQ(Vyn::MakeOpaqueKey(0xabc, 0x12, 0x34, 2), 0x80000000u | 0x034u << 20 | 0x12u << 12 | 0xabcu);
	EXPECT_EQ(Vyn::MakeTranslucentKey(0x100, 0x12, 0x34, 1),
	          0x40000000u | 0x30000000u | 0x12u << 20 | (0x1000u - 0x100u) << 8 | 0x34u);
	EXPECT_EQ(Vyn::ClampListDepth(-3.0f), 0u);
	EXPECT_EQ(Vyn::ClampListDepth(5000.0f), 4095u);
}

TEST(NodeListKeys, PassBitsOfASceneMesh)
{
	struct Case
	{
		uint32_t meshFlags;
		uint32_t materialFlags;
		uint32_t bits;
	};
	const Case cases[] = {
	    {0, 0, 0x1},
	    {0, 0x200, 0x10},
	    {0x100000, 0x200, 0x8},
	    {0x2u << 25, 0, 0x100 + 0x1},
	    {(0x7u << 25) | 0x100000, 0, 0x380 + 0x8},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Vyn::MeshPassBits(c.meshFlags, c.materialFlags), c.bits) << std::hex << c.meshFlags;
}

// Opaque entries front to back, then translucent ones back to front; a
// higher layer after a lower one at any depth; the priority above all.
TEST(NodeLists, DrawOrderFollowsTheKeys)
{
	Rig rig;
	Viewport viewport(rig.trace, "main");
	Material opaque;
	Material layered;
	layered.layer = 1.9f;
	Material glass;
	glass.translucent = true;
	Material late;
	late.priority = 1;
	Mesh meshes[] = {{rig.device, 1, 4000.0f}, {rig.device, 2, 10.0f}, {rig.device, 3, 100.0f},
	                 {rig.device, 4, 2000.0f}, {rig.device, 5, 0.0f},  {rig.device, 6, 50.0f}};
	ASSERT_TRUE(rig.lists.BeginViewport(viewport));
	EXPECT_FLOAT_EQ(viewport.camera.GetDepthScale(), 1.0f);
	rig.lists.AddMesh(meshes[0], glass);   // translucent far
	rig.lists.AddMesh(meshes[1], layered); // layer 1, near
	rig.lists.AddMesh(meshes[2], glass);   // translucent near
	rig.lists.AddMesh(meshes[3], opaque);  // opaque far
	rig.lists.AddMesh(meshes[4], late);    // priority 1 at the camera
	rig.lists.AddMesh(meshes[5], opaque);  // opaque near
	EXPECT_EQ(rig.SubmitAndDraw(), (std::vector<uint32_t>{6, 4, 2, 1, 3, 5}));
}

// List 0 with the viewport's pass flags, list 4 with 0x200000, then list 3
// (its targets resolved and cleared first, its camera's depth range in
// c135); a viewport without a scene draws list 3 only; viewports in the
// order begun.
TEST(NodeLists, EachPassDrawsItsList)
{
	Rig rig;
	Viewport main(rig.trace, "main");
	Viewport overlay(rig.trace, "overlay", 0x40, false);
	Material opaque;
	Material ownPass;
	ownPass.flags = 0x200;
	Mesh inList0(rig.device, 1, 10.0f);
	Mesh inList4(rig.device, 2, 10.0f);
	Mesh inList3(rig.device, 3, 10.0f, 0x100000);
	Mesh laterInList3(rig.device, 6, 20.0f, 0x100000);
	Mesh inOverlay3(rig.device, 4, 10.0f, 0x100000);
	Mesh inOverlay0(rig.device, 5, 10.0f);
	ASSERT_TRUE(rig.lists.BeginViewport(main));
	rig.lists.AddMesh(laterInList3, opaque);
	rig.lists.AddMesh(inList3, opaque);
	rig.lists.AddMesh(inList4, ownPass);
	rig.lists.AddMesh(inList0, opaque);
	overlay.camera.SetNearClip(96.0f);
	ASSERT_TRUE(rig.lists.BeginViewport(overlay));
	rig.lists.AddMesh(inOverlay0, opaque);
	rig.lists.AddMesh(inOverlay3, opaque);

	EXPECT_EQ(rig.SubmitAndDraw(), (std::vector<uint32_t>{1, 2, 3, 6, 4}));
	EXPECT_EQ(inList0.passes, std::vector<uint32_t>{0});
	EXPECT_EQ(inList4.passes, std::vector<uint32_t>{0x200000});
	EXPECT_EQ(inOverlay3.passes, std::vector<uint32_t>{Vyn::kShadowViewportPassFlags});
	EXPECT_TRUE(inOverlay0.passes.empty());
	// The depth pass begins once per viewport; its targets are bound again
	// after each of its draws.
	EXPECT_EQ(rig.trace,
	          (std::vector<std::string>{"begin main", "depth pass main", "rebind main", "rebind main", "end main",
	                                    "begin overlay", "depth pass overlay", "rebind overlay", "end overlay"}));
	float vertexRange[4] = {};
	float pixelRange[4] = {};
	ASSERT_TRUE(rig.device.GetVertexShaderConstantF(Vyn::kDepthRangeConstant, vertexRange));
	ASSERT_TRUE(rig.device.GetPixelShaderConstantF(Vyn::kDepthRangeConstant, pixelRange));
	const std::vector<float> expected = {96.0f, 4096.0f, 1.0f / 4000.0f, -96.0f / 4000.0f};
	EXPECT_EQ(std::vector<float>(vertexRange, vertexRange + 4), expected);
	EXPECT_EQ(std::vector<float>(pixelRange, pixelRange + 4), expected);
}

// An outlined mesh is drawn in list 0 as any other and then twice more in list 6, under the marking step and the
// outline step with its colour slot, after which the states are put back; a mesh without an outline, a viewport that
// draws a shadow map and lists without outline steps draw no outline.
TEST(NodeLists, OutlinedMeshesDrawUnderTheOutlineSteps)
{
	struct SCase
	{
		const char* what;
		uint32_t viewportFlags;
		bool withSteps;
		std::vector<uint32_t> outlinedPasses;
		std::vector<std::string> steps;
	};
	const uint32_t outline = Vyn::kOutlinePassFlags;
	const std::vector<std::string> noSteps;
	const SCase cases[] = {
	    {"scene viewport", 0, true, {0, outline, outline}, {"mode 3", "colour 2", "mode 4", "colour 2", "mode 2"}},
	    {"shadow-map viewport", 0x40, true, {Vyn::kShadowViewportPassFlags}, noSteps},
	    {"no outline steps", 0, false, {0}, noSteps},
	};
	for (const SCase& c : cases)
	{
		std::vector<std::string> steps;
		OutlineSteps recorder(steps);
		Rig rig(Sizes(), c.withSteps ? &recorder : nullptr);
		Viewport main(rig.trace, "main", c.viewportFlags);
		Material opaque;
		Mesh outlined(rig.device, 1, 10.0f);
		outlined.outline = 2;
		Mesh plain(rig.device, 2, 20.0f);
		// A slot past the four colours is no outline.
		Mesh badSlot(rig.device, 3, 30.0f);
		badSlot.outline = 4;
		ASSERT_TRUE(rig.lists.BeginViewport(main));
		rig.lists.AddMesh(outlined, opaque);
		rig.lists.AddMesh(plain, opaque);
		rig.lists.AddMesh(badSlot, opaque);
		rig.SubmitAndDraw();
		EXPECT_EQ(outlined.passes, c.outlinedPasses) << c.what;
		EXPECT_EQ(plain.passes.size(), 1u) << c.what;
		EXPECT_EQ(badSlot.passes.size(), 1u) << c.what;
		EXPECT_EQ(steps, c.steps) << c.what;
	}
}

// A render instance's caster mesh (flag 0x100000) is drawn with the
// viewport's own pass in list 0: the flag sends scene meshes alone to list 3,
// which draws after the targets are resolved and cleared.
TEST(NodeLists, AnInstancesCasterMeshStaysInListZero)
{
	Rig rig;
	Viewport main(rig.trace, "main");
	Material opaque;
	Mesh sceneCaster(rig.device, 1, 10.0f, 0x100000);
	Mesh instanceCaster(rig.device, 2, 20.0f, 0x100000);
	ASSERT_TRUE(rig.lists.BeginViewport(main));
	rig.lists.AddMesh(sceneCaster, opaque);
	rig.lists.AddMesh(instanceCaster, opaque, true);
	EXPECT_EQ(rig.SubmitAndDraw(), (std::vector<uint32_t>{2, 1}));
	EXPECT_EQ(instanceCaster.passes, std::vector<uint32_t>{0});
	EXPECT_EQ(rig.trace, (std::vector<std::string>{"begin main", "depth pass main", "rebind main", "end main"}));
}

// The 257th node of a list hands its pending chain to a sort job at once;
// after the submit all of them are drawn in ascending order.
TEST(NodeLists, ABatchIsSortedDuringTheBuild)
{
	Rig rig;
	Viewport viewport(rig.trace, "main");
	Material opaque;
	std::vector<Mesh> meshes;
	for (uint32_t i = 0; i < 300; ++i)
		meshes.emplace_back(rig.device, i, static_cast<float>((i * 37) % 300));
	ASSERT_TRUE(rig.lists.BeginViewport(viewport));
	for (uint32_t i = 0; i < 257; ++i)
		rig.lists.AddMesh(meshes[i], opaque);
	const Vyn::CNodeList& list0 = rig.lists.GetBuildList()->lists[0];
	EXPECT_EQ(list0.GetPendingCount(), 0u);
	EXPECT_EQ(list0.GetSortedCount(), 257u);
	for (uint32_t i = 257; i < meshes.size(); ++i)
		rig.lists.AddMesh(meshes[i], opaque);

	const std::vector<uint32_t> drawn = rig.SubmitAndDraw();
	ASSERT_EQ(drawn.size(), meshes.size());
	for (size_t i = 1; i < drawn.size(); ++i)
		EXPECT_LE(meshes[drawn[i - 1]].distance, meshes[drawn[i]].distance) << i;
}

TEST(NodeLists, HandOverBetweenTheHalves)
{
	Rig rig;
	Viewport viewport(rig.trace, "main");
	Material opaque;
	Mesh first(rig.device, 1, 10.0f);
	Mesh second(rig.device, 2, 10.0f);

	// A build that began no viewport submits nothing to draw.
	rig.lists.Submit();
	EXPECT_FALSE(rig.lists.TakeSubmitted());

	// Two submits without a draw: only the second set is drawn.
	ASSERT_TRUE(rig.lists.BeginViewport(viewport));
	rig.lists.AddMesh(first, opaque);
	rig.lists.Submit();
	ASSERT_TRUE(rig.lists.BeginViewport(viewport));
	rig.lists.AddMesh(second, opaque);
	EXPECT_EQ(rig.SubmitAndDraw(), std::vector<uint32_t>{2});
	EXPECT_FALSE(rig.lists.TakeSubmitted());

	// Forgotten lists are not drawn.
	ASSERT_TRUE(rig.lists.BeginViewport(viewport));
	rig.lists.AddMesh(first, opaque);
	rig.lists.Submit();
	rig.lists.ClearSubmitted();
	EXPECT_FALSE(rig.lists.TakeSubmitted());
}

// Full pools refuse what does not fit, count it, and what was listed is
// still drawn; the next frame starts with empty pools.
TEST(NodeLists, FullPoolsRefuseAndCount)
{
	struct Case
	{
		const char* name;
		Vyn::SNodeListSizes sizes;
		uint32_t meshFlags;
		size_t added;
		std::vector<uint32_t> drawn;
		Vyn::SNodeListStats refused;
	};
	const Case cases[] = {
	    // One mesh entry of the pool is never handed out.
	    {"one mesh entry admits none", Sizes(1), 0, 2, {}, {.refusedEntries = 2}},
	    {"three mesh entries admit two", Sizes(3), 0, 3, {1, 2}, {.refusedEntries = 1}},
	    // Lists 3 and 7 from a general block of one node.
	    {"general nodes", Sizes(8, 1), 0x100000 | (1u << 25), 2, {1}, {.refusedNodes = 3}},
	    // A main buffer with room for one mesh entry and its listed copy only: no viewport copy fits.
	    {"main buffer",
	     {.instanceEntries = 0, .meshEntries = 1, .generalNodes = 1, .extraKilobytes = 0},
	     0,
	     1,
	     {},
	     {.refusedViewports = 1}},
	};
	for (const Case& c : cases)
	{
		Rig rig(c.sizes);
		Viewport viewport(rig.trace, "main");
		Material opaque;
		std::vector<Mesh> meshes;
		for (uint32_t i = 0; i < c.added; ++i)
			meshes.emplace_back(rig.device, i + 1, 10.0f + static_cast<float>(i), c.meshFlags);
		for (int frame = 0; frame < 2; ++frame)
		{
			rig.lists.BeginViewport(viewport);
			for (Mesh& mesh : meshes)
				rig.lists.AddMesh(mesh, opaque);
			EXPECT_EQ(rig.SubmitAndDraw(), c.drawn) << c.name << " frame " << frame;
			const Vyn::SNodeListStats& stats = rig.lists.GetStats();
			EXPECT_EQ(stats.refusedEntries, c.refused.refusedEntries) << c.name;
			EXPECT_EQ(stats.refusedNodes, c.refused.refusedNodes) << c.name;
			EXPECT_EQ(stats.refusedViewports, c.refused.refusedViewports) << c.name;
		}
	}
}

// The draw side's records are read at the next submit (not while the render
// frame number is 0); query records are carried into the next set, the
// others dropped; a set refuses a record beyond 47.
TEST(NodeListFeedback, RecordsAreReadAndQueriesCarried)
{
	Rig rig;
	const Vyn::SFeedbackRecord value{.kind = Vyn::kFeedbackValue, .argument = 0, .data = {77}};
	const Vyn::SFeedbackRecord event{.kind = Vyn::kFeedbackEventB};
	const Vyn::SFeedbackRecord query{.kind = Vyn::kFeedbackOcclusionQuery, .argument = 5};

	ASSERT_TRUE(rig.lists.AppendFeedback(value));
	rig.lists.Submit();
	EXPECT_EQ(rig.lists.GetFeedbackValue(), 0u);

	rig.build.frameNumber = 9;
	ASSERT_TRUE(rig.lists.AppendFeedback(value));
	ASSERT_TRUE(rig.lists.AppendFeedback(event));
	ASSERT_TRUE(rig.lists.AppendFeedback(query));
	rig.lists.Submit();
	EXPECT_EQ(rig.lists.GetFeedbackValue(), 77u);
	EXPECT_EQ(rig.lists.GetLastFeedbackEvent().frameNumber, 9u);
	EXPECT_EQ(rig.lists.GetLastFeedbackEvent().kind, Vyn::kFeedbackEventB);
	const Vyn::SFeedbackSet* next = rig.lists.GetFeedbackSet();
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(next->frameNumber, 9u);
	ASSERT_EQ(next->count, 1u);
	EXPECT_EQ(next->records[0].kind, Vyn::kFeedbackOcclusionQuery);
	EXPECT_EQ(next->records[0].argument, 5u);

	for (uint32_t i = 1; i < Vyn::kFeedbackRecordLimit; ++i)
		ASSERT_TRUE(rig.lists.AppendFeedback(value)) << i;
	EXPECT_FALSE(rig.lists.AppendFeedback(value));
	EXPECT_EQ(rig.lists.GetFeedbackSet()->count, Vyn::kFeedbackRecordLimit);
}

// A script record read at the submit runs its script with the record's name and position, once per record.
TEST(NodeListFeedback, ScriptRecordsRunTheirScriptAtTheirPosition)
{
	struct SRun
	{
		uint32_t name;
		float x, y, z;
		bool operator==(const SRun&) const = default;
	};
	struct SRuns final : Vyn::IFeedbackScripts
	{
		void RunFeedbackScript(uint32_t name, const Mth::Vector& position) override
		{
			runs.push_back({name, position[0], position[1], position[2]});
		}
		void CallPlayerMembers(uint32_t) override {}
		std::vector<SRun> runs;
	} scripts;
	Rig rig(Sizes(), nullptr, &scripts);
	const auto record = [](const SRun& run)
	{
		Vyn::SFeedbackRecord out{.kind = Vyn::kFeedbackScript, .argument = run.name};
		const float position[3] = {run.x, run.y, run.z};
		std::memcpy(out.data, position, sizeof(position));
		return out;
	};
	const std::vector<SRun> asked = {{1, 1.0f, 2.0f, 3.0f}, {0xABC, -4.0f, 0.5f, 8.0f}};
	rig.build.frameNumber = 3;
	for (const SRun& run : asked)
		ASSERT_TRUE(rig.lists.AppendFeedback(record(run)));
	rig.lists.Submit();
	EXPECT_TRUE(scripts.runs == asked);
	// Script records are not carried into the next set.
	EXPECT_EQ(rig.lists.GetFeedbackSet()->count, 0u);
	rig.lists.Submit();
	EXPECT_EQ(scripts.runs.size(), asked.size());
}

// Every submit of a frame numbered above 0 calls the players' first member before it reads the records, and, while
// the configuration's node-list switch (the feedback flag) is on, their feedback member after them.
TEST(NodeListFeedback, EverySubmitCallsThePlayersMembersTheFlagOneMore)
{
	struct SCalls final : Vyn::IFeedbackScripts
	{
		void RunFeedbackScript(uint32_t name, const Mth::Vector&) override { calls.push_back(name); }
		void CallPlayerMembers(uint32_t member) override { calls.push_back(member); }
		std::vector<uint32_t> calls;
	};
	struct Case
	{
		const char* what;
		uint32_t frameNumber;
		bool configured;
		bool flag;
		std::vector<uint32_t> calls;
	};
	constexpr uint32_t kScript = 0xABC;
	const Case cases[] = {
	    {"frame 0 reads nothing", 0, true, true, {}},
	    {"no configuration: the flag is off", 4, false, false, {Vyn::kFeedbackSubmitMember, kScript}},
	    {"the flag off", 4, true, false, {Vyn::kFeedbackSubmitMember, kScript}},
	    {"the flag on", 4, true, true, {Vyn::kFeedbackSubmitMember, kScript, Vyn::kFeedbackObjectMember}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		SCalls scripts;
		Rig rig(Sizes(), nullptr, &scripts);
		Vyn::SEngineConfiguration configuration;
		configuration.feedbackFlag = c.flag;
		if (c.configured)
			rig.lists.SetConfiguration(&configuration);
		rig.build.frameNumber = c.frameNumber;
		ASSERT_TRUE(rig.lists.AppendFeedback({.kind = Vyn::kFeedbackScript, .argument = kScript}));
		rig.lists.Submit();
		EXPECT_EQ(scripts.calls, c.calls);
		// With no record the members are called all the same.
		scripts.calls.clear();
		rig.lists.Submit();
		std::vector<uint32_t> members = c.calls;
		std::erase(members, kScript);
		EXPECT_EQ(scripts.calls, members);
	}
}

} // namespace NodeListTests

namespace NodeListTests
{

// An occlusion object whose answers the case sets; its query draw binds a program of its own.
struct Occlusion final : Vyn::IOcclusionObject
{
	explicit Occlusion(Host::IGraphicsDevice& device)
	{
		const Host::VertexElement elements[] = {{0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0}, Host::kDeclEnd};
		declaration = device.CreateVertexDeclaration(elements);
		vertexShader = device.CreateVertexShader(Host::BuildShaderBlob(Host::ShaderStage::Vertex, "void main() {}"));
		pixelShader = device.CreatePixelShader(Host::BuildShaderBlob(Host::ShaderStage::Pixel, "void main() {}"));
	}
	Host::DeclarationHandle declaration;
	Host::VertexShaderHandle vertexShader;
	Host::PixelShaderHandle pixelShader;
	bool enabled = true;
	bool accepts = true;
	bool program = true;
	Host::TextureHandle texture{};
	bool IsEnabled() const override { return enabled; }
	bool AcceptsRect(const float rect[4]) const override { return accepts && rect[2] > 0.0f; }
	Host::TextureHandle GetTexture() const override { return texture; }
	Mth::Vector GetOrigin() const override { return {-50.0f, 9.0f, -40.0f, 1.0f}; }
	Mth::Vector GetSize() const override { return {100.0f, 2.0f, 100.0f, 0.0f}; }
	bool BindQueryDraw(Vyn::CRenderCore& core) override
	{
		if (!program)
			return false;
		core.SetVertexDeclaration(declaration);
		core.SetVertexShader(vertexShader);
		core.SetPixelShader(pixelShader);
		return true;
	}
};

struct SecondaryEffect final : Vyn::ISecondaryTargetEffect
{
	bool BindSecondaryTargetEffect() override
	{
		trace->push_back("secondary effect");
		return found;
	}
	std::vector<std::string>* trace = nullptr;
	bool found = true;
};

Host::TextureHandle MakeTexture(Host::IGraphicsDevice& device)
{
	Host::TextureDesc desc;
	desc.width = 4;
	desc.height = 4;
	desc.levels = 1;
	desc.format = Host::kFormatA8R8G8B8;
	return device.CreateTexture(desc);
}

// The calls of one kind among those the draw made, as text.
std::vector<std::string> Calls(const Host::RecordingGraphicsDevice& device, std::initializer_list<DeviceCall> kinds)
{
	std::vector<std::string> out;
	for (const Host::DeviceEvent& event : device.GetEvents())
		for (DeviceCall kind : kinds)
			if (event.call == kind)
				out.push_back(Host::DescribeEvent(event));
	return out;
}

// A viewport flagged for the occlusion query draws its query point into the 32 x 32 query depth surface, against its
// occlusion object's picture on stage 0 and its area in c0 and c1, with colour writes off, before its own begin; the
// query is told to the next build as a feedback record, one record for the query however many frames draw it. No
// query without the flag, without an object, or with one that is off, refuses the rectangle or has no program.
TEST(NodeListSpecialSteps, TheOcclusionQueryDrawsTheQueryPointBeforeTheViewport)
{
	struct SCase
	{
		const char* what;
		uint32_t flags;
		bool object;
		bool enabled;
		bool accepts;
		bool program;
		bool drawn;
	};
	const SCase cases[] = {
	    {"flagged", 0x400000, true, true, true, true, true},
	    {"not flagged", 0, true, true, true, true, false},
	    {"no object", 0x400000, false, true, true, true, false},
	    {"object off", 0x400000, true, false, true, true, false},
	    {"rectangle refused", 0x400000, true, true, false, true, false},
	    {"no program", 0x400000, true, true, true, false, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		rig.core.CreateEngineTargets();
		rig.core.SetDeviceStateDefaults();
		const Host::TextureHandle picture = MakeTexture(rig.device);
		const Host::SurfaceHandle queryDepth = rig.core.GetTargets().queryDepth;
		ASSERT_TRUE(queryDepth);
		Occlusion occlusion(rig.device);
		occlusion.texture = picture;
		occlusion.enabled = c.enabled;
		occlusion.accepts = c.accepts;
		occlusion.program = c.program;
		Viewport viewport(rig.trace, "main", c.flags);
		viewport.occlusion = c.object ? &occlusion : nullptr;
		rig.device.BeginScene();
		for (int frame = 0; frame < 3; ++frame)
		{
			rig.trace.clear();
			ASSERT_TRUE(rig.lists.BeginViewport(viewport));
			rig.SubmitAndDraw();
		}
		const std::vector<Host::DeviceEvent> begins = rig.device.GetEvents(DeviceCall::BeginQuery);
		const Vyn::SFeedbackSet* set = rig.lists.GetFeedbackSet();
		ASSERT_NE(set, nullptr);
		if (!c.drawn)
		{
			EXPECT_TRUE(begins.empty());
			EXPECT_EQ(rig.trace, (std::vector<std::string>{"begin main", "end main"}));
			EXPECT_EQ(set->count, 0u);
			continue;
		}
		ASSERT_EQ(begins.size(), 1u);
		const uint32_t query = begins[0].words[0];
		const std::vector<std::string> expected = {
		    Host::DescribeEvent({DeviceCall::SetDepthStencilSurface, {queryDepth.value}}),
		    Host::DescribeEvent({DeviceCall::SetViewport, {0, 0, 32, 32}}),
		    Host::DescribeEvent(
		        {DeviceCall::Clear, {Host::kClearZBuffer | Host::kClearStencil, 0, 0, std::bit_cast<uint32_t>(1.0f)}}),
		    Host::DescribeEvent({DeviceCall::SetVertexConstants, {Vyn::kOcclusionOriginConstant, 2}}),
		    Host::DescribeEvent({DeviceCall::SetPixelConstants, {Vyn::kOcclusionOriginConstant, 2}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsColorWriteEnable, 0}}),
		    Host::DescribeEvent({DeviceCall::BeginQuery, {query}}),
		    Host::DescribeEvent({DeviceCall::DrawUP, {static_cast<uint32_t>(Host::PrimitiveType::PointList), 1, 16}}),
		    Host::DescribeEvent({DeviceCall::EndQuery, {query}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsColorWriteEnable, 15}}),
		};
		const std::vector<std::string> drawn = Calls(
		    rig.device, {DeviceCall::SetDepthStencilSurface, DeviceCall::SetViewport, DeviceCall::Clear,
		                 DeviceCall::SetVertexConstants, DeviceCall::SetPixelConstants, DeviceCall::SetRenderState,
		                 DeviceCall::BeginQuery, DeviceCall::DrawUP, DeviceCall::EndQuery});
		ASSERT_GE(drawn.size(), expected.size()) << testing::PrintToString(drawn);
		EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + expected.size()), expected);
		// The picture on stage 0 (set by the first frame's query, kept by the cache since).
		EXPECT_EQ(rig.device.GetTexture(0), picture);
		float origin[8] = {};
		ASSERT_TRUE(rig.device.GetPixelShaderConstantF(Vyn::kOcclusionOriginConstant, origin));
		EXPECT_EQ(std::vector<float>(origin, origin + 8),
		          (std::vector<float>{-50.0f, 9.0f, -40.0f, 1.0f, 100.0f, 2.0f, 100.0f, 0.0f}));
		// The targets go back before the viewport begins.
		EXPECT_EQ(rig.trace, (std::vector<std::string>{"rebind main", "begin main", "end main"}));
		// The same query every frame, one record of it, carried to the next set.
		ASSERT_EQ(set->count, 1u);
		EXPECT_EQ(set->records[0].kind, Vyn::kFeedbackOcclusionQuery);
		EXPECT_EQ(set->records[0].argument, query);
		rig.lists.Submit();
		ASSERT_EQ(rig.lists.GetFeedbackSet()->count, 1u);
		EXPECT_EQ(rig.lists.GetFeedbackSet()->records[0].argument, query);
	}
}

// The weather the build listed for a viewport, into the viewport's trace.
struct Weather final : Vyn::IListWeather
{
	explicit Weather(std::vector<std::string>& trace) : trace(trace) {}
	void TestOcclusion() override { trace.push_back("weather occlusion"); }
	void Advance() override { trace.push_back("weather advance"); }
	std::vector<std::string>& trace;
};

// A viewport flagged for the weather has its weather advanced before its draw begins: after its occlusion query and,
// when it also has the occlusion flag, the weather's occlusion test. Without the weather flag, or when its build listed
// no weather, the weather does neither.
TEST(NodeListSpecialSteps, TheWeatherAdvancesBeforeAFlaggedViewportsDraw)
{
	struct SCase
	{
		const char* what;
		uint32_t flags;
		bool listed;
		std::vector<std::string> trace;
		size_t queries;
	};
	const SCase cases[] = {
	    {"not flagged", 0, true, {"begin main", "end main"}, 0},
	    {"occlusion query only", 0x400000, true, {"rebind main", "begin main", "end main"}, 1},
	    {"weather", 0x200000, true, {"weather advance", "begin main", "end main"}, 0},
	    {"weather and occlusion (the viewport property)",
	     0x600000,
	     true,
	     {"rebind main", "weather occlusion", "weather advance", "begin main", "end main"},
	     1},
	    {"no weather listed", 0x600000, false, {"rebind main", "begin main", "end main"}, 1},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		rig.core.CreateEngineTargets();
		rig.core.SetDeviceStateDefaults();
		Occlusion occlusion(rig.device);
		Weather weather(rig.trace);
		Viewport viewport(rig.trace, "main", c.flags);
		viewport.occlusion = &occlusion;
		rig.device.BeginScene();
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		if (c.listed)
			rig.lists.SetFrameWeather(&weather);
		rig.SubmitAndDraw();
		EXPECT_EQ(rig.trace, c.trace);
		EXPECT_EQ(rig.device.GetEvents(DeviceCall::BeginQuery).size(), c.queries);
	}
}

// List 10 is drawn first among a viewport's scene lists, into the viewport's secondary targets with the secondary
// effect, stencil replacing and z writes off (those states put back after); target 1 is unbound and the viewport's
// targets are bound and cleared again. Without the effect, or without secondary targets, list 10 is not drawn.
TEST(NodeListSpecialSteps, ListTenDrawsIntoTheSecondaryTargetsFirst)
{
	struct SCase
	{
		const char* what;
		bool effect;
		bool found;
		bool targets;
		std::vector<std::string> trace;
		bool drawn;
	};
	const SCase cases[] = {
	    {"drawn",
	     true,
	     true,
	     true,
	     {"begin main", "secondary targets main", "secondary effect", "rebind main", "end main"},
	     true},
	    {"effect not found",
	     true,
	     false,
	     true,
	     {"begin main", "secondary targets main", "secondary effect", "rebind main", "end main"},
	     false},
	    {"no effect", false, true, true, {"begin main", "end main"}, false},
	    {"no secondary targets", true, true, false, {"begin main", "secondary targets main", "end main"}, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SecondaryEffect effect;
		effect.found = c.found;
		Rig rig(Sizes(), nullptr, nullptr, c.effect ? &effect : nullptr);
		effect.trace = &rig.trace;
		rig.core.SetDeviceStateDefaults();
		rig.core.SetRenderState(Host::kRsStencilEnable, 0);
		rig.core.SetRenderState(Host::kRsStencilFunc, Host::kCmpLessEqual);
		rig.core.SetRenderState(Host::kRsStencilPass, Host::kStencilKeep);
		// The depth surface the secondary targets and the viewport's would bind, with its stencil.
		Host::SurfaceDesc depthDesc;
		depthDesc.width = 640;
		depthDesc.height = 480;
		depthDesc.format = Host::kFormatD24S8;
		depthDesc.usage = Host::kUsageDepthStencil;
		const Host::SurfaceHandle depth = rig.device.CreateDepthStencilSurface(depthDesc, false);
		rig.device.SetDepthStencilSurface(depth);
		Viewport viewport(rig.trace, "main");
		viewport.secondary = c.targets;
		Material opaque;
		Mesh secondary(rig.device, 1, 10.0f);
		Mesh scene(rig.device, 2, 10.0f);
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		rig.lists.AddMesh(scene, opaque);
		ASSERT_TRUE(rig.lists.AddByPassBits(secondary, opaque, 0x400));
		const std::vector<uint32_t> drawn = rig.SubmitAndDraw();
		EXPECT_EQ(rig.trace, c.trace);
		if (!c.drawn)
		{
			EXPECT_EQ(drawn, std::vector<uint32_t>{2});
			continue;
		}
		EXPECT_EQ(drawn, (std::vector<uint32_t>{1, 2}));
		EXPECT_EQ(secondary.passes, std::vector<uint32_t>{Vyn::kSecondaryTargetPassFlags});
		std::vector<std::string> states;
		for (const Host::DeviceEvent& event : rig.device.GetEvents())
		{
			if (event.call == DeviceCall::SetRenderState && event.words[0] != Host::kRsDepthBias)
				states.push_back(Host::DescribeEvent(event));
			else if (event.call == DeviceCall::SetRenderTarget || event.call == DeviceCall::Clear)
				states.push_back(Host::DescribeEvent(event));
			else if (event.call == DeviceCall::SetRenderState)
				states.push_back("draw " + std::to_string(event.words[1]));
		}
		const std::vector<std::string> expected = {
		    Host::DescribeEvent({DeviceCall::Clear,
		                         {Host::kClearTarget | Host::kClearZBuffer | Host::kClearStencil, 0, 0,
		                          std::bit_cast<uint32_t>(1.0f)}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsAlphaTestEnable, 0}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsZWriteEnable, 0}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsStencilEnable, 1}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsStencilFunc, Host::kCmpAlways}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsStencilPass, Host::kStencilReplace}}),
		    "draw 1",
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsStencilEnable, 0}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsStencilFunc, Host::kCmpLessEqual}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsStencilPass, Host::kStencilKeep}}),
		    Host::DescribeEvent({DeviceCall::SetRenderState, {Host::kRsZWriteEnable, 1}}),
		    Host::DescribeEvent({DeviceCall::SetRenderTarget, {1, 0}}),
		};
		ASSERT_GE(states.size(), expected.size() + 1) << testing::PrintToString(states);
		EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + expected.size()), expected);
		EXPECT_EQ(states[expected.size()].rfind("Clear", 0), 0u) << states[expected.size()];
		EXPECT_EQ(states.back(), "draw 2");
	}
}

// A particle entry answering one pass query (none: 0), recording the pass flags of its draws.
struct Particle final : Vyn::IListParticle
{
	uint32_t GetFlags() const override { return 0; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -10.0f, 1.0f}; }
	void Draw(Vyn::IListMaterial&, uint32_t passFlags) override { passes.push_back(passFlags); }
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return 0; }
	bool IsTranslucent() const override { return false; }
	bool AcceptsPass(uint32_t) const override { return true; }
	bool AnswersPassQuery(uint32_t query) const override { return query == answers; }
	uint32_t answers = 0;
	std::vector<uint32_t> passes;
};

// A particle entry is handed to the passes of its lists, except one with the current bindings (0x800, a shadow map's
// here) unless that pass is forced (the secondary-target pass's, which draws list 10).
TEST(NodeListSpecialSteps, ParticlesAreLeftOutOfPassesWithTheCurrentBindingsUnlessForced)
{
	struct SCase
	{
		const char* what;
		uint32_t viewportFlags;
		uint32_t answers;
		std::vector<uint32_t> passes;
	};
	const SCase cases[] = {
	    {"list 0", 0, 0, {Vyn::kPassNone}},
	    {"list 0 of a shadow map", 0x40, 0, {}},
	    {"list 10, the secondary-target pass", 0, Vyn::kPassLateEffects, {Vyn::kSecondaryTargetPassFlags}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SecondaryEffect effect;
		Rig rig(Sizes(), nullptr, nullptr, &effect);
		effect.trace = &rig.trace;
		Viewport viewport(rig.trace, "main", c.viewportFlags);
		Particle particle;
		particle.answers = c.answers;
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		ASSERT_TRUE(rig.lists.AddParticle(particle, Vyn::kEntryParticleSystem));
		rig.SubmitAndDraw();
		EXPECT_EQ(particle.passes, c.passes);
	}
}

// A viewport flagged for refraction copies its colour target after list 4 and puts the copy on stage 1 for the
// passes after it (list 3 here); an unflagged one copies nothing.
TEST(NodeListSpecialSteps, TheRefractionCopyFollowsListFour)
{
	for (const uint32_t flags : {0x80000u, 0u})
	{
		SCOPED_TRACE(flags);
		Rig rig;
		Viewport viewport(rig.trace, "main", flags);
		viewport.refraction = MakeTexture(rig.device);
		Material ownPass;
		ownPass.flags = 0x200;
		Material opaque;
		Mesh inList4(rig.device, 1, 10.0f);
		Mesh inList3(rig.device, 2, 10.0f, 0x100000);
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		rig.lists.AddMesh(inList4, ownPass);
		rig.lists.AddMesh(inList3, opaque);
		EXPECT_EQ(rig.SubmitAndDraw(), (std::vector<uint32_t>{1, 2}));
		std::vector<std::string> order;
		for (const Host::DeviceEvent& event : rig.device.GetEvents())
		{
			if (event.call == DeviceCall::SetTexture && event.words[0] == Vyn::kRefractionStage)
				order.push_back("stage 1 " + std::to_string(event.words[1]));
			else if (event.call == DeviceCall::SetRenderState && event.words[0] == Host::kRsDepthBias)
				order.push_back("draw " + std::to_string(event.words[1]));
		}
		if (flags == 0)
		{
			EXPECT_EQ(order, (std::vector<std::string>{"draw 1", "draw 2"}));
			EXPECT_EQ(rig.trace,
			          (std::vector<std::string>{"begin main", "depth pass main", "rebind main", "end main"}));
			continue;
		}
		EXPECT_EQ(order, (std::vector<std::string>{"draw 1", "stage 1 " + std::to_string(viewport.refraction.value),
		                                           "draw 2"}));
		EXPECT_EQ(rig.trace, (std::vector<std::string>{"begin main", "refraction copy main", "depth pass main",
		                                               "rebind main", "end main"}));
	}
}

} // namespace NodeListTests
