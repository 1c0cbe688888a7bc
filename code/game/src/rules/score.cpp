/*
 * Keeps the players' scores, streaks and note counts in the script structures player1_status and
 * player2_status. A hit, a miss or a streak break first collects the players it affects together
 * with their summed streak, then updates their status, and last runs the multiplier scripts when a
 * threshold is reached or lost. In co-op the note counters and streak resets reach both players,
 * while score and section counts stay with the player who had the note. Score scales and the
 * scored-note tables live in CGameplay, apart from the script structures.
 */
#include "game/rules/score.h"

#include <array>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/gameplay.h"
#include "game/rules/run_script.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace
{

using namespace Crc::literals;

constexpr uint32_t kSectionHitsKey = 0x48EBFFAD;
constexpr uint32_t kSectionNotesKey = 0xD9F871EB;

int32_t ScoreStatusInteger(const Script::CStruct* status, uint32_t key)
{
	return Script::Lib::ReadInteger(status, key, 0);
}

bool StarPowerUsed(const Script::CStruct* status) { return ScoreStatusInteger(status, "star_power_used"_crc) == 1; }

// The players a hit, miss or streak break updates: both in co-op, else the one.
struct SAffected
{
	std::array<Script::CStruct*, kScorePlayers> status{};
	std::array<int, kScorePlayers> player{};
	int count = 0;
	int32_t run = 0; // the streak that sets the multiplier (summed in co-op)
};

// The run is summed here, before the caller changes any status. ScoreNoteMiss and BreakStreak
// depend on that: they zero the streaks first and then hand the old sum to EndStreak. Outside
// co-op, count stays 0 when the player has no status structure.
SAffected AffectedPlayers(int player)
{
	SAffected affected;
	if (IsCoopGame())
	{
		for (int p = 0; p < kScorePlayers; ++p)
		{
			affected.status[affected.count] = PlayerStatus(p);
			affected.player[affected.count++] = p;
		}
	}
	else if (Script::CStruct* status = PlayerStatus(player))
	{
		affected.status[0] = status;
		affected.player[0] = player;
		affected.count = 1;
	}
	for (int k = 0; k < affected.count; ++k)
		affected.run += ScoreStatusInteger(affected.status[k], "current_run"_crc);
	return affected;
}

void AddToStatusInteger(Script::CStruct* status, uint32_t key, int32_t amount)
{
	status->AddInteger(key, ScoreStatusInteger(status, key) + amount);
}

// Adds one to element `index` of the integer array that the status key `key` names.
void CountInSection(const Script::CStruct* status, uint32_t key, int32_t index)
{
	const uint32_t name = Script::Lib::ReadChecksum(status, key, 0);
	Script::CSymbolTableEntry* entry =
	    name != 0 ? Script::Lib::ModifiableGlobal(name, Script::ESymbolType::Array) : nullptr;
	Script::CArray* array = entry != nullptr ? entry->value.array : nullptr;
	// A missing array, an index outside it or elements that are not integers leave the counts
	// alone, and the note is still scored.
	if (array == nullptr || index < 0 || static_cast<uint32_t>(index) >= array->GetSize() ||
	    array->GetType() != Script::ESymbolType::Integer)
		return;
	array->SetInteger(static_cast<uint32_t>(index), array->GetInteger(static_cast<uint32_t>(index)) + 1);
}

void RunMilestoneScript(const SAffected& affected, uint32_t script)
{
	for (int k = 0; k < affected.count; ++k)
	{
		Script::CStruct params;
		params.AddChecksum("player_status"_crc, PlayerStatusName(affected.player[k]));
		CFuncs::RunScriptNow(script, &params);
	}
}

// The multiplier-off script for a streak of `run` that has just ended; none below 10.
void EndStreak(const SAffected& affected, int32_t run)
{
	if (run < 10)
		return;
	// The ranges mirror ScoreMultiplier: a run of 10 to 19 loses 2x, 20 to 29 loses 3x, and 30 or
	// more loses 4x. Star power plays no part.
	const uint32_t script = run < 20   ? "RaduraEvent_Multiplier2xOff"_crc
	                        : run < 30 ? "RaduraEvent_Multiplier3xOff"_crc
	                                   : "RaduraEvent_Multiplier4xOff"_crc;
	RunMilestoneScript(affected, script);
}

// Counts the non-zero hex digits among the lowest five, one digit per fret: 0x10010 has two, so it
// gives 2.
int FretCount(int32_t pattern)
{
	int frets = 0;
	for (int digit = 0; digit < 5; ++digit)
		frets += ((pattern >> (digit * 4)) & 0xF) != 0 ? 1 : 0;
	return frets;
}

} // namespace

// A run of 9 gives 1, 10 gives 2, 20 gives 3 and 30 or more gives 4; star power doubles the
// result, so 8 is the ceiling.
int32_t ScoreMultiplier(int32_t run, bool starPower)
{
	const int32_t multiplier = run < 10 ? 1 : run < 20 ? 2 : run < 30 ? 3 : 4;
	return starPower ? multiplier * 2 : multiplier;
}

uint32_t PlayerStatusName(int player) { return player == 1 ? "player2_status"_crc : "player1_status"_crc; }

Script::CStruct* PlayerStatus(int player)
{
	// PlayerStatusName turns every number but 1 into player1_status, so the range has to be
	// checked here, or player 5 would get the first player's structure.
	if (player < 0 || player >= kScorePlayers || Script::GetStructure(PlayerStatusName(player)) == nullptr)
		return nullptr;
	return ModifiableStructure(PlayerStatusName(player));
}

bool IsCoopGame()
{
	const uint32_t mode = Script::GetChecksum("game_mode"_crc);
	return (mode == "p2_career"_crc || mode == "p2_coop"_crc) &&
	       Script::GetStructure("player1_status"_crc) != nullptr &&
	       Script::GetStructure("player2_status"_crc) != nullptr;
}

bool NetworkMirrorSet() { return Script::GetInteger(kNetworkMirrorFlag) != 0; }

float ScoreScale(const CGameplay& game, int player) { return game.Play().scoreScale[player == 1 ? 1 : 0]; }

void SetScoreScale(CGameplay& game, int player, float scale)
{
	if (player >= 0 && player < kScorePlayers)
		game.Play().scoreScale[static_cast<size_t>(player)] = scale;
}

const SScoredNotes& ScoredNotes(const CGameplay& game, int player)
{
	return game.Play().scoredNotes[player == 1 ? 1 : 0];
}

SScoredNotes& MutableScoredNotes(CGameplay& game, int player) { return game.Play().scoredNotes[player == 1 ? 1 : 0]; }

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

// Walks forward from the player's saved section while the next one starts at or before the note.
// With sections at 0, 10000 and 20000 ms and a saved index of 0, a note at 12000 gives 1. An
// earlier note does not move the index back; that takes a reset of the saved entry.
int32_t GetSectionIndex(float noteTimeMs, int player)
{
	Script::CStruct* status = Game::PlayerStatus(player);
	int32_t index = Script::Lib::ReadInteger(status, "current_section_array_entry"_crc, 0);
	const Script::CArray* sections = Script::GetArray("current_section_array"_crc);
	if (sections == nullptr)
		return index;
	while (index + 1 >= 0 && static_cast<uint32_t>(index + 1) < sections->GetSize())
	{
		const Script::CStruct* next = sections->GetType() == Script::ESymbolType::Structure
		                                  ? sections->GetStructure(static_cast<uint32_t>(index + 1))
		                                  : nullptr;
		if (next == nullptr || Script::Lib::ReadFloat(next, "time"_crc, 0.0f) > noteTimeMs)
			break;
		++index;
	}
	if (status != nullptr)
		status->AddInteger("current_section_array_entry"_crc, index);
	return index;
}

void ScoreNoteHit(Game::CGameplay& game, int32_t pattern, int player, float noteTimeMs)
{
	if (player == 1 && Game::NetworkMirrorSet())
		return;
	Game::SAffected affected = Game::AffectedPlayers(player);
	Script::CStruct* own = Game::PlayerStatus(player);
	if (affected.count == 0 || own == nullptr)
		return;
	const int frets = Game::FretCount(pattern);

	// The hitter's own streak grows; in co-op the multiplier follows the sum of both streaks.
	Game::AddToStatusInteger(own, "current_run"_crc, 1);
	// affected.run was read before this hit was added to the status, so the one is added here.
	const int32_t run = affected.run + 1;
	for (int k = 0; k < affected.count; ++k)
	{
		Game::AddToStatusInteger(affected.status[k], "notes_hit"_crc, 1);
		Game::AddToStatusInteger(affected.status[k], "total_notes"_crc, 1);
	}
	const int32_t multiplier = Game::ScoreMultiplier(run, Game::StarPowerUsed(own));

	const int32_t section = GetSectionIndex(noteTimeMs, player);
	Game::CountInSection(own, Game::kSectionHitsKey, section);
	Game::CountInSection(own, Game::kSectionNotesKey, section);

	const uint32_t difficulty = Script::GetChecksum(player == 1 ? "current_difficulty2"_crc : "current_difficulty"_crc);
	const float pointsPerNote = Script::Lib::ReadFloat(Script::GetStructure("points_per_note"_crc), difficulty, 0.0f);
	const float score = Script::Lib::ReadFloat(own, "score"_crc, 0.0f);
	// With 50 points per note, a scale of 1, a run of 12 and a two-fret chord this adds 50 * 2 * 2
	// = 200, or 400 under star power.
	own->AddFloat("score"_crc, score + Game::ScoreScale(game, player) * pointsPerNote * static_cast<float>(multiplier) *
	                                       static_cast<float>(frets));

	for (int k = 0; k < affected.count; ++k)
	{
		// In co-op both players get the summed streak as their best run.
		if (run > Game::ScoreStatusInteger(affected.status[k], "best_run"_crc))
			affected.status[k]->AddInteger("best_run"_crc, run);
	}

	// A hit raises the run by exactly one, also when it is a co-op sum, so a test for equality
	// catches the hit that reaches the threshold and not the ones after it.
	if (run == 10)
		Game::RunMilestoneScript(affected, "RaduraEvent_Multiplier2xOn"_crc);
	else if (run == 20)
		Game::RunMilestoneScript(affected, "RaduraEvent_Multiplier3xOn"_crc);
	else if (run == 30)
		Game::RunMilestoneScript(affected, "RaduraEvent_Multiplier4xOn"_crc);
}

void ScoreNoteMiss(int player, float noteTimeMs)
{
	if (player == 1 && Game::NetworkMirrorSet())
		return;
	const Game::SAffected affected = Game::AffectedPlayers(player);
	if (affected.count == 0)
		return;
	for (int k = 0; k < affected.count; ++k)
	{
		Game::AddToStatusInteger(affected.status[k], "total_notes"_crc, 1);
		affected.status[k]->AddInteger("current_run"_crc, 0);
	}
	// Adds to the section's note total but not to its hits, and only for the player who missed.
	if (Script::CStruct* own = Game::PlayerStatus(player))
		Game::CountInSection(own, Game::kSectionNotesKey, GetSectionIndex(noteTimeMs, player));
	Game::EndStreak(affected, affected.run);
}

// Ends the streak without counting a note, unlike ScoreNoteMiss: totals and section counts stay as
// they are.
void BreakStreak(int player)
{
	if (player == 1 && Game::NetworkMirrorSet())
		return;
	const Game::SAffected affected = Game::AffectedPlayers(player);
	for (int k = 0; k < affected.count; ++k)
		affected.status[k]->AddInteger("current_run"_crc, 0);
	Game::EndStreak(affected, affected.run);
}

} // namespace CFuncs
