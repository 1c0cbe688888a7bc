// The memory-card script functions: the save screens' way into the save
// manager, the temporary pools and the downloaded-content tables. Long
// operations return at once and leave the calling script waiting on the
// manager until "result" (and "errorcode") stand in its parameters.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "content_script_functions.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "files/file_api.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "saves/content_walker.h"
#include "saves/mc_pools.h"
#include "saves/save_manager.h"
#include "saves/save_system.h"

namespace Mc
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
namespace Lib = Script::Lib;

namespace
{

// A name argument as narrow text (a local string is converted to UTF-8, whose
// bytes above 127 no folder or file name accepts), at most `limit`
// characters.
std::string ReadName(const CStruct* params, uint32_t key, size_t limit)
{
	// A missing parameter reads as an empty name. An over-long one is cut and not refused, so two
	// names alike in their first `limit` bytes mean the same folder or file.
	std::string name = Lib::ReadString(params, key, "");
	if (name.size() > limit)
		name.resize(limit);
	return name;
}

// Each byte becomes one UTF-16 unit; nothing is decoded. The cast to unsigned char matters where
// char is signed: byte 0xE9 becomes 0x00E9, while a plain conversion would extend the sign and
// give 0xFFE9.
std::u16string Widen(const std::string& text)
{
	std::u16string wide;
	for (char c : text)
		wide.push_back(static_cast<unsigned char>(c));
	return wide;
}

// The first 17 characters of `name`; while `taken` says so, the first 13
// followed by " 2", " 3", ...
template <typename Taken> std::string UniqueName(std::string name, Taken taken)
{
	// Cut before the first test, so that `taken` is asked about the name that would really be
	// used.
	if (name.size() > kMaxFolderNameLength)
		name.resize(kMaxFolderNameLength);
	// Thirteen characters leave four for the suffix, enough up to " 999". If "ProgressionSaves" is
	// taken, the next candidate is "ProgressionSa 2"; a short name such as "Career" keeps all its
	// letters and becomes "Career 2".
	const std::string base = name.substr(0, std::min<size_t>(name.size(), 13));
	// Each candidate is built from the base again, so suffixes do not pile up as in "Career 2 3".
	for (int number = 2; taken(name) && number < 100000; ++number)
		name = base + " " + std::to_string(number);
	return name;
}

// The time comes from the table's record and not from the decoded summary, so callers add it after
// DecodeSummary has filled the structure.
void AddTimeStamp(CStruct* out, const SRecord& record)
{
	out->AddInteger("year"_crc, record.time.year);
	out->AddInteger("month"_crc, record.time.month);
	out->AddInteger("day"_crc, record.time.day);
	out->AddInteger("hour"_crc, record.time.hour);
	out->AddInteger("minutes"_crc, record.time.minute);
	out->AddInteger("seconds"_crc, record.time.second);
}

constexpr uint32_t kNotValidFlag = 0xF4AE74DF;
constexpr uint32_t kTooManyFlag = 0x4EEC27B5;
constexpr uint32_t kReservedSlotKey = 0x8BD93E7D;
constexpr uint32_t kCheckTocFlag = 0xC0BB8ECE;
constexpr uint32_t kSearchModeKey = 0xE8E6202C;
constexpr uint32_t kManagerHeapGlobal = 0xF85BDC06;

} // namespace

// ---- Save functions

bool CSaveSystem::MemCardSystemInitialize(CStruct*, CScript*)
{
	CSaveMgr& manager = Manager();
	// These counts take effect at the next Push that finds no owner; pools that already stand keep
	// their size.
	manager.GetTemporaryPools().SetCounts(40000, 9000, 3000);
	// The space checks, the validity checks and the listing look up file types in this table, so
	// it has to be built before scripts call them.
	manager.GetFileTypes().Build(Script::GetArray("memcard_file_types"_crc));
	manager.SetFactory(&MakeGameSaveFile);
	manager.SetHeapName(Script::GetChecksum(kManagerHeapGlobal));
	return true;
}

bool CSaveSystem::EnumerateFolders(CStruct*, CScript* script)
{
	Manager().ListFolders(script);
	return true;
}

bool CSaveSystem::SetActiveFolder(CStruct* params, CScript*)
{
	// An index wins over a name: when both are given, "foldername" is not read. The index is
	// passed on unchecked against the folder list here.
	if (Lib::Has(params, "folderindex"_crc))
		Manager().SetActiveFolder(Lib::ReadInteger(params, "folderindex"_crc, -1));
	else
		Manager().SetActiveFolderByName(ReadName(params, "foldername"_crc, kMaxFolderNameLength).c_str());
	return true;
}

bool CSaveSystem::HasActiveFolder(CStruct*, CScript*) { return Manager().HasActiveFolder(); }

bool CSaveSystem::CreateFolder(CStruct* params, CScript* script)
{
	Manager().CreateFolder(ReadName(params, "name"_crc, kMaxFolderNameLength).c_str(),
	                       Lib::ReadChecksum(params, "desc"_crc, 0), script);
	// The outcome is the "result" the script finds once the operation ends.
	return false;
}

bool CSaveSystem::DeleteFolder(CStruct* params, CScript* script)
{
	Manager().DeleteFolder(ReadName(params, "foldername"_crc, kMaxFolderNameLength).c_str(), script);
	return true;
}

bool CSaveSystem::FolderExists(CStruct* params, CScript*)
{
	// FindFolder answers an index, and 0 is a valid one, hence the comparison with >= 0.
	return Manager().FindFolder(ReadName(params, "foldername"_crc, kMaxFolderNameLength).c_str()) >= 0;
}

bool CSaveSystem::GetUniqueFolderName(CStruct* params, CScript* script)
{
	// The limit of 1024 is only a rough bound; UniqueName does the real cut to the folder name
	// length. A candidate counts as taken when the manager finds a folder of that name.
	const std::string name = UniqueName(ReadName(params, "foldername"_crc, 1024), [this](const std::string& candidate)
	                                    { return Manager().FindFolder(candidate.c_str()) >= 0; });
	// The script takes the name from "uniquefoldername"; the false returned below says nothing
	// about success.
	Lib::CResults(script).AddLocalString("uniquefoldername"_crc, Widen(name).c_str());
	return false;
}

bool CSaveSystem::LoadTocInActiveFolder(CStruct* params, CScript* script)
{
	Manager().LoadToc(Lib::HasFlag(params, kCheckTocFlag), script);
	return true;
}

namespace
{

// A failed query counts as no free space, so both space checks below answer false instead of
// letting a save start on an unknown amount.
uint64_t FreeBytes(const CSaveMgr& manager)
{
	uint64_t bytes = 0;
	return File::StorageGetFreeBytes(manager.GetDevice(), bytes) == 0 ? bytes : 0;
}

} // namespace

bool CSaveSystem::SpaceForNewFile(CStruct* params, CScript* script)
{
	const SFileTypeInfo* type = Manager().GetFileTypes().Find(Lib::ReadChecksum(params, "filetype"_crc, 0));
	// An unknown file type answers false without "spacerequired", which lets a script tell it from
	// a lack of space.
	if (type == nullptr)
		return false;
	const uint64_t required = GetSpaceForNewFile(*type);
	// The script gets whole units of 1024 bytes, rounded down: 1500000 bytes are given as 1464.
	// The comparison below uses the exact byte count.
	Lib::CResults(script).AddInteger("spacerequired"_crc, static_cast<int32_t>(required / 1024));
	// Strictly greater: free space equal to the requirement is not enough.
	return FreeBytes(Manager()) > required;
}

bool CSaveSystem::SpaceForNewFolder(CStruct* params, CScript* script)
{
	std::vector<SReserve> reserves;
	// Without a readable description for "desc" there is nothing to add up, so the answer is false
	// and no "spacerequired" is set.
	if (!ReadFolderDescription(Script::GetStructure("memcard_folder_desc"_crc),
	                           Lib::ReadChecksum(params, "desc"_crc, 0), reserves))
		return false;
	const uint64_t required = GetSpaceForNewFolder(reserves, Manager().GetFileTypes());
	Lib::CResults(script).AddInteger("spacerequired"_crc, static_cast<int32_t>(required / 1024));
	// Two limits apply. With kMaxSaveFolders folders present the answer is false however much
	// space is free, though "spacerequired" has already been handed out.
	return Manager().GetFolderCount() < kMaxSaveFolders && FreeBytes(Manager()) > required;
}

bool CSaveSystem::WaitAsyncOpsFinished(CStruct*, CScript* script)
{
	// The script is handed to the manager to wait on; AsyncOpsFinished is the form that only asks
	// and does not wait.
	Manager().WaitUntilIdle(script);
	return true;
}

bool CSaveSystem::AsyncOpsFinished(CStruct*, CScript*) { return Manager().IsIdle(); }

bool CSaveSystem::HasValidatedFolder(CStruct*, CScript*) { return Manager().HasRemembered(); }

bool CSaveSystem::ClearValidatedFolder(CStruct*, CScript*)
{
	Manager().ForgetRemembered();
	return true;
}

bool CSaveSystem::TestValidateDiskContents(CStruct*, CScript*)
{
	CSaveMgr& manager = Manager();
	const SFolderSlot* slot = manager.GetFolder(manager.GetActiveFolder());
	// With no active folder, or an empty slot, there is nothing to walk, and that counts as
	// success.
	if (slot == nullptr || slot->state == FolderState::Empty)
		return true;
	CContentWalker walker(manager.GetDevice());
	File::DirectoryEntry entry;
	// The loop has no body because walking the entries is all it does. An error just ends the walk
	// and does not change the answer.
	if (walker.StartFiles(slot->content, "*", entry) == 0)
		while (walker.NextFile(entry) == 0)
		{
		}
	walker.Close();
	return true;
}

namespace
{

// The written record of the name and type in the active folder, or null.
const SRecord* FindWritten(const CSaveMgr& manager, const CStruct* params)
{
	// Without an active table there is no record to find, so FileExists answers false and
	// GetSummaryInfo with "fromtoc" fails.
	const SFolderSlot* slot = manager.GetActiveTable();
	if (slot == nullptr)
		return nullptr;
	const int index = FindRecord(slot->table, ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                             Lib::ReadChecksum(params, "filetype"_crc, 0), 0);
	// The pointer leads into the manager's own table and is good only while that table stays
	// unchanged. The callers use it at once and do not keep it.
	return index >= 0 ? &slot->table.records[static_cast<size_t>(index)] : nullptr;
}

} // namespace

bool CSaveSystem::GetUniqueFileName(CStruct* params, CScript* script)
{
	// The type is part of the clash test: a file of the same name but another type does not make
	// the name taken.
	const uint32_t type = Lib::ReadChecksum(params, "filetype"_crc, 0);
	// With no active table no candidate counts as taken, and the name comes back merely cut to
	// length.
	const SFolderSlot* slot = Manager().GetActiveTable();
	const std::string name =
	    UniqueName(ReadName(params, "filename"_crc, 1024), [&](const std::string& candidate)
	               { return slot != nullptr && FindRecord(slot->table, candidate.c_str(), type, 0) >= 0; });
	Lib::CResults(script).AddLocalString("uniquefilename"_crc, Widen(name).c_str());
	return true;
}

bool CSaveSystem::FileExists(CStruct* params, CScript*) { return FindWritten(Manager(), params) != nullptr; }

bool CSaveSystem::SaveToMemoryCard(CStruct* params, CScript* script)
{
	// The true returned below does not tell whether the save worked; the script reads that from
	// "result" after its wait.
	Manager().SaveFile(ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                   Lib::ReadChecksum(params, "filetype"_crc, 0),
	                   SearchModeFromScript(Lib::ReadChecksum(params, kSearchModeKey, 0)), script);
	return true;
}

bool CSaveSystem::LoadFromMemoryCard(CStruct* params, CScript* script)
{
	Manager().LoadFile(ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                   Lib::ReadChecksum(params, "filetype"_crc, 0), script);
	return true;
}

bool CSaveSystem::DeleteMemCardFile(CStruct* params, CScript* script)
{
	Manager().DeleteFile(ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                     Lib::ReadChecksum(params, "filetype"_crc, 0), script);
	return true;
}

bool CSaveSystem::GetSummaryInfo(CStruct* params, CScript* script)
{
	Lib::CResults results(script);
	// There are two sources. With "fromtoc" the summary is decoded from the record in the active
	// folder's table; without it a new save object of the type is prepared and its summary is
	// used.
	if (Lib::HasFlag(params, "fromtoc"_crc))
	{
		const SRecord* record = FindWritten(Manager(), params);
		if (record == nullptr)
			return false;
		// Both a missing and an invalid record answer false, but only the invalid one also sets
		// the flag, so the script can tell them apart.
		if (!IsRecordValid(*record, Manager().GetFileTypes()))
		{
			// The name 0 makes this an unnamed component, the form in which a flag is passed.
			if (results)
				results.Target()->AddChecksum(0, kNotValidFlag);
			return false;
		}
		// Decoded into a local structure first, so a failed decode leaves the script's results
		// untouched.
		CStruct summary;
		if (!DecodeSummary(*record, &summary))
			return false;
		AddTimeStamp(&summary, *record);
		if (results)
			results.Target()->AppendStructure(&summary);
		return true;
	}
	std::unique_ptr<CSaveFile> object = Manager().MakeSaveFile(Lib::ReadChecksum(params, "filetype"_crc, 0));
	// True is returned even if no object was made or Prepare failed; the missing summary fields
	// are then the only sign.
	if (object != nullptr && object->Prepare() && results)
		results.Target()->AppendStructure(object->GetSummary());
	return true;
}

bool CSaveSystem::GetDirectoryListing(CStruct* params, CScript* script)
{
	const SFolderSlot* slot = Manager().GetActiveTable();
	Lib::CResults results(script);
	// Without a table, or without a place for results, the answer is still true but no
	// "directorylisting" is added. An empty folder, by contrast, gets an empty array.
	if (slot == nullptr || !results)
		return true;
	// A type of 0, which is also what a missing parameter reads as, lists the files of every type.
	const uint32_t type = Lib::ReadChecksum(params, "filetype"_crc, 0);
	// Collected first because the array below needs its final size before it is filled. The
	// pointers lead into the slot's table, which this method does not change.
	std::vector<const SRecord*> written;
	for (const SRecord& record : slot->table.records)
		if ((record.state == RecordState::Written || record.state == RecordState::WrittenReserved) &&
		    (type == 0 || record.fileType == type))
			written.push_back(&record);
	// The flag is a notice and no cut: 180 files give no flag, 181 give it, and the listing holds
	// all of them either way.
	if (written.size() > 180)
		results.Target()->AddChecksum(0, kTooManyFlag);
	Script::CArray listing;
	if (!written.empty() &&
	    listing.SetSizeAndType(static_cast<uint32_t>(written.size()), Script::ESymbolType::Structure))
		for (size_t i = 0; i < written.size(); ++i)
		{
			const SRecord& record = *written[i];
			auto* entry = new CStruct;
			if (IsRecordValid(record, Manager().GetFileTypes()) && DecodeSummary(record, entry))
				AddTimeStamp(entry, record);
			else
			{
				// A failed decode may have left some fields behind, so the entry is emptied before
				// it is flagged.
				entry->Clear();
				entry->AddChecksum(0, kNotValidFlag);
			}
			// Written for each entry as an explicit true or false checksum, so the script finds
			// the key whichever state the record is in.
			entry->AddChecksum(kReservedSlotKey,
			                   record.state == RecordState::WrittenReserved ? "true"_crc : "false"_crc);
			// Name and type come from the record and not from the summary, so an entry flagged as
			// not valid can still be identified, for instance to delete it.
			entry->AddLocalString("filename"_crc, Widen(record.name).c_str());
			entry->AddChecksum("filetype"_crc, record.fileType);
			listing.SetStructure(static_cast<uint32_t>(i), entry);
		}
	results.Target()->AddArray("directorylisting"_crc, &listing);
	return true;
}

bool CSaveSystem::SetSectionsToApplyWhenLoading(CStruct* params, CScript*)
{
	static constexpr struct
	{
		uint32_t flag;
		uint32_t bit;
	} kSections[] = {{0x16B506C0, 8}, {0xDC7EA3CE, 4}, {0x33EC233F, 2}, {0xB39D7CC4, 1}};
	// Each call replaces the earlier choice. The flags for 8 and 1 give 9, "all" gives 15 whatever
	// else is passed, and a call without flags leaves 0.
	m_sectionsToApply = 0;
	for (const auto& section : kSections)
		if (Lib::HasFlag(params, section.flag))
			m_sectionsToApply |= section.bit;
	if (Lib::HasFlag(params, "all"_crc))
		m_sectionsToApply = 8 | 4 | 2 | 1;
	return true;
}

bool CSaveSystem::GetMemCardFileProp(CStruct* params, CScript* script)
{
	// The wanted property is named by an unnamed checksum in the parameters; without one the
	// answer is false.
	const std::optional<uint32_t> property = Lib::UnnamedChecksum(params);
	const uint32_t type = Lib::ReadChecksum(params, "filetype"_crc, 0);
	const Script::CArray* types = Script::GetArray("memcard_file_types"_crc);
	Lib::CResults results(script);
	if (!property || types == nullptr || types->GetType() != Script::ESymbolType::Structure)
		return false;
	for (uint32_t i = 0; i < types->GetSize(); ++i)
	{
		const CStruct* element = types->GetStructure(i);
		uint32_t name = 0;
		// Elements without a name are passed over. The first one whose name is the type decides:
		// if it lacks the property the answer is false, and later elements are not looked at.
		if (element == nullptr || !element->GetChecksum("name"_crc, &name) || name != type)
			continue;
		const Script::CComponent* component = element->FindNamedComponent(*property);
		if (component == nullptr)
			return false;
		if (results)
		{
			// The results take whole structures, so the component is copied into a temporary one
			// and appended from there. The array the scripts defined is only read.
			CStruct copy;
			auto* added = new Script::CComponent;
			Script::CopyComponent(added, component, false, true);
			copy.AddComponent(added);
			results.Target()->AppendStructure(&copy);
		}
		return true;
	}
	return false;
}

bool CSaveSystem::PushTemporaryMemCardPools(CStruct*, CScript*)
{
	// Scripts share the owner key 0, so repeated pushes count once. The heap name 0 selects the
	// manager's heap number 0.
	Manager().GetTemporaryPools().Push(0, 0);
	return true;
}

bool CSaveSystem::PopTemporaryMemCardPools(CStruct*, CScript*)
{
	// One pop gives up the scripts' key however often it was pushed. The pools stay while another
	// owner holds them, and the result of Pop is not passed on to the script.
	Manager().GetTemporaryPools().Pop(0);
	return true;
}

bool CSaveSystem::SwitchToTempPools(CStruct*, CScript*) { return Mc::SwitchToTempPoolsIfTheyExist(); }

bool CSaveSystem::SwitchToRegularPools(CStruct*, CScript*) { return Mc::SwitchToRegularPools(); }

// Code 3 alone is taken as a missing card; any other code, errors included, counts as present.
bool CSaveSystem::CardIsInSlot(CStruct*, CScript*) { return Manager().CheckStorage() != 3; }

// The storage self-test: writes a small file into a "testsave" folder of the
// save root, then removes the folder again so that it never shows up among
// the player's saves.
bool CSaveSystem::SaveGameFile(CStruct* params, CScript*)
{
	File::CFileDevice& device = Manager().GetDevice();
	uint64_t free = 0;
	File::StorageGetFreeBytes(device, free);
	// Without "newsave" the method ends here, before any folder is made.
	if (!Lib::HasFlag(params, "newsave"_crc))
		return false;
	int64_t imageSize = 0;
	void* image = File::LoadToMemory("memcard\\KOLV3.png", &imageSize, nullptr);
	File::CContentRecord record{};
	std::strcpy(record.name, "testsave");
	std::strcpy(record.displayName, "testsave");
	record.root = File::ContentRoot::Save;
	if (File::StorageMountContent(device, record) == 0)
	{
		// The whole array is written, so the file is 2048 bytes long: the text followed by zeros.
		char text[2048] = "This is my super duper test file.";
		if (File::StorageWriteFile(device, "mytestfile.txt", text, sizeof text) != 0)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
			          "storage self-test: the test file was not written");
	}
	// The folder is closed before it is deleted. Both calls also run after a failed mount, so a
	// half-made folder does not stay behind.
	File::StorageCloseContent(device);
	File::StorageDeleteContent(device, record);
	if (image != nullptr)
		Mem::AlignedFree(image);
	return false;
}

// Shared by the script functions with a fixed answer; neither parameters nor results are touched.
// A change here reaches each row below that names it.
bool CSaveSystem::AnswerFalse(CStruct*, CScript*) { return false; }

bool CSaveSystem::AnswerTrue(CStruct*, CScript*) { return true; }

namespace
{

// The text is the name scripts call, the member is what runs. A new script function needs a row
// here as well as its method, and one method may serve several names.
constexpr Script::SFunctionRow kRows[] = {
    {"MemCardSystemInitialize", Script::Member<&CSaveSystem::MemCardSystemInitialize>()},
    {"MC_EnumerateFolders", Script::Member<&CSaveSystem::EnumerateFolders>()},
    {"MC_SetActiveFolder", Script::Member<&CSaveSystem::SetActiveFolder>()},
    {"MC_HasActiveFolder", Script::Member<&CSaveSystem::HasActiveFolder>()},
    {"MC_CreateFolder", Script::Member<&CSaveSystem::CreateFolder>()},
    {"MC_DeleteFolder", Script::Member<&CSaveSystem::DeleteFolder>()},
    {"MC_FolderExists", Script::Member<&CSaveSystem::FolderExists>()},
    {"MC_GetUniqueFolderName", Script::Member<&CSaveSystem::GetUniqueFolderName>()},
    {"MC_LoadTOCInActiveFolder", Script::Member<&CSaveSystem::LoadTocInActiveFolder>()},
    {"MC_SpaceForNewFile", Script::Member<&CSaveSystem::SpaceForNewFile>()},
    {"MC_SpaceForNewFolder", Script::Member<&CSaveSystem::SpaceForNewFolder>()},
    {"MC_WaitAsyncOpsFinished", Script::Member<&CSaveSystem::WaitAsyncOpsFinished>()},
    {"MC_AsyncOpsFinished", Script::Member<&CSaveSystem::AsyncOpsFinished>()},
    {"MC_HasValidatedFolder", Script::Member<&CSaveSystem::HasValidatedFolder>()},
    {"MC_ClearValidatedFolder", Script::Member<&CSaveSystem::ClearValidatedFolder>()},
    {"MC_TestValidateDiskContents", Script::Member<&CSaveSystem::TestValidateDiskContents>()},
    {"MemCardGetUniqueFileName", Script::Member<&CSaveSystem::GetUniqueFileName>()},
    {"MemCardFileExists", Script::Member<&CSaveSystem::FileExists>()},
    {"SaveToMemoryCard", Script::Member<&CSaveSystem::SaveToMemoryCard>()},
    {"LoadFromMemoryCard", Script::Member<&CSaveSystem::LoadFromMemoryCard>()},
    {"DeleteMemCardFile", Script::Member<&CSaveSystem::DeleteMemCardFile>()},
    {"GetSummaryInfo", Script::Member<&CSaveSystem::GetSummaryInfo>()},
    {"GetMemCardDirectoryListing", Script::Member<&CSaveSystem::GetDirectoryListing>()},
    {"SetSectionsToApplyWhenLoading", Script::Member<&CSaveSystem::SetSectionsToApplyWhenLoading>()},
    {"GetMemCardFileProp", Script::Member<&CSaveSystem::GetMemCardFileProp>()},
    {"PushTemporaryMemCardPools", Script::Member<&CSaveSystem::PushTemporaryMemCardPools>()},
    {"PopTemporaryMemCardPools", Script::Member<&CSaveSystem::PopTemporaryMemCardPools>()},
    {"SwitchToTempPoolsIfTheyExist", Script::Member<&CSaveSystem::SwitchToTempPools>()},
    {"SwitchToRegularPools", Script::Member<&CSaveSystem::SwitchToRegularPools>()},
    {"CardIsInSlot", Script::Member<&CSaveSystem::CardIsInSlot>()},
    {"SaveFailedDueToInsufficientSpace", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"SaveGameFile", Script::Member<&CSaveSystem::SaveGameFile>()},
    // This platform has no memory cards, storage selectors or console
    // deletion lists: fixed answers and no other effect.
    {"GetMostRecentSave", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"GetMemCardSpaceAvailable", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"GetMemCardSpaceRequired", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"FormatCard", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"GetMaxKOLV4FilesAllowed", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"ShowStorageSelector", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"GetCardName", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"OverwriteCorruptMemcardContent", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"AutoListDeleteStart", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"SetSaveFileName", Script::Member<&CSaveSystem::AnswerFalse>()},
    {"CardIsFormatted", Script::Member<&CSaveSystem::AnswerTrue>()},
    {"StorageSelectorFinished", Script::Member<&CSaveSystem::AnswerTrue>()},
    {"AutoListDeleteFinished", Script::Member<&CSaveSystem::AnswerTrue>()},
    {"NewShowStorageSelector", Script::Member<&CSaveSystem::AnswerTrue>()},
    {"MC_StartPS3ForceDelete", Script::Member<&CSaveSystem::AnswerTrue>()},
    {"MC_IsPS3ForceDeleteFinished", Script::Member<&CSaveSystem::AnswerTrue>()},
    // Downloaded content.
    {"EnumContentFiles", Script::Member<&CSaveSystem::EnumContentFiles>()},
    {"EnumContentFilesFinished", Script::Member<&CSaveSystem::EnumContentFilesFinished>()},
    {"IsEnumContentFilesDamaged", Script::Member<&CSaveSystem::IsEnumContentFilesDamaged>()},
    {"GetContentFolderIndexFromFile", Script::Member<&CSaveSystem::GetContentFolderIndexFromFile>()},
    {"GetLatestContentIndexFile", Script::Member<&CSaveSystem::GetLatestContentIndexFile>()},
    {"OpenContentFolder", Script::Member<&CSaveSystem::OpenContentFolder>()},
    {"CloseContentFolder", Script::Member<&CSaveSystem::CloseContentFolder>()},
    {"GetContentFolderState", Script::Member<&CSaveSystem::GetContentFolderState>()},
    {"LoadContentFile", Script::Member<&CSaveSystem::LoadContentFile>()},
};

} // namespace

CSaveSystem::CSaveSystem(const SSaveServices& services)
    : m_manager(services), m_content(std::make_unique<SContentTables>())
{
	// Set here already, so that save objects can be made before a script has run
	// MemCardSystemInitialize, which sets the same factory again.
	m_manager.SetFactory(&MakeGameSaveFile);
}

// Defined here because destroying m_content needs the complete SContentTables type, which this
// source file includes.
CSaveSystem::~CSaveSystem() = default;

// The span refers to a constant array with static lifetime, so it stays valid for the whole run.
std::span<const Script::SFunctionRow> CSaveSystem::ScriptFunctionRows() { return kRows; }

} // namespace Mc
