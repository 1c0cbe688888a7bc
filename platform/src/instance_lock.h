// One running game per user: an advisory lock (flock) on a lock file in the
// runtime folder. The kernel drops the lock when the holding process ends in
// any way, so a lock file left by a crashed game never blocks the next one.
#pragma once

#include <string>

namespace Wyt
{

enum class InstanceLockResult
{
	Held,        // this object now holds the lock
	Busy,        // another holder has it: a game is running
	Unavailable, // no lock file could be used (no folder, not ours, not a file)
};

class CInstanceLock
{
public:
	CInstanceLock() = default;
	~CInstanceLock();
	CInstanceLock(const CInstanceLock&) = delete;
	CInstanceLock& operator=(const CInstanceLock&) = delete;

	// Takes the lock on the file, creating it (mode 0600) when missing. Any
	// lock this object held before is released first.
	InstanceLockResult Acquire(const std::string& path);
	// Releases the lock. The file stays: removing it could let a second
	// process lock a file that is no longer the one at the path.
	void Release();
	bool IsHeld() const { return m_fd >= 0; }

	// Whether another holder has the lock on the file, without creating it.
	static bool IsBusy(const std::string& path);

private:
	int m_fd = -1;
};

} // namespace Wyt
