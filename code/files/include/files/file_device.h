// The file device: the one object that owns every open file, turns names
// into system paths under a small set of root folders, and executes device
// requests, either at once on the calling thread (synchronous files and
// calls) or from a queue that the file thread works through in update
// passes, one open file at a time in submission order.
//
// Inside the device paths use '\' between components; the system calls
// (Host::IFileSystem) see '/' paths. Names are lower-cased (ASCII) on their
// way into a path, so data files on disk have lower-case names.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/ring_buffer.h"
#include "core/thread.h"
#include "host/files.h"

namespace File
{

inline constexpr int kFileRecordCount = 32;
inline constexpr uint32_t kSectorSize = 2048;
inline constexpr uint32_t kMaxTransfer = 0x20000;
// Device requests per file record: 6 x 32 = 192.
inline constexpr int kRequestsPerRecord = 6;
// The unit of the size request's block count.
inline constexpr uint32_t kSizeUnit = 0x4000;
inline constexpr size_t kPathLength = 260;
inline constexpr size_t kHandleNameLength = 128;
inline constexpr int kRootCount = 6;

// The mode word of an open: access bits 0 to 3, flags, and the root number
// in bits 8 to 11.
namespace Mode
{
inline constexpr uint32_t kAccessMask = 0x0F;
inline constexpr uint32_t kSynchronous = 0x10;
inline constexpr uint32_t kNoTransferCap = 0x20;
inline constexpr uint32_t kRootMask = 0xF00;
inline constexpr uint32_t kRootShift = 8;
// Access bit 1 marks write access (2, 3, 6, 7).
inline constexpr uint32_t kWriteAccessBit = 0x02;
} // namespace Mode

// Location words the device understands: the root number in bits 8 to 11.
namespace Location
{
inline constexpr uint32_t kInstall = 0x000;
inline constexpr uint32_t kGameData = 0x100;
inline constexpr uint32_t kCache = 0x200;
inline constexpr uint32_t kSaveContent = 0x300;
inline constexpr uint32_t kDownloadContent = 0x400;
} // namespace Location

// Status of a file record, and the status results of opens, deletes and
// folder removal.
enum class FileStatus : int32_t
{
	Free = -1, // the record is not in use
	Idle = 0,  // idle, or the last operation is done
	InProgress = 1,
	NotFound = 2, // not found or not ready
	DiskFull = 3,
	DeviceRemoved = 4, // device removed or medium changed
	Error = 5,         // any other error
};

const char* GetFileStatusName(FileStatus status);

// Mappings of a system error to a record status, one per kind of call
// (their tables differ in a few entries).
FileStatus MapSystemError(Host::FileError error); // delete and folder removal
FileStatus MapOpenError(Host::FileError error);

enum class DeviceRequestKind : int32_t
{
	Free = -1,
	Open = 0,
	Close = 1,
	Delete = 2,
	ReadWhole = 3,
	Read = 4,
	Write = 5,
	Tell = 6,
	Seek = 7,
	SetEndOfFile = 8,
	Size = 9,
	CreateDirectory = 10,
	Cancel = 11,
	RemoveDirectory = 13,
	MountContent = 14,
	UnmountContent = 15,
};

enum class TransferDirection : uint8_t
{
	Reading = 1,
	Writing = 2,
};

struct CDeviceRequest;
struct CFileHandle;

// A request's completion function. It runs on the thread that finished the
// request (the file thread, or the caller for work run at once), with no
// device lock held.
using DeviceHook = void (*)(CDeviceRequest& request);

struct DeviceHookBlock
{
	DeviceHook hook = nullptr;
	void* data = nullptr;
	uint32_t words[3] = {};
};

// The open-file record. The first fields belong to the file API; the rest
// is the device's.
struct CFileHandle
{
	uint32_t openFlags;
	void* decompressDestination;
	void* storedDataPosition;
	uint32_t tag;
	char name[kHandleNameLength];

	char path[kPathLength];
	int systemHandle;
	// The positioned-transfer state, and the record's file position for
	// asynchronous transfers.
	Host::FileTransfer transfer;
	uint32_t offset;
	uint32_t mode;
	FileStatus status;
	bool cancelPending;
	int64_t exactSize;
	int64_t roundedSize;
	// Bytes still to move in the transfer in progress (negative after the
	// last piece went through the sector buffer).
	int64_t remaining;
	TransferDirection direction;
	uint8_t* destination;
	uint8_t* transferBuffer;
	uint32_t transferSize;
	CDeviceRequest* activeRequest;
	Host::FileError lastSystemError;
	// Bytes the current read or write has moved to or from the caller's
	// buffer: the request's result.
	int64_t bytesMoved;
	// The file position at the start of the current read or write.
	uint32_t requestStartOffset;
	// The root the path was built under (kRootCount for the content
	// folder, -1 when no path), and the length of the root part (root plus
	// the data folder).
	int8_t pathRoot;
	uint16_t pathBaseLength;
	alignas(16) uint8_t sectorBuffer[kSectorSize];
};

struct CDeviceRequest
{
	DeviceRequestKind kind;
	char path[kPathLength];
	// Open: the mode word; seek: the origin; size: 1 for the block count.
	int32_t argument;
	void* buffer;
	// Byte count, or the seek offset.
	int64_t size;
	CFileHandle* file;
	int64_t result;
	DeviceHookBlock hook;
	bool cancelled;
};

// The system folders the roots are made of, without a trailing separator.
// An empty folder leaves its roots unusable: names under them are refused.
struct DeviceFolders
{
	const char* install = "";
	const char* temp = "";
	const char* userVisible = "";
	const char* userNonVisible = "";
};

// Why BuildPath refused a name.
enum class PathError : uint8_t
{
	None,
	NullName,
	UnknownPrefix,  // a ':' outside "game:\", "cache:\" and "cont:\"
	ParentFolder,   // a ".." component
	EmptyComponent, // two separators in a row, or a leading "\\"
	NoRoot,         // the location names no root, or its root is not set
	TooLong,        // the path does not fit the output
};

const char* GetPathErrorName(PathError error);

// Device prefixes of a name: 0 no ':', 1 "GAME:\", 2 "CACHE:\", 4 "CONT:\"
// (the first that occurs anywhere, case-insensitively), 10 any other.
int GetDevicePrefix(const char* text);

// Told when a cached copy failed and the device falls back to the game
// data: the cache should forget the file and queue it again. `name` is the
// path after the cache root and the data folder.
using CacheForgetHook = void (*)(const char* name, void* data);

class CFileDevice
{
public:
	// `recordCount` file records (1 to 64) and 6 x that many requests; the
	// maximum transfer is rounded up to whole sectors.
	CFileDevice(Host::IFileSystem& system, const DeviceFolders& folders, int recordCount = kFileRecordCount,
	            uint32_t maxTransfer = kMaxTransfer);
	~CFileDevice();
	CFileDevice(const CFileDevice&) = delete;
	CFileDevice& operator=(const CFileDevice&) = delete;

	// False when the queues could not be set up; such a device refuses
	// every request.
	bool IsReady() const { return m_ready; }
	// From now on every new open and request is refused (-1 or null, said
	// once), whichever thread makes it; requests queued before still run.
	// The exit path stops new work this way before it waits for the work
	// under way, so a save is either written through or never begun.
	void StopNewRequests() { m_stopped.store(true); }
	bool IsStopped() const { return m_stopped.load(); }

	// Submission. Each takes a free request, fills it and either runs it at
	// once (the record is synchronous; for path requests, `synchronous`)
	// returning its result, or queues it for the update pass and returns 0.
	// When no request is free the call fails with -1 (null for Open) and no
	// hook runs.
	CFileHandle* Open(const char* name, uint32_t mode, const DeviceHookBlock* hook);
	int64_t Close(CFileHandle* file, const DeviceHookBlock* hook);
	int64_t Delete(const char* name, const DeviceHookBlock* hook, bool synchronous, uint32_t location);
	int64_t ReadWhole(CFileHandle* file, void* buffer, const DeviceHookBlock* hook);
	int64_t Read(CFileHandle* file, void* buffer, uint32_t size, const DeviceHookBlock* hook);
	int64_t Write(CFileHandle* file, const void* data, uint32_t size, const DeviceHookBlock* hook);
	int64_t Tell(CFileHandle* file, const DeviceHookBlock* hook);
	// Origin 0 start, 1 current, 2 end; the offset is unsigned.
	int64_t Seek(CFileHandle* file, int32_t origin, uint32_t offset, const DeviceHookBlock* hook);
	int64_t SetEndOfFile(CFileHandle* file, const DeviceHookBlock* hook);
	// The rounded size, or with `units` the count of 0x4000-byte units. A
	// record whose open found nothing answers 0 without a request.
	int64_t Size(CFileHandle* file, bool units, const DeviceHookBlock* hook);
	int64_t CreateDirectory(const char* name, const DeviceHookBlock* hook, bool synchronous, uint32_t location);
	int64_t Cancel(CFileHandle* file, const DeviceHookBlock* hook);
	int64_t RemoveDirectory(const char* name, const DeviceHookBlock* hook, bool synchronous, uint32_t location);
	// Opens (read, synchronous, no cap), asks the rounded size, closes; 0
	// when the file cannot be opened.
	int64_t SizeByName(const char* name, uint32_t location);
	// The whole of a synchronous record's file mapped into memory, read-only
	// (Host::IFileSystem::MapRead); it stays mapped after the record closes.
	// Null when the record is not an open, synchronous one of this device, its
	// file is empty, or the file system does not map it (read it instead).
	std::unique_ptr<Host::IFileView> MapWhole(CFileHandle* file);

	// Content folders. Mounting sets the content path to `folder` (a device
	// path ending in '\') and creates the folder with any missing parents:
	// 0 when made or already there, 5 otherwise (the path stays set).
	// Unmounting empties the content path: 0. -1 when no request is free.
	int64_t MountContent(const char* folder, const DeviceHookBlock* hook, bool synchronous);
	int64_t UnmountContent(const DeviceHookBlock* hook, bool synchronous);

	// Replaces the file `name` at the location by `size` bytes so that a
	// crash or a full disk at any point leaves the old file or the whole new
	// one: the bytes go to "<name>.tmp", are flushed to the medium, and that
	// file is renamed over the name. Idle on success; otherwise the failure
	// (the temporary file is removed). Runs on the caller's thread.
	FileStatus ReplaceFile(const char* name, uint32_t location, const void* data, uint32_t size);
	// Removes the temporary file that a ReplaceFile of `name` stopped
	// halfway (a killed process) left; true when there was one.
	bool RemoveReplacementLeftover(const char* name, uint32_t location);
	// Renames a file within the location (replacing `to`), at once.
	FileStatus RenameFile(const char* from, const char* to, uint32_t location);
	// The system path of a device path ('/' separators); false when it does
	// not fit.
	bool GetHostPath(const char* path, char* output, size_t outputSize) const
	{
		return ToHostPath(path, output, outputSize);
	}

	// One pass of the file thread: serves at most one file request (and any
	// number of path requests) from the pending queue.
	void Update();
	// The file thread's rest between passes: returns once a request is
	// queued (at once when one is) or `stop` is set; WakeWaiter after
	// setting `stop` ends the wait. A thread that polled instead would wake
	// a thousand times a second for nothing, all the while the game runs.
	void WaitForRequests(const std::atomic<bool>& stop);
	void WakeWaiter();

	// Builds the system path of `name` for the location word into `output`
	// (normally kPathLength bytes). A refused name leaves the output empty.
	PathError BuildPath(uint32_t location, const char* name, char* output, size_t outputSize) const;

	bool Exists(const char* name, uint32_t location);
	// Whether the name is a folder (not a file), so that a file cannot be read or written in its place.
	bool IsFolder(const char* name, uint32_t location);
	bool ExistsSetStatus(const char* name, uint32_t location);
	// 0 when the system reports the times, 1 otherwise.
	int GetAttributes(const char* name, uint64_t& creationTime, uint64_t& lastWriteTime, uint32_t location);
	// Free bytes for the caller on the folder's volume: -1 when 4 GB or
	// more, 0 on failure. The folder is a device path.
	int64_t GetFreeSpace(const char* folder);
	// Volume labels do not exist here: always 1 (failure), output emptied.
	int GetVolumeName(char* output, size_t outputSize, uint32_t location);
	// Replaces a root (its case is kept: system paths are case-sensitive).
	bool SetRoot(uint32_t location, const char* path);
	// Replaces the data folder (root 5): a relative name, one or more
	// components, no "..".
	bool SetDataFolder(const char* folder);
	const char* GetRoot(int index) const;
	// The part of the record's path after its root and the data folder.
	const char* GetRelativeName(const CFileHandle* file) const;
	// Replaces the cache root at the start of the path by the game-data
	// root; false (path unchanged) when the path is not under the cache
	// root or the result does not fit.
	bool RebaseToGameData(char* path, size_t pathSize) const;

	// The folder of the mounted content; names at the content locations
	// resolve inside it. Empty when nothing is mounted.
	bool SetContentPath(const char* path);
	const char* GetContentPath() const { return m_contentPath; }

	void ClearCacheAvailable() { m_cacheAvailable = false; }
	bool IsCacheAvailable() const { return m_cacheAvailable; }
	void SetCacheForgetHook(CacheForgetHook hook, void* data);

	FileStatus GetLastStatus() const { return m_lastStatus; }
	int GetRecordCount() const { return m_recordCount; }
	uint32_t GetMaxTransfer() const { return m_maxTransfer; }
	int GetFreeRecordCount();
	uint32_t GetFreeRequestCount();
	uint32_t GetPendingRequestCount();

private:
	// The attributes of the file a name and location give; false when the name makes no path or nothing is there.
	bool ReadAttributes(const char* name, uint32_t location, Host::FileAttributes& attributes);
	int64_t Execute(CDeviceRequest& request, bool threadMode);
	void Complete(CDeviceRequest& request);
	void ResetRequest(CDeviceRequest& request);
	void ResetRecord(CFileHandle& file);
	void ReleaseRecord(CFileHandle& file);
	bool OwnsRecord(const CFileHandle* file) const;

	CDeviceRequest* TakeRequest();
	void ReturnRequest(CDeviceRequest& request);
	int64_t SubmitFileRequest(DeviceRequestKind kind, CFileHandle* file, void* buffer, int64_t size, int32_t argument,
	                          const DeviceHookBlock* hook);
	int64_t SubmitPathRequest(DeviceRequestKind kind, const char* name, const DeviceHookBlock* hook, bool synchronous,
	                          uint32_t location);
	int64_t RunOrQueue(CDeviceRequest& request, bool runNow);

	PathError BuildPathInternal(uint32_t location, const char* name, char* output, size_t outputSize, int& root,
	                            size_t& baseLength) const;
	bool IsCachePath(const CFileHandle& file) const;
	void ForgetCachedFile(const CFileHandle& file);

	// The system-call layer (file_io.cpp).
	FileStatus OpenRecord(CFileHandle& file);
	void ReadChunk(CFileHandle& file, uint8_t* destination, int64_t size);
	void WriteChunk(CFileHandle& file, uint8_t* data, int64_t size);
	FileStatus PollTransfer(CFileHandle& file);
	void ContinueTransfer(CFileHandle& file, uint32_t moved);
	int64_t SeekRecord(CFileHandle& file, int32_t origin, uint32_t offset);
	int64_t TellRecord(CFileHandle& file);
	int64_t SetEndOfFileRecord(CFileHandle& file);
	void CancelRecord(CFileHandle& file);
	bool ReopenFromGameData(CFileHandle& file, bool reopen, uint32_t offset);
	int64_t CreateDirectoryRecursive(char* path);
	int64_t MountContentFolder(const char* folder);
	void CloseSystemHandle(CFileHandle& file);
	bool ToHostPath(const char* path, char* output, size_t outputSize) const;

	Host::IFileSystem& m_system;
	char m_contentPath[kPathLength] = {};
	int m_recordCount = 0;
	FileStatus m_lastStatus = FileStatus::Idle;
	uint32_t m_maxTransfer = kMaxTransfer;
	char m_roots[kRootCount][kPathLength] = {};
	size_t m_rootLengths[kRootCount] = {};
	CFileHandle* m_records = nullptr;
	CFileHandle** m_freeRecords = nullptr;
	int m_freeRecordCount = 0;
	bool m_cacheAvailable = false;
	Core::CRingBuffer m_pending;
	Core::CRingBuffer m_deferred;
	Core::CRingBuffer m_free;
	CDeviceRequest* m_requests = nullptr;
	int m_requestCount = 0;
	Sys::CCriticalSection m_requestLock;
	Sys::CCriticalSection m_recordLock;
	CacheForgetHook m_cacheForgetHook = nullptr;
	void* m_cacheForgetData = nullptr;
	bool m_ready = false;
	std::atomic<bool> m_stopped{false};
	// WaitForRequests sleeps on m_wake under m_wakeLock; a queued request
	// notifies it (taken after m_requestLock is left, never inside it).
	std::mutex m_wakeLock;
	std::condition_variable m_wake;
};

// The roots' system folders as the platform library reports them.
DeviceFolders GetPlatformFolders(char (&storage)[4][kPathLength]);

// A device over the system's file calls and the platform folders, as the
// file system's start-up makes the process's. Only a sector size of 2048 is
// supported; anything else gives null.
std::unique_ptr<CFileDevice> CreateFileDevice(int recordCount, uint32_t sectorSize, uint32_t maxTransfer);

} // namespace File
