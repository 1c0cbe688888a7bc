// The entry's sound (entry_steps_audio.cpp): the song-stream relay the sound system is made with and the steps.
#pragma once

#include <cstdint>

#include "audio/sfx.h"
#include "audio/song_stream.h"
#include "entry_step.h"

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

// Makes the sound system (first pass) and binds the sound script functions to it.
bool AddSoundScriptFunctions(EntryContext& context);
bool InitSound(EntryContext& context);
// Takes the sound system out of the services and drops it (at the entry's end).
void ReleaseSound(EntryContext& context);

} // namespace App
