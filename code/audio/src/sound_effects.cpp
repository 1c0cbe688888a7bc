// The effect-type table, effect descriptions and the effect records with their ramps and delayed releases.
#include "audio/sound_effects.h"

#include <algorithm>
#include <cstdio>

#include "audio/sfx.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Sfx
{

using namespace Crc::literals;

namespace
{

using Mix::DspType;

// One row of the fixed table; MakeEffectTypes expands it into an SEffectType with the checksums
// that script lookups need.
struct SEffectTypeRow
{
	const char* name;
	int32_t libraryType;
	DspType dsp;
	std::initializer_list<const char*> params;
};

// Order matters: the index is the description's `type`, and a parameter's position its index on the unit.
const SEffectTypeRow kEffectTypeRows[kEffectTypeCount] = {
    {"Mixer", 1, DspType::Mixer, {}},
    {"Oscillator", 2, DspType::Oscillator, {"OSCILLATOR", "RATE"}},
    {"Lowpass", 3, DspType::Lowpass, {"CUTOFF", "RESONANCE"}},
    {"Itlowpass", 4, DspType::ItLowpass, {"CUTOFF", "RESONANCE"}},
    {"Highpass", 5, DspType::Highpass, {"CUTOFF", "RESONANCE"}},
    {"Echo", 6, DspType::Echo, {"DELAY", "DECAYRATIO", "MAXCHANNELS", "DRYMIX", "WETMIX"}},
    {"Flange", 7, DspType::Flange, {"DRYMIX", "WETMIX", "DEPTH", "RATE"}},
    {"Distortion", 8, DspType::Distortion, {"LEVEL"}},
    {"Normalize", 9, DspType::Normalize, {"FADETIME", "THRESHHOLD", "MAXAMP"}},
    {"Parameq", 10, DspType::ParamEq, {"CENTER", "BANDWIDTH", "GAIN"}},
    {"Pitchshift", 11, DspType::PitchShift, {"PITCH", "FFTSIZE", "OVERLAP", "MAXCHANNELS"}},
    {"Chorus", 12, DspType::Chorus, {"DRYMIX", "WETMIX1", "WETMIX2", "WETMIX3", "DELAY", "RATE", "DEPTH", "FEEDBACK"}},
    {"Reverb", 13, DspType::Reverb, {"ROOMSIZE", "DAMP", "WETMIX", "DRYMIX", "WIDTH", "MODE"}},
    {"SfxReverb",
     18,
     DspType::SfxReverb,
     {"DRYLEVEL", "ROOM", "ROOMHF", "ROOMROLLOFFFACTOR", "DECAYTIME", "DECAYHFRATIO", "REFLECTIONSLEVEL",
      "REFLECTIONSDELAY", "REVERBLEVEL", "REVERBDELAY", "DIFFUSION", "DENSITY", "HFREFERENCE"}},
    {"Itecho", 16, DspType::ItEcho, {"WETDRYMIX", "FEEDBACK", "LEFTDELAY", "RIGHTDELAY", "PANDELAY"}},
    {"Compressor", 17, DspType::Compressor, {"THRESHOLD", "ATTACK", "RELEASE", "GAINMAKEUP"}},
    // It shares the pitch shifter's type number, but its second parameter is the channel limit, not the window:
    // our mixer runs it as a unit of its own whose parameters are these two.
    {"FastPitchshift", 11, DspType::FastPitchShift, {"PITCH", "MAXCHANNELS"}},
};

std::array<SEffectType, kEffectTypeCount> MakeEffectTypes()
{
	std::array<SEffectType, kEffectTypeCount> types{};
	for (int i = 0; i < kEffectTypeCount; ++i)
	{
		const SEffectTypeRow& row = kEffectTypeRows[i];
		SEffectType& type = types[i];
		type.name = row.name;
		type.libraryType = row.libraryType;
		type.dsp = row.dsp;
		type.paramCount = static_cast<int>(row.params.size());
		// Slots past paramCount keep a null name and checksum 0, so loops over the parameters must
		// stop at paramCount.
		type.params.fill(nullptr);
		type.paramChecksums.fill(0);
		type.nameChecksum = Crc::GenerateChecksumValue(row.name);
		int p = 0;
		for (const char* param : row.params)
		{
			type.params[p] = param;
			type.paramChecksums[p] = Crc::GenerateChecksumValue(param);
			++p;
		}
	}
	return types;
}

const uint32_t kNone = "none"_crc;

} // namespace

std::span<const SEffectType> GetEffectTypes()
{
	// Built at the first call and kept, so the checksums are computed once and the returned span
	// stays valid.
	static const std::array<SEffectType, kEffectTypeCount> types = MakeEffectTypes();
	return types;
}

// The result is the table index stored as CEffectDesc::type, or -1 for an unknown name. Callers
// must test for -1 before indexing the table with it.
int FindEffectType(uint32_t nameChecksum)
{
	const std::span<const SEffectType> types = GetEffectTypes();
	for (size_t i = 0; i < types.size(); ++i)
	{
		if (types[i].nameChecksum == nameChecksum)
			return static_cast<int>(i);
	}
	return -1;
}

CEffectDesc::CEffectDesc() : name(kNone) {}

SEffectParam* CEffectDesc::Find(int32_t index)
{
	// Entries are matched by their stored index, not their position: only the first paramCount
	// slots count, in the order they were set.
	for (int32_t i = 0; i < paramCount; ++i)
	{
		if (params[i].index == index)
			return &params[i];
	}
	return nullptr;
}

const SEffectParam* CEffectDesc::Find(int32_t index) const { return const_cast<CEffectDesc*>(this)->Find(index); }

// Overwrites a parameter already present and appends a new one, so each index occurs once;
// RampEffects relies on that when it strips a parameter. False means that a new index found no
// room.
bool CEffectDesc::Set(int32_t index, float value)
{
	if (SEffectParam* found = Find(index))
	{
		found->value = value;
		return true;
	}
	if (paramCount >= kMaxEffectParams)
		return false;
	params[paramCount++] = {index, value};
	return true;
}

// Fails before touching `out` when the type is missing or unknown. Parameters the structure lacks
// are left out rather than set to 0: an Echo with only DELAY and WETMIX stores two entries, with
// indices 0 and 4.
bool ParseEffect(CEffectDesc& out, const Script::CStruct& params)
{
	uint32_t typeName = 0;
	if (!params.GetChecksum("effect"_crc, &typeName))
		return false;
	const int type = FindEffectType(typeName);
	if (type < 0)
		return false;
	out = CEffectDesc{};
	out.type = type;
	const SEffectType& row = GetEffectTypes()[type];
	for (int i = 0; i < row.paramCount; ++i)
	{
		float value = 0.0f;
		if (params.GetFloat(row.paramChecksums[i], &value))
			out.Set(i, value);
	}
	params.GetChecksum("name"_crc, &out.name);
	int32_t delay = 0;
	// Milliseconds, from 0 up to one day. The cap keeps the due time within the half range that
	// the signed comparison in Update can tell apart.
	if (params.GetInteger(kEffectReleaseDelayKey, &delay))
		out.releaseDelay = std::clamp(delay, 0, 86400000);
	return true;
}

CEffectSystem::CEffectSystem(Mix::CAudioMixer& system, int capacity)
    : m_system(system), m_records(static_cast<size_t>(std::max(capacity, 0)))
{
	// The record pool has its final size before pointers into it are handed out. Resizing it later
	// would leave the free list, the id table and the chains dangling.
	m_free.reserve(m_records.size());
	// Filled backwards because CreateEffect takes from the end, so the first record is used first.
	for (size_t i = m_records.size(); i-- > 0;)
		m_free.push_back(&m_records[i]);
	m_ramps.reserve(m_records.size());
	m_pending.reserve(m_records.size());
	m_table.reserve(m_records.size());
}

uint32_t CEffectSystem::NextId()
{
	// After the counter wraps, 0, 0xFFFFFFFF and ids still in the table are skipped. Effects
	// waiting for their delayed release have left the table and hold no id back.
	do
		++m_lastId;
	while (m_lastId == 0xFFFFFFFFu || m_lastId == 0 || m_table.count(m_lastId) != 0);
	return m_lastId;
}

// Takes a record from the pool and enters it in the table, but makes no sound unit: that is left
// to CreateEffectDSPs. Null means the pool is empty, which includes records still waiting in
// m_pending.
CSoundEffect* CEffectSystem::CreateEffect(const CEffectDesc& desc, uint32_t owner)
{
	if (m_free.empty())
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "no free effect record (%d in use): the effect %s is not made", GetCapacity(),
		          GetEffectTypes()[desc.type].name);
		return nullptr;
	}
	CSoundEffect* effect = m_free.back();
	m_free.pop_back();
	effect->id = NextId();
	effect->desc = desc;
	// Set after the copy, so the owner passed in replaces any owner held in the description.
	effect->desc.owner = owner;
	effect->dsp.reset();
	effect->next = nullptr;
	effect->channel = 0;
	effect->group = 0;
	effect->inUse = true;
	m_table[effect->id] = effect;
	return effect;
}

CSoundEffect* CEffectSystem::ParseEffectChain(const Script::CStruct& params, uint32_t owner)
{
	CSoundEffect* head = nullptr;
	CSoundEffect* tail = nullptr;
	const uint32_t first = "effect"_crc;
	for (int n = 1;; ++n)
	{
		char digits[16];
		std::snprintf(digits, sizeof digits, "%i", n);
		// The keys are "effect", "effect2", "effect3" and so on. The first one that is absent or
		// can't be parsed ends the chain, so "effect" followed by "effect3" yields one effect.
		const uint32_t key = n == 1 ? first : Crc::ExtendChecksum(first, digits);
		Script::CStruct* sub = nullptr;
		CEffectDesc desc;
		if (!params.GetStructure(key, &sub) || sub == nullptr || !ParseEffect(desc, *sub))
			break;
		CSoundEffect* effect = CreateEffect(desc, owner);
		// With the pool exhausted, the effects made so far are still returned and the caller has
		// to release them.
		if (effect == nullptr)
			break;
		(tail != nullptr ? tail->next : head) = effect;
		tail = effect;
	}
	return head;
}

// Appends a lowpass and notes it on the voice. The caller must keep the returned head, since an
// empty chain becomes the new effect itself; without a free record both the chain and the voice
// stay as they were.
CSoundEffect* CEffectSystem::AddLowpassEffect(CSoundEffect* chain, uint32_t owner, CVoice& voice, float cutoff)
{
	static const int kLowpassType = FindEffectType(Crc::GenerateChecksumValue("Lowpass"));
	CEffectDesc desc;
	desc.type = kLowpassType;
	desc.name = kLowpassEffectName;
	// Index 0 is CUTOFF in the Lowpass row. RESONANCE isn't set and stays at the unit's own value.
	desc.Set(0, cutoff);
	CSoundEffect* effect = CreateEffect(desc, owner);
	if (effect == nullptr)
		return chain;
	voice.params.lowpass = effect;
	if (chain == nullptr)
		return effect;
	CSoundEffect* tail = chain;
	while (tail->next != nullptr)
		tail = tail->next;
	tail->next = effect;
	return chain;
}

void CEffectSystem::CreateEffectDSPs(CSoundEffect* chain)
{
	for (CSoundEffect* effect = chain; effect != nullptr; effect = effect->next)
	{
		// Units that exist are kept, so the call can be repeated on a chain that has since grown.
		if (effect->dsp != nullptr)
			continue;
		effect->dsp = Mix::CreateDsp(GetEffectTypes()[effect->desc.type].dsp);
		// An effect whose unit can't be made stays in the chain without one; the other methods
		// skip it by the same null test.
		if (effect->dsp == nullptr)
			continue;
		for (int i = 0; i < effect->desc.paramCount; ++i)
			effect->dsp->SetParameter(effect->desc.params[i].index, effect->desc.params[i].value);
	}
}

void CEffectSystem::AddEffectsToChannel(Mix::ChannelHandle channel, CSoundEffect* chain)
{
	for (CSoundEffect* effect = chain; effect != nullptr; effect = effect->next)
	{
		// An effect is attached once, to one channel or one group. The channel is recorded only on
		// success, so a failed attempt can be repeated and Free won't detach what was never
		// attached.
		if (effect->dsp != nullptr && effect->channel == 0 && effect->group == 0 &&
		    m_system.AddChannelEffect(channel, effect->dsp) == Mix::AudioResult::Ok)
			effect->channel = channel;
	}
}

bool CEffectSystem::SetEffectParameter(CSoundEffect& effect, int32_t index, float value)
{
	// Changes the unit only; StepRamp writes the description's value itself. False when there is
	// no unit or it refuses the value.
	return effect.dsp != nullptr && effect.dsp->SetParameter(index, value);
}

// Takes the effects out of the table at once, so neither Find nor a ramp reaches them any more,
// while their units stay attached until Update frees them. Even a delay of 0 waits for the next
// Update.
void CEffectSystem::ReleaseEffectChain(CSoundEffect* chain, uint32_t now)
{
	while (chain != nullptr)
	{
		// Read before the link is cleared, or the rest of the chain would be lost.
		CSoundEffect* next = chain->next;
		chain->next = nullptr;
		m_table.erase(chain->id);
		m_pending.push_back({now + static_cast<uint32_t>(chain->desc.releaseDelay), chain});
		chain = next;
	}
}

// Starts a ramp towards the values in `desc` for effects with its name and type. Older ramps of
// that name first give up the parameters named here, so two ramps don't pull one value in
// different directions.
void CEffectSystem::RampEffects(const CEffectDesc& desc, float seconds, uint32_t now)
{
	for (size_t r = 0; r < m_ramps.size();)
	{
		SRamp& ramp = m_ramps[r];
		if (ramp.targets.name == desc.name)
		{
			for (int i = 0; i < desc.paramCount; ++i)
			{
				if (SEffectParam* found = ramp.targets.Find(desc.params[i].index))
				{
					*found = ramp.targets.params[ramp.targets.paramCount - 1];
					// The last target has been moved into the gap, so the list stays dense without
					// keeping its order.
					--ramp.targets.paramCount;
				}
			}
			if (ramp.targets.paramCount == 0)
			{
				// The last ramp takes the place of the emptied one, and `r` stays put so that the
				// moved ramp is checked too.
				ramp = m_ramps.back();
				m_ramps.pop_back();
				continue;
			}
		}
		++r;
	}
	if (m_ramps.size() >= m_records.size())
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "the effect ramp list is full: ramp not started");
		return;
	}
	SRamp ramp;
	ramp.targets = desc;
	ramp.startTime = now;
	// At most a day, so the end stays inside the clock's wrap-safe half range.
	ramp.endTime = now + (seconds > 0.0f ? static_cast<uint32_t>(std::min(seconds * 1000.0f, 86400000.0f)) : 0u);
	m_ramps.push_back(ramp);
	// With 0 seconds the end equals now, so this step writes the targets outright and the ramp is
	// dropped again. A longer ramp has no elapsed time yet and keeps the present values.
	StepRamp(m_ramps.back(), now);
	if (static_cast<int32_t>(now - m_ramps.back().endTime) >= 0)
		m_ramps.pop_back();
}

// Moves each matching value by the elapsed share of the time left, which gives a straight line.
// From 0 to 100 over 1000 ms, a step at 250 gives 25, and one at 500 gives 25 + 250 * 75 / 750 =
// 50.
void CEffectSystem::StepRamp(SRamp& ramp, uint32_t now)
{
	// The signed difference survives the clock's wrap: now 0xFFFFFFF0 and end 0x10 give -32, so
	// the ramp is still running.
	const bool running = static_cast<int32_t>(now - ramp.endTime) < 0;
	// The table is searched at every step, so an effect created during the ramp joins it from its
	// own current value.
	for (auto& [id, effect] : m_table)
	{
		if (effect->desc.name != ramp.targets.name || effect->desc.type != ramp.targets.type)
			continue;
		for (int i = 0; i < ramp.targets.paramCount; ++i)
		{
			const SEffectParam& target = ramp.targets.params[i];
			float value = target.value;
			if (SEffectParam* current = effect->desc.Find(target.index))
			{
				// Running means that the end lies after now, and the start is no later than now,
				// so the divisor below can't be zero.
				if (running)
					value = current->value + static_cast<float>(now - ramp.startTime) *
					                             (target.value - current->value) /
					                             static_cast<float>(ramp.endTime - ramp.startTime);
				current->value = value;
			}
			else
			{
				// A parameter the effect was made without starts from where its unit stands.
				if (running && effect->dsp != nullptr)
					effect->dsp->GetParameter(target.index, value);
				// Stored so that the next step finds it and interpolates from here; this step only
				// fixes the starting point.
				effect->desc.Set(target.index, value);
			}
			SetEffectParameter(*effect, target.index, value);
		}
	}
	// The stored values now belong to this moment. With the old start, the next step would count
	// the elapsed time twice.
	ramp.startTime = now;
}

// Detaches the unit before dropping it and returns the record to the pool. The effect must already
// be out of the table, as ReleaseEffectChain ensures, or its id would lead to a reused record.
void CEffectSystem::Free(CSoundEffect& effect)
{
	if (effect.dsp != nullptr)
	{
		if (effect.channel != 0)
			m_system.RemoveChannelEffect(effect.channel, effect.dsp.get());
		if (effect.group != 0)
			m_system.RemoveGroupEffect(effect.group, effect.dsp.get());
		effect.dsp.reset();
	}
	effect.channel = 0;
	effect.group = 0;
	effect.next = nullptr;
	effect.inUse = false;
	m_free.push_back(&effect);
}

void CEffectSystem::Update(uint32_t now)
{
	for (size_t r = 0; r < m_ramps.size();)
	{
		StepRamp(m_ramps[r], now);
		// The step at or past the end has written the exact targets, so the ramp can go.
		if (static_cast<int32_t>(now - m_ramps[r].endTime) >= 0)
		{
			m_ramps[r] = m_ramps.back();
			m_ramps.pop_back();
			continue;
		}
		++r;
	}
	for (size_t p = 0; p < m_pending.size();)
	{
		if (static_cast<int32_t>(now - m_pending[p].time) >= 0)
		{
			Free(*m_pending[p].effect);
			// The last entry fills the gap and is examined next, because `p` isn't advanced.
			m_pending[p] = m_pending.back();
			m_pending.pop_back();
			continue;
		}
		++p;
	}
}

CSoundEffect* CEffectSystem::Find(uint32_t id)
{
	const auto found = m_table.find(id);
	return found != m_table.end() ? found->second : nullptr;
}

} // namespace Sfx
