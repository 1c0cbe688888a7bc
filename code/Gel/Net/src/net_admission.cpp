// Bounded tables of a server's unconfirmed peers: the per-host rate of their datagrams, and the peers answered without
// a connection.
#include "gel/net/net_admission.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace Net
{

namespace NetAdmissionDetail
{
namespace
{

// A 64-bit finaliser (splitmix64's): every input bit moves every output bit.
uint64_t Mix(uint64_t value)
{
	value ^= value >> 30;
	value *= 0xbf58476d1ce4e5b9ull;
	value ^= value >> 27;
	value *= 0x94d049bb133111ebull;
	return value ^ (value >> 31);
}

} // namespace
} // namespace NetAdmissionDetail

HostRateLimiter::HostRateLimiter(size_t capacity, uint32_t burst, uint32_t perSecond, uint64_t key)
    : m_capacity(std::clamp<size_t>(capacity, 1, kNone - 1)), m_burstMilli(burst * 1000), m_perSecond(perSecond),
      // A spent allowance is whole again after burst / perSecond seconds; without a rate it never is.
      m_forgetAfter(perSecond == 0
                        ? 0xffffffffu
                        : static_cast<uint32_t>((static_cast<uint64_t>(burst) * 1000 + perSecond - 1) / perSecond)),
      m_key(key)
{
	// About one host per two chains, so a chain rarely holds more than a few; a quarter as many shared buckets as
	// entries, so the hosts outside a full table share each with few others.
	size_t chains = 1;
	while (chains < 2 * m_capacity)
		chains *= 2;
	m_chains.assign(chains, kNone);
	m_shared.assign(std::max<size_t>(m_capacity / 4, 1), SBucket{kSharedScale * m_burstMilli, 0});
	m_entries.reserve(std::min<size_t>(m_capacity, 64));
}

uint64_t HostRateLimiter::RandomKey()
{
	std::random_device device;
	return (static_cast<uint64_t>(device()) << 32) ^ device();
}

uint64_t HostRateLimiter::Hash(const Host::SNetAddress& host) const
{
	using NetAdmissionDetail::Mix;
	uint64_t words[2];
	std::memcpy(words, host.bytes, sizeof words);
	uint64_t hash = Mix(m_key ^ static_cast<uint64_t>(host.family));
	hash = Mix(hash ^ words[0]);
	return Mix(hash ^ words[1]);
}

bool HostRateLimiter::Take(SBucket& bucket, uint32_t now, uint32_t scale) const
{
	// A clock that went back refills nothing; a long silence refills the whole burst.
	const uint32_t elapsed = static_cast<int32_t>(now - bucket.last) > 0 ? now - bucket.last : 0;
	const uint64_t refill = static_cast<uint64_t>(elapsed) * m_perSecond * scale;
	bucket.milli =
	    static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(m_burstMilli) * scale, bucket.milli + refill));
	bucket.last = now;
	if (bucket.milli < 1000)
		return false;
	bucket.milli -= 1000;
	return true;
}

void HostRateLimiter::Unlink(uint32_t index)
{
	SEntry& entry = m_entries[index];
	(entry.newer == kNone ? m_newest : m_entries[entry.newer].older) = entry.older;
	(entry.older == kNone ? m_oldest : m_entries[entry.older].newer) = entry.newer;
}

void HostRateLimiter::LinkNewest(uint32_t index)
{
	SEntry& entry = m_entries[index];
	entry.newer = kNone;
	entry.older = m_newest;
	(m_newest == kNone ? m_oldest : m_entries[m_newest].newer) = index;
	m_newest = index;
}

bool HostRateLimiter::Allow(const Host::SNetAddress& from, uint32_t now)
{
	const Host::SNetAddress host = from.WithPort(0);
	const uint64_t hash = Hash(host);
	const uint32_t chain = static_cast<uint32_t>(hash & (m_chains.size() - 1));
	m_visited = 0;
	for (uint32_t index = m_chains[chain]; index != kNone; index = m_entries[index].chainNext)
	{
		++m_visited;
		if (m_entries[index].host == host)
		{
			Unlink(index);
			LinkNewest(index);
			return Take(m_entries[index].bucket, now);
		}
	}

	// A host not in the table: a free entry, else the entry of the host seen longest ago once it has been silent
	// long enough that its allowance is whole (forgetting it loses nothing), else none.
	uint32_t index = kNone;
	if (m_visited < kChainLimit)
	{
		if (m_entries.size() < m_capacity)
		{
			index = static_cast<uint32_t>(m_entries.size());
			m_entries.emplace_back();
		}
		else if (now - m_entries[m_oldest].bucket.last >= m_forgetAfter)
		{
			index = m_oldest;
			Unlink(index);
			uint32_t* link = &m_chains[m_entries[index].chain];
			while (*link != index)
			{
				++m_visited;
				link = &m_entries[*link].chainNext;
			}
			++m_visited;
			*link = m_entries[index].chainNext;
		}
	}
	if (index == kNone)
	{
		// The table has no room it may give: the host draws on its shared bucket and takes no one's allowance.
		if (!Take(m_shared[(hash >> 32) % m_shared.size()], now, kSharedScale))
			return false;
		++m_sharedTaken;
		return true;
	}
	SEntry& entry = m_entries[index];
	entry.host = host;
	entry.bucket = SBucket{m_burstMilli, now};
	entry.chain = chain;
	entry.chainNext = m_chains[chain];
	m_chains[chain] = index;
	LinkNewest(index);
	return Take(entry.bucket, now);
}

AnsweredPeers::AnsweredPeers(size_t capacity, uint32_t lifetimeMs, uint32_t heldMs)
    : m_capacity(capacity), m_lifetime(lifetimeMs), m_held(std::min(heldMs, lifetimeMs))
{
}

void AnsweredPeers::DropExpired(uint32_t now)
{
	while (!m_order.empty())
	{
		const SListed& front = m_order.front();
		const auto it = m_peers.find(front.peer);
		// A record whose entry was removed (or listed again later) has nothing to drop.
		const bool current = it != m_peers.end() && it->second.until == front.until;
		if (current && static_cast<int32_t>(now - front.until) < 0)
			break;
		if (current)
			m_peers.erase(it);
		m_order.pop_front();
	}
}

bool AnsweredPeers::Add(const Host::SNetAddress& peer, const uint8_t (&session)[8], uint32_t now)
{
	DropExpired(now);
	if (Has(peer, now))
		return false;
	if (m_peers.size() >= m_capacity && m_held < m_lifetime && !m_order.empty())
	{
		// DropExpired left a current record at the front: the peer listed longest ago.
		const SListed& oldest = m_order.front();
		if (now - (oldest.until - m_lifetime) >= m_held)
		{
			m_peers.erase(oldest.peer);
			m_order.pop_front();
		}
	}
	if (m_peers.size() >= m_capacity)
		return false;
	// Records of removed entries wait in the order until they reach its front; when they outnumber the table, they
	// go at once (a pass over records that many removals paid for).
	if (m_order.size() >= 2 * m_capacity + 16)
		std::erase_if(m_order,
		              [this](const SListed& listed)
		              {
			              const auto it = m_peers.find(listed.peer);
			              return it == m_peers.end() || it->second.until != listed.until;
		              });
	SPeer& entry = m_peers[peer];
	std::memcpy(entry.session, session, sizeof session);
	entry.until = now + m_lifetime;
	m_order.push_back(SListed{peer, entry.until});
	return true;
}

bool AnsweredPeers::Has(const Host::SNetAddress& peer, uint32_t now, uint8_t (*session)[8]) const
{
	const auto it = m_peers.find(peer);
	if (it == m_peers.end() || static_cast<int32_t>(now - it->second.until) >= 0)
		return false;
	if (session != nullptr)
		std::memcpy(*session, it->second.session, sizeof *session);
	return true;
}

} // namespace Net
