// What the sound script-function families share: each row calls a function of its family with the sound system the
// family is registered with (CSoundSystem::RunScriptFunction), and a function that needs a started system says
// once when it is not.
#pragma once

#include "audio/null_services.h"
#include "audio/sfx.h"
#include "gel/scripting/loading/script_functions.h"

namespace Sfx
{

using SoundFunction = bool (*)(CSoundSystem& sound, Script::CStruct* params, Script::CScript* script);

// A row's function: `Function` run on the sound system that owns the registered family.
template <SoundFunction Function> constexpr Script::CFunction OnSoundSystem()
{
	return Script::Member<&CSoundSystem::RunScriptFunction<Function>>();
}

// The system when it is started; null when not, which `function` says once.
inline CSoundSystem* StartedOrSay(CSoundSystem& sound, const char* function)
{
	if (sound.IsStarted())
		return &sound;
	SayNotStarted(function);
	return nullptr;
}

} // namespace Sfx
