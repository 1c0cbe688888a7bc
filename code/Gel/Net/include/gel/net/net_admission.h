// What a server keeps about peers it has not confirmed: how often each host may knock (a token bucket per host), and
// which peers it answered without a connection because its places were taken. Both tables are bounded, so a flood
// from any number of addresses cannot grow them. Times are the caller's milliseconds (the manager's clock), so tests
// drive them. Not thread-safe: the application uses them under the network lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "host/net_sockets.h"

namespace Net
{

// Per host (any port): `burst` datagrams at once, then `perSecond` more each second. A host not seen takes the entry of
// the host seen longest ago when the table is full.
class HostRateLimiter
{
public:
	HostRateLimiter(size_t capacity, uint32_t burst, uint32_t perSecond);

	// Whether a datagram from `from` may be taken now; taking it spends one of its host's allowance.
	bool Allow(const Host::SNetAddress& from, uint32_t now);
	size_t Size() const { return m_hosts.size(); }

private:
	struct SBucket
	{
		// Thousandths of a datagram, so that a slow rate still refills between close calls.
		uint32_t milli = 0;
		uint32_t last = 0;
	};

	size_t m_capacity;
	uint32_t m_burstMilli;
	uint32_t m_perSecond;
	std::map<Host::SNetAddress, SBucket> m_hosts;
};

// Peers (address and port) a server answered without confirming a connection, each for `lifetimeMs`: one that comes
// back with the connection's own traffic in that time may be confirmed then. A full table takes no new peer (one
// already in it is never pushed out by another: the first answered keeps its entry to its end).
class AnsweredPeers
{
public:
	AnsweredPeers(size_t capacity, uint32_t lifetimeMs);

	// Adds `peer` with its session address record; false when it is listed already or the table is full of live
	// entries.
	bool Add(const Host::SNetAddress& peer, const uint8_t (&session)[8], uint32_t now);
	// Whether `peer` is listed and its time has not run out; its session record goes to `session` when given.
	bool Has(const Host::SNetAddress& peer, uint32_t now, uint8_t (*session)[8] = nullptr) const;
	void Remove(const Host::SNetAddress& peer) { m_peers.erase(peer); }
	size_t Size() const { return m_peers.size(); }

private:
	struct SPeer
	{
		uint8_t session[8] = {};
		uint32_t until = 0;
	};
	void DropExpired(uint32_t now);

	size_t m_capacity;
	uint32_t m_lifetime;
	std::map<Host::SNetAddress, SPeer> m_peers;
};

} // namespace Net
