/*
 * Counts failed sign-ins in two tables, one by account name and one by address, each entry holding
 * a tally and the time its window began. Allowed reads both tallies, Failed raises both and
 * Succeeded drops the account's entry. These three take the lock; Within and Count take none and
 * rely on their caller holding it.
 */
#include "sign_in_limits.h"

#include <algorithm>

namespace Online
{
namespace
{

// Entries a table keeps at most; past it, the ended windows go first and, if that is not enough, the oldest.
constexpr size_t kTableCap = 65536;

} // namespace

template <typename Key>
bool CSignInLimits::Within(std::unordered_map<Key, SCount>& table, const Key& key, int limit, int64_t now,
                           int64_t window)
{
	const auto found = table.find(key);
	if (found == table.end())
		return true;
	if (now - found->second.since >= window)
	{
		table.erase(found);
		return true;
	}
	return found->second.failures < limit;
}

template <typename Key>
void CSignInLimits::Count(std::unordered_map<Key, SCount>& table, const Key& key, int64_t now, int64_t window)
{
	// A key already in the table skips the trimming, since counting it adds no entry.
	if (table.size() >= kTableCap && !table.contains(key))
	{
		std::erase_if(table, [&](const auto& entry) { return now - entry.second.since >= window; });
		if (table.size() >= kTableCap)
			table.erase(std::min_element(table.begin(), table.end(),
			                             [](const auto& a, const auto& b) { return a.second.since < b.second.since; }));
	}
	SCount& count = table[key];
	// A fresh entry has zero failures and starts its window at `now`. With a window of 1000 begun
	// at 5000, a failure at 6000 begins the next one.
	if (count.failures == 0 || now - count.since >= window)
		count = {0, now};
	++count.failures;
}

bool CSignInLimits::Allowed(const std::string& name, uint32_t address, int64_t now)
{
	std::lock_guard guard(m_lock);
	return Within(m_accounts, name, m_perAccount, now, m_windowMs) &&
	       Within(m_addresses, address, m_perAddress, now, m_windowMs);
}

void CSignInLimits::Failed(const std::string& name, uint32_t address, int64_t now)
{
	std::lock_guard guard(m_lock);
	Count(m_accounts, name, now, m_windowMs);
	Count(m_addresses, address, now, m_windowMs);
}

void CSignInLimits::Succeeded(const std::string& name)
{
	std::lock_guard guard(m_lock);
	m_accounts.erase(name);
}

} // namespace Online
