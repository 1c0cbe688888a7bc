/*
 * Answers each request with direct POSIX calls and keeps no state between them, reporting failure
 * as zeros or false.
 */
#include "host/dump_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Host
{

PhysicalMemory QueryPhysicalMemory()
{
	PhysicalMemory memory;
	const long pageSize = sysconf(_SC_PAGESIZE);
	const long pages = sysconf(_SC_PHYS_PAGES);
	const long available = sysconf(_SC_AVPHYS_PAGES);
	// sysconf answers -1 for an unknown value, which the cast would turn into a huge count; 262144
	// pages of 4096 bytes give 1 GiB.
	if (pageSize > 0 && pages > 0)
		memory.totalBytes = uint64_t(pages) * uint64_t(pageSize);
	if (pageSize > 0 && available > 0)
		memory.availableBytes = uint64_t(available) * uint64_t(pageSize);
	return memory;
}

bool FileExists(const char* path)
{
	struct stat info;
	return path != nullptr && stat(path, &info) == 0;
}

bool MakeFolder(const char* path)
{
	if (path == nullptr || *path == '\0')
		return false;
	// EEXIST also comes up when a plain file has this name, so the stat below decides.
	if (mkdir(path, 0700) != 0 && errno != EEXIST)
		return false;
	struct stat info;
	return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplaceFile(const char* path, std::string_view data)
{
	if (path == nullptr || *path == '\0')
		return false;
	// The temporary stays in the same folder because rename cannot cross file systems.
	std::string temporary = std::string(path) + ".XXXXXX";
	const int descriptor = mkstemp(temporary.data());
	if (descriptor < 0)
		return false;
	size_t written = 0;
	while (written < data.size())
	{
		const ssize_t count = write(descriptor, data.data() + written, data.size() - written);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		written += size_t(count);
	}
	// The data is flushed before the rename can expose it under the final name.
	const bool complete = written == data.size() && fsync(descriptor) == 0;
	const bool closed = close(descriptor) == 0;
	if (!complete || !closed || std::rename(temporary.c_str(), path) != 0)
	{
		unlink(temporary.c_str());
		return false;
	}
	return true;
}

} // namespace Host
