// The flexible particle systems' world in the game: a system's update script runs on its owner object each step and
// its collision script on a floor hit, and the current camera and the viewports thin its particle count by distance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../components/particle_camera_fake.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/null_services.h"
#include "objects/system/object_system.h"
#include "objects/system/particle_world.h"
#include "render/particles/particle_manager.h"
#include "render/scene/engine.h"
#include "render/weather/wind.h"
#include "spawn_test_util.h"

namespace ParticleWorldTests
{

using namespace Crc::literals;
using SpawnTest::CSpawnWorld;

using ParticleTest::CCameraAt;

class CViewports final : public Vyn::IEngineViewports
{
public:
	uint32_t GetNumActiveViewports() const override { return active; }
	Vyn::CViewport* GetActiveViewport(uint32_t) const override { return nullptr; }
	uint32_t active = 1;
};

struct SWorld : CSpawnWorld
{
	std::unique_ptr<Obj::CObjectSystem> objects;
	std::unique_ptr<Vyn::CEngine> engine;
	Vyn::CWeather weather;
	CCameraAt camera;
	CViewports viewports;
	Obj::CObjectParticleWorld world{{objects, engine, weather, camera, viewports}};
	Mth::CRandom random;
	Vyn::CFlexibleParticleManager particles{{world, random, 1u << 20}};
	// The systems made, released before their manager (a system belongs to its maker, as to a component in the game).
	std::vector<std::unique_ptr<Vyn::CParticle>> made;

	// A system of 4 particles living a second, falling onto a floor at y = 0 from y = 1, every hit running the
	// collision script.
	Vyn::CParticle* Make()
	{
		Vyn::sFlexibleParticleParams record;
		record.capacity = 4;
		record.lifeMin = record.lifeMax = 1.0f;
		record.speedMin = record.speedMax = 0.0f;
		record.force = {0.0f, -200.0f, 0.0f, 1.0f};
		record.floorOn = true;
		record.collisionProbability = 1.0f;
		Vyn::CParticle* system = particles.CreateSystem(record);
		if (system != nullptr)
		{
			system->emitterPosition = {0.0f, 1.0f, 0.0f, 0.0f};
			made.emplace_back(system);
		}
		return system;
	}
};

TEST(ParticleWorld, RunsTheSystemsScripts)
{
	SWorld world;
	world.Load("script particle_step\n PrintStruct tag=step v=<v>\nendscript\n"
	           "script particle_hit\n PrintStruct tag=hit\nendscript\n");
	Vyn::CParticle* system = world.Make();
	ASSERT_NE(system, nullptr);
	Script::CStruct params;
	params.AddInteger("v"_crc, 7);
	system->SetUpdateScript("particle_step"_crc, &params, 0);
	system->SetCollisionScript("particle_hit"_crc, nullptr, 0);
	system->Emit(1);
	ASSERT_TRUE(system->Update(0.1f, false));
	EXPECT_EQ(CSpawnWorld::Lines(),
	          (std::vector<std::string>{CSpawnWorld::Tag("step") + " v=7", CSpawnWorld::Tag("hit")}));
}

// GetLodCount between the near distance 5 and the far distance 15 (far count 2, capacity 10), by the current camera;
// not thinned without a camera or with two viewports.
TEST(ParticleWorld, TheCurrentCameraThinsTheParticleCount)
{
	struct SCase
	{
		const char* what;
		bool camera;
		uint32_t viewports;
		float distance;
		int32_t count;
	};
	const SCase cases[] = {
	    {"near", true, 1, 3.0f, 8},           {"between: 2 + (225 - 100) / 200 x 8", true, 1, 10.0f, 7},
	    {"far", true, 1, 20.0f, 2},           {"no camera", false, 1, 20.0f, 8},
	    {"two viewports", true, 2, 20.0f, 8},
	};
	for (const SCase& c : cases)
	{
		SWorld world;
		Vyn::CParticle* system = world.Make();
		ASSERT_NE(system, nullptr);
		system->capacity = 10;
		system->farCount = 2;
		system->nearSquared = 25.0f;
		system->farSquared = 225.0f;
		system->emitterPosition = {};
		world.camera.present = c.camera;
		world.camera.position = {c.distance, 0.0f, 0.0f, 1.0f};
		world.viewports.active = c.viewports;
		EXPECT_EQ(system->GetLodCount(8), c.count) << c.what;
	}
}

} // namespace ParticleWorldTests
