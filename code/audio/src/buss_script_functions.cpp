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
#include "sound_function_rows.h"

namespace Sfx
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

// SetSfxVolume and SetGlobalPitchModulation take no buss name from the script; they act on the
// buss of this name.
const uint32_t kMasterBuss = "master"_crc;
// Seconds. The parameter, effect and push/pop calls read their ramp time under this one key.
const uint32_t kTimeKey = "time"_crc;

// Pairs a rule's script name with its steal mode. The table is searched both ways: by name in
// SetSoundBussParams, by mode in GetSoundBussParams, so names and modes must each stay unique.
struct SInstanceRule
{
	uint32_t name;
	int32_t mode;
};
const SInstanceRule kInstanceRules[] = {
    {"oldest"_crc, BussStealMode::kOldest},
    {"furthest"_crc, BussStealMode::kFurthest},
    {"ignore"_crc, BussStealMode::kIgnore},
};

// Query functions answer by adding keys to the calling script's own parameters. Null when no
// script made the call, so callers test the result before adding to it.
CStruct* Answers(CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

// The call's first unnamed name, as in "SoundBussLock music". The result stays 0 when there are no
// parameters or no such name, and 0 stands for "no buss named".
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
	// False leaves `ms` untouched, so a caller can tell "no time given" from a time of 0.
	float seconds = 0.0f;
	if (params == nullptr || !params->GetFloat(kTimeKey, &seconds))
		return false;
	// 2.5 s gives 2500. Zero, negative and NaN times give 0, and the cap of 86400000 ms (one day)
	// keeps the cast inside the range of int32_t.
	ms = seconds > 0.0f ? static_cast<int32_t>(std::min(seconds * 1000.0f, 86400000.0f)) : 0;
	return true;
}

// The n-th key of an effect list: "effect", then "effect2", "effect3" ...
uint32_t EffectKey(int n)
{
	// Extending the checksum of "effect" with the digits gives the checksum of the joined name, so
	// n = 2 yields the key "effect2" without building that string. The first entry carries no
	// digit, hence the special case for n = 1.
	static const uint32_t first = "effect"_crc;
	if (n == 1)
		return first;
	char digits[16];
	std::snprintf(digits, sizeof digits, "%i", n);
	return Crc::ExtendChecksum(first, digits);
}

// The structure a buss reads from the call's parameters: named after the buss.
CStruct* BussStruct(const CStruct* params, uint32_t name)
{
	// Null covers three cases alike: no parameters, no structure of that name, and a null
	// structure. Callers take each as "this buss was not mentioned".
	CStruct* found = nullptr;
	return params != nullptr && params->GetStructure(name, &found) ? found : nullptr;
}

// ---- The tree

void WalkBussTree(CBussSystem& busses, const CStruct& tree, uint32_t parent)
{
	// Depth first, a parent made before its children, since the recursion passes the new buss's
	// name as their parent. For master = { music = {} sfx = [a b] } the calls make master under 0,
	// then music, a and b under master. The key of an array makes no buss: its names join the
	// level that holds it.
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

// Tells a merged-in tree from a call with no tree at all. A named structure or array is enough;
// plain numbers, flags and unnamed components do not count.
bool HoldsStructure(const CStruct& params)
{
	for (Script::CComponent* c = params.GetNextComponent(nullptr); c != nullptr; c = params.GetNextComponent(c))
		if (c->name != 0 &&
		    (Script::ResolveStructureComponent(c) != nullptr || Script::ResolveArrayComponent(c) != nullptr))
			return true;
	return false;
}

bool CreateBussSystem(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = StartedOrSay(sound, "CreateBussSystem");
	if (system == nullptr)
		return false;
	// The tree is the first unnamed structure; a structure written in the call's line arrives merged into the
	// parameters themselves, which then are the tree.
	CStruct* tree = nullptr;
	// An explicit unnamed structure wins; the parameters themselves serve only when there is none
	// and they hold something that could be a buss.
	if (params != nullptr && (!params->GetStructure(0, &tree) || tree == nullptr) && HoldsStructure(*params))
		tree = params;
	if (tree == nullptr)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "CreateBussSystem: no structure of busses was given: nothing is made");
		return false;
	}
	// Parent 0 marks the top level: the outermost names have no buss above them.
	WalkBussTree(system->GetBusses(), *tree, 0);
	return true;
}

// Turns a switch of the buss the call names (its lock, or the pause of its voices) on or off.
bool SwitchBuss(CSoundSystem& sound, CStruct* params, bool (CBussSystem::*set)(uint32_t, bool), bool on,
                const char* function)
{
	// The result of the switch itself is dropped, so true means only that the sound system is
	// started, not that the buss exists.
	CSoundSystem* system = StartedOrSay(sound, function);
	if (system == nullptr)
		return false;
	(system->GetBusses().*set)(UnnamedName(params), on);
	return true;
}

bool SoundBussLock(CSoundSystem& sound, CStruct* params, CScript*)
{
	return SwitchBuss(sound, params, &CBussSystem::LockBuss, true, "SoundBussLock");
}

bool SoundBussUnLock(CSoundSystem& sound, CStruct* params, CScript*)
{
	return SwitchBuss(sound, params, &CBussSystem::LockBuss, false, "SoundBussUnLock");
}

// ---- Parameters

bool SetSoundBussParams(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = StartedOrSay(sound, "SetSoundBussParams");
	if (system == nullptr)
		return false;
	// Stays 0 when the call gives no time. One time serves every buss named in the call.
	float seconds = 0.0f;
	params->GetFloat(kTimeKey, &seconds);
	CBussSystem& busses = system->GetBusses();
	// Walks the busses rather than the parameters, so a structure named after a buss that does not
	// exist is passed over silently.
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		// For the buss "master" the key "master_BussParams" is tried first; the bare "master"
		// counts only when that is missing.
		CStruct* own = BussStruct(params, Crc::ExtendChecksum(buss->name, "_BussParams"));
		if (own == nullptr)
			own = BussStruct(params, buss->name);
		if (own == nullptr)
			continue;
		// Starts from the current values, so a key the script leaves out keeps its setting.
		CBussParams next = buss->params;
		own->GetInteger("priority"_crc, &next.priority);
		own->GetInteger("max_instances"_crc, &next.maxInstances);
		// Percent becomes a factor: 50 gives 0.5. The decibel and semitone keys are read after the
		// percent keys and so win when both are given; vol = 12 gives about 400 %, a factor of
		// about 4.
		if (float percent = 0.0f; own->GetFloat("vol_percent"_crc, &percent))
			next.volume = percent * 0.01f;
		if (float percent = 0.0f; own->GetFloat("pitch_percent"_crc, &percent))
			next.pitch = percent * 0.01f;
		if (float decibels = 0.0f; own->GetFloat("vol"_crc, &decibels))
			next.volume = DecibelsToPercent(decibels) * 0.01f;
		if (float semitones = 0.0f; own->GetFloat("pitch"_crc, &semitones))
			next.pitch = SemitonesToPercent(semitones) * 0.01f;
		// A rule name outside kInstanceRules leaves the steal mode as it was.
		if (uint32_t rule = 0; own->GetChecksum("instance_rule"_crc, &rule))
			for (const SInstanceRule& known : kInstanceRules)
				if (known.name == rule)
					next.stealMode = known.mode;
		buss->params = next;
		busses.SetBussVolume(buss->name, next.volume, seconds);
		busses.SetBussPitch(buss->name, next.pitch, seconds);
	}
	return true;
}

bool GetSoundBussParams(CSoundSystem& sound, CStruct* params, CScript* script)
{
	CSoundSystem* system = StartedOrSay(sound, "GetSoundBussParams");
	if (system == nullptr)
		return false;
	// Without a calling script there is nowhere to answer: every buss is skipped and the call
	// still returns true.
	CStruct* answers = Answers(script);
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		// The script asks with flags inside a structure named after the buss, for example master =
		// { vol priority }. The answers go under the bare keys without the buss's name, so ask for
		// one buss per call when it matters whose value comes back.
		const CStruct* asked = BussStruct(params, buss->name);
		if (asked == nullptr || answers == nullptr)
			continue;
		const CBussParams& p = buss->params;
		if (asked->ContainsFlag("priority"_crc))
			answers->AddInteger("priority"_crc, p.priority);
		if (asked->ContainsFlag("max_instances"_crc))
			answers->AddInteger("max_instances"_crc, p.maxInstances);
		if (asked->ContainsFlag("vol_percent"_crc))
			answers->AddFloat("vol_percent"_crc, p.volume * 100.0f);
		if (asked->ContainsFlag("pitch_percent"_crc))
			answers->AddFloat("pitch_percent"_crc, p.pitch * 100.0f);
		// The inverse of the conversion in SetSoundBussParams: a factor of 1 is 100 % and answers
		// 0 dB, or 0 semitones for the pitch below.
		if (asked->ContainsFlag("vol"_crc))
			answers->AddFloat("vol"_crc, PercentToDecibels(p.volume * 100.0f));
		if (asked->ContainsFlag("pitch"_crc))
			answers->AddFloat("pitch"_crc, PercentToSemitones(p.pitch * 100.0f));
		if (asked->ContainsFlag("instance_rule"_crc))
			for (const SInstanceRule& known : kInstanceRules)
				if (known.mode == p.stealMode)
					answers->AddChecksum("instance_rule"_crc, known.name);
	}
	return true;
}

// Pushes or pops the busses' parameters, over the time the call gives where it gives one.
bool MoveBussParams(CSoundSystem& sound, CStruct* params, void (CBussSystem::*move)(const int32_t*),
                    const char* function)
{
	CSoundSystem* system = StartedOrSay(sound, function);
	if (system == nullptr)
		return false;
	// A null pointer tells the buss system that no time was given, which differs from a pointer to
	// 0.
	int32_t ms = 0;
	(system->GetBusses().*move)(TimeMs(params, ms) ? &ms : nullptr);
	return true;
}

bool PushSoundBussParams(CSoundSystem& sound, CStruct* params, CScript*)
{
	return MoveBussParams(sound, params, &CBussSystem::PushBussParams, "PushSoundBussParams");
}

bool PopSoundBussParams(CSoundSystem& sound, CStruct* params, CScript*)
{
	return MoveBussParams(sound, params, &CBussSystem::PopBussParams, "PopSoundBussParams");
}

// ---- Effects

bool CreateSoundBussEffects(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = StartedOrSay(sound, "CreateSoundBussEffects");
	if (system == nullptr)
		return false;
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		const CStruct* own = BussStruct(params, buss->name);
		if (own == nullptr)
			continue;
		// A structure that yields no chain leaves the buss as it is.
		if (CSoundEffect* chain = system->GetEffects().ParseEffectChain(*own, buss->name))
			busses.CreateBussEffects(*buss, chain);
	}
	return true;
}

// An entry of an effect list: a structure, or the name of a global structure.
const CStruct* EffectEntry(const CStruct& params, uint32_t key)
{
	// A structure written in place comes first; otherwise the key may hold a name, which is looked
	// up among the global structures. Null when neither is found.
	CStruct* found = nullptr;
	if (params.GetStructure(key, &found) && found != nullptr)
		return found;
	uint32_t name = 0;
	if (params.GetChecksumOrGlobalName(key, &name))
		return Script::GetStructure(name);
	return nullptr;
}

bool SetSoundBussEffects(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = StartedOrSay(sound, "SetSoundBussEffects");
	if (system == nullptr)
		return false;
	float seconds = 0.0f;
	params->GetFloat(kTimeKey, &seconds);
	// Read once, so that all ramps of one call start at the same moment.
	const uint32_t now = system->NowMs();
	// Entries must be numbered without gaps: the first key that gives no structure ends the list,
	// so with "effect" and "effect3" alone only the first is applied. An entry that fails to parse
	// is skipped and the list goes on.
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

bool DestroySoundBussEffects(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = StartedOrSay(sound, "DestroySoundBussEffects");
	if (system == nullptr)
		return false;
	CBussSystem& busses = system->GetBusses();
	for (CBuss* buss = busses.GetFirstBuss(); buss != nullptr; buss = CBussSystem::FindBussChild(buss, nullptr))
	{
		const CStruct* own = BussStruct(params, buss->name);
		if (own == nullptr)
			continue;
		// The flag "all" makes any effect names in the same structure irrelevant.
		if (own->ContainsFlag("all"_crc))
		{
			// Always takes the head anew, because the effect just destroyed may not be read again.
			// The loop ends only because DestroyBussEffect takes the effect off the buss's list.
			while (buss->params.effects != nullptr)
				busses.DestroyBussEffect(*buss, buss->params.effects);
			continue;
		}
		// The effects to remove are named under "effect", "effect2" and so on; the first missing
		// key ends the list.
		for (int n = 1;; ++n)
		{
			uint32_t name = 0;
			if (!own->GetChecksum(EffectKey(n), &name))
				break;
			for (CSoundEffect* e = buss->params.effects; e != nullptr; e = e->next)
				if (e->desc.name == name)
				{
					// The break must follow at once, as stepping on would read `next` of a
					// destroyed effect. Each listed name thus removes one effect, the first that
					// matches.
					busses.DestroyBussEffect(*buss, e);
					break;
				}
		}
	}
	return true;
}

// Effects are not listed back to scripts.
bool GetSoundBussEffects(CSoundSystem&, CStruct*, CScript*) { return true; }

// ---- The master buss and the global settings

bool SetSfxVolume(CSoundSystem& sound, CStruct* params, CScript* script)
{
	CSoundSystem* system = StartedOrSay(sound, "SetSfxVolume");
	if (system == nullptr)
		return false;
	// Without a number the volume goes back to 100 %, a factor of 1.
	float percent = 100.0f;
	if (params != nullptr)
		params->GetFloat(0, &percent);
	CBussSystem& busses = system->GetBusses();
	// Read before the change below, so the script gets the volume that is being replaced.
	if (CStruct* answers = Answers(script))
		answers->AddFloat("oldvolume"_crc, busses.GetBussVolume(kMasterBuss));
	busses.SetBussVolume(kMasterBuss, percent * 0.01f, 0.0f);
	return true;
}

bool SetGlobalPitchModulation(CSoundSystem& sound, CStruct* params, CScript* script)
{
	CSoundSystem* system = StartedOrSay(sound, "SetGlobalPitchModulation");
	if (system == nullptr)
		return false;
	// A plain factor, unlike the percent of SetSfxVolume; without a number the pitch returns to 1.
	float factor = 1.0f;
	if (params != nullptr)
		params->GetFloat(0, &factor);
	CBussSystem& busses = system->GetBusses();
	if (CStruct* answers = Answers(script))
		answers->AddFloat("oldpitchmodulation"_crc, busses.GetBussPitch(kMasterBuss));
	busses.SetBussPitch(kMasterBuss, factor, 0.0f);
	return true;
}

// The console's global reverb and drop-off settings have no counterpart here: the calls report false.
bool SetSfxReverb(CSoundSystem&, CStruct*, CScript* script)
{
	// The old-value keys are added although nothing changes, so a script that reads them back
	// finds a level and mode of 0.
	if (CStruct* answers = Answers(script))
	{
		answers->AddFloat("oldreverblevel"_crc, 0.0f);
		answers->AddInteger("oldreverbmode"_crc, 0);
	}
	return false;
}

bool SetSfxDropoff(CSoundSystem&, CStruct*, CScript*) { return false; }

// ---- Voices by buss

bool PauseSoundsByBuss(CSoundSystem& sound, CStruct* params, CScript*)
{
	return SwitchBuss(sound, params, &CBussSystem::PauseSoundsByBuss, true, "PauseSoundsByBuss");
}

bool UnPauseSoundsByBuss(CSoundSystem& sound, CStruct* params, CScript*)
{
	return SwitchBuss(sound, params, &CBussSystem::PauseSoundsByBuss, false, "UnPauseSoundsByBuss");
}

bool StopSoundsByBuss(CSoundSystem& sound, CStruct* params, CScript*)
{
	CSoundSystem* system = StartedOrSay(sound, "StopSoundsByBuss");
	if (system == nullptr)
		return false;
	// A call without a buss name stops nothing, yet still returns true.
	if (const uint32_t name = UnnamedName(params); name != 0)
		system->GetBusses().StopSoundsByBuss(name);
	return true;
}

// The names scripts call, each bound to its function above. A new function can be reached from
// scripts only once it has a row here.
constexpr Script::SFunctionRow kRows[] = {
    {"CreateBussSystem", OnSoundSystem<CreateBussSystem>()},
    {"SoundBussLock", OnSoundSystem<SoundBussLock>()},
    {"SoundBussUnLock", OnSoundSystem<SoundBussUnLock>()},
    {"SetSoundBussParams", OnSoundSystem<SetSoundBussParams>()},
    {"GetSoundBussParams", OnSoundSystem<GetSoundBussParams>()},
    {"PushSoundBussParams", OnSoundSystem<PushSoundBussParams>()},
    {"PopSoundBussParams", OnSoundSystem<PopSoundBussParams>()},
    {"CreateSoundBussEffects", OnSoundSystem<CreateSoundBussEffects>()},
    {"SetSoundBussEffects", OnSoundSystem<SetSoundBussEffects>()},
    {"DestroySoundBussEffects", OnSoundSystem<DestroySoundBussEffects>()},
    {"GetSoundBussEffects", OnSoundSystem<GetSoundBussEffects>()},
    {"SetSfxVolume", OnSoundSystem<SetSfxVolume>()},
    {"SetGlobalPitchModulation", OnSoundSystem<SetGlobalPitchModulation>()},
    {"SetSfxReverb", OnSoundSystem<SetSfxReverb>()},
    {"SetSfxDropoff", OnSoundSystem<SetSfxDropoff>()},
    {"PauseSoundsByBuss", OnSoundSystem<PauseSoundsByBuss>()},
    {"UnPauseSoundsByBuss", OnSoundSystem<UnPauseSoundsByBuss>()},
    {"StopSoundsByBuss", OnSoundSystem<StopSoundsByBuss>()},
};

} // namespace

// The span points at a constant array of static lifetime, so callers may keep it without copying
// the rows.
std::span<const Script::SFunctionRow> BussScriptFunctionRows() { return kRows; }

} // namespace Sfx
