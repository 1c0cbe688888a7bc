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

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using Script::CScript;
using Script::CStruct;

CSoundSystem* Started()
{
	CSoundSystem* system = GetSoundSystem();
	return system != nullptr && system->IsStarted() ? system : nullptr;
}

// For the functions that have nothing to answer without a sound system.
CSoundSystem* StartedOrSay(const char* function)
{
	CSoundSystem* system = Started();
	if (system == nullptr)
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "%s: the sound system is not available", function);
	return system;
}

bool Name(const CStruct* params, uint32_t& name)
{
	name = 0;
	return params != nullptr && params->GetChecksum(0, &name) && name != 0;
}

uint32_t IntegerKey(const CStruct* params, const char* key, uint32_t fallback)
{
	int32_t value = 0;
	return params != nullptr && params->GetInteger(NameChecksum(key), &value) ? static_cast<uint32_t>(value) : fallback;
}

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
	bool present = params->GetFloat(NameChecksum("vol"), &value);
	if (float db = 0.0f; params->GetFloat(NameChecksum("vol_db"), &db))
	{
		value = DecibelsToPercent(db);
		present = true;
	}
	left = right = value;
	present = params->GetFloat(NameChecksum("voll"), &left) || present;
	present = params->GetFloat(NameChecksum("volr"), &right) || present;
	left *= 0.01f;
	right *= 0.01f;
	return present;
}

// Pitch keys: `pitch` (percent), `pitch_semitones` (replacing it). False when neither is there.
bool ReadPitch(const CStruct* params, float& pitch)
{
	float value = 100.0f;
	bool present = params->GetFloat(NameChecksum("pitch"), &value);
	if (float semitones = 0.0f; params->GetFloat(NameChecksum("pitch_semitones"), &semitones))
	{
		value = SemitonesToPercent(semitones);
		present = true;
	}
	pitch = value * 0.01f;
	return present;
}

constexpr uint32_t kPanKeys[4] = {NameChecksum("pan1x"), NameChecksum("pan1y"), NameChecksum("pan2x"),
                                  NameChecksum("pan2y")};

// The play parameters of PlaySound and PlayStream: volume, pitch, priority, loops, start paused and buss; the
// sound-event defaults come from the calling script when `events`. The cones, effects and pans are ReadPlacement's.
CSoundParams ReadPlayParams(const CStruct* params, const CScript* script, bool events)
{
	CSoundParams play;
	ReadVolume(params, play.volume[0], play.volume[1]);
	ReadPitch(params, play.pitch);
	const CStruct* caller = script != nullptr ? script->GetParams() : nullptr;
	if (events && caller != nullptr)
	{
		int32_t priority = 0;
		if (caller->GetInteger(NameChecksum("soundevent_default_priority"), &priority))
			play.priority = priority;
		caller->GetChecksum(NameChecksum("soundevent_default_buss"), &play.buss);
		int32_t event = 0;
		if (caller->GetInteger(NameChecksum("soundevent_eventid"), &event))
			play.soundEvent = static_cast<uint32_t>(event);
	}
	int32_t value = 0;
	if (params->GetInteger(NameChecksum("priority"), &value))
		play.priority = value;
	if (params->GetInteger(NameChecksum("num_loops"), &value))
		play.loopCount = value;
	if (params->GetInteger(NameChecksum("startpaused"), &value))
		play.startPaused = static_cast<uint32_t>(value);
	params->GetChecksum(NameChecksum("buss"), &play.buss);
	return play;
}

// The cones and the effect chain (owned by `owner`, the sound's name or voice), then the pans in all their forms.
void ReadPlacement(const CStruct* params, CSoundSystem& system, uint32_t owner, CSoundParams& play)
{
	play.ParseConesAndEffects(*params, system, owner);
	play.ParseFromStruct(*params);
}

bool Play(CStruct* params, CScript* script, bool events)
{
	uint32_t name = 0;
	if (!Name(params, name))
		return false;
	CSoundSystem* system = Started();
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

bool PlaySound(CStruct* params, CScript* script) { return Play(params, script, true); }

bool PlayStream(CStruct* params, CScript* script) { return Play(params, script, false); }

bool StopSound(CStruct* params, CScript*)
{
	uint32_t name = 0;
	CSoundSystem* system = Started();
	return Name(params, name) && system != nullptr && system->StopAllInstances(name);
}

bool StopAllSounds(CStruct*, CScript*)
{
	if (CSoundSystem* system = Started())
		system->StopAllSounds(false);
	return true;
}

bool StopAudioStreams(CStruct*, CScript*)
{
	if (CSoundSystem* system = Started())
		system->StopAllSounds(true);
	return true;
}

bool StopStream(CStruct* params, CScript*)
{
	CSoundSystem* system = Started();
	if (system == nullptr)
		return true;
	int32_t id = 0;
	uint32_t name = 0;
	if (params->GetInteger(NameChecksum("unique_id"), &id))
		system->StopSound(static_cast<uint32_t>(id));
	else if (Name(params, name))
		system->StopAllInstances(name);
	else
		system->StopAllSounds(true);
	return true;
}

bool PauseSound(CStruct* params, CScript*)
{
	const bool pause = IntegerKey(params, "pause", 1) != 0;
	CSoundSystem* system = Started();
	int32_t id = 0;
	uint32_t name = 0;
	if (params->GetInteger(NameChecksum("unique_id"), &id))
		return system != nullptr && system->PauseSound(static_cast<uint32_t>(id), pause);
	if (Name(params, name))
		return system != nullptr && system->PauseAllInstances(name, pause);
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PauseSound: neither unique_id nor a sound name given");
	return false;
}

bool PauseAllSounds(CStruct* params, CScript*)
{
	const bool pause = IntegerKey(params, "pause", 1) != 0;
	if (CSoundSystem* system = Started())
		system->SetAllSoundsPaused(params->ContainsFlag(NameChecksum("positional")), pause,
		                           params->ContainsFlag(0x315A783D));
	return true;
}

bool SetSoundParams(CStruct* params, CScript*)
{
	int32_t id = 0;
	uint32_t name = 0;
	const bool byId = params->GetInteger(NameChecksum("unique_id"), &id);
	if (!byId && !Name(params, name))
		return true;
	CSoundSystem* system = Started();
	if (system == nullptr)
		return true;
	// With `time` the changes fade over that many seconds; without it they apply at once.
	float seconds = 0.0f;
	const bool fade = params->GetFloat(NameChecksum("time"), &seconds);
	float left = 1.0f;
	float right = 1.0f;
	float pitch = 1.0f;
	const bool volume = ReadVolume(params, left, right);
	const bool hasPitch = ReadPitch(params, pitch);
	auto apply = [&](uint32_t handle)
	{
		if (volume)
			fade ? system->SetSoundVolumeOverTime(handle, left, right, seconds)
			     : system->SetSoundVolume(handle, left, right);
		if (hasPitch)
			fade ? system->SetSoundPitchOverTime(handle, pitch, seconds) : system->SetSoundPitch(handle, pitch);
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

bool IsSoundPlaying(CStruct* params, CScript*)
{
	uint32_t name = 0;
	CSoundSystem* system = Started();
	return Name(params, name) && system != nullptr && system->IsAnyInstancePlaying(name);
}

bool IsSoundPlayingById(CStruct* params, CScript*)
{
	int32_t id = 0;
	CSoundSystem* system = Started();
	return params->GetInteger(0, &id) && system != nullptr && system->IsSoundPlaying(static_cast<uint32_t>(id));
}

bool IsSoundLoaded(CStruct* params, CScript*)
{
	uint32_t name = 0;
	CSoundSystem* system = Started();
	return Name(params, name) && system != nullptr && system->IsSoundLoaded(name);
}

bool StreamExists(CStruct* params, CScript*)
{
	uint32_t name = 0;
	CSoundSystem* system = Started();
	return Name(params, name) && system != nullptr && system->StreamExists(name);
}

bool SetSoundSeekPosition(CStruct* params, CScript*)
{
	int32_t position = 0;
	if (!params->GetInteger(NameChecksum("position"), &position))
		return false;
	CSoundSystem* system = Started();
	if (system == nullptr)
		return false;
	const uint32_t ms = static_cast<uint32_t>(std::max(position, 0));
	int32_t id = 0;
	uint32_t name = 0;
	if (params->GetInteger(NameChecksum("unique_id"), &id))
		return system->SetSoundSeekPosition(static_cast<uint32_t>(id), ms);
	if (!Name(params, name))
		return false;
	bool result = false;
	for (uint32_t handle : system->GetHandlesOf(name))
		result = system->SetSoundSeekPosition(handle, ms) || result;
	return result;
}

bool IsSoundSeekDone(CStruct* params, CScript*)
{
	CSoundSystem* system = Started();
	if (system == nullptr)
		return false;
	uint32_t name = 0;
	int32_t id = 0;
	if (Name(params, name))
	{
		const std::vector<uint32_t> handles = system->GetHandlesOf(name);
		return std::all_of(handles.begin(), handles.end(),
		                   [system](uint32_t handle) { return system->IsSoundSeekDone(handle); });
	}
	return params->GetInteger(NameChecksum("id"), &id) && system->IsSoundSeekDone(static_cast<uint32_t>(id));
}

bool IsStreamPlaying(CStruct* params, CScript*) { return IsSoundPlaying(params, nullptr); }

struct SDevice
{
	uint32_t name;
	int code;
};

constexpr SDevice kDevices[] = {{NameChecksum("content"), 1536},
                                {NameChecksum("hdd"), 768},
                                {NameChecksum("dvd"), 512},
                                {NameChecksum("save"), 1280}};

bool LoadFsb(CStruct* params, CScript* script)
{
	const char* file = nullptr;
	int32_t streams = 0;
	if (!params->GetString(NameChecksum("filename"), &file) || file == nullptr ||
	    !params->GetInteger(NameChecksum("numstreams"), &streams))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "LoadFSB: filename and numstreams are required");
		Answer(script, "fsb_index", -1);
		return false;
	}
	const char* key = nullptr;
	params->GetString(NameChecksum("encryptionkey"), &key);
	int device = 256;
	uint32_t deviceName = 0;
	if (params->GetChecksum(NameChecksum("device"), &deviceName))
		for (const SDevice& row : kDevices)
			if (row.name == deviceName)
				device = row.code;
	CSoundSystem* system = StartedOrSay("LoadFSB");
	// Our records open with the bank, so a load that is not waited for is complete at its first check: both
	// forms answer the slot of a set that opened, or -1.
	const int index = system != nullptr ? system->LoadStreamSetAndWait(file, streams, key, device) : -1;
	Answer(script, "fsb_index", index);
	return index != -1;
}

bool UnloadFsb(CStruct* params, CScript*)
{
	int32_t index = -1;
	if (!params->GetInteger(NameChecksum("fsb_index"), &index))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "UnLoadFSB: fsb_index is required");
		return true;
	}
	if (CSoundSystem* system = Started())
		system->UnloadStreamSet(index);
	return true;
}

bool PreloadStream(CStruct* params, CScript* script)
{
	uint32_t name = 0;
	if (!Name(params, name))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PreLoadStream: a stream name is required");
		return false;
	}
	const int priority = static_cast<int>(IntegerKey(params, "priority", 100));
	CSoundSystem* system = Started();
	const uint32_t handle = system != nullptr ? system->PlayWithDefaultParams(name, priority, 0) : 0;
	int32_t songStream = 0;
	params->GetInteger(kSongStreamKey, &songStream);
	if (songStream != 0)
	{
		if (ISongStreamWatcher* watcher = GetSongStreamWatcher())
			watcher->OnSongStreamPreloaded(handle);
	}
	Answer(script, "unique_id", static_cast<int32_t>(handle));
	return handle != 0;
}

bool PreloadStreamDone(CStruct* params, CScript*)
{
	int32_t id = 0;
	if (!params->GetInteger(0, &id))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PreLoadStreamDone: a unique id is required");
		return false;
	}
	CSoundSystem* system = Started();
	return system == nullptr || system->IsPreloadDone(static_cast<uint32_t>(id));
}

bool StartPreloadedStream(CStruct* params, CScript*)
{
	CSoundParams play;
	ReadVolume(params, play.volume[0], play.volume[1]);
	ReadPitch(params, play.pitch);
	int32_t id = 0;
	if (!params->GetInteger(0, &id))
		return false;
	int32_t value = 0;
	if (params->GetInteger(NameChecksum("startpaused"), &value))
		play.startPaused = static_cast<uint32_t>(value);
	// A held stream started before it is ready starts as soon as it is.
	if (params->GetInteger(0x766EBE47, &value))
		play.deferStart = static_cast<uint32_t>(value);
	params->GetChecksum(NameChecksum("buss"), &play.buss);
	CSoundSystem* system = Started();
	if (system == nullptr)
		return false;
	ReadPlacement(params, *system, static_cast<uint32_t>(id), play);
	return system->StartPreloadedStream(static_cast<uint32_t>(id), play);
}

bool StreamLinkArguments(const CStruct* params, int32_t& id, uint32_t& stream)
{
	stream = 0;
	return params->GetInteger(0, &id) && params->GetChecksum(NameChecksum("add"), &stream) && stream != 0;
}

bool AddStream(CStruct* params, CScript*)
{
	int32_t id = 0;
	uint32_t stream = 0;
	CSoundSystem* system = Started();
	return StreamLinkArguments(params, id, stream) && system != nullptr &&
	       system->AddStreamLink(static_cast<uint32_t>(id), stream);
}

bool RemoveStream(CStruct* params, CScript*)
{
	int32_t id = 0;
	uint32_t stream = 0;
	CSoundSystem* system = Started();
	return StreamLinkArguments(params, id, stream) && system != nullptr &&
	       system->RemoveStreamLink(static_cast<uint32_t>(id), stream);
}

bool GetValueFromVolume(CStruct*, CScript* script)
{
	Answer(script, "value", 0);
	return false;
}

// Functions with nothing to do on this platform: the answer is all they give.
bool AnswerTrue(CStruct*, CScript*) { return true; }
bool AnswerFalse(CStruct*, CScript*) { return false; }

// The functions read their parameters from a structure that is always there: a call without any gets an empty one.
template <bool (*Function)(CStruct*, CScript*)> bool WithParams(CStruct* params, CScript* script)
{
	if (params != nullptr)
		return Function(params, script);
	CStruct empty;
	return Function(&empty, script);
}

constexpr Script::SFunctionRow kRows[] = {
    {"PlaySound", WithParams<PlaySound>},
    {"StopSound", WithParams<StopSound>},
    {"StopAllSounds", WithParams<StopAllSounds>},
    {"PauseSound", WithParams<PauseSound>},
    {"PauseAllSounds", WithParams<PauseAllSounds>},
    {"SetSoundParams", WithParams<SetSoundParams>},
    {"IsSoundPlaying", WithParams<IsSoundPlaying>},
    {"IsSoundPlayingByID", WithParams<IsSoundPlayingById>},
    {"IsSoundLoaded", WithParams<IsSoundLoaded>},
    {"SetSoundSeekPosition", WithParams<SetSoundSeekPosition>},
    {"IsSoundSeekDone", WithParams<IsSoundSeekDone>},
    {"LoadFSB", WithParams<LoadFsb>},
    {"UnLoadFSB", WithParams<UnloadFsb>},
    {"GetValueFromVolume", WithParams<GetValueFromVolume>},
    {"IsFmodEnabled", WithParams<AnswerTrue>},
    {"SetPositionalSoundSilenceOverrideMode", WithParams<AnswerFalse>},
    {"LoadSound", WithParams<AnswerTrue>},
    {"OutputFModCPUUsage", WithParams<AnswerTrue>},
    {"DumpSounds", WithParams<AnswerTrue>},
    {"LoadSoundRAM", WithParams<AnswerFalse>},
    {"AddSoundBanks", WithParams<AnswerFalse>},
    {"ClearSoundBank", WithParams<AnswerFalse>},
    {"RemoveAllSoundBanks", WithParams<AnswerFalse>},
    {"RemoveSoundGroup", WithParams<AnswerFalse>},
    {"ClearSoundGroups", WithParams<AnswerFalse>},
    {"SetDefaultSoundPriority", WithParams<AnswerFalse>},
    {"StopMusic", WithParams<AnswerFalse>},
    {"PauseMusic", WithParams<AnswerFalse>},
    {"LoadMusicHeader", WithParams<AnswerFalse>},
    {"PlayStream", WithParams<PlayStream>},
    {"PreLoadStream", WithParams<PreloadStream>},
    {"PreLoadStreamDone", WithParams<PreloadStreamDone>},
    {"StartPreLoadedStream", WithParams<StartPreloadedStream>},
    {"StreamExists", WithParams<StreamExists>},
    {"AddStream", WithParams<AddStream>},
    {"RemoveStream", WithParams<RemoveStream>},
    {"StopStream", WithParams<StopStream>},
    {"StopAudioStreams", WithParams<StopAudioStreams>},
    {"IsStreamPlaying", WithParams<IsStreamPlaying>},
    {"SetStreamParams", WithParams<SetSoundParams>},
    {"PauseStream", WithParams<AnswerFalse>},
    {"LoadStreamHeader", WithParams<AnswerFalse>},
    {"LoadStreamFrameAmp", WithParams<AnswerFalse>},
    {"FreeStreamFrameAmp", WithParams<AnswerFalse>},
};

} // namespace

std::span<const Script::SFunctionRow> StreamScriptFunctionRows() { return kRows; }

bool PlaySoundFromParams(CStruct* params, CScript* script) { return WithParams<PlaySound>(params, script); }

} // namespace Sfx
