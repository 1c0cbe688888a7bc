// The entry's steps of sound: the sound system over its mixer, made by the first pass and started by each.
#include <memory>

#include "app/shell_services.h"
#include "audio/sfx.h"
#include "audio/sound_assets.h"
#include "entry_internal.h"
#include "files/file_device.h"

namespace App
{

// The sound system is made by the first pass and started by each. A start
// that fails (no memory for its pools) has said why; the game goes on
// without sound.
bool InitSound(EntryContext& context)
{
	if (context.sound == nullptr)
	{
		Host::IAudioDevice& device =
		    context.environment.audioDevice != nullptr ? *context.environment.audioDevice : context.idleAudio;
		context.mixer = std::make_unique<Mix::CAudioMixer>(device);
		context.soundConfig.SetStore(context.environment.config);
		context.sound = std::make_unique<Sfx::CSoundSystem>(*context.mixer, context.soundConfig, context.soundScripts);
		context.shellSound = std::make_unique<CShellSound>(*context.sound, *context.mixer);
		if (File::CFileDevice* device = File::GetFileDevice())
		{
			context.streamFiles = std::make_unique<Sfx::CDeviceStreamSetFiles>(*device);
			context.sound->SetStreamSetFiles(context.streamFiles.get());
		}
	}
	context.sound->Init(context.soundParams);
	Sfx::SetSoundSystem(context.sound.get());
	// Sound assets of the packages loaded from here on become the sound system's entries.
	Sfx::InstallSoundAssets();
	if (context.environment.audioDevice != nullptr && !context.soundInstalled)
	{
		Services& services = context.services;
		context.previousSound = services.sound;
		services.sound = context.shellSound.get();
		context.soundInstalled = true;
	}
	return true;
}

void ReleaseSound(EntryContext& context)
{
	if (context.soundInstalled)
	{
		context.services.sound = context.previousSound;
		context.soundInstalled = false;
	}
	Sfx::RemoveSoundAssets();
	if (Sfx::GetSoundSystem() == context.sound.get())
		Sfx::SetSoundSystem(nullptr);
	context.shellSound.reset();
	context.sound.reset();
	context.streamFiles.reset();
	context.mixer.reset();
}

} // namespace App
