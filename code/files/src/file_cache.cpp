// The file cache. The cache location is usable only with the file device's
// cache-available flag set; nothing sets it, and InitFileCache clears it again
// before asking, so the cache always ends disabled. The copy and list
// machinery has nothing to run on and is left out: the operations below give
// the answers of a disabled cache.
#include "files/file_cache.h"

#include <algorithm>

#include "async_file_internal.h"
#include "core/crc.h"
#include "core/log.h"
#include "files/async_file_sys.h"

namespace File
{

// The settings take effect only on the first call, or on the first after Shutdown; a repeat call
// changes nothing but the version checksum, which is computed before the m_initialised test.
void CFileCache::Init(CAsyncFileSys& system, int maxEntries, int capacityMegabytes, uint32_t, bool,
                      const char* buildVersion)
{
	m_versionChecksum = Crc::GenerateChecksumValue(buildVersion != nullptr ? buildVersion : "");
	if (m_initialised)
		return;
	m_initialised = true;
	system.GetDevice().ClearCacheAvailable();
	m_maxEntries = std::max(maxEntries, 0);
	// Widened to 64 bits before the shift from megabytes to bytes, so that 4096 gives 4294967296
	// and does not overflow 32 bits. A negative capacity counts as 0.
	m_capacity = static_cast<uint64_t>(std::max(capacityMegabytes, 0)) << 20;
	m_paused = true;
	m_tracking = false;
	m_active = false;
	m_state = kStateWaiting;
	m_enabled = false;
}

void CFileCache::Step()
{
	// Only an active cache has list and copy work, and none is active here.
}

// Returns true only if the name was added to the queue. With tracking off, as Init leaves it, the
// answer is false before any work is done.
bool CFileCache::CacheFile(const char* name, uint32_t flags)
{
	if (!m_tracking || name == nullptr)
		return false;
	std::string key(name);
	// Both separators must hash alike: "data/a.bin" becomes "data\a.bin" first, so either spelling
	// finds the same entry. ForgetCachedFile makes the same conversion and has to stay in step.
	std::replace(key.begin(), key.end(), '/', '\\');
	const uint32_t checksum = Crc::GenerateChecksumValue(key.c_str());
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	const bool cached =
	    std::any_of(m_cached.begin(), m_cached.end(), [&](const Entry& entry) { return entry.checksum == checksum; });
	if (cached || static_cast<int>(m_queue.size()) >= m_maxEntries)
		return false;
	// The stored name is cut to 243 characters, but the checksum was taken from the whole name, so
	// entries are matched by checksum and not by the stored text.
	m_queue.push_back({key.substr(0, 243), checksum, flags});
	return true;
}

void CFileCache::ForgetCachedFile(const char* name)
{
	if (!m_tracking || name == nullptr)
		return;
	std::string key(name);
	std::replace(key.begin(), key.end(), '/', '\\');
	const uint32_t checksum = Crc::GenerateChecksumValue(key.c_str());
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	std::erase_if(m_cached, [&](const Entry& entry) { return entry.checksum == checksum; });
	std::erase_if(m_queue, [&](const Entry& entry) { return entry.checksum == checksum; });
}

// Returns the position in m_cached plus one, so that 0 can mean "not cached": a match at index 2
// gives 3. The number holds only until the list changes, since ForgetCachedFile moves later
// entries down.
int CFileCache::IsFileCached(const char* name)
{
	if (!m_enabled || name == nullptr)
		return 0;
	const uint32_t checksum = Crc::GenerateChecksumValue(name);
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	for (size_t i = 0; i < m_cached.size(); ++i)
		if (m_cached[i].checksum == checksum)
			return static_cast<int>(i) + 1;
	return 0;
}

// Without an active cache the call is dropped and the wish is not remembered. SetTracking and
// SetPaused follow the same rule.
void CFileCache::SetEnabled(bool enabled)
{
	if (m_active)
		m_enabled = enabled;
}

void CFileCache::SetTracking(bool tracking)
{
	if (m_active)
		m_tracking = tracking;
}

void CFileCache::SetPaused(bool paused)
{
	if (m_active)
		m_paused = paused;
}

void CFileCache::ResizeStreamBuffer(uint32_t)
{
	// The stream buffer exists only in an active cache.
}

int CFileCache::GetQueueLength()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	return static_cast<int>(m_queue.size());
}

bool CFileCache::IsBusy() { return m_active && GetQueueLength() != 0; }

// A disabled cache counts as finished whatever its queue holds.
bool CFileCache::IsFinished() { return !m_enabled || !IsBusy(); }

// Clearing m_initialised lets a later Init apply new limits; the old limits stay in place until
// then.
void CFileCache::Shutdown()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	m_cached.clear();
	m_queue.clear();
	m_initialised = false;
	m_active = false;
	m_enabled = false;
	m_tracking = false;
	m_paused = true;
	m_state = kStateWaiting;
}

namespace
{

// Looked up again on each call, so the free functions below follow whichever file system is
// installed. With none they get null and answer as a disabled cache would.
CFileCache* Cache()
{
	CAsyncFileSys* system = InstalledFileSystem();
	return system != nullptr ? &system->GetFileCache() : nullptr;
}

} // namespace

void InitFileCache(int maxEntries, int capacityMegabytes, uint32_t streamBufferSize, bool clear,
                   const char* buildVersion)
{
	CAsyncFileSys* system = InstalledFileSystem();
	if (system == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "InitFileCache: no file system is installed");
		return;
	}
	system->GetFileCache().Init(*system, maxEntries, capacityMegabytes, streamBufferSize, clear, buildVersion);
}

void FileCacheStep()
{
	if (CFileCache* cache = Cache())
		cache->Step();
}

bool CacheFile(const char* name, uint32_t flags)
{
	CFileCache* cache = Cache();
	return cache != nullptr && cache->CacheFile(name, flags);
}

void ForgetCachedFile(const char* name)
{
	if (CFileCache* cache = Cache())
		cache->ForgetCachedFile(name);
}

int IsFileCached(const char* name)
{
	CFileCache* cache = Cache();
	return cache != nullptr ? cache->IsFileCached(name) : 0;
}

bool IsFileCachingEnabled()
{
	CFileCache* cache = Cache();
	return cache != nullptr && cache->IsEnabled();
}

void SetFileCachingEnabled(bool enabled)
{
	if (CFileCache* cache = Cache())
		cache->SetEnabled(enabled);
}

void SetFileCacheTracking(bool tracking)
{
	if (CFileCache* cache = Cache())
		cache->SetTracking(tracking);
}

void SetFileCachePaused(bool paused)
{
	if (CFileCache* cache = Cache())
		cache->SetPaused(paused);
}

void ResizeFileCacheStreamBuffer(uint32_t size)
{
	if (CFileCache* cache = Cache())
		cache->ResizeStreamBuffer(size);
}

int GetFileCacheQueueLength()
{
	CFileCache* cache = Cache();
	return cache != nullptr ? cache->GetQueueLength() : 0;
}

bool IsFileCacheBusy()
{
	CFileCache* cache = Cache();
	return cache != nullptr && cache->IsBusy();
}

void ShutdownFileCache()
{
	if (CFileCache* cache = Cache())
		cache->Shutdown();
}

// Calls PollCompletions on the caller's thread for as long as the cache is busy. Without a file
// system or an active cache it returns at once.
void WaitForFileCache()
{
	while (IsFileCacheBusy())
		PollCompletions();
}

bool IsFileCacheFinished()
{
	CFileCache* cache = Cache();
	return cache == nullptr || cache->IsFinished();
}

} // namespace File
