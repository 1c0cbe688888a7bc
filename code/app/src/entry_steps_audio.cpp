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
#include "files/async_file_sys.h"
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
	if (context.audio.sound != nullptr)
		return;
	Host::IAudioDevice& device =
	    context.environment.audioDevice != nullptr ? *context.environment.audioDevice : context.audio.idleAudio;
	context.audio.mixer = std::make_unique<Mix::CAudioMixer>(device);
	// The stream sets are read through the device the file system made over the platform folders (a device of the
	// environment's has none).
	File::CFileDevice* files =
	    context.files.fileSystem != nullptr ? context.files.fileSystem->GetOwnedDevice() : nullptr;
	if (files != nullptr)
		context.audio.streamFiles = std::make_unique<Sfx::CDeviceStreamSetFiles>(*files);
	context.audio.sound = std::make_unique<Sfx::CSoundSystem>(Sfx::SSoundServices{
	    .mixer = *context.audio.mixer,
	    .config = context.audio.soundConfig,
	    .scripts = context.audio.soundScripts,
	    .streamSetFiles = context.audio.streamFiles != nullptr
	                          ? static_cast<Sfx::IStreamSetFiles&>(*context.audio.streamFiles)
	                          : Sfx::NoStreamSetFiles(),
	    .cameras = context.audio.soundCameras,
	    .objects = context.audio.soundObjects,
	    .songStream = context.audio.songStreamRelay,
	});
	context.audio.shellSound =
	    std::make_unique<CShellSound>(*context.audio.sound, *context.audio.mixer, context.core.frameTimer);
	context.audio.soundAssets = std::make_unique<Sfx::CSoundAssetOwner>(*context.audio.sound);
}

} // namespace

// The sound functions are members of the sound system: they are bound to it
// once, and answer "not started" until InitSound starts it.
bool AddSoundScriptFunctions(EntryContext& context)
{
	CreateSound(context);
	if (context.audio.soundFunctionsBound)
		return true;
	if (!Script::AddScriptFunctions(Sfx::SoundScriptFunctionRows(), *context.audio.sound))
		return FailStep(context, "the script-function registry refused the rows");
	context.audio.soundFunctionsBound = true;
	return true;
}

// A start that fails (no memory for its pools) has said why; the game goes
// on without sound.
bool InitSound(EntryContext& context)
{
	CreateSound(context);
	context.audio.sound->Init(SoundParamsFromEngine(*context.render.engineParams.GetEngineParams()));
	// Sound assets of the packages loaded from here on become the sound system's entries.
	context.files.soundAssetsRelay.target = context.audio.soundAssets.get();
	if (context.environment.audioDevice != nullptr)
		context.audio.soundStandIn.Install(context.shellParts.services.sound, context.audio.shellSound.get());
	return true;
}

void ReleaseSound(EntryContext& context)
{
	context.audio.soundStandIn.Restore(context.shellParts.services.sound);
	if (context.files.soundAssetsRelay.target == context.audio.soundAssets.get())
		context.files.soundAssetsRelay.target = nullptr;
	if (context.audio.soundFunctionsBound)
	{
		Script::FunctionRegistry().RemoveOwner(context.audio.sound.get());
		context.audio.soundFunctionsBound = false;
	}
	context.audio.soundAssets.reset();
	context.audio.shellSound.reset();
	context.audio.sound.reset();
	context.audio.streamFiles.reset();
	context.audio.mixer.reset();
}

} // namespace App
