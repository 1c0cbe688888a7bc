// Network applications: handlers and dispatch, the system handlers, connections, sending and the receive pass.
#include "gel/net/net_app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "core/assert.h"
#include "core/log.h"
#include "gel/net/net_manager.h"
#include "gel/net/net_wire.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Net
{
namespace NetAppDetail
{
namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

Conn& SenderOf(MsgRecord& record) { return *record.conn; }

// Handlers run without the network lock; those that change what the network thread reads take it.
std::recursive_mutex& NetworkLockOf(const MsgRecord& record) { return record.app->GetManager().NetworkLock(); }

// Whether a datagram carries a sequenced message: the traffic of a peer that took the server's reply as a connection
// (a bare connection request carries none). The walk stops at the first message it cannot frame.
bool CarriesSequenced(const App& app, const uint8_t* data, int length)
{
	Core::CByteReader reader(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	if (length > 0 && data[0] == kMsgClockBlock)
		reader.Skip(ClockSync::kRequestSize);
	while (reader.Remaining() != 0 && !reader.Failed())
	{
		const uint8_t identifier = reader.ReadU8();
		if (identifier == kMsgSequenced)
			return !reader.Failed();
		if (identifier == kMsgAck || identifier == kMsgDatagramSequence)
			reader.Skip(2);
		else if (app.GetMsgFlags(identifier) & 0x01)
			return false;
		else
			reader.Skip(reader.ReadU16LE());
	}
	return false;
}

int OnDatagramSequence(MsgRecord& record) { return SenderOf(record).HandleDatagramSequence(record); }
int OnAck(MsgRecord& record) { return SenderOf(record).HandleAck(record); }
int OnSequenced(MsgRecord& record) { return SenderOf(record).HandleSequenced(record); }
int OnStreamStart(MsgRecord& record) { return SenderOf(record).HandleStreamStart(record); }
int OnStreamPiece(MsgRecord& record) { return SenderOf(record).HandleStreamPiece(record); }
int OnPong(MsgRecord& record) { return SenderOf(record).HandlePong(record); }

int OnCompressed(MsgRecord& record)
{
	SInnerMessage inner;
	if (!ExpandCompressed(std::span<const uint8_t>(record.payload, static_cast<size_t>(record.length)), inner))
	{
		record.app->CountDropped();
		return kResultHandled;
	}
	MsgRecord expanded;
	expanded.payload = inner.payload.data();
	expanded.identifier = inner.identifier;
	expanded.length = static_cast<int>(inner.payload.size());
	expanded.available = expanded.length;
	expanded.app = record.app;
	expanded.conn = record.conn;
	expanded.flags = record.flags;
	return record.app->Dispatch(expanded);
}

int OnPing(MsgRecord& record)
{
	Core::CByteReader reader = record.Reader();
	const std::span<const uint8_t> time = reader.ViewBytes(4);
	if (reader.Failed())
	{
		record.app->CountDropped();
		return kResultHandled;
	}
	MsgDesc pong;
	pong.identifier = kMsgPong;
	pong.length = 4;
	pong.data = time.data();
	record.app->Send(static_cast<uint8_t>(record.conn->GetHandle()), pong);
	return kResultContinue;
}

int OnConnectAccepted(MsgRecord& record)
{
	record.ackNow = true;
	record.flags &= ~kRecordUnconfirmed;
	return kResultContinue;
}

int OnDisconnect(MsgRecord& record)
{
	Lock lock(NetworkLockOf(record));
	record.conn->MakeDead();
	return kResultDropRestToo;
}

int OnCloseRequest(MsgRecord& record)
{
	Lock lock(NetworkLockOf(record));
	if (record.conn->GetState() & kConnClosing)
		return kResultHandled;
	MsgDesc ack;
	ack.identifier = kMsgCloseAck;
	record.conn->Queue(ack);
	record.conn->SetClosing();
	return kResultContinue;
}

int OnConnectRequestAlternative(MsgRecord& record)
{
	App& app = *record.app;
	if ((record.flags & kRecordUnconfirmed) && app.AcceptsConnections())
	{
		// A server accepts only what it will confirm: past its caps the request is refused (and counted) unanswered,
		// and its own handler does not see it.
		if (app.GetKind() == AppKind::Server)
		{
			Lock lock(NetworkLockOf(record));
			if (!app.RoomToConfirm(record.conn->GetAddress()))
				return kResultHandled;
		}
		app.SendUnconnected(record.conn->GetAddress(), kMsgConnectAccepted, nullptr, 0);
		return kResultContinue;
	}
	if (!(record.flags & kRecordUnconfirmed) && record.conn->IsLocal())
	{
		MsgDesc accepted;
		accepted.identifier = kMsgConnectAccepted;
		accepted.queue = kQueueImportant;
		accepted.priority = 255;
		record.conn->Queue(accepted);
		return kResultContinue;
	}
	return kResultHandled;
}

// Message 107, the session layer's voice channel: only the voice subsystem's messages reach it, when there is one.
int OnSessionChannel(MsgRecord& record)
{
	Core::CByteReader reader = record.Reader();
	const uint32_t subsystem = reader.ReadU32LE();
	const uint32_t time = reader.ReadU32LE();
	const uint8_t isTime = reader.ReadU8();
	const uint8_t value = reader.ReadU8();
	if (reader.Failed() || record.length < App::kSessionChannelSize)
	{
		record.app->CountDropped();
		return kResultContinue;
	}
	IVoiceChannel* voice = record.app->GetManager().GetVoiceChannel();
	if (voice == nullptr || subsystem != App::kVoiceSubsystem)
		return kResultContinue;
	if (isTime != 0)
		voice->OnVoiceTime(time);
	else
		voice->OnVoicePeer(*record.conn, value);
	return kResultContinue;
}

// The server's answer to a connection request: the sender becomes a confirmed connection.
int OnConnectRequestServer(MsgRecord& record)
{
	App& app = *record.app;
	Conn& conn = *record.conn;
	if (conn.IsLocal())
	{
		uint8_t info[App::kServerInfoSize] = {};
		if (app.GetServerInfoSource())
		{
			app.GetServerInfoSource()(conn, info);
			MsgDesc reply;
			reply.identifier = kMsgServerInfo;
			reply.length = App::kServerInfoSize;
			reply.data = info;
			conn.Queue(reply);
		}
		return kResultContinue;
	}
	if (!(record.flags & kRecordUnconfirmed) || !app.AcceptsConnections())
		return kResultHandled;
	Core::CByteReader reader = record.Reader();
	reader.Skip(16); // the game's part of the request
	uint8_t session[8];
	reader.ReadBytes(session);
	if (reader.Failed())
	{
		app.CountDropped();
		return kResultHandled;
	}
	Conn* confirmed = nullptr;
	{
		Lock lock(NetworkLockOf(record));
		if (!app.RoomToConfirm(conn.GetAddress()))
			return kResultHandled;
		confirmed = app.GetConnection(conn.GetAddress(), kConnRemote, false);
		if (confirmed == nullptr)
			return kResultHandled;
		app.SetUpConfirmed(*confirmed, session);
	}
	record.flags &= ~kRecordUnconfirmed;
	record.conn = confirmed;
	if (app.GetServerInfoSource())
	{
		uint8_t info[App::kServerInfoSize] = {};
		app.GetServerInfoSource()(*confirmed, info);
		app.SendUnconnected(confirmed->GetAddress(), kMsgServerInfo, info, App::kServerInfoSize);
	}
	return kResultContinue;
}

} // namespace
} // namespace NetAppDetail

void MsgRecord::WithholdDatagramAck()
{
	if (datagramAck < 0 || datagramAck >= ackCount)
		return;
	std::copy(acks + datagramAck + 1, acks + ackCount, acks + datagramAck);
	--ackCount;
	datagramAck = -1;
}

App::App(Manager& manager, const SAppParams& params)
    : m_manager(manager), m_kind(params.kind), m_connectionLimit(params.connectionLimit),
      m_connectionsPerHost(params.connectionsPerHost),
      m_keptForAnswered(std::clamp(params.placesKeptForAnswered, 0, std::max(0, params.connectionLimit - 1))),
      m_claimWindow(params.claimWindowMs), m_flags(params.flags), m_name(params.name.substr(0, 64)),
      m_frameRate(params.frameRate), m_budget(manager.GetBudget())
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	m_msgFlags[kMsgAck].store(0x01);
	m_msgFlags[kMsgDatagramSequence].store(0x01);
	m_now.store(manager.GetClock().GetTimeMs());
	InstallSystemHandlers();
	if (m_kind == AppKind::Server)
		AddHandler(kMsgConnectRequest, &NetAppDetail::OnConnectRequestServer, 3, this, 0);
	m_processTask = std::make_unique<Tsk::Task<App>>(&App::RunProcessTask, *this, 0);
	m_meterTask = std::make_unique<Tsk::Task<App>>(&App::UpdateMeters, *this, -2500);
	if (m_kind != AppKind::Plain)
		m_timeoutTask = std::make_unique<Tsk::Task<App>>(&App::CheckTimeouts, *this, 0);
	if (Tsk::Stack* stack = m_manager.GetTaskStack())
	{
		stack->AddTask(*m_processTask);
		stack->AddTask(*m_meterTask);
		if (m_timeoutTask)
			stack->AddTask(*m_timeoutTask);
	}
}

App::~App()
{
	RemoveTasks();
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	m_connections.clear();
}

void App::RemoveTasks()
{
	m_processTask.reset();
	m_meterTask.reset();
	m_timeoutTask.reset();
}

void App::RunProcessTask()
{
	if (!IsDeleting())
		ProcessData();
}

void App::InstallSystemHandlers()
{
	using namespace NetAppDetail;
	RemoveAllHandlers();
	AddHandler(kMsgAck, &OnAck, 3, this, 128);
	AddHandler(kMsgSequenced, &OnSequenced, 2, this, 128);
	AddHandler(kMsgCompressed, &OnCompressed, 3, this, 128);
	AddHandler(kMsgStreamStart, &OnStreamStart, 2, this, 128);
	AddHandler(kMsgStreamPiece, &OnStreamPiece, 2, this, 128);
	AddHandler(kMsgPing, &OnPing, 2, this, 128);
	AddHandler(kMsgPong, &OnPong, 2, this, 128);
	AddHandler(kMsgDatagramSequence, &OnDatagramSequence, 3, this, 128);
	AddHandler(kMsgSessionChannel, &OnSessionChannel, 3, this, 128);
	if (m_flags & kAppAlternativeHandlers)
	{
		AddHandler(kMsgCloseRequest, &OnCloseRequest, 2, this, 255);
		AddHandler(kMsgConnectRequest, &OnConnectRequestAlternative, 3, this, 255);
	}
	else
	{
		AddHandler(kMsgConnectAccepted, &OnConnectAccepted, 3, this, 128);
		AddHandler(kMsgDisconnect, &OnDisconnect, 2, this, 128);
		AddHandler(kMsgDisconnectToo, &OnDisconnect, 2, this, 128);
	}
}

MsgHandler* App::AddHandler(int identifier, MsgHandlerFn callback, uint32_t mask, void* data, int priority)
{
	const int id = identifier & 0xff;
	if (id == kTargetAll || callback == nullptr)
		return nullptr;
	std::list<MsgHandler>& list = m_handlers[static_cast<size_t>(id)];
	auto before = std::find_if(list.begin(), list.end(),
	                           [priority](const MsgHandler& entry) { return entry.priority <= priority; });
	return &*list.insert(before, MsgHandler{callback, mask, data, priority});
}

MsgHandler* App::ReplaceHandler(int identifier, MsgHandlerFn callback, uint32_t mask, void* data, int priority)
{
	const int id = identifier & 0xff;
	if (id != kTargetAll)
	{
		m_handlers[static_cast<size_t>(id)].clear();
		++m_handlerGeneration;
	}
	return AddHandler(identifier, callback, mask, data, priority);
}

void App::RemoveAllHandlers()
{
	for (std::list<MsgHandler>& list : m_handlers)
		list.clear();
	++m_handlerGeneration;
}

int App::Dispatch(MsgRecord& record)
{
	ZUB_ASSERT_MSG(record.app == this, "a message dispatched by an application it did not come to");
	if (record.identifier == kTargetAll)
		return kResultContinue;
	std::list<MsgHandler>& list = m_handlers[record.identifier];
	const uint32_t generation = m_handlerGeneration;
	// A handler that removes or replaces handlers ends the walk: the entries after it may be gone.
	for (auto it = list.begin(); it != list.end() && generation == m_handlerGeneration;)
	{
		const MsgHandler entry = *it;
		++it;
		if ((record.flags & entry.mask) != record.flags)
			continue;
		record.data = entry.data;
		const int result = entry.callback(record);
		if (result == kResultDropRest || result == kResultDropRestToo || result == kResultStop || result == kResultKeep)
			return result;
		if (result == kResultHandled)
			return kResultContinue;
	}
	return kResultContinue;
}

int App::FirstFreeHandle() const
{
	// One walk over the connections: each unknown sender's datagram opens a connection, many a second in a flood.
	std::array<bool, 256> used{};
	for (const auto& conn : m_connections)
		if (!conn->IsDead() && conn->GetHandle() > 0 && conn->GetHandle() <= 255)
			used[static_cast<size_t>(conn->GetHandle())] = true;
	for (int handle = 1; handle <= 255; ++handle)
		if (!used[static_cast<size_t>(handle)])
			return handle;
	return 0;
}

Conn* App::GetConnection(const Host::SNetAddress& address, uint32_t creationFlags, bool passive)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	if (m_connectionLimit <= 0)
		return nullptr;
	if (Conn* conn = FindConnection(address))
	{
		conn->SetCreationFlags(creationFlags);
		if (passive)
			conn->MakePassive();
		if (conn->GetState() & kConnPending)
			conn->MakeConnected();
		return conn;
	}
	auto conn = std::make_unique<Conn>(*this, creationFlags, address, FirstFreeHandle(), GetNow());
	if (passive)
		conn->MakePassive();
	m_connections.push_back(std::move(conn));
	return m_connections.back().get();
}

Conn* App::FindConnection(const Host::SNetAddress& address) const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	Conn* found = nullptr;
	for (const auto& conn : m_connections)
		if (!conn->IsDead() && conn->GetAddress() == address)
			found = conn.get();
	return found;
}

Conn* App::FindConnectionByHandle(int handle) const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	Conn* found = nullptr;
	for (const auto& conn : m_connections)
		if (!conn->IsDead() && conn->GetHandle() == handle)
			found = conn.get();
	return found;
}

Conn* App::FindConnectionBySession(const uint8_t (&record)[8]) const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	Conn* found = nullptr;
	for (const auto& conn : m_connections)
		if (!conn->IsDead() && std::memcmp(conn->GetSessionAddress(), record, 8) == 0)
			found = conn.get();
	return found;
}

int App::CountConnections() const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	return static_cast<int>(
	    std::count_if(m_connections.begin(), m_connections.end(), [](const auto& conn) { return !conn->IsDead(); }));
}

void App::Send(uint8_t target, const MsgDesc& desc)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	for (const auto& conn : m_connections)
	{
		if (conn->IsDead())
			continue;
		if (target == kTargetAll)
		{
			if (TakesBroadcasts(*conn))
				conn->Queue(desc);
		}
		else if (target & 0x80)
		{
			if (conn->GetHandle() != (target & 0x7f) && conn->GetState() == kConnConnected && TakesBroadcasts(*conn))
				conn->Queue(desc);
		}
		else if (conn->GetHandle() == target)
		{
			conn->Queue(desc);
			return;
		}
	}
}

void App::SendToFirst(const MsgDesc& desc)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	if (!m_connections.empty())
		Send(static_cast<uint8_t>(m_connections.front()->GetHandle()), desc);
}

bool App::SendStream(uint8_t target, uint8_t inner, uint32_t total, const void* data, const char* name, uint8_t channel,
                     bool allNow, bool dataStaysValid)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	bool sent = false;
	for (const auto& conn : m_connections)
	{
		if (conn->GetState() & (kConnPending | kConnDead))
			continue;
		if ((target == kTargetAll && TakesBroadcasts(*conn)) || conn->GetHandle() == target)
			sent = conn->SendStream(inner, total, data, name, channel, allNow, dataStaysValid) || sent;
	}
	return sent;
}

bool App::SendStreamToFirst(uint8_t inner, uint32_t total, const void* data, const char* name, uint8_t channel,
                            bool allNow, bool dataStaysValid)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	if (m_connections.empty())
		return false;
	return SendStream(static_cast<uint8_t>(m_connections.front()->GetHandle()), inner, total, data, name, channel,
	                  allNow, dataStaysValid);
}

bool App::SendUnconnected(const Host::SNetAddress& to, uint8_t identifier, const void* data, uint16_t length)
{
	if (length > kMaxQueuedPayload)
		return false;
	uint8_t datagram[kDatagramSize];
	datagram[0] = identifier;
	PutU16LE(datagram, 1, length);
	if (length != 0)
		std::memcpy(datagram + 3, data, length);
	return SendDatagram(to, datagram, 3 + length);
}

void App::SendNow(bool keepTime)
{
	{
		NetAppDetail::Lock lock(m_manager.NetworkLock());
		if (!keepTime)
			m_now.fetch_add(1);
		for (const auto& conn : m_connections)
			if (!conn->IsDead())
				conn->SetSendNow(true);
	}
	m_manager.RequestSend();
}

void App::Flush()
{
	// The connections send here, on the calling thread, as well: on a loaded machine the network thread may not run
	// within the wait, and a last message before a shutdown (the host's leaving, say) would never go out.
	{
		NetAppDetail::Lock lock(m_manager.NetworkLock());
		for (const auto& conn : m_connections)
			if (!conn->IsDead())
				conn->SetSendNow(true);
		SendPass(false);
	}
	m_manager.RequestSend();
	m_manager.Sleep(kFlushWaitMs);
}

bool App::ProcessData()
{
	// The connections are listed under the network lock and each takes its input out under it; the handlers run
	// after it is released, so a handler may send, close or wait for the network thread. While the walk lasts the
	// network thread's sweep leaves the list as it is, and a shutdown keeps what it removes until the walk ends.
	{
		NetAppDetail::Lock lock(m_manager.NetworkLock());
		ZUB_ASSERT_MSG(!m_dispatching, "a handler processed its own application's input");
		m_dispatching = true;
		m_walk.clear();
		for (const auto& conn : m_connections)
			m_walk.push_back(conn.get());
	}
	bool fine = ProcessWalk();
	// The datagrams of unknown senders that wait for a connection are read in the same frame, a connection each as
	// the ones just read free: a flood of them is read at this thread's pace rather than kMaxStrangers a frame, so
	// a real joiner among them waits a frame, not until the flood leaves room.
	for (int round = 0; round <= kStrangersWaiting / kMaxStrangers; ++round)
	{
		{
			NetAppDetail::Lock lock(m_manager.NetworkLock());
			m_walk.clear();
			if (m_waitingCount == 0)
				break;
			SweepConnections();
			OpenWaitingStrangers();
			if (m_walk.empty())
				break;
		}
		fine = ProcessWalk() && fine;
	}
	// The connections that went are removed here too: while frames follow each other without a pause (an unpaced
	// run) the network thread's sweep, which waits for no walk to be under way, seldom finds a moment, and the list
	// of dead and read connections grew with a flood, each datagram's look-up walking it.
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	m_dispatching = false;
	m_walk.clear();
	m_retired.clear();
	SweepConnections();
	return fine;
}

bool App::ProcessWalk()
{
	bool fine = true;
	for (Conn* conn : m_walk)
	{
		if (conn->IsDead() || conn->GetApp() != this)
		{
			fine = false;
			continue;
		}
		if (!conn->ProcessIncoming())
			fine = false;
	}
	return fine;
}

void App::UpdateMeters()
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	const uint32_t now = GetNow();
	for (const auto& conn : m_connections)
		if (!conn->IsDead())
			conn->UpdateRates(now);
}

void App::CheckTimeouts()
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	for (const auto& conn : m_connections)
	{
		if (!conn->IsActive() || conn->IsLocal() || !conn->TimedOut())
			continue;
		// What a refused peer said before it went (its goodbye, say) is taken first.
		if (conn->WasRefused() && conn->HasInput())
			continue;
		if (m_events != nullptr)
			m_events->OnDisconnect(*conn, IConnectionEvents::kTimedOut);
		conn->MakePending();
	}
	DropUnclaimed();
	ReportTurnedAway();
}

void App::ReportTurnedAway()
{
	const uint32_t total = m_turnedAway.load();
	const uint32_t turned = total - m_turnedAwayReportedCount;
	if (turned == 0 || m_kind != AppKind::Server)
		return;
	const uint32_t now = m_manager.GetClock().GetTimeMs();
	if (m_turnedAwayReportedOnce && now - m_turnedAwayReported < kTurnedAwayReportMs)
		return;
	const uint32_t seconds = (now - m_turnedAwayReported + 500) / 1000;
	const bool first = !m_turnedAwayReportedOnce;
	m_turnedAwayReportedOnce = true;
	m_turnedAwayReported = now;
	m_turnedAwayReportedCount = total;
	if (first)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: turned away %u join attempts (over the connection caps, or more than %u a second from one "
		          "address); the count follows every %u s while it grows",
		          turned, kStrangerPerSecond, kTurnedAwayReportMs / 1000);
	else
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: turned away %u join attempts in the last %u s", turned, seconds);
}

// A server's confirmed remote connection that its owner has not claimed by its deadline (a stranger that never asked
// to join, one whose join was refused, one whose player went) is dropped, so that it holds none of the places the
// caps allow.
void App::DropUnclaimed()
{
	if (m_kind != AppKind::Server || m_claimWindow == 0 || m_events == nullptr)
		return;
	const uint32_t now = GetNow();
	for (const auto& conn : m_connections)
	{
		if (conn->IsDead() || conn->IsLocal() || (conn->GetCreationFlags() & kConnUnconfirmed) || !conn->ClaimDue(now))
			continue;
		if (!m_events->ClaimsConnection(*conn))
			DropUnclaimedConnection(*conn);
	}
}

void App::DropUnclaimedConnection(Conn& conn)
{
	m_events->OnDisconnect(conn, IConnectionEvents::kUnclaimed);
	conn.MakePending();
	conn.MakeDead();
	CountRefused(Refusal::Connection);
}

bool App::TakesBroadcasts(const Conn& conn) const
{
	return m_kind != AppKind::Server || m_claimWindow == 0 || m_events == nullptr || conn.IsLocal() ||
	       m_events->ClaimsConnection(conn);
}

std::vector<std::u16string> App::MetricsLines() const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	std::vector<std::u16string> lines;
	int index = 0;
	for (const auto& conn : m_connections)
	{
		if (conn->IsLocal())
			continue;
		char text[128];
		const int length =
		    std::snprintf(text, sizeof text, "(%d) Lag: %u Resends: %d Bps: %u %u", index++, conn->GetLag(),
		                  conn->HighestResendCount(), conn->GetIncomingRate(), conn->GetOutgoingRate());
		lines.emplace_back(text, text + std::max(0, std::min<int>(length, sizeof text - 1)));
	}
	const uint32_t connections = GetRefusedCount(Refusal::Connection);
	const uint32_t streams = GetRefusedCount(Refusal::Stream);
	const uint32_t bytes = GetRefusedCount(Refusal::HeldBytes);
	if (connections != 0 || streams != 0 || bytes != 0)
	{
		char text[128];
		const int length = std::snprintf(text, sizeof text, "Refused: connections %u streams %u bytes %u", connections,
		                                 streams, bytes);
		lines.emplace_back(text, text + std::max(0, std::min<int>(length, sizeof text - 1)));
	}
	return lines;
}

void App::DumpMetrics()
{
	if (m_kind == AppKind::Plain)
		return;
	// The lines are taken under the network lock and the scripts run outside it, so the network thread does not
	// wait for them.
	for (const std::u16string& line : MetricsLines())
	{
		Script::CStruct params;
		params.AddLocalString(kMetricsText, line.c_str());
		Script::RunScript(kMetricsScript, &params);
	}
	if (m_kind != AppKind::Server)
		return;
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	const uint32_t now = m_manager.GetClock().GetTimeMs();
	if (m_statsCleared && now - m_lastStatsClear < 1000)
		return;
	m_statsCleared = true;
	m_lastStatsClear = now;
	for (const auto& conn : m_connections)
		conn->ClearStats();
}

void App::RunTasks()
{
	RunProcessTask();
	UpdateMeters();
	if (m_kind != AppKind::Plain)
		CheckTimeouts();
}

void App::UpdateTime() { m_now.store(m_manager.GetClock().GetTimeMs()); }

void App::DeliverForeign(const uint8_t* data, int length, const Host::SNetAddress& from)
{
	CountDropped();
	if (m_foreign)
		m_foreign(data, length, from);
}

void App::ReceivePass(Host::IDatagramSocket& socket)
{
	uint8_t datagram[kDatagramSize];
	// A bounded number a pass: a flood that comes faster than it is read would otherwise keep the pass here under the
	// network lock, sending nothing (acknowledgements, clock replies, the launch) and holding up the main thread.
	for (int taken = 0; taken < kMaxDatagramsPerReceive; ++taken)
	{
		Host::SNetAddress from;
		const int got = socket.Receive(datagram, kDatagramSize, from);
		if (got == Host::kNothingWaiting)
			return;
		// The peer's host refused a datagram: the connection is reported lost by the next time-out check, on the
		// thread that runs the application's tasks.
		if (got == Host::kPeerRefused)
		{
			if (Conn* conn = FindConnection(from))
				conn->MarkRefused();
			continue;
		}
		if (got < 0)
		{
			socket.Reopen();
			return;
		}
		if (got == 0)
			return;
		if (Conn* conn = FindConnection(from))
		{
			if (conn->GetState() & kConnPending)
			{
				CountDropped();
				continue;
			}
			if (!conn->ReceiveRaw(datagram, got))
				DeliverForeign(datagram, got, from);
			continue;
		}
		// A peer answered at the caps is confirmed when it comes back with its connection's traffic; anything else
		// from it (its request again) has its answer already and costs no connection. Its host's knocks are not
		// spent on it: the answer was, and a flood of knocks from other hosts does not keep it out.
		uint8_t session[8];
		if (m_answered.Has(from, m_manager.GetClock().GetTimeMs(), &session))
		{
			if (!NetAppDetail::CarriesSequenced(*this, datagram, got))
				continue;
			Conn* answered = ConfirmAnswered(from, session);
			if (answered == nullptr)
				CountTurnedAway();
			else if (!answered->ReceiveRaw(datagram, got))
				CountDropped();
			continue;
		}
		// A host without a connection knocks a few times a second at most: a flood from it costs a table look-up,
		// not a connection.
		if (m_kind == AppKind::Server && !m_strangerRate.Allow(from, m_manager.GetClock().GetTimeMs()))
		{
			CountTurnedAway();
			continue;
		}
		// A peer refused at the caps has its answer; its repeats are not read again for a while.
		if (m_refusedAtCaps.Has(from, m_manager.GetClock().GetTimeMs()))
			continue;
		TakeStranger(datagram, got, from);
	}
}

void App::TakeStranger(const uint8_t* datagram, int length, const Host::SNetAddress& from)
{
	// The count is never below the open strangers, so no walk is needed to find room; the datagrams that came before
	// and wait keep their turn.
	if (m_strangers < kMaxStrangers && m_waitingCount == 0)
	{
		OpenStranger(datagram, length, from);
		return;
	}
	if (m_waitingCount < static_cast<size_t>(kStrangersWaiting))
	{
		if (m_waiting.empty())
			m_waiting.resize(kStrangersWaiting);
		SWaitingStranger& entry = m_waiting[(m_waitingFirst + m_waitingCount) % m_waiting.size()];
		entry.from = from;
		entry.bytes.assign(datagram, datagram + length);
		++m_waitingCount;
		return;
	}
	CountRefused(Refusal::Connection);
	if (m_kind == AppKind::Server)
		CountTurnedAway();
	DeliverForeign(datagram, length, from);
}

Conn* App::OpenStranger(const uint8_t* datagram, int length, const Host::SNetAddress& from)
{
	Conn* conn = GetConnection(from, kConnRemote | kConnUnconfirmed, false);
	if (conn == nullptr)
	{
		DeliverForeign(datagram, length, from);
		return nullptr;
	}
	if (conn->ReceiveRaw(datagram, length))
	{
		++m_strangers;
		conn->MakePending();
		return conn;
	}
	DeliverForeign(datagram, length, from);
	m_connections.remove_if([conn](const auto& entry) { return entry.get() == conn; });
	return nullptr;
}

void App::OpenWaitingStrangers()
{
	while (m_waitingCount != 0 && m_strangers < kMaxStrangers)
	{
		SWaitingStranger& entry = m_waiting[m_waitingFirst];
		m_waitingFirst = (m_waitingFirst + 1) % m_waiting.size();
		--m_waitingCount;
		const int length = static_cast<int>(entry.bytes.size());
		// Its sender may have a connection by now (an earlier datagram of its was read and confirmed): the datagram
		// goes to it as it would have on arrival.
		if (Conn* conn = FindConnection(entry.from))
		{
			if (conn->GetState() & kConnPending)
				CountDropped();
			else if (!conn->ReceiveRaw(entry.bytes.data(), length))
				DeliverForeign(entry.bytes.data(), length, entry.from);
			continue;
		}
		if (Conn* conn = OpenStranger(entry.bytes.data(), length, entry.from))
			m_walk.push_back(conn);
	}
}

int App::CountConfirmed(const Host::SNetAddress& host, int* fromHost) const
{
	int confirmed = 0;
	*fromHost = 0;
	for (const auto& conn : m_connections)
	{
		if (conn->IsDead() || (conn->GetCreationFlags() & kConnUnconfirmed))
			continue;
		++confirmed;
		if (conn->GetAddress().WithPort(0) == host)
			++*fromHost;
	}
	return confirmed;
}

void App::SetUpConfirmed(Conn& conn, const uint8_t (&session)[8])
{
	conn.SetSessionAddress(session);
	if (m_claimWindow != 0)
		conn.ExtendClaim(GetNow() + m_claimWindow);
	conn.SetBand(0);
	conn.SetSendInterval(1000 / static_cast<uint32_t>(std::max(1, m_frameRate)) * 2);
}

Conn* App::ConfirmAnswered(const Host::SNetAddress& from, const uint8_t (&session)[8])
{
	int fromHost = 0;
	const int confirmed = CountConfirmed(from.WithPort(0), &fromHost);
	if (confirmed >= m_connectionLimit || fromHost >= m_connectionsPerHost)
		return nullptr;
	Conn* conn = GetConnection(from, kConnRemote, false);
	if (conn != nullptr)
		SetUpConfirmed(*conn, session);
	return conn;
}

bool App::AnswerAtCaps(Conn& conn, std::span<const uint8_t> request)
{
	uint8_t session[8] = {};
	if (request.size() >= 24)
		std::copy_n(request.begin() + 16, 8, session);
	{
		NetAppDetail::Lock lock(m_manager.NetworkLock());
		if (!m_answered.Add(conn.GetAddress(), session, m_manager.GetClock().GetTimeMs()))
			return false;
	}
	SendUnconnected(conn.GetAddress(), kMsgConnectAccepted, nullptr, 0);
	if (m_serverInfo)
	{
		uint8_t info[kServerInfoSize] = {};
		m_serverInfo(conn, info);
		SendUnconnected(conn.GetAddress(), kMsgServerInfo, info, kServerInfoSize);
	}
	return true;
}

void App::RefuseAtCaps(const Host::SNetAddress& peer, uint8_t identifier, const void* data, uint16_t length)
{
	CountTurnedAway();
	const uint8_t none[8] = {};
	{
		NetAppDetail::Lock lock(m_manager.NetworkLock());
		if (!m_refusedAtCaps.Add(peer, none, m_manager.GetClock().GetTimeMs()))
			return;
	}
	SendUnconnected(peer, identifier, data, length);
}

bool App::IsAnswered(const Host::SNetAddress& peer) const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	return m_answered.Has(peer, m_manager.GetClock().GetTimeMs());
}

bool App::TakeAnswered(const Host::SNetAddress& peer)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	const bool listed = m_answered.Has(peer, m_manager.GetClock().GetTimeMs());
	m_answered.Remove(peer);
	return listed;
}

bool App::RoomToConfirm(const Host::SNetAddress& from)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	int fromHost = 0;
	const int confirmed = CountConfirmed(from.WithPort(0), &fromHost);
	if (confirmed < m_connectionLimit - m_keptForAnswered && fromHost < m_connectionsPerHost)
		return true;
	CountRefused(Refusal::Connection);
	return false;
}

bool App::MakeRoomToConfirm(const Host::SNetAddress& from)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	const Host::SNetAddress host = from.WithPort(0);
	int fromHost = 0;
	const int confirmed = CountConfirmed(host, &fromHost);
	const int open = m_connectionLimit - m_keptForAnswered;
	if (confirmed < open && fromHost < m_connectionsPerHost)
		return true;
	Conn* victim = nullptr;
	// Once answered peers hold the kept places, one drop would not bring the count under the request's limit.
	if (m_kind == AppKind::Server && m_claimWindow != 0 && m_events != nullptr && confirmed <= open)
	{
		// Only a place of the sender's own host helps a host at its most.
		const bool ownHostOnly = fromHost >= m_connectionsPerHost;
		int victimHostHolds = 0;
		for (const auto& conn : m_connections)
		{
			if (conn->IsDead() || conn->IsLocal() || (conn->GetCreationFlags() & kConnUnconfirmed))
				continue;
			const Host::SNetAddress itsHost = conn->GetAddress().WithPort(0);
			if ((ownHostOnly && itsHost != host) || m_events->ClaimsConnection(*conn) || m_events->KeepsPlace(*conn))
				continue;
			int holds = 0;
			CountConfirmed(itsHost, &holds);
			const bool better = victim == nullptr || holds > victimHostHolds ||
			                    (holds == victimHostHolds &&
			                     static_cast<int32_t>(conn->GetClaimDeadline() - victim->GetClaimDeadline()) < 0);
			if (better)
			{
				victim = conn.get();
				victimHostHolds = holds;
			}
		}
	}
	if (victim == nullptr)
	{
		CountRefused(Refusal::Connection);
		return false;
	}
	DropUnclaimedConnection(*victim);
	return true;
}

void App::SendPass(bool pumpStreams)
{
	if (pumpStreams)
		for (const auto& conn : m_connections)
			if (!conn->IsDead())
				conn->PumpStreams();
	for (const auto& conn : m_connections)
		if (!conn->IsDead())
			conn->SendPackets();
}

void App::Sweep()
{
	if (!m_dispatching)
		SweepConnections();
}

void App::SweepConnections()
{
	int strangers = 0;
	for (auto it = m_connections.begin(); it != m_connections.end();)
	{
		Conn& conn = **it;
		if (conn.IsDead())
		{
			it = m_connections.erase(it);
			continue;
		}
		if ((conn.GetState() & kConnClosing) && !conn.SomethingToSend())
			conn.MakePending();
		if ((conn.GetState() & kConnPending) && !conn.HasInput() && !conn.SomethingToSend())
		{
			it = m_connections.erase(it);
			continue;
		}
		if (conn.GetCreationFlags() & kConnUnconfirmed)
			++strangers;
		++it;
	}
	m_strangers = strangers;
}

bool App::SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length)
{
	return m_manager.SendDatagram(*this, to, data, length);
}

void App::Shutdown()
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	RemoveAllHandlers();
	for (const auto& conn : m_connections)
	{
		conn->MakePending();
		conn->MakeDead();
		conn->DetachApp();
	}
	m_waitingCount = 0;
	m_strangers = 0;
	// A shutdown from a handler: the connection being processed is still read until the walk ends.
	if (m_dispatching)
		std::move(m_connections.begin(), m_connections.end(), std::back_inserter(m_retired));
	m_connections.clear();
}

void App::Ban(const Conn& conn)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	if (!IsBanned(conn))
		m_banned.push_back(conn.GetAddress().WithPort(0));
}

bool App::IsBanned(const Conn& conn) const { return IsBanned(conn.GetAddress()); }

bool App::IsBanned(const Host::SNetAddress& address) const
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	const Host::SNetAddress host = address.WithPort(0);
	return std::find(m_banned.begin(), m_banned.end(), host) != m_banned.end();
}

void App::SetAcceptConnections(bool accept)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	m_flags = accept ? (m_flags | kAppAcceptConnections) : (m_flags & ~kAppAcceptConnections);
}

void App::SetForeignCallback(ForeignCallback callback)
{
	NetAppDetail::Lock lock(m_manager.NetworkLock());
	m_foreign = std::move(callback);
}

uint8_t App::SetMsgFlags(uint8_t identifier, uint8_t flags)
{
	m_msgFlags[identifier].store(flags);
	return identifier;
}

uint32_t App::OutgoingRate() const
{
	uint32_t total = 0;
	for (const auto& conn : m_connections)
		if (conn->IsRemote() && !(conn->GetCreationFlags() & kConnUnconfirmed))
			total += conn->GetOutgoingRate();
	return total;
}

uint32_t App::ShareOfBudget() const
{
	const auto count = std::count_if(m_connections.begin(), m_connections.end(),
	                                 [](const auto& conn)
	                                 { return conn->IsRemote() && !(conn->GetCreationFlags() & kConnUnconfirmed); });
	return m_budget / static_cast<uint32_t>(count == 0 ? 1 : count);
}

bool App::OverBudget() const { return OutgoingRate() >= m_budget; }

Host::SNetAddress App::GetLocalAddress() const { return m_localAddress; }

} // namespace Net
