// The sound event script functions: reading an event's settings from the script data, requesting and ending
// events, linking scripts to them, and the fast form that chooses one of an event's sounds and plays it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "audio/sfx.h"
#include "audio/sound_script_functions.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/random.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"

namespace Sfx
{

namespace
{

using namespace Crc::literals;

using Crc::NameChecksum;
using Script::CScript;
using Script::CStruct;

// Names of the data known by their checksums only.
constexpr uint32_t kRandomTypeKey = 0xDFB2008F;
constexpr uint32_t kSequencesKey = "sequences"_crc;
constexpr uint32_t kRandomNoRepeatTwoType = 0x14D195E5; // avoids the last two choices
constexpr uint32_t kEventScript = 0x166F4B77;           // runs a script-driven event with the call's parameters
constexpr int kNoRepeatDraws = 8;

ISoundCameras* sCameras = nullptr;

class CCoreSoundEventRandom final : public ISoundEventRandom
{
public:
	int Next(int n) override { return Mth::Rnd(n); }
};

CCoreSoundEventRandom sCoreRandom;
ISoundEventRandom* sRandom = &sCoreRandom;

CSoundSystem* StartedSystem(const char* function)
{
	CSoundSystem* system = GetSoundSystem();
	if (system != nullptr && system->IsStarted())
		return system;
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "%s: the sound system is not available", function);
	return nullptr;
}

// The five process-wide defaults, read at the first use of any event and kept.
struct SEventDefaults
{
	int32_t priority = 0;
	uint32_t buss = 0;
	float noRepeatFor = 0.0f;
	uint32_t instanceManagement = 0;
	int32_t instanceLimit = 0;
};

const SEventDefaults& EventDefaults()
{
	static const SEventDefaults defaults = []
	{
		SEventDefaults d;
		d.priority = Script::GetInteger("global_soundevent_default_priority");
		d.buss = Script::GetChecksum("global_soundevent_default_buss");
		d.noRepeatFor = Script::GetFloat("global_soundevent_norepeatfor");
		d.instanceManagement = Script::GetChecksum("global_soundevent_instancemanagement");
		d.instanceLimit = Script::GetInteger("global_soundevent_instancelimit");
		return d;
	}();
	return defaults;
}

// Adds the event's five settings to `target` from its "<event>_struct", else from the defaults. True when the
// event has that structure.
bool ReadEventSettings(uint32_t event, CStruct& target)
{
	SEventDefaults settings = EventDefaults();
	const CStruct* own = Script::GetStructure(Crc::ExtendChecksum(event, "_struct"));
	if (own != nullptr)
	{
		own->GetInteger(NameChecksum("default_priority"), &settings.priority);
		own->GetChecksum(NameChecksum("default_buss"), &settings.buss);
		own->GetFloat(NameChecksum("norepeatfor"), &settings.noRepeatFor);
		own->GetChecksum(NameChecksum("instancemanagement"), &settings.instanceManagement);
		own->GetInteger(NameChecksum("instancelimit"), &settings.instanceLimit);
	}
	target.AddInteger(NameChecksum("soundevent_default_priority"), settings.priority);
	target.AddChecksum(NameChecksum("soundevent_default_buss"), settings.buss);
	target.AddFloat(NameChecksum("soundevent_norepeatfor"), settings.noRepeatFor);
	target.AddChecksum(NameChecksum("soundevent_instancemanagement"), settings.instanceManagement);
	target.AddInteger(NameChecksum("soundevent_instancelimit"), settings.instanceLimit);
	return own != nullptr;
}

const Obj::CCompositeObject* ObjectOf(const CScript* script)
{
	return script != nullptr ? dynamic_cast<const Obj::CCompositeObject*>(script->GetObject()) : nullptr;
}

float CameraDistance(const Obj::CCompositeObject& object)
{
	float distance = 0.0f;
	if (sCameras != nullptr && sCameras->GetClosestCameraDistance(object.GetPos(), distance))
		return distance;
	static bool told = false;
	if (!told)
	{
		told = true;
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "sound events: no camera is available, so \"stop_furthest\" takes every object as at the camera");
	}
	return 0.0f;
}

// Asks for an event from the settings in `params`; the new id, 0 when refused.
uint32_t RequestEventInstance(CSoundSystem& system, const CStruct& params, const Obj::CCompositeObject* object)
{
	CSoundEventRequest request;
	params.GetChecksum(NameChecksum("event"), &request.key);
	float seconds = 0.0f;
	params.GetFloat(NameChecksum("soundevent_norepeatfor"), &seconds);
	request.interval = static_cast<uint32_t>(std::clamp(static_cast<double>(seconds) * 1000.0, 0.0, 4.0e9));
	params.GetChecksum(NameChecksum("soundevent_instancemanagement"), &request.mode);
	params.GetInteger(NameChecksum("soundevent_instancelimit"), &request.maxInstances);
	if (object != nullptr)
	{
		request.objectId = object->GetId();
		if (request.mode == NameChecksum("stop_furthest"))
			request.distance = CameraDistance(*object);
	}
	return system.GetSoundEvents().Request(request);
}

bool RequiredName(const CStruct* params, uint32_t key, uint32_t& out, const char* function, const char* what)
{
	out = 0;
	if (params != nullptr && params->GetChecksum(key, &out) && out != 0)
		return true;
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no %s given", function, what);
	return false;
}

bool RequiredEventId(const CStruct* params, uint32_t& out, const char* function)
{
	int32_t id = 0;
	if (params != nullptr && params->GetInteger(NameChecksum("soundevent_eventid"), &id))
	{
		out = static_cast<uint32_t>(id);
		return true;
	}
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no soundevent_eventid given", function);
	return false;
}

bool AddSoundEventData(CStruct* params, CScript* script)
{
	uint32_t event = 0;
	if (!RequiredName(params, NameChecksum("event"), event, "AddSoundEventData", "event"))
		return false;
	CStruct scratch;
	CStruct* target = script != nullptr && script->GetParams() != nullptr ? script->GetParams() : &scratch;
	return ReadEventSettings(event, *target);
}

bool RequestNewSoundEvent(CStruct* params, CScript* script)
{
	uint32_t event = 0;
	if (!RequiredName(params, NameChecksum("event"), event, "RequestNewSoundEvent", "event"))
		return false;
	CSoundSystem* system = StartedSystem("RequestNewSoundEvent");
	if (system == nullptr)
		return false;
	const uint32_t id = RequestEventInstance(*system, *params, ObjectOf(script));
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddInteger(NameChecksum("soundevent_eventid"), static_cast<int32_t>(id));
	return id != 0;
}

bool StopSoundEvent(CStruct* params, CScript*)
{
	uint32_t event = 0;
	if (!RequiredName(params, 0, event, "StopSoundEvent", "event name"))
		return false;
	if (CSoundSystem* system = StartedSystem("StopSoundEvent"))
		system->GetSoundEvents().EndAllOf(event);
	return true;
}

bool IsSoundEventPlaying(CStruct* params, CScript*)
{
	uint32_t event = 0;
	if (!RequiredName(params, 0, event, "IsSoundEventPlaying", "event name"))
		return false;
	CSoundSystem* system = StartedSystem("IsSoundEventPlaying");
	return system != nullptr && system->GetSoundEvents().Find(event) != nullptr;
}

bool AddSoundEventScript(CStruct* params, CScript* script)
{
	uint32_t id = 0;
	if (!RequiredEventId(params, id, "AddSoundEventScript"))
		return false;
	if (CSoundSystem* system = StartedSystem("AddSoundEventScript"); system != nullptr && script != nullptr)
		system->GetSoundEvents().LinkScript(id, script);
	return true;
}

bool RemoveSoundEventScript(CStruct* params, CScript* script)
{
	uint32_t id = 0;
	if (!RequiredEventId(params, id, "RemoveSoundEventScript"))
		return false;
	if (CSoundSystem* system = StartedSystem("RemoveSoundEventScript"); system != nullptr && script != nullptr)
		system->GetSoundEvents().UnlinkScript(id, script);
	return true;
}

// A choice 1..count by a random type, for a container's sounds and for the values of "randomvol" and "randompitch";
// 0 for a type that makes no choice (none or unknown). The no-repeat types avoid the choices remembered in
// `memory` ("lastplayed", and "lastplayed2" for the second type) and write the new ones back; with too few entries
// to avoid any they take the first. A remembered 0 is no choice, so the first draw may take any entry.
int ChooseByType(CStruct& memory, uint32_t type, int count)
{
	const uint32_t lastKey = NameChecksum("lastplayed");
	const uint32_t secondKey = NameChecksum("lastplayed2");
	int32_t last = 0;
	int32_t second = 0;
	memory.GetInteger(lastKey, &last);
	memory.GetInteger(secondKey, &second);
	if (type == NameChecksum("randomtype"))
		return 1 + sRandom->Next(count);
	const bool avoidOne = type == NameChecksum("randomnorepeattype");
	const bool avoidTwo = type == kRandomNoRepeatTwoType;
	if (!avoidOne && !avoidTwo)
		return 0;
	if (count <= (avoidOne ? 1 : 2))
		return 1;
	int choice = 0;
	for (int draw = 0; draw < kNoRepeatDraws; ++draw)
	{
		choice = 1 + sRandom->Next(count);
		if (choice != last && (avoidOne || choice != second))
			break;
	}
	if (avoidTwo)
		memory.AddInteger(secondKey, last);
	memory.AddInteger(lastKey, choice);
	return choice;
}

// Adds a random volume or pitch (percent) to `sound` from its "randomvol" or "randompitch" structure {type, vals}:
// a value of `vals` chosen by the type, or for "randomrangetype" an integer from vals[0] up to, not including,
// vals[1]. No other type changes anything.
void ApplyRandomValue(CStruct& sound, const char* structName, const char* key)
{
	CStruct* random = nullptr;
	Script::CArray* values = nullptr;
	if (!sound.GetStructure(NameChecksum(structName), &random) || random == nullptr ||
	    !random->GetArray(NameChecksum("vals"), &values) || values == nullptr || values->GetSize() == 0)
		return;
	uint32_t type = 0;
	random->GetChecksum(NameChecksum("type"), &type);
	const int count = static_cast<int>(values->GetSize());
	if (type == NameChecksum("randomrangetype"))
	{
		if (count < 2)
			return;
		const int32_t first = values->GetInteger(0);
		const int64_t span = static_cast<int64_t>(values->GetInteger(1)) - first;
		const int draw = sRandom->Next(static_cast<int>(
		    std::clamp<int64_t>(span, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
		sound.AddInteger(NameChecksum(key),
		                 span > 0 ? static_cast<int32_t>(first + static_cast<int64_t>(draw)) : first);
		return;
	}
	const int choice = ChooseByType(*random, type, count);
	if (choice > 0)
		sound.AddInteger(NameChecksum(key), values->GetInteger(static_cast<uint32_t>(choice - 1)));
}

bool SoundEventFast(CStruct* params, CScript* script)
{
	CSoundSystem* system = StartedSystem("SoundEventFast");
	if (system == nullptr || params == nullptr)
		return false;
	CSoundEvents& events = system->GetSoundEvents();
	const Obj::CCompositeObject* object = ObjectOf(script);
	CStruct* callerParams = script != nullptr ? script->GetParams() : nullptr;

	uint32_t event = 0;
	uint32_t id = 0;
	const bool containerMode = params->GetChecksum(NameChecksum("container"), &event);
	if (containerMode)
	{
		if (!RequiredEventId(callerParams, id, "SoundEventFast"))
			return false;
	}
	else
	{
		if (!RequiredName(params, NameChecksum("event"), event, "SoundEventFast", "event"))
			return false;
		ReadEventSettings(event, *params);
		id = RequestEventInstance(*system, *params, object);
		params->AddInteger(NameChecksum("soundevent_eventid"), static_cast<int32_t>(id));
		if (callerParams != nullptr)
			callerParams->AddInteger(NameChecksum("soundevent_eventid"), static_cast<int32_t>(id));
	}
	if (id == 0)
		return true; // refused: not an error, nothing plays

	uint32_t objectName = 0;
	if (params->GetChecksum(NameChecksum("object"), &objectName) && objectName != NameChecksum("null"))
	{
		Obj::CCompositeObjectManager* objects = Obj::CCompositeObjectManager::Instance();
		object = objects != nullptr ? dynamic_cast<const Obj::CCompositeObject*>(objects->GetObjectByID(objectName))
		                            : nullptr;
		if (object == nullptr)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "SoundEventFast: no object %08X", objectName);
			return false;
		}
	}

	if (!containerMode && Script::ScriptExists(event))
	{
		// Nothing would serve the admitted event, which would hold its record until stopped: it ends at once.
		if (!Script::ScriptExists(kEventScript))
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "SoundEventFast: event %08X runs a script, but the event script %08X is not loaded; the event "
			          "is ended",
			          event, kEventScript);
			if (CSoundEvent* admitted = events.Get(id))
				events.End(*admitted);
			return false;
		}
		if (CScript* spawned = Script::SpawnScript(kEventScript, params))
		{
			if (object != nullptr)
				spawned->SetObject(const_cast<Obj::CCompositeObject*>(object));
			spawned->Update();
		}
		return true;
	}

	CStruct* container = Script::GetStructure(Crc::ExtendChecksum(event, "_container"));
	if (container == nullptr)
	{
		events.EndAllOf(event);
		return false;
	}
	if (callerParams != nullptr)
		ReadEventSettings(event, *callerParams);
	CStruct* sequences = nullptr;
	if (container->GetStructure(kSequencesKey, &sequences) && sequences != nullptr)
		events.AddCurves(id, *sequences);

	uint32_t command = NameChecksum("PlaySound");
	container->GetChecksum(NameChecksum("command"), &command);
	uint32_t randomType = 0;
	container->GetChecksum(kRandomTypeKey, &randomType);
	CStruct chosen(*params);
	CStruct* sounds = nullptr;
	if (container->GetStructure(NameChecksum("sounds"), &sounds) && sounds != nullptr)
	{
		const int k = std::max(1, ChooseByType(*container, randomType, sounds->CountComponents()));
		CStruct* sound = nullptr;
		if (sounds->GetStructure(NameChecksum("sound" + std::to_string(k)), &sound) && sound != nullptr)
		{
			chosen = *sound;
			ApplyRandomValue(chosen, "randomvol", "vol");
			ApplyRandomValue(chosen, "randompitch", "pitch");
		}
	}
	// Objects have no sound component yet: "obj_playsound" plays as PlaySound does.
	PlaySoundFromParams(&chosen, script);
	if (CSoundEvent* running = events.Get(id))
		events.StepNow(*running);
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"AddSoundEventData", AddSoundEventData},
    {"RequestNewSoundEvent", RequestNewSoundEvent},
    {"StopSoundEvent", StopSoundEvent},
    {"IsSoundEventPlaying", IsSoundEventPlaying},
    {"SoundEventFast", SoundEventFast},
    {"AddSoundEventScript", AddSoundEventScript},
    {"RemoveSoundEventScript", RemoveSoundEventScript},
};

} // namespace

void SetSoundCameras(ISoundCameras* cameras) { sCameras = cameras; }

void SetSoundEventRandom(ISoundEventRandom* random) { sRandom = random != nullptr ? random : &sCoreRandom; }

std::span<const Script::SFunctionRow> SoundEventScriptFunctionRows() { return kRows; }

} // namespace Sfx
