/*
 * Follows each player through the song's star phrases and adds star power to the player's status.
 * The status names the phrase array and the current entry; a per-player cursor caches that
 * phrase's time window and is reloaded when either value changes. Checking a note syncs the
 * cursor, moves it past phrases that have ended and counts the note, while breaking a phrase just
 * moves the cursor on. Adding star power does not use the cursor: it writes the amount to the
 * status and announces when the ready mark is crossed.
 */
#include "game/rules/star_power.h"

#include <algorithm>

#include "core/crc.h"
#include "game/rules/gameplay.h"
#include "game/rules/run_script.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace
{

// Player 1 has slot 1; every other number falls to slot 0, so the index stays in range.
SStarPhraseState& Phrases(CGameplay& game, int player) { return game.Play().starPhrases[player == 1 ? 1 : 0]; }

// Loads phrase `index` of the tracker's array, or the empty window past the end when there is none.
bool LoadPhrase(SStarPhraseState& state, int32_t index)
{
	const Script::CArray* array = Script::GetArray(state.arrayName);
	const Script::CArray* phrase = array != nullptr && index >= 0 && static_cast<uint32_t>(index) < array->GetSize()
	                                   ? SongArrayElement(*array, static_cast<uint32_t>(index))
	                                   : nullptr;
	state.lastNoteTime = -1.0f;
	// -1 means that no note of this phrase has been counted yet.
	state.notesCounted = -1;
	if (phrase == nullptr)
	{
		state.start = kNoPhraseStart;
		state.end = kNoPhraseStart + 1.0f;
		state.noteCount = 0;
		return false;
	}
	// Reached only with a phrase in hand; a failed load leaves the index as it was.
	state.index = index;
	// A phrase holds start, length and note count: {12000, 1500, 6} gives a window from 12000 up
	// to but not including 13500, with 6 notes.
	state.start = static_cast<float>(SongArrayInteger(*phrase, 0));
	state.end = state.start + static_cast<float>(SongArrayInteger(*phrase, 1));
	state.noteCount = SongArrayInteger(*phrase, 2);
	return true;
}

} // namespace

const SStarPhraseState& StarPhraseState(const CGameplay& game, int player)
{
	return game.Play().starPhrases[player == 1 ? 1 : 0];
}

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

// True when the array has phrases, even if the current entry lies outside it; the window is then
// the empty one.
bool SyncStarPhrases(Game::CGameplay& game, const Script::CStruct* status, int player)
{
	Game::SStarPhraseState& state = Game::Phrases(game, player);
	const uint32_t name = Script::Lib::ReadChecksum(status, "current_song_star_array"_crc, 0);
	const int32_t entry = Script::Lib::ReadInteger(status, "current_star_array_entry"_crc, 0);
	// Reloading resets the note count, so it must happen only on a real change and not on every
	// call.
	if (name != state.arrayName || entry != state.cachedEntry)
	{
		state.arrayName = name;
		state.cachedEntry = entry;
		const Script::CArray* array = Script::GetArray(name);
		state.size = array != nullptr ? static_cast<int32_t>(array->GetSize()) : 0;
		state.index = entry;
		Game::LoadPhrase(state, entry);
	}
	return state.size > 0;
}

bool AdvanceStarPhrase(Game::CGameplay& game, int player)
{
	Game::SStarPhraseState& state = Game::Phrases(game, player);
	if (state.index + 1 < state.size)
	{
		const int32_t next = state.index + 1;
		// Status and cache move together. If they differed, the next SyncStarPhrases would see a
		// change and load the phrase again, losing its count.
		if (Script::CStruct* status = Game::PlayerStatus(player))
			status->AddInteger("current_star_array_entry"_crc, next);
		state.cachedEntry = next;
		return Game::LoadPhrase(state, next);
	}
	// Past the last phrase: no later note falls inside the window.
	state.start = Game::kNoPhraseStart;
	state.end = Game::kNoPhraseStart + 1.0f;
	state.noteCount = 0;
	state.lastNoteTime = -1.0f;
	state.notesCounted = -1;
	return false;
}

// True when the note lies in the current phrase. `noteCount` is filled for a note before the
// phrase too, and `last` is set when the next value is at or past the end: with an end of 13500, a
// next value of 13600 makes this the last note.
bool CheckStarNote(Game::CGameplay& game, int player, float noteTimeMs, float nextValueMs, int32_t* noteCount,
                   bool* last)
{
	*noteCount = 0;
	*last = false;
	if (Script::GetChecksum("game_mode"_crc) == "training"_crc || Script::GetInteger("is_attract_mode"_crc) == 1 ||
	    Script::GetInteger(0x2B277F68) == 1)
		return false;
	if (!SyncStarPhrases(game, Game::PlayerStatus(player), player))
		return false;
	Game::SStarPhraseState& state = Game::Phrases(game, player);
	// Skips each phrase that ended by this note. The second condition stops the loop once the
	// cursor holds the empty window.
	while (state.end <= noteTimeMs && state.start < Game::kNoPhraseStart)
		AdvanceStarPhrase(game, player);
	*noteCount = state.noteCount;
	if (noteTimeMs < state.start || noteTimeMs >= state.end)
		return false;
	// Calls that repeat the same time count as one note.
	if (noteTimeMs != state.lastNoteTime)
	{
		// The maximum turns the -1 of a fresh phrase into 0, so its first note counts as 1.
		state.notesCounted = std::max(state.notesCounted, 0) + 1;
		state.lastNoteTime = noteTimeMs;
	}
	*last = nextValueMs >= state.end;
	return true;
}

// Works on the cursor as it stands, without syncing it to the status first. A time outside the
// current window changes nothing.
void BreakStarPhrase(Game::CGameplay& game, int player, float timeMs)
{
	const Game::SStarPhraseState& state = Game::Phrases(game, player);
	if (state.start <= timeMs && timeMs < state.end)
		AdvanceStarPhrase(game, player);
}

bool IsInStarPhrase(Game::CGameplay& game, int player, float timeMs)
{
	if (!SyncStarPhrases(game, Game::PlayerStatus(player), player))
		return false;
	const Game::SStarPhraseState& state = Game::Phrases(game, player);
	const Script::CArray* array = Script::GetArray(state.arrayName);
	if (array == nullptr)
		return false;
	// Searches backwards from the current phrase, so phrases already passed or broken still count,
	// but later ones do not. The minimum is needed because the index comes from the status and may
	// lie past the end.
	for (int32_t index = std::min(state.index, state.size - 1); index >= 0; --index)
	{
		const Script::CArray* phrase = Game::SongArrayElement(*array, static_cast<uint32_t>(index));
		if (phrase == nullptr)
			continue;
		const auto start = static_cast<float>(Game::SongArrayInteger(*phrase, 0));
		if (start <= timeMs && timeMs < start + static_cast<float>(Game::SongArrayInteger(*phrase, 1)))
			return true;
	}
	return false;
}

// Gives nothing in a two-player battle, in a boss battle or while the player's star power is in
// use.
void AddStarPower(int player, float amount)
{
	Script::CStruct* status = Game::PlayerStatus(player);
	if (status == nullptr || Script::GetChecksum("game_mode"_crc) == "p2_battle"_crc ||
	    Script::GetInteger("boss_battle"_crc) != 0 || Script::Lib::ReadInteger(status, "star_power_used"_crc, 0) == 1)
		return;
	const bool coop = Game::IsCoopGame();
	if (player == 1 && Game::NetworkMirrorSet() && !coop)
		return;
	const float before = Script::Lib::ReadFloat(status, "star_power_amount"_crc, 0.0f);
	const float after = std::min(Game::kStarPowerMax, before + amount);
	// True only for the gain that crosses the mark, so later gains above it do not announce again.
	const bool ready = before < Game::kStarPowerReady && after >= Game::kStarPowerReady;
	// In a coop game both players receive the same new amount, worked out from the status of
	// `player`; otherwise only that player is written.
	for (int p = 0; p < Game::kScorePlayers; ++p)
	{
		if (!coop && p != player)
			continue;
		Script::CStruct* target = Game::PlayerStatus(p);
		if (target == nullptr)
			continue;
		target->AddFloat("star_power_amount"_crc, after);
		if (ready)
		{
			Script::CStruct params;
			params.AddChecksum("player_status"_crc, Game::PlayerStatusName(p));
			RunScriptNow("show_star_power_ready"_crc, &params);
		}
	}
}

} // namespace CFuncs
