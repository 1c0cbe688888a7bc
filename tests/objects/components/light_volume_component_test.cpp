// The light-volume component on objects of an object system whose light volumes are slots of a table of its own:
// the slot it takes, fills and gives back, its parameters read from the node and changed at fixed times of a fake
// clock, and the script function that hands parameters to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "camera_test_util.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/light_volume_component.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/light_script_functions.h"
#include "objects/system/object_system.h"
#include "render/core/light_volume_table.h"

namespace LightVolumeComponentTests
{

using namespace Crc::literals;
using Obj::CCompositeObject;
using Obj::CLightVolumeComponent;
using Vyn::sLightVolumeSlot;

// The light volumes of the world: slots of a table of its own; the asset "beam_gobo" has data.
struct STableVolumes final : Obj::IObjectLightVolumes
{
	// Declared before the table because members are built in order of declaration, and the table's
	// constructor is handed this generator.
	Mth::CRandom random;
	Vyn::CLightVolumeTable table{random};
	// Only the address of this value matters: it stands for the asset's data, so that the lookup
	// below can return something other than null.
	int gobo = 0;

	int AllocSlot() override { return table.Alloc(); }
	void FreeSlot(int slot) override { table.Free(slot); }
	sLightVolumeSlot* GetSlot(int slot) override { return table.GetSlot(slot); }
	// One asset has data and every other name gives null, so a node that wants a projected texture
	// must name "beam_gobo" to be given any.
	void* GetAssetResource(uint32_t name) override { return name == "beam_gobo"_crc ? &gobo : nullptr; }
};

// The order of the members matters. The volumes, null services and clock come before the service
// table built from them, and the tracker before the object system that is given it. Destruction
// runs the other way, so the object system goes while the slot table and the clock still exist.
struct SBeamWorld
{
	STableVolumes volumes;
	Obj::SNullObjectServices nulls;
	CameraTest::CTestClock clock;
	// Filled by position, so each entry must stand in the place of its service. The fake clock and
	// the slot table take their places among null services; an entry added or moved here shifts
	// the ones after it.
	Obj::SObjectServices services{nulls.view,      nulls.physics, nulls.feelers, nulls.lights, nulls.screenElements,
	                              nulls.skeletons, nulls.cameras, nulls.models,  clock,        nulls.dynamicLights,
	                              volumes};
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{services, tracker};
	Obj::CCompositeObjectManager* manager = nullptr;

	SBeamWorld()
	{
		// The manager can only make component types it has been told of, so both types that
		// MakeBeam asks for are registered before a test makes its first object.
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(Obj::kLightVolumeComponentType, &CLightVolumeComponent::Create, nullptr,
		                           "LightVolume");
		manager->RegisterComponent(Obj::kPositionMorphComponentType, &Obj::CPositionMorphComponent::Create, nullptr,
		                           "PositionMorph");
	}

	// A beam `name` at (1, 5, 2) with a position morph: a cone, no projector, coloured [255 128 0], unless `node`
	// says otherwise (its keys come after these, so they win).
	CCompositeObject* MakeBeam(const char* name, const std::function<void(Script::CStruct&)>& node = {},
	                           bool withType = true)
	{
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kLightVolumeComponentType, Obj::kPositionMorphComponentType});
		Script::CStruct params;
		params.AddChecksum("name"_crc, Crc::NameChecksum(name));
		params.AddVector("pos"_crc, 1.0f, 5.0f, 2.0f);
		// Without this key the node names no kind of volume at all, which is a different case from
		// naming one that takes no slot.
		if (withType)
			params.AddChecksum("lightvolumetype"_crc, "cone"_crc);
		params.AddChecksum("projectortype"_crc, "none"_crc);
		Script::CArray colour;
		colour.SetSizeAndType(3, Script::ESymbolType::Integer);
		colour.SetInteger(0, 255);
		colour.SetInteger(1, 128);
		colour.SetInteger(2, 0);
		params.AddArray("volumecolor"_crc, &colour);
		if (node)
			node(params);
		// The last argument finalises the object within this call, so a test can look at the slot
		// as soon as MakeBeam returns.
		return manager->CreateCompositeObject(&components, &params, true);
	}

	// Passes a null object through as null, and also gives null when the component is absent or of
	// another class. A test can therefore check a failed creation and a missing component with one
	// ASSERT_NE.
	static CLightVolumeComponent* Volume(CCompositeObject* object)
	{
		return object == nullptr
		           ? nullptr
		           : dynamic_cast<CLightVolumeComponent*>(object->GetComponent(Obj::kLightVolumeComponentType));
	}

	// Second 0 is 1000 ms on the clock, so a start time taken there is not zero. The added 0.5
	// rounds to the nearest millisecond where the cast alone would cut off: At(2.0f) gives 1000 +
	// 2000 = 3000.
	void At(float seconds) { clock.nowMs = 1000 + static_cast<uint32_t>(seconds * 1000.0f + 0.5f); }
};

TEST(LightVolume, TakesAndFillsASlotFromItsNode)
{
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> node;
		bool withType;
		bool hasSlot;
		uint8_t flagsSet;   // bits the slot must have
		uint8_t flagsClear; // bits it must not have
		float startRadius;  // in the slot
	};
	// The start radius decides the point flag. The default gives radius 0 with the flag set, 0.5
	// is kept as it is with the flag clear, and -1 reaches the slot as 0 with the flag set, not as
	// a negative radius.
	const Case cases[] = {
	    {"a cone from its point",
	     {},
	     true,
	     true,
	     sLightVolumeSlot::kInUse | sLightVolumeSlot::kPointStart,
	     sLightVolumeSlot::kProjectorTexture,
	     0.0f},
	    {"a negative start radius selects the cylinder form",
	     [](Script::CStruct& p) { p.AddFloat("startradius"_crc, -1.0f); }, true, true, sLightVolumeSlot::kPointStart, 0,
	     0.0f},
	    {"a truncated cone", [](Script::CStruct& p) { p.AddFloat("startradius"_crc, 0.5f); }, true, true, 0,
	     sLightVolumeSlot::kPointStart, 0.5f},
	    {"a projected texture",
	     [](Script::CStruct& p)
	     {
		     // A checksum under key 0 is a bare flag without a name of its own. The flag asks for
		     // the texture and the next key says which one.
		     p.AddChecksum(0, "projectortexture"_crc);
		     p.AddChecksum("projectortexturename"_crc, "beam_gobo"_crc);
	     },
	     true, true, sLightVolumeSlot::kProjectorTexture, 0, 0.0f},
	    {"flareonly takes no slot",
	     [](Script::CStruct& p) { p.AddChecksum("lightvolumetype"_crc, Obj::kLightVolumeFlareOnly); }, true, false, 0,
	     0, 0.0f},
	    {"no lightvolumetype takes no slot", {}, false, false, 0, 0, 0.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A fresh world for each case keeps its slot table empty at the start, which the count of
		// 0 for the cases without a slot relies on.
		SBeamWorld world;
		CLightVolumeComponent* volume = SBeamWorld::Volume(world.MakeBeam("beam", c.node, c.withType));
		ASSERT_NE(volume, nullptr);
		EXPECT_EQ(volume->HasSlot(), c.hasSlot);
		if (!c.hasSlot)
		{
			EXPECT_EQ(world.volumes.table.CountInUse(), 0);
			continue;
		}
		const sLightVolumeSlot& slot = *world.volumes.table.GetSlot(volume->GetSlot());
		// Every bit of the first mask must be present and none of the second, so a mask of 0 asks
		// for nothing. Comparing with the mask itself matters: a plain non-zero test would pass
		// with only one of two bits set.
		EXPECT_EQ(slot.flags & c.flagsSet, c.flagsSet);
		EXPECT_EQ(slot.flags & c.flagsClear, 0);
		EXPECT_EQ(slot.ownerId, "beam"_crc);
		EXPECT_EQ(slot.typeChecksum, "cone"_crc);
		// Each node carries projectortype "none", the one with a texture included, so the texture
		// flag in the slot does not by itself turn the projector on.
		EXPECT_FALSE(volume->IsProjectorOn());
		EXPECT_FLOAT_EQ(slot.startRadius, c.startRadius);
		// The node gives no end radius, length or density, so these three are the component's own
		// defaults. A change to those defaults has to be made here too.
		EXPECT_FLOAT_EQ(slot.endRadius, 10.0f);
		EXPECT_FLOAT_EQ(slot.length, 10.0f);
		EXPECT_FLOAT_EQ(slot.density, 0.5f);
		EXPECT_FLOAT_EQ(slot.volumeColour[0], 1.0f);
		// Node colours run from 0 to 255 and slot colours from 0 to 1: 128 / 255 = 0.50196.
		EXPECT_NEAR(slot.volumeColour[1], 0.50196f, 1e-5f);
		EXPECT_FLOAT_EQ(slot.volumeColour[2], 0.0f);
		EXPECT_FLOAT_EQ(slot.position.y, 5.0f) << "the slot stands at the object";
	}
}

TEST(LightVolume, AKilledBeamGivesItsSlotBackAndAFullTableLeavesANewBeamWithout)
{
	SBeamWorld world;
	// Leaves exactly one slot free. The first beam takes it and the second finds none, yet the
	// second is still created with its component and merely has no slot.
	for (int n = 0; n < Vyn::CLightVolumeTable::kGroupSlots - 1; ++n)
		world.volumes.table.Alloc();
	CCompositeObject* first = world.MakeBeam("first");
	CLightVolumeComponent* second = SBeamWorld::Volume(world.MakeBeam("second"));
	ASSERT_TRUE(SBeamWorld::Volume(first)->HasSlot());
	ASSERT_NE(second, nullptr);
	EXPECT_FALSE(second->HasSlot()) << "the 41st volume";
	EXPECT_EQ(world.volumes.table.FindById("second"_crc), nullptr);

	// The index is read before the kill, since the component gives its slot up there. The next
	// Alloc must return this same index because it is the only free one, which shows that the slot
	// is really usable again.
	const int slot = SBeamWorld::Volume(first)->GetSlot();
	SBeamWorld::Volume(first)->OnObjectKilled();
	EXPECT_FALSE(world.volumes.table.GetSlot(slot)->InUse());
	EXPECT_EQ(world.volumes.table.Alloc(), slot);
}

TEST(LightVolume, ParametersChangeAtFixedTimes)
{
	SBeamWorld world;
	// The clock is set before the beam is made and before SetParams, so the two seconds of the
	// change count from second 0.
	world.At(0.0f);
	CLightVolumeComponent* volume = SBeamWorld::Volume(world.MakeBeam("beam"));
	ASSERT_NE(volume, nullptr);
	const sLightVolumeSlot& slot = *world.volumes.table.GetSlot(volume->GetSlot());
	Script::CStruct params;
	params.AddFloat("volumedensity"_crc, 1.5f);
	// A single channel can be named. Blue goes from 0 to 255, which is 0 to 1 in the slot, while
	// red keeps the 1.0 it got from the node.
	params.AddInteger("volumecolorblue"_crc, 255);
	// The range is what the slot holds as its length, so the length runs from 10 to 4.
	params.AddFloat("range"_crc, 4.0f);
	params.AddFloat("time"_crc, 2.0f);
	params.AddChecksum("motion"_crc, "linear"_crc);
	ASSERT_TRUE(volume->SetParams(&params, nullptr));
	EXPECT_FALSE(volume->IsSuspended()) << "a timed change wakes the component";
	struct Sample
	{
		float seconds, density, blue, length;
	};
	// Linear over 2 s, so second 1 is halfway: density 0.5 + (1.5 - 0.5) / 2 = 1.0 and length 10 +
	// (4 - 10) / 2 = 7. The sample at second 3 lies past the end and must hold the final values
	// rather than run on beyond them.
	for (const Sample& s : {Sample{0.0f, 0.5f, 0.0f, 10.0f}, Sample{1.0f, 1.0f, 0.5f, 7.0f},
	                        Sample{2.0f, 1.5f, 1.0f, 4.0f}, Sample{3.0f, 1.5f, 1.0f, 4.0f}})
	{
		SCOPED_TRACE(s.seconds);
		// The clock moves first, then Update works out the values for that moment and writes them
		// to the slot; reading the slot without the Update would show the previous sample.
		world.At(s.seconds);
		volume->Update();
		EXPECT_FLOAT_EQ(slot.density, s.density);
		EXPECT_FLOAT_EQ(slot.volumeColour[2], s.blue);
		EXPECT_FLOAT_EQ(slot.length, s.length);
		EXPECT_FLOAT_EQ(slot.volumeColour[0], 1.0f) << "what the call does not name stays";
	}
	world.At(4.0f);
	volume->Update();
	EXPECT_TRUE(volume->IsSuspended()) << "both morphs done";

	// A time of 0 sets the parameters in the same call, and the getter reads them back.
	Script::CStruct now;
	// No "time" key is given, which counts as 0. The slot is checked without an Update in between,
	// so SetParams itself has to write it.
	now.AddFloat("volumedensity"_crc, 0.25f);
	ASSERT_TRUE(volume->SetParams(&now, nullptr));
	EXPECT_FLOAT_EQ(slot.density, 0.25f);
	Script::CStruct out;
	volume->GetParams(out);
	float value = 0.0f;
	EXPECT_TRUE(out.GetFloat("volumedensity"_crc, &value));
	EXPECT_FLOAT_EQ(value, 0.25f);
	// The getter gives colours back on the scale of 0 to 255, one key per channel. Green went 128
	// to 0.50196 and back, so a small rounding error is allowed.
	EXPECT_TRUE(out.GetFloat("volumecolorgreen"_crc, &value));
	EXPECT_NEAR(value, 128.0f, 1e-3f);
}

// One infinite channel changes all three. Red is 51, green infinite and blue 102; blue is the last
// finite one, so each channel becomes 102 / 255 = 0.4 and even the valid red is replaced. The
// fourth component stays 1.
TEST(LightVolume, ANonFiniteProjectorColourTakesItsLastFiniteChannel)
{
	SBeamWorld world;
	CLightVolumeComponent* volume = SBeamWorld::Volume(world.MakeBeam("beam"));
	ASSERT_NE(volume, nullptr);
	Script::CStruct params;
	params.AddFloat("projectorcolorred"_crc, 51.0f);
	params.AddFloat("projectorcolorgreen"_crc, std::numeric_limits<float>::infinity());
	params.AddFloat("projectorcolorblue"_crc, 102.0f);
	ASSERT_TRUE(volume->SetParams(&params, nullptr));
	const sLightVolumeSlot& slot = *world.volumes.table.GetSlot(volume->GetSlot());
	for (int i = 0; i < 3; ++i)
		EXPECT_FLOAT_EQ(slot.projectorColour[i], 102.0f / 255.0f);
	EXPECT_FLOAT_EQ(slot.projectorColour[3], 1.0f);
}

TEST(LightVolume, SetLightVolumeParamsReachesTheNamedObjectsVolume)
{
	SBeamWorld world;
	CLightVolumeComponent* volume = SBeamWorld::Volume(world.MakeBeam("beam"));
	ASSERT_NE(volume, nullptr);
	// It has an identifier but no components, for the case where the name belongs to an object
	// that has no volume to take the parameters.
	CCompositeObject* bare = world.manager->CreateEmptyCompositeObject();
	bare->SetID("bare"_crc);
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> params;
		bool result;
		float density; // of the beam afterwards
	};
	// The cases share one beam and their order counts. The first sets its density to 2; the
	// failing ones each carry 3, so a density still at 2 shows that a refused call wrote nothing
	// to the beam.
	const Case cases[] = {
	    {"the beam",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum("name"_crc, "beam"_crc);
		     p.AddFloat("volumedensity"_crc, 2.0f);
	     },
	     true, 2.0f},
	    {"no such object",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum("name"_crc, "nobody"_crc);
		     p.AddFloat("volumedensity"_crc, 3.0f);
	     },
	     false, 2.0f},
	    {"an object without a light volume",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum("name"_crc, "bare"_crc);
		     p.AddFloat("volumedensity"_crc, 3.0f);
	     },
	     false, 2.0f},
	    {"no name", [](Script::CStruct& p) { p.AddFloat("volumedensity"_crc, 3.0f); }, false, 2.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Script::CStruct params;
		c.params(params);
		EXPECT_EQ(world.objects.LightFunctions().SetLightVolumeParams(&params, nullptr), c.result);
		EXPECT_FLOAT_EQ(volume->GetCurrent().density, c.density);
	}
}

// A follow spot blends toward the spotlight parameters the light show gives it (its own entry of the overrides,
// else the defaults) while the spotlight is on, and back to its own when it is off; a volume without a follow
// target takes no part. The target is not there, so the object does not move.
TEST(LightVolume, AFollowSpotBlendsTowardItsSpotlightParameters)
{
	SBeamWorld world;
	// No object called "singer" exists in this world: naming a target is enough to make a volume a
	// follow spot.
	const auto follows = [](Script::CStruct& p) { p.AddChecksum("followtarget"_crc, "singer"_crc); };
	CLightVolumeComponent* spot = SBeamWorld::Volume(world.MakeBeam("spot", follows));
	CLightVolumeComponent* other = SBeamWorld::Volume(world.MakeBeam("other", follows));
	CLightVolumeComponent* plain = SBeamWorld::Volume(world.MakeBeam("plain"));
	ASSERT_NE(spot, nullptr);
	ASSERT_NE(other, nullptr);
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(spot->GetFollow(), nullptr);
	EXPECT_EQ(plain->GetFollow(), nullptr);

	Script::CArray overrides;
	overrides.SetSizeAndType(1, Script::ESymbolType::Structure);
	auto* entry = new Script::CStruct;
	// The value under this key is the identifier of the object the entry is meant for. It matches
	// "spot" alone, so "other" falls back to the defaults.
	entry->AddChecksum(0xEC25A2D0u, "spot"_crc);
	entry->AddFloat("volumedensity"_crc, 2.0f);
	overrides.SetStructure(0, entry);
	Script::CStruct defaults;
	defaults.AddFloat("volumedensity"_crc, 3.0f);
	EXPECT_TRUE(CLightVolumeComponent::SetSpotlightOverrides(*world.manager, &overrides, &defaults));
	CLightVolumeComponent::SetAllSpotlights(*world.manager, true, 0.0f);
	EXPECT_FALSE(plain->SetSpotlight(true, 0.0f)) << "no follow target";

	// Given while the spotlight is on, this density becomes each volume's own value but shows only
	// on the plain one: the follow spots stay at 2 and 3. The component thus keeps its own
	// parameters apart from the blended ones.
	Script::CStruct own;
	own.AddFloat("volumedensity"_crc, 1.0f);
	for (CLightVolumeComponent* volume : {spot, other, plain})
		ASSERT_TRUE(volume->SetParams(&own, nullptr));
	EXPECT_FLOAT_EQ(spot->GetCurrent().density, 2.0f) << "its own entry";
	EXPECT_FLOAT_EQ(other->GetCurrent().density, 3.0f) << "the defaults";
	EXPECT_FLOAT_EQ(plain->GetCurrent().density, 1.0f);
	EXPECT_FALSE(spot->IsSuspended()) << "a follow spot stays awake";
	EXPECT_FLOAT_EQ(spot->GetObject()->GetPos().x, 1.0f);

	// The density of 1 set while the spotlight was on comes back, so it was stored and not lost.
	// One Update is enough, with no step of the clock, because the change is given a time of 0.
	CLightVolumeComponent::SetAllSpotlights(*world.manager, false, 0.0f);
	spot->Update();
	EXPECT_FLOAT_EQ(spot->GetCurrent().density, 1.0f) << "the spotlight off: its own parameters";
}

TEST(LightVolume, AFollowTargetIsNamedUnlessItIsNone)
{
	struct Case
	{
		const char* name;
		uint32_t target; // 0: no key
		bool follows;
	};
	// The name "none" is a real checksum in the node and still counts as no target, just like a
	// missing key. The check reads the node alone, so it needs no object or world.
	for (const Case& c :
	     {Case{"a performer", "singer"_crc, true}, Case{"none", "none"_crc, false}, Case{"no key", 0, false}})
	{
		SCOPED_TRACE(c.name);
		Script::CStruct node;
		if (c.target != 0)
			node.AddChecksum("followtarget"_crc, c.target);
		EXPECT_EQ(CLightVolumeComponent::HasFollowTarget(node), c.follows);
	}
}

} // namespace LightVolumeComponentTests
