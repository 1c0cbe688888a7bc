/*
 * Keeps one shared watcher pointer, null until set; replacing it deletes nothing.
 */
#include "audio/song_stream.h"

namespace Sfx
{

namespace
{
ISongStreamWatcher* sSongStreamWatcher = nullptr;
}

void SetSongStreamWatcher(ISongStreamWatcher* watcher) { sSongStreamWatcher = watcher; }
ISongStreamWatcher* GetSongStreamWatcher() { return sSongStreamWatcher; }

} // namespace Sfx
