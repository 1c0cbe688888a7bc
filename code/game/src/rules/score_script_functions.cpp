/*
 * Lists the scoring, star power, crowd, note hold and boss functions that scripts can call, each
 * row pairing a script-side name with its C++ function. Functions that need the game object are
 * wrapped by Bound; the others go in directly. The three star power test functions work as a set
 * on one calling script: the first stores a status name in the script's state buffer, the second
 * reads it, and the third frees the buffer.
 */
#include "game/rules/score_script_functions.h"

#include "core/crc.h"
#include "game/rules/boss_battle.h"
#include "game/rules/crowd.h"
#include "game/rules/gameplay.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/note_hold.h"
#include "game/rules/score.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kTestStarReady = "starready"_crc;
constexpr uint32_t kTestCanDeploy = 0x4149710D;
constexpr uint32_t kTestStatusFlag = 0xA7EE98D5;
constexpr uint32_t kStatusFlagKey = 0xD37CE106;
constexpr uint32_t kTestTwoPlayerTeam = 0xB8B425FF;

// Keeps the name of the status structure, not a pointer to it, so that each later test looks the
// structure up afresh. It returns true even when there is no script or no buffer to hold the name.
bool StarPowerFastTestInitialise(CStruct* params, CScript* script)
{
	const uint32_t status = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	if (script == nullptr)
		return true;
	if (void* block = script->AllocStateBuffer(sizeof(uint32_t)))
		*static_cast<uint32_t*>(block) = status;
	return true;
}

bool StarPowerFastTest(CStruct* params, CScript* script)
{
	// The test can be given as the named parameter or as an unnamed checksum. With neither the
	// value is 0, which matches no case and gives false.
	const uint32_t test =
	    Script::Lib::ReadChecksum(params, "test"_crc, Script::Lib::UnnamedChecksum(params).value_or(0));
	const auto* block = script != nullptr ? static_cast<const uint32_t*>(script->GetStateBuffer()) : nullptr;
	const CStruct* status = block != nullptr ? Script::GetStructure(*block) : nullptr;
	const uint32_t mode = Script::GetChecksum("game_mode"_crc);
	switch (test)
	{
	case kTestStarReady:
		// Asks about either player through the globals, so the stored status is not consulted.
		return Script::GetInteger("p1_star_ready"_crc) == 1 || Script::GetInteger("p2_star_ready"_crc) == 1;
	case kTestCanDeploy:
		// Battle and boss modes pass whatever the amount; elsewhere the stored player needs at
		// least kStarPowerReady.
		return Script::Lib::ReadFloat(status, "star_power_amount"_crc, 0.0f) >= kStarPowerReady ||
		       mode == "p2_battle"_crc || Script::GetInteger("boss_battle"_crc) == 1;
	case kTestStatusFlag:
		return Script::Lib::ReadInteger(status, kStatusFlagKey, 0) == 1;
	case kTestTwoPlayerTeam:
		// Looks at the mode alone, while IsCoopGame also needs both status structures.
		return mode == "p2_career"_crc || mode == "p2_coop"_crc;
	default:
		return false;
	}
}

bool StarPowerFastTestCleanup(CStruct*, CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

bool StarPowerOn(CGameplay& game, CStruct* params, CScript* script)
{
	return game.Services().starPowerHud.StarPowerOn(params, script);
}

bool KillPulsateStarPowerBulbs(CGameplay& game, CStruct* params, CScript* script)
{
	return game.Services().starPowerHud.KillPulsateStarPowerBulbs(params, script);
}

// Function is a template argument, so each wrapper is fixed at compile time and kScoreRows can be
// constexpr.
template <bool (*Function)(CGameplay&, CStruct*, CScript*)> constexpr Script::CFunction Bound()
{
	return Script::Member<&CGameplay::Call<Function>>();
}

constexpr Script::SFunctionRow kScoreRows[] = {
    {"CalcSongScoreInfo", Bound<&CFuncs::CalcSongScoreInfo>()},
    {"StarPowerFastTest_Initialise", StarPowerFastTestInitialise},
    {"StarPowerFastTest", StarPowerFastTest},
    {"StarPowerFastTest_Cleanup", StarPowerFastTestCleanup},
    {"StarPowerOn", Bound<&StarPowerOn>(), "screen elements"},
    {"KillPulsateStarPowerBulbs", Bound<&KillPulsateStarPowerBulbs>(), "screen elements"},
    {"RaduraInputLogicInit", Bound<&CFuncs::RaduraInputLogicInit>()},
    {"RaduraInputLogicPerFrame", Bound<&CFuncs::RaduraInputLogicPerFrame>()},
    {"CrowdReset", Bound<&CFuncs::CrowdReset>()},
    {"CrowdIncrease", Bound<&CFuncs::CrowdIncrease>()},
    {"CrowdDecrease", Bound<&CFuncs::CrowdDecrease>()},
    {"AddCrowdModelCam", Bound<&CFuncs::AddCrowdModelCam>()},
    {"ClearCrowdModelCams", Bound<&CFuncs::ClearCrowdModelCams>()},
    {"enable_crowd_models_cfunc", Bound<&CFuncs::EnableCrowdModels>(), "viewports"},
    {"CheckNoteHoldInit", Bound<&CFuncs::CheckNoteHoldInit>()},
    {"CheckNoteHoldWait", Bound<&CFuncs::CheckNoteHoldWait>()},
    {"CheckNoteHoldStart", Bound<&CFuncs::CheckNoteHoldStart>()},
    {"CheckNoteHoldPerFrame", Bound<&CFuncs::CheckNoteHoldPerFrame>()},
    {"CheckNoteHoldEnd", Bound<&CFuncs::CheckNoteHoldEnd>()},
    {"CheckButtonsBoss", Bound<&CFuncs::CheckButtonsBoss>()},
    {"CheckBossCutoff", Bound<&CFuncs::CheckBossCutoff>()},
    {"ApplyBossBattleGemMisses", Bound<&CFuncs::ApplyBossBattleGemMisses>()},
};

} // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const Script::SFunctionRow> ScoreScriptFunctionRows() { return kScoreRows; }

} // namespace Game
