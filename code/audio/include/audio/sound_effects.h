// DSP effects of the sound system: the effect-type table, effect descriptions read from script structures, the
// pool of effect records with their DSP units (Mix::IAudioDsp), parameter ramps and delayed releases.
//
// A record belongs to one chain at a time: a voice's (released when the voice is retired), a buss's (released when
// the effect is destroyed) or a parameter block's that was never played. Releasing a chain takes its records out of
// the effect table at once and frees them `releaseDelay` milliseconds later, on the first Update after that: the
// unit leaves its channel or group and the record returns to the pool. Records carry ids that count up, skipping
// -1 and any id still in use.
//
// The pool holds "max_sound_effects" records and the ramp list as many ramps; a full pool or ramp list refuses the
// new one with a message (nothing is taken). Main thread only; the DSP units run on the device's thread and take
// their parameters through atomics.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "mixer/audio.h"
#include "mixer/audio_dsp.h"
#include "mixer/audio_mixer.h"

namespace Script
{
class CStruct;
}

namespace Sfx
{

struct CVoice;

inline constexpr int kMaxEffectParams = 13;
inline constexpr int kEffectTypeCount = 17;
inline constexpr int kDefaultEffectReleaseDelayMs = 10;
inline constexpr uint32_t kEffectReleaseDelayKey = 0xB34CE63E;
inline constexpr uint32_t kLowpassEffectName = 0x9F6B8E32;

// One row of the effect-type table. `libraryType` is the DSP type number the sound data knows the effect by;
// `dsp` is the unit our mixer runs for it. A parameter's position in `params` is its index on the unit.
struct SEffectType
{
	const char* name;
	int32_t libraryType;
	Mix::DspType dsp;
	int paramCount;
	std::array<const char*, kMaxEffectParams> params;
	uint32_t nameChecksum;
	std::array<uint32_t, kMaxEffectParams> paramChecksums;
};

// The 17 types in table order (index = the description's `type`).
std::span<const SEffectType> GetEffectTypes();
// The table index of a type name checksum, or -1.
int FindEffectType(uint32_t nameChecksum);

struct SEffectParam
{
	int32_t index = 0;
	float value = 0.0f;
};

struct CEffectDesc
{
	CEffectDesc();
	uint32_t name;    // "none" unless the structure names it
	int32_t type = 0; // table index
	int32_t paramCount = 0;
	std::array<SEffectParam, kMaxEffectParams> params{};
	uint32_t owner = 0; // the voice or buss key that made it
	int32_t releaseDelay = kDefaultEffectReleaseDelayMs;

	// The stored value of a parameter index, or null.
	SEffectParam* Find(int32_t index);
	const SEffectParam* Find(int32_t index) const;
	// Sets or adds a parameter; false when all 13 places are taken by others.
	bool Set(int32_t index, float value);
};

struct CSoundEffect
{
	uint32_t id = 0;
	CEffectDesc desc;
	std::shared_ptr<Mix::IAudioDsp> dsp; // shared with the mixer while a chain of its holds it
	CSoundEffect* next = nullptr;        // the next record of its chain
	// Where the unit runs (at most one of them), so its release can take it out.
	Mix::ChannelHandle channel = 0;
	Mix::GroupHandle group = 0;
	bool inUse = false;
};

// Reads an effect description from a structure: false when its "effect" name is no table type; otherwise the type,
// every parameter of that type whose name is a key (as a float), "name" (default "none") and the release delay
// (key 0xB34CE63E, default 10 ms).
bool ParseEffect(CEffectDesc& out, const Script::CStruct& params);

class CEffectSystem
{
public:
	CEffectSystem(Mix::CAudioMixer& system, int capacity);
	CEffectSystem(const CEffectSystem&) = delete;
	CEffectSystem& operator=(const CEffectSystem&) = delete;

	// A record made from the description; null (with a message) when the pool is empty.
	CSoundEffect* CreateEffect(const CEffectDesc& desc, uint32_t owner);
	// The chain of "effect", "effect2", "effect3" ... up to the first that is missing or does not parse.
	CSoundEffect* ParseEffectChain(const Script::CStruct& params, uint32_t owner);
	// Appends a "Lowpass" effect named kLowpassEffectName with its cutoff (parameter 0) to the chain and makes it
	// the voice's `lowpass`. The chain's head; unchanged (and no `lowpass`) when the pool is empty.
	CSoundEffect* AddLowpassEffect(CSoundEffect* chain, uint32_t owner, CVoice& voice, float cutoff);
	// Makes the DSP unit of each record of the chain that has none and sets its stored parameters.
	void CreateEffectDSPs(CSoundEffect* chain);
	// Adds each record's unit that runs nowhere yet to the channel, in chain order.
	void AddEffectsToChannel(Mix::ChannelHandle channel, CSoundEffect* chain);
	// Sets a parameter on the record's unit (when it has one); false for an index the unit does not have.
	bool SetEffectParameter(CSoundEffect& effect, int32_t index, float value);
	// Schedules every record of the chain for release and takes it out of the effect table.
	void ReleaseEffectChain(CSoundEffect* chain, uint32_t now);
	// Moves the parameters of every live effect named as the description is towards its values over `seconds`.
	void RampEffects(const CEffectDesc& desc, float seconds, uint32_t now);
	// The ramp steps, then the releases whose time has come.
	void Update(uint32_t now);

	CSoundEffect* Find(uint32_t id);
	int GetCapacity() const { return static_cast<int>(m_records.size()); }
	int GetFreeCount() const { return static_cast<int>(m_free.size()); }
	int GetPendingReleaseCount() const { return static_cast<int>(m_pending.size()); }
	int GetRampCount() const { return static_cast<int>(m_ramps.size()); }

private:
	struct SRamp
	{
		CEffectDesc targets;
		uint32_t startTime = 0;
		uint32_t endTime = 0;
	};
	struct SPendingRelease
	{
		uint32_t time = 0;
		CSoundEffect* effect = nullptr;
	};

	uint32_t NextId();
	void StepRamp(SRamp& ramp, uint32_t now);
	void Free(CSoundEffect& effect);

	Mix::CAudioMixer& m_system;
	std::vector<CSoundEffect> m_records;
	std::vector<CSoundEffect*> m_free;
	std::unordered_map<uint32_t, CSoundEffect*> m_table;
	std::vector<SRamp> m_ramps;
	std::vector<SPendingRelease> m_pending;
	uint32_t m_lastId = 0;
};

} // namespace Sfx
