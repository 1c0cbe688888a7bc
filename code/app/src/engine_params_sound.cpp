/*
 * Copies the engine's sound settings field by field into the sound system's own parameter struct;
 * no value is checked, clamped or scaled on the way.
 */
#include "app/engine_params_sound.h"

namespace App
{

Sfx::SEngineSoundParams SoundParamsFromEngine(const Vyn::SEngineParams& params)
{
	return Sfx::SEngineSoundParams{
	    .numSoundInstances = params.soundInstances,
	    .reserved = params.soundReserved,
	    .maxStreams = params.soundStreams,
	    .maxSoundEntries = params.soundEntries,
	    .maxSoundBusses = params.soundBusses,
	    .maxSoundEffects = params.soundEffects,
	    .soundMemorySize = params.soundMemory,
	};
}

} // namespace App
