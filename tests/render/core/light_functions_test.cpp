// The light script functions: their main paths and their refusals, as one table of calls over one manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/core/light_functions.h"

namespace LightFunctionsTests
{

using Crc::literals::operator""_crc;
using Vyn::CLightFunctions;

struct Frames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return 3; }
};

// The members build in declaration order, and the order matters: lights takes frames by reference,
// functions takes lights and shadows, and the constructor body runs once all of them exist.
struct Rig
{
	Rig()
	{
		Script::CStruct init;
		init.AddInteger("max_lights"_crc, 8);
		init.AddInteger("max_groups"_crc, 4);
		// An EXPECT, because GoogleTest's fatal ASSERT macros cannot be used in a constructor; the
		// tests check the outcome themselves before they rely on it.
		EXPECT_TRUE(functions.InitLightManager(&init, nullptr));
		Script::CStruct node;
		// The colour case reads these components back as bytes: 1.0, 0.5 and 0.0 come out as 255,
		// 127 and 0.
		node.AddVector(0x75de1f8bu, 1.0f, 0.5f, 0.0f);
		node.AddFloat("intensity"_crc, 0.75f);
		// The light stands at (0, 4, 0), which the shadow cases below count on, and lands in
		// "defaultgroup" without being told to, so the group cases can reach that group through
		// light->group.
		light = lights.CreateLight(node, {"key"_crc, true, {0, 4, 0}});
	}

	Frames frames;
	Vyn::CLightManager lights{frames};
	// A refused call must leave the starting direction alone; the case with an unknown light
	// checks this by its x, -0.5774.
	Vyn::CShadowSettings shadows;
	CLightFunctions functions{lights, shadows};
	Vyn::CLight* light = nullptr;
};

using Call = bool (CLightFunctions::*)(Script::CStruct*, Script::CScript*);

TEST(LightFunctions, CallsAnswerAndChangeTheManager)
{
	struct Case
	{
		const char* name;
		Call call;
		// May be null, in which case the call gets an empty struct.
		std::function<void(Script::CStruct&)> params;
		bool expected;
		// May be null when the answer says enough. It gets the same struct the call was given,
		// since the getters write their results into it. The answer alone can mislead:
		// ClearLightFlag returns true even for the name it refuses, and the light's state is what
		// shows that nothing was cleared.
		std::function<void(Rig&, Script::CStruct&)> check;
	};
	// The inner lambda copies the name, because it is stored in the table and runs long after this
	// call has returned.
	auto named = [](uint32_t name) { return [name](Script::CStruct& s) { s.AddChecksum("name"_crc, name); }; };
	auto flag = [](uint32_t name, uint32_t value)
	{
		return [name, value](Script::CStruct& s)
		{
			s.AddChecksum("name"_crc, name);
			s.AddChecksum("flag"_crc, value);
		};
	};
	const Case cases[] = {
	    {"colour as bytes", &CLightFunctions::GetLightColor, named("key"_crc), true,
	     [](Rig&, Script::CStruct& s)
	     {
		     int32_t r = 0, g = 0, b = 0;
		     EXPECT_TRUE(s.GetInteger("r"_crc, &r) && s.GetInteger("g"_crc, &g) && s.GetInteger("b"_crc, &b));
		     EXPECT_EQ(r, 255);
		     // 0.5 * 255 is 127.5 and the fraction is dropped; rounding to nearest would give 128.
		     EXPECT_EQ(g, 127);
		     EXPECT_EQ(b, 0);
	     }},
	    {"an unknown light", &CLightFunctions::GetLightColor, named("nobody"_crc), false, nullptr},
	    {"no name", &CLightFunctions::EnableLight, nullptr, false, nullptr},
	    {"intensity", &CLightFunctions::GetLightIntensity, named("key"_crc), true,
	     [](Rig&, Script::CStruct& s)
	     {
		     float i = 0;
		     EXPECT_TRUE(s.GetFloat("i"_crc, &i));
		     EXPECT_FLOAT_EQ(i, 0.75f);
	     }},
	    {"disable", &CLightFunctions::DisableLight, named("key"_crc), true,
	     [](Rig& rig, Script::CStruct&) { EXPECT_FALSE(rig.light->IsEnabled()); }},
	    {"the all-bits name is refused", &CLightFunctions::ClearLightFlag, flag("key"_crc, 0xa64c2114u), true,
	     [](Rig& rig, Script::CStruct&) { EXPECT_TRUE(rig.light->IsEnabled()); }},
	    {"clear enabled", &CLightFunctions::ClearLightFlag, flag("key"_crc, "enabled"_crc), true,
	     [](Rig& rig, Script::CStruct&) { EXPECT_FALSE(rig.light->IsEnabled()); }},
	    {"set dynamic", &CLightFunctions::SetLightFlag, flag("key"_crc, "dynamic"_crc), true,
	     [](Rig& rig, Script::CStruct&)
	     {
		     EXPECT_EQ(rig.light->GetFlags() & Vyn::kLightFlagDynamic, Vyn::kLightFlagDynamic);
		     // Setting the flag must also enter the light in the intervals' dynamic list; the rig
		     // has one light, hence one entry.
		     EXPECT_EQ(rig.lights.GetIntervals()->GetDynamic().size(), 1u);
	     }},
	    {"a flag without its key", &CLightFunctions::SetLightFlag, named("key"_crc), false, nullptr},
	    {"move", &CLightFunctions::MoveLight,
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum("name"_crc, "key"_crc);
		     s.AddVector("pos"_crc, 1, 2, 3);
	     },
	     true, [](Rig& rig, Script::CStruct&) { EXPECT_FLOAT_EQ(rig.light->GetPosition()[2], 3.0f); }},
	    {"direction from heading and pitch", &CLightFunctions::SetLightDirection,
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum("name"_crc, "key"_crc);
		     // Angles are in degrees: a heading of 90 with no pitch points along negative x. The
		     // check allows a small tolerance for the trigonometry.
		     s.AddFloat("heading"_crc, 90.0f);
		     s.AddFloat("pitch"_crc, 0.0f);
	     },
	     true, [](Rig& rig, Script::CStruct&) { EXPECT_NEAR(rig.light->GetDirection()[0], -1.0f, 1e-6f); }},
	    {"a new group", &CLightFunctions::CreateLightGroup, named("stage"_crc), true,
	     [](Rig& rig, Script::CStruct&) { EXPECT_NE(rig.lights.FindLightGroup("stage"_crc), nullptr); }},
	    {"an existing group", &CLightFunctions::CreateLightGroup, named("defaultgroup"_crc), false, nullptr},
	    {"group intensity", &CLightFunctions::SetLightGroupIntensity,
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum("name"_crc, "defaultgroup"_crc);
		     s.AddFloat("i"_crc, 0.25f);
	     },
	     true, [](Rig& rig, Script::CStruct&) { EXPECT_FLOAT_EQ(rig.light->group->intensity, 0.25f); }},
	    {"group intensity needs i", &CLightFunctions::SetLightGroupIntensity, named("defaultgroup"_crc), false,
	     nullptr},
	    {"an unknown group", &CLightFunctions::DisableLightGroup, named("nogroup"_crc), false, nullptr},
	    {"push then pop enables every group", &CLightFunctions::PopWorldLights, nullptr, true,
	     [](Rig& rig, Script::CStruct&) { EXPECT_TRUE(rig.light->group->IsEnabled()); }},
	    {"a light into a missing group", &CLightFunctions::AddLightToGroup,
	     [](Script::CStruct& s)
	     {
		     // The light does exist, so the refusal can come only from the group's name.
		     s.AddChecksum("name"_crc, "key"_crc);
		     s.AddChecksum("lightgroup"_crc, "nogroup"_crc);
	     },
	     false, nullptr},
	    {"the modulation factor reads as zeros", &CLightFunctions::GetDynamicLightModulationFactor, nullptr, true,
	     [](Rig&, Script::CStruct& s)
	     {
		     // Both start at 1, so that outputs left unwritten would add up to 2 and fail.
		     float a = 1, b = 1;
		     EXPECT_TRUE(s.GetFloat(0xf2bb5523u, &a) && s.GetFloat(0x7fb43512u, &b));
		     EXPECT_EQ(a + b, 0.0f);
	     }},
	    {"shadow towards a point", &CLightFunctions::SetShadowDirFromLight,
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum("name"_crc, "key"_crc);
		     s.AddVector("pos"_crc, 3, 0, 0);
	     },
	     true,
	     [](Rig& rig, Script::CStruct&)
	     {
		     // From the light at (0, 4, 0) to (3, 0, 0) is (3, -4, 0), of length 5, which
		     // normalises to (0.6, -0.8, 0).
		     const Mth::Vector& d = rig.shadows.GetShadowDirection();
		     EXPECT_NEAR(d.x, 0.6f, 1e-6f);
		     EXPECT_NEAR(d.y, -0.8f, 1e-6f);
		     EXPECT_NEAR(d.z, 0.0f, 1e-6f);
	     }},
	    {"shadow along the light", &CLightFunctions::SetShadowDirFromLight, named("key"_crc), true,
	     [](Rig& rig, Script::CStruct&) { EXPECT_NEAR(rig.shadows.GetShadowDirection().y, -1.0f, 1e-6f); }},
	    {"shadow towards the light's own position stays finite", &CLightFunctions::SetShadowDirFromLight,
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum("name"_crc, "key"_crc);
		     // The target equals the light's position, so the difference has length zero. Dividing
		     // by that length would give NaN, which compares unequal to 0 and would fail the
		     // check.
		     s.AddVector("pos"_crc, 0, 4, 0);
	     },
	     true, [](Rig& rig, Script::CStruct&) { EXPECT_EQ(rig.shadows.GetShadowDirection().x, 0.0f); }},
	    {"shadow from an unknown light", &CLightFunctions::SetShadowDirFromLight, named("nobody"_crc), false,
	     [](Rig& rig, Script::CStruct&) { EXPECT_FLOAT_EQ(rig.shadows.GetShadowDirection().x, -0.5774f); }},
	    {"init needs max_lights", &CLightFunctions::InitLightManager,
	     [](Script::CStruct& s) { s.AddInteger("max_groups"_crc, 2); }, false, nullptr},
	};
	for (const Case& c : cases)
	{
		// A new rig for each case, so that a light disabled or a group changed by one row cannot
		// affect the next.
		Rig rig;
		// Fatal, since many checks dereference the light.
		ASSERT_NE(rig.light, nullptr);
		if (c.call == &CLightFunctions::PopWorldLights)
		{
			// The group is disabled before the push, so the case passes only if the pop enables
			// groups outright; restoring the state found at the push would leave this one
			// disabled.
			rig.lights.EnableGroup(*rig.light->group, false);
			EXPECT_TRUE(rig.functions.PushWorldLights(nullptr, nullptr));
		}
		Script::CStruct params;
		// Calling an empty std::function throws, hence the tests for null here and on the check.
		if (c.params)
			c.params(params);
		// Not fatal, so the check still runs after a wrong answer and the remaining rows are still
		// tried; the name tells which row failed.
		EXPECT_EQ((rig.functions.*c.call)(&params, nullptr), c.expected) << c.name;
		if (c.check)
			c.check(rig, params);
	}
}

// Follows one light from "defaultgroup" to a new group, then shuts the manager down.
TEST(LightFunctions, MovingALightToAGroupCountsOnBothSides)
{
	Rig rig;
	Script::CStruct group;
	group.AddChecksum("name"_crc, "stage"_crc);
	ASSERT_TRUE(rig.functions.CreateLightGroup(&group, nullptr));
	Script::CStruct params;
	params.AddChecksum("name"_crc, "key"_crc);
	params.AddChecksum("lightgroup"_crc, "stage"_crc);
	ASSERT_TRUE(rig.functions.AddLightToGroup(&params, nullptr));
	EXPECT_EQ(rig.lights.FindLightGroup("stage"_crc)->lightCount, 1);
	// The old group must give the light up as well; a move that only added to the new group would
	// leave this at 1.
	EXPECT_EQ(rig.lights.FindLightGroup("defaultgroup"_crc)->lightCount, 0);
	EXPECT_TRUE(rig.functions.UninitLightManager(nullptr, nullptr));
	// The same parameters succeeded above, so it is the shutdown that makes this call fail.
	EXPECT_FALSE(rig.functions.AddLightToGroup(&params, nullptr));
}

} // namespace LightFunctionsTests
