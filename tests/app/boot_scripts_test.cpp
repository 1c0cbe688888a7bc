// The game's boot scripts (data/scripts/game) as the program runs them: the
// per-frame script counts frames, the settings the main loop reads are
// there, the start scripts exist, every file compiles, and the song's start
// puts the boot screen's text up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "qcomp_test_util.h"
#include "test_script_cache.h"

namespace BootScriptsTests
{

using namespace Crc::literals;

namespace fs = std::filesystem;

const fs::path kGameScripts = fs::path(ZUB_SOURCE_DATA_DIR) / "scripts/game";

// The screen-element functions the boot screen calls, recording what they are asked for.
class CBootScreen
{
public:
	struct SElement
	{
		uint32_t type = 0;
		uint32_t parent = 0;
		uint32_t font = 0;
		std::string text;
		// The z-priority given, or none (-1): of two overlapping elements the one of higher priority is drawn over.
		float z = -1.0f;
	};

	bool LoadPak(Script::CStruct* params, Script::CScript*)
	{
		const char* name = nullptr;
		if (params->GetString(0, &name))
			paks.emplace_back(name);
		return true;
	}
	bool SystemInit(Script::CStruct*, Script::CScript*)
	{
		rootMade = true;
		return true;
	}
	bool Create(Script::CStruct* params, Script::CScript*)
	{
		uint32_t id = 0;
		SElement element;
		const char* text = nullptr;
		if (!params->GetChecksum("id"_crc, &id) || !params->GetChecksum("type"_crc, &element.type) ||
		    !params->GetChecksum("parent"_crc, &element.parent))
			return false;
		params->GetChecksum("font"_crc, &element.font);
		params->GetFloat("z_priority"_crc, &element.z);
		if (params->GetString("text"_crc, &text))
			element.text = text;
		// A parent must exist first: the root window once the system is made, or an element made earlier.
		if (element.parent == "root_window"_crc ? !rootMade : !elements.contains(element.parent))
			return false;
		elements[id] = element;
		return true;
	}

	// The score HUD's start: how many elements there were when it looked them up.
	bool HudInit(Script::CStruct*, Script::CScript*)
	{
		elementsAtHudInit = static_cast<int>(elements.size());
		return true;
	}

	static std::span<const Script::SFunctionRow> Rows()
	{
		static constexpr Script::SFunctionRow kRows[] = {
		    {"LoadPak", Script::Member<&CBootScreen::LoadPak>()},
		    {"ScreenElementSystemInit", Script::Member<&CBootScreen::SystemInit>()},
		    {"CreateScreenElement", Script::Member<&CBootScreen::Create>()},
		    {"UpdateScoreFastInit", Script::Member<&CBootScreen::HudInit>()}};
		return kRows;
	}

	std::vector<std::string> paks;
	bool rootMade = false;
	std::map<uint32_t, SElement> elements;
	int elementsAtHudInit = -1;
};

class BootScripts : public ::testing::Test
{
protected:
	// A script world of the test's own: symbol table, registry with the
	// script library, script cache.
	void SetUp() override
	{
		ASSERT_TRUE(Script::AddLibraryScriptFunctions(m_registry));
		ASSERT_TRUE(m_registry.AddScriptFunctions(CBootScreen::Rows(), m_bootScreen));
		m_registry.RegisterScriptFunctions(m_table);
		for (const char* file : {"frame", "shell", "guitar", "song"})
			Load(file);
	}

	// Compiles data/scripts/game/<file>.q and defines its symbols as the
	// package's "scripts\game\<file>.qb" entry would.
	static void Load(const std::string& file) { ScriptTest::LoadGameScriptFile(kGameScripts, file); }

	// Script text of the test's own, compiled and loaded as the file `file`.q.
	static void LoadText(const std::string& file, const std::string& text)
	{
		ScriptTest::LoadGameScriptText(file, text);
	}

	CBootScreen m_bootScreen;
	Script::CSymbolTable m_table;
	Script::CFunctionRegistry m_registry;
	// Scripts call the functions of m_registry and run from m_cache.
	ScriptTest::CTestScriptCache m_cache;
	Script::CScriptSystem m_system{{.functions = m_registry, .scriptCache = m_cache.Pointer()}};
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(BootScripts, ThePerFrameScriptCountsFrames)
{
	const uint32_t counter = "boot_frame_count"_crc;
	EXPECT_EQ(Script::GetInteger(counter), 0);
	for (int frame = 0; frame < 3; ++frame)
		Script::RunScript(Tsk::Manager::kFrameScript, nullptr);
	EXPECT_EQ(Script::GetInteger(counter), 3);
}

TEST_F(BootScripts, WhatTheShellReadsIsDefined)
{
	for (uint32_t setting : {Tsk::Manager::kFocusPauseSetting, Tsk::Manager::kFocusHoldA, Tsk::Manager::kFocusHoldB,
	                         Tsk::Manager::kFocusPauseAll})
	{
		const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(setting);
		ASSERT_NE(entry, nullptr) << std::hex << setting;
		EXPECT_EQ(entry->GetType(), Script::ESymbolType::Integer);
		EXPECT_EQ(App::GetScriptInteger(setting, -1), 0);
	}
	for (uint32_t script : {Tsk::Manager::kFrameScript, App::kFirstStartScript, App::kSecondStartScript,
	                        uint32_t{0x2CF7F9CF}, uint32_t{0x8E1BF151}})
	{
		const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(script);
		ASSERT_NE(entry, nullptr) << std::hex << script;
		EXPECT_EQ(entry->GetType(), Script::ESymbolType::Script) << std::hex << script;
	}
}

// The song's start (run by the guitar module's start script on every boot, unlike the start scripts of "-n")
// loads the fonts and the UI images and shows the game's title in the title font and a loading line in the text
// font.
TEST_F(BootScripts, TheSongsStartShowsTheBootScreensText)
{
	Script::RunScript("zub_song_start"_crc, nullptr);
	EXPECT_EQ(m_bootScreen.paks, (std::vector<std::string>{"pak/fonts.pak", "pak/zub_ui.pak"}));
	const struct
	{
		uint32_t id;
		uint32_t font;
		const char* text;
	} lines[] = {{"zub_boot_title"_crc, "title"_crc, "Zub"}, {"zub_boot_loading"_crc, "text"_crc, "Loading..."}};
	for (const auto& line : lines)
	{
		const auto found = m_bootScreen.elements.find(line.id);
		ASSERT_NE(found, m_bootScreen.elements.end()) << line.text;
		EXPECT_EQ(found->second.type, Crc::NameChecksum("TextElement")) << line.text;
		EXPECT_EQ(found->second.font, line.font) << line.text;
		EXPECT_EQ(found->second.text, line.text);
	}
}

// Our HUD script makes, before the score HUD looks them up, every element the HUD draws player 1's score, streak,
// multiplier, rock meter and star power on, under the names and identifiers the HUD finds them by.
TEST_F(BootScripts, TheHudScriptMakesTheElementsTheScoreHudFinds)
{
	Load("hud");
	m_bootScreen.rootMade = true;
	Script::RunScript("zub_hud_setup"_crc, nullptr);
	std::vector<std::string> names = {
	    "HUD2D_Score_Textp1",      "HUD2D_counter_drum_iconp1", "HUD2D_rock_needlep1",
	    "HUD2D_rock_BG_greenp1",   "HUD2D_rock_BG_redp1",       "HUD2D_rock_BG_yellowp1",
	    "HUD2D_rock_lights_redp1", "HUD2D_rock_lights_greenp1", "HUD2D_rock_lights_yellowp1"};
	for (int k = 1; k <= 5; ++k)
	{
		for (const char* kind : {"unlit", "halflit", "allwaylit"})
			names.push_back("HUD2D_score_light_" + std::string(kind) + "_" + std::to_string(k) + "p1");
	}
	for (int k = 1; k <= 4; ++k)
	{
		names.push_back("HUD2D_Note_Streak_Text_" + std::to_string(k) + "p1");
		names.push_back("HUD2D_score_nixie_" + std::to_string(k) + "ap1");
		names.push_back("HUD2D_score_nixie_" + std::to_string(k * 2) + "bp1");
	}
	for (const std::string& name : names)
		EXPECT_TRUE(m_bootScreen.elements.contains(Crc::GenerateChecksumValue(name.c_str()))) << name;
	// The bulbs' fills and glows, the ready glow, and the elements star power switches on.
	constexpr uint32_t kIds[] = {0x90523438, 0xA1BA2EA5, 0x07CD2511, 0xC26A1B9F, 0x641D102B, 0x55F50AB6,
	                             0x8D1D3E06, 0xBCF5249B, 0x1A822F2F, 0xDF2511A1, 0x79521A15, 0x48BA0088,
	                             0xBAFCC40E, 0xFA3F5D00, 0xD8C30F80, 0x234A46BF};
	for (uint32_t id : kIds)
		EXPECT_TRUE(m_bootScreen.elements.contains(id)) << std::hex << id;
	EXPECT_EQ(m_bootScreen.elementsAtHudInit, static_cast<int>(m_bootScreen.elements.size()));
}

// Two players' HUDs side by side (a match, a boss battle): the second player's HUD makes every element under the
// names and identifiers the score HUD finds player 2's by, all of them under player 2's HUD container, and takes
// nothing of player 1's over.
TEST_F(BootScripts, EachPlayersHudIsMadeUnderItsOwnContainer)
{
	Load("hud");
	m_bootScreen.rootMade = true;
	struct SPlayerHud
	{
		int player;
		const char* text;
		const char* container;
		// The bulbs' fills and glows, the ready glow, and the elements star power switches on.
		std::vector<uint32_t> ids;
	};
	const SPlayerHud huds[] = {
	    {1,
	     "p1",
	     "zub_hudp1",
	     {0x90523438, 0xA1BA2EA5, 0x07CD2511, 0xC26A1B9F, 0x641D102B, 0x55F50AB6, 0x8D1D3E06, 0xBCF5249B, 0x1A822F2F,
	      0xDF2511A1, 0x79521A15, 0x48BA0088, 0xBAFCC40E, 0xFA3F5D00, 0xD8C30F80, 0x234A46BF}},
	    {2,
	     "p2",
	     "zub_hudp2",
	     {0xD7F24EE8, 0xE61A5475, 0x406D5FC1, 0x85CA614F, 0x23BD6AFB, 0x12557066, 0xCABD44D6, 0xFB555E4B, 0x5D2255FF,
	      0x98856B71, 0x3EF260C5, 0x0F1A7A58, 0x23F595B4, 0x63360CBA, 0x41CA5E3A, 0xBA431705}}};
	for (const SPlayerHud& hud : huds)
	{
		Script::CStruct params;
		params.AddInteger("player"_crc, hud.player);
		Script::RunScript("zub_hud_setup"_crc, &params);
		EXPECT_EQ(m_bootScreen.elementsAtHudInit, static_cast<int>(m_bootScreen.elements.size())) << hud.text;
	}
	// The element's container chain reaches `container` before the root window.
	const auto under = [this](uint32_t id, uint32_t container)
	{
		for (auto found = m_bootScreen.elements.find(id); found != m_bootScreen.elements.end();
		     found = m_bootScreen.elements.find(found->second.parent))
		{
			if (found->second.parent == container)
				return true;
		}
		return false;
	};
	for (const SPlayerHud& hud : huds)
	{
		const std::string p = hud.text;
		std::vector<std::string> names = {
		    "HUD2D_Score_Text" + p,      "HUD2D_counter_drum_icon" + p, "HUD2D_rock_needle" + p,
		    "HUD2D_rock_BG_green" + p,   "HUD2D_rock_BG_red" + p,       "HUD2D_rock_BG_yellow" + p,
		    "HUD2D_rock_lights_red" + p, "HUD2D_rock_lights_green" + p, "HUD2D_rock_lights_yellow" + p};
		for (int k = 1; k <= 5; ++k)
		{
			for (const char* kind : {"unlit", "halflit", "allwaylit"})
				names.push_back("HUD2D_score_light_" + std::string(kind) + "_" + std::to_string(k) + p);
		}
		for (int k = 1; k <= 4; ++k)
		{
			names.push_back("HUD2D_Note_Streak_Text_" + std::to_string(k) + p);
			names.push_back("HUD2D_score_nixie_" + std::to_string(k) + "a" + p);
			names.push_back("HUD2D_score_nixie_" + std::to_string(k * 2) + "b" + p);
		}
		std::vector<uint32_t> ids = hud.ids;
		for (const std::string& name : names)
			ids.push_back(Crc::GenerateChecksumValue(name.c_str()));
		const uint32_t container = Crc::GenerateChecksumValue(hud.container);
		for (uint32_t id : ids)
		{
			EXPECT_TRUE(m_bootScreen.elements.contains(id)) << hud.text << " " << std::hex << id;
			EXPECT_TRUE(under(id, container)) << hud.text << " " << std::hex << id;
		}
	}
}

// Each streak lamp is an opaque unlit look with its half-lit and lit looks at the same place: a shown lit look must lie
// over the unlit one (and the lit over the half-lit), or a streak lights nothing a player sees.
TEST_F(BootScripts, TheHudsLitStreakLampsLieOverTheUnlitOnes)
{
	Load("hud");
	m_bootScreen.rootMade = true;
	Script::RunScript("zub_hud_setup"_crc, nullptr);
	const auto z = [this](const std::string& name)
	{
		const auto found = m_bootScreen.elements.find(Crc::GenerateChecksumValue(name.c_str()));
		return found == m_bootScreen.elements.end() ? -2.0f : found->second.z;
	};
	for (int k = 1; k <= 5; ++k)
	{
		const std::string lamp = std::to_string(k) + "p1";
		const float unlit = z("HUD2D_score_light_unlit_" + lamp);
		const float half = z("HUD2D_score_light_halflit_" + lamp);
		const float lit = z("HUD2D_score_light_allwaylit_" + lamp);
		EXPECT_GE(unlit, 0.0f) << lamp;
		EXPECT_LT(unlit, half) << lamp;
		EXPECT_LT(half, lit) << lamp;
	}
}

// In a match the other machine's running state arrives while the song plays and becomes player 2's (its score,
// streak, best streak, star power and crowd are not counted on this machine); a late one, after the song, changes
// nothing, so it cannot carry over into the next song.
TEST_F(BootScripts, TheOtherMachinesRunningStateIsPlayer2sWhileTheSongPlays)
{
	Load("song");
	LoadText("song_state_test", "script test_song_state\n\tChange song_state = <state>\nendscript\n");
	const auto update = [](float score, int run)
	{
		Script::CStruct params;
		params.AddChecksum("player_status"_crc, "player2_status"_crc);
		params.AddInteger("volume"_crc, 100);
		params.AddFloat("score"_crc, score);
		params.AddInteger("current_run"_crc, run);
		params.AddFloat("star_power_amount"_crc, 0.25f);
		params.AddFloat("current_health"_crc, 62.5f);
		params.AddFloat("whammy_length"_crc, 0.0f);
		Script::RunScript("network_player_update"_crc, &params);
	};
	const auto setState = [](uint32_t state)
	{
		Script::CStruct params;
		params.AddChecksum("state"_crc, state);
		Script::RunScript("test_song_state"_crc, &params);
	};
	struct SPlayer2
	{
		float score = 0.0f;
		int run = 0;
		int bestRun = 0;
		float amount = 0.0f;
		float health = 0.0f;
	};
	const auto player2 = []
	{
		SPlayer2 seen;
		const Script::CStruct* status = Script::GetStructure("player2_status"_crc);
		EXPECT_NE(status, nullptr);
		if (status == nullptr)
			return seen;
		status->GetFloat("score"_crc, &seen.score);
		status->GetInteger("current_run"_crc, &seen.run);
		status->GetInteger("best_run"_crc, &seen.bestRun);
		status->GetFloat("star_power_amount"_crc, &seen.amount);
		status->GetFloat("current_health"_crc, &seen.health);
		return seen;
	};

	setState("playing"_crc);
	update(1500.0f, 12);
	update(1550.0f, 0);
	SPlayer2 seen = player2();
	EXPECT_FLOAT_EQ(seen.score, 1550.0f);
	EXPECT_EQ(seen.run, 0);
	EXPECT_EQ(seen.bestRun, 12);
	EXPECT_FLOAT_EQ(seen.amount, 0.25f);
	EXPECT_FLOAT_EQ(seen.health, 62.5f);

	setState("results"_crc);
	update(9000.0f, 40);
	seen = player2();
	EXPECT_FLOAT_EQ(seen.score, 1550.0f);
	EXPECT_EQ(seen.bestRun, 12);
}

} // namespace BootScriptsTests
