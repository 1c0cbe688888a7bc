// The score family of script functions: perfect-play values and the star-power quick tests.
//
//   CalcSongScoreInfo player_status = <status name> <song name text>
//       perfect-play values of the player's part (score.h); true.
//   StarPowerFastTest_Initialise player_status = <status name>
//       keeps the status name in a 4-byte block on the calling script; true.
//   StarPowerFastTest <test checksum>
//       starready: `p1_star_ready` or `p2_star_ready` is 1; 0x4149710D: the status `star_power_amount` is 50 or
//       more, or `game_mode` is p2_battle, or `boss_battle` is 1; 0xA7EE98D5: the status integer 0xD37CE106 is 1;
//       0xB8B425FF: `game_mode` is p2_career or p2_coop; any other test: false.
//   StarPowerFastTest_Cleanup
//       frees the block; true.
//   StarPowerOn, KillPulsateStarPowerBulbs
//       switch the star-power HUD elements through the owner's IStarPowerHud (the score HUD, score_hud.h); both
//       need the screen elements (their rows' `needs`).
//   RaduraInputLogicInit, RaduraInputLogicPerFrame
//       note judging (input_logic_script_functions.h).
//   CrowdReset, CrowdIncrease, CrowdDecrease, AddCrowdModelCam, ClearCrowdModelCams, enable_crowd_models_cfunc
//       the crowd meter and its camera table (crowd.h).
//   CheckNoteHoldInit, CheckNoteHoldWait, CheckNoteHoldStart, CheckNoteHoldPerFrame, CheckNoteHoldEnd
//       note holds (note_hold.h).
//   CheckButtonsBoss, CheckBossCutoff, ApplyBossBattleGemMisses
//       the boss battle (boss_battle.h).
//
// The rows are members of the gameplay owner (gameplay.h), whose state they share: register them with it. Main
// thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Game
{

std::span<const Script::SFunctionRow> ScoreScriptFunctionRows();

// The star-power HUD's screen elements.
class IStarPowerHud
{
public:
	virtual ~IStarPowerHud() = default;
	// StarPowerOn and KillPulsateStarPowerBulbs with their script arguments; false when nothing was switched.
	virtual bool StarPowerOn(Script::CStruct* params, Script::CScript* caller) = 0;
	virtual bool KillPulsateStarPowerBulbs(Script::CStruct* params, Script::CScript* caller) = 0;
};

} // namespace Game
