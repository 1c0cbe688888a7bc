// The entry's steps of sound: the sound system over its mixer, made when its script functions are registered
// (the functions are members of it) and started by each pass.
#include <memory>

#include "app/engine_params_sound.h"
#include "app/shell_services.h"
#include "assets/asset_services.h"
#include "audio/null_services.h"
#include "audio/sfx.h"
#include "audio/sound_assets.h"
#include "audio/sound_script_functions.h"
#include "entry_internal.h"
#include "files/file_device.h"
#include "game/rules/song_sync.h"
#include "gel/scripting/loading/function_registry.h"

namespace App
{

namespace
{

// The first pass makes the sound system with its services; it lives until the entry ends.
void CreateSound(EntryContext& context)
{
	if (context.sound != nullptr)
		return;
	Host::IAudioDevice& device =
	    context.environment.audioDevice != nullptr ? *context.environment.audioDevice : context.idleAudio;
	context.mixer = std::make_unique<Mix::CAudioMixer>(device);
	if (File::CFileDevice* files = File::GetFileDevice())
		context.streamFiles = std::make_unique<Sfx::CDeviceStreamSetFiles>(*files);
	context.sound = std::make_unique<Sfx::CSoundSystem>(Sfx::SSoundServices{
	    .mixer = *context.mixer,
	    .config = context.soundConfig,
	    .scripts = context.soundScripts,
	    .streamSetFiles = context.streamFiles != nullptr ? static_cast<Sfx::IStreamSetFiles&>(*context.streamFiles)
	                                                     : Sfx::NoStreamSetFiles(),
	    .objects = context.soundObjects,
	    .songStream = context.songStreamRelay,
	});
	context.shellSound = std::make_unique<CShellSound>(*context.sound, *context.mixer, context.frameTimer);
	context.soundAssets = std::make_unique<Sfx::CSoundAssetOwner>(*context.sound);
}

} // namespace

// The sound functions are members of the sound system: they are bound to it
// once, and answer "not started" until InitSound starts it.
bool AddSoundScriptFunctions(EntryContext& context)
{
	CreateSound(context);
	if (context.soundFunctionsBound)
		return true;
	if (!Script::AddScriptFunctions(Sfx::SoundScriptFunctionRows(), *context.sound))
		return FailStep(context, "the script-function registry refused the rows");
	context.soundFunctionsBound = true;
	return true;
}

// A start that fails (no memory for its pools) has said why; the game goes
// on without sound.
bool InitSound(EntryContext& context)
{
	CreateSound(context);
	context.sound->Init(SoundParamsFromEngine(*context.engineParams.GetEngineParams()));
	// Sound assets of the packages loaded from here on become the sound system's entries.
	context.soundAssetsRelay.target = context.soundAssets.get();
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
	if (context.soundAssetsRelay.target == context.soundAssets.get())
		context.soundAssetsRelay.target = nullptr;
	if (context.soundFunctionsBound)
	{
		Script::FunctionRegistry().RemoveOwner(context.sound.get());
		context.soundFunctionsBound = false;
	}
	context.soundAssets.reset();
	context.shellSound.reset();
	context.sound.reset();
	context.streamFiles.reset();
	context.mixer.reset();
}

} // namespace App
