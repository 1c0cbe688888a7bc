// A file system for tests: it passes every call to another file system and
// makes chosen calls fail, move fewer bytes or stay pending, and it records
// every call with its size and offset.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/files.h"

namespace Host
{

enum class FileCall : uint8_t
{
	Open,
	Close,
	GetSize,
	MapRead,
	Read,
	Write,
	StartRead,
	StartWrite,
	PollTransfer,
	CancelTransfers,
	Seek,
	SetEndOfFile,
	DeleteFile,
	CreateDirectory,
	RemoveDirectory,
	GetAttributes,
	GetFreeSpace,
	Rename,
	Flush,
};

const char* GetFileCallName(FileCall call);

struct FileFault
{
	FileCall call = FileCall::Open;
	// What the call reports. With None the call goes through and only the
	// byte limit applies.
	FileError error = FileError::None;
	// Transfers move at most this many bytes (a short read or write).
	uint32_t byteLimit = UINT32_MAX;
	// Matching calls that pass untouched before the fault strikes, and how
	// many matching calls it strikes after that.
	uint32_t skip = 0;
	uint32_t times = UINT32_MAX;
	// Only calls on paths (or on files opened from paths) that contain this
	// text; empty matches every path.
	std::string pathPart;
};

struct FileCallRecord
{
	FileCall call = FileCall::Open;
	std::string path;
	uint64_t offset = 0;
	uint32_t size = 0;
	FileError result = FileError::None;
};

class FaultFileSystem final : public IFileSystem
{
public:
	explicit FaultFileSystem(IFileSystem& inner) : m_inner(inner) {}

	void AddFault(const FileFault& fault) { m_faults.push_back({fault, 0}); }
	void ClearFaults() { m_faults.clear(); }
	// Every transfer started from now on polls as IoIncomplete this many
	// times before its result shows.
	void SetPendingPolls(uint32_t polls) { m_pendingPolls = polls; }

	const std::vector<FileCallRecord>& GetCalls() const { return m_calls; }
	void ClearCalls() { m_calls.clear(); }
	// The recorded calls of one kind.
	std::vector<FileCallRecord> GetCalls(FileCall call) const;

	FileError Open(const char* path, const FileOpenOptions& options, int& file) override;
	void Close(int file) override;
	FileError GetSize(int file, uint64_t& size) override;
	FileError MapRead(int file, uint64_t size, std::unique_ptr<IFileView>& view) override;
	FileError Read(int file, void* buffer, uint32_t size, uint32_t& moved) override;
	FileError Write(int file, const void* data, uint32_t size, uint32_t& moved) override;
	FileError StartRead(int file, uint64_t offset, void* buffer, uint32_t size, FileTransfer& transfer) override;
	FileError StartWrite(int file, uint64_t offset, const void* data, uint32_t size, FileTransfer& transfer) override;
	FileError PollTransfer(int file, FileTransfer& transfer, uint32_t& moved) override;
	FileError CancelTransfers(int file, FileTransfer& transfer) override;
	FileError Seek(int file, int64_t offset, SeekOrigin origin, uint64_t& position) override;
	FileError SetEndOfFile(int file) override;
	FileError DeleteFile(const char* path) override;
	FileError CreateDirectory(const char* path) override;
	FileError RemoveDirectory(const char* path) override;
	FileError Rename(const char* from, const char* to) override;
	FileError Flush(int file) override;
	FileError GetAttributes(const char* path, FileAttributes& attributes) override;
	FileError GetFreeSpace(const char* path, uint64_t& bytes) override;

private:
	struct ActiveFault
	{
		FileFault fault;
		uint32_t seen;
	};

	// The first fault that strikes this call, or null.
	const FileFault* Strike(FileCall call, const std::string& path);
	const std::string& PathOf(int file) const;
	FileError Record(FileCall call, const std::string& path, uint64_t offset, uint32_t size, FileError result);

	IFileSystem& m_inner;
	std::vector<ActiveFault> m_faults;
	std::vector<FileCallRecord> m_calls;
	std::map<int, std::string> m_paths;
	std::map<const FileTransfer*, uint32_t> m_pending;
	uint32_t m_pendingPolls = 0;
};

} // namespace Host
