// The star-power check: a per-player iterator (check_for_star_power_CFunc) that watches the player's controller for
// the activation gesture and, once the player has at least half a bar of star power (or plays a battle), tells its
// calling script which script to run.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/crc.h"
#include "game/rules/gameplay.h"
#include "game/rules/pad_record.h"
#include "game/rules/score.h"
#include "game/rules/star_power.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "input/controller_state.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace Game
{
namespace StarPowerCheckDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kReadyHoldTime = 0x6EB607CE;
constexpr uint32_t kBothReady = 0xAB963A80;
constexpr uint32_t kCheckRuns = 0xD37CE106;
constexpr uint32_t kPlayerChecksOff = 0x0063C438;
constexpr uint32_t kCheckOff = 0x35563BE9;
constexpr uint32_t kBattleAttacks = 0x41EA4A8B;
constexpr uint32_t kSpecialAttacks[] = {0x979C8438, 0x007AA256};
constexpr uint32_t kBossMode = 0x5F1B348F;
constexpr uint32_t kBossCountdown = 0x0084517E;
constexpr uint32_t kActivatedScript = 0xB98F8D67;
constexpr uint32_t kByButtonKey = 0x1C67F6BF;
constexpr uint32_t kCoopNotice = 0x38C4BE6D;
constexpr uint32_t kCoopNetworkNotice = 0xF010A127;
constexpr uint32_t kStarPowerScript = 0x74B936AB;
constexpr uint32_t kSpecialAttackScript = 0xAB32766B;
// Indexed by player slot: player 1 has slot 0 and player 2 has slot 1.
constexpr uint32_t kReadyFlags[kScorePlayers] = {"p1_star_ready"_crc, "p2_star_ready"_crc};
constexpr uint32_t kScriptToRun = "scripttorun"_crc;
constexpr uint32_t kScriptToRunParams = "scripttorun_params"_crc;
// Pad mask bits: Select and the four directions.
constexpr uint32_t kSelect = 1u << 8;
// Any one of these bits is enough; they are tested together as a mask.
constexpr uint32_t kDirections = (1u << 12) | (1u << 13) | (1u << 14) | (1u << 15);

// Steps of the iterator, kept on the script between calls. kSetUp must stay 0, because the cleared
// block starts in it.
enum EState : int32_t
{
	kSetUp,
	kWaitMode,
	kWaitRun,
	kCheck,
	kAsked,
};

// The block on the calling script, cleared by Setup.
struct SStarCheck
{
	int32_t state;
	// The status is kept by name and looked up at each use, so no pointer to it is held between
	// calls.
	uint32_t statusName;
	int32_t player;
	// Room for 11 characters and the terminator; a longer text is cut.
	char playerText[12];
	// Filled only in an internet battle for player 1; otherwise it keeps the 0 of the cleared
	// block.
	int32_t attack;
	// Stays set from the activation until the request is dealt with or refused.
	int32_t activated;
	float readyHoldMs;
	uint32_t nowMs;
	uint32_t lastReadyMs;
	int32_t byButton;
	// Checks in a row with the guitar tilted far enough.
	int32_t tiltCount;
};

SStarCheck* CheckBlock(CScript* script)
{
	// The block is raw script memory that is cleared with memset and never constructed, so the
	// type must stay trivially copyable.
	static_assert(std::is_trivially_copyable_v<SStarCheck>);
	return script != nullptr ? static_cast<SStarCheck*>(script->GetStateBuffer()) : nullptr;
}

bool IsMode(uint32_t mode) { return Script::GetChecksum("game_mode"_crc) == mode; }
bool CoopMode() { return IsMode("p2_career"_crc) || IsMode("p2_coop"_crc); }

// Which script the calling script is asked to run, with its parameters.
void Ask(CStruct& callerParams, uint32_t script, const CStruct& params)
{
	// The calling script finds the request in its own parameters. Step removes this entry at the
	// start of each call.
	callerParams.AddChecksum(kScriptToRun, script);
	callerParams.AddStructure(kScriptToRunParams, &params);
}

// Made anew for each call: it holds only references, and what must last between calls belongs in
// SStarCheck.
class CStarPowerCheck
{
public:
	CStarPowerCheck(CGameplay& game, SStarCheck& block, CStruct& callerParams)
	    : m_game(game), m_it(block), m_params(callerParams)
	{
	}

	// Runs states until one has to wait for the next call. The result is false on every path, so a
	// request shows only in the caller's parameters. An ordinary call makes one check and then
	// passes the waiting states, ready for the next check.
	bool Step()
	{
		// Drops the request of the previous call, so the caller does not find it a second time.
		m_params.RemoveComponent(kScriptToRun);
		for (;;)
		{
			switch (m_it.state)
			{
			case kSetUp:
				SetUp();
				m_it.state = kWaitMode;
				break;
			case kWaitMode:
				// Coop modes go straight to checking and do not look at the status field that
				// kWaitRun waits for.
				if (CoopMode())
				{
					m_it.state = kCheck;
					return false;
				}
				m_it.state = kWaitRun;
				break;
			case kWaitRun:
				// The state moves on, but the check itself waits for the next call. Until the
				// field is 1, each call ends here.
				if (Script::Lib::ReadInteger(Status(), kCheckRuns, 0) == 1)
					m_it.state = kCheck;
				return false;
			case kCheck:
				if (Check())
				{
					m_it.state = kAsked;
					return false;
				}
				m_it.state = kWaitMode;
				break;
			case kAsked:
			default:
				// The call after a request makes no check: it clears the activation and goes back
				// through the waiting states.
				m_it.activated = 0;
				m_it.state = kWaitMode;
				break;
			}
		}
	}

private:
	CStruct* Status() const { return Script::GetStructure(m_it.statusName); }

	// Runs in the first step and not in CheckSetup, because it needs the caller's parameters.
	void SetUp()
	{
		m_it.statusName = Script::Lib::ReadChecksum(&m_params, "player_status"_crc, 0);
		m_it.player = Script::Lib::ReadInteger(Status(), "player"_crc, 0);
		std::snprintf(m_it.playerText, sizeof(m_it.playerText), "%s",
		              Script::Lib::ReadString(&m_params, "player_text"_crc, ""));
		// Clears the flags of both players, though the iterator serves one.
		for (const uint32_t flag : kReadyFlags)
			WriteGlobalInteger(flag, 0, false);
		m_it.readyHoldMs = Script::GetFloat(kReadyHoldTime);
		// Both times start equal, so the first check does not measure from 0.
		m_it.nowMs = m_it.lastReadyMs = Script::GetLibraryClock().GetGameTimeMs();
		// Opens the gate that kWaitRun tests.
		if (CStruct* status = Status())
			status->AddInteger(kCheckRuns, 1);
	}

	// One check; true when it asked for a script.
	bool Check()
	{
		CStruct* status = Status();
		// Must come before nowMs is refreshed: lastReadyMs takes the time of the previous check.
		if (Script::GetInteger(kReadyFlags[0]) == 1 || Script::GetInteger(kReadyFlags[1]) == 1)
			m_it.lastReadyMs = m_it.nowMs;
		m_it.nowMs = Script::GetLibraryClock().GetGameTimeMs();
		// The difference is unsigned, so it stays right when the millisecond counter wraps.
		if (static_cast<float>(m_it.nowMs - m_it.lastReadyMs) > m_it.readyHoldMs)
		{
			for (const uint32_t flag : kReadyFlags)
				WriteGlobalInteger(flag, 0, false);
		}
		const bool bossBattle = Script::GetInteger("boss_battle"_crc) == 1;
		// Star power is ready from half a bar on; a battle has no bar.
		if (Script::Lib::ReadFloat(status, "star_power_amount"_crc, 0.0f) < kStarPowerReady &&
		    !IsMode("p2_battle"_crc) && !bossBattle)
			return false;
		const int index = m_it.player == 2 ? 1 : 0;
		if (!PlayerCheckOff())
			WatchController(status, index);
		// Spawned for activations from the controller. Coop has its own notice, and the
		// activations of player 2 in a boss battle come from BossRule.
		if (m_it.activated != 0 && !CoopMode() && !(bossBattle && m_it.player == 2))
		{
			CStruct spawn;
			spawn.AddChecksum("player_status"_crc, m_it.statusName);
			spawn.AddInteger(kByButtonKey, m_it.byButton);
			RunScriptIfDefined(kActivatedScript, &spawn);
		}
		// Runs after the controller was read, so the rule has the last word on the activation.
		if (bossBattle && m_it.player == 2)
			BossRule(status);
		if (m_it.activated == 0)
			return false;
		return Activated(status, bossBattle);
	}

	// The array is indexed from player 1 at 0. A missing or short array, or one that holds no
	// names, leaves the check on.
	bool PlayerCheckOff() const
	{
		const Script::CArray* off = Script::GetArray(kPlayerChecksOff);
		const int index = m_it.player - 1;
		return off != nullptr && index >= 0 && static_cast<uint32_t>(index) < off->GetSize() &&
		       off->GetType() == Script::ESymbolType::Name &&
		       off->GetChecksum(static_cast<uint32_t>(index)).GetValue() == kCheckOff;
	}

	// Guitars, and controller numbers from 4 up, activate by tilt or Select; other pads by Select
	// or a direction. A missing pad counts as nothing pressed.
	void WatchController(const CStruct* status, int index)
	{
		const int32_t controller = Script::Lib::ReadInteger(status, "controller"_crc, 0);
		Inp::CPadData* pad = m_game.Services().pads.ControllerPad(controller);
		const SIO::Device* device = pad != nullptr ? pad->GetDevice() : nullptr;
		const uint32_t pressed = pad != nullptr ? pad->GetState().pressed : 0;
		const uint32_t ready = kReadyFlags[index];
		// While kBothReady is 0 the player's flag drops here, and only an activation in this same
		// check raises it again.
		if (Script::GetInteger(kBothReady) == 0)
			WriteGlobalInteger(ready, 0, false);
		const auto activate = [&](bool byButton)
		{
			m_it.activated = 1;
			if (byButton)
				m_it.byButton = 1;
			WriteGlobalInteger(ready, 1, false);
			CoopNotice();
		};
		if (controller >= 4 || (device != nullptr && device->kind == SIO::DeviceKind::Guitar))
		{
			float tilt = 0.0f;
			if (pad != nullptr && device != nullptr && device->IsPluggedIn())
			{
				// The sticks are worked out from a copy, so Update does not touch the pad's own
				// state.
				Inp::PadState copy = pad->GetState();
				Inp::CControllerState sticks;
				sticks.Update(&copy);
				tilt = sticks.GetSticks()[Inp::CControllerState::kRightY];
			}
			// One reading above the threshold starts the count again. With
			// star_power_trigger_frames at 3, the third tilted check in a row activates.
			m_it.tiltCount =
			    tilt <= Script::Lib::ReadFloat(status, "star_tilt_threshold"_crc, 0.0f) ? m_it.tiltCount + 1 : 0;
			if (m_it.tiltCount >= Script::GetInteger("star_power_trigger_frames"_crc))
			{
				// Activating with false does not clear byButton, so a tilt clears it first. Select
				// in the same check sets it again below.
				m_it.byButton = 0;
				m_it.tiltCount = 0;
				activate(false);
			}
			if ((pressed & kSelect) != 0)
				activate(true);
			return;
		}
		if ((pressed & kSelect) != 0)
			activate(true);
		else if ((pressed & kDirections) != 0)
			activate(false);
	}

	// Outside the coop modes this does nothing.
	void CoopNotice()
	{
		if (!CoopMode())
			return;
		CStruct params;
		// The notice carries the partner's status, not the player's own.
		params.AddChecksum("player_status"_crc, m_it.player == 1 ? "player2_status"_crc : "player1_status"_crc);
		RunScriptIfDefined(kCoopNotice, &params);
		if (m_it.player == 1 && Script::GetInteger("is_network_game"_crc) != 0)
			RunScriptIfDefined(kCoopNetworkNotice, nullptr);
	}

	// Decides the activation of player 2 in a boss battle from the mode field of the status. A
	// mode other than 0, 1 or 2 leaves it as it was.
	void BossRule(CStruct* status)
	{
		// In the tutorial the boss does not activate, whatever its mode.
		if (IsMode("tutorial"_crc))
		{
			m_it.activated = 0;
			return;
		}
		int32_t mode = 0;
		// Without a mode the countdown goes back to 100, as it does for mode 0, so a later mode 1
		// starts with the full wait.
		if (status == nullptr || !status->GetInteger(kBossMode, &mode))
		{
			WriteGlobalInteger(kBossCountdown, 100, true);
			m_it.activated = 0;
			return;
		}
		if (mode == 0)
		{
			WriteGlobalInteger(kBossCountdown, 100, true);
			m_it.activated = 0;
		}
		else if (mode == 1)
		{
			// Falls by one per check, not by time: from 100, the first 100 checks in mode 1 hold
			// back and the next one activates. It then stays at 0 until another mode resets it.
			const int32_t countdown = Script::GetInteger(kBossCountdown);
			if (countdown > 0)
			{
				WriteGlobalInteger(kBossCountdown, countdown - 1, true);
				m_it.activated = 0;
			}
			else
			{
				m_it.activated = 1;
			}
		}
		else if (mode == 2)
		{
			// Mode 2 activates at once and leaves the countdown alone.
			m_it.activated = 1;
		}
	}

	// The script an activation asks for, by game mode; true when it asked.
	bool Activated(const CStruct* status, bool bossBattle)
	{
		// The result decides what happens next. True sends Step to kAsked, which clears the
		// activation on the next call; false goes straight back to waiting, so a branch that
		// returns false must clear the activation itself if it is over.
		CStruct params;
		if (IsMode("p2_battle"_crc))
		{
			const Script::CArray* attacks = Script::GetArray(kBattleAttacks);
			if (m_game.Services().network.InInternetMode(nullptr) && m_it.player == 1)
			{
				const int32_t chosen = Script::Lib::ReadInteger(status, kBossMode, 0);
				// The choice counts from 1, so 3 picks element 2 and 0 means none. A choice
				// outside the array drops the activation.
				if (chosen < 1 || attacks == nullptr || static_cast<uint32_t>(chosen) > attacks->GetSize())
				{
					m_it.activated = 0;
					return false;
				}
				m_it.attack = attacks->GetInteger(static_cast<uint32_t>(chosen - 1));
				params.AddInteger("Select"_crc, m_it.attack);
				if (m_it.attack == static_cast<int32_t>(kSpecialAttacks[0]) ||
				    m_it.attack == static_cast<int32_t>(kSpecialAttacks[1]))
				{
					// This request carries only the Select value; player_status is added further
					// down, for the ordinary attack.
					Ask(m_params, kSpecialAttackScript, params);
					return true;
				}
			}
			else
			{
				params.AddInteger("Select"_crc, m_it.attack);
			}
			params.AddChecksum("player_status"_crc, m_it.statusName);
			Ask(m_params, "battle_trigger_on"_crc, params);
			return true;
		}
		if (bossBattle)
		{
			params.AddChecksum("player_status"_crc, m_it.statusName);
			Ask(m_params, "bossbattle_trigger_on"_crc, params);
			return true;
		}
		if (IsMode("p2_career"_crc))
		{
			// Star power starts only when both players are ready. Until then the activation stays
			// set, so later checks test the flags again.
			if (Script::GetInteger(kReadyFlags[0]) == 1 && Script::GetInteger(kReadyFlags[1]) == 1 &&
			    Script::GetInteger(kBothReady) == 1)
			{
				// The script is run here for each player in turn and not requested from the
				// caller, since one caller serves only one player.
				for (int p = 0; p < kScorePlayers; ++p)
				{
					CStruct both;
					both.AddChecksum("player_status"_crc, PlayerStatusName(p));
					both.AddInteger("player"_crc, p + 1);
					both.AddString("player_text"_crc, PlayerText(p));
					RunScriptIfDefined(kStarPowerScript, &both);
				}
				// Cleared after the run, because the other player's iterator reads the same
				// globals and would otherwise start the scripts again.
				for (const uint32_t flag : {kReadyFlags[0], kReadyFlags[1], kBothReady})
					WriteGlobalInteger(flag, 0, false);
			}
			return false;
		}
		if (IsMode("p2_coop"_crc))
			return false;
		params.AddChecksum("player_status"_crc, m_it.statusName);
		params.AddInteger("player"_crc, m_it.player);
		params.AddString("player_text"_crc, m_it.playerText);
		Ask(m_params, kStarPowerScript, params);
		// The request is made, yet the result is false: with the activation cleared here, kAsked
		// is not needed and the next call can check again.
		m_it.activated = 0;
		return false;
	}

	CGameplay& m_game;
	SStarCheck& m_it;
	CStruct& m_params;
};

bool CheckSetup(CGameplay&, CStruct*, CScript* script)
{
	if (script == nullptr || script->AllocStateBuffer(sizeof(SStarCheck)) == nullptr)
		return false;
	// All zero is the valid start: state kSetUp, nothing activated and no tilt counted.
	std::memset(script->GetStateBuffer(), 0, sizeof(SStarCheck));
	return true;
}

bool CheckCleanup(CGameplay&, CStruct*, CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

// Needs the block from CheckSetup and does nothing without it. A script with no caller parameters
// gets the request in the function's own parameters instead.
bool CheckStep(CGameplay& game, CStruct* params, CScript* script)
{
	SStarCheck* block = CheckBlock(script);
	CStruct* callerParams = Script::Lib::CallerParams(script);
	if (callerParams == nullptr)
		callerParams = params;
	if (block == nullptr || callerParams == nullptr)
		return false;
	return CStarPowerCheck(game, *block, *callerParams).Step();
}

const Script::SFunctionRow kRows[] = {
    {"check_for_star_power_CFunc_Setup", Script::Member<&CGameplay::Call<&CheckSetup>>()},
    {"check_for_star_power_CFunc_Cleanup", Script::Member<&CGameplay::Call<&CheckCleanup>>()},
    {"check_for_star_power_CFunc", Script::Member<&CGameplay::Call<&CheckStep>>()},
};

} // namespace
} // namespace StarPowerCheckDetail

std::span<const Script::SFunctionRow> StarPowerCheckRows() { return StarPowerCheckDetail::kRows; }

} // namespace Game
