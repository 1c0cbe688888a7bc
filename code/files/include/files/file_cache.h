// The file cache: copies of game-data files in the cache location (the
// temporary folder plus "data\"), which File::Open would read instead of the
// game data. The cache location is usable only while the file device's
// cache-available flag is set, and nothing on this platform sets it:
// InitFileCache clears the flag, asks for the location and ends in the
// disabled state (inactive, paused, not tracking, not enabled). Every query
// then gives its disabled answer and every other operation does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/thread.h"

namespace File
{

class CAsyncFileSys;

class CFileCache
{
public:
	// The list state that waits for a callback, the state of a cache that
	// was never started.
	static constexpr int kStateWaiting = 100;

	// Sets up the cache once: with the cache location unavailable (always,
	// here) it ends disabled. A second call does nothing but key the cache
	// on `buildVersion` (the program's build text) again.
	void Init(CAsyncFileSys& system, int maxEntries, int capacityMegabytes, uint32_t streamBufferSize, bool clear,
	          const char* buildVersion);
	// One step of the list state machine; nothing unless active and not
	// paused.
	void Step();

	// Queues a name for copying unless it is cached or the queue is full;
	// only while tracking.
	bool CacheFile(const char* name, uint32_t flags);
	// Drops a cached file or every queued entry of that name; only while
	// tracking.
	void ForgetCachedFile(const char* name);
	// Index in the cached list + 1; 0 when not cached or not enabled.
	int IsFileCached(const char* name);

	bool IsEnabled() const { return m_enabled; }
	// The setters do nothing unless the cache is active.
	void SetEnabled(bool enabled);
	void SetTracking(bool tracking);
	void SetPaused(bool paused);
	void ResizeStreamBuffer(uint32_t size);
	int GetQueueLength();
	bool IsBusy();
	bool IsFinished();
	void Shutdown();

	bool IsInitialised() const { return m_initialised; }
	bool IsActive() const { return m_active; }
	bool IsTracking() const { return m_tracking; }
	bool IsPaused() const { return m_paused; }
	int GetState() const { return m_state; }
	// The name checksum of the build's version text, stamped on the list.
	uint32_t GetVersionChecksum() const { return m_versionChecksum; }

private:
	struct Entry
	{
		std::string name;
		uint32_t checksum;
		uint32_t flags;
	};

	bool m_initialised = false;
	bool m_enabled = false;
	bool m_tracking = false;
	bool m_paused = true;
	bool m_active = false;
	int m_state = kStateWaiting;
	int m_maxEntries = 0;
	uint64_t m_capacity = 0;
	uint32_t m_versionChecksum = 0;
	// Guards the cached list and the queue (the file thread forgets files).
	Sys::CCriticalSection m_lock;
	std::vector<Entry> m_cached; // sorted by checksum
	std::vector<Entry> m_queue;
};

// The installed file system's cache.
void InitFileCache(int maxEntries, int capacityMegabytes, uint32_t streamBufferSize, bool clear,
                   const char* buildVersion);
void FileCacheStep();
bool CacheFile(const char* name, uint32_t flags);
void ForgetCachedFile(const char* name);
int IsFileCached(const char* name);
bool IsFileCachingEnabled();
void SetFileCachingEnabled(bool enabled);
void SetFileCacheTracking(bool tracking);
void SetFileCachePaused(bool paused);
void ResizeFileCacheStreamBuffer(uint32_t size);
int GetFileCacheQueueLength();
bool IsFileCacheBusy();
void ShutdownFileCache();
// Runs File::PollCompletions while the cache has work outstanding.
void WaitForFileCache();
// True when the cache is disabled or has no work outstanding.
bool IsFileCacheFinished();

} // namespace File
