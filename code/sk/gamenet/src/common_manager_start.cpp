// The common game-network manager: the start of a network game and its wait for the players, surveyor mode and its
// pad watch, and the read-outs of the game's global arrays.
#include <mutex>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/net/net_conn.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"

namespace GameNet
{
namespace CommonManagerStartDetail
{
namespace
{

constexpr uint32_t kStartNoticeElement = 0xf53d1d83;
constexpr uint32_t kStartNoticeText = 0x9db2fd76;
constexpr int kStartNoticeMs = 2000;
constexpr uint32_t kJustStartedMs = 5000;
constexpr uint32_t kRootWindow = 0x56a1eae3;
constexpr uint32_t kMenuState = 0xcdc00e63;
constexpr uint32_t kMenuOn = 0xf649d637;
constexpr uint32_t kSurveyorButton = 0x40;
constexpr uint32_t kModeInfo = 0xca5f7ffb;
using namespace Crc::literals;

constexpr uint32_t kChecksumMember = "checksum"_crc;
constexpr uint32_t kNameMember = "name"_crc;
constexpr uint32_t kNoticeProps = "netexceptionprops"_crc;

// The last structure of the global array whose `checksum` is `key`; null when none.
const Script::CStruct* FindLastElement(uint32_t arrayName, uint32_t key)
{
	// A missing array and one that holds something other than structures are treated alike, as no
	// match.
	const Script::CArray* array = Script::GetArray(arrayName);
	if (array == nullptr || array->GetType() != Script::ESymbolType::Structure)
		return nullptr;
	const Script::CStruct* found = nullptr;
	for (uint32_t i = 0; i < array->GetSize(); ++i)
	{
		const Script::CStruct* element = array->GetStructure(i);
		uint32_t checksum = 0;
		// The result of GetChecksum must be tested too: checksum starts at 0, so a key of 0 would
		// otherwise match an element that lacks the member.
		if (element != nullptr && element->GetChecksum(kChecksumMember, &checksum) && checksum == key)
			found = element;
	}
	return found;
}

} // namespace
} // namespace CommonManagerStartDetail

namespace Detail = CommonManagerStartDetail;

// ---- The start of the game

bool CCommonGameNetManager::StartNetworkGame()
{
	// True here means that a start or a level change is already under way, not that this call
	// began one.
	if (m_startWaitTask->InList() || m_levelChangeTask->InList())
		return true;
	// Joins are refused before the session is asked to start; both failure paths below take this
	// back, so a failed start leaves the game open to players.
	m_refuseJoins = true;
	// A LAN game runs on this program's own sockets and has no online session to start.
	if (InInternetMode() && InNetGame())
	{
		if (m_services.onlineSession == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network game start",
			                     "an internet game has no online session to start in");
			m_refuseJoins = false;
			return false;
		}
		// Success here does not yet mean the session runs: RunStartWait holds the game back until
		// its state is kStarted.
		if (!m_services.onlineSession->StartGame())
		{
			m_refuseJoins = false;
			return false;
		}
	}
	AddTask(*m_startWaitTask);
	if (!OnServer())
		m_services.scripts.Run(Scripts::kClientStarting, nullptr);
	return true;
}

bool CCommonGameNetManager::AllPlayersReady() const
{
	// A client does not judge the others' connections, so this test does not hold it back.
	if (!OnServer())
		return true;
	// The network thread changes the connections' states: they are read under its lock.
	const std::lock_guard<std::recursive_mutex> lock(m_services.net.NetworkLock());
	for (const auto& player : m_players)
	{
		const Net::Conn* conn = player->GetConnection();
		// A player without a connection does not hold up the start; one whose connection lacks the
		// kConnConnected bit does.
		if (conn != nullptr && (conn->GetState() & Net::kConnConnected) == 0)
			return false;
	}
	return true;
}

// Each frame while listed: tells once that players are still joining; starts the game when every player is in.
void CCommonGameNetManager::RunStartWait()
{
	// Three gates are passed in turn: no unjoined players, all connections up and, for an internet
	// game, a started session. Until then the task stays listed and tries again.
	if (CountUnjoinedPlayers() > 0)
	{
		if (m_startNoticeShown)
			return;
		if (OnServer())
		{
			// Returns without setting m_startNoticeShown, so the waiting script still gets its
			// turn in a later frame, once that element is gone.
			if (m_services.host.ScreenElementExists(Detail::kStartNoticeElement))
				return;
			m_services.scripts.Run(Scripts::kWaitingForPlayers, nullptr);
		}
		else
		{
			ShowNetMessage(true, Detail::kStartNoticeText, nullptr, nullptr, Detail::kNoticeProps, false,
			               Detail::kStartNoticeMs, 0);
		}
		m_startNoticeShown = true;
		return;
	}
	if (!AllPlayersReady())
		return;
	if (InInternetMode() && InNetGame() &&
	    (m_services.onlineSession == nullptr || m_services.onlineSession->GetState() != IOnlineGameSession::kStarted))
		return;
	// Cleared so that the next game's wait can show its notice again.
	m_startNoticeShown = false;
	m_gameStarted = true;
	// The start time is set before StartNetGame, so code run from there already sees
	// JustStartedNetGame as true.
	m_gameStartTime = Now();
	m_startWaitTask->Remove();
	StartNetGame();
}

bool CCommonGameNetManager::JustStartedNetGame() const
{
	// With a start at 10000 this holds through 14999 and ends at 15000. The flag is needed because
	// m_gameStartTime means nothing before a first start.
	return m_gameStarted && Now() - m_gameStartTime < Detail::kJustStartedMs;
}

// ---- Surveyor mode

bool CCommonGameNetManager::EnterSurveyorMode()
{
	CCommonPlayerInfo* local = GetLocalPlayer();
	// Already surveying counts as a refusal here, whereas ExitSurveyorMode reports success when
	// there is nothing to leave.
	if (local == nullptr || local->IsObserver() || local->IsSurveying())
		return false;
	local->SetFlag(kPlayerSurveying, true);
	m_services.scripts.Run(Scripts::kSurveyorOn, nullptr);
	return true;
}

bool CCommonGameNetManager::ExitSurveyorMode()
{
	CCommonPlayerInfo* local = GetLocalPlayer();
	if (local == nullptr || local->IsObserver())
		return false;
	if (!local->IsSurveying())
		return true;
	// Both exit hooks and the removal of the pad watch run while the player still counts as
	// surveying; the flag falls just before the off script is spawned.
	OnSurveyorExit(*local);
	local->OnSurveyorExitPlayer();
	DestroySurveyorHandler();
	local->SetFlag(kPlayerSurveying, false);
	m_services.scripts.Spawn(Scripts::kSurveyorOff, nullptr);
	return true;
}

void CCommonGameNetManager::CreateSurveyorHandler(int priority)
{
	// The old watch is stopped first, so the manager holds one at most. m_surveyorWatch then
	// records whether the host really started the new one.
	DestroySurveyorHandler();
	m_surveyorWatch = m_services.host.StartSurveyorWatch(priority, *this);
}

void CCommonGameNetManager::DestroySurveyorHandler()
{
	// With no watch running the host is not called, which lets CreateSurveyorHandler and
	// ExitSurveyorMode call this without a test.
	if (!m_surveyorWatch)
		return;
	m_services.host.StopSurveyorWatch();
	m_surveyorWatch = false;
}

void CCommonGameNetManager::OnSurveyorPad(uint32_t heldButtons)
{
	// The button belongs to the menu while the root window shows it.
	if (m_services.host.ScreenElementExists(Detail::kRootWindow) &&
	    m_services.host.GetScreenElementTag(Detail::kRootWindow, Detail::kMenuState) == Detail::kMenuOn)
		return;
	// Held buttons are a bit mask: 0x41 contains 0x40 and counts as pressed. The press is latched;
	// releasing the button does not clear it here.
	if ((heldButtons & Detail::kSurveyorButton) != 0)
		m_surveyorButton = true;
}

// ---- Read-outs

std::u16string CCommonGameNetManager::GetOpponentName() const
{
	// Takes the first player who is not local, in list order, so with several opponents the others
	// are passed over. Alone in the game, the result is empty.
	for (const auto& player : m_players)
		if (!player->IsLocalPlayer())
			return player->GetName();
	return {};
}

// Prefers the wide string and falls back to the narrow one. A missing element and a missing name
// both give an empty string.
std::u16string CCommonGameNetManager::FindNameInArray(uint32_t arrayName, uint32_t key)
{
	const Script::CStruct* element = Detail::FindLastElement(arrayName, key);
	if (element == nullptr)
		return {};
	const char16_t* wide = nullptr;
	if (element->GetLocalString(Detail::kNameMember, &wide))
		return wide;
	const char* text = nullptr;
	if (!element->GetString(Detail::kNameMember, &text))
		return {};
	std::u16string widened;
	// Each byte becomes one character, so 0xE9 turns into U+00E9; a multi-byte encoding such as
	// UTF-8 is not decoded.
	for (; *text != 0; ++text)
		widened.push_back(static_cast<char16_t>(static_cast<uint8_t>(*text)));
	return widened;
}

int CCommonGameNetManager::FindIntegerInArray(uint32_t arrayName, uint32_t key, uint32_t member)
{
	const Script::CStruct* element = Detail::FindLastElement(arrayName, key);
	int32_t value = 0;
	// A missing element or member gives 0, which a caller cannot tell from a stored 0.
	if (element == nullptr || !element->GetInteger(member, &value))
		return 0;
	return value;
}

std::u16string CCommonGameNetManager::GetModeInfoName() const
{
	return FindNameInArray(Detail::kModeInfo, GetModeInfoKey());
}

} // namespace GameNet
