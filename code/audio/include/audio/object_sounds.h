// The sound system as the objects' sound service (objects/model/object_sounds.h): the voices that sound and stream
// components start are positional voices of the sound system, heard by the closest camera of the sound system's
// cameras. While there is no sound system (before it is made, or when it did not start) nothing starts, and that is
// said once.
//
// Main thread only.
#pragma once

#include <memory>

#include "audio/sfx.h"
#include "objects/model/object_sounds.h"

namespace Sfx
{

class ISoundCameras;

class CObjectSounds final : public Obj::IObjectSounds
{
public:
	// `system`: the slot of the program's sound system (null while there is none).
	CObjectSounds(const std::unique_ptr<CSoundSystem>& system, ISoundCameras& cameras)
	    : m_system(system), m_cameras(cameras)
	{
	}

	bool GetListener(const Mth::Vector& point, Mth::Matrix* matrix, Mth::Vector* position) override;
	uint32_t Play(uint32_t name, const Obj::SObjectSoundPlay& play, const Obj::SObjectSoundPlace& place) override;
	bool StartPreloaded(uint32_t handle, const Obj::SObjectSoundPlay& play,
	                    const Obj::SObjectSoundPlace& place) override;
	bool IsPlaying(uint32_t handle) override;
	// The sound system's loudness of the voice (sound_loudness.h): the first request starts listening and answers 0.
	float GetLoudness(uint32_t handle) override;
	bool Stop(uint32_t handle) override;
	bool Pause(uint32_t handle, bool pause) override;
	bool SetVolume(uint32_t handle, float volume) override;
	bool SetPitch(uint32_t handle, float pitch) override;
	bool Place(uint32_t handle, const Obj::SObjectSoundPlace& place) override;
	bool AddStreamLink(uint32_t handle, uint32_t link) override;
	bool RemoveStreamLink(uint32_t handle, uint32_t link) override;
	bool ChooseStreamFromSet(const Script::CStruct* set, Script::CStruct* out) override;
	// Nothing while the sound system has not started: no event can have been requested.
	void EndSoundEventsOfObject(uint32_t objectId) override;

	// The play parameters of a start: volume and pitch as factors (decibels and semitones win over percent; at most
	// kMaxVolume and kMaxPitch), positional, placed as asked.
	static CSoundParams MakeParams(const Obj::SObjectSoundPlay& play, const Obj::SObjectSoundPlace& place);

private:
	// The started sound system; null (said once) when there is none.
	CSoundSystem* Started();

	const std::unique_ptr<CSoundSystem>& m_system;
	ISoundCameras& m_cameras;
};

} // namespace Sfx
