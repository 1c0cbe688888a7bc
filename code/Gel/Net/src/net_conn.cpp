// Connections: queues, receiving, the message loop, in-order delivery and sending.
#include "gel/net/net_conn.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/assert.h"
#include "core/byte_reader.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/net/net_wire.h"

namespace Net
{
namespace NetConnDetail
{
namespace
{

// Whether `time` has come at `now`, with the clock wrapping at 32 bits.
bool Reached(uint32_t now, uint32_t time) { return static_cast<int32_t>(now - time) >= 0; }

// Bytes an IP and UDP header add to a datagram, for the meters.
constexpr uint32_t kHeaderBytes = 28;

// Reads the datagram number that a datagram-sequence or an ack record carries, which makes the record 2 bytes long;
// false, counted as dropped, where the record is too short for it.
bool ReadDatagramNumber(App& app, MsgRecord& record, uint16_t& number)
{
	// The reader covers the bytes available after the identifier, not a stated length, because
	// these two records have no length field.
	Core::CByteReader reader = record.AvailableReader();
	number = reader.ReadU16LE();
	if (reader.Failed())
	{
		app.CountDropped();
		return false;
	}
	// RunMessageLoop advances by record.length for an identifier without a length field, so this
	// value decides where the next message starts.
	record.length = 2;
	return true;
}

} // namespace
} // namespace NetConnDetail

// Keeps the latest 256 entries in a ring: m_next wraps to 0 after 255 and overwrites the oldest,
// while m_count stops at 256.
void RateMeter::Add(uint32_t bytes, uint32_t now)
{
	m_entries[m_next] = {bytes, now};
	m_next = (m_next + 1) % 256;
	m_count = std::min(m_count + 1, 256u);
}

// Sums the bytes of entries less than 1000 ms old, which gives bytes per second. The unsigned
// difference stays right when the clock wraps. Old entries are not removed, they just stop
// counting.
uint32_t RateMeter::Rate(uint32_t now) const
{
	uint32_t total = 0;
	for (unsigned i = 0; i < m_count; ++i)
		if (now - m_entries[i].time < 1000)
			total += m_entries[i].bytes;
	return total;
}

Conn::Conn(App& app, uint32_t creationFlags, const Host::SNetAddress& address, int handle, uint32_t now)
    : m_app(&app), m_handle(handle), m_address(address), m_creationFlags(creationFlags), m_lastReceive(now),
      m_out(kDatagramSize), m_input(kInputSize), m_work(kInputSize)
{
	(void)now;
	// TimedOut, ExtendTimeout and the receive paths compare m_lastReceive with the manager's
	// clock, so it starts from that clock and not from the time passed in.
	m_lastReceive = ClockNow();
	if (IsRemote())
		m_clockSync = std::make_unique<ClockSync>(app.GetKind() == AppKind::Server, app.GetManager().GetClock(),
		                                          app.GetManager().ClockOffset());
}

// Partners hold plain pointers to this connection; clearing them here keeps TakePartnerOutput from
// reading a destroyed one.
Conn::~Conn()
{
	for (Conn* partner : m_partners)
		if (partner != nullptr)
			partner->Unpair(*this);
}

// Links two connections of the same manager so that each can take the other's output. Both slots
// are found before either is written, so a failure (no free slot, already paired, the same
// connection twice) leaves both unchanged.
bool Conn::Pair(Conn& first, Conn& second)
{
	if (&first == &second || first.m_app == nullptr || second.m_app == nullptr ||
	    &first.m_app->GetManager() != &second.m_app->GetManager())
		return false;
	const auto freeSlot = [](Conn& conn, const Conn& other) -> Conn**
	{
		if (conn.m_partners[0] == &other || conn.m_partners[1] == &other)
			return nullptr;
		for (Conn*& slot : conn.m_partners)
			if (slot == nullptr)
				return &slot;
		return nullptr;
	};
	// One lock covers both sides, because both applications were just found to share a manager.
	std::lock_guard<std::recursive_mutex> lock(first.m_app->GetManager().NetworkLock());
	Conn** firstSlot = freeSlot(first, second);
	Conn** secondSlot = freeSlot(second, first);
	if (firstSlot == nullptr || secondSlot == nullptr)
		return false;
	*firstSlot = &second;
	*secondSlot = &first;
	return true;
}

// Clears the link on this side alone. The destructor calls it on each partner, whose own slots are
// about to vanish with the object.
void Conn::Unpair(const Conn& partner)
{
	for (Conn*& slot : m_partners)
		if (slot == &partner)
			slot = nullptr;
}

void Conn::ClearStats()
{
	m_incomingStats = {};
	m_outgoingStats = {};
}

// Returns a lock that owns nothing when the connection has no application. The mutex is recursive,
// so methods that lock may call each other, as HandleAck does with AddLagSample and Ping with
// Queue.
std::unique_lock<std::recursive_mutex> Conn::LockNetwork() const
{
	if (m_app == nullptr)
		return {};
	return std::unique_lock<std::recursive_mutex>(m_app->GetManager().NetworkLock());
}

// The application's own time, used for due times, resends, pings and meters; ClockNow reads the
// clock directly for the receive timeout. Both give 0 without an application.
uint32_t Conn::Now() const { return m_app != nullptr ? m_app->GetNow() : 0; }

uint32_t Conn::ClockNow() const { return m_app != nullptr ? m_app->GetManager().GetClock().GetTimeMs() : 0; }

void Conn::SetCreationFlags(uint32_t flags)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	// Taken before the flags change, so that a connection that was remote already keeps its
	// ClockSync and the samples in it; one that becomes remote while active gets a new one.
	const bool wasRemote = IsRemote();
	m_creationFlags = flags;
	if (IsRemote() && !wasRemote && m_active && m_app != nullptr)
		m_clockSync = std::make_unique<ClockSync>(m_app->GetKind() == AppKind::Server, m_app->GetManager().GetClock(),
		                                          m_app->GetManager().ClockOffset());
}

void Conn::SetSessionAddress(const uint8_t (&record)[8])
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	std::memcpy(m_sessionAddress, record, 8);
}

bool Conn::Queue(const MsgDesc& desc)
{
	// The network thread walks the queues during its pass; a message queued from the main thread waits for it.
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	if (desc.queue < kQueuePlain || desc.queue > kQueueSequenced)
		return false;
	// The state must equal kConnConnected exactly, so any further state bit also refuses plain
	// messages. The datagram number is exempt because reliable messages may leave before the
	// connection is up and need it to be acknowledged.
	if (desc.queue == kQueuePlain && m_state != kConnConnected && desc.identifier != kMsgDatagramSequence)
		return false;
	if (desc.queue != kQueuePlain && (m_state & kConnClosing))
		return false;
	QueuedMsg message(desc.identifier, desc.length, desc.data, desc.compression, desc.channel);
	// A message that fits no datagram would never leave.
	if (message.payload.size() > static_cast<size_t>(kMaxQueuedPayload))
		return false;
	// Sequenced messages are never replaced: taking out one that already has its number would
	// leave a gap, and the receiving channel would wait for that number forever.
	if (desc.replaceOlder && desc.queue != kQueueSequenced)
		RemoveQueued(desc.queue, desc.identifier);
	MsgLink link(std::move(message), Now() + desc.delay, desc.priority);
	if (desc.queue == kQueueSequenced)
	{
		link.channel = desc.channel;
		link.streamPiece = desc.streamPiece;
		// Zero means "take the channel's next number". A number given by the caller is used as it
		// is and does not move the counter.
		link.sequence = desc.sequenceNumber != 0 ? desc.sequenceNumber : m_nextSend[desc.channel]++;
	}
	m_queues[desc.queue].push_back(std::move(link));
	return true;
}

// Removes all messages with this identifier from one queue, whether sent already or not. An index
// outside 0 to 2 is ignored.
void Conn::RemoveQueued(int queue, uint8_t identifier)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	if (queue < 0 || queue > 2)
		return;
	m_queues[queue].remove_if([identifier](const MsgLink& link) { return link.msg.identifier == identifier; });
}

void Conn::RemoveAllQueued(int queue)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	if (queue >= 0 && queue <= 2)
		m_queues[queue].clear();
}

void Conn::DropReliable()
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	m_queues[kQueueImportant].clear();
	m_queues[kQueueSequenced].clear();
}

size_t Conn::QueuedCount(int queue) const
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	return queue >= 0 && queue <= 2 ? m_queues[queue].size() : 0;
}

// WriteQueues raises the count when it writes a link that is still marked sent. A link that
// MarkUnsent has reset after a failed send does not count its next write as a resend.
int Conn::HighestResendCount() const
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	int highest = 0;
	for (int queue = kQueueImportant; queue <= kQueueSequenced; ++queue)
		for (const MsgLink& link : m_queues[queue])
			highest = std::max<int>(highest, link.resends);
	return highest;
}

// Counts the stream pieces still in the sequenced queue: those waiting for an acknowledgement as
// well as those not yet written.
int Conn::StreamPiecesInFlight() const
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	return static_cast<int>(std::count_if(m_queues[kQueueSequenced].begin(), m_queues[kQueueSequenced].end(),
	                                      [](const MsgLink& link) { return link.streamPiece != 0; }));
}

// Takes back the sending of a datagram that did not leave. Its reliable messages are then due at
// once instead of after ResendTimeout.
void Conn::MarkUnsent(uint32_t datagram)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	for (int queue = kQueueImportant; queue <= kQueueSequenced; ++queue)
		for (MsgLink& link : m_queues[queue])
			if (link.sent && link.datagram == datagram)
				link.sent = false;
}

// Picks the rate limit that OverBudget compares with the outgoing rate. A band other than 1 or 2
// gets the limit of band 0.
void Conn::SetBand(int band)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	m_band = band;
	m_limit = band == 1 ? kLimitBand1 : band == 2 ? kLimitBand2 : kLimitBand0;
}

// Moves the last receive time into the future, and never backwards. With the clock at 50000 and ms
// at 10000 it becomes 60000, and the timeout counts from there. The next datagram received sets it
// back to the clock.
void Conn::ExtendTimeout(uint32_t ms)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	const uint32_t until = ClockNow() + ms;
	if (static_cast<int32_t>(until - m_lastReceive) > 0)
		m_lastReceive = until;
}

// The first call sets the deadline whatever its value; later calls can only move it further on.
// The signed difference keeps the comparison right across a clock wrap.
void Conn::ExtendClaim(uint32_t until)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	if (!m_claimSet || static_cast<int32_t>(until - m_claimBy) > 0)
		m_claimBy = until;
	m_claimSet = true;
}

bool Conn::ClaimDue(uint32_t now) const
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	return m_claimSet && static_cast<int32_t>(now - m_claimBy) > 0;
}

uint32_t Conn::GetClaimDeadline() const
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	return m_claimBy;
}

uint32_t Conn::GetLag() const
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	return IsLocal() ? 0 : m_lag;
}

// Averages the last ten samples. Zero marks an empty slot, so a sample of 0 takes a slot but does
// not count: 40, 60 and 0 give 100 / 2 = 50. If all slots are zero the lag stays as it was.
void Conn::AddLagSample(uint32_t ms)
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	m_lagSamples[m_nextLagSample] = std::min(ms, kMaxLag);
	m_nextLagSample = (m_nextLagSample + 1) % 10;
	uint64_t sum = 0;
	int count = 0;
	for (uint32_t sample : m_lagSamples)
		if (sample != 0)
		{
			sum += sample;
			++count;
		}
	if (count != 0)
		m_lag = static_cast<uint32_t>(sum / count);
}

// Without its ClockSync the connection neither asks for the time nor treats a leading clock block
// as one; the users of m_clockSync test it for null.
void Conn::MakePassive()
{
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	m_active = false;
	m_clockSync.reset();
}

// Stores the rates for OverBudget, which reads the stored value. Bytes sent after this call do not
// count against the limits until the next one.
void Conn::UpdateRates(uint32_t now)
{
	m_incomingRate = m_incomingMeter.Rate(now);
	m_outgoingRate = m_outgoingMeter.Rate(now);
}

// Twice the lag, but at least 500 ms: a lag of 100 gives 500, a lag of 400 gives 800. The
// slow-resend state fixes it at 1000 and goes before the other cases.
uint32_t Conn::ResendTimeout() const
{
	if (m_state & kConnSlowResend)
		return 1000;
	if (IsLocal())
		return 500;
	return std::max<uint32_t>(2 * m_lag, 500);
}

bool Conn::TimedOut() const
{
	if (!m_active || (m_creationFlags & (kConnLocal | kConnUnconfirmed)) || !(m_state & kConnConnected))
		return false;
	// A refused connection ends even with its timeout switched off or kept alive, so this test
	// comes first.
	if (m_refused)
		return true;
	if (!m_timeoutEnabled || m_keepAlive)
		return false;
	const uint32_t now = ClockNow();
	// After ExtendTimeout the last receive time may lie in the future. The unsigned difference
	// would then be huge and end the connection at once, so it counts as zero.
	const uint32_t since = static_cast<int32_t>(now - m_lastReceive) < 0 ? 0 : now - m_lastReceive;
	return since > kTimeout;
}

// A message must first reach its due time. After that it may go if it has not been sent, or if its
// last sending is older than the resend timeout.
bool Conn::ReliableDue(const MsgLink& link, uint32_t now) const
{
	if (!NetConnDetail::Reached(now, link.due))
		return false;
	return !link.sent || now - link.lastSend > ResendTimeout();
}

bool Conn::AnyReliableDue(uint32_t now) const
{
	for (int queue = kQueueImportant; queue <= kQueueSequenced; ++queue)
		for (const MsgLink& link : m_queues[queue])
			if (ReliableDue(link, now))
				return true;
	return false;
}

bool Conn::SomethingToSend() const
{
	const uint32_t now = Now();
	for (const MsgLink& link : m_queues[kQueuePlain])
		if (NetConnDetail::Reached(now, link.due))
			return true;
	if (AnyReliableDue(now))
		return true;
	return IsRemote() && m_active && !(m_creationFlags & kConnUnconfirmed) && !(m_state & kConnPending) &&
	       m_clockSync != nullptr && m_clockSync->WantsToSend();
}

// ---- Receiving

int Conn::FramedLength(const uint8_t* data, int length) const
{
	// Walks the datagram message by message and returns how many leading bytes are whole messages.
	// With an 8-byte message followed by one whose size field promises more than is left, the
	// result is 8.
	Core::CByteReader reader(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	size_t framed = 0;
	while (reader.Remaining() != 0)
	{
		const uint8_t identifier = reader.ReadU8();
		if (identifier == kMsgAck || identifier == kMsgDatagramSequence)
			reader.Skip(2);
		else if (m_app->GetMsgFlags(identifier) & 0x01)
			return length; // the rest belongs to a message whose handler says how long it is
		else
		{
			const uint16_t size = reader.ReadU16LE();
			// RunMessageLoop refuses this size too; letting it in would make the loop throw away
			// everything behind it in the work buffer.
			if (size >= kInputSize)
				return static_cast<int>(framed);
			reader.Skip(size);
		}
		if (reader.Failed())
			return static_cast<int>(framed);
		// Moves on after a whole message only, so a failed read returns the end of the last good
		// one.
		framed = reader.Offset();
	}
	return length;
}

bool Conn::ReceiveRaw(const uint8_t* data, int length)
{
	if (m_app == nullptr || data == nullptr || length <= 0)
		return false;
	// SendPackets puts the clock block in front of the messages, so it is looked for at the first
	// byte alone and taken off before framing.
	if (m_clockSync != nullptr && data[0] == kMsgClockBlock)
	{
		const int used = m_clockSync->Read(data, length);
		if (used == 0)
			return false;
		data += used;
		length -= used;
		// A clock block alone (a request or reply with nothing else to send) is a whole datagram.
		if (length == 0)
		{
			// A lone clock block also shows that the peer is alive; without this an idle
			// connection that exchanges nothing else could time out.
			m_lastReceive = ClockNow();
			return true;
		}
	}
	if (length < 3 || m_inputEnd + length >= kInputSize)
		return false;
	// The parse of a datagram ends at the first message that does not frame: the messages in front of it are
	// kept, the rest is dropped (it cannot be told apart from the next datagram's bytes). A datagram in which not
	// even the first message frames is refused.
	const int kept = FramedLength(data, length);
	if (kept == 0)
		return false;
	if (kept < length)
		m_app->CountDropped();
	std::memcpy(m_input.data() + m_inputEnd, data, static_cast<size_t>(kept));
	m_inputEnd += kept;
	m_incomingMeter.Add(static_cast<uint32_t>(kept) + NetConnDetail::kHeaderBytes, Now());
	m_lastReceive = ClockNow();
	return true;
}

void Conn::TakePartnerOutput()
{
	for (Conn* partner : m_partners)
	{
		// A cursor of 0 means the partner has written nothing. Resetting it after the copy is what
		// frees the partner's buffer, so the caller must hold the network lock throughout.
		if (partner == nullptr || partner->m_outCursor == 0)
			continue;
		const int size = partner->m_outCursor;
		// What does not fit waits in the partner's buffer (which then takes nothing more) until the input is
		// processed.
		if (m_inputEnd + size > kInputSize)
			continue;
		std::memcpy(m_input.data() + m_inputEnd, partner->m_out.data(), static_cast<size_t>(size));
		m_inputEnd += size;
		partner->m_outCursor = 0;
		m_incomingMeter.Add(static_cast<uint32_t>(size), Now());
		m_lastReceive = ClockNow();
	}
}

int Conn::TakeInput()
{
	ZUB_ASSERT(m_workEnd >= 0 && m_workEnd <= kInputSize && m_inputEnd <= kInputSize);
	// Appends the received bytes behind what a stopped loop left in the work buffer. If they do
	// not fit, they stay in m_input for a later pass, since a partial copy could cut a message in
	// two.
	if (m_inputEnd != 0 && m_workEnd + m_inputEnd <= kInputSize)
	{
		std::memcpy(m_work.data() + m_workEnd, m_input.data(), static_cast<size_t>(m_inputEnd));
		m_workEnd += m_inputEnd;
		m_inputEnd = 0;
	}
	return m_workEnd;
}

bool Conn::ProcessIncoming()
{
	int end = 0;
	{
		const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
		if (m_app == nullptr)
			return true;
		if (IsLocal())
			TakePartnerOutput();
		end = TakeInput();
	}
	// The handlers run without the network lock, so the network thread receives and sends meanwhile.
	const int result = RunMessageLoop(end);
	// Sequenced messages are delivered only after a loop that ran through. When a handler stopped
	// it or dropped the rest, they wait in their channels.
	if (result != kResultContinue)
		return false;
	return DeliverSequenced();
}

int Conn::RunMessageLoop(int end)
{
	if (end == 0 || m_app == nullptr)
		return kResultContinue;
	ZUB_ASSERT_MSG(!m_inLoop, "a handler processed its own connection's input");
	// The loop reads m_work without the lock, and a nested run on the same connection would move
	// or reset the bytes under it.
	m_inLoop = true;
	MsgRecord record;
	record.app = m_app;
	record.conn = this;
	Core::CByteReader input(std::span<const uint8_t>(m_work.data(), static_cast<size_t>(end)));
	int result = kResultContinue;
	size_t left = 0;
	while (input.Remaining() != 0)
	{
		const size_t start = input.Offset();
		const uint8_t identifier = input.ReadU8();
		const bool noLength = (m_app->GetMsgFlags(identifier) & 0x01) != 0;
		// A message without a length field is offered all the remaining bytes, and its handler
		// sets record.length to what it used.
		const size_t length = noLength ? input.Remaining() : input.ReadU16LE();
		if (input.Failed() || length >= static_cast<size_t>(kInputSize) || length > input.Remaining())
		{
			m_app->CountDropped();
			break;
		}
		// The payload is looked at, not taken: a handler of an identifier without length field says how much it read.
		const std::span<const uint8_t> payload = input.RemainingBytes().first(length);
		record.payload = payload.data();
		record.identifier = identifier;
		record.length = static_cast<int>(length);
		record.available = static_cast<int>(input.Remaining());
		// A handler may point the record at another connection; the flag is for messages that
		// still belong to this one.
		if ((m_creationFlags & kConnUnconfirmed) && record.conn == this)
			record.flags |= kRecordUnconfirmed;
		// Byte 5 of a sequenced payload is the inner identifier, after the channel (1 byte) and
		// the sequence number (4), so the traffic is counted under the message carried and not
		// under the wrapper.
		if (identifier == kMsgSequenced && length >= 6)
			m_incomingStats.Add(payload[5], static_cast<uint32_t>(length));
		const int dispatched = m_app->Dispatch(record);
		if (m_app == nullptr)
		{
			// A handler shut the application down: the connection has left it, and its input with it.
			result = kResultDropRestToo;
			break;
		}
		if (dispatched == kResultDropRest || dispatched == kResultDropRestToo)
		{
			result = kResultDropRestToo;
			break;
		}
		if (dispatched == kResultStop)
		{
			// The message that stopped the loop and those after it wait for the next processing.
			left = static_cast<size_t>(end) - start;
			std::memmove(m_work.data(), m_work.data() + start, left);
			result = kResultStop;
			break;
		}
		const int consumed = noLength ? record.length : static_cast<int>(length);
		// The handler used nothing, so there is no telling where the next message starts. The loop
		// ends and the remaining bytes are discarded.
		if (consumed <= 0 && noLength)
			break;
		if (consumed < 0 || !input.Skip(static_cast<size_t>(consumed)))
		{
			m_app->CountDropped();
			break;
		}
		if (identifier != kMsgSequenced && dispatched != kResultKeep)
			m_incomingStats.Add(identifier, static_cast<uint32_t>(consumed));
	}
	// Acknowledgements wait until the loop has ended and are left out when a handler stopped it or
	// dropped the rest. They go to the connection the record names at the end, which a handler may
	// have changed.
	if (result == kResultContinue && record.ackNow && record.conn != nullptr)
		for (int i = 0; i < record.ackCount; ++i)
		{
			uint8_t number[2];
			PutU16LE(number, 0, record.acks[i]);
			MsgDesc ack;
			ack.identifier = kMsgAck;
			ack.length = 2;
			ack.data = number;
			record.conn->Queue(ack);
		}
	{
		const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
		// Zero unless a handler stopped the loop, so in the other cases the work buffer is
		// emptied.
		m_workEnd = static_cast<int>(left);
	}
	m_inLoop = false;
	return result;
}

bool Conn::DeliverSequenced()
{
	for (auto& [channelNumber, channel] : m_channels)
	{
		// Delivers while the lowest pending number is the expected one. With 4 expected and 4, 5
		// and 7 pending, 4 and 5 go out and 7 waits for 6. The application is tested on each turn
		// because a handler may have shut it down.
		while (m_app != nullptr && !channel.pending.empty() && channel.pending.begin()->first == channel.expected)
		{
			auto entry = channel.pending.begin();
			MsgRecord record;
			record.payload = entry->second.msg.payload.data();
			record.identifier = entry->second.msg.identifier;
			record.length = entry->second.msg.Length();
			record.available = record.length;
			record.app = m_app;
			record.conn = this;
			++channel.expected;
			const int result = m_app->Dispatch(record);
			if (result == kResultStop)
				return false;
			if (result != kResultKeep)
			{
				// What the message was charged when it came (a handler may have changed the record's length).
				Release(static_cast<uint32_t>(entry->second.msg.Length()) + kHeldEntryCost);
				channel.pending.erase(entry);
			}
			if (result != kResultContinue)
				return true;
		}
	}
	return true;
}

int Conn::HandleDatagramSequence(MsgRecord& record)
{
	uint16_t number = 0;
	if (!NetConnDetail::ReadDatagramNumber(*m_app, record, number))
		return kResultDropRest;
	// The index of this datagram's number in acks, or -1 if there is none, so that a later message
	// can withhold the acknowledgement.
	record.datagramAck = -1;
	if (record.flags & kRecordUnconfirmed)
		return kResultHandled;
	if (record.ackCount >= kMaxAcks)
		return kResultHandled;
	record.datagramAck = record.ackCount;
	record.acks[record.ackCount++] = number;
	// Every datagram that carries reliable messages carries its number: acknowledge it, whether its messages are
	// sequenced or important.
	record.ackNow = true;
	if (!m_haveLastDatagram)
	{
		m_haveLastDatagram = true;
		m_lastDatagram = number;
		return kResultContinue;
	}
	// The 16-bit difference survives the wrap: after 65535, number 2 is 3 ahead.
	const uint16_t ahead = static_cast<uint16_t>(number - m_lastDatagram);
	if (ahead == 0)
	{
		++m_duplicateCount;
		return kResultDropRest;
	}
	// A large difference means the number lies behind: after 100, number 98 gives 65534. It was
	// counted as missed when the numbers jumped over it, so that count is taken back.
	if (ahead > 5000)
	{
		++m_lateCount;
		--m_missedCount;
		record.flags |= kRecordLate;
		return kResultContinue;
	}
	// The numbers jumped over count as missed: going from 100 to 104 adds 3.
	m_missedCount += ahead - 1;
	m_lastDatagram = number;
	return kResultContinue;
}

int Conn::HandleAck(MsgRecord& record)
{
	uint16_t number = 0;
	if (!NetConnDetail::ReadDatagramNumber(*m_app, record, number))
		return kResultDropRest;
	// The queues and the lag are the network thread's too.
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	bool deleted = false;
	uint32_t sendTime = 0;
	for (int queue = kQueueImportant; queue <= kQueueSequenced; ++queue)
		m_queues[queue].remove_if(
		    [&](const MsgLink& link)
		    {
			    // The wire carries the low 16 bits of the datagram counter, so only those are
			    // compared. A resent link holds the number of its latest datagram, and an
			    // acknowledgement of an earlier one no longer matches.
			    if (!link.sent || static_cast<uint16_t>(link.datagram) != number)
				    return false;
			    deleted = true;
			    sendTime = link.lastSend;
			    return true;
		    });
	if (deleted && IsRemote() && !IsLocal() && (m_state & kConnConnected))
	{
		const uint32_t roundTrip = std::min(Now() - sendTime, kMaxLag);
		// Acknowledgements can only raise the lag: at a lag of 80 a round trip of 120 becomes a
		// sample and one of 60 does not. Lower values come in through HandlePong.
		if (roundTrip > m_lag)
			AddLagSample(roundTrip);
	}
	return kResultContinue;
}

int Conn::HandleSequenced(MsgRecord& record)
{
	// Set before anything is checked, so that a message that has come before is acknowledged
	// again; the first acknowledgement may have been lost.
	record.ackNow = true;
	Core::CByteReader reader = record.Reader();
	const uint8_t channelNumber = reader.ReadU8();
	const uint32_t sequence = reader.ReadU32LE();
	const uint8_t inner = reader.ReadU8();
	if (reader.Failed())
	{
		m_app->CountDropped();
		return kResultHandled;
	}
	const std::span<const uint8_t> innerPayload = reader.RemainingBytes();
	Channel& channel = m_channels[channelNumber];
	if (sequence < channel.expected)
		return kResultContinue;
	// A number far ahead of what is expected is not one this peer could have sent in order: refusing it keeps a
	// hostile sender from filling the pending map.
	if (sequence - channel.expected >= kSequenceWindow)
	{
		m_app->CountDropped();
		return kResultHandled;
	}
	if (channel.pending.count(sequence) != 0)
		return kResultHandled;
	// The message the channel waits for is always taken (it leaves at once, and a channel must never stall); one
	// further ahead waits only while the connection holds less than its most. A refused one is not acknowledged,
	// so the peer sends it again once the messages before it are through.
	const uint32_t cost = static_cast<uint32_t>(innerPayload.size()) + kHeldEntryCost;
	if (sequence == channel.expected)
		m_heldBytes += cost;
	else if (!Hold(cost))
	{
		m_app->CountRefused(Refusal::HeldBytes);
		record.WithholdDatagramAck();
		return kResultHandled;
	}
	QueuedMsg message(inner, static_cast<uint16_t>(innerPayload.size()), innerPayload.data(), kCompressNone,
	                  channelNumber);
	// The message leaves when its number comes up, so the due time and priority given here play no
	// part in delivery.
	MsgLink link(std::move(message), 0, 128);
	link.sequence = sequence;
	link.channel = channelNumber;
	channel.pending.emplace(sequence, std::move(link));
	return kResultContinue;
}

int Conn::HandlePong(MsgRecord& record)
{
	if (IsLocal())
		return kResultContinue;
	Core::CByteReader reader = record.Reader();
	const uint32_t value = reader.ReadU32LE();
	if (reader.Failed())
	{
		m_app->CountDropped();
		return kResultHandled;
	}
	// The ping times and the lag are the network thread's too.
	const std::unique_lock<std::recursive_mutex> lock = LockNetwork();
	// Only the echo of the latest ping counts. The value is the time at which Ping sent it, so the
	// round trip needs no other record.
	if (m_pinged && value == m_lastPing)
	{
		m_lastPong = value;
		AddLagSample(std::min(Now() - value, kMaxLag));
	}
	return kResultContinue;
}

// ---- Sending

bool Conn::OverBudget() const
{
	// Any of three limits stops sending: the application's total, this connection's band limit, or
	// its share of the application's budget.
	return m_app->OverBudget() || m_outgoingRate >= m_limit || m_outgoingRate > m_app->ShareOfBudget();
}

// Queues the number of the datagram about to be written. WriteQueues empties the plain queue
// before the reliable ones, so the receiver reads the number ahead of the messages it covers.
// Replacing the older one keeps a stale number from going out beside it.
void Conn::QueueDatagramNumber()
{
	uint8_t number[2];
	PutU16LE(number, 0, static_cast<uint16_t>(m_datagramCounter));
	MsgDesc desc;
	desc.identifier = kMsgDatagramSequence;
	desc.length = 2;
	desc.data = number;
	desc.priority = 255;
	desc.replaceOlder = 1;
	Queue(desc);
}

void Conn::Ping(uint32_t now)
{
	if (m_pinged && now - m_lastPing <= kPingInterval)
		return;
	// The previous ping is still unanswered, so a sample of the lag plus 100 stands in for it: 300
	// at a lag of 200. The lag thus climbs while answers fail to come.
	if (m_pinged && static_cast<int32_t>(m_lastPing - m_lastPong) > 0)
		AddLagSample(std::min(m_lag + 100, kMaxLag));
	m_lastPing = now;
	m_pinged = true;
	uint8_t value[4];
	PutU32LE(value, 0, now);
	MsgDesc desc;
	desc.identifier = kMsgPing;
	desc.length = 4;
	desc.data = value;
	Queue(desc);
}

// Appends one message to m_out, or returns false with nothing written if it does not fit.
bool Conn::WriteLink(MsgLink& link, bool sequenced, int room, uint32_t now)
{
	const int size = link.msg.Length();
	const bool noLength = (m_app->GetMsgFlags(link.msg.identifier) & 0x01) != 0;
	const std::span<uint8_t> out(m_out);
	const auto at = static_cast<size_t>(m_outCursor);
	if (sequenced)
	{
		if (size + 9 + m_outCursor >= room)
			return false;
		out[at] = kMsgSequenced;
		// The size field counts the 6 bytes of channel, sequence number and inner identifier plus
		// the payload. A payload of 10 gives 16 here and 19 bytes in all. HandleSequenced reads
		// the same layout.
		PutU16LE(out, at + 1, static_cast<uint16_t>(size + 6));
		out[at + 3] = link.channel;
		PutU32LE(out, at + 4, link.sequence);
		out[at + 8] = link.msg.identifier;
		m_outCursor += 9;
	}
	else
	{
		// Reserves 3 header bytes even for an identifier without a length field, which uses 1. The
		// strict bound keeps the cursor below room, as the assertion demands.
		if (size + 3 + m_outCursor >= room)
			return false;
		out[at] = link.msg.identifier;
		++m_outCursor;
		if (!noLength)
		{
			PutU16LE(out, at + 1, static_cast<uint16_t>(size));
			m_outCursor += 2;
		}
	}
	if (size != 0)
		std::memcpy(m_out.data() + m_outCursor, link.msg.payload.data(), static_cast<size_t>(size));
	m_outCursor += size;
	ZUB_ASSERT(m_outCursor < room && room <= static_cast<int>(m_out.size()));
	m_outgoingStats.Add(link.msg.identifier, static_cast<uint32_t>(size));
	(void)now;
	return true;
}

int Conn::WriteQueues(int room, bool& incomplete)
{
	const uint32_t now = Now();
	// Plain: sent once.
	for (auto it = m_queues[kQueuePlain].begin(); it != m_queues[kQueuePlain].end();)
	{
		if (OverBudget())
		{
			incomplete = true;
			break;
		}
		if (!NetConnDetail::Reached(now, it->due))
		{
			++it;
			continue;
		}
		// A message that does not fit is passed over, and a smaller one behind it may still go.
		if (!WriteLink(*it, false, room, now))
		{
			incomplete = true;
			++it;
			continue;
		}
		it = m_queues[kQueuePlain].erase(it);
	}
	// Reliable: resends first, then everything due; each stays queued until acknowledged.
	const auto reliablePass = [&](int queue, bool resendsOnly)
	{
		for (MsgLink& link : m_queues[queue])
		{
			if (OverBudget())
			{
				incomplete = true;
				return;
			}
			// A link resent in the first pass has now as its last send time, so it is no longer
			// due and the second pass does not write it twice.
			if (resendsOnly ? !(link.sent && ReliableDue(link, now)) : !ReliableDue(link, now))
				continue;
			if (!WriteLink(link, queue == kQueueSequenced, room, now))
			{
				incomplete = true;
				continue;
			}
			if (link.sent)
				++link.resends;
			link.sent = true;
			link.lastSend = now;
			// Ties the link to this datagram, for HandleAck to remove it or MarkUnsent to reset
			// it.
			link.datagram = m_datagramCounter;
		}
	};
	reliablePass(kQueueSequenced, true);
	reliablePass(kQueueImportant, true);
	reliablePass(kQueueSequenced, false);
	reliablePass(kQueueImportant, false);
	return m_outCursor;
}

void Conn::SendPackets()
{
	if (m_app == nullptr)
		return;
	const uint32_t now = Now();
	// The send interval holds from the last datagram that left; m_sendNow skips the wait once.
	if (m_everSent && now - m_lastSend < m_sendInterval && !m_sendNow)
		return;
	for (int datagrams = 0; datagrams < kMaxDatagramsPerPass && SomethingToSend(); ++datagrams)
	{
		if (OverBudget())
			break;
		// The number must be queued before WriteQueues runs, and a datagram without reliable
		// messages needs none.
		if (AnyReliableDue(now))
			QueueDatagramNumber();
		// A connection that is not remote sends nothing itself: what it writes waits in its buffer for a partner.
		const int start = IsRemote() ? 0 : m_outCursor;
		m_outCursor = start;
		int clockBytes = 0;
		if (IsRemote() && !(m_creationFlags & kConnUnconfirmed) && m_active)
		{
			if ((m_state & kConnConnected) && m_clockSync != nullptr)
				clockBytes = m_clockSync->Write(m_out.data(), kMessageRoom);
			if ((m_app->GetFlags() & kAppLagProbes))
				Ping(now);
		}
		bool incomplete = false;
		if (m_active)
		{
			m_outCursor = start + clockBytes;
			WriteQueues(kMessageRoom, incomplete);
		}
		// Leaves out the clock block and, on a connection that is not remote, the bytes still
		// waiting from earlier passes.
		const int messageBytes = m_outCursor - start - clockBytes;
		if (m_outCursor > 0 && IsRemote())
		{
			// On a failed send the reliable messages go back to unsent. The plain ones were erased
			// when written and are not sent again. The counter still moves on, so the number is
			// not used twice.
			if (!m_app->SendDatagram(m_address, m_out.data(), m_outCursor))
			{
				MarkUnsent(m_datagramCounter);
				m_outCursor = 0;
				++m_datagramCounter;
				return;
			}
			m_bytesSent += static_cast<uint64_t>(messageBytes);
			m_outgoingMeter.Add(static_cast<uint32_t>(m_outCursor) + NetConnDetail::kHeaderBytes, now);
			m_lastSend = now;
			m_everSent = true;
			m_sendNow = false;
		}
		else if (!IsRemote() && messageBytes > 0)
		{
			m_bytesSent += static_cast<uint64_t>(messageBytes);
			m_outgoingMeter.Add(static_cast<uint32_t>(messageBytes), now);
			m_lastSend = now;
			m_everSent = true;
			m_sendNow = false;
		}
		// A remote datagram has left, so its buffer is free. Otherwise the cursor stays until
		// TakePartnerOutput resets it.
		if (IsRemote())
			m_outCursor = 0;
		++m_datagramCounter;
		if (incomplete)
			break;
	}
	// An idle connection still pings at its interval, which keeps the lag current. The ping is
	// only queued here and leaves with a later pass.
	if (!SomethingToSend() && IsRemote() && m_active && !(m_creationFlags & kConnUnconfirmed))
		Ping(now);
}

} // namespace Net
