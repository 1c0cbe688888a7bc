// The process's file device, over the system's file calls and the folders
// the platform library reports.

#include "core/log.h"
#include "files/file_device.h"
#include "wyt/wyt.h"

namespace File
{

// Collects the platform's folders and builds the file device from them; the buffers belong to
// CreateFileDevice and end when it returns, so nothing may keep pointers into them.
DeviceFolders GetPlatformFolders(char (&storage)[4][kPathLength])
{
	static_assert(kPathLength >= Talvo::Win::kTextBufferLength);
	DeviceFolders folders;
	folders.install = Talvo::Win::GetPathInstall(storage[0]);
	folders.temp = Talvo::Win::GetPathTemp(storage[1]);
	folders.userVisible = Talvo::Win::GetPathUserVisible(storage[2]);
	folders.userNonVisible = Talvo::Win::GetPathUserNonVisible(storage[3]);
	return folders;
}

std::unique_ptr<CFileDevice> CreateFileDevice(int recordCount, uint32_t sectorSize, uint32_t maxTransfer)
{
	// Transfers round and pad by the constant kSectorSize, so another size cannot be honoured;
	// callers must be ready for a null device.
	if (sectorSize != kSectorSize)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "a sector size of %u is not supported (only %u)",
		          sectorSize, kSectorSize);
		return nullptr;
	}
	char storage[4][kPathLength];
	return std::make_unique<CFileDevice>(Host::SystemFileSystem(), GetPlatformFolders(storage), recordCount,
	                                     maxTransfer);
}

} // namespace File
