// The buss tree: creation, walks, volume and pitch with their fades, the undo stack, voice limits, and the mixer
// groups of busses that carry effects.
#include "audio/busses.h"

#include <algorithm>
#include <cmath>

#include "audio/sfx.h"
#include "audio/sound_effects.h"
#include "core/crc.h"
#include "core/log.h"

namespace Sfx
{

using namespace Crc::literals;

namespace
{

// Keeps a tree of busses in an array of records sized at construction, with a table from name hash
// to record. Each buss has its own volume and pitch, and an effective pair that is its own
// multiplied by its parent's effective pair. Voices hang on busses in linked lists and carry a
// copy of that effective pair. A level set without a fade is pushed down the subtree at once; a
// timed one is only recorded, and UpdateFades steps it later, starting from the active voices. A
// buss without a mixer group of its own plays through its nearest ancestor's.
const uint32_t kDefaultBuss = "default"_crc;

// Longer fades are taken as a day: far beyond any use, and inside the clock's wrap-safe half range.
constexpr float kMaxFadeMs = 86400000.0f;

// Compares clock values across the wrap, as long as they are less than half the range apart. With
// a = 0xFFFFFFF0 and b = 0x10 the difference is 0xFFFFFFE0, or -32 signed, so a is before b
// although it is the larger number.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// One step of a fade of `own` towards `target` (Part of the frame's fade step).
float FadeStep(float own, float target, float from, uint32_t start, uint32_t end, uint32_t time, uint32_t now)
{
	// A settled level leaves here, so an old end time is not looked at again once the clock has
	// moved far past it.
	if (target == own)
		return own;
	// This also guards the division below against a time of zero, and lands exactly on the target
	// instead of near it.
	if (time == 0 || !Before(now, end))
		return target;
	// The value is worked out from the start of the fade, not from the last step, so frame length
	// does not matter. From 1.0 to 0.0 with start 1000 and time 500, now 1250 gives 1.0 + 250 *
	// -1.0 / 500 = 0.5.
	return from + static_cast<float>(now - start) * (target - from) / static_cast<float>(time);
}

// The settings a buss is made with (its effects and mixer group come later, and are not asked for).
bool SameBussSettings(const CBussParams& a, const CBussParams& b)
{
	// Floats are compared exactly. That works because madeWith holds the values as they were asked
	// for, before clamping, so a repeated request with an out-of-range volume still matches.
	return a.maxInstances == b.maxInstances && a.priority == b.priority && a.stealMode == b.stealMode &&
	       a.volume == b.volume && a.pitch == b.pitch;
}

} // namespace

// The records are sized here once. The table, the tree links and the voices all hold plain
// pointers into them, so the storage must not be resized afterwards. A negative capacity counts as
// zero.
CBussSystem::CBussSystem(CSoundSystem& sound, int capacity)
    : m_sound(sound), m_records(static_cast<size_t>(std::max(capacity, 0)))
{
	m_table.reserve(m_records.size());
}

// Counts the buss itself, so a root has depth 1.
int CBussSystem::Depth(const CBuss& buss)
{
	int levels = 1;
	for (const CBuss* b = buss.parent; b != nullptr; b = b->parent)
		++levels;
	return levels;
}

// Returns the existing buss for an identical repeat, and nullptr when the request is refused. The
// checks all come before a record is taken, so a refusal changes nothing.
CBuss* CBussSystem::CreateBuss(uint32_t parentName, uint32_t name, const CBussParams& params)
{
	CBuss* parent = nullptr;
	// A parent name of 0 asks for a root. A parent that is named but not found is refused, not
	// turned into a root.
	if (parentName != 0 && (parent = FindBuss(parentName)) == nullptr)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "buss %08X: its parent %08X is not a buss", name,
		          parentName);
		return nullptr;
	}
	if (CBuss* made = FindBuss(name); made != nullptr)
	{
		// The same buss asked for again (a script that sets up its busses each time it runs) is there already: no
		// line for it. A different parent or different settings are kept as they were and said.
		if (made->parent == parent && SameBussSettings(made->madeWith, params))
			return made;
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "buss %08X is made already", name);
		return nullptr;
	}
	if (m_count >= static_cast<int>(m_records.size()))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "buss %08X: all %d busses are taken", name,
		          static_cast<int>(m_records.size()));
		return nullptr;
	}
	// UpdateFades collects a path to the root in an array of kMaxBussDepth entries. This limit is
	// what makes a whole path fit there.
	if (parent != nullptr && Depth(*parent) >= kMaxBussDepth)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "buss %08X: a buss tree is at most %d levels deep",
		          name, kMaxBussDepth);
		return nullptr;
	}
	CBuss& buss = m_records[static_cast<size_t>(m_count++)];
	buss = CBuss{};
	buss.inUse = true;
	buss.name = name;
	buss.params = params;
	buss.madeWith = params;
	// The effects pointer and the group flag of the caller's params are not taken over;
	// CreateBussEffects sets up both.
	buss.madeWith.effects = nullptr;
	buss.params.effects = nullptr;
	buss.params.ownsGroup = 0;
	// Own level, target and start are made equal, so FadeStep sees a settled buss and starts no
	// fade.
	buss.ownVolume = buss.volumeTarget = buss.volumeFrom = std::clamp(params.volume, 0.0f, kMaxVolume);
	buss.ownPitch = buss.pitchTarget = buss.pitchFrom = std::clamp(params.pitch, 0.0f, kMaxPitch);
	buss.parent = parent;
	buss.effectiveVolume = buss.ownVolume * (parent != nullptr ? parent->effectiveVolume : 1.0f);
	buss.effectivePitch = buss.ownPitch * (parent != nullptr ? parent->effectivePitch : 1.0f);
	m_table[name] = &buss;

	// Walks a pointer to the link itself, so an empty list needs no case of its own. Appending at
	// the end keeps siblings in creation order for the tree walks.
	CBuss** link = parent != nullptr ? &parent->firstChild : &m_firstRoot;
	while (*link != nullptr)
		link = &(*link)->nextSibling;
	*link = &buss;
	if (parent != nullptr)
		parent->leaf = false;

	// This buss gets its mixer group at creation, without waiting for effects, and
	// DestroyBussEffect leaves it that group when the last effect goes.
	if (name == kMusicFrontendBuss)
	{
		Mix::CAudioMixer& system = m_sound.GetAudioSystem();
		if (system.CreateGroup(GroupFor(parent), buss.group) == Mix::AudioResult::Ok)
			buss.params.ownsGroup = 1;
	}
	return &buss;
}

CBuss* CBussSystem::FindBuss(uint32_t name)
{
	const auto found = m_table.find(name);
	return found != m_table.end() ? found->second : nullptr;
}

// Gives the next buss of a depth-first walk, parents before children, with no stack. If A has
// children B and C, and B has child D, the order is A, B, D, C: from D the search climbs to B and
// takes its sibling C.
CBuss* CBussSystem::FindBussChild(const CBuss* buss, const CBuss* stop)
{
	if (buss == nullptr)
		return nullptr;
	if (buss->firstChild != nullptr)
		return buss->firstChild;
	// The climb ends at stop before looking at its sibling, which keeps a subtree walk inside the
	// subtree. With a null stop, the sibling links of the roots carry the walk through the whole
	// forest.
	for (const CBuss* b = buss; b != nullptr && b != stop; b = b->parent)
	{
		if (b->nextSibling != nullptr)
			return b->nextSibling;
	}
	return nullptr;
}

// A locked buss ignores SetLevel, Push and Pop. A fade already under way still runs, and changes
// of its parents still reach it.
bool CBussSystem::LockBuss(uint32_t name, bool locked)
{
	CBuss* buss = FindBuss(name);
	if (buss == nullptr)
		return false;
	buss->locked = locked;
	return true;
}

void CBussSystem::ReapplyVoices(CBuss& buss)
{
	for (CVoice* voice = buss.voices; voice != nullptr; voice = voice->bussNext)
	{
		voice->bussVolume = buss.effectiveVolume;
		voice->bussPitch = buss.effectivePitch;
		m_sound.ApplyVolumeAndPitch(*voice);
	}
}

// Recomputes the effective levels from this buss down and hands them to the voices. The walk must
// visit parents first, because each product reads the parent's new effective value.
void CBussSystem::Propagate(CBuss& buss)
{
	for (CBuss* b = &buss; b != nullptr; b = FindBussChild(b, &buss))
	{
		b->effectiveVolume = b->ownVolume * (b->parent != nullptr ? b->parent->effectiveVolume : 1.0f);
		b->effectivePitch = b->ownPitch * (b->parent != nullptr ? b->parent->effectivePitch : 1.0f);
		ReapplyVoices(*b);
	}
}

void CBussSystem::SetLevel(CBuss& buss, float value, float seconds, bool pitch)
{
	// NaN has to be caught here, since std::clamp would let it through and it would spread to the
	// whole subtree.
	if (buss.locked || std::isnan(value))
		return;
	value = std::clamp(value, 0.0f, pitch ? kMaxPitch : kMaxVolume);
	const uint32_t now = m_sound.NowMs();
	// Seconds become whole milliseconds: 0.5 gives 500. Zero, negative and NaN durations all fail
	// the comparison and mean an immediate change.
	const uint32_t time = seconds > 0.0f ? static_cast<uint32_t>(std::min(seconds * 1000.0f, kMaxFadeMs)) : 0u;
	// The new fade starts at the present level, so one that interrupts another carries on without
	// a jump.
	float& own = pitch ? buss.ownPitch : buss.ownVolume;
	(pitch ? buss.pitchTarget : buss.volumeTarget) = value;
	(pitch ? buss.pitchFadeTime : buss.volumeFadeTime) = time;
	(pitch ? buss.pitchFrom : buss.volumeFrom) = own;
	// Only the times are recorded here; the audible level stays as it is until UpdateFades steps
	// it. The end may wrap, which Before allows for.
	if (time != 0)
	{
		(pitch ? buss.pitchFadeStart : buss.volumeFadeStart) = now;
		(pitch ? buss.pitchFadeEnd : buss.volumeFadeEnd) = now + time;
		return;
	}
	// An immediate change is propagated now, because UpdateFades reaches only busses with an
	// active voice at or below them.
	own = value;
	Propagate(buss);
}

// True means that the buss exists; a locked buss or a NaN volume also returns true and leaves the
// level alone.
bool CBussSystem::SetBussVolume(uint32_t name, float volume, float seconds)
{
	CBuss* buss = FindBuss(name);
	if (buss == nullptr)
		return false;
	SetLevel(*buss, volume, seconds, false);
	return true;
}

bool CBussSystem::SetBussPitch(uint32_t name, float pitch, float seconds)
{
	CBuss* buss = FindBuss(name);
	if (buss == nullptr)
		return false;
	SetLevel(*buss, pitch, seconds, true);
	return true;
}

// Gives the buss's own level as last stepped, not the target of a running fade. An unknown name
// gives 0, the same as a silent buss.
float CBussSystem::GetBussVolume(uint32_t name)
{
	const CBuss* buss = FindBuss(name);
	return buss != nullptr ? buss->ownVolume : 0.0f;
}

float CBussSystem::GetBussEffectiveVolume(uint32_t name)
{
	const CBuss* buss = FindBuss(name);
	return buss != nullptr ? buss->effectiveVolume : 0.0f;
}

float CBussSystem::GetBussPitch(uint32_t name)
{
	const CBuss* buss = FindBuss(name);
	return buss != nullptr ? buss->ownPitch : 0.0f;
}

float CBussSystem::GetBussEffectivePitch(uint32_t name)
{
	const CBuss* buss = FindBuss(name);
	return buss != nullptr ? buss->effectivePitch : 0.0f;
}

// Saves the targets, not the present levels, so a push in the middle of a fade remembers where it
// was heading. Given milliseconds are stored as the fade times a later pop restores. A full stack
// ignores the push.
void CBussSystem::Push(CBuss& buss, const int32_t* ms)
{
	if (buss.locked || buss.depth >= kBussStackDepth)
		return;
	const auto level = static_cast<size_t>(buss.depth++);
	buss.stackPitch[level] = buss.pitchTarget;
	buss.stackVolume[level] = buss.volumeTarget;
	buss.stackPitchTime[level] = ms != nullptr ? static_cast<uint32_t>(std::max(*ms, 0)) : buss.pitchFadeTime;
	buss.stackVolumeTime[level] = ms != nullptr ? static_cast<uint32_t>(std::max(*ms, 0)) : buss.volumeFadeTime;
}

void CBussSystem::Pop(CBuss& buss, const int32_t* ms, uint32_t now)
{
	if (buss.locked || buss.depth <= 0)
		return;
	const auto level = static_cast<size_t>(--buss.depth);
	buss.pitchTarget = buss.stackPitch[level];
	buss.pitchFadeTime = buss.stackPitchTime[level];
	buss.volumeTarget = buss.stackVolume[level];
	buss.volumeFadeTime = buss.stackVolumeTime[level];
	// The way back starts from what is heard now, even if a fade was still running.
	buss.volumeFrom = buss.ownVolume;
	buss.pitchFrom = buss.ownPitch;
	buss.volumeFadeStart = buss.pitchFadeStart = now;
	// Given milliseconds time only this fade back; the restored fade times
	// stay, so a later push saves them.
	if (ms != nullptr)
	{
		const auto time = static_cast<uint32_t>(std::max(*ms, 0));
		buss.volumeFadeEnd = buss.pitchFadeEnd = now + time;
	}
	else
	{
		buss.volumeFadeEnd = now + buss.volumeFadeTime;
		buss.pitchFadeEnd = now + buss.pitchFadeTime;
	}
}

void CBussSystem::PushBussParams(const int32_t* ms)
{
	for (CBuss* b = m_firstRoot; b != nullptr; b = FindBussChild(b, nullptr))
		Push(*b, ms);
}

void CBussSystem::PopBussParams(const int32_t* ms)
{
	// The clock is read once, so the fades of all busses start at the same moment.
	const uint32_t now = m_sound.NowMs();
	for (CBuss* b = m_firstRoot; b != nullptr; b = FindBussChild(b, nullptr))
		Pop(*b, ms, now);
}

// Stops the voices of the buss and everything below it. The loop reads bussNext after StopVoice,
// so StopVoice must leave the voice in its list: RemoveVoice clears that link and would end the
// walk early.
bool CBussSystem::StopSoundsByBuss(uint32_t name)
{
	CBuss* buss = FindBuss(name);
	if (buss == nullptr)
		return false;
	for (CBuss* b = buss; b != nullptr; b = FindBussChild(b, buss))
		for (CVoice* voice = b->voices; voice != nullptr; voice = voice->bussNext)
			m_sound.StopVoice(*voice);
	return true;
}

bool CBussSystem::PauseSoundsByBuss(uint32_t name, bool pause)
{
	CBuss* buss = FindBuss(name);
	if (buss == nullptr)
		return false;
	for (CBuss* b = buss; b != nullptr; b = FindBussChild(b, buss))
		for (CVoice* voice = b->voices; voice != nullptr; voice = voice->bussNext)
			m_sound.PauseSound(voice->handle, pause);
	return true;
}

// Looks for the nearest group from the buss itself upwards, and falls back to the mixer's master
// group.
Mix::GroupHandle CBussSystem::GroupFor(const CBuss* buss) const
{
	for (const CBuss* b = buss; b != nullptr; b = b->parent)
	{
		if (b->params.ownsGroup != 0 && b->group != 0)
			return b->group;
	}
	return m_sound.GetAudioSystem().GetMasterGroup();
}

// Must run whenever a buss gains or loses its group, after its flag and handle are updated, since
// GroupFor reads both.
void CBussSystem::Reroute(CBuss& from)
{
	Mix::CAudioMixer& system = m_sound.GetAudioSystem();
	for (CBuss* b = &from; b != nullptr; b = FindBussChild(b, &from))
	{
		// Groups further down are hung under their new nearest group. The starting buss is left
		// out: its group was either just created under the right parent or just released.
		if (b != &from && b->params.ownsGroup != 0 && b->group != 0)
			system.SetGroupParent(b->group, GroupFor(b->parent));
		const Mix::GroupHandle group = GroupFor(b);
		for (CVoice* voice = b->voices; voice != nullptr; voice = voice->bussNext)
		{
			if (voice->channel != 0)
				system.SetChannelGroup(voice->channel, group);
		}
	}
}

// Takes over the chain: when no group can be made, the chain is released here, so the caller must
// not use it after that failure.
bool CBussSystem::CreateBussEffects(CBuss& buss, CSoundEffect* chain)
{
	if (chain == nullptr)
		return false;
	Mix::CAudioMixer& system = m_sound.GetAudioSystem();
	CEffectSystem& effects = m_sound.GetEffects();
	if (buss.params.ownsGroup == 0)
	{
		if (system.CreateGroup(GroupFor(buss.parent), buss.group) != Mix::AudioResult::Ok)
		{
			Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "buss %08X: no mixer group for its effects",
			          buss.name);
			effects.ReleaseEffectChain(chain, m_sound.NowMs());
			return false;
		}
		// Set before Reroute, so that GroupFor already finds the new group for the voices below.
		buss.params.ownsGroup = 1;
		Reroute(buss);
	}
	// The new chain goes in front of the buss's effects, in its own order; the group runs them in list order.
	// The chain is rebuilt under the mixer's lock, so no block is mixed with half of it.
	system.LockDsp();
	// The old effects are taken off the group and added again after the new ones, so the group's
	// order follows the list. A chain N1, N2 put before O1 gives N1, N2, O1.
	for (CSoundEffect* e = buss.params.effects; e != nullptr; e = e->next)
		if (e->dsp != nullptr)
			system.RemoveGroupEffect(buss.group, e->dsp.get());
	CSoundEffect* last = chain;
	while (last->next != nullptr)
		last = last->next;
	last->next = buss.params.effects;
	buss.params.effects = chain;
	effects.CreateEffectDSPs(chain);
	for (CSoundEffect* e = buss.params.effects; e != nullptr; e = e->next)
	{
		if (e->dsp != nullptr && system.AddGroupEffect(buss.group, e->dsp) == Mix::AudioResult::Ok)
			e->group = buss.group;
	}
	system.UnlockDsp();
	return true;
}

// An effect that is not in this buss's list is left untouched and gives false.
bool CBussSystem::DestroyBussEffect(CBuss& buss, CSoundEffect* effect)
{
	CSoundEffect** link = &buss.params.effects;
	while (*link != nullptr && *link != effect)
		link = &(*link)->next;
	if (*link == nullptr)
		return false;
	*link = effect->next;
	// Cutting the link limits the release to this one effect; otherwise the rest of the list would
	// go with it.
	effect->next = nullptr;
	m_sound.GetEffects().ReleaseEffectChain(effect, m_sound.NowMs());
	if (buss.params.effects == nullptr && buss.params.ownsGroup != 0 && buss.name != kMusicFrontendBuss)
	{
		m_sound.GetAudioSystem().ReleaseGroup(buss.group);
		// With handle and flag cleared, Reroute sends the voices to the nearest ancestor's group.
		buss.group = 0;
		buss.params.ownsGroup = 0;
		Reroute(buss);
	}
	return true;
}

// Unknown and zero names fall back to the default buss; the result is still nullptr if that one
// was never created.
CBuss* CBussSystem::BussForPlay(uint32_t name)
{
	CBuss* buss = name != 0 ? FindBuss(name) : nullptr;
	return buss != nullptr ? buss : FindBuss(kDefaultBuss);
}

// Checks the limits from the buss up to its root, and acts on the first full one. False means that
// the new sound should not play.
bool CBussSystem::MakeRoom(CBuss& buss, const CSoundParams& params)
{
	for (CBuss* full = &buss; full != nullptr; full = full->parent)
	{
		if (full->subtreeVoices < full->params.maxInstances)
			continue;
		switch (full->params.stealMode)
		{
		case BussStealMode::kOldest:
		{
			// Searches the whole subtree of the full buss, because its count covers that subtree.
			// Start frames are compared with Before, so the order holds across a wrap.
			CVoice* oldest = nullptr;
			for (CBuss* b = full; b != nullptr; b = FindBussChild(b, full))
				for (CVoice* voice = b->voices; voice != nullptr; voice = voice->bussNext)
				{
					if ((voice->flags & VoiceState::kStopped) == 0 &&
					    (oldest == nullptr || Before(voice->startFrame, oldest->startFrame)))
						oldest = voice;
				}
			if (oldest != nullptr)
				m_sound.StopVoice(*oldest);
			return true;
		}
		case BussStealMode::kFurthest:
		{
			// The voice farthest from the new sound's listener gives way, but only when it is farther than the
			// new sound itself; otherwise the new sound is the one not heard.
			const float own = (params.sourcePosition - params.listenerPosition).Length();
			CVoice* farthest = nullptr;
			// Starting from the new sound's own distance sets the bar. With the new sound at 10
			// and voices at 8, 25 and 40, the one at 40 stops; with voices at 8 and 10 none is
			// farther, and the new sound is refused.
			float farthestDistance = own;
			for (CBuss* b = full; b != nullptr; b = FindBussChild(b, full))
				for (CVoice* voice = b->voices; voice != nullptr; voice = voice->bussNext)
				{
					if ((voice->flags & VoiceState::kStopped) != 0)
						continue;
					const float distance = (voice->params.sourcePosition - params.listenerPosition).Length();
					if (distance > farthestDistance)
					{
						farthest = voice;
						farthestDistance = distance;
					}
				}
			if (farthest == nullptr)
				return false;
			m_sound.StopVoice(*farthest);
			return true;
		}
		default:
			return false;
		}
	}
	return true;
}

// Raises the count on the whole path to the root, which is what MakeRoom compares with the limits.
// The voice must not be on a buss already, or its old list would be broken by the new link.
void CBussSystem::AddVoice(CBuss& buss, CVoice& voice)
{
	voice.buss = &buss;
	voice.bussNext = buss.voices;
	buss.voices = &voice;
	for (CBuss* b = &buss; b != nullptr; b = b->parent)
		++b->subtreeVoices;
}

// A second call for the same voice does nothing, and the counts drop only when the voice was
// really found in the list.
void CBussSystem::RemoveVoice(CVoice& voice)
{
	CBuss* buss = voice.buss;
	if (buss == nullptr)
		return;
	CVoice** link = &buss->voices;
	while (*link != nullptr && *link != &voice)
		link = &(*link)->bussNext;
	if (*link != nullptr)
	{
		*link = voice.bussNext;
		for (CBuss* b = buss; b != nullptr; b = b->parent)
			--b->subtreeVoices;
	}
	voice.bussNext = nullptr;
	voice.buss = nullptr;
}

// Steps only the busses above active voices. One without voices keeps its old level, and catches
// up from the clock when it is next stepped.
void CBussSystem::UpdateFades(uint32_t now)
{
	++m_pass;
	for (CVoice* voice : m_sound.m_activeVoices)
	{
		if (voice->buss == nullptr)
			continue;
		// The chain from the voice's buss up, without the busses already stepped in this pass.
		CBuss* chain[kMaxBussDepth];
		int length = 0;
		// Meeting a buss already stepped ends the climb, since its ancestors were stepped in the
		// same pass.
		for (CBuss* b = voice->buss; b != nullptr && b->stepPass != m_pass && length < kMaxBussDepth; b = b->parent)
			chain[length++] = b;
		// Runs from the topmost buss down, so each product uses a parent level that is already
		// current.
		for (int i = length; i-- > 0;)
		{
			CBuss& b = *chain[i];
			b.ownVolume = FadeStep(b.ownVolume, b.volumeTarget, b.volumeFrom, b.volumeFadeStart, b.volumeFadeEnd,
			                       b.volumeFadeTime, now);
			b.ownPitch = FadeStep(b.ownPitch, b.pitchTarget, b.pitchFrom, b.pitchFadeStart, b.pitchFadeEnd,
			                      b.pitchFadeTime, now);
			const float volume = b.ownVolume * (b.parent != nullptr ? b.parent->effectiveVolume : 1.0f);
			const float pitch = b.ownPitch * (b.parent != nullptr ? b.parent->effectivePitch : 1.0f);
			// Kept on the buss for the rest of the pass, so other voices on it also see the change
			// although it is not stepped again.
			b.changed = volume != b.effectiveVolume || pitch != b.effectivePitch;
			b.effectiveVolume = volume;
			b.effectivePitch = pitch;
			b.lastUpdate = now;
			b.stepPass = m_pass;
		}
		if (voice->buss->changed)
		{
			voice->bussVolume = voice->buss->effectiveVolume;
			voice->bussPitch = voice->buss->effectivePitch;
			m_sound.ApplyVolumeAndPitch(*voice);
		}
	}
}

} // namespace Sfx
