// What a server keeps about peers it has not confirmed: how often each host may knock (a token bucket per host), and
// which peers it answered without a connection because its places were taken. Both tables are bounded, so a flood
// from any number of addresses cannot grow them. Times are the caller's milliseconds (the manager's clock), so tests
// drive them. Not thread-safe: the application uses them under the network lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "host/net_sockets.h"

namespace Net
{

// Per host (any port): `burst` datagrams at once, then `perSecond` more each second. The table keeps a count for at
// most `capacity` hosts. A host not seen for the time a spent allowance takes to fill again (`ForgetAfterMs`) has
// nothing left to remember, so a host not in the table takes such an entry (the one seen longest ago) and starts with
// its burst, as it would in a table that forgot no one. While every entry was seen within that time the newcomer takes
// no entry and no one's allowance: it draws on one of the shared buckets (a quarter as many as entries, each of twice
// the burst and rate) that the hosts outside the table are spread over by a keyed hash. Each call looks at a bounded
// number of entries, however many hosts knock (`kMostVisited`).
class HostRateLimiter
{
public:
	// The most hosts one chain of the look-up holds; a newcomer whose chain is full draws on its shared bucket.
	static constexpr size_t kChainLimit = 8;
	// The most entries one call looks at: its host's chain, and the chain of the entry it takes over.
	static constexpr size_t kMostVisited = 2 * kChainLimit;
	// A shared bucket holds and refills this many times a host's burst and rate: a host that shares one with a
	// sender knocking at the full rate still has room.
	static constexpr uint32_t kSharedScale = 2;

	// `key` seeds the hash that spreads hosts over the look-up's chains and the shared buckets; by default it is
	// drawn at random, so a sender cannot choose addresses that share a chain.
	HostRateLimiter(size_t capacity, uint32_t burst, uint32_t perSecond, uint64_t key = RandomKey());

	// Whether a datagram from `from` may be taken now; taking it spends one of its host's allowance (or of its
	// shared bucket's, for a host outside the table).
	bool Allow(const Host::SNetAddress& from, uint32_t now);
	size_t Size() const { return m_entries.size(); }
	// How many entries the last call looked at (compared or moved); at most kMostVisited.
	size_t LastVisited() const { return m_visited; }
	// Datagrams taken through the shared buckets.
	uint64_t SharedTaken() const { return m_sharedTaken; }
	size_t SharedBuckets() const { return m_shared.size(); }
	// The silence after which a host's entry may go to another host: the time a spent allowance takes to fill.
	uint32_t ForgetAfterMs() const { return m_forgetAfter; }

	static uint64_t RandomKey();

private:
	struct SBucket
	{
		// Thousandths of a datagram, so that a slow rate still refills between close calls.
		uint32_t milli = 0;
		uint32_t last = 0;
	};
	struct SEntry
	{
		Host::SNetAddress host;
		SBucket bucket;
		uint32_t chain = 0;
		uint32_t chainNext = 0;
		// Seen-order neighbours: `newer` towards the host seen last, `older` towards the one seen longest ago.
		uint32_t newer = 0;
		uint32_t older = 0;
	};
	static constexpr uint32_t kNone = 0xffffffffu;

	uint64_t Hash(const Host::SNetAddress& host) const;
	bool Take(SBucket& bucket, uint32_t now, uint32_t scale = 1) const;
	void Unlink(uint32_t index);
	void LinkNewest(uint32_t index);

	size_t m_capacity;
	uint32_t m_burstMilli;
	uint32_t m_perSecond;
	uint32_t m_forgetAfter;
	uint64_t m_key;
	std::vector<SEntry> m_entries;
	std::vector<uint32_t> m_chains;
	std::vector<SBucket> m_shared;
	uint32_t m_newest = kNone;
	uint32_t m_oldest = kNone;
	size_t m_visited = 0;
	uint64_t m_sharedTaken = 0;
};

// Peers (address and port) a server answered without confirming a connection, each for `lifetimeMs`: one that comes
// back with the connection's own traffic in that time may be confirmed then. A full table takes a new peer only in
// place of the one listed longest ago, and only once that one has been listed `heldMs` (the time an answered peer
// needs to come back): a flood from more peers than the table holds cannot keep a newcomer out, and none of them
// pushes out a peer answered within that time. With `heldMs` the lifetime (the default), no one is pushed out.
class AnsweredPeers
{
public:
	AnsweredPeers(size_t capacity, uint32_t lifetimeMs, uint32_t heldMs = 0xffffffffu);

	// Adds `peer` with its session address record; false when it is listed already or the table is full of entries
	// listed within `heldMs`.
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
	// An entry in the order it was listed (every entry lives the same time, so this is the order they run out).
	struct SListed
	{
		Host::SNetAddress peer;
		uint32_t until = 0;
	};
	// Drops the entries whose time ran out from the front of the order: each entry is dropped once, so a call costs
	// what was listed since the last, not the table.
	void DropExpired(uint32_t now);

	size_t m_capacity;
	uint32_t m_lifetime;
	uint32_t m_held;
	std::map<Host::SNetAddress, SPeer> m_peers;
	std::deque<SListed> m_order;
};

} // namespace Net
