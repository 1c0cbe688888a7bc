/*
 * Lets game objects start, steer and stop positional sounds by handle on top of the sound system.
 * Play and StartPreloaded turn a request and a place into one CSoundParams through MakeParams.
 * They and the stream choice go through Started, which logs and refuses while the system is not
 * running. Calls on an existing handle check only that the system pointer is set, and answer false
 * or zero without it. Listener queries go straight to the cameras.
 */
#include "audio/object_sounds.h"

#include <algorithm>

#include "audio/sound_panning.h"
#include "audio/sound_script_functions.h"
#include "audio/sound_units.h"
#include "core/log_once.h"

namespace Sfx
{

CSoundSystem* CObjectSounds::Started()
{
	if (m_system == nullptr || !m_system->IsStarted())
	{
		Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "sound system",
		                     "objects play no sound");
		return nullptr;
	}
	return m_system.get();
}

void CObjectSounds::EndSoundEventsOfObject(uint32_t objectId)
{
	// Checked here and not through Started, so ending the events of an object without a running
	// system logs nothing.
	if (m_system != nullptr && m_system->IsStarted())
		m_system->GetSoundEvents().EndEventsOfObject(objectId);
}

bool CObjectSounds::GetListener(const Mth::Vector& point, Mth::Matrix* matrix, Mth::Vector* position)
{
	return m_cameras.GetClosestListener(point, matrix, position);
}

// The order matters: request fields first, then the script structure, then the place, which so has
// the last word on listener, source and orientation.
CSoundParams CObjectSounds::MakeParams(const Obj::SObjectSoundPlay& play, const Obj::SObjectSoundPlace& place)
{
	CSoundParams params;
	params.SetPositional(true);
	// Decibels and semitones, when given, win over the percent fields.
	const float volume = play.volumeDecibels ? DecibelsToPercent(*play.volumeDecibels) : play.volumePercent;
	const float pitch = play.pitchSemitones ? SemitonesToPercent(*play.pitchSemitones) : play.pitchPercent;
	// Percent becomes a factor before the clamp: 50 gives 0.5.
	params.volume.SetAll(std::clamp(volume * 0.01f, 0.0f, kMaxVolume));
	params.pitch = std::clamp(pitch * 0.01f, 0.0f, kMaxPitch);
	// Zero or less means no distance was asked for, and the default of CSoundParams stays.
	if (play.dropoff > 0.0f)
		params.dropoffDistance = play.dropoff;
	params.dropoffFunction = GetDropoffFunctionFromName(play.dropoffFunction);
	params.priority = play.priority;
	params.loopCount = play.loops;
	params.startPaused = play.startPaused ? 1u : 0u;
	params.buss = play.buss;
	if (play.params != nullptr)
	{
		params.ParseCones(*play.params);
		params.ParseFromStruct(*play.params);
	}
	params.SetListener(place.listenerMatrix, place.listenerPosition);
	params.listenerVelocity = place.listenerVelocity;
	params.sourcePosition = place.sourcePosition;
	params.sourceVelocity = place.sourceVelocity;
	params.SetOrientationFromMatrix(place.orientation);
	if (place.emitterPoint)
		params.SetReferencePoint((*place.emitterPoint)[0], (*place.emitterPoint)[1], (*place.emitterPoint)[2], 1.0f);
	return params;
}

uint32_t CObjectSounds::Play(uint32_t name, const Obj::SObjectSoundPlay& play, const Obj::SObjectSoundPlace& place)
{
	CSoundSystem* system = Started();
	// Handle 0 means that nothing was started.
	return system != nullptr ? system->PlayWithParams(name, MakeParams(play, place)) : 0;
}

bool CObjectSounds::StartPreloaded(uint32_t handle, const Obj::SObjectSoundPlay& play,
                                   const Obj::SObjectSoundPlace& place)
{
	CSoundSystem* system = Started();
	return system != nullptr && system->StartPreloadedStream(handle, MakeParams(play, place));
}

bool CObjectSounds::IsPlaying(uint32_t handle) { return m_system != nullptr && m_system->IsSoundPlaying(handle); }

float CObjectSounds::GetLoudness(uint32_t handle)
{
	return m_system != nullptr ? m_system->GetSoundLoudness(handle) : 0.0f;
}

bool CObjectSounds::Stop(uint32_t handle) { return m_system != nullptr && m_system->StopSound(handle); }

bool CObjectSounds::Pause(uint32_t handle, bool pause)
{
	return m_system != nullptr && m_system->PauseSound(handle, pause);
}

bool CObjectSounds::SetVolume(uint32_t handle, float volume)
{
	if (m_system == nullptr)
		return false;
	CSoundParams params;
	// The current parameters are read only to keep the sound's volume type; the levels are then
	// all set to the new value. An unknown handle ends here with false.
	if (!m_system->GetSoundParams(handle, params))
		return false;
	CVolume levels;
	levels.SetType(params.volume.type);
	levels.SetAll(volume);
	return m_system->SetSoundVolume(handle, levels);
}

bool CObjectSounds::SetPitch(uint32_t handle, float pitch)
{
	// The pitch is a factor here, not a percent, and is capped at the same kMaxPitch as in
	// MakeParams.
	return m_system != nullptr && m_system->SetSoundPitch(handle, std::min(pitch, kMaxPitch));
}

bool CObjectSounds::Place(uint32_t handle, const Obj::SObjectSoundPlace& place)
{
	if (m_system == nullptr)
		return false;
	// The result of this step is not passed on; the caller gets only that of the motion update.
	if (place.emitterPoint)
		m_system->SetSoundReferencePoint(handle, (*place.emitterPoint)[0], (*place.emitterPoint)[1],
		                                 (*place.emitterPoint)[2], 1.0f);
	return m_system->SetSoundMotion(handle, place.listenerMatrix, place.listenerPosition, place.listenerVelocity,
	                                place.orientation, place.sourcePosition, place.sourceVelocity);
}

bool CObjectSounds::AddStreamLink(uint32_t handle, uint32_t link)
{
	return m_system != nullptr && m_system->AddStreamLink(handle, link);
}

bool CObjectSounds::RemoveStreamLink(uint32_t handle, uint32_t link)
{
	return m_system != nullptr && m_system->RemoveStreamLink(handle, link);
}

bool CObjectSounds::ChooseStreamFromSet(const Script::CStruct* set, Script::CStruct* out)
{
	CSoundSystem* system = Started();
	// The qualified name is needed: inside the class the plain name would find this member and not
	// the free function.
	return system != nullptr &&
	       Sfx::ChooseStreamFromSet(set, out, system->GetStreamNames(), system->GetStreamChoiceRandom());
}

} // namespace Sfx
