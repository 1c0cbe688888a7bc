// Clock synchronisation of a remote connection: a small block at the start of its datagrams with which a client
// measures the offset between its clock and the server's.
//
// Request (client): {19, flags 0x03}. Reply (server): {19, flags 0x05, u32 ms the request was held, u32 server
// time}, little-endian. A client makes one first exchange (it takes the server's time as its offset) and twenty
// samples at least 500 ms apart, then keeps the offset of the sample with the smallest round trip and stops. A request
// whose reply has not come within kReplyWaitMs (the datagram lost, or read by a connection the server did not keep)
// is made again; a reply that comes before its request's time (one to an earlier request) is no sample.
//
// The record belongs to its connection; it is used under the network lock. The offset it finds goes to the clock
// offset the record was given (the network manager's), which the network time adds to the clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace Net
{

class IClock;

class ClockSync
{
public:
	static constexpr int kSamples = 20;
	static constexpr uint32_t kRequestInterval = 500;
	static constexpr int kRequestSize = 2;
	static constexpr int kReplySize = 10;
	static constexpr uint32_t kReplyWaitMs = 1000;

	// In the server role the clock offset is set to 0 (the server's clock is the network's).
	ClockSync(bool serverRole, const IClock& clock, std::atomic<int32_t>& clockOffset);
	~ClockSync();
	ClockSync(const ClockSync&) = delete;
	ClockSync& operator=(const ClockSync&) = delete;

	bool WantsToSend() const;
	// Writes the block at `out` (room bytes); answers the bytes written (0 when there is nothing to write or no
	// room).
	int Write(uint8_t* out, int room);
	// Reads a block that starts with 19; answers the bytes consumed (2 or 10), or 0 when the block is cut short
	// (the datagram is then refused).
	int Read(const uint8_t* block, int length);

	bool IsServer() const { return m_server; }
	int GetSampleCount() const { return m_count; }
	int32_t GetAccumulatedOffset() const { return m_accumulated; }

private:
	uint32_t LocalNetworkTime(uint32_t now) const;

	int32_t m_offsets[kSamples] = {};
	int32_t m_roundTrips[kSamples] = {};
	int m_count = -1;
	uint32_t m_lastServerTime = 0;
	uint32_t m_requestTime = 0;
	// The clock when the request that is out went.
	uint32_t m_requestSent = 0;
	bool m_server;
	uint32_t m_nextRequest = 0;
	int32_t m_accumulated = 0;
	uint32_t m_holdStart = 0;
	bool m_replyPending = false;
	int32_t m_base = 0;
	bool m_mayRequest = true;
	// A request is out; a reply without one (a duplicated datagram) changes nothing.
	bool m_awaitingReply = false;
	const IClock& m_clock;
	std::atomic<int32_t>& m_clockOffset;
};

} // namespace Net
