// Server searches: the match client, the LAN search request and the server's answer, the found and announced
// server lists, and the task that tells the scripts about each server.
#include <algorithm>
#include <string>

#include "core/log.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"

namespace GameNet
{
namespace CommonSearchDetail
{
namespace
{

constexpr uint32_t kRefreshMs = 3000;
constexpr uint32_t kAnnounceDelayMs = 500;

// Yields one char per UTF-16 unit: U+00E9 stays the single byte 0xE9, U+0416 becomes '?', and a
// character stored as a surrogate pair becomes two of them.
std::string Narrow(const std::u16string& text)
{
	std::string out;
	for (char16_t c : text)
		out.push_back(c < 256 ? static_cast<char>(c) : '?');
	return out;
}

} // namespace
} // namespace CommonSearchDetail

// Replaces the app in slot 2, so a pointer to the earlier match client must not be kept across
// this call. On failure it returns null and adds no handlers. The handlers get this as their data
// and cast it back.
Net::App* CCommonGameNetManager::CreateMatchClient()
{
	DestroyApp(m_clients[2]);
	m_clients[2] = CreateApp(false, "Match Zub", InLanMode(), m_services.lan.clientLocal, 0x15);
	if (m_clients[2] != nullptr)
	{
		m_clients[2]->AddHandler(kMsgServerAnnounce, &HandleAnnounce, 3, this, 128);
		m_clients[2]->AddHandler(kMsgQualityAnswer, &HandleQualityAnswer, 3, this, 128);
	}
	return m_clients[2];
}

void CCommonGameNetManager::DestroyMatchClient() { DestroyApp(m_clients[2]); }

bool CCommonGameNetManager::StartServerSearch()
{
	// On a LAN each search starts with a new client; in the other mode an existing one is used
	// again.
	if (InLanMode())
		DestroyMatchClient();
	if (GetClient(2) == nullptr && CreateMatchClient() == nullptr)
		return false;
	AddTask(*m_searchTask);
	// Starting the clock here puts RunSearch's first refresh a full kRefreshMs after this request
	// instead of on its next run.
	m_lastRefresh = Now();
	SendSearchRequest();
	return true;
}

void CCommonGameNetManager::SendSearchRequest()
{
	Net::App* match = GetClient(2);
	// Doing nothing outside LAN mode or without a client lets RunSearch call this on every refresh
	// without testing first.
	if (match == nullptr || !InLanMode())
		return;
	SSearchRequest request;
	// HandleSearchRequest copies this time into its announcement, so the searcher gets its own
	// clock value back.
	request.time = Now();
	uint8_t bytes[kSearchRequestSize];
	EncodeSearchRequest(request, bytes);
	if (!match->SendUnconnected(m_services.lan.searchTarget, kMsgServerSearch, bytes, sizeof bytes))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "network: the server search could not be sent");
}

// Frees the CServerInfo objects, so pointers from FindServer or GetSelectedServer end here. The id
// counter is not reset, so later servers do not take over the ids of cleared ones.
void CCommonGameNetManager::ClearServerLists()
{
	m_foundServers.clear();
	m_servers.clear();
	// Without this reset RunSearch would run its announcement scripts for an empty list.
	m_announcementPending = false;
	if (InLanMode())
		DestroyMatchClient();
}

void CCommonGameNetManager::FillAnnouncement(SServerAnnouncement& a) const
{
	// The counts travel as signed bytes. Clamping sends 200 as 127, where a bare cast would make
	// it -56.
	const auto clamp = [](int n) { return static_cast<int8_t>(std::clamp(n, -128, 127)); };
	a.players = clamp(GetNumPlayers());
	a.maxPlayers = clamp(GetMaxPlayers());
	a.observers = clamp(GetNumObservers());
	a.maxObservers = clamp(GetMaxObservers());
	a.password = GetPassword().empty() ? 0 : 1;
	a.ranked = TestPlayerPreference() ? 0 : 1;
	a.teams = clamp(GetNumTeams());
	// The conditional binds looser than ||, so this is 0 when either test holds and 1 when both
	// fail.
	a.inProgress = AreJoinsOpen() || IsAcceptingJoins() ? 0 : 1;
	a.name = CommonSearchDetail::Narrow(m_prefs.GetPreferenceText(kPrefNetworkId, Prefs::kUiString));
}

// A search request heard by the server: the announcement goes back to the sender, outside any connection.
int CCommonGameNetManager::HandleSearchRequest(Net::MsgRecord& record)
{
	auto& self = *static_cast<CCommonGameNetManager*>(record.data);
	SSearchRequest request;
	// The null test must come first, as the address test reads the connection. A request from
	// outside the local network is counted as dropped and gets no answer.
	if (record.conn == nullptr || !ParseSearchRequest(record.payload, record.length, request) ||
	    !IsLocalNetworkAddress(record.conn->GetAddress()))
	{
		record.app->CountDropped();
		return Net::kResultHandled;
	}
	SServerAnnouncement announcement;
	self.FillAnnouncement(announcement);
	// Identity and time are echoed from the request; OnServerAnnounce on the other side refuses an
	// announcement whose identity differs from its own.
	std::copy(std::begin(request.identity), std::end(request.identity), announcement.identity);
	announcement.time = request.time;
	uint8_t bytes[kAnnounceSize];
	EncodeAnnouncement(announcement, bytes);
	record.app->SendUnconnected(record.conn->GetAddress(), kMsgServerAnnounce, bytes, sizeof bytes);
	// The sender is no player: its connection goes when its datagram has been read.
	if (record.flags & Net::kRecordUnconfirmed)
		record.conn->MakePending();
	return Net::kResultHandled;
}

// Reads a little-endian token in bytes 0 to 3, a flag in byte 4 and a little-endian session in
// bytes 5 to 12. The length must match exactly, and a flag other than 0 or 1 refuses the whole
// answer.
std::optional<SQualityAnswer> ParseQualityAnswer(const uint8_t* payload, int length)
{
	if (payload == nullptr || length != kQualityAnswerSize || payload[4] > 1)
		return std::nullopt;
	SQualityAnswer answer;
	// The token bytes 78 56 34 12 give 0x12345678.
	for (int i = 0; i < 4; ++i)
		answer.token |= static_cast<uint32_t>(payload[i]) << (8 * i);
	answer.disabled = payload[4] != 0;
	// The cast to 64 bits must come before the shift, which reaches 56 and would overrun a 32-bit
	// value.
	for (int i = 0; i < 8; ++i)
		answer.session |= static_cast<uint64_t>(payload[5 + i]) << (8 * i);
	return answer;
}

// Mirror of ParseQualityAnswer: a change of the layout must be made in both.
void EncodeQualityAnswer(const SQualityAnswer& answer, uint8_t (&bytes)[kQualityAnswerSize])
{
	for (int i = 0; i < 4; ++i)
		bytes[i] = static_cast<uint8_t>(answer.token >> (8 * i));
	bytes[4] = answer.disabled ? 1 : 0;
	for (int i = 0; i < 8; ++i)
		bytes[5 + i] = static_cast<uint8_t>(answer.session >> (8 * i));
}

// Creates the match client on demand, so a probe needs no running search. The token comes back in
// the answer, which lets the receiver tell which probe it belongs to.
bool CCommonGameNetManager::SendQualityProbe(const Host::SNetAddress& to, uint32_t token)
{
	Net::App* match = GetClient(2) != nullptr ? GetClient(2) : CreateMatchClient();
	if (match == nullptr)
		return false;
	const uint8_t bytes[kQualityProbeSize] = {static_cast<uint8_t>(token), static_cast<uint8_t>(token >> 8),
	                                          static_cast<uint8_t>(token >> 16), static_cast<uint8_t>(token >> 24)};
	return match->SendUnconnected(to, kMsgQualityProbe, bytes, sizeof bytes);
}

// A probe heard by the server: the answer goes back to the sender, outside any connection, and the sender's
// connection goes once its datagram has been read. A probe of any other size is dropped.
int CCommonGameNetManager::HandleQualityProbe(Net::MsgRecord& record)
{
	auto& self = *static_cast<CCommonGameNetManager*>(record.data);
	if (record.conn == nullptr || record.length != kQualityProbeSize)
	{
		record.app->CountDropped();
		return Net::kResultHandled;
	}
	SQualityAnswer answer;
	for (int i = 0; i < kQualityProbeSize; ++i)
		answer.token |= static_cast<uint32_t>(record.payload[i]) << (8 * i);
	// An empty m_probeAnswer goes out as disabled with session 0. A stored 0 has the same session
	// but a clear flag, so the flag is what tells the two apart.
	answer.disabled = !self.m_probeAnswer;
	answer.session = self.m_probeAnswer.value_or(0);
	uint8_t bytes[kQualityAnswerSize];
	EncodeQualityAnswer(answer, bytes);
	record.app->SendUnconnected(record.conn->GetAddress(), kMsgQualityAnswer, bytes, sizeof bytes);
	if (record.flags & Net::kRecordUnconfirmed)
		record.conn->MakePending();
	return Net::kResultHandled;
}

int CCommonGameNetManager::HandleQualityAnswer(Net::MsgRecord& record)
{
	auto& self = *static_cast<CCommonGameNetManager*>(record.data);
	const std::optional<SQualityAnswer> answer = ParseQualityAnswer(record.payload, record.length);
	// Malformed answers count as dropped; a well-formed one that has no probeAnswers listener is
	// passed over without being counted.
	if (record.conn == nullptr || !answer)
		record.app->CountDropped();
	else if (self.m_services.probeAnswers != nullptr)
		self.m_services.probeAnswers->OnProbeAnswer(record.conn->GetAddress(), answer->token, answer->disabled,
		                                            answer->session);
	// Reached for refused answers as well, so a bad datagram does not keep its unconfirmed
	// connection. It comes last because the address above is read from that connection.
	if (record.conn != nullptr && (record.flags & Net::kRecordUnconfirmed))
		record.conn->MakePending();
	return Net::kResultHandled;
}

int CCommonGameNetManager::HandleAnnounce(Net::MsgRecord& record)
{
	static_cast<CCommonGameNetManager*>(record.data)->OnServerAnnounce(record);
	if (record.conn != nullptr && (record.flags & Net::kRecordUnconfirmed))
		record.conn->MakePending();
	return Net::kResultHandled;
}

// Sorts an announcement into one of three outcomes: refused and counted, merged into the record
// with the same address, or queued in m_foundServers until RunSearch tells the scripts.
void CCommonGameNetManager::OnServerAnnounce(Net::MsgRecord& record)
{
	SServerAnnouncement announcement;
	static constexpr uint8_t kIdentity[8] = {};
	if (record.conn == nullptr || !ParseAnnouncement(record.payload, record.length, announcement) ||
	    !std::equal(std::begin(kIdentity), std::end(kIdentity), announcement.identity))
	{
		++m_refusedAnnouncements;
		return;
	}
	const Host::SNetAddress& from = record.conn->GetAddress();
	auto fresh = std::make_unique<CServerInfo>(announcement, from, Now());
	// A server that answers again (a refreshed search) updates its record instead of adding one.
	for (auto* list : {&m_servers, &m_foundServers})
		for (auto& listed : *list)
			if (listed->address == from)
			{
				// The id, announced and selected fields belong to this side and are not in the
				// datagram, so they are carried over before the copy. Copying into the listed
				// object keeps pointers to it valid.
				fresh->id = listed->id;
				fresh->announced = listed->announced;
				fresh->selected = listed->selected;
				*listed = *fresh;
				return;
			}
	// The limit covers both lists together. It is tested after the address search, so a full list
	// still takes updates from servers it already holds.
	if (m_servers.size() + m_foundServers.size() >= static_cast<size_t>(kMaxServers))
	{
		++m_refusedAnnouncements;
		return;
	}
	// The id is taken after the refusals, so refused servers use up none.
	fresh->id = m_nextServerId++;
	m_foundServers.push_back(std::move(fresh));
	m_announcementPending = true;
	// Each new server restarts the delay: with arrivals at 1000 and 1400 the scripts are told once
	// the clock passes 1900. Updates of known servers do not restart it.
	m_lastAnnouncement = Now();
}

void CCommonGameNetManager::RunSearch()
{
	const uint32_t now = Now();
	// Unsigned subtraction gives the right span across a clock wrap. A refresh takes the whole
	// run; a pending announcement waits for a later one.
	if (now - m_lastRefresh > CommonSearchDetail::kRefreshMs)
	{
		m_lastRefresh = now;
		RefreshServerList(true);
		SendSearchRequest();
		return;
	}
	if (!m_announcementPending || now - m_lastAnnouncement <= CommonSearchDetail::kAnnounceDelayMs)
		return;
	NotifyServerSearch(true);
	for (auto& server : m_foundServers)
	{
		// The server moves to m_servers before it is announced, because AnnounceServer counts that
		// list and FindServer looks an id up there alone.
		m_servers.push_back(std::move(server));
		AnnounceServer(*m_servers.back());
	}
	m_foundServers.clear();
	m_services.scripts.Run(Scripts::kSearchListed, nullptr);
	m_announcementPending = false;
}

void CCommonGameNetManager::NotifyServerSearch(bool refresh)
{
	Script::CStruct params;
	// The flag is added under the name 0; without it both scripts still run, with an empty
	// structure.
	if (refresh)
		params.AddChecksum(0, 0xe5bfc29e);
	m_services.scripts.Run(Scripts::kSearchStart, &params);
	m_services.scripts.Run(Scripts::kSearchRefresh, &params);
}

void CCommonGameNetManager::AnnounceServer(CServerInfo& server)
{
	// The server's own announced flag is set at the end of this method, so the count is still 0
	// for the first server although it is already listed.
	if (CountAnnouncedServers() == 0)
		m_services.scripts.Run(Scripts::kSearchStart, nullptr);
	m_services.scripts.Run(Scripts::kServerFound, nullptr);
	Script::CStruct params;
	params.AddLocalString(0xc4745838, server.name.c_str());
	std::u16string mode;
	// Going through uint8_t stops sign extension: where char is signed, 0xE9 would otherwise
	// become 0xFFE9.
	for (char c : server.mode)
		mode.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
	params.AddLocalString(0x6835b854, mode.c_str());
	params.AddInteger(0x40c698af, server.id);
	params.AddChecksum(0xc2719fb0, 0x052140a3);
	params.AddChecksum(0x2b0cfca1, 0x822e996a);
	// The id goes along twice more, wrapped in a structure of its own under two names, besides the
	// plain member above.
	Script::CStruct idParams;
	idParams.AddInteger(0x40c698af, server.id);
	params.AddStructure(0xb8437568, &idParams);
	params.AddStructure(0xc9c30b12, &idParams);
	m_services.scripts.Run(Scripts::kServerItem, &params);
	server.announced = true;
}

int CCommonGameNetManager::CountAnnouncedServers() const
{
	return static_cast<int>(
	    std::count_if(m_servers.begin(), m_servers.end(), [](const auto& s) { return s->announced; }));
}

// Returns a pointer that m_servers still owns; null when nothing is selected.
CServerInfo* CCommonGameNetManager::GetSelectedServer() const
{
	for (const auto& server : m_servers)
		if (server->selected)
			return server.get();
	return nullptr;
}

bool CCommonGameNetManager::SelectServer(int id)
{
	// The lookup comes before the clearing, so an unknown id leaves the current selection in
	// place.
	CServerInfo* chosen = FindServer(id);
	if (chosen == nullptr)
		return false;
	ClearServerSelection();
	chosen->selected = true;
	return true;
}

void CCommonGameNetManager::ClearServerSelection()
{
	for (const auto& server : m_servers)
		server->selected = false;
}

// Searches m_servers alone: a server still waiting in m_foundServers cannot be found, or selected,
// until RunSearch has moved it.
CServerInfo* CCommonGameNetManager::FindServer(int id) const
{
	for (const auto& server : m_servers)
		if (server->id == id)
			return server.get();
	return nullptr;
}

bool CCommonGameNetManager::HasServerAddress(const Host::SNetAddress& address) const
{
	// Unlike FindServer this also covers servers that have not been announced yet.
	for (const auto* list : {&m_servers, &m_foundServers})
		for (const auto& server : *list)
			if (server->address == address)
				return true;
	return false;
}

} // namespace GameNet
