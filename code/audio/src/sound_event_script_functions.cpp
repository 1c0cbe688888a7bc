// The sound event script functions: reading an event's settings from the script data, requesting and ending
// events, linking scripts to them, and the fast form that chooses one of an event's sounds and plays it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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
#include "objects/system/object_system.h"
#include "sound_function_rows.h"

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

class CCoreSoundEventRandom final : public ISoundEventRandom
{
public:
	int Next(int n) override { return Mth::Rnd(n); }
};

// The sound system's five defaults, read from the script globals at the first use of any event and kept.
const SSoundEventDefaults& EventDefaults(CSoundSystem& sound)
{
	std::optional<SSoundEventDefaults>& kept = sound.GetEventDefaults();
	if (!kept)
	{
		SSoundEventDefaults& d = kept.emplace();
		d.priority = Script::GetInteger("global_soundevent_default_priority");
		d.buss = Script::GetChecksum("global_soundevent_default_buss");
		d.noRepeatFor = Script::GetFloat("global_soundevent_norepeatfor");
		d.instanceManagement = Script::GetChecksum("global_soundevent_instancemanagement");
		d.instanceLimit = Script::GetInteger("global_soundevent_instancelimit");
	}
	return *kept;
}

// Adds the event's five settings to `target` from its "<event>_struct", else from the defaults. True when the
// event has that structure.
bool ReadEventSettings(CSoundSystem& sound, uint32_t event, CStruct& target)
{
	SSoundEventDefaults settings = EventDefaults(sound);
	const CStruct* own = Script::GetStructure(Crc::ExtendChecksum(event, "_struct"));
	if (own != nullptr)
	{
		own->GetInteger("default_priority"_crc, &settings.priority);
		own->GetChecksum("default_buss"_crc, &settings.buss);
		own->GetFloat("norepeatfor"_crc, &settings.noRepeatFor);
		own->GetChecksum("instancemanagement"_crc, &settings.instanceManagement);
		own->GetInteger("instancelimit"_crc, &settings.instanceLimit);
	}
	target.AddInteger("soundevent_default_priority"_crc, settings.priority);
	target.AddChecksum("soundevent_default_buss"_crc, settings.buss);
	target.AddFloat("soundevent_norepeatfor"_crc, settings.noRepeatFor);
	target.AddChecksum("soundevent_instancemanagement"_crc, settings.instanceManagement);
	target.AddInteger("soundevent_instancelimit"_crc, settings.instanceLimit);
	return own != nullptr;
}

const Obj::CCompositeObject* ObjectOf(const CScript* script)
{
	return script != nullptr ? dynamic_cast<const Obj::CCompositeObject*>(script->GetObject()) : nullptr;
}

// 0 without a camera (the cameras' null object says so).
float CameraDistance(ISoundCameras& cameras, const Obj::CCompositeObject& object)
{
	float distance = 0.0f;
	return cameras.GetClosestCameraDistance(object.GetPos(), distance) ? distance : 0.0f;
}

// Asks for an event from the settings in `params`; the new id, 0 when refused.
uint32_t RequestEventInstance(CSoundSystem& system, const CStruct& params, const Obj::CCompositeObject* object)
{
	CSoundEventRequest request;
	params.GetChecksum("event"_crc, &request.key);
	float seconds = 0.0f;
	params.GetFloat("soundevent_norepeatfor"_crc, &seconds);
	request.interval = static_cast<uint32_t>(std::clamp(static_cast<double>(seconds) * 1000.0, 0.0, 4.0e9));
	params.GetChecksum("soundevent_instancemanagement"_crc, &request.mode);
	params.GetInteger("soundevent_instancelimit"_crc, &request.maxInstances);
	if (object != nullptr)
	{
		request.objectId = object->GetId();
		if (request.mode == "stop_furthest"_crc)
			request.distance = CameraDistance(system.GetCameras(), *object);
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
	if (params != nullptr && params->GetInteger("soundevent_eventid"_crc, &id))
	{
		out = static_cast<uint32_t>(id);
		return true;
	}
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no soundevent_eventid given", function);
	return false;
}

bool AddSoundEventData(CSoundSystem& sound, CStruct* params, CScript* script)
{
	uint32_t event = 0;
	if (!RequiredName(params, "event"_crc, event, "AddSoundEventData", "event"))
		return false;
	CStruct scratch;
	CStruct* target = script != nullptr && script->GetParams() != nullptr ? script->GetParams() : &scratch;
	return ReadEventSettings(sound, event, *target);
}

bool RequestNewSoundEvent(CSoundSystem& sound, CStruct* params, CScript* script)
{
	uint32_t event = 0;
	if (!RequiredName(params, "event"_crc, event, "RequestNewSoundEvent", "event"))
		return false;
	CSoundSystem* system = StartedOrSay(sound, "RequestNewSoundEvent");
	if (system == nullptr)
		return false;
	const uint32_t id = RequestEventInstance(*system, *params, ObjectOf(script));
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddInteger("soundevent_eventid"_crc, static_cast<int32_t>(id));
	return id != 0;
}

bool StopSoundEvent(CSoundSystem& sound, CStruct* params, CScript*)
{
	uint32_t event = 0;
	if (!RequiredName(params, 0, event, "StopSoundEvent", "event name"))
		return false;
	if (CSoundSystem* system = StartedOrSay(sound, "StopSoundEvent"))
		system->GetSoundEvents().EndAllOf(event);
	return true;
}

bool IsSoundEventPlaying(CSoundSystem& sound, CStruct* params, CScript*)
{
	uint32_t event = 0;
	if (!RequiredName(params, 0, event, "IsSoundEventPlaying", "event name"))
		return false;
	CSoundSystem* system = StartedOrSay(sound, "IsSoundEventPlaying");
	return system != nullptr && system->GetSoundEvents().Find(event) != nullptr;
}

bool AddSoundEventScript(CSoundSystem& sound, CStruct* params, CScript* script)
{
	uint32_t id = 0;
	if (!RequiredEventId(params, id, "AddSoundEventScript"))
		return false;
	if (CSoundSystem* system = StartedOrSay(sound, "AddSoundEventScript"); system != nullptr && script != nullptr)
		system->GetSoundEvents().LinkScript(id, script);
	return true;
}

bool RemoveSoundEventScript(CSoundSystem& sound, CStruct* params, CScript* script)
{
	uint32_t id = 0;
	if (!RequiredEventId(params, id, "RemoveSoundEventScript"))
		return false;
	if (CSoundSystem* system = StartedOrSay(sound, "RemoveSoundEventScript"); system != nullptr && script != nullptr)
		system->GetSoundEvents().UnlinkScript(id, script);
	return true;
}

// A choice 1..count by a random type, for a container's sounds and for the values of "randomvol" and "randompitch";
// 0 for a type that makes no choice (none or unknown). The no-repeat types avoid the choices remembered in
// `memory` ("lastplayed", and "lastplayed2" for the second type) and write the new ones back; with too few entries
// to avoid any they take the first. A remembered 0 is no choice, so the first draw may take any entry.
int ChooseByType(ISoundEventRandom& random, CStruct& memory, uint32_t type, int count)
{
	const uint32_t lastKey = "lastplayed"_crc;
	const uint32_t secondKey = "lastplayed2"_crc;
	int32_t last = 0;
	int32_t second = 0;
	memory.GetInteger(lastKey, &last);
	memory.GetInteger(secondKey, &second);
	if (type == "randomtype"_crc)
		return 1 + random.Next(count);
	const bool avoidOne = type == "randomnorepeattype"_crc;
	const bool avoidTwo = type == kRandomNoRepeatTwoType;
	if (!avoidOne && !avoidTwo)
		return 0;
	if (count <= (avoidOne ? 1 : 2))
		return 1;
	int choice = 0;
	for (int draw = 0; draw < kNoRepeatDraws; ++draw)
	{
		choice = 1 + random.Next(count);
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
void ApplyRandomValue(ISoundEventRandom& draws, CStruct& sound, const char* structName, const char* key)
{
	CStruct* random = nullptr;
	Script::CArray* values = nullptr;
	if (!sound.GetStructure(NameChecksum(structName), &random) || random == nullptr ||
	    !random->GetArray("vals"_crc, &values) || values == nullptr || values->GetSize() == 0)
		return;
	uint32_t type = 0;
	random->GetChecksum("type"_crc, &type);
	const int count = static_cast<int>(values->GetSize());
	if (type == "randomrangetype"_crc)
	{
		if (count < 2)
			return;
		const int32_t first = values->GetInteger(0);
		const int64_t span = static_cast<int64_t>(values->GetInteger(1)) - first;
		const int draw = draws.Next(static_cast<int>(
		    std::clamp<int64_t>(span, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
		sound.AddInteger(NameChecksum(key),
		                 span > 0 ? static_cast<int32_t>(first + static_cast<int64_t>(draw)) : first);
		return;
	}
	const int choice = ChooseByType(draws, *random, type, count);
	if (choice > 0)
		sound.AddInteger(NameChecksum(key), values->GetInteger(static_cast<uint32_t>(choice - 1)));
}

bool SoundEventFast(CSoundSystem& sound, CStruct* params, CScript* script)
{
	CSoundSystem* system = StartedOrSay(sound, "SoundEventFast");
	if (system == nullptr || params == nullptr)
		return false;
	CSoundEvents& events = system->GetSoundEvents();
	const Obj::CCompositeObject* object = ObjectOf(script);
	CStruct* callerParams = script != nullptr ? script->GetParams() : nullptr;

	uint32_t event = 0;
	uint32_t id = 0;
	const bool containerMode = params->GetChecksum("container"_crc, &event);
	if (containerMode)
	{
		if (!RequiredEventId(callerParams, id, "SoundEventFast"))
			return false;
	}
	else
	{
		if (!RequiredName(params, "event"_crc, event, "SoundEventFast", "event"))
			return false;
		ReadEventSettings(sound, event, *params);
		id = RequestEventInstance(*system, *params, object);
		params->AddInteger("soundevent_eventid"_crc, static_cast<int32_t>(id));
		if (callerParams != nullptr)
			callerParams->AddInteger("soundevent_eventid"_crc, static_cast<int32_t>(id));
	}
	if (id == 0)
		return true; // refused: not an error, nothing plays

	uint32_t objectName = 0;
	if (params->GetChecksum("object"_crc, &objectName) && objectName != "null"_crc)
	{
		object = system->GetObjects().FindObject(objectName);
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
		ReadEventSettings(sound, event, *callerParams);
	CStruct* sequences = nullptr;
	if (container->GetStructure(kSequencesKey, &sequences) && sequences != nullptr)
		events.AddCurves(id, *sequences);

	uint32_t command = "PlaySound"_crc;
	container->GetChecksum("command"_crc, &command);
	uint32_t randomType = 0;
	container->GetChecksum(kRandomTypeKey, &randomType);
	CStruct chosen(*params);
	CStruct* sounds = nullptr;
	if (container->GetStructure("sounds"_crc, &sounds) && sounds != nullptr)
	{
		const int k =
		    std::max(1, ChooseByType(sound.GetEventRandom(), *container, randomType, sounds->CountComponents()));
		CStruct* entry = nullptr;
		if (sounds->GetStructure(NameChecksum("sound" + std::to_string(k)), &entry) && entry != nullptr)
		{
			chosen = *entry;
			ApplyRandomValue(sound.GetEventRandom(), chosen, "randomvol", "vol");
			ApplyRandomValue(sound.GetEventRandom(), chosen, "randompitch", "pitch");
		}
	}
	// Objects have no sound component: "obj_playsound" plays as PlaySound does.
	PlaySoundFromParams(sound, &chosen, script);
	if (CSoundEvent* running = events.Get(id))
		events.StepNow(*running);
	return true;
}

constexpr Script::SFunctionRow kEventRows[] = {
    {"AddSoundEventData", OnSoundSystem<AddSoundEventData>()},
    {"RequestNewSoundEvent", OnSoundSystem<RequestNewSoundEvent>()},
    {"StopSoundEvent", OnSoundSystem<StopSoundEvent>()},
    {"IsSoundEventPlaying", OnSoundSystem<IsSoundEventPlaying>()},
    {"SoundEventFast", OnSoundSystem<SoundEventFast>()},
    {"AddSoundEventScript", OnSoundSystem<AddSoundEventScript>()},
    {"RemoveSoundEventScript", OnSoundSystem<RemoveSoundEventScript>()},
};

} // namespace

ISoundEventRandom& CoreSoundEventRandom()
{
	static CCoreSoundEventRandom random;
	return random;
}

std::span<const Script::SFunctionRow> SoundEventScriptFunctionRows() { return kEventRows; }

const Obj::CCompositeObject* CObjectSystemSoundObjects::FindObject(uint32_t id)
{
	Obj::CCompositeObjectManager* objects = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	return objects != nullptr ? dynamic_cast<const Obj::CCompositeObject*>(objects->GetObjectByID(id)) : nullptr;
}

} // namespace Sfx
