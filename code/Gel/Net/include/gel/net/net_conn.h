// A connection: one peer of a network application, keyed by its address and port and, inside the application, by a
// one-byte handle.
//
// It keeps what the peer sent until the main thread processes it (the message loop, then the in-order delivery of
// sequenced messages), its three outgoing queues (plain: sent once; important: resent until a datagram that carried
// it is acknowledged; sequenced: the same, delivered at the receiver strictly in order per channel), its incoming
// and outgoing streams (messages larger than 256 bytes in pieces), byte-rate meters, a lag estimate and, for remote
// connections, the clock synchronisation; and it builds the datagrams the network thread sends.
//
// Thread use: the network thread receives, sends and sweeps under the network lock of the application's manager,
// which it holds for a whole pass; the main thread's entry points in Net::App and the queueing calls here take the
// same lock. The main thread's processing takes the connection's input out under the lock and dispatches it after
// releasing it, so handlers run without the lock: the receive side's own state (the input being read, the sequenced
// messages waiting in order, the incoming streams, the datagram numbers seen) is the main thread's alone, and the
// transport's handlers that touch what both threads use (the queues, the lag, the state) lock for it. The state word
// is atomic, so either thread may read it at any time. Received bytes are outside input:
// ReceiveRaw keeps the whole messages at the front of each datagram, up to the first one that does not frame (a
// header cut short, a length of 7200 or more, or a payload past the datagram's end), and every handler checks its
// payload before reading it; a datagram or message that fails a check is dropped and counted
// (Net::App::GetDroppedCount).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gel/net/net_clock_sync.h"
#include "gel/net/net_msg.h"
#include "host/net_sockets.h"

namespace Net
{

class App;

// A message held by one of a connection's queues.
struct MsgLink
{
	MsgLink(QueuedMsg message, uint32_t dueTime, uint32_t priorityValue)
	    : msg(std::move(message)), due(dueTime), priority(priorityValue)
	{
	}

	QueuedMsg msg;
	uint32_t due;
	uint32_t priority;
	// Important and sequenced links: whether, when and in which datagram it was last sent, and how often resent.
	bool sent = false;
	uint32_t lastSend = 0;
	uint32_t datagram = 0;
	uint8_t resends = 0;
	// Sequenced links.
	uint32_t sequence = 0;
	uint8_t channel = 0;
	uint8_t streamPiece = 0;
};

// A stream being sent or received.
struct StreamLink
{
	uint32_t total = 0;
	uint32_t identifier = 0;
	uint8_t inner = 0;
	std::string name;
	uint8_t channel = 0;
	uint32_t nextSequence = 0;
	uint32_t crc = 0;
	// The caller's data when it stays valid, else `owned`.
	const uint8_t* data = nullptr;
	std::vector<uint8_t> owned;
	uint32_t position = 0;
};

// Messages and bytes per message identifier, counted on the main thread (received) and the network thread (sent).
struct SMsgStats
{
	uint32_t count[256] = {};
	uint32_t bytes[256] = {};

	void Add(uint8_t identifier, uint32_t size)
	{
		++count[identifier];
		bytes[identifier] += size;
	}
};

// Connection state bits.
enum ConnState : uint32_t
{
	kConnConnected = 0x01,
	kConnSlowResend = 0x02,
	kConnPending = 0x04,
	kConnDead = 0x08,
	kConnClosing = 0x10,
};

// Creation flags.
enum ConnFlags : uint32_t
{
	kConnLocal = 0x01,
	kConnRemote = 0x02,
	kConnUnconfirmed = 0x04,
};

// Bytes of the last 1000 ms.
class RateMeter
{
public:
	void Add(uint32_t bytes, uint32_t now);
	uint32_t Rate(uint32_t now) const;

private:
	struct Entry
	{
		uint32_t bytes = 0;
		uint32_t time = 0;
	};
	Entry m_entries[256];
	unsigned m_next = 0;
	unsigned m_count = 0;
};

class Conn
{
public:
	static constexpr uint32_t kLimitBand0 = 400000;
	static constexpr uint32_t kLimitBand1 = 4200;
	static constexpr uint32_t kLimitBand2 = 800000;
	static constexpr uint32_t kTimeout = 20000;
	static constexpr uint32_t kPingInterval = 2000;
	static constexpr uint32_t kMaxLag = 2000;
	static constexpr uint32_t kStartLag = 1000;
	// The stream pieces a pump keeps in flight, and the most it adds in one pass.
	static constexpr int kStreamPiecesInFlight = 5;
	static constexpr int kStreamPiecesPerPump = 3;
	static constexpr uint32_t kStreamPieceSize = 256;
	// The largest stream a receiver accepts. Its buffer grows with the pieces that arrive, never from the header's
	// announced total alone.
	static constexpr uint32_t kMaxStreamLength = 1u << 20;
	// The most incoming streams a connection keeps open at once; a further start is refused.
	static constexpr size_t kMaxIncomingStreams = 4;
	// The most bytes a connection holds for its peer: sequenced messages waiting for an earlier one and the pieces
	// of open incoming streams. Room for one stream of the largest size and as much again of messages in waiting.
	static constexpr uint32_t kMaxHeldBytes = 2 * kMaxStreamLength;
	// What a sequenced message waiting in order costs beyond its payload (its map entry), so that empty messages
	// cannot fill the memory unseen.
	static constexpr uint32_t kHeldEntryCost = 64;
	// The step by which a stream's buffer grows (at most to its announced total).
	static constexpr uint32_t kStreamGrowth = 64u << 10;
	// How far ahead of the next expected sequence number a received sequenced message may be.
	static constexpr uint32_t kSequenceWindow = 8192;
	// The most datagrams one send pass builds for one connection.
	static constexpr int kMaxDatagramsPerPass = 64;

	Conn(App& app, uint32_t creationFlags, const Host::SNetAddress& address, int handle, uint32_t now);
	~Conn();
	Conn(const Conn&) = delete;
	Conn& operator=(const Conn&) = delete;

	// The calls that change or read what the network thread uses (the queues, the lag, the send settings, the
	// state) take the network lock themselves, so that handlers, which run without it, may call them.

	// Queues a message (see the queue kinds). False when refused: the state forbids the queue, the queue number is
	// unknown, or the payload (after compression) is too large for one datagram.
	bool Queue(const MsgDesc& desc);
	void RemoveQueued(int queue, uint8_t identifier);
	void RemoveAllQueued(int queue);
	void DropReliable();
	int HighestResendCount() const;
	int StreamPiecesInFlight() const;
	void MarkUnsent(uint32_t datagram);
	size_t QueuedCount(int queue) const;

	// Large messages in pieces; false when refused (nothing queued).
	bool SendStream(uint8_t inner, uint32_t total, const void* data, const char* name, uint8_t channel, bool allNow,
	                bool dataStaysValid);
	void PumpStreams();

	// Network thread: keeps the whole messages at the front of a received datagram for the main thread; false when
	// it is refused (shorter than 3 bytes, the input buffer would fill, or its first message does not frame).
	bool ReceiveRaw(const uint8_t* data, int length);
	// Main thread: takes the kept input out under the network lock, then, without it, processes it (message loop,
	// then in-order delivery); false when a handler stopped it. What a stopped loop left is processed first the
	// next time. Not reentrant: a handler must not process its own connection's input.
	bool ProcessIncoming();
	// Network thread: builds and sends the datagrams that are due. A connection that is not remote keeps what it
	// wrote in its outgoing buffer (at most one datagram's room), where a local partner takes it as its input.
	void SendPackets();

	// Pairs two connections of one process (each takes the other in its first free partner slot); a local
	// connection reads its partners' output as its input. False when either has no free slot, when they are one
	// connection or already partners, or when their applications belong to different managers (the pair shares the
	// network lock). A connection that goes leaves its partners' slots.
	static bool Pair(Conn& first, Conn& second);
	Conn* GetPartner(int slot) const { return slot >= 0 && slot < 2 ? m_partners[slot] : nullptr; }
	// The bytes written and not yet taken by a partner.
	int PendingOutput() const { return m_outCursor; }

	bool SomethingToSend() const;
	// No answer for kTimeout ms, or (for a connected remote peer) the peer's host refused a datagram: no socket
	// listens at its port any more, so the peer is gone without waiting out the time.
	bool TimedOut() const;
	void MarkRefused() { m_refused = true; }
	bool WasRefused() const { return m_refused; }
	// Input kept and not yet processed, or left by a stopped message loop.
	bool HasInput() const { return m_inputEnd != 0 || m_workEnd != 0; }
	uint32_t ResendTimeout() const;

	void SetBand(int band);
	void ExtendTimeout(uint32_t ms);
	uint32_t GetLag() const;
	void AddLagSample(uint32_t ms);
	void SetSendInterval(uint32_t ms)
	{
		const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
		m_sendInterval = ms;
	}
	void SetSendNow(bool now)
	{
		const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
		m_sendNow = now;
	}
	// The application time by which a server's owner must claim this connection (IConnectionEvents): set when the
	// connection is confirmed; the owner may move it later (a joiner asked to answer a prompt), never earlier.
	void ExtendClaim(uint32_t until);
	bool ClaimDue(uint32_t now) const;
	uint32_t GetClaimDeadline() const;
	void MakeConnected() { ChangeState(kConnPending, kConnConnected); }
	void MakePending() { ChangeState(kConnConnected, kConnPending); }
	void MakeDead() { ChangeState(kConnConnected, kConnDead); }
	void MakePassive();
	void SetClosing() { ChangeState(0, kConnClosing); }

	uint32_t GetState() const { return m_state.load(std::memory_order_relaxed); }
	bool IsDead() const { return (GetState() & kConnDead) != 0; }
	uint32_t GetCreationFlags() const { return m_creationFlags; }
	void SetCreationFlags(uint32_t flags);
	bool IsLocal() const { return (m_creationFlags & kConnLocal) != 0; }
	bool IsRemote() const { return (m_creationFlags & kConnRemote) != 0; }
	bool IsActive() const { return m_active; }
	int GetHandle() const { return m_handle; }
	const Host::SNetAddress& GetAddress() const { return m_address; }
	App* GetApp() const { return m_app; }
	void DetachApp() { m_app = nullptr; }
	void SetSessionAddress(const uint8_t (&record)[8]);
	const uint8_t* GetSessionAddress() const { return m_sessionAddress; }
	ClockSync* GetClockSync() const { return m_clockSync.get(); }
	void SetKeepAlive(bool keep)
	{
		const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
		m_keepAlive = keep;
	}
	void SetTimeoutEnabled(bool enabled)
	{
		const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
		m_timeoutEnabled = enabled;
	}

	uint32_t GetIncomingRate() const { return m_incomingRate; }
	uint32_t GetOutgoingRate() const { return m_outgoingRate; }
	void UpdateRates(uint32_t now);
	uint64_t GetBytesSent() const { return m_bytesSent; }
	uint32_t GetLateCount() const { return m_lateCount; }
	uint32_t GetDuplicateCount() const { return m_duplicateCount; }
	int32_t GetMissedCount() const { return m_missedCount; }
	uint32_t GetLastPingTime() const { return m_lastPing; }
	// The bytes held for the peer (see kMaxHeldBytes) and the incoming streams open.
	uint32_t GetHeldBytes() const { return m_heldBytes; }
	size_t GetIncomingStreamCount() const { return m_incomingStreams.size(); }
	const SMsgStats& GetIncomingStats() const { return m_incomingStats; }
	const SMsgStats& GetOutgoingStats() const { return m_outgoingStats; }
	void ClearStats();

	// Handlers of the transport's system messages that work on the connection (Net::App installs them).
	int HandleDatagramSequence(struct MsgRecord& record);
	int HandleAck(struct MsgRecord& record);
	int HandleSequenced(struct MsgRecord& record);
	int HandlePong(struct MsgRecord& record);
	int HandleStreamStart(struct MsgRecord& record);
	int HandleStreamPiece(struct MsgRecord& record);

private:
	// The receive side of a sequenced channel (main thread only): the next number to deliver and the messages that
	// came before it was their turn.
	struct Channel
	{
		uint32_t expected = 0;
		std::map<uint32_t, MsgLink> pending;
	};

	// Clears and sets state bits in one step.
	void ChangeState(uint32_t clear, uint32_t set)
	{
		uint32_t state = m_state.load(std::memory_order_relaxed);
		while (!m_state.compare_exchange_weak(state, (state & ~clear) | set, std::memory_order_relaxed))
		{
		}
	}
	// The network lock of the application's manager, taken (not taken when the connection has left its
	// application).
	std::unique_lock<std::recursive_mutex> LockNetwork() const;
	// Under the network lock: moves the kept input behind what a stopped loop left, when it fits; the bytes to
	// process.
	int TakeInput();
	int RunMessageLoop(int end);
	void TakePartnerOutput();
	void Unpair(const Conn& partner);
	bool DeliverSequenced();
	int DeliverStream(std::list<StreamLink>::iterator stream, uint32_t flags);
	// The number of leading bytes of a datagram that are whole messages.
	int FramedLength(const uint8_t* data, int length) const;
	void DropIncomingStream(std::list<StreamLink>::iterator stream);
	// Takes `bytes` into the held count; false (nothing taken) when they would pass kMaxHeldBytes.
	bool Hold(uint32_t bytes);
	void Release(uint32_t bytes);
	bool OverBudget() const;
	bool ReliableDue(const MsgLink& link, uint32_t now) const;
	bool AnyReliableDue(uint32_t now) const;
	int WriteQueues(int room, bool& incomplete);
	bool WriteLink(MsgLink& link, bool sequenced, int room, uint32_t now);
	void QueueDatagramNumber();
	void Ping(uint32_t now);
	uint32_t Now() const;
	uint32_t ClockNow() const;

	App* m_app;
	// Sequenced channels: the next number to send on each (either thread, under the lock), and the receive side.
	std::map<uint8_t, uint32_t> m_nextSend;
	std::map<uint8_t, Channel> m_channels;
	std::list<StreamLink> m_incomingStreams;
	std::list<StreamLink> m_outgoingStreams;
	uint32_t m_streamCounter = 0;
	uint32_t m_heldBytes = 0;

	uint32_t m_lag = kStartLag;
	uint32_t m_lagSamples[10] = {};
	int m_nextLagSample = 0;
	uint32_t m_lastPing = 0;
	bool m_pinged = false;
	uint32_t m_lastPong = 0;

	RateMeter m_incomingMeter;
	RateMeter m_outgoingMeter;
	uint32_t m_incomingRate = 0;
	uint32_t m_outgoingRate = 0;
	bool m_sendNow = false;

	int m_band = 0;
	uint32_t m_limit = kLimitBand0;
	uint16_t m_lastDatagram = 0;
	bool m_haveLastDatagram = false;
	uint32_t m_datagramCounter = 0;
	bool m_timeoutEnabled = true;
	int m_handle;
	Host::SNetAddress m_address;
	uint8_t m_sessionAddress[8] = {};
	std::atomic<uint32_t> m_state = kConnConnected;
	uint32_t m_creationFlags;
	uint32_t m_lastReceive;
	uint32_t m_lastSend = 0;
	bool m_everSent = false;
	uint32_t m_sendInterval = 0;
	bool m_active = true;
	uint64_t m_bytesSent = 0;
	uint32_t m_lateCount = 0;
	uint32_t m_duplicateCount = 0;
	int32_t m_missedCount = 0;
	bool m_keepAlive = false;
	bool m_refused = false;
	bool m_claimSet = false;
	uint32_t m_claimBy = 0;

	std::vector<uint8_t> m_out;
	int m_outCursor = 0;
	std::vector<uint8_t> m_input;
	int m_inputEnd = 0;
	// The input being processed on the main thread, taken out of m_input under the lock; m_workEnd (written under
	// the lock) counts what a stopped loop left in it.
	std::vector<uint8_t> m_work;
	int m_workEnd = 0;
	bool m_inLoop = false;

	std::list<MsgLink> m_queues[3];
	std::unique_ptr<ClockSync> m_clockSync;
	Conn* m_partners[2] = {};
	SMsgStats m_incomingStats;
	SMsgStats m_outgoingStats;
};

} // namespace Net
