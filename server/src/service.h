// The online service: what each request does, over the store.
//
// COnlineService answers requests on any number of threads at once: it holds no lock of its own, everything the
// players share (accounts and boards, login tickets, advertised sessions, their members and relayed datagrams) is
// in the store, so that several services over one database serve the same players. Passwords are hashed with no
// lock held. What a client may touch is held to the account its ticket names: it updates or ends only the sessions
// it hosts, joins a session only when the session admits it (a place left, and the private key of a private one)
// and only then learns the session's key, relays and reads datagrams only in a session it has joined, posts stats
// only for a match it played (hosted or joined) and only within the range of the board, and reads or writes only its
// own profile; a host name in an advertised record is always the host's own user name.
//
// Tickets expire `ticketLifetimeMs` after the sign-in (or at a sign-out), reset codes `resetLifetimeMs` after the
// operator issued them. A session ends when its host ends it, advertises again, signs out or changes its account, or
// goes silent (no advertisement or update for `sessionSilenceMs`); a search offers only sessions with a place left,
// so a match whose players are all in is not offered. Failed sign-ins are limited per account and address together (so
// a stranger's failures never lock a player out), and so are sign-ins that succeed (so one account's flood holds only
// itself). An address shared by many (a household, a carrier's) is one address: its limits over every account
// (failures, and accounts signing in there for the first time) hold only the accounts not yet known there; an account
// that has signed in from the address before (remembered `knownAddressMs`, for that account: a new account of a deleted
// one's name is known nowhere) is held by its own limits alone. New accounts and searches and joins by private key are
// limited per address. Past a limit the request is refused (kResultTooManyAttempts) before any hashing or search, until
// the window has passed. The counts are in the store, so services over one database limit together. A check and its
// count are two steps, so attempts that are being hashed at the same moment may each pass a limit that has one place
// left: a few more than the limit, at most as many as there are hashing workers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/online_protocol.h"
#include "store.h"

namespace Online
{

struct SServiceSettings
{
	// Rounds of the password hash (fewer in tests).
	int hashRounds = 200000;
	// Relayed datagrams kept for a member before the oldest is dropped.
	size_t relayQueue = 64;
	int64_t ticketLifetimeMs = 24LL * 60 * 60 * 1000;
	int64_t resetLifetimeMs = 60LL * 60 * 1000;
	// Failed sign-ins (and password changes, resets and deletes) allowed per account from one address, and from one
	// address over every account not known there, within the window.
	int failuresPerAccount = 5;
	int failuresPerAddress = 20;
	int64_t failureWindowMs = 10LL * 60 * 1000;
	// Sign-ins that succeed allowed per account from one address, and of accounts not yet known at the address from
	// it, within the window: each costs a slow hash, and each first one from an address is remembered.
	int signInsPerAddress = 60;
	int64_t signInWindowMs = 10LL * 60 * 1000;
	// How long an account that signed in from an address stays known there (from that sign-in).
	int64_t knownAddressMs = 30LL * 24 * 60 * 60 * 1000;
	// Searches and joins by private key allowed from one address within the window: a key cannot be guessed by trying.
	int privateSearchesPerAddress = 30;
	int64_t privateSearchWindowMs = 60LL * 1000;
	// Accounts one address may make within the window: a stranger cannot make thousands.
	int accountsPerAddress = 10;
	int64_t accountWindowMs = 60LL * 60 * 1000;
	// A session whose host has not advertised or updated it for this long counts as ended: its host went silent
	// (a game refreshes the session it hosts every 15 s).
	int64_t sessionSilenceMs = 60LL * 1000;
	// Milliseconds of wall-clock time (services over one database share it); the system clock when empty.
	std::function<int64_t()> clock;
};

class COnlineService
{
public:
	COnlineService(IStore& store, SServiceSettings settings);

	// The answer to a request from the IPv4 address `from` (host order). Any thread. `account`, when given, is set to
	// the account the request proved (a sign-in that succeeded, or a live ticket), else 0.
	Host::Online::SResponse Handle(const Host::Online::SRequest& request, uint32_t from, int64_t* account = nullptr);

	// Operator's tasks (the program's command line): a one-time reset code for the account (none without it), and
	// a new version of a text file.
	std::optional<std::string> IssueResetCode(const std::string& name);
	void PutFile(const std::string& name, const std::vector<uint8_t>& data);

private:
	int64_t Now() const;
	// The time since which a session's host must have refreshed it for the session to count as live.
	int64_t LiveSince() const;
	// The answer, with the account the request proved in `proved`.
	Host::Online::SResponse Respond(const Host::Online::SRequest& request, uint32_t from, int64_t& proved);
	Host::Online::SResponse Account(const Host::Online::SRequest& request, uint32_t from, int64_t& proved);
	Host::Online::SResponse Lobby(const Host::Online::SRequest& request, const STicketOwner& who, uint32_t from);
	Host::Online::SResponse Stats(const Host::Online::SRequest& request, const STicketOwner& who);
	Host::Online::SResponse Storage(const Host::Online::SRequest& request, const STicketOwner& who);
	// The account when `password` is its password (none given: the same work, and none).
	std::optional<SAccount> CheckLogin(std::optional<SAccount> account, const std::string& password);

	IStore& m_store;
	SServiceSettings m_settings;
	// The hash a sign-in to an unknown name is checked against, so that it takes as long as one to a known name.
	std::string m_unknownHash;
};

} // namespace Online
