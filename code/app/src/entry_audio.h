// The entry's sound (entry_steps_audio.cpp): the song-stream relay the sound system is made with and the steps.
#pragma once

#include <cstdint>

#include "app/shell_services.h"
#include "app/shell_sound.h"
#include "audio/object_sounds.h"
#include "audio/sfx.h"
#include "audio/song_stream.h"
#include "audio/sound_assets.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_sets.h"
#include "entry_step.h"
#include "host/audio_device.h"
#include "mixer/audio_mixer.h"
#include "render/core/viewport_manager.h"
#include <memory>

namespace App
{

// The sound system is made before the gameplay owner whose song sync its song streams arm: it is given this relay,
// which the gameplay owner's parts point at their watcher while they live.
class CSongStreamRelay final : public Sfx::ISongStreamWatcher
{
public:
	void OnSongStreamPreloaded(uint32_t handle) override
	{
		if (target != nullptr)
			target->OnSongStreamPreloaded(handle);
	}

	Sfx::ISongStreamWatcher* target = nullptr;
};

// The sound system's cameras (code/render): the distance of an object to the closest camera of the active main-view
// viewports.
class CSoundCameras final : public Sfx::ISoundCameras
{
public:
	explicit CSoundCameras(const Vyn::CViewportManager& viewports) : m_viewports(viewports) {}
	bool GetClosestCameraDistance(const Mth::Vector& position, float& distance) override
	{
		return m_viewports.GetClosestCamera(false, position, &distance, nullptr) != nullptr;
	}
	bool GetClosestListener(const Mth::Vector& position, Mth::Matrix* matrix, Mth::Vector* at) override
	{
		const Gfx::Camera* camera = m_viewports.GetClosestCamera(false, position, nullptr, nullptr);
		if (camera == nullptr)
			return false;
		*matrix = camera->GetMatrix();
		*at = camera->GetPos();
		return true;
	}

private:
	const Vyn::CViewportManager& m_viewports;
};

// Makes the sound system (first pass) and binds the sound script functions to it.
bool AddSoundScriptFunctions(EntryContext& context);
bool InitSound(EntryContext& context);
// Takes the sound system out of the services and drops it (at the entry's end).
void ReleaseSound(EntryContext& context);

// Sound (code/audio, code/mixer): the entry's part of the context.
struct SAudioContext
{
	// `config` is the configuration store the sound system reads (none: every key is absent); `objects` the pass's
	// object system, whose composite objects sound events name.
	SAudioContext(IConfigStore* config, const std::unique_ptr<Obj::CObjectSystem>& objects,
	              const Vyn::CViewportManager& viewports)
	    : soundConfig(config), soundObjects(objects), soundCameras(viewports)
	{
	}

	// Sound: the sound system over its audio library and the shell's service
	// over it, made by the first pass when the sound script functions (its
	// members) are registered, started again by each pass (nothing of it is
	// torn down between passes); the owner of the sound assets, the song
	// relay to the watcher of the gameplay owner that arms its song sync.
	// The no-sound output stands in when the environment names no device.
	Host::CNullAudioDevice idleAudio{Host::CNullAudioDevice::Settings{.driverCount = 1}};
	CSoundConfig soundConfig;
	Sfx::CSpawnedSoundScripts soundScripts;
	CSongStreamRelay songStreamRelay;
	std::unique_ptr<Mix::CAudioMixer> mixer;
	std::unique_ptr<Sfx::CDeviceStreamSetFiles> streamFiles;
	// The composite objects of the pass's object system, which sound events name.
	Sfx::CObjectSystemSoundObjects soundObjects;
	CSoundCameras soundCameras;
	std::unique_ptr<Sfx::CSoundSystem> sound;
	// The voices of objects' sound and stream components, heard by the closest camera.
	Sfx::CObjectSounds objectSounds{sound, soundCameras};
	bool soundFunctionsBound = false;
	std::unique_ptr<CShellSound> shellSound;
	CServiceStandIn<ISound> soundStandIn;
	std::unique_ptr<Sfx::CSoundAssetOwner> soundAssets;
};

} // namespace App
