// The system-call layer of the file device: opening a record's path,
// sector-sized transfers and their polling, seek, tell, end of file,
// cancelling, folders, and the mapping of system errors to record status.
#include <algorithm>
#include <cstring>

#include "files/file_device.h"

namespace File
{

using Host::FileError;

namespace
{

bool IsDeviceGone(FileError error)
{
	return error == FileError::DeviceNotConnected || error == FileError::DeviceRemoved ||
	       error == FileError::DeviceNotAvailable || error == FileError::MediumChanged;
}

// File positions are 32-bit: a write that would run past 4 GB is refused
// rather than wrapping round to the start of the file. (Reads stop at the
// end of the file, which lies below 4 GB.)
bool FitsPosition(uint32_t offset, uint32_t size) { return uint64_t{offset} + size <= UINT32_MAX; }

struct SystemOpen
{
	Host::FileAccess access;
	Host::FileDisposition disposition;
};

// Access bits of the mode word to the system open; unlisted values read.
SystemOpen SystemOpenForAccess(uint32_t access)
{
	switch (access)
	{
	case 2:
		return {Host::FileAccess::Write, Host::FileDisposition::OpenExisting};
	case 3:
		return {Host::FileAccess::ReadWrite, Host::FileDisposition::OpenExisting};
	case 4:
		return {Host::FileAccess::Write, Host::FileDisposition::CreateAlways};
	case 6:
		return {Host::FileAccess::Write, Host::FileDisposition::OpenAlways};
	case 7:
		return {Host::FileAccess::ReadWrite, Host::FileDisposition::OpenAlways};
	default:
		return {Host::FileAccess::Read, Host::FileDisposition::OpenExisting};
	}
}

} // namespace

FileStatus MapSystemError(FileError error)
{
	switch (error)
	{
	case FileError::None:
		return FileStatus::Idle;
	case FileError::FileNotFound:
	case FileError::PathNotFound:
	case FileError::NotReady:
		return FileStatus::NotFound;
	case FileError::DiskFull:
		return FileStatus::DiskFull;
	case FileError::InvalidName:
		return FileStatus::DeviceRemoved;
	case FileError::IoPending:
		return FileStatus::InProgress;
	default:
		return IsDeviceGone(error) ? FileStatus::DeviceRemoved : FileStatus::Error;
	}
}

FileStatus MapOpenError(FileError error)
{
	// As any other call's error, but that an open has no pending state and a bad name there is no lost device.
	if (error == FileError::InvalidName || error == FileError::IoPending)
		return IsDeviceGone(error) ? FileStatus::DeviceRemoved : FileStatus::Error;
	return MapSystemError(error);
}

void CFileDevice::CloseSystemHandle(CFileHandle& file)
{
	if (file.systemHandle != Host::kInvalidFile)
		m_system.Close(file.systemHandle);
	file.systemHandle = Host::kInvalidFile;
}

FileStatus CFileDevice::OpenRecord(CFileHandle& file)
{
	const SystemOpen open = SystemOpenForAccess(file.mode & Mode::kAccessMask);
	// Create-always is kept as open-always: a reopen must not truncate what
	// was written.
	if ((file.mode & Mode::kAccessMask) == 4)
		file.mode = (file.mode & ~Mode::kAccessMask) | 6;
	const bool writeAccess = (file.mode & Mode::kWriteAccessBit) != 0;
	Host::FileOpenOptions options;
	options.access = open.access;
	options.disposition = open.disposition;
	options.positioned = (file.mode & Mode::kSynchronous) == 0;

	auto fail = [&file](FileStatus status)
	{
		file.status = status;
		file.exactSize = 0;
		file.roundedSize = 0;
		return status;
	};

	// At most two tries: a cached copy that cannot be used falls back to the
	// game data once, and the rebuilt path is no cache path.
	for (int attempt = 0; attempt < 2; ++attempt)
	{
		file.status = FileStatus::InProgress;
		file.offset = 0;
		char hostPath[kPathLength];
		if (file.path[0] == '\0' || !ToHostPath(file.path, hostPath, sizeof hostPath))
		{
			// A refused name: nothing of that name can exist under the root.
			file.lastSystemError = FileError::InvalidName;
			return fail(FileStatus::NotFound);
		}
		int handle = Host::kInvalidFile;
		FileError error = m_system.Open(hostPath, options, handle);
		uint64_t size = 0;
		if (error == FileError::None)
		{
			file.systemHandle = handle;
			error = m_system.GetSize(handle, size);
			// Positions and sizes are 32-bit: a larger file cannot be served.
			if (error == FileError::None && size > UINT32_MAX)
				error = FileError::FileTooLarge;
			if (error == FileError::None)
			{
				file.exactSize = static_cast<int64_t>(size);
				file.roundedSize = (file.exactSize + kSectorSize - 1) / kSectorSize * kSectorSize;
				file.status = FileStatus::Idle;
				return FileStatus::Idle;
			}
			file.lastSystemError = error;
			CloseSystemHandle(file);
			if (IsCachePath(file) && !writeAccess && ReopenFromGameData(file, false, 0))
				continue;
			return fail(FileStatus::Error);
		}
		file.lastSystemError = error;
		if (IsCachePath(file) && !writeAccess && ReopenFromGameData(file, false, 0))
			continue;
		return fail(MapOpenError(error));
	}
	return fail(FileStatus::Error);
}

void CFileDevice::ReadChunk(CFileHandle& file, uint8_t* destination, int64_t size)
{
	const uint32_t count = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX));
	FileError error;
	if ((file.mode & Mode::kSynchronous) != 0)
	{
		uint32_t moved = 0;
		file.transferBuffer = destination;
		file.transferSize = count;
		error = m_system.Read(file.systemHandle, destination, count, moved);
		if (error == FileError::None)
		{
			file.offset += moved;
			file.bytesMoved += moved;
			file.status = FileStatus::Idle;
			return;
		}
		file.lastSystemError = error;
		if (error == FileError::NotReady)
			file.status = FileStatus::NotFound;
		else if (error == FileError::EndOfFile)
			file.status = FileStatus::Idle;
		else if (IsDeviceGone(error))
			file.status = FileStatus::DeviceRemoved;
		else
			file.status = FileStatus::Error;
	}
	else
	{
		file.direction = TransferDirection::Reading;
		file.remaining = count;
		file.destination = destination;
		uint8_t* buffer = destination;
		uint32_t transferSize;
		if (count < kSectorSize)
		{
			buffer = file.sectorBuffer;
			transferSize = kSectorSize;
		}
		else
		{
			transferSize = count / kSectorSize * kSectorSize;
			if ((file.mode & Mode::kNoTransferCap) == 0)
				transferSize = std::min(transferSize, m_maxTransfer);
		}
		file.transferBuffer = buffer;
		file.transferSize = transferSize;
		error = m_system.StartRead(file.systemHandle, file.offset, buffer, transferSize, file.transfer);
		if (error == FileError::None || error == FileError::IoPending || error == FileError::IoIncomplete)
		{
			file.status = FileStatus::InProgress;
			return;
		}
		file.lastSystemError = error;
		if (error == FileError::NotReady)
			file.status = FileStatus::NotFound;
		else if (error == FileError::EndOfFile)
			file.status = FileStatus::InProgress; // the poll finishes it
		else if (IsDeviceGone(error))
			file.status = FileStatus::DeviceRemoved;
		else
			file.status = FileStatus::Error;
	}
	if (file.status != FileStatus::Error)
		return;
	// A cached copy that fails is read again from the game data.
	if ((file.mode & Mode::kWriteAccessBit) == 0 && IsCachePath(file) && ReopenFromGameData(file, true, file.offset))
		ReadChunk(file, destination, size);
}

void CFileDevice::WriteChunk(CFileHandle& file, uint8_t* data, int64_t size)
{
	const uint32_t count = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX));
	FileError error;
	if ((file.mode & Mode::kSynchronous) != 0)
	{
		uint32_t moved = 0;
		file.transferBuffer = data;
		file.transferSize = count;
		error = m_system.Write(file.systemHandle, data, count, moved);
		if (error == FileError::None)
		{
			file.offset += moved;
			file.bytesMoved += moved;
			file.status = FileStatus::Idle;
			return;
		}
	}
	else
	{
		file.direction = TransferDirection::Writing;
		file.remaining = count;
		file.status = FileStatus::InProgress;
		uint8_t* buffer = data;
		uint32_t transferSize;
		// Whole sectors only: a piece below a sector goes out padded with
		// zeros, so the file grows to a multiple of the sector size.
		if (count < kSectorSize)
		{
			std::memcpy(file.sectorBuffer, data, count);
			std::memset(file.sectorBuffer + count, 0, kSectorSize - count);
			buffer = file.sectorBuffer;
			transferSize = kSectorSize;
		}
		else if ((file.mode & Mode::kNoTransferCap) != 0 || m_maxTransfer >= count)
			transferSize = count / kSectorSize * kSectorSize;
		else
			transferSize = m_maxTransfer;
		file.transferBuffer = buffer;
		file.transferSize = transferSize;
		error = FitsPosition(file.offset, transferSize)
		            ? m_system.StartWrite(file.systemHandle, file.offset, buffer, transferSize, file.transfer)
		            : FileError::FileTooLarge;
		if (error == FileError::None || error == FileError::IoPending)
			return;
	}
	file.lastSystemError = error;
	if (error == FileError::NotReady)
		file.status = FileStatus::NotFound;
	else if (error == FileError::DiskFull)
		file.status = FileStatus::DiskFull;
	else if (IsDeviceGone(error))
		file.status = FileStatus::DeviceRemoved;
	else
		file.status = FileStatus::Error;
}

FileStatus CFileDevice::PollTransfer(CFileHandle& file)
{
	if ((file.mode & Mode::kSynchronous) != 0)
	{
		file.status = FileStatus::Idle;
		return file.status;
	}
	uint32_t moved = 0;
	FileError error = m_system.PollTransfer(file.systemHandle, file.transfer, moved);
	if (error == FileError::None)
	{
		file.remaining -= file.transferSize;
		file.offset += moved;
		file.status = FileStatus::Idle;
		ContinueTransfer(file, moved);
		return file.status;
	}

	const FileError previous = file.lastSystemError;
	file.lastSystemError = error;
	switch (error)
	{
	case FileError::NotReady:
		file.status = FileStatus::NotFound;
		break;
	case FileError::DiskFull:
		file.status = FileStatus::DiskFull;
		break;
	case FileError::EndOfFile:
	case FileError::OperationAborted:
		file.remaining = 0;
		file.status = FileStatus::Idle;
		break;
	case FileError::IoIncomplete:
		if (previous == FileError::EndOfFile)
		{
			file.remaining = 0;
			file.status = FileStatus::Idle;
		}
		else
			file.status = FileStatus::InProgress;
		break;
	case FileError::IoPending:
		file.status = FileStatus::InProgress;
		break;
	default:
		file.status = IsDeviceGone(error) ? FileStatus::DeviceRemoved : FileStatus::Error;
		break;
	}
	return file.status;
}

// After a piece finished: start the next one, or finish the transfer. The
// piece that went through the sector buffer is the last one; only the part
// of it the caller asked for, and that the system delivered, is copied out.
// A piece that moved less than asked ends the transfer (the end of the
// file), so the result counts only bytes that really moved.
void CFileDevice::ContinueTransfer(CFileHandle& file, uint32_t moved)
{
	const bool viaSector = file.transferBuffer == file.sectorBuffer;
	// The bytes of this piece that belong to the caller.
	const int64_t wanted = viaSector ? file.remaining + kSectorSize : file.transferSize;
	const uint32_t useful = static_cast<uint32_t>(std::clamp<int64_t>(std::min<int64_t>(wanted, moved), 0, moved));
	const bool shortPiece = moved < file.transferSize;

	if (file.direction == TransferDirection::Reading)
	{
		if (viaSector)
		{
			if (!file.cancelPending)
			{
				std::memcpy(file.destination, file.sectorBuffer, useful);
				file.bytesMoved += useful;
			}
		}
		else
		{
			file.bytesMoved += useful;
			if (!file.cancelPending && file.remaining > 0 && !shortPiece)
			{
				ReadChunk(file, file.destination + file.transferSize, file.remaining);
				return;
			}
		}
	}
	else
	{
		file.bytesMoved += useful;
		if (!file.cancelPending && file.remaining > 0 && !shortPiece)
		{
			WriteChunk(file, file.transferBuffer + file.transferSize, file.remaining);
			return;
		}
	}
	file.remaining = 0;
}

int64_t CFileDevice::SeekRecord(CFileHandle& file, int32_t origin, uint32_t offset)
{
	Host::SeekOrigin systemOrigin;
	FileError error;
	uint64_t position = 0;
	if (origin == 0 || origin == 1 || origin == 2)
	{
		systemOrigin =
		    origin == 0 ? Host::SeekOrigin::Start : (origin == 1 ? Host::SeekOrigin::Current : Host::SeekOrigin::End);
		// The offset is unsigned: 0xFFFFFFFF moves forward by 4 GB - 1.
		error = m_system.Seek(file.systemHandle, static_cast<int64_t>(offset), systemOrigin, position);
	}
	else
		error = FileError::InvalidFunction;
	if (error == FileError::None)
	{
		file.offset = static_cast<uint32_t>(position);
		return file.offset;
	}
	file.lastSystemError = error;
	file.status = IsDeviceGone(error) ? FileStatus::DeviceRemoved : FileStatus::Error;
	file.offset = 0;
	return 0;
}

int64_t CFileDevice::TellRecord(CFileHandle& file)
{
	uint64_t position = 0;
	FileError error = m_system.Seek(file.systemHandle, 0, Host::SeekOrigin::Current, position);
	if (error == FileError::None)
		return static_cast<uint32_t>(position);
	file.lastSystemError = error;
	m_lastStatus = FileStatus::Error;
	return 0;
}

int64_t CFileDevice::SetEndOfFileRecord(CFileHandle& file)
{
	if ((file.mode & Mode::kWriteAccessBit) == 0)
		return 1;
	FileError error = m_system.SetEndOfFile(file.systemHandle);
	if (error == FileError::None)
		return 0;
	file.lastSystemError = error;
	return 1;
}

void CFileDevice::CancelRecord(CFileHandle& file)
{
	if ((file.mode & Mode::kSynchronous) != 0)
	{
		file.status = FileStatus::Idle;
		return;
	}
	file.status = FileStatus::InProgress;
	FileError error = m_system.CancelTransfers(file.systemHandle, file.transfer);
	if (error != FileError::None && error != FileError::InvalidFunction && error != FileError::IoPending)
	{
		file.lastSystemError = error;
		file.status = FileStatus::Error;
	}
}

// Switches a record whose cached copy failed over to the game data: the
// cache forgets the file, the path moves under the game-data root and, with
// `reopen`, the file is opened there and positioned at `offset`.
bool CFileDevice::ReopenFromGameData(CFileHandle& file, bool reopen, uint32_t offset)
{
	CloseSystemHandle(file);
	ForgetCachedFile(file);
	const size_t cacheRootLength = m_rootLengths[2];
	if (!RebaseToGameData(file.path, sizeof file.path))
		return false;
	file.pathRoot = 1;
	file.pathBaseLength = static_cast<uint16_t>(file.pathBaseLength - cacheRootLength + m_rootLengths[1]);
	if (!reopen)
		return true;
	if (OpenRecord(file) != FileStatus::Idle)
		return false;
	if (offset != 0)
		SeekRecord(file, 0, offset);
	return file.status == FileStatus::Idle;
}

int64_t CFileDevice::CreateDirectoryRecursive(char* path)
{
	char hostPath[kPathLength];
	if (path == nullptr || path[0] == '\0' || !ToHostPath(path, hostPath, sizeof hostPath))
	{
		m_lastStatus = FileStatus::NotFound;
		return 1;
	}
	FileError error = m_system.CreateDirectory(hostPath);
	if (error == FileError::None || error == FileError::AlreadyExists)
	{
		m_lastStatus = FileStatus::Idle;
		return 0;
	}
	if (error == FileError::FileNotFound || error == FileError::PathNotFound)
	{
		// Make the parent first, then try again.
		char* cut = std::strrchr(path, '\\');
		if (cut != nullptr && cut != path)
		{
			*cut = '\0';
			CreateDirectoryRecursive(path);
			*cut = '\\';
			error = m_system.CreateDirectory(hostPath);
			if (error == FileError::None || error == FileError::AlreadyExists)
			{
				m_lastStatus = FileStatus::Idle;
				return 0;
			}
		}
		m_lastStatus = IsDeviceGone(error) ? FileStatus::DeviceRemoved : FileStatus::NotFound;
		return 1;
	}
	m_lastStatus = IsDeviceGone(error) ? FileStatus::DeviceRemoved : FileStatus::Error;
	return 1;
}

} // namespace File
