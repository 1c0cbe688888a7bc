// The save system: the save manager over its services, the downloaded-content
// tables, and the memory-card script functions bound to them. The entry makes
// one over its services and registers ScriptFunctionRows with it
// (Script::AddScriptFunctions(rows, system)); tests make their own over a
// temporary device and tags of their own, and bind the rows in their own
// registry. The rows are: the save manager's operations, the temporary pools'
// ("PushTemporaryMemCardPools" and "PopTemporaryMemCardPools" with owner key
// 0, "SwitchToTempPoolsIfTheyExist", "SwitchToRegularPools"), the fixed
// answers of this platform, and the downloaded-content tables.
//
// Main thread only. The rows bound to a system must be removed
// (RemoveOwner) before it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gel/scripting/values/script_fwd.h"
#include "saves/save_manager.h"
#include "saves/save_services.h"

namespace Mc
{

struct SContentTables;

class CSaveSystem
{
public:
	// The manager makes the game's save objects (MakeGameSaveFile).
	explicit CSaveSystem(const SSaveServices& services);
	~CSaveSystem();
	CSaveSystem(const CSaveSystem&) = delete;
	CSaveSystem& operator=(const CSaveSystem&) = delete;

	static std::span<const Script::SFunctionRow> ScriptFunctionRows();

	CSaveMgr& GetManager() { return m_manager; }
	// The sections a load applies, as SetSectionsToApplyWhenLoading set them
	// (bits 8, 4, 2, 1).
	uint32_t GetSectionsToApply() const { return m_sectionsToApply; }

	// Save functions.
	bool MemCardSystemInitialize(Script::CStruct* params, Script::CScript* script);
	bool EnumerateFolders(Script::CStruct* params, Script::CScript* script);
	bool SetActiveFolder(Script::CStruct* params, Script::CScript* script);
	bool HasActiveFolder(Script::CStruct* params, Script::CScript* script);
	bool CreateFolder(Script::CStruct* params, Script::CScript* script);
	bool DeleteFolder(Script::CStruct* params, Script::CScript* script);
	bool FolderExists(Script::CStruct* params, Script::CScript* script);
	bool GetUniqueFolderName(Script::CStruct* params, Script::CScript* script);
	bool LoadTocInActiveFolder(Script::CStruct* params, Script::CScript* script);
	bool SpaceForNewFile(Script::CStruct* params, Script::CScript* script);
	bool SpaceForNewFolder(Script::CStruct* params, Script::CScript* script);
	bool WaitAsyncOpsFinished(Script::CStruct* params, Script::CScript* script);
	bool AsyncOpsFinished(Script::CStruct* params, Script::CScript* script);
	bool HasValidatedFolder(Script::CStruct* params, Script::CScript* script);
	bool ClearValidatedFolder(Script::CStruct* params, Script::CScript* script);
	bool TestValidateDiskContents(Script::CStruct* params, Script::CScript* script);
	bool GetUniqueFileName(Script::CStruct* params, Script::CScript* script);
	bool FileExists(Script::CStruct* params, Script::CScript* script);
	bool SaveToMemoryCard(Script::CStruct* params, Script::CScript* script);
	bool LoadFromMemoryCard(Script::CStruct* params, Script::CScript* script);
	bool DeleteMemCardFile(Script::CStruct* params, Script::CScript* script);
	bool GetSummaryInfo(Script::CStruct* params, Script::CScript* script);
	bool GetDirectoryListing(Script::CStruct* params, Script::CScript* script);
	bool SetSectionsToApplyWhenLoading(Script::CStruct* params, Script::CScript* script);
	bool PushTemporaryMemCardPools(Script::CStruct* params, Script::CScript* script);
	bool PopTemporaryMemCardPools(Script::CStruct* params, Script::CScript* script);
	bool CardIsInSlot(Script::CStruct* params, Script::CScript* script);
	bool SaveGameFile(Script::CStruct* params, Script::CScript* script);
	bool GetMemCardFileProp(Script::CStruct* params, Script::CScript* script);
	bool SwitchToTempPools(Script::CStruct* params, Script::CScript* script);
	bool SwitchToRegularPools(Script::CStruct* params, Script::CScript* script);
	// The fixed answers of this platform, which has no memory cards, storage
	// selectors or console deletion lists.
	bool AnswerFalse(Script::CStruct* params, Script::CScript* script);
	bool AnswerTrue(Script::CStruct* params, Script::CScript* script);

	// Downloaded-content functions (content_script_functions.cpp).
	bool EnumContentFiles(Script::CStruct* params, Script::CScript* script);
	bool EnumContentFilesFinished(Script::CStruct* params, Script::CScript* script);
	bool IsEnumContentFilesDamaged(Script::CStruct* params, Script::CScript* script);
	bool GetContentFolderIndexFromFile(Script::CStruct* params, Script::CScript* script);
	bool GetLatestContentIndexFile(Script::CStruct* params, Script::CScript* script);
	bool OpenContentFolder(Script::CStruct* params, Script::CScript* script);
	bool CloseContentFolder(Script::CStruct* params, Script::CScript* script);
	bool GetContentFolderState(Script::CStruct* params, Script::CScript* script);
	bool LoadContentFile(Script::CStruct* params, Script::CScript* script);

private:
	CSaveMgr& Manager() { return m_manager; }
	SContentTables& Tables() { return *m_content; }

	CSaveMgr m_manager;
	uint32_t m_sectionsToApply = 0;
	std::unique_ptr<SContentTables> m_content;
};

} // namespace Mc
