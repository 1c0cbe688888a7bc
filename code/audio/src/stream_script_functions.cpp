// The script functions that play, stop, pause and query voices and load stream sets.
#include <algorithm>

#include "audio/sfx.h"
#include "audio/song_stream.h"
#include "audio/sound_script_functions.h"
#include "audio/sound_units.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "sound_function_rows.h"

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

// The system when it is started, for the functions that answer as for a sound that is not there without one.
CSoundSystem* Started(CSoundSystem& sound) { return sound.IsStarted() ? &sound : nullptr; }

// Zero counts as no name, as do null parameters and a missing key. `name` is zeroed first, so it
// has a defined value on failure too.
bool Name(const CStruct* params, uint32_t& name)
{
	name = 0;
	return params != nullptr && params->GetChecksum(0, &name) && name != 0;
}

// A negative integer wraps in the cast; PreloadStream casts the result back to int, so a priority
// of -1 survives the trip.
uint32_t IntegerKey(const CStruct* params, const char* key, uint32_t fallback)
{
	int32_t value = 0;
	return params != nullptr && params->GetInteger(NameChecksum(key), &value) ? static_cast<uint32_t>(value) : fallback;
}

// Results go into the calling script's own parameters, where it can read them under `key`. Without
// a script or parameters the answer is dropped.
void Answer(CScript* script, const char* key, int32_t value)
{
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddInteger(NameChecksum(key), value);
}

// Volume keys: `vol` (percent), `vol_db` (decibels, replacing it), `voll` and `volr` (percent each). False when
// none is there.
bool ReadVolume(const CStruct* params, float& left, float& right)
{
	float value = 100.0f;
	bool present = params->GetFloat("vol"_crc, &value);
	if (float db = 0.0f; params->GetFloat("vol_db"_crc, &db))
	{
		value = DecibelsToPercent(db);
		present = true;
	}
	// The common volume fills both sides first and a side's own key then replaces it: vol 50 with
	// voll 80 gives left 0.8 and right 0.5.
	left = right = value;
	// The read must stand before the ||. The other way round, a volume already present would skip
	// the call and voll would be ignored.
	present = params->GetFloat("voll"_crc, &left) || present;
	present = params->GetFloat("volr"_crc, &right) || present;
	left *= 0.01f;
	right *= 0.01f;
	return present;
}

// Pitch keys: `pitch` (percent), `pitch_semitones` (replacing it). False when neither is there.
bool ReadPitch(const CStruct* params, float& pitch)
{
	// Without either key `pitch` is still written, as 1.0. Twelve semitones become 200 percent and
	// so 2.0.
	float value = 100.0f;
	bool present = params->GetFloat("pitch"_crc, &value);
	if (float semitones = 0.0f; params->GetFloat("pitch_semitones"_crc, &semitones))
	{
		value = SemitonesToPercent(semitones);
		present = true;
	}
	pitch = value * 0.01f;
	return present;
}

// The place in this array is the pan index that SetSoundPan receives.
constexpr uint32_t kPanKeys[4] = {"pan1x"_crc, "pan1y"_crc, "pan2x"_crc, "pan2y"_crc};

// The play parameters of PlaySound and PlayStream: volume, pitch, priority, loops, start paused and buss; the
// sound-event defaults come from the calling script when `events`. The cones, effects and pans are ReadPlacement's.
CSoundParams ReadPlayParams(const CStruct* params, const CScript* script, bool events)
{
	CSoundParams play;
	// The results are ignored on purpose: with no keys both functions write the neutral factor
	// 1.0.
	ReadVolume(params, play.volume.levels[0], play.volume.levels[1]);
	ReadPitch(params, play.pitch);
	const CStruct* caller = script != nullptr ? script->GetParams() : nullptr;
	// The event's defaults are read before the call's own keys, so an explicit priority or buss
	// replaces them.
	if (events && caller != nullptr)
	{
		int32_t priority = 0;
		if (caller->GetInteger("soundevent_default_priority"_crc, &priority))
			play.priority = priority;
		caller->GetChecksum("soundevent_default_buss"_crc, &play.buss);
		int32_t event = 0;
		if (caller->GetInteger("soundevent_eventid"_crc, &event))
			play.soundEvent = static_cast<uint32_t>(event);
	}
	int32_t value = 0;
	if (params->GetInteger("priority"_crc, &value))
		play.priority = value;
	if (params->GetInteger("num_loops"_crc, &value))
		play.loopCount = value;
	if (params->GetInteger("startpaused"_crc, &value))
		play.startPaused = static_cast<uint32_t>(value);
	params->GetChecksum("buss"_crc, &play.buss);
	return play;
}

// The cones and the effect chain (owned by `owner`, the sound's name or voice), then the pans in all their forms.
void ReadPlacement(const CStruct* params, CSoundSystem& system, uint32_t owner, CSoundParams& play)
{
	// Needs a started system, because the effect chain comes from that system's effect pool.
	play.ParseConesAndEffects(*params, system, owner);
	play.ParseFromStruct(*params);
}

// False means only that no name was given. A system that is not started still returns true, with 0
// under "uniqueid", so a script has to look at the id to learn whether a sound plays.
bool Play(CSoundSystem& sound, CStruct* params, CScript* script, bool events)
{
	uint32_t name = 0;
	if (!Name(params, name))
		return false;
	CSoundSystem* system = Started(sound);
	uint32_t handle = 0;
	if (system != nullptr)
	{
		CSoundParams play = ReadPlayParams(params, script, events);
		// PlayStream takes neither effects nor placement keys.
		if (events)
			ReadPlacement(params, *system, name, play);
		handle = system->PlayWithParams(name, play);
	}
	Answer(script, "uniqueid", static_cast<int32_t>(handle));
	return true;
}

bool PlaySound(CSoundSystem& sound, CStruct* params, CScript* script) { return Play(sound, params, script, true); }

bool PlayStream(CSoundSystem& sound, CStruct* params, CScript* script) { return Play(sound, params, script, false); }

// Stops each instance of the name; without a started system it answers as if none were playing.
bool StopSound(CSoundSystem& sound, CStruct* params, CScript*)
{
	uint32_t name = 0;
	CSoundSystem* system = Started(sound);
	return Name(params, name) && system != nullptr && system->StopAllInstances(name);
}

bool StopAllSounds(CSoundSystem& sound, CStruct*, CScript*)
{
	if (CSoundSystem* system = Started(sound))
		system->StopAllSounds(false);
	return true;
}

bool StopAudioStreams(CSoundSystem& sound, CStruct*, CScript*)
{
	if (CSoundSystem* system = Started(sound))
		system->StopAllSounds(true);
	return true;
}

// A unique_id wins over a name, and with neither all sounds are stopped as in StopAudioStreams. A
// name of zero counts as not given, so it also ends in that last branch.
bool StopStream(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = Started(sound);
	if (system == nullptr)
		return true;
	int32_t id = 0;
	uint32_t name = 0;
	if (params->GetInteger("unique_id"_crc, &id))
		system->StopSound(static_cast<uint32_t>(id));
	else if (Name(params, name))
		system->StopAllInstances(name);
	else
		system->StopAllSounds(true);
	return true;
}

bool PauseSound(CSoundSystem& sound, CStruct* params, CScript*)
{
	// Without the key the call pauses; "pause" 0 resumes.
	const bool pause = IntegerKey(params, "pause", 1) != 0;
	CSoundSystem* system = Started(sound);
	int32_t id = 0;
	uint32_t name = 0;
	if (params->GetInteger("unique_id"_crc, &id))
		return system != nullptr && system->PauseSound(static_cast<uint32_t>(id), pause);
	if (Name(params, name))
		return system != nullptr && system->PauseAllInstances(name, pause);
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PauseSound: neither unique_id nor a sound name given");
	return false;
}

bool PauseAllSounds(CSoundSystem& sound, CStruct* params, CScript*)
{
	const bool pause = IntegerKey(params, "pause", 1) != 0;
	if (CSoundSystem* system = Started(sound))
		system->SetAllSoundsPaused(params->ContainsFlag("positional"_crc), pause, params->ContainsFlag(0x315A783D));
	return true;
}

// The answer is true on every path, so a script cannot tell from it whether a sound was found.
bool SetSoundParams(CSoundSystem& sound, CStruct* params, CScript*)
{
	int32_t id = 0;
	uint32_t name = 0;
	const bool byId = params->GetInteger("unique_id"_crc, &id);
	if (!byId && !Name(params, name))
		return true;
	CSoundSystem* system = Started(sound);
	if (system == nullptr)
		return true;
	// With `time` the changes fade over that many seconds; without it they apply at once.
	float seconds = 0.0f;
	// The presence of the key decides, not its value: a time of 0 still takes the fading calls.
	const bool fade = params->GetFloat("time"_crc, &seconds);
	float left = 1.0f;
	float right = 1.0f;
	float pitch = 1.0f;
	// The flags keep properties the call does not mention unchanged; the 1.0 defaults would
	// otherwise reset them.
	const bool volume = ReadVolume(params, left, right);
	const bool hasPitch = ReadPitch(params, pitch);
	auto apply = [&](uint32_t handle)
	{
		if (volume)
			fade ? system->SetSoundVolumeOverTime(handle, left, right, seconds)
			     : system->SetSoundVolume(handle, left, right);
		if (hasPitch)
			fade ? system->SetSoundPitchOverTime(handle, pitch, seconds) : system->SetSoundPitch(handle, pitch);
		// Pans have no fading form here and apply at once, even with `time`.
		for (int i = 0; i < 4; ++i)
			if (float value = 0.0f; params->GetFloat(kPanKeys[i], &value))
				system->SetSoundPan(handle, i, value);
	};
	if (byId)
		apply(static_cast<uint32_t>(id));
	else
		for (uint32_t handle : system->GetHandlesOf(name))
			apply(handle);
	return true;
}

// A question about the sound or stream the call names, put to the started system (false without one).
template <auto Ask> bool AskByName(CSoundSystem& sound, CStruct* params, CScript*)
{
	// The question is a template argument, so a table row can turn a CSoundSystem member directly
	// into a script function.
	uint32_t name = 0;
	CSoundSystem* system = Started(sound);
	return Name(params, name) && system != nullptr && (system->*Ask)(name);
}

// The id is the unnamed parameter here (key 0), not "unique_id" as in PauseSound.
bool IsSoundPlayingById(CSoundSystem& sound, CStruct* params, CScript*)
{
	int32_t id = 0;
	CSoundSystem* system = Started(sound);
	return params->GetInteger(0, &id) && system != nullptr && system->IsSoundPlaying(static_cast<uint32_t>(id));
}

bool SetSoundSeekPosition(CSoundSystem& sound, CStruct* params, CScript*)
{
	int32_t position = 0;
	if (!params->GetInteger("position"_crc, &position))
		return false;
	CSoundSystem* system = Started(sound);
	if (system == nullptr)
		return false;
	// A negative position is raised to 0 first; the cast alone would turn -1 into a huge offset.
	const uint32_t ms = static_cast<uint32_t>(std::max(position, 0));
	int32_t id = 0;
	uint32_t name = 0;
	if (params->GetInteger("unique_id"_crc, &id))
		return system->SetSoundSeekPosition(static_cast<uint32_t>(id), ms);
	if (!Name(params, name))
		return false;
	bool result = false;
	// The seek stands before the || so that each instance is moved, even after one has succeeded.
	// The result is true when at least one did.
	for (uint32_t handle : system->GetHandlesOf(name))
		result = system->SetSoundSeekPosition(handle, ms) || result;
	return result;
}

bool IsSoundSeekDone(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = Started(sound);
	if (system == nullptr)
		return false;
	uint32_t name = 0;
	int32_t id = 0;
	if (Name(params, name))
	{
		// std::all_of is true for an empty range, so a name with no instance counts as done and a
		// script waiting for it goes on.
		const std::vector<uint32_t> handles = system->GetHandlesOf(name);
		return std::all_of(handles.begin(), handles.end(),
		                   [system](uint32_t handle) { return system->IsSoundSeekDone(handle); });
	}
	return params->GetInteger("id"_crc, &id) && system->IsSoundSeekDone(static_cast<uint32_t>(id));
}

struct SDevice
{
	uint32_t name;
	int code;
};

// Device names of the script and the codes that LoadFsb passes on to LoadStreamSetAndWait.
constexpr SDevice kDevices[] = {{"content"_crc, 1536}, {"hdd"_crc, 768}, {"dvd"_crc, 512}, {"save"_crc, 1280}};

// Each path writes "fsb_index", with -1 for failure, so the script does not read an index left
// over from an earlier load. UnloadFsb takes that same index back.
bool LoadFsb(CSoundSystem& sound, CStruct* params, CScript* script)
{
	const char* file = nullptr;
	int32_t streams = 0;
	if (!params->GetString("filename"_crc, &file) || file == nullptr || !params->GetInteger("numstreams"_crc, &streams))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "LoadFSB: filename and numstreams are required");
		Answer(script, "fsb_index", -1);
		return false;
	}
	const char* key = nullptr;
	params->GetString("encryptionkey"_crc, &key);
	// Used when no device is named and also when the name is not in kDevices, which is not
	// reported.
	int device = 256;
	uint32_t deviceName = 0;
	if (params->GetChecksum("device"_crc, &deviceName))
		for (const SDevice& row : kDevices)
			if (row.name == deviceName)
				device = row.code;
	CSoundSystem* system = StartedOrSay(sound, "LoadFSB");
	// Our records open with the bank, so a load that is not waited for is complete at its first check: both
	// forms answer the slot of a set that opened, or -1.
	const int index = system != nullptr ? system->LoadStreamSetAndWait(file, streams, key, device) : -1;
	Answer(script, "fsb_index", index);
	return index != -1;
}

// True even when nothing was unloaded: a missing index is only logged.
bool UnloadFsb(CSoundSystem& sound, CStruct* params, CScript*)
{
	int32_t index = -1;
	if (!params->GetInteger("fsb_index"_crc, &index))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "UnLoadFSB: fsb_index is required");
		return true;
	}
	if (CSoundSystem* system = Started(sound))
		system->UnloadStreamSet(index);
	return true;
}

// Obtains a handle for the stream and answers it under "unique_id". The script then polls
// PreLoadStreamDone with it and starts the stream through StartPreLoadedStream.
bool PreloadStream(CSoundSystem& sound, CStruct* params, CScript* script)
{
	uint32_t name = 0;
	if (!Name(params, name))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PreLoadStream: a stream name is required");
		return false;
	}
	const int priority = static_cast<int>(IntegerKey(params, "priority", 100));
	CSoundSystem* system = Started(sound);
	const uint32_t handle = system != nullptr ? system->PlayWithDefaultParams(name, priority, 0) : 0;
	int32_t songStream = 0;
	params->GetInteger(kSongStreamKey, &songStream);
	if (songStream != 0)
	{
		// Goes through `sound`, as `system` may be null here. The watcher is told about a failed
		// preload too, with handle 0.
		sound.GetSongStreamWatcher().OnSongStreamPreloaded(handle);
	}
	Answer(script, "unique_id", static_cast<int32_t>(handle));
	return handle != 0;
}

bool PreloadStreamDone(CSoundSystem& sound, CStruct* params, CScript*)
{
	int32_t id = 0;
	if (!params->GetInteger(0, &id))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PreLoadStreamDone: a unique id is required");
		return false;
	}
	CSoundSystem* system = Started(sound);
	// Without a started system the preload counts as done, so a script polling for it does not
	// wait forever.
	return system == nullptr || system->IsPreloadDone(static_cast<uint32_t>(id));
}

// Takes the unnamed id that PreloadStream answered. Priority and loop count are not read here;
// volume, pitch, buss and placement are.
bool StartPreloadedStream(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundParams play;
	ReadVolume(params, play.volume.levels[0], play.volume.levels[1]);
	ReadPitch(params, play.pitch);
	int32_t id = 0;
	if (!params->GetInteger(0, &id))
		return false;
	int32_t value = 0;
	if (params->GetInteger("startpaused"_crc, &value))
		play.startPaused = static_cast<uint32_t>(value);
	// A held stream started before it is ready starts as soon as it is.
	if (params->GetInteger(0x766EBE47, &value))
		play.deferStart = static_cast<uint32_t>(value);
	params->GetChecksum("buss"_crc, &play.buss);
	CSoundSystem* system = Started(sound);
	if (system == nullptr)
		return false;
	// Comes after the check for a started system, whose effect pool it uses. The chain is owned by
	// the stream's id here, where PlaySound uses the sound's name.
	ReadPlacement(params, *system, static_cast<uint32_t>(id), play);
	return system->StartPreloadedStream(static_cast<uint32_t>(id), play);
}

constexpr uint32_t kAddKey = "add"_crc;

// Adds or removes (`Link`) the link of the sound of the call's id to the stream it names under "add".
template <bool (CSoundSystem::*Link)(uint32_t, uint32_t)>
bool LinkStream(CSoundSystem& sound, CStruct* params, CScript*)
{
	int32_t id = 0;
	uint32_t stream = 0;
	CSoundSystem* system = Started(sound);
	// The tests run from left to right, so the member is called only with an id, a stream name
	// other than zero and a started system.
	return params->GetInteger(0, &id) && params->GetChecksum(kAddKey, &stream) && stream != 0 && system != nullptr &&
	       (system->*Link)(static_cast<uint32_t>(id), stream);
}

// Answers 0 and false whatever the parameters; "value" is written so that the script finds a
// number there.
bool GetValueFromVolume(CSoundSystem&, CStruct*, CScript* script)
{
	Answer(script, "value", 0);
	return false;
}

// Functions with nothing to do on this platform: the answer is all they give.
bool AnswerTrue(CSoundSystem&, CStruct*, CScript*) { return true; }
bool AnswerFalse(CSoundSystem&, CStruct*, CScript*) { return false; }

// The functions read their parameters from a structure that is always there: a call without any gets an empty one.
template <SoundFunction Function> bool WithParams(CSoundSystem& sound, CStruct* params, CScript* script)
{
	// The handlers and ReadVolume dereference `params` without a test and rely on this wrapper.
	// The empty structure lives only for the call, so a handler must not keep a pointer to it.
	if (params != nullptr)
		return Function(sound, params, script);
	CStruct empty;
	return Function(sound, &empty, script);
}

// Each row goes through WithParams, and a new one needs it too if its function reads parameters.
// Some sound and stream names share a function: SetStreamParams runs SetSoundParams, and
// IsStreamPlaying asks the same question as IsSoundPlaying.
constexpr Script::SFunctionRow kStreamRows[] = {
    {"PlaySound", OnSoundSystem<WithParams<PlaySound>>()},
    {"StopSound", OnSoundSystem<WithParams<StopSound>>()},
    {"StopAllSounds", OnSoundSystem<WithParams<StopAllSounds>>()},
    {"PauseSound", OnSoundSystem<WithParams<PauseSound>>()},
    {"PauseAllSounds", OnSoundSystem<WithParams<PauseAllSounds>>()},
    {"SetSoundParams", OnSoundSystem<WithParams<SetSoundParams>>()},
    {"IsSoundPlaying", OnSoundSystem<WithParams<AskByName<&CSoundSystem::IsAnyInstancePlaying>>>()},
    {"IsSoundPlayingByID", OnSoundSystem<WithParams<IsSoundPlayingById>>()},
    {"IsSoundLoaded", OnSoundSystem<WithParams<AskByName<&CSoundSystem::IsSoundLoaded>>>()},
    {"SetSoundSeekPosition", OnSoundSystem<WithParams<SetSoundSeekPosition>>()},
    {"IsSoundSeekDone", OnSoundSystem<WithParams<IsSoundSeekDone>>()},
    {"LoadFSB", OnSoundSystem<WithParams<LoadFsb>>()},
    {"UnLoadFSB", OnSoundSystem<WithParams<UnloadFsb>>()},
    {"GetValueFromVolume", OnSoundSystem<WithParams<GetValueFromVolume>>()},
    {"IsFmodEnabled", OnSoundSystem<WithParams<AnswerTrue>>()},
    {"SetPositionalSoundSilenceOverrideMode", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"LoadSound", OnSoundSystem<WithParams<AnswerTrue>>()},
    {"OutputFModCPUUsage", OnSoundSystem<WithParams<AnswerTrue>>()},
    {"DumpSounds", OnSoundSystem<WithParams<AnswerTrue>>()},
    {"LoadSoundRAM", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"AddSoundBanks", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"ClearSoundBank", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"RemoveAllSoundBanks", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"RemoveSoundGroup", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"ClearSoundGroups", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"SetDefaultSoundPriority", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"StopMusic", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"PauseMusic", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"LoadMusicHeader", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"PlayStream", OnSoundSystem<WithParams<PlayStream>>()},
    {"PreLoadStream", OnSoundSystem<WithParams<PreloadStream>>()},
    {"PreLoadStreamDone", OnSoundSystem<WithParams<PreloadStreamDone>>()},
    {"StartPreLoadedStream", OnSoundSystem<WithParams<StartPreloadedStream>>()},
    {"StreamExists", OnSoundSystem<WithParams<AskByName<&CSoundSystem::StreamExists>>>()},
    {"AddStream", OnSoundSystem<WithParams<LinkStream<&CSoundSystem::AddStreamLink>>>()},
    {"RemoveStream", OnSoundSystem<WithParams<LinkStream<&CSoundSystem::RemoveStreamLink>>>()},
    {"StopStream", OnSoundSystem<WithParams<StopStream>>()},
    {"StopAudioStreams", OnSoundSystem<WithParams<StopAudioStreams>>()},
    {"IsStreamPlaying", OnSoundSystem<WithParams<AskByName<&CSoundSystem::IsAnyInstancePlaying>>>()},
    {"SetStreamParams", OnSoundSystem<WithParams<SetSoundParams>>()},
    {"PauseStream", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"LoadStreamHeader", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"LoadStreamFrameAmp", OnSoundSystem<WithParams<AnswerFalse>>()},
    {"FreeStreamFrameAmp", OnSoundSystem<WithParams<AnswerFalse>>()},
};

} // namespace

// The rows have static storage, so the span stays valid for the whole run.
std::span<const Script::SFunctionRow> StreamScriptFunctionRows() { return kStreamRows; }

// Lets C++ code play a sound just as the script's PlaySound does. `params` may be null, which
// fails for want of a name, and so may `script`, in which case the handle is not reported.
bool PlaySoundFromParams(CSoundSystem& sound, CStruct* params, CScript* script)
{
	return WithParams<PlaySound>(sound, params, script);
}

} // namespace Sfx
