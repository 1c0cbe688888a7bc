// The save manager: every save operation of the game. It lists the save
// folders (at most eight slots), creates and deletes folders, loads a
// folder's table of contents, and saves, loads and deletes files in the
// active folder. Scripts start operations through the memory-card script
// functions; each long operation is a small state machine that advances one
// step per Update, which the manager's logic task runs once per frame while
// an operation runs. The starting script waits until its operation ends and
// then finds "result" ("true" or "false") and, on failure, "errorcode" in its
// parameters; a script that ends first gets no report and the operation
// still completes.
//
// Files reach disk through CSaveFolder: the record files of one operation
// and the new table are committed together (temporary names, then the table
// as the commit point), so a failed or cut-short operation leaves the
// previous save whole. A write works on a copy of the folder's table, which
// replaces the held one only when the commit succeeded.
//
// Main thread only. Scripts start one operation at a time and wait for it;
// when several run, Update advances only the first of: listing, folder
// delete, write, read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/task.h"
#include "files/content.h"
#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "saves/mc_pools.h"
#include "saves/save_file.h"
#include "saves/save_folder.h"
#include "saves/save_services.h"
#include "saves/save_toc.h"

namespace Script
{
class CScript;
}

namespace Mc
{

using Crc::literals::operator""_crc;

class CContentWalker;

// The error checksums reported in "errorcode" (0: any other failure).
inline constexpr uint32_t kErrorBadFolder = "badfolder"_crc;
inline constexpr uint32_t kErrorBadFileName = "badfilename"_crc;
inline constexpr uint32_t kErrorCorrupt = "corrupt"_crc;
inline constexpr uint32_t kErrorInvalidToc = "invalidtoc"_crc;
inline constexpr uint32_t kErrorOutOfSpace = "outofspace"_crc;
// A folder stands where a file of the save belongs (the user's: it is left as it is).
inline constexpr uint32_t kErrorFolderInPlace = "folderinplace"_crc;

// The name of a storage result code ("STG_OK" ... "STG_INVALID_USER",
// "UNKNOWN" for any other).
const char* GetStorageResultName(int result);

// The record search mode a script's mode value selects.
int SearchModeFromScript(uint32_t value);

enum class FolderState : uint32_t
{
	Empty = 0,
	Listed = 1,
	TableInMemory = 2,
};

struct SFolderSlot
{
	FolderState state = FolderState::Empty;
	File::CContentRecord content{};
	STable table;
	std::array<uint8_t, kRecordCount> dirty{};
};

using SaveFileFactory = std::unique_ptr<CSaveFile> (*)(uint32_t fileType, IProgressionData& progression);

class CSaveMgr
{
public:
	// Folders live on the services' device; save objects come from the
	// factory (none until SetFactory) over the services' global tags.
	explicit CSaveMgr(const SSaveServices& services);
	~CSaveMgr();
	CSaveMgr(const CSaveMgr&) = delete;
	CSaveMgr& operator=(const CSaveMgr&) = delete;

	bool IsIdle() const;
	// Suspends the script until no operation runs (at once idle: nothing).
	void WaitUntilIdle(Script::CScript* script);
	void ListFolders(Script::CScript* script);
	// Ignored while an operation runs; an index out of range or of an empty
	// slot leaves no folder active.
	void SetActiveFolder(int index);
	void SetActiveFolderByName(const char* name);
	// The slot of a listed folder of that name (ASCII case ignored), or -1.
	int FindFolder(const char* name) const;
	void CreateFolder(const char* name, uint32_t description, Script::CScript* script);
	void DeleteFolder(const char* name, Script::CScript* script);
	void LoadToc(bool check, Script::CScript* script);
	void SaveFile(const char* name, uint32_t fileType, int searchMode, Script::CScript* script);
	void LoadFile(const char* name, uint32_t fileType, Script::CScript* script);
	void DeleteFile(const char* name, uint32_t fileType, Script::CScript* script);
	bool HasActiveFolder();
	// The storage's current result; with no device the active folder goes.
	int CheckStorage();
	// Aborts what can be aborted and runs steps until idle.
	void Flush();
	// One step of the first running operation.
	void Update();

	CFileTypeTable& GetFileTypes() { return m_types; }
	const CFileTypeTable& GetFileTypes() const { return m_types; }
	void SetFactory(SaveFileFactory factory) { m_factory = factory; }
	SaveFileFactory GetFactory() const { return m_factory; }
	// The factory's save object of the file type; null without a factory or
	// for a type it does not know.
	std::unique_ptr<CSaveFile> MakeSaveFile(uint32_t fileType) const;
	// The heap (by name checksum) every step runs in; 0 for the current.
	void SetHeapName(uint32_t heapName) { m_heapName = heapName; }

	int GetFolderCount() const { return m_folderCount; }
	int GetActiveFolder() const { return m_active; }
	const SFolderSlot* GetFolder(int index) const;
	// The active folder when its table is in memory, else null.
	const SFolderSlot* GetActiveTable() const;
	// The folder whose table was last written or read from.
	bool HasRemembered() const { return m_remembered; }
	void ForgetRemembered() { m_remembered = false; }
	File::CFileDevice& GetDevice() const { return m_services.device; }
	// The temporary pools that file types with "use_temp_pools" decode into.
	CTemporaryPools& GetTemporaryPools() { return m_pools; }
	Tsk::BaseTask& GetLogicTask() { return m_task; }

private:
	struct SOperation
	{
		bool running = false;
		int step = 0;
		bool succeeded = false;
		uint32_t error = 0;
		Script::CScript* script = nullptr;
	};
	class CAsyncTaskWaitHandler;

	bool AnyRunning() const;
	// "save folder "NAME"" for a folder slot, "save" for none (the log's lines).
	std::string FolderLabel(int index) const;
	void BeginOp(SOperation& op, Script::CScript* script);
	void EndOp(SOperation& op);
	bool IsIdleCheck() { return IsIdle(); }
	void ClearSlot(SFolderSlot& slot);
	void Remember(const SFolderSlot& slot);
	SFolderSlot* ActiveTable();
	// Checks of LoadFile and DeleteFile: the active table and a written
	// record of the name and type; reports a failure itself when not found.
	int FindWrittenRecord(const char* name, uint32_t fileType, Script::CScript* script);
	void StartWrite(int folder, bool create, bool placeholder, Script::CScript* script);
	void StartRead(int folder, bool tableMode, bool check, Script::CScript* script);

	void StepListing();
	void StepFolderDelete();
	void StepWrite();
	void StepRead();
	// Write steps: the next dirty record into a pending file; false on a
	// failure (the write error is set).
	bool PrepareNextRecord();
	bool FinishRecord();
	bool ReadNextRecord();
	bool SteerAroundFolders();

	SSaveServices m_services;
	CTemporaryPools m_pools;
	CFileTypeTable m_types;
	SaveFileFactory m_factory = nullptr;
	uint32_t m_heapName = 0;

	SOperation m_listing;
	std::unique_ptr<CContentWalker> m_walker;
	bool m_listingOverflow = false;

	SOperation m_folderDelete;
	File::CContentRecord m_deleteRecord{};
	int m_deleteSlot = -1;
	bool m_deleted = false;

	struct SWrite
	{
		bool create = false;
		bool placeholder = false;
		int folder = -1;
		STable table;
		int record = -1;
		std::unique_ptr<CSaveFile> object;
		std::vector<uint8_t> buffer;
		Script::CStructStreamWriter writer;
		std::vector<SPendingFile> files;
		std::unique_ptr<CSaveFolder> storage;
		std::string name; // the file saved or deleted (the log's lines)
	};
	SOperation m_write;
	SWrite m_writeState;

	struct SRead
	{
		int folder = -1;
		bool tableMode = false;
		bool check = false;
		std::unique_ptr<CSaveFolder> storage;
		std::string name; // the file loaded (the log's lines)
	};
	SOperation m_read;
	SRead m_readState;

	int m_active = -1;
	int m_folderCount = 0;
	std::array<SFolderSlot, kMaxSaveFolders> m_folders{};
	bool m_remembered = false;
	char m_rememberedName[kMaxFolderNameLength + 1] = {};
	uint32_t m_rememberedCrc = 0;
	bool m_abort = false;

	Script::CWaitHandlerList m_waitList;
	Tsk::Task<CSaveMgr> m_task;
};

} // namespace Mc
