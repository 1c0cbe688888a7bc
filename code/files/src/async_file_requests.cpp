// The file system's requests: opening, transfers, positions, sizes, path
// requests, whole-file loads and the location stack.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "async_file_internal.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "files/async_file_sys.h"
#include "files/content.h"

namespace File
{

namespace
{

bool IsSynchronous(const CFileHandle& handle) { return (handle.mode & Mode::kSynchronous) != 0; }

// A non-null handle does not prove that the open succeeded, so the whole-file loads test this as
// well before they read.
bool HasFailed(const CFileHandle& handle)
{
	return handle.status == FileStatus::NotFound || handle.status == FileStatus::DiskFull ||
	       handle.status == FileStatus::DeviceRemoved || handle.status == FileStatus::Error;
}

// The name the device opens: "Compressed\" + name for listed files. False
// when it does not fit.
bool DeviceName(char (&output)[kPathLength], const char* name, bool listed)
{
	const int length = std::snprintf(output, sizeof output, "%s%s", listed ? kCompressedFolder : "", name);
	// snprintf returns the length it wanted to write, without the terminator, so a length equal to
	// the buffer's size already means a cut name.
	if (length < 0 || static_cast<size_t>(length) >= sizeof output)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" is too long for a path", name);
		return false;
	}
	return true;
}

// Whether `name` ends in "." + the platform word, case-insensitively.
bool EndsWithPlatformSuffix(const char* name, size_t length)
{
	static constexpr char kSuffix[] = ".xen";
	const size_t suffixLength = sizeof kSuffix - 1;
	if (length < suffixLength)
		return false;
	for (size_t i = 0; i < suffixLength; ++i)
	{
		// Folds ASCII capitals by hand, so the result does not depend on the locale.
		char c = name[length - suffixLength + i];
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
		if (c != kSuffix[i])
			return false;
	}
	return true;
}

// The limit, 1 GiB inclusive, that ReadWhole and MapWhole put on a file's size.
constexpr size_t kMaxWholeRead = size_t{1} << 30;

// The bytes of a file of `total` bytes that its header's extent takes: at least the header, at most the file.
size_t BytesByExtent(std::span<const uint8_t> header, size_t total, size_t headerSize, ExtentOfHeader extent)
{
	// Without an extent function, or with too few bytes for a full header, there is nothing to
	// measure by and the whole file is taken.
	if (extent == nullptr || total < headerSize)
		return total;
	// With a 32-byte header and a file of 1000 bytes, a declared 10 gives 32, 500 gives 500 and
	// 5000 gives 1000.
	const uint64_t declared = std::max<uint64_t>(extent(header.first(headerSize)), headerSize);
	return static_cast<size_t>(std::min<uint64_t>(declared, total));
}

// A file found in a loaded raw package: its first `count` bytes copied into `buffer` (a new aligned one where that is
// null), with the count in `size`; null where no buffer could be had.
void* CopyPacked(const void* packed, size_t count, void* buffer, int64_t* size)
{
	// At least one byte is requested, so an empty file still yields a non-null buffer and null
	// keeps its meaning of failure.
	if (buffer == nullptr)
		buffer = Mem::AlignedAlloc(std::max<size_t>(count, 1));
	if (buffer == nullptr)
		return nullptr;
	// An empty packed file may come with a null pointer, which memcpy must not be given even for
	// zero bytes.
	if (count != 0)
		std::memcpy(buffer, packed, count);
	if (size != nullptr)
		*size = static_cast<int64_t>(count);
	return buffer;
}

} // namespace

// Turns a location argument into the device's location bits. A non-zero argument carries its code
// above the low eight bits, so 0x300 is code 3, the cache. Zero means the top of the location
// stack, or code 1 when the stack is empty. Codes without a case of their own resolve to game
// data.
uint32_t CAsyncFileSys::ResolveLocation(uint32_t argument) const
{
	uint32_t code;
	if (argument != 0)
		code = argument >> 8;
	else
		code = m_locationCount > 0 ? m_locations[m_locationCount - 1].code : 1;
	switch (code)
	{
	case 3:
	case 4:
		return Location::kCache;
	case 5:
		return Location::kSaveContent;
	case 6:
		return Location::kDownloadContent;
	default:
		return Location::kGameData;
	}
}

// Only the cache is asked about; the other locations count as available. The shift builds the
// argument form that ResolveLocation takes apart again, so code 0 asks about the current top of
// the stack.
bool CAsyncFileSys::IsLocationAvailable(uint32_t code)
{
	return ResolveLocation(code << 8) != Location::kCache || m_device.IsCacheAvailable();
}

bool CAsyncFileSys::PushLocation(uint32_t code, uint32_t word)
{
	// A refused push leaves the stack as it was, so the caller must not pop for it; that would
	// remove someone else's entry.
	if (m_locationCount >= kLocationDepth)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "the location stack is full (%d entries); location %u not pushed", kLocationDepth, code);
		return false;
	}
	m_locations[m_locationCount++] = {code, word};
	return true;
}

bool CAsyncFileSys::PopLocation()
{
	if (m_locationCount == 0)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "pop of an empty location stack");
		return false;
	}
	--m_locationCount;
	return true;
}

// An empty stack answers 0 here, although ResolveLocation treats it as code 1.
uint32_t CAsyncFileSys::GetLocation() const { return m_locationCount > 0 ? m_locations[m_locationCount - 1].code : 0; }

uint32_t CAsyncFileSys::GetLocationWord() const
{
	return m_locationCount > 0 ? m_locations[m_locationCount - 1].word : 0;
}

uint32_t CAsyncFileSys::DeviceMode(uint32_t flags, uint32_t location) const
{
	// The conditional binds more loosely than the |, so a stream open starts from 1 and other
	// opens from 1 with kNoTransferCap.
	uint32_t mode = (flags & OpenFlag::kStream) != 0 ? 1 : 1 | Mode::kNoTransferCap;
	if ((flags & OpenFlag::kWrite) != 0)
		mode += 2;
	if ((flags & OpenFlag::kCreate) != 0)
	{
		// Starting from a stream's 1, write gives 3, create with write gives 7, and create alone
		// gives 5, from which the lowest bit is then cleared to leave 4.
		mode += 4;
		if ((flags & OpenFlag::kWrite) == 0)
			mode &= ~1u;
	}
	if ((flags & OpenFlag::kSynchronous) != 0)
		mode += Mode::kSynchronous;
	return mode | ResolveLocation(location);
}

// The common path of requests on an open handle. It takes a request record where one is needed,
// lets `call` pass the hook to the device, and settles who returns the record: the completion once
// the device has accepted the request, this function if it was refused. With neither a callback
// nor `alwaysRecord`, the device gets a null hook and no completion is reported.
template <typename Call>
int64_t CAsyncFileSys::SubmitOnHandle(CFileHandle* handle, RequestOp op, bool alwaysRecord, RequestCallback callback,
                                      void* user, uintptr_t extra, Call call)
{
	if (handle == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "request %d on a null handle refused",
		          static_cast<int>(op));
		return -1;
	}
	CRequest* request = nullptr;
	if (callback != nullptr || alwaysRecord)
	{
		request = TakeRequest(op, callback, user, extra);
		if (request == nullptr)
			return -1;
	}
	// A request on a synchronous handle runs to its end inside the call, so
	// its final result (after any decompression) can be collected here.
	CSyncResult sync;
	// `sync` lives on this stack frame. Pointing the record at it is valid only because a
	// synchronous request completes before `call` returns; a queued request must keep the pointer
	// unset.
	if (request != nullptr && IsSynchronous(*handle))
		request->sync = &sync;
	const DeviceHookBlock hook = HookFor(request);
	const int64_t result = call(request != nullptr ? &hook : nullptr);
	// Once the completion has run, the record is no longer this function's to return, even if the
	// final result is -1. That is why this test comes before the refusal test.
	if (sync.ran)
		return sync.result;
	// The device gives -1 without running the hook only when it refused the
	// request; a queued request answers 0.
	if (request != nullptr && result == -1)
		GiveRequest(request);
	return result;
}

// Looks the name up in the compressed table, settles flags and location, and passes the open to
// the device. On an asynchronous open the returned handle may still be waiting for its result,
// which arrives through the callback or the handle's status. Null means that no handle is left for
// the caller to close.
CFileHandle* CAsyncFileSys::Open(const char* name, uint32_t flags, uint32_t location, RequestCallback callback,
                                 void* user, uintptr_t extra, RequestOp op)
{
	if (name == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "open of a null name refused");
		return nullptr;
	}
	const CompressedEntry* entry = FindListed(name);
	const bool listed = entry != nullptr;
	// Every reader sizes its buffer by the entry's size: an entry that its stored bytes cannot decode to is refused
	// here, before anything is allocated for it.
	if (listed && !CheckDecodedSize(*entry, name))
		return nullptr;
	// The table alone decides about compression, so the caller's own settings of these two flags
	// are overridden either way. Read and GetFileSize later choose their path by them.
	if (listed)
		flags |= OpenFlag::kCompressed | OpenFlag::kDecompress;
	else
		flags &= ~(OpenFlag::kCompressed | OpenFlag::kDecompress);
	// A cached copy takes precedence over the location the caller asked for.
	if (m_cache.IsFileCached(name) != 0)
		location = LocationArg::kCache;
	char deviceName[kPathLength];
	if (!DeviceName(deviceName, name, listed))
		return nullptr;

	CRequest* request = nullptr;
	if (callback != nullptr)
	{
		// Taken before the device is involved, so that running out of records fails the open while
		// there is still no handle to clean up.
		request = TakeRequest(op, callback, user, extra);
		if (request == nullptr)
			return nullptr;
	}
	const uint32_t mode = DeviceMode(flags, location);
	CSyncResult sync;
	if (request != nullptr && (mode & Mode::kSynchronous) != 0)
		request->sync = &sync;
	const DeviceHookBlock hook = HookFor(request);
	CFileHandle* handle = m_device.Open(deviceName, mode, request != nullptr ? &hook : nullptr);
	if (handle == nullptr)
	{
		// If the completion did not run, nothing else will return the record, so it goes back
		// here.
		if (request != nullptr && !sync.ran)
			GiveRequest(request);
		else if (request != nullptr)
		{
			// A synchronous open that found nothing: its completion waits in
			// the FIFO, and the record it names went back to the device.
			Sys::CScopedLock<Sys::CCriticalSection> hold(m_requestLock);
			request->handle = nullptr;
		}
		return nullptr;
	}
	// Keeps the caller's name, not the device name with its folder prefix, because later table
	// lookups use handle->name as their key.
	std::snprintf(handle->name, sizeof handle->name, "%s", name);
	handle->openFlags = flags;
	return handle;
}

int64_t CAsyncFileSys::Close(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	// With no free record, -1 reports the lost callback, not a file left open: the caller must not
	// close or use the handle again.
	if (handle != nullptr && callback != nullptr && GetFreeRequestCount() == 0)
	{
		// The file is closed all the same, so that its record is not lost.
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "all request records are outstanding; \"%s\" closed without its callback", handle->name);
		m_device.Close(handle, nullptr);
		return -1;
	}
	const int64_t result = SubmitOnHandle(handle, RequestOp::Close, false, callback, user, extra,
	                                      [&](const DeviceHookBlock* hook) { return m_device.Close(handle, hook); });
	// Positive device results are folded to 0, so callers see just success or a negative value.
	return result < 0 ? result : 0;
}

// Reads the stored bytes into the caller's own buffer, at the place GetStoredPlacement picks for
// them, and records the buffer's start as the destination for the unpacked data. One buffer thus
// serves both, and it must be large enough for the size that GetFileSize reports for the handle.
int64_t CAsyncFileSys::StartDecompressingRead(CFileHandle& handle, uint8_t* buffer, const DeviceHookBlock* hook)
{
	const CompressedEntry* entry = FindListed(handle.name);
	uint8_t* position = entry != nullptr && buffer != nullptr ? GetStoredPlacement(*entry, buffer) : nullptr;
	if (position == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\": decompressing read refused (%s)", handle.name,
		          buffer == nullptr ? "no buffer" : "no usable table entry");
		return -1;
	}
	// Both fields must be set before the read is submitted, because a synchronous read completes
	// inside the call.
	handle.decompressDestination = buffer;
	handle.storedDataPosition = position;
	return m_device.Read(&handle, position, entry->storedSize, hook);
}

// A record is taken even without a callback, so the completion also runs for a caller who waits
// for the return value, and that caller gets the final result, after any decompression.
int64_t CAsyncFileSys::Read(CFileHandle* handle, void* buffer, uint32_t size, RequestCallback callback, void* user,
                            uintptr_t extra)
{
	const uint32_t decompressing = OpenFlag::kCompressed | OpenFlag::kDecompress;
	return SubmitOnHandle(handle, RequestOp::Read, true, callback, user, extra,
	                      [&](const DeviceHookBlock* hook)
	                      {
		                      // Both flags are needed. A decompressing read ignores `size` and
		                      // asks for the entry's whole stored size; with kCompressed alone the
		                      // stored bytes are read as they are.
		                      if ((handle->openFlags & decompressing) == decompressing)
			                      return StartDecompressingRead(*handle, static_cast<uint8_t*>(buffer), hook);
		                      return m_device.Read(handle, buffer, size, hook);
	                      });
}

int64_t CAsyncFileSys::Write(CFileHandle* handle, const void* data, uint32_t size, RequestCallback callback, void* user,
                             uintptr_t extra)
{
	return SubmitOnHandle(handle, RequestOp::Write, false, callback, user, extra,
	                      [&](const DeviceHookBlock* hook) { return m_device.Write(handle, data, size, hook); });
}

int64_t CAsyncFileSys::Seek(CFileHandle* handle, int32_t origin, uint32_t offset, RequestCallback callback, void* user,
                            uintptr_t extra)
{
	return SubmitOnHandle(handle, RequestOp::Position, false, callback, user, extra,
	                      [&](const DeviceHookBlock* hook) { return m_device.Seek(handle, origin, offset, hook); });
}

int64_t CAsyncFileSys::Tell(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	return SubmitOnHandle(handle, RequestOp::Position, false, callback, user, extra,
	                      [&](const DeviceHookBlock* hook) { return m_device.Tell(handle, hook); });
}

int64_t CAsyncFileSys::SetFileSize(CFileHandle* handle, uint32_t size, RequestCallback callback, void* user,
                                   uintptr_t extra)
{
	if (handle == nullptr)
		return -1;
	// The end of file is set at the current position, so the order matters: seek to the new size,
	// cut or extend there, then go back to the start. Only that last seek carries the callback; if
	// an earlier step fails, -1 is returned and the callback is not called. The old position is
	// not restored.
	if (m_device.Seek(handle, 0, size, nullptr) == -1 || m_device.SetEndOfFile(handle, nullptr) == -1)
		return -1;
	return Seek(handle, 0, 0, callback, user, extra);
}

int64_t CAsyncFileSys::Cancel(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	return SubmitOnHandle(handle, RequestOp::Cancel, false, callback, user, extra,
	                      [&](const DeviceHookBlock* hook) { return m_device.Cancel(handle, hook); });
}

void CAsyncFileSys::OnSizeKnown(CDeviceRequest& request)
{
	auto* wait = static_cast<SizeWait*>(request.hook.data);
	// The result must be stored before the generation. The release store pairs with the acquire
	// loads in GetFileSize, so a waiter that sees its generation also sees this result; the other
	// way round it could read an old one.
	wait->result.store(request.result, std::memory_order_relaxed);
	wait->doneGeneration.store(request.hook.words[0], std::memory_order_release);
}

// Answers at once for compressed and synchronous handles, and otherwise blocks until the device
// has reported the size. Failures give 0, so a caller cannot tell them from an empty file by this
// value alone.
int64_t CAsyncFileSys::GetFileSize(CFileHandle* handle)
{
	if (handle == nullptr)
		return 0;
	if ((handle->openFlags & OpenFlag::kCompressed) != 0)
	{
		const CompressedEntry* entry = FindListed(handle->name);
		if (entry == nullptr)
			return 0;
		// The size to allocate for a decompressing read, which can exceed the file's exact size.
		if ((handle->openFlags & OpenFlag::kDecompress) != 0)
			return static_cast<int64_t>(RoundToSectors(entry->size));
		return entry->storedSize;
	}
	if (IsSynchronous(*handle))
		return std::max<int64_t>(m_device.Size(handle, false, nullptr), 0);

	// Generation 0 marks a slot that never completed.
	uint32_t generation = m_sizeGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
	// The counter has wrapped from 0xFFFFFFFF to 0; one more step avoids the reserved value.
	if (generation == 0)
		generation = m_sizeGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
	// Generations that lie kRequestCount apart share a slot, so the waiting below compares the
	// full generation and does not take an older completion for its own.
	SizeWait& wait = m_sizeWaits[generation % kRequestCount];
	DeviceHookBlock hook;
	hook.hook = &OnSizeKnown;
	hook.data = &wait;
	hook.words[0] = generation;
	const int64_t submitted = m_device.Size(handle, false, &hook);
	// Checked first because the size may already have arrived while the request was being
	// submitted.
	if (wait.doneGeneration.load(std::memory_order_acquire) != generation)
	{
		// Refused, or the open found nothing (no request was made).
		if (submitted < 0 || std::atomic_ref<FileStatus>(handle->status).load() == FileStatus::NotFound)
			return 0;
		while (wait.doneGeneration.load(std::memory_order_acquire) != generation)
			WaitStep();
	}
	return std::max<int64_t>(wait.result.load(std::memory_order_relaxed), 0);
}

int64_t CAsyncFileSys::QueryFileSize(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	if (handle == nullptr)
		return -1;
	const bool compressed = (handle->openFlags & OpenFlag::kCompressed) != 0;
	// In both cases the callback runs on the calling thread before this function returns, so the
	// caller must not hold a lock that its callback also needs.
	if (compressed || std::atomic_ref<FileStatus>(handle->status).load() == FileStatus::NotFound)
	{
		// Answered at once, through the callback.
		const int64_t size = compressed ? GetFileSize(handle) : 0;
		if (callback != nullptr)
			callback(handle, RequestOp::QuerySize, size, user, extra);
		return size;
	}
	return SubmitOnHandle(handle, RequestOp::QuerySize, true, callback, user, extra,
	                      [&](const DeviceHookBlock* hook) { return m_device.Size(handle, false, hook); });
}

int64_t CAsyncFileSys::GetFileSizeByName(const char* name, uint32_t location)
{
	// A listed name is answered from the table alone: the location plays no part, and the size is
	// the rounded one, as for an open handle.
	if (const CompressedEntry* entry = FindListed(name))
		return static_cast<int64_t>(RoundToSectors(entry->size));
	return name != nullptr ? m_device.SizeByName(name, ResolveLocation(location)) : 0;
}

bool CAsyncFileSys::FileExists(const char* name, uint32_t location)
{
	if (name == nullptr)
		return false;
	char deviceName[kPathLength];
	// A listed file is looked for in the compressed folder, where Open would find it.
	if (!DeviceName(deviceName, name, FindListed(name) != nullptr))
		return false;
	return m_device.Exists(deviceName, ResolveLocation(location));
}

bool CAsyncFileSys::FileExistsSetStatus(const char* name, uint32_t location)
{
	// Unlike FileExists, this passes the name as given, without the compressed folder.
	return name != nullptr && m_device.ExistsSetStatus(name, ResolveLocation(location));
}

// Shared by delete, create-directory and remove-directory, which have no file handle. Record and
// hook are handled as in SubmitOnHandle, but the synchronous choice comes from the flags because
// there is no handle to ask.
int64_t CAsyncFileSys::PathRequest(DeviceRequestKind kind, const char* name, uint32_t flags, uint32_t location,
                                   RequestCallback callback, void* user, uintptr_t extra)
{
	if (name == nullptr)
		return -1;
	char deviceName[kPathLength];
	// Only a delete is redirected to the compressed folder, and kPlainName turns that off, so a
	// plain file of the same name can still be deleted.
	const bool listed =
	    kind == DeviceRequestKind::Delete && (flags & OpenFlag::kPlainName) == 0 && FindListed(name) != nullptr;
	if (!DeviceName(deviceName, name, listed))
		return -1;
	const bool synchronous = (flags & OpenFlag::kSynchronous) != 0;
	CRequest* request = nullptr;
	if (callback != nullptr)
	{
		request = TakeRequest(RequestOp::Path, callback, user, extra);
		if (request == nullptr)
			return -1;
	}
	CSyncResult sync;
	if (request != nullptr && synchronous)
		request->sync = &sync;
	const DeviceHookBlock hook = HookFor(request);
	const DeviceHookBlock* block = request != nullptr ? &hook : nullptr;
	// Resolved now, so a push or pop made while the request is queued does not change where it
	// acts.
	const uint32_t resolved = ResolveLocation(location);
	int64_t result;
	switch (kind)
	{
	case DeviceRequestKind::Delete:
		result = m_device.Delete(deviceName, block, synchronous, resolved);
		break;
	case DeviceRequestKind::CreateDirectory:
		result = m_device.CreateDirectory(deviceName, block, synchronous, resolved);
		break;
	case DeviceRequestKind::RemoveDirectory:
		result = m_device.RemoveDirectory(deviceName, block, synchronous, resolved);
		break;
	default:
		// A kind without a case here fails, and its record is given back below.
		result = -1;
		break;
	}
	// A synchronous request can end in -1 after its completion has run; the record must not be
	// given back a second time then.
	if (request != nullptr && result == -1 && !sync.ran)
		GiveRequest(request);
	return result;
}

// Does its work before returning and then queues the outcome for the callback. PushFailure serves
// for successes here too, as `result` carries the real outcome. Any op other than MountContent
// unmounts, and a null record is refused for both, although unmounting does not use it.
int64_t CAsyncFileSys::ContentRequest(RequestOp op, const CContentRecord* record, RequestCallback callback, void* user,
                                      uintptr_t extra)
{
	int64_t result = static_cast<int64_t>(FileStatus::Error);
	if (record == nullptr)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "content request without a content record");
	else if (op == RequestOp::MountContent)
		result = CreateContentFolder(m_device, record);
	else
		result = m_device.UnmountContent(nullptr, true);
	if (callback != nullptr)
		PushFailure(op, nullptr, callback, user, extra, result);
	return result;
}

bool CAsyncFileSys::ReadWhole(const char* name, uint32_t location, std::vector<uint8_t>& bytes)
{
	bytes.clear();
	CFileHandle* handle = Open(name, OpenFlag::kSynchronous, location, nullptr, nullptr, 0);
	if (handle == nullptr)
		return false;
	bool read = false;
	if (!HasFailed(*handle))
	{
		const CompressedEntry* entry = (handle->openFlags & OpenFlag::kCompressed) != 0 ? FindListed(name) : nullptr;
		// The exact size in both cases; GetFileSize would give the rounded one for a listed file.
		const int64_t size = entry != nullptr ? entry->size : handle->exactSize;
		if (size >= 0 && static_cast<size_t>(size) <= kMaxWholeRead)
		{
			// A decompressing read gets the buffer rounded up to whole sectors; the second resize
			// cuts it back to the file's exact length.
			bytes.resize(entry != nullptr ? RoundToSectors(entry->size) : static_cast<size_t>(size));
			read = Read(handle, bytes.data(), static_cast<uint32_t>(size), nullptr, nullptr, 0) >= 0;
			bytes.resize(static_cast<size_t>(size));
		}
	}
	Close(handle, nullptr, nullptr, 0);
	// A failed read leaves no partial data behind. An empty file also ends with an empty vector,
	// so the return value is what tells the two apart.
	if (!read)
		bytes.clear();
	return read;
}

std::unique_ptr<Host::IFileView> CAsyncFileSys::MapWhole(const char* name, uint32_t location)
{
	// A listed file's stored bytes are not the ones the caller asks for.
	if (name == nullptr || FindListed(name) != nullptr)
		return nullptr;
	CFileHandle* handle = Open(name, OpenFlag::kSynchronous, location, nullptr, nullptr, 0);
	if (handle == nullptr)
		return nullptr;
	std::unique_ptr<Host::IFileView> view;
	// The cast turns a negative size into a huge one, so the same comparison refuses it.
	if (!HasFailed(*handle) && static_cast<uint64_t>(handle->exactSize) <= kMaxWholeRead)
		view = m_device.MapWhole(handle);
	// The handle is closed before the view reaches the caller, so the view must stay usable
	// without it.
	Close(handle, nullptr, nullptr, 0);
	return view;
}

// Starts an asynchronous load, which uses two records: `load` keeps the caller's callback,
// destination and capacity, while Open takes another for its own completion. OnLoadOpened receives
// `load` as its user pointer and gives it back.
int64_t CAsyncFileSys::StartLoad(const char* name, void* out, uint32_t capacity, uint32_t flags, uint32_t location,
                                 RequestCallback callback, void* user, uintptr_t extra)
{
	CRequest* load = TakeRequest(RequestOp::LoadOpen, callback, user, extra);
	if (load == nullptr)
		return -1;
	load->out = out;
	load->capacity = capacity;
	// For these asynchronous opens, null means that OnLoadOpened will not run, so the record has
	// to be returned here.
	if (Open(name, flags, location, &OnLoadOpened, load, 0, RequestOp::LoadOpen) == nullptr)
	{
		GiveRequest(load);
		return -1;
	}
	return 0;
}

// Loads a file into a new buffer that the caller then owns. In the asynchronous case 0 means only
// that the load has started: OnLoadOpened fills *out later, so `out` must stay valid until then,
// and the data is ready when the callback reports it, not when *out becomes non-null.
int64_t CAsyncFileSys::LoadFile(const char* name, void** out, uint32_t flags, uint32_t location,
                                RequestCallback callback, void* user, uintptr_t extra)
{
	if (name == nullptr || out == nullptr)
		return -1;
	if ((flags & OpenFlag::kSynchronous) == 0)
		return StartLoad(name, out, UINT32_MAX, flags, location, callback, user, extra);

	CFileHandle* handle = Open(name, flags, location, nullptr, nullptr, 0);
	if (handle == nullptr)
		return -1;
	if (HasFailed(*handle))
	{
		Close(handle, nullptr, nullptr, 0);
		return -1;
	}
	const int64_t size = GetFileSize(handle);
	// At least one byte, so that an empty file also gives a non-null buffer.
	void* buffer = Mem::AlignedCalloc(1, static_cast<size_t>(std::max<int64_t>(size, 1)));
	int64_t read = -1;
	if (buffer != nullptr)
		read = Read(handle, buffer, static_cast<uint32_t>(size), callback, user, extra);
	// Closed before the result is tested, so success and failure both release the handle.
	Close(handle, nullptr, nullptr, 0);
	if (read < 0)
	{
		Mem::AlignedFree(buffer);
		return -1;
	}
	*out = buffer;
	return 0;
}

// Loads into the caller's buffer, which must stay valid until the callback when the load is
// asynchronous. The size compared is the one from GetFileSize, so a listed file needs room for its
// rounded size.
int64_t CAsyncFileSys::LoadFileIntoBuffer(const char* name, void* buffer, uint32_t bufferSize, uint32_t flags,
                                          uint32_t location, RequestCallback callback, void* user, uintptr_t extra)
{
	if (name == nullptr || buffer == nullptr)
		return -1;
	if ((flags & OpenFlag::kSynchronous) == 0)
		return StartLoad(name, buffer, bufferSize, flags, location, callback, user, extra);

	CFileHandle* handle = Open(name, flags, location, nullptr, nullptr, 0);
	if (handle == nullptr)
		return -1;
	const int64_t size = HasFailed(*handle) ? -1 : GetFileSize(handle);
	int64_t read = -1;
	// A bufferSize of 0 turns the check off; the caller then answers for the file fitting.
	if (size >= 0 && (bufferSize == 0 || size <= bufferSize))
		read = Read(handle, buffer, static_cast<uint32_t>(size), callback, user, extra);
	else if (size >= 0)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "\"%s\" needs %lld bytes; the buffer holds %u; not loaded", name, static_cast<long long>(size),
		          bufferSize);
	Close(handle, nullptr, nullptr, 0);
	return read < 0 ? -1 : 0;
}

// The open of an asynchronous load was delivered (main thread): size the
// buffer, queue the read with the caller's callback and a close behind it.
int CAsyncFileSys::OnLoadOpened(CFileHandle* handle, RequestOp, int64_t result, void* user, uintptr_t)
{
	auto* load = static_cast<CRequest*>(user);
	CAsyncFileSys& system = *load->system;
	// Copied before the record goes back, because the read below may take that same record and
	// overwrite it.
	const CRequest copy = *load;
	system.GiveRequest(load);
	if (handle == nullptr)
	{
		// Reported as a Read, the op the caller would also see on success, so its callback need
		// not know about the separate open.
		system.PushFailure(RequestOp::Read, nullptr, copy.callback, copy.user, copy.extra, -1);
		return 0;
	}
	// A failed open gives size 0. The zero-byte read is still submitted, which leaves the report
	// to the caller's callback to the usual read path.
	const int64_t size = result == 0 ? system.GetFileSize(handle) : 0;
	// capacity UINT32_MAX marks LoadFile, which makes its own buffer.
	const bool ownBuffer = copy.capacity == UINT32_MAX;
	void* buffer;
	if (ownBuffer)
	{
		buffer = Mem::AlignedCalloc(1, static_cast<size_t>(std::max<int64_t>(size, 1)));
		*static_cast<void**>(copy.out) = buffer;
	}
	else
		buffer = copy.out;
	// As in LoadFileIntoBuffer, a capacity of 0 means that no limit is checked.
	if (buffer == nullptr || (!ownBuffer && copy.capacity != 0 && size > copy.capacity))
	{
		if (buffer != nullptr)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
			          "\"%s\" needs %lld bytes; the buffer holds %u; not loaded", handle->name,
			          static_cast<long long>(size), copy.capacity);
		system.PushFailure(RequestOp::Read, handle, copy.callback, copy.user, copy.extra, -1);
	}
	else if (system.Read(handle, buffer, static_cast<uint32_t>(size), copy.callback, copy.user, copy.extra) == -1 &&
	         copy.callback != nullptr)
		system.PushFailure(RequestOp::Read, handle, copy.callback, copy.user, copy.extra, -1);
	system.Close(handle, nullptr, nullptr, 0);
	return 0;
}

// A file that a loaded raw package holds, known by its name without the platform suffix.
bool CAsyncFileSys::FindRawFile(const char* name, const void** packed, uint32_t* packedSize) const
{
	if (m_rawFiles == nullptr)
		return false;
	char key[kPathLength];
	std::snprintf(key, sizeof key, "%s", name);
	// The suffix is cut before the checksum is made, so "a.bin.XEN" and "a.bin" find the same
	// packed file.
	const size_t length = std::strlen(key);
	if (EndsWithPlatformSuffix(key, length))
		key[length - 4] = '\0';
	// A null pointer is accepted only with size 0, an empty file. With any other size the file
	// counts as not found, and the loaders go on to the device.
	return m_rawFiles->LookUpRawFile(Crc::GenerateChecksumValue(key), packed, packedSize) &&
	       (*packed != nullptr || *packedSize == 0);
}

// Tries the loaded raw package first, then the device. A null `buffer` asks for a new one, which
// the caller then owns. A given buffer comes without its capacity, so the caller must make sure
// that the file fits. On failure the result is null and *size stays 0.
void* CAsyncFileSys::LoadToMemory(const char* name, int64_t* size, void* buffer)
{
	if (size != nullptr)
		*size = 0;
	if (name == nullptr)
		return nullptr;

	const void* packed = nullptr;
	uint32_t packedSize = 0;
	if (FindRawFile(name, &packed, &packedSize))
	{
		return CopyPacked(packed, packedSize, buffer, size);
	}

	CFileHandle* handle = Open(name, OpenFlag::kSynchronous, LocationArg::kGameData, nullptr, nullptr, 0);
	if (handle == nullptr)
		return nullptr;
	void* result = nullptr;
	if (!HasFailed(*handle))
	{
		const int64_t fileSize = GetFileSize(handle);
		void* target = buffer;
		if (target == nullptr)
			target = Mem::AlignedCalloc(1, static_cast<size_t>(std::max<int64_t>(fileSize, 1)));
		if (target != nullptr && Read(handle, target, static_cast<uint32_t>(fileSize), nullptr, nullptr, 0) >= 0)
		{
			result = target;
			// For a listed file this is the size rounded to sectors, as GetFileSize gives it.
			if (size != nullptr)
				*size = fileSize;
		}
		else if (buffer == nullptr)
			Mem::AlignedFree(target);
	}
	Close(handle, nullptr, nullptr, 0);
	return result;
}

// Like LoadToMemory, but for files whose header tells how much of them is needed: it reads the
// header, asks `extent` for the length, and allocates and reads no more than that. The returned
// buffer is new and belongs to the caller.
void* CAsyncFileSys::LoadToMemoryByExtent(const char* name, int64_t* size, size_t headerSize, ExtentOfHeader extent)
{
	if (size != nullptr)
		*size = 0;
	if (name == nullptr)
		return nullptr;

	const void* packed = nullptr;
	uint32_t packedSize = 0;
	if (FindRawFile(name, &packed, &packedSize))
	{
		const auto* bytes = static_cast<const uint8_t*>(packed);
		const size_t count = BytesByExtent({bytes, packedSize}, packedSize, headerSize, extent);
		return CopyPacked(packed, count, nullptr, size);
	}

	CFileHandle* handle = Open(name, OpenFlag::kSynchronous, LocationArg::kGameData, nullptr, nullptr, 0);
	if (handle == nullptr)
		return nullptr;
	if ((handle->openFlags & OpenFlag::kCompressed) != 0)
	{
		// A listed file decompresses whole into its buffer; its entry's size was checked when it was opened.
		Close(handle, nullptr, nullptr, 0);
		// Opens the file again and loads all of it; `extent` is not applied to listed files.
		return LoadToMemory(name, size, nullptr);
	}
	uint8_t* result = nullptr;
	// Read takes a 32-bit size, so larger files are refused before any cast could shorten their
	// length.
	if (!HasFailed(*handle) && handle->exactSize >= 0 && static_cast<uint64_t>(handle->exactSize) <= UINT32_MAX)
	{
		// The header first; only then is the buffer sized, by what the header says the file holds.
		const size_t total = static_cast<size_t>(handle->exactSize);
		// A file shorter than the header is read whole here. With 20 bytes and a headerSize of 32,
		// the header takes 20, BytesByExtent returns 20 and nothing is left to read.
		std::vector<uint8_t> header(std::min(total, headerSize));
		const int64_t headerRead =
		    header.empty() ? 0 : Read(handle, header.data(), static_cast<uint32_t>(header.size()), nullptr, nullptr, 0);
		if (headerRead == static_cast<int64_t>(header.size()))
		{
			const size_t count = BytesByExtent(header, total, headerSize, extent);
			auto* target = static_cast<uint8_t*>(Mem::AlignedCalloc(1, std::max<size_t>(count, 1)));
			// Cannot wrap, because BytesByExtent returns at least the bytes already read. For a
			// 1000-byte file with a 32-byte header and an extent of 500, this is 468.
			const size_t rest = count - header.size();
			if (target != nullptr)
			{
				if (!header.empty())
					std::memcpy(target, header.data(), header.size());
				// Continues from the position where the header read stopped, so nothing may seek
				// on the handle between the two. A short read counts as failure, and the buffer is
				// freed.
				if (rest == 0 || Read(handle, target + header.size(), static_cast<uint32_t>(rest), nullptr, nullptr,
				                      0) == static_cast<int64_t>(rest))
				{
					result = target;
					if (size != nullptr)
						*size = static_cast<int64_t>(count);
				}
				else
					Mem::AlignedFree(target);
			}
		}
	}
	Close(handle, nullptr, nullptr, 0);
	return result;
}

} // namespace File
