// The save manager's operations and their steps.
#include "saves/save_manager.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/mem_manager.h"
#include "core/timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "saves/content_walker.h"
#include "saves/mc_pools.h"

namespace Mc
{

using namespace Crc::literals;

namespace
{

// Compares two names while ignoring ASCII case; the first differing character decides. A name that
// is the start of the other sorts first, so "Career" against "career2" gives -1, and "SAVE"
// against "save" gives 0.
int CompareFolded(const char* a, const char* b)
{
	for (; *a != '\0' && *b != '\0'; ++a, ++b)
		if (Text::LowerAscii(*a) != Text::LowerAscii(*b))
			return Text::LowerAscii(*a) < Text::LowerAscii(*b) ? -1 : 1;
	return *a == *b ? 0 : (*a == '\0' ? -1 : 1);
}

// Writes an operation's outcome into the parameters of the script that asked for it. A null script
// or one without parameters is passed over, which is how an operation goes on after its script has
// ended.
void Report(Script::CScript* script, bool success, uint32_t error)
{
	Script::CStruct* params = script != nullptr ? script->GetParams() : nullptr;
	if (params == nullptr)
		return;
	params->AddChecksum("result"_crc, success ? "true"_crc : "false"_crc);
	// The parameters outlive one call, so a code left by an earlier failure is taken out on
	// success; otherwise a script could read "true" beside an old error.
	if (success)
		params->RemoveComponent("errorcode"_crc);
	else
		params->AddChecksum("errorcode"_crc, error);
}

// What an error checksum means, for the log.
const char* ErrorText(uint32_t error)
{
	switch (error)
	{
	case kErrorBadFolder:
		return "no save folder is open";
	case kErrorBadFileName:
		return "no save yet (there is no such file)";
	case kErrorFolderInPlace:
		return "a folder stands where its file belongs (it is left as it is)";
	case kErrorCorrupt:
		return "it is damaged, or of another version";
	case kErrorInvalidToc:
		return "the folder changed since it was last read";
	case kErrorOutOfSpace:
		return "the disk is full";
	// This also takes error 0, which is what a write leaves when encoding, mounting or committing
	// fails without a more exact code.
	default:
		return "the data or the storage failed";
	}
}

// Builds the record that names a save folder to the storage layer. The name is cut at
// kMaxFolderNameLength, and the zeroed record supplies the bytes after it. Both name fields get
// the same text because StepListing leaves out a folder whose two names differ.
File::CContentRecord SaveContentRecord(const char* name)
{
	File::CContentRecord record{};
	const size_t length = std::min(std::strlen(name), kMaxFolderNameLength);
	std::memcpy(record.name, name, length);
	std::memcpy(record.displayName, name, length);
	record.root = File::ContentRoot::Save;
	return record;
}

} // namespace

// The position in the table is the result number, so the order of the names matters: 2 is the full
// disk that StepWrite looks for, and 3 the absent device that CheckStorage looks for. A number
// outside the table gives "UNKNOWN".
const char* GetStorageResultName(int result)
{
	static constexpr const char* kNames[] = {"STG_OK",      "STG_CORRUPT",      "STG_INSUFF_SPACE", "STG_NODEVICE",
	                                         "STG_PENDING", "STG_INVALID_PATH", "STG_INVALID_USER"};
	return result >= 0 && result < static_cast<int>(std::size(kNames)) ? kNames[result] : "UNKNOWN";
}

// Turns a script's checksum into the mode FindRecord takes: 1 allows a free record, 3 a record
// reserved for the file type, and 2 either of them. A value that is not listed acts as mode 2.
int SearchModeFromScript(uint32_t value)
{
	switch (value)
	{
	case 0x05791E4A:
		return 2;
	case 0x595BC3E4:
		return 3;
	case 0xE5DA5DEF:
		return 1;
	default:
		return 2;
	}
}

// Keeps a script waiting while its operation's slot holds it and the
// operation runs. Destroyed first (the script ended), it empties the slot so
// that the operation reports to nobody.
class CSaveMgr::CAsyncTaskWaitHandler final : public Script::CTransientWaitHandlerBase
{
public:
	CAsyncTaskWaitHandler(Script::CWaitHandlerList* list, Script::CScript** slot, Script::CScript* script,
	                      const bool* running)
	    : CTransientWaitHandlerBase(list), m_slot(slot), m_script(script), m_running(running)
	{
	}
	~CAsyncTaskWaitHandler() override
	{
		// The slot lies inside the manager, so it is followed only while ObjectAlive() holds. It
		// is compared with this script because a later operation may have put another script
		// there, and that one must still get its report.
		if (ObjectAlive() && *m_slot == m_script)
			*m_slot = nullptr;
	}
	// True ends the wait: either the operation stopped running, or its slot now holds something
	// other than this script.
	bool Check() override { return !(*m_slot == m_script && *m_running); }

private:
	Script::CScript** m_slot;
	Script::CScript* m_script;
	const bool* m_running;
};

// The task is only bound to Update here; BeginOp adds it when there is work to do.
CSaveMgr::CSaveMgr(const SSaveServices& services) : m_services(services), m_task(&CSaveMgr::Update, *this) {}

CSaveMgr::~CSaveMgr() = default;

// Without a factory the result is null, and both the save and the load path treat a null object as
// a failed record.
std::unique_ptr<CSaveFile> CSaveMgr::MakeSaveFile(uint32_t fileType) const
{
	return m_factory != nullptr ? m_factory(fileType, m_services.progression) : nullptr;
}

// Names a folder for the log. An index outside the listed folders, such as the -1 used when no
// folder is active, gives the plain word "save".
std::string CSaveMgr::FolderLabel(int index) const
{
	const SFolderSlot* slot = GetFolder(index);
	return slot != nullptr ? std::string("save folder \"") + slot->content.name + "\"" : std::string("save");
}

bool CSaveMgr::AnyRunning() const
{
	return m_listing.running || m_folderDelete.running || m_write.running || m_read.running;
}

bool CSaveMgr::IsIdle() const { return !AnyRunning(); }

// Starts an operation from step 0 with the previous outcome wiped. The steps themselves run later,
// from Update, so callers must have filled in the operation's own state by the time the task next
// runs.
void CSaveMgr::BeginOp(SOperation& op, Script::CScript* script)
{
	// One task serves all four operations. This test has to come before the running flag is set,
	// or AnyRunning() would already be true and the task would not be added.
	if (!AnyRunning())
		m_services.tasks.AddTask(m_task);
	op.running = true;
	op.step = 0;
	op.succeeded = false;
	op.error = 0;
	op.script = script;
	// The handler watches op.script and op.running by address, so both are set first; with an old
	// script still in the slot, Check would end the wait at once.
	if (script != nullptr)
		script->SetWaitHandler(Script::EWaitKind::Handler,
		                       new CAsyncTaskWaitHandler(&m_waitList, &op.script, script, &op.running), nullptr);
}

// Clears the running flag, which releases the waiting script, and stops the shared task once no
// other operation needs it. The steps call Report before this, so the script finds its result when
// it wakes.
void CSaveMgr::EndOp(SOperation& op)
{
	op.running = false;
	if (!AnyRunning())
		Tsk::StopTask(m_task);
}

// Makes a script wait for whatever is running without being tied to one operation's result. When
// nothing runs, no handler is set and the script simply goes on.
void CSaveMgr::WaitUntilIdle(Script::CScript* script)
{
	if (script == nullptr || IsIdle())
		return;
	auto* handler =
	    new Script::CMembFuncTransientWaitHandler<CSaveMgr, void>(this, &m_waitList, &CSaveMgr::IsIdleCheck);
	script->SetWaitHandler(Script::EWaitKind::Handler, handler, nullptr);
}

const SFolderSlot* CSaveMgr::GetFolder(int index) const
{
	return index >= 0 && index < m_folderCount ? &m_folders[static_cast<size_t>(index)] : nullptr;
}

// Gives the active folder only when its table has been read or written. A folder that is merely
// listed gives null, so saving, loading and deleting files report kErrorBadFolder until LoadToc or
// CreateFolder has succeeded.
SFolderSlot* CSaveMgr::ActiveTable()
{
	if (m_active < 0 || m_active >= m_folderCount)
		return nullptr;
	SFolderSlot& slot = m_folders[static_cast<size_t>(m_active)];
	return slot.state == FolderState::TableInMemory ? &slot : nullptr;
}

// The cast only shares the lookup above, which changes nothing in the manager.
const SFolderSlot* CSaveMgr::GetActiveTable() const { return const_cast<CSaveMgr*>(this)->ActiveTable(); }

// The content record, and with it the folder's name, stays in the slot. Lookups therefore have to
// test the state, and code that gives the slot to another folder has to replace the content too.
void CSaveMgr::ClearSlot(SFolderSlot& slot)
{
	slot.state = FolderState::Empty;
	slot.table = STable{};
	slot.dirty.fill(0);
}

// Keeps the name and table checksum of the folder last saved to or loaded from. LoadToc with its
// check flag later finds the folder by that name and requires the same checksum.
void CSaveMgr::Remember(const SFolderSlot& slot)
{
	m_remembered = true;
	// Cleared first so that a shorter name is not followed by the end of a longer one: "AB" over
	// "CAREER" must not leave "ABREER".
	std::memset(m_rememberedName, 0, sizeof m_rememberedName);
	std::memcpy(m_rememberedName, slot.content.name, std::min(std::strlen(slot.content.name), kMaxFolderNameLength));
	m_rememberedCrc = slot.table.crc;
}

// Does nothing while an operation runs. Otherwise an index that is out of range or leads to an
// empty slot selects no folder, stored as -1.
void CSaveMgr::SetActiveFolder(int index)
{
	if (AnyRunning())
		return;
	m_active =
	    (index >= 0 && index < m_folderCount && m_folders[static_cast<size_t>(index)].state != FolderState::Empty)
	        ? index
	        : -1;
}

void CSaveMgr::SetActiveFolderByName(const char* name) { SetActiveFolder(FindFolder(name)); }

int CSaveMgr::FindFolder(const char* name) const
{
	if (name == nullptr)
		return -1;
	for (int i = 0; i < m_folderCount; ++i)
	{
		const SFolderSlot& slot = m_folders[static_cast<size_t>(i)];
		// The state is tested because a deleted folder's slot still carries its name.
		if (slot.state != FolderState::Empty && CompareFolded(slot.content.name, name) == 0)
			return i;
	}
	return -1;
}

// More than a query: it asks the device through CheckStorage, which can itself drop the active
// folder.
bool CSaveMgr::HasActiveFolder() { return CheckStorage() != 3 && ActiveTable() != nullptr; }

int CSaveMgr::CheckStorage()
{
	uint32_t out = 0;
	const int result = File::StorageGetResult(GetDevice(), out);
	// Result 3 is STG_NODEVICE. Without a device the active folder is given up, so later file
	// operations report kErrorBadFolder.
	if (result == 3)
		m_active = -1;
	return result;
}

// Finishes whatever is running before returning, by calling Update directly instead of waiting for
// the task. While m_abort is set, a file that has been read is not applied to the game.
void CSaveMgr::Flush()
{
	m_abort = true;
	// Every storage call completes at once here, so this ends within a few
	// steps per record.
	while (!IsIdle())
		Update();
	m_abort = false;
}

// Advances one operation by one step. If several are running, the first in this order goes to its
// end before the next one moves: listing, folder delete, write, read.
void CSaveMgr::Update()
{
	Mem::Heap* heap = nullptr;
	if (m_heapName != 0 && Mem::Manager::Instance() != nullptr)
		heap = Mem::Manager::Instance()->GetHeapByName(m_heapName);
	// The context lasts until Update returns, so it covers the whole step. Without a heap name or
	// a memory manager it is given a null heap.
	Mem::ScopedContext context(heap);
	if (m_listing.running)
		StepListing();
	else if (m_folderDelete.running)
		StepFolderDelete();
	else if (m_write.running)
		StepWrite();
	else if (m_read.running)
		StepRead();
}

// ---- Listing

void CSaveMgr::ListFolders(Script::CScript* script)
{
	// Listing starts from nothing: tables already in memory and the active folder are dropped, so
	// a folder has to be selected and its table read again afterwards.
	for (SFolderSlot& slot : m_folders)
	{
		ClearSlot(slot);
		slot.content = File::CContentRecord{};
	}
	m_folderCount = 0;
	m_active = -1;
	m_listingOverflow = false;
	BeginOp(m_listing, script);
}

// Step 0 opens the walker, step 1 takes one folder per call, step 2 closes the walker, and the
// last step sorts and reports. BeginOp left succeeded false, so a path that doesn't set it ends as
// a failure.
void CSaveMgr::StepListing()
{
	switch (m_listing.step)
	{
	case 0:
	{
		m_walker = std::make_unique<CContentWalker>(GetDevice());
		const int started = m_walker->StartFolders(false);
		if (started == 0)
			m_listing.step = 1;
		else
		{
			// A start result of 2 means there is nothing to walk. That counts as a success with an
			// empty list; other nonzero results are failures. Both go through the closing step.
			m_listing.succeeded = started == 2;
			m_listing.step = 2;
		}
		return;
	}
	case 1:
	{
		File::CContentRecord record;
		const int next = m_walker->NextFolder(record);
		if (next == 2)
		{
			m_listing.succeeded = true;
			m_listing.step = 2;
			return;
		}
		if (next != 0)
		{
			m_listing.step = 2;
			return;
		}
		// Only folders whose two names agree and make a folder name are
		// save folders; the slot table holds eight, further ones are left
		// out.
		if (std::strcmp(record.name, record.displayName) != 0 || !IsSaveFolderName(record.name))
			return;
		if (m_folderCount == kMaxSaveFolders)
		{
			// The walk goes on to its end instead of stopping here, and the flag makes the warning
			// appear once however many folders were left out.
			m_listingOverflow = true;
			return;
		}
		SFolderSlot& slot = m_folders[static_cast<size_t>(m_folderCount++)];
		slot.state = FolderState::Listed;
		slot.content = record;
		return;
	}
	case 2:
		// A walker that does not close properly turns even a complete walk into a failure.
		if (m_walker != nullptr && m_walker->Close() != 0)
			m_listing.succeeded = false;
		m_walker.reset();
		m_listing.step = 3;
		return;
	default:
		break;
	}
	if (m_listingOverflow)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "more than %d save folders; the rest are left out",
		          kMaxSaveFolders);
	// Sorting comes before the script's array is built, so that "folderindex" is the slot number
	// that SetActiveFolder takes. For "b", "A", "c" the first pass swaps the first two and gives
	// "A", "b", "c" with indexes 0, 1 and 2.
	if (m_listing.succeeded)
	{
		// Bubble sort by content name, ignoring case: only the content
		// records move (every slot is "listed" here).
		for (int end = m_folderCount - 1; end > 0; --end)
			for (int i = 0; i < end; ++i)
				if (CompareFolded(m_folders[static_cast<size_t>(i)].content.name,
				                  m_folders[static_cast<size_t>(i + 1)].content.name) > 0)
					std::swap(m_folders[static_cast<size_t>(i)].content, m_folders[static_cast<size_t>(i + 1)].content);
		Report(m_listing.script, true, 0);
		if (Script::CStruct* params = m_listing.script != nullptr ? m_listing.script->GetParams() : nullptr)
		{
			// With no folders the array stays unsized but is still added, so the script finds
			// "folderlisting" after each successful listing.
			Script::CArray listing;
			if (m_folderCount > 0 &&
			    listing.SetSizeAndType(static_cast<uint32_t>(m_folderCount), Script::ESymbolType::Structure))
				for (int i = 0; i < m_folderCount; ++i)
				{
					auto* entry = new Script::CStruct;
					// Each byte is widened as unsigned; as a signed char, 0xE9 would turn into
					// 0xFFE9 instead of 0x00E9.
					std::u16string wide;
					for (const char* c = m_folders[static_cast<size_t>(i)].content.name; *c != '\0'; ++c)
						wide.push_back(static_cast<unsigned char>(*c));
					entry->AddLocalString("foldername"_crc, wide.c_str());
					entry->AddInteger("folderindex"_crc, i);
					listing.SetStructure(static_cast<uint32_t>(i), entry);
				}
			params->AddArray("folderlisting"_crc, &listing);
		}
	}
	else
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "the save folders could not be listed");
		Report(m_listing.script, false, 0);
	}
	EndOp(m_listing);
}

// ---- Folder delete

void CSaveMgr::DeleteFolder(const char* name, Script::CScript* script)
{
	const int index = FindFolder(name);
	if (index < 0)
	{
		Report(script, false, kErrorBadFolder);
		return;
	}
	// The record is copied because the storage call happens in a later step, from Update.
	m_deleteSlot = index;
	m_deleteRecord = m_folders[static_cast<size_t>(index)].content;
	m_deleted = false;
	BeginOp(m_folderDelete, script);
}

// The first step deletes the content and notes the outcome; the second reports it and updates the
// slots.
void CSaveMgr::StepFolderDelete()
{
	if (m_folderDelete.step == 0)
	{
		m_deleted = File::StorageDeleteContent(GetDevice(), m_deleteRecord) == 0;
		m_folderDelete.step = 1;
		return;
	}
	if (m_deleted)
	{
		Report(m_folderDelete.script, true, 0);
		// The slot is emptied, not removed, so the other folders keep the indexes that the script
		// was given.
		if (m_deleteSlot >= 0 && m_deleteSlot < m_folderCount)
			ClearSlot(m_folders[static_cast<size_t>(m_deleteSlot)]);
		// The active folder is dropped whichever folder was deleted, so the caller has to select
		// one again.
		m_active = -1;
	}
	else
		Report(m_folderDelete.script, false, 0);
	EndOp(m_folderDelete);
}

// ---- Write: creating a folder, saving and deleting files

void CSaveMgr::CreateFolder(const char* name, uint32_t description, Script::CScript* script)
{
	// The name and then the description are checked before any slot is touched, so a refused
	// request leaves the folder list and the active folder as they were.
	if (!IsSaveFolderName(name))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "save folder name refused (1 to %zu safe characters)",
		          kMaxFolderNameLength);
		Report(script, false, 0);
		return;
	}
	std::vector<SReserve> reserves;
	if (!ReadFolderDescription(Script::GetStructure("memcard_folder_desc"_crc), description, reserves))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "save folder description %08X is not in memcard_folder_desc", description);
		Report(script, false, 0);
		return;
	}
	// This search also looks at empty slots, unlike FindFolder, so making a folder again under a
	// deleted folder's name reuses its old slot.
	int index = -1;
	for (int i = 0; i < m_folderCount && index < 0; ++i)
		if (CompareFolded(m_folders[static_cast<size_t>(i)].content.name, name) == 0)
			index = i;
	if (index < 0)
	{
		if (m_folderCount == kMaxSaveFolders)
		{
			Report(script, false, 0);
			return;
		}
		index = m_folderCount++;
	}
	SFolderSlot& slot = m_folders[static_cast<size_t>(index)];
	ClearSlot(slot);
	slot.content = SaveContentRecord(name);
	m_active = index;

	// The new table is built in the write state. The slot takes it over only after the commit
	// succeeds, in the last step of StepWrite.
	m_writeState.table = STable{};
	InitToc(m_writeState.table, description, reserves, Sys::GetVBlankCount());
	slot.dirty.fill(0);
	// Each reserved record is marked so that the write makes a zero-filled file of full size for
	// it. A description that reserves 1 slot of one type and 2 of another marks three records.
	for (int i = 0; i < kRecordCount; ++i)
		slot.dirty[static_cast<size_t>(i)] =
		    m_writeState.table.records[static_cast<size_t>(i)].state == RecordState::Reserved ? 1 : 0;
	m_writeState.name.clear();
	StartWrite(index, true, true, script);
}

// Looks up a file that must already exist. On failure it reports to the script itself, so callers
// must not report again when they get -1.
int CSaveMgr::FindWrittenRecord(const char* name, uint32_t fileType, Script::CScript* script)
{
	const SFolderSlot* slot = ActiveTable();
	if (slot == nullptr)
	{
		Report(script, false, kErrorBadFolder);
		return -1;
	}
	// Mode 0 allows neither free nor reserved records, so only a written record with this name and
	// type can match.
	const int record = Mc::FindRecord(slot->table, name, fileType, 0);
	if (record < 0)
		Report(script, false, kErrorBadFileName);
	return record;
}

// Picks a record, notes the file's name, type and version in a copy of the table, and leaves the
// encoding and the commit to StepWrite. A written record with the same name and type is
// overwritten whatever the search mode.
void CSaveMgr::SaveFile(const char* name, uint32_t fileType, int searchMode, Script::CScript* script)
{
	SFolderSlot* slot = ActiveTable();
	if (slot == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "save: \"%s\" not saved: %s",
		          name != nullptr ? name : "", ErrorText(kErrorBadFolder));
		Report(script, false, kErrorBadFolder);
		return;
	}
	const SFileTypeInfo* type = m_types.Find(fileType);
	const int record = Mc::FindRecord(slot->table, name, fileType, searchMode);
	// The name is tested here because FindRecord can return a free record even for a null name.
	// The length test also matters to SetRecordName below, whose result is not looked at.
	if (record < 0 || type == nullptr || name == nullptr || std::strlen(name) > kMaxFileNameLength)
	{
		if (type == nullptr)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
			          "save: file type %08X is not in memcard_file_types", fileType);
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "%s: \"%s\" not saved: no slot takes it",
		          FolderLabel(m_active).c_str(), name != nullptr ? name : "");
		Report(script, false, kErrorBadFileName);
		return;
	}
	// Changes go into a copy, so a write that fails leaves the table in memory matching the one on
	// disk. Only the dirty flag is set in the slot itself.
	m_writeState.table = slot->table;
	SRecord& chosen = m_writeState.table.records[static_cast<size_t>(record)];
	SetRecordName(chosen, name);
	chosen.fileType = fileType;
	// Records hold 16 bits of version, and IsRecordValid cuts the type's version the same way:
	// 65537 is stored and compared as 1.
	chosen.version = static_cast<uint16_t>(type->version);
	slot->dirty[static_cast<size_t>(record)] = 1;
	m_writeState.name = name;
	StartWrite(m_active, false, false, script);
}

void CSaveMgr::DeleteFile(const char* name, uint32_t fileType, Script::CScript* script)
{
	const int record = FindWrittenRecord(name, fileType, script);
	if (record < 0)
		return;
	// A found record implies an active table, so the pointer can be followed without a test. It
	// also implies a non-null name.
	SFolderSlot& slot = *ActiveTable();
	m_writeState.table = slot.table;
	// The record in the copy is not changed yet; MakePlaceholder does that when the write reaches
	// it.
	slot.dirty[static_cast<size_t>(record)] = 1;
	m_writeState.name = name;
	StartWrite(m_active, false, true, script);
}

// Expects the caller to have set the table, the name and the slot's dirty flags, and resets the
// rest of the write state so that nothing from an earlier write is committed.
void CSaveMgr::StartWrite(int folder, bool create, bool placeholder, Script::CScript* script)
{
	m_writeState.create = create;
	m_writeState.placeholder = placeholder;
	m_writeState.folder = folder;
	m_writeState.record = -1;
	m_writeState.object.reset();
	m_writeState.buffer.clear();
	m_writeState.files.clear();
	m_writeState.storage.reset();
	BeginOp(m_write, script);
}

// Makes the file for write.record. Placeholders and raw types are complete on return; for an
// encoded type the object and writer are left ready, and StepWrite carries on with them in step 3.
bool CSaveMgr::PrepareNextRecord()
{
	SWrite& write = m_writeState;
	SFolderSlot& slot = m_folders[static_cast<size_t>(write.folder)];
	SRecord& record = write.table.records[static_cast<size_t>(write.record)];
	const SFileTypeInfo* type = m_types.Find(record.fileType);
	if (write.placeholder)
	{
		std::vector<uint8_t> file;
		if (!MakePlaceholder(record, type, file))
			return false;
		write.files.push_back({write.record, std::move(file)});
		return true;
	}
	if (type == nullptr)
		return false;
	write.object = MakeSaveFile(record.fileType);
	if (write.object == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "save: no save object for file type %08X",
		          record.fileType);
		return false;
	}
	(void)slot;
	if (!write.object->Prepare())
		return false;
	// The temporary pools are in force only while the data is gathered. They are switched back
	// before the result is tested, so a failed gather also leaves the regular pools active.
	const bool temporary = SwitchToTempPoolsIfTheyExist();
	const bool gathered = write.object->Gather(nullptr);
	if (temporary)
		SwitchToRegularPools();
	if (!gathered || !EncodeSummary(write.object->GetSummary(), record))
		return false;
	// Raw types already hold their bytes and need no encoding over several steps.
	if (type->raw)
		return FinishRecord();
	// The writer is given the address of this buffer and works on it over later updates, so the
	// buffer must not be resized, nor the object released, until FinishRecord. A type with a fixed
	// size of 0 cannot be encoded and is refused.
	write.buffer.assign(type->fixedSize, 0);
	if (write.buffer.empty())
		return false;
	write.writer.InitForStructure(write.object->GetData(), write.buffer.data(), type->fixedSize);
	return true;
}

// Takes the finished bytes, lets FinishRecordData fill in the record, and queues the file for the
// commit. The type is not tested for null because PrepareNextRecord has already refused unknown
// types.
bool CSaveMgr::FinishRecord()
{
	SWrite& write = m_writeState;
	SRecord& record = write.table.records[static_cast<size_t>(write.record)];
	const SFileTypeInfo* type = m_types.Find(record.fileType);
	std::vector<uint8_t> data;
	if (type->raw)
		data = write.object->GetRawData();
	else
	{
		const uint32_t size = write.writer.GetBytesWritten();
		// A full buffer counts as an overflow: with a fixed size of 4096, 4095 bytes are accepted
		// and 4096 are not.
		if (write.writer.IsFailed() || size == 0 || size >= type->fixedSize)
			return false;
		data.assign(write.buffer.begin(), write.buffer.begin() + size);
	}
	std::vector<uint8_t> file;
	if (!FinishRecordData(record, *type, data, GetLocalTimeStamp(), file))
		return false;
	write.files.push_back({write.record, std::move(file)});
	// Releasing the object also tells StepWrite that a raw record is complete, so it goes on to
	// the next record and not to step 3.
	write.object.reset();
	write.buffer.clear();
	return true;
}

// A folder where the table or a record's file belongs is the user's and is never removed. A record whose file place
// (or pending copy) is taken by one goes to a free record beside it, whose file the commit writes and the table then
// lists, so the save still lands; the old record is freed. Without a free record, or with the table's place taken,
// nothing is written and the game keeps what it holds in memory. False when the write cannot go on.
bool CSaveMgr::SteerAroundFolders()
{
	SWrite& write = m_writeState;
	SFolderSlot& slot = m_folders[static_cast<size_t>(write.folder)];
	const std::string folder = FolderLabel(write.folder);
	if (write.storage->TableIsFolder())
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "%s: its table \"toc.dat\" is a folder, not a file: it is left as it is, and nothing can be saved "
		          "in the save folder while it stands (the game keeps the career as it is until it ends)",
		          folder.c_str());
		m_write.error = kErrorFolderInPlace;
		return false;
	}
	// Creating and deleting are tied to particular records, so only a save may move to another
	// one.
	if (write.placeholder)
		return true;
	for (int index = 0; index < kRecordCount; ++index)
	{
		if (slot.dirty[static_cast<size_t>(index)] == 0 || !write.storage->RecordFileIsFolder(index))
			continue;
		char blocked[8];
		GetRecordFileName(index, blocked);
		// Takes the lowest free record that is not itself waiting to be written and whose file
		// place is no folder. If record 3 is blocked, 0 to 2 are written and 4 is free, the save
		// moves from "s003.d" to "s004.d".
		int beside = -1;
		for (int other = 0; other < kRecordCount && beside < 0; ++other)
		{
			const RecordState state = write.table.records[static_cast<size_t>(other)].state;
			if ((state == RecordState::Free || state == RecordState::FreePlaceholder) &&
			    slot.dirty[static_cast<size_t>(other)] == 0 && !write.storage->RecordFileIsFolder(other))
				beside = other;
		}
		const std::string name(write.table.records[static_cast<size_t>(index)].name);
		if (beside < 0)
		{
			Core::Log(
			    Core::LogChannel::File, Core::LogLevel::Warning,
			    "%s: save file \"%s\" is a folder, not a file: it is left as it is, and no other slot is free for "
			    "\"%s\" (the game keeps it as it is until it ends)",
			    folder.c_str(), blocked, name.c_str());
			m_write.error = kErrorFolderInPlace;
			return false;
		}
		char chosen[8];
		GetRecordFileName(beside, chosen);
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "%s: save file \"%s\" is a folder, not a file: it is left as it is, and \"%s\" is saved beside it "
		          "as \"%s\"",
		          folder.c_str(), blocked, name.c_str(), chosen);
		// The whole record moves, including name, type and version, so that PrepareNextRecord
		// works on the new place as it would have on the old.
		write.table.records[static_cast<size_t>(beside)] = write.table.records[static_cast<size_t>(index)];
		write.table.records[static_cast<size_t>(index)] = SRecord{};
		// The dirty flag moves as well. If the new record lies further on, the loop meets it again
		// and passes it, since its file place was just found not to be a folder.
		slot.dirty[static_cast<size_t>(index)] = 0;
		slot.dirty[static_cast<size_t>(beside)] = 1;
	}
	return true;
}

// Step 0 mounts, step 2 prepares one record per call and commits when none is left, step 3 encodes
// piece by piece, step 7 unmounts, and the last step reports. A failure before the commit jumps to
// step 7, so the files gathered so far are dropped without being written.
void CSaveMgr::StepWrite()
{
	SWrite& write = m_writeState;
	SFolderSlot& slot = m_folders[static_cast<size_t>(write.folder)];
	switch (m_write.step)
	{
	case 0:
	{
		write.storage = std::make_unique<CSaveFolder>(GetDevice(), m_types);
		// SteerAroundFolders asks the mounted storage about its files, so the mount has to succeed
		// first.
		m_write.step = write.storage->Mount(slot.content.name) && SteerAroundFolders() ? 2 : 7;
		return;
	}
	case 2:
	{
		write.object.reset();
		if (m_abort)
			slot.dirty.fill(0);
		const auto dirty = std::find(slot.dirty.begin(), slot.dirty.end(), 1);
		// Result 2, STG_INSUFF_SPACE, is the one commit failure with a code of its own. Others
		// leave error 0, which ErrorText describes as the data or the storage failing.
		if (dirty == slot.dirty.end())
		{
			// The record files and the table in one commit.
			if (write.storage->Commit(write.table, write.files))
				m_write.succeeded = true;
			else if (write.storage->GetLastResult() == 2)
				m_write.error = kErrorOutOfSpace;
			m_write.step = 7;
			return;
		}
		*dirty = 0;
		write.record = static_cast<int>(dirty - slot.dirty.begin());
		if (!PrepareNextRecord())
		{
			m_write.step = 7;
			return;
		}
		// An object is still held only when an encoded type waits for its writer; placeholders
		// make none and raw records have released theirs.
		const bool streaming = !write.placeholder && write.object != nullptr;
		m_write.step = streaming ? 3 : 2;
		return;
	}
	case 3:
	{
		const SFileTypeInfo* type = m_types.Find(write.table.records[static_cast<size_t>(write.record)].fileType);
		if (!write.writer.IsFinished())
		{
			// One piece is asked for per update, which spreads a large save over many of them. A
			// writerStep of 0 asks for the whole fixed size in one call.
			write.writer.Write(type->writerStep != 0 ? type->writerStep : type->fixedSize);
			return;
		}
		m_write.step = FinishRecord() ? 2 : 7;
		return;
	}
	// Success and failure both pass through here, so the storage is unmounted before the outcome
	// is reported.
	case 7:
		if (write.storage != nullptr)
			write.storage->Unmount();
		m_write.step = 9;
		return;
	default:
		break;
	}
	write.object.reset();
	write.buffer.clear();
	write.files.clear();
	write.storage.reset();
	const std::string folder = FolderLabel(write.folder);
	if (m_write.succeeded)
	{
		// Only now does the slot take over the committed table. Remember further down reads the
		// name and checksum from the slot, so it has to come after this.
		slot.table = write.table;
		slot.state = FolderState::TableInMemory;
		if (write.create)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Info, "%s made", folder.c_str());
		else
			Core::Log(Core::LogChannel::File, Core::LogLevel::Info, "%s: \"%s\" %s", folder.c_str(), write.name.c_str(),
			          write.placeholder ? "deleted" : "saved");
		Report(m_write.script, true, 0);
		Remember(slot);
	}
	else
	{
		// Nothing on disk changed: the previous table and files stand.
		if (write.create)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "%s not made: %s", folder.c_str(),
			          ErrorText(m_write.error));
		else
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "%s: \"%s\" not %s: %s", folder.c_str(),
			          write.name.c_str(), write.placeholder ? "deleted" : "saved", ErrorText(m_write.error));
		// Flags of records not reached are dropped; left set, they would be picked up by the next
		// read or write on this folder.
		slot.dirty.fill(0);
		// A folder that could not be made has no table to stand on.
		if (write.create)
			ClearSlot(slot);
		Report(m_write.script, false, m_write.error);
	}
	EndOp(m_write);
}

// ---- Read: a folder's table or files

void CSaveMgr::LoadToc(bool check, Script::CScript* script)
{
	// With check set, the folder last remembered is opened again and its table must still have the
	// remembered checksum. Without it, the active folder's table is read and accepted whatever its
	// checksum was before.
	if (check)
	{
		const int index = m_remembered ? FindFolder(m_rememberedName) : -1;
		if (index < 0)
		{
			m_active = -1;
			Report(script, false, kErrorBadFolder);
			return;
		}
		m_active = index;
		StartRead(index, true, true, script);
		return;
	}
	if (m_active < 0 || m_active >= m_folderCount ||
	    m_folders[static_cast<size_t>(m_active)].state == FolderState::Empty)
	{
		Report(script, false, kErrorBadFolder);
		return;
	}
	// The table is already in memory, so success is reported at once and no operation starts.
	if (m_folders[static_cast<size_t>(m_active)].state == FolderState::TableInMemory)
	{
		Report(script, true, 0);
		return;
	}
	StartRead(m_active, true, false, script);
}

// Loads one written file into the game. FindWrittenRecord has already told the script about a
// missing folder or file, so the failure path here only logs.
void CSaveMgr::LoadFile(const char* name, uint32_t fileType, Script::CScript* script)
{
	const int record = FindWrittenRecord(name, fileType, script);
	if (record < 0)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "%s: \"%s\" not loaded: %s; nothing was applied",
		          FolderLabel(ActiveTable() != nullptr ? m_active : -1).c_str(), name != nullptr ? name : "",
		          ErrorText(ActiveTable() == nullptr ? kErrorBadFolder : kErrorBadFileName));
		return;
	}
	// The flags that mark records to write also mark those to read; StepRead goes on until none is
	// set.
	ActiveTable()->dirty[static_cast<size_t>(record)] = 1;
	m_readState.name = name;
	StartRead(m_active, false, false, script);
}

void CSaveMgr::StartRead(int folder, bool tableMode, bool check, Script::CScript* script)
{
	m_readState.folder = folder;
	m_readState.tableMode = tableMode;
	m_readState.check = check;
	m_readState.storage.reset();
	BeginOp(m_read, script);
}

// Reads, checks, decodes and applies the first marked record. The caller must have made sure that
// one is marked, because the search result is followed without a test.
bool CSaveMgr::ReadNextRecord()
{
	SRead& read = m_readState;
	SFolderSlot& slot = m_folders[static_cast<size_t>(read.folder)];
	const auto dirty = std::find(slot.dirty.begin(), slot.dirty.end(), 1);
	*dirty = 0;
	const int index = static_cast<int>(dirty - slot.dirty.begin());
	const SRecord& record = slot.table.records[static_cast<size_t>(index)];
	const SFileTypeInfo* type = m_types.Find(record.fileType);
	std::unique_ptr<CSaveFile> object = MakeSaveFile(record.fileType);
	if (object == nullptr || type == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "load: no save object for file type %08X",
		          record.fileType);
		return false;
	}
	std::vector<uint8_t> data;
	if (!read.storage->ReadRecordData(slot.table, index, data))
	{
		// A file the table lists but that is not there is no save yet (the folder was made, or the file removed);
		// a folder in its place is the user's and is left as it is (the next save goes beside it).
		if (read.storage->RecordFileIsFolder(index))
			m_read.error = kErrorFolderInPlace;
		else if (!read.storage->RecordFileExists(index))
			m_read.error = kErrorBadFileName;
		else
			m_read.error = kErrorCorrupt;
		return false;
	}
	// Tested after the read and before anything is applied, so a flushed load does not change the
	// game.
	if (m_abort)
	{
		m_read.error = kErrorCorrupt;
		return false;
	}
	bool applied = false;
	if (type->raw)
	{
		object->GetRawData() = std::move(data);
		applied = object->Apply();
	}
	else
	{
		// These pools enclose all the work on the decoded data: pushed before decoding and popped
		// after the object has been cleared.
		if (type->useTempPools)
			m_pools.Push(m_heapName, 0);
		const bool temporary = type->useTempPools && SwitchToTempPoolsIfTheyExist();
		const bool decoded =
		    Script::ReadStructure(object->GetData(), data.data(), data.data() + data.size()) != nullptr;
		if (temporary)
			SwitchToRegularPools();
		// Apply runs with the regular pools active again. If decoding failed it is skipped, but
		// the clearing and the pop below still take place.
		applied = decoded && object->Apply();
		// The records go back to the pools they came from before those go.
		if (temporary)
			SwitchToTempPoolsIfTheyExist();
		object->Clear();
		if (temporary)
			SwitchToRegularPools();
		if (type->useTempPools)
			m_pools.Pop(0);
	}
	if (!applied)
		m_read.error = kErrorCorrupt;
	return applied;
}

// Step 0 mounts, step 3 reads the table or one file per call, step 6 unmounts, and the last step
// reports. A successful file read stays at step 3, and the next call finds no marked record and
// ends the load as a success.
void CSaveMgr::StepRead()
{
	SRead& read = m_readState;
	SFolderSlot& slot = m_folders[static_cast<size_t>(read.folder)];
	switch (m_read.step)
	{
	case 0:
	{
		read.storage = std::make_unique<CSaveFolder>(GetDevice(), m_types);
		m_read.step = read.storage->Mount(slot.content.name) ? 3 : 6;
		return;
	}
	case 3:
		if (read.tableMode)
		{
			// Read into a local table, so a failure leaves the slot as it was.
			STable table;
			// A null checksum skips the comparison with the remembered one. A missing table leaves
			// the error at 0, which the last step words as missing or impossible to open.
			const TocError error = read.storage->LoadToc(table, read.check ? &m_rememberedCrc : nullptr);
			if (error == TocError::None)
			{
				slot.table = table;
				slot.state = FolderState::TableInMemory;
				m_read.succeeded = true;
			}
			else if (error == TocError::InvalidToc)
				m_read.error = kErrorInvalidToc;
			else if (read.storage->TableIsFolder())
				m_read.error = kErrorFolderInPlace;
			else if (error != TocError::Missing)
				m_read.error = kErrorCorrupt;
			m_read.step = 6;
			return;
		}
		if (std::find(slot.dirty.begin(), slot.dirty.end(), 1) == slot.dirty.end())
		{
			m_read.succeeded = true;
			m_read.step = 6;
			return;
		}
		if (!ReadNextRecord())
			m_read.step = 6;
		return;
	case 6:
		if (read.storage != nullptr)
			read.storage->Unmount();
		m_read.step = 8;
		return;
	default:
		break;
	}
	read.storage.reset();
	const std::string folder = FolderLabel(read.folder);
	if (m_read.succeeded)
	{
		if (!read.tableMode)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Info, "%s: \"%s\" loaded", folder.c_str(),
			          read.name.c_str());
		Report(m_read.script, true, 0);
		// Reading a table alone does not change what is remembered; a loaded file does.
		if (!read.tableMode)
			Remember(slot);
	}
	else
	{
		if (read.tableMode)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "%s: its table was not read: %s", folder.c_str(),
			          m_read.error == 0 ? "it is missing or cannot be opened" : ErrorText(m_read.error));
		else
			Core::Log(Core::LogChannel::File, Core::LogLevel::Warning, "%s: \"%s\" not loaded: %s; nothing was applied",
			          folder.c_str(), read.name.c_str(), ErrorText(m_read.error));
		slot.dirty.fill(0);
		Report(m_read.script, false, m_read.error);
		// A failed check leaves no folder active, while a failed plain read keeps the selection so
		// that it can be tried again.
		if (read.check)
			m_active = -1;
	}
	EndOp(m_read);
}

} // namespace Mc
