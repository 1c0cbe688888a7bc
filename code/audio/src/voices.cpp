// Voices: starting streams on voices, stealing, the per-frame voice update and the operations on one voice.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/busses.h"
#include "audio/sound_effects.h"
#include "audio/sound_panning.h"
#include "audio/stream_sets.h"
#include "core/log.h"
#include "core/timer.h"

namespace Sfx
{

// Runs the voices from the request to play up to their return to the free list. PlayWithParams
// turns an id into a sound entry, which gets its channel at once in PlayEntry, or into a stream,
// which UpdateVoices starts on a later frame when its sub-sound is ready. Stopping only releases
// the channel and the stream record; UpdateVoices then retires the voice, so m_activeVoices can be
// walked while voices are stopped. Callers hold numeric handles, looked up by FindVoice on each
// call, and a handle stops working once its voice is retired.
uint32_t CSystemSoundClock::GetTimeMs() { return static_cast<uint32_t>(Sys::GetTimeMs()); }

uint32_t CSystemSoundClock::GetPresentCount() { return static_cast<uint32_t>(Sys::GetPresentCount()); }

// A stopped voice is still found until it is retired, so operations on its handle can succeed
// although it has no channel.
CVoice* CSoundSystem::FindVoice(uint32_t handle)
{
	for (CVoice* voice : m_activeVoices)
		if (voice->handle == handle)
			return voice;
	return nullptr;
}

const CVoice* CSoundSystem::FindVoice(uint32_t handle) const
{
	for (const CVoice* voice : m_activeVoices)
		if (voice->handle == handle)
			return voice;
	return nullptr;
}

std::vector<uint32_t> CSoundSystem::GetHandlesOf(uint32_t id) const
{
	std::vector<uint32_t> handles;
	for (const CVoice* voice : m_activeVoices)
		if (voice->id == id)
			handles.push_back(voice->handle);
	return handles;
}

// May retire a voice and so change m_activeVoices; do not call it while walking that list. The
// returned voice is not yet active, and a caller that gives up must put it back on the free list.
CVoice* CSoundSystem::TakeOrStealVoice(int priority)
{
	if (CVoice* voice = TakeVoice())
		return voice;
	// Lowest priority first; among equals the earliest started, but an earlier voice replaces the candidate only
	// when it has played for more than kVoiceStealFrames presented frames.
	// The pool is searched from its first voice: the free list hands out the last voice first, so the first
	// found is not always the oldest.
	const uint32_t now = m_clock->GetPresentCount();
	CVoice* candidate = nullptr;
	for (int i = 0; i < m_voiceCount; ++i)
	{
		CVoice* voice = &m_voices[i];
		// Stopped voices are passed over; they already wait for UpdateVoices to retire them.
		if ((voice->flags & (VoiceState::kPlaying | VoiceState::kStopped)) != VoiceState::kPlaying)
			continue;
		if (candidate == nullptr || voice->params.priority < candidate->params.priority)
			candidate = voice;
		else if (voice->params.priority == candidate->params.priority && voice->startFrame < candidate->startFrame &&
		         now - voice->startFrame > kVoiceStealFrames)
			candidate = voice;
	}
	// An equal priority is enough to steal: a request of 50 takes a voice of 50 but not one of 51.
	if (candidate == nullptr || priority < candidate->params.priority)
		return nullptr;
	// Retiring puts the voice at the head of the free list, so the TakeVoice that follows has one
	// to return.
	StopVoice(*candidate);
	RetireVoice(*candidate);
	return TakeVoice();
}

namespace
{

// A voice's fades start at rest: both ends at its own volume and pitch.
void SettleFades(CSoundParams& params)
{
	// Without a running fade StepFade copies the targets into the volume and pitch at every
	// update. Targets left at other values would replace the voice's own on the first one.
	params.targetVolume.Assign(params.volume);
	params.fadeFromVolume.Assign(params.volume);
	params.targetPitch = params.fadeFromPitch = params.pitch;
	params.fadeStart = 0;
	params.fadeEnd = 0;
}

} // namespace

// Returns the new voice's handle, or 0 when nothing is started. The caller's parameters are not
// changed; limits and inherited values go into a copy.
uint32_t CSoundSystem::PlayWithParams(uint32_t id, const CSoundParams& params)
{
	if (!m_started)
		return 0;
	// A chain of effects that came with the parameters passes to the voice, or goes when nothing is started.
	const auto fail = [this, &params]
	{
		m_effects->ReleaseEffectChain(params.effects, m_clock->GetTimeMs());
		return 0u;
	};
	CSoundParams resolved = params;
	resolved.lowpass = nullptr; // the play path makes the voice's own
	CBuss* buss = m_busses->BussForPlay(resolved.buss);
	// A priority of -1 means that none was given: the buss supplies it, or the default when there
	// is no buss. This has to come before MakeRoom and the stealing below, which compare
	// priorities.
	if (resolved.priority == -1)
		resolved.priority = buss != nullptr ? buss->params.priority : kDefaultBussPriority;
	resolved.volume.levels[0] = std::min(resolved.volume.levels[0], kMaxVolume);
	resolved.pitch = std::min(resolved.pitch, kMaxPitch);
	if ((resolved.flags & SoundFlags::kPositional) != 0)
		resolved.volume.SetType(2);
	SettleFades(resolved);
	// A one-shot positional sound out of its range is not started.
	if ((resolved.flags & SoundFlags::kPositional) != 0 && resolved.loopCount == 0 &&
	    !ComputePositionalLevels(nullptr, resolved, 0.0f))
		return 0;
	// A sound entry with the id plays before a stream of that name.
	if (CSoundEntry* soundEntry = FindPlayableEntry(id))
	{
		if (buss != nullptr && !m_busses->MakeRoom(*buss, resolved))
			return fail();
		const uint32_t handle = PlayEntry(*soundEntry, id, resolved, buss);
		return handle != 0 ? handle : fail();
	}
	// A known entry that may not play ends the search, so a stream with the same id does not stand
	// in for a disabled sound.
	if (FindEntry(id, nullptr) != nullptr)
		return fail(); // disabled, or not to be played
	CStreamSet* set = nullptr;
	CStreamIndexEntry* entry = FindStream(id, &set);
	if (entry == nullptr)
		return fail();
	// The record is settled before a voice is taken, so a refusal up to here has no voice to give
	// back. Even so, the search may already have stopped another stream to free its record.
	CStreamRecord* record = AcquireStreamRecord(*set, *entry, resolved);
	if (record == nullptr)
		return fail();
	if (buss != nullptr && !m_busses->MakeRoom(*buss, resolved))
		return fail();
	CVoice* voice = TakeOrStealVoice(resolved.priority);
	if (voice == nullptr)
		return fail();

	const uint32_t now = m_clock->GetTimeMs();
	*voice = CVoice{};
	voice->params = resolved;
	voice->id = id;
	voice->streamEntry = entry;
	voice->streamRecord = record;
	voice->loopsLeft = resolved.loopCount;
	voice->links[0] = id;
	voice->linkCount = 1;
	voice->startFrame = m_clock->GetPresentCount();
	voice->startTime = now;
	// Starts equal to startTime; PauseSound moves it forward by the length of each pause.
	voice->pausedStart = now;

	// Point the record at the stream; its sub-sound opens now and the frame update starts the channel.
	record->inUse = true;
	record->priority = resolved.priority;
	record->started = false;
	record->entry = entry;
	record->startFrame = voice->startFrame;
	// Must follow the assignment of record->entry, from which the sub-sound is chosen.
	if (!RequestSubSound(*record))
	{
		record->inUse = false;
		record->entry = nullptr;
		// The voice is not yet in the active list and has no handle, so it goes straight back to
		// the free list without RetireVoice.
		voice->nextFree = m_freeVoices;
		m_freeVoices = voice;
		return fail();
	}
	// The voice becomes visible only after the last step that can fail, so no handle is given out
	// for a voice that never started.
	voice->flags = VoiceState::kPlaying;
	voice->handle = ++m_handleCounter;
	m_activeVoices.push_back(voice);
	if (buss != nullptr)
	{
		voice->bussVolume = buss->effectiveVolume;
		voice->bussPitch = buss->effectivePitch;
		m_busses->AddVoice(*buss, *voice);
	}
	if (resolved.soundEvent != 0)
		m_events.LinkVoice(resolved.soundEvent, voice->handle);
	return voice->handle;
}

// Returns 0 with the effect chain untouched when no voice or channel is to be had; PlayWithParams
// releases the chain then.
uint32_t CSoundSystem::PlayEntry(CSoundEntry& entry, uint32_t id, const CSoundParams& params, CBuss* buss)
{
	CVoice* voice = TakeOrStealVoice(params.priority);
	if (voice == nullptr)
		return 0;
	const bool looping = (entry.flags & EntryFlags::kLooping) != 0;
	// A looping entry played with no loop count loops until it is stopped.
	const int32_t loops = looping && params.loopCount == 0 ? -1 : params.loopCount;
	Mix::ChannelHandle channel = 0;
	// The channel is created paused so that loop count, volume, speaker levels and effects are in
	// place before the first sample is heard.
	if (m_system.PlaySound(entry.sound, m_busses->GroupFor(buss), true, channel) != Mix::AudioResult::Ok)
	{
		voice->nextFree = m_freeVoices;
		m_freeVoices = voice;
		return 0;
	}
	const uint32_t now = m_clock->GetTimeMs();
	*voice = CVoice{};
	voice->params = params;
	voice->id = id;
	voice->entry = &entry;
	voice->channel = channel;
	voice->loopsLeft = loops;
	voice->links[0] = id;
	voice->linkCount = 1;
	voice->startFrame = m_clock->GetPresentCount();
	voice->startTime = now;
	voice->pausedStart = now;
	m_system.SetLoopCount(channel, loops);
	float frequency = 0.0f;
	// ApplyVolumeAndPitch multiplies this frequency by the pitch factors, so it has to be stored
	// before the call below.
	if (m_system.GetFrequency(channel, frequency) == Mix::AudioResult::Ok)
		entry.frequency = frequency;
	m_system.SetEndCallback(channel, &CSoundSystem::OnChannelEnd, this);
	if (buss != nullptr)
	{
		voice->bussVolume = buss->effectiveVolume;
		voice->bussPitch = buss->effectivePitch;
	}
	ApplyVolumeAndPitch(*voice);
	AttachVoiceEffects(*voice);
	voice->flags = VoiceState::kPlaying;
	if (params.startPaused != 0)
	{
		// The channel is still paused from its creation, so only the voice's own state has to be
		// set.
		voice->flags |= VoiceState::kPaused;
		voice->pauseTime = now;
	}
	else
		m_system.SetPaused(channel, false);
	voice->handle = ++m_handleCounter;
	m_activeVoices.push_back(voice);
	if (buss != nullptr)
		m_busses->AddVoice(*buss, *voice);
	if (params.soundEvent != 0)
		m_events.LinkVoice(params.soundEvent, voice->handle);
	return voice->handle;
}

// The hold keeps UpdateVoices from starting a stream, which makes this a preload that
// StartPreloadedStream later releases. PlayEntry does not look at hold, so a sound entry with this
// id starts at once.
uint32_t CSoundSystem::PlayWithDefaultParams(uint32_t id, int priority, uint32_t soundEvent)
{
	CSoundParams params;
	params.priority = priority;
	params.soundEvent = soundEvent;
	params.hold = true;
	return PlayWithParams(id, params);
}

// Sends the voice's whole volume, speaker and frequency state to its channel. Without a channel it
// does nothing; the values wait in the parameters and are applied when the channel starts.
void CSoundSystem::ApplyVolumeAndPitch(CVoice& voice)
{
	if (voice.channel == 0)
		return;
	const CSoundParams& params = voice.params;
	const bool positional = (params.flags & SoundFlags::kPositional) != 0;
	// The audio system does not report a stream's channel count: streams are taken as stereo.
	const int channels = voice.entry != nullptr ? voice.entry->channels : 2;
	const float largest = params.volume.MaxLevel();
	CVolume effective;
	if (positional)
	{
		// Positional voices are panned over the five speakers; a stereo sound keeps its own image, unattenuated.
		effective.type = 2;
		if (channels == 2)
			effective.levels[Level::kFrontLeft] = effective.levels[Level::kFrontRight] = largest;
		else
		{
			// NaN marks that no cutoff was computed, as any ordinary number could be a real
			// result. The filter is left alone in that case.
			float cutoff = std::numeric_limits<float>::quiet_NaN();
			ComputePositionalLevels(&effective, params, GetPanSpread(), &cutoff);
			if (params.lowpass != nullptr && !std::isnan(cutoff))
				m_effects->SetEffectParameter(*params.lowpass, 0, cutoff);
			if (largest != 1.0f)
				effective.ScaleByFactor(largest);
		}
	}
	else
	{
		effective.levels[0] = params.volume.levels[0];
		effective.levels[1] = params.volume.levels[1];
	}
	// The entry's volume factor and the buss volume scale every level alike: they are the channel's own volume.
	m_system.SetVolume(voice.channel, (voice.entry != nullptr ? voice.entry->volumeFactor : 1.0f) * voice.bussVolume);
	voice.dirty = false;

	// Rows go to the audio system's speakers: front left, front right, and on a surround output also back left,
	// back right, centre and low-frequency. Each row holds the gain of every input channel of the sound.
	const bool stereoOutput = m_speakerMode == Mix::SpeakerMode::Stereo;
	const CSpeakerTable table = MakeSpeakerTable(effective, params, channels, stereoOutput);
	struct SRoute
	{
		int level;
		int speaker;
	};
	// The two front speakers must stay first: on a stereo output the loop below stops at the first
	// other speaker.
	constexpr SRoute kRoutes[] = {{Level::kFrontLeft, 0}, {Level::kFrontRight, 1}, {Level::kRearLeft, 4},
	                              {Level::kRearRight, 5}, {Level::kCentre, 2},     {Level::kLowFrequency, 3}};
	const int inputs = std::clamp(channels, 1, Mix::kMaxSoundChannels);
	for (const SRoute& route : kRoutes)
	{
		if (stereoOutput && route.speaker > 1)
			break;
		float row[Mix::kMaxSoundChannels] = {};
		// The first two inputs take their gains from the table. Further inputs get the speaker's
		// positional level, or silence when the sound is not positional.
		for (int c = 0; c < inputs; ++c)
			row[c] = c < 2 ? table.gains[route.level][c] : (effective.type == 2 ? effective.levels[route.level] : 0.0f);
		m_system.SetSpeakerLevels(voice.channel, route.speaker,
		                          std::span<const float>(row, static_cast<size_t>(inputs)));
	}

	const float doppler = positional && params.doppler > 0.0f ? DopplerFactor(params) : 1.0f;
	// With a frequency of 44100, pitch 1.2, buss pitch 0.5 and the other factors at 1, the channel
	// runs at 26460. A frequency of 0 means it is not known, and the channel keeps its own.
	if (voice.entry != nullptr && voice.entry->frequency > 0.0f)
		m_system.SetFrequency(voice.channel, voice.entry->frequency * params.pitch * voice.entry->pitchFactor *
		                                         voice.bussPitch * doppler);
	if (voice.streamEntry != nullptr && voice.streamEntry->frequency != 0)
		m_system.SetFrequency(voice.channel, static_cast<float>(voice.streamEntry->frequency) * params.pitch *
		                                         voice.bussPitch * doppler);
}

// Runs for each active voice at every update, also without a fade, so changes that only touched
// the parameters reach the channel here.
void CSoundSystem::StepFade(CVoice& voice, uint32_t now)
{
	CSoundParams& params = voice.params;
	// The fade runs from the millisecond it was set: an update in that same millisecond is its first step, not
	// its end.
	if (params.fadeStart != 0 && now >= params.fadeStart && now < params.fadeEnd)
	{
		// The divisor cannot be 0, since the time lies between start and end. For a fade from 1000
		// to 3000, time 1500 gives t = 0.25, and a pitch going from 1.0 to 2.0 stands at 1.25.
		const float t =
		    static_cast<float>(now - params.fadeStart) / static_cast<float>(params.fadeEnd - params.fadeStart);
		params.volume.Interpolate(params.fadeFromVolume, params.targetVolume, t);
		params.pitch = (1.0f - t) * params.fadeFromPitch + t * params.targetPitch;
	}
	else
	{
		// Serves both the end of a fade and a voice at rest. Code that sets a volume or pitch
		// directly must therefore set its target too, or the next update undoes it.
		params.pitch = params.fadeFromPitch = params.targetPitch;
		params.fadeFromVolume.Assign(params.targetVolume);
		params.volume.Assign(params.targetVolume);
		params.fadeStart = 0;
		params.fadeEnd = 0;
	}
	ApplyVolumeAndPitch(voice);
}

// Needs a voice that still has its stream record. When nothing can be started yet the voice is
// left waiting, and UpdateVoices tries again unless it is held or paused.
void CSoundSystem::StartStreamChannel(CVoice& voice)
{
	CStreamRecord& record = *voice.streamRecord;
	if (!IsStreamRecordReady(record))
	{
		// With deferStart the hold is lifted, so UpdateVoices starts the stream as soon as it is
		// ready. Without it a held voice stays held.
		if (voice.params.deferStart != 0)
			voice.params.hold = false;
		return;
	}
	Mix::ChannelHandle channel = 0;
	if (m_system.PlaySound(record.subSound, m_busses->GroupFor(voice.buss), true, channel) != Mix::AudioResult::Ok)
		return;
	voice.channel = channel;
	// From now on the record counts as ready and is no longer checked for a failed opening.
	record.started = true;
	m_system.SetLoopCount(channel, voice.params.loopCount);
	m_system.SetEndCallback(channel, &CSoundSystem::OnChannelEnd, this);
	float frequency = 0.0f;
	// The channel's own frequency replaces the one from the index, for later plays of the entry as
	// well. It has to be set before ApplyVolumeAndPitch scales it.
	if (m_system.GetFrequency(channel, frequency) == Mix::AudioResult::Ok && voice.streamEntry != nullptr)
		voice.streamEntry->frequency = static_cast<uint32_t>(frequency);
	ApplyVolumeAndPitch(voice);
	AttachVoiceEffects(voice);
	if (voice.params.startPaused != 0)
	{
		voice.flags |= VoiceState::kPaused;
		voice.pauseTime = m_clock->GetTimeMs();
	}
	else
		m_system.SetPaused(channel, false);
}

// Can run more than once for a voice: a lowpass that already exists is kept, so no second one is
// added.
void CSoundSystem::AttachVoiceEffects(CVoice& voice)
{
	CSoundParams& params = voice.params;
	if ((params.coneFlags & ConeFlags::kLowpass) != 0 && params.lowpass == nullptr)
	{
		// From the next update on the cutoff follows the cone; a voice that is not positional keeps it open.
		const float cutoff =
		    (params.flags & SoundFlags::kPositional) != 0 ? LowpassConeCutoff(params) : kLowpassUpperCutoff;
		// The call returns the new head of the chain, which must be stored for RetireVoice to
		// release all of it.
		params.effects = m_effects->AddLowpassEffect(params.effects, voice.id, voice, cutoff);
	}
	m_effects->CreateEffectDSPs(params.effects);
	if (voice.channel != 0)
		m_effects->AddEffectsToChannel(voice.channel, params.effects);
}

// Static because the mixer calls it with a plain pointer; user is the CSoundSystem given to
// SetEndCallback. It only marks the voice as stopped and leaves the active list unchanged for
// UpdateVoices to tidy.
void CSoundSystem::OnChannelEnd(Mix::ChannelHandle channel, void* user)
{
	auto* self = static_cast<CSoundSystem*>(user);
	for (CVoice* voice : self->m_activeVoices)
		if (voice->channel == channel)
		{
			voice->channel = 0;
			self->ReleaseRecord(*voice);
			voice->flags |= VoiceState::kStopped;
		}
}

// Does nothing for a voice without a record, so a second call is harmless. Clearing inUse is what
// lets AcquireStreamRecord hand the record out again.
void CSoundSystem::ReleaseRecord(CVoice& voice)
{
	CStreamRecord* record = voice.streamRecord;
	if (record == nullptr)
		return;
	if (record->subSound != 0)
		m_system.ReleaseSound(record->subSound);
	record->subSound = 0;
	record->subSoundReady = false;
	record->started = false;
	record->inUse = false;
	record->entry = nullptr;
	voice.streamRecord = nullptr;
}

// The channel is stopped before the record's sub-sound is released, since the channel plays from
// it. Should stopping run OnChannelEnd, the remaining steps simply find their work done.
void CSoundSystem::StopVoice(CVoice& voice)
{
	if (voice.channel != 0)
		m_system.Stop(voice.channel);
	voice.channel = 0;
	ReleaseRecord(voice);
	// kPlaying stays set until RetireVoice clears the flags; a voice counts as live only with
	// kPlaying set and kStopped clear.
	voice.flags = (voice.flags & ~VoiceState::kPaused) | VoiceState::kStopped;
}

// Expects a voice already stopped, and erases it from m_activeVoices, so callers must not be
// walking that list.
void CSoundSystem::RetireVoice(CVoice& voice)
{
	auto at = std::find(m_activeVoices.begin(), m_activeVoices.end(), &voice);
	if (at != m_activeVoices.end())
		m_activeVoices.erase(at);
	m_busses->RemoveVoice(voice);
	m_effects->ReleaseEffectChain(voice.params.effects, m_clock->GetTimeMs());
	voice.params.effects = nullptr;
	voice.params.lowpass = nullptr;
	// Read before the voice goes on the free list, from which it can be handed out again by the
	// time the event is unlinked.
	const uint32_t event = voice.params.soundEvent;
	const uint32_t handle = voice.handle;
	voice.flags = 0;
	voice.nextFree = m_freeVoices;
	m_freeVoices = &voice;
	// The voice-finished hook: the voice leaves its sound event, which ends when nothing else is linked to it.
	if (event != 0 && handle != 0)
		m_events.UnlinkVoice(event, handle);
}

// Meant to run once per frame. Sets are checked first, so streams of a newly loaded set can be
// found from this update on.
void CSoundSystem::UpdateVoices()
{
	AreStreamSetsOpen();
	const uint32_t now = m_clock->GetTimeMs();
	// Retiring erases from the active list, so finished voices are gathered here and retired after
	// the loop.
	std::vector<CVoice*> retired;
	for (CVoice* voice : m_activeVoices)
	{
		StepFade(*voice, now);
		CStreamRecord* record = voice->streamRecord;
		// A stream that has not started has no channel either; its record is what keeps it from
		// being taken for a finished voice.
		if (record != nullptr && !record->started)
		{
			if (HasSubSoundFailed(*record))
			{
				StopVoice(*voice);
				retired.push_back(voice);
			}
			else if (!voice->params.hold && (voice->flags & VoiceState::kPaused) == 0 && IsStreamRecordReady(*record))
				StartStreamChannel(*voice);
		}
		else if (voice->channel == 0 && record == nullptr)
			retired.push_back(voice);
	}
	for (CVoice* voice : retired)
		RetireVoice(*voice);
}

// Returns true only when the state changes, so pausing a paused voice or resuming a running one
// gives false.
bool CSoundSystem::PauseSound(uint32_t handle, bool pause)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr || (voice->flags & VoiceState::kStopped) != 0 ||
	    ((voice->flags & VoiceState::kPaused) != 0) == pause)
		return false;
	const uint32_t now = m_clock->GetTimeMs();
	if (pause)
	{
		voice->pauseTime = now;
		voice->flags |= VoiceState::kPaused;
	}
	else
	{
		// For a voice started at 1000, paused at 3000 and resumed at 5000 this becomes 3000, so
		// the clock less pausedStart gives 2000 ms actually played.
		voice->pausedStart += now - voice->pauseTime;
		voice->flags &= ~VoiceState::kPaused;
	}
	// A stream can be paused before it has a channel; the flag alone then keeps UpdateVoices from
	// starting it.
	if (voice->channel != 0)
		m_system.SetPaused(voice->channel, pause);
	return true;
}

bool CSoundSystem::StopSound(uint32_t handle)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	StopVoice(*voice);
	return true;
}

bool CSoundSystem::IsSoundPlaying(uint32_t handle) const
{
	const CVoice* voice = FindVoice(handle);
	// A stopped voice still answers true until the next update retires it, because StopVoice
	// leaves kPlaying set.
	return voice != nullptr && (voice->flags & VoiceState::kPlaying) != 0;
}

bool CSoundSystem::StopAllInstances(uint32_t id)
{
	bool any = false;
	for (CVoice* voice : m_activeVoices)
		if (voice->id == id)
		{
			StopVoice(*voice);
			any = true;
		}
	return any;
}

bool CSoundSystem::PauseAllInstances(uint32_t id, bool pause)
{
	bool any = false;
	// PauseSound stands on the left of the || so that it runs for every matching voice, even after
	// one has succeeded.
	for (CVoice* voice : m_activeVoices)
		if (voice->id == id)
			any = PauseSound(voice->handle, pause) || any;
	return any;
}

bool CSoundSystem::IsAnyInstancePlaying(uint32_t id) const
{
	return std::any_of(m_activeVoices.begin(), m_activeVoices.end(),
	                   [id](const CVoice* voice)
	                   { return voice->id == id && (voice->flags & VoiceState::kPlaying) != 0; });
}

void CSoundSystem::StopAllSounds(bool onlyStreams)
{
	// StopVoice does not change the active list, so the walk stays valid. Voices with a sound
	// entry are the ones spared when only streams are to stop.
	for (CVoice* voice : m_activeVoices)
		if ((voice->flags & VoiceState::kPlaying) != 0 && !(onlyStreams && voice->entry != nullptr))
			StopVoice(*voice);
}

// With channelLevel the channels are silenced behind the voices' backs: kPaused and the pause
// times stay unchanged. Resuming then skips voices that were paused one by one, so these stay
// silent.
void CSoundSystem::SetAllSoundsPaused(bool onlyPositional, bool pause, bool channelLevel)
{
	for (CVoice* voice : m_activeVoices)
	{
		if (onlyPositional && (voice->params.flags & SoundFlags::kPositional) == 0)
			continue;
		if (!channelLevel)
			PauseSound(voice->handle, pause);
		else if (voice->channel != 0 && (pause || (voice->flags & VoiceState::kPaused) == 0))
			m_system.SetPaused(voice->channel, pause);
	}
}

bool CSoundSystem::SetSoundVolume(uint32_t handle, float left, float right)
{
	const CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	// Starts from the current volume so that its type and its other levels survive.
	CVolume volume = voice->params.volume;
	volume.levels[0] = left;
	volume.levels[1] = right;
	return SetSoundVolume(handle, volume);
}

bool CSoundSystem::SetSoundVolume(uint32_t handle, const CVolume& volume)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	CSoundParams& params = voice->params;
	params.volume.Assign(volume);
	params.volume.levels[0] = std::min(params.volume.levels[0], kMaxVolume);
	// Both ends of the fade get the new volume, so a running fade has nothing left to move and the
	// next update does not bring the old volume back. The fade times are kept, which lets a pitch
	// fade run on.
	params.targetVolume.Assign(params.volume);
	params.fadeFromVolume.Assign(params.volume);
	ApplyVolumeAndPitch(*voice);
	return true;
}

bool CSoundSystem::SetSoundPitch(uint32_t handle, float pitch)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	CSoundParams& params = voice->params;
	// All three are set for the same reason as with the volume: StepFade would otherwise write the
	// old target back.
	params.pitch = params.targetPitch = params.fadeFromPitch = std::min(pitch, kMaxPitch);
	ApplyVolumeAndPitch(*voice);
	return true;
}

namespace
{

// Fade times in ms of the sound clock. 0 means "no fade", so a fade set at the clock's 0 starts at 1.
void StartFadeClock(CSoundParams& params, uint32_t now, float seconds)
{
	// Negative times become 0, which ends the fade at the next update, and the upper limit of one
	// day keeps the cast in range. A fade of 2.5 seconds set at time 1000 ends at 3500.
	const double ms = std::clamp(static_cast<double>(seconds) * 1000.0, 0.0, 86400000.0);
	params.fadeStart = now != 0 ? now : 1;
	params.fadeEnd = params.fadeStart + static_cast<uint32_t>(ms);
}

} // namespace

bool CSoundSystem::SetSoundVolumeOverTime(uint32_t handle, float left, float right, float seconds)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	CSoundParams& params = voice->params;
	params.fadeFromVolume.Assign(params.volume);
	// Copying the current volume first keeps every level but the first two still during the fade.
	params.targetVolume.Assign(params.volume);
	params.targetVolume.levels[0] = std::min(left, kMaxVolume);
	params.targetVolume.levels[1] = right;
	StartFadeClock(params, m_clock->GetTimeMs(), seconds);
	return true;
}

bool CSoundSystem::SetSoundPitchOverTime(uint32_t handle, float pitch, float seconds)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	CSoundParams& params = voice->params;
	// The fade starts from the present pitch, so one set in the middle of another goes on from
	// where the pitch stands.
	params.fadeFromPitch = params.pitch;
	params.targetPitch = std::min(pitch, kMaxPitch);
	StartFadeClock(params, m_clock->GetTimeMs(), seconds);
	return true;
}

bool CSoundSystem::SetSoundPan(uint32_t handle, int coordinate, float value)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr || coordinate < 0 || coordinate > 3)
		return false;
	// Coordinates 0 and 1 go to pan1, 2 and 3 to pan2; 3 sets pan2[1].
	float* pan = coordinate < 2 ? voice->params.pan1 : voice->params.pan2;
	pan[coordinate % 2] = std::clamp(value, -1.0f, 1.0f);
	voice->params.panSet = true;
	// Nothing is sent to the channel here. The new pan is heard after the next update, where
	// StepFade applies the parameters.
	voice->dirty = true;
	return true;
}

bool CSoundSystem::SetSoundPositions(uint32_t handle, const Mth::Matrix& listenerMatrix,
                                     const Mth::Vector& listenerPosition, const Mth::Vector& sourcePosition)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	voice->params.SetListener(listenerMatrix, listenerPosition);
	voice->params.sourcePosition = sourcePosition;
	// Applied at once instead of at the next update. A stream still waiting for its channel keeps
	// the positions and uses them when it starts.
	ApplyVolumeAndPitch(*voice);
	return true;
}

bool CSoundSystem::SetSoundMotion(uint32_t handle, const Mth::Matrix& listenerMatrix,
                                  const Mth::Vector& listenerPosition, const Mth::Vector& listenerVelocity,
                                  const Mth::Matrix& orientation, const Mth::Vector& sourcePosition,
                                  const Mth::Vector& sourceVelocity)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	CSoundParams& params = voice->params;
	params.SetListener(listenerMatrix, listenerPosition);
	params.listenerVelocity = listenerVelocity;
	params.SetOrientationFromMatrix(orientation);
	params.sourcePosition = sourcePosition;
	params.sourceVelocity = sourceVelocity;
	ApplyVolumeAndPitch(*voice);
	return true;
}

bool CSoundSystem::SetSoundReferencePoint(uint32_t handle, float x, float y, float z, float w)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	voice->params.SetReferencePoint(x, y, z, w);
	ApplyVolumeAndPitch(*voice);
	return true;
}

void CSoundSystem::StopEventVoice(uint32_t handle) { StopSound(handle); }

void CSoundSystem::SetEventVoiceVolume(uint32_t handle, float volume)
{
	CVolume level;
	level.SetAll(volume);
	SetSoundVolume(handle, level);
}

void CSoundSystem::SetEventVoicePan(uint32_t handle, int coordinate, float value)
{
	SetSoundPan(handle, coordinate, value);
}

bool CSoundSystem::GetSoundParams(uint32_t handle, CSoundParams& out) const
{
	const CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	// The copy carries pointers to the effect chain, which still belongs to the voice and lives no
	// longer than it.
	out = voice->params;
	return true;
}

// Gives 0 for an unknown handle and for a stream that has no channel yet, so 0 does not prove that
// the sound is at its beginning.
uint32_t CSoundSystem::GetSoundPosition(uint32_t handle)
{
	CVoice* voice = FindVoice(handle);
	uint32_t position = 0;
	if (voice != nullptr && voice->channel != 0)
		m_system.GetPosition(voice->channel, position);
	return position;
}

// An unknown handle counts as done, so a caller waiting for a preload does not wait forever on a
// voice that has gone. IsSoundStreamReady answers false for the same handle.
bool CSoundSystem::IsPreloadDone(uint32_t handle)
{
	CVoice* voice = FindVoice(handle);
	return voice == nullptr || voice->streamRecord == nullptr || IsStreamRecordReady(*voice->streamRecord);
}

bool CSoundSystem::IsSoundStreamReady(uint32_t handle)
{
	CVoice* voice = FindVoice(handle);
	return voice != nullptr && voice->streamRecord != nullptr && IsStreamRecordReady(*voice->streamRecord);
}

// Takes over params.effects in every case: the chain goes to the voice, or is released when the
// handle no longer leads to a stream.
bool CSoundSystem::StartPreloadedStream(uint32_t handle, const CSoundParams& params)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr || voice->streamRecord == nullptr)
	{
		m_effects->ReleaseEffectChain(params.effects, m_clock->GetTimeMs());
		return false;
	}
	// These survive the assignment of the new parameters. The priority stays as the record and
	// voice were taken with, and the chain must not be lost while the voice owns it.
	const int32_t priority = voice->params.priority;
	CSoundEffect* effects = voice->params.effects;
	CSoundEffect* lowpass = voice->params.lowpass;
	if (params.effects != nullptr)
	{
		// The new chain replaces the voice's own; the released units leave the channel with their records.
		m_effects->ReleaseEffectChain(effects, m_clock->GetTimeMs());
		effects = params.effects;
		// The old lowpass went with the released chain. With the pointer cleared,
		// AttachVoiceEffects can make another when the cone flags ask for it.
		lowpass = nullptr;
	}
	voice->params = params;
	voice->params.priority = priority;
	voice->params.effects = effects;
	voice->params.lowpass = lowpass;
	voice->params.volume.levels[0] = std::min(voice->params.volume.levels[0], kMaxVolume);
	voice->params.pitch = std::min(voice->params.pitch, kMaxPitch);
	SettleFades(voice->params);
	// Lifted before the attempt to start, so that a stream not yet ready is picked up by
	// UpdateVoices later.
	voice->params.hold = false;
	if (!voice->streamRecord->started)
		StartStreamChannel(*voice);
	else
	{
		AttachVoiceEffects(*voice);
		ApplyVolumeAndPitch(*voice);
	}
	return true;
}

bool CSoundSystem::SetSoundSeekPosition(uint32_t handle, uint32_t milliseconds)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr || voice->channel == 0 || voice->streamRecord == nullptr)
		return false;
	uint32_t length = 0;
	m_system.GetLength(voice->streamRecord->subSound, length);
	// The last valid position is one below the length: a request for 9000 ms in a stream of 5000
	// ms goes to 4999. An unknown length of 0 sends the seek to the start.
	const uint32_t last = length > 0 ? length - 1 : 0;
	return m_system.SetPosition(voice->channel, std::min(milliseconds, last)) == Mix::AudioResult::Ok;
}

bool CSoundSystem::IsSoundSeekDone(uint32_t handle)
{
	// Seeks of our streams complete within the call.
	const CVoice* voice = FindVoice(handle);
	return voice != nullptr && voice->channel != 0 && voice->streamRecord != nullptr;
}

bool CSoundSystem::AddStreamLink(uint32_t handle, uint32_t id)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr)
		return false;
	// The first link is the voice's own id, put there when it started, so added ids follow it in
	// the order of the calls.
	if (voice->linkCount < kMaxStreamLinks)
		voice->links[voice->linkCount++] = id;
	return true;
}

bool CSoundSystem::RemoveStreamLink(uint32_t handle, uint32_t id)
{
	CVoice* voice = FindVoice(handle);
	if (voice == nullptr || voice->linkCount == 0)
		return false;
	// Only the id at the front is removed; any other leaves the list as it is.
	if (voice->links[0] == id)
	{
		std::copy(voice->links + 1, voice->links + voice->linkCount, voice->links);
		--voice->linkCount;
		// The list moved down by one, so the index follows to stay on the same link. With three
		// links and index 0 it falls to -1 and wraps to 1, the last of the two left, and a loop is
		// given back. A negative loopsLeft means endless looping and is not counted up.
		if (--voice->linkIndex < 0)
		{
			voice->linkIndex = std::max(0, voice->linkCount - 1);
			if (voice->loopsLeft >= 0)
				++voice->loopsLeft;
		}
	}
	return true;
}

} // namespace Sfx
