// The file API: every file the game reads or writes goes through these
// calls. A call becomes a request for the file device, run either at once on
// the calling thread (synchronous handles and calls) or by the file thread;
// the caller of an asynchronous request learns of its completion through a
// callback that File::PollCompletions delivers on the main thread, once per
// frame. Files listed in the compressed-file table are opened from
// "Compressed\" + name and decompressed in place on read.
//
// The calls act on the installed file system (File::InitFileSystem). Before
// one is installed, and after File::ShutdownFileSystem, every call refuses:
// null handles, -1 results, false answers.
//
// Requests come from a fixed pool of 64. A call that needs a request record
// while all 64 are outstanding is refused at once (-1 or null, a logged
// message) and no callback runs for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "files/file_device.h"

namespace File
{

// Flags of File::Open and the loads.
namespace OpenFlag
{
// Transfers are cut to the device's maximum transfer size.
inline constexpr uint32_t kStream = 0x01;
// Set by Open when the compressed-file table lists the name.
inline constexpr uint32_t kCompressed = 0x02;
inline constexpr uint32_t kDecompress = 0x04;
// Every request on the handle runs at once on the calling thread.
inline constexpr uint32_t kSynchronous = 0x08;
// Read and write an existing file.
inline constexpr uint32_t kWrite = 0x10;
// Create or truncate for writing; with kWrite, open or create.
inline constexpr uint32_t kCreate = 0x20;
// File::DeleteFile: delete the plain name even when the table lists it.
inline constexpr uint32_t kPlainName = 0x100;
} // namespace OpenFlag

// Location arguments callers pass; 0 takes the top of the location stack.
namespace LocationArg
{
inline constexpr uint32_t kCurrent = 0;
inline constexpr uint32_t kGameData = 256;
inline constexpr uint32_t kCache = 768;
inline constexpr uint32_t kSaveContent = 1280;
inline constexpr uint32_t kDownloadContent = 1536;
} // namespace LocationArg

// The request kind a callback is told.
enum class RequestOp : int32_t
{
	Path = 0, // CreateDirectory, DeleteFile, RemoveDirectory
	Open = 1,
	LoadOpen = 2, // the open step of LoadFile and LoadFileIntoBuffer
	Read = 3,
	Write = 4,
	Position = 5, // Tell, Seek, SetFileSize
	Close = 6,
	Cancel = 7,
	QuerySize = 9,
	MountContent = 10,
	UnmountContent = 11,
};

// A completion: (handle, op, result, user, extra). Open reports the open
// status (0 found, 2 not found, 3 disk full, 4 device removed, 5 error);
// read and write the byte count, or -1 when the file had failed; tell the
// position; seek the new position; size the size; close 0 (with a null
// handle). The returned value is not read.
using RequestCallback = int (*)(CFileHandle* handle, RequestOp op, int64_t result, void* user, uintptr_t extra);

// One API request from submission to its callback.
struct CRequest
{
	CFileHandle* handle;
	RequestCallback callback;
	// Whole-file loads: where the buffer pointer is stored (LoadFile) or the
	// caller's buffer (LoadFileIntoBuffer).
	void* out;
	void* user;
	int64_t result;
	uintptr_t extra;
	RequestOp op;
	// LoadFileIntoBuffer: the caller's buffer size (0 when not given).
	uint32_t capacity;
	class CAsyncFileSys* system;
	// Set while the submitting thread runs the request at once and waits
	// for its final result (a synchronous handle or call).
	struct CSyncResult* sync;
};

// The content record of a save or download folder (save storage).
struct CContentRecord;

// The files of loaded packages, by name checksum: the package loader is
// one, given to the file system when it is set up; without one LoadToMemory
// reads from disk. Called on the thread that calls LoadToMemory.
class IRawFiles
{
public:
	virtual ~IRawFiles() = default;
	// The file's bytes and size; false when no loaded package holds it.
	virtual bool LookUpRawFile(uint32_t checksum, const void** data, uint32_t* size) = 0;
};

// Takes the installed file system down (files/async_file_sys.h installs
// one).
void ShutdownFileSystem();

// Handles. `spare` words are accepted and not used.
CFileHandle* Open(const char* name, uint32_t flags, uint32_t location = 0, uint32_t spare = 0,
                  RequestCallback callback = nullptr, void* user = nullptr, uintptr_t extra = 0);
int64_t Close(CFileHandle* handle, RequestCallback callback = nullptr, void* user = nullptr, uintptr_t extra = 0);
// A decompressing read (a listed file) ignores `size`: it reads the whole
// file, and `buffer` must hold its size rounded up to 2048 bytes.
// Synchronous handles return the byte count when done, -1 on failure.
int64_t Read(CFileHandle* handle, void* buffer, uint32_t size, RequestCallback callback = nullptr, void* user = nullptr,
             uintptr_t extra = 0);
int64_t Write(CFileHandle* handle, const void* data, uint32_t size, RequestCallback callback = nullptr,
              void* user = nullptr, uintptr_t extra = 0);
// Origin 0 start, 1 current, 2 end; the offset is unsigned.
int64_t Seek(CFileHandle* handle, int32_t origin, uint32_t offset, RequestCallback callback = nullptr,
             void* user = nullptr, uintptr_t extra = 0);
int64_t Tell(CFileHandle* handle, RequestCallback callback = nullptr, void* user = nullptr, uintptr_t extra = 0);
int64_t SetFileSize(CFileHandle* handle, uint32_t size, RequestCallback callback = nullptr, void* user = nullptr,
                    uintptr_t extra = 0);
int64_t Cancel(CFileHandle* handle, RequestCallback callback = nullptr, void* user = nullptr, uintptr_t extra = 0);
// Blocks until the size is known: the table's size for listed files
// (rounded to 2048 when decompressing), else the device's size rounded up to
// 2048. 0 for a null or failed handle.
int64_t GetFileSize(CFileHandle* handle);
int64_t QueryFileSize(CFileHandle* handle, RequestCallback callback = nullptr, void* user = nullptr,
                      uintptr_t extra = 0);
int64_t GetFileSizeByName(const char* name, uint32_t location);
int GetFileStatus(const CFileHandle* handle);
void SetHandleTag(CFileHandle* handle, uint32_t tag);
const char* GetHandleName(const CFileHandle* handle);
uint32_t GetSectorSize();

bool FileExists(const char* name, uint32_t location);
bool FileExistsSetStatus(const char* name, uint32_t location);
int64_t CreateDirectory(const char* name, uint32_t flags, uint32_t location, RequestCallback callback = nullptr,
                        void* user = nullptr, uintptr_t extra = 0);
int64_t DeleteFile(const char* name, uint32_t flags, uint32_t location, RequestCallback callback = nullptr,
                   void* user = nullptr, uintptr_t extra = 0);
int64_t RemoveDirectory(const char* name, uint32_t flags, uint32_t location, RequestCallback callback = nullptr,
                        void* user = nullptr, uintptr_t extra = 0);
// Content folders (files/content.h): mounting makes the record's folder the
// content path, creating it when missing (0, or 5 when that failed);
// unmounting empties the content path (0). Both run at once and tell the
// callback on the next poll; a null record is refused with 5.
int64_t MountContent(const CContentRecord* record, uint32_t flags, RequestCallback callback = nullptr,
                     void* user = nullptr, uintptr_t extra = 0);
int64_t UnmountContent(const CContentRecord* record, uint32_t flags, RequestCallback callback = nullptr,
                       void* user = nullptr, uintptr_t extra = 0);

// Whole-file loads. LoadFile stores a new 16-aligned, zero-filled buffer
// (free it with Mem::AlignedFree) through `out`; LoadFileIntoBuffer reads
// into the caller's buffer, refusing a file larger than `bufferSize` when
// that is not 0. Synchronous (kSynchronous): 0 when loaded, -1 when the file
// could not be opened or read (nothing stored). Asynchronous: 0 when
// queued; the callback sees the read's completion (op 3).
int64_t LoadFile(const char* name, void** out, uint32_t flags, uint32_t location, uint32_t spare = 0,
                 RequestCallback callback = nullptr, void* user = nullptr, uintptr_t extra = 0);
int64_t LoadFileIntoBuffer(const char* name, void* buffer, uint32_t bufferSize, uint32_t flags, uint32_t location,
                           uint32_t spare = 0, RequestCallback callback = nullptr, void* user = nullptr,
                           uintptr_t extra = 0);
// The file's bytes from a loaded package (the file system's IRawFiles) or from
// game data; `size` receives the size (rounded to 2048 for disk files) or 0.
// A null buffer gets a new one (free it with Mem::AlignedFree). Null when
// the file exists in neither.
void* LoadToMemory(const char* name, int64_t* size, void* buffer);

// The number of bytes a file's first bytes (its header) say the file holds.
using ExtentOfHeader = uint64_t (*)(std::span<const uint8_t> header);
// As LoadToMemory into a new buffer, for files that record their own length
// in their first `headerSize` bytes: only the bytes up to that extent (and
// at least the header) are read from disk or copied from a package, never
// what follows, so bytes appended to such a file cost no memory. `size`
// receives the bytes held. A file shorter than its header comes whole, and
// so does a listed (compressed) file, whose entry bounds it.
void* LoadToMemoryByExtent(const char* name, int64_t* size, size_t headerSize, ExtentOfHeader extent);

// "Compressed\" + name when the table lists the name, else the name, cut to
// the buffer.
const char* GetPlatformName(char* buffer, size_t bufferSize, const char* name);

// Locations.
bool IsLocationAvailable(uint32_t code);
bool PushLocation(uint32_t code, uint32_t word);
bool PopLocation();
uint32_t GetLocation();
uint32_t GetLocationWord();
uint32_t ResolveLocation(uint32_t argument);

// The per-frame delivery of completions (the file-poll module's task).
void PollCompletions();

// The installed compressed-file table, by plain name.
bool IsCompressed(const char* name);
uint32_t GetStoredSize(const char* name);
uint32_t GetUncompressedSize(const char* name);
// Listed with kind not 0: stores the placement address, returns the size
// rounded up to 2048; listed with kind 0: stores the buffer, returns the
// size; not listed: stores the buffer, returns 0.
uint32_t GetStoredPosition(const char* name, uint8_t* buffer, uint8_t** position);

// The marker object the start-up sequence holds while the file layer lives
// (a Spt::Singleton): each Create takes a reference (none when it is absent
// and `create` is clear), each Release gives one back; a release too many is
// ignored.
void CreateFileSystemSingleton(bool create);
void ReleaseFileSystemSingleton();

} // namespace File
