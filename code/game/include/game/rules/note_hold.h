// Note holds: when a sustained note is hit, the script `check_note_hold` records the hold, waits for the note's gem
// to leave, lights the whammy bars, checks every frame that the note's frets stay down while the hold's ticks are
// scored, and kills the whammy bars. One hold per player at a time; a new Init replaces it.
//
//   CheckNoteHoldInit player player_status array_entry time 0xDA029B2B song pattern
//       records the hold (length `time` ms); sets the status key `whammy_on` to 1 when present; true
//   CheckNoteHoldWait player      true while every gem element of the held pattern exists
//   CheckNoteHoldStart player     launches `whammy_onp1`/`whammy_onp2` and lights the whammy bars; true
//   CheckNoteHoldPerFrame player  one frame of the hold: true while it goes on, false when it ends
//   CheckNoteHoldEnd player       runs the end script, kills the whammy bars, `whammy_on` 0; true
//
// A frame reads the held frets of the status structure's controller (none while `disable_note_input` is 1, less
// `broken_string_mask`); a single-fret hold ignores lower frets, a chord must be held exactly. An over-strum by the
// judging ends the hold on its next frame. Releasing with more than the early-release limit of the hold left sets
// `radura_volume` to 0 and updates the guitar tracks; releasing later raises the crowd meter, as does finishing.
// Ticks are paid two or more at a time while the hold goes on, and the remainder up to the note's maximum (from
// CalcSongScoreInfo) when it finishes, so a hold kept to the end scores exactly its maximum. A mirrored network
// player 2 is never scored here.
//
// The gem and whammy-bar elements are screen elements, reached through the gameplay owner's INoteHoldElements; when
// it has no elements Wait answers false at once (nothing to wait for) and the whammy-bar looks are skipped. A
// release of a mirrored player 1 in an internet game goes to the other machine through the owner's network
// service. The holds are the owner's (gameplay.h).
//
// Tuning values are script globals with no program default (a missing one reads 0). Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// The note's screen elements, by id (the element id checksums of the gem and of the whammy bar).
class INoteHoldElements
{
public:
	virtual ~INoteHoldElements() = default;
	// False when there is no screen to hold elements: nothing to wait for, no looks to set.
	virtual bool HasElements() = 0;
	virtual bool ElementExists(uint32_t id) = 0;
	// The held look: the material property 0xAD551363 set to `property` and the integer tag `holding` 1.
	virtual void LightWhammyBar(uint32_t id, float property) = 0;
	// The dead look (`dead_whammy`, 3.1, `dead`) and the tag `holding` 0.
	virtual void KillWhammyBar(uint32_t id) = 0;
};
class CGameplay;

// The id of a note's screen element: the checksum of "<fret>_<note>_<suffix>_p<player>", the fret one of green,
// red, yellow, blue, orange; for example "yellow_12_gem_p1".
uint32_t GemElementId(const char* fret, int note, const char* suffix, int player);

// The judging's over-strum of player index 0/1: the player's hold counts as released on its next frame.
void MarkHoldOverStrum(CGameplay& game, int player);

// The hold state of player index 0/1, for tests and the score HUD.
struct SNoteHold
{
	int32_t pattern = 0;
	int32_t entry = 0;
	float noteTimeMs = 0.0f;
	float lastTimeMs = 0.0f;
	float tickAccum = 0.0f;
	int32_t ticksAwarded = 0;
	float remainingMs = 0.0f;
	float totalMs = 0.0f;
	int32_t controller = 0;
	uint32_t status = 0;
	uint32_t eventTag = 0;
	uint32_t song = 0;
	float tickRate = 0.0f;
	bool mirror = false;
	uint32_t gemIds[5] = {};
	uint32_t whammyIds[5] = {};
};
const SNoteHold& NoteHold(const CGameplay& game, int player);

} // namespace Game

namespace CFuncs
{

// Scores the hold of player index `player` (finished: pays the rest of the note's maximum ticks).
void ScoreNoteHold(Game::CGameplay& game, int player, bool finished);

bool CheckNoteHoldInit(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CheckNoteHoldWait(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CheckNoteHoldStart(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CheckNoteHoldPerFrame(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CheckNoteHoldEnd(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);

} // namespace CFuncs
