// Node use statuses and their manager.
#include "gel/regions/use_status.h"

#include <algorithm>

namespace ss
{

// Tracks which users hold each node and drops a status once it has stood unused past a timeout.
// CUseStatusMgr keeps the statuses in one container and finds them through a map of pointers into
// it, so both must change together.
bool CUseStatus::IsUsedBy(uint32_t user) const
{
	return std::find(m_users.begin(), m_users.end(), user) != m_users.end();
}

bool CUseStatus::CanBeUsedBy(uint32_t user, uint32_t capacity) const
{
	// A capacity that is negative when read as signed, such as 0xFFFFFFFF, means no limit. A
	// current user passes even when the node is full.
	return static_cast<int32_t>(capacity) < 0 || m_users.size() < capacity || IsUsedBy(user);
}

void CUseStatus::AddOwner(uint32_t user)
{
	m_owners.push_back(user);
	m_users.push_back(user);
}

void CUseStatus::StopUsing(uint32_t user, uint32_t now)
{
	m_releaseTime = now;
	if (const auto at = std::find(m_users.begin(), m_users.end(), user); at != m_users.end())
		m_users.erase(at);
	if (const auto at = std::find(m_owners.begin(), m_owners.end(), user); at != m_owners.end())
		m_owners.erase(at);
}

CUseStatus& CUseStatusMgr::Create(uint32_t node)
{
	CUseStatus& status = m_statuses.emplace_back(node);
	// A second status of one node hides the first in the map; both stay listed until they expire.
	m_map[node] = &status;
	return status;
}

CUseStatus* CUseStatusMgr::Find(uint32_t node)
{
	const auto found = m_map.find(node);
	return found != m_map.end() ? found->second : nullptr;
}

const CUseStatus* CUseStatusMgr::Find(uint32_t node) const
{
	const auto found = m_map.find(node);
	return found != m_map.end() ? found->second : nullptr;
}

void CUseStatusMgr::Update(uint32_t now, uint32_t timeoutMs)
{
	for (auto at = m_statuses.begin(); at != m_statuses.end();)
	{
		// Without users, release time 1000 and timeout 500 keep the status up to 1500; it goes at
		// 1501.
		if (!at->GetUsers().empty() || at->GetReleaseTime() + timeoutMs >= now)
		{
			++at;
			continue;
		}
		// A newer status of this node may hold the map entry, which must then stay.
		if (const auto entry = m_map.find(at->GetNode()); entry != m_map.end() && entry->second == &*at)
			m_map.erase(entry);
		at = m_statuses.erase(at);
	}
}

void CUseStatusMgr::Clear()
{
	m_map.clear();
	m_statuses.clear();
}

} // namespace ss
