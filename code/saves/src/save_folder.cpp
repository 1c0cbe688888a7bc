// Save folders on disk: mounting, loading the table, committing files.
#include "saves/save_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "saves/content_walker.h"

namespace Mc
{

namespace
{

// Keeps a save folder's table and its numbered record files in step on disk. Commit writes new
// files under pending names, then the table, then renames them to their live names, so the table
// write decides which state counts. LoadToc finishes an interrupted commit by comparing each
// pending file with the table it has read. Loading, reading and committing need a successful Mount
// first and fail without one.
void PendingName(int index, char (&out)[8]) { std::snprintf(out, sizeof out, "s%03d.n", index); }

// Both names get the same text, which is the mark ListSaveFolders looks for. The lengths are not
// checked here, so the name must have passed IsSaveFolderName.
File::CContentRecord SaveRecord(const char* name)
{
	// The zeroed record supplies the terminators, since the copies below leave them out.
	File::CContentRecord record{};
	std::memcpy(record.name, name, std::strlen(name));
	std::memcpy(record.displayName, name, std::strlen(name));
	record.root = File::ContentRoot::Save;
	return record;
}

} // namespace

bool IsSaveFolderName(const char* name)
{
	return name != nullptr && std::strlen(name) <= kMaxFolderNameLength && File::IsSafeContentName(name);
}

std::vector<std::string> ListSaveFolders(File::CFileDevice& device)
{
	std::vector<std::string> names;
	CContentWalker walker(device);
	File::CContentRecord record;
	bool more = false;
	if (walker.StartFolders(false) == 0)
		while (walker.NextFolder(record) == 0)
		{
			if (std::strcmp(record.name, record.displayName) != 0 || !IsSaveFolderName(record.name))
				continue;
			// Tested after the name filter, so foreign folders do not use up the limit, and
			// exactly kMaxSaveFolders save folders bring no warning.
			if (names.size() == kMaxSaveFolders)
			{
				more = true;
				break;
			}
			names.emplace_back(record.name);
		}
	walker.Close();
	if (more)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "more than %d save folders; the rest are left out",
		          kMaxSaveFolders);
	return names;
}

bool CSaveFolder::Mount(const char* name)
{
	// Comes before the name check, so after a refused name no earlier folder is left mounted.
	Unmount();
	if (!IsSaveFolderName(name))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "save folder name refused (1 to %zu safe characters)",
		          kMaxFolderNameLength);
		return false;
	}
	const File::CContentRecord record = SaveRecord(name);
	if (File::StorageMountContent(m_device, record) != 0)
	{
		// Closed directly, because m_mounted is still false and Unmount would skip it.
		File::StorageCloseContent(m_device);
		return false;
	}
	m_mounted = true;
	return true;
}

void CSaveFolder::Unmount()
{
	if (m_mounted)
		File::StorageCloseContent(m_device);
	m_mounted = false;
}

uint32_t CSaveFolder::GetMaxDataSize() const
{
	// A ceiling on any record's data, far above what a save holds and small
	// enough to read in one piece; each read also holds the data size to
	// the record's own file size.
	return 16u << 20;
}

void CSaveFolder::SettlePendingFiles(const STable& table)
{
	std::vector<uint8_t> bytes;
	for (int i = 0; i < kRecordCount; ++i)
	{
		char pending[8];
		PendingName(i, pending);
		if (!m_device.Exists(pending, File::Location::kSaveContent))
			continue;
		// The table decides the file's fate. If a commit stopped after writing the table, s004.n
		// matches record 4 and becomes the live file; if it stopped before, the file does not
		// match the old record and is deleted.
		const SRecord& record = table.records[static_cast<size_t>(i)];
		const SFileTypeInfo* type = m_types.Find(record.fileType);
		const uint32_t expected = GetRecordFileSize(record, type);
		const bool matches = File::StorageReadWholeFile(m_device, pending, expected, bytes) == 0 &&
		                     FileMatchesRecord(record, m_types, bytes);
		char live[8];
		GetRecordFileName(i, live);
		if (!matches || File::StorageRenameFile(m_device, pending, live) != 0)
			File::StorageDeleteFile(m_device, pending);
	}
}

void CSaveFolder::RemoveReplacementLeftovers()
{
	// A commit killed between writing a file's temporary copy and renaming it leaves the copy; the files of the
	// folder are the table and the record files, pending and live.
	m_device.RemoveReplacementLeftover(kTocName, File::Location::kSaveContent);
	for (int i = 0; i < kRecordCount; ++i)
	{
		char name[8];
		PendingName(i, name);
		m_device.RemoveReplacementLeftover(name, File::Location::kSaveContent);
		GetRecordFileName(i, name);
		m_device.RemoveReplacementLeftover(name, File::Location::kSaveContent);
	}
}

TocError CSaveFolder::LoadToc(STable& table, const uint32_t* rememberedCrc)
{
	if (!m_mounted)
		return TocError::Missing;
	RemoveReplacementLeftovers();
	std::vector<uint8_t> bytes;
	const int read = File::StorageReadWholeFile(m_device, kTocName, kTocSize + 1, bytes);
	// Result 5 is reported as a missing table and any other failure as a wrong size, so the caller
	// can tell a folder without a table from an unreadable one.
	if (read == 5)
		return TocError::Missing;
	if (read != 0)
		return TocError::WrongSize;
	// Read into a local table, so the caller's table stays unchanged on every failure.
	STable loaded;
	const TocError error = ReadToc(bytes, loaded, GetMaxDataSize());
	if (error != TocError::None)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "\"%s\" refused: %s", kTocName,
		          GetTocErrorName(error));
		return error;
	}
	// Only a table that passed ReadToc may judge the pending files. They are settled even if the
	// remembered checksum then turns out to differ.
	SettlePendingFiles(loaded);
	if (rememberedCrc != nullptr && *rememberedCrc != loaded.crc)
		return TocError::InvalidToc;
	table = loaded;
	return TocError::None;
}

bool CSaveFolder::ReadRecordData(const STable& table, int index, std::vector<uint8_t>& data)
{
	data.clear();
	if (!m_mounted || index < 0 || index >= kRecordCount)
		return false;
	const SRecord& record = table.records[static_cast<size_t>(index)];
	const SFileTypeInfo* type = m_types.Find(record.fileType);
	if (!IsRecordValid(record, m_types) || type == nullptr)
		return false;
	const uint32_t size = GetRecordFileSize(record, type);
	// The data must be at least one byte and fit in the record's file, which also keeps the resize
	// at the end from growing the buffer.
	if (record.dataSize == 0 || record.dataSize > size)
		return false;
	char name[8];
	GetRecordFileName(index, name);
	if (File::StorageReadWholeFile(m_device, name, size, data) != 0 || !CheckRecordData(record, m_types, data))
	{
		// A missing file and a folder in its place are said by the caller, which knows what the file holds.
		if (!m_device.IsFolder(name, File::Location::kSaveContent) &&
		    m_device.Exists(name, File::Location::kSaveContent))
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "save file \"%s\" is corrupt", name);
		data.clear();
		return false;
	}
	// The check covers the file as read; the caller gets only the data part. With a dataSize of
	// 1000 in a file of 4096 bytes, 1000 bytes remain.
	data.resize(record.dataSize);
	return true;
}

bool CSaveFolder::RecordFileExists(int index)
{
	char name[8];
	GetRecordFileName(index, name);
	return m_mounted && m_device.Exists(name, File::Location::kSaveContent);
}

bool CSaveFolder::RecordFileIsFolder(int index)
{
	char live[8];
	char pending[8];
	GetRecordFileName(index, live);
	PendingName(std::clamp(index, 0, kRecordCount - 1), pending);
	return m_mounted && (m_device.IsFolder(live, File::Location::kSaveContent) ||
	                     m_device.IsFolder(pending, File::Location::kSaveContent));
}

bool CSaveFolder::TableIsFolder() { return m_mounted && m_device.IsFolder(kTocName, File::Location::kSaveContent); }

bool CSaveFolder::Commit(STable& table, std::span<const SPendingFile> files)
{
	if (!m_mounted)
		return false;
	// Tells the two kinds of failure apart: it is nonzero if a pending file or the table was not
	// written, and 0 if only a rename failed after the new table was in place.
	m_lastResult = 0;
	int step = 0;
	// Step runs once here, after each pending file, after the table and after each rename: six
	// times for two files.
	Step(step);
	for (const SPendingFile& file : files)
	{
		char pending[8];
		PendingName(std::clamp(file.index, 0, kRecordCount - 1), pending);
		m_lastResult = file.index < 0 || file.index >= kRecordCount
		                   ? 5
		                   : File::StorageWriteFile(m_device, pending, file.bytes.data(),
		                                            static_cast<uint32_t>(file.bytes.size()));
		if (m_lastResult != 0)
		{
			// Covers the whole list, including files not reached yet. The index is clamped again
			// because an out-of-range one may be what ended the loop.
			for (const SPendingFile& written : files)
			{
				PendingName(std::clamp(written.index, 0, kRecordCount - 1), pending);
				File::StorageDeleteFile(m_device, pending);
			}
			return false;
		}
		Step(step);
	}
	// Written only once all pending files are on disk; earlier, the table could describe data that
	// does not exist.
	const std::array<uint8_t, kTocSize> bytes = WriteToc(table);
	m_lastResult = File::StorageWriteFile(m_device, kTocName, bytes.data(), static_cast<uint32_t>(bytes.size()));
	if (m_lastResult != 0)
	{
		for (const SPendingFile& written : files)
		{
			char pending[8];
			// No clamp is needed: the first loop has let only indexes in range get this far.
			PendingName(written.index, pending);
			File::StorageDeleteFile(m_device, pending);
		}
		return false;
	}
	Step(step);
	// The rename stands left of the && below, so one failure does not keep the remaining files
	// from being renamed.
	bool settled = true;
	for (const SPendingFile& file : files)
	{
		char pending[8];
		char live[8];
		PendingName(file.index, pending);
		GetRecordFileName(file.index, live);
		// A failure here is finished by the next load.
		settled = File::StorageRenameFile(m_device, pending, live) == 0 && settled;
		Step(step);
	}
	return settled;
}

} // namespace Mc
