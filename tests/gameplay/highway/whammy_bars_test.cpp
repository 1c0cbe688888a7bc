// Whammy bars and note effects: a held bar pinned at the strike line until the note's end and then killed, the
// whammy wave and the bar shape it gives, the looks, and the hit and held-note effects with their particle systems.
#include <gtest/gtest.h>
#include <memory>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../fake_gem_elements.h"
#include "../fake_particle_sprites.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "core/random.h"
#include "game/highway/gem_mover.h"
#include "game/highway/whammy_bars.h"
#include "game/rules/note_hold.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "input/controller_state.h"
#include "input/input_manager.h"
#include "objects/model/object_tracker.h"

namespace WhammyBarsTests
{

using ScriptTest::Name;

constexpr uint32_t kCurveA = 0x1BF47D6B;
constexpr uint32_t kCurveB = 0x472D71B8;
constexpr uint32_t kGemTravelTime = 0x763CF0A8;
constexpr uint32_t kWave1 = 0xB955C5BF;
constexpr uint32_t kSamplesPerCall = 0x41FC685A;
constexpr uint32_t kLitKey = 0xAD551363;

// A checksum as script source.
std::string Hex(uint32_t name)
{
	char text[16];
	std::snprintf(text, sizeof text, "#0x%08X", name);
	return text;
}

// The straight curve of the gem-mover tests: the curve value is the sample (0..1023), a travel lasts 2 s at speed
// 1024, so the elements' y runs in samples (512 a second) and the strike line is sample 768.
class CWhammyWorld : public GameTest::CSongWorld
{
public:
	CWhammyWorld()
	{
		std::string samples = "[";
		for (int k = 0; k < 1024; ++k)
			samples += std::to_string(k) + ".0 ";
		samples += "]";
		SetGlobalNamed(kCurveA, samples);
		SetGlobalNamed(kCurveB, samples);
		SetGlobalNamed(kGemTravelTime, "2048.0");
		SetGlobal("whammy_cutoff", "768.0");
		SetGlobal("button_models", "{green = {whammy_material = m_bar star_power_whammy_material = m_sp_bar "
		                           "dead_whammy = m_dead} red = {} yellow = {} blue = {} orange = {}}");
		SetGlobal("player1_status", "{player = 1 controller = 0 highway_speed = 1024.0 whammy_on = 0 "
		                            "star_power_used = 0}");
		SetGlobal("player2_status", "{player = 2 controller = 1 highway_speed = 1024.0}");
		AddRows(Game::ScoreScriptFunctionRows());
		AddRows(Game::CGemMovers::Rows(), movers);
		AddRows(Game::CWhammyBars::Rows(), bars);
		AddRows(Game::C2DParticleSystems::Rows(), particles);
		noteHoldElements.target = &bars;
		ownedTracker = std::make_unique<Obj::CTracker>();
		tracker = ownedTracker.get();
		trackerPlug.target = tracker;
		movers.LoadGemConstants();
	}
	~CWhammyWorld() { ownedTracker.reset(); }

	// A sustain bar of green's note `entry` for player 1 on its mover, `tail` travels long, made at song time 0: its
	// head reaches the strike line at 1.5 s.
	uint32_t MakeBar(int entry, float tail)
	{
		const uint32_t container = Game::GemElementId("green", entry, "whammybar", 1);
		elements.Add(container);
		elements.Add(container + 1).parent = container;
		clock.seconds = 0.0;
		movers.CreateGemMoverEntry({.element = container + 1,
		                            .endY = 1.0f,
		                            .hasTail = true,
		                            .container = container,
		                            .tailLength = tail,
		                            .type = Game::kGemMoverWhammy,
		                            .colour = Name("green"),
		                            .speed = 1024.0f});
		return container + 1;
	}

	const GemTest::CFakeElements::SElement& At(uint32_t id, double seconds)
	{
		clock.seconds = seconds;
		movers.Update();
		return elements.elements[id];
	}

	std::vector<float> Wave(uint32_t name = kWave1)
	{
		std::vector<float> values;
		const Script::CArray* wave = Script::GetArray(name);
		for (uint32_t k = 0; wave != nullptr && k < wave->GetSize(); ++k)
			values.push_back(wave->GetFloat(k));
		return values;
	}

	GemTest::CFakeElements elements;
	GemTest::CFakeClock clock;
	Game::CGemMovers movers{{.game = game, .elements = elements, .clock = clock}};
	// No sprite pool: the systems emit nothing.
	ParticleTest::CFakeSprites sprites;
	Mth::CRandom random;
	Game::C2DParticleSystems particles{sprites, random};
	Game::CWhammyBars bars{{.game = game, .movers = movers, .elements = elements, .particles = particles}};
	std::unique_ptr<Obj::CTracker> ownedTracker;
	Obj::CTracker* tracker = nullptr;
};

// A held note's bar keeps its head at the strike line while its tail runs on: it shortens with song time and is
// gone at the note's end (its tail 0.25 travels, 0.5 s, behind the head); the hold's end turns it dead.
TEST(WhammyBars, HeldBarShortensUntilTheNoteEndsThenTurnsDead)
{
	CWhammyWorld world;
	const uint32_t bar = world.MakeBar(0, 0.25f);
	ASSERT_TRUE(world
	                .Call("CheckNoteHoldInit", "player = 1 player_status = player1_status array_entry = 0 "
	                                           "time = 500.0 song = some_song pattern = 65536")
	                .result);
	world.At(bar, 1.5);
	ASSERT_TRUE(world.Call("CheckNoteHoldStart", "player = 1").result);
	EXPECT_EQ(world.elements.elements[bar].tags.at(Name("holding")), 1);
	EXPECT_EQ(world.elements.elements[bar].materialProps.at(kLitKey), 1.0f);

	struct SCase
	{
		double seconds;
		float headY;
		float height; // head to tail, in samples
	};
	const SCase cases[] = {{1.5, 768.0f, 256.0f}, {1.75, 768.0f, 128.0f}, {1.9, 768.0f, 51.2f}, {2.0, 768.0f, 0.0f}};
	for (const SCase& c : cases)
	{
		const auto& element = world.At(bar, c.seconds);
		EXPECT_NEAR(element.y, c.headY, 1e-3f) << c.seconds;
		// The bar's base height is 10: its y scale is its height over that.
		EXPECT_NEAR(element.scaleY, c.height / 10.0f, 1e-2f) << c.seconds;
	}

	ASSERT_TRUE(world.Call("CheckNoteHoldEnd", "player = 1").result);
	const auto& dead = world.elements.elements[bar];
	EXPECT_EQ(dead.material, Name("m_dead"));
	EXPECT_FLOAT_EQ(dead.zPriority, 3.1f);
	EXPECT_EQ(dead.tags.at(Name("holding")), 0);
	EXPECT_EQ(world.movers.FindMover(bar)->type, Name("dead"));
	// No longer held, the head leaves the strike line; the bar goes with its container once its tail has passed.
	EXPECT_GT(world.At(bar, 2.1).y, 768.0f);
	world.At(bar, 2.6);
	EXPECT_FALSE(world.elements.Exists(bar - 1));
	EXPECT_EQ(world.movers.Count(), 0);
}

// Clearing the highway takes a dead bar with its container, as it does a live one.
TEST(WhammyBars, KillObjectsTakesDeadBarsWithTheirContainers)
{
	CWhammyWorld world;
	const uint32_t bar = world.MakeBar(2, 0.25f);
	ASSERT_TRUE(world.Call("MakeDeadWhammy", "name = " + Hex(bar) + " player = 1").result);
	world.movers.LaunchGemEvent(Name("kill_objects"), false, 0);
	EXPECT_FALSE(world.elements.Exists(bar - 1));
	EXPECT_FALSE(world.elements.Exists(bar));
	EXPECT_EQ(world.movers.Count(), 0);
}

// An unheld bar's head runs past the strike line with the note.
TEST(WhammyBars, UnheldBarKeepsMoving)
{
	CWhammyWorld world;
	const uint32_t bar = world.MakeBar(0, 0.25f);
	EXPECT_NEAR(world.At(bar, 1.75).y, 896.0f, 1e-3f);
}

TEST(WhammyBars, LooksFollowStarPowerAndTheUnlitSetting)
{
	struct SCase
	{
		const char* function;
		int starPowerUsed;
		int unlit;
		bool result;
		const char* material; // "" when the look is left alone
		float z;
		bool lit;
		const char* state;
	};
	const SCase cases[] = {
	    {"MakeStarWhammy", 0, 0, true, "m_sp_bar", 4.0f, true, "whammy"},
	    {"MakeStarWhammy", 0, 1, true, "m_sp_bar", 4.0f, false, "whammy"},
	    {"MakeNormalWhammy", 0, 0, true, "m_bar", 4.0f, true, "whammy"},
	    // Star power keeps the star look.
	    {"MakeNormalWhammy", 1, 0, false, "", 0.0f, false, "whammy"},
	    {"MakeDeadWhammy", 0, 0, true, "m_dead", 3.1f, false, "dead"},
	};
	for (const SCase& c : cases)
	{
		CWhammyWorld world;
		world.SetGlobalNamed(0x392E3940, std::to_string(c.unlit));
		world.SetGlobal("player1_status", "{player = 1 star_power_used = " + std::to_string(c.starPowerUsed) + "}");
		const uint32_t bar = world.MakeBar(3, 0.25f);
		const std::string label = std::string(c.function) + " used " + std::to_string(c.starPowerUsed);
		EXPECT_EQ(world.Call(c.function, "name = " + Hex(bar) + " player = 1").result, c.result) << label;
		const auto& element = world.elements.elements[bar];
		EXPECT_EQ(element.material, *c.material != 0 ? Name(c.material) : 0u) << label;
		EXPECT_EQ(element.zPriority, c.z) << label;
		EXPECT_EQ(element.materialProps.contains(kLitKey), c.lit) << label;
		if (c.result)
		{
			EXPECT_EQ(element.materialProps.at(0xE37030E5), 1.0f) << label << ": the player's number";
		}
		EXPECT_EQ(world.movers.FindMover(bar)->type, Name(c.state)) << label;
	}
	CWhammyWorld world;
	EXPECT_FALSE(world.Call("MakeDeadWhammy", "name = no_such_bar player = 1").result);
	EXPECT_FALSE(world.Call("MakeDeadWhammy", "player = 1").result);
}

// The wave shifts by the samples entered per call within the part the note's remaining length covers, and rests at
// 1.0 beyond it. A travel lasts 2 s, so 500 ms of an 8-sample wave covers 2 samples, plus 2.
TEST(WhammyWave, SetNewWhammyValueShiftsTheVisiblePartAndFlattensTheRest)
{
	struct SCase
	{
		const char* label;
		const char* samplesPerCall;
		float lengthMs;
		const char* travel;
		std::vector<float> wave;
	};
	const std::vector<SCase> cases = {
	    {"one sample", "1", 500.0f, "2048.0", {3, 5, 6, 7, 1, 1, 1, 1}},
	    {"none: the first sample stays", "0", 500.0f, "2048.0", {5, 6, 7, 8, 1, 1, 1, 1}},
	    {"at least as many as entered", "2", 0.0f, "2048.0", {3, 3, 1, 1, 1, 1, 1, 1}},
	    {"more than the wave holds", "20", 500.0f, "2048.0", {3, 3, 3, 3, 3, 3, 3, 3}},
	    {"a travel time of 0 covers it all", "1", 500.0f, "0.0", {3, 5, 6, 7, 8, 9, 10, 11}},
	};
	for (const SCase& c : cases)
	{
		CWhammyWorld world;
		world.SetGlobalNamed(kGemTravelTime, c.travel);
		world.movers.LoadGemConstants();
		world.SetGlobalNamed(kSamplesPerCall, c.samplesPerCall);
		world.SetGlobalNamed(kWave1, "[5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0]");
		EXPECT_TRUE(
		    world
		        .Call("SetNewWhammyValue", "player_status = player1_status player = 1 value = 3.0 #0xC46283AE = " +
		                                       std::to_string(c.lengthMs))
		        .result)
		    << c.label;
		EXPECT_EQ(world.Wave(), c.wave) << c.label;
	}
	CWhammyWorld world;
	world.SetGlobalNamed(kWave1, "[5.0 6.0]");
	EXPECT_FALSE(world.Call("SetNewWhammyValue", "player = 1").result) << "no value";
	EXPECT_FALSE(world.Call("SetAllWhammyValues", "player = 1").result) << "no value";
	EXPECT_TRUE(world.Call("SetAllWhammyValues", "player = 1 value = 1.5").result);
	EXPECT_EQ(world.Wave(), (std::vector<float>{1.5f, 1.5f}));
}

// The bar spans from the head's height to the tail's by the wave's integral; it runs out when head and tail lie
// further apart than the wave, unless it is held (then 1,024 samples).
TEST(WhammyWave, UpdateWhammyBarPropsPlacesTheBarByTheWavesIntegral)
{
	CWhammyWorld world;
	world.SetGlobal("bar_wave", "[0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1]");
	world.elements.Add(Name("bar"));
	world.elements.Add(Name("bar_box"));
	const auto update = [&](float head, float tail)
	{
		return world
		    .Call("UpdateWhammyBarProps", std::to_string(head / 1024.0f) +
		                                      " #0x6EE32EE3 = " + std::to_string(tail / 1024.0f) +
		                                      " start_pos = (0.0, 0.0) #0x46279545 = (100.0, 200.0) "
		                                      "start_scale = (1.0, 1.0) #0xEB2F99A6 = (3.0, 3.0) name = bar "
		                                      "#0x404C3AC4 = bar_box #0x7CF83434 = bar_wave")
		    .result;
	};
	// Half-way samples: the wave is flat there, so the six decimals of the source do not matter.
	ASSERT_TRUE(update(4.5f, 2.4f));
	const auto& bar = world.elements.elements[Name("bar")];
	EXPECT_NEAR(bar.x, 40.0f, 1e-3f);
	EXPECT_NEAR(bar.y, 80.0f, 1e-3f);
	EXPECT_NEAR(bar.scaleX, 1.8f, 1e-4f);
	// (80 - 40) / the base height 10, times the y scale at the head.
	EXPECT_NEAR(bar.scaleY, 4.0f * 1.8f, 1e-3f);

	world.elements.elements[Name("bar")].tags[Name("holding")] = 1;
	EXPECT_TRUE(update(12.5f, 1.5f)) << "held: 11 samples apart is within 1,024";
	EXPECT_TRUE(world.elements.Exists(Name("bar_box")));
	world.elements.elements[Name("bar")].tags[Name("holding")] = 0;
	EXPECT_FALSE(update(12.5f, 1.5f));
	EXPECT_FALSE(world.elements.Exists(Name("bar_box"))) << "run out: destroyed";

	// A head far beyond any index, held, is clamped to the wave's last sample rather than overflowing.
	world.elements.elements[Name("bar")].tags[Name("holding")] = 1;
	EXPECT_TRUE(update(1.0e9f, 1.0e9f - 4.0f));
	EXPECT_NEAR(world.elements.elements[Name("bar")].y, 200.0f * 0.8f, 1e-2f) << "the whole wave, 8 x 0.1";
}

// The whammy from the pad (its right stick X, byte 0, as the controller state reads it) entered into the wave each
// frame of a hold changes the held bar's shape: pressed all the way, the bar stretches further.
TEST(WhammyWave, PadWhammyReachesTheBarsShape)
{
	struct SFrame
	{
		uint8_t stickByte;
		float stretch; // the bar's y scale after four frames
	};
	const auto barAfter = [](uint8_t stickByte)
	{
		CWhammyWorld world;
		world.SetGlobalNamed(kSamplesPerCall, "1");
		world.SetGlobalNamed(kWave1, "[1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0]");
		class CClock final : public Inp::IInputClock
		{
		public:
			uint32_t GameTimeMs() override { return 0; }
			uint64_t RealTimeMs() override { return 0; }
		} clock;
		Inp::CControllerState state(clock);
		Inp::PadState pad;
		pad.analogue[0] = stickByte;
		for (int frame = 0; frame < 4; ++frame)
		{
			state.Update(&pad);
			// Our scripts' whammy: 1.0 at rest to 2.0 pressed all the way.
			const float value = 1.5f + 0.5f * state.GetSticks()[Inp::CControllerState::kRightX];
			EXPECT_TRUE(world
			                .Call("SetNewWhammyValue", "player_status = player1_status player = 1 #0xC46283AE = "
			                                           "2000.0 value = " +
			                                               std::to_string(value))
			                .result);
		}
		world.elements.Add(Name("bar"));
		world.Call("UpdateWhammyBarProps", std::to_string(6.5f / 1024.0f) +
		                                       " #0x6EE32EE3 = " + std::to_string(6.5f / 1024.0f) +
		                                       " start_pos = (0.0, 0.0) #0x46279545 = (0.0, 10.0) "
		                                       "start_scale = 1.0 #0xEB2F99A6 = 1.0 name = bar "
		                                       "#0x7CF83434 = " +
		                                       Hex(kWave1));
		return world.elements.elements[Name("bar")].scaleY;
	};
	// At rest the bar spans the 6 samples at 1.0 each: 60 units, scale 6; pressed, its newest 4 samples are 2.0.
	EXPECT_NEAR(barAfter(0), 6.0f, 1e-3f);
	EXPECT_NEAR(barAfter(255), 10.0f, 1e-3f);
}

// Two hit effects of one name in one frame get different ids; a star hit has its own look and particle offset. The
// effect's particle system sits 20 above the hit under the player's gem container.
TEST(NoteEffects, NoteFXTwiceWithOneNameMakesTwoEffects)
{
	CWhammyWorld world;
	world.elements.Add(Name("gem_containerp1"));
	world.SetGlobal("hit_particle_params", "{z_priority = 5.0 emit_rate = 0.05 start_color = [255 128 0 255]}");
	const auto first = world.Call("NoteFX", "star = 0 player = 1 name = hit pos = (100.0, 700.0)");
	const auto second = world.Call("NoteFX", "star = 1 player = 1 name = hit pos = (100.0, 700.0)");
	ASSERT_TRUE(first.result);
	ASSERT_TRUE(second.result);
	uint32_t firstId = 0, secondId = 0, firstParticles = 0, secondParticles = 0, parent = 0;
	first.locals.GetChecksum(Name("fx_id"), &firstId);
	second.locals.GetChecksum(Name("fx_id"), &secondId);
	first.locals.GetChecksum(Name("particle_id"), &firstParticles);
	second.locals.GetChecksum(Name("particle_id"), &secondParticles);
	second.locals.GetChecksum(0x43DE08BD, &parent);
	EXPECT_NE(firstId, secondId);
	EXPECT_EQ(firstParticles, firstId + 0x800);
	EXPECT_EQ(secondParticles, secondId + 0x400);
	EXPECT_EQ(parent, Name("gem_containerp1"));
	EXPECT_EQ(world.elements.elements[firstId].material, 0xB8F8A001u);
	EXPECT_EQ(world.elements.elements[secondId].material, 0x07D634F2u);
	EXPECT_EQ(world.elements.elements[secondId].y, 700.0f);
	EXPECT_EQ(world.elements.elements[secondId].justY, 1.0f);

	const auto systems = world.bars.Particles().Systems();
	ASSERT_EQ(systems.size(), 2u);
	EXPECT_EQ(systems[0].y, 680.0f);
	EXPECT_EQ(systems[0].parent, Name("gem_containerp1"));
	EXPECT_EQ(systems[0].params.emitRate, 0.05f);
	EXPECT_EQ(systems[0].params.startColour[1], 128);

	EXPECT_TRUE(world.Call("Destroy2DParticleSystem", "id = " + Hex(firstParticles)).result);
	EXPECT_FALSE(world.Call("Destroy2DParticleSystem", "id = " + Hex(firstParticles)).result);
	EXPECT_TRUE(world.Call("Destroy2DParticleSystem", "id = all").result);
	EXPECT_EQ(world.bars.Particles().Count(), 0);
}

// With 80 systems in use a hit effect keeps its sprite but has no particles.
TEST(NoteEffects, FullParticleTableKeepsTheSprite)
{
	CWhammyWorld world;
	world.elements.Add(Name("gem_containerp1"));
	for (int k = 0; k < Game::kMax2DParticleSystems; ++k)
		ASSERT_TRUE(world.Call("NoteFX", "player = 1 name = hit pos = (0.0, 0.0)").result);
	const auto extra = world.Call("NoteFX", "player = 1 name = extra pos = (0.0, 0.0)");
	uint32_t id = 0;
	extra.locals.GetChecksum(Name("fx_id"), &id);
	EXPECT_TRUE(world.elements.Exists(id));
	EXPECT_EQ(world.bars.Particles().Count(), Game::kMax2DParticleSystems);
}

// A held note's sustained frets glow at the strike line (the fret layout's left-handed place when the status says
// so) and stop when the hold ends; WhammyFXOffAll clears every fret.
TEST(NoteEffects, WhammyEffectsFollowTheSustainedFretsOfTheHold)
{
	CWhammyWorld world;
	world.elements.Add(Name("gem_containerp1"));
	world.SetGlobalNamed(0x9766DE59, "{green = {#0xE7B824CE = (10.0, 700.0) #0x82030150 = (90.0, 700.0)} "
	                                 "red = {#0xE7B824CE = (20.0, 700.0)}}");
	// Green and red sustained, yellow not.
	world.SetGlobal("notes", "[[1000 300 200 0 0 0 0 0]]");
	world.SetGlobal("player1_status", "{player = 1 lefthanded_button_ups = 1}");
	const char* args = "song = notes array_entry = 0 player_status = player1_status pattern = 69888";
	ASSERT_TRUE(world.Call("WhammyFXOn", args).result);
	const uint32_t greenSprite = 0x722C77EC;
	const uint32_t redSprite = 0x68C11677;
	ASSERT_TRUE(world.elements.Exists(greenSprite));
	EXPECT_EQ(world.elements.elements[greenSprite].x, 90.0f) << "left-handed";
	EXPECT_EQ(world.elements.elements[greenSprite].material, 0x22C32BF2u);
	EXPECT_TRUE(world.elements.Exists(redSprite));
	EXPECT_FALSE(world.elements.Exists(0x6494F996)) << "yellow has no sustain";
	EXPECT_EQ(world.bars.Particles().Count(), 2);
	// On again: the old effects are replaced, not doubled.
	world.Call("WhammyFXOn", args);
	EXPECT_EQ(world.bars.Particles().Count(), 2);

	ASSERT_TRUE(world.Call("WhammyFXOff", args).result);
	EXPECT_FALSE(world.elements.Exists(greenSprite));
	EXPECT_EQ(world.bars.Particles().Count(), 0) << "stopped with no particles alive: gone";

	world.Call("WhammyFXOn", args);
	ASSERT_TRUE(world.Call("WhammyFXOffAll", "player_status = player1_status").result);
	EXPECT_FALSE(world.elements.Exists(redSprite));
	EXPECT_EQ(world.bars.Particles().Count(), 0);
}

} // namespace WhammyBarsTests
