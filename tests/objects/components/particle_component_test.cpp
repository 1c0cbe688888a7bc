// The flexible particle component on objects of an object system whose particle manager is the test's: the system it
// makes from the object's structure, its emitter following the object, its end with the object, the member functions
// it answers, and the two script functions that destroy particles.
#include <gtest/gtest.h>

#include <cstdint>

#include "camera_test_util.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/particle_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"

namespace ParticleComponentTests
{

using namespace Crc::literals;
using Obj::CCompositeObject;
using Obj::CFlexibleParticleComponent;

struct SWorld
{
	Vyn::CNullParticleWorld particleWorld;
	Mth::CRandom random;
	Vyn::CFlexibleParticleManager particles{{particleWorld, random, 1u << 20}};
	Obj::CManagerObjectParticles objectParticles;
	Obj::SNullObjectServices nulls;
	CameraTest::CTestClock clock;
	Obj::SObjectServices services{
	    nulls.view,         nulls.physics,     nulls.feelers,         nulls.lights, nulls.screenElements,
	    nulls.skeletons,    nulls.cameras,     nulls.models,          clock,        nulls.dynamicLights,
	    nulls.lightVolumes, Sys::FrameTimer(), Obj::NoObjectAssets(), nullptr,      nullptr,
	    objectParticles};
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{services, tracker};
	Obj::CCompositeObjectManager* manager = nullptr;
	Obj::CCompositeScriptFunctions functions{objects};

	SWorld()
	{
		random.Seed(9);
		objectParticles.manager = &particles;
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(Obj::kFlexibleParticleComponentType, &CFlexibleParticleComponent::Create, nullptr,
		                           "FlexibleParticle");
	}

	// A spark emitter at (1, 2, 3): 10 a second living a second, its capacity from those, in group "sparks".
	CCompositeObject* Make(const char* name, void (*node)(Script::CStruct&) = nullptr)
	{
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kFlexibleParticleComponentType});
		Script::CStruct params;
		params.AddChecksum("name"_crc, Crc::NameChecksum(name));
		params.AddVector("pos"_crc, 1.0f, 2.0f, 3.0f);
		params.AddFloat("emit_rate"_crc, 10.0f);
		params.AddInteger("Max"_crc, 0);
		params.AddPair("liferange"_crc, 1.0f, 1.0f);
		params.AddPair("speedrange"_crc, 0.0f, 0.0f);
		params.AddChecksum("groupid"_crc, "sparks"_crc);
		if (node != nullptr)
			node(params);
		return manager->CreateCompositeObject(&components, &params, true);
	}

	static CFlexibleParticleComponent* Component(CCompositeObject* object)
	{
		return object == nullptr ? nullptr
		                         : dynamic_cast<CFlexibleParticleComponent*>(
		                               object->GetComponent(Obj::kFlexibleParticleComponentType));
	}
};

TEST(FlexibleParticleComponent, ReadsItsRecordFromTheStructure)
{
	Script::CStruct params;
	params.AddFloat("emit_rate"_crc, 30.0f);
	params.AddFloat("Max"_crc, 12.7f);
	params.AddInteger("color"_crc, static_cast<int32_t>(0xff804020u));
	params.AddFloat("anglespread"_crc, 90.0f);
	params.AddPair("liferange"_crc, 1.0f, 2.0f);
	params.AddChecksum("blendmode"_crc, "BLEND"_crc);
	params.AddChecksum(0, "enablerotate"_crc);
	Vyn::sFlexibleParticleParams record;
	float lifetime = 0.0f, preRoll = 0.0f;
	bool rotate = false;
	EXPECT_TRUE(Obj::ReadFlexibleParticleRecord(params, record, lifetime, preRoll, rotate));
	EXPECT_EQ(record.capacity, 12) << "a float Max is truncated";
	EXPECT_FLOAT_EQ(record.emitRate, 30.0f);
	EXPECT_EQ(record.colourMultiplier, Mth::Vector(255.0f, 128.0f, 64.0f, 32.0f));
	EXPECT_FLOAT_EQ(record.angleMin1, -0.25f);
	EXPECT_FLOAT_EQ(record.angleMax1, 0.25f);
	EXPECT_FLOAT_EQ(record.angleMax2, 2.0f);
	EXPECT_EQ(record.materialDesc.blend, "BLEND"_crc);
	EXPECT_TRUE(rotate);

	Script::CStruct none;
	EXPECT_FALSE(Obj::ReadFlexibleParticleRecord(none, record, lifetime, preRoll, rotate)) << "no emit_rate";
}

TEST(FlexibleParticleComponent, EmitsAtItsObjectAndEndsWithIt)
{
	SWorld world;
	CCompositeObject* object = world.Make("emitter");
	ASSERT_NE(object, nullptr);
	CFlexibleParticleComponent* component = SWorld::Component(object);
	ASSERT_NE(component, nullptr);
	Vyn::CParticle* system = component->GetSystem();
	ASSERT_NE(system, nullptr);
	EXPECT_EQ(system->capacity, 10) << "10 a second x a second + 0.5, truncated";
	object->SetPos({4.0f, 5.0f, 6.0f, 1.0f});
	for (int frame = 0; frame < 12; ++frame)
		component->Update();
	EXPECT_GT(system->live, 0);
	// "pos" is also the emitter's offset from its object.
	EXPECT_EQ(system->emitterPosition, Mth::Vector(5.0f, 7.0f, 9.0f, 0.0f));
	EXPECT_EQ(system->GetParticle(0).position, Mth::Vector(5.0f, 7.0f, 9.0f, 0.0f)) << "no speed: born at the emitter";

	// The manager destroying the system leaves the component without it (no pointer to a deleted system), and the
	// object is killed at its next update.
	world.particles.DestroyByGroup("sparks"_crc);
	EXPECT_EQ(component->GetSystem(), nullptr);
	component->Update();
	EXPECT_TRUE(object->IsDead());
}

TEST(FlexibleParticleComponent, MemberFunctions)
{
	SWorld world;
	CCompositeObject* object = world.Make("emitter");
	CFlexibleParticleComponent* component = SWorld::Component(object);
	ASSERT_NE(component, nullptr);
	Vyn::CParticle* system = component->GetSystem();

	// EmitRateSpeed: speed 6 between 0 and 12 maps to half way between 0 and 64.
	object->SetVel({0.0f, 6.0f, 0.0f});
	EXPECT_EQ(component->CallMemberFunction("EmitRateSpeed"_crc, nullptr, nullptr), 1);
	EXPECT_FLOAT_EQ(system->emitRate, 32.0f);
	EXPECT_EQ(component->CallMemberFunction("IsEmitting"_crc, nullptr, nullptr), 1);

	Script::CStruct burst;
	burst.AddInteger("Num"_crc, 4);
	EXPECT_EQ(component->CallMemberFunction("Emit"_crc, &burst, nullptr), 1) << "forwarded to the system";
	EXPECT_EQ(component->CallMemberFunction("EmptySystem"_crc, nullptr, nullptr), 1);
	EXPECT_EQ(system->live, 0);

	Script::CStruct ifEmpty;
	ifEmpty.AddInteger("ifempty"_crc, 1);
	EXPECT_EQ(component->CallMemberFunction("Destroy"_crc, &ifEmpty, nullptr), 1);
	EXPECT_FALSE(object->IsDead());
	EXPECT_TRUE(system->dying);
	EXPECT_EQ(component->CallMemberFunction("IsEmitting"_crc, nullptr, nullptr), 0);
	EXPECT_EQ(component->CallMemberFunction("Destroy"_crc, nullptr, nullptr), 1);
	EXPECT_TRUE(object->IsDead());
}

TEST(FlexibleParticleComponent, ScriptFunctionsDestroyByGroupOrAll)
{
	SWorld world;
	CCompositeObject* first = world.Make("first");
	CCompositeObject* second =
	    world.Make("second", [](Script::CStruct& p) { p.AddChecksum("groupid"_crc, "smoke"_crc); });
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);

	// With "ifempty" the object lives on until its particles are gone.
	Script::CStruct gently;
	gently.AddChecksum("groupid"_crc, "sparks"_crc);
	gently.AddInteger(0x0CF50F29u, 1);
	EXPECT_TRUE(world.functions.DestroyParticlesByGroupID(&gently, nullptr));
	EXPECT_FALSE(first->IsDead());
	EXPECT_TRUE(SWorld::Component(first)->GetSystem()->dying);
	EXPECT_FALSE(SWorld::Component(second)->GetSystem()->dying) << "another group";

	Script::CStruct now;
	now.AddChecksum("groupid"_crc, "smoke"_crc);
	EXPECT_TRUE(world.functions.DestroyParticlesByGroupID(&now, nullptr));
	EXPECT_TRUE(second->IsDead());
	EXPECT_FALSE(first->IsDead());

	EXPECT_TRUE(world.functions.DestroyAllFastParticles(nullptr, nullptr));
	EXPECT_TRUE(first->IsDead());
}

} // namespace ParticleComponentTests
