// Bounded tables of a server's unconfirmed peers: the per-host rate of their datagrams, and the peers answered without
// a connection.
#include "gel/net/net_admission.h"

#include <algorithm>
#include <cstring>

namespace Net
{

HostRateLimiter::HostRateLimiter(size_t capacity, uint32_t burst, uint32_t perSecond)
    : m_capacity(std::max<size_t>(capacity, 1)), m_burstMilli(burst * 1000), m_perSecond(perSecond)
{
}

bool HostRateLimiter::Allow(const Host::SNetAddress& from, uint32_t now)
{
	const Host::SNetAddress host = from.WithPort(0);
	auto it = m_hosts.find(host);
	if (it == m_hosts.end())
	{
		if (m_hosts.size() >= m_capacity)
		{
			// The host seen longest ago gives its entry: a linear walk, only when a new host comes to a full table.
			const auto oldest = std::min_element(m_hosts.begin(), m_hosts.end(),
			                                     [now](const auto& a, const auto& b)
			                                     { return now - a.second.last > now - b.second.last; });
			m_hosts.erase(oldest);
		}
		it = m_hosts.emplace(host, SBucket{m_burstMilli, now}).first;
	}
	SBucket& bucket = it->second;
	// A clock that went back refills nothing; a long silence refills the whole burst.
	const uint32_t elapsed = static_cast<int32_t>(now - bucket.last) > 0 ? now - bucket.last : 0;
	const uint64_t refill = static_cast<uint64_t>(elapsed) * m_perSecond;
	bucket.milli = static_cast<uint32_t>(std::min<uint64_t>(m_burstMilli, bucket.milli + refill));
	bucket.last = now;
	if (bucket.milli < 1000)
		return false;
	bucket.milli -= 1000;
	return true;
}

AnsweredPeers::AnsweredPeers(size_t capacity, uint32_t lifetimeMs) : m_capacity(capacity), m_lifetime(lifetimeMs) {}

void AnsweredPeers::DropExpired(uint32_t now)
{
	for (auto it = m_peers.begin(); it != m_peers.end();)
		it = static_cast<int32_t>(now - it->second.until) >= 0 ? m_peers.erase(it) : std::next(it);
}

bool AnsweredPeers::Add(const Host::SNetAddress& peer, const uint8_t (&session)[8], uint32_t now)
{
	if (Has(peer, now))
		return false;
	if (m_peers.size() >= m_capacity)
		DropExpired(now);
	if (m_peers.size() >= m_capacity)
		return false;
	SPeer& entry = m_peers[peer];
	std::memcpy(entry.session, session, sizeof session);
	entry.until = now + m_lifetime;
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
