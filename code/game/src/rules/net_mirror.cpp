// Player 2 of a network game from the other machine's outcomes.
#include "game/rules/net_mirror.h"

#include <algorithm>
#include <string>

#include "core/crc.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/note_hold.h"
#include "game/rules/pulse_events.h"
#include "game/rules/run_script.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "game/rules/song_frame.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace NetMirrorDetail
{
namespace
{

using namespace Crc::literals;

constexpr int kMirrorPlayer2 = 1;
constexpr uint32_t kMirrorEventTag = 0xDA029B2B;
constexpr uint32_t kMirrorBossArray = 0x24355362;
constexpr uint32_t kMirrorBossNoteCount = 0xD2E52DAA;
constexpr uint32_t kMirrorBossPosition = 0x33FE9EEF;
constexpr uint32_t kMirrorFretLayout = 0x9766DE59;
constexpr uint32_t kMirrorRightHandedPos = 0xE7B824CE;
constexpr uint32_t kMirrorLeftHandedPos = 0x82030150;
// Run with {gem_id} for each hit gem that exists: it takes the gem off the highway.
constexpr uint32_t kMirrorHitGemScript = 0x88A9FE8C;
// Sustains a remote miss writes: the boss input strums the entry with no frets (-1), or does not strum it (-2).
constexpr int32_t kMirrorStrummedMiss = -1;
constexpr int32_t kMirrorSilentMiss = -2;

const SPlayerJudge& Player2(const CGameplay& game) { return game.Play().judges[kMirrorPlayer2]; }

// The note's whammy length on player 2's input array (GemWhammyLength), with its trimmed length.
float Player2Whammy(const CGameplay& game, int note, float* trimmed)
{
	*trimmed = 0.0f;
	const SPlayerJudge& judge = Player2(game);
	const Script::CArray* notes = Script::GetArray(judge.arrayName);
	return notes != nullptr && note >= 0 && static_cast<uint32_t>(note) < notes->GetSize()
	           ? GemWhammyLength(*notes, note, judge.beatMs, judge.sustainTrim, judge.whammyScale, trimmed)
	           : 0.0f;
}

// Player 2's song time in ms with its time offset.
float Player2NowMs(const CGameplay& game)
{
	return static_cast<float>(CFuncs::GetSongTimerSeconds() * 1000.0) + Player2(game).timeOffsetMs;
}

// Player 2's boss gem array, ready to be changed; null when there is none.
Script::CArray* BossArray()
{
	if (Script::GetArray(kMirrorBossArray) == nullptr)
		return nullptr;
	Script::CSymbolTableEntry* global = Script::Lib::ModifiableGlobal(kMirrorBossArray, Script::ESymbolType::Array);
	return global != nullptr ? global->value.array : nullptr;
}

uint32_t BossCount(const Script::CArray& boss)
{
	const int32_t count = Script::GetInteger(kMirrorBossNoteCount);
	return count > 0 ? std::min(boss.GetSize(), static_cast<uint32_t>(count)) : 0;
}

float EntryTime(const Script::CArray& entry) { return static_cast<float>(SongArrayInteger(entry, 0)); }

bool AnySustain(const Script::CArray& entry)
{
	for (uint32_t fret = 1; fret <= kFretCount; ++fret)
	{
		if (SongArrayInteger(entry, fret) > 0)
			return true;
	}
	return false;
}

uint32_t MirrorFretEffectId(size_t fret)
{
	return Crc::GenerateChecksumValue((std::string(kFretColourTexts[fret]) + "_hit_fx_p2").c_str());
}

} // namespace
} // namespace NetMirrorDetail

bool OpponentOnSoloHighway()
{
	using namespace Crc::literals;
	const Script::CStruct* status = Script::GetStructure("player2_status"_crc);
	return Script::Lib::ReadChecksum(status, "highway_layout"_crc, 0) == "solo_highway"_crc;
}

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

void RemoteHitNote(Game::CGameplay& game, int note)
{
	using namespace Game;
	using namespace Game::NetMirrorDetail;
	const SPlayerJudge& judge = Player2(game);
	const Script::CArray* notes = Script::GetArray(judge.arrayName);
	// A note index the array does not hold is refused here: a one-entry array would answer any index with its entry.
	const Script::CArray* entry = notes != nullptr && note >= 0 && static_cast<uint32_t>(note) < notes->GetSize()
	                                  ? SongArrayElement(*notes, static_cast<uint32_t>(note))
	                                  : nullptr;
	if (entry == nullptr)
		return;
	const int32_t leftHanded =
	    Script::Lib::ReadInteger(Script::GetStructure(judge.status), "lefthanded_button_ups"_crc, 0);
	int32_t pattern = 0;
	for (size_t fret = 0; fret < kFretCount; ++fret)
	{
		if (SongArrayInteger(*entry, static_cast<uint32_t>(fret) + 1) > 0)
			pattern |= kFretBits[fret];
	}
	float trimmed = 0.0f;
	const float whammy = Player2Whammy(game, note, &trimmed);
	const int next = judge.judge.NextNote();

	Script::CStruct data;
	data.AddChecksum(kMirrorEventTag, judge.eventTag);
	data.AddInteger("array_entry"_crc, next);
	data.AddInteger("pattern"_crc, pattern);
	data.AddChecksum("player_status"_crc, "player2_status"_crc);
	data.AddChecksum("song"_crc, judge.arrayName);
	data.AddFloat("off_note"_crc, 0.0f);
	data.AddFloat("whammy_length"_crc, whammy);
	BroadcastSystemEvent(game, "hit_notesp2"_crc, &data);

	const Script::CStruct* layout = Script::GetStructure(kMirrorFretLayout);
	IGemMovers& gems = game.Services().gemMovers;
	bool star = false;
	for (size_t fret = 0; fret < kFretCount; ++fret)
	{
		if ((pattern & kFretBits[fret]) == 0)
			continue;
		// Every fret of the pattern is sustained above 0, so each launches its hit with the fret's looks.
		Script::CStruct* place = nullptr;
		float x = 0.0f;
		float y = 0.0f;
		if (layout != nullptr && layout->GetStructure(kFretColours[fret], &place) &&
		    place->GetPair(leftHanded == 1 ? kMirrorLeftHandedPos : kMirrorRightHandedPos, &x, &y))
			data.AddPair("pos"_crc, x, y);
		data.AddChecksum("color"_crc, kFretColours[fret]);
		data.AddInteger("entry"_crc, next);
		data.AddInteger("player"_crc, 2);
		data.AddString("player_text"_crc, "p2");
		data.AddChecksum("fx_id"_crc, MirrorFretEffectId(fret));
		BroadcastSystemEvent(game, "hit_notep2"_crc, &data);
		game.Services().pulseEvents.ArmPulseEvent(static_cast<int>(fret));
		const uint32_t gem = GemElementId(kFretColourTexts[fret], next, "gem", 2);
		if (gems.GemExists(gem))
		{
			int32_t tag = 0;
			star = star || gems.GemTag(gem, "star"_crc, &tag);
			Script::CStruct hit;
			hit.AddChecksum("gem_id"_crc, gem);
			RunScriptNow(kMirrorHitGemScript, &hit);
		}
	}

	if (whammy > 0.0f)
	{
		Script::CStruct hold;
		hold.AddInteger("pattern"_crc, pattern);
		hold.AddFloat("time"_crc, trimmed);
		hold.AddChecksum(kMirrorEventTag, judge.eventTag);
		hold.AddChecksum("song"_crc, judge.arrayName);
		hold.AddInteger("array_entry"_crc, note);
		hold.AddInteger("player"_crc, 2);
		hold.AddChecksum("player_status"_crc, "player2_status"_crc);
		hold.AddString("player_text"_crc, "p2");
		RunScriptNow("net_check_note_hold"_crc, &hold);
		if (star)
			RunScriptNow("star_power_whammy"_crc, &hold);
	}
}

void RemoteMissNote(Game::CGameplay& game, int note, bool strummed)
{
	using namespace Game;
	using namespace Game::NetMirrorDetail;
	if (IsCoopGame())
	{
		for (int player = 0; player < kScorePlayers; ++player)
		{
			Script::CStruct* status = PlayerStatus(player);
			status->AddInteger("current_run"_crc, 0);
			status->AddInteger("total_notes"_crc, Script::Lib::ReadInteger(status, "total_notes"_crc, 0) + 1);
		}
	}
	float trimmed = 0.0f;
	const bool sustained = Player2Whammy(game, note, &trimmed) > 0.0f;
	const float now = Player2NowMs(game);
	Script::CArray* boss = BossArray();
	const uint32_t count = boss != nullptr ? BossCount(*boss) : 0;
	const Script::CArray* missed = boss != nullptr && note >= 0 && static_cast<uint32_t>(note) < count
	                                   ? boss->GetArray(static_cast<uint32_t>(note))
	                                   : nullptr;
	const float missedTime = missed != nullptr ? EntryTime(*missed) : 0.0f;
	const float early =
	    Script::Lib::ReadFloat(Script::GetStructure(Player2(game).status), "check_time_early"_crc, 0.0f) * 1000.0f;
	int& lastMarked = game.Play().lastMarkedNote;
	const int32_t position = Script::GetInteger(kMirrorBossPosition);
	// The boss input plays the note at hand before any miss of it can come: when the missed note is the one it holds,
	// its frets let go now rather than at the boss's cutoff, so that player 2's buttons do not stay down for a note
	// the other player never pressed.
	if (missed != nullptr && position == note && EntryTime(*missed) <= now)
		WriteGlobalInteger("boss_pattern"_crc, 0, false);
	for (uint32_t j = position > 0 ? static_cast<uint32_t>(position) : 0; j < count; ++j)
	{
		if (static_cast<int>(j) <= lastMarked)
			continue;
		Script::CArray* entry = boss->GetArray(j);
		if (entry == nullptr)
			continue;
		for (uint32_t fret = 1; fret <= kFretCount; ++fret)
		{
			if (SongArrayInteger(*entry, fret) <= 0)
				continue;
			// A note still held: only its hold ends.
			if (sustained && missedTime + trimmed > now)
			{
				lastMarked = note;
				WriteGlobalInteger("boss_pattern"_crc, 0, false);
				WriteGlobalInteger("boss_strum"_crc, strummed ? 1 : 0, false);
				return;
			}
			float jTrimmed = 0.0f;
			if (EntryTime(*entry) > now + early && Player2Whammy(game, static_cast<int>(j), &jTrimmed) <= 0.0f)
			{
				lastMarked = static_cast<int>(j);
				entry->SetInteger(fret, strummed ? kMirrorStrummedMiss : kMirrorSilentMiss);
				return;
			}
		}
	}
	// No later note to miss: an over-strum of player 2.
	UnnecessaryNote(game, kMirrorPlayer2, now);
}

void RemoteHoldRelease(Game::CGameplay& game, int entry)
{
	using namespace Game;
	using namespace Game::NetMirrorDetail;
	if (Script::GetInteger(kMirrorBossPosition) != entry)
		return;
	const Script::CArray* boss = BossArray();
	const Script::CArray* held = boss != nullptr && entry >= 0 && static_cast<uint32_t>(entry) < BossCount(*boss)
	                                 ? boss->GetArray(static_cast<uint32_t>(entry))
	                                 : nullptr;
	if (held == nullptr)
		return;
	float trimmed = 0.0f;
	Player2Whammy(game, entry, &trimmed);
	if (AnySustain(*held) && EntryTime(*held) + trimmed > Player2NowMs(game))
		WriteGlobalInteger("boss_pattern"_crc, 0, false);
}

} // namespace CFuncs
