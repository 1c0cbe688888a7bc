// The File:: calls: each acts on the installed file system and refuses
// when none is installed.
#include "files/file_api.h"

#include <cstdio>

#include "async_file_internal.h"
#include "core/log.h"
#include "core/singleton.h"
#include "files/async_file_sys.h"

namespace File
{

namespace
{

// Looks up the file system and logs the name of the refused call when there is none. The result
// may be null: each caller tests it and picks its own refusal value.
CAsyncFileSys* Installed(const char* call)
{
	CAsyncFileSys* system = InstalledFileSystem();
	if (system == nullptr)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "%s: no file system is installed", call);
	return system;
}

// The marker: it holds nothing; its references are the start-up's.
class CFileSystemMarker final : public Spt::Singleton<CFileSystemMarker>
{
};

} // namespace

// Returns null when no file system is installed. The unnamed argument is accepted and ignored, as
// it is in the mount and load calls below.
CFileHandle* Open(const char* name, uint32_t flags, uint32_t location, uint32_t, RequestCallback callback, void* user,
                  uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Open");
	return system != nullptr ? system->Open(name, flags, location, callback, user, extra) : nullptr;
}

// The request calls refuse with -1. In that case nothing here runs the callback, so a caller that
// waits for it must check the return value first.
int64_t Close(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Close");
	return system != nullptr ? system->Close(handle, callback, user, extra) : -1;
}

int64_t Read(CFileHandle* handle, void* buffer, uint32_t size, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Read");
	return system != nullptr ? system->Read(handle, buffer, size, callback, user, extra) : -1;
}

int64_t Write(CFileHandle* handle, const void* data, uint32_t size, RequestCallback callback, void* user,
              uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Write");
	return system != nullptr ? system->Write(handle, data, size, callback, user, extra) : -1;
}

int64_t Seek(CFileHandle* handle, int32_t origin, uint32_t offset, RequestCallback callback, void* user,
             uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Seek");
	return system != nullptr ? system->Seek(handle, origin, offset, callback, user, extra) : -1;
}

int64_t Tell(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Tell");
	return system != nullptr ? system->Tell(handle, callback, user, extra) : -1;
}

int64_t SetFileSize(CFileHandle* handle, uint32_t size, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("SetFileSize");
	return system != nullptr ? system->SetFileSize(handle, size, callback, user, extra) : -1;
}

int64_t Cancel(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("Cancel");
	return system != nullptr ? system->Cancel(handle, callback, user, extra) : -1;
}

// Refuses with 0 and not -1, so a 0 can mean an empty file or no file system. QueryFileSize keeps
// the two apart.
int64_t GetFileSize(CFileHandle* handle)
{
	CAsyncFileSys* system = Installed("GetFileSize");
	return system != nullptr ? system->GetFileSize(handle) : 0;
}

int64_t QueryFileSize(CFileHandle* handle, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("QueryFileSize");
	return system != nullptr ? system->QueryFileSize(handle, callback, user, extra) : -1;
}

// Here too 0 stands for the refusal.
int64_t GetFileSizeByName(const char* name, uint32_t location)
{
	CAsyncFileSys* system = Installed("GetFileSizeByName");
	return system != nullptr ? system->GetFileSizeByName(name, location) : 0;
}

// Reads the handle directly and needs no file system. A null handle gives -1.
int GetFileStatus(const CFileHandle* handle) { return handle != nullptr ? static_cast<int>(handle->status) : -1; }

void SetHandleTag(CFileHandle* handle, uint32_t tag)
{
	if (handle != nullptr)
		handle->tag = tag;
}

// Returns the handle's own name, not a copy, so copy it if it is needed after the handle is
// closed. A null handle gives an empty string.
const char* GetHandleName(const CFileHandle* handle) { return handle != nullptr ? handle->name : ""; }

uint32_t GetSectorSize() { return kSectorSize; }

// False also covers the case where no file system is installed.
bool FileExists(const char* name, uint32_t location)
{
	CAsyncFileSys* system = Installed("FileExists");
	return system != nullptr && system->FileExists(name, location);
}

bool FileExistsSetStatus(const char* name, uint32_t location)
{
	CAsyncFileSys* system = Installed("FileExistsSetStatus");
	return system != nullptr && system->FileExistsSetStatus(name, location);
}

// Creating a directory, deleting a file and removing a directory all go through PathRequest and
// differ only in the request kind. Flags, location and callback are handed on unchanged.
int64_t CreateDirectory(const char* name, uint32_t flags, uint32_t location, RequestCallback callback, void* user,
                        uintptr_t extra)
{
	CAsyncFileSys* system = Installed("CreateDirectory");
	return system != nullptr
	           ? system->PathRequest(DeviceRequestKind::CreateDirectory, name, flags, location, callback, user, extra)
	           : -1;
}

int64_t DeleteFile(const char* name, uint32_t flags, uint32_t location, RequestCallback callback, void* user,
                   uintptr_t extra)
{
	CAsyncFileSys* system = Installed("DeleteFile");
	return system != nullptr
	           ? system->PathRequest(DeviceRequestKind::Delete, name, flags, location, callback, user, extra)
	           : -1;
}

int64_t RemoveDirectory(const char* name, uint32_t flags, uint32_t location, RequestCallback callback, void* user,
                        uintptr_t extra)
{
	CAsyncFileSys* system = Installed("RemoveDirectory");
	return system != nullptr
	           ? system->PathRequest(DeviceRequestKind::RemoveDirectory, name, flags, location, callback, user, extra)
	           : -1;
}

// Mounting and unmounting share ContentRequest and differ only in the operation.
int64_t MountContent(const CContentRecord* record, uint32_t, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("MountContent");
	return system != nullptr ? system->ContentRequest(RequestOp::MountContent, record, callback, user, extra) : -1;
}

int64_t UnmountContent(const CContentRecord* record, uint32_t, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("UnmountContent");
	return system != nullptr ? system->ContentRequest(RequestOp::UnmountContent, record, callback, user, extra) : -1;
}

// On refusal `out` is left untouched, so its target must not be used unless the call was accepted.
int64_t LoadFile(const char* name, void** out, uint32_t flags, uint32_t location, uint32_t, RequestCallback callback,
                 void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("LoadFile");
	return system != nullptr ? system->LoadFile(name, out, flags, location, callback, user, extra) : -1;
}

int64_t LoadFileIntoBuffer(const char* name, void* buffer, uint32_t bufferSize, uint32_t flags, uint32_t location,
                           uint32_t, RequestCallback callback, void* user, uintptr_t extra)
{
	CAsyncFileSys* system = Installed("LoadFileIntoBuffer");
	return system != nullptr
	           ? system->LoadFileIntoBuffer(name, buffer, bufferSize, flags, location, callback, user, extra)
	           : -1;
}

void* LoadToMemory(const char* name, int64_t* size, void* buffer)
{
	CAsyncFileSys* system = Installed("LoadToMemory");
	if (system == nullptr)
	{
		// The size is zeroed along with the null result, so a caller that looks only at the size
		// sees nothing loaded. `size` itself may be null.
		if (size != nullptr)
			*size = 0;
		return nullptr;
	}
	return system->LoadToMemory(name, size, buffer);
}

// `headerSize` and `extent` go straight to the file system. The refusal works as in LoadToMemory.
void* LoadToMemoryByExtent(const char* name, int64_t* size, size_t headerSize, ExtentOfHeader extent)
{
	CAsyncFileSys* system = Installed("LoadToMemoryByExtent");
	if (system == nullptr)
	{
		if (size != nullptr)
			*size = 0;
		return nullptr;
	}
	return system->LoadToMemoryByExtent(name, size, headerSize, extent);
}

// Puts the compressed folder in front of names in the compressed table and copies others
// unchanged. The result is `buffer` itself, which makes the call usable inside an expression.
const char* GetPlatformName(char* buffer, size_t bufferSize, const char* name)
{
	// Nothing can be written here, not even a terminator, so a zero-sized buffer comes back with
	// its contents as they were.
	if (buffer == nullptr || bufferSize == 0)
		return buffer;
	if (name == nullptr)
	{
		buffer[0] = '\0';
		return buffer;
	}
	// IsCompressed is false when no file system is installed, so the plain name results.
	const bool listed = IsCompressed(name);
	// A result that is too long is cut and still terminated. `name` must not point into `buffer`,
	// because snprintf does not allow its output to overlap its inputs.
	std::snprintf(buffer, bufferSize, "%s%s", listed ? kCompressedFolder : "", name);
	return buffer;
}

bool IsLocationAvailable(uint32_t code)
{
	CAsyncFileSys* system = Installed("IsLocationAvailable");
	return system != nullptr && system->IsLocationAvailable(code);
}

bool PushLocation(uint32_t code, uint32_t word)
{
	CAsyncFileSys* system = Installed("PushLocation");
	return system != nullptr && system->PushLocation(code, word);
}

bool PopLocation()
{
	CAsyncFileSys* system = Installed("PopLocation");
	return system != nullptr && system->PopLocation();
}

// A return of 0 also stands for no file system.
uint32_t GetLocation()
{
	CAsyncFileSys* system = Installed("GetLocation");
	return system != nullptr ? system->GetLocation() : 0;
}

uint32_t GetLocationWord()
{
	CAsyncFileSys* system = Installed("GetLocationWord");
	return system != nullptr ? system->GetLocationWord() : 0;
}

// Falls back to the game data location when no file system is installed, so the caller still gets
// a location code.
uint32_t ResolveLocation(uint32_t argument)
{
	CAsyncFileSys* system = Installed("ResolveLocation");
	return system != nullptr ? system->ResolveLocation(argument) : Location::kGameData;
}

void PollCompletions()
{
	// Asks InstalledFileSystem directly, so polling without a file system does nothing and logs
	// nothing.
	if (CAsyncFileSys* system = InstalledFileSystem())
		system->PollCompletions();
}

// A lookup in the compressed table that does not touch the file. Like the three size and position
// queries below, it logs nothing when no file system is installed.
bool IsCompressed(const char* name)
{
	CAsyncFileSys* system = InstalledFileSystem();
	return system != nullptr && system->FindListed(name) != nullptr;
}

// The size as stored, before decompression; 0 when the name is not listed.
uint32_t GetStoredSize(const char* name)
{
	CAsyncFileSys* system = InstalledFileSystem();
	const CompressedEntry* entry = system != nullptr ? system->FindListed(name) : nullptr;
	return entry != nullptr ? entry->storedSize : 0;
}

uint32_t GetUncompressedSize(const char* name)
{
	CAsyncFileSys* system = InstalledFileSystem();
	const CompressedEntry* entry = system != nullptr ? system->FindListed(name) : nullptr;
	// Rounded to sectors for each kind of entry, so use it to size a buffer and not as the exact
	// length of the file.
	return entry != nullptr ? static_cast<uint32_t>(RoundToSectors(entry->size)) : 0;
}

// Tells where in `buffer` the stored bytes of a listed file are to be placed, and returns a size,
// or 0 when there is no placement.
uint32_t GetStoredPosition(const char* name, uint8_t* buffer, uint8_t** position)
{
	CAsyncFileSys* system = InstalledFileSystem();
	const CompressedEntry* entry = system != nullptr ? system->FindListed(name) : nullptr;
	uint8_t* placed = entry != nullptr ? GetStoredPlacement(*entry, buffer) : nullptr;
	// Set in each case: a file that is not listed, or has no placement, gets the start of the
	// buffer.
	if (position != nullptr)
		*position = placed != nullptr ? placed : buffer;
	// A placement exists only where an entry was found, so `entry` can be read after this test.
	if (placed == nullptr)
		return 0;
	// Stored data returns its exact size and other kinds the size rounded to sectors.
	// GetUncompressedSize differs here, as it rounds stored entries as well.
	if (entry->kind == static_cast<int32_t>(CompressionKind::Stored))
		return entry->size;
	return static_cast<uint32_t>(RoundToSectors(entry->size));
}

// Touches only the marker. The calls above ask InstalledFileSystem whether they can run, so this
// does not take the place of installing a file system.
void CreateFileSystemSingleton(bool create) { CFileSystemMarker::Create(create); }

void ReleaseFileSystemSingleton() { CFileSystemMarker::Release(); }

} // namespace File
