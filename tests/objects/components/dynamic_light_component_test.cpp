// The dynamic light and position morph components on objects of an object system whose dynamic lights are a real
// light manager's: fades of colour and intensities at fixed times of a fake clock, the object's pose morph, the
// light script functions on such objects, and what a killed light leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera_test_util.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/dynamic_light_component.h"
#include "objects/components/model_component.h"
#include "objects/components/object_lights.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/light_script_functions.h"
#include "objects/system/object_system.h"
#include "render/core/lights.h"
#include "render/core/model_lights.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/null_services.h"

namespace DynamicLightComponentTests
{

using namespace Crc::literals;
using Obj::CCompositeObject;
using Obj::CDynamicLightComponent;
using Obj::CPositionMorphComponent;

// Stands in for the renderer's frame counter: nothing advances it, so a test writes `frame` itself
// to choose the stamp that light changes get.
struct SFrames final : Vyn::ILightFrameCount
{
	uint32_t frame = 10;
	uint32_t GetLightFrameCount() const override { return frame; }
};

// An object system over a light manager of its own, whose composite objects may carry dynamic lights and position
// morphs. Lamps are made as the level makes them: from a node structure appended to each component's structure.
struct SLightWorld
{
	// Declaration order matters from here to `objects`: each member is built from references to
	// earlier ones, and destruction runs backwards, so the object system and its components go
	// before the light manager that holds their lights.
	SFrames frames;
	Vyn::CLightManager lights{frames};
	Obj::CManagerObjectLights objectLights{lights};
	Obj::CComponentModelLights modelLights;
	Obj::SNullObjectServices nulls;
	// The morphs of the world's components read this clock.
	CameraTest::CTestClock clock;
	// Filled by position: the ninth place is the clock and the tenth the dynamic lights. The
	// members after them keep their defaults.
	Obj::SObjectServices services{nulls.view,      nulls.physics, nulls.feelers, modelLights, nulls.screenElements,
	                              nulls.skeletons, nulls.cameras, nulls.models,  clock,       objectLights};
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{services, tracker};
	// Set by the constructor from what `objects` returns; this struct does not delete it.
	Obj::CCompositeObjectManager* manager = nullptr;

	SLightWorld()
	{
		// Must come before the first lamp. Sixteen lights are ample, as no test here makes more
		// than two; the light sets serve the test that allocates one by hand.
		EXPECT_TRUE(lights.Init({.maxGroups = 4, .maxLights = 16, .lightSets = 8}));
		manager = objects.CreateCompositeObjects();
		// Just these two types are registered, so a component list in this world can name no
		// others.
		manager->RegisterComponent(Obj::kDynamicLightComponentType, &CDynamicLightComponent::Create, nullptr,
		                           "DynamicLight");
		manager->RegisterComponent(Obj::kPositionMorphComponentType, &CPositionMorphComponent::Create, nullptr,
		                           "PositionMorph");
	}

	// A lamp `name` at (1, 2, 3), colour (1, 0.5, 0.25), intensity 1, enabled; `withMorph` false leaves out the
	// position morph it needs.
	CCompositeObject* MakeLamp(const char* name, bool withMorph = true)
	{
		// Both types are listed together because the light needs the morph on the same object; the
		// shorter list exists for the test of the refusal.
		Script::CArray components;
		if (withMorph)
			CameraTest::SetComponents(components, {Obj::kDynamicLightComponentType, Obj::kPositionMorphComponentType});
		else
			CameraTest::SetComponents(components, {Obj::kDynamicLightComponentType});
		Script::CStruct node;
		node.AddChecksum("name"_crc, Crc::NameChecksum(name));
		node.AddVector("pos"_crc, 1.0f, 2.0f, 3.0f);
		node.AddChecksum("type"_crc, "Point"_crc);
		// The colour goes in under a raw checksum key and is already in the light's own units. The
		// r, g and b of SetLightParams differ: there 255 stands for 1.0.
		node.AddVector(0x75de1f8bu, 1.0f, 0.5f, 0.25f);
		// Name 0 makes this a flag: a checksum without a name, found by its value.
		node.AddChecksum(0, "CreatedAtStart"_crc);
		// The last argument finalizes the object in the same call. The result is null when that is
		// refused, as it is for a lamp without its morph.
		return manager->CreateCompositeObject(&components, &node, true);
	}

	// Null for a null object and also when the component is absent or of another class, since
	// dynamic_cast passes null through. One ASSERT_NE on the result therefore covers a failed
	// MakeLamp too.
	static CDynamicLightComponent* Light(CCompositeObject* object)
	{
		return object == nullptr
		           ? nullptr
		           : dynamic_cast<CDynamicLightComponent*>(object->GetComponent(Obj::kDynamicLightComponentType));
	}
	// The same lookup for the morph, with the same null results.
	static CPositionMorphComponent* Morph(CCompositeObject* object)
	{
		return object == nullptr
		           ? nullptr
		           : dynamic_cast<CPositionMorphComponent*>(object->GetComponent(Obj::kPositionMorphComponentType));
	}

	// Test time starts at 1000 ms on the clock, so At(0.5f) gives 1500. Rounding keeps a float
	// product just below a whole millisecond from losing one. Call it before starting a change or
	// calling Update, as both go by the clock's present value.
	void At(float seconds) { clock.nowMs = 1000 + static_cast<uint32_t>(std::lround(seconds * 1000.0f)); }
};

// What the light must hold after an update at one moment of a fade.
struct SSample
{
	// Counted from At(0), where the change starts, not from the previous sample.
	float seconds;
	// In the light's units, where a byte value of 510 appears as 2.0.
	float colour[3];
	float intensity;
	float specular;
	float shadow;
};

// Starts one change per case, then steps the clock through the samples and compares the light
// after each update. Values the call leaves out must stay at the lamp's start values.
TEST(DynamicLight, FadesItsValuesOverTheGivenTime)
{
	struct Case
	{
		const char* name;
		// Fills the structure handed to SetLightParams.
		std::function<void(Script::CStruct&)> params;
		std::vector<SSample> samples; // an update at each time, then the light's values
	};
	const Case cases[] = {
	    {"intensity alone, linear over 2 s: the colour stays",
	     [](Script::CStruct& p)
	     {
		     // From 1 to 3 over 2 s: at 1 s the value is 1 + 2 * 0.5 = 2. The sample at 5 s shows
		     // that the value stops at its end and does not run past it.
		     p.AddFloat("intensity"_crc, 3.0f);
		     p.AddFloat("time"_crc, 2.0f);
		     p.AddChecksum("motion"_crc, "linear"_crc);
	     },
	     {{0.0f, {1.0f, 0.5f, 0.25f}, 1.0f, 1.0f, 1.0f},
	      {1.0f, {1.0f, 0.5f, 0.25f}, 2.0f, 1.0f, 1.0f},
	      {2.0f, {1.0f, 0.5f, 0.25f}, 3.0f, 1.0f, 1.0f},
	      {5.0f, {1.0f, 0.5f, 0.25f}, 3.0f, 1.0f, 1.0f}}},
	    {"smooth by default: a quarter of the time gives 0.15625 of the change",
	     [](Script::CStruct& p)
	     {
		     // No motion is given. The expected numbers fit 3t² - 2t³: at 0.5 s of 2 s, t is 0.25,
		     // which gives 0.1875 - 0.03125 = 0.15625, and 1 + 2 * 0.15625 = 1.3125. At half time
		     // the curve meets the linear one.
		     p.AddFloat("intensity"_crc, 3.0f);
		     p.AddFloat("time"_crc, 2.0f);
	     },
	     {{0.5f, {1.0f, 0.5f, 0.25f}, 1.3125f, 1.0f, 1.0f},
	      {1.0f, {1.0f, 0.5f, 0.25f}, 2.0f, 1.0f, 1.0f},
	      {2.0f, {1.0f, 0.5f, 0.25f}, 3.0f, 1.0f, 1.0f}}},
	    {"colour bytes, integers and floats, no upper limit",
	     [](Script::CStruct& p)
	     {
		     // The end colour is (0, 1, 2) after division by 255. Halfway from (1, 0.5, 0.25) that
		     // makes (0.5, 0.75, 1.125); specular goes 1 to 3 through 2, shadow 1 to 0 through
		     // 0.5.
		     p.AddInteger("r"_crc, 0);
		     p.AddFloat("g"_crc, 255.0f);
		     p.AddInteger("b"_crc, 510);
		     p.AddInteger("specularintensity"_crc, 3);
		     p.AddFloat("shadowintensity"_crc, 0.0f);
		     p.AddFloat("time"_crc, 1.0f);
		     p.AddChecksum("motion"_crc, "linear"_crc);
	     },
	     {{0.5f, {0.5f, 0.75f, 1.125f}, 1.0f, 2.0f, 0.5f}, {1.0f, {0.0f, 1.0f, 2.0f}, 1.0f, 3.0f, 0.0f}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A new world per case, so each fade starts from an untouched lamp.
		SLightWorld world;
		CCompositeObject* lamp = world.MakeLamp("lamp");
		CDynamicLightComponent* light = SLightWorld::Light(lamp);
		ASSERT_NE(light, nullptr);
		ASSERT_NE(light->GetLight(), nullptr);
		// The clock has to stand at the start before SetLightParams, or the sample times would not
		// count from the start of the change.
		world.At(0.0f);
		// Read before the change, so the check below depends on no fixed number: the parameters
		// carry no alpha.
		const float alpha = light->GetLight()->GetColor()[3];
		Script::CStruct params;
		c.params(params);
		ASSERT_TRUE(light->SetLightParams(&params, nullptr));
		EXPECT_FALSE(light->IsSuspended()) << "a timed change wakes the component";
		for (const SSample& s : c.samples)
		{
			// Clock first, then the update: the update computes the values for the time it finds.
			world.At(s.seconds);
			lamp->Update();
			const Vyn::CLight& l = *light->GetLight();
			for (int i = 0; i < 3; ++i)
				EXPECT_NEAR(l.GetColor()[i], s.colour[i], 1e-5f) << "at " << s.seconds << " s, channel " << i;
			EXPECT_FLOAT_EQ(l.GetColor()[3], alpha) << "alpha keeps its start value";
			EXPECT_NEAR(l.GetIntensity(), s.intensity, 1e-5f) << "at " << s.seconds << " s";
			EXPECT_NEAR(l.GetSpecularIntensity(), s.specular, 1e-5f) << "at " << s.seconds << " s";
			EXPECT_NEAR(l.GetShadowIntensity(), s.shadow, 1e-5f) << "at " << s.seconds << " s";
		}
		// Holds because the last sample of each case lies at or after the end of its fade. A new
		// case must end that way too.
		EXPECT_TRUE(light->IsSuspended()) << "asleep once the change is over";
	}
}

// Without `time` the change takes no time: the values are checked with no Update in between, and
// the component is asleep right after the call.
TEST(DynamicLight, TimeZeroSetsTheValuesInTheSameCallAndStampsTheLight)
{
	SLightWorld world;
	CCompositeObject* lamp = world.MakeLamp("lamp");
	CDynamicLightComponent* light = SLightWorld::Light(lamp);
	ASSERT_NE(light, nullptr);
	// Moved on from 10 after the lamp was made, so a stamp of 42 can come only from the
	// SetLightParams call.
	world.frames.frame = 42;
	Script::CStruct params;
	params.AddInteger("r"_crc, 255);
	params.AddFloat("intensity"_crc, 0.5f);
	ASSERT_TRUE(light->SetLightParams(&params, nullptr));
	EXPECT_FLOAT_EQ(light->GetLight()->GetColor()[0], 1.0f);
	EXPECT_FLOAT_EQ(light->GetLight()->GetIntensity(), 0.5f);
	EXPECT_EQ(light->GetLight()->stamp, 42u) << "light sets holding it are gathered again";
	EXPECT_TRUE(light->IsSuspended());
}

TEST(DynamicLight, TheKeyLightAlsoSetsTheKeyLightColour)
{
	SLightWorld world;
	Script::CArray components;
	CameraTest::SetComponents(components, {Obj::kDynamicLightComponentType, Obj::kPositionMorphComponentType});
	Script::CStruct node;
	// Being the key light is a matter of the object's identifier. The node is built by hand
	// because MakeLamp hashes a string, while this is a finished identifier.
	node.AddChecksum("name"_crc, Obj::kKeyLightId);
	node.AddChecksum(0, "CreatedAtStart"_crc);
	CCompositeObject* key = world.manager->CreateCompositeObject(&components, &node, true);
	CDynamicLightComponent* light = SLightWorld::Light(key);
	ASSERT_NE(light, nullptr);
	Script::CStruct params;
	params.AddInteger("g"_crc, 255);
	ASSERT_TRUE(light->SetLightParams(&params, nullptr));
	EXPECT_FLOAT_EQ(world.lights.GetKeyLightColor()[1], 1.0f);
}

// The light has no change of its own here. It must stay awake all the same while the object moves,
// and sleep once the morph has finished.
TEST(DynamicLight, StaysAwakeWhileThePositionMorphMovesTheObject)
{
	SLightWorld world;
	CCompositeObject* lamp = world.MakeLamp("lamp");
	CDynamicLightComponent* light = SLightWorld::Light(lamp);
	CPositionMorphComponent* morph = SLightWorld::Morph(lamp);
	ASSERT_NE(light, nullptr);
	ASSERT_NE(morph, nullptr);
	EXPECT_TRUE(morph->IsSuspended()) << "nothing to move yet";
	world.At(0.0f);
	Script::CStruct move;
	// Only x differs from the lamp's start, so the linear path goes from 1 to 5 and passes 3 at 1
	// s.
	move.AddVector("pos"_crc, 5.0f, 2.0f, 3.0f);
	move.AddFloat("time"_crc, 2.0f);
	move.AddChecksum("motion"_crc, "linear"_crc);
	morph->SetParams(&move);
	EXPECT_FALSE(morph->IsSuspended());
	EXPECT_FALSE(light->IsSuspended()) << "the object's teleport wakes the light";

	world.At(1.0f);
	lamp->Update();
	EXPECT_NEAR(lamp->GetPos().x, 3.0f, 1e-5f) << "halfway";
	EXPECT_FALSE(light->IsSuspended()) << "its own change is over, the object still moves";

	world.At(2.0f);
	lamp->Update();
	EXPECT_NEAR(lamp->GetPos().x, 5.0f, 1e-5f);
	EXPECT_TRUE(morph->IsSuspended());
	// A second update at the same time: the morph was already suspended before it began, so the
	// light now finds the object at rest.
	lamp->Update();
	EXPECT_TRUE(light->IsSuspended());

	// Without pos and quat the morph heads for the present pose: nothing moves.
	Script::CStruct still;
	// This starts at 2 s on the clock, so the update at 2.5 s falls in the middle of the morph,
	// where any movement would show.
	still.AddFloat("time"_crc, 1.0f);
	morph->SetParams(&still);
	world.At(2.5f);
	lamp->Update();
	EXPECT_NEAR(lamp->GetPos().x, 5.0f, 1e-5f);
}

TEST(DynamicLight, AnObjectWithoutAPositionMorphIsRefusedAndLeavesNoLight)
{
	SLightWorld world;
	EXPECT_EQ(world.MakeLamp("lamp", false), nullptr);
	EXPECT_EQ(world.lights.GetLightCount(), 0) << "the refused object's light went with it";
}

TEST(DynamicLight, TintKeepsTheBrightnessOfTheEndColour)
{
	const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 0.3f};
	const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 1.0f};
	const std::array<float, 4> half = Obj::TintColour(red, blue, 0.5f);
	EXPECT_NEAR(half[0], std::sqrt(0.5f), 1e-5f);
	EXPECT_NEAR(half[2], std::sqrt(0.5f), 1e-5f);
	EXPECT_FLOAT_EQ(half[3], 1.0f);
	const std::array<float, 4> black{0.0f, 0.0f, 0.0f, 1.0f};
	// The full mix with black has length 0 and cannot be scaled back to a brightness. The input
	// returns exactly, its alpha of 0.3 included.
	EXPECT_EQ(Obj::TintColour(red, black, 1.0f), red) << "a black tint keeps the untinted colour";
}

// The light show holds changes to its own time and tints their end colours; once it lets go, the call's time counts.
TEST(DynamicLight, TheLightShowsFixedTimeAndTintShapeTheNextChanges)
{
	SLightWorld world;
	CCompositeObject* lamp = world.MakeLamp("lamp");
	CDynamicLightComponent* light = SLightWorld::Light(lamp);
	ASSERT_NE(light, nullptr);
	// Fixed time and tint are both set before SetLightParams, because they act on the change that
	// the call starts.
	light->Change().SetFixedTime(true, 1.0f);
	light->Tint().Set(true, {0.0f, 0.0f, 1.0f, 1.0f}, 0.5f);
	Script::CStruct red;
	red.AddInteger("r"_crc, 255);
	red.AddInteger("g"_crc, 0);
	red.AddInteger("b"_crc, 0);
	red.AddFloat("time"_crc, 4.0f);
	world.At(0.0f);
	ASSERT_TRUE(light->SetLightParams(&red, nullptr));
	// Read before any update: the tint already shapes the end values when the change is set up,
	// not the light's colour on each frame.
	EXPECT_NEAR(light->GetEndValues().colour[0], std::sqrt(0.5f), 1e-5f) << "tinted halfway to blue";
	EXPECT_NEAR(light->GetEndValues().colour[2], std::sqrt(0.5f), 1e-5f);
	world.At(0.5f);
	lamp->Update();
	EXPECT_FALSE(light->IsSuspended()) << "halfway through the fixed second";
	world.At(1.0f);
	lamp->Update();
	EXPECT_TRUE(light->IsSuspended()) << "done after the fixed second, not the call's four";
	EXPECT_NEAR(light->GetLight()->GetColor()[2], std::sqrt(0.5f), 1e-5f);

	light->Change().SetFixedTime(false, 0.0f);
	light->Tint().Set(false, {}, 0.0f);
	// Only blue is named and no time is given. Red therefore keeps the tinted 0.7071 it had
	// reached: switching the tint off does not bring back the untinted colour.
	Script::CStruct now;
	now.AddInteger("b"_crc, 0);
	ASSERT_TRUE(light->SetLightParams(&now, nullptr));
	EXPECT_FLOAT_EQ(light->GetLight()->GetColor()[2], 0.0f) << "the call's time 0 applies it at once, untinted";
	EXPECT_NEAR(light->GetLight()->GetColor()[0], std::sqrt(0.5f), 1e-5f);
}

// Runs the script functions through one table of member pointers. The first four cases each change
// a different value of the same lamp, and the checks after the loop confirm that all four lasted
// through the later calls.
TEST(LightScriptFunctions, FindTheLightOfTheNamedObject)
{
	SLightWorld world;
	CCompositeObject* lamp = world.MakeLamp("lamp");
	ASSERT_NE(lamp, nullptr);
	CCompositeObject* bare = world.manager->CreateEmptyCompositeObject();
	// Has an identifier but no components, so a lookup by name finds the object and then no light
	// on it.
	bare->SetID("bare"_crc);
	using Function = bool (Obj::CLightScriptFunctions::*)(Script::CStruct*, Script::CScript*);
	struct Case
	{
		const char* name;
		Function function;
		std::function<void(Script::CStruct&)> params;
		bool result;
	};
	// Builds a parameter filler that adds the name and then whatever `more` adds. Both are
	// captured by value, since the returned function runs long after this call; an empty `more` is
	// skipped.
	const auto named = [](uint32_t name, std::function<void(Script::CStruct&)> more = {})
	{
		return [name, more](Script::CStruct& p)
		{
			p.AddChecksum("name"_crc, name);
			if (more)
				more(p);
		};
	};
	const Case cases[] = {
	    {"SetLightColor", &Obj::CLightScriptFunctions::SetLightColor,
	     named("lamp"_crc, [](Script::CStruct& p) { p.AddInteger("b"_crc, 255); }), true},
	    {"SetLightIntensity", &Obj::CLightScriptFunctions::SetLightIntensity,
	     named("lamp"_crc, [](Script::CStruct& p) { p.AddFloat("intensity"_crc, 2.0f); }), true},
	    {"SetLightSpecIntensity", &Obj::CLightScriptFunctions::SetLightSpecIntensity,
	     named("lamp"_crc, [](Script::CStruct& p) { p.AddFloat("specularintensity"_crc, 0.5f); }), true},
	    {"SetLightShadowIntensity", &Obj::CLightScriptFunctions::SetLightShadowIntensity,
	     named("lamp"_crc, [](Script::CStruct& p) { p.AddFloat("shadowintensity"_crc, 0.25f); }), true},
	    {"no such object", &Obj::CLightScriptFunctions::SetLightIntensity, named("nobody"_crc), false},
	    {"an object without a dynamic light", &Obj::CLightScriptFunctions::SetLightColor, named("bare"_crc), false},
	    {"no name", &Obj::CLightScriptFunctions::SetLightColor, [](Script::CStruct&) {}, false},
	    {"KillLight of no light", &Obj::CLightScriptFunctions::KillLight, named("bare"_crc), false},
	    {"ApplyLightGroup without lightgroup", &Obj::CLightScriptFunctions::ApplyLightGroup,
	     [](Script::CStruct& p) { p.AddChecksum("id"_crc, "lamp"_crc); }, false},
	    {"ApplyLightGroup on an object without model lights", &Obj::CLightScriptFunctions::ApplyLightGroup,
	     [](Script::CStruct& p)
	     {
		     // The lamp exists, but this world registers no model component, so there are no model
		     // lights to take the group.
		     p.AddChecksum("id"_crc, "lamp"_crc);
		     p.AddChecksum("lightgroup"_crc, "stage"_crc);
	     },
	     false},
	    {"RemoveCurLightGroup of no object", &Obj::CLightScriptFunctions::RemoveCurLightGroup,
	     [](Script::CStruct& p) { p.AddChecksum("id"_crc, "nobody"_crc); }, false},
	    {"DrawDirectionalLightLines over every object", &Obj::CLightScriptFunctions::DrawDirectionalLightLines,
	     [](Script::CStruct& p)
	     {
		     p.AddFloat("heading"_crc, 30.0f);
		     p.AddFloat("pitch"_crc, -45.0f);
		     p.AddInteger("r"_crc, 255);
		     p.AddInteger("g"_crc, 0);
		     p.AddInteger("b"_crc, 0);
		     p.AddChecksum(0, "all_objects"_crc);
	     },
	     true},
	    {"DrawDirectionalLightLines without a colour", &Obj::CLightScriptFunctions::DrawDirectionalLightLines,
	     [](Script::CStruct& p)
	     {
		     p.AddFloat("heading"_crc, 30.0f);
		     p.AddFloat("pitch"_crc, -45.0f);
	     },
	     false},
	};
	// The table is run with a null script, so none of these functions may need a calling script
	// for the cases listed.
	Obj::CLightScriptFunctions& functions = world.objects.LightFunctions();
	for (const Case& c : cases)
	{
		Script::CStruct params;
		c.params(params);
		EXPECT_EQ((functions.*c.function)(&params, nullptr), c.result) << c.name;
	}
	// None of the calls gave a time, so the values are in place without an update. Blue 255 reads
	// as 1.0.
	const Vyn::CLight* light = SLightWorld::Light(lamp)->GetLight();
	EXPECT_FLOAT_EQ(light->GetColor()[2], 1.0f);
	EXPECT_FLOAT_EQ(light->GetIntensity(), 2.0f);
	EXPECT_FLOAT_EQ(light->GetSpecularIntensity(), 0.5f);
	EXPECT_FLOAT_EQ(light->GetShadowIntensity(), 0.25f);
}

// Checks that one kill reaches the object, the light table, lookups by identifier and a light set
// that still refers to the light.
TEST(LightScriptFunctions, AKilledLightLeavesTheTableAndTheSetsThatHeldIt)
{
	SLightWorld world;
	CCompositeObject* first = world.MakeLamp("lamp_a");
	CCompositeObject* second = world.MakeLamp("lamp_b");
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	const uint32_t id = "lamp_b"_crc;
	ASSERT_EQ(world.lights.GetLightCount(), 2);

	// A set that gathered lamp_b at its position, stamped before the kill.
	Vyn::SLightSet* set = world.lights.AllocLightSet();
	ASSERT_NE(set, nullptr);
	// The place where MakeLamp puts its lamps, so the set is tested at the point it was gathered
	// for.
	const float at[3] = {1.0f, 2.0f, 3.0f};
	// A set refers to a light by its position in the table, not by identifier. The cast is valid
	// only while the light exists, as a missing one gives -1.
	set->halves[0].mainLights[0] = static_cast<uint32_t>(world.lights.GetLightPosition(id));
	set->halves[0].state = 1u;
	set->halves[0].SetStamp(world.frames.frame);
	ASSERT_FALSE(world.lights.IsLightSetStale(set->halves[0], at));

	// Puts the kill in a later frame than the set's stamp of 10, so the set can be told to be out
	// of date.
	world.frames.frame = 11;
	Script::CStruct params;
	params.AddChecksum("name"_crc, id);
	EXPECT_TRUE(world.objects.LightFunctions().KillLight(&params, nullptr));
	// The object is marked dead but can still be read through its pointer here.
	EXPECT_TRUE(second->IsDead());
	EXPECT_EQ(world.lights.FindLight(id), nullptr);
	EXPECT_EQ(world.lights.GetLightPosition(id), -1);
	EXPECT_EQ(world.lights.GetLightCount(), 1);
	EXPECT_EQ(world.lights.FindModelLight(id), nullptr) << "models drop it from their own sets";
	EXPECT_TRUE(world.lights.IsLightSetStale(set->halves[0], at));
	EXPECT_FALSE(world.objects.LightFunctions().KillLight(&params, nullptr)) << "gone";
	// The test allocated this set itself, so it also gives it back.
	world.lights.FreeLightSet(set);

	// A light the manager lost behind the component's back is left alone.
	ASSERT_TRUE(world.lights.KillLightById("lamp_a"_crc));
	// The component answers null for a light the manager no longer has, not a stale pointer.
	// Killing the object afterwards must cope with that and leave the count at 0.
	EXPECT_EQ(SLightWorld::Light(first)->GetLight(), nullptr);
	first->Kill();
	EXPECT_EQ(world.lights.GetLightCount(), 0);
}

// Models without geoms whose own lights come from a real table over the world's light manager.
class CLitModels final : public Obj::IObjectModels, public Vyn::IModelGeomFactory, public Vyn::IModelAssets
{
public:
	// `m_settings` is declared before `m_table`, so it is already built when the table takes it.
	explicit CLitModels(const Vyn::IModelLightDirectory& directory) : m_table(m_settings, directory) {}

	// The model is built on `m_services`, a member of this object, so this object must outlive its
	// models.
	Vyn::CModel* CreateModel() override { return new Vyn::CXboxModel(m_services); }
	// Accepts null. The geoms are cleared while the model still exists, and only then is it
	// deleted.
	void DestroyModel(Vyn::CModel* model) override
	{
		if (model != nullptr)
			model->ClearGeoms();
		delete model;
	}
	float FrameTime() override { return 0.0f; }
	// Null here and from the asset lookups below: the test needs models only as carriers of
	// lights.
	Vyn::CGeom* CreateGeom(Vyn::CModelGeometry&, Vyn::CModel&, bool) override { return nullptr; }
	void DestroyGeom(Vyn::CGeom* geom) override { delete geom; }
	Vyn::CModelGeometry* GetModelGeometry(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }

private:
	Vyn::SModelLightSettings m_settings;
	Vyn::CModelLightsTable m_table;
	Vyn::CNullModelGeometryInfo m_info;
	Vyn::CDictTextureReplacer m_textures;
	Vyn::CNullModelCollRefs m_collision;
	// Declared last because it is built from the members above. This object fills the first two
	// places itself, as geom factory and as assets.
	Vyn::SModelServices m_services{*this, *this, m_info, m_table, m_textures, m_collision};
};

TEST(LightScriptFunctions, LightGroupsArePushedOnAndPoppedOffAnObjectsModelLights)
{
	SFrames frames;
	// Left without Init, as no light is made in this test: only the name of the current group is
	// looked at.
	Vyn::CLightManager lights{frames};
	// Declared before `objects`, so it is still there when the object system goes and its models
	// are destroyed.
	CLitModels models(lights);
	Obj::CComponentModelLights modelLights;
	Obj::SNullObjectServices nulls;
	Obj::SObjectServices services{nulls.view,           nulls.physics,   nulls.feelers, modelLights,
	                              nulls.screenElements, nulls.skeletons, nulls.cameras, models};
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{services, tracker};
	Obj::CCompositeObjectManager* manager = objects.CreateCompositeObjects();
	manager->RegisterComponent(Obj::kModelComponentType, &Obj::CModelComponent::Create, nullptr, "Model");
	// Built step by step: the identifier and the component come first, then Finalize, and only
	// after that are the model's lights read.
	CCompositeObject* singer = manager->CreateEmptyCompositeObject();
	singer->SetID("singer"_crc);
	Script::CStruct structure;
	structure.AddChecksum("component"_crc, Obj::kModelComponentType);
	structure.AddChecksum(0, 0x10079F2Du); // the model gets lights of its own
	// The static_cast relies on the registration above, which ties this type to CModelComponent. A
	// null result stays null and is caught by the next line.
	auto* component = static_cast<Obj::CModelComponent*>(singer->CreateComponent(&structure, nullptr));
	ASSERT_NE(component, nullptr);
	singer->Finalize();
	const Vyn::CModelLights* own = component->GetModel()->GetModelLights();
	ASSERT_NE(own, nullptr);

	Obj::CLightScriptFunctions& functions = objects.LightFunctions();
	Script::CStruct push;
	push.AddChecksum("id"_crc, "singer"_crc);
	push.AddChecksum("lightgroup"_crc, "stage"_crc);
	EXPECT_TRUE(functions.ApplyLightGroup(&push, nullptr));
	EXPECT_EQ(own->GetCurrentLightGroup(), "stage"_crc);
	Script::CStruct pop;
	// Only the object is named: the call removes whichever group is current. With one group
	// pushed, the default is what remains.
	pop.AddChecksum("id"_crc, "singer"_crc);
	EXPECT_TRUE(functions.RemoveCurLightGroup(&pop, nullptr));
	EXPECT_EQ(own->GetCurrentLightGroup(), Vyn::kDefaultModelLightGroup);
}

} // namespace DynamicLightComponentTests
