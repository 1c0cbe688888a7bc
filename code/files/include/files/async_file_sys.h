// The asynchronous file system: the object behind the File:: calls. It owns
// the request pool, the completion FIFO, the location stack, the
// decompression-copy pool, the installed compressed-file table, the file
// cache and the file thread ("CAsyncFileSys::sThreadUpdate") that runs the
// device's update passes.
//
// Tests build one over a device of their own and install it; they may leave
// the thread off and run device passes by hand (RunDevicePass), so that a
// run is deterministic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ring_buffer.h"
#include "core/thread.h"
#include "files/async_file_pool.h"
#include "files/compressed_table.h"
#include "files/file_api.h"
#include "files/file_cache.h"
#include "files/file_device.h"

namespace File
{

struct FileSystemSetup
{
	// The device to work on (not owned). Null: the process's device, made
	// over the platform folders.
	CFileDevice* device = nullptr;
	bool startThread = true;
	// Load "\Compressed\compress.toc.xen" when it exists.
	bool loadCompressedToc = true;
	// Where LoadToMemory finds files of loaded packages before the disk (the
	// package system's; null: the disk only). Not owned.
	IRawFiles* rawFiles = nullptr;
};

class CAsyncFileSys;

// Installs a file system made from `setup` as the one the File:: calls use
// and returns it (File::ShutdownFileSystem takes it down). Null when one is
// installed already or it cannot be set up.
CAsyncFileSys* InitFileSystem(const FileSystemSetup& setup);

// Takes `system` down: uninstalls it when it is the installed one, then
// deletes it.
struct SFileSystemShutdown
{
	void operator()(CAsyncFileSys* system) const;
};
// The file system of the one that made it (File::Init), taken down when it
// goes.
using FileSystemOwner = std::unique_ptr<CAsyncFileSys, SFileSystemShutdown>;

// Start-up: installs a file system made from `setup` (its raw files outlive
// the returned owner) for the caller to own. Null when one is installed
// already or it cannot be set up.
FileSystemOwner Init(const FileSystemSetup& setup);

class CAsyncFileSys
{
public:
	static constexpr int kRequestCount = 64;
	static constexpr int kLocationDepth = 8;
	static constexpr int kDecompressCopyCount = 8;

	// Works on `device`, which outlives the system. `rawFiles` is where LoadToMemory finds the files of loaded
	// packages before the disk (null: the disk only); not owned, it outlives the system.
	explicit CAsyncFileSys(CFileDevice& device, IRawFiles* rawFiles = nullptr);
	// Works on `device` and owns it.
	explicit CAsyncFileSys(std::unique_ptr<CFileDevice> device, IRawFiles* rawFiles = nullptr);
	// Stops the thread; the device is destroyed when owned.
	~CAsyncFileSys();
	CAsyncFileSys(const CAsyncFileSys&) = delete;
	CAsyncFileSys& operator=(const CAsyncFileSys&) = delete;

	bool IsReady() const { return m_ready; }
	CFileDevice& GetDevice() { return m_device; }
	// The device when the system made and owns it, else null.
	CFileDevice* GetOwnedDevice() { return m_ownedDevice.get(); }
	CFileCache& GetFileCache() { return m_cache; }

	// The file thread: one device pass, then a 1 ms sleep, until stopped.
	bool StartThread();
	void StopThread();
	bool IsThreadRunning() const { return m_thread != nullptr; }
	// One device pass on the calling thread (for runs without the thread).
	void RunDevicePass() { m_device.Update(); }

	// The compressed-file table. Install replaces the table (an empty one
	// when null); LoadCompressedToc reads the table file when it exists.
	void InstallCompressedToc(const CCompressedToc* table);
	bool LoadCompressedToc();
	const CCompressedToc& GetCompressedToc() const { return m_toc; }
	const CompressedEntry* FindListed(const char* name) const;

	CFileHandle* Open(const char* name, uint32_t flags, uint32_t location, RequestCallback callback, void* user,
	                  uintptr_t extra, RequestOp op = RequestOp::Open);
	int64_t Close(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra);
	int64_t Read(CFileHandle* handle, void* buffer, uint32_t size, RequestCallback callback, void* user,
	             uintptr_t extra);
	int64_t Write(CFileHandle* handle, const void* data, uint32_t size, RequestCallback callback, void* user,
	              uintptr_t extra);
	int64_t Seek(CFileHandle* handle, int32_t origin, uint32_t offset, RequestCallback callback, void* user,
	             uintptr_t extra);
	int64_t Tell(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra);
	int64_t SetFileSize(CFileHandle* handle, uint32_t size, RequestCallback callback, void* user, uintptr_t extra);
	int64_t Cancel(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra);
	int64_t GetFileSize(CFileHandle* handle);
	int64_t QueryFileSize(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra);
	int64_t GetFileSizeByName(const char* name, uint32_t location);
	bool FileExists(const char* name, uint32_t location);
	bool FileExistsSetStatus(const char* name, uint32_t location);
	int64_t PathRequest(DeviceRequestKind kind, const char* name, uint32_t flags, uint32_t location,
	                    RequestCallback callback, void* user, uintptr_t extra);
	int64_t ContentRequest(RequestOp op, const CContentRecord* record, RequestCallback callback, void* user,
	                       uintptr_t extra);
	int64_t LoadFile(const char* name, void** out, uint32_t flags, uint32_t location, RequestCallback callback,
	                 void* user, uintptr_t extra);
	int64_t LoadFileIntoBuffer(const char* name, void* buffer, uint32_t bufferSize, uint32_t flags, uint32_t location,
	                           RequestCallback callback, void* user, uintptr_t extra);
	void* LoadToMemory(const char* name, int64_t* size, void* buffer);
	void* LoadToMemoryByExtent(const char* name, int64_t* size, size_t headerSize, ExtentOfHeader extent);

	bool IsLocationAvailable(uint32_t code);
	bool PushLocation(uint32_t code, uint32_t word);
	bool PopLocation();
	uint32_t GetLocation() const;
	uint32_t GetLocationWord() const;
	uint32_t ResolveLocation(uint32_t argument) const;

	void PollCompletions();

	// Reads a whole file synchronously into `bytes` (its exact size, or the
	// decompressed size of a listed file); false when it cannot be opened or
	// read.
	bool ReadWhole(const char* name, uint32_t location, std::vector<uint8_t>& bytes);
	// The same file's bytes mapped into memory rather than read (no copy, no
	// zeroed buffer first): null when the file is listed as compressed, cannot
	// be opened, is empty or larger than a whole read takes, or the file
	// system does not map it; ReadWhole then reads it.
	std::unique_ptr<Host::IFileView> MapWhole(const char* name, uint32_t location);

	int GetFreeRequestCount();
	uint32_t GetCompletionCount();

private:
	bool FindRawFile(const char* name, const void** packed, uint32_t* packedSize) const;
	static uint32_t ThreadUpdate(void* param);
	static void OnDeviceRequestDone(CDeviceRequest& request);
	static void OnDecompressed(void* user, void* data, bool succeeded);
	static void OnSizeKnown(CDeviceRequest& request);
	static int OnLoadOpened(CFileHandle* handle, RequestOp op, int64_t result, void* user, uintptr_t extra);
	static void OnCacheForget(const char* name, void* data);

	struct SizeWait
	{
		std::atomic<uint32_t> doneGeneration{0};
		std::atomic<int64_t> result{0};
	};

	CRequest* TakeRequest(RequestOp op, RequestCallback callback, void* user, uintptr_t extra);
	// Starts an asynchronous whole-file load into `out` (a buffer of `capacity` bytes, or with UINT32_MAX the
	// place the loaded block's address goes); 0 when started, -1 when it could not be.
	int64_t StartLoad(const char* name, void* out, uint32_t capacity, uint32_t flags, uint32_t location,
	                  RequestCallback callback, void* user, uintptr_t extra);
	void GiveRequest(CRequest* request);
	DeviceHookBlock HookFor(CRequest* request) const;
	void CompleteRequest(CDeviceRequest& request);
	void Deliver(CRequest& request);
	void PushCompletion(CRequest* request);
	// Waits for a request the file thread (or, without it, the caller's own
	// device passes) will finish.
	void WaitStep();
	uint32_t DeviceMode(uint32_t flags, uint32_t location) const;
	int64_t StartDecompressingRead(CFileHandle& handle, uint8_t* buffer, const DeviceHookBlock* hook);
	// Submits one request on a handle through `call` (given the hook block,
	// or null without a request record) and sorts out refusals.
	template <typename Call>
	int64_t SubmitOnHandle(CFileHandle* handle, RequestOp op, bool alwaysRecord, RequestCallback callback, void* user,
	                       uintptr_t extra, Call call);
	void PushFailure(RequestOp op, CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra,
	                 int64_t result);

	// Declared first so that an owned device goes last, after everything
	// that works on it.
	std::unique_ptr<CFileDevice> m_ownedDevice;
	CFileDevice& m_device;
	bool m_ready = false;

	// Guards the request pool and the completion FIFO.
	Sys::CCriticalSection m_requestLock;
	Mem::CSlotPool m_requests;
	// Holds as many entries as there are request records, so a push never
	// finds it full.
	Core::CRingBuffer m_completions;
	Mem::CLockedPool m_decompressCopies;

	struct LocationEntry
	{
		uint32_t code;
		uint32_t word;
	};
	LocationEntry m_locations[kLocationDepth] = {};
	int m_locationCount = 0;

	CCompressedToc m_toc;
	CFileCache m_cache;
	IRawFiles* const m_rawFiles;
	// Size requests a caller waits for: the hook writes into a slot owned
	// here, stamped with the request's generation, so that a late hook never
	// writes into a caller's stack.
	SizeWait m_sizeWaits[kRequestCount];
	std::atomic<uint32_t> m_sizeGeneration{0};

	Sys::ThreadHandle m_thread = nullptr;
	std::atomic<bool> m_stop{false};
};

} // namespace File
