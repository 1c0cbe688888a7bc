// The score HUD over plain element records: the score counter and the streak lights after hits scored by the score
// rules, the multiplier tubes, the note-streak counter and its scripts, the star-power bulbs after star phrases and
// while draining, the rock meter, the face-off needle, the star-power switches, and elements that are missing or go
// away during the song.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/hud/score_hud.h"
#include "game/rules/score.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace ScoreHudTests
{

using Crc::GenerateChecksumValue;

// Stands in for a screen element: plain fields that the tests read back after a frame. A new
// element starts at scale 1 and alpha 1, so it already counts as "shown"; a test that expects
// something to light up must first set its alpha to 0.
struct SFakeElement final : Obj::CRefCounted
{
	std::string text;
	float scaleX = 1.0f, scaleY = 1.0f, alpha = 1.0f, rotation = 0.0f;
	uint32_t texture = 0;
	uint32_t rgba = 0;
	std::map<uint32_t, float> floatTags;
	// Counts writes made through the HUD interface. Reads such as Width and GetFloatTag leave it
	// alone, as do the tests' own assignments, so 0 means the HUD never wrote to this element,
	// even with an equal value.
	int touches = 0;
};

// Elements by identifier; a text is 10 units wide per character.
class CFakeHudElements final : public Game::IHudElements
{
public:
	// Adding an id that already exists destroys the old element and puts a fresh one in its place.
	// The returned reference stays good while other elements are added, because the map holds
	// pointers and not the elements themselves.
	SFakeElement& Add(uint32_t id) { return *(elements[id] = std::make_unique<SFakeElement>()); }
	SFakeElement& Add(const char* name) { return Add(GenerateChecksumValue(name)); }
	SFakeElement* Get(const char* name) { return Get(GenerateChecksumValue(name)); }
	SFakeElement* Get(uint32_t id)
	{
		auto found = elements.find(id);
		return found != elements.end() ? found->second.get() : nullptr;
	}

	Obj::CRefCounted* Find(uint32_t id) override { return Get(id); }
	void SetText(Obj::CRefCounted& element, const char* text) override { Touch(element).text = text; }
	// Measures the text alone and ignores scaleX, so a squeeze already applied does not change the
	// next measurement.
	float Width(Obj::CRefCounted& element) override
	{
		return 10.0f * static_cast<float>(static_cast<SFakeElement&>(element).text.size());
	}
	void SetScale(Obj::CRefCounted& element, float x, float y) override
	{
		Touch(element).scaleX = x;
		static_cast<SFakeElement&>(element).scaleY = y;
	}
	void SetAlpha(Obj::CRefCounted& element, float alpha) override { Touch(element).alpha = alpha; }
	void SetRotation(Obj::CRefCounted& element, float degrees) override { Touch(element).rotation = degrees; }
	void SetColour(Obj::CRefCounted& element, uint8_t r, uint8_t g, uint8_t b, uint8_t a) override
	{
		// Red ends up in the top byte and alpha in the lowest: 10, 20, 30, 40 gives 0x0A141E28.
		// The casts come before the shifts because a uint8_t would otherwise be promoted to a
		// signed int.
		Touch(element).rgba = (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a;
	}
	void SetTexture(Obj::CRefCounted& element, uint32_t texture) override { Touch(element).texture = texture; }
	// Without the tag it returns false and leaves *value as the caller set it, so the caller's
	// default decides.
	bool GetFloatTag(Obj::CRefCounted& element, uint32_t tag, float* value) override
	{
		const auto& tags = static_cast<SFakeElement&>(element).floatTags;
		auto found = tags.find(tag);
		if (found == tags.end())
			return false;
		*value = found->second;
		return true;
	}
	void SetFloatTag(Obj::CRefCounted& element, uint32_t tag, float value) override
	{
		Touch(element).floatTags[tag] = value;
	}

	// Owns the elements. It is public so that tests can add up the touches of the whole HUD or
	// erase an element in the middle of a song.
	std::map<uint32_t, std::unique_ptr<SFakeElement>> elements;

private:
	// Setters go through here so that the write is counted. The cast is unchecked: an element
	// passed in must have come from this fake's Find.
	static SFakeElement& Touch(Obj::CRefCounted& element)
	{
		auto& fake = static_cast<SFakeElement&>(element);
		++fake.touches;
		return fake;
	}
};

// Fills and glows run in parallel: index k in both arrays is the same bulb, and the bulbs fill
// from index 0 upwards.
constexpr uint32_t kFills[6] = {0x90523438, 0xA1BA2EA5, 0x07CD2511, 0xC26A1B9F, 0x641D102B, 0x55F50AB6};
constexpr uint32_t kGlows[6] = {0x8D1D3E06, 0xBCF5249B, 0x1A822F2F, 0xDF2511A1, 0x79521A15, 0x48BA0088};
constexpr uint32_t kReadyGlow = 0xBAFCC40E;

// Builds a numbered element name, cut at 63 characters. Callers pass c_str() of the temporary
// straight to Add or Get, which only hash it, so the string lives long enough.
std::string Name(const char* format, int number)
{
	char name[64];
	std::snprintf(name, sizeof(name), format, number);
	return name;
}

// A song world with the HUD's script functions registered and a one-player quickplay set up. A
// test adds the elements it needs, calls Init, changes the status through the score rules or
// SetStatus, then calls Frame and looks at the elements.
class CHudWorld : public GameTest::CSongWorld
{
public:
	CHudWorld() : hud(elements)
	{
		AddRows(Game::ScoreScriptFunctionRows());
		AddRows(Game::CScoreHud::Rows(), hud);
		SetGlobal("current_difficulty", "easy");
		SetGlobal("points_per_note", "{easy = 10}");
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("current_num_players", "1");
		SetGlobal("boss_battle", "0");
		SetGlobal("is_attract_mode", "0");
		SetGlobal("health_scale", "100.0");
		// A health of 50 out of a scale of 100 puts the rock needle at its centre, so tests that
		// don't touch the health start outside the danger zone.
		SetGlobal("player1_status", "{score = 0.0 current_run = 0 star_power_amount = 0.0 star_power_used = 0 "
		                            "current_health = 50.0}");
		// The bulbs' width comes from this value: 1.25 x 0.8 gives the scale of 1 that the
		// star-power test expects.
		SetGlobalNamed(0xD469BCB6, "{#0x3BA8536B = 1.25}");
		SetGlobalNamed(0x32DBFA3E, "{#0x7576BD67 = 48.0}");
		SetGlobalNamed(0xD732CD25, "{#0x7576BD67 = 48.0}");
		// The star power the bulbs last showed. It has to start at 0, since a gain that stays
		// below it is not drawn.
		SetGlobalNamed(0x884DB458, "0.0");
		// A marker and not a real script: the scripts loaded by the tests change it, and HudScript
		// reads it back to tell which of them ran.
		SetGlobal("hud_script", "none");
	}

	// Every element of player 1's HUD.
	void AddPlayerOneHud()
	{
		elements.Add("HUD2D_Score_Textp1");
		for (int k = 1; k <= 4; ++k)
			elements.Add(Name("HUD2D_Note_Streak_Text_%dp1", k).c_str());
		elements.Add("HUD2D_counter_drum_iconp1");
		for (const char* name :
		     {"HUD2D_rock_needlep1", "HUD2D_rock_BG_greenp1", "HUD2D_rock_BG_redp1", "HUD2D_rock_BG_yellowp1",
		      "HUD2D_rock_lights_redp1", "HUD2D_rock_lights_greenp1", "HUD2D_rock_lights_yellowp1"})
			elements.Add(name);
		for (int k = 1; k <= 5; ++k)
		{
			elements.Add(Name("HUD2D_score_light_unlit_%dp1", k).c_str());
			elements.Add(Name("HUD2D_score_light_halflit_%dp1", k).c_str());
			elements.Add(Name("HUD2D_score_light_allwaylit_%dp1", k).c_str());
		}
		for (int k = 1; k <= 4; ++k)
		{
			elements.Add(Name("HUD2D_score_nixie_%dap1", k).c_str());
			// The "a" tubes are numbered 1 to 4 and the "b" tubes 2, 4, 6 and 8, the doubled
			// multipliers shown under star power.
			elements.Add(Name("HUD2D_score_nixie_%dbp1", k * 2).c_str());
		}
		AddBulbs();
	}
	void AddBulbs()
	{
		for (int k = 0; k < 6; ++k)
		{
			elements.Add(kFills[k]);
			elements.Add(kGlows[k]);
		}
		elements.Add(kReadyGlow);
	}

	// Must run before the first Frame: the HUD looks up its elements here and then keeps
	// references to them. Running it again makes the HUD look them up anew.
	bool Init(const char* status = "player1_status")
	{
		return Call("UpdateScoreFastInit", std::string("player_status = ") + status).result;
	}
	// Draws one frame for the player whose status structure is named. The time is the song time in
	// milliseconds; it matters to the lead time and the training sections.
	bool Frame(const char* status = "player1_status", float timeMs = 0.0f)
	{
		return Call("UpdateScoreFastPerFrame",
		            std::string("player_status = ") + status + " time = " + std::to_string(timeMs))
		    .result;
	}

	// The literal's type picks the overload and with it the type of the stored field: 10.0f stores
	// a float, 10 an integer. A plain 10.0 would not compile, as it converts equally well to both.
	// A name other than "player2_status" means player 1.
	static void SetStatus(const char* structure, const char* key, float value)
	{
		Game::PlayerStatus(std::string(structure) == "player2_status" ? 1 : 0)
		    ->AddFloat(GenerateChecksumValue(key), value);
	}
	static void SetStatus(const char* structure, const char* key, int32_t value)
	{
		Game::PlayerStatus(std::string(structure) == "player2_status" ? 1 : 0)
		    ->AddInteger(GenerateChecksumValue(key), value);
	}
	// The streak lights shown: half-lit as a light number (0 none), all-the-way-lit as a count.
	int HalfLitShown()
	{
		int shown = 0;
		for (int k = 1; k <= 5; ++k)
		{
			// A second light at full alpha turns the result into -1, and it stays -1 for further
			// ones, so it can't pass for a light number. The elements must exist, as Get's result
			// is not checked for null.
			if (elements.Get(Name("HUD2D_score_light_halflit_%dp1", k).c_str())->alpha == 1.0f)
				shown = shown == 0 ? k : -1;
		}
		return shown;
	}
	int AllLitShown()
	{
		int shown = 0;
		for (int k = 1; k <= 5; ++k)
			shown += elements.Get(Name("HUD2D_score_light_allwaylit_%dp1", k).c_str())->alpha == 1.0f ? 1 : 0;
		return shown;
	}
	// The multiplier tube shown, as its name part ("2a", "8b"); "" when none or more than one.
	std::string TubeShown()
	{
		std::string shown;
		int count = 0;
		for (int k = 1; k <= 4; ++k)
		{
			if (elements.Get(Name("HUD2D_score_nixie_%dap1", k).c_str())->alpha == 1.0f)
				shown = std::to_string(k) + "a", ++count;
			if (elements.Get(Name("HUD2D_score_nixie_%dbp1", k * 2).c_str())->alpha == 1.0f)
				shown = std::to_string(k * 2) + "b", ++count;
		}
		return count == 1 ? shown : "";
	}
	static uint32_t HudScript()
	{
		const Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbol(GenerateChecksumValue("hud_script"));
		// Scripts store a name as its checksum, so callers compare the result with the checksum of
		// the expected name. A missing symbol gives 0.
		return entry != nullptr ? entry->value.checksum : 0;
	}
	// Spawned scripts of that name not yet run.
	static int Spawned(uint32_t name)
	{
		int count = 0;
		// Walks the list of live scripts: null asks for the first one, and a script asks for the
		// one after it. A script that is called directly has finished by the time Frame returns
		// and is not found here.
		for (Script::CScript* script = Script::GetNextScript(nullptr); script != nullptr;
		     script = Script::GetNextScript(script))
			count += script->GetBaseScriptName() == name ? 1 : 0;
		return count;
	}

	// Has to be declared before hud, which keeps a reference to it: members are built in this
	// order and destroyed in reverse.
	CFakeHudElements elements;
	Game::CScoreHud hud;
};

TEST(ScoreHudTest, HitsDrawTheScoreMultiplierAndStreakLights)
{
	CHudWorld world;
	world.AddPlayerOneHud();
	ASSERT_TRUE(world.Init());
	struct SStep
	{
		int hits; // consecutive hits so far
		// Nine hits at 10 make 90 and the tenth counts 20, so 110. Nine more at 20 make 290 and
		// the twentieth counts 30, so 320. Nine more make 590 and the thirtieth counts 40, so 630.
		const char* score;
		const char* tube;
		// A light stands for two hits: one hit half-lights it and the second lights it fully.
		// After nine hits, four are full and the fifth is half-lit. The row starts over at 11
		// because the multiplier went up at 10, but at x4 there is nothing further to reach, so 31
		// still shows all five.
		int halfLit;
		int allLit;
	};
	// 10 points a fret: nine hits at x1, the tenth on at x2.
	constexpr SStep kSteps[] = {
	    {1, "10", "1a", 1, 0},   {2, "20", "1a", 0, 1},   {9, "90", "1a", 5, 4},   {10, "110", "2a", 0, 5},
	    {11, "130", "2a", 1, 0}, {20, "320", "3a", 0, 5}, {30, "630", "4a", 0, 5}, {31, "670", "4a", 0, 5},
	};
	// Runs on across the steps, so each step adds only the missing hits to the same streak. A jump
	// from 11 to 20 is drawn by one frame, which shows that the drawing depends on the status and
	// not on seeing each hit.
	int hits = 0;
	for (const SStep& step : kSteps)
	{
		while (hits < step.hits)
		{
			CFuncs::ScoreNoteHit(world.game, 0x100, 0, 0.0f);
			++hits;
		}
		ASSERT_TRUE(world.Frame());
		EXPECT_EQ(world.elements.Get("HUD2D_Score_Textp1")->text, step.score) << step.hits;
		EXPECT_EQ(world.TubeShown(), step.tube) << step.hits;
		EXPECT_EQ(world.HalfLitShown(), step.halfLit) << step.hits;
		EXPECT_EQ(world.AllLitShown(), step.allLit) << step.hits;
	}
	// x4's lights: the multiplier's texture set.
	EXPECT_EQ(world.elements.Get("HUD2D_score_light_unlit_1p1")->texture, 0x7662E684u);
	EXPECT_EQ(world.elements.Get("HUD2D_score_light_allwaylit_5p1")->texture, 0x3447E1F9u);

	// A frame with nothing new touches nothing.
	int before = 0;
	// Compares the number of writes and not the values, since writing the same value again would
	// otherwise go unnoticed.
	for (const auto& element : world.elements.elements)
		before += element.second->touches;
	ASSERT_TRUE(world.Frame());
	int after = 0;
	for (const auto& element : world.elements.elements)
		after += element.second->touches;
	EXPECT_EQ(after, before);

	// A miss ends the streak: back to x1 with no lights.
	CFuncs::ScoreNoteMiss(0, 0.0f);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(world.TubeShown(), "1a");
	EXPECT_EQ(world.HalfLitShown(), 0);
	EXPECT_EQ(world.AllLitShown(), 0);
	// The texture set has to change back along with the multiplier, or the x4 lights would stay on
	// an x1 streak.
	EXPECT_EQ(world.elements.Get("HUD2D_score_light_unlit_1p1")->texture, 0xB2F82657u);
}

TEST(ScoreHudTest, LongScoreIsSqueezedToTheCounterWidth)
{
	struct SCase
	{
		const char* mode;
		float score1;
		float score2;
		const char* text;
		// The length decides before the width does: "12345" is 50 units wide, more than 48, and
		// still keeps scale 1. In quickplay six characters are squeezed, 48 / 60 = 0.8; in co-op
		// six still keep scale 1 and seven become 48 / 70.
		float scaleX;
	};
	// The fake measures 10 units a character; the widest allowed is 48.
	constexpr SCase kCases[] = {
	    {"p1_quickplay", 12345.9f, 0.0f, "12345", 1.0f},
	    {"p1_quickplay", 123456.0f, 0.0f, "123456", 0.8f},
	    {"p2_coop", 100000.0f, 23456.0f, "123456", 1.0f},
	    {"p2_coop", 1000000.0f, 234567.0f, "1234567", 48.0f / 70.0f},
	    // Past the counter's 32-bit range: its end, squeezed like any long score.
	    {"p1_quickplay", 1e12f, 0.0f, "2147483647", 0.48f},
	    {"p1_quickplay", -1e12f, 0.0f, "-2147483648", 48.0f / 110.0f},
	};
	for (const SCase& c : kCases)
	{
		// A fresh world for each case, so that nothing drawn by the case before can hide a missing
		// update.
		CHudWorld world;
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("player2_status", "{score = 0.0 current_run = 0}");
		SFakeElement& counter = world.elements.Add("HUD2D_Score_Textp1");
		CHudWorld::SetStatus("player1_status", "score", c.score1);
		// Co-op shows the sum of both scores: 100000 + 23456 is "123456". In quickplay this score
		// stays 0.
		CHudWorld::SetStatus("player2_status", "score", c.score2);
		ASSERT_TRUE(world.Init());
		ASSERT_TRUE(world.Frame());
		EXPECT_EQ(counter.text, c.text) << c.mode << " " << c.text;
		EXPECT_FLOAT_EQ(counter.scaleX, c.scaleX) << c.mode << " " << c.text;
	}
}

TEST(ScoreHudTest, StarPhrasesFillTheBulbsAndDrainingOnlyFadesTheirGlow)
{
	CHudWorld world;
	world.AddBulbs();
	ASSERT_TRUE(world.Init());
	// Draws the empty meter first, so that the next frame sees a gain from 0 to 50.
	ASSERT_TRUE(world.Frame());
	// Two star phrases played whole: 25 each.
	CFuncs::AddStarPower(0, 25.0f);
	CFuncs::AddStarPower(0, 25.0f);
	ASSERT_TRUE(world.Frame());
	for (int k = 0; k < 6; ++k)
	{
		const SFakeElement& fill = *world.elements.Get(kFills[k]);
		const SFakeElement& glow = *world.elements.Get(kGlows[k]);
		// Six bulbs share 100, about 16.67 each, so 50 fills exactly the first three to their full
		// height of 3 and leaves the others at 0.
		const float height = k < 3 ? 3.0f : 0.0f;
		EXPECT_FLOAT_EQ(fill.scaleX, 1.0f) << k; // 1.25 x 0.8
		EXPECT_NEAR(fill.scaleY, height, 1e-3f) << k;
		EXPECT_NEAR(glow.alpha, height / 3.0f, 1e-3f) << k;
		EXPECT_NEAR(glow.floatTags.at(Game::kBulbAlphaTag), height / 3.0f, 1e-3f) << k;
	}
	// Drawing a gain also records the amount drawn, which later gains are measured against.
	EXPECT_FLOAT_EQ(Script::GetFloat(0x884DB458), 50.0f);

	// Draining to 40: the two full bulbs stay full, the third keeps its fill and fades its glow only.
	CHudWorld::SetStatus("player1_status", "star_power_amount", 40.0f);
	ASSERT_TRUE(world.Frame());
	const SFakeElement& third = *world.elements.Get(kGlows[2]);
	// 40 less two full bulbs leaves about 6.67 of the third bulb's 16.67, an alpha of about 0.4.
	EXPECT_NEAR(third.alpha, (40.0f - 2 * Game::kHudBulbShare) / Game::kHudBulbShare, 1e-3f);
	// The tag keeps the level from the last fill and does not follow the drain. That is why the
	// third glow goes back to 1 below, and not to the 0.4 it showed just before.
	EXPECT_NEAR(third.floatTags.at(Game::kBulbAlphaTag), 1.0f, 1e-3f);
	EXPECT_NEAR(world.elements.Get(kFills[2])->scaleY, 3.0f, 1e-3f);

	// The bulbs stop pulsing: each gets back the alpha in its tag (1 without one) and the ready glow goes.
	world.elements.Get(kFills[4])->alpha = 0.2f;
	world.elements.Get(kReadyGlow)->alpha = 1.0f;
	EXPECT_TRUE(world.hud.KillPulsateStarPowerBulbs(world.Params("player = 1").get(), nullptr));
	EXPECT_NEAR(third.alpha, 1.0f, 1e-3f);
	EXPECT_FLOAT_EQ(world.elements.Get(kGlows[3])->alpha, 0.0f);
	EXPECT_FLOAT_EQ(world.elements.Get(kFills[4])->alpha, 1.0f);
	EXPECT_FLOAT_EQ(world.elements.Get(kReadyGlow)->alpha, 0.0f);
}

TEST(ScoreHudTest, BulbsStayWhenNotToBeDrawn)
{
	struct SCase
	{
		const char* mode;
		const char* bossBattle;
		const char* drawn; // the star power the bulbs last showed
	};
	// A battle has no star-power meter; a gain below what is already drawn draws nothing.
	constexpr SCase kCases[] = {{"p2_battle", "0", "0.0"}, {"p1_quickplay", "1", "0.0"}, {"p1_quickplay", "0", "80.0"}};
	for (const SCase& c : kCases)
	{
		CHudWorld world;
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("boss_battle", c.bossBattle);
		world.SetGlobalNamed(0x884DB458, c.drawn);
		world.AddBulbs();
		ASSERT_TRUE(world.Init());
		// Set after Init, so that the frame really has a gain to 50 in front of it and only the
		// case's own condition can hold it back.
		CHudWorld::SetStatus("player1_status", "star_power_amount", 50.0f);
		ASSERT_TRUE(world.Frame());
		EXPECT_EQ(world.elements.Get(kFills[0])->touches, 0) << c.mode << " " << c.bossBattle << " " << c.drawn;
	}
}

TEST(ScoreHudTest, RockMeterFollowsTheCrowd)
{
	struct SCase
	{
		float health;
		// Health 60 gives 42 - 84 x 0.4 = 8.4 degrees, and health 30 gives 42 - 84 x 0.7 = -16.8.
		float angle;
		// Fades in from the centre to the zone's edge: 8.4 / 14 = 0.6 at health 60. Beyond the
		// edge it stays at 1.
		float green;
		// Full from the centre upwards and fading below it: 1 - 8.4 / 14 = 0.4 at health 40, and 0
		// once past -14 degrees.
		float yellow;
		// One lamp at a time, switched and not faded: red below -14 degrees, green above 14,
		// yellow in between.
		const char* lights;
	};
	// Angle = 42 - 84 x (100 - health) / 100; the yellow zone's edge is 14 degrees either side.
	const SCase kCases[] = {
	    {50.0f, 0.0f, 0.0f, 1.0f, "yellow"},  {100.0f, 42.0f, 1.0f, 1.0f, "green"}, {60.0f, 8.4f, 0.6f, 1.0f, "yellow"},
	    {40.0f, -8.4f, 0.0f, 0.4f, "yellow"}, {30.0f, -16.8f, 0.0f, 0.0f, "red"},   {10.0f, -33.6f, 0.0f, 0.0f, "red"},
	};
	for (const SCase& c : kCases)
	{
		CHudWorld world;
		world.AddPlayerOneHud();
		ASSERT_TRUE(world.Init());
		CHudWorld::SetStatus("player1_status", "current_health", c.health);
		ASSERT_TRUE(world.Frame());
		auto alpha = [&](const char* name) { return world.elements.Get(name)->alpha; };
		EXPECT_NEAR(world.elements.Get("HUD2D_rock_needlep1")->rotation, c.angle, 1e-3f) << c.health;
		EXPECT_NEAR(alpha("HUD2D_rock_BG_greenp1"), c.green, 1e-3f) << c.health;
		EXPECT_NEAR(alpha("HUD2D_rock_BG_yellowp1"), c.yellow, 1e-3f) << c.health;
		EXPECT_EQ(alpha("HUD2D_rock_lights_redp1"), std::string(c.lights) == "red" ? 1.0f : 0.0f) << c.health;
		EXPECT_EQ(alpha("HUD2D_rock_lights_yellowp1"), std::string(c.lights) == "yellow" ? 1.0f : 0.0f) << c.health;
		EXPECT_EQ(alpha("HUD2D_rock_lights_greenp1"), std::string(c.lights) == "green" ? 1.0f : 0.0f) << c.health;
	}
}

TEST(ScoreHudTest, DangerSpawnsTheRedFlashOnceAndLeavingItStopsIt)
{
	const uint32_t kFlash = GenerateChecksumValue("hud_flash_red_bg_p1");
	constexpr uint32_t kFlashOff = 0x484413D5;
	CHudWorld world;
	world.AddPlayerOneHud();
	world.SetGlobal("g_flash_red_going_p1", "0");
	// The HUD spawns these scripts and doesn't call them, so their bodies have not run when the
	// counts are taken, and the flag stays as the test sets it.
	world.Load("script hud_flash_red_bg_p1\n Change g_flash_red_going_p1 = 1\nendscript\n"
	           "script #0x484413D5\n Change g_flash_red_going_p1 = 0\nendscript\n");
	ASSERT_TRUE(world.Init());
	CHudWorld::SetStatus("player1_status", "current_health", 10.0f);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(CHudWorld::Spawned(kFlash), 1);
	EXPECT_EQ(CHudWorld::Spawned(kFlashOff), 0);
	// Does what the flash script would have done once it ran. With the flag at 1, another danger
	// frame must not spawn a second flash; the health moves from 10 to 12 so that this frame has a
	// change to react to.
	world.SetGlobal("g_flash_red_going_p1", "1");
	CHudWorld::SetStatus("player1_status", "current_health", 12.0f);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(CHudWorld::Spawned(kFlash), 1);
	// Health 60 is 8.4 degrees, out of the red zone. The flash count stays at 1 because that
	// script is still waiting, while the script that ends the flash is spawned.
	CHudWorld::SetStatus("player1_status", "current_health", 60.0f);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(CHudWorld::Spawned(kFlash), 1);
	EXPECT_EQ(CHudWorld::Spawned(kFlashOff), 1);
}

TEST(ScoreHudTest, StreakCounterComesInAtTwentyFiveAndCallsOutCombos)
{
	CHudWorld world;
	world.AddPlayerOneHud();
	world.SetGlobalNamed(0x2B277F68, "0");
	// The counter script is told through its parameter whether to come in (1) or go out. It runs
	// within the frame, so its effect can be checked right after Frame.
	world.Load("script #0x453A9A1A\n if (<in> = 1)\n Change hud_script = counter_in\n else\n Change hud_script = "
	           "counter_out\n endif\nendscript\n"
	           "script #0xDE8387AC\n Printf\nendscript\n");
	ASSERT_TRUE(world.Init());
	struct SStep
	{
		int32_t run;
		const char* script;
		// The first digit element holds the ones, so 1234 reads "4321". Below 25 the digits are
		// not redrawn: 24 leaves the preset zeros, and 3 leaves the old "4321" while the counter
		// goes out.
		const char* digits; // ones, tens, hundreds, thousands
		// The icon makes room for the fourth digit: it is hidden at 1234. It is compared only for
		// runs of 25 or more.
		float icon;
		// A running total. Runs of 50 and 200 add a call-out, 150 adds none, and the jump from 50
		// to 150 does not make up for the 100 it skipped.
		int combos;
	};
	constexpr SStep kSteps[] = {
	    {24, "none", "0000", 1.0f, 0},        {25, "counter_in", "5200", 1.0f, 0},
	    {50, "counter_in", "0500", 1.0f, 1},  {150, "counter_in", "0510", 1.0f, 1},
	    {200, "counter_in", "0020", 1.0f, 2}, {1234, "counter_in", "4321", 0.0f, 2},
	    {3, "counter_out", "4321", 0.0f, 2},
	};
	// New elements have an empty text, so without this the first step would read "" and not
	// "0000".
	for (int k = 1; k <= 4; ++k)
		world.elements.Get(Name("HUD2D_Note_Streak_Text_%dp1", k).c_str())->text = "0";
	for (const SStep& step : kSteps)
	{
		CHudWorld::SetStatus("player1_status", "current_run", step.run);
		ASSERT_TRUE(world.Frame());
		EXPECT_EQ(CHudWorld::HudScript(), GenerateChecksumValue(step.script)) << step.run;
		std::string digits;
		for (int k = 1; k <= 4; ++k)
			digits += world.elements.Get(Name("HUD2D_Note_Streak_Text_%dp1", k).c_str())->text;
		EXPECT_EQ(digits, step.digits) << step.run;
		if (step.run >= 25)
		{
			EXPECT_EQ(world.elements.Get("HUD2D_counter_drum_iconp1")->alpha, step.icon) << step.run;
		}
		EXPECT_EQ(ScriptTest::CallLog().printfCalls, step.combos) << step.run;
	}
}

TEST(ScoreHudTest, NoComboCallOutsInABossBattle)
{
	CHudWorld battle;
	// A value other than 1, so that the boss battle has to be recognised by more than a comparison
	// with 1.
	battle.SetGlobal("boss_battle", "2");
	battle.Load("script #0xDE8387AC\n Printf\nendscript\n");
	ASSERT_TRUE(battle.Init());
	CHudWorld::SetStatus("player1_status", "current_run", 50);
	ASSERT_TRUE(battle.Frame());
	EXPECT_EQ(ScriptTest::CallLog().printfCalls, 0);
}

TEST(ScoreHudTest, UpdateNixieRedrawsTheMultiplierWhenStarPowerSwitches)
{
	CHudWorld world;
	world.AddPlayerOneHud();
	ASSERT_TRUE(world.Init());
	CHudWorld::SetStatus("player1_status", "current_run", 10);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(world.TubeShown(), "2a");
	CHudWorld::SetStatus("player1_status", "star_power_used", 1);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(world.TubeShown(), "2a"); // the streak has not changed
	// The tubes are redrawn when the streak changes, so a switch of star power alone would leave
	// "2a" standing. This call makes the redraw happen: a run of 10 is x2, doubled to 4, hence
	// "4b".
	ASSERT_TRUE(world.Call("UpdateNixie", "player = 1").result);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(world.TubeShown(), "4b");
	EXPECT_EQ(world.elements.Get("HUD2D_score_light_halflit_3p1")->texture, 0xAC23937Cu);
}

TEST(ScoreHudTest, FaceoffNeedleLeansToTheLeader)
{
	struct SCase
	{
		float score1;
		float score2;
		// The needle moves 65 degrees for a lead of 10000 points, to the negative side when player
		// 1 leads: 5000 ahead is -32.5, and 2000 behind is 13.
		float angle;
		float side1; // player 1's background and crystal
		float side2;
	};
	const SCase kCases[] = {
	    {10000.0f, 0.0f, -65.0f, 1.0f, 0.0f},
	    {0.0f, 10000.0f, 65.0f, 0.0f, 1.0f},
	    {5000.0f, 0.0f, -32.5f, 1.0f, 0.0f},
	    {1000.0f, 3000.0f, 13.0f, 0.0f, 1.0f},
	};
	for (const SCase& c : kCases)
	{
		CHudWorld world;
		world.SetGlobal("game_mode", "p2_faceoff");
		world.SetGlobal("current_num_players", "2");
		world.SetGlobal("player2_status", "{score = 0.0 current_run = 0 current_health = 50.0}");
		SFakeElement& needle = world.elements.Add("HUD2D_rock_needlep1");
		// Indexed by player first, then background (0) or crystal (1). Both players' sides belong
		// to the one shared HUD, so all the names end in p1.
		SFakeElement* sides[2][2] = {
		    {&world.elements.Add("HUD2D_rock_BG_p1p1"), &world.elements.Add("HUD2D_rock_crystal_p1p1")},
		    {&world.elements.Add("HUD2D_rock_BG_p2p1"), &world.elements.Add("HUD2D_rock_crystal_p2p1")}};
		ASSERT_TRUE(world.Init("player1_status"));
		ASSERT_TRUE(world.Init("player2_status"));
		CHudWorld::SetStatus("player1_status", "score", c.score1);
		CHudWorld::SetStatus("player2_status", "score", c.score2);
		ASSERT_TRUE(world.Frame("player1_status"));
		ASSERT_TRUE(world.Frame("player2_status"));
		EXPECT_NEAR(needle.rotation, c.angle, 1e-3f) << c.score1 << " " << c.score2;
		// Player 2 catches up while only player 1's frame runs: the needle follows the lead all the same.
		CHudWorld::SetStatus("player2_status", "score", c.score1);
		// The scores are now level, which centres the needle but leaves the sides alone: the
		// checks below still find the last leader's side lit and the other dark.
		ASSERT_TRUE(world.Frame("player1_status"));
		EXPECT_NEAR(needle.rotation, 0.0f, 1e-3f) << c.score1 << " " << c.score2 << ": level";
		for (int side = 0; side < 2; ++side)
		{
			EXPECT_EQ(sides[0][side]->alpha, c.side1) << c.score1 << " " << c.score2;
			EXPECT_EQ(sides[1][side]->alpha, c.side2) << c.score1 << " " << c.score2;
		}
	}
}

TEST(ScoreHudTest, LeadTimeGoesToThePreviousLeader)
{
	CHudWorld world;
	world.SetGlobal("game_mode", "p2_quickplay");
	world.SetGlobal("current_num_players", "2");
	world.SetGlobal("player2_status", "{score = 0.0 current_run = 0 current_health = 50.0}");
	// The leader's player index, counted from 0; -1 means that nobody has led yet.
	world.SetGlobalNamed(0x821A11A0, "-1");
	world.SetGlobalNamed(0xA0A47A62, "0.0");
	ASSERT_TRUE(world.Init("player1_status"));
	ASSERT_TRUE(world.Init("player2_status"));
	CHudWorld::SetStatus("player1_status", "current_health", 60.0f);
	ASSERT_TRUE(world.Frame("player1_status", 1000.0f));
	EXPECT_EQ(Script::GetInteger(0x821A11A0), 0);
	// 70 beats player 1's 60, so the lead changes hands at 4000. Player 1 took it at 1000, and the
	// 3000 ms between go to player 1's status, although it is player 2's frame that runs.
	CHudWorld::SetStatus("player2_status", "current_health", 70.0f);
	ASSERT_TRUE(world.Frame("player2_status", 4000.0f));
	EXPECT_EQ(Script::GetInteger(0x821A11A0), 1);
	float lead = 0.0f;
	Script::GetStructure("player1_status")->GetFloat(0xA9520036, &lead);
	EXPECT_FLOAT_EQ(lead, 3000.0f);
}

TEST(ScoreHudTest, BrokenValuesDrawNothingWrong)
{
	// A score that is not a number shows 0.
	{
		CHudWorld world;
		SFakeElement& counter = world.elements.Add("HUD2D_Score_Textp1");
		// Has to be caught before the score becomes an integer, because converting a NaN to an
		// integer is undefined in C++.
		CHudWorld::SetStatus("player1_status", "score", std::numeric_limits<float>::quiet_NaN());
		ASSERT_TRUE(world.Init());
		ASSERT_TRUE(world.Frame());
		EXPECT_EQ(counter.text, "0");
	}
	// No crowd range: the rock meter is left as it stands.
	{
		CHudWorld world;
		world.AddPlayerOneHud();
		// The needle's angle divides by this scale, so a zero must stop the meter's update before
		// anything is written.
		world.SetGlobal("health_scale", "0.0");
		ASSERT_TRUE(world.Init());
		ASSERT_TRUE(world.Frame());
		EXPECT_EQ(world.elements.Get("HUD2D_rock_needlep1")->touches, 0);
		EXPECT_EQ(world.elements.Get("HUD2D_rock_BG_yellowp1")->touches, 0);
	}
	// Two co-op runs whose sum passes the 32-bit range show the longest streak, not a wrapped negative one.
	{
		CHudWorld world;
		world.AddPlayerOneHud();
		world.SetGlobal("game_mode", "p2_coop");
		world.SetGlobal("player2_status", "{score = 0.0 current_run = 0}");
		CHudWorld::SetStatus("player1_status", "current_run", std::numeric_limits<int32_t>::max());
		CHudWorld::SetStatus("player2_status", "current_run", std::numeric_limits<int32_t>::max());
		ASSERT_TRUE(world.Init());
		ASSERT_TRUE(world.Frame());
		std::string digits;
		for (int k = 1; k <= 4; ++k)
			digits += world.elements.Get(Name("HUD2D_Note_Streak_Text_%dp1", k).c_str())->text;
		// The sum is held at 2147483647. The counter has four digits, so it shows 3647, ones
		// first.
		EXPECT_EQ(digits, "7463");
		EXPECT_EQ(world.TubeShown(), "4a");
	}
	// The training walk moves the section entry on to the last section begun; an entry at the largest integer has
	// no next section and stays.
	struct SSection
	{
		const char* entry;
		// At time 50 the sections at 0 and 10 have begun and the one at 100 has not, so both -1
		// and 0 move on to 1. From 2147483647 there is no step to a next index without overflow.
		int32_t expected;
	};
	for (const SSection& c : {SSection{"-1", 1}, SSection{"0", 1}, SSection{"2147483647", 2147483647}})
	{
		CHudWorld world;
		world.SetGlobal("game_mode", "training");
		world.SetGlobal("current_section_array", "[{time = 0.0} {time = 10.0} {time = 100.0}]");
		world.SetGlobal("current_section_array_entry", c.entry);
		ASSERT_TRUE(world.Init());
		ASSERT_TRUE(world.Frame("player1_status", 50.0f));
		EXPECT_EQ(Script::GetInteger(GenerateChecksumValue("current_section_array_entry")), c.expected) << c.entry;
	}
	// A star-power colour of fewer than four channels tints nothing.
	{
		CHudWorld world;
		SFakeElement& tinted = world.elements.Add(0x234A46BF);
		world.SetGlobalNamed(0x7FD3D839, "[10 20 30]");
		// The colour is skipped but the call still reports success, so a script that uses it
		// carries on.
		EXPECT_TRUE(world.hud.StarPowerOn(world.Params("player = 1").get(), nullptr));
		EXPECT_EQ(tinted.touches, 0);
	}
}

TEST(ScoreHudTest, StarPowerOnLightsAndTintsThePlayersElements)
{
	CHudWorld world;
	SFakeElement& first = world.elements.Add(0xFA3F5D00);
	SFakeElement& second = world.elements.Add(0xD8C30F80);
	SFakeElement& tinted = world.elements.Add(0x234A46BF);
	SFakeElement& otherPlayer = world.elements.Add(0x63360CBA);
	// New elements start at alpha 1, so without this neither the lighting nor the other player's
	// untouched element could be told apart.
	first.alpha = second.alpha = otherPlayer.alpha = 0.0f;
	world.SetGlobalNamed(0x7FD3D839, "[10 20 30 40]");
	world.Load("script #0xDFF7E48B\n Change hud_script = star_power_on\nendscript\n");
	// Called without an Init before it: this switch does not depend on the references that Init
	// collects.
	EXPECT_TRUE(world.hud.StarPowerOn(world.Params("player = 1").get(), nullptr));
	EXPECT_EQ(first.alpha, 1.0f);
	EXPECT_EQ(second.alpha, 1.0f);
	EXPECT_EQ(otherPlayer.alpha, 0.0f);
	EXPECT_EQ(tinted.rgba, 0x0A141E28u);
	EXPECT_EQ(CHudWorld::HudScript(), GenerateChecksumValue("star_power_on"));
}

TEST(ScoreHudTest, MissingOrDestroyedElementsAreSkipped)
{
	// A HUD without any element: every update is a quiet success.
	CHudWorld bare;
	ASSERT_TRUE(bare.Init());
	CFuncs::ScoreNoteHit(bare.game, 0x100, 0, 0.0f);
	CFuncs::AddStarPower(0, 50.0f);
	EXPECT_TRUE(bare.Frame());
	EXPECT_TRUE(bare.hud.KillPulsateStarPowerBulbs(bare.Params("player = 1").get(), nullptr));

	// An element destroyed after the HUD found it is not reached through the reference the HUD kept.
	CHudWorld world;
	world.AddPlayerOneHud();
	ASSERT_TRUE(world.Init());
	// Erasing destroys the element, and the next line puts a new one under the same id. The HUD
	// must notice that its reference is dead, and must not pick up the newcomer by name during the
	// song.
	world.elements.elements.erase(GenerateChecksumValue("HUD2D_Score_Textp1"));
	SFakeElement& replacement = world.elements.Add("HUD2D_Score_Textp1");
	CFuncs::ScoreNoteHit(world.game, 0x100, 0, 0.0f);
	ASSERT_TRUE(world.Frame());
	EXPECT_EQ(replacement.touches, 0);
	// One lost element does not end the update: the rest of the HUD is still drawn in the same
	// frame.
	EXPECT_EQ(world.TubeShown(), "1a");
	// A new song's init finds it again.
	ASSERT_TRUE(world.Init());
	ASSERT_TRUE(world.Frame());
	// The score has not changed since the last frame, so Init must also forget what was drawn
	// before; otherwise the new element would stay empty.
	EXPECT_EQ(replacement.text, "10");
}

} // namespace ScoreHudTests
