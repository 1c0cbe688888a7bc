// Content folders: one folder per saved game or downloaded item, under the
// save root ("<user visible>\Save\") or the download root ("<user
// non-visible>\Download\") of the file device. A content record names one;
// its folder is root + name + "}{" + display name + "\", so both names can
// be read back from the folder name. Mounting a record makes its folder the
// device's content path, where names at the content locations resolve.
//
// The storage calls are what the save manager drives storage through; on
// this platform they work on the mounted folder synchronously or answer at
// once with fixed values. Their device argument is the storage.
//
// Names become folder names, and a content folder is deleted with all it
// holds, so names are checked (IsSafeContentName) before any path is made
// from them, and a folder is deleted only when it lies inside its root.
// Main thread only, except the device's own mount requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/file_device.h"

namespace File
{

enum class ContentRoot : uint32_t
{
	Save = 0,
	Download = 1,
};

// 540 bytes, copied by value.
struct CContentRecord
{
	char name[260];        // zero-terminated
	char displayName[276]; // zero-terminated
	ContentRoot root;
};
static_assert(sizeof(CContentRecord) == 540);

// A name usable as a part of a content folder name: 1 to 259 printable
// ASCII characters, none of '\', '/', ':', '*', '?', '"', '<', '>', '|',
// no "..", no "}{", and not starting with '.'.
bool IsSafeContentName(const char* name);

// The record's folder as a device path ending in '\'; false (output empty)
// when a name is not safe, the root is not set, or the path does not fit.
bool BuildContentPath(const CFileDevice& device, const CContentRecord& record, char* output, size_t outputSize);

// Makes the record's folder the content path and creates it with any
// missing parents: 0 when created or already present, 5 otherwise (also for
// a null record or an unsafe name).
int CreateContentFolder(CFileDevice& device, const CContentRecord* record);

// Reads a record back from a folder path: 1 when its last component holds
// "}{" after at least one character and text follows it (the name before,
// the display name after; the root is the save root when the path starts
// with it, ignoring case, else the download root); otherwise 0. The record
// is cleared either way.
int ParseContentFolder(CContentRecord& record, const char* path, const char* saveRoot);

// Deletes the record's folder with all it holds: 0 when it is gone (or was
// never there), 5 when the names are unsafe, the folder does not lie inside
// its root, or removal failed. Links inside are removed, never followed.
int StorageDeleteContent(CFileDevice& device, const CContentRecord& record);

// ---- Storage calls of the save manager

inline uint32_t StorageGetDevice(uint32_t value) { return value; }
inline void StorageReleaseDevice(CFileDevice&) {}
// 0; the free space is reported as 4 GB - 1.
int StorageGetFreeBytes(CFileDevice& device, uint64_t& bytes);
// One block per byte.
inline uint64_t StorageBytesToBlocks(CFileDevice&, uint64_t bytes) { return bytes; }
// Mounts the record's folder (at once here); 0, or 5 when it failed.
int StorageMountContent(CFileDevice& device, const CContentRecord& record);
// 0; the out word is 1.
int StorageQueryContent(CFileDevice& device, const char* name, uint32_t& out);
// Unmounts; 0.
int StorageCloseContent(CFileDevice& device);
// Reads `size` bytes of the name in the mounted folder: 0, or 5 when the
// open failed. `moved` receives the bytes read (a short read is not an
// error here; callers check the size).
int StorageReadFile(CFileDevice& device, const char* name, void* buffer, uint32_t size, uint32_t* moved = nullptr);
// Reads the whole file when it is at most `limit` bytes: 0, 5 when the open
// failed, 1 when the file is larger (nothing read).
int StorageReadWholeFile(CFileDevice& device, const char* name, uint32_t limit, std::vector<uint8_t>& bytes);
// Replaces the name in the mounted folder by `size` bytes through a
// temporary file (CFileDevice::ReplaceFile): 0, 2 when the disk is full, 5
// on any other failure. The old file stays whole on failure.
int StorageWriteFile(CFileDevice& device, const char* name, const void* data, uint32_t size);
// Renames a file in the mounted folder: 0 or 5.
int StorageRenameFile(CFileDevice& device, const char* from, const char* to);
// Deletes a file in the mounted folder: 0 when gone, 5 otherwise.
int StorageDeleteFile(CFileDevice& device, const char* name);
// 0; the out word is 1 (every operation has finished when it returns).
int StorageGetResult(CFileDevice& device, uint32_t& out);
// Start-up and engine-start hooks of the storage layer: nothing to do here.
inline void StorageHook() {}
inline void StorageHook(uint32_t) {}

// Status translators: a system error to a storage status (0 done, 1 access
// denied or corrupt, 2 disk full, 3 other, 4 pending, 5 not found; the 6 of
// other systems has no cause here), and a storage result to a status.
int StorageMapSystemError(Host::FileError error);
int StorageMapResult(int result);

} // namespace File
