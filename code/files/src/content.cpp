// Content folders and the storage calls of the save manager.
#include "files/content.h"
#include "core/text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/log.h"

namespace File
{

using Host::FileError;

namespace
{

// The general failure result. StorageMapSystemError also gives 5 for a missing file or path, and
// StorageMapResult turns it into 1 through its default case.
constexpr int kStatusFailed = 5;

// Opens a save-content file for a synchronous read and, where it opened ready, returns what `read` makes of it;
// kStatusFailed where it did not. The file is closed either way.
template <class Read> int ReadContentFile(CFileDevice& device, const char* name, Read read)
{
	CFileHandle* file =
	    device.Open(name, Location::kSaveContent | Mode::kSynchronous | Mode::kNoTransferCap | 1, nullptr);
	// No handle means nothing to close; a handle that came back in another state than Idle is
	// still closed below.
	if (file == nullptr)
		return kStatusFailed;
	const int result = file->status == FileStatus::Idle ? read(file) : kStatusFailed;
	device.Close(file, nullptr);
	return result;
}

// An unlisted root gives an empty string, which BuildContentPath takes as a refusal.
const char* RootOf(const CFileDevice& device, ContentRoot root)
{
	switch (root)
	{
	case ContentRoot::Save:
		return device.GetRoot(3);
	case ContentRoot::Download:
		return device.GetRoot(4);
	}
	return "";
}

// Copies at most `size` - 1 characters and terminates.
void CopyText(char* output, size_t size, const char* text, size_t length)
{
	// `size` must be at least 1, or size - 1 wraps. With size 4 and length 6, three characters and
	// the terminator are written. The text itself need not be terminated.
	if (length >= size)
		length = size - 1;
	std::memcpy(output, text, length);
	output[length] = '\0';
}

} // namespace

// Accepts printable ASCII that can stand as one folder name. Separators, wildcards, a leading dot
// and ".." are refused so that a name cannot lead out of its root, and "}{" because it divides
// name from display name.
bool IsSafeContentName(const char* name)
{
	if (name == nullptr || name[0] == '\0' || name[0] == '.')
		return false;
	const size_t length = std::strlen(name);
	// A length equal to the field's size is refused too, which leaves room for the terminator.
	if (length >= sizeof CContentRecord{}.name)
		return false;
	for (size_t i = 0; i < length; ++i)
	{
		// Without the unsigned cast, bytes above 0x7F could turn negative. A zero byte cannot
		// reach strchr, which would otherwise match its own terminator.
		const unsigned char c = static_cast<unsigned char>(name[i]);
		if (c < 0x20 || c > 0x7E || std::strchr("\\/:*?\"<>|", c) != nullptr)
			return false;
	}
	return std::strstr(name, "..") == nullptr && std::strstr(name, "}{") == nullptr;
}

// Writes root, name, "}{", display name and a final backslash: root "R:\", name "A" and display
// name "B" give "R:\A}{B\". Nothing is put between root and name, so the root must bring its own
// separator. On failure a usable output buffer holds an empty string.
bool BuildContentPath(const CFileDevice& device, const CContentRecord& record, char* output, size_t outputSize)
{
	if (output == nullptr || outputSize == 0)
		return false;
	output[0] = '\0';
	// The display name is read back after the first "}{", so it may hold
	// another; everything else about it is held to the name's rules.
	const bool displaySafe = record.displayName[0] != '\0' &&
	                         std::memchr(record.displayName, '\0', sizeof record.displayName) != nullptr &&
	                         [&]
	{
		// Works on a copy so the record stays as it was. The memchr test before it guarantees a
		// terminator, which strstr needs.
		char copy[sizeof record.displayName];
		std::memcpy(copy, record.displayName, sizeof copy);
		// "A}{B" is tested as "A__B". The length stays the same, so the display name is also bound
		// by the size of the name field.
		for (char* at = std::strstr(copy, "}{"); at != nullptr; at = std::strstr(at, "}{"))
			at[0] = at[1] = '_';
		return IsSafeContentName(copy);
	}();
	// The terminator is looked for first because IsSafeContentName calls strlen.
	if (std::memchr(record.name, '\0', sizeof record.name) == nullptr || !IsSafeContentName(record.name) ||
	    !displaySafe)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "content name refused: not a safe folder name");
		return false;
	}
	const char* root = RootOf(device, record.root);
	if (root[0] == '\0')
		return false;
	const int length = std::snprintf(output, outputSize, "%s%s}{%s\\", root, record.name, record.displayName);
	// snprintf returns the length it needed, so this catches a cut path, which could name a
	// different folder.
	if (length < 0 || static_cast<size_t>(length) >= outputSize)
	{
		output[0] = '\0';
		return false;
	}
	return true;
}

// StorageMountContent comes through here as well. Any result of the device other than 0 becomes
// kStatusFailed.
int CreateContentFolder(CFileDevice& device, const CContentRecord* record)
{
	char path[kPathLength];
	if (record == nullptr || !BuildContentPath(device, *record, path, sizeof path))
		return kStatusFailed;
	return device.MountContent(path, nullptr, true) == 0 ? 0 : kStatusFailed;
}

// The reverse of BuildContentPath: "R:\A}{B\" gives name "A" and display name "B". Returns 1 when
// the last path component has that form and 0 otherwise; parts longer than their fields are cut.
int ParseContentFolder(CContentRecord& record, const char* path, const char* saveRoot)
{
	// Cleared before any test, so a return of 0 leaves a zeroed record.
	std::memset(&record, 0, sizeof record);
	if (path == nullptr)
		return 0;
	char copy[kPathLength];
	CopyText(copy, sizeof copy, path, std::strlen(path));
	size_t length = std::strlen(copy);
	// Without this a path ending in a separator would have an empty last component.
	if (length > 0 && (copy[length - 1] == '\\' || copy[length - 1] == '/'))
		copy[--length] = '\0';
	const char* last = copy;
	for (const char* at = copy; *at != '\0'; ++at)
		if (*at == '\\' || *at == '/')
			last = at + 1;
	// The first join divides, so "A}{B}{C" gives "A" and "B}{C".
	const char* join = std::strstr(last, "}{");
	if (join == nullptr || join == last || join[2] == '\0')
		return 0;
	CopyText(record.name, sizeof record.name, last, static_cast<size_t>(join - last));
	CopyText(record.displayName, sizeof record.displayName, join + 2, std::strlen(join + 2));
	// Tests the path as passed in, without regard to case. Whatever is not under the save root
	// counts as download content.
	const bool underSave = saveRoot != nullptr && saveRoot[0] != '\0' && Text::StartsWithNoCase(path, saveRoot);
	record.root = underSave ? ContentRoot::Save : ContentRoot::Download;
	return 1;
}

// Removes a content folder with all it holds, after checking that the folder sits directly under
// its root.
int StorageDeleteContent(CFileDevice& device, const CContentRecord& record)
{
	char path[kPathLength];
	if (!BuildContentPath(device, record, path, sizeof path))
		return kStatusFailed;
	size_t length = std::strlen(path);
	// With the separator left on, parent_path would return the folder itself and filename would be
	// empty. BuildContentPath ends each path it accepts with one, so the length is at least 1
	// here.
	path[--length] = '\0'; // the final '\'
	char hostPath[kPathLength];
	char hostRoot[kPathLength];
	if (!device.GetHostPath(path, hostPath, sizeof hostPath) ||
	    !device.GetHostPath(RootOf(device, record.root), hostRoot, sizeof hostRoot))
		return kStatusFailed;

	// The names are checked already; this holds the result to its root
	// whatever the root's own links do: the folder's parent, resolved, must
	// be the root, resolved.
	std::error_code error;
	// Only the parent gets resolved. The folder stays as named, so if it is a link, remove_all
	// removes the link and not what it points to.
	const std::filesystem::path folder(hostPath);
	const std::filesystem::path parent = std::filesystem::weakly_canonical(folder.parent_path(), error);
	const std::filesystem::path rootFolder = std::filesystem::weakly_canonical(hostRoot, error);
	if (error || parent != rootFolder.parent_path() / rootFolder.filename() || folder.filename().empty())
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" is not inside its content root", path);
		return kStatusFailed;
	}
	// A folder that does not exist is no error to remove_all, so deleting it twice succeeds.
	std::filesystem::remove_all(folder, error);
	if (error)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\" could not be deleted: %s", path,
		          error.message().c_str());
		return kStatusFailed;
	}
	return 0;
}

int StorageGetFreeBytes(CFileDevice&, uint64_t& bytes)
{
	// A fixed figure, the largest 32-bit value, and not a measurement of the disk.
	bytes = 0xFFFFFFFFu;
	return 0;
}

int StorageMountContent(CFileDevice& device, const CContentRecord& record)
{
	return CreateContentFolder(device, &record);
}

int StorageQueryContent(CFileDevice&, const char*, uint32_t& out)
{
	// A fixed answer; the name is not looked at.
	out = 1;
	return 0;
}

int StorageCloseContent(CFileDevice& device)
{
	device.UnmountContent(nullptr, true);
	return 0;
}

// Returns 0 once the file has opened, even when the read comes up short or fails. Callers have to
// compare `moved` with `size`.
int StorageReadFile(CFileDevice& device, const char* name, void* buffer, uint32_t size, uint32_t* moved)
{
	if (moved != nullptr)
		*moved = 0;
	return ReadContentFile(device, name,
	                       [&](CFileHandle* file)
	                       {
		                       const int64_t read = device.Read(file, buffer, size, nullptr);
		                       if (moved != nullptr && read > 0)
			                       *moved = static_cast<uint32_t>(read);
		                       return 0;
	                       });
}

// Returns 1 when the size is negative or above `limit`, and kStatusFailed when opening or reading
// fails. `bytes` is empty after either; an empty file gives 0 with no bytes.
int StorageReadWholeFile(CFileDevice& device, const char* name, uint32_t limit, std::vector<uint8_t>& bytes)
{
	bytes.clear();
	return ReadContentFile(device, name,
	                       [&](CFileHandle* file)
	                       {
		                       if (file->exactSize < 0 || file->exactSize > static_cast<int64_t>(limit))
			                       return 1;
		                       bytes.resize(static_cast<size_t>(file->exactSize));
		                       // The read is skipped for an empty file, where data() may be null.
		                       const int64_t read =
		                           bytes.empty()
		                               ? 0
		                               : device.Read(file, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
		                       // A short read is a failure, and the partial bytes are dropped so
		                       // they cannot pass for the whole file.
		                       if (read == static_cast<int64_t>(bytes.size()))
			                       return 0;
		                       bytes.clear();
		                       return kStatusFailed;
	                       });
}

int StorageWriteFile(CFileDevice& device, const char* name, const void* data, uint32_t size)
{
	const FileStatus status = device.ReplaceFile(name, Location::kSaveContent, data, size);
	if (status == FileStatus::Idle)
		return 0;
	// A full disk keeps its own result, the same 2 that StorageMapSystemError gives for it.
	return status == FileStatus::DiskFull ? 2 : kStatusFailed;
}

int StorageRenameFile(CFileDevice& device, const char* from, const char* to)
{
	return device.RenameFile(from, to, Location::kSaveContent) == FileStatus::Idle ? 0 : kStatusFailed;
}

int StorageDeleteFile(CFileDevice& device, const char* name)
{
	const int64_t result = device.Delete(name, nullptr, true, Location::kSaveContent);
	// A file that was not there counts as deleted.
	return (result == 0 || result == static_cast<int64_t>(FileStatus::NotFound)) ? 0 : kStatusFailed;
}

int StorageGetResult(CFileDevice&, uint32_t& out)
{
	out = 1;
	return 0;
}

// Reduces host errors to the storage results 0 to 5. Errors not listed here become 3.
int StorageMapSystemError(FileError error)
{
	switch (error)
	{
	case FileError::None:
		return 0;
	case FileError::FileNotFound:
	case FileError::PathNotFound:
		return 5;
	case FileError::AccessDenied:
	case FileError::FileCorrupt:
		return 1;
	case FileError::DiskFull:
		return 2;
	case FileError::IoIncomplete:
	case FileError::IoPending:
		return 4;
	default:
		return 3;
	}
}

// A second translation, with a numbering of its own: a full disk is 2 on the way in and 5 on the
// way out, while 5 (a missing file or a general failure) falls to the default and becomes 1.
int StorageMapResult(int result)
{
	switch (result)
	{
	case 0:
		return 0;
	case 1:
		return 4;
	case 2:
		return 5;
	case 3:
		return 2;
	case 4:
		return 3;
	default:
		return 1;
	}
}

} // namespace File
