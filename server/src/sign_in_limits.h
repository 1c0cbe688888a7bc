// Limits on failed sign-ins: past `perAccount` failures for one account name, or `perAddress` from one address,
// within a window that starts at the first of them, further attempts are refused without checking the password
// until the window ends. What an attacker guesses is so held to a few passwords a window, and the hashing a
// stranger can make the service do, to a few hashes.
//
// The counts live in this process (each of several services over one database counts its own); the tables are
// capped, entries whose window has ended going first. Any thread (one short lock, never held while hashing).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Online
{

class CSignInLimits
{
public:
	CSignInLimits(int perAccount, int perAddress, int64_t windowMs)
	    : m_perAccount(perAccount), m_perAddress(perAddress), m_windowMs(windowMs)
	{
	}

	// False while the account or the address has used up its failures.
	bool Allowed(const std::string& name, uint32_t address, int64_t now);
	void Failed(const std::string& name, uint32_t address, int64_t now);
	// A sign-in that succeeded clears the account's failures (not the address's).
	void Succeeded(const std::string& name);

private:
	struct SCount
	{
		int failures = 0;
		int64_t since = 0;
	};
	template <typename Key>
	static bool Within(std::unordered_map<Key, SCount>& table, const Key& key, int limit, int64_t now, int64_t window);
	template <typename Key>
	static void Count(std::unordered_map<Key, SCount>& table, const Key& key, int64_t now, int64_t window);

	int m_perAccount;
	int m_perAddress;
	int64_t m_windowMs;
	std::mutex m_lock;
	std::unordered_map<std::string, SCount> m_accounts;
	std::unordered_map<uint32_t, SCount> m_addresses;
};

} // namespace Online
