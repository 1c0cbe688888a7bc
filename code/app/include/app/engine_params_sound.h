// The sound system's start values taken from the engine parameter block: the voices, the reserved voices, the
// streams, the sound-entry, buss and effect pools and the sound memory, in that order of the block. Pure.
#pragma once

#include "audio/sfx.h"
#include "render/core/engine_params.h"

namespace App
{

Sfx::SEngineSoundParams SoundParamsFromEngine(const Vyn::SEngineParams& params);

} // namespace App
