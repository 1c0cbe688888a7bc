// The fault-injecting file system for tests.
#include <algorithm>

#include "host/files_fault.h"

namespace Host
{

// Wraps another file system so that a test can script failures and afterwards read back what was
// called. Nearly every operation follows one path: look up the file's path, ask Strike whether a
// fault applies, then either report the fault's error or forward to the inner file system, and log
// the outcome through Record. Open and Close keep the descriptor-to-path map that lets faults on
// open files be chosen by path. Transfers that finished at once can be held back as pending,
// tracked by the address of their FileTransfer, until enough polls have passed.
const char* GetFileCallName(FileCall call)
{
	switch (call)
	{
	case FileCall::Open:
		return "Open";
	case FileCall::Close:
		return "Close";
	case FileCall::GetSize:
		return "GetSize";
	case FileCall::MapRead:
		return "MapRead";
	case FileCall::Read:
		return "Read";
	case FileCall::Write:
		return "Write";
	case FileCall::StartRead:
		return "StartRead";
	case FileCall::StartWrite:
		return "StartWrite";
	case FileCall::PollTransfer:
		return "PollTransfer";
	case FileCall::CancelTransfers:
		return "CancelTransfers";
	case FileCall::Seek:
		return "Seek";
	case FileCall::SetEndOfFile:
		return "SetEndOfFile";
	case FileCall::DeleteFile:
		return "DeleteFile";
	case FileCall::CreateDirectory:
		return "CreateDirectory";
	case FileCall::RemoveDirectory:
		return "RemoveDirectory";
	case FileCall::GetAttributes:
		return "GetAttributes";
	case FileCall::GetFreeSpace:
		return "GetFreeSpace";
	case FileCall::Rename:
		return "Rename";
	case FileCall::Flush:
		return "Flush";
	}
	// Reached only by a value outside the enumerators. Without a default label, a compiler can
	// warn when a new call kind is not named above.
	return "?";
}

// Returns copies in call order, so the result stays usable after ClearCalls.
std::vector<FileCallRecord> FaultFileSystem::GetCalls(FileCall call) const
{
	std::vector<FileCallRecord> calls;
	std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(calls),
	             [call](const FileCallRecord& record) { return record.call == call; });
	return calls;
}

// Counts the call against each matching fault until one strikes; faults added later than that one
// do not see the call. A fault with error None also strikes, and so hides later ones. The pointer
// refers into m_faults and holds only until the list changes.
const FileFault* FaultFileSystem::Strike(FileCall call, const std::string& path)
{
	for (ActiveFault& active : m_faults)
	{
		const FileFault& fault = active.fault;
		if (fault.call != call)
			continue;
		if (!fault.pathPart.empty() && path.find(fault.pathPart) == std::string::npos)
			continue;
		// The count includes calls let through. With skip 2 and times 1, seen values 0 and 1 pass,
		// 2 strikes, and 3 passes again because 3 - 2 is not below 1.
		uint32_t seen = active.seen++;
		// Subtracting after the first test cannot wrap, whereas skip + times would overflow with
		// the default times of UINT32_MAX.
		if (seen >= fault.skip && seen - fault.skip < fault.times)
			return &fault;
	}
	return nullptr;
}

// A descriptor not opened through this object yields an empty path, which only faults without a
// pathPart match. The static string gives the returned reference something lasting to refer to.
const std::string& FaultFileSystem::PathOf(int file) const
{
	static const std::string kUnknown;
	auto found = m_paths.find(file);
	return found == m_paths.end() ? kUnknown : found->second;
}

// Passes the result through so callers can log and return in one statement. An inner call written
// as an argument finishes before its entry is added.
FileError FaultFileSystem::Record(FileCall call, const std::string& path, uint64_t offset, uint32_t size,
                                  FileError result)
{
	m_calls.push_back({call, path, offset, size, result});
	return result;
}

FileError FaultFileSystem::Open(const char* path, const FileOpenOptions& options, int& file)
{
	// A null path is logged as an empty name, since std::string cannot be built from null; the
	// inner call still receives the original pointer.
	std::string name = path != nullptr ? path : "";
	file = kInvalidFile;
	if (const FileFault* fault = Strike(FileCall::Open, name); fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::Open, name, 0, 0, fault->error);
	FileError result = m_inner.Open(path, options, file);
	if (result == FileError::None)
		m_paths[file] = name;
	return Record(FileCall::Open, name, 0, 0, result);
}

void FaultFileSystem::Close(int file)
{
	// Logged before the erase, because PathOf returns a reference into the map entry that is about
	// to go.
	Record(FileCall::Close, PathOf(file), 0, 0, FileError::None);
	m_paths.erase(file);
	m_inner.Close(file);
}

FileError FaultFileSystem::GetSize(int file, uint64_t& size)
{
	size = 0;
	if (const FileFault* fault = Strike(FileCall::GetSize, PathOf(file));
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::GetSize, PathOf(file), 0, 0, fault->error);
	return Record(FileCall::GetSize, PathOf(file), 0, 0, m_inner.GetSize(file, size));
}

FileError FaultFileSystem::MapRead(int file, uint64_t size, std::unique_ptr<IFileView>& view)
{
	view.reset();
	// The log holds 32-bit sizes, so a larger mapping is recorded as UINT32_MAX; the inner call
	// gets the full size.
	const auto recorded = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
	if (const FileFault* fault = Strike(FileCall::MapRead, PathOf(file));
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::MapRead, PathOf(file), 0, recorded, fault->error);
	return Record(FileCall::MapRead, PathOf(file), 0, recorded, m_inner.MapRead(file, size, view));
}

FileError FaultFileSystem::Read(int file, void* buffer, uint32_t size, uint32_t& moved)
{
	moved = 0;
	const FileFault* fault = Strike(FileCall::Read, PathOf(file));
	if (fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::Read, PathOf(file), 0, size, fault->error);
	// For a size of 4096 and a byteLimit of 100, the inner call is asked for 100 bytes, while the
	// log keeps the 4096 requested.
	uint32_t allowed = fault != nullptr ? std::min(size, fault->byteLimit) : size;
	return Record(FileCall::Read, PathOf(file), 0, size, m_inner.Read(file, buffer, allowed, moved));
}

FileError FaultFileSystem::Write(int file, const void* data, uint32_t size, uint32_t& moved)
{
	moved = 0;
	const FileFault* fault = Strike(FileCall::Write, PathOf(file));
	if (fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::Write, PathOf(file), 0, size, fault->error);
	uint32_t allowed = fault != nullptr ? std::min(size, fault->byteLimit) : size;
	return Record(FileCall::Write, PathOf(file), 0, size, m_inner.Write(file, data, allowed, moved));
}

FileError FaultFileSystem::StartRead(int file, uint64_t offset, void* buffer, uint32_t size, FileTransfer& transfer)
{
	const FileFault* fault = Strike(FileCall::StartRead, PathOf(file));
	if (fault != nullptr && fault->error != FileError::None)
	{
		// The inner file system is not called, so the transfer is filled in here: nothing moved,
		// and the error left waiting for a poll.
		transfer = {size, 0, fault->error, true};
		return Record(FileCall::StartRead, PathOf(file), offset, size, fault->error);
	}
	uint32_t allowed = fault != nullptr ? std::min(size, fault->byteLimit) : size;
	FileError result = m_inner.StartRead(file, offset, buffer, allowed, transfer);
	// The inner call was given the limited size; this puts back what the caller asked for, which
	// PollTransfer later logs.
	transfer.requested = size;
	if (m_pendingPolls != 0 && result == FileError::None)
	{
		// Only a transfer that already finished is held back, so its bytes may be in the buffer
		// while IoPending is reported. The key is the address: the caller must poll with the same
		// FileTransfer object, not a copy.
		m_pending[&transfer] = m_pendingPolls;
		result = FileError::IoPending;
	}
	return Record(FileCall::StartRead, PathOf(file), offset, size, result);
}

FileError FaultFileSystem::StartWrite(int file, uint64_t offset, const void* data, uint32_t size,
                                      FileTransfer& transfer)
{
	const FileFault* fault = Strike(FileCall::StartWrite, PathOf(file));
	if (fault != nullptr && fault->error != FileError::None)
	{
		transfer = {size, 0, fault->error, true};
		return Record(FileCall::StartWrite, PathOf(file), offset, size, fault->error);
	}
	uint32_t allowed = fault != nullptr ? std::min(size, fault->byteLimit) : size;
	FileError result = m_inner.StartWrite(file, offset, data, allowed, transfer);
	transfer.requested = size;
	// Same holding back as in StartRead; errors and a genuine IoPending from the inner call pass
	// unchanged.
	if (m_pendingPolls != 0 && result == FileError::None)
	{
		m_pending[&transfer] = m_pendingPolls;
		result = FileError::IoPending;
	}
	return Record(FileCall::StartWrite, PathOf(file), offset, size, result);
}

FileError FaultFileSystem::PollTransfer(int file, FileTransfer& transfer, uint32_t& moved)
{
	moved = 0;
	if (auto pending = m_pending.find(&transfer); pending != m_pending.end())
	{
		// With a count of 2, two polls give IoIncomplete and the third collects the result. Held
		// polls return before Strike, so they do not use up a fault's skip or times.
		if (pending->second > 0)
		{
			--pending->second;
			return Record(FileCall::PollTransfer, PathOf(file), 0, transfer.requested, FileError::IoIncomplete);
		}
		m_pending.erase(pending);
	}
	// Saved first, because the inner poll may alter the transfer.
	uint32_t requested = transfer.requested;
	FileError result = m_inner.PollTransfer(file, transfer, moved);
	// Checked after the inner poll, so the fault replaces the reported error of a result already
	// collected; moved keeps the inner count.
	if (const FileFault* fault = Strike(FileCall::PollTransfer, PathOf(file));
	    fault != nullptr && fault->error != FileError::None)
		result = fault->error;
	return Record(FileCall::PollTransfer, PathOf(file), 0, requested, result);
}

FileError FaultFileSystem::CancelTransfers(int file, FileTransfer& transfer)
{
	// A struck cancel returns before touching m_pending, so a held transfer goes on counting down.
	if (const FileFault* fault = Strike(FileCall::CancelTransfers, PathOf(file));
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::CancelTransfers, PathOf(file), 0, 0, fault->error);
	// A transfer held back as pending is stopped: its poll reports the abort.
	if (auto pending = m_pending.find(&transfer); pending != m_pending.end())
	{
		m_pending.erase(pending);
		transfer.error = FileError::OperationAborted;
	}
	return Record(FileCall::CancelTransfers, PathOf(file), 0, 0, m_inner.CancelTransfers(file, transfer));
}

FileError FaultFileSystem::Seek(int file, int64_t offset, SeekOrigin origin, uint64_t& position)
{
	position = 0;
	if (const FileFault* fault = Strike(FileCall::Seek, PathOf(file));
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::Seek, PathOf(file), static_cast<uint64_t>(offset), 0, fault->error);
	// The log stores offsets unsigned: a seek by -1 appears as 18446744073709551615. The origin is
	// not logged.
	return Record(FileCall::Seek, PathOf(file), static_cast<uint64_t>(offset), 0,
	              m_inner.Seek(file, offset, origin, position));
}

FileError FaultFileSystem::SetEndOfFile(int file)
{
	if (const FileFault* fault = Strike(FileCall::SetEndOfFile, PathOf(file));
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::SetEndOfFile, PathOf(file), 0, 0, fault->error);
	return Record(FileCall::SetEndOfFile, PathOf(file), 0, 0, m_inner.SetEndOfFile(file));
}

FileError FaultFileSystem::DeleteFile(const char* path)
{
	// The path is converted to std::string for matching and logging, so unlike in Open it must not
	// be null. The other path-based calls below share this rule.
	if (const FileFault* fault = Strike(FileCall::DeleteFile, path);
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::DeleteFile, path, 0, 0, fault->error);
	return Record(FileCall::DeleteFile, path, 0, 0, m_inner.DeleteFile(path));
}

FileError FaultFileSystem::CreateDirectory(const char* path)
{
	if (const FileFault* fault = Strike(FileCall::CreateDirectory, path);
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::CreateDirectory, path, 0, 0, fault->error);
	return Record(FileCall::CreateDirectory, path, 0, 0, m_inner.CreateDirectory(path));
}

FileError FaultFileSystem::RemoveDirectory(const char* path)
{
	if (const FileFault* fault = Strike(FileCall::RemoveDirectory, path);
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::RemoveDirectory, path, 0, 0, fault->error);
	return Record(FileCall::RemoveDirectory, path, 0, 0, m_inner.RemoveDirectory(path));
}

FileError FaultFileSystem::Rename(const char* from, const char* to)
{
	// Only the source path is matched and logged. To fail a replacement, pathPart must occur in
	// the temporary file's name.
	if (const FileFault* fault = Strike(FileCall::Rename, from); fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::Rename, from, 0, 0, fault->error);
	return Record(FileCall::Rename, from, 0, 0, m_inner.Rename(from, to));
}

FileError FaultFileSystem::Flush(int file)
{
	// The reference stays valid throughout, as nothing here changes m_paths.
	const std::string& path = PathOf(file);
	if (const FileFault* fault = Strike(FileCall::Flush, path); fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::Flush, path, 0, 0, fault->error);
	return Record(FileCall::Flush, path, 0, 0, m_inner.Flush(file));
}

FileError FaultFileSystem::GetAttributes(const char* path, FileAttributes& attributes)
{
	// Cleared first, so a struck call leaves default attributes, not the caller's old values.
	attributes = {};
	if (const FileFault* fault = Strike(FileCall::GetAttributes, path);
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::GetAttributes, path, 0, 0, fault->error);
	return Record(FileCall::GetAttributes, path, 0, 0, m_inner.GetAttributes(path, attributes));
}

FileError FaultFileSystem::GetFreeSpace(const char* path, uint64_t& bytes)
{
	bytes = 0;
	if (const FileFault* fault = Strike(FileCall::GetFreeSpace, path);
	    fault != nullptr && fault->error != FileError::None)
		return Record(FileCall::GetFreeSpace, path, 0, 0, fault->error);
	return Record(FileCall::GetFreeSpace, path, 0, 0, m_inner.GetFreeSpace(path, bytes));
}

} // namespace Host
