// The strike-line buttons: the first frame writes every piece and a quiet frame nothing; held frets light their
// buttons, a struck one sinks and rises back to exactly 0; left-handed play mirrors and re-lights; a broken string
// lights as pressed; SetButtonData's two forms and its refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../our_scripts.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/strike_buttons.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "input/input_manager.h"

namespace StrikeButtonsTests
{

constexpr int32_t G = 0x10000, R = 0x1000, Y = 0x100, B = 0x10, O = 0x1;
using Game::kButtonPieceIds;

uint32_t Name(const char* text) { return Crc::GenerateChecksumValue(text); }

// Every element exists; each write is counted and the last values kept.
class CFakeButtons final : public Game::IButtonElements
{
public:
	struct SElement
	{
		float z = 0.0f, x = 0.0f, y = 0.0f, scaleX = 0.0f, scaleY = 0.0f;
		uint32_t material = 0;
	};
	bool Exists(uint32_t id) override { return missing.count(id) == 0; }
	void SetZPriority(uint32_t id, float z) override { Write(id).z = z; }
	void SetPos(uint32_t id, float x, float y) override
	{
		Write(id).x = x;
		elements[id].y = y;
	}
	void SetScale(uint32_t id, float x, float y) override
	{
		Write(id).scaleX = x;
		elements[id].scaleY = y;
	}
	void SetMaterial(uint32_t id, uint32_t material) override { Write(id).material = material; }

	SElement& Write(uint32_t id)
	{
		++writes;
		return elements[id];
	}
	std::map<uint32_t, SElement> elements;
	std::map<uint32_t, bool> missing;
	int writes = 0;
};

// Player 1 on controller 0 (a pad), with a layout whose right-handed x is 100 x (fret + 1) and left-handed x
// 1100 - that; presses of 8 falling over 0.5 s at frames of 0.25 s. With `ourScripts` the players' statuses and the
// battle's scripts are ours (song.q, battle.q), player 1 on the keyboard (controller 3) with no fret held.
class CButtonWorld : public GameTest::CSongWorld
{
public:
	explicit CButtonWorld(bool ourScripts = false) : buttons(game, elements)
	{
		AddRows(Game::CStrikeButtons::Rows(), buttons);
		manager = &padManager;
		input = manager;
		Hold(0);
		SetGlobal("current_deltatime", "0.25");
		SetGlobal("disable_note_input", "0");
		if (ourScripts)
		{
			content.Add("song");
			content.Add("battle");
		}
		else
		{
			SetGlobal("player1_status", "{player = 1 controller = 0 lefthanded_button_ups = 0 broken_string_mask = 0 "
			                            "broken_string_red = 0}");
		}
		SetGlobal("button_up_pixel_arrayp1", "[0.0 0.0 0.0 0.0 0.0]");
		SetGlobalNamed(0xBDA1D29B, "8.0");
		SetGlobalNamed(0x4A285245, "0.5");
		SetGlobalNamed(0xDF3E6155, "0.5");
		SetGlobalNamed(0xA83951C3, "0.75");
		SetGlobalNamed(0x0720D051, "2.0");
		SetGlobalNamed(0x80F61688, "4.0");
		SetGlobalNamed(0x304E3DF6, "10.0");
		std::string layout = "{";
		const char* colours[] = {"green", "red", "yellow", "blue", "orange"};
		for (int k = 0; k < 5; ++k)
		{
			const int x = 100 * (k + 1);
			layout += std::string(colours[k]) + " = {#0xE7B824CE = (" + std::to_string(x) +
			          ".0, 500.0) #0x82030150 = (" + std::to_string(1100 - x) +
			          ".0, 500.0) #0x986B9971 = lit #0xB76802F1 = pressed " + "#0x0C646456 = idle} ";
		}
		SetGlobalNamed(0x9766DE59, layout + "}");
		Load("script button_host\nendscript\n");
		host = Spawn("button_host");
		EXPECT_TRUE(CallOn(host, "ButtonCheckerInit", "player_status = player1_status"));
	}
	~CButtonWorld() { CallOn(host, "ButtonCheckerCleanup", ""); }
	// Frets held on controller 0, a pad (green, red, yellow, blue, orange in bytes 14, 12, 13, 15, 10).
	void Hold(int32_t pattern)
	{
		Inp::PadState& state = manager->GetPad(0)->GetState();
		state.analogue.fill(0);
		constexpr int kBytes[5] = {14, 12, 13, 15, 10};
		constexpr int32_t kFrets[5] = {G, R, Y, B, O};
		for (int k = 0; k < 5; ++k)
			state.analogue[kBytes[k]] = (pattern & kFrets[k]) != 0 ? 255 : 0;
	}
	// One frame; the writes it made.
	int Frame()
	{
		const int before = elements.writes;
		EXPECT_TRUE(CallOn(host, "ButtonCheckerPerFrame", ""));
		return elements.writes - before;
	}
	const CFakeButtons::SElement& Piece(int piece, int fret)
	{
		return elements.elements[kButtonPieceIds[0][static_cast<size_t>(piece)][static_cast<size_t>(fret)]];
	}
	static float Offset(int fret) { return Script::GetArray("button_up_pixel_arrayp1")->GetFloat(fret); }
	static void Press(int fret, float value)
	{
		Script::GetArray("button_up_pixel_arrayp1")->SetFloat(static_cast<uint32_t>(fret), value);
	}
	static void SetStatus(const char* key, int32_t value)
	{
		Script::GetStructure("player1_status")->AddInteger(Name(key), value);
	}

	GameTest::COurScripts content{table};
	CFakeButtons elements;
	Game::CStrikeButtons buttons;
	Inp::Manager* manager = nullptr;
	Script::CScript* host = nullptr;
};

TEST(StrikeButtonsTest, FirstFrameWritesEverythingAndAQuietFrameNothing)
{
	CButtonWorld world;
	// 5 frets: A, B, C with z, position and scale, D with z and position, and D's material.
	EXPECT_EQ(world.Frame(), 5 * (3 * 3 + 2 + 1));
	EXPECT_EQ(world.Frame(), 0);
	const auto& a = world.Piece(0, 1);
	EXPECT_FLOAT_EQ(a.z, 3.9f);
	EXPECT_EQ(std::tie(a.x, a.y, a.scaleX, a.scaleY), std::make_tuple(200.0f, 500.0f, 0.5f, 0.75f));
	const auto& c = world.Piece(2, 1);
	EXPECT_FLOAT_EQ(c.z, 3.7f);
	EXPECT_EQ(std::tie(c.y, c.scaleY), std::make_tuple(490.0f, 0.5f)) << "stretch (0 + 2) / 4";
	EXPECT_EQ(world.Piece(3, 1).material, Name("idle"));

	// A missing element is skipped.
	world.elements.missing[kButtonPieceIds[0][1][0]] = true;
	world.Press(0, 8.0f);
	world.Frame();
	EXPECT_FLOAT_EQ(world.Piece(1, 0).z, 3.6f) << "B of green was not written";
	EXPECT_FLOAT_EQ(world.Piece(0, 0).z, 4.9f);
}

TEST(StrikeButtonsTest, HeldAndStruckButtons)
{
	CButtonWorld world;
	world.Frame();

	// Red held and struck: it sinks, its light is lit while the press lasts, then only pressed.
	world.Hold(R);
	world.Press(1, 8.0f);
	world.Frame();
	EXPECT_FLOAT_EQ(world.Piece(0, 1).z, 4.9f);
	EXPECT_EQ(world.Piece(3, 1).y, 492.0f) << "the light moves up by the press";
	EXPECT_EQ(world.Piece(2, 1).scaleY, 2.5f) << "(8 + 2) / 4";
	EXPECT_EQ(world.Piece(3, 1).material, Name("lit"));
	EXPECT_EQ(world.Piece(3, 0).material, Name("idle"));
	EXPECT_EQ(world.Offset(1), 4.0f) << "8 x 0.25 / 0.5 off each frame";
	world.Frame();
	EXPECT_EQ(world.Offset(1), 0.0f);
	world.Frame();
	EXPECT_EQ(world.Offset(1), 0.0f) << "never below 0";
	EXPECT_EQ(world.Piece(3, 1).material, Name("pressed"));
	EXPECT_FLOAT_EQ(world.Piece(0, 1).z, 3.9f);

	// Released; then held frets are not read while note input is off.
	world.Hold(0);
	world.Frame();
	EXPECT_EQ(world.Piece(3, 1).material, Name("idle"));
	world.SetGlobal("disable_note_input", "1");
	world.Hold(G | O);
	world.Frame();
	EXPECT_EQ(world.Piece(3, 0).material, Name("idle"));
	EXPECT_EQ(world.Piece(3, 4).material, Name("idle"));
}

TEST(StrikeButtonsTest, LeftHandedAndBrokenStrings)
{
	CButtonWorld world;
	world.Frame();
	world.SetStatus("lefthanded_button_ups", 1);
	world.elements.elements.clear();
	world.Frame();
	for (int fret = 0; fret < 5; ++fret)
	{
		const auto& a = world.Piece(0, fret);
		EXPECT_EQ(a.x, 1100.0f - 100.0f * static_cast<float>(fret + 1)) << fret;
		EXPECT_EQ(a.scaleX, -0.5f) << fret;
		EXPECT_EQ(world.Piece(3, fret).material, Name("idle")) << "re-lit";
	}

	// A broken string lights as pressed without its fret held.
	world.SetStatus("broken_string_red", 1);
	world.SetStatus("broken_string_mask", R);
	world.Frame();
	EXPECT_EQ(world.Piece(3, 1).material, Name("pressed"));
}

// Our battle: an attack on player 1 (the boss's, battle.q) breaks its yellow string, whose button then shows pressed
// though the fret is not held, and the others stay idle; once the song passes the attack's end it mends and the
// button is idle again.
TEST(StrikeButtonsTest, OurBattlesBrokenStringLightsItsButtonUntilItMends)
{
	CButtonWorld world(true);
	world.Frame();
	EXPECT_EQ(world.Piece(3, 2).material, Name("idle"));
	Script::CStruct attack;
	attack.AddChecksum(Name("player_status"), Name("player2_status"));
	attack.AddInteger(Name("battle_gem"), 0);
	Script::RunScript(Name("bossbattle_ready"), &attack);
	EXPECT_EQ(GameTest::StatusInteger("player1_status", "broken_string_mask"), Y);
	world.Frame();
	const char* colours[] = {"green", "red", "yellow", "blue", "orange"};
	for (int fret = 0; fret < 5; ++fret)
	{
		EXPECT_EQ(GameTest::StatusInteger("player1_status", ("broken_string_" + std::string(colours[fret])).c_str()),
		          fret == 2 ? 1 : 0)
		    << colours[fret];
		EXPECT_EQ(world.Piece(3, fret).material, Name(fret == 2 ? "pressed" : "idle")) << colours[fret];
	}

	Script::CStruct later;
	later.AddInteger(Name("time"), 1000000);
	Script::RunScript(Name("zub_battle_mend"), &later);
	world.Frame();
	EXPECT_EQ(GameTest::StatusInteger("player1_status", "broken_string_mask"), 0);
	EXPECT_EQ(GameTest::StatusInteger("player1_status", "broken_string_yellow"), 0);
	EXPECT_EQ(world.Piece(3, 2).material, Name("idle")) << "mended";
}

TEST(StrikeButtonsTest, InitWithoutStatusAndSetButtonData)
{
	GameTest::CSongWorld world;
	CFakeButtons elements;
	Game::CStrikeButtons buttons(world.game, elements);
	world.AddRows(Game::CStrikeButtons::Rows(), buttons);
	world.Load("script button_host\nendscript\n");
	Script::CScript* host = world.Spawn("button_host");
	EXPECT_TRUE(world.CallOn(host, "ButtonCheckerInit", ""));
	EXPECT_TRUE(world.CallOn(host, "ButtonCheckerPerFrame", ""));
	EXPECT_EQ(elements.writes, 0);
	EXPECT_TRUE(world.CallOn(host, "ButtonCheckerCleanup", ""));

	world.SetGlobal("layout", "{red = {keep = 1}}");
	EXPECT_TRUE(
	    world.Call("SetButtonData", "color = red array = layout pos_x = 10.0 pos_y = 20.0 left_pos_x = 30.0").result);
	EXPECT_TRUE(world
	                .Call("SetButtonData", "color = blue array = layout angle = 5.0 start_x = 1.0 start_y = 2.0 "
	                                       "end_x = 3.0 end_y = 4.0 left_start_x = 5.0 left_end_x = 6.0 "
	                                       "left_angle = -5.0")
	                .result);
	Script::CStruct* red = nullptr;
	Script::CStruct* blue = nullptr;
	ASSERT_TRUE(Script::GetStructure("layout")->GetStructure(Name("red"), &red));
	ASSERT_TRUE(Script::GetStructure("layout")->GetStructure(Name("blue"), &blue));
	auto pair = [](const Script::CStruct* s, uint32_t key)
	{
		float x = 0.0f;
		float y = 0.0f;
		s->GetPair(key, &x, &y);
		return std::make_pair(x, y);
	};
	EXPECT_EQ(pair(red, 0xE7B824CE), std::make_pair(10.0f, 20.0f));
	EXPECT_EQ(pair(red, 0x82030150), std::make_pair(30.0f, 20.0f));
	int32_t keep = 0;
	EXPECT_TRUE(red->GetInteger(Name("keep"), &keep)) << "the fret's other keys stay";
	EXPECT_EQ(pair(blue, Name("left_start_pos")), std::make_pair(5.0f, 2.0f));
	EXPECT_EQ(pair(blue, Name("left_end_pos")), std::make_pair(6.0f, 4.0f));
	float angle = 0.0f;
	EXPECT_TRUE(blue->GetFloat(Name("left_angle"), &angle));
	EXPECT_EQ(angle, -5.0f);

	for (const char* args :
	     {"array = layout pos_x = 1.0 pos_y = 2.0 left_pos_x = 3.0",
	      "color = red pos_x = 1.0 pos_y = 2.0 left_pos_x = 3.0", "color = red array = layout pos_x = 1.0 pos_y = 2.0",
	      "color = red array = layout angle = 1.0 start_x = 1.0",
	      "color = red array = no_such_layout pos_x = 1.0 pos_y = 2.0 left_pos_x = 3.0"})
		EXPECT_FALSE(world.Call("SetButtonData", args).result) << args;
}

} // namespace StrikeButtonsTests
