// The flexible particle systems: the colour and math routines, emission per step, lifetimes, the ring, the member
// functions, the manager's creation rules and its pool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "core/job_queue.h"
#include "core/random.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_manager.h"

namespace ParticleSystemTests
{

using namespace Crc::literals;

// A world in which owners exist until told otherwise and scripts are counted.
class CTestWorld final : public Vyn::IParticleWorld
{
public:
	bool OwnerExists(uint32_t id) override { return id != goneOwner; }
	Mth::Vector GlobalWind() override { return {}; }
	bool FindWindSource(const Mth::Vector&, float, Vyn::SParticleWindSource&) override { return false; }
	Mth::Vector WindForce(const Vyn::SParticleWindSource&, const Mth::Vector&) override { return {}; }
	void RunScript(uint32_t script, Script::CStruct*, uint32_t) override { scripts.push_back(script); }
	bool CurrentCamera(Mth::Vector&) override { return false; }
	uint32_t ActiveViewports() override { return 1; }
	// A BVS of one node per system, each insertion a new id.
	void EnterBvs(Vyn::IBvsSphere& system, int32_t& id) override
	{
		LeaveBvs(system, id);
		id = nextBvsId++;
		bvs[&system] = id;
	}
	void LeaveBvs(Vyn::IBvsSphere& system, int32_t& id) override
	{
		if (id == Vyn::kBvsNoCell)
			return;
		EXPECT_EQ(bvs.at(&system), id);
		bvs.erase(&system);
		id = Vyn::kBvsNoCell;
	}

	uint32_t goneOwner = 0;
	std::vector<uint32_t> scripts;
	std::map<const Vyn::IBvsSphere*, int32_t> bvs;
	int32_t nextBvsId = 0;
};

struct SRig
{
	explicit SRig(int32_t seed = 1) { random.Seed(seed); }
	CTestWorld world;
	Mth::CRandom random;
	Vyn::CFlexibleParticleManager manager{{world, random, 1u << 20}};
};

Vyn::sFlexibleParticleParams Record(int32_t capacity, float rate, float lifeMin, float lifeMax)
{
	Vyn::sFlexibleParticleParams record;
	record.capacity = capacity;
	record.emitRate = rate;
	record.lifeMin = lifeMin;
	record.lifeMax = lifeMax;
	record.speedMin = 1.0f;
	record.speedMax = 1.0f;
	return record;
}

TEST(ParticleMath, ColourSpacesFileNamesAndBases)
{
	struct Case
	{
		float r, g, b;
		float hue, saturation, value;
	};
	const Case cases[] = {
	    {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
	    {0.0f, 0.0f, 1.0f, 240.0f, 1.0f, 1.0f},
	    {0.0f, 1.0f, 0.0f, 120.0f, 1.0f, 1.0f},
	    {1.0f, 0.0f, 1.0f, 300.0f, 1.0f, 1.0f},
	    // Grey leaves the caller's hue as it was (77 here).
	    {0.5f, 0.5f, 0.5f, 77.0f, 0.0f, 0.5f},
	    // Black gives hue -1.
	    {0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f},
	};
	for (const Case& c : cases)
	{
		float hue = 77.0f, saturation = -1.0f, value = -1.0f;
		Vyn::RgbToHsv(c.r, c.g, c.b, &hue, &saturation, &value);
		EXPECT_FLOAT_EQ(hue, c.hue) << c.r << " " << c.g << " " << c.b;
		EXPECT_FLOAT_EQ(saturation, c.saturation);
		EXPECT_FLOAT_EQ(value, c.value);
		if (c.saturation > 0.0f)
		{
			float r = 0, g = 0, b = 0;
			Vyn::HsvToRgb(&r, &g, &b, c.hue, c.saturation, c.value);
			EXPECT_NEAR(r, c.r, 1e-5f);
			EXPECT_NEAR(g, c.g, 1e-5f);
			EXPECT_NEAR(b, c.b, 1e-5f);
		}
	}
	float r = 0, g = 0, b = 0;
	Vyn::HsvToRgb(&r, &g, &b, 360.0f, 1.0f, 1.0f);
	EXPECT_NEAR(r, 1.0f, 1e-5f);
	EXPECT_NEAR(g, 0.0f, 1e-5f);
	EXPECT_NEAR(b, 0.0f, 1e-5f);

	EXPECT_EQ(Vyn::ChecksumFileName("pak\\fx/spark.img"), Vyn::ChecksumFileName("spark.img"));
	EXPECT_EQ(Vyn::ChecksumFileName("pak/fx/"), Crc::NameChecksum(""));

	// Directions along an axis get fixed rows; any other one a rotation taking z onto it.
	Mth::Vector rows[3];
	Vyn::BuildBasisFromDirection({0.0f, 0.0f, -1.0f}, &rows[0], &rows[1], &rows[2]);
	EXPECT_EQ(rows[0], Mth::Vector(-1.0f, 0.0f, 0.0f));
	EXPECT_EQ(rows[2], Mth::Vector(0.0f, 0.0f, -1.0f));
	Vyn::BuildBasisFromDirection({0.0f, 1.0f, 0.0f}, &rows[0], &rows[1], &rows[2]);
	EXPECT_EQ(rows[1], Mth::Vector(0.0f, 0.0f, -1.0f));
	EXPECT_EQ(rows[2], Mth::Vector(0.0f, 1.0f, 0.0f));
	Mth::Vector d(0.6f, 0.0f, 0.8f);
	Vyn::BuildBasisFromDirection({0.6f, 0.0001f, 0.8f}, &rows[0], &rows[1], &rows[2]);
	EXPECT_NEAR(rows[2].x, d.x, 1e-3f);
	EXPECT_NEAR(rows[2].z, d.z, 1e-3f);
}

// The two interpolations every particle takes: the colour between its keys and its half size over its life.
TEST(ParticleMath, ColourAndSizeInterpolation)
{
	// Keys: A0 = (0, 0, 0, 255), B0 = (100, 0, 0, 255); A1 = (200, 100, 50, 0), B1 = (255, 100, 50, 0).
	Vyn::sFlexColourKey key0{{0, 0, 0, 255}, {100, 0, 0, 255}, {100, 0, 0, 0}};
	Vyn::sFlexColourDelta next{{200, 100, 50, -255}, {155, 100, 50, -255}, {-45, 0, 0, 0}};
	struct Case
	{
		float variation, progress;
		uint32_t colour;
	};
	const Case colours[] = {
	    {0.0f, 0.0f, 0xff000000u}, // key 0's colour A
	    {1.0f, 0.0f, 0xff640000u}, // key 0's colour B: red 100
	    {0.0f, 0.5f, 0x7f643219u}, // half way to A1: red 100, green 50, blue 25, alpha 127.5 truncated
	    {0.0f, 1.0f, 0x00c86432u}, // at A1
	    {1.0f, 1.0f, 0x00ff6432u}, // at B1
	    {0.5f, 1.0f, 0x00e36432u}, // half way between A1 and B1: red 227.5 truncated
	    {0.0f, 2.0f, 0x00ffc864u}, // past the key: red 400 held at 255, alpha held at 0
	};
	for (const Case& c : colours)
		EXPECT_EQ(Vyn::ParticleColour(key0, &next, c.variation, c.progress), c.colour)
		    << c.variation << " " << c.progress;
	EXPECT_EQ(Vyn::ParticleColour(key0, nullptr, 0.0f, 1.0f), 0xff000000u);

	struct SizeCase
	{
		float start, end, f, half;
	};
	const SizeCase sizes[] = {
	    {2.0f, 6.0f, 0.0f, 1.0f}, // the start size at age 0
	    {2.0f, 6.0f, 1.0f, 3.0f}, // the end size at the lifetime
	    {2.0f, 6.0f, 0.5f, 2.0f},
	    {4.0f, 0.0f, 0.75f, 0.5f},
	};
	for (const SizeCase& c : sizes)
		EXPECT_FLOAT_EQ(Vyn::ParticleHalfSize(c.start * 0.5f, c.start, c.end, c.f), c.half);
}

TEST(ParticleEmission, CountsPerStepFollowRateAndWave)
{
	struct Case
	{
		const char* what;
		float rate;
		float dt;
		uint32_t wave;
		float period;
		std::vector<int32_t> emitted; // new particles after each step
	};
	const Case cases[] = {
	    // 6 per second over 0.25 s is 1.5: one particle, the half is lost with the reset accumulator.
	    {"rate 6, dt 0.25", 6.0f, 0.25f, Vyn::kWaveConstant, 0.0f, {1, 1, 1, 1}},
	    // 3 per second: 0.75 emits nothing, 1.5 emits one and resets.
	    {"rate 3, dt 0.25", 3.0f, 0.25f, Vyn::kWaveConstant, 0.0f, {0, 1, 0, 1}},
	    // 10 per second over 0.05 s: the second step reaches 0.1 s and one particle.
	    {"rate 10, dt 0.0625", 10.0f, 0.0625f, Vyn::kWaveConstant, 0.0f, {0, 1, 0, 1}},
	    {"rate 16, dt 0.5", 16.0f, 0.5f, Vyn::kWaveConstant, 0.0f, {8, 8}},
	    // A square wave of period 1 emits nothing in the first half of each period (the system's age is read after
	    // the step's time is added: 0.25 and 0.5 are silent, 0.75 emits what the accumulator gathered since, 0.75 s
	    // x 8; 1.0 wraps to 0).
	    {"square wave", 8.0f, 0.25f, Vyn::kWaveSquare, 1.0f, {0, 0, 6, 0, 0, 0, 8}},
	    // A rising saw: 8 x 0.25 x 0.25 = 0.5 (none), 8 x 0.5 x 0.5 = 2, 8 x 0.75 x 0.25 = 1.5, then 0 at the wrap.
	    {"rising saw", 8.0f, 0.25f, Vyn::kWaveRisingSaw, 1.0f, {0, 2, 1, 0}},
	    // An unknown wave counts as constant.
	    {"unknown wave", 6.0f, 0.25f, 0x12345678u, 1.0f, {1, 1}},
	};
	for (const Case& c : cases)
	{
		SRig rig;
		Vyn::sFlexibleParticleParams record = Record(100, c.rate, 100.0f, 100.0f);
		record.rateWave = c.wave;
		record.wavePeriod = c.period;
		Vyn::CParticle* system = rig.manager.CreateSystem(record);
		ASSERT_NE(system, nullptr);
		int32_t before = 0;
		std::vector<int32_t> emitted;
		for (size_t step = 0; step < c.emitted.size(); ++step)
		{
			ASSERT_TRUE(system->Update(c.dt, false));
			emitted.push_back(system->live - before);
			before = system->live;
		}
		EXPECT_EQ(emitted, c.emitted) << c.what;
		delete system;
	}
}

TEST(ParticleEmission, LifetimesDecideTheStepAParticleDies)
{
	struct Case
	{
		const char* what;
		float lifeMin, lifeMax;
		float dt;
		std::vector<int32_t> live; // after each step
	};
	const Case cases[] = {
	    // Age 1.0 after the fourth step equals the lifetime: still alive; it dies in the first step that finds it
	    // older (the sixth, after the fifth made it 1.25).
	    {"life 1", 1.0f, 1.0f, 0.25f, {3, 3, 3, 3, 3, 0}},
	    {"life 0.5", 0.5f, 0.5f, 0.25f, {3, 3, 3, 0}},
	};
	for (const Case& c : cases)
	{
		SRig rig;
		Vyn::sFlexibleParticleParams record = Record(8, 0.0f, c.lifeMin, c.lifeMax);
		Vyn::CParticle* system = rig.manager.CreateSystem(record);
		ASSERT_NE(system, nullptr);
		system->Emit(3);
		std::vector<int32_t> live;
		for (size_t step = 0; step < c.live.size(); ++step)
		{
			ASSERT_TRUE(system->Update(c.dt, false));
			live.push_back(system->live);
		}
		EXPECT_EQ(live, c.live) << c.what;
		delete system;
	}

	// A life range: each lifetime is min + range x r with r a draw of 1/10000 steps, the same for the same seed.
	auto lifetimes = [](int32_t seed)
	{
		SRig rig(seed);
		Vyn::CParticle* system = rig.manager.CreateSystem(Record(8, 0.0f, 1.0f, 3.0f));
		system->Emit(8);
		std::vector<float> out;
		for (int32_t k = 0; k < system->live; ++k)
			out.push_back(system->GetParticle(k).lifetime);
		delete system;
		return out;
	};
	const std::vector<float> first = lifetimes(7);
	EXPECT_EQ(first, lifetimes(7));
	EXPECT_NE(first, lifetimes(8));
	for (float lifetime : first)
	{
		EXPECT_GE(lifetime, 1.0f);
		EXPECT_LE(lifetime, 1.0f + 2.0f * 0.9999f);
		const float steps = (lifetime - 1.0f) / 2.0f / 0.0001f;
		EXPECT_NEAR(steps, std::round(steps), 0.05f);
	}
}

TEST(ParticleEmission, TheRingNeverPassesItsCapacity)
{
	struct Case
	{
		bool overwrite;
		int32_t live, ringStart;
	};
	const Case cases[] = {{false, 5, 0}, {true, 5, 2}};
	for (const Case& c : cases)
	{
		SRig rig;
		Vyn::sFlexibleParticleParams record = Record(5, 0.0f, 10.0f, 10.0f);
		record.overwriteOldest = c.overwrite;
		Vyn::CParticle* system = rig.manager.CreateSystem(record);
		system->Emit(3);
		const uint32_t thirdBirth = system->GetParticle(2).birth;
		system->Emit(4);
		EXPECT_EQ(system->live, c.live);
		EXPECT_EQ(system->ringStart, c.ringStart);
		if (c.overwrite)
		{
			EXPECT_EQ(system->GetParticle(0).birth, thirdBirth) << "the ring starts at the oldest survivor";
		}
		// A count from a script far past the capacity only fills the ring.
		system->Emit(2000000000);
		EXPECT_EQ(system->live, 5);
		delete system;
	}
	// A huge rate fills the ring in one step, no more.
	SRig rig;
	Vyn::CParticle* system = rig.manager.CreateSystem(Record(16, 1.0e30f, 1.0f, 1.0f));
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_EQ(system->live, 16);
	delete system;
}

TEST(ParticleMembers, ForwardedFunctions)
{
	SRig rig;
	Vyn::CParticle* system = rig.manager.CreateSystem(Record(20, 0.0f, 10.0f, 10.0f));
	system->Emit(4);
	ASSERT_TRUE(system->Update(0.5f, false));
	system->Emit(3);

	// Killing particles older than a time leaves none older, in one call.
	Script::CStruct kill;
	kill.AddFloat("Time"_crc, 0.25f);
	EXPECT_TRUE(system->CallMemberFunction(0x84ab43e5u, &kill));
	EXPECT_EQ(system->live, 3);
	for (int32_t k = 0; k < system->live; ++k)
		EXPECT_LE(system->GetParticle(k).age, 0.25f);

	// A burst through the member function emits at once and leaves the system alive.
	Script::CStruct burst;
	burst.AddInteger("Num"_crc, 5);
	system->CallMemberFunction(0x711b1a6au, &burst);
	EXPECT_EQ(system->live, 8);
	EXPECT_FALSE(system->dying);

	// The emit axis ignores exactly (0, 1, 0).
	Script::CStruct up;
	up.AddVector("Target"_crc, 0.0f, 1.0f, 0.0f);
	system->CallMemberFunction(0xb373fb6eu, &up);
	EXPECT_FALSE(system->emitAxisBent);
	Script::CStruct side;
	side.AddVector("Target"_crc, 1.0f, 0.0f, 0.0f);
	system->CallMemberFunction(0xb373fb6eu, &side);
	EXPECT_TRUE(system->emitAxisBent);

	// An unknown member is accepted and changes nothing.
	const float rate = system->emitRate;
	const int32_t live = system->live;
	EXPECT_TRUE(system->CallMemberFunction("NoSuchMember"_crc, &burst));
	EXPECT_EQ(system->emitRate, rate);
	EXPECT_EQ(system->live, live);

	Script::CStruct sizes;
	sizes.AddFloat("SW"_crc, 2.0f);
	sizes.AddFloat("EW"_crc, 4.0f);
	system->CallMemberFunction(0x2a479569u, &sizes);
	EXPECT_FLOAT_EQ(system->halfStartSize.x, 1.0f);
	EXPECT_FLOAT_EQ(system->endSize.x, 4.0f);
	delete system;
}

// The engine's job switch: while it is on each step is submitted as the job FlexibleParticleUpdate, else it runs
// directly; the step is the same either way.
TEST(ParticleManager, TheJobSwitchDecidesHowEachStepRuns)
{
	struct Case
	{
		const char* what;
		bool configured;
		bool jobs;
		uint64_t submitted; // jobs over the three steps
	};
	const Case cases[] = {
	    {"no configuration", false, true, 0},
	    {"the switch off", true, false, 0},
	    {"the switch on", true, true, 3},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		SRig rig;
		Vyn::SEngineConfiguration configuration;
		configuration.particleJobs = c.jobs;
		if (c.configured)
			rig.manager.SetConfiguration(&configuration);
		Vyn::CParticle* system = rig.manager.CreateSystem(Record(100, 8.0f, 100.0f, 100.0f));
		ASSERT_NE(system, nullptr);
		const uint64_t before = Vyn::jqManager::GetSubmittedCount();
		for (int step = 0; step < 3; ++step)
			ASSERT_TRUE(system->Update(0.25f, false));
		EXPECT_EQ(Vyn::jqManager::GetSubmittedCount() - before, c.submitted);
		EXPECT_EQ(system->live, 6);
		delete system;
	}
}

TEST(ParticleManager, CapacityFromTheRecord)
{
	struct Case
	{
		const char* what;
		int32_t capacity, burst;
		float rate, lifeMin, lifeMax;
		int32_t expected;
	};
	const Case cases[] = {
	    {"rate x larger life + 0.5", 0, 0, 30.0f, 1.0f, 2.0f, 60},
	    {"burst", 0, 12, 0.0f, 1.0f, 1.0f, 12},
	    {"given", 7, 12, 30.0f, 1.0f, 1.0f, 7},
	    {"rate 2.75 x 1", 0, 0, 2.75f, 1.0f, 1.0f, 3},
	};
	for (const Case& c : cases)
	{
		Vyn::sFlexibleParticleParams record = Record(c.capacity, c.rate, c.lifeMin, c.lifeMax);
		record.burstCount = c.burst;
		EXPECT_EQ(Vyn::CFlexibleParticleManager::RequestedCapacity(record), c.expected) << c.what;
	}
}

TEST(ParticleManager, BurstSystemsDieWhenEmpty)
{
	SRig rig;
	Vyn::sFlexibleParticleParams record = Record(0, 0.0f, 0.5f, 0.5f);
	record.burstCount = 12;
	record.id = 0x51u;
	Vyn::CParticle* system = rig.manager.CreateSystem(record);
	ASSERT_NE(system, nullptr);
	EXPECT_EQ(system->capacity, 12);
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_EQ(system->live, 12);
	EXPECT_TRUE(system->dying);
	ASSERT_TRUE(system->Update(0.25f, false));
	ASSERT_TRUE(system->Update(0.25f, false)); // age 0.5 is not above the lifetime: they live on to 0.75
	EXPECT_EQ(system->live, 12);
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_EQ(system->live, 0);
	EXPECT_EQ(rig.manager.Find(0x51u), system);
	EXPECT_FALSE(system->Update(0.25f, false)); // deleted itself
	EXPECT_EQ(rig.manager.Find(0x51u), nullptr);
	EXPECT_EQ(rig.manager.PoolBytesUsed(), 0u);
}

TEST(ParticleManager, ALostOwnerEndsEmissionAndTheSystem)
{
	SRig rig;
	Vyn::sFlexibleParticleParams record = Record(50, 8.0f, 0.5f, 0.5f);
	record.ownerId = 0x77u;
	Vyn::CParticle* system = rig.manager.CreateSystem(record);
	ASSERT_TRUE(system->Update(0.25f, false));
	const int32_t live = system->live;
	EXPECT_GT(live, 0);
	rig.world.goneOwner = 0x77u;
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_TRUE(system->dying);
	EXPECT_EQ(system->emitRate, 0.0f);
	EXPECT_EQ(system->live, live) << "no new particle, the old ones live on";
	bool alive = true;
	for (int step = 0; step < 4 && alive; ++step)
		alive = system->Update(0.25f, false);
	EXPECT_FALSE(alive);
	EXPECT_TRUE(rig.manager.Systems().empty());
}

TEST(ParticleManager, SystemsWithValidBoundsAreInTheBvs)
{
	SRig rig;
	Vyn::CParticle* system = rig.manager.CreateSystem(Record(50, 8.0f, 1.0f, 1.0f));
	ASSERT_NE(system, nullptr);
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_TRUE(rig.world.bvs.empty()) << "no bounds before the first particles";
	ASSERT_TRUE(system->Update(0.25f, false));
	ASSERT_EQ(rig.world.bvs.size(), 1u);
	EXPECT_EQ(rig.world.bvs.at(system), system->bvsId);
	const Mth::Vector sphere = system->GetBoundingSphere();
	EXPECT_GT(sphere.w, 0.0f);
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_EQ(rig.world.bvs.size(), 1u) << "placed anew, not twice";

	// Bounds that are not a number take it out.
	system->startSize.x = std::numeric_limits<float>::quiet_NaN();
	ASSERT_TRUE(system->Update(0.25f, false));
	EXPECT_TRUE(rig.world.bvs.empty());
	EXPECT_EQ(system->bvsId, Vyn::kBvsNoCell);

	Vyn::CParticle* other = rig.manager.CreateSystem(Record(50, 8.0f, 1.0f, 1.0f));
	ASSERT_TRUE(other->Update(0.25f, false));
	ASSERT_TRUE(other->Update(0.25f, false));
	EXPECT_EQ(rig.world.bvs.size(), 1u);
	rig.manager.DestroyAll();
	EXPECT_TRUE(rig.world.bvs.empty()) << "a deleted system leaves the BVS";
}

TEST(ParticleManager, ThePoolCapsCapacityAndSaysSoOnce)
{
	LogTest::CLogCapture log;
	Mth::CRandom random;
	random.Seed(3);
	CTestWorld world;
	const uint64_t perParticle = Vyn::CParticle::BufferBytes(1, 0);
	Vyn::CFlexibleParticleManager manager({world, random, perParticle * 100});

	Vyn::CParticle* first = manager.CreateSystem(Record(60, 0.0f, 1.0f, 1.0f));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->capacity, 60);
	Vyn::CParticle* second = manager.CreateSystem(Record(1000, 0.0f, 1.0f, 1.0f));
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->capacity, 40) << "capped to what the pool has left";
	EXPECT_EQ(manager.PoolBytesUsed(), perParticle * 100);
	EXPECT_EQ(manager.CreateSystem(Record(5, 0.0f, 1.0f, 1.0f)), nullptr) << "nothing left";
	delete second;
	Vyn::CParticle* third = manager.CreateSystem(Record(1000, 0.0f, 1.0f, 1.0f));
	ASSERT_NE(third, nullptr);
	EXPECT_EQ(third->capacity, 40);

	const std::string text = log.Text();
	size_t capped = 0;
	for (size_t at = text.find("capped"); at != std::string::npos; at = text.find("capped", at + 1))
		++capped;
	EXPECT_EQ(capped, 1u) << text;
	EXPECT_NE(text.find("pool of"), std::string::npos) << text;
	manager.DestroyAll();
	EXPECT_TRUE(manager.Systems().empty());
	EXPECT_EQ(manager.PoolBytesUsed(), 0u);
}

TEST(ParticleManager, FindKillAndDestroy)
{
	SRig rig;
	auto make = [&](uint32_t id, uint32_t group, bool permanent)
	{
		Vyn::sFlexibleParticleParams record = Record(4, 0.0f, 1.0f, 1.0f);
		record.id = id;
		record.group = group;
		record.permanent = permanent ? 1 : 0;
		return rig.manager.CreateSystem(record);
	};
	make(1, 10, false);
	make(2, 10, true);
	make(3, 20, false);
	rig.manager.KillById(99); // no such system: nothing happens
	rig.manager.KillById(3);
	EXPECT_TRUE(rig.manager.Find(3)->dying);
	rig.manager.DestroyByGroup(10);
	EXPECT_EQ(rig.manager.Find(1), nullptr);
	EXPECT_EQ(rig.manager.Find(2), nullptr);
	make(4, 0, true);
	rig.manager.DestroyPermanent();
	EXPECT_EQ(rig.manager.Find(4), nullptr);
	rig.manager.DestroyById(3);
	EXPECT_TRUE(rig.manager.Systems().empty());

	Vyn::sFlexibleParticleParams unknown = Record(4, 0.0f, 1.0f, 1.0f);
	unknown.type = 0x1234u;
	EXPECT_EQ(rig.manager.CreateSystem(unknown), nullptr);
}

} // namespace ParticleSystemTests
