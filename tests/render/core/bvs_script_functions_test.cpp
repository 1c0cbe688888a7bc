// The occlusion and render-tracking script functions over fake occluder switches, a fake metrics element and fake
// tracking targets: the occlusion switch's flags, the per-quad switch and its refusal, the debug functions, the
// metrics element, and what render tracking asks of its targets and makes of their counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "render/core/bvs_script_functions.h"
#include "render/platform/bvs.h"
#include "render/platform/occluder_quad.h"

namespace BvsFunctionTests
{

using Crc::NameChecksum;
using F = Vyn::CBvsScriptFunctions;

struct Switches final : Vyn::IOccluderSwitches
{
	int GetOcclusionEnabled() const override { return enabled; }
	void SetOcclusionEnabled(int on) override { enabled = on; }
	int EnableOccluder(uint32_t name, bool on) override
	{
		calls.push_back({name, on});
		return -1;
	}
	int enabled = 1;
	std::vector<std::pair<uint32_t, bool>> calls;
};

struct MetricsElement final : Vyn::IRenderMetricsElement
{
	void DestroyElement(uint32_t id) override { destroyed.push_back(id); }
	std::vector<uint32_t> destroyed;
};

// Targets that answer for the names they know, recording what they were asked; each known geometry counts 300.
struct TrackingTargets final : Vyn::IRenderTrackingTargets
{
	bool Track(uint32_t objid, uint32_t material, Vyn::ERenderTrackingOp op, int& count) override
	{
		asked.push_back({objid, material, op});
		if (objid != NameChecksum("guitarist"))
			return false;
		if (op == Vyn::ERenderTrackingOp::Count)
			count += 301;
		return true;
	}
	float GetViewportPixels(uint32_t viewportId) override { return viewportId == 0 ? 100.0f * 50.0f : 0.0f; }
	struct SAsked
	{
		uint32_t objid, material;
		Vyn::ERenderTrackingOp op;
		bool operator==(const SAsked&) const = default;
	};
	std::vector<SAsked> asked;
};

struct Fixture
{
	Switches switches;
	MetricsElement element;
	TrackingTargets tracking;
	F functions{switches, element, tracking};
};

Script::CStruct Flags(std::initializer_list<const char*> flags)
{
	Script::CStruct params;
	for (const char* flag : flags)
		params.AddChecksum(0, NameChecksum(flag));
	return params;
}

TEST(BvsScriptFunctions, RowsBindToTheFamilyAndWaitForNothing)
{
	Fixture f;
	Script::CFunctionRegistry registry;
	EXPECT_TRUE(registry.AddScriptFunctions(F::Rows(), f.functions));
	for (const Script::SFunctionRow& row : F::Rows())
		EXPECT_EQ(row.needs, nullptr) << row.name;
	EXPECT_EQ(registry.RemoveOwner(&f.functions), F::Rows().size());
}

TEST(BvsScriptFunctions, OccludeEnableSwitchesAndToggles)
{
	struct SCase
	{
		std::initializer_list<const char*> flags;
		int before;
		int after;
	};
	const SCase cases[] = {
	    {{"enable"}, 0, 1},
	    {{"disable"}, 1, 0},
	    {{"enable", "disable"}, 0, 1}, // both: on
	    {{"disable", "enable"}, 0, 1},
	    {{}, 1, 0}, // neither: toggles
	    {{}, 0, 1},
	};
	for (const SCase& c : cases)
	{
		Fixture f;
		f.switches.enabled = c.before;
		Script::CStruct params = Flags(c.flags);
		EXPECT_TRUE(f.functions.Occlude_Enable(&params, nullptr));
		EXPECT_EQ(f.switches.enabled, c.after) << c.flags.size() << " flags, from " << c.before;
	}

	// Two toggles return to the first state; no parameters at all is a toggle too.
	Fixture f;
	EXPECT_TRUE(f.functions.Occlude_Enable(nullptr, nullptr));
	EXPECT_TRUE(f.functions.Occlude_Enable(nullptr, nullptr));
	EXPECT_EQ(f.switches.enabled, 1);
}

TEST(BvsScriptFunctions, OccludeEnableQuadNeedsAName)
{
	Fixture f;
	LogTest::CLogCapture log;
	Script::CStruct noName = Flags({"enable"});
	EXPECT_FALSE(f.functions.Occlude_EnableQuad(&noName, nullptr));
	EXPECT_FALSE(f.functions.Occlude_EnableQuad(nullptr, nullptr));
	EXPECT_TRUE(f.switches.calls.empty());
	EXPECT_TRUE(log.Contains("Occlude_EnableQuad: no name given"));

	Script::CStruct on = Flags({"enable"});
	on.AddChecksum(NameChecksum("name"), NameChecksum("wall"));
	Script::CStruct off;
	off.AddChecksum(NameChecksum("name"), NameChecksum("door"));
	// True whether or not a quad has the name (the fake knows none).
	EXPECT_TRUE(f.functions.Occlude_EnableQuad(&on, nullptr));
	EXPECT_TRUE(f.functions.Occlude_EnableQuad(&off, nullptr));
	const std::vector<std::pair<uint32_t, bool>> expected = {{NameChecksum("wall"), true},
	                                                         {NameChecksum("door"), false}};
	EXPECT_EQ(f.switches.calls, expected);
}

// Over real occluder quads: the named quad leaves and re-enters the BVS, the global switch follows the flags.
TEST(BvsScriptFunctions, SwitchRealOccluderQuads)
{
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Init(8, 8, 8));
	ASSERT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), 3));
	Vyn::COccluderQuads quads(bvs);
	quads.InitOccluders(4);
	const Mth::Vector a(0, 0, 0, 1), b(4, 0, 0, 1), c(0, 4, 0, 1), d(4, 4, 0, 1);
	ASSERT_TRUE(quads.AddOccluderQuad(a, b, c, d, NameChecksum("wall")));
	Vyn::COccluderQuadSwitches switches(quads);
	MetricsElement element;
	TrackingTargets tracking;
	F functions(switches, element, tracking);

	Script::CStruct off;
	off.AddChecksum(NameChecksum("name"), NameChecksum("wall"));
	EXPECT_TRUE(functions.Occlude_EnableQuad(&off, nullptr));
	EXPECT_EQ(quads.IsOccluderEnabled(NameChecksum("wall")), 0);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolQuad), 0u);
	Script::CStruct on = Flags({"enable"});
	on.AddChecksum(NameChecksum("name"), NameChecksum("wall"));
	EXPECT_TRUE(functions.Occlude_EnableQuad(&on, nullptr));
	EXPECT_EQ(quads.IsOccluderEnabled(NameChecksum("wall")), 1);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolQuad), 1u);

	Script::CStruct disable = Flags({"disable"});
	EXPECT_TRUE(functions.Occlude_Enable(&disable, nullptr));
	EXPECT_EQ(quads.GetOcclusionEnabled(), 0);
}

TEST(BvsScriptFunctions, DebugFunctionsAndMetricsElement)
{
	Fixture f;
	EXPECT_TRUE(F::Occlude_Nothing(nullptr, nullptr));
	EXPECT_EQ(f.switches.enabled, 1);
	EXPECT_TRUE(f.functions.ToggleRenderMetrics(nullptr, nullptr));
	EXPECT_EQ(f.element.destroyed, std::vector<uint32_t>{0x2ab5dc54u});
}

TEST(BvsScriptFunctions, UnbuiltFunctionsRefuseAndSaySo)
{
	LogTest::CLogCapture log;
	Vyn::CNullOccluderSwitches none;
	EXPECT_EQ(none.EnableOccluder(NameChecksum("wall"), true), -1);
	EXPECT_TRUE(log.Contains("occluder quads: not built in this version (nothing is occluded)"));
	Vyn::CNullRenderTrackingTargets noTargets;
	int count = 0;
	EXPECT_FALSE(noTargets.Track(NameChecksum("guitarist"), 0, Vyn::ERenderTrackingOp::Enable, count));
	EXPECT_TRUE(log.Contains("render tracking targets: not started"));
}

// Enable and Disable hand the target and material to the targets and answer theirs; GetResults adds the summed count,
// halved, over the viewport's pixels. Without objid nothing is asked; without the viewport nothing is added.
TEST(BvsScriptFunctions, RenderTrackingAsksTheTargetsAndMeasuresInTheViewport)
{
	using Op = Vyn::ERenderTrackingOp;
	using Function = bool (F::*)(Script::CStruct*, Script::CScript*);
	struct SCase
	{
		Function function;
		const char* objid; // null: none given
		const char* material;
		int viewport;
		bool answer;
		std::vector<TrackingTargets::SAsked> asked;
	};
	const uint32_t guitarist = NameChecksum("guitarist");
	const uint32_t shirt = NameChecksum("shirt");
	const SCase cases[] = {
	    {&F::RenderTracking_Enable, "guitarist", "shirt", 0, true, {{guitarist, shirt, Op::Enable}}},
	    {&F::RenderTracking_Disable, "guitarist", nullptr, 0, true, {{guitarist, 0, Op::Disable}}},
	    {&F::RenderTracking_Enable, "nobody", nullptr, 0, false, {{NameChecksum("nobody"), 0, Op::Enable}}},
	    {&F::RenderTracking_Enable, nullptr, "shirt", 0, false, {}},
	    {&F::RenderTracking_GetResults, "guitarist", nullptr, 0, true, {{guitarist, 0, Op::Count}}},
	    {&F::RenderTracking_GetResults, "guitarist", nullptr, 3, false, {{guitarist, 0, Op::Count}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.objid != nullptr ? c.objid : "(none)") + " viewport " + std::to_string(c.viewport));
		Fixture f;
		Script::CStruct params;
		if (c.objid != nullptr)
			params.AddChecksum(NameChecksum("objid"), NameChecksum(c.objid));
		if (c.material != nullptr)
			params.AddChecksum(NameChecksum("material"), NameChecksum(c.material));
		params.AddInteger(NameChecksum("viewport"), c.viewport);
		// A script to receive the result: an empty body of its own.
		static constexpr uint8_t kTokens[] = {1, 36};
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(NameChecksum("tracking_test"), kTokens, nullptr, nullptr));
		EXPECT_EQ((f.functions.*c.function)(&params, &script), c.answer);
		EXPECT_EQ(f.tracking.asked, c.asked);
		float result = -1.0f;
		const bool added = script.GetParams()->GetFloat(Vyn::kRenderTrackingResultKey, &result);
		if (c.function == &F::RenderTracking_GetResults && c.viewport == 0)
		{
			ASSERT_TRUE(added);
			EXPECT_FLOAT_EQ(result, 150.0f / 5000.0f) << "301 halved by a shift over 100 x 50 pixels";
		}
		else
			EXPECT_FALSE(added);
	}
}

} // namespace BvsFunctionTests
