// The downloaded-content tables the save system keeps for its content script
// functions (save_system.h): the content folders found under the download
// (or save) root, the files inside them, and the state of the mounted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "files/content.h"
#include "saves/content_walker.h"

namespace Mc
{

inline constexpr size_t kContentFileNameLength = 41;

enum class ContentFolderState : uint8_t
{
	Free = 0,
	Opening = 1,
	Opened = 2,
	Failed = 3,
	Closing = 4,
};

struct SContentFile
{
	char name[kContentFileNameLength + 1] = {};
	// The folder's index in the folder table. Kept whole: the table holds up
	// to 1,000 folders.
	int folderIndex = 0;
};

struct SContentTables
{
	std::vector<File::CContentRecord> folders;
	std::vector<SContentFile> files;
	ContentFolderState state = ContentFolderState::Free;
	bool damaged = false;
	bool listFiles = false;
	std::unique_ptr<CContentWalker> walker;
};

} // namespace Mc
