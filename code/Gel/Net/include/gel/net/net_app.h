// A network application: one endpoint of the transport. It may own a datagram socket bound to a local address, keeps
// its connections (at most 255, each with a handle 1 to 255), and a table of message handlers by identifier, through
// which every received message is dispatched on the main thread.
//
// Net::Server and Net::Client add a per-frame time-out check; the server also answers connection requests. The
// applications are made and destroyed by the network manager (Net::Manager::CreateApp, DestroyLater).
//
// Thread use: the network thread receives into and sends from the connections under the network lock; everything
// else (sending, handlers, the tasks) is the main thread's. The main thread's calls take the same lock, except that
// handlers run without it: the per-frame processing takes each connection's input out under the lock and dispatches
// it after releasing it, so a handler may send, close a connection or wait for the network thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/task.h"
#include "gel/net/net_admission.h"
#include "gel/net/net_conn.h"
#include "gel/net/net_msg.h"
#include "host/net_sockets.h"

namespace Net
{

class App;
class Manager;

// Record flags of a dispatched message.
enum RecordFlags : uint32_t
{
	kRecordUnconfirmed = 0x01,
	kRecordLate = 0x02,
	kRecordBadChecksum = 0x04,
};

inline constexpr int kMaxAcks = 128;

// One message being dispatched.
struct MsgRecord
{
	const uint8_t* payload = nullptr;
	uint8_t identifier = 0;
	// The payload length; a handler of an identifier without length field sets the bytes it consumed.
	int length = 0;
	// The bytes that follow the header in the input: a handler of an identifier without length field reads no more.
	int available = 0;
	App* app = nullptr;
	Conn* conn = nullptr;
	uint32_t flags = 0;
	void* data = nullptr;
	uint16_t acks[kMaxAcks] = {};
	int ackCount = 0;
	// The entry of `acks` that holds the number of the datagram being read (-1: none), so that a handler can
	// withhold its acknowledgement and have the peer send its messages again.
	int datagramAck = -1;
	bool ackNow = false;

	void WithholdDatagramAck();
	// A reader over the payload's `length` bytes: every handler reads its payload through one (a handler of an
	// identifier without length field, through AvailableReader).
	Core::CByteReader Reader() const { return ReaderOf(length); }
	Core::CByteReader AvailableReader() const { return ReaderOf(available); }

private:
	Core::CByteReader ReaderOf(int count) const
	{
		return Core::CByteReader(
		    std::span<const uint8_t>(payload, payload != nullptr && count > 0 ? static_cast<size_t>(count) : 0));
	}
};

using MsgHandlerFn = int (*)(MsgRecord& record);

struct MsgHandler
{
	MsgHandlerFn callback = nullptr;
	uint32_t mask = 0;
	void* data = nullptr;
	int priority = 128;
};

// Application flags.
enum AppFlags : uint32_t
{
	kAppLagProbes = 0x04,
	kAppNoSocket = 0x08,
	kAppAcceptConnections = 0x10,
	kAppAlternativeHandlers = 0x40,
};

enum class AppKind : uint8_t
{
	Plain,
	Server,
	Client,
};

struct SAppParams
{
	AppKind kind = AppKind::Plain;
	std::string name;
	int connectionLimit = 1;
	// The most confirmed connections of one host (any port) a server takes.
	int connectionsPerHost = 4;
	// The socket's local address and port (port 0: one the system chooses; kNoSocketPort: no socket).
	Host::SNetAddress local;
	uint32_t flags = 0;
	// The frame rate a server's confirmed connections take their send interval from (two frame periods).
	int frameRate = 60;
	// A server's time for its owner to claim a connection it confirmed (IConnectionEvents::ClaimsConnection): one
	// still unclaimed this many ms after it was confirmed, or after the deadline the owner set (Conn::ExtendClaim), is
	// dropped. 0: every confirmed connection stays.
	uint32_t claimWindowMs = 0;
	// Places of the connection limit that a connection request does not take: they are kept for peers a server
	// answered at its caps without a connection (App::AnswerAtCaps) that come back with the connection's own traffic.
	int placesKeptForAnswered = 0;
};

// The session layer's voice channel, told what a message 107 of the voice subsystem carries: with its byte 8 set,
// the time word; otherwise the connection it came from and its byte 9. Without one (the session manager has no voice
// channel on this platform) message 107 changes nothing.
class IVoiceChannel
{
public:
	virtual ~IVoiceChannel() = default;
	virtual void OnVoiceTime(uint32_t time) = 0;
	virtual void OnVoicePeer(Conn& conn, uint8_t value) = 0;
};

// Told when a connection times out (reason kTimedOut) or is dropped unclaimed (kUnclaimed), before it goes. The
// game-network manager answers it.
class IConnectionEvents
{
public:
	static constexpr int kTimedOut = 1;
	static constexpr int kUnclaimed = 2;

	virtual ~IConnectionEvents() = default;
	virtual void OnDisconnect(Conn& conn, int reason) = 0;
	// Whether a server's confirmed connection is the owner's (it carries a participant, or one on its way). On a
	// server with a claim window (SAppParams::claimWindowMs) one that is not is dropped once its claim deadline has
	// passed, or earlier when a connection request needs its place (App::MakeRoomToConfirm), and it gets none of the
	// messages sent to every connection. By default every connection is claimed.
	virtual bool ClaimsConnection(const Conn& /*conn*/) { return true; }
	// Whether a confirmed connection the owner does not claim keeps its place against a connection request at the caps
	// for now (a joiner answered and not yet asked to join, within its deadline). It still hears no broadcasts.
	virtual bool KeepsPlace(const Conn& /*conn*/) { return false; }
};

// What the transport refuses to hold for its peers, each counted by the application.
enum class Refusal : uint8_t
{
	// A datagram from an unknown sender while kMaxStrangers are being read and kStrangersWaiting wait for them, a
	// connection request while the
	// confirmed connections of the application or of the sender's host are at their limit, or a confirmed connection
	// that its owner did not claim in time (or that gave its place to a request, MakeRoomToConfirm).
	Connection,
	// A stream start while the connection has its most streams open.
	Stream,
	// A sequenced message or stream piece that would pass the bytes a connection holds (Conn::kMaxHeldBytes).
	HeldBytes,
	Count,
};

class App
{
public:
	static constexpr uint16_t kNoSocketPort = 1000;
	static constexpr uint32_t kDefaultBudget = 400000;
	static constexpr int kServerInfoSize = 120;
	// The most connections that unknown senders' datagrams open at once (each lives until its datagram is read), and
	// the most such datagrams that wait for one of them to free (each of at most kDatagramSize bytes). The per-frame
	// processing reads the waiting ones as the connections free, so a frame reads up to both.
	static constexpr int kMaxStrangers = 64;
	static constexpr int kStrangersWaiting = 192;
	// What a server takes from hosts it holds no connection with: datagrams per host (a burst, then a rate), the hosts
	// it keeps a count for, the peers it answers at its caps without a connection and for how long, and how often it
	// says how many join attempts it turned away.
	static constexpr uint32_t kStrangerBurst = 8;
	static constexpr uint32_t kStrangerPerSecond = 4;
	static constexpr size_t kStrangerHosts = 4096;
	static constexpr size_t kMaxAnswered = 4096;
	static constexpr uint32_t kAnsweredLifetimeMs = 3000;
	// How long a peer answered at the caps keeps its listing against newcomers at a full list.
	static constexpr uint32_t kAnsweredHeldMs = 1000;
	static constexpr uint32_t kTurnedAwayReportMs = 10000;
	// The most datagrams one receive pass reads; the rest wait for the next pass.
	static constexpr int kMaxDatagramsPerReceive = 512;
	// The voice subsystem's word in message 107, and the message's size.
	static constexpr uint32_t kVoiceSubsystem = 0x1804a7c4;
	static constexpr int kSessionChannelSize = 12;
	// The global script the metrics run with each line, and the name of the line in its parameters.
	static constexpr uint32_t kMetricsScript = 0xc244b02b;
	static constexpr uint32_t kMetricsText = 0xc4745838;

	// Takes the manager's network lock while it builds; the socket is opened by the manager.
	App(Manager& manager, const SAppParams& params);
	virtual ~App();
	App(const App&) = delete;
	App& operator=(const App&) = delete;

	// Handlers (main thread). Higher priorities run first; among equals the newest. Identifier 255 cannot be
	// registered (null).
	MsgHandler* AddHandler(int identifier, MsgHandlerFn callback, uint32_t mask, void* data, int priority);
	MsgHandler* ReplaceHandler(int identifier, MsgHandlerFn callback, uint32_t mask, void* data, int priority);
	void RemoveAllHandlers();
	int Dispatch(MsgRecord& record);

	// Connections (main thread; the lock is taken inside).
	Conn* GetConnection(const Host::SNetAddress& address, uint32_t creationFlags, bool passive);
	Conn* FindConnection(const Host::SNetAddress& address) const;
	Conn* FindConnectionByHandle(int handle) const;
	Conn* FindConnectionBySession(const uint8_t (&record)[8]) const;
	int CountConnections() const;
	// To the connection of handle `target`; to every connection (kTargetAll); or to every connected one but the
	// connection of handle `target & 0x7f` (bit 0x80 set). The last two pass over the connections that take no
	// broadcasts, as does SendStream to kTargetAll.
	void Send(uint8_t target, const MsgDesc& desc);
	void SendToFirst(const MsgDesc& desc);
	bool SendStream(uint8_t target, uint8_t inner, uint32_t total, const void* data, const char* name, uint8_t channel,
	                bool allNow, bool dataStaysValid);
	bool SendStreamToFirst(uint8_t inner, uint32_t total, const void* data, const char* name, uint8_t channel,
	                       bool allNow, bool dataStaysValid);
	// Pairs a connection of this application with one of another application of the same manager, so that local
	// connections take each other's output as input (see Conn::Pair).
	static bool PairConnections(Conn& first, Conn& second) { return Conn::Pair(first, second); }
	// The ban list: a banned connection's host (any port) stays on it for the application's life.
	void Ban(const Conn& conn);
	bool IsBanned(const Conn& conn) const;
	bool IsBanned(const Host::SNetAddress& address) const;
	// Whether a connection request from `from` may be confirmed: fewer confirmed connections than the limit, and
	// than connectionsPerHost from its host (any port); else the refusal is counted.
	bool RoomToConfirm(const Host::SNetAddress& from);
	// The same, but at the caps a server with a claim window makes room: a confirmed remote connection its owner does
	// not claim gives its place to the request (one of `from`'s own host when that host holds its most; of those, one
	// of the host that holds the most connections, and then the one whose claim deadline comes first: the one that
	// has waited longest without being claimed). It is dropped as if its deadline had passed (the owner told,
	// reason kUnclaimed, and counted). Without such a connection the request is refused and counted.
	bool MakeRoomToConfirm(const Host::SNetAddress& from);
	// A server's newly confirmed remote connection: its session address record, its claim deadline (the claim window
	// from now), band 0 and a send interval of two frame periods. Under the network lock.
	void SetUpConfirmed(Conn& conn, const uint8_t (&session)[8]);
	// A server at its caps answers a connection request it would take without a connection: the sender (address and
	// port) is listed as answered for kAnsweredLifetimeMs, told "accepted" (4) and sent the reply (80) outside any
	// connection. When its next datagram carries sequenced traffic in that time, it is confirmed in a free place or one
	// kept for it (SAppParams::placesKeptForAnswered). At most kMaxAnswered are listed; at a full list the one listed
	// longest ago gives its entry once it has had kAnsweredHeldMs. False (nothing sent) when it is listed already or
	// the list is full of peers answered within that time. `request` is the request's payload (its session address
	// record at bytes 16 to 23).
	bool AnswerAtCaps(Conn& conn, std::span<const uint8_t> request);
	// Whether `peer` was answered at the caps and its time has not run out; TakeAnswered also unlists it.
	bool IsAnswered(const Host::SNetAddress& peer) const;
	// A server at its caps refuses a connection request outside any connection: `message` goes to the sender once,
	// and its datagrams are dropped unread for kAnsweredLifetimeMs (its repeats have their answer), at most
	// kMaxAnswered senders at a time. Counted as turned away.
	void RefuseAtCaps(const Host::SNetAddress& peer, uint8_t identifier, const void* data, uint16_t length);
	bool TakeAnswered(const Host::SNetAddress& peer);
	// A join attempt the server turned away (over the caps, or over its host's rate); the count is said in the log at
	// most once every kTurnedAwayReportMs while it grows.
	void CountTurnedAway() { m_turnedAway.fetch_add(1); }
	uint32_t GetTurnedAwayCount() const { return m_turnedAway.load(); }
	// Sends a single message to an address outside any connection.
	bool SendUnconnected(const Host::SNetAddress& to, uint8_t identifier, const void* data, uint16_t length);
	// Marks every live connection to send at the next pass and asks the network thread for one.
	void SendNow(bool keepTime);
	// Sends what every live connection holds at once on the calling thread, asks the network thread for a send too,
	// then waits 50 ms so that it goes out before the caller goes on (a last message before a shutdown).
	void Flush();
	static constexpr uint32_t kFlushWaitMs = 50;

	// The per-frame work (main thread): process the input of every connection, update the meters, and (server and
	// client) check for time-outs (and, on a server with a claim window, drop the connections left unclaimed). Added to
	// the services' task stack when there is one; RunTasks runs all three.
	bool ProcessData();
	void UpdateMeters();
	void CheckTimeouts();
	void RunTasks();
	// The metrics line of each connection that is not local, in list order: "(index) Lag: ms Resends: n Bps: in
	// out" (lag, the highest resend count of its reliable messages, incoming and outgoing bytes per second); then,
	// once anything was refused, "Refused: connections n streams n bytes n" (the refusal counts).
	std::vector<std::u16string> MetricsLines() const;
	// Server and client: runs the global metrics script once per line, the line as its local string; the server
	// also clears each connection's per-identifier statistics once a second. A plain application reports nothing.
	void DumpMetrics();

	// Network thread (under the network lock).
	void UpdateTime();
	void ReceivePass(Host::IDatagramSocket& socket);
	void SendPass(bool pumpStreams);
	void Sweep();
	bool SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length);

	void Shutdown();

	void SetAcceptConnections(bool accept);
	bool AcceptsConnections() const { return (m_flags & kAppAcceptConnections) != 0; }
	uint32_t GetFlags() const { return m_flags; }
	using ForeignCallback = std::function<void(const uint8_t* data, int length, const Host::SNetAddress& from)>;
	void SetForeignCallback(ForeignCallback callback);
	uint8_t SetMsgFlags(uint8_t identifier, uint8_t flags);
	uint8_t GetMsgFlags(uint8_t identifier) const { return m_msgFlags[identifier].load(std::memory_order_relaxed); }
	void SetConnectionEvents(IConnectionEvents* events) { m_events = events; }
	// What a server's reply to a connection request carries (120 bytes, filled by the game's manager); without one
	// no reply is sent.
	using ServerInfoSource = std::function<void(Conn& conn, uint8_t (&info)[kServerInfoSize])>;
	void SetServerInfoSource(ServerInfoSource source) { m_serverInfo = std::move(source); }

	uint32_t OutgoingRate() const;
	uint32_t ShareOfBudget() const;
	bool OverBudget() const;
	uint32_t GetBudget() const { return m_budget; }

	uint32_t GetNow() const { return m_now.load(std::memory_order_relaxed); }
	Manager& GetManager() const { return m_manager; }
	const std::string& GetName() const { return m_name; }
	AppKind GetKind() const { return m_kind; }
	int GetFrameRate() const { return m_frameRate; }
	bool IsDeleting() const { return m_delete.load(); }
	void MarkDeleting() { m_delete.store(true); }
	// Datagrams and messages refused as malformed.
	uint32_t GetDroppedCount() const { return m_dropped.load(); }
	void CountDropped() { m_dropped.fetch_add(1); }
	uint32_t GetRefusedCount(Refusal kind) const { return m_refused[static_cast<size_t>(kind)].load(); }
	void CountRefused(Refusal kind) { m_refused[static_cast<size_t>(kind)].fetch_add(1); }
	// The local address of the application's socket (family None without one).
	Host::SNetAddress GetLocalAddress() const;
	void SetLocalAddress(const Host::SNetAddress& address) { m_localAddress = address; }
	const ServerInfoSource& GetServerInfoSource() const { return m_serverInfo; }
	IConnectionEvents* GetConnectionEvents() const { return m_events; }
	ForeignCallback GetForeignCallback() const { return m_foreign; }
	void RemoveTasks();
	uint32_t GetClaimWindow() const { return m_claimWindow; }

private:
	void DropUnclaimed();
	// Drops a confirmed connection its owner does not claim: the owner is told (kUnclaimed) and the drop counted.
	void DropUnclaimedConnection(Conn& conn);
	// Whether a message sent to every connection (or to all but one) goes to `conn`: on a server with a claim window
	// only the local connections and those its owner claims take them (a stranger that has not joined hears nothing
	// of the match). Under the network lock.
	bool TakesBroadcasts(const Conn& conn) const;
	void RunProcessTask();
	void InstallSystemHandlers();
	int FirstFreeHandle() const;
	// A datagram from an unknown sender: it opens a connection while it is read when fewer than kMaxStrangers are
	// open, else it waits for one (at most kStrangersWaiting), else it goes to the foreign-datagram callback and the
	// refusal is counted. Under the network lock.
	void TakeStranger(const uint8_t* datagram, int length, const Host::SNetAddress& from);
	// Opens a connection for an unknown sender's datagram and gives it the datagram (null: none opened, or the
	// datagram was not the transport's and went to the foreign-datagram callback). Under the network lock.
	Conn* OpenStranger(const uint8_t* datagram, int length, const Host::SNetAddress& from);
	// Removes the dead connections and the pending ones that have nothing left to read or send, and counts the
	// strangers left. Under the network lock, outside a walk (Sweep, the network thread's, skips it during one).
	void SweepConnections();
	// Opens connections for the waiting datagrams while there is room, and lists them in m_walk. Under the network
	// lock, outside a walk.
	void OpenWaitingStrangers();
	bool ProcessWalk();
	// The live confirmed connections, and in `fromHost` those of `host` (its port 0). Under the network lock.
	int CountConfirmed(const Host::SNetAddress& host, int* fromHost) const;
	// A datagram from an answered peer that carries sequenced traffic: the peer is confirmed when there is room (a free
	// place, a kept one included, and its host under its most). Under the network lock.
	Conn* ConfirmAnswered(const Host::SNetAddress& from, const uint8_t (&session)[8]);
	void ReportTurnedAway();
	void DeliverForeign(const uint8_t* data, int length, const Host::SNetAddress& from);

	std::atomic<bool> m_delete = false;
	std::atomic<uint32_t> m_now = 0;
	std::array<std::list<MsgHandler>, 255> m_handlers;
	Manager& m_manager;
	AppKind m_kind;
	std::unique_ptr<Tsk::Task<App>> m_processTask;
	std::unique_ptr<Tsk::Task<App>> m_meterTask;
	std::unique_ptr<Tsk::Task<App>> m_timeoutTask;
	int m_connectionLimit;
	int m_connectionsPerHost;
	int m_keptForAnswered;
	// Network thread and main thread, under the network lock.
	HostRateLimiter m_strangerRate{kStrangerHosts, kStrangerBurst, kStrangerPerSecond};
	AnsweredPeers m_answered{kMaxAnswered, kAnsweredLifetimeMs, kAnsweredHeldMs};
	AnsweredPeers m_refusedAtCaps{kMaxAnswered, kAnsweredLifetimeMs};
	std::atomic<uint32_t> m_turnedAway = 0;
	uint32_t m_turnedAwayReported = 0;
	uint32_t m_turnedAwayReportedCount = 0;
	bool m_turnedAwayReportedOnce = false;
	uint32_t m_claimWindow;
	uint32_t m_flags;
	std::string m_name;
	int m_frameRate;
	ForeignCallback m_foreign;
	IConnectionEvents* m_events = nullptr;
	ServerInfoSource m_serverInfo;
	std::list<std::unique_ptr<Conn>> m_connections;
	// The per-frame processing's walk over the connections (kept for its room), whether it is under way, and the
	// connections a shutdown removed during it (main thread; changed under the network lock).
	std::vector<Conn*> m_walk;
	bool m_dispatching = false;
	std::vector<std::unique_ptr<Conn>> m_retired;
	// The open connections of unknown senders, counted when they open and again at each sweep (never fewer than
	// there are), so that a datagram finds room without a walk; and the datagrams that wait for one, oldest first, in
	// a ring whose entries keep their buffers (network thread and main thread, under the network lock).
	int m_strangers = 0;
	struct SWaitingStranger
	{
		Host::SNetAddress from;
		std::vector<uint8_t> bytes;
	};
	std::vector<SWaitingStranger> m_waiting;
	size_t m_waitingFirst = 0;
	size_t m_waitingCount = 0;
	// Counts removals and replacements of handlers, so that a dispatch notices one made by a handler it called.
	uint32_t m_handlerGeneration = 0;
	std::array<std::atomic<uint8_t>, 256> m_msgFlags{};
	uint32_t m_budget;
	std::atomic<uint32_t> m_dropped = 0;
	std::array<std::atomic<uint32_t>, static_cast<size_t>(Refusal::Count)> m_refused{};
	Host::SNetAddress m_localAddress;
	std::vector<Host::SNetAddress> m_banned;
	uint32_t m_lastStatsClear = 0;
	bool m_statsCleared = false;
};

} // namespace Net
