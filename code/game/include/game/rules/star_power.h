// Star power: the phrase tracker that tells which notes belong to the player's current star-power phrase and when
// a phrase is broken, the earned star power with its ready threshold, and the scripts' quick tests.
//
// A phrase array is a script global array of entries [start ms, length ms, note count]; the player's status keys
// `current_song_star_array` and `current_star_array_entry` name the array and the current phrase. After the last
// phrase the window lies at [10,000,000, 10,000,001) ms so that no later note counts as a star note.
// Star power lives in the status key `star_power_amount` (0-100); `show_star_power_ready` runs when a gain crosses
// 50. Deployment, drain and the star-power scripts are script content. The trackers are the gameplay owner's
// (gameplay.h). Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// The star-power check (check_for_star_power_CFunc_Setup, check_for_star_power_CFunc and its Cleanup), bound to the
// gameplay owner: a per-player iterator on the calling script that watches the player's controller for the
// activation gesture (a tilt held for `star_power_trigger_frames` checks or Select on a guitar; Select or a direction
// on other controllers) once `star_power_amount` is at least 50 (or in a battle), and answers with `scripttorun` and
// `scripttorun_params` in the calling script's parameters.
std::span<const Script::SFunctionRow> StarPowerCheckRows();

inline constexpr float kStarPowerMax = 100.0f;
inline constexpr float kStarPowerReady = 50.0f;
inline constexpr float kNoPhraseStart = 10000000.0f;

// The tracker of one player (index 0/1); every field −1 before the first sync.
struct SStarPhraseState
{
	uint32_t arrayName = 0xFFFFFFFF;
	int32_t cachedEntry = -1;
	int32_t size = -1;
	int32_t index = -1;
	float start = -1.0f;
	float end = -1.0f;
	int32_t noteCount = -1;
	float lastNoteTime = -1.0f;
	int32_t notesCounted = -1;
};

class CGameplay;

const SStarPhraseState& StarPhraseState(const CGameplay& game, int player);

} // namespace Game

namespace CFuncs
{

// Reloads the tracker when the status keys naming the array or the phrase changed since the last call; false when
// the array is missing or empty.
bool SyncStarPhrases(Game::CGameplay& game, const Script::CStruct* status, int player);
// Moves to the next phrase (true) or past the last one (false).
bool AdvanceStarPhrase(Game::CGameplay& game, int player);
// Whether the note at `noteTimeMs` is a star note; `nextValueMs` is the note entry's next value, which tells the
// phrase's last note (at or beyond the phrase end). Counts each distinct note time once.
bool CheckStarNote(Game::CGameplay& game, int player, float noteTimeMs, float nextValueMs, int32_t* noteCount,
                   bool* last);
// Gives up the current phrase when it contains `timeMs`.
void BreakStarPhrase(Game::CGameplay& game, int player, float timeMs);
bool IsInStarPhrase(Game::CGameplay& game, int player, float timeMs);
// Adds earned star power (capped at 100) with the ready script on crossing 50; nothing while deployed.
void AddStarPower(int player, float amount);

// Star gems: the highway's gems of a star phrase carry the tags `star` (the phrase's note count) and `last` (1 on its
// last note). A hit of one (note index `note` of the player's input array) counts toward the phrase, launches
// star_hit_notep1/p2, and on the phrase's last note earns `star_power_sequence_bonus` (outside battles, while no
// star power is deployed) or runs the battle's ready script; with star power deployed the remaining star gems become
// plain gems. A miss of one gives the phrase up: its other star gems become plain gems (the gem event
// `star_miss_note`) and star_miss_notep1/p2 is launched.
void StarGemHit(Game::CGameplay& game, int player, int note, bool last, int32_t battleGem);
void StarGemMiss(Game::CGameplay& game, int player, int note, float noteTimeMs);
// The other machine's player missed a star note: player 2's phrase ends here as well (its event, its gems).
void RemoteStarMiss(Game::CGameplay& game, int note);
// Sets the status's `star_power_sequence` and `star_power_note_count` to 0 where they exist.
void ResetStarSequence(int player);

} // namespace CFuncs
