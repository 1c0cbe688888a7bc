// The note-judging script functions of each player (bound with the score family), and the input-enabled table they
// read.
//
//   RaduraInputLogicInit player_status = <status name> [0xDA029B2B = <event tag>] [time_offset = <ms>]
//       starts judging the player named by the status key `player` (1 or 2) from the current song time, over
//       `input_arrayp1` / `input_arrayp2` (the entries its counter has filled); always true.
//   RaduraInputLogicPerFrame player = <1|2>
//       one frame of judging (input_logic.h); false without `player`, for a player never started, or once every
//       note has been judged; true at once while `disable_note_input` is 1 or the game started in attract mode.
//
// Outcomes become the broadcast events hit_notesp<n> / missed_notep<n> / unnecessary_notep<n> and the first-note
// event, and the score calls of score.h (ScoreNoteHit, ScoreNoteMiss, BreakStreak); a hit of a sustained note runs
// `check_note_hold` at once. With the debug integer 0x2BBE6250 set, every frame runs `debug_output` with the
// frame's state and texts. Tuning values are script globals with no program default (a missing one reads 0).
//
// The judging state is the gameplay owner's (gameplay.h). Main thread only.
#pragma once

#include <cstdint>

#include "game/rules/input_logic.h"
#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// Which controllers are bound to a player. The guitar module owns the table (controllers 4 and 5 are its bot
// handlers); the gameplay owner reads it through its services (game_services.h).
class IInputEnabled
{
public:
	virtual ~IInputEnabled() = default;
	virtual bool ControllerEnabled(int controller) = 0;
};

// The table as the gameplay owner is given it: the guitar module is made after the owner, so the program hands the
// owner this relay and the started module points it at its own table. Every controller counts as enabled while it
// points at none.
class CInputEnabledRelay final : public IInputEnabled
{
public:
	bool ControllerEnabled(int controller) override
	{
		return target == nullptr || target->ControllerEnabled(controller);
	}

	IInputEnabled* target = nullptr;
};

class CGameplay;

// What the gameplay owner's table says of `controller`.
bool ControllerInputEnabled(const CGameplay& game, int controller);

// The judging of one player, as RaduraInputLogicInit started it.
struct SPlayerJudge
{
	bool started = false;
	CInputJudge judge;
	uint32_t status = 0;
	int controller = 0;
	uint32_t eventTag = 0;
	uint32_t arrayName = 0;
	float beatMs = 0.0f;
	float sustainTrim = 0.0f;
	float whammyScale = 0.0f;
	float timeOffsetMs = 0.0f;
	bool bossPlay = false;
	bool attract = false;
};

// The time offset (ms) that RaduraInputLogicInit gave the judging of player index 0/1 (0 before it ran).
float JudgeTimeOffsetMs(const CGameplay& game, int player);

// The whammy length of the note at `note` of an input array: each sustained fret's length is trimmed by the sustain
// trim (a share of `beatMs`) and scaled by the whammy-length scale per second; the greatest value above 0 wins. 0
// (and a trimmed length of 0) when none is above 0 or the chosen fret's own length is at most half a beat.
float GemWhammyLength(const Script::CArray& notes, int note, float beatMs, float sustainTrim, float whammyScale,
                      float* trimmedMs);

} // namespace Game

namespace CFuncs
{

bool RaduraInputLogicInit(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool RaduraInputLogicPerFrame(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
// An over-strum of player index `player` at song time `timeMs` (its event, its star phrase and its streak), as the
// judging reports one.
void UnnecessaryNote(Game::CGameplay& game, int player, float timeMs);

} // namespace CFuncs
