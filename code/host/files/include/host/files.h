// The system file calls of the file device: opening files, plain and
// positioned transfers, seeking, truncation, folders and queries. Only this
// layer calls the operating system's file functions; the device above it
// speaks in the error categories below and never sees errno.
//
// Paths given to this layer are system paths ('/'-separated).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace Host
{

// System errors, in the categories the file device tells apart.
enum class FileError : uint8_t
{
	None,
	FileNotFound,
	PathNotFound,
	NotReady,
	DiskFull,
	AlreadyExists,
	InvalidName,
	AccessDenied,
	InvalidHandle,
	DeviceNotConnected,
	DeviceRemoved,
	DeviceNotAvailable,
	MediumChanged,
	EndOfFile,
	IoPending,    // a positioned transfer was started and has not finished
	IoIncomplete, // a poll found the transfer still running
	OperationAborted,
	FileCorrupt,
	DiskCorrupt,
	InvalidFunction,
	IoError,
	FileTooLarge,
	NotEmpty,
	Other,
};

const char* GetFileErrorName(FileError error);
FileError FileErrorFromErrno(int error);

enum class FileAccess : uint8_t
{
	Read,
	Write,
	ReadWrite,
};

enum class FileDisposition : uint8_t
{
	OpenExisting,
	CreateAlways, // create, or truncate an existing file
	OpenAlways,   // open, or create when missing
};

enum class SeekOrigin : uint8_t
{
	Start,
	Current,
	End,
};

struct FileOpenOptions
{
	FileAccess access = FileAccess::Read;
	FileDisposition disposition = FileDisposition::OpenExisting;
	// Positioned transfers (StartRead/StartWrite) will be used on the file;
	// otherwise the file is read front to back with Read and Write.
	bool positioned = false;
};

inline constexpr int kInvalidFile = -1;

// The state of one positioned transfer of an open file. Its owner keeps it
// between the start and the poll; the implementation fills it.
struct FileTransfer
{
	uint32_t requested = 0;
	uint32_t moved = 0;
	FileError error = FileError::None;
	bool started = false; // a result waits to be collected by a poll
};

struct FileAttributes
{
	bool isDirectory = false;
	uint64_t size = 0;
	// Times as 100-nanosecond counts since 1 January 1601 (UTC).
	uint64_t creationTime = 0;
	uint64_t lastWriteTime = 0;
};

// A whole file's bytes mapped read-only into memory (IFileSystem::MapRead),
// unmapped when the view goes; it outlives the file's descriptor. The bytes are
// the file's as long as no one shortens the file in place while it is mapped
// (a file replaced by a rename keeps its old bytes here).
class IFileView
{
public:
	virtual ~IFileView() = default;
	virtual std::span<const uint8_t> Bytes() const = 0;
};

class IFileSystem
{
public:
	virtual ~IFileSystem() = default;

	// Opens a regular file: a folder, a FIFO, a device or a socket at the
	// path gives AccessDenied, without waiting for a peer (the open never
	// blocks). `file` receives the descriptor, or kInvalidFile on failure.
	virtual FileError Open(const char* path, const FileOpenOptions& options, int& file) = 0;
	virtual void Close(int file) = 0;
	virtual FileError GetSize(int file, uint64_t& size) = 0;
	// Maps the first `size` bytes (1 or more, within the file) of a file open
	// for reading, read-only and already in memory: the page cache's bytes,
	// with neither a copy nor a zeroed buffer of their own, which a file of
	// some megabytes read at start-up would cost. InvalidFunction where the
	// file system does not map files; the caller then reads them.
	virtual FileError MapRead(int file, uint64_t size, std::unique_ptr<IFileView>& view)
	{
		(void)file;
		(void)size;
		view.reset();
		return FileError::InvalidFunction;
	}

	// Plain transfers at the file pointer, which they move. A read that meets
	// the end of the file succeeds with fewer bytes.
	virtual FileError Read(int file, void* buffer, uint32_t size, uint32_t& moved) = 0;
	virtual FileError Write(int file, const void* data, uint32_t size, uint32_t& moved) = 0;

	// Positioned transfers, which leave the file pointer alone. Start gives
	// None (finished at once) or IoPending (running), or the error that kept
	// it from starting; a read at or past the end of the file gives
	// EndOfFile. Poll never waits: None with the bytes moved, IoIncomplete
	// while it runs, or the transfer's error. A poll with no transfer to
	// collect gives None and 0 bytes.
	virtual FileError StartRead(int file, uint64_t offset, void* buffer, uint32_t size, FileTransfer& transfer) = 0;
	virtual FileError StartWrite(int file, uint64_t offset, const void* data, uint32_t size,
	                             FileTransfer& transfer) = 0;
	virtual FileError PollTransfer(int file, FileTransfer& transfer, uint32_t& moved) = 0;
	// Stops the file's running transfers; a stopped transfer polls as
	// OperationAborted.
	virtual FileError CancelTransfers(int file, FileTransfer& transfer) = 0;

	virtual FileError Seek(int file, int64_t offset, SeekOrigin origin, uint64_t& position) = 0;
	// Ends the file at the file pointer.
	virtual FileError SetEndOfFile(int file) = 0;

	virtual FileError DeleteFile(const char* path) = 0;
	// One folder; its parent must exist.
	virtual FileError CreateDirectory(const char* path) = 0;
	// An empty folder.
	virtual FileError RemoveDirectory(const char* path) = 0;
	// Replaces `to` by `from` in one step (both on one volume): a reader sees
	// the old file or the new one, never a part of either.
	virtual FileError Rename(const char* from, const char* to) = 0;
	// Waits until the open file's bytes are on the medium.
	virtual FileError Flush(int file) = 0;
	virtual FileError GetAttributes(const char* path, FileAttributes& attributes) = 0;
	// Bytes free to the calling user on the volume holding the path.
	virtual FileError GetFreeSpace(const char* path, uint64_t& bytes) = 0;
};

// The process's file system (POSIX calls). Positioned transfers run to the
// end when they start; their poll collects the result.
IFileSystem& SystemFileSystem();

// A file replaced in one step is written to its path + kReplacementSuffix,
// flushed and renamed over the path; a process killed before the rename
// leaves that temporary file behind.
inline constexpr const char* kReplacementSuffix = ".tmp";

// Removes what a replacement of `path` that was stopped halfway left: the
// file path + kReplacementSuffix (a folder there is left alone). True when
// one was removed.
bool RemoveReplacementLeftover(IFileSystem& system, const char* path);

} // namespace Host
