// Level changes: the server's message 72 names the next level; client 0 closes the joins, clears the queued
// scripts, and, when the change is committed, waits 3 s (4 s for one level) before the level-change script runs.
#include "core/byte_reader.h"
#include "core/crc.h"
#include "gel/net/net_app.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"

namespace GameNet
{
namespace CommonLevelDetail
{
namespace
{

constexpr uint32_t kLevelTable = 0x69a05bd9;
constexpr uint32_t kLevelArray = 0x7e1cf3e2;
constexpr uint32_t kLevelString = 0x60191437;
constexpr uint32_t kLevelMember = 0x651533ec;
constexpr uint32_t kDefaultEntry = 0x0eeac6e5;
constexpr uint32_t kLevelPrompt = 0x4e53fc7c;
constexpr uint32_t kLobbyLevel = 0x5dcc8958;
constexpr uint32_t kLobbyScript = 0xc42073d2;
constexpr uint32_t kSlowLevel = 0xb664035d;
constexpr uint32_t kChangeScript = 0x86b1af56;
constexpr uint32_t kChangeFlag = 0x7f07d3d4;
constexpr uint32_t kPausedScript = 0x53610aa4;
constexpr uint32_t kDelayMs = 3000;

// A null entry yields 0, so in OnLevelChange a key equal to kDefaultEntry also proves that the
// entry is not null.
uint32_t EntryChecksum(const Script::CStruct* entry)
{
	uint32_t value = 0;
	if (entry != nullptr)
		entry->GetChecksum(0x21902065, &value);
	return value;
}

} // namespace
} // namespace CommonLevelDetail

// Static entry point: record.data must hold the manager itself, since it is cast back without a
// check. The result code of OnLevelChange goes back unchanged.
int CCommonGameNetManager::HandleLevelChange(Net::MsgRecord& record)
{
	return static_cast<CCommonGameNetManager*>(record.data)->OnLevelChange(record.payload, record.length);
}

int CCommonGameNetManager::OnLevelChange(const uint8_t* data, int length)
{
	using namespace CommonLevelDetail;
	// Bytes 0 to 3 hold the level and byte 5 the commit flag, so six bytes is the least that can
	// be read.
	if (data == nullptr || length < 6)
		return Net::kResultContinue;
	// The level is little-endian: the bytes 58 89 cc 5d read as 0x5dcc8958, which is kLobbyLevel.
	const uint32_t own = Core::CByteReader(std::span<const uint8_t>(data, static_cast<size_t>(length))).ReadU32LE();
	const bool commit = data[5] != 0;
	// The lobby leaves before any state is touched: joins, queued scripts, game mode and a running
	// level-change wait stay as they are.
	if (own == kLobbyLevel)
	{
		m_services.scripts.Run(kLobbyScript, nullptr);
		return Net::kResultContinue;
	}
	// A client may replace level with the table entry's kLevelMember, while own keeps the value
	// from the message; the table search at the end still needs own.
	uint32_t level = own;
	const Script::CArray* table = Script::GetArray(kLevelTable);
	if (!OnServer() && table != nullptr)
	{
		const Script::CArray* fallback = nullptr;
		bool matched = false;
		for (uint32_t i = 0; i < table->GetSize(); ++i)
		{
			const Script::CStruct* entry = table->GetStructure(i);
			const uint32_t key = EntryChecksum(entry);
			Script::CArray* array = nullptr;
			// Tested before the skip below, because the default entry normally differs from own
			// and would otherwise be passed over. With several default entries the last one that
			// has an array wins.
			if (key == kDefaultEntry && entry->GetArray(kLevelArray, &array))
				fallback = array;
			// The first match wins. The loop still runs on to find a default entry, and matched
			// keeps a duplicate from running the prompt again.
			if (key != own || matched)
				continue;
			matched = true;
			if (entry->GetArray(kLevelArray, &array))
			{
				const char* text = "";
				entry->GetString(kLevelString, &text);
				Script::CStruct params;
				params.AddArray(kLevelArray, array);
				params.AddString(kLevelString, text);
				m_services.scripts.Run(kLevelPrompt, &params);
			}
			entry->GetChecksum(kLevelMember, &level);
		}
		// The default prompt is for a level the table does not list; a listed entry without an
		// array gets no prompt at all.
		if (!matched && fallback != nullptr)
		{
			Script::CStruct params;
			params.AddArray(kLevelArray, fallback);
			params.AddString(kLevelString, "");
			m_services.scripts.Run(kLevelPrompt, &params);
		}
	}
	// From here to the commit test the work is done for uncommitted messages too, so a mere
	// preview already closes the joins and puts a client into lobby mode.
	ClearQueuedScripts();
	SetJoinsOpen(0);
	if (!OnServer())
		SetGameMode(kNetLobby, 1);
	if (!commit)
		return Net::kResultContinue;
	// A second commit does not restart the clock: after one at 10000 the change stays due at
	// 13000, even if another comes at 11000. A client takes over the newer level, the server keeps
	// its first.
	if (m_levelChangeTask->InList())
	{
		if (!OnServer())
			m_pendingLevel = level;
		return Net::kResultHandled;
	}
	m_pendingLevel = level;
	m_levelChangeDue = Now() + kDelayMs;
	if (OnServer())
	{
		// The record copies m_pendingLevel, so that must be set before this block.
		Script::CStruct record;
		record.AddLocalString(Prefs::kUiString, GetLevelDisplayName(0).c_str());
		record.AddChecksum(Prefs::kChecksumMember, m_pendingLevel);
		m_prefs.SetPreference(kPrefLevel, &record);
		// The extra second is added on the server alone; a client waits kDelayMs for this level as
		// well.
		if (level == kSlowLevel)
			m_levelChangeDue += 1000;
	}
	AddTask(*m_levelChangeTask);
	m_services.scripts.Run(Crc::GenerateChecksumValue("PauseGame"), nullptr);
	m_services.scripts.Run(kPausedScript, nullptr);
	if (table != nullptr)
		for (uint32_t i = 0; i < table->GetSize(); ++i)
		{
			const Script::CStruct* entry = table->GetStructure(i);
			const char16_t* text = nullptr;
			if (EntryChecksum(entry) == own && entry->GetLocalString(0xc4745838, &text) && text != nullptr)
				ShowNetMessage(false, 0xd39572f8, text, nullptr, 0, false, 5000, 0x23376cd1);
		}
	return Net::kResultHandled;
}

void CCommonGameNetManager::RunLevelChange()
{
	using namespace CommonLevelDetail;
	// The signed difference keeps the test right when the 32-bit clock wraps: with now 0xffffff00
	// and due 0x00000100 it is -512, so the wait goes on.
	if (static_cast<int32_t>(Now() - m_levelChangeDue) < 0)
		return;
	if (OnServer())
		ChangeLevelOnServer();
	else
	{
		Script::CStruct params;
		params.AddChecksum(0, kChangeFlag);
		m_services.scripts.Spawn(kChangeScript, &params);
	}
	// Taking the task off the list makes the change run once and lets OnLevelChange accept a new
	// commit as a fresh one.
	m_levelChangeTask->Remove();
}

void CCommonGameNetManager::ChangeLevelOnServer()
{
	Script::CStruct params;
	params.AddChecksum(0, CommonLevelDetail::kChangeFlag);
	m_services.scripts.Spawn(CommonLevelDetail::kChangeScript, &params);
}

} // namespace GameNet
