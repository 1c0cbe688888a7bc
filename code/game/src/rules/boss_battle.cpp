/*
 * Turns the boss's note entries into a fret pattern, a strum flag and a time limit, kept in script
 * globals and the play state. CheckButtonsBoss sets a pattern up from one entry, and
 * CheckBossCutoff counts its time down and then clears it. ApplyBossBattleGemMisses works ahead on
 * the second player's notes, overwriting some sustains so that the pattern made from them later
 * lacks those frets. It has to handle a window of notes before CheckButtonsBoss reads those
 * entries, or the misses have no effect.
 */
#include "game/rules/boss_battle.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/crc.h"
#include "core/random.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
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

constexpr uint32_t kBossArrays[kScorePlayers] = {0xBD3C02D8, 0x24355362};
constexpr uint32_t kBossArrayPosition = 0x33FE9EEF;
constexpr uint32_t kHammerLimit = 0x28A23CD9;
constexpr uint32_t kBossNoteCount = 0xD2E52DAA;
constexpr uint32_t kStartKey = 0xD0030031;
constexpr uint32_t kEndKey = 0xACD309E4;
constexpr uint32_t kFirstEntryKey = 0x05A6AA31;
// A sustain of this value marks an entry whose pattern is not played.
constexpr int32_t kInvalidSustain = -2;
// Not above 0, so CheckButtonsBoss leaves the fret out of the mask, yet different from
// kInvalidSustain, so the rest of a chord is still strummed.
constexpr int32_t kMissedSustain = -1;

} // namespace

float BossCutoffSeconds(const CGameplay& game) { return game.Play().bossCutoffSeconds; }

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

bool CheckButtonsBoss(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	const int32_t player = Script::Lib::ReadInteger(params, "player"_crc, 0, Script::Lib::ENeed::Required);
	const int32_t entry = Script::Lib::ReadInteger(params, "array_entry"_crc, 0, Script::Lib::ENeed::Required);
	const int index = player == 2 ? 1 : 0;
	WriteGlobalInteger(kBossArrayPosition, entry, false);

	int32_t mask = 0;
	int32_t longest = 0;
	bool valid = true;
	bool hammer = false;
	const Script::CArray* notes = Script::GetArray(kBossArrays[index]);
	// Slot 0 of a note is its time, the slots from 1 on hold one sustain per fret, and slot 6 is
	// the hammer flag. A negative entry reads no note and gives an empty pattern.
	if (const Script::CArray* note =
	        notes != nullptr && entry >= 0 ? SongArrayElement(*notes, static_cast<uint32_t>(entry)) : nullptr)
	{
		for (uint32_t fret = 0; fret < kFretCount; ++fret)
		{
			const int32_t sustain = SongArrayInteger(*note, fret + 1);
			if (sustain > 0)
				mask |= kFretBits[fret];
			longest = std::max(longest, sustain);
			valid = valid && sustain != kInvalidSustain;
		}
		hammer = SongArrayInteger(*note, 6) == 1;
	}

	game.Play().bossCutoffSeconds = -1.0f;
	const Script::CStruct* status = Script::GetStructure(PlayerStatusName(index));
	WriteGlobalInteger("boss_controller"_crc, Script::Lib::ReadInteger(status, "controller"_crc, 0), false);
	int32_t count = Script::GetInteger("boss_hammer_count"_crc);
	bool strum = true;
	// Hammer notes go unstrummed only up to the limit in a row. With a limit of 3, the first three
	// raise the count to 1, 2 and 3, the fourth is strummed and sets it back to 0. A note without
	// the hammer flag also resets it.
	if (hammer && count < Script::GetInteger(kHammerLimit))
	{
		++count;
		strum = false;
	}
	else
		count = 0;
	WriteGlobalInteger("boss_pattern"_crc, mask, false);
	WriteGlobalInteger("boss_hammer_count"_crc, count, false);
	WriteGlobalInteger("boss_strum"_crc, strum && valid ? 1 : 0, false);
	// Sustains are in milliseconds: 500 gives 0.5 + 1.0 = 1.5 seconds, while 60 or less counts as
	// a short note and gets 1 second.
	game.Play().bossCutoffSeconds = longest > 60 ? static_cast<float>(longest) * 0.001f + 1.0f : 1.0f;
	return true;
}

bool CheckBossCutoff(Game::CGameplay& game, Script::CStruct*, Script::CScript*)
{
	using namespace Game;
	// A cutoff at or below 0 has already run out, so the pattern is cleared once, on the call that
	// crosses 0, and not again on later calls.
	if (game.Play().bossCutoffSeconds > 0.0f)
	{
		game.Play().bossCutoffSeconds -= Script::GetFloat("current_deltatime"_crc);
		if (game.Play().bossCutoffSeconds <= 0.0f)
			WriteGlobalInteger("boss_pattern"_crc, 0, false);
	}
	return true;
}

bool ApplyBossBattleGemMisses(Game::CGameplay&, Script::CStruct* params, Script::CScript* script)
{
	using namespace Game;
	float start = Script::Lib::ReadFloat(params, kStartKey, 0.0f, Script::Lib::ENeed::Required);
	const float end = Script::Lib::ReadFloat(params, kEndKey, 0.0f, Script::Lib::ENeed::Required);
	const int32_t first = Script::Lib::ReadInteger(params, kFirstEntryKey, 0, Script::Lib::ENeed::Required);
	float fraction = Script::Lib::ReadFloat(params, "gem_fraction"_crc, 0.0f, Script::Lib::ENeed::Required);
	const float missPercent = Script::Lib::ReadFloat(params, "miss_percent"_crc, 0.0f, Script::Lib::ENeed::Required);

	Script::CArray* notes = nullptr;
	if (Script::GetArray(kBossArrays[1]) != nullptr)
	{
		Script::CSymbolTableEntry* global = Script::Lib::ModifiableGlobal(kBossArrays[1], Script::ESymbolType::Array);
		notes = global != nullptr ? global->value.array : nullptr;
	}
	const uint32_t count =
	    notes != nullptr
	        ? std::min(notes->GetSize(), static_cast<uint32_t>(std::max(0, Script::GetInteger(kBossNoteCount))))
	        : 0;
	const uint32_t from = static_cast<uint32_t>(std::max(0, first));

	// The window's entries and how many notes they hold; the walk ends at the first entry at or past the end.
	uint32_t windowEnd = from;
	int notesInWindow = 0;
	bool anyInWindow = false;
	float lastTime = 0.0f;
	for (uint32_t i = from; i < count; ++i)
	{
		const Script::CArray* note = notes->GetArray(i);
		// A null entry counts as time 0, so with a positive end it does not stop the walk; it is
		// stepped over below.
		const float time = note != nullptr ? static_cast<float>(SongArrayInteger(*note, 0)) : 0.0f;
		if (time >= end)
			break;
		windowEnd = i + 1;
		if (note == nullptr || time < start)
			continue;
		anyInWindow = true;
		lastTime = time;
		for (uint32_t fret = 0; fret < 5; ++fret)
			notesInWindow += SongArrayInteger(*note, fret + 1) > 0 ? 1 : 0;
	}

	if (notesInWindow > 0)
	{
		const float wanted = static_cast<float>(notesInWindow) * missPercent * 0.01f + fraction;
		int misses = static_cast<int>(wanted);
		// The part below one miss is carried over. With 7 notes, 30 percent and a carry of 0.5,
		// wanted is 2.6, which gives 2 misses and a new carry of 0.6.
		fraction = wanted - static_cast<float>(misses);
		// The carry is already taken, so misses cut off by this clamp are dropped and not put off
		// to the next call. The upper bound also keeps the insertions below inside the array.
		misses = std::clamp(misses, 0, std::min(notesInWindow, kMaxBossMisses));

		// Distinct positions, uniformly: each draw counts only the positions not chosen yet.
		std::array<int, kMaxBossMisses> chosen{};
		int chosenCount = 0;
		for (int i = 0; i < misses; ++i)
		{
			// The chosen positions stay sorted, and the draw steps past each one at or below it.
			// With 1 and 3 chosen, a draw of 1 moves to 2, stops before 3 and is inserted between
			// them.
			int position = Mth::Rnd(notesInWindow - i);
			int at = 0;
			while (at < chosenCount && chosen[static_cast<size_t>(at)] <= position)
			{
				++position;
				++at;
			}
			std::copy_backward(chosen.begin() + at, chosen.begin() + chosenCount, chosen.begin() + chosenCount + 1);
			chosen[static_cast<size_t>(at)] = position;
			++chosenCount;
		}

		int position = 0;
		int next = 0;
		// This walk must skip the same entries and frets as the counting walk, since the chosen
		// positions are numbers in that count.
		for (uint32_t i = from; i < windowEnd && next < chosenCount; ++i)
		{
			Script::CArray* note = notes->GetArray(i);
			if (note == nullptr || static_cast<float>(SongArrayInteger(*note, 0)) < start)
				continue;
			for (uint32_t fret = 0; fret < 5 && next < chosenCount; ++fret)
			{
				if (SongArrayInteger(*note, fret + 1) <= 0)
					continue;
				if (position++ == chosen[static_cast<size_t>(next)])
				{
					note->SetInteger(fret + 1, kMissedSustain);
					++next;
				}
			}
		}
	}

	if (anyInWindow)
		start = lastTime + 1.0f;
	if (Script::CStruct* results = Script::Lib::CallerParams(script))
	{
		results->AddFloat(kStartKey, start);
		results->AddFloat("gem_fraction"_crc, fraction);
	}
	return true;
}

} // namespace CFuncs
