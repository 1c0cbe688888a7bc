// The flexible particle component on objects of an object system whose particle manager is the test's: the system it
// makes from the object's structure, its emitter following the object, its end with the object, the member functions
// it answers, and the two script functions that destroy particles.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "camera_test_util.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/particle_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"
#include "particle_camera_fake.h"
#include "render/particles/particle_quick_material.h"

namespace ParticleComponentTests
{

using namespace Crc::literals;
using Obj::CCompositeObject;
using Obj::CFlexibleParticleComponent;

using ParticleTest::CCameraAt;

// A particle world with every owner alive, no wind, camera or BVS, that records the scripts the systems run.
class CScriptWorld final : public Vyn::IParticleWorld
{
public:
	bool OwnerExists(uint32_t) override { return true; }
	Mth::Vector GlobalWind() override { return {}; }
	bool FindWindSource(const Mth::Vector&, float, Vyn::SParticleWindSource&) override { return false; }
	Mth::Vector WindForce(const Vyn::SParticleWindSource&, const Mth::Vector&) override { return {}; }
	void RunScript(uint32_t script, Script::CStruct* params, uint32_t object) override
	{
		int32_t tag = 0;
		if (params != nullptr)
			params->GetInteger("tag"_crc, &tag);
		runs.push_back({script, tag, object});
	}
	bool CurrentCamera(Mth::Vector&) override { return false; }
	uint32_t ActiveViewports() override { return 1; }
	void EnterBvs(Vyn::IBvsSphere&, int32_t&) override {}
	void LeaveBvs(Vyn::IBvsSphere&, int32_t&) override {}

	struct SRun
	{
		uint32_t script;
		int32_t tag; // the "tag" of the parameters it was given
		uint32_t object;
		bool operator==(const SRun&) const = default;
	};
	std::vector<SRun> runs;
};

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

struct SWorld
{
	CScriptWorld particleWorld;
	CCameraAt camera;
	Vyn::SEngineConfiguration engine;
	Mth::CRandom random;
	Vyn::CFlexibleParticleManager particles{{particleWorld, random, 1u << 20}};
	Obj::CManagerObjectParticles objectParticles;
	Obj::SNullObjectServices nulls;
	CameraTest::CTestClock clock;
	Obj::SObjectServices services{camera,
	                              nulls.physics,
	                              nulls.feelers,
	                              nulls.lights,
	                              nulls.screenElements,
	                              nulls.skeletons,
	                              nulls.cameras,
	                              nulls.models,
	                              clock,
	                              nulls.dynamicLights,
	                              nulls.lightVolumes,
	                              Sys::FrameTimer(),
	                              Obj::NoObjectAssets(),
	                              nullptr,
	                              nullptr,
	                              objectParticles};
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{services, tracker};
	Obj::CCompositeObjectManager* manager = nullptr;
	Obj::CCompositeScriptFunctions functions{objects};

	SWorld()
	{
		random.Seed(9);
		objectParticles.manager = &particles;
		objectParticles.configuration = &engine;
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
	params.AddChecksum("bouncecallback"_crc, "spark_bounce"_crc);
	params.AddChecksum(0, "docircularemit"_crc);
	params.AddPair("lod_distances"_crc, 8.0f, 30.0f);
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
	EXPECT_EQ(record.collisionScript, "spark_bounce"_crc) << "the script a bounce runs";
	EXPECT_TRUE(record.normalisedOffsets) << "a circular emitter";
	EXPECT_FALSE(record.spherical);
	EXPECT_FLOAT_EQ(record.nearDistance, 8.0f);
	EXPECT_FLOAT_EQ(record.farDistance, 30.0f);
	EXPECT_TRUE(rotate);

	Script::CStruct none;
	EXPECT_FALSE(Obj::ReadFlexibleParticleRecord(none, record, lifetime, preRoll, rotate)) << "no emit_rate";
}

// Every entry of both quick-material tables can be chosen from a "quickmaterial" structure, by either reader: the
// flexible one takes each texture only with its flag beside it, the spline one without.
TEST(ParticleQuickMaterial, EveryEntryCanBeChosenFromTheStructure)
{
	constexpr uint32_t kDiffuseFlag = 0x07709c4bu;
	constexpr uint32_t kSpecularTexture = 0x67bbe374u;
	constexpr uint32_t kSpecularFlag = 0x84840f51u;
	constexpr uint32_t kNormalMapFlag = 0xb9124fe5u;
	constexpr uint32_t kSpecularLighting = 0xf35f8382u;
	// A structure asking for the features of one table entry; `flags` adds the texture flags.
	const auto structure = [&](bool lit, uint32_t index, bool flags)
	{
		const uint32_t diffuseBit = lit ? 64u : 8u;
		Script::CStruct q;
		if (lit)
			q.AddChecksum(0, "lighting"_crc);
		if ((index & diffuseBit) != 0)
		{
			q.AddChecksum("diffusetexture"_crc, "smoke"_crc);
			if (flags)
				q.AddChecksum(0, kDiffuseFlag);
		}
		if (lit && (index & 32u) != 0)
		{
			q.AddChecksum(kSpecularTexture, "smoke_spec"_crc);
			if (flags)
				q.AddChecksum(0, kSpecularFlag);
		}
		if (lit && (index & 16u) != 0)
		{
			q.AddChecksum("normalmap"_crc, "smoke_normal"_crc);
			if (flags)
				q.AddChecksum(0, kNormalMapFlag);
		}
		if (lit && (index & 8u) != 0)
			q.AddInteger(kSpecularLighting, 1);
		if ((index & 4u) != 0)
			q.AddChecksum(0, "softedge"_crc);
		if ((index & 2u) != 0)
			q.AddChecksum(0, "staticshadow"_crc);
		if ((index & 1u) != 0)
			q.AddChecksum(0, "dynamicshadow"_crc);
		Script::CStruct params;
		params.AddStructure("quickmaterial"_crc, &q);
		return params;
	};
	for (const Obj::EParticleMaterialReader reader :
	     {Obj::EParticleMaterialReader::Flexible, Obj::EParticleMaterialReader::Spline})
		for (const bool lit : {false, true})
			for (uint32_t index = 0; index < (lit ? Vyn::kQuickLitEffectCount : Vyn::kQuickUnlitEffectCount); ++index)
			{
				const Script::CStruct params = structure(lit, index, reader == Obj::EParticleMaterialReader::Flexible);
				uint32_t material = 0;
				Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
				Obj::ReadParticleMaterial(params, material, description, reader);
				EXPECT_EQ(Vyn::ChooseQuickMaterial(description), (Vyn::SQuickMaterialChoice{lit, index}))
				    << Vyn::QuickMaterialEffectName({lit, index})
				    << (reader == Obj::EParticleMaterialReader::Flexible ? " (flexible)" : " (spline)");
			}

	// Without their flags the flexible reader leaves the textures; the spline reader takes them all the same.
	const Script::CStruct unflagged = structure(true, 64u | 32u | 16u, false);
	for (const auto& [reader, taken] : {std::pair{Obj::EParticleMaterialReader::Flexible, false},
	                                    std::pair{Obj::EParticleMaterialReader::Spline, true}})
	{
		uint32_t material = 0;
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		Obj::ReadParticleMaterial(unflagged, material, description, reader);
		EXPECT_EQ(description.diffuseTexture, taken ? "smoke"_crc : 0u);
		EXPECT_EQ(description.specularTexture, taken ? "smoke_spec"_crc : 0u);
		EXPECT_EQ(description.normalMap, taken ? "smoke_normal"_crc : 0u);
	}
}

// The material block's other keys: burn and its value, bloom, the blend-states flag and the soft-edge scale for the
// flexible reader only; the layout, specular mode and power, alpha cut-off and frame rate for both.
TEST(ParticleQuickMaterial, ReadsTheBlocksValues)
{
	Script::CStruct q;
	q.AddChecksum(0, "burn"_crc);
	q.AddFloat(0x1d8fdd86u, 0.25f);
	q.AddChecksum(0, "bloom"_crc);
	q.AddChecksum(0, 0x711716f2u);
	q.AddChecksum(0, "twoside"_crc);
	q.AddFloat("softedgescale"_crc, 0.5f);
	q.AddChecksum(0, 0x4bbfd323u);
	q.AddInteger("sortgroup"_crc, 2);
	q.AddFloat("draworder"_crc, 12.0f);
	q.AddInteger("alphacutoff"_crc, 64);
	q.AddInteger(0xf8ed7c43u, 8);
	q.AddChecksum("blendmode"_crc, "BLEND"_crc);
	Script::CStruct params;
	params.AddStructure("quickmaterial"_crc, &q);
	params.AddString("material"_crc, "Fire");
	for (const bool flexible : {true, false})
	{
		uint32_t material = 0;
		Vyn::sParticleMaterialDesc d = Vyn::sParticleMaterialDesc::Defaults();
		Obj::ReadParticleMaterial(params, material, d,
		                          flexible ? Obj::EParticleMaterialReader::Flexible
		                                   : Obj::EParticleMaterialReader::Spline);
		EXPECT_EQ(material, "Fire"_crc);
		EXPECT_EQ(d.burn, flexible);
		EXPECT_FLOAT_EQ(d.burnValue, flexible ? 0.25f : 0.0f);
		EXPECT_EQ(d.bloom, flexible);
		EXPECT_EQ(d.blendStates, flexible);
		EXPECT_FLOAT_EQ(d.softEdgeValue, flexible ? 0.5f : 1.0f);
		EXPECT_TRUE(d.twoSided);
		EXPECT_EQ(d.uvMode, 0xe203da47u) << "the atlas layout by its flag";
		EXPECT_TRUE(d.uvModeFlag);
		EXPECT_EQ(d.specularMode, 2);
		EXPECT_FLOAT_EQ(d.specularPower, 12.0f);
		EXPECT_EQ(d.alphaReference, 64);
		EXPECT_EQ(d.uvFramesPerSecond, 8);
		EXPECT_EQ(d.blend, "BLEND"_crc);
	}
}

// The attach mode sets the follow factor with it (after "followemitter"); the flag form is mode 1.
TEST(FlexibleParticleComponent, ReadsTheAttachModeTheFarCountAndTheWindOption)
{
	struct SCase
	{
		const char* what;
		void (*add)(Script::CStruct&);
		int32_t mode;
		float follow;
	};
	const SCase cases[] = {
	    {"absent", [](Script::CStruct&) {}, 0, 0.5f},
	    {"0", [](Script::CStruct& p) { p.AddInteger(0x03d4e483u, 0); }, 0, 1.0f},
	    {"1", [](Script::CStruct& p) { p.AddInteger(0x03d4e483u, 1); }, 1, 0.0f},
	    {"flag", [](Script::CStruct& p) { p.AddChecksum(0, 0x03d4e483u); }, 1, 0.0f},
	    {"2", [](Script::CStruct& p) { p.AddInteger(0x03d4e483u, 2); }, 2, 0.5f},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct params;
		params.AddFloat("emit_rate"_crc, 1.0f);
		params.AddFloat("followemitter"_crc, 0.5f);
		c.add(params);
		Vyn::sFlexibleParticleParams record;
		float lifetime = 0.0f, preRoll = 0.0f;
		bool rotate = false;
		ASSERT_TRUE(Obj::ReadFlexibleParticleRecord(params, record, lifetime, preRoll, rotate)) << c.what;
		EXPECT_EQ(record.attachMode, c.mode) << c.what;
		EXPECT_FLOAT_EQ(record.followFactor, c.follow) << c.what;
		EXPECT_EQ(record.farCount, 0) << c.what;
		EXPECT_FALSE(record.windPerParticle) << c.what;
	}

	Script::CStruct params;
	params.AddFloat("emit_rate"_crc, 1.0f);
	params.AddInteger("lodminparticles"_crc, 3);
	params.AddChecksum(0, 0x4d145059u);
	Vyn::sFlexibleParticleParams record;
	float lifetime = 0.0f, preRoll = 0.0f;
	bool rotate = false;
	ASSERT_TRUE(Obj::ReadFlexibleParticleRecord(params, record, lifetime, preRoll, rotate));
	EXPECT_EQ(record.farCount, 3);
	EXPECT_TRUE(record.windPerParticle);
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

// The members that reach the system's own settings: its step script with a copy of the call's "params", its spin
// range, its emit rate handed back to the calling script, and a new structure read as at creation.
TEST(FlexibleParticleComponent, MemberFunctionsSetScriptsSpinAndStructure)
{
	SWorld world;
	CCompositeObject* object = world.Make("emitter",
	                                      [](Script::CStruct& p)
	                                      {
		                                      p.AddChecksum("updatescript"_crc, "spark_step"_crc);
		                                      Script::CStruct given;
		                                      given.AddInteger("tag"_crc, 3);
		                                      p.AddStructure("params"_crc, &given);
	                                      });
	CFlexibleParticleComponent* component = SWorld::Component(object);
	ASSERT_NE(component, nullptr);
	Vyn::CParticle* system = component->GetSystem();
	ASSERT_NE(system, nullptr);
	component->Update();
	ASSERT_FALSE(world.particleWorld.runs.empty());
	EXPECT_EQ(world.particleWorld.runs.back(), (CScriptWorld::SRun{"spark_step"_crc, 3, object->GetId()}))
	    << "the structure's own step script, with its \"params\"";

	for (uint32_t name : {"SetScripts"_crc, "SetEmitScript"_crc})
	{
		Script::CStruct call;
		Script::CStruct inner;
		inner.AddChecksum("updatescript"_crc, name);
		inner.AddInteger("tag"_crc, 7);
		call.AddStructure("params"_crc, &inner);
		EXPECT_EQ(component->CallMemberFunction(name, &call, nullptr), 1);
		component->Update();
		ASSERT_FALSE(world.particleWorld.runs.empty());
		EXPECT_EQ(world.particleWorld.runs.back(), (CScriptWorld::SRun{name, 7, object->GetId()}));
	}
	world.particleWorld.runs.clear();
	Script::CStruct noScript;
	EXPECT_EQ(component->CallMemberFunction("SetScripts"_crc, &noScript, nullptr), 1);

	Script::CStruct spin;
	spin.AddFloat("Min"_crc, -2.0f);
	EXPECT_EQ(component->CallMemberFunction("SetRotate"_crc, &spin, nullptr), 1);
	EXPECT_FALSE(system->spinSet) << "both ends are needed";
	spin.AddFloat("Max"_crc, 3.0f);
	EXPECT_EQ(component->CallMemberFunction("SetRotate"_crc, &spin, nullptr), 1);
	EXPECT_TRUE(system->spinSet);
	EXPECT_FLOAT_EQ(system->spinMin, -2.0f);
	EXPECT_FLOAT_EQ(system->spinMax, 3.0f);

	CHolder script;
	EXPECT_EQ(component->CallMemberFunction(0x33c0305au, nullptr, &script), 1);
	Script::CStruct* rate = nullptr;
	ASSERT_TRUE(script.GetParams()->GetStructure(0x8a39583bu, &rate));
	float emitRate = 0.0f;
	EXPECT_TRUE(rate->GetFloat("emitrate"_crc, &emitRate));
	EXPECT_FLOAT_EQ(emitRate, 10.0f);

	// Re-initialised: a new system from the new structure; without "emit_rate" none, and the object goes.
	Script::CStruct again;
	again.AddFloat("emit_rate"_crc, 25.0f);
	again.AddPair("liferange"_crc, 1.0f, 1.0f);
	EXPECT_EQ(component->CallMemberFunction(0x3156206cu, &again, nullptr), 1);
	ASSERT_NE(component->GetSystem(), nullptr);
	EXPECT_FLOAT_EQ(component->GetSystem()->emitRate, 25.0f);
	Script::CStruct empty;
	EXPECT_EQ(component->CallMemberFunction(0x3156206cu, &empty, nullptr), 1);
	EXPECT_EQ(component->GetSystem(), nullptr);
	component->Update();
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

// The engine's particle switch: off, a new component makes no system; switched off under a running one, the object
// is killed at its next update.
TEST(FlexibleParticleComponent, TheParticleSwitchKeepsNoSystem)
{
	SWorld world;
	CCompositeObject* running = world.Make("running");
	ASSERT_NE(SWorld::Component(running)->GetSystem(), nullptr);
	world.engine.particleSystem = false;
	CCompositeObject* refused = world.Make("refused");
	EXPECT_EQ(SWorld::Component(refused)->GetSystem(), nullptr);
	EXPECT_EQ(world.particles.Find("refused"_crc), nullptr);
	SWorld::Component(running)->Update();
	EXPECT_TRUE(running->IsDead());
}

// The level of detail by the closest camera's distance from the object at (0, 0, 0), the system's steps being the
// defaults (detail 1, skip 1 near; detail 0.5, skip 2 far) at the engine's distances, 5 and 20. A system is updated
// once in (2 + skip) frames, with the time of all of them, and emits at the detail value.
TEST(FlexibleParticleComponent, LevelOfDetailByTheClosestCamera)
{
	struct SCase
	{
		const char* what;
		bool lod;
		bool camera;
		float distance;
		int period;   // frames between updates
		float detail; // the detail value
	};
	const SCase cases[] = {
	    {"switch off: every frame at full detail", false, true, 50.0f, 1, 1.0f},
	    {"no camera: the near band", true, false, 0.0f, 2, 1.0f},
	    {"within the near distance", true, true, 3.0f, 2, 1.0f},
	    {"a third of the way to the far distance", true, true, 10.0f, 3, 1.0f - 0.5f / 3.0f},
	    {"at the far distance", true, true, 20.0f, 3, 0.5f},
	    {"beyond the far distance", true, true, 40.0f, 4, 0.5f},
	};
	const float frame = Sys::FrameTimer().GetFrameLength();
	for (const SCase& c : cases)
	{
		SWorld world;
		world.engine.particleLod = c.lod;
		world.camera.present = c.camera;
		world.camera.position = {c.distance, 0.0f, 0.0f, 1.0f};
		CCompositeObject* object = world.Make("emitter", [](Script::CStruct& p) { p.AddChecksum(0, 0xfeb6d9c8u); });
		object->SetPos({0.0f, 0.0f, 0.0f, 1.0f});
		CFlexibleParticleComponent* component = SWorld::Component(object);
		Vyn::CParticle* system = component->GetSystem();
		ASSERT_NE(system, nullptr) << c.what;
		system->distanceCounter = 0;
		system->lodRateFactor = 0.25f;
		std::vector<int> updates;
		float lastAge = 0.0f;
		for (int f = 1; f <= 3 * c.period; ++f)
		{
			component->Update();
			if (system->age != lastAge)
			{
				updates.push_back(f);
				EXPECT_NEAR(system->age - lastAge, frame * static_cast<float>(c.period), 1e-5f) << c.what;
				lastAge = system->age;
			}
		}
		EXPECT_EQ(updates, (std::vector<int>{c.period, 2 * c.period, 3 * c.period})) << c.what;
		EXPECT_NEAR(system->lodRateFactor, c.detail, 1e-5f) << c.what;
		EXPECT_NEAR(system->GetRateFactor(0.0f), c.detail, 1e-5f) << c.what << ": the emission follows the detail";
	}
}

// With the level of detail on, a settled system past its age limit is no longer updated, unless its update is
// forced, it has a lifetime of its own or it is locked to an object, or it has a burst to emit.
TEST(FlexibleParticleComponent, LevelOfDetailLeavesSettledSystemsPastTheirAgeLimit)
{
	SWorld world;
	world.engine.particleLod = true;
	CCompositeObject* object = world.Make("emitter");
	CFlexibleParticleComponent* component = SWorld::Component(object);
	Vyn::CParticle* system = component->GetSystem();
	ASSERT_NE(system, nullptr);
	for (int f = 0; f < 4; ++f)
		component->Update();
	const float settledAge = system->age;
	ASSERT_GT(settledAge, 0.0f);
	system->lodAgeLimit = settledAge / 2.0f;
	for (int f = 0; f < 4; ++f)
		component->Update();
	EXPECT_TRUE(system->lodSkipped);
	EXPECT_EQ(system->age, settledAge);

	system->forced = true;
	system->distanceCounter = 0;
	component->Update();
	EXPECT_FALSE(system->lodSkipped);
	EXPECT_TRUE(system->previousForced);
	EXPECT_FALSE(system->forced);
	EXPECT_GT(system->age, settledAge) << "a forced update waits for no frame";

	system->burstCount = 2;
	const float burstAge = system->age;
	for (int f = 0; f < 2; ++f)
		component->Update();
	EXPECT_FALSE(system->lodSkipped);
	EXPECT_GT(system->age, burstAge);
}

} // namespace ParticleComponentTests
