/*
 * Follows a sustained note from the hit until its length runs out or the player lets go, paying
 * score ticks on the way. CheckNoteHoldInit fills the player's SNoteHold in game.Play().holds, and
 * the wait, start, per-frame and end steps read it from there, so Init has to run first.
 * CheckNoteHoldPerFrame compares the frets held with the note's pattern, scores through
 * ScoreNoteHold and answers false once the hold is over. MarkHoldOverStrum can end a hold from
 * outside through a flag that the next per-frame step takes.
 */
#include "game/rules/note_hold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/crowd.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/input_arrays.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/pad_record.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "game/rules/strike_buttons.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

// net_mirror.cpp puts the same key in its hit and hold parameters, so the two constants have to
// keep one value.
constexpr uint32_t kHoldEventTag = 0xDA029B2B;
constexpr uint32_t kHoldTickRate = 0x11E418FD;
// A hold shorter than this many ms is judged by the first limit below, the others by the second;
// both limits are percentages of the length still left.
constexpr uint32_t kShortHoldMs = 0x8B96B70B;
constexpr uint32_t kShortHoldReleaseLimit = 0x98F90B41;
constexpr uint32_t kHoldReleaseLimit = 0xBBD4ACF8;
constexpr uint32_t kWhammyPropertyOff = 0x392E3940;
constexpr uint32_t kHoldingScript = 0xFE33FB4A;
constexpr uint32_t kEndScript = 0x0DC9F2A6;
constexpr uint32_t kEndStatusKey = 0x1CA8EB7F;
// The song whose holds raise a flag when one is not kept, and what its scripts read.
constexpr uint32_t kHoldFlaggedSong = 0x4EE17225;
constexpr uint32_t kHoldSustainMissFlag = 0x6E30D046;
constexpr uint32_t kFlaggedSongHeld = 0xA0883013;

// Player index 0/1 from the call's `player` (1 or 2); -1 otherwise.
int PlayerIndex(const CStruct* params)
{
	const int32_t player = Script::Lib::ReadInteger(params, "player"_crc, 0, Script::Lib::ENeed::Required);
	return player == 1 || player == 2 ? player - 1 : -1;
}

double SongMs() { return CFuncs::GetSongTimerSeconds() * 1000.0; }

float NowMs(const CGameplay& game, int player)
{
	return static_cast<float>(SongMs()) + JudgeTimeOffsetMs(game, player);
}

// Indexes without a range check: callers must have turned away PlayerIndex's -1 before.
SNoteHold& Hold(CGameplay& game, int player) { return game.Play().holds[static_cast<size_t>(player)]; }

// The parameters of the hold's whammy events and scripts.
void AddHoldParams(CStruct& params, const SNoteHold& hold, int player)
{
	params.AddInteger("pattern"_crc, hold.pattern);
	params.AddFloat("time"_crc, hold.remainingMs);
	params.AddChecksum(kHoldEventTag, hold.eventTag);
	params.AddChecksum("song"_crc, hold.song);
	params.AddInteger("array_entry"_crc, hold.entry);
	// Scripts count players from 1, so the index goes out one higher, the reverse of PlayerIndex.
	params.AddInteger("player"_crc, player + 1);
	params.AddChecksum("player_status"_crc, hold.status);
	params.AddString("player_text"_crc, PlayerText(player));
}

// The parameters carry remainingMs as it stands, so `time` is 0 or below when finished is 1 and
// shows what was left when it is 0.
void LaunchWhammyOff(const Game::CGameplay& game, const SNoteHold& hold, int player, bool finished)
{
	CStruct params;
	AddHoldParams(params, hold, player);
	params.AddInteger("finished"_crc, finished ? 1 : 0);
	BroadcastSystemEvent(game, PlayerEvent("whammy_off", player), &params);
}

bool IsFlaggedSongGame()
{
	const uint32_t mode = Script::GetChecksum("game_mode"_crc);
	return Script::GetChecksum("current_song"_crc) == kHoldFlaggedSong &&
	       (mode == "p1_career"_crc || mode == "p1_quickplay"_crc);
}

// Called at both ways a hold can end. The flag goes up unless a per-frame step of this same hold
// has set flaggedSongKept, which Init clears.
void ApplyFlaggedSongRule(const CGameplay& game, int player)
{
	if (IsFlaggedSongGame() && !game.Play().flaggedSongKept[static_cast<size_t>(player)])
		RaiseFlagGlobal(kHoldSustainMissFlag);
}

// The frets held on the hold's controller, less broken strings; a single-fret hold keeps only its fret and the
// frets above it.
int32_t HeldPattern(CGameplay& game, const SNoteHold& hold, const CStruct* status)
{
	// With note input disabled, the controller not enabled or no pad, this stays 0, so a hold with
	// any fret in its pattern counts as let go.
	int32_t held = 0;
	if (Script::GetInteger("disable_note_input"_crc) == 0 && ControllerInputEnabled(game, hold.controller))
	{
		if (const Inp::CPadData* pad = game.Services().pads.ControllerPad(hold.controller))
			held = HeldFretPattern(*pad, hold.controller);
	}
	held &= ~Script::Lib::ReadInteger(status, "broken_string_mask"_crc, 0);
	for (int32_t bit : kFretBits)
	{
		// For a single bit, bit * 2 - 1 covers that bit and all lower ones. With a bit of 0x100
		// the mask is 0x1FF: a held 0x1100 becomes 0x100 and matches, while 0x110 stays 0x110 and
		// does not. Chords match no single bit and are left as held.
		if (hold.pattern == bit)
			held &= bit * 2 - 1;
	}
	return held;
}

// The held frets' buttons stay pressed down.
void PressHeldButtons(int player, int32_t held) { PressFretButtons(PlayerText(player), held); }

} // namespace

// Creation and lookup meet only through this text, so its form must not differ between callers:
// "green", 12, "gem" and 1 give the checksum of "green_12_gem_p1".
uint32_t GemElementId(const char* fret, int note, const char* suffix, int player)
{
	// Made on the stack: every gem the highway creates and every note hit names its elements this way.
	char text[128];
	// snprintf returns the length the whole text needs, so 128 or more means it was cut; hashing a
	// cut text would give a wrong id, and the string below builds the same text in full.
	const int length = std::snprintf(text, sizeof text, "%s_%d_%s_p%d", fret, note, suffix, player);
	if (length >= 0 && static_cast<size_t>(length) < sizeof text)
		return Crc::GenerateChecksumValue(text);
	const std::string longer =
	    std::string(fret) + "_" + std::to_string(note) + "_" + suffix + "_p" + std::to_string(player);
	return Crc::GenerateChecksumValue(longer.c_str());
}

// Ends the hold at its next per-frame step even when the frets are right. Players outside the
// range are ignored.
void MarkHoldOverStrum(CGameplay& game, int player)
{
	if (player >= 0 && player < kScorePlayers)
		game.Play().holdOverStrum[static_cast<size_t>(player)] = true;
}

const SNoteHold& NoteHold(const CGameplay& game, int player) { return game.Play().holds[player == 1 ? 1 : 0]; }

} // namespace Game

namespace CFuncs
{

using namespace Crc::literals;

// Pays hold ticks in two ways: a running call pays the whole ticks earned since the last payment,
// and a finishing call pays all that is left up to the note's maximum.
void ScoreNoteHold(Game::CGameplay& game, int player, bool finished)
{
	using namespace Game;
	SNoteHold& hold = Hold(game, player);
	if (player == 1 && hold.mirror)
		return;
	CStruct* status = Script::GetStructure(hold.status) != nullptr ? ModifiableStructure(hold.status) : nullptr;
	if (status == nullptr)
		return;
	// The multiplier is read anew on each call, so ticks of one hold can be paid at different
	// rates when the run or star power changes.
	const int32_t multiplier = ScoreMultiplier(Script::Lib::ReadInteger(status, "current_run"_crc, 0),
	                                           Script::Lib::ReadInteger(status, "star_power_used"_crc, 0) == 1);
	// An entry outside the scored range has a maximum of 0, so neither kind of call adds score for
	// it.
	const float maxTicks = hold.entry >= 0 && hold.entry < kMaxScoredNotes
	                           ? ScoredNotes(game, player).maxHoldTicks[static_cast<size_t>(hold.entry)]
	                           : 0.0f;
	const float scale = ScoreScale(game, player) * static_cast<float>(multiplier);
	const float score = Script::Lib::ReadFloat(status, "score"_crc, 0.0f);
	if (finished)
	{
		// The maximum may have a fraction: with 25.5 and 20 ticks awarded, 5.5 ticks are paid here
		// and ticksAwarded becomes 25.
		const float rest = maxTicks - static_cast<float>(hold.ticksAwarded);
		status->AddFloat("score"_crc, score + rest * scale);
		hold.ticksAwarded = static_cast<int32_t>(maxTicks);
		return;
	}
	const float beatMs = Script::Lib::ReadFloat(status, "playline_song_beat_time"_crc, 0.0f);
	// The time since the last call is turned into beats and then ticks: 100 ms at 500 ms a beat
	// and a rate of 25 adds 5.
	const float now = NowMs(game, player);
	// Without a beat length there is no tick rate to count by.
	if (now > hold.lastTimeMs && beatMs > 0.0f)
		hold.tickAccum += (now - hold.lastTimeMs) / beatMs * hold.tickRate;
	// Only moves forward, so a song clock that steps back does not have the same stretch counted
	// twice.
	hold.lastTimeMs = std::max(hold.lastTimeMs, now);
	// tickAccum keeps its fraction and is never reduced; what is due is its whole part less the
	// ticks awarded. At 7.6 with 5 awarded, 2 are paid; at 6.9 the single tick waits.
	int32_t pending = static_cast<int32_t>(std::floor(hold.tickAccum)) - hold.ticksAwarded;
	if (pending <= 1)
		return;
	// A payment that would pass the maximum is dropped whole, not cut down: with 25.5 and 24
	// awarded, 2 more make 26 and pay nothing, and the finishing call pays the last 1.5.
	if (static_cast<float>(hold.ticksAwarded + pending) > maxTicks)
		pending = 0;
	status->AddFloat("score"_crc, score + static_cast<float>(pending) * scale);
	hold.ticksAwarded += pending;
}

bool CheckNoteHoldInit(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	const int player = PlayerIndex(params);
	if (player < 0)
		return true;
	SNoteHold& hold = Hold(game, player);
	// Starting from defaults keeps the ticks, ids and times of the player's previous hold out of
	// this one.
	hold = SNoteHold{};
	hold.status = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	hold.entry = Script::Lib::ReadInteger(params, "array_entry"_crc, 0, Script::Lib::ENeed::Required);
	// remainingMs counts down each frame, while totalMs stays as the base of the release
	// percentage.
	hold.totalMs = hold.remainingMs = Script::Lib::ReadFloat(params, "time"_crc, 0.0f, Script::Lib::ENeed::Required);
	hold.eventTag = Script::Lib::ReadChecksum(params, kHoldEventTag, 0);
	hold.song = Script::Lib::ReadChecksum(params, "song"_crc, 0);
	hold.pattern = Script::Lib::ReadInteger(params, "pattern"_crc, 0, Script::Lib::ENeed::Required);
	const CStruct* status = Script::GetStructure(hold.status);
	hold.controller = Script::Lib::ReadInteger(status, "controller"_crc, 0);
	if (const Script::CArray* notes = Script::GetArray(player == 1 ? "input_arrayp2"_crc : "input_arrayp1"_crc))
	{
		if (const Script::CArray* note =
		        hold.entry >= 0 ? SongArrayElement(*notes, static_cast<uint32_t>(hold.entry)) : nullptr)
			hold.noteTimeMs = static_cast<float>(SongArrayInteger(*note, 0));
	}
	// Ticks count from the present song time, so nothing before the hold is paid.
	hold.lastTimeMs = NowMs(game, player);
	hold.mirror = NetworkMirrorSet();
	const uint32_t difficulty = Script::GetChecksum(player == 1 ? "current_difficulty2"_crc : "current_difficulty"_crc);
	// A difficulty without a rate reads 0: no ticks build up during the hold, and only the
	// finishing call pays.
	hold.tickRate = Script::Lib::ReadFloat(Script::GetStructure(kHoldTickRate), difficulty, 0.0f);
	for (size_t k = 0; k < kFretCount; ++k)
	{
		if ((hold.pattern & kFretBits[k]) == 0)
			continue;
		hold.gemIds[k] = GemElementId(kFretColourTexts[k], hold.entry, "gem", player + 1);
		// The bar's element is the one inside the bar's container, whose id is one more.
		hold.whammyIds[k] = GemElementId(kFretColourTexts[k], hold.entry, "whammybar", player + 1) + 1;
	}
	// Raised only where the status already has the field; CheckNoteHoldEnd sets it back to 0.
	if (Script::Lib::Has(status, "whammy_on"_crc))
		ModifiableStructure(hold.status)->AddInteger("whammy_on"_crc, 1);
	// An over-strum marked before this hold must not end it on its first frame.
	game.Play().holdOverStrum[static_cast<size_t>(player)] = false;
	game.Play().flaggedSongKept[static_cast<size_t>(player)] = false;
	return true;
}

// True while every gem of the hold still exists as an element; the first one gone, a bad player or
// a game without elements gives false.
bool CheckNoteHoldWait(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	const int player = PlayerIndex(params);
	if (player < 0)
		return false;
	INoteHoldElements& elements = game.Services().noteHoldElements;
	if (!elements.HasElements())
		return false;
	const SNoteHold& hold = Hold(game, player);
	for (size_t k = 0; k < 5; ++k)
	{
		if (hold.gemIds[k] != 0 && !elements.ElementExists(hold.gemIds[k]))
			return false;
	}
	return true;
}

// The whammy_on event goes out before the elements are looked at, so it is sent even when there
// are no bars to light.
bool CheckNoteHoldStart(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	const int player = PlayerIndex(params);
	if (player < 0)
		return true;
	const SNoteHold& hold = Hold(game, player);
	CStruct data;
	AddHoldParams(data, hold, player);
	BroadcastSystemEvent(game, PlayerEvent("whammy_on", player), &data);
	INoteHoldElements& elements = game.Services().noteHoldElements;
	if (!elements.HasElements())
		return true;
	const float property = Script::GetInteger(kWhammyPropertyOff) == 1 ? 0.0f : 1.0f;
	for (uint32_t id : hold.whammyIds)
	{
		if (id != 0 && elements.ElementExists(id))
			elements.LightWhammyBar(id, property);
	}
	return true;
}

// True means the hold goes on, false that it is over, whether let go or finished.
bool CheckNoteHoldPerFrame(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script)
{
	using namespace Game;
	const int player = PlayerIndex(params);
	if (player < 0)
		return false;
	SNoteHold& hold = Hold(game, player);
	bool& overStrum = game.Play().holdOverStrum[static_cast<size_t>(player)];
	IGameNetwork& network = game.Services().network;
	CStruct* status = Script::GetStructure(hold.status) != nullptr ? ModifiableStructure(hold.status) : nullptr;
	const float deltaSeconds = Script::GetFloat("current_deltatime"_crc);
	const int32_t held = HeldPattern(game, hold, status);
	PressHeldButtons(player, held);
	// The match is exact: a chord with one extra fret down is no longer held.
	bool holding = held == hold.pattern;
	if (overStrum)
	{
		overStrum = false;
		holding = false;
	}

	if (!holding)
	{
		// With 200 of 800 ms left this is 25. Above the limit the note was dropped too early and
		// the volume goes to 0; at or below it the release counts as good and the crowd rises.
		const float percent = hold.totalMs > 0.0f ? hold.remainingMs / hold.totalMs * 100.0f : 0.0f;
		const float limit = hold.totalMs < Script::GetFloat(kShortHoldMs) ? Script::GetFloat(kShortHoldReleaseLimit)
		                                                                  : Script::GetFloat(kHoldReleaseLimit);
		if (percent > limit)
		{
			if (status != nullptr)
				status->AddInteger("radura_volume"_crc, 0);
			game.Services().raduraVolume.UpdateRaduraVolume(script);
		}
		else
			IncreaseCrowd(game, script, hold.status);
		// Pays the ticks due up to the release, but not the rest of the note.
		ScoreNoteHold(game, player, false);
		// Only player 1's early release is sent; a hold that runs out sends nothing.
		if (player == 0 && hold.mirror && network.InInternetMode(script))
			network.SendEvent(ENetGameEvent::HoldRelease, hold.entry, 0);
		LaunchWhammyOff(game, hold, player, false);
		ApplyFlaggedSongRule(game, player);
		return false;
	}

	if (!(player == 1 && network.InInternetMode(script)))
	{
		CStruct data;
		data.AddChecksum("song"_crc, hold.song);
		data.AddInteger("array_entry"_crc, hold.entry);
		data.AddInteger("pattern"_crc, hold.pattern);
		data.AddChecksum("player_status"_crc, hold.status);
		data.AddInteger("player"_crc, player + 1);
		data.AddFloat("time"_crc, hold.remainingMs);
		RunScriptIfDefined(kHoldingScript, &data);
	}
	ScoreNoteHold(game, player, false);
	// The length runs down by frame time while ticks follow the song timer; the finishing call
	// evens out any difference. With 10 ms left, a frame of 0.016 s gives -6 and ends the hold.
	hold.remainingMs -= deltaSeconds * 1000.0f;
	if (hold.remainingMs <= 0.0f)
	{
		ScoreNoteHold(game, player, true);
		LaunchWhammyOff(game, hold, player, true);
		IncreaseCrowd(game, script, hold.status);
		ApplyFlaggedSongRule(game, player);
		return false;
	}
	// Once set, this stays for the rest of the hold, even if the global falls to 0.5 or lower
	// later.
	if (IsFlaggedSongGame() && Script::GetFloat(kFlaggedSongHeld) > 0.5f)
		game.Play().flaggedSongKept[static_cast<size_t>(player)] = true;
	return true;
}

bool CheckNoteHoldEnd(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	using namespace Game;
	const int player = PlayerIndex(params);
	if (player < 0)
		return true;
	const SNoteHold& hold = Hold(game, player);
	CStruct* status = Script::GetStructure(hold.status) != nullptr ? ModifiableStructure(hold.status) : nullptr;
	if (status != nullptr)
		status->AddFloat(kEndStatusKey, 0.0f);
	CStruct data;
	data.AddInteger("player"_crc, player + 1);
	data.AddChecksum("player_status"_crc, hold.status);
	RunScriptIfDefined(kEndScript, &data);
	INoteHoldElements& elements = game.Services().noteHoldElements;
	if (elements.HasElements())
	{
		for (uint32_t id : hold.whammyIds)
		{
			if (id != 0 && elements.ElementExists(id))
				elements.KillWhammyBar(id);
		}
	}
	// Cleared last, after the end script has run and the bars are gone.
	if (status != nullptr)
		status->AddInteger("whammy_on"_crc, 0);
	return true;
}

} // namespace CFuncs
