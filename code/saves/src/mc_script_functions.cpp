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

namespace Mc
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
namespace Lib = Script::Lib;

namespace
{

// The sections a load applies (bits of SetSectionsToApplyWhenLoading).
uint32_t sSectionsToApply = 0;

CSaveMgr& Manager() { return CSaveMgr::Instance(); }

// A name argument as narrow text (a local string is converted to UTF-8, whose
// bytes above 127 no folder or file name accepts), at most `limit`
// characters.
std::string ReadName(const CStruct* params, uint32_t key, size_t limit)
{
	std::string name = Lib::ReadString(params, key, "");
	if (name.size() > limit)
		name.resize(limit);
	return name;
}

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
	if (name.size() > kMaxFolderNameLength)
		name.resize(kMaxFolderNameLength);
	const std::string base = name.substr(0, std::min<size_t>(name.size(), 13));
	for (int number = 2; taken(name) && number < 100000; ++number)
		name = base + " " + std::to_string(number);
	return name;
}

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

// ---- Save functions

bool MemCardSystemInitialize(CStruct*, CScript*)
{
	SetTemporaryPoolCounts(40000, 9000, 3000);
	CSaveMgr& manager = Manager();
	manager.GetFileTypes().Build(Script::GetArray("memcard_file_types"_crc));
	manager.SetFactory(&MakeGameSaveFile);
	manager.SetHeapName(Script::GetChecksum(kManagerHeapGlobal));
	return true;
}

bool EnumerateFolders(CStruct*, CScript* script)
{
	Manager().ListFolders(script);
	return true;
}

bool SetActiveFolder(CStruct* params, CScript*)
{
	if (Lib::Has(params, "folderindex"_crc))
		Manager().SetActiveFolder(Lib::ReadInteger(params, "folderindex"_crc, -1));
	else
		Manager().SetActiveFolderByName(ReadName(params, "foldername"_crc, kMaxFolderNameLength).c_str());
	return true;
}

bool HasActiveFolder(CStruct*, CScript*) { return Manager().HasActiveFolder(); }

bool CreateFolder(CStruct* params, CScript* script)
{
	Manager().CreateFolder(ReadName(params, "name"_crc, kMaxFolderNameLength).c_str(),
	                       Lib::ReadChecksum(params, "desc"_crc, 0), script);
	// The outcome is the "result" the script finds once the operation ends.
	return false;
}

bool DeleteFolder(CStruct* params, CScript* script)
{
	Manager().DeleteFolder(ReadName(params, "foldername"_crc, kMaxFolderNameLength).c_str(), script);
	return true;
}

bool FolderExists(CStruct* params, CScript*)
{
	return Manager().FindFolder(ReadName(params, "foldername"_crc, kMaxFolderNameLength).c_str()) >= 0;
}

bool GetUniqueFolderName(CStruct* params, CScript* script)
{
	const std::string name = UniqueName(ReadName(params, "foldername"_crc, 1024), [](const std::string& candidate)
	                                    { return Manager().FindFolder(candidate.c_str()) >= 0; });
	Lib::CResults(script).AddLocalString("uniquefoldername"_crc, Widen(name).c_str());
	return false;
}

bool LoadTocInActiveFolder(CStruct* params, CScript* script)
{
	Manager().LoadToc(Lib::HasFlag(params, kCheckTocFlag), script);
	return true;
}

uint64_t FreeBytes()
{
	uint64_t bytes = 0;
	File::CFileDevice* device = Manager().GetDevice();
	return device != nullptr && File::StorageGetFreeBytes(*device, bytes) == 0 ? bytes : 0;
}

bool SpaceForNewFile(CStruct* params, CScript* script)
{
	const SFileTypeInfo* type = Manager().GetFileTypes().Find(Lib::ReadChecksum(params, "filetype"_crc, 0));
	if (type == nullptr)
		return false;
	const uint64_t required = GetSpaceForNewFile(*type);
	Lib::CResults(script).AddInteger("spacerequired"_crc, static_cast<int32_t>(required / 1024));
	return FreeBytes() > required;
}

bool SpaceForNewFolder(CStruct* params, CScript* script)
{
	std::vector<SReserve> reserves;
	if (!ReadFolderDescription(Script::GetStructure("memcard_folder_desc"_crc),
	                           Lib::ReadChecksum(params, "desc"_crc, 0), reserves))
		return false;
	const uint64_t required = GetSpaceForNewFolder(reserves, Manager().GetFileTypes());
	Lib::CResults(script).AddInteger("spacerequired"_crc, static_cast<int32_t>(required / 1024));
	return Manager().GetFolderCount() < kMaxSaveFolders && FreeBytes() > required;
}

bool WaitAsyncOpsFinished(CStruct*, CScript* script)
{
	Manager().WaitUntilIdle(script);
	return true;
}

bool AsyncOpsFinished(CStruct*, CScript*) { return Manager().IsIdle(); }

bool HasValidatedFolder(CStruct*, CScript*) { return Manager().HasRemembered(); }

bool ClearValidatedFolder(CStruct*, CScript*)
{
	Manager().ForgetRemembered();
	return true;
}

bool TestValidateDiskContents(CStruct*, CScript*)
{
	CSaveMgr& manager = Manager();
	const SFolderSlot* slot = manager.GetFolder(manager.GetActiveFolder());
	File::CFileDevice* device = manager.GetDevice();
	if (slot == nullptr || slot->state == FolderState::Empty || device == nullptr)
		return true;
	CContentWalker walker(*device);
	File::DirectoryEntry entry;
	if (walker.StartFiles(slot->content, "*", entry) == 0)
		while (walker.NextFile(entry) == 0)
		{
		}
	walker.Close();
	return true;
}

// The written record of the name and type in the active folder, or null.
const SRecord* FindWritten(const CStruct* params)
{
	const SFolderSlot* slot = Manager().GetActiveTable();
	if (slot == nullptr)
		return nullptr;
	const int index = FindRecord(slot->table, ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                             Lib::ReadChecksum(params, "filetype"_crc, 0), 0);
	return index >= 0 ? &slot->table.records[static_cast<size_t>(index)] : nullptr;
}

bool GetUniqueFileName(CStruct* params, CScript* script)
{
	const uint32_t type = Lib::ReadChecksum(params, "filetype"_crc, 0);
	const SFolderSlot* slot = Manager().GetActiveTable();
	const std::string name =
	    UniqueName(ReadName(params, "filename"_crc, 1024), [&](const std::string& candidate)
	               { return slot != nullptr && FindRecord(slot->table, candidate.c_str(), type, 0) >= 0; });
	Lib::CResults(script).AddLocalString("uniquefilename"_crc, Widen(name).c_str());
	return true;
}

bool FileExists(CStruct* params, CScript*) { return FindWritten(params) != nullptr; }

bool SaveToMemoryCard(CStruct* params, CScript* script)
{
	Manager().SaveFile(ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                   Lib::ReadChecksum(params, "filetype"_crc, 0),
	                   SearchModeFromScript(Lib::ReadChecksum(params, kSearchModeKey, 0)), script);
	return true;
}

bool LoadFromMemoryCard(CStruct* params, CScript* script)
{
	Manager().LoadFile(ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                   Lib::ReadChecksum(params, "filetype"_crc, 0), script);
	return true;
}

bool DeleteMemCardFile(CStruct* params, CScript* script)
{
	Manager().DeleteFile(ReadName(params, "filename"_crc, kMaxFileNameLength).c_str(),
	                     Lib::ReadChecksum(params, "filetype"_crc, 0), script);
	return true;
}

bool GetSummaryInfo(CStruct* params, CScript* script)
{
	Lib::CResults results(script);
	if (Lib::HasFlag(params, "fromtoc"_crc))
	{
		const SRecord* record = FindWritten(params);
		if (record == nullptr)
			return false;
		if (!IsRecordValid(*record, Manager().GetFileTypes()))
		{
			if (results)
				results.Target()->AddChecksum(0, kNotValidFlag);
			return false;
		}
		CStruct summary;
		if (!DecodeSummary(*record, &summary))
			return false;
		AddTimeStamp(&summary, *record);
		if (results)
			results.Target()->AppendStructure(&summary);
		return true;
	}
	const SaveFileFactory factory = Manager().GetFactory();
	std::unique_ptr<CSaveFile> object =
	    factory != nullptr ? factory(Lib::ReadChecksum(params, "filetype"_crc, 0)) : nullptr;
	if (object != nullptr && object->Prepare() && results)
		results.Target()->AppendStructure(object->GetSummary());
	return true;
}

bool GetDirectoryListing(CStruct* params, CScript* script)
{
	const SFolderSlot* slot = Manager().GetActiveTable();
	Lib::CResults results(script);
	if (slot == nullptr || !results)
		return true;
	const uint32_t type = Lib::ReadChecksum(params, "filetype"_crc, 0);
	std::vector<const SRecord*> written;
	for (const SRecord& record : slot->table.records)
		if ((record.state == RecordState::Written || record.state == RecordState::WrittenReserved) &&
		    (type == 0 || record.fileType == type))
			written.push_back(&record);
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
				entry->Clear();
				entry->AddChecksum(0, kNotValidFlag);
			}
			entry->AddChecksum(kReservedSlotKey,
			                   record.state == RecordState::WrittenReserved ? "true"_crc : "false"_crc);
			entry->AddLocalString("filename"_crc, Widen(record.name).c_str());
			entry->AddChecksum("filetype"_crc, record.fileType);
			listing.SetStructure(static_cast<uint32_t>(i), entry);
		}
	results.Target()->AddArray("directorylisting"_crc, &listing);
	return true;
}

bool SetSectionsToApplyWhenLoading(CStruct* params, CScript*)
{
	static constexpr struct
	{
		uint32_t flag;
		uint32_t bit;
	} kSections[] = {{0x16B506C0, 8}, {0xDC7EA3CE, 4}, {0x33EC233F, 2}, {0xB39D7CC4, 1}};
	sSectionsToApply = 0;
	for (const auto& section : kSections)
		if (Lib::HasFlag(params, section.flag))
			sSectionsToApply |= section.bit;
	if (Lib::HasFlag(params, "all"_crc))
		sSectionsToApply = 8 | 4 | 2 | 1;
	return true;
}

bool GetMemCardFileProp(CStruct* params, CScript* script)
{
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
		if (element == nullptr || !element->GetChecksum("name"_crc, &name) || name != type)
			continue;
		const Script::CComponent* component = element->FindNamedComponent(*property);
		if (component == nullptr)
			return false;
		if (results)
		{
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

bool PushTemporaryMemCardPools(CStruct*, CScript*)
{
	PushTemporaryPools(0, 0);
	return true;
}

bool PopTemporaryMemCardPools(CStruct*, CScript*)
{
	PopTemporaryPools(0);
	return true;
}

bool ScriptSwitchToTempPoolsIfTheyExist(CStruct*, CScript*) { return SwitchToTempPoolsIfTheyExist(); }

bool ScriptSwitchToRegularPools(CStruct*, CScript*) { return SwitchToRegularPools(); }

bool CardIsInSlot(CStruct*, CScript*) { return Manager().CheckStorage() != 3; }

// The storage self-test: writes a small file into a "testsave" folder of the
// save root, then removes the folder again so that it never shows up among
// the player's saves.
bool SaveGameFile(CStruct* params, CScript*)
{
	File::CFileDevice* device = Manager().GetDevice();
	if (device == nullptr)
		return false;
	uint64_t free = 0;
	File::StorageGetFreeBytes(*device, free);
	if (!Lib::HasFlag(params, "newsave"_crc))
		return false;
	int64_t imageSize = 0;
	void* image = File::LoadToMemory("memcard\\KOLV3.png", &imageSize, nullptr);
	File::CContentRecord record{};
	std::strcpy(record.name, "testsave");
	std::strcpy(record.displayName, "testsave");
	record.root = File::ContentRoot::Save;
	if (File::StorageMountContent(*device, record) == 0)
	{
		char text[2048] = "This is my super duper test file.";
		if (File::StorageWriteFile(*device, "mytestfile.txt", text, sizeof text) != 0)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
			          "storage self-test: the test file was not written");
	}
	File::StorageCloseContent(*device);
	File::StorageDeleteContent(*device, record);
	if (image != nullptr)
		Mem::AlignedFree(image);
	return false;
}

bool AnswerFalse(CStruct*, CScript*) { return false; }
bool AnswerTrue(CStruct*, CScript*) { return true; }

constexpr Script::SFunctionRow kRows[] = {
    {"MemCardSystemInitialize", MemCardSystemInitialize},
    {"MC_EnumerateFolders", EnumerateFolders},
    {"MC_SetActiveFolder", SetActiveFolder},
    {"MC_HasActiveFolder", HasActiveFolder},
    {"MC_CreateFolder", CreateFolder},
    {"MC_DeleteFolder", DeleteFolder},
    {"MC_FolderExists", FolderExists},
    {"MC_GetUniqueFolderName", GetUniqueFolderName},
    {"MC_LoadTOCInActiveFolder", LoadTocInActiveFolder},
    {"MC_SpaceForNewFile", SpaceForNewFile},
    {"MC_SpaceForNewFolder", SpaceForNewFolder},
    {"MC_WaitAsyncOpsFinished", WaitAsyncOpsFinished},
    {"MC_AsyncOpsFinished", AsyncOpsFinished},
    {"MC_HasValidatedFolder", HasValidatedFolder},
    {"MC_ClearValidatedFolder", ClearValidatedFolder},
    {"MC_TestValidateDiskContents", TestValidateDiskContents},
    {"MemCardGetUniqueFileName", GetUniqueFileName},
    {"MemCardFileExists", FileExists},
    {"SaveToMemoryCard", SaveToMemoryCard},
    {"LoadFromMemoryCard", LoadFromMemoryCard},
    {"DeleteMemCardFile", DeleteMemCardFile},
    {"GetSummaryInfo", GetSummaryInfo},
    {"GetMemCardDirectoryListing", GetDirectoryListing},
    {"SetSectionsToApplyWhenLoading", SetSectionsToApplyWhenLoading},
    {"GetMemCardFileProp", GetMemCardFileProp},
    {"PushTemporaryMemCardPools", PushTemporaryMemCardPools},
    {"PopTemporaryMemCardPools", PopTemporaryMemCardPools},
    {"SwitchToTempPoolsIfTheyExist", ScriptSwitchToTempPoolsIfTheyExist},
    {"SwitchToRegularPools", ScriptSwitchToRegularPools},
    {"CardIsInSlot", CardIsInSlot},
    {"SaveFailedDueToInsufficientSpace", AnswerFalse},
    {"SaveGameFile", SaveGameFile},
    // This platform has no memory cards, storage selectors or console
    // deletion lists: fixed answers and no other effect.
    {"GetMostRecentSave", AnswerFalse},
    {"GetMemCardSpaceAvailable", AnswerFalse},
    {"GetMemCardSpaceRequired", AnswerFalse},
    {"FormatCard", AnswerFalse},
    {"GetMaxKOLV4FilesAllowed", AnswerFalse},
    {"ShowStorageSelector", AnswerFalse},
    {"GetCardName", AnswerFalse},
    {"OverwriteCorruptMemcardContent", AnswerFalse},
    {"AutoListDeleteStart", AnswerFalse},
    {"SetSaveFileName", AnswerFalse},
    {"CardIsFormatted", AnswerTrue},
    {"StorageSelectorFinished", AnswerTrue},
    {"AutoListDeleteFinished", AnswerTrue},
    {"NewShowStorageSelector", AnswerTrue},
    {"MC_StartPS3ForceDelete", AnswerTrue},
    {"MC_IsPS3ForceDeleteFinished", AnswerTrue},
    // Downloaded content.
    {"EnumContentFiles", EnumContentFiles},
    {"EnumContentFilesFinished", EnumContentFilesFinished},
    {"IsEnumContentFilesDamaged", IsEnumContentFilesDamaged},
    {"GetContentFolderIndexFromFile", GetContentFolderIndexFromFile},
    {"GetLatestContentIndexFile", GetLatestContentIndexFile},
    {"OpenContentFolder", OpenContentFolder},
    {"CloseContentFolder", CloseContentFolder},
    {"GetContentFolderState", GetContentFolderState},
    {"LoadContentFile", LoadContentFile},
};

} // namespace

uint32_t GetSectionsToApply() { return sSectionsToApply; }

std::span<const Script::SFunctionRow> SaveScriptFunctionRows() { return kRows; }

bool AddSaveScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace Mc
