// The file device: file records, the request pools and queues, submission,
// the update pass of the file thread, and running one request.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/log_once.h"
#include "files/file_device.h"

namespace File
{

namespace
{

// Tells Execute which kinds are done when their switch case ends. Transfers and cancels are not:
// on the file thread they stay queued until Update polls their file and finds it idle.
bool FinishesAtOnce(DeviceRequestKind kind)
{
	switch (kind)
	{
	case DeviceRequestKind::ReadWhole:
	case DeviceRequestKind::Read:
	case DeviceRequestKind::Write:
	case DeviceRequestKind::Cancel:
		return false;
	default:
		return true;
	}
}

// Marks the kinds whose result is a byte count and which, after a failed read from the cache
// folder, must start again from their first offset.
bool IsTransfer(DeviceRequestKind kind)
{
	return kind == DeviceRequestKind::ReadWhole || kind == DeviceRequestKind::Read || kind == DeviceRequestKind::Write;
}

} // namespace

const char* GetFileStatusName(FileStatus status)
{
	switch (status)
	{
	case FileStatus::Free:
		return "free";
	case FileStatus::Idle:
		return "idle";
	case FileStatus::InProgress:
		return "in progress";
	case FileStatus::NotFound:
		return "not found";
	case FileStatus::DiskFull:
		return "disk full";
	case FileStatus::DeviceRemoved:
		return "device removed";
	case FileStatus::Error:
		return "error";
	}
	return "?";
}

CFileDevice::CFileDevice(Host::IFileSystem& system, const DeviceFolders& folders, int recordCount, uint32_t maxTransfer)
    : m_system(system)
{
	// A refused count returns before any root, record or request exists, so the destructor has to
	// cope with null arrays.
	if (recordCount < 1 || recordCount > 64)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "a device of %d file records is not supported (1 to 64)", recordCount);
		return;
	}
	m_recordCount = recordCount;
	if (maxTransfer == 0)
		maxTransfer = kSectorSize;
	// Keeps the rounding below from wrapping: the largest value left plus kSectorSize - 1 still
	// fits in 32 bits.
	if (maxTransfer > UINT32_MAX - kSectorSize)
		maxTransfer = UINT32_MAX - kSectorSize;
	// Rounded up to whole sectors: one byte more than a sector becomes two sectors, an exact
	// multiple stays as it is.
	m_maxTransfer = (maxTransfer + kSectorSize - 1) / kSectorSize * kSectorSize;

	// A root made of a system folder and a suffix; a folder that is empty
	// or holds a '\' (which the device reads as a separator) leaves the
	// root unusable.
	auto setRoot = [this](int index, const char* folder, const char* suffix)
	{
		// The root is emptied first, so each early return below leaves it unusable and not half
		// set.
		m_roots[index][0] = '\0';
		m_rootLengths[index] = 0;
		if (folder == nullptr || folder[0] == '\0')
			return;
		if (std::strchr(folder, '\\') != nullptr)
		{
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
			          "root %d \"%s\" holds a '\\'; names under it are refused", index, folder);
			return;
		}
		char root[kPathLength];
		int length = std::snprintf(root, sizeof root, "%s%s", folder, suffix);
		// snprintf returns the length it wanted to write, so a value equal to the buffer size
		// already means that the last character was cut off.
		if (length < 0 || static_cast<size_t>(length) >= sizeof root)
		{
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
			          "root %d \"%s\" is too long; names under it are refused", index, folder);
			return;
		}
		SetRoot(static_cast<uint32_t>(index) << Mode::kRootShift, root);
	};
	// The index is the root number carried in a request's location bits. Roots 0 and 1 share the
	// install folder but are not interchangeable: Update moves a file to root 1 when it falls back
	// to game data, and IsCachePath looks for root 2, the temp folder.
	setRoot(0, folders.install, "\\");
	setRoot(1, folders.install, "\\");
	setRoot(2, folders.temp, "\\");
	setRoot(3, folders.userVisible, "\\Save\\");
	setRoot(4, folders.userNonVisible, "\\Download\\");
	SetDataFolder("data\\");

	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_recordLock);
		m_records = new CFileHandle[static_cast<size_t>(m_recordCount)]();
		m_freeRecords = new CFileHandle*[static_cast<size_t>(m_recordCount)];
		// Pushed last to first, so that record 0 is taken first.
		for (int i = m_recordCount - 1; i >= 0; --i)
		{
			ResetRecord(m_records[i]);
			m_freeRecords[m_freeRecordCount++] = &m_records[i];
		}
	}
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
		m_requestCount = kRequestsPerRecord * m_recordCount;
		m_requests = new CDeviceRequest[static_cast<size_t>(m_requestCount)]();
		// Each queue can hold all requests of the pool. A request sits in one queue at a time, so
		// even the end of Update, where pending and deferred requests are merged, has room for
		// them.
		const uint32_t capacity = static_cast<uint32_t>(m_requestCount);
		m_ready = m_pending.Init(capacity) && m_deferred.Init(capacity) && m_free.Init(capacity);
		for (int i = 0; i < m_requestCount && m_ready; ++i)
		{
			ResetRequest(m_requests[i]);
			m_free.Push(&m_requests[i]);
		}
	}
	m_cacheAvailable = false;
	if (!m_ready)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "no memory for the device's request queues; the device refuses every request");
}

// Requests still queued are dropped here without a call to their hooks. The file thread must have
// left Update before this runs, since the arrays it works on are deleted.
CFileDevice::~CFileDevice()
{
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
		m_pending.Clear();
		m_deferred.Clear();
		m_free.Clear();
		delete[] m_requests;
		m_requests = nullptr;
	}
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_recordLock);
		// Files still open are closed, so no descriptor outlives the device.
		for (int i = 0; i < m_recordCount && m_records != nullptr; ++i)
			CloseSystemHandle(m_records[i]);
		delete[] m_freeRecords;
		delete[] m_records;
		m_freeRecords = nullptr;
		m_records = nullptr;
	}
}

// Puts every field back to the state of an unused record. It does not close the system handle,
// only forgets it, so ReleaseRecord closes it first. An exactSize of -1 means "not known yet",
// which Size relies on.
void CFileDevice::ResetRecord(CFileHandle& file)
{
	file.openFlags = 0;
	file.decompressDestination = nullptr;
	file.storedDataPosition = nullptr;
	file.tag = 0;
	file.path[0] = '\0';
	file.systemHandle = Host::kInvalidFile;
	file.transfer = {};
	file.offset = 0;
	file.mode = 0;
	file.status = FileStatus::Free;
	file.cancelPending = false;
	file.exactSize = -1;
	file.roundedSize = 0;
	file.remaining = 0;
	file.direction = TransferDirection::Reading;
	file.destination = nullptr;
	file.transferBuffer = nullptr;
	file.transferSize = 0;
	file.activeRequest = nullptr;
	file.lastSystemError = Host::FileError::None;
	file.bytesMoved = 0;
	file.requestStartOffset = 0;
	file.pathRoot = -1;
	file.pathBaseLength = 0;
	std::memset(file.sectorBuffer, 0, sizeof file.sectorBuffer);
}

// The handle is closed before the reset, which would overwrite it. After this call the record may
// be handed to another Open at any moment, so the caller must not touch it again.
void CFileDevice::ReleaseRecord(CFileHandle& file)
{
	CloseSystemHandle(file);
	Sys::CScopedLock<Sys::CCriticalSection> lock(m_recordLock);
	ResetRecord(file);
	if (m_freeRecordCount < m_recordCount)
		m_freeRecords[m_freeRecordCount++] = &file;
}

// Checks only that the pointer lies within the record array. A record that is closed passes too,
// so callers test the status separately.
bool CFileDevice::OwnsRecord(const CFileHandle* file) const
{
	if (file == nullptr || m_records == nullptr || file < m_records || file >= m_records + m_recordCount)
		return false;
	return true;
}

void CFileDevice::ResetRequest(CDeviceRequest& request)
{
	// The link from file to request is cut only if it points to this request. One that was
	// answered without being the active one must not detach the request its file is really
	// serving.
	if (request.file != nullptr && request.file->activeRequest == &request)
	{
		request.file->activeRequest = nullptr;
		if (request.kind == DeviceRequestKind::Cancel)
			request.file->cancelPending = false;
	}
	request.kind = DeviceRequestKind::Free;
	request.path[0] = '\0';
	request.argument = 0;
	request.buffer = nullptr;
	request.size = 0;
	request.file = nullptr;
	request.result = 0;
	request.hook = {};
	request.cancelled = false;
}

// Returns null when the device is stopped, its queues could not be set up, or the pool is empty.
// Only the last is logged here as an error, because the constructor has already reported failed
// queues.
CDeviceRequest* CFileDevice::TakeRequest()
{
	if (m_stopped.load())
	{
		Core::LogOnce(Core::LogChannel::File, "file device stopped", Core::LogLevel::Warning,
		              "the file device takes no new requests (the process is ending); new work is refused");
		return nullptr;
	}
	void* item = nullptr;
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
		if (!m_ready || !m_free.Pop(item))
			item = nullptr;
	}
	if (item == nullptr && m_ready)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "all %d device requests are in use; the request is refused", m_requestCount);
	return static_cast<CDeviceRequest*>(item);
}

void CFileDevice::ReturnRequest(CDeviceRequest& request)
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
	m_free.Push(&request);
}

// Ends a request: hook, reset, return to the pool, in that order. The hook needs the result and
// path, which the reset wipes, and the reset must come before the return because another thread
// can take the request straight away. Neither the hook's owner nor the caller may use the request
// afterwards.
void CFileDevice::Complete(CDeviceRequest& request)
{
	if (request.hook.hook != nullptr)
		request.hook.hook(request);
	// ResetRequest clears this flag only for the file's active request; a cancel that never became
	// active is covered here.
	if (request.kind == DeviceRequestKind::Cancel && request.file != nullptr)
		request.file->cancelPending = false;
	ResetRequest(request);
	ReturnRequest(request);
}

// Run at once, the return value is the request's result. Queued, it is 0 and means only
// "accepted"; the result then reaches the caller through the hook.
int64_t CFileDevice::RunOrQueue(CDeviceRequest& request, bool runNow)
{
	if (runNow)
		return Execute(request, false);
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
		m_pending.Push(&request);
	}
	// Called after m_requestLock is released. WaitForRequests takes m_requestLock while it holds
	// m_wakeLock, so taking them here in the opposite order could deadlock.
	WakeWaiter();
	return 0;
}

// Returns when stop is set or a request is pending. Setting stop does not wake the thread by
// itself, so WakeWaiter has to be called after it. A transfer under way goes back to the pending
// queue at the end of Update, so the wait then ends at once and the thread keeps polling.
void CFileDevice::WaitForRequests(const std::atomic<bool>& stop)
{
	std::unique_lock<std::mutex> hold(m_wakeLock);
	// A request queued after the check takes m_wakeLock to notify, which it
	// gets only once this thread waits: no wake is lost.
	m_wake.wait(hold, [&] { return stop.load(std::memory_order_acquire) || GetPendingRequestCount() != 0; });
}

void CFileDevice::WakeWaiter()
{
	const std::lock_guard<std::mutex> hold(m_wakeLock);
	m_wake.notify_all();
}

// Takes a record, builds the path and submits an open request. A synchronous open returns null if
// the file is not found. An asynchronous one returns the record before the open has run, so a
// missing file shows only later in its status, and the caller must still Close it to give the
// record back.
CFileHandle* CFileDevice::Open(const char* name, uint32_t mode, const DeviceHookBlock* hook)
{
	if (!m_ready)
		return nullptr;
	if (m_stopped.load())
	{
		Core::LogOnce(Core::LogChannel::File, "file device stopped", Core::LogLevel::Warning,
		              "the file device takes no new requests (the process is ending); new work is refused");
		return nullptr;
	}
	CFileHandle* file = nullptr;
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_recordLock);
		if (m_freeRecordCount > 0)
			file = m_freeRecords[--m_freeRecordCount];
	}
	if (file == nullptr)
		return nullptr;

	file->mode = mode;
	file->status = FileStatus::Idle;
	int root;
	size_t baseLength;
	PathError error = BuildPathInternal(mode & Mode::kRootMask, name, file->path, sizeof file->path, root, baseLength);
	// A refused name is logged, but the open still goes ahead, so its hook is called and the
	// outcome shows in the record's status.
	if (error != PathError::None)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" refused: %s",
		          name != nullptr ? name : "(null)", GetPathErrorName(error));
	file->pathRoot = static_cast<int8_t>(root);
	file->pathBaseLength = static_cast<uint16_t>(baseLength);

	CDeviceRequest* request = TakeRequest();
	if (request == nullptr)
	{
		// The record has left the free stack by now and would be lost if it were not put back
		// here.
		ReleaseRecord(*file);
		return nullptr;
	}
	request->kind = DeviceRequestKind::Open;
	std::memcpy(request->path, file->path, sizeof request->path);
	request->argument = static_cast<int32_t>(mode);
	request->file = file;
	if (hook != nullptr)
		request->hook = *hook;

	if ((mode & Mode::kSynchronous) == 0)
	{
		RunOrQueue(*request, false);
		return file;
	}
	// The request is back in the pool when this returns, so the outcome is read from the record.
	// Only NotFound releases it; with another failure the caller gets the record and has to close
	// it.
	Execute(*request, false);
	if (file->status == FileStatus::NotFound)
	{
		ReleaseRecord(*file);
		return nullptr;
	}
	return file;
}

// The common path of the calls that act on a record. It returns -1 if the request is refused;
// otherwise a synchronous record gives the result and an asynchronous one gives 0 once queued.
int64_t CFileDevice::SubmitFileRequest(DeviceRequestKind kind, CFileHandle* file, void* buffer, int64_t size,
                                       int32_t argument, const DeviceHookBlock* hook)
{
	if (!OwnsRecord(file))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "request %d refused: not a file record of this device",
		          static_cast<int>(kind));
		return -1;
	}
	// A read or write of 0 bytes may come without a buffer. ReadWhole always needs one, because
	// its size is not known until Execute takes it from the file.
	const bool needsBuffer = kind == DeviceRequestKind::ReadWhole ||
	                         ((kind == DeviceRequestKind::Read || kind == DeviceRequestKind::Write) && size != 0);
	if (needsBuffer && buffer == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "request %d refused: no buffer",
		          static_cast<int>(kind));
		return -1;
	}
	const bool synchronous = (file->mode & Mode::kSynchronous) != 0;
	// A synchronous record is used by its caller alone, so its state can be
	// read here; queued requests meet a closed record in the update pass.
	if (synchronous && file->status == FileStatus::Free)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "request %d refused: the file is closed",
		          static_cast<int>(kind));
		return -1;
	}
	CDeviceRequest* request = TakeRequest();
	if (request == nullptr)
		return -1;
	request->kind = kind;
	// Execute releases the record before the hook runs, so the path is copied for the hook to
	// read.
	if (kind == DeviceRequestKind::Close)
		std::memcpy(request->path, file->path, sizeof request->path);
	request->argument = argument;
	request->buffer = buffer;
	request->size = size;
	request->file = file;
	if (hook != nullptr)
		request->hook = *hook;
	return RunOrQueue(*request, synchronous);
}

// Path requests carry no record, so Update runs them as soon as it reaches them, outside the limit
// of one file request per pass. A refused name is logged and the request still runs, which lets
// its hook report the end.
int64_t CFileDevice::SubmitPathRequest(DeviceRequestKind kind, const char* name, const DeviceHookBlock* hook,
                                       bool synchronous, uint32_t location)
{
	CDeviceRequest* request = TakeRequest();
	if (request == nullptr)
		return -1;
	request->kind = kind;
	PathError error = BuildPath(location, name, request->path, sizeof request->path);
	if (error != PathError::None)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" refused: %s",
		          name != nullptr ? name : "(null)", GetPathErrorName(error));
	if (hook != nullptr)
		request->hook = *hook;
	return RunOrQueue(*request, synchronous);
}

int64_t CFileDevice::Close(CFileHandle* file, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::Close, file, nullptr, 0, 0, hook);
}

int64_t CFileDevice::Delete(const char* name, const DeviceHookBlock* hook, bool synchronous, uint32_t location)
{
	return SubmitPathRequest(DeviceRequestKind::Delete, name, hook, synchronous, location);
}

int64_t CFileDevice::ReadWhole(CFileHandle* file, void* buffer, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::ReadWhole, file, buffer, 0, 0, hook);
}

int64_t CFileDevice::Read(CFileHandle* file, void* buffer, uint32_t size, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::Read, file, buffer, size, 0, hook);
}

int64_t CFileDevice::Write(CFileHandle* file, const void* data, uint32_t size, const DeviceHookBlock* hook)
{
	// The request carries one buffer pointer for both directions; a write
	// only reads through it.
	return SubmitFileRequest(DeviceRequestKind::Write, file, const_cast<void*>(data), size, 0, hook);
}

int64_t CFileDevice::Tell(CFileHandle* file, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::Tell, file, nullptr, 0, 0, hook);
}

int64_t CFileDevice::Seek(CFileHandle* file, int32_t origin, uint32_t offset, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::Seek, file, nullptr, offset, origin, hook);
}

int64_t CFileDevice::SetEndOfFile(CFileHandle* file, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::SetEndOfFile, file, nullptr, 0, 0, hook);
}

// An answer of 0 has three meanings: an empty file, a file not found, or a request that was only
// queued. The last occurs on an asynchronous record whose open has not finished, and the size then
// comes through the hook.
int64_t CFileDevice::Size(CFileHandle* file, bool units, const DeviceHookBlock* hook)
{
	if (!OwnsRecord(file))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "size request refused: not a file record of this device");
		return -1;
	}
	if (file->status == FileStatus::NotFound)
		return 0;
	if ((file->mode & Mode::kSynchronous) != 0 && file->status == FileStatus::Free)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "size request refused: the file is closed");
		return -1;
	}
	// Once the open has finished the size is known and the answer needs no
	// trip through the queue.
	const bool runNow = (file->mode & Mode::kSynchronous) != 0 || file->exactSize >= 0;
	CDeviceRequest* request = TakeRequest();
	if (request == nullptr)
		return -1;
	request->kind = DeviceRequestKind::Size;
	request->argument = units ? 1 : 0;
	request->file = file;
	if (hook != nullptr)
		request->hook = *hook;
	return RunOrQueue(*request, runNow);
}

int64_t CFileDevice::CreateDirectory(const char* name, const DeviceHookBlock* hook, bool synchronous, uint32_t location)
{
	return SubmitPathRequest(DeviceRequestKind::CreateDirectory, name, hook, synchronous, location);
}

int64_t CFileDevice::Cancel(CFileHandle* file, const DeviceHookBlock* hook)
{
	return SubmitFileRequest(DeviceRequestKind::Cancel, file, nullptr, 0, 0, hook);
}

int64_t CFileDevice::RemoveDirectory(const char* name, const DeviceHookBlock* hook, bool synchronous, uint32_t location)
{
	return SubmitPathRequest(DeviceRequestKind::RemoveDirectory, name, hook, synchronous, location);
}

// Opens a record just for the question and closes it again, so it needs a free record and one
// request for each step. A file that cannot be opened gives 0, the same as an empty one.
int64_t CFileDevice::SizeByName(const char* name, uint32_t location)
{
	CFileHandle* file = Open(name, (location & Mode::kRootMask) + 0x31, nullptr);
	if (file == nullptr)
		return 0;
	int64_t size = Size(file, false, nullptr);
	Close(file, nullptr);
	return size < 0 ? 0 : size;
}

// Gives null for an asynchronous, failed, closed or empty file as well as for a mapping that
// fails. The record and its offset are not changed.
std::unique_ptr<Host::IFileView> CFileDevice::MapWhole(CFileHandle* file)
{
	// A synchronous record is its caller's alone, so its state is read here
	// without a request.
	if (!OwnsRecord(file) || (file->mode & Mode::kSynchronous) == 0 || file->status != FileStatus::Idle ||
	    file->systemHandle == Host::kInvalidFile || file->exactSize <= 0)
		return nullptr;
	std::unique_ptr<Host::IFileView> view;
	if (m_system.MapRead(file->systemHandle, static_cast<uint64_t>(file->exactSize), view) != Host::FileError::None)
		return nullptr;
	return view;
}

// Runs one request on the thread that calls it; threadMode is true only from Update. The result is
// kept in a local because Complete may already have given the request back when it is returned.
int64_t CFileDevice::Execute(CDeviceRequest& request, bool threadMode)
{
	CFileHandle* file = request.file;
	// Read before the switch, since closing resets the record and its mode with it.
	const bool synchronous = file != nullptr && (file->mode & Mode::kSynchronous) != 0;
	// An answer given at once on the caller's thread (a size) leaves the
	// file thread's active request alone.
	if (file != nullptr && (threadMode || synchronous))
		file->activeRequest = &request;

	int64_t result = 0;
	switch (request.kind)
	{
	case DeviceRequestKind::Open:
		result = static_cast<int64_t>(OpenRecord(*file));
		break;
	case DeviceRequestKind::Close:
		ReleaseRecord(*file);
		// The record is free from here on and may already belong to someone else, so Complete and
		// ResetRequest must not reach it through the request.
		request.file = nullptr;
		result = 0;
		break;
	case DeviceRequestKind::Delete:
	case DeviceRequestKind::RemoveDirectory:
	{
		char hostPath[kPathLength];
		if (request.path[0] == '\0' || !ToHostPath(request.path, hostPath, sizeof hostPath))
			result = static_cast<int64_t>(FileStatus::NotFound);
		else
		{
			Host::FileError error = request.kind == DeviceRequestKind::Delete ? m_system.DeleteFile(hostPath)
			                                                                  : m_system.RemoveDirectory(hostPath);
			result = static_cast<int64_t>(MapSystemError(error));
		}
		break;
	}
	case DeviceRequestKind::ReadWhole:
	case DeviceRequestKind::Read:
	case DeviceRequestKind::Write:
	{
		// The whole-file size is taken now: the open before it has finished.
		if (request.kind == DeviceRequestKind::ReadWhole)
			request.size = file->exactSize > 0 ? file->exactSize : 0;
		file->bytesMoved = 0;
		// Remembered so that Update can repeat the whole transfer from this point if the cache
		// copy fails halfway.
		file->requestStartOffset = file->offset;
		auto* buffer = static_cast<uint8_t*>(request.buffer);
		if (request.kind == DeviceRequestKind::Write)
			WriteChunk(*file, buffer, request.size);
		else
			ReadChunk(*file, buffer, request.size);
		// The test relies on the failure statuses being ordered from NotFound upwards. For an
		// asynchronous transfer the size asked for is only provisional; Update replaces it with
		// the bytes really moved.
		if (synchronous)
			result = file->status >= FileStatus::NotFound ? -1 : file->bytesMoved;
		else
			result = request.size;
		break;
	}
	case DeviceRequestKind::Tell:
		result = TellRecord(*file);
		break;
	case DeviceRequestKind::Seek:
		result = SeekRecord(*file, request.argument, static_cast<uint32_t>(request.size));
		break;
	case DeviceRequestKind::SetEndOfFile:
		result = SetEndOfFileRecord(*file);
		break;
	case DeviceRequestKind::Size:
		// Both answers come from the rounded size, not the exact one. In units the division rounds
		// up, so one byte more than a unit counts as two.
		if (request.argument == 1)
			result = (file->roundedSize + kSizeUnit - 1) / kSizeUnit;
		else
			result = file->roundedSize;
		break;
	case DeviceRequestKind::CreateDirectory:
		result = CreateDirectoryRecursive(request.path);
		break;
	case DeviceRequestKind::Cancel:
		CancelRecord(*file);
		result = 0;
		break;
	case DeviceRequestKind::MountContent:
		result = MountContentFolder(request.path);
		break;
	case DeviceRequestKind::UnmountContent:
		SetContentPath("");
		result = 0;
		break;
	case DeviceRequestKind::Free:
		result = -1;
		break;
	}
	request.result = result;

	// Only a transfer or cancel started from Update on an asynchronous record is kept. It waits in
	// the deferred queue until a later pass finds its file idle.
	if (FinishesAtOnce(request.kind) || synchronous || !threadMode)
		Complete(request);
	else
		m_deferred.Push(&request);
	return result;
}

// One pass of the file thread. Each request taken is completed, or put in m_deferred to be looked
// at again in the next pass.
void CFileDevice::Update()
{
	if (!m_ready)
		return;
	uint32_t count;
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
		// The count is fixed at the start, so requests submitted by hooks or other threads during
		// the pass wait for the next one and cannot prolong this one.
		count = m_pending.GetCount();
	}

	CDeviceRequest* firstFileRequest = nullptr;
	for (uint32_t i = 0; i < count; ++i)
	{
		void* item = nullptr;
		{
			Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
			if (!m_pending.Pop(item))
				break;
		}
		CDeviceRequest& request = *static_cast<CDeviceRequest*>(item);
		CFileHandle* file = request.file;
		if (file == nullptr)
		{
			Execute(request, true);
			continue;
		}
		// Set even if the cancel itself has to wait, so that a request on the same file served
		// before it can be marked as cancelled below.
		if (request.kind == DeviceRequestKind::Cancel)
			file->cancelPending = true;
		// One file request per pass, and none while its file serves another.
		if (firstFileRequest != nullptr || (file->activeRequest != nullptr && file->activeRequest != &request))
		{
			// A blocked request claims the pass as well, so later file requests cannot overtake
			// it, even those for other files.
			if (firstFileRequest == nullptr)
				firstFileRequest = &request;
			m_deferred.Push(&request);
			continue;
		}
		firstFileRequest = &request;
		if (file->cancelPending && request.kind != DeviceRequestKind::Cancel)
			request.cancelled = true;

		switch (file->status)
		{
		case FileStatus::Idle:
			if (request.cancelled)
			{
				// A request cancelled before it started is answered with 0 and never touches the
				// file.
				request.result = 0;
				Complete(request);
			}
			else
				Execute(request, true);
			break;
		case FileStatus::InProgress:
		{
			FileStatus polled = PollTransfer(*file);
			if (polled == FileStatus::Idle)
			{
				if (IsTransfer(request.kind))
					request.result = file->bytesMoved;
				Complete(request);
				break;
			}
			// Only a failed read-only file under the temp root can fall back to game data, where
			// the same name is tried again. Files open for writing keep their error.
			const bool cacheFallback =
			    polled == FileStatus::Error && (file->mode & Mode::kWriteAccessBit) == 0 && IsCachePath(*file);
			if (!cacheFallback)
			{
				// Covers a transfer that is still running as well as a failure without fallback;
				// once the record's status shows a failure, a later pass answers the request with
				// -1.
				m_deferred.Push(&request);
				break;
			}
			switch (request.kind)
			{
			case DeviceRequestKind::Open:
				ForgetCachedFile(*file);
				if (RebaseToGameData(file->path, sizeof file->path))
					file->pathRoot = 1;
				// Back to idle, so the next pass runs the same open request again, this time with
				// the rebased path.
				file->status = FileStatus::Idle;
				m_deferred.Push(&request);
				break;
			case DeviceRequestKind::Close:
			case DeviceRequestKind::SetEndOfFile:
			case DeviceRequestKind::Cancel:
				Complete(request);
				break;
			default:
			{
				// A transfer starts again from where it began.
				uint32_t offset = IsTransfer(request.kind) ? file->requestStartOffset : file->offset;
				if (ReopenFromGameData(*file, true, offset))
					file->status = FileStatus::Idle;
				m_deferred.Push(&request);
				break;
			}
			}
			break;
		}
		case FileStatus::NotFound:
		case FileStatus::DiskFull:
		case FileStatus::DeviceRemoved:
		case FileStatus::Error:
			// Close is the one request still carried out on a failed file, as the record could not
			// return to the pool otherwise.
			if (request.kind == DeviceRequestKind::Close)
			{
				file->status = FileStatus::InProgress;
				Execute(request, true);
			}
			else
			{
				request.result = -1;
				Complete(request);
			}
			break;
		case FileStatus::Free:
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "request %d on a closed file fails",
			          static_cast<int>(request.kind));
			request.result = -1;
			Complete(request);
			break;
		}
	}

	Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
	if (m_deferred.IsEmpty())
		return;
	// Deferred requests go back in front of those submitted during the pass.
	void* item;
	// With A, B and C deferred and D submitted meanwhile, D is appended to the deferred queue and
	// all four move back as A, B, C, D. The lock is held throughout, so no new request can slip in
	// between.
	while (m_pending.Pop(item))
		m_deferred.Push(item);
	while (m_deferred.Pop(item))
		m_pending.Push(item);
}

// Asks the system directly on the caller's thread, without a request. The answer can therefore be
// ahead of the queue: a file whose delete is still pending is reported as present.
bool CFileDevice::ReadAttributes(const char* name, uint32_t location, Host::FileAttributes& attributes)
{
	char path[kPathLength];
	char hostPath[kPathLength];
	if (BuildPath(location, name, path, sizeof path) != PathError::None || !ToHostPath(path, hostPath, sizeof hostPath))
		return false;
	return m_system.GetAttributes(hostPath, attributes) == Host::FileError::None;
}

bool CFileDevice::Exists(const char* name, uint32_t location)
{
	Host::FileAttributes attributes;
	return ReadAttributes(name, location, attributes);
}

bool CFileDevice::IsFolder(const char* name, uint32_t location)
{
	Host::FileAttributes attributes;
	return ReadAttributes(name, location, attributes) && attributes.isDirectory;
}

bool CFileDevice::ExistsSetStatus(const char* name, uint32_t location)
{
	bool found = Exists(name, location);
	m_lastStatus = found ? FileStatus::Idle : FileStatus::NotFound;
	return found;
}

// Returns 0 on success and 1 on failure. Both times are set to 0 first, so the caller never reads
// old values after a failure.
int CFileDevice::GetAttributes(const char* name, uint64_t& creationTime, uint64_t& lastWriteTime, uint32_t location)
{
	creationTime = 0;
	lastWriteTime = 0;
	char path[kPathLength];
	char hostPath[kPathLength];
	if (BuildPath(location, name, path, sizeof path) != PathError::None || !ToHostPath(path, hostPath, sizeof hostPath))
		return 1;
	Host::FileAttributes attributes;
	if (m_system.GetAttributes(hostPath, attributes) != Host::FileError::None)
		return 1;
	creationTime = attributes.creationTime;
	lastWriteTime = attributes.lastWriteTime;
	return 0;
}

int64_t CFileDevice::GetFreeSpace(const char* folder)
{
	char hostPath[kPathLength];
	if (folder == nullptr || !ToHostPath(folder, hostPath, sizeof hostPath))
		return 0;
	uint64_t bytes = 0;
	if (m_system.GetFreeSpace(hostPath, bytes) != Host::FileError::None)
		return 0;
	// Free space of 4 GiB or more is reported as -1: 4294967295 bytes are returned as they are,
	// 4294967296 give -1. Callers must not take the negative value for an error, which is 0 here.
	return bytes >= (uint64_t{1} << 32) ? -1 : static_cast<int64_t>(bytes);
}

// Gives an empty name and returns 1 in every case.
int CFileDevice::GetVolumeName(char* output, size_t outputSize, uint32_t)
{
	if (output != nullptr && outputSize > 0)
		output[0] = '\0';
	return 1;
}

// The hook and its data are stored without a lock, and Update reads them on a fallback, so they
// have to be set while no pass is running.
void CFileDevice::SetCacheForgetHook(CacheForgetHook hook, void* data)
{
	m_cacheForgetHook = hook;
	m_cacheForgetData = data;
}

bool CFileDevice::IsCachePath(const CFileHandle& file) const { return file.pathRoot == 2; }

// Called before the path is rebased, while the record still describes the cached copy.
void CFileDevice::ForgetCachedFile(const CFileHandle& file)
{
	if (m_cacheForgetHook != nullptr)
		m_cacheForgetHook(GetRelativeName(&file), m_cacheForgetData);
}

int CFileDevice::GetFreeRecordCount()
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(m_recordLock);
	return m_freeRecordCount;
}

uint32_t CFileDevice::GetFreeRequestCount()
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
	return m_free.GetCount();
}

// WaitForRequests calls this with m_wakeLock held, so it must not take that lock itself. As with
// the two counts above, the number may be out of date as soon as the lock is released.
uint32_t CFileDevice::GetPendingRequestCount()
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(m_requestLock);
	return m_pending.GetCount();
}

} // namespace File
