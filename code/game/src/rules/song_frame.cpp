/*
 * Runs one frame of a song: replayed pad input, the song clock, face-off phrases and volumes, then
 * the pad overrides for boss and bots, the controller monitor and the gem movers. Progress is kept
 * in script globals and the two player status structures, which the steps read, compare with the
 * clock and write back. The order matters: the replay frame comes before the clock that takes its
 * length, and the clock before the face-off steps that read it. Face-off is stepped twice, once
 * for phrase bounds and once for volume, with separate globals for each.
 */
#include "game/rules/song_frame.h"

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/gameplay.h"
#include "game/rules/song_arrays.h"
#include "game/rules/song_sync.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

using namespace Crc::literals;

namespace
{

// Globals and keys the frame step reads and writes.
constexpr uint32_t kInputMode = "input_mode"_crc;
constexpr uint32_t kPlay = "play"_crc;
constexpr uint32_t kRecord = "record"_crc;
constexpr uint32_t kReplaySuspend = "replay_suspend"_crc;
constexpr uint32_t kFaceoffEnabled = "faceoff_enabled"_crc;
constexpr uint32_t kBossBattle = "boss_battle"_crc;
constexpr uint32_t kBossOverride = 0xD0A7147D;
constexpr uint32_t kBossController = "boss_controller"_crc;
constexpr uint32_t kBossPattern = "boss_pattern"_crc;
constexpr uint32_t kBossStrum = "boss_strum"_crc;
constexpr uint32_t kCurrentTime = "current_time"_crc;
constexpr uint32_t kCurrentDeltaTime = "current_deltatime"_crc;
constexpr uint32_t kTimeMarker = 0x7617AFAE;
constexpr uint32_t kTimeMarkerScript = 0xD7B6902D;
constexpr uint32_t kTimeMarkerFlag = 0xDE655351;
constexpr uint32_t kCurrentSong = "current_song"_crc;
constexpr uint32_t kFrameCurrentDifficulty = "current_difficulty"_crc;
constexpr uint32_t kFrameCurrentDifficulty2 = "current_difficulty2"_crc;
constexpr uint32_t kCurrentStartTime = "current_starttime"_crc;
constexpr uint32_t kPlayer1Device = "player1_device"_crc;
constexpr uint32_t kFramePlayerStatus[2] = {"player1_status"_crc, "player2_status"_crc};
constexpr uint32_t kBotPlay = "bot_play"_crc;
constexpr uint32_t kBotPattern = "bot_pattern"_crc;
constexpr uint32_t kBotStrum = "bot_strum"_crc;
constexpr uint32_t kFrameController = "controller"_crc;
constexpr uint32_t kHighwayLayout = "highway_layout"_crc;
constexpr uint32_t kSoloHighway = "solo_highway"_crc;
constexpr uint32_t kRaduraVolume = "radura_volume"_crc;
constexpr uint32_t kSavedVolume = 0x9C77E2D1;
constexpr uint32_t kFramePhraseStart = 0xD95915B8;
constexpr uint32_t kFramePhraseEnd = 0xA96B2CCE;
constexpr uint32_t kVolumeStepOff = "is_attract_mode"_crc;
constexpr uint32_t kFrameSpawnScriptNow = "SpawnScriptNow"_crc;
constexpr uint32_t kParams = "params"_crc;

// A next-event time that no song reaches: the player has no further phrase.
constexpr int32_t kNoFurtherPhrase = 1000000;

// One player's face-off globals for one of the two steps.
struct SFaceoffGlobals
{
	uint32_t timeOffset;
	uint32_t nextEvent;
	uint32_t phraseIndex;
	uint32_t phrases;
	uint32_t phraseCount;
	uint32_t inPhrase; // volume step only
};

// Indexed by player 0 or 1. The phrase step keeps no in-phrase flag, so the last field is 0 here
// and is not read.
constexpr SFaceoffGlobals kPhraseStep[2] = {
    {0xC2CEF370, 0xC47733B4, 0x6EC495CF, 0x94BE6E12, 0x6C9AA7CF, 0},
    {0x5BC7A2CA, 0x5D7E620E, 0xF7CDC475, 0x0DB73FA8, 0xF593F675, 0},
};
constexpr SFaceoffGlobals kVolumeStep[2] = {
    {0x94AD9EE9, 0x0DDBF151, 0xDDEE70DB, 0x4417D427, 0x20059D37, 0xCDF583D0},
    {0x0DA4CF53, 0x94D2A0EB, 0x44E72161, 0xDD1E859D, 0xB90CCC8D, 0x54FCD26A},
};

int32_t FrameStatusInteger(const Script::CStruct* status, uint32_t key)
{
	int32_t value = 0;
	if (status != nullptr)
		status->GetInteger(key, &value);
	return value;
}

uint32_t StatusChecksum(const Script::CStruct* status, uint32_t key)
{
	uint32_t value = 0;
	if (status != nullptr)
		status->GetChecksum(key, &value);
	return value;
}

// Player 0's layout decides for both; on the solo highway player 1's face-off steps are skipped.
bool SoloHighway()
{
	return StatusChecksum(Script::GetStructure(kFramePlayerStatus[0]), kHighwayLayout) == kSoloHighway;
}

// A face-off phrase: [start, length], or a single element standing for both.
struct SPhrase
{
	int32_t start = 0;
	int32_t end = 0;
};

// The phrase at the player's index; false when the index lies outside the phrases or the entry is no array.
bool ReadPhrase(const SFaceoffGlobals& globals, int32_t index, SPhrase& phrase)
{
	const Script::CArray* phrases = Script::GetArray(globals.phrases);
	if (phrases == nullptr || index < 0 || static_cast<uint32_t>(index) >= phrases->GetSize())
		return false;
	const Script::CArray* entry = SongArrayElement(*phrases, static_cast<uint32_t>(index));
	if (entry == nullptr)
		return false;
	phrase.start = SongArrayInteger(*entry, 0);
	// [4000, 2000] gives 4000 to 6000, and a single [4000] gives 4000 to 8000 because
	// SongArrayInteger returns the one element as the length too.
	phrase.end = phrase.start + SongArrayInteger(*entry, 1);
	return true;
}

// The next event after the phrase at `index` ended: the next phrase's start, or none after the last.
int32_t NextPhraseStart(const SFaceoffGlobals& globals, int32_t index)
{
	SPhrase next;
	if (index == Script::GetInteger(globals.phraseCount) || !ReadPhrase(globals, index, next))
		return kNoFurtherPhrase;
	return next.start;
}

double PlayerNowMs(const SFaceoffGlobals& globals)
{
	// Each player has an offset of its own in each step, so the same moment can count as a
	// different time for the two.
	return CFuncs::GetSongTimerMs(static_cast<float>(Script::GetInteger(globals.timeOffset)));
}

// Brings one player's phrase bounds up to the current time. With phrases 4000 to 6000 and 9000 to
// 10000, at 4100 the bounds go into the status and the next event becomes 6000; at 6010 the index
// moves on and the next event becomes 9000. The loop handles several events in one call, so a long
// frame does not leave the phrases behind.
void UpdatePlayerPhrases(int player)
{
	const SFaceoffGlobals& globals = kPhraseStep[player];
	const double now = PlayerNowMs(globals);
	while (static_cast<double>(static_cast<float>(Script::GetInteger(globals.nextEvent))) <= now)
	{
		const int32_t index = Script::GetInteger(globals.phraseIndex);
		SPhrase phrase;
		// A next event before the current phrase's start, an index past the phrases or a face-off global that is
		// missing makes no progress: the step ends for this frame instead of repeating.
		if (!ReadPhrase(globals, index, phrase) || (now < phrase.start && now < phrase.end))
			return;
		if (now >= phrase.start)
		{
			if (Script::CStruct* status = ModifiableStructure(kFramePlayerStatus[player]))
			{
				status->AddInteger(kFramePhraseStart, phrase.start);
				status->AddInteger(kFramePhraseEnd, phrase.end);
			}
			// A failed write could leave the loop condition unchanged and repeat it forever, so
			// the step gives up.
			if (!WriteGlobalInteger(globals.nextEvent, phrase.end, false))
				return;
		}
		// Not an else: a frame that jumps past the whole phrase starts and ends it in the same
		// pass.
		if (now >= phrase.end)
		{
			if (!WriteGlobalInteger(globals.phraseIndex, index + 1, false))
				return;
			WriteGlobalInteger(globals.nextEvent, NextPhraseStart(globals, index + 1), false);
		}
	}
}

struct SPhraseChange
{
	bool started = false;
	bool ended = false;
};

// Takes at most one event per call and, unlike the phrase step, waits until the time is past the
// event, not just equal to it. A frame that lands at or beyond the end of a phrase reports only
// its end.
SPhraseChange UpdatePlayerVolumePhrase(int player)
{
	const SFaceoffGlobals& globals = kVolumeStep[player];
	SPhraseChange change;
	const double now = PlayerNowMs(globals);
	if (!(now > Script::GetInteger(globals.nextEvent)))
		return change;
	const int32_t index = Script::GetInteger(globals.phraseIndex);
	SPhrase phrase;
	if (!ReadPhrase(globals, index, phrase))
		return change;
	if (now >= phrase.end)
	{
		WriteGlobalInteger(globals.inPhrase, 0, false);
		WriteGlobalInteger(globals.phraseIndex, index + 1, false);
		WriteGlobalInteger(globals.nextEvent, NextPhraseStart(globals, index + 1), false);
		change.ended = true;
	}
	else if (now >= phrase.start)
	{
		WriteGlobalInteger(globals.inPhrase, 1, false);
		// The index stays, so that the next event, this phrase's end, still finds the same phrase.
		WriteGlobalInteger(globals.nextEvent, phrase.end, false);
		change.started = true;
	}
	return change;
}

bool InPhrase(int player) { return Script::GetInteger(kVolumeStep[player].inPhrase) != 0; }

void MutePlayer(int player)
{
	Script::CStruct* status = ModifiableStructure(kFramePlayerStatus[player]);
	if (status == nullptr)
		return;
	// Saved before the volume is cleared, because RestorePlayer decides by the saved value.
	status->AddInteger(kSavedVolume, FrameStatusInteger(status, kRaduraVolume));
	status->AddInteger(kRaduraVolume, 0);
}

void RestorePlayer(int player)
{
	Script::CStruct* status = ModifiableStructure(kFramePlayerStatus[player]);
	// Only a saved volume of 100 is given back. The saved value is then cleared, so a second call
	// without a new mute changes nothing.
	if (status == nullptr || FrameStatusInteger(status, kSavedVolume) != 100)
		return;
	status->AddInteger(kSavedVolume, 0);
	status->AddInteger(kRaduraVolume, 100);
}

void SpawnTimeMarkerScript(Script::CScript* caller)
{
	Script::CStruct params;
	params.AddChecksum("song_name"_crc, Script::GetChecksum(kCurrentSong));
	params.AddChecksum("difficulty"_crc, Script::GetChecksum(kFrameCurrentDifficulty));
	params.AddChecksum("difficulty2"_crc, Script::GetChecksum(kFrameCurrentDifficulty2));
	params.AddInteger("startTime"_crc, Script::GetInteger(kCurrentStartTime));
	params.AddInteger("device_num"_crc, Script::GetInteger(kPlayer1Device));
	params.AddChecksum(0, kTimeMarkerFlag);
	// SpawnScriptNow gets the script's name under key 0 and the arguments above as a nested
	// structure.
	Script::CStruct call;
	call.AddChecksum(0, kTimeMarkerScript);
	call.AddStructure(kParams, &params);
	CallScriptFunction(kFrameSpawnScriptNow, &call, caller, "the song's time-marker script");
}

// A pad override: delivered, then its strum consumed. An override the pad input did not take keeps its strum for a
// later frame.
template <typename ClearStrum>
void OverridePad(IPadInput& input, int32_t controller, int32_t pattern, int32_t strum, ClearStrum clearStrum)
{
	if (input.SetPadInput(controller, pattern, strum))
		clearStrum();
}

void OverrideBots(IPadInput& input)
{
	for (uint32_t statusName : kFramePlayerStatus)
	{
		const Script::CStruct* status = Script::GetStructure(statusName);
		// A missing status reads as 0 and so counts as no bot.
		if (FrameStatusInteger(status, kBotPlay) != 1)
			continue;
		OverridePad(input, FrameStatusInteger(status, kFrameController), FrameStatusInteger(status, kBotPattern),
		            FrameStatusInteger(status, kBotStrum),
		            [statusName]
		            {
			            Script::CStruct* modifiable = ModifiableStructure(statusName);
			            // The key is tested first so that a status without a bot strum is not
			            // given one.
			            if (modifiable != nullptr && modifiable->HasComponentNamed(kBotStrum))
				            modifiable->AddInteger(kBotStrum, 0);
		            });
	}
}

} // namespace

void RunSongFrame(CGameplay& game, Script::CScript* caller)
{
	const SGameServices& services = game.Services();
	// Pausing stops the replay, the clock, face-off and the boss override. Bot overrides,
	// controller monitoring and gem movers go on.
	if (!services.paused.IsGamePaused())
	{
		if (Script::GetChecksum(kInputMode) == kPlay && Script::GetInteger(kReplaySuspend) != 1)
			services.padInput.ReplayFrame();
		CFuncs::UpdateSongTimer(game, caller);
		if (Script::GetInteger(kFaceoffEnabled) == 1)
		{
			CFuncs::UpdateFaceoffPhrases();
			CFuncs::UpdateFaceoffVolumes(game, caller);
		}
		if (Script::GetInteger(kBossBattle) == 1 || Script::GetInteger(kBossOverride) != 0)
		{
			OverridePad(services.padInput, Script::GetInteger(kBossController), Script::GetInteger(kBossPattern),
			            Script::GetInteger(kBossStrum), [] { WriteGlobalInteger(kBossStrum, 0, false); });
		}
	}
	OverrideBots(services.padInput);
	services.controllerMonitor.MonitorControllerStates(caller);
	services.gemMovers.UpdateGemMovers(caller);
}

} // namespace Game

namespace CFuncs
{

using namespace Game;

void UpdateSongTimer(CGameplay& game, Script::CScript* caller)
{
	IPadInput& input = game.Services().padInput;
	float frameSeconds = Script::GetLibraryClock().GetGameFrameLength();
	// A replay supplies its own frame length, which then drives the clock; when it has none to
	// give, the library clock's length stands.
	if (Script::GetChecksum(kInputMode) == kPlay)
		frameSeconds = input.TakeReplayedFrameSeconds().value_or(frameSeconds);
	const SClockStep step = game.SongSync().UpdateSongTimer(frameSeconds);
	WriteGlobalFloat(kCurrentDeltaTime, step.correctedSeconds, true);
	// Read before current_time is overwritten, since the marker test below needs the time at both
	// ends of the frame.
	const float previous = Script::GetFloat(kCurrentTime);
	WriteGlobalFloat(kCurrentTime, step.timerSeconds, true);
	// Records the length that went into the sync step, not the corrected one, so a replay can feed
	// the same value back in.
	if (Script::GetChecksum(kInputMode) == kRecord)
		input.RecordFrame(frameSeconds);
	// The marker is in milliseconds and the timer in seconds. A marker of 90000 becomes 90: going
	// from 89.99 to 90.01 spawns the script, and the next frame, starting past 90, does not.
	const auto marker = static_cast<float>(Script::GetFloat(kTimeMarker) * 0.001);
	if (previous < marker && marker <= step.timerSeconds)
		SpawnTimeMarkerScript(caller);
}

void UpdateFaceoffPhrases()
{
	UpdatePlayerPhrases(0);
	if (!SoloHighway())
		UpdatePlayerPhrases(1);
}

void UpdateFaceoffVolumes(CGameplay& game, Script::CScript* caller)
{
	IRaduraVolume& volume = game.Services().raduraVolume;
	// Returns before any phrase is read, so the volume step's indexes stand still as well.
	if (Script::GetInteger(kVolumeStepOff) == 1)
		return;
	// Both players are advanced before either is handled, because each step asks InPhrase about
	// the other. When both start in the same frame, neither mutes the other.
	const SPhraseChange first = UpdatePlayerVolumePhrase(0);
	const SPhraseChange second = SoloHighway() ? SPhraseChange{} : UpdatePlayerVolumePhrase(1);
	// A player's phrase start gives that player the volume back and mutes the other one unless in a phrase too;
	// the other one's phrase end then mutes the other one again while this player plays a phrase.
	auto step = [&](int player, const SPhraseChange& own, const SPhraseChange& other)
	{
		const int rival = 1 - player;
		if (own.started)
		{
			RestorePlayer(player);
			if (!InPhrase(rival))
				MutePlayer(rival);
			volume.UpdateRaduraVolume(caller);
		}
		if (other.ended)
		{
			if (InPhrase(player))
				MutePlayer(rival);
			volume.UpdateRaduraVolume(caller);
		}
	};
	step(0, first, second);
	step(1, second, first);
}

} // namespace CFuncs
