// The instance lock over flock(2).
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instance_lock.h"

namespace Wyt
{
namespace
{

// Opens the lock file without following a link. A file that is not a regular
// file of this user is never used: in a folder that other users share, it
// could be someone else's attempt to hold our lock.
int OpenLockFile(const std::string& path, int flags)
{
	if (path.empty())
		return -1;
	const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
	if (fd < 0)
		return -1;
	struct stat info
	{
	};
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
	{
		close(fd);
		return -1;
	}
	return fd;
}

int LockWithoutWaiting(int fd, int operation)
{
	int result;
	do
		result = flock(fd, operation | LOCK_NB);
	while (result != 0 && errno == EINTR);
	return result;
}

} // namespace

CInstanceLock::~CInstanceLock() { Release(); }

InstanceLockResult CInstanceLock::Acquire(const std::string& path)
{
	Release();
	const int fd = OpenLockFile(path, O_RDWR | O_CREAT);
	if (fd < 0)
		return InstanceLockResult::Unavailable;
	if (LockWithoutWaiting(fd, LOCK_EX) != 0)
	{
		const bool busy = errno == EWOULDBLOCK;
		close(fd);
		return busy ? InstanceLockResult::Busy : InstanceLockResult::Unavailable;
	}
	m_fd = fd;
	return InstanceLockResult::Held;
}

void CInstanceLock::Release()
{
	if (m_fd < 0)
		return;
	close(m_fd); // closing the only descriptor drops the lock
	m_fd = -1;
}

bool CInstanceLock::IsBusy(const std::string& path)
{
	const int fd = OpenLockFile(path, O_RDONLY);
	if (fd < 0)
		return false;
	const bool busy = LockWithoutWaiting(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
	close(fd);
	return busy;
}

} // namespace Wyt
