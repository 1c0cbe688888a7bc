// The engine's display values, fog and outline settings and its small script functions: the fog is on by the
// switch's low byte only and present by its colour's alpha only; a packed ARGB colour lands in its outline slot as
// four floats over 255 (slots past 3 change nothing) and the base outline colour also rewrites slot 0 and no other;
// the script functions read their keys with the defaults they name (the outline block without keys is {0, 0, 0, 0,
// 40, 0}); with no scene loaded the metrics hold empty scene structures; and the shadow projection is the image
// asset a script names, found with asset loading allowed, and none for `none`, another kind of asset or no name.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "core/crc.h"
#include "engine_rig.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"

namespace EngineDisplayTests
{

using namespace Crc::literals;

// The flag is checked from its starting 0 through true and back to false, so the last call shows
// that it is rewritten each time and not merely raised once.
TEST(EngineDisplay, DisplayValuesAreTheDeviceSetUpsAndTheFlagIsTheWideScreen)
{
	EngineRig::Rig rig;
	EXPECT_EQ(rig.engine.sGetDisplayFlag(), 0);
	rig.engine.sSetDisplaySettings(1920, 1080, true);
	EXPECT_EQ(rig.engine.sGetDisplayWidth(), 1920u);
	EXPECT_EQ(rig.engine.sGetDisplayHeight(), 1080u);
	EXPECT_EQ(rig.engine.sGetDisplayFlag(), 1);
	rig.engine.sSetDisplaySettings(640, 480, false);
	EXPECT_EQ(rig.engine.sGetDisplayFlag(), 0);
}

TEST(EngineDisplay, FogIsOnByTheSwitchsLowByte)
{
	const struct
	{
		// Nonzero is not enough: 0x100 and 0xFF00 have a low byte of 0 and read as off, while
		// 0x101 has a low byte of 1 and reads as on.
		uint32_t value;
		bool on;
	} cases[] = {{0, false}, {1, true}, {0x80, true}, {0x100, false}, {0xFF00, false}, {0x101, true}};
	EngineRig::Rig rig;
	for (const auto& c : cases)
	{
		rig.engine.sSetFogEnabled(c.value);
		EXPECT_EQ(rig.engine.sIsFogEnabled(), c.on) << c.value;
		// The switch keeps its full value even when fog reads as off: 0x100 comes back as 0x100. A
		// setter that reduced it to a bool would fail here.
		EXPECT_EQ(rig.engine.sGetDisplayState().fogSwitch, c.value);
	}
}

TEST(EngineDisplay, OutlineColoursUnpackIntoTheirSlot)
{
	EngineRig::Rig rig;
	// This reference has to follow the engine's live state, because the checks after each setter
	// read through it without asking the engine again.
	const Vyn::SEngineDisplayState& state = rig.engine.sGetDisplayState();
	// A copy taken before any setter runs, so slots 1 and 3 can be compared with their starting
	// values at the end.
	const std::array<Vyn::OutlineColour, Vyn::kOutlineSlotCount> initial = state.outlineSlots;

	// 0xAARRGGBB: alpha 0x80, red 0xFF, green 0x40, blue 0.
	rig.engine.sSetOutlineShaderColor(0x80FF4000u, 2);
	// A slot holds red, green, blue, alpha, although the packed word leads with alpha. Green 0x40
	// is 64, so the second float is 64 / 255.
	EXPECT_FLOAT_EQ(state.outlineSlots[2][0], 1.0f);
	EXPECT_FLOAT_EQ(state.outlineSlots[2][1], 64.0f / 255.0f);
	EXPECT_FLOAT_EQ(state.outlineSlots[2][2], 0.0f);
	EXPECT_FLOAT_EQ(state.outlineSlots[2][3], 128.0f / 255.0f);

	// This must be a copy. Bound as a reference it would compare the live slots with themselves
	// and the check below could not fail.
	const auto slotsNow = state.outlineSlots;
	// The slot count is the first index past the array, so this call must be dropped without
	// writing.
	rig.engine.sSetOutlineShaderColor(0xFFFFFFFFu, Vyn::kOutlineSlotCount);
	EXPECT_EQ(state.outlineSlots, slotsNow);

	// Alpha 0xFF and blue 0xFF unpack to {0, 0, 1, 1} in slot 0. Slot 2 is left out of the
	// comparison with the starting values because the first call already changed it.
	rig.engine.sSetOutlineColour(0xFF0000FFu);
	EXPECT_EQ(state.outlineColour, 0xFF0000FFu);
	EXPECT_EQ(state.outlineSlots[0], (Vyn::OutlineColour{0.0f, 0.0f, 1.0f, 1.0f}));
	EXPECT_EQ(state.outlineSlots[1], initial[1]);
	EXPECT_EQ(state.outlineSlots[3], initial[3]);
}

TEST(EngineDisplay, OutlineScriptFunctionsReadTheirKeys)
{
	EngineRig::Rig rig;
	Script::CFunctionRegistry registry;
	// This checks only that the registry accepts the engine's rows; the script functions below are
	// called on the engine directly.
	ASSERT_TRUE(registry.AddScriptFunctions(Vyn::CEngine::DisplayRows(), rig.engine));
	const Vyn::SEngineDisplayState& state = rig.engine.sGetDisplayState();

	Script::CStruct empty;
	EXPECT_TRUE(rig.engine.SetOutlineShaderParams(&empty, nullptr));
	EXPECT_EQ(state.outlineParams, (std::array<float, Vyn::kOutlineParamCount>{0.0f, 0.0f, 0.0f, 0.0f, 40.0f, 0.0f}));
	Script::CStruct params;
	// The three keys fill entries 0, 4 and 5 of the block, so filldist replaces the default 40
	// with 12 and the entries without a key stay 0.
	params.AddFloat("min"_crc, 0.5f);
	params.AddFloat("filldist"_crc, 12.0f);
	params.AddFloat("blendmode"_crc, 1.0f);
	EXPECT_TRUE(rig.engine.SetOutlineShaderParams(&params, nullptr));
	EXPECT_EQ(state.outlineParams, (std::array<float, Vyn::kOutlineParamCount>{0.5f, 0.0f, 0.0f, 0.0f, 12.0f, 1.0f}));

	Script::CStruct colour;
	colour.AddInteger("index"_crc, 3);
	colour.AddInteger("red"_crc, 255);
	colour.AddInteger("blue"_crc, 0x133); // a byte: 0x33
	colour.AddInteger("alpha"_crc, 255);
	EXPECT_TRUE(rig.engine.SetOutlineShaderColor(&colour, nullptr));
	// Green has no key and reads as 0. Blue 0x133 keeps its low byte 0x33, which is 51, and 51 /
	// 255 is 0.2.
	const Vyn::OutlineColour wanted{1.0f, 0.0f, 0.2f, 1.0f};
	for (size_t channel = 0; channel < wanted.size(); ++channel)
		EXPECT_FLOAT_EQ(state.outlineSlots[3][channel], wanted[channel]) << channel;

	// Both fog functions take no keys and must accept null parameters.
	EXPECT_TRUE(rig.engine.EnableFog(nullptr, nullptr));
	EXPECT_TRUE(rig.engine.sIsFogEnabled());
	EXPECT_TRUE(rig.engine.DisableFog(nullptr, nullptr));
	EXPECT_FALSE(rig.engine.sIsFogEnabled());
}

TEST(EngineDisplay, FogColourIsPresentByItsAlphaOnly)
{
	struct Case
	{
		// The channels are signed so that -1 can mark a missing key; real values, including 0, are
		// added to the parameters.
		int32_t r, g, b, a; // -1: the key is absent
		bool present;
		Vyn::FogColour values;
	};
	// Colour channels are divided by 255 but alpha by 128: 51 gives 0.2 and 102 gives 0.4, while
	// alpha 64 gives 0.5 and alpha 255 would pass 1 and is capped.
	const Case cases[] = {
	    {-1, -1, -1, -1, true, {1.0f, 1.0f, 1.0f, 1.0f}},      // the defaults: white, alpha 128
	    {255, 255, 255, 0, false, {1.0f, 1.0f, 1.0f, 0.0f}},   // alpha 0: no fog whatever the colour
	    {0, 51, 102, 255, true, {0.0f, 0.2f, 0.4f, 1.0f}},     // alpha over 128 is kept at 1
	    {0, 0, 0, 64, true, {0.0f, 0.0f, 0.0f, 0.5f}},         // black fog is still fog
	    {0x1FF, 0, 0, 0x100, false, {1.0f, 0.0f, 0.0f, 0.0f}}, // bytes: 0x1FF is 255, 0x100 is 0
	};
	for (const Case& c : cases)
	{
		// Each case needs its own engine, since the sky fog set at the end of one case would make
		// the check that it is still unset fail in the next.
		EngineRig::Rig rig;
		Script::CStruct params;
		const std::pair<uint32_t, int32_t> keys[] = {{"r"_crc, c.r}, {"g"_crc, c.g}, {"b"_crc, c.b}, {"a"_crc, c.a}};
		for (const auto& [key, value] : keys)
		{
			if (value >= 0)
				params.AddInteger(key, value);
		}
		EXPECT_TRUE(rig.engine.SetFogColor(&params, nullptr));
		const Vyn::SEngineDisplayState& state = rig.engine.sGetDisplayState();
		EXPECT_EQ(state.fogPresent, c.present) << c.a;
		for (size_t channel = 0; channel < c.values.size(); ++channel)
			EXPECT_FLOAT_EQ(state.fogColourValues[channel], c.values[channel]) << c.a << " " << channel;
		// Setting the ordinary fog must leave the sky fog untouched.
		EXPECT_FALSE(state.skyFogSet);

		EXPECT_TRUE(rig.engine.SetSkyFogColor(&params, nullptr));
		EXPECT_TRUE(state.skyFogSet);
		EXPECT_EQ(state.skyFogPresent, c.present) << c.a;
		// Both functions were given the same parameters, so they must store the same colour.
		EXPECT_EQ(state.skyFogColour, state.fogColour);
	}
}

TEST(EngineDisplay, RenderModeScriptWrapsAfterFourCalls)
{
	EngineRig::Rig rig;
	// The starting mode is read rather than assumed, so the check does not depend on which mode a
	// new engine has.
	const int start = rig.engine.sGetRenderMode();
	for (int call = 0; call < 4; ++call)
		EXPECT_TRUE(rig.engine.ToggleRenderMode(nullptr, nullptr));
	EXPECT_EQ(rig.engine.sGetRenderMode(), start);
}

TEST(EngineDisplay, MetricsWithNoSceneLoadedHoldEmptySceneStructures)
{
	EngineRig::Rig rig;
	// A null target is answered with false instead of being written to.
	EXPECT_FALSE(rig.engine.sGetMetrics(nullptr));
	Script::CStruct metrics;
	ASSERT_TRUE(rig.engine.sGetMetrics(&metrics));
	Script::CStruct* sky = nullptr;
	Script::CStruct* main = nullptr;
	Script::CStruct* scene = nullptr;
	ASSERT_TRUE(metrics.GetStructure("skyscene"_crc, &sky));
	ASSERT_TRUE(metrics.GetStructure("mainscene"_crc, &main));
	ASSERT_TRUE(metrics.GetStructure("scene"_crc, &scene));
	// The sky and main structures exist but have no first component, whereas the scene structure
	// below carries one flag even with nothing loaded.
	EXPECT_EQ(sky->GetHead(), nullptr);
	EXPECT_EQ(main->GetHead(), nullptr);
	EXPECT_TRUE(scene->ContainsFlag(0xD55CD658u));

	// Nothing is loaded, so no scene can be made permanent or join the material library.
	Script::CStruct named;
	named.AddString("scene"_crc, "venue");
	// A checksum added under the name 0 is a nameless flag; the later tests pass none, enable and
	// disable in the same way.
	named.AddChecksum(0, "permanent"_crc);
	EXPECT_FALSE(rig.engine.SetScenePermanent(&named, nullptr));
	// The capture starts after the call above, so the expected message can only come from the
	// material library call.
	LogTest::CLogCapture log;
	EXPECT_FALSE(rig.engine.AddToMaterialLibrary(&named, nullptr));
	EXPECT_TRUE(log.Contains("scenes: not started"));
}

// The asset manager as the shadow projection looks in it: one image asset "spot" and one asset of another kind,
// "smoke"; each lookup notes whether asset loading was locked then.
struct ProjectionAssets final : Vyn::IEngineAssets
{
	bool AreAssetsLocked() override { return locked; }
	void SetAssetsLocked(bool value) override { locked = value; }
	void* FindAssetData(uint32_t name) override { return name == "smoke"_crc ? &smoke : nullptr; }
	Vyn::CTexture* FindImageTexture(uint32_t name) override
	{
		// The lock state is noted at the moment of the lookup, because by the time the script
		// function returns the lock is back on and the unlocked interval could no longer be seen.
		lockedDuringLookup.push_back(locked);
		return name == "spot"_crc ? &spot : nullptr;
	}
	// Starting locked makes the unlocking visible: a lookup that left the lock alone would record
	// true.
	bool locked = true;
	std::vector<bool> lockedDuringLookup;
	// 41 is the handle that the successful rows below expect to find in the display state.
	MaterialFakes::FakeTexture spot{"spot"_crc, 41};
	// Only the general asset lookup hands this out; the image lookup answers null for the same
	// name.
	int smoke = 0;
};

TEST(EngineDisplay, ShadowProjectionIsTheNamedImageAssetOrNone)
{
	// Declared before the rig so that it is destroyed after the engine that refers to it.
	ProjectionAssets assets;
	EngineRig::Rig rig(Vyn::SEngineQueryServices{.assets = assets});
	struct Case
	{
		const char* what;
		// The lambdas capture nothing and so convert to plain function pointers, letting each row
		// build its own parameters.
		void (*fill)(Script::CStruct&);
		uint32_t handle;
	};
	// The text row gives "SPOT" in capitals and still finds the asset, because names are compared
	// by a checksum that ignores case.
	const Case cases[] = {
	    {"an image asset", [](Script::CStruct& p) { p.AddChecksum("texture"_crc, "spot"_crc); }, 41},
	    {"a name given as text", [](Script::CStruct& p) { p.AddString("texture"_crc, "SPOT"); }, 41},
	    {"no asset of that name", [](Script::CStruct& p) { p.AddChecksum("texture"_crc, "missing"_crc); }, 0},
	    {"an asset of another kind", [](Script::CStruct& p) { p.AddChecksum("texture"_crc, "smoke"_crc); }, 0},
	    {"none", [](Script::CStruct& p) { p.AddChecksum(0, "none"_crc); }, 0},
	    {"none wins over a name",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, "none"_crc);
		     p.AddChecksum("texture"_crc, "spot"_crc);
	     },
	     0},
	    {"no name", [](Script::CStruct&) {}, 0},
	};
	// Only the first four of the seven rows reach the image lookup. The two with none and the one
	// without a name stop earlier, hence the four recorded entries checked after the loop.
	for (const Case& c : cases)
	{
		// A handle of 7 is put in first, so a result of 0 proves that the call cleared the
		// projection and did not just leave it alone.
		rig.engine.sSetShadowProjectionTexture(Host::TextureHandle{7});
		Script::CStruct params;
		c.fill(params);
		// The answer is true even when no texture is found; the outcome shows only in the stored
		// handle.
		EXPECT_TRUE(rig.engine.SetShadowProjectionTexture(&params, nullptr)) << c.what;
		EXPECT_EQ(rig.engine.sGetDisplayState().shadowProjection.value, c.handle) << c.what;
	}
	// Loading is allowed for each lookup and locked again afterwards.
	EXPECT_EQ(assets.lockedDuringLookup, std::vector<bool>(4, false));
	EXPECT_TRUE(assets.locked);
}

TEST(EngineDisplay, ParticleStructureChecksLookForTheirRateFloat)
{
	const struct
	{
		// The two checks differ by key, emit_rate for flexible and emitrate for spline, and the
		// value must be a float: a string under emitrate satisfies neither.
		uint32_t key;
		bool asFloat;
		bool flexible;
		bool spline;
	} cases[] = {
	    {"emit_rate"_crc, true, true, false},
	    {"emitrate"_crc, true, false, true},
	    {"emitrate"_crc, false, false, false},
	    {"rate"_crc, true, false, false},
	};
	for (const auto& c : cases)
	{
		Script::CStruct params;
		if (c.asFloat)
			params.AddFloat(c.key, 2.0f);
		else
			params.AddString(c.key, "fast");
		EXPECT_EQ(Vyn::CEngine::CheckFlexibleParticleStructure(&params, nullptr), c.flexible) << c.key;
		EXPECT_EQ(Vyn::CEngine::CheckSplineParticleStructure(&params, nullptr), c.spline) << c.key;
	}
	// Null parameters are answered with false, not dereferenced.
	EXPECT_FALSE(Vyn::CEngine::CheckFlexibleParticleStructure(nullptr, nullptr));
}

} // namespace EngineDisplayTests

namespace EngineDisplayTests
{

TEST(EngineDisplay, ShaderOverrideListsEditByTypeWithoutCase)
{
	EngineRig::Rig rig;
	struct Step
	{
		const char* type; // null: absent
		const char* shader;
		bool answer;
		std::vector<uint32_t> include; // the include list afterwards
	};
	const uint32_t a = Crc::NameChecksum("a");
	const uint32_t b = Crc::NameChecksum("b");
	// The steps share one engine, so each expected list builds on the row before. Adding keeps
	// duplicates, and remove takes out only the first match: {a, b, a} becomes {b, a}. An unknown
	// type answers true and changes nothing, while a missing type or shader answers false.
	const Step steps[] = {
	    {"ADD", "a", true, {a}},         {"add", "b", true, {a, b}},    {"Add", "a", true, {a, b, a}},
	    {"remove", "a", true, {b, a}},   {"rename", "b", true, {b, a}}, {nullptr, "b", false, {b, a}},
	    {"add", nullptr, false, {b, a}}, {"clear", "x", true, {}},
	};
	for (const Step& step : steps)
	{
		Script::CStruct params;
		if (step.type != nullptr)
			params.AddString("type"_crc, step.type);
		if (step.shader != nullptr)
			params.AddString("shader"_crc, step.shader);
		EXPECT_EQ(rig.engine.SetShaderOverrideInc(&params, nullptr), step.answer) << (step.type ? step.type : "-");
		// The span is fetched again after every edit, because it only views the engine's list, and
		// is copied into a vector for comparison.
		const std::span<const uint32_t> list = rig.engine.sGetShaderOverrides(true);
		EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), step.include) << (step.type ? step.type : "-");
	}
	// The edits above went to the include list, so the other one must still be empty. The fill
	// below relies on that to reach exactly 128.
	EXPECT_TRUE(rig.engine.sGetShaderOverrides(false).empty());

	// A full list refuses the 129th name and keeps the 128 it holds.
	for (uint32_t i = 0; i < 128; ++i)
		EXPECT_TRUE(rig.engine.sAddShaderOverride(false, i + 1));
	EXPECT_FALSE(rig.engine.sAddShaderOverride(false, 999));
	EXPECT_EQ(rig.engine.sGetShaderOverrides(false).size(), 128u);
	// The names added were 1 to 128, so a last entry of 128 shows that 999 did not overwrite
	// anything.
	EXPECT_EQ(rig.engine.sGetShaderOverrides(false).back(), 128u);
}

TEST(EngineDisplay, SunPropsMaskHoldsTheGivenValuesAndTheEnableBit)
{
	struct Case
	{
		const char* name;
		bool size, texture, enable, disable;
		uint32_t mask;
		uint8_t enableByte;
	};
	// Size sets 0x08 and texture 0x20. Enable and disable share 0x80, which says only that one of
	// them was given, so texture with disable is 0x20 + 0x80 = 0xA0. With both given, enable wins
	// and the byte is 1.
	const Case cases[] = {
	    {"size only", true, false, false, false, 0x08, 0},
	    {"texture and disable", false, true, false, true, 0xA0, 0},
	    {"enable and disable", false, false, true, true, 0x80, 1},
	};
	for (const Case& c : cases)
	{
		Script::CStruct params;
		if (c.size)
			params.AddFloat("size"_crc, 2.0f);
		if (c.texture)
			params.AddChecksum("texture"_crc, "sun"_crc);
		if (c.enable)
			params.AddChecksum(0, "enable"_crc);
		if (c.disable)
			params.AddChecksum(0, "disable"_crc);
		// Made anew for each case so that no enable byte carries over from the one before.
		Vyn::SSunProps props;
		EXPECT_EQ(Vyn::ReadSunProps(&params, props), c.mask) << c.name;
		EXPECT_EQ(props.enable, c.enableByte) << c.name;
	}
}

TEST(EngineDisplay, RenderModeWireframeAndDebugIgnoreAreStored)
{
	EngineRig::Rig rig;
	Script::CStruct mode;
	// Render mode and wireframe mode read the same key, so one structure serves both calls.
	mode.AddInteger("mode"_crc, 2);
	EXPECT_TRUE(rig.engine.SetRenderMode(&mode, nullptr));
	EXPECT_TRUE(rig.engine.SetWireframeMode(&mode, nullptr));
	EXPECT_EQ(rig.engine.sGetRenderMode(), 2);
	EXPECT_EQ(rig.engine.sGetWireframeMode(), 2);
	// Null parameters are accepted and put the mode back to 0.
	EXPECT_TRUE(rig.engine.SetRenderMode(nullptr, nullptr));
	EXPECT_EQ(rig.engine.sGetRenderMode(), 0);

	Script::CStruct ignore;
	ignore.AddInteger("ignore_1"_crc, 7);
	ignore.AddInteger("ignore_0"_crc, 3);
	EXPECT_TRUE(rig.engine.DebugRenderIgnore(&ignore, nullptr));
	// The keys and indices are crossed: ignore_1 is read back at index 0 and ignore_0 at index 1.
	// The distinct values 7 and 3 make the order visible.
	EXPECT_EQ(rig.engine.sGetDebugRenderIgnore(0), 7);
	EXPECT_EQ(rig.engine.sGetDebugRenderIgnore(1), 3);
}

} // namespace EngineDisplayTests
