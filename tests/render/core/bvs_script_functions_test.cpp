// The occlusion, render-tracking and screen-effect script functions over fake occluder switches and a fake metrics
// element: the occlusion switch's flags, the per-quad switch and its refusal, the debug functions, the metrics
// element and the functions that wait for models and screen effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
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

struct Fixture
{
	Switches switches;
	MetricsElement element;
	F functions{switches, element};
};

Script::CStruct Flags(std::initializer_list<const char*> flags)
{
	Script::CStruct params;
	for (const char* flag : flags)
		params.AddChecksum(0, NameChecksum(flag));
	return params;
}

TEST(BvsScriptFunctions, RowsBindToTheFamilyAndNameWhatTheyWaitFor)
{
	Fixture f;
	Script::CFunctionRegistry registry;
	EXPECT_TRUE(registry.AddScriptFunctions(F::Rows(), f.functions));
	for (const Script::SFunctionRow& row : F::Rows())
	{
		const std::string name = row.name;
		const char* expected = name.starts_with("RenderTracking_") ? "geometry tracking" : nullptr;
		if (expected == nullptr)
			EXPECT_EQ(row.needs, nullptr) << name;
		else
			EXPECT_STREQ(row.needs, expected) << name;
	}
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
	F functions(switches, element);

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
	EXPECT_FALSE(F::RenderTracking_NotBuilt(nullptr, nullptr));
	EXPECT_TRUE(log.Contains("render tracking: not built in this version"));
}

} // namespace BvsFunctionTests
