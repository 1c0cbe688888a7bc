#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../fake_gem_elements.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/highway/gem_mover.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/note_hold.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/song_arrays.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"

namespace GemMoverTests
{

using ScriptTest::Name;

constexpr uint32_t kCurveA = 0x1BF47D6B;
constexpr uint32_t kCurveB = 0x472D71B8;
constexpr uint32_t kGemTravelTime = 0x763CF0A8;

// A straight curve of 1,024 samples (value = u / 1024 between samples) and a travel of 2 seconds at speed 1.
class CHighwayWorld : public GameTest::CSongWorld
{
public:
	CHighwayWorld()
	{
		std::string samples = "[";
		for (int k = 0; k < 1024; ++k)
			samples += std::to_string(k) + ".0 ";
		samples += "]";
		SetGlobalNamed(kCurveA, samples);
		SetGlobalNamed(kCurveB, samples);
		SetGlobalNamed(kGemTravelTime, "2048.0");
		SetGlobal("whammy_cutoff", "768.0");
		SetGlobal("highway_status", "{highway_speed = 1024.0}");
		AddRows(Game::CGemMovers::Rows(), movers);
	}

	GemTest::CFakeElements elements;
	GemTest::CFakeClock clock;
	Game::CGemMovers movers{{.game = game, .elements = elements, .clock = clock}};

	// Where the element stands after an update at `seconds`.
	const GemTest::CFakeElements::SElement& At(uint32_t id, double seconds)
	{
		clock.seconds = seconds;
		movers.Update();
		return elements.elements[id];
	}
};

// The curve samples are 0..1023 and the travel time 2048 at speed 1024, so a travel lasts 2 s and the value runs
// 0..1023 along it: positions are laid out over 0..1024 to keep the expected numbers exact.
TEST(GemMovers, GemMovesAlongTheCurveThenLeavesAfterElevenWrappedFrames)
{
	CHighwayWorld world;
	const uint32_t gem = Name("gem_one");
	world.elements.Add(gem);
	ASSERT_TRUE(world
	                .Call("CreateGemMover", "name = gem_one start_pos = (0.0, 0.0) end_pos = (10.0, 1.0) "
	                                        "start_scale = 1.0 end_scale = 3.0 type = gem player = 1 "
	                                        "player_status = highway_status")
	                .result);
	EXPECT_EQ(world.elements.elements[gem].y, 0.0f);
	EXPECT_EQ(world.elements.elements[gem].scaleX, 1.0f);

	struct SCase
	{
		double seconds;
		float x, y, scale;
	};
	// value(u) = u for u = 1024 x seconds / 2.
	const SCase cases[] = {
	    {0.5, 2560.0f, 256.0f, 1.0f + 2.0f * 256.0f},
	    {1.0, 5120.0f, 512.0f, 1.0f + 2.0f * 512.0f},
	    {1.5, 7680.0f, 768.0f, 1.0f + 2.0f * 768.0f},
	};
	for (const SCase& c : cases)
	{
		const auto& placed = world.At(gem, c.seconds);
		EXPECT_EQ(placed.x, c.x) << c.seconds;
		EXPECT_EQ(placed.y, c.y) << c.seconds;
		EXPECT_EQ(placed.scaleX, c.scale) << c.seconds;
		EXPECT_FALSE(placed.forcedPos);
	}
	// At 2 s the sample index wraps to 0: the value falls behind and the gem stays where it was for ten frames of
	// song.
	for (int frame = 0; frame < 10; ++frame)
	{
		EXPECT_EQ(world.At(gem, 2.0 + 0.001 * frame).y, 768.0f) << frame;
		EXPECT_EQ(world.movers.Count(), 1);
	}
	world.clock.seconds = 2.01;
	world.movers.Update();
	EXPECT_EQ(world.movers.Count(), 0);
	EXPECT_EQ(world.elements.destroyed, std::vector<uint32_t>{gem});
}

// While the game is paused the song clock stands still and the movers are still updated every frame. A beat line
// that has just passed the end of the highway (still in the curve's last sample, or already wrapped) stands where
// it is through the pause however long it lasts, and leaves after its ten more frames of song once the song goes on.
TEST(GemMovers, APausedSongsFramesLeaveAPassedBeatLineStanding)
{
	struct SCase
	{
		const char* label;
		double pausedAt; // the song time the pause freezes; the line travels 0..2 s
	};
	const SCase cases[] = {
	    {"in the curve's last sample", 1.999},
	    {"just past the end", 2.03},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		CHighwayWorld world;
		const uint32_t line = Name("fret_1_thick_p1");
		world.elements.Add(line);
		world.clock.seconds = 0.0;
		ASSERT_TRUE(world.movers.CreateGemMoverEntry(
		    {.element = line, .endY = 1.0f, .type = Game::kGemMoverFretbar, .speed = 1024.0f}));
		for (int frame = 1; frame <= 19; ++frame)
			world.At(line, frame * 0.1);
		const float placed = world.elements.elements[line].y;
		EXPECT_FLOAT_EQ(placed, 972.8f);

		// The frame the pause begins on is the last one of song: the line has passed the end there (one frame).
		world.At(line, c.pausedAt);
		for (int frame = 0; frame < 120; ++frame)
			world.At(line, c.pausedAt);
		EXPECT_EQ(world.movers.Count(), 1);
		EXPECT_TRUE(world.elements.destroyed.empty());
		EXPECT_EQ(world.elements.elements[line].y, placed);

		// The song goes on: nine more frames keep it, the tenth takes it off.
		for (int frame = 1; frame <= 9; ++frame)
			world.At(line, c.pausedAt + frame * 0.01);
		EXPECT_EQ(world.movers.Count(), 1);
		world.At(line, c.pausedAt + 0.1);
		EXPECT_EQ(world.movers.Count(), 0);
		EXPECT_EQ(world.elements.destroyed, std::vector<uint32_t>{line});
	}
}

TEST(GemMovers, OffsetPlacesAtOnceAndAFutureStartWaits)
{
	CHighwayWorld world;
	world.elements.Add(1);
	world.elements.Add(2);
	world.clock.seconds = 10.0;
	// Half a second already travelled: placed a quarter of the way.
	EXPECT_TRUE(world.movers.CreateGemMoverEntry({.element = 1,
	                                              .endX = 0.0f,
	                                              .endY = 1.0f,
	                                              .startScale = 1.0f,
	                                              .endScale = 1.0f,
	                                              .offsetSeconds = 0.5f,
	                                              .type = Game::kGemMoverGem,
	                                              .speed = 1024.0f}));
	EXPECT_EQ(world.elements.elements[1].y, 256.0f);
	// A start a second ahead: the mover is kept but its element is left where it is until the start.
	world.elements.elements[2].y = -5.0f;
	EXPECT_FALSE(world.movers.CreateGemMoverEntry(
	    {.element = 2, .endY = 1.0f, .offsetSeconds = -1.0f, .type = Game::kGemMoverGem, .speed = 1024.0f}));
	EXPECT_EQ(world.movers.Count(), 2);
	EXPECT_EQ(world.At(2, 10.5).y, -5.0f);
	EXPECT_EQ(world.At(2, 11.5).y, 256.0f);
}

// A travel time of 0 (no highway globals) gives no progress to place by: the gem stays where it is.
TEST(GemMovers, WithoutATravelTimeNothingIsPlaced)
{
	CHighwayWorld world;
	world.SetGlobalNamed(kGemTravelTime, "0.0");
	world.elements.Add(1).y = -3.0f;
	EXPECT_FALSE(world.movers.CreateGemMoverEntry(
	    {.element = 1, .endY = 1.0f, .offsetSeconds = 0.5f, .type = Game::kGemMoverGem, .speed = 1024.0f}));
	EXPECT_EQ(world.At(1, 3.0).y, -3.0f);
	EXPECT_EQ(world.movers.Count(), 1);
}

// CalculateGemTime: the samples before the progress's index summed, plus the step to the next one in part.
TEST(GemMovers, CalculateGemTimeSumsTheSamplesBeforeTheProgress)
{
	CHighwayWorld world;
	world.SetGlobal("gem_samples", "[1.0 2.0 3.0 4.0]");
	struct SCase
	{
		float progress; // in travels: 1/1024 per sample
		bool samples;
		float sum;
	};
	const SCase cases[] = {
	    // u = 2.5: samples 0 and 1 (1 + 2), then (4 - 3) x 0.5.
	    {2.5f / 1024.0f, true, 3.5f},
	    // u = 5 wraps to index 1 of 4: sample 0, no part.
	    {5.0f / 1024.0f, true, 1.0f},
	    {0.5f, false, 0.0f},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct params;
		params.AddFloat(0, c.progress);
		if (c.samples)
			params.AddArray(0x7CF83434, Script::GetArray(Name("gem_samples")));
		const auto call = world.CallWith("CalculateGemTime", &params);
		EXPECT_TRUE(call.result) << c.progress;
		float sum = -1.0f;
		EXPECT_TRUE(call.locals.GetFloat(0x5BC938A6, &sum)) << c.progress;
		EXPECT_EQ(sum, c.sum) << c.progress;
	}
}

TEST(GemMovers, SustainBarStretchesHeadPinnedWhileHeldTailClampedThenGoes)
{
	CHighwayWorld world;
	const uint32_t box = Name("bar_box");
	const uint32_t bar = Name("bar");
	world.elements.Add(box);
	world.elements.Add(bar).height = 16.0f;
	// A bar a quarter of a travel long.
	ASSERT_TRUE(world
	                .Call("CreateGemMover", "name = bar start_pos = (0.0, 0.0) end_pos = (0.0, 1.0) "
	                                        "start_scale = 1.0 end_scale = 1.0 type = whammy player = 1 "
	                                        "player_status = highway_status container = bar_box length = 0.25")
	                .result);
	EXPECT_EQ(world.elements.elements[bar].scaleX, 0.0f); // a bar starts with no size

	struct SCase
	{
		double seconds;
		bool holding;
		float head;   // y of the head
		float height; // head - tail in y
	};
	const SCase cases[] = {
	    // The head at 256, the tail at the start: the bar grows.
	    {0.5, false, 256.0f, 256.0f},
	    // Head 512, tail 256.
	    {1.0, false, 512.0f, 256.0f},
	    // Held: the head stays at the cutoff sample 768 while the tail runs on (tail at 1.75 s: 640).
	    {1.75, true, 768.0f, 128.0f},
	    {2.0, true, 768.0f, 0.0f},
	    // Let go: head and tail run on together.
	    {2.25, false, 896.0f, 0.0f},
	    // Both at sample 1024: clamped to the last sample, not wrapped to the first or read past the end.
	    {2.5, false, 1023.0f, 0.0f},
	};
	for (const SCase& c : cases)
	{
		world.elements.elements[bar].tags[Name("holding")] = c.holding ? 1 : 0;
		const auto& placed = world.At(bar, c.seconds);
		EXPECT_EQ(placed.y, c.head) << c.seconds;
		EXPECT_TRUE(placed.forcedPos);
		EXPECT_FLOAT_EQ(placed.scaleX, 0.6f);
		EXPECT_FLOAT_EQ(placed.scaleY, c.height / 16.0f) << c.seconds;
	}
	// The tail past N samples: the container goes with the mover.
	world.At(bar, 2.51);
	EXPECT_EQ(world.movers.Count(), 0);
	EXPECT_EQ(world.elements.destroyed, std::vector<uint32_t>{box});

	// A bar never held, seen with its head past the end and its tail behind; a rotated bar's height is measured
	// along its slant.
	world.elements.Add(box);
	world.elements.Add(bar).height = 16.0f;
	world.elements.elements[bar].rotation = 1.0471975512f; // 60 degrees: cos 0.5
	world.clock.seconds = 0.0;
	world.movers.CreateGemMoverEntry({.element = bar,
	                                  .endY = 1.0f,
	                                  .hasTail = true,
	                                  .container = box,
	                                  .tailLength = 0.25f,
	                                  .type = Game::kGemMoverWhammy,
	                                  .speed = 1024.0f});
	const auto& late = world.At(bar, 2.25);
	EXPECT_EQ(late.y, 1023.0f);
	EXPECT_NEAR(late.scaleY, (1023.0f - 896.0f) / 16.0f / 0.5f, 1e-3f);
}

TEST(GemMovers, RemovalMovesTheLastIntoTheHoleAndTheUpdateVisitsItAgain)
{
	CHighwayWorld world;
	const auto id = [](int n) { return Name(("g" + std::to_string(n)).c_str()); };
	const auto box = [](int n) { return Name(("box" + std::to_string(n)).c_str()); };
	for (int n = 1; n <= 5; ++n)
	{
		world.elements.Add(id(n));
		world.elements.Add(box(n));
		// Bars 3 and 5 are long past their end; the others have just started.
		const bool gone = n == 3 || n == 5;
		world.movers.CreateGemMoverEntry({.element = id(n),
		                                  .offsetSeconds = gone ? 10.0f : 0.0f,
		                                  .hasTail = true,
		                                  .container = box(n),
		                                  .type = Game::kGemMoverWhammy,
		                                  .speed = 1024.0f});
	}
	world.movers.Update();
	// Slot 2 (bar 3) took bar 5, which the same pass removed as well.
	ASSERT_EQ(world.movers.Count(), 3);
	EXPECT_EQ(world.elements.destroyed, (std::vector<uint32_t>{box(3), box(5)}));
	std::vector<uint32_t> left;
	for (const Game::SGemMover& mover : world.movers.Movers())
		left.push_back(mover.element);
	EXPECT_EQ(left, (std::vector<uint32_t>{id(1), id(2), id(4)}));

	// DestroyGem: the container named goes, the gem's own mover is removed; a gem without a mover is refused.
	EXPECT_TRUE(world.Call("DestroyGem", "name = g1 container = box2").result);
	EXPECT_TRUE(world.elements.Exists(id(1)));
	EXPECT_FALSE(world.elements.Exists(box(2)));
	EXPECT_EQ(world.movers.Movers()[0].element, id(4));
	EXPECT_TRUE(world.Call("DestroyGem", "name = g4").result);
	EXPECT_FALSE(world.elements.Exists(id(4)));
	EXPECT_FALSE(world.Call("DestroyGem", "name = g4").result);
	EXPECT_FALSE(world.Call("DestroyGem", "").result);
	EXPECT_FALSE(world.Call("CreateGemMover", "start_pos = (0.0, 0.0)").result);

	// The scripts count players from 1, the movers from 0; no player is player 1.
	const struct
	{
		const char* player;
		int32_t mover;
	} players[] = {{"player = 1", 0}, {"player = 2", 1}, {"", 0}};
	for (const auto& p : players)
	{
		ASSERT_TRUE(world.Call("CreateGemMover", std::string("name = counted type = gem ") + p.player).result);
		const Game::SGemMover* mover = world.movers.FindMover(Name("counted"));
		ASSERT_NE(mover, nullptr) << p.player;
		EXPECT_EQ(mover->player, p.mover) << p.player;
		world.movers.RemoveMoverOf(Name("counted"));
	}
}

TEST(GemMovers, TheTableHoldsAThousandAndTwentyFourAndRefusesTheNextWithALine)
{
	CHighwayWorld world;
	LogTest::CLogCapture log;
	for (uint32_t id = 0; id < Game::kMaxGemMovers; ++id)
		world.movers.CreateGemMoverEntry({.element = id + 1, .type = Game::kGemMoverGem, .speed = 1024.0f});
	ASSERT_EQ(world.movers.Count(), 1024);
	EXPECT_FALSE(world.movers.CreateGemMoverEntry({.element = 5000, .type = Game::kGemMoverGem, .speed = 1024.0f}));
	EXPECT_FALSE(world.movers.CreateGemMoverEntry({.element = 5001, .type = Game::kGemMoverGem, .speed = 1024.0f}));
	EXPECT_EQ(world.movers.Count(), 1024);
	EXPECT_FALSE(world.movers.HasMover(5000));
	EXPECT_EQ(log.Lines().size(), 1u);
	EXPECT_TRUE(log.Contains("gem movers: the table of 1024 is full")) << log.Text();
}

// A beat line on the middle fret's path, from button_models and the fretbar globals.
TEST(GemMovers, FretbarIsMadeOnThePlayersHighwayAndMovesWithItsScales)
{
	CHighwayWorld world;
	world.SetGlobal("button_models",
	                "{yellow = {start_pos = (100.0, 0.0) end_pos = (100.0, 1.0)} green = {} red = {} blue = {} "
	                "orange = {}}");
	world.SetGlobal("fretbar_start_scale", "0.5");
	world.SetGlobal("fretbar_end_scale", "2.5");
	world.SetGlobalNamed(0x8E23AC7B, "0.0");
	ASSERT_TRUE(world.Call("SetGemConstants", "").result);
	world.clock.seconds = 1.0;
	// The beat was 500 ms ago: the line starts a quarter of a travel along.
	ASSERT_TRUE(world
	                .Call("Create2DFretbar", "player_status = highway_status player = 1 fretbar_scale = thick "
	                                         "marker = 1000 time = 1500.0 array_entry = 12")
	                .result);
	const uint32_t id = Game::GemElementId("fret", 12, "thick", 1);
	ASSERT_TRUE(world.elements.Exists(id));
	const auto& line = world.elements.elements[id];
	EXPECT_EQ(line.parent, 0xAA68504Cu);
	EXPECT_EQ(line.material, 0x82ADD9D0u);
	EXPECT_EQ(line.zPriority, 1.0f);
	EXPECT_EQ(line.justY, 1.0f);
	EXPECT_EQ(line.materialProps.at(0xE37030E5), 1.0f);
	EXPECT_EQ(line.y, 256.0f);
	EXPECT_EQ(line.scaleX, 0.5f + 2.0f * 256.0f);
	EXPECT_EQ(world.movers.Movers()[0].type, Game::kGemMoverFretbar);
	EXPECT_EQ(world.At(id, 1.5).y, 512.0f);
	EXPECT_EQ(world.elements.elements[id].x, 100.0f);
	// The lock of the highway is lifted while the line is made.
	EXPECT_EQ(world.elements.locks, (std::vector<std::pair<uint32_t, bool>>{{0x56A1EAE3, false}, {0x56A1EAE3, true}}));
	// A missing parameter or an unknown scale makes nothing.
	EXPECT_FALSE(world
	                 .Call("Create2DFretbar", "player_status = highway_status player = 1 fretbar_scale = wide "
	                                          "marker = 1000 time = 1500.0 array_entry = 13")
	                 .result);
	EXPECT_FALSE(world.Call("Create2DFretbar", "player = 1 fretbar_scale = thin marker = 0 time = 0.0").result);
	EXPECT_EQ(world.movers.Count(), 1);
}

// A song run as the demo's highway scripts make it: each note's gems a second ahead through GemStep's create_gem, the
// beat lines a second ahead of their beats through the fretbar iterator and a create_fretbar script that calls
// Create2DFretbar, the movers updated every frame on the song timer. The gems, the whammy bar of the sustained chord
// and the beat lines come and go: the table is empty again once the last has left the highway.
TEST(GemMovers, ASongRunMakesGemsAndBeatLinesOnTheHighwayAndRetiresThemAll)
{
	CHighwayWorld world;
	world.AddRows(Game::PlayerInputScriptFunctionRows());
	world.AddRows(Game::ScoreScriptFunctionRows());
	Game::CGemMovers& movers = world.movers;
	world.SetGlobal("button_models", "{green = {start_pos = (0.0, 0.0) end_pos = (0.0, 1.0) gem_material = gem_g} "
	                                 "red = {start_pos = (1.0, 0.0) end_pos = (1.0, 1.0)} "
	                                 "yellow = {start_pos = (0.5, 0.0) end_pos = (0.5, 1.0)} blue = {} orange = {}}");
	world.SetGlobal("gem_start_scale", "1.0");
	world.SetGlobal("gem_end_scale", "1.0");
	world.SetGlobal("fretbar_start_scale", "1.0");
	world.SetGlobal("fretbar_end_scale", "1.0");
	world.SetGlobal("fretbars", "[0 500]");
	// The beat lines' song: 4/4, a line every 500 ms, the last note (red at 2500) ending at 2600.
	world.SetGlobalNamed(Game::kGemStride, "3");
	world.SetGlobalNamed(Game::kSongList, "{tune = {name = \"tune\"}}");
	world.SetGlobal("tune_timesig", "[[0 4 4]]");
	world.SetGlobal("tune_fretbars", "[0 500 1000 1500 2000 2500 3000 3500 4000]");
	world.SetGlobal("tune_song_expert", "[1000 100 1 1500 750 3 2500 100 2]");
	world.SetGlobal("player1_status", "{player = 1 controller = 0 check_time_early = 0.1 check_time_late = 0.1 "
	                                  "scroll_time = 1.0 highway_speed = 1024.0 #0x44C57A8B = fretbars "
	                                  "current_song_fretbar_array = tune_fretbars}");
	// A green note, a sustained green-red chord (a beat and a half) and a red note.
	world.SetGlobal("input_arrayp1", "[[1000 100 0 0 0 0 0 1500] [1500 750 750 0 0 0 0 2500] "
	                                 "[2500 0 100 0 0 0 0 0]]");
	world.SetGlobalNamed(0x2BB5AAC9, "0.25"); // the sustain trim, a share of a beat
	world.SetGlobalNamed(0xB478C206, "1.0");  // the whammy-length scale
	world.Load("script create_fretbar\n Create2DFretbar <...>\nendscript\nscript zub_highway_fretbars\nendscript\n");
	ASSERT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
	movers.LoadGemConstants();
	world.callOutPlug.gemMovers = &movers;
	Script::CScript* lines = world.Spawn("zub_highway_fretbars");
	ASSERT_TRUE(world.CallOn(lines, "fretbar_iterator_CFunc_Setup", ""));
	bool linesDone = false;

	int made = 0;
	int mostGems = 0;
	int mostLines = 0;
	for (int frame = 0; frame <= 100; ++frame)
	{
		const double seconds = frame * 0.1;
		CFuncs::ResetSongTimer(seconds);
		world.clock.seconds = seconds;
		const float lead = static_cast<float>(seconds * 1000.0 + 1000.0);
		while (made < 3 && 1000.0f + 500.0f * made + (made == 2 ? 500.0f : 0.0f) <= lead)
		{
			ASSERT_TRUE(world
			                .Call("GemStep", "song = input_arrayp1 array_entry = " + std::to_string(made) +
			                                     " gem_function = create_gem player_status = player1_status "
			                                     "player = 1 player_text = 'p1' time = " +
			                                     std::to_string(lead) + " #0xA4BF357E = 'input_array'")
			                .result);
			++made;
		}
		if (!linesDone)
			linesDone = world.CallOn(lines, "fretbar_iterator_CFunc",
			                         "song_name = tune difficulty = expert fretbar_function = create_fretbar "
			                         "time_offset = 1000.0 skipleadin = 1000.0 player = 1 "
			                         "player_status = player1_status player_text = 'p1'");
		ASSERT_TRUE(world.Call("UpdateGemMovers", "").result);
		const auto table = movers.Movers();
		const int onLines = static_cast<int>(std::count_if(
		    table.begin(), table.end(), [](const auto& mover) { return mover.type == Game::kGemMoverFretbar; }));
		mostGems = std::max(mostGems, movers.Count() - onLines);
		mostLines = std::max(mostLines, onLines);
	}
	EXPECT_TRUE(world.CallOn(lines, "fretbar_iterator_CFunc_Cleanup", ""));
	EXPECT_EQ(made, 3);
	EXPECT_TRUE(linesDone);
	// The first green gem, the chord's two gems and two bars and the red gem are on the highway together.
	EXPECT_EQ(mostGems, 6);
	// A line lives a travel (2 s) and 11 wrapped frames: at 2 s the last line (3000) is made while the first (500,
	// its travel done at 1.5 s) still waits out its wrapped frames, so all six are out at once.
	EXPECT_EQ(mostLines, 6);
	EXPECT_EQ(movers.Count(), 0);
	for (const char* gem : {"green_0_gem_p1", "green_1_gem_p1", "red_1_gem_p1", "red_2_gem_p1"})
	{
		EXPECT_TRUE(std::find(world.elements.created.begin(), world.elements.created.end(), Name(gem)) !=
		            world.elements.created.end())
		    << gem;
	}
	// Line 0 had passed when the song began and the lines after 3000 (the first at or after the last note's end) are
	// dropped; the first of each bar is thick.
	std::vector<uint32_t> madeLines;
	for (uint32_t id : world.elements.created)
	{
		for (int entry = 0; entry <= 8; ++entry)
		{
			for (const char* suffix : {"thick", "medium"})
			{
				if (id == Game::GemElementId("fret", entry, suffix, 1))
					madeLines.push_back(id);
			}
		}
	}
	EXPECT_EQ(madeLines, (std::vector<uint32_t>{
	                         Game::GemElementId("fret", 1, "medium", 1), Game::GemElementId("fret", 2, "medium", 1),
	                         Game::GemElementId("fret", 3, "medium", 1), Game::GemElementId("fret", 4, "thick", 1),
	                         Game::GemElementId("fret", 5, "medium", 1), Game::GemElementId("fret", 6, "medium", 1)}));
	EXPECT_EQ(world.elements.elements.size(), 0u) << "every gem, bar and beat line left the highway";
}

// Green's materials, one name each, and the look's sizes: plain gems grow from 1 to 2, star gems half as much again.
constexpr const char* kGreenModels =
    "{green = {start_pos = (0.0, 0.0) end_pos = (0.0, 1.0) gem_material = m_gem gem_hammer_material = m_gem_h "
    "star_material = m_star star_hammer_material = m_star_h star_power_material = m_sp "
    "star_power_hammer_material = m_sp_h battle_star_material = m_battle battle_star_hammer_material = m_battle_h "
    "whammy_material = m_bar star_power_whammy_material = m_sp_bar} red = {} yellow = {} blue = {} orange = {}}";

void SetLooks(CHighwayWorld& world)
{
	world.SetGlobal("button_models", kGreenModels);
	world.SetGlobal("gem_start_scale", "1.0");
	world.SetGlobal("gem_end_scale", "2.0");
	world.SetGlobal("gem_star_scale", "1.5");
	world.SetGlobal("gem_y_just", "0.25");
	world.SetGlobal("star_y_just", "0.75");
	world.SetGlobal("stars", "[[900 700 2]]");
}

TEST(GemLooks, MaterialTypeAndSizeFollowStarPowerTheStarPhraseBattlesAndHammerOns)
{
	struct SCase
	{
		int used;
		const char* mode;
		int hammer;
		int noteMs; // 1000 lies in the star phrase, 2000 does not
		const char* material;
		uint32_t type;
		float startScale;
		float yJust;
	};
	const uint32_t gem = Game::kGemMoverGem;
	const uint32_t star = Game::kGemMoverStar;
	const SCase cases[] = {
	    {0, "p1_quickplay", 0, 2000, "m_gem", gem, 1.0f, 0.25f},
	    {0, "p1_quickplay", 1, 2000, "m_gem_h", gem, 1.0f, 0.25f},
	    {0, "p1_quickplay", 0, 1000, "m_star", star, 1.5f, 0.75f},
	    {0, "p1_quickplay", 1, 1000, "m_star_h", star, 1.5f, 0.75f},
	    {0, "p2_battle", 0, 1000, "m_battle", star, 1.5f, 0.75f},
	    {0, "p2_battle", 1, 1000, "m_battle_h", star, 1.5f, 0.75f},
	    // Star power deployed: its material and the plain sizes, yet a star note still moves as a star gem.
	    {1, "p1_quickplay", 1, 1000, "m_sp_h", star, 1.0f, 0.25f},
	    {1, "p1_quickplay", 0, 2000, "m_sp", gem, 1.0f, 0.25f},
	};
	for (const SCase& c : cases)
	{
		CHighwayWorld world;
		SetLooks(world);
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("player1_status",
		                "{player = 1 highway_speed = 1024.0 star_power_used = " + std::to_string(c.used) +
		                    " current_song_star_array = stars current_star_array_entry = 0}");
		world.SetGlobal("input_arrayp1", "[[500 100 0 0 0 0 0 0] [" + std::to_string(c.noteMs) + " 100 0 0 0 0 " +
		                                     std::to_string(c.hammer) + " 3000]]");
		world.movers.LoadGemConstants();
		world.clock.seconds = c.noteMs / 1000.0 - 1.0;
		world.movers.Create2DGemElements(Script::GetStructure(Name("player1_status")), 0, Name("green"), c.noteMs,
		                                 static_cast<float>(c.noteMs), 1, 0, Script::GetArray(Name("input_arrayp1")));
		const std::string label = std::string(c.material) + " " + c.mode;
		const auto& made = world.elements.elements[Game::GemElementId("green", 1, "gem", 1)];
		EXPECT_EQ(made.material, Name(c.material)) << label;
		EXPECT_EQ(made.parent, Name("gem_containerp1")) << label;
		EXPECT_EQ(made.justY, c.yJust) << label;
		EXPECT_EQ(made.scaleX, c.startScale) << label;
		EXPECT_EQ(made.tags.at(Name("hammer_on")), c.hammer) << label;
		EXPECT_EQ(made.tags.contains(Name("star")), c.type == star) << label;
		ASSERT_EQ(world.movers.Count(), 1) << label;
		EXPECT_EQ(world.movers.Movers()[0].type, c.type) << label;
		EXPECT_EQ(world.movers.Movers()[0].endScale, 2.0f * c.startScale) << label;
	}
}

// Gem events restyle the movers' elements by mover type; other players' movers are left alone.
TEST(GemLooks, GemEventsRestyleByMoverType)
{
	CHighwayWorld world;
	SetLooks(world);
	world.movers.LoadGemConstants();
	const uint32_t green = Name("green");
	const auto make = [&](const char* name, uint32_t type, int player, int hammer)
	{
		world.elements.Add(Name(name)).tags[Name("hammer_on")] = hammer;
		world.movers.CreateGemMoverEntry({.element = Name(name),
		                                  .endY = 1.0f,
		                                  .startScale = 1.0f,
		                                  .endScale = 2.0f,
		                                  .type = type,
		                                  .player = player,
		                                  .colour = green,
		                                  .speed = 1024.0f});
	};
	make("plain", Game::kGemMoverGem, 0, 1);
	make("starred", Game::kGemMoverStar, 0, 0);
	make("other", Game::kGemMoverGem, 1, 0);
	world.elements.elements[Name("starred")].tags[Name("star")] = 2;
	world.elements.elements[Name("starred")].tags[Name("last")] = 0;
	world.elements.elements[Name("starred")].tags[Name("time")] = 1000;
	const auto material = [&](const char* name) { return world.elements.elements[Name(name)].material; };

	EXPECT_TRUE(world.movers.LaunchGemEvent(Name("star_power_on"), true, 0));
	EXPECT_EQ(material("plain"), Name("m_sp_h"));
	EXPECT_EQ(material("starred"), Name("m_sp"));
	EXPECT_EQ(world.elements.elements[Name("starred")].justY, 0.25f);
	EXPECT_EQ(material("other"), 0u) << "player 2's gem";

	world.movers.LaunchGemEvent(Name("star_power_off"), true, 0);
	EXPECT_EQ(material("plain"), Name("m_gem_h"));
	EXPECT_EQ(material("starred"), Name("m_star"));
	EXPECT_EQ(world.elements.elements[Name("starred")].justY, 0.75f);
	EXPECT_EQ(world.elements.elements[Name("starred")].scaleX, 1.5f) << "the star look's start scale, re-placed";

	// A star gem of a phrase before the player's current one becomes a plain gem; after all its phrases none is
	// current, so every earlier star gem goes plain.
	world.SetGlobal("player1_status", "{current_song_star_array = stars current_star_array_entry = 0}");
	CFuncs::SyncStarPhrases(world.game, Script::GetStructure(Name("player1_status")), 0);
	world.movers.LaunchGemEvent(Name("star_miss_note"), true, 0);
	EXPECT_EQ(world.movers.Movers()[1].type, Game::kGemMoverStar) << "the phrase at 900 ms holds its 1000 ms gem";
	CFuncs::AdvanceStarPhrase(world.game, 0);
	world.movers.LaunchGemEvent(Name("star_miss_note"), true, 0);
	EXPECT_EQ(world.movers.Movers()[1].type, Game::kGemMoverGem);
	EXPECT_EQ(material("starred"), Name("m_gem"));
	EXPECT_FALSE(world.elements.elements[Name("starred")].tags.contains(Name("star")));

	world.elements.elements[Name("plain")].alpha = 0.0f;
	world.movers.LaunchGemEvent(0x5C6FC8CD, false, 0);
	EXPECT_EQ(world.elements.elements[Name("plain")].alpha, 1.0f);

	world.movers.LaunchGemEvent(Name("kill_objects"), true, 1);
	EXPECT_EQ(world.movers.Count(), 2);
	EXPECT_FALSE(world.elements.Exists(Name("other")));
	world.movers.LaunchGemEvent(Name("kill_objects"), false, 0);
	EXPECT_EQ(world.movers.Count(), 0);
	EXPECT_TRUE(world.elements.elements.empty());
}

} // namespace GemMoverTests
