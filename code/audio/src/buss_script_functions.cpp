// The sound buss script functions: the buss tree, buss parameters and their undo stack, buss effects, and pausing,
// stopping and locking by buss.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "audio/busses.h"
#include "audio/sfx.h"
#include "audio/sound_effects.h"
#include "audio/sound_script_functions.h"
#include "audio/sound_units.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using Script::CScript;
using Script::CStruct;

const uint32_t kMasterBuss = NameChecksum("master");
const uint32_t kTimeKey = NameChecksum("time");

struct SInstanceRule
{
	uint32_t name;
	int32_t mode;
};
const SInstanceRule kInstanceRules[] = {
    {NameChecksum("oldest"), BussStealMode::kOldest},
    {NameChecksum("furthest"), BussStealMode::kFurthest},
    {NameChecksum("ignore"), BussStealMode::kIgnore},
};

CSoundSystem* Started(const char* function)
{
	CSoundSystem* system = GetSoundSystem();
	if (system != nullptr && system->IsStarted())
		return system;
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "%s: the sound system is not available", function);
	return nullptr;
}

CStruct* Answers(CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

uint32_t UnnamedName(const CStruct* params)
{
	uint32_t name = 0;
	if (params != nullptr)
		params->GetChecksum(0, &name);
	return name;
}

// `time` in seconds as milliseconds, when the key is there.
bool TimeMs(const CStruct* params, int32_t& ms)
{
	float seconds = 0.0f;
	if (params == nullptr || !params->GetFloat(kTimeKey, &seconds))
		return false;
	ms = seconds > 0.0f ? static_cast<int32_t>(std::min(seconds * 1000.0f, 86400000.0f)) : 0;
	return true;
}

// The n-th key of an effect list: "effect", then "effect2", "effect3" ...
uint32_t EffectKey(int n)
{
	static const uint32_t first = NameChecksum("effect");
	if (n == 1)
		return first;
	char digits[16];
	std::snprintf(digits, sizeof digits, "%i", n);
	return Crc::ExtendChecksum(first, digits);
}

// The structure a buss reads from the call's parameters: named after the buss.
CStruct* BussStruct(const CStruct* params, uint32_t name)
{
	CStruct* found = nullptr;
	return params != nullptr && params->GetStructure(name, &found) ? found : nullptr;
}

// ---- The tree

void WalkBussTree(CBussSystem& busses, const CStruct& tree, uint32_t parent)
{
	for (Script::CComponent* c = tree.GetNextComponent(nullptr); c != nullptr; c = tree.GetNextComponent(c))
	{
		if (CStruct* sub = Script::ResolveStructureComponent(c); sub != nullptr && c->name != 0)
		{
			busses.CreateBuss(parent, c->name, CBussParams{});
			WalkBussTree(busses, *sub, c->name);
		}
		else if (Script::CArray* names = Script::ResolveArrayComponent(c); names != nullptr)
		{
			if (names->GetType() != Script::ESymbolType::Name)
			{
				Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
				          "CreateBussSystem: an array of busses holds no names: skipped");
				continue;
			}
			for (uint32_t i = 0; i < names->GetSize(); ++i)
				busses.CreateBuss(parent, names->GetChecksum(i).GetValue(), CBussParams{});
		}
	}
}

bool HoldsStructure(const CStruct& params)
{
	for (Script::CComponent* c = params.GetNextComponent(nullptr); c != nullptr; c = params.GetNextComponent(c))
		if (c->name != 0 &&
		    (Script::ResolveStructureComponent(c) != nullptr || Script::ResolveArrayComponent(c) != nullptr))
			return true;
	return false;
}

bool CreateBussSystem(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("CreateBussSystem");
	if (system == nullptr)
		return false;
	// The tree is the first unnamed structure; a structure written in the call's line arrives merged into the
	// parameters themselves, which then are the tree.
	CStruct* tree = nullptr;
	if (params != nullptr && (!params->GetStructure(0, &tree) || tree == nullptr) && HoldsStructure(*params))
		tree = params;
	if (tree == nullptr)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "CreateBussSystem: no structure of busses was given: nothing is made");
		return false;
	}
	WalkBussTree(system->GetBusses(), *tree, 0);
	return true;
}

bool LockBuss(CStruct* params, bool locked, const char* function)
{
	CSoundSystem* system = Started(function);
	if (system == nullptr)
		return false;
	system->GetBusses().LockBuss(UnnamedName(params), locked);
	return true;
}

bool SoundBussLock(CStruct* params, CScript*) { return LockBuss(params, true, "SoundBussLock"); }

bool SoundBussUnLock(CStruct* params, CScript*) { return LockBuss(params, false, "SoundBussUnLock"); }

// ---- Parameters

bool SetSoundBussParams(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("SetSoundBussParams");
	if (system == nullptr)
		return false;
	float seconds = 0.0f;
	params->GetFloat(kTimeKey, &seconds);
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		CStruct* own = BussStruct(params, Crc::ExtendChecksum(buss->name, "_BussParams"));
		if (own == nullptr)
			own = BussStruct(params, buss->name);
		if (own == nullptr)
			continue;
		CBussParams next = buss->params;
		own->GetInteger(NameChecksum("priority"), &next.priority);
		own->GetInteger(NameChecksum("max_instances"), &next.maxInstances);
		if (float percent = 0.0f; own->GetFloat(NameChecksum("vol_percent"), &percent))
			next.volume = percent * 0.01f;
		if (float percent = 0.0f; own->GetFloat(NameChecksum("pitch_percent"), &percent))
			next.pitch = percent * 0.01f;
		if (float decibels = 0.0f; own->GetFloat(NameChecksum("vol"), &decibels))
			next.volume = DecibelsToPercent(decibels) * 0.01f;
		if (float semitones = 0.0f; own->GetFloat(NameChecksum("pitch"), &semitones))
			next.pitch = SemitonesToPercent(semitones) * 0.01f;
		if (uint32_t rule = 0; own->GetChecksum(NameChecksum("instance_rule"), &rule))
			for (const SInstanceRule& known : kInstanceRules)
				if (known.name == rule)
					next.stealMode = known.mode;
		buss->params = next;
		busses.SetBussVolume(buss->name, next.volume, seconds);
		busses.SetBussPitch(buss->name, next.pitch, seconds);
	}
	return true;
}

bool GetSoundBussParams(CStruct* params, CScript* script)
{
	CSoundSystem* system = Started("GetSoundBussParams");
	if (system == nullptr)
		return false;
	CStruct* answers = Answers(script);
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		const CStruct* asked = BussStruct(params, buss->name);
		if (asked == nullptr || answers == nullptr)
			continue;
		const CBussParams& p = buss->params;
		if (asked->ContainsFlag(NameChecksum("priority")))
			answers->AddInteger(NameChecksum("priority"), p.priority);
		if (asked->ContainsFlag(NameChecksum("max_instances")))
			answers->AddInteger(NameChecksum("max_instances"), p.maxInstances);
		if (asked->ContainsFlag(NameChecksum("vol_percent")))
			answers->AddFloat(NameChecksum("vol_percent"), p.volume * 100.0f);
		if (asked->ContainsFlag(NameChecksum("pitch_percent")))
			answers->AddFloat(NameChecksum("pitch_percent"), p.pitch * 100.0f);
		if (asked->ContainsFlag(NameChecksum("vol")))
			answers->AddFloat(NameChecksum("vol"), PercentToDecibels(p.volume * 100.0f));
		if (asked->ContainsFlag(NameChecksum("pitch")))
			answers->AddFloat(NameChecksum("pitch"), PercentToSemitones(p.pitch * 100.0f));
		if (asked->ContainsFlag(NameChecksum("instance_rule")))
			for (const SInstanceRule& known : kInstanceRules)
				if (known.mode == p.stealMode)
					answers->AddChecksum(NameChecksum("instance_rule"), known.name);
	}
	return true;
}

bool PushSoundBussParams(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("PushSoundBussParams");
	if (system == nullptr)
		return false;
	int32_t ms = 0;
	system->GetBusses().PushBussParams(TimeMs(params, ms) ? &ms : nullptr);
	return true;
}

bool PopSoundBussParams(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("PopSoundBussParams");
	if (system == nullptr)
		return false;
	int32_t ms = 0;
	system->GetBusses().PopBussParams(TimeMs(params, ms) ? &ms : nullptr);
	return true;
}

// ---- Effects

bool CreateSoundBussEffects(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("CreateSoundBussEffects");
	if (system == nullptr)
		return false;
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		const CStruct* own = BussStruct(params, buss->name);
		if (own == nullptr)
			continue;
		if (CSoundEffect* chain = system->GetEffects().ParseEffectChain(*own, buss->name))
			busses.CreateBussEffects(*buss, chain);
	}
	return true;
}

// An entry of an effect list: a structure, or the name of a global structure.
const CStruct* EffectEntry(const CStruct& params, uint32_t key)
{
	CStruct* found = nullptr;
	if (params.GetStructure(key, &found) && found != nullptr)
		return found;
	uint32_t name = 0;
	if (params.GetChecksumOrGlobalName(key, &name))
		return Script::GetStructure(name);
	return nullptr;
}

bool SetSoundBussEffects(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("SetSoundBussEffects");
	if (system == nullptr)
		return false;
	float seconds = 0.0f;
	params->GetFloat(kTimeKey, &seconds);
	const uint32_t now = system->NowMs();
	for (int n = 1;; ++n)
	{
		const CStruct* entry = EffectEntry(*params, EffectKey(n));
		if (entry == nullptr)
			break;
		CEffectDesc desc;
		if (ParseEffect(desc, *entry))
			system->GetEffects().RampEffects(desc, seconds, now);
		else
			Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
			          "SetSoundBussEffects: entry %d names no effect type: skipped", n);
	}
	return true;
}

bool DestroySoundBussEffects(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("DestroySoundBussEffects");
	if (system == nullptr)
		return false;
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		const CStruct* own = BussStruct(params, buss->name);
		if (own == nullptr)
			continue;
		if (own->ContainsFlag(NameChecksum("all")))
		{
			while (buss->params.effects != nullptr)
				busses.DestroyBussEffect(*buss, buss->params.effects);
			continue;
		}
		for (int n = 1;; ++n)
		{
			uint32_t name = 0;
			if (!own->GetChecksum(EffectKey(n), &name))
				break;
			for (CSoundEffect* e = buss->params.effects; e != nullptr; e = e->next)
				if (e->desc.name == name)
				{
					busses.DestroyBussEffect(*buss, e);
					break;
				}
		}
	}
	return true;
}

// Effects are not listed back to scripts.
bool GetSoundBussEffects(CStruct*, CScript*) { return true; }

// ---- The master buss and the global settings

bool SetSfxVolume(CStruct* params, CScript* script)
{
	CSoundSystem* system = Started("SetSfxVolume");
	if (system == nullptr)
		return false;
	float percent = 100.0f;
	if (params != nullptr)
		params->GetFloat(0, &percent);
	CBussSystem& busses = system->GetBusses();
	if (CStruct* answers = Answers(script))
		answers->AddFloat(NameChecksum("oldvolume"), busses.GetBussVolume(kMasterBuss));
	busses.SetBussVolume(kMasterBuss, percent * 0.01f, 0.0f);
	return true;
}

bool SetGlobalPitchModulation(CStruct* params, CScript* script)
{
	CSoundSystem* system = Started("SetGlobalPitchModulation");
	if (system == nullptr)
		return false;
	float factor = 1.0f;
	if (params != nullptr)
		params->GetFloat(0, &factor);
	CBussSystem& busses = system->GetBusses();
	if (CStruct* answers = Answers(script))
		answers->AddFloat(NameChecksum("oldpitchmodulation"), busses.GetBussPitch(kMasterBuss));
	busses.SetBussPitch(kMasterBuss, factor, 0.0f);
	return true;
}

// The console's global reverb and drop-off settings have no counterpart here: the calls report false.
bool SetSfxReverb(CStruct*, CScript* script)
{
	if (CStruct* answers = Answers(script))
	{
		answers->AddFloat(NameChecksum("oldreverblevel"), 0.0f);
		answers->AddInteger(NameChecksum("oldreverbmode"), 0);
	}
	return false;
}

bool SetSfxDropoff(CStruct*, CScript*) { return false; }

// ---- Voices by buss

bool PauseByBuss(CStruct* params, bool pause, const char* function)
{
	CSoundSystem* system = Started(function);
	if (system == nullptr)
		return false;
	system->GetBusses().PauseSoundsByBuss(UnnamedName(params), pause);
	return true;
}

bool PauseSoundsByBuss(CStruct* params, CScript*) { return PauseByBuss(params, true, "PauseSoundsByBuss"); }

bool UnPauseSoundsByBuss(CStruct* params, CScript*) { return PauseByBuss(params, false, "UnPauseSoundsByBuss"); }

bool StopSoundsByBuss(CStruct* params, CScript*)
{
	CSoundSystem* system = Started("StopSoundsByBuss");
	if (system == nullptr)
		return false;
	if (const uint32_t name = UnnamedName(params); name != 0)
		system->GetBusses().StopSoundsByBuss(name);
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"CreateBussSystem", CreateBussSystem},
    {"SoundBussLock", SoundBussLock},
    {"SoundBussUnLock", SoundBussUnLock},
    {"SetSoundBussParams", SetSoundBussParams},
    {"GetSoundBussParams", GetSoundBussParams},
    {"PushSoundBussParams", PushSoundBussParams},
    {"PopSoundBussParams", PopSoundBussParams},
    {"CreateSoundBussEffects", CreateSoundBussEffects},
    {"SetSoundBussEffects", SetSoundBussEffects},
    {"DestroySoundBussEffects", DestroySoundBussEffects},
    {"GetSoundBussEffects", GetSoundBussEffects},
    {"SetSfxVolume", SetSfxVolume},
    {"SetGlobalPitchModulation", SetGlobalPitchModulation},
    {"SetSfxReverb", SetSfxReverb},
    {"SetSfxDropoff", SetSfxDropoff},
    {"PauseSoundsByBuss", PauseSoundsByBuss},
    {"UnPauseSoundsByBuss", UnPauseSoundsByBuss},
    {"StopSoundsByBuss", StopSoundsByBuss},
};

} // namespace

std::span<const Script::SFunctionRow> BussScriptFunctionRows() { return kRows; }

} // namespace Sfx
