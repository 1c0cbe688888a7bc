// Clock synchronisation of remote connections.
#include "gel/net/net_clock_sync.h"

#include "core/byte_reader.h"
#include "gel/net/net_msg.h"
#include "gel/net/net_services.h"
#include "gel/net/net_wire.h"

namespace Net
{
namespace NetClockSyncDetail
{
namespace
{

constexpr uint8_t kFlagBlock = 0x01;
constexpr uint8_t kFlagRequest = 0x02;
constexpr uint8_t kFlagReply = 0x04;

} // namespace
} // namespace NetClockSyncDetail

ClockSync::ClockSync(bool serverRole, const IClock& clock, std::atomic<int32_t>& clockOffset)
    : m_server(serverRole), m_clock(clock), m_clockOffset(clockOffset)
{
	if (m_server)
		m_clockOffset.store(0);
}

ClockSync::~ClockSync()
{
	if (m_server)
		m_clockOffset.store(0);
}

uint32_t ClockSync::LocalNetworkTime(uint32_t now) const
{
	return now + static_cast<uint32_t>(m_base) + static_cast<uint32_t>(m_accumulated);
}

bool ClockSync::WantsToSend() const
{
	if (m_server)
		return m_replyPending;
	const uint32_t now = m_clock.GetTimeMs();
	if (m_count >= kSamples || static_cast<int32_t>(now - m_nextRequest) <= 0)
		return false;
	// Without a retry a lost request would stop the exchange for good, and the network time would stay this
	// machine's own.
	return m_mayRequest || (m_awaitingReply && now - m_requestSent >= kReplyWaitMs);
}

int ClockSync::Write(uint8_t* out, int room)
{
	using namespace NetClockSyncDetail;
	const uint32_t now = m_clock.GetTimeMs();
	if (m_server)
	{
		if (!m_replyPending || room < kReplySize)
			return 0;
		const std::span<uint8_t> block(out, kReplySize);
		block[0] = kMsgClockBlock;
		block[1] = kFlagBlock | kFlagReply;
		PutU32LE(block, 2, now - m_holdStart);
		PutU32LE(block, 6, now);
		m_replyPending = false;
		return kReplySize;
	}
	if (!WantsToSend() || room < kRequestSize)
		return 0;
	out[0] = kMsgClockBlock;
	out[1] = kFlagBlock | kFlagRequest;
	m_requestTime = LocalNetworkTime(now);
	m_requestSent = now;
	m_nextRequest = now + kRequestInterval;
	m_mayRequest = false;
	m_awaitingReply = true;
	return kRequestSize;
}

int ClockSync::Read(const uint8_t* block, int length)
{
	using namespace NetClockSyncDetail;
	if (block == nullptr || length <= 0)
		return 0;
	Core::CByteReader reader(std::span<const uint8_t>(block, static_cast<size_t>(length)));
	reader.Skip(1); // the block's marker, which the caller has seen
	const bool flagged = (reader.ReadU8() & kFlagBlock) != 0;
	if (reader.Failed())
		return 0;
	if (m_server || !flagged)
	{
		// A request (or an unflagged block) is two bytes whatever the role.
		if (m_server && flagged)
		{
			m_holdStart = m_clock.GetTimeMs();
			m_replyPending = true;
		}
		return kRequestSize;
	}
	const uint32_t hold = reader.ReadU32LE();
	const uint32_t serverTime = reader.ReadU32LE();
	if (reader.Failed())
		return 0;
	const uint32_t now = m_clock.GetTimeMs();
	m_lastServerTime = serverTime;
	// A reply that comes when no request is out (a duplicate, or one after the last sample) changes nothing.
	if (!m_awaitingReply)
		return kReplySize;
	m_awaitingReply = false;
	const uint32_t local = LocalNetworkTime(now);
	if (m_count < 0)
	{
		m_accumulated = static_cast<int32_t>(serverTime - local);
		m_clockOffset.store(m_accumulated);
	}
	else
	{
		// Held longer than the round trip: the reply to an earlier request, whose sample would be wrong.
		if (static_cast<int32_t>(local - m_requestTime) < static_cast<int32_t>(hold))
		{
			m_mayRequest = true;
			return kReplySize;
		}
		const int64_t offset = (2 * static_cast<int64_t>(static_cast<int32_t>(serverTime - local)) -
		                        static_cast<int32_t>(hold) - static_cast<int32_t>(m_requestTime - local)) /
		                       2;
		m_offsets[m_count] = static_cast<int32_t>(offset);
		m_roundTrips[m_count] = static_cast<int32_t>(local - hold - m_requestTime);
	}
	++m_count;
	if (m_count < kSamples)
		m_mayRequest = true;
	else
	{
		int best = 0;
		for (int i = 1; i < kSamples; ++i)
			if (m_roundTrips[i] <= m_roundTrips[best])
				best = i;
		m_accumulated += m_offsets[best];
		m_clockOffset.store(m_accumulated);
	}
	return kReplySize;
}

} // namespace Net
