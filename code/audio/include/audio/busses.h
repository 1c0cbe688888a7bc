// Sound busses: the tree that groups voices for mixing (Sfx::CBussSystem, owned by the sound system).
//
// Scripts build the tree (CreateBussSystem); every voice plays on one buss ("default" when it names none or an
// unknown one; with no "default" buss it plays on none). A buss has its own volume and pitch factors (at most 4 and
// 16), fades them over time while voices play on it or below it, keeps an undo stack of 8 fade targets, limits how
// many voices its subtree plays and decides by its steal mode which voice gives way, and may carry a chain of DSP
// effects: it then owns a mixer group under the group of its nearest owning ancestor (or the master group), into
// which the channels of its subtree are routed. The buss "music_frontend" owns a group from its creation.
//
// Operations on an unknown name do nothing and answer false or 0. Locked busses ignore volume, pitch, push and pop.
// The pool holds "max_sound_busses" records; a buss that does not fit, repeats a name or would stand deeper than
// kMaxBussDepth levels is refused with a message. Busses live until the sound system's next start.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/crc.h"
#include "mixer/audio.h"

namespace Sfx
{

using Crc::literals::operator""_crc;

class CSoundSystem;
struct CSoundEffect;
struct CSoundParams;
struct CVoice;

inline constexpr int kBussStackDepth = 8;
inline constexpr int kMaxBussDepth = 6;
inline constexpr uint32_t kMusicFrontendBuss = "music_frontend"_crc;
inline constexpr uint32_t kBussStealModeKey = "instance_rule"_crc;

namespace BussStealMode
{
inline constexpr int32_t kOldest = 0;
inline constexpr int32_t kFurthest = 1;
inline constexpr int32_t kIgnore = 2;
} // namespace BussStealMode

struct CBussParams
{
	int32_t maxInstances = 512;
	int32_t priority = 50; // the priority of voices that ask for -1
	int32_t stealMode = BussStealMode::kIgnore;
	float volume = 1.0f;
	float pitch = 1.0f;
	int32_t ownsGroup = 0;
	CSoundEffect* effects = nullptr; // linked through the records' `next`
};

struct CBuss
{
	uint32_t name = 0;
	CBussParams params;
	// The settings it was made with (`params` follow later changes): a request to make it again is compared to them.
	CBussParams madeWith;
	CVoice* voices = nullptr; // linked through the voices' `bussNext`
	Mix::GroupHandle group = 0;
	CBuss* parent = nullptr;
	CBuss* nextSibling = nullptr;
	CBuss* firstChild = nullptr;
	bool leaf = true;

	uint32_t volumeFadeStart = 0;
	uint32_t pitchFadeStart = 0;
	uint32_t volumeFadeEnd = 0;
	uint32_t pitchFadeEnd = 0;
	uint32_t volumeFadeTime = 0;
	uint32_t pitchFadeTime = 0;
	float volumeTarget = 1.0f;
	float pitchTarget = 1.0f;
	float volumeFrom = 1.0f;
	float pitchFrom = 1.0f;
	float ownVolume = 1.0f;
	float effectiveVolume = 1.0f;
	float ownPitch = 1.0f;
	float effectivePitch = 1.0f;

	int depth = 0; // entries on the undo stack
	std::array<uint32_t, kBussStackDepth> stackVolumeTime{};
	std::array<float, kBussStackDepth> stackVolume{};
	std::array<uint32_t, kBussStackDepth> stackPitchTime{};
	std::array<float, kBussStackDepth> stackPitch{};

	bool locked = false;
	int subtreeVoices = 0;
	uint32_t lastUpdate = 0; // the time of the last fade step that ran for this buss
	uint32_t stepPass = 0;   // and the number of that frame's fade step
	bool changed = false;    // its effective volume or pitch changed in that step
	bool inUse = false;
};

class CBussSystem
{
public:
	CBussSystem(CSoundSystem& sound, int capacity);
	CBussSystem(const CBussSystem&) = delete;
	CBussSystem& operator=(const CBussSystem&) = delete;

	// Takes a record for `name` under the buss `parent` (0: at the top level), appended after its siblings. A name
	// that is a buss already gives that buss when it was made under that parent with those settings (whatever
	// changed them since), silently, and null with a warning otherwise.
	CBuss* CreateBuss(uint32_t parent, uint32_t name, const CBussParams& params);
	CBuss* FindBuss(uint32_t name);
	// The first top-level buss (where a walk of the whole tree starts).
	CBuss* GetFirstBuss() const { return m_firstRoot; }
	// The next buss of a depth-first walk after `buss` (its first child, else its next sibling, else the next
	// sibling of its nearest ancestor that has one), never leaving the subtree of `stop`; null at the end.
	static CBuss* FindBussChild(const CBuss* buss, const CBuss* stop);
	int GetCount() const { return m_count; }

	bool LockBuss(uint32_t name, bool locked);
	bool SetBussVolume(uint32_t name, float volume, float seconds);
	bool SetBussPitch(uint32_t name, float pitch, float seconds);
	float GetBussVolume(uint32_t name);
	float GetBussEffectiveVolume(uint32_t name);
	float GetBussPitch(uint32_t name);
	float GetBussEffectivePitch(uint32_t name);
	// On every buss, depth first: save (push) or restore (pop) the fade targets; `ms` replaces the fade times.
	void PushBussParams(const int32_t* ms);
	void PopBussParams(const int32_t* ms);
	bool StopSoundsByBuss(uint32_t name);
	bool PauseSoundsByBuss(uint32_t name, bool pause);

	// Gives the buss a group when it has none and adds the chain's effects to it (so they run in chain order).
	bool CreateBussEffects(CBuss& buss, CSoundEffect* chain);
	// Takes one effect off the buss and releases it; the buss's last effect takes its group too (never the group
	// of "music_frontend").
	bool DestroyBussEffect(CBuss& buss, CSoundEffect* effect);

	// ---- For the voices
	// The buss a play with this buss name goes to: the named one, else "default", else none.
	CBuss* BussForPlay(uint32_t name);
	// The buss voice limit, from the buss up: false when the play must fail (a victim, if any, is stopped).
	bool MakeRoom(CBuss& buss, const CSoundParams& params);
	void AddVoice(CBuss& buss, CVoice& voice);
	void RemoveVoice(CVoice& voice);
	// The group a channel of this buss plays in: the nearest owning buss's, from the buss up, else the master.
	Mix::GroupHandle GroupFor(const CBuss* buss) const;
	// The fade step of the frame update.
	void UpdateFades(uint32_t now);

private:
	void SetLevel(CBuss& buss, float value, float seconds, bool pitch);
	void Propagate(CBuss& buss);
	void ReapplyVoices(CBuss& buss);
	static int Depth(const CBuss& buss);
	void Push(CBuss& buss, const int32_t* ms);
	void Pop(CBuss& buss, const int32_t* ms, uint32_t now);
	// Hangs each owning buss's group below `from` (inclusive) under its nearest owning ancestor's, and routes the
	// subtree's channels to their nearest owning group.
	void Reroute(CBuss& from);
	bool ForSubtreeVoices(CBuss& buss, bool (*action)(CSoundSystem&, CVoice&, bool), bool argument);

	CSoundSystem& m_sound;
	std::vector<CBuss> m_records;
	int m_count = 0;
	std::unordered_map<uint32_t, CBuss*> m_table;
	CBuss* m_firstRoot = nullptr;
	uint32_t m_pass = 0;
};

} // namespace Sfx
