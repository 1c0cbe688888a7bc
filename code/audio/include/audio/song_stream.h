// Who is told that a script preloaded a song's music stream (PreLoadStream with its song-stream key 0x1852D2AD
// non-zero): the gameplay's song clock, which then follows that voice. The sound system sits below gameplay, so the
// program hands the gameplay's watcher to the sound system (SSoundServices::songStream). Main thread only.
#pragma once

#include <cstdint>

namespace Sfx
{

inline constexpr uint32_t kSongStreamKey = 0x1852D2AD;

class ISongStreamWatcher
{
public:
	virtual ~ISongStreamWatcher() = default;
	// `handle` is the preloaded voice, 0 when none could be made.
	virtual void OnSongStreamPreloaded(uint32_t handle) = 0;
};

} // namespace Sfx
