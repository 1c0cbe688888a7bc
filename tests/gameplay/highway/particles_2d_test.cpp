// 2D particles: the sprite pool taken round-robin (free = hidden), emission by interval, the particles' motion,
// colour and scale over their life, their death in the step that passes their life, and the systems' removal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../fake_particle_sprites.h"
#include "core/crc.h"
#include "core/random.h"
#include "game/highway/particles_2d.h"
#include "lib_run_fixture.h"

namespace Particles2dTests
{

using ScriptTest::Name;

// A system at (100, 200) under `hud` that emits straight right (90 degrees, no spread) at 10 units a step, every
// 0.05 s, each particle living 0.5 s; `extra` replaces keys.
std::string SystemArgs(const std::string& extra = "")
{
	return "id = sparks pos = (100.0, 200.0) z_priority = 7.0 material = spark parent = hud "
	       "start_color = [0 100 200 255] end_color = [255 0 200 0] start_scale = (1.0, 1.0) end_scale = (3.0, 2.0) "
	       "min_rotation = 90.0 max_rotation = 90.0 start_angle_spread = 0.0 emit_start_radius = 5.0 "
	       "emit_radius = 0.0 emit_rate = 0.05 emit_dir = 90.0 emit_spread = 0.0 velocity = 10.0 "
	       "friction = (0.0, 40.0) time = 0.5 " +
	       extra;
}

struct SParticleWorld : LibTest::CRunWorld
{
	SParticleWorld()
	{
		random.Seed(7);
		AddRows(Game::C2DParticleSystems::Rows(), particles);
		sprites.AddParent(Name("pool_root"));
		sprites.AddParent(Name("hud"));
		EXPECT_TRUE(Call("Init2DParticles", "parent = pool_root").result);
	}

	bool Update(float dt) { return Call("Update2DParticleSystems", "delta_time = " + std::to_string(dt)).result; }
	const Game::SParticleSystem2D& System(int k = 0) { return particles.Systems()[static_cast<size_t>(k)]; }
	const ParticleTest::CFakeSprites::SSprite& SpriteOf(const Game::SParticle2D& particle)
	{
		return sprites.sprites.at(particle.sprite);
	}

	ParticleTest::CFakeSprites sprites;
	Mth::CRandom random;
	Game::C2DParticleSystems particles{sprites, random};
};

// The pool's 2,000 sprites are made hidden and detached once; a free sprite is a hidden one, taken round-robin from
// where the last search stopped, wrapping after the last.
TEST(ParticleSprites, PoolIsTakenRoundRobinAndAHiddenSpriteIsFree)
{
	SParticleWorld world;
	EXPECT_EQ(world.sprites.sprites.size(), 2u + Game::kParticleSpritePool);
	EXPECT_EQ(Game::ParticleSpriteId(7), Name("particle2d_0007"));
	EXPECT_EQ(Game::ParticleSpriteId(1999), Name("particle2d_1999"));
	const auto& first = world.sprites.sprites.at(Game::ParticleSpriteId(0));
	EXPECT_TRUE(first.hidden && first.persistent);
	EXPECT_EQ(first.parent, 0u);
	EXPECT_FALSE(world.particles.InitPool(Name("pool_root"))) << "made once";

	EXPECT_EQ(world.particles.GetFreeSprite(), Game::ParticleSpriteId(0));
	// A taken sprite is shown by its particle; the search passes over shown sprites.
	world.sprites.sprites[Game::ParticleSpriteId(1)].hidden = false;
	world.sprites.sprites[Game::ParticleSpriteId(2)].hidden = false;
	EXPECT_EQ(world.particles.GetFreeSprite(), Game::ParticleSpriteId(3));
	for (int k = 4; k < Game::kParticleSpritePool; ++k)
		world.particles.GetFreeSprite();
	EXPECT_EQ(world.particles.GetFreeSprite(), Game::ParticleSpriteId(0)) << "wraps after 1999";
	for (auto& [id, sprite] : world.sprites.sprites)
		sprite.hidden = false;
	EXPECT_EQ(world.particles.GetFreeSprite(), 0u) << "none free";
	world.sprites.sprites[Game::ParticleSpriteId(1500)].hidden = true;
	EXPECT_EQ(world.particles.GetFreeSprite(), Game::ParticleSpriteId(1500));

	// The elements went with their manager (a new pass): a sprite that is gone is never taken, and the pool is made
	// again.
	world.sprites.sprites.clear();
	world.sprites.AddParent(Name("pool_root"));
	EXPECT_EQ(world.particles.GetFreeSprite(), 0u);
	EXPECT_TRUE(world.particles.InitPool(Name("pool_root")));
	EXPECT_NE(world.particles.GetFreeSprite(), 0u);
}

// A first step of 0.21 s with an interval of 0.05 s emits four particles (the test is strict); each starts at the
// emit radius along its direction, moves by its velocity once a step, accelerates by the friction times the step,
// blends its colour in 1/4096 steps and its scale linearly, and turns by its rotation speed.
TEST(ParticleSystems, EmissionAndMotionFollowTheSystemsValues)
{
	SParticleWorld world;
	ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs()).result);
	ASSERT_TRUE(world.Update(0.21f));
	ASSERT_EQ(world.System().particleCount, 4);

	const Game::SParticle2D& p = world.System().particles[0];
	// Emitted at (105, 200), stepped once with age 0.21: moved 10 right, velocity y grew by 40 x 0.21.
	EXPECT_NEAR(p.x, 115.0f, 1e-4f);
	EXPECT_NEAR(p.y, 200.0f, 1e-4f);
	EXPECT_NEAR(p.velocityY, 8.4f, 1e-4f);
	// t = 0.42: k = 1720; green 100 + (1720 x -100 >> 12) = 100 - 42 = 58 (the shift floors).
	const std::array<uint8_t, 4> colour = {static_cast<uint8_t>((1720 * 255) >> 12), 58, 200,
	                                       static_cast<uint8_t>(255 + ((1720 * -255) >> 12))};
	EXPECT_EQ(p.colour, colour);
	EXPECT_NEAR(p.scaleX, 1.84f, 1e-4f);
	EXPECT_NEAR(p.scaleY, 1.42f, 1e-4f);
	const auto& sprite = world.SpriteOf(p);
	EXPECT_FALSE(sprite.hidden);
	EXPECT_EQ(sprite.parent, Name("hud"));
	EXPECT_EQ(sprite.material, Name("spark"));
	EXPECT_EQ(sprite.z, 7.0f);
	EXPECT_NEAR(sprite.x, 115.0f, 1e-4f);
	EXPECT_NEAR(sprite.rotation, 90.0f * 0.21f, 1e-3f);
	EXPECT_EQ(sprite.colour, colour);

	// The next step moves by the grown velocity.
	ASSERT_TRUE(world.Update(0.01f));
	EXPECT_NEAR(world.System().particles[0].y, 208.4f, 1e-3f);
}

// Directions, radii, rotation speeds and start angles are multiples of 1/64 drawn in that order from the first
// stream: the same stream gives the same particle.
TEST(ParticleSystems, RandomSpreadsComeFromTheFirstStream)
{
	SParticleWorld world;
	Mth::CRandom expected = world.random;
	ASSERT_TRUE(world
	                .Call("Create2DParticleSystem",
	                      SystemArgs("emit_dir = 0.0 emit_spread = 90.0 emit_radius = 4.0 min_rotation = 10.0 "
	                                 "max_rotation = 20.0 start_angle_spread = 30.0"))
	                .result);
	ASSERT_TRUE(world.Update(0.06f));
	ASSERT_EQ(world.System().particleCount, 1);
	const float degrees = -45.0f + static_cast<float>(expected.Rnd(64 * 90)) / 64.0f;
	const float radius = 5.0f + static_cast<float>(expected.Rnd(64 * 4)) / 64.0f;
	const float spin = 10.0f + static_cast<float>(expected.Rnd(64 * 10)) / 64.0f;
	const float angle = static_cast<float>(expected.Rnd(64 * 30)) / 64.0f;
	const float radians = degrees * 3.14159265f / 180.0f;
	const Game::SParticle2D& p = world.System().particles[0];
	EXPECT_NEAR(p.x, 100.0f + radius * std::sin(radians) + 10.0f * std::sin(radians), 1e-3f);
	EXPECT_NEAR(p.y, 200.0f - radius * std::cos(radians) - 10.0f * std::cos(radians), 1e-3f);
	EXPECT_EQ(p.rotationSpeed, spin);
	EXPECT_NEAR(world.SpriteOf(p).rotation, angle + spin * 0.06f, 1e-3f);
	EXPECT_EQ(world.random.Rnd(1 << 15), expected.Rnd(1 << 15)) << "four draws per particle";
}

// A range whose 64ths are past the int range draws from the whole int range (its nearest end) instead of converting
// out of range; the draws keep their count and order.
TEST(ParticleSystems, SpreadsPastTheIntRangeDrawFromItsEnd)
{
	SParticleWorld world;
	Mth::CRandom expected = world.random;
	ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs("emit_radius = 40000000.0")).result);
	ASSERT_TRUE(world.Update(0.06f));
	ASSERT_EQ(world.System().particleCount, 1);
	expected.Rnd(0); // the direction: no spread
	const float radius = 5.0f + static_cast<float>(expected.Rnd(std::numeric_limits<int>::max())) / 64.0f;
	ASSERT_GT(radius, 5.0f);
	const Game::SParticle2D& p = world.System().particles[0];
	// Straight right: the radius and one step of velocity along x.
	EXPECT_NEAR(p.x, 110.0f + radius, radius * 1e-6f);
	expected.Rnd(0); // the rotation speed: no spread
	EXPECT_EQ(world.random.Rnd(1 << 15), expected.Rnd(1 << 15)) << "three draws without a start angle spread";
}

// A particle past its life frees its sprite in that step (hidden, detached), and the next emission can take it; a
// system whose parent is missing still moves its particles but emits none.
TEST(ParticleSystems, ParticlesDieInTheStepThatPassesTheirLife)
{
	SParticleWorld world;
	ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs("time = 0.1")).result);
	ASSERT_TRUE(world.Update(0.06f));
	ASSERT_EQ(world.System().particleCount, 1);
	const uint32_t sprite = world.System().particles[0].sprite;
	EXPECT_FALSE(world.sprites.IsHidden(sprite));
	// Stopped, so that no new particle comes: the step to 0.11 s passes the life of 0.1 s.
	ASSERT_TRUE(world.Call("Destroy2DParticleSystem", "id = sparks #0x27AB5063").result);
	ASSERT_TRUE(world.Update(0.05f));
	EXPECT_EQ(world.particles.Count(), 0) << "stopping and empty: gone";
	EXPECT_TRUE(world.sprites.IsHidden(sprite)) << "free again";
	EXPECT_EQ(world.sprites.sprites.at(sprite).parent, 0u);

	// Without its parent the system ages but emits nothing; its live particles still move.
	SParticleWorld orphan;
	ASSERT_TRUE(orphan.Call("Create2DParticleSystem", SystemArgs()).result);
	orphan.Update(0.06f);
	ASSERT_EQ(orphan.System().particleCount, 1);
	orphan.sprites.sprites.erase(Name("hud"));
	orphan.Update(0.2f);
	EXPECT_EQ(orphan.System().particleCount, 1);
	EXPECT_NEAR(orphan.System().particles[0].x, 125.0f, 1e-4f);
	EXPECT_NEAR(orphan.System().age, 0.26f, 1e-5f);
}

// Destroying without the stop flag frees the particles at once; with it the system stops emitting and goes with its
// last particle. An interval of 0 emits once a step rather than looping forever, and an 81st system is refused.
TEST(ParticleSystems, DestroyStopAndTheTablesLimits)
{
	SParticleWorld world;
	ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs()).result);
	ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs("id = embers")).result);
	world.Update(0.11f);
	ASSERT_EQ(world.System(0).particleCount, 2);
	const uint32_t sprite = world.System(0).particles[0].sprite;
	ASSERT_TRUE(world.Call("Destroy2DParticleSystem", "id = sparks").result);
	EXPECT_TRUE(world.sprites.sprites.at(sprite).hidden);
	ASSERT_EQ(world.particles.Count(), 1);
	EXPECT_EQ(world.System(0).id, Name("embers"));
	EXPECT_FALSE(world.Call("Destroy2DParticleSystem", "id = sparks").result);

	ASSERT_TRUE(world.Call("Destroy2DParticleSystem", "id = embers #0x27AB5063").result);
	world.Update(0.3f);
	EXPECT_EQ(world.particles.Count(), 1) << "stopping: no new particles, the old ones live on";
	EXPECT_EQ(world.System(0).particleCount, 2);
	world.Update(0.3f);
	EXPECT_EQ(world.particles.Count(), 0);

	ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs("emit_rate = 0.0")).result);
	world.Update(0.1f);
	EXPECT_EQ(world.System(0).particleCount, 1);
	for (int k = 1; k < Game::kMax2DParticleSystems; ++k)
		ASSERT_TRUE(world.Call("Create2DParticleSystem", SystemArgs()).result) << k;
	EXPECT_FALSE(world.Call("Create2DParticleSystem", SystemArgs("id = extra")).result);
	EXPECT_EQ(world.particles.Count(), Game::kMax2DParticleSystems);
}

// Once the system is full (or no sprite is free) the intervals still due pass at once: an interval far below the
// step, or too small to move the emission time on at all, ends the step with 64 particles and the emission time
// within one interval of the age.
TEST(ParticleSystems, IntervalsDueWithoutRoomPassInOneStep)
{
	for (const char* rate : {"0.000001", "0.000000001"})
	{
		SParticleWorld world;
		ASSERT_TRUE(
		    world.Call("Create2DParticleSystem", SystemArgs(std::string("time = 100.0 emit_rate = ") + rate)).result);
		ASSERT_TRUE(world.Update(2.0f)) << rate;
		EXPECT_EQ(world.System().particleCount, Game::kParticlesPerSystem) << rate;
		const float interval = std::stof(rate);
		EXPECT_LE(world.System().age - world.System().lastEmission, interval) << rate;
		EXPECT_GE(world.System().age, world.System().lastEmission) << rate;
	}
}

} // namespace Particles2dTests
