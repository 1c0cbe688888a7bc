#include "audio/song_stream.h"

namespace Sfx
{

namespace
{
ISongStreamWatcher* g_songStreamWatcher = nullptr;
}

void SetSongStreamWatcher(ISongStreamWatcher* watcher) { g_songStreamWatcher = watcher; }
ISongStreamWatcher* GetSongStreamWatcher() { return g_songStreamWatcher; }

} // namespace Sfx
