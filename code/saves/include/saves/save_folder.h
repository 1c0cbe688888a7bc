// One save folder on disk: a content folder under the save root whose
// content name and display name are both the folder name (at most 17 safe
// characters). It mounts the folder, reads its table and record files, and
// commits record files together with a new table so that a crash or a full
// disk at any point leaves either the previous save or the new one
// loadable:
//
//   1. each record file is written whole as "s%03d.n" (temporary file,
//      flushed, renamed): the live "s%03d.d" files are untouched;
//   2. "toc.dat" is replaced the same way: this rename is the commit;
//   3. each "s%03d.n" is renamed over its "s%03d.d".
//
// Loading a table first settles what a cut-short commit left: a pending
// "s%03d.n" that is exactly what the table expects (step 2 happened) is
// renamed into place; any other is deleted (step 2 never happened, the old
// table still describes the old files).
//
// Main thread only; the device's content path is shared, so one folder is
// mounted at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/content.h"
#include "saves/save_toc.h"

namespace Mc
{

// At most this many save folders are listed or made.
inline constexpr int kMaxSaveFolders = 8;

struct SPendingFile
{
	int index = 0;
	std::vector<uint8_t> bytes;
};

// Whether a save folder name is usable: 1 to 17 characters, safe as a
// content name.
bool IsSaveFolderName(const char* name);

// The save folders on disk (content folders under the save root whose two
// names agree and are valid folder names), in name order, at most
// kMaxSaveFolders: further ones are left out with a warning.
std::vector<std::string> ListSaveFolders(File::CFileDevice& device);

class CSaveFolder
{
public:
	CSaveFolder(File::CFileDevice& device, const CFileTypeTable& types) : m_device(device), m_types(types) {}
	~CSaveFolder() { Unmount(); }
	CSaveFolder(const CSaveFolder&) = delete;
	CSaveFolder& operator=(const CSaveFolder&) = delete;

	// Mounts (creating when missing) the folder of the name; false for an
	// unusable name or when the folder cannot be made.
	bool Mount(const char* name);
	void Unmount();
	bool IsMounted() const { return m_mounted; }

	// Settles a cut-short commit (its files' temporary copies are removed,
	// its pending files settled), then reads "toc.dat" (see ReadToc).
	TocError LoadToc(STable& table, const uint32_t* rememberedCrc = nullptr);
	// The record's data (its first data-size bytes); false when the file is
	// missing, short, or fails the record's CRC or validity.
	bool ReadRecordData(const STable& table, int index, std::vector<uint8_t>& data);
	// Whether the record's file is there at all (a file or anything else in its place).
	bool RecordFileExists(int index);
	// Whether a folder stands where the record's file (or its pending copy) belongs: no file can be written there,
	// and the folder is the user's, never removed.
	bool RecordFileIsFolder(int index);
	// Whether a folder stands where the folder's table belongs.
	bool TableIsFolder();
	// Writes the files and then the table as described above; the table's
	// CRC is set. False when a step failed: the previous save then stays
	// loadable (and a failure after the commit leaves the new one so).
	bool Commit(STable& table, std::span<const SPendingFile> files);
	// The storage result of the last failed write of a commit (2: the disk
	// is full), 0 after a commit that wrote everything.
	int GetLastResult() const { return m_lastResult; }

	// Called between the steps of a commit with a growing step number (a
	// test seam for cutting a commit short).
	using StepHook = void (*)(int step, void* user);
	void SetStepHook(StepHook hook, void* user)
	{
		m_stepHook = hook;
		m_stepUser = user;
	}

private:
	void Step(int& step)
	{
		if (m_stepHook != nullptr)
			m_stepHook(step, m_stepUser);
		++step;
	}
	void SettlePendingFiles(const STable& table);
	void RemoveReplacementLeftovers();
	uint32_t GetMaxDataSize() const;

	File::CFileDevice& m_device;
	const CFileTypeTable& m_types;
	bool m_mounted = false;
	int m_lastResult = 0;
	StepHook m_stepHook = nullptr;
	void* m_stepUser = nullptr;
};

} // namespace Mc
