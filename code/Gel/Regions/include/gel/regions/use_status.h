// Node use: who is using a node. A node's use status is made when someone first starts using the node (or a node
// linked to it) and lists its users (everyone using it, directly or through a linked node, in the order they
// started) and its owners (those that started on it directly), with the game time of the last release. The
// manager keeps the statuses by node id and destroys those without users once a timeout has passed since their last
// release. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace ss
{

class CUseStatus
{
public:
	explicit CUseStatus(uint32_t node) : m_node(node) {}

	bool IsUsedBy(uint32_t user) const;
	// True when the node takes the user: an unlimited capacity, room left, or the user is already on it.
	bool CanBeUsedBy(uint32_t user, uint32_t capacity) const;
	void AddUser(uint32_t user) { m_users.push_back(user); }
	// The user starts on this node directly: an owner and a user.
	void AddOwner(uint32_t user);
	// Stamps the release time and takes the user's first entry out of both lists.
	void StopUsing(uint32_t user, uint32_t now);

	uint32_t GetNode() const { return m_node; }
	const std::vector<uint32_t>& GetUsers() const { return m_users; }
	const std::vector<uint32_t>& GetOwners() const { return m_owners; }
	uint32_t GetReleaseTime() const { return m_releaseTime; }

private:
	uint32_t m_node;
	std::vector<uint32_t> m_users;
	std::vector<uint32_t> m_owners;
	uint32_t m_releaseTime = 0;
};

class CUseStatusMgr
{
public:
	// A new, empty status for the node id (normalised by the caller).
	CUseStatus& Create(uint32_t node);
	CUseStatus* Find(uint32_t node);
	const CUseStatus* Find(uint32_t node) const;
	// Destroys every status without users whose release time plus `timeoutMs` lies before `now` (unsigned).
	void Update(uint32_t now, uint32_t timeoutMs);
	void Clear();
	size_t GetCount() const { return m_statuses.size(); }

private:
	std::list<CUseStatus> m_statuses; // in creation order
	std::unordered_map<uint32_t, CUseStatus*> m_map;
};

} // namespace ss
