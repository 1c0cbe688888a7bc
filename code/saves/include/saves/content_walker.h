// Walking content folders: the folders under the save or download root that
// parse as content folders, and the files inside one of them. Each start
// takes a snapshot of the folder in name order; links are never followed
// (a link is reported as what it is, and never taken for a folder). Main
// thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/content.h"
#include "files/dir_walk.h"

namespace Mc
{

class CContentWalker
{
public:
	explicit CContentWalker(File::CFileDevice& device) : m_device(device) {}

	// Searches the download root (`download`) or the save root for folders:
	// 0 when one was found (it stays pending), 2 when none.
	int StartFolders(bool download);
	// -1 when not active; 0 with the next folder that parses as a content
	// folder (others are skipped); 2 at the end.
	int NextFolder(File::CContentRecord& record);
	// Searches the record's folder for files matching `pattern` ('*' and
	// '?'), folders skipped: 0 with the first in `entry`, 2 when none. The
	// entry's name is the file's name inside the folder.
	int StartFiles(const File::CContentRecord& record, const char* pattern, File::DirectoryEntry& entry);
	// -1 when not active; 0 with the next file; 2 at the end.
	int NextFile(File::DirectoryEntry& entry);
	// Ends both searches; 0.
	int Close();

private:
	struct SFound
	{
		std::string name;
		File::DirectoryEntry entry;
	};

	bool Snapshot(const char* devicePath, bool folders, const char* pattern, std::vector<SFound>& out);

	File::CFileDevice& m_device;
	std::vector<SFound> m_folders;
	std::vector<SFound> m_files;
	size_t m_nextFolder = 0;
	size_t m_nextFile = 0;
	bool m_download = false;
	bool m_foldersActive = false;
	bool m_filesActive = false;
};

} // namespace Mc
