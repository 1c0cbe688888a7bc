// The file device's content-folder requests and its whole-file replacement,
// the one way save data reaches the disk: a temporary file, flushed, then
// renamed over the old one.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "files/file_device.h"

namespace File
{

using Host::FileError;

// Fills in mount and unmount requests for RunOrQueue, and does the direct work on content folders
// and save files. The file operations first build a device path with BuildPath, then turn it into
// a host path, and stop if either step fails. ReplaceFile writes beside the target and renames
// last, so a failed write leaves the old file as it was.
int64_t CFileDevice::MountContent(const char* folder, const DeviceHookBlock* hook, bool synchronous)
{
	CDeviceRequest* request = TakeRequest();
	if (request == nullptr)
		return -1;
	request->kind = DeviceRequestKind::MountContent;
	request->path[0] = '\0';
	// A null folder or one that does not fit, terminator included, goes out as an empty path,
	// never as a truncated one.
	if (folder != nullptr && std::strlen(folder) < sizeof request->path)
		std::memcpy(request->path, folder, std::strlen(folder) + 1);
	if (hook != nullptr)
		request->hook = *hook;
	return RunOrQueue(*request, synchronous);
}

int64_t CFileDevice::UnmountContent(const DeviceHookBlock* hook, bool synchronous)
{
	CDeviceRequest* request = TakeRequest();
	if (request == nullptr)
		return -1;
	request->kind = DeviceRequestKind::UnmountContent;
	request->path[0] = '\0';
	if (hook != nullptr)
		request->hook = *hook;
	return RunOrQueue(*request, synchronous);
}

int64_t CFileDevice::MountContentFolder(const char* folder)
{
	constexpr int64_t kFailed = static_cast<int64_t>(FileStatus::Error);
	if (folder == nullptr || folder[0] == '\0' || !SetContentPath(folder))
		return kFailed;
	char path[kPathLength];
	std::memcpy(path, m_contentPath, sizeof path);
	size_t length = std::strlen(path);
	// SetContentPath ends the path with '\', but CreateDirectoryRecursive cuts at the last '\' to
	// find the parent: "a\b\" would yield "a\b" again instead of "a". The cut is made on a copy,
	// so m_contentPath keeps its separator.
	if (length > 1 && path[length - 1] == '\\')
		path[length - 1] = '\0';
	return CreateDirectoryRecursive(path) == 0 ? 0 : kFailed;
}

FileStatus CFileDevice::ReplaceFile(const char* name, uint32_t location, const void* data, uint32_t size)
{
	char path[kPathLength];
	char hostPath[kPathLength];
	char tempPath[kPathLength + 4];
	// snprintf returns the length it needed, so a result of at least the buffer size means a
	// truncated temporary name. Null data is accepted only with size 0, which writes an empty
	// file.
	if (BuildPath(location, name, path, sizeof path) != PathError::None ||
	    !ToHostPath(path, hostPath, sizeof hostPath) ||
	    std::snprintf(tempPath, sizeof tempPath, "%s%s", hostPath, Host::kReplacementSuffix) >=
	        static_cast<int>(sizeof tempPath) ||
	    (data == nullptr && size != 0))
		return m_lastStatus = FileStatus::NotFound;

	Host::FileOpenOptions options;
	options.access = Host::FileAccess::Write;
	options.disposition = Host::FileDisposition::CreateAlways;
	int handle = Host::kInvalidFile;
	FileError error = m_system.Open(tempPath, options, handle);
	if (error == FileError::None)
	{
		uint32_t moved = 0;
		error = m_system.Write(handle, data, size, moved);
		// A write can succeed yet move fewer bytes; counting that as an error keeps a partial file
		// from being renamed into place.
		if (error == FileError::None && moved != size)
			error = FileError::DiskFull;
		// Flushed before the rename, or a power loss could leave the final name on incomplete
		// data.
		if (error == FileError::None)
			error = m_system.Flush(handle);
		m_system.Close(handle);
		if (error == FileError::None)
			error = m_system.Rename(tempPath, hostPath);
		if (error != FileError::None)
			m_system.DeleteFile(tempPath);
	}
	if (error != FileError::None)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" could not be written: %s", path,
		          Host::GetFileErrorName(error));
		return m_lastStatus = MapOpenError(error);
	}
	return m_lastStatus = FileStatus::Idle;
}

bool CFileDevice::RemoveReplacementLeftover(const char* name, uint32_t location)
{
	char path[kPathLength];
	char hostPath[kPathLength];
	if (BuildPath(location, name, path, sizeof path) != PathError::None || !ToHostPath(path, hostPath, sizeof hostPath))
		return false;
	return Host::RemoveReplacementLeftover(m_system, hostPath);
}

FileStatus CFileDevice::RenameFile(const char* from, const char* to, uint32_t location)
{
	char fromPath[kPathLength];
	char toPath[kPathLength];
	char fromHost[kPathLength];
	char toHost[kPathLength];
	if (BuildPath(location, from, fromPath, sizeof fromPath) != PathError::None ||
	    BuildPath(location, to, toPath, sizeof toPath) != PathError::None ||
	    !ToHostPath(fromPath, fromHost, sizeof fromHost) || !ToHostPath(toPath, toHost, sizeof toHost))
		return m_lastStatus = FileStatus::NotFound;
	const FileError error = m_system.Rename(fromHost, toHost);
	// MapSystemError turns an invalid name into DeviceRemoved, while ReplaceFile's MapOpenError
	// turns it into Error.
	return m_lastStatus = error == FileError::None ? FileStatus::Idle : MapSystemError(error);
}

} // namespace File
