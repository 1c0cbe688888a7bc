// Content folder and file listings.
#include "saves/content_walker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace Mc
{

namespace
{

// File times have their own clock in the standard library, so the time is moved to the system
// clock before it can become a time_t.
void ToLocalTime(std::filesystem::file_time_type time, uint16_t (&out)[6])
{
	const auto system = std::chrono::file_clock::to_sys(time);
	File::LocalTimeFields(std::chrono::system_clock::to_time_t(system), out);
}

} // namespace

// Reads the whole directory at once, so the Next calls walk a fixed list even if the disk changes
// meanwhile. False means the path could not be resolved or opened; an empty directory gives true
// with an empty list, so callers test for both.
bool CContentWalker::Snapshot(const char* devicePath, bool folders, const char* pattern, std::vector<SFound>& out)
{
	out.clear();
	char hostPath[File::kPathLength];
	if (devicePath == nullptr || devicePath[0] == '\0' || !m_device.GetHostPath(devicePath, hostPath, sizeof hostPath))
		return false;
	std::error_code error;
	std::filesystem::directory_iterator it(hostPath, error);
	if (error)
		return false;
	for (; it != std::filesystem::directory_iterator(); it.increment(error))
	{
		if (error)
			break;
		const std::string name = it->path().filename().string();
		std::error_code statusError;
		// Links are not followed: a link to a folder does not count as a folder and turns up among
		// the files, with size 0.
		const std::filesystem::file_status status = it->symlink_status(statusError);
		const bool isFolder = std::filesystem::is_directory(status);
		if (statusError || isFolder != folders || (isFolder && !name.empty() && name.back() == '.'))
			continue;
		if (pattern != nullptr && !File::MatchesPattern(pattern, name.c_str()))
			continue;
		SFound found{name, {}};
		// A name that does not fit with its terminating zero is left out rather than cut, since a
		// cut name would point to no file.
		if (name.size() >= sizeof found.entry.name)
			continue;
		std::memcpy(found.entry.name, name.c_str(), name.size() + 1);
		found.entry.flags = isFolder ? File::EntryFlag::kFolder : File::EntryFlag::kNormal;
		if ((status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
			found.entry.flags |= File::EntryFlag::kReadOnly;
		if (std::filesystem::is_regular_file(status))
		{
			std::error_code sizeError;
			const uintmax_t size = it->file_size(sizeError);
			found.entry.size = sizeError ? 0 : static_cast<uint32_t>(size);
		}
		std::error_code timeError;
		const auto written = it->last_write_time(timeError);
		if (!timeError)
		{
			ToLocalTime(written, found.entry.lastWriteTime);
			// The standard library offers no creation time, so the last write time stands in for
			// it.
			std::memcpy(found.entry.creationTime, found.entry.lastWriteTime, sizeof found.entry.creationTime);
		}
		out.push_back(found);
	}
	// Directory order is unspecified; sorting makes it repeatable. The comparison is by byte, so
	// "B" comes before "a".
	std::sort(out.begin(), out.end(), [](const SFound& a, const SFound& b) { return a.name < b.name; });
	return true;
}

// A missing root and one without folders both give 2, and NextFolder then answers -1.
int CContentWalker::StartFolders(bool download)
{
	m_foldersActive = false;
	m_download = download;
	m_nextFolder = 0;
	if (!Snapshot(m_device.GetRoot(download ? 4 : 3), true, nullptr, m_folders) || m_folders.empty())
		return 2;
	m_foldersActive = true;
	return 0;
}

int CContentWalker::NextFolder(File::CContentRecord& record)
{
	if (!m_foldersActive)
		return -1;
	const std::string root = m_device.GetRoot(m_download ? 4 : 3);
	while (m_nextFolder < m_folders.size())
	{
		// The position moves on before the name is parsed, so a refused folder is passed over and
		// not tried again. If the second of three is refused, the calls give the first, the third,
		// then 2.
		const std::string path = root + m_folders[m_nextFolder++].name;
		if (File::ParseContentFolder(record, path.c_str(), m_device.GetRoot(3)) == 1)
			return 0;
	}
	return 2;
}

// Files have their own list and position, so this may run between two NextFolder calls without
// disturbing the folder walk. On success the first file is already in the entry.
int CContentWalker::StartFiles(const File::CContentRecord& record, const char* pattern, File::DirectoryEntry& entry)
{
	m_filesActive = false;
	m_nextFile = 0;
	char folder[File::kPathLength];
	if (!File::BuildContentPath(m_device, record, folder, sizeof folder) ||
	    !Snapshot(folder, false, pattern != nullptr ? pattern : "*", m_files) || m_files.empty())
		return 2;
	m_filesActive = true;
	return NextFile(entry);
}

int CContentWalker::NextFile(File::DirectoryEntry& entry)
{
	if (!m_filesActive)
		return -1;
	if (m_nextFile >= m_files.size())
		return 2;
	entry = m_files[m_nextFile++].entry;
	return 0;
}

// After this both Next calls answer -1 until a new start, which also resets the positions.
int CContentWalker::Close()
{
	m_folders.clear();
	m_files.clear();
	m_foldersActive = false;
	m_filesActive = false;
	return 0;
}

} // namespace Mc
