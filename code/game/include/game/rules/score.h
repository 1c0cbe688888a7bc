// Score, note streak and multiplier of each player, kept in the player's status structure (`player1_status` /
// `player2_status`), and the perfect-play values of a song that `CalcSongScoreInfo` computes before it starts.
//
// Multiplier rule: a streak below 10 gives 1, below 20 gives 2, below 30 gives 3, else 4; doubled while the status
// key `star_power_used` is 1. In co-op (`game_mode` `p2_career` or `p2_coop` with both status structures present)
// the streak is shared: the run that sets the multiplier is the sum of both players' `current_run`, and hits,
// misses and streak breaks update both players.
//
// Missing status keys read 0; a missing status structure makes a scoring call do nothing. Tuning values
// (`points_per_note` keyed by difficulty, the hold-tick rate) are script globals; a missing one reads 0. The scale
// and the perfect-play tables are the gameplay owner's (gameplay.h). Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

inline constexpr int kScorePlayers = 2;
// Notes of a song that the per-note tables hold; later notes are counted but not stored.
inline constexpr int kMaxScoredNotes = 4000;

// The script integer that, when not 0, sets the network-mirror flag: player 2 is played by the other machine and
// never scored here.
inline constexpr uint32_t kNetworkMirrorFlag = 0xD0A7147D;
// Status key: the perfect score with multipliers.
inline constexpr uint32_t kPerfectScoreKey = 0xFB0B6C37;

int32_t ScoreMultiplier(int32_t run, bool starPower);

// The status structure of player index 0/1 (a run-time copy, ready to change); null when it does not exist.
Script::CStruct* PlayerStatus(int player);
// The status name checksum of player index 0/1 ("player1_status" / "player2_status").
uint32_t PlayerStatusName(int player);
// Co-op: the game mode shares the streak and both status structures exist.
bool IsCoopGame();
bool NetworkMirrorSet();

class CGameplay;

// The per-player score scale: 1.0 except in face-off, where CalcSongScoreInfo evens out the two perfect scores.
float ScoreScale(const CGameplay& game, int player);
void SetScoreScale(CGameplay& game, int player, float scale);

// What CalcSongScoreInfo keeps for each counted note of the player's part: the maximum hold ticks, the running
// perfect score with multipliers up to the note and the note time.
struct SScoredNotes
{
	std::array<float, kMaxScoredNotes> maxHoldTicks{};
	std::array<float, kMaxScoredNotes> perfectScore{};
	std::array<float, kMaxScoredNotes> noteTime{};
};
const SScoredNotes& ScoredNotes(const CGameplay& game, int player);
SScoredNotes& MutableScoredNotes(CGameplay& game, int player);

} // namespace Game

namespace CFuncs
{

// Scoring of a hit of `pattern` (one hexadecimal digit per fret, green 0x10000 ... orange 0x1) by player index
// `player`; `noteTimeMs` is the time of the note hit, which picks the song section counted.
void ScoreNoteHit(Game::CGameplay& game, int32_t pattern, int player, float noteTimeMs);
// Scoring of a missed note at `noteTimeMs`.
void ScoreNoteMiss(int player, float noteTimeMs);
// Scoring of an over-strum: the streak ends without a note counted.
void BreakStreak(int player);
// Advances the status key `current_section_array_entry` while the next entry of the global
// `current_section_array` starts at or before `noteTimeMs`, and returns it.
int32_t GetSectionIndex(float noteTimeMs, int player);

// The script function: params `player_status` and the song's name text (checksum 0x6A3568FB).
bool CalcSongScoreInfo(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);

} // namespace CFuncs
