// The downloaded-content tables: the content folders found under the
// download (or save) root and the files inside them, and the mounting of one
// of those folders. Main thread only.
#include "content_script_functions.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "files/file_api.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "saves/content_walker.h"
#include "saves/save_system.h"

namespace Mc
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
namespace Lib = Script::Lib;

namespace
{

// Folders and files beyond these caps are dropped without an error. The listing still runs to its
// end, so a full table does not stop it.
constexpr size_t kMaxContentFolders = 1000;
constexpr size_t kMaxContentFiles = 3000;
constexpr uint32_t kLatestTextKey = 0xDF406D1A;
// The song package of the downloadable content that LoadContentFile opens.
constexpr const char* kContentSongPackage = "dl1.pak.xen";

bool EqualFolded(const char* a, const char* b) { return Text::CompareNoCase(a, b) == 0; }

// Ends a listing. The null walker left behind is what EnumContentFilesFinished reads as finished,
// so the end of a listing must pass through here. A result of 0 leaves the damaged flag as it was.
void CloseWalker(SContentTables& tables, int result)
{
	if (tables.walker != nullptr)
		tables.walker->Close();
	tables.walker.reset();
	if (result == -2)
		tables.damaged = true;
}

// The name as the file table keeps it: a trailing "." and platform word
// removed (names of at least 5 characters), at most 41 characters.
void AddContentFile(SContentTables& tables, const char* found, int folderIndex)
{
	if (tables.files.size() >= kMaxContentFiles)
		return;
	std::string name = found;
	const std::string suffix = std::string(".") + Ass::kPlatformWord;
	// The name must be longer than the suffix, which keeps the pointer to its tail inside the
	// string and leaves at least one character after the cut.
	if (name.size() >= 5 && name.size() > suffix.size() &&
	    EqualFolded(name.c_str() + name.size() - suffix.size(), suffix.c_str()))
		name.resize(name.size() - suffix.size());
	SContentFile file;
	// The array starts zeroed and has one byte more than is ever copied, so a name cut at 41
	// characters still ends in a zero.
	std::memcpy(file.name, name.c_str(), std::min(name.size(), kContentFileNameLength));
	file.folderIndex = folderIndex;
	tables.files.push_back(file);
}

// Stores one folder and, with "dofiles", walks all its files in the same call. Files refer to
// their folder by its position in the table, so the folder is pushed before the index is taken:
// the first one gets 0.
void AddContentFolder(SContentTables& tables, const File::CContentRecord& record)
{
	if (tables.folders.size() >= kMaxContentFolders)
		return;
	tables.folders.push_back(record);
	if (!tables.listFiles)
		return;
	const int index = static_cast<int>(tables.folders.size() - 1);
	File::DirectoryEntry entry;
	// StartFiles already delivers the first file, so the loop adds an entry before it asks for the
	// next. The walker answers 2 at the end, which stops the loop without marking damage.
	int result = tables.walker->StartFiles(record, "*", entry);
	while (result == 0)
	{
		AddContentFile(tables, entry.name, index);
		result = tables.walker->NextFile(entry);
	}
	if (result == -2)
		tables.damaged = true;
}

// The user word of both completions is the tables.
int MountCompleted(File::CFileHandle*, File::RequestOp, int64_t result, void* user, uintptr_t)
{
	static_cast<SContentTables*>(user)->state = result == 0 ? ContentFolderState::Opened : ContentFolderState::Failed;
	return 0;
}

int UnmountCompleted(File::CFileHandle*, File::RequestOp, int64_t, void* user, uintptr_t)
{
	static_cast<SContentTables*>(user)->state = ContentFolderState::Free;
	return 0;
}

} // namespace

// Starts a new listing and drops the old tables and walker. Only the folder names are gathered
// here; the tables fill as the script polls EnumContentFilesFinished. False means there is no
// folder to walk, and a poll after that answers true at once.
bool CSaveSystem::EnumContentFiles(CStruct* params, CScript*)
{
	SContentTables& tables = Tables();
	tables.folders.clear();
	tables.files.clear();
	tables.damaged = false;
	tables.listFiles = Lib::HasFlag(params, "dofiles"_crc);
	CloseWalker(tables, 0);
	// The storage the save manager works on.
	tables.walker = std::make_unique<CContentWalker>(Manager().GetDevice());
	const int result = tables.walker->StartFolders(Lib::HasFlag(params, "download"_crc));
	if (result == 0)
		return true;
	CloseWalker(tables, result);
	return false;
}

// Each call takes one folder and returns false, meaning call again. With two readable folders the
// answers are false, false, true; the third call finds no more and closes the walker.
bool CSaveSystem::EnumContentFilesFinished(CStruct*, CScript*)
{
	SContentTables& tables = Tables();
	if (tables.walker == nullptr)
		return true;
	File::CContentRecord record;
	const int result = tables.walker->NextFolder(record);
	if (result == 0)
	{
		AddContentFolder(tables, record);
		return false;
	}
	CloseWalker(tables, result);
	return true;
}

bool CSaveSystem::IsEnumContentFilesDamaged(CStruct*, CScript*) { return Tables().damaged; }

// The return value is false in both cases, so the script must read "device": "content" comes with
// a "content_index", "default" without one. The first file of that name wins.
bool CSaveSystem::GetContentFolderIndexFromFile(CStruct* params, CScript* script)
{
	const char* name = Lib::UnnamedString(params);
	Lib::CResults results(script);
	if (name != nullptr)
		for (const SContentFile& file : Tables().files)
			if (EqualFolded(file.name, name))
			{
				results.AddInteger("content_index"_crc, file.folderIndex);
				results.AddChecksum("device"_crc, "content"_crc);
				return false;
			}
	results.AddChecksum("device"_crc, "default"_crc);
	return false;
}

// Picks the file named "dl", digits and a dot with the highest number. The comparison is numeric,
// so "dl12.pak" beats "dl7.pak", and on equal numbers the earlier file stays.
bool CSaveSystem::GetLatestContentIndexFile(CStruct*, CScript* script)
{
	const SContentFile* latest = nullptr;
	long long latestNumber = -1;
	for (const SContentFile& file : Tables().files)
	{
		const char* at = file.name;
		if (Text::LowerAscii(at[0]) != 'd' || Text::LowerAscii(at[1]) != 'l')
			continue;
		at += 2;
		long long number = 0;
		int digits = 0;
		// Ten digits at most keep the sum well inside a long long. An eleventh digit is left
		// standing where the dot must be, so such a name is refused.
		for (; *at >= '0' && *at <= '9' && digits < 10; ++at, ++digits)
			number = number * 10 + (*at - '0');
		// Numbers beyond an int are no index.
		if (digits == 0 || *at != '.' || number > INT32_MAX)
			continue;
		if (number > latestNumber)
		{
			latestNumber = number;
			latest = &file;
		}
	}
	if (latest == nullptr)
		return false;
	char text[24];
	// The text is rebuilt from the number, so leading zeros vanish: a file "dl007.pak" gives
	// "dl7", while "filename" keeps the name as stored.
	std::snprintf(text, sizeof text, "dl%d", static_cast<int>(latestNumber));
	Lib::CResults results(script);
	results.AddString(kLatestTextKey, text);
	std::u16string wide;
	// Widens byte by byte. The unsigned cast stops a byte such as 0xE9 from being sign-extended to
	// 0xFFE9 where char is signed.
	for (const char* c = latest->name; *c != '\0'; ++c)
		wide.push_back(static_cast<unsigned char>(*c));
	results.AddLocalString("filename"_crc, wide.c_str());
	results.AddInteger("content_index"_crc, latest->folderIndex);
	results.AddChecksum("device"_crc, "content"_crc);
	return true;
}

bool CSaveSystem::OpenContentFolder(CStruct* params, CScript*)
{
	SContentTables& tables = Tables();
	// A missing index reads as -1 and is refused like one out of range. A refused request leaves
	// the state unchanged; an accepted one is followed through GetContentFolderState.
	const int32_t index = Lib::ReadInteger(params, "content_index"_crc, -1);
	if (index < 0 || static_cast<size_t>(index) >= tables.folders.size())
		return false;
	if (File::MountContent(&tables.folders[static_cast<size_t>(index)], 0, &MountCompleted, &tables) < 0)
		return false;
	tables.state = ContentFolderState::Opening;
	return true;
}

bool CSaveSystem::CloseContentFolder(CStruct* params, CScript*)
{
	SContentTables& tables = Tables();
	const int32_t index = Lib::ReadInteger(params, "content_index"_crc, -1);
	// An index outside the table gives a null record, and the unmount is requested all the same.
	// The state stays at closing until UnmountCompleted sets it to free.
	const File::CContentRecord* record = index >= 0 && static_cast<size_t>(index) < tables.folders.size()
	                                         ? &tables.folders[static_cast<size_t>(index)]
	                                         : nullptr;
	File::UnmountContent(record, 0, &UnmountCompleted, &tables);
	tables.state = ContentFolderState::Closing;
	return true;
}

bool CSaveSystem::GetContentFolderState(CStruct*, CScript* script)
{
	// Indexed by the value of ContentFolderState, so the order here must follow the enum: state 2
	// gives "opened".
	static constexpr uint32_t kNames[] = {"free"_crc, "opening"_crc, "opened"_crc, "failed"_crc, "closing"_crc};
	SContentTables& tables = Tables();
	Lib::CResults(script).AddChecksum("contentfolderstate"_crc, kNames[static_cast<size_t>(tables.state)]);
	// A failure is told once.
	if (tables.state == ContentFolderState::Failed)
		tables.state = ContentFolderState::Free;
	return true;
}

// Tells whether the song package can be opened, and keeps nothing open afterwards. The mount is
// given no completion, so the state that GetContentFolderState reports is not touched.
bool CSaveSystem::LoadContentFile(CStruct*, CScript*)
{
	File::CContentRecord empty{};
	if (File::MountContent(&empty, 8) < 0)
		return false;
	File::CFileHandle* file =
	    File::Open(kContentSongPackage, File::OpenFlag::kSynchronous, File::LocationArg::kDownloadContent);
	// The status has to be read before the handle is closed. The file is then closed before the
	// content it came from is unmounted.
	const bool opened = file != nullptr && File::GetFileStatus(file) == static_cast<int>(File::FileStatus::Idle);
	if (file != nullptr)
		File::Close(file);
	File::UnmountContent(&empty, 0);
	return opened;
}

} // namespace Mc
