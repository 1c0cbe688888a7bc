// The particle component (spline systems): the parameter block it reads from a structure (the path's points, their
// emitter and particle sizes, colours and segment times, the lifetime they make), the system it makes through the
// test's spline manager, placed at its offset or on its object, and its end once its lifetime is over.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "camera_test_util.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/lock_object_component.h"
#include "objects/components/particle_component.h"
#include "objects/components/particle_spline_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "render/particles/particle_spline_manager.h"

namespace ParticleSplineComponentTests
{

using namespace Crc::literals;
using Obj::CCompositeObject;
using Obj::CSplineParticleComponent;

constexpr uint32_t kPointCount = 0xcd12dee7u;
constexpr uint32_t kPoints = 0xc5d87486u;

// A path of `count` points along x (point k at (k, 0, 0), its handles a quarter either side), sphere radii 0.1 k,
// particle radii (0.05, 0.1), colours from opaque red to clear red, and segments of 1 s and 2 s.
void AddPath(Script::CStruct& params, int32_t count)
{
	params.AddChecksum("TYPE"_crc, "spline"_crc);
	params.AddInteger(kPointCount, count);
	Script::CArray points;
	points.SetSizeAndType(static_cast<uint32_t>(count), Script::ESymbolType::Array);
	Script::CArray radii;
	radii.SetSizeAndType(static_cast<uint32_t>(count), Script::ESymbolType::Float);
	Script::CArray sizes;
	sizes.SetSizeAndType(static_cast<uint32_t>(count), Script::ESymbolType::Pair);
	Script::CArray colours;
	colours.SetSizeAndType(static_cast<uint32_t>(count), Script::ESymbolType::Array);
	for (int32_t k = 0; k < count; ++k)
	{
		const auto i = static_cast<uint32_t>(k);
		auto* curve = new Script::CArray;
		curve->SetSizeAndType(3, Script::ESymbolType::Vector);
		const float x = static_cast<float>(k);
		curve->SetVector(0, new Script::CVector(x - 0.25f, 0.0f, 0.0f));
		curve->SetVector(1, new Script::CVector(x, 0.0f, 0.0f));
		curve->SetVector(2, new Script::CVector(x + 0.25f, 0.0f, 0.0f));
		points.SetArray(i, curve);
		radii.SetFloat(i, 0.1f * x);
		sizes.SetPair(i, new Script::CPair(0.05f, 0.1f));
		auto* pair = new Script::CArray;
		pair->SetSizeAndType(2, Script::ESymbolType::Integer);
		pair->SetInteger(0, static_cast<int32_t>(0xff0000ffu));
		pair->SetInteger(1, static_cast<int32_t>(0xff000000u));
		colours.SetArray(i, pair);
	}
	params.AddArray(kPoints, &points);
	params.AddArray("sphereradius"_crc, &radii);
	params.AddArray("particleradius"_crc, &sizes);
	params.AddArray("particlecolor"_crc, &colours);
	Script::CArray times;
	times.SetSizeAndType(2, Script::ESymbolType::Float);
	times.SetFloat(0, 1.0f);
	times.SetFloat(1, 2.0f);
	params.AddArray("segmenttime"_crc, &times);
}

TEST(SplineParticleComponent, ReadsItsPathFromTheStructure)
{
	Script::CStruct params;
	AddPath(params, 3);
	params.AddFloat("emitrate"_crc, 20.0f);
	params.AddFloat("emitduration"_crc, 2.5f);
	params.AddInteger("color"_crc, static_cast<int32_t>(0xff8040ffu));
	params.AddFloat("timeseed"_crc, 0.75f);
	params.AddFloat(0x6afa7464u, 0.5f);
	params.AddChecksum(0, 0x5446af14u);
	Vyn::sSplineParticleParams record;
	Obj::SSplineParticleOptions options;
	ASSERT_TRUE(Obj::ReadSplineParticleRecord(params, record, options));
	EXPECT_FLOAT_EQ(record.emitRate, 20.0f);
	EXPECT_FLOAT_EQ(record.timeSeed, 0.75f);
	EXPECT_FLOAT_EQ(record.meshValue, 0.5f);
	EXPECT_TRUE(record.option);
	EXPECT_EQ(options.lifetimeMs, 2500u + 3000u) << "the emission, then the path's segment times";
	EXPECT_FLOAT_EQ(record.colourMultiplier.y, 128.0f / 255.0f);
	ASSERT_EQ(record.knotCount, 3);
	const Vyn::sSplineKnot& middle = record.knots[1];
	EXPECT_EQ(middle.in, Mth::Vector(0.75f, 0.0f, 0.0f, 1.0f));
	EXPECT_EQ(middle.point, Mth::Vector(1.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_EQ(middle.out, Mth::Vector(1.25f, 0.0f, 0.0f, 1.0f));
	EXPECT_FLOAT_EQ(middle.radius, 0.1f);
	EXPECT_FLOAT_EQ(middle.radiusGrowth, 0.1f) << "towards the next point's radius";
	EXPECT_FLOAT_EQ(middle.width, 0.1f) << "radii are doubled";
	EXPECT_FLOAT_EQ(middle.height, 0.2f);
	EXPECT_FLOAT_EQ(middle.colour[0], 255.0f);
	EXPECT_FLOAT_EQ(middle.colour[3], 255.0f);
	EXPECT_FLOAT_EQ(middle.colourDelta[3], -255.0f);
	EXPECT_FLOAT_EQ(record.segments[0].endTime, 1.0f);
	EXPECT_FLOAT_EQ(record.segments[1].duration, 2.0f);
	EXPECT_FLOAT_EQ(record.segments[1].endTime, 3.0f);

	// Bad structures: no TYPE; more points than the block holds (cut to its 20); fewer given than counted (the path
	// ends at the last whole point).
	struct SCase
	{
		const char* what;
		int32_t counted, given;
		bool typed, read;
		int32_t knots;
	};
	const SCase cases[] = {
	    {"no TYPE", 3, 3, false, false, 0},
	    {"too many points", 25, 25, true, true, Vyn::kMaxSplineKnots},
	    {"fewer points than counted", 4, 2, true, true, 2},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct bad;
		AddPath(bad, c.given);
		if (!c.typed)
			bad.RemoveComponent("TYPE"_crc);
		bad.AddInteger(kPointCount, c.counted);
		Vyn::sSplineParticleParams block;
		Obj::SSplineParticleOptions ignored;
		EXPECT_EQ(Obj::ReadSplineParticleRecord(bad, block, ignored), c.read) << c.what;
		if (c.read)
		{
			EXPECT_EQ(block.knotCount, c.knots) << c.what;
		}
	}
}

struct SWorld
{
	Vyn::CNewParticleManager splines;
	Vyn::SEngineConfiguration engine;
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

	SWorld()
	{
		objectParticles.splineManager = &splines;
		objectParticles.configuration = &engine;
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(Obj::kSplineParticleComponentType, &CSplineParticleComponent::Create, nullptr,
		                           "Particle");
		manager->RegisterComponent(Obj::kLockObjComponentType, &Obj::CLockObjComponent::Create, nullptr, "LockObj");
	}

	// With `locked` the object has a LockObj component ahead of its particle component.
	CCompositeObject* Make(const char* name, std::initializer_list<uint32_t> flags, int32_t points = 3,
	                       bool locked = false)
	{
		Script::CArray components;
		if (locked)
			CameraTest::SetComponents(components, {Obj::kLockObjComponentType, Obj::kSplineParticleComponentType});
		else
			CameraTest::SetComponents(components, {Obj::kSplineParticleComponentType});
		Script::CStruct params;
		params.AddChecksum("name"_crc, Crc::NameChecksum(name));
		params.AddVector("pos"_crc, 1.0f, 2.0f, 3.0f);
		AddPath(params, points);
		params.AddFloat("emitrate"_crc, 10.0f);
		params.AddFloat("emitduration"_crc, 0.5f);
		params.AddFloat("lifetime"_crc, 1.0f);
		for (uint32_t flag : flags)
			params.AddChecksum(0, flag);
		return manager->CreateCompositeObject(&components, &params, true);
	}

	static CSplineParticleComponent* Component(CCompositeObject* object)
	{
		return object == nullptr
		           ? nullptr
		           : dynamic_cast<CSplineParticleComponent*>(object->GetComponent(Obj::kSplineParticleComponentType));
	}
};

TEST(SplineParticleComponent, PlacesItsSystemAndEndsWithIt)
{
	SWorld world;
	CCompositeObject* loose = world.Make("loose", {});
	CCompositeObject* attached = world.Make("attached", {"attach"_crc});
	CCompositeObject* broken = world.Make("broken", {}, 1);
	CSplineParticleComponent* looseComponent = SWorld::Component(loose);
	CSplineParticleComponent* attachedComponent = SWorld::Component(attached);
	ASSERT_NE(looseComponent, nullptr);
	ASSERT_NE(attachedComponent, nullptr);
	ASSERT_NE(looseComponent->GetSystem(), nullptr);
	ASSERT_NE(attachedComponent->GetSystem(), nullptr);
	EXPECT_EQ(SWorld::Component(broken)->GetSystem(), nullptr) << "a path of one point makes no system";
	EXPECT_EQ(world.splines.Systems().size(), 2u);

	attached->SetPos({4.0f, 5.0f, 6.0f, 1.0f});
	for (int frame = 0; frame < 10; ++frame)
	{
		looseComponent->Update();
		attachedComponent->Update();
	}
	SWorld::Component(broken)->Update();
	EXPECT_TRUE(broken->IsDead()) << "an object whose component has no system is killed";
	EXPECT_EQ(looseComponent->GetSystem()->params.matrix[3], Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f))
	    << "without attach: at its offset";
	EXPECT_EQ(attachedComponent->GetSystem()->params.matrix[3], Mth::Vector(4.0f, 5.0f, 6.0f, 1.0f))
	    << "attached: at its object";
	EXPECT_GT(looseComponent->GetSystem()->live, 0);

	// Its lifetime (0.5 s of emission and 3 s of path) over, the system dies once its particles have gone, and the
	// object with it.
	for (int frame = 0; frame < 60 * 6 && !loose->IsDead(); ++frame)
		looseComponent->Update();
	EXPECT_TRUE(loose->IsDead());
	EXPECT_EQ(looseComponent->GetSystem(), nullptr);
	EXPECT_EQ(world.splines.Systems().size(), 1u);

	// The manager destroying a system leaves its component without it.
	world.splines.DestroyAll();
	EXPECT_EQ(attachedComponent->GetSystem(), nullptr);
}

// A system on an object locked to another follows its object as if "attach" were given, unless its structure says
// 0x0A2FE3D2; without a LockObj component only "attach" makes it follow.
TEST(SplineParticleComponent, FollowsALockedObject)
{
	constexpr uint32_t kKeepDetached = 0x0a2fe3d2u;
	struct SCase
	{
		const char* what;
		bool locked;
		std::initializer_list<uint32_t> flags;
		bool follows;
	};
	const SCase cases[] = {
	    {"locked", true, {}, true},
	    {"locked, kept detached", true, {kKeepDetached}, false},
	    {"locked, kept detached but attached", true, {kKeepDetached, "attach"_crc}, true},
	    {"not locked", false, {}, false},
	};
	for (const SCase& c : cases)
	{
		SWorld world;
		CCompositeObject* object = world.Make("smoke", c.flags, 3, c.locked);
		ASSERT_NE(object, nullptr) << c.what;
		EXPECT_EQ(object->GetComponent(Obj::kLockObjComponentType) != nullptr, c.locked) << c.what;
		CSplineParticleComponent* component = SWorld::Component(object);
		ASSERT_NE(component, nullptr) << c.what;
		ASSERT_NE(component->GetSystem(), nullptr) << c.what;
		object->SetPos({4.0f, 5.0f, 6.0f, 1.0f});
		component->Update();
		EXPECT_EQ(component->GetSystem()->params.matrix[3],
		          c.follows ? Mth::Vector(4.0f, 5.0f, 6.0f, 1.0f) : Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f))
		    << c.what;
	}
}

// A script with a parameter structure, for the results member functions add.
class CHolder : public Script::CScript
{
public:
	CHolder()
	{
		static const uint8_t kTokens[] = {1, 36};
		EXPECT_TRUE(SetScriptCopy("holder"_crc, kTokens, nullptr, nullptr));
	}
};

TEST(SplineParticleComponent, MemberFunctionsDescribeAndReplaceTheParameters)
{
	SWorld world;
	CCompositeObject* object = world.Make("sparks", {});
	CSplineParticleComponent* component = SWorld::Component(object);
	ASSERT_NE(component, nullptr);
	Vyn::CNewParticle* system = component->GetSystem();
	ASSERT_NE(system, nullptr);

	Script::CStruct script;
	script.AddChecksum(0, "spark_update"_crc);
	EXPECT_EQ(component->CallMemberFunction("SetUpdateScript"_crc, &script, nullptr), 1);
	EXPECT_EQ(component->GetUpdateScript(), "spark_update"_crc);
	EXPECT_EQ(component->CallMemberFunction("SetUpdateScript"_crc, nullptr, nullptr), 0) << "no name";

	CHolder holder;
	EXPECT_EQ(component->CallMemberFunction("GetParticleParams"_crc, nullptr, &holder), 1);
	Script::CStruct* described = nullptr;
	ASSERT_TRUE(holder.GetParams()->GetStructure("particleparams"_crc, &described));
	uint32_t name = 0;
	float rate = 0.0f;
	float lifetime = 0.0f;
	EXPECT_TRUE(described->GetChecksum("Name"_crc, &name));
	EXPECT_TRUE(described->GetFloat("emitrate"_crc, &rate));
	EXPECT_TRUE(described->GetFloat("lifetime"_crc, &lifetime));
	EXPECT_EQ(name, system->params.id);
	EXPECT_FLOAT_EQ(rate, 10.0f);
	EXPECT_FLOAT_EQ(lifetime, 1.0f);

	// The time seed needs its value; the option flag is on only for the integer 1 (none turns it off).
	Script::CStruct seed;
	seed.AddFloat(0, 1.5f);
	EXPECT_EQ(component->CallMemberFunction("SetTimeSeed"_crc, &seed, nullptr), 1);
	EXPECT_FLOAT_EQ(system->params.timeSeed, 1.5f);
	EXPECT_EQ(component->CallMemberFunction("SetTimeSeed"_crc, nullptr, nullptr), 0) << "no value";
	struct SFlagCase
	{
		bool given;
		int32_t value;
		bool on;
	};
	const SFlagCase flags[] = {{true, 1, true}, {true, 2, false}, {true, 1, true}, {false, 0, false}};
	for (const SFlagCase& c : flags)
	{
		Script::CStruct call;
		if (c.given)
			call.AddInteger(0, c.value);
		EXPECT_EQ(component->CallMemberFunction(0x5446af14u, &call, nullptr), 1);
		EXPECT_EQ(system->params.option, c.on) << c.given << " " << c.value;
	}

	// UpdateParams reads "params_script" as a whole new parameter block (no TYPE needed); a path of one point is
	// refused and the system keeps its own; without the structure nothing happens.
	struct SCase
	{
		const char* what;
		int32_t points; // 0: no "params_script"
		int expected;
		int32_t knots;
		float emitRate;
	};
	const SCase cases[] = {
	    {"four points at 40 a second", 4, 1, 4, 40.0f},
	    {"one point: refused", 1, 0, 4, 40.0f},
	    {"no structure", 0, 0, 4, 40.0f},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct call;
		if (c.points > 0)
		{
			Script::CStruct given;
			AddPath(given, c.points);
			given.RemoveComponent("TYPE"_crc);
			given.AddFloat("emitrate"_crc, 40.0f);
			call.AddStructure("params_script"_crc, &given);
		}
		EXPECT_EQ(component->CallMemberFunction("UpdateParams"_crc, &call, nullptr), c.expected) << c.what;
		EXPECT_EQ(system->params.knotCount, c.knots) << c.what;
		EXPECT_FLOAT_EQ(system->params.emitRate, c.emitRate) << c.what;
	}
}

// The engine's particle switch: off, a new component makes no system; switched off under a running one, the object
// is killed at its next update.
TEST(SplineParticleComponent, TheParticleSwitchKeepsNoSystem)
{
	SWorld world;
	CCompositeObject* running = world.Make("running", {});
	ASSERT_NE(SWorld::Component(running)->GetSystem(), nullptr);
	world.engine.particleSystem = false;
	CCompositeObject* refused = world.Make("refused", {});
	EXPECT_EQ(SWorld::Component(refused)->GetSystem(), nullptr);
	EXPECT_EQ(world.splines.Systems().size(), 1u);
	SWorld::Component(running)->Update();
	EXPECT_TRUE(running->IsDead());
}

} // namespace ParticleSplineComponentTests
