// The asynchronous file system: set-up and the file thread, request records,
// completion (including decompression of listed files) and the per-frame
// delivery of completions.
#include "files/async_file_sys.h"
#include "async_file_internal.h"

#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/log.h"

namespace File
{

namespace
{

// Set by InitFileSystem once set-up has succeeded, and cleared by SFileSystemShutdown. It holds at
// most one system, and a second InitFileSystem is refused while it is set.
CAsyncFileSys* sInstalled = nullptr;

constexpr const char* kThreadName = "CAsyncFileSys::sThreadUpdate";
constexpr uint32_t kThreadStack = 0x4000;

// These kinds name a path rather than work on an open file. CompleteRequest uses this to deliver
// their callback at once instead of queueing it.
bool IsPathKind(DeviceRequestKind kind)
{
	return kind == DeviceRequestKind::Delete || kind == DeviceRequestKind::CreateDirectory ||
	       kind == DeviceRequestKind::RemoveDirectory;
}

bool IsSynchronousHandle(const CFileHandle& handle) { return (handle.mode & Mode::kSynchronous) != 0; }

} // namespace

CAsyncFileSys* InstalledFileSystem() { return sInstalled; }

// Returns null on any failure and leaves sInstalled untouched, so a failed attempt can be
// repeated. A device passed in setup is only borrowed; one created here is owned by the system and
// goes away with it.
CAsyncFileSys* InitFileSystem(const FileSystemSetup& setup)
{
	if (sInstalled != nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "a file system is installed already");
		return nullptr;
	}
	CAsyncFileSys* system = nullptr;
	if (setup.device != nullptr)
		system = new (std::nothrow) CAsyncFileSys(*setup.device, setup.rawFiles);
	else
	{
		std::unique_ptr<CFileDevice> device = CreateFileDevice(kFileRecordCount, kSectorSize, kMaxTransfer);
		if (device == nullptr)
			return nullptr;
		system = new (std::nothrow) CAsyncFileSys(std::move(device), setup.rawFiles);
	}
	// The allocation does not throw, so null is a possible result here. Deleting null is harmless,
	// which lets both failures share one path.
	if (system == nullptr || !system->IsReady())
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "the file system could not be set up");
		delete system;
		return nullptr;
	}
	if (setup.startThread && !system->StartThread())
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "the file thread could not be started");
		delete system;
		return nullptr;
	}
	// The pointer is published before the table is loaded, and the result of that load is ignored:
	// without a table the system is still installed and works with plain files.
	sInstalled = system;
	if (setup.loadCompressedToc)
		system->LoadCompressedToc();
	return system;
}

// Wraps the raw pointer in an owner, so that the system is shut down through SFileSystemShutdown.
// The owner is empty when set-up failed.
FileSystemOwner Init(const FileSystemSetup& setup) { return FileSystemOwner(InitFileSystem(setup)); }

void SFileSystemShutdown::operator()(CAsyncFileSys* system) const
{
	// The global is cleared only if it refers to this very system, and before the delete, so that
	// InstalledFileSystem does not hand out a destroyed object.
	if (sInstalled == system)
		sInstalled = nullptr;
	delete system;
}

// With nothing installed this compares and deletes null, so an extra call does nothing.
void ShutdownFileSystem() { SFileSystemShutdown{}(sInstalled); }

// The delegated constructor binds m_device to the object behind the pointer. Moving the pointer
// into m_ownedDevice afterwards does not move that object, so the reference stays good.
CAsyncFileSys::CAsyncFileSys(std::unique_ptr<CFileDevice> device, IRawFiles* rawFiles)
    : CAsyncFileSys(*device, rawFiles)
{
	m_ownedDevice = std::move(device);
}

// A constructor cannot return a failure, so the outcome of the pool set-ups and of the device is
// collected in m_ready. InitFileSystem must test IsReady before using the object.
CAsyncFileSys::CAsyncFileSys(CFileDevice& device, IRawFiles* rawFiles) : m_device(device), m_rawFiles(rawFiles)
{
	bool ready;
	{
		Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
		ready =
		    m_requests.Init(kRequestCount, sizeof(CRequest), 16, "file requests") && m_completions.Init(kRequestCount);
	}
	// Init stands on the left of the && so that this pool is set up even when the request pools
	// failed.
	ready = m_decompressCopies.Init(kDecompressCopyCount, sizeof(CDeviceRequest), 16, "decompression copies") && ready;
	m_locations[0] = {1, 0};
	m_locationCount = 1;
	m_device.SetCacheForgetHook(&OnCacheForget, this);
	m_ready = ready && m_device.IsReady();
}

// The order matters. The thread is stopped first so that it no longer runs device updates, then
// the hook is removed so the device cannot call into a cache that is shutting down, and the pools
// go last because completions use their records.
CAsyncFileSys::~CAsyncFileSys()
{
	StopThread();
	m_device.SetCacheForgetHook(nullptr, nullptr);
	m_cache.Shutdown();
	{
		Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
		m_completions.Clear();
		m_requests.Destroy();
	}
	m_decompressCopies.Destroy();
	m_locationCount = 0;
}

uint32_t CAsyncFileSys::ThreadUpdate(void* param)
{
	auto* system = static_cast<CAsyncFileSys*>(param);
	// The stop flag is looked at between updates, so an update that has begun runs to its end
	// before the thread leaves.
	while (!system->m_stop.load(std::memory_order_acquire))
	{
		system->m_device.Update();
		// Requests still queued (transfers under way, a file busy with
		// another) are polled again in a millisecond; with none the thread
		// sleeps until one is queued.
		if (system->m_device.GetPendingRequestCount() != 0)
			Sys::Sleep(1);
		else
			system->m_device.WaitForRequests(system->m_stop);
	}
	return 0;
}

// Starting twice is harmless: a thread that is already there counts as success.
bool CAsyncFileSys::StartThread()
{
	if (m_thread != nullptr)
		return true;
	// The flag may still be set from an earlier StopThread, and ThreadUpdate would then return
	// before its first update.
	m_stop.store(false, std::memory_order_release);
	return Sys::CreateThread(kThreadName, kThreadStack, &ThreadUpdate, this, 0, nullptr, &m_thread);
}

void CAsyncFileSys::StopThread()
{
	if (m_thread == nullptr)
		return;
	// The flag is stored before the wake-up, so a thread woken from WaitForRequests finds it set
	// and leaves its loop. In the other order it could go back to sleep and the wait below would
	// not end.
	m_stop.store(true, std::memory_order_release);
	m_device.WakeWaiter();
	Sys::WaitForThread(m_thread);
}

// One step of waiting for a request. With a file thread the caller only yields time to it; without
// one the caller has to drive the device itself, or nothing would make progress.
void CAsyncFileSys::WaitStep()
{
	if (m_thread != nullptr)
		Sys::Sleep(2);
	else
		m_device.Update();
}

void CAsyncFileSys::OnCacheForget(const char* name, void* data)
{
	static_cast<CAsyncFileSys*>(data)->m_cache.ForgetCachedFile(name);
}

// Takes a record from the fixed pool and returns null when all are outstanding, so callers must
// check. The lock covers only the pool access, not the logging or the filling in.
CRequest* CAsyncFileSys::TakeRequest(RequestOp op, RequestCallback callback, void* user, uintptr_t extra)
{
	void* block;
	{
		Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
		block = m_requests.Take();
	}
	if (block == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "all %d request records are outstanding; request %d refused", kRequestCount, static_cast<int>(op));
		return nullptr;
	}
	// Blocks are reused, so the record is constructed afresh. This keeps handle, result and sync
	// of the previous request from leaking into the new one.
	auto* request = new (block) CRequest{};
	request->callback = callback;
	request->user = user;
	request->extra = extra;
	request->op = op;
	request->system = this;
	return request;
}

void CAsyncFileSys::GiveRequest(CRequest* request)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
	m_requests.Give(request);
}

// Ties a device request to its record: the device hands data back to OnDeviceRequestDone, which
// casts it to CRequest. The record must therefore stay taken until the device request is complete.
// For a null request the block is returned as constructed.
DeviceHookBlock CAsyncFileSys::HookFor(CRequest* request) const
{
	DeviceHookBlock block;
	if (request != nullptr)
	{
		block.hook = &OnDeviceRequestDone;
		block.data = request;
	}
	return block;
}

void CAsyncFileSys::PushCompletion(CRequest* request)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
	// The FIFO holds as many entries as there are records and a record is in
	// it at most once, so this push always finds room.
	if (!m_completions.Push(request))
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "the completion FIFO is full; request %d lost",
		          static_cast<int>(request->op));
}

// The record is copied and given back before the callback runs, so a callback that starts another
// request can get one even if the pool was full. The lock is not held during the callback, and the
// reference is dead after GiveRequest.
void CAsyncFileSys::Deliver(CRequest& request)
{
	const CRequest copy = request;
	GiveRequest(&request);
	if (copy.callback != nullptr)
		copy.callback(copy.handle, copy.op, copy.result, copy.user, copy.extra);
}

// Reports a failure that never reached the device through the same FIFO as real completions, so
// the callback runs from PollCompletions and not inside the failing call. If no record is left,
// TakeRequest has logged it and no callback follows.
void CAsyncFileSys::PushFailure(RequestOp op, CFileHandle* handle, RequestCallback callback, void* user,
                                uintptr_t extra, int64_t result)
{
	CRequest* request = TakeRequest(op, callback, user, extra);
	if (request == nullptr)
		return;
	request->handle = handle;
	request->result = result;
	PushCompletion(request);
}

// Completion hook of the device. Most requests pass straight to CompleteRequest; a successful read
// of a file opened with both kCompressed and kDecompress is first decompressed, and its completion
// then comes from OnDecompressed.
void CAsyncFileSys::OnDeviceRequestDone(CDeviceRequest& request)
{
	auto* apiRequest = static_cast<CRequest*>(request.hook.data);
	CAsyncFileSys& system = *apiRequest->system;
	CFileHandle* file = request.file;
	const bool read = request.kind == DeviceRequestKind::Read || request.kind == DeviceRequestKind::ReadWhole;
	const uint32_t decompressing = OpenFlag::kCompressed | OpenFlag::kDecompress;
	if (!read || file == nullptr || (file->openFlags & decompressing) != decompressing || request.cancelled ||
	    request.result == -1)
	{
		system.CompleteRequest(request);
		return;
	}

	const CompressedEntry* entry = system.FindListed(file->name);
	// The decoder needs the whole stored image, so a short read counts as a failure. With a
	// storedSize of 5000, a result of 4096 becomes -1. A file that is no longer listed fails too,
	// since its kind and sizes are unknown.
	if (entry == nullptr || request.result != static_cast<int64_t>(entry->storedSize))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\": %lld of %u stored bytes read; the read fails",
		          file->name, static_cast<long long>(request.result), entry != nullptr ? entry->storedSize : 0u);
		request.result = -1;
		system.CompleteRequest(request);
		return;
	}
	// The device request goes back to the device when this hook returns;
	// the decompression's completion works on a copy.
	auto* copy = static_cast<CDeviceRequest*>(system.m_decompressCopies.Take());
	if (copy == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "\"%s\": all %d decompression copies are in use; the read fails", file->name, kDecompressCopyCount);
		request.result = -1;
		system.CompleteRequest(request);
		return;
	}
	*copy = request;
	// From here on OnDecompressed owns the copy and must give it back. The first argument tells
	// Decompress whether the handle is synchronous.
	Decompress(IsSynchronousHandle(*file), entry->kind, file->decompressDestination, entry->size,
	           file->storedDataPosition, entry->storedSize, &OnDecompressed, copy, &system);
}

// Ends a decompressing read. On success the copy keeps the device's result, so the caller sees the
// number of stored bytes read, not the decoded size.
void CAsyncFileSys::OnDecompressed(void* user, void* data, bool succeeded)
{
	auto* copy = static_cast<CDeviceRequest*>(user);
	auto* system = static_cast<CAsyncFileSys*>(data);
	if (!succeeded)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" could not be decompressed; the read fails",
		          copy->file != nullptr ? copy->file->name : "?");
		copy->result = -1;
	}
	// CompleteRequest still reads the copy, so it goes back to its pool only afterwards.
	system->CompleteRequest(*copy);
	system->m_decompressCopies.Give(copy);
}

// Common end of device requests, with or without decompression. It moves file and result into the
// record, fills in a waiting caller's sync block, and then either delivers or queues. After that
// the record must not be touched, because it may already be reused.
void CAsyncFileSys::CompleteRequest(CDeviceRequest& request)
{
	auto* apiRequest = static_cast<CRequest*>(request.hook.data);
	apiRequest->handle = request.file;
	apiRequest->result = request.result;
	if (apiRequest->sync != nullptr)
	{
		apiRequest->sync->ran = true;
		apiRequest->sync->result = request.result;
		apiRequest->sync = nullptr;
	}
	// Path requests and requests on synchronous handles are delivered at
	// once, on this thread. An open is not: its handle's flags are stored
	// only after the device accepted it.
	const bool now = IsPathKind(request.kind) || (request.kind != DeviceRequestKind::Open && request.file != nullptr &&
	                                              IsSynchronousHandle(*request.file));
	if (now)
		Deliver(*apiRequest);
	else
		PushCompletion(apiRequest);
}

// Meant to be called regularly, since queued callbacks run only from here. Completions are moved
// out under one lock and their callbacks run after it is released, so callbacks may start
// requests; what completes meanwhile waits for the next call.
void CAsyncFileSys::PollCompletions()
{
	m_cache.Step();
	CRequest batch[kRequestCount];
	int count = 0;
	{
		Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
		void* item;
		while (count < kRequestCount && m_completions.Pop(item))
		{
			batch[count++] = *static_cast<CRequest*>(item);
			// The record was copied just before, so it can be given back now. All records of the
			// batch are free again before the first callback runs.
			m_requests.Give(item);
		}
	}
	for (int i = 0; i < count; ++i)
	{
		const CRequest& request = batch[i];
		if (request.callback != nullptr)
			request.callback(request.handle, request.op, request.result, request.user, request.extra);
	}
}

int CAsyncFileSys::GetFreeRequestCount()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
	return m_requests.GetCapacity() - m_requests.GetCount();
}

uint32_t CAsyncFileSys::GetCompletionCount()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
	return m_completions.GetCount();
}

// A null table empties the list, after which FindListed finds nothing. Replacing the table also
// invalidates entry pointers obtained from FindListed earlier.
void CAsyncFileSys::InstallCompressedToc(const CCompressedToc* table)
{
	if (table != nullptr)
		m_toc = *table;
	else
		m_toc.Free();
}

// The old table is dropped first, so every failure leaves an empty one. False also covers the
// ordinary case of having no table file, which is not logged.
bool CAsyncFileSys::LoadCompressedToc()
{
	m_toc.Free();
	if (!FileExists(kCompressedTocName, LocationArg::kCurrent))
		return false;
	std::vector<uint8_t> image;
	if (!ReadWhole(kCompressedTocName, LocationArg::kGameData, image))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "compressed-file table \"%s\" could not be read; only plain files are used", kCompressedTocName);
		return false;
	}
	TocCheck check;
	if (m_toc.Attach(image, &check))
		return true;
	Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
	          "compressed-file table \"%s\" ignored: %s (entry %lld, byte offset %zu); only plain files are used",
	          kCompressedTocName, GetTocErrorName(check.error), static_cast<long long>(check.entry), check.offset);
	return false;
}

// Null means that the name is not listed. The pointer refers into m_toc and is good only until the
// table changes.
const CompressedEntry* CAsyncFileSys::FindListed(const char* name) const
{
	if (name == nullptr || m_toc.GetCount() == 0)
		return nullptr;
	return m_toc.FindEntryByName(name);
}

} // namespace File
