// The common game-network manager: modes, applications, players, preferences, notices, queued scripts and its
// tasks. Joining and leaving are in common_manager_join.cpp, searches in common_manager_search.cpp.
#include "sk/gamenet/common_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace GameNet
{
namespace CommonManagerDetail
{
namespace
{

constexpr const char* kAppName = "Zub";
constexpr const char* kMatchAppName = "Match Zub";
// Application flags: lag probes, accepting connections, the alternative handler set; no socket.
constexpr uint32_t kServerFlags = 0x55;
constexpr uint32_t kNoSocketFlag = 0x08;
constexpr int kConnectionLimit = 20;
constexpr int kPlacesKeptForAnswered = 4;

uint32_t NumChecksum(int n)
{
	char text[16];
	std::snprintf(text, sizeof text, "num_%d", n);
	return Crc::GenerateChecksumValue(text);
}

std::u16string Widen(const char* text)
{
	std::u16string wide;
	for (; *text != 0; ++text)
		wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(*text)));
	return wide;
}

char16_t Fold(char16_t c) { return c < 128 ? static_cast<char16_t>(std::towlower(c)) : c; }

} // namespace
} // namespace CommonManagerDetail

using CommonManagerDetail::NumChecksum;

void CVmScriptRunner::Run(uint32_t script, const Script::CStruct* params) { Script::RunScript(script, params); }

void CVmScriptRunner::Spawn(uint32_t script, const Script::CStruct* params) { Script::SpawnScript(script, params); }

bool CVmScriptRunner::Ask(uint32_t script, const Script::CStruct* params) { return Script::RunScript(script, params); }

bool CVmScriptRunner::RunForResult(uint32_t script, const Script::CStruct* params, Script::CStruct& result)
{
	return Script::RunScriptGetResult(script, params, nullptr, &result);
}

CCommonGameNetManager::CCommonGameNetManager(const SGameNetServices& services) : m_services(services)
{
	m_prefs.LoadDefaults(kDefaultPreferences);
	if (m_services.prefsStore != nullptr)
		m_prefs.LoadStored(*m_services.prefsStore);
	using T = Tsk::Task<CCommonGameNetManager>;
	m_metricsTask = std::make_unique<T>(&CCommonGameNetManager::RunMetrics, *this, 0);
	m_serverTask = std::make_unique<T>(&CCommonGameNetManager::ServerUpdate, *this, -2000);
	m_connectionStateTask = std::make_unique<T>(&CCommonGameNetManager::RunConnectionState, *this, 0);
	m_joinTimeoutTask = std::make_unique<T>(&CCommonGameNetManager::RunJoinTimeout, *this, 0);
	m_joinProgressTask = std::make_unique<T>(&CCommonGameNetManager::RunJoinProgress, *this, 0);
	m_searchTask = std::make_unique<T>(&CCommonGameNetManager::RunSearch, *this, 0);
	m_serializerTask = std::make_unique<T>(&CCommonGameNetManager::RunSerializer, *this, 0);
	m_refusalTask = std::make_unique<T>(&CCommonGameNetManager::RunRefusal, *this, 0);
	m_levelChangeTask = std::make_unique<T>(&CCommonGameNetManager::RunLevelChange, *this, 0);
	m_startWaitTask = std::make_unique<T>(&CCommonGameNetManager::RunStartWait, *this, 0);
	AddTask(*m_serializerTask);
}

CCommonGameNetManager::~CCommonGameNetManager()
{
	StorePreferences();
	DestroySurveyorHandler();
	for (Net::App*& client : m_clients)
		DestroyApp(client);
	DestroyApp(m_server);
	m_players.clear();
}

uint32_t CCommonGameNetManager::Now() const { return m_services.net.GetClock().GetTimeMs(); }

void CCommonGameNetManager::AddTask(Tsk::BaseTask& task)
{
	if (task.InList())
		return;
	if (Tsk::Stack* stack = m_services.net.GetTaskStack())
		stack->AddTask(task);
}

// ---- Modes and applications

int CCommonGameNetManager::SetNetworkMode(int mode)
{
	m_modeFlags &= ~(kModeLan | kModeInternet);
	if (mode == 1)
		m_modeFlags |= kModeLan;
	else if (mode == 2)
		m_modeFlags |= kModeInternet;
	return mode;
}

void CCommonGameNetManager::SetServerMode(bool on)
{
	m_modeFlags = on ? (m_modeFlags | kModeServer) : (m_modeFlags & ~kModeServer);
}

bool CCommonGameNetManager::IsLocalOnly(const Net::App* app)
{
	return app != nullptr && (app->GetFlags() & CommonManagerDetail::kNoSocketFlag) != 0;
}

bool CCommonGameNetManager::InNetGame() const
{
	if (!InNetworkMode())
		return false;
	if (m_server != nullptr)
		return !IsLocalOnly(m_server);
	const Net::App* client = GetClient(0);
	return client != nullptr && !IsLocalOnly(client);
}

Net::App* CCommonGameNetManager::CreateApp(bool server, const std::string& name, bool withSocket,
                                           const Host::SNetAddress& local, uint32_t flags)
{
	Net::SAppParams params;
	params.kind = server ? Net::AppKind::Server : Net::AppKind::Client;
	params.name = name;
	params.connectionLimit = CommonManagerDetail::kConnectionLimit;
	// A server gives its connections the join window to ask to join in (a client's has only its server).
	params.claimWindowMs = server ? kJoinWindowMs : 0;
	// A few places no join request takes: a joiner answered while requests fill the rest comes back to one of them.
	params.placesKeptForAnswered = server ? CommonManagerDetail::kPlacesKeptForAnswered : 0;
	// Without a socket of its own an application reaches its peers through the online session.
	params.local = withSocket ? local : Host::AnyAddress(Host::NetFamily::V4, Net::App::kNoSocketPort);
	params.flags = flags;
	Net::App* app = m_services.net.CreateApp(params);
	if (app != nullptr)
		app->SetConnectionEvents(this);
	return app;
}

void CCommonGameNetManager::DestroyApp(Net::App*& app)
{
	if (app == nullptr)
		return;
	app->Shutdown();
	m_services.net.DestroyLater(*app);
	app = nullptr;
}

Net::App* CCommonGameNetManager::StartServer(bool localOnly)
{
	m_server = CreateApp(true, CommonManagerDetail::kAppName, InLanMode(), m_services.lan.serverLocal,
	                     CommonManagerDetail::kServerFlags | (localOnly ? CommonManagerDetail::kNoSocketFlag : 0u));
	m_hostMode = 0;
	if (m_server == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "network: the server could not be started");
		return nullptr;
	}
	AddTask(*m_serverTask);
	m_server->SetAcceptConnections(true);
	RegisterServerHandlers();
	DestroySurveyorHandler();
	return m_server;
}

void CCommonGameNetManager::StopServer()
{
	if (m_server != nullptr)
	{
		DestroyApp(m_server);
		m_serverTask->Remove();
		m_startWaitTask->Remove();
	}
	m_modeFlags &= ~kModeServer;
}

Net::App* CCommonGameNetManager::CreateClient(bool bit0, bool localOnly, int index)
{
	if (index < 0 || index >= kClientSlots)
		return nullptr;
	DestroyApp(m_clients[index]);
	uint32_t flags = localOnly ? 0x08u : 0x14u;
	if (bit0)
		flags |= 0x01;
	m_clients[index] = CreateApp(false, CommonManagerDetail::kAppName, InLanMode(), m_services.lan.clientLocal, flags);
	ResetNetState(index == 0);
	return m_clients[index];
}

Net::App* CCommonGameNetManager::GetClient(int index) const
{
	if (index < 0 || index >= kClientSlots || m_clients[index] == nullptr || m_clients[index]->IsDeleting())
		return nullptr;
	return m_clients[index];
}

void CCommonGameNetManager::ResetNetState(bool full)
{
	if (full)
	{
		m_surveyed = nullptr;
		SetJoinComplete(false);
	}
	m_refuseJoins = false;
	DestroySurveyorHandler();
}

void CCommonGameNetManager::DestroyAllPlayers()
{
	while (!m_players.empty())
		DestroyPlayer(*m_players.back());
}

// ---- Players

CCommonPlayerInfo& CCommonGameNetManager::AddPlayer(std::unique_ptr<CCommonPlayerInfo> player)
{
	if (InNetGame())
	{
		auto same = std::find_if(m_players.begin(), m_players.end(),
		                         [&](const auto& listed) { return listed->GetName() == player->GetName(); });
		if (same != m_players.end())
			DestroyPlayer(**same);
	}
	m_players.push_back(std::move(player));
	return *m_players.back();
}

void CCommonGameNetManager::DestroyPlayer(CCommonPlayerInfo& player)
{
	if (m_surveyed == &player)
		m_surveyed = nullptr;
	auto it = std::find_if(m_players.begin(), m_players.end(), [&](const auto& p) { return p.get() == &player; });
	if (it != m_players.end())
		m_players.erase(it);
}

void CCommonGameNetManager::DropPlayer(CCommonPlayerInfo& player, int) { DestroyPlayer(player); }

void CCommonGameNetManager::DropPendingPlayers()
{
	for (size_t i = 0; i < m_players.size();)
	{
		CCommonPlayerInfo& player = *m_players[i];
		if (player.IsLocalOrJoined())
		{
			++i;
			continue;
		}
		const uint32_t object = player.GetObjectId();
		DropPlayer(player, 6);
		ReleasePlayerObject(object);
	}
}

CCommonPlayerInfo* CCommonGameNetManager::GetLocalPlayer() const
{
	for (const auto& player : m_players)
		if (player->IsLocalPlayer())
			return player.get();
	return nullptr;
}

CCommonPlayerInfo* CCommonGameNetManager::GetHostPlayer() const
{
	for (const auto& player : m_players)
		if (player->IsHostFlag())
			return player.get();
	return nullptr;
}

CCommonPlayerInfo* CCommonGameNetManager::FindPlayerByConnection(const Net::Conn* conn) const
{
	for (const auto& player : m_players)
		if (player->GetConnection() == conn)
			return player.get();
	return nullptr;
}

CCommonPlayerInfo* CCommonGameNetManager::GetPlayerByObjectId(uint32_t id) const
{
	for (const auto& player : m_players)
		if (player->HasObject() && player->GetObjectId() == id)
			return player.get();
	return nullptr;
}

int CCommonGameNetManager::GetPlayersOnTeam(int team) const
{
	const auto n =
	    std::count_if(m_players.begin(), m_players.end(), [&](const auto& p) { return p->GetTeam() == team; });
	return static_cast<int>(n) + GetNumPendingPlayers(team);
}

int CCommonGameNetManager::GetNumPlayers() const
{
	const auto n = std::count_if(m_players.begin(), m_players.end(),
	                             [](const auto& p) { return !p->IsObserver() || p->IsObserverAsPlayer(); });
	return static_cast<int>(n) + GetNumPendingPlayers(-1);
}

int CCommonGameNetManager::GetNumObservers() const
{
	int n = 0;
	for (const auto& p : m_players)
	{
		if (!p->IsObserver() || p->IsObserverAsPlayer())
			continue;
		if (p->IsLocalPlayer() && m_hostMode != 0)
			continue;
		++n;
	}
	return n + GetNumPendingObservers();
}

int CCommonGameNetManager::CountUnjoinedPlayers() const
{
	return static_cast<int>(
	    std::count_if(m_players.begin(), m_players.end(), [](const auto& p) { return !p->IsLocalOrJoined(); }));
}

bool CCommonGameNetManager::AllPlayersJoined() const { return CountUnjoinedPlayers() == 0; }

int CCommonGameNetManager::GetFreePlayerIndex() const
{
	for (int index = 0; index < 16; ++index)
	{
		const bool used = std::any_of(m_players.begin(), m_players.end(),
		                              [&](const auto& p)
		                              { return p->HasObject() && p->GetObjectId() == static_cast<uint32_t>(index); });
		if (!used && !IsPlayerIndexTaken(index))
			return index;
	}
	return 16;
}

int CCommonGameNetManager::CountFlag11Players() const
{
	return static_cast<int>(
	    std::count_if(m_players.begin(), m_players.end(), [](const auto& p) { return p->HasFlag11(); }));
}

CCommonPlayerInfo* CCommonGameNetManager::GetNextSurveyTarget()
{
	const auto qualifies = [](const CCommonPlayerInfo& p)
	{ return !p.IsSurveying() && !p.IsSurveyExcluded() && !p.IsLocalPlayer(); };
	auto from = m_players.begin();
	if (m_surveyed != nullptr)
	{
		auto at =
		    std::find_if(m_players.begin(), m_players.end(), [&](const auto& p) { return p.get() == m_surveyed; });
		if (at != m_players.end())
		{
			auto next = std::find_if(at + 1, m_players.end(), [&](const auto& p) { return qualifies(*p); });
			if (next != m_players.end())
				return m_surveyed = next->get();
		}
		m_surveyed = nullptr;
	}
	auto first = std::find_if(from, m_players.end(), [&](const auto& p) { return qualifies(*p); });
	return m_surveyed = first != m_players.end() ? first->get() : nullptr;
}

void CCommonGameNetManager::SendServerMessage76()
{
	const CCommonPlayerInfo* local = GetLocalPlayer();
	Net::App* client = GetClient(0);
	if (local == nullptr || local->IsObserver() || client == nullptr)
		return;
	Net::MsgDesc desc;
	desc.identifier = kMsgServerReady;
	desc.queue = Net::kQueueImportant;
	client->SendToFirst(desc);
}

bool CCommonGameNetManager::RequestRemovePlayer(int index, const std::u16string& name)
{
	if (index < 0 || static_cast<size_t>(index) >= m_players.size())
		return false;
	CCommonPlayerInfo& player = *m_players[static_cast<size_t>(index)];
	const std::u16string& own = player.GetName();
	if (own.size() != name.size() ||
	    !std::equal(own.begin(), own.end(), name.begin(),
	                [](char16_t a, char16_t b)
	                { return CommonManagerDetail::Fold(a) == CommonManagerDetail::Fold(b); }))
		return false;
	player.SetFlag(kPlayerRemoveRequested, true);
	Script::CStruct params;
	params.AddLocalString(0xa1dc81f9, own.c_str());
	m_services.scripts.Run(0xfa16b150, &params);
	return true;
}

bool CCommonGameNetManager::IsHost() const
{
	if (!InNetworkMode())
		return false;
	const bool server = m_server != nullptr && !IsLocalOnly(m_server);
	const Net::App* client = GetClient(0);
	if (!server && (client == nullptr || IsLocalOnly(client)))
		return false;
	if (OnServer())
		return m_hostMode == 0;
	const CCommonPlayerInfo* local = GetLocalPlayer();
	return local != nullptr && local->IsHostFlag();
}

// ---- Preferences

int CCommonGameNetManager::GetNumTeams() const
{
	uint32_t mode = 0;
	m_prefs.GetPreferenceChecksum(&mode, kPrefTeamMode, Prefs::kChecksumMember);
	switch (mode)
	{
	case 0x4d04dfa7:
		return 3;
	case 0x6a220326:
		return 0;
	case 0x768e5a1d:
		return 2;
	default:
		return 4;
	}
}

int CCommonGameNetManager::GetMaxPlayers() const
{
	uint32_t value = 0;
	m_prefs.GetPreferenceChecksum(&value, kPrefNumPlayers, Prefs::kChecksumMember);
	for (int n : {3, 4, 5, 6, 7, 8, 12, 16})
		if (value == NumChecksum(n))
			return n;
	return 2;
}

int CCommonGameNetManager::GetMaxObservers() const
{
	uint32_t value = 0;
	m_prefs.GetPreferenceChecksum(&value, kPrefNumObservers, Prefs::kChecksumMember);
	for (int n : {0, 1, 3, 4, 5, 6, 7, 8})
		if (value == NumChecksum(n))
			return n;
	return 2;
}

void CCommonGameNetManager::SetMaxPlayers(int n)
{
	Script::CStruct record;
	std::u16string text =
	    CommonManagerDetail::Widen(std::to_string(n).c_str()) + u" " + m_services.host.GetLocalizedText(0x50589935);
	record.AddLocalString(Prefs::kUiString, text.c_str());
	record.AddChecksum(Prefs::kChecksumMember, NumChecksum(n));
	m_prefs.SetPreference(kPrefNumPlayers, &record);
	StorePreferences();
}

void CCommonGameNetManager::SetMaxObservers(int n)
{
	Script::CStruct record;
	std::u16string text;
	if (n == 0)
		text = m_services.host.GetLocalizedText(0x8ad4f7ea);
	else
		text = CommonManagerDetail::Widen(std::to_string(n).c_str()) + u" " +
		       m_services.host.GetLocalizedText(n == 1 ? 0x201d7f4e : 0x5848516e);
	record.AddLocalString(Prefs::kUiString, text.c_str());
	record.AddChecksum(Prefs::kChecksumMember, NumChecksum(n));
	m_prefs.SetPreference(kPrefNumObservers, &record);
	StorePreferences();
}

int CCommonGameNetManager::GetPrivateSlots() const
{
	return m_prefs.GetPreferenceInt(kPrefPrivateSlots, Prefs::kValue);
}

void CCommonGameNetManager::SetPrivateSlots(int n)
{
	Script::CStruct record;
	record.AddInteger(Prefs::kValue, n);
	m_prefs.SetPreference(kPrefPrivateSlots, &record);
	StorePreferences();
}

std::u16string CCommonGameNetManager::GetPassword() const
{
	return m_prefs.GetPreferenceText(kPrefPassword, Prefs::kUiString);
}

uint32_t CCommonGameNetManager::GetLevelPreference() const
{
	uint32_t level = 0;
	m_prefs.GetPreferenceChecksum(&level, kPrefLevel, Prefs::kChecksumMember);
	return level;
}

bool CCommonGameNetManager::TestPreference() const
{
	uint32_t value = 0;
	m_prefs.GetPreferenceChecksum(&value, kPrefShowNames, Prefs::kChecksumMember);
	return value == 0xf81bc89b;
}

bool CCommonGameNetManager::TestPlayerPreference() const
{
	uint32_t value = 0;
	m_prefs.GetPreferenceChecksum(&value, kPrefRanked, Prefs::kChecksumMember);
	return value != kPrefRanked;
}

void CCommonGameNetManager::StorePreferences()
{
	if (m_services.prefsStore != nullptr)
		m_prefs.Store(*m_services.prefsStore);
}

// ---- Notices, queued scripts, metrics, the connection state

void CCommonGameNetManager::ShowNetMessage(bool toAll, uint32_t textId, const char16_t* first, const char16_t* second,
                                           uint32_t propsName, bool important, int durationMs, uint32_t flagName)
{
	if (toAll)
	{
		uint8_t message[84] = {};
		const auto put32 = [&](int at, uint32_t value)
		{
			for (int i = 0; i < 4; ++i)
				message[at + i] = static_cast<uint8_t>(value >> (8 * i));
		};
		put32(0, propsName);
		put32(4, textId);
		put32(8, static_cast<uint32_t>(durationMs));
		const auto putText = [&](int at, const char16_t* text)
		{
			for (int i = 0; text != nullptr && i < 17 && text[i] != 0; ++i)
			{
				message[at + 2 * i] = static_cast<uint8_t>(text[i]);
				message[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
			}
		};
		putText(12, first);
		putText(48, second);
		Net::MsgDesc desc;
		desc.identifier = kMsgNotice;
		desc.length = sizeof message;
		desc.data = message;
		if (important)
			desc.queue = Net::kQueueImportant;
		Net::App* app = m_server != nullptr ? m_server : GetClient(0);
		for (const auto& player : m_players)
			if (app != nullptr && player->GetConnection() != nullptr)
				app->Send(static_cast<uint8_t>(player->GetConnection()->GetHandle()), desc);
		return;
	}
	std::u16string text = m_services.host.GetLocalizedText(textId);
	const size_t marker = text.find(u"%s0");
	if (marker != std::u16string::npos)
		text = text.substr(0, marker) + (first != nullptr ? std::u16string(first) : std::u16string()) +
		       text.substr(marker + 3);
	Script::CStruct params;
	params.AddLocalString(0xc4745838, text.c_str());
	if (flagName != 0)
		params.AddChecksum(0, flagName);
	params.AddChecksum(0x40c698af, 0x85be419b);
	params.AddInteger(0xedd17feb, durationMs);
	m_services.scripts.Run(Scripts::kNotice, &params);
}

void CCommonGameNetManager::LaunchQueuedScripts()
{
	BeginQueuedScripts();
	const float volume = m_services.host.GetMasterVolume();
	m_services.host.SetMasterVolume(0.0f);
	m_services.scripts.Run(Scripts::kQueuedBegin, nullptr);
	std::vector<STriggerEvent> queued = std::move(m_queuedScripts);
	m_queuedScripts.clear();
	for (const STriggerEvent& event : queued)
		m_services.host.RunOnObject(event.script, event.objectId);
	m_services.scripts.Run(Scripts::kQueuedEnd, nullptr);
	m_services.host.SetMasterVolume(volume);
	EndQueuedScripts();
}

void CCommonGameNetManager::ToggleNetMetrics()
{
	m_metrics = !m_metrics;
	if (m_metrics)
		AddTask(*m_metricsTask);
	else
		m_metricsTask->Remove();
}

void CCommonGameNetManager::RunMetrics()
{
	for (int pass = 0; pass < 2; ++pass)
	{
		Net::App* client = GetClient(0);
		if (client != nullptr && !IsLocalOnly(client))
			client->DumpMetrics();
		if (m_server != nullptr)
			m_server->DumpMetrics();
	}
}

void CCommonGameNetManager::DisconnectFromInternet(uint32_t followUpScript)
{
	m_lastConnectionState = -1;
	if (followUpScript != 0)
		m_followUpScript = followUpScript;
	AddTask(*m_connectionStateTask);
	SetNetUiMode(2);
}

void CCommonGameNetManager::CancelConnectToInternet()
{
	switch (m_services.net.GetConnectionState())
	{
	case 0:
	case 1:
		m_connectionStateTask->Remove();
		DisconnectFromInternet(0);
		break;
	case 2:
		// Dialling: the stack gives up.
		m_services.net.SetConnectionState(6);
		break;
	case 5:
		m_connectionStateTask->Remove();
		if (m_followUpScript != 0)
			m_services.scripts.Run(m_followUpScript, nullptr);
		break;
	case 9:
		m_connectionStateTask->Remove();
		break;
	default:
		break;
	}
}

// Tells the scripts each change of the connection state. A failed connection (7) is told once; the state then
// waits 5 s (8) before the stack is asked to connect again.
void CCommonGameNetManager::RunConnectionState()
{
	Net::Manager& net = m_services.net;
	const int state = net.GetConnectionState();
	if (state == m_lastConnectionState && state != 8)
		return;
	const auto global = [](uint32_t name) { return std::u16string(Script::GetLocalString(name)); };
	Script::CStruct params;
	uint32_t script = 0;
	switch (state)
	{
	case 0:
	{
		std::u16string text = global(0x23e04f62);
		if (net.GetConnectionType() != 3)
			text = global(0x02f1330d) + u" " + CommonManagerDetail::Widen(net.GetAddressText().c_str());
		params.AddLocalString(0xc4745838, text.c_str());
		script = 0xa37134dc;
		break;
	}
	case 1:
		params.AddString(0xc4745838, "net_modem_state_connected");
		script = 0xa37134dc;
		break;
	case 2:
	{
		std::u16string text = global(0xe0de5630);
		if (net.GetConnectionType() == 1)
			text += CommonManagerDetail::Widen((" " + std::to_string(net.GetConnectionRate()) + " bps").c_str());
		params.AddLocalString(0xc4745838, text.c_str());
		script = 0x551abb16;
		break;
	}
	case 3:
	case 4:
		params.AddString(0xc4745838, state == 3 ? "net_modem_state_disconnecting" : "net_modem_state_hanging_up");
		script = 0x40766b63;
		break;
	case 5:
		params.AddString(0xc4745838, "net_modem_state_disconnected");
		script = 0x551abb16;
		break;
	case 7:
		params.AddLocalString(0xc4745838, global(0x645456e7).c_str());
		script = 0xa37134dc;
		m_reconnectDue = Now() + 5000;
		net.SetConnectionState(8);
		break;
	case 8:
		// Unsigned difference: the wait ends when the due time is reached, across the clock's wrap too.
		if (static_cast<int32_t>(Now() - m_reconnectDue) >= 0)
		{
			m_lastConnectionState = -1;
			net.RequestConnect();
			return;
		}
		break;
	default:
		break;
	}
	if (script != 0)
		m_services.scripts.Run(script, &params);
	m_lastConnectionState = state;
}

void CCommonGameNetManager::RunSerializer()
{
	Net::App* client = GetClient(0);
	if (client == nullptr || m_serializer.CountItems() == 0)
		return;
	const std::vector<uint8_t> payload = m_serializer.BuildMessage();
	if (payload.empty())
		return;
	Net::MsgDesc desc;
	desc.identifier = kMsgSerialized;
	desc.length = static_cast<uint16_t>(payload.size());
	desc.data = payload.data();
	desc.queue = Net::kQueueSequenced;
	client->SendToFirst(desc);
}

} // namespace GameNet
