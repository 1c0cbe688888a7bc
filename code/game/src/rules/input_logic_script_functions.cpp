/*
 * Connects the note judge to the scripts, the score and the gems on screen. The init function
 * fills one player's judge state from script globals and the player status, reads the input array
 * into notes and starts the judge; the per-frame function turns the pad into a judge frame and
 * runs it. The judge answers through CEventOutcomes, which broadcasts events, updates the score
 * and star phrases, and has gems taken away. All of this shares game.Play().judges, one entry per
 * player, and per-frame calls do nothing until an init has found the input array.
 */
#include "game/rules/input_logic_script_functions.h"

#include <array>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/input_arrays.h"
#include "game/rules/input_logic.h"
#include "game/rules/net_mirror.h"
#include "game/rules/note_hold.h"
#include "game/rules/pad_record.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/pulse_events.h"
#include "game/rules/run_script.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "game/rules/song_frame.h"
#include "game/rules/star_power.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kEventTag = 0xDA029B2B;
constexpr uint32_t kFretbarsKey = "current_song_fretbar_array"_crc;
constexpr uint32_t kStrumWait = 0x910D08B6;
constexpr uint32_t kLookBack = 0xD9BE3B7E;
constexpr uint32_t kSustainTrim = 0x2BB5AAC9;
constexpr uint32_t kWhammyScale = 0xB478C206;
constexpr uint32_t kNoteGap = 0x8D205267;
// A note time this late counts as no note (0) when an over-strum looks back at it.
constexpr float kNoNoteMs = 7200000.0f;
constexpr uint32_t kMissOnRestrum = 0x71E291CC;
// The song whose missed sustained notes raise the flag below.
constexpr uint32_t kFlaggedSong = 0x4EE17225;
constexpr uint32_t kSustainMissFlag = 0x6E30D046;
constexpr uint32_t kLowFretHammer = 0xA09D20E2;
constexpr uint32_t kClearHistoryOnHit = "clear_history_on_hit"_crc;
constexpr uint32_t kDebugFlag = 0x2BBE6250;
constexpr uint32_t kPassedOverKey = 0x4E3B7C83;
constexpr uint32_t kStrummedKey = 0x5693194A;
constexpr uint32_t kFirstNoteEvents[kScorePlayers] = {0x9E14F4E8, 0x071DA552};
constexpr uint32_t kHammerHitKey = 0x4E529268;
constexpr uint32_t kStrumTimeKey = 0xBC9A5A8A;
// The fret layout: one sub-structure per fret colour holding the fret's strike-line position for right- and
// left-handed play.
constexpr uint32_t kFretLayout = 0x9766DE59;
constexpr uint32_t kRightHandedPos = 0xE7B824CE;
constexpr uint32_t kLeftHandedPos = 0x82030150;
constexpr uint32_t kHitTextKey = 0x98D747FE;
constexpr uint32_t kMissTextKey = 0x007810B6;
constexpr uint32_t kUnnecessaryTextKey = 0x3E0A1860;
constexpr uint32_t kRestrumTextKey = 0xC8DD223A;
constexpr uint32_t kNoteCountKey = 0xC5F3A75D;
// The status key reset with `star_power_sequence` by a hit that is no star gem.
constexpr uint32_t kStarStreakKey = 0xE59AA425;
// Run with {gem_id} for each hit gem that exists: it takes the gem off the highway.
constexpr uint32_t kHitGemScript = 0x88A9FE8C;

// On a guitar a press of either of these bits is the strum; the held frets are read apart from it.
constexpr uint32_t kGuitarStrumBits = 0x1000 | 0x4000;
// On a pad a press of one of these stands for the strum, and none pressed with no fret held counts
// as idle.
constexpr uint32_t kPadFretBits = 0x01 | 0x04 | 0x08 | 0x02 | 0x40;

// The outcomes of one player's frame as events and score calls.
class CEventOutcomes final : public IJudgeOutcomes
{
public:
	CEventOutcomes(CGameplay& game, int player)
	    : m_game(game), m_player(player), m_state(game.Play().judges[static_cast<size_t>(player)])
	{
	}

	// The judge still has this note as its front one while this runs. In boss play the hit has no
	// outcome here. Otherwise the event goes out first, then score, fret effects, gems, star
	// phrase and, for a sustained note, the hold scripts, which all use the same array index.
	void HitNote(int note, int32_t pattern, float offsetMs, bool hammer) override
	{
		if (m_state.bossPlay)
			return;
		float trimmed = 0.0f;
		// whammy is the scaled length and trimmed the sustain in ms; a whammy above 0 marks the
		// note as sustained further down.
		const float whammy = WhammyOf(note, &trimmed);
		CStruct data;
		data.AddChecksum(kEventTag, m_state.eventTag);
		data.AddInteger("array_entry"_crc, note);
		data.AddInteger("pattern"_crc, pattern);
		data.AddChecksum("player_status"_crc, m_state.status);
		data.AddChecksum("song"_crc, m_state.arrayName);
		data.AddFloat("off_note"_crc, offsetMs);
		data.AddFloat("whammy_length"_crc, whammy);
		data.AddInteger("hammer_strum"_crc, hammer ? 1 : 0);
		BroadcastSystemEvent(m_game, PlayerEvent("hit_notes", m_player), &data);
		CFuncs::ScoreNoteHit(m_game, pattern, m_player, m_state.judge.Note(note).timeMs);
		LaunchSustainedFrets(note, pattern, hammer);
		const SStarGem star = HitGems(note, pattern);
		// The other machine shows the hit on its player 2, unless it plays that player from its own copy of the
		// notes (the mirror flag) or shows no highway of it.
		IGameNetwork& network = m_game.Services().network;
		if (m_player == 0 && !NetworkMirrorSet() && network.InInternetMode(nullptr) && !OpponentOnSoloHighway())
			network.SendEvent(ENetGameEvent::NoteHit, note, 0);
		if (star.star)
		{
			CFuncs::StarGemHit(m_game, m_player, note, star.last, star.battleGem);
		}
		else if (CStruct* status = Script::GetStructure(m_state.status))
		{
			for (const uint32_t key : {"star_power_sequence"_crc, kStarStreakKey})
			{
				if (Script::Lib::Has(status, key))
					status->AddInteger(key, 0);
			}
		}
		if (whammy > 0.0f)
		{
			CStruct hold;
			hold.AddInteger("pattern"_crc, pattern);
			hold.AddFloat("time"_crc, trimmed);
			hold.AddChecksum(kEventTag, m_state.eventTag);
			hold.AddChecksum("song"_crc, m_state.arrayName);
			hold.AddInteger("array_entry"_crc, note);
			hold.AddInteger("player"_crc, m_player + 1);
			hold.AddChecksum("player_status"_crc, m_state.status);
			hold.AddString("player_text"_crc, PlayerText(m_player));
			CFuncs::RunScriptNow("check_note_hold"_crc, &hold);
			if (star.star)
			{
				hold.AddInteger("last"_crc, star.last ? 1 : 0);
				RunScriptIfDefined("star_power_whammy"_crc, &hold);
			}
		}
	}

	void MissNote(int note, bool strummed, bool passedOver) override
	{
		if (m_state.bossPlay)
			return;
		// The other machine plays its copy of this player from the notes; a miss must be told so it misses too.
		IGameNetwork& network = m_game.Services().network;
		// The mirror flag is tested the other way round from HitNote: hits are sent while it is
		// clear, misses while it is set.
		if (m_player == 0 && NetworkMirrorSet() && network.InInternetMode(nullptr) && !OpponentOnSoloHighway())
			network.SendEvent(ENetGameEvent::NoteMiss, note, strummed ? 1 : 0);
		CStruct data;
		data.AddChecksum(kEventTag, m_state.eventTag);
		data.AddInteger("array_entry"_crc, note);
		data.AddChecksum("player_status"_crc, m_state.status);
		data.AddChecksum("song"_crc, m_state.arrayName);
		data.AddInteger(kPassedOverKey, passedOver ? 1 : 0);
		data.AddInteger(kStrummedKey, strummed ? 1 : 0);
		BroadcastSystemEvent(m_game, PlayerEvent("missed_note", m_player), &data);
		IGemMovers& gems = m_game.Services().gemMovers;
		bool star = false;
		int32_t tag = 0;
		// One star gem among the frets is enough. The tags are read while the gems are still
		// there, so this has to come before the loop that removes them.
		for (size_t fret = 0; fret < kFretCount; ++fret)
			star = star || gems.GemTag(GemId(fret, note, "gem"), "star"_crc, &tag);
		if (star)
			CFuncs::StarGemMiss(m_game, m_player, note, m_state.judge.Note(note).timeMs);
		CFuncs::ScoreNoteMiss(m_player, m_state.judge.Note(note).timeMs);
		// The missed gems leave the highway; their whammy bars take the dead look.
		for (size_t fret = 0; fret < kFretCount; ++fret)
		{
			gems.RemoveGem(GemId(fret, note, "gem"));
			// The bar is found under the id built from its name plus 1, unlike the gem, which uses
			// its id as built.
			const uint32_t bar = GemId(fret, note, "whammybar") + 1;
			if (gems.GemExists(bar))
				m_game.Services().noteHoldElements.KillWhammyBar(bar);
		}
		// A missed sustained note of one career song raises a flag that song's scripts read.
		const uint32_t mode = Script::GetChecksum("game_mode"_crc);
		float trimmed = 0.0f;
		if (Script::GetChecksum("current_song"_crc) == kFlaggedSong &&
		    (mode == "p1_career"_crc || mode == "p1_quickplay"_crc) && WhammyOf(note, &trimmed) > 0.0f)
			RaiseFlagGlobal(kSustainMissFlag);
	}

	// frontNote is the note the judge waits for, so the strum is weighed against the note before
	// it, frontNote - 1. At 0 there is none and star phrases are left alone; once all notes are
	// done, frontNote equals the note count and the last note is used. The streak breaks in either
	// case.
	void UnnecessaryNote(int frontNote, float timeMs) override
	{
		if (m_state.bossPlay)
			return;
		CStruct data;
		data.AddChecksum(kEventTag, m_state.eventTag);
		data.AddChecksum("player_status"_crc, m_state.status);
		data.AddInteger("array_entry"_crc, frontNote);
		data.AddChecksum("song"_crc, m_state.arrayName);
		data.AddFloat("songtime"_crc, timeMs);
		BroadcastSystemEvent(m_game, PlayerEvent("unnecessary_note", m_player), &data);
		// An over-strum right after a note of a star phrase gives that phrase up, and its star gems become plain
		// gems.
		if (frontNote >= 1)
		{
			float previousMs = m_state.judge.Note(frontNote - 1).timeMs;
			if (previousMs >= kNoNoteMs)
				previousMs = 0.0f;
			if (CFuncs::IsInStarPhrase(m_game, m_player, previousMs))
			{
				CFuncs::BreakStarPhrase(m_game, m_player, previousMs);
				BroadcastSystemEvent(m_game, PlayerEvent("star_miss_note", m_player), &data);
				m_game.Services().gemMovers.LaunchGemEvent("star_miss_note"_crc, true, m_player);
			}
		}
		CFuncs::BreakStreak(m_player);
		// A hold in progress ends on its next frame.
		MarkHoldOverStrum(m_game, m_player);
	}

	// The judge calls this once per start, on the frame that reaches note 0; a start later in the
	// song that skips note 0 gives no event. Unlike the other outcomes it is also sent in boss
	// play.
	void FirstNoteReached() override
	{
		CStruct data;
		data.AddChecksum("song"_crc, m_state.arrayName);
		data.AddChecksum("player_status"_crc, m_state.status);
		BroadcastSystemEvent(m_game, kFirstNoteEvents[m_player], &data);
	}

private:
	struct SStarGem
	{
		bool star = false;
		bool last = false;
		int32_t battleGem = 0;
	};

	uint32_t GemId(size_t fret, int note, const char* suffix) const
	{
		return GemElementId(kFretColourTexts[fret], note, suffix, m_player + 1);
	}

	// The hit gems of the pattern: whether one is a star gem (with its phrase's `last` and `battle_gem` tags), and
	// the script that takes each existing gem off the highway.
	SStarGem HitGems(int note, int32_t pattern) const
	{
		IGemMovers& gems = m_game.Services().gemMovers;
		const bool battle =
		    Script::GetChecksum("game_mode"_crc) == "p2_battle"_crc || Script::GetInteger("boss_battle"_crc) != 0;
		SStarGem star;
		// Frets are walked in kFretBits order, so when a chord has several star gems the last one
		// walked decides `last`, while battleGem keeps the latest tag found.
		for (size_t fret = 0; fret < kFretBits.size(); ++fret)
		{
			if ((pattern & kFretBits[fret]) == 0)
				continue;
			const uint32_t gem = GemId(fret, note, "gem");
			if (!gems.GemExists(gem))
				continue;
			int32_t tag = 0;
			if (gems.GemTag(gem, "star"_crc, &tag))
			{
				star.star = true;
				star.last = gems.GemTag(gem, "last"_crc, &tag) && tag == 1;
				if (battle && gems.GemTag(gem, "battle_gem"_crc, &tag))
					star.battleGem = tag;
			}
			CStruct data;
			data.AddChecksum("gem_id"_crc, gem);
			RunScriptIfDefined(kHitGemScript, &data);
		}
		return star;
	}

	// One "hit_notep<n>" per fret of the hit whose sustain in the note's entry is not 0, placed at the fret's
	// strike-line position for the player's hand, and the fret's pulse armed. (The hit gems are HitGems'.)
	void LaunchSustainedFrets(int note, int32_t pattern, bool hammer) const
	{
		const CArray* notes = Script::GetArray(m_state.arrayName);
		// Without the array or the entry no fret event goes out; the hit itself has been reported
		// and scored by then.
		const CArray* entry =
		    notes != nullptr && note >= 0 ? SongArrayElement(*notes, static_cast<uint32_t>(note)) : nullptr;
		if (entry == nullptr)
			return;
		int32_t leftHanded = 0;
		if (const CStruct* status = Script::GetStructure(m_state.status))
			status->GetInteger("lefthanded_button_ups"_crc, &leftHanded);
		const CStruct* layout = Script::GetStructure(kFretLayout);
		for (size_t fret = 0; fret < kFretBits.size(); ++fret)
		{
			// Element 0 of an entry is the time, so fret n has its length at n + 1; a fret with
			// length 0 is skipped.
			if ((pattern & kFretBits[fret]) == 0 || SongArrayInteger(*entry, static_cast<uint32_t>(fret) + 1) == 0)
				continue;
			const uint32_t colour = kFretColours[fret];
			CStruct data;
			CStruct* place = nullptr;
			float x = 0.0f;
			float y = 0.0f;
			// When the layout has no position for the fret the event still goes out, without
			// `pos`.
			if (layout != nullptr && layout->GetStructure(colour, &place) &&
			    place->GetPair(leftHanded == 1 ? kLeftHandedPos : kRightHandedPos, &x, &y))
				data.AddPair("pos"_crc, x, y);
			data.AddChecksum("color"_crc, colour);
			data.AddInteger("entry"_crc, note);
			data.AddInteger("player"_crc, m_player + 1);
			data.AddString("player_text"_crc, PlayerText(m_player));
			data.AddInteger("hammer_strum"_crc, hammer ? 1 : 0);
			data.AddChecksum("fx_id"_crc, FretEffectId(fret));
			BroadcastSystemEvent(m_game, PlayerEvent("hit_note", m_player), &data);
			m_game.Services().pulseEvents.ArmPulseEvent(static_cast<int>(fret));
		}
	}

	// Each fret and player has an effect id of its own, "<colour>_hit_fx_p<n>", so a fret's hit effect
	// replaces only that fret's earlier one.
	uint32_t FretEffectId(size_t fret) const
	{
		return Crc::ExtendChecksum(Crc::ExtendChecksum(Crc::GenerateChecksumValue(kFretColourTexts[fret]), "_hit_fx_"),
		                           PlayerText(m_player));
	}

	// When the array is missing this returns 0 and leaves *trimmed as it was, so callers set it to
	// 0 first.
	float WhammyOf(int note, float* trimmed) const
	{
		const CArray* notes = Script::GetArray(m_state.arrayName);
		return notes != nullptr
		           ? GemWhammyLength(*notes, note, m_state.beatMs, m_state.sustainTrim, m_state.whammyScale, trimmed)
		           : 0.0f;
	}

	CGameplay& m_game;
	int m_player;
	SPlayerJudge& m_state;
};

// Gives one note for each counted slot, even one without an entry, so a note's index in the judge
// stays its index in the song array. The event data, gem ids and sustain lookups all rely on that.
std::vector<SJudgeNote> ReadNotes(uint32_t arrayName)
{
	std::vector<SJudgeNote> notes;
	const CArray* array = Script::GetArray(arrayName);
	if (array == nullptr)
		return notes;
	// Only the entries the array's builder filled count: the rest are empty slots.
	uint32_t count = array->GetSize();
	if (Script::Lib::LookUpSymbol(InputArrayCounterName(arrayName)) != nullptr)
	{
		const int32_t filled = Script::GetInteger(InputArrayCounterName(arrayName));
		// With 500 slots, a counter of 120 reads 120 entries; one of -1 or 600 is ignored and all
		// 500 are read.
		if (filled >= 0 && static_cast<uint32_t>(filled) < count)
			count = static_cast<uint32_t>(filled);
	}
	notes.reserve(count);
	for (uint32_t index = 0; index < count; ++index)
	{
		const CArray* entry = SongArrayElement(*array, index);
		SJudgeNote note;
		if (entry != nullptr)
		{
			// An entry holds the time at 0, the fret lengths from 1 on, and the hammer flag at 6.
			// Lengths above 0 set the fret's bit; the flag has to be exactly 1.
			note.timeMs = static_cast<float>(SongArrayInteger(*entry, 0));
			for (uint32_t fret = 0; fret < kFretCount; ++fret)
			{
				if (SongArrayInteger(*entry, fret + 1) > 0)
					note.pattern |= kFretBits[fret];
			}
			note.hammer = SongArrayInteger(*entry, 6) == 1;
		}
		notes.push_back(note);
	}
	return notes;
}

// Runs after Frame, so the judge's texts, candidates and timers are those the frame left;
// frontNote is the one from before it, which the frame may have moved past.
void RunDebugOutput(int player, const SPlayerJudge& state, const SJudgeFrame& frame, int frontNote)
{
	const CInputJudge& judge = state.judge;
	CStruct data;
	data.AddChecksum("player_status"_crc, state.status);
	data.AddInteger("strummed_pattern"_crc, judge.LastHit());
	data.AddInteger("strum_pattern"_crc, judge.MatchedPattern() != 0 ? judge.MatchedPattern() : frame.strumPattern);
	data.AddInteger("original_strum"_crc, frame.strumPattern);
	data.AddInteger("hit_strum"_crc, frame.strum ? 1 : 0);
	data.AddInteger(kHammerHitKey, judge.HammerHit() ? 1 : 0);
	data.AddFloat("time"_crc, judge.NowMs());
	data.AddFloat(kStrumTimeKey, judge.StrumTime());
	data.AddFloat("ignore_time"_crc, judge.IgnoreTime());
	data.AddInteger("ignore_strum"_crc, judge.IgnoreStrum());
	data.AddString(kHitTextKey, judge.Text(EJudgeText::Hit).c_str());
	data.AddString(kMissTextKey, judge.Text(EJudgeText::Miss).c_str());
	data.AddString(kUnnecessaryTextKey, judge.Text(EJudgeText::Unnecessary).c_str());
	data.AddString(kRestrumTextKey, judge.Text(EJudgeText::Restrum).c_str());
	data.AddInteger("array_entry"_crc, frontNote);
	data.AddChecksum("song"_crc, state.arrayName);
	data.AddInteger("player"_crc, player + 1);
	data.AddFloat("time_end"_crc, judge.WindowEnd());
	data.AddInteger(kNoteCountKey, judge.NoteCount());
	for (const auto& [key, list] : {std::pair{"strum_hits"_crc, &judge.StrumCandidates()},
	                                std::pair{"hammer_hits"_crc, &judge.HammerCandidates()}})
	{
		CArray array;
		array.SetSizeAndType(static_cast<uint32_t>(list->size()), Script::ESymbolType::Integer);
		for (size_t i = 0; i < list->size(); ++i)
			array.SetInteger(static_cast<uint32_t>(i), (*list)[i]);
		data.AddArray(key, &array);
	}
	CFuncs::RunScriptNow("debug_output"_crc, &data);
}

} // namespace

// Takes a 0-based player and returns 0 for one out of range; the value is the copy init keeps
// beside the judge's own tuning.
float JudgeTimeOffsetMs(const CGameplay& game, int player)
{
	return player >= 0 && player < kScorePlayers ? game.Play().judges[static_cast<size_t>(player)].timeOffsetMs : 0.0f;
}

bool ControllerInputEnabled(const CGameplay& game, int controller)
{
	return game.Services().inputEnabled.ControllerEnabled(controller);
}

// Finds the fret with the greatest scaled sustain. With beatMs 500, sustainTrim 0.5 and
// whammyScale 2, a length of 1000 is trimmed to 750 ms and gives 1.5; a length of 240 falls to -10
// and gives 0. trimmedMs may be null and gets 0 whenever the result is 0.
float GemWhammyLength(const CArray& notes, int note, float beatMs, float sustainTrim, float whammyScale,
                      float* trimmedMs)
{
	if (trimmedMs != nullptr)
		*trimmedMs = 0.0f;
	const CArray* entry = note >= 0 ? SongArrayElement(notes, static_cast<uint32_t>(note)) : nullptr;
	if (entry == nullptr)
		return 0.0f;
	float best = 0.0f;
	float bestTrimmed = 0.0f;
	float bestLength = 0.0f;
	for (uint32_t fret = 0; fret < 5; ++fret)
	{
		const float length = static_cast<float>(SongArrayInteger(*entry, fret + 1));
		const float trimmed = length - sustainTrim * beatMs;
		const float value = trimmed * whammyScale / 1000.0f;
		if (value > best)
		{
			best = value;
			bestTrimmed = trimmed;
			bestLength = length;
		}
	}
	// The half-beat test uses the untrimmed length: with a beat of 500, a length of exactly 250 is
	// still no sustain. With beatMs 0 nothing is trimmed and any positive length passes this test.
	if (best <= 0.0f || bestLength <= beatMs * 0.5f)
		return 0.0f;
	if (trimmedMs != nullptr)
		*trimmedMs = bestTrimmed;
	return best;
}

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

// Returns true on each path, also when nothing could be set up. A missing status or a player other
// than 1 or 2 leaves the earlier judge state as it was.
bool RaduraInputLogicInit(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0);
	const Script::CStruct* status = statusName != 0 ? Script::GetStructure(statusName) : nullptr;
	if (status == nullptr)
		return true;
	const int32_t player = Script::Lib::ReadInteger(status, "player"_crc, 0);
	if (player != 1 && player != 2)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "RaduraInputLogicInit: status %08X has no player 1 or 2; not judged", statusName);
		return true;
	}
	SPlayerJudge& state = game.Play().judges[static_cast<size_t>(player - 1)];
	game.Play().lastMarkedNote = -1;
	state.status = statusName;
	state.controller = Script::Lib::ReadInteger(status, "controller"_crc, 0);
	state.eventTag = Script::Lib::ReadChecksum(params, kEventTag, 0);
	state.arrayName = player == 1 ? "input_arrayp1"_crc : "input_arrayp2"_crc;
	state.sustainTrim = Script::GetFloat(kSustainTrim);
	state.whammyScale = Script::GetFloat(kWhammyScale);
	state.bossPlay = Script::GetInteger("boss_play"_crc) == 1;
	state.attract = Script::GetInteger("is_attract_mode"_crc) == 1;
	state.beatMs = 0.0f;
	// A beat is the gap between the first two fret bars: bars at 0 and 480 give 480 ms. With fewer
	// than two it stays 0, and GemWhammyLength then trims nothing.
	if (const CArray* fretbars = Script::GetArray(Script::Lib::ReadChecksum(status, kFretbarsKey, 0));
	    fretbars != nullptr && fretbars->GetSize() >= 2)
		state.beatMs = static_cast<float>(SongArrayInteger(*fretbars, 1) - SongArrayInteger(*fretbars, 0));

	SJudgeTuning tuning;
	// The windows are in seconds, as the judge multiplies them by 1000, while time_offset is
	// already in ms.
	tuning.early = Script::Lib::ReadFloat(status, "check_time_early"_crc, 0.0f);
	tuning.late = Script::Lib::ReadFloat(status, "check_time_late"_crc, 0.0f);
	tuning.hammerEarly = Script::GetFloat("hammer_time_early"_crc);
	tuning.hammerLate = Script::GetFloat("hammer_time_late"_crc);
	tuning.strumWait = Script::GetFloat(kStrumWait);
	tuning.lookBack = Script::GetFloat(kLookBack);
	tuning.noteGap = Script::GetFloat(kNoteGap);
	tuning.timeOffsetMs = Script::Lib::ReadFloat(params, "time_offset"_crc, 0.0f);
	state.timeOffsetMs = tuning.timeOffsetMs;
	tuning.missOnRestrum = Script::GetInteger(kMissOnRestrum) != 0;
	tuning.lowFretHammer = Script::GetInteger(kLowFretHammer) == 1;
	tuning.clearHistoryOnHit = Script::GetInteger(kClearHistoryOnHit) != 0;
	// Notes at or before the present song time are skipped, so an init in mid-song goes on from
	// there. arrayName has to be set by now.
	state.judge.Start(ReadNotes(state.arrayName), tuning, CFuncs::GetSongTimerSeconds());
	// An existing but empty array still counts as started; the first frame then returns false
	// because no note is left.
	state.started = Script::GetArray(state.arrayName) != nullptr;
	if (!state.started)
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "RaduraInputLogicInit: no input array for player %d",
		          player);
	return true;
}

// Reports an over-strum found outside the judge through the same outcomes. The judge's own timers
// and last hit do not change. The player is 0-based here, unlike in the script calls.
void UnnecessaryNote(Game::CGameplay& game, int player, float timeMs)
{
	using namespace Game;
	if (player < 0 || player >= kScorePlayers)
		return;
	CEventOutcomes outcomes(game, player);
	outcomes.UnnecessaryNote(game.Play().judges[static_cast<size_t>(player)].judge.NextNote(), timeMs);
}

// False tells the caller there is nothing to judge: a missing or wrong player, a judge not
// started, or no notes left. True means notes remain, or judging is switched off for now.
bool RaduraInputLogicPerFrame(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	if (!Script::Lib::Has(params, "player"_crc))
		return false;
	const int32_t player = Script::Lib::ReadInteger(params, "player"_crc, 0);
	if (player != 1 && player != 2)
		return false;
	const int index = player - 1;
	SPlayerJudge& state = game.Play().judges[static_cast<size_t>(index)];
	if (!state.started)
		return false;
	// The judge does not run here, so no note expires while input is disabled; once it is enabled
	// again, overdue notes expire at most one per frame.
	if (Script::GetInteger("disable_note_input"_crc) == 1 || state.attract)
		return true;

	const Script::CStruct* status = Script::GetStructure(state.status);
	const int32_t broken = Script::Lib::ReadInteger(status, "broken_string_mask"_crc, 0);
	SJudgeFrame frame;
	frame.songSeconds = CFuncs::GetSongTimerSeconds();
	frame.deltaSeconds = Script::GetFloat("current_deltatime"_crc);
	// Controllers from 4 up count as guitars even without a pad; lower ones only if the device
	// says so.
	frame.guitar = state.controller >= 4;
	const bool enabled = ControllerInputEnabled(game, state.controller);
	// Without a usable pad the frame carries no input but is still judged, so notes go on
	// expiring.
	if (const Inp::CPadData* pad = enabled ? game.Services().pads.ControllerPad(state.controller) : nullptr)
	{
		const SIO::Device* device = pad->GetDevice();
		frame.guitar = frame.guitar || (device != nullptr && device->kind == SIO::DeviceKind::Guitar);
		const int32_t held = HeldFretPattern(*pad, state.controller);
		const uint32_t pressed = pad->GetState().pressed;
		if (frame.guitar)
			frame.strum = (pressed & kGuitarStrumBits) != 0;
		else
		{
			// held != broken stops a press that holds exactly the broken frets, and with none
			// broken a press that holds no fret. With broken 0x100 and held 0x110 it is a strum of
			// 0x010.
			frame.strum = (pressed & kPadFretBits) != 0 && held != broken;
			frame.padIdle = (pressed & kPadFretBits) == 0 && held == 0;
		}
		// Broken frets are taken out after the checks above, which need the raw pattern; the judge
		// sees only what remains.
		frame.held = held & ~broken;
		frame.strumPattern = frame.strum ? frame.held : 0;
	}
	// Read before Frame, which moves the front note on a hit or an expiry.
	const int frontNote = state.judge.NextNote();
	CEventOutcomes outcomes(game, index);
	const bool more = state.judge.Frame(frame, outcomes);
	if (Script::GetInteger(kDebugFlag) != 0)
		RunDebugOutput(index, state, frame, frontNote);
	return more;
}

} // namespace CFuncs
