// The service's TCP listener: one thread waits on every connection (epoll) and reads the frames, a bounded pool of
// workers answers them.
//
// Every client is a stranger, so what one can hold is capped: at most `maxConnections` connections at once (by
// default, and never more than, what the process's descriptor limit leaves) and `perAddress` from one address. A new
// connection must send its first frame within `firstFrameMs` and a connection waiting for its next request is closed
// after `idleMs`. A frame begun, or an answer the client does not take, spends the connection's budget of
// `frameMs`, which a connection regains only slowly between frames (CPlaces): a client that begins each next frame as
// its answer arrives cannot keep a frame begun for ever. A connection that has not signed in (no sign-in answered with
// success and no request with a live ticket) is closed `unsignedMs` after it was taken in, however busy it keeps
// itself. One account holds at most `perAccount` signed-in connections (one sign-in's ticket may be used on any number
// of connections from anywhere): past that a connection of the account counts as not signed in.
//
// At the connection cap a newcomer takes the place of a connection whose request is not with the workers, in the order
// CPlaces gives; when every request is with the workers, that of the password check waiting that the hashing queue
// would begin last (its request dropped); when none may go the newcomer is closed at once. Past `perAddress` a newcomer
// is closed at once. When the process has no descriptor left the newcomer is taken with a spare descriptor kept for
// that and closed at once, or, failing that, the listener stops accepting for `acceptPauseMs`: it never spins on a
// backlog it cannot take in.
//
// A connection has at most one request in the workers at a time (the next is read once the answer has left), so the
// workers' queue is no longer than the connections, and one address has at most `perAddress` requests in it; of
// password checks not yet begun, at most `hashWaitingPerAddress` from one address and `hashWaitingPerAccount` from the
// connections signed in to one account wait (past that a request is refused at once, with no hash). Each queue serves
// the addresses in turn (one request of each address with requests waiting, the one served longest ago first, an
// address it does not know behind those it served), so a sign-in from a quiet address waits behind one request of
// each busier address, not behind all of theirs, and never behind a newcomer's. Requests that check a password
// (slow by design) go to `hashWorkers` workers of their own, so they never hold up the others: a board read is answered
// while sign-ins are being checked. Those workers run `hashNice` steps below the process's priority, so that hashing
// yields the processors to the other workers and to the database's own processes. A worker sends its answer itself as
// far as the socket takes it (the loop sends what is left); the answer to a password check leaves from the loop, so
// that a sign-in counts on its connection before the client knows of it. A malformed request is answered with
// kResultBadRequest (or, when even its operation is unknown, the connection is closed) and said once on stderr. With a
// TLS context every connection is TLS (its handshake within the first-frame deadline).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "fair_queue.h"
#include "host/online_tls.h"
#include "service.h"

namespace Online
{

// The processors this process may run on.
size_t UsableCores();
// Raises the process's soft limit of open descriptors to its hard limit (where the system allows) and returns the
// soft limit then in force.
size_t RaiseDescriptorLimit();

// Who holds the listener's places, and whose place a newcomer takes at the cap. The loop thread owns it; every call is
// given the time, so the rules run on any clock.
//
// A newcomer at the cap takes, in this order, the place of:
// 1. a connection past its first-frame window that has sent nothing: the oldest;
// 2. a connection not signed in that has been answered: from the address holding the most connections, the oldest;
// 3. a signed-in connection that has kept a frame begun (or an answer not taken) for `heldGrace` or longer: the one
//    held the longest (a client's request arrives in one piece, in milliseconds);
// 4. of the rest, first from the account that holds the most signed-in connections or the address that holds the most
//    connections in their first-frame window, whichever holds more (the signed-in ones first when they hold as many):
//    a signed-in one of the address holding the most, idle the longest (its client connects again for its next
//    call), or the oldest in its window. With every address holding as many, the oldest connections in their window
//    go in turn, so a crowd of silent connections from many addresses makes room and a player's request, which
//    arrives in milliseconds, is read first. Only an address's connections in their window count, so a player's own
//    earlier connections never make its new one the first to go; and a crowd's newcomer takes the place of one of the
//    crowd's signed-in connections before a player's new connection, whose address holds as few as any.
// A connection whose request is with the workers is not among them (the listener may still take the place of one
// whose request waits in a queue, not yet begun).
//
// The candidates are kept in ordered indexes, updated as a connection changes state or the counts of its address or
// account change, so a choice looks at a few entries whatever the number of places; a change costs at most the
// connections of one address and of one account.
//
// A frame begun, or an answer waiting for the client to take it, holds the connection: the time held spends the
// connection's budget (`hold`), which it regains at a tenth of the time between holds, up to the full budget. A frame
// must end within the budget left when it began, so a client that begins each next frame as its answer arrives is
// closed once the budget is spent, however soon each frame ends.
struct SPlaceRules
{
	size_t perAccount = 8;
	std::chrono::milliseconds firstFrame{5000};
	std::chrono::milliseconds hold{10000};
	std::chrono::milliseconds heldGrace{1000};
};

class CPlaces
{
public:
	using Clock = std::chrono::steady_clock;
	// A budget spent is regained at one part in this many of the time between holds.
	static constexpr int kHoldRegain = 10;

	struct SPlace
	{
		uint32_t from = 0;
		// A request of the connection is with the workers.
		bool busy = false;
		// Its first frame has come whole (its first-frame window is over).
		bool spoke = false;
		// A sign-in succeeded on it, or a request carried a live ticket, and it holds one of its account's places.
		bool signedIn = false;
		int64_t account = 0;
		Clock::time_point taken;
		Clock::time_point firstFrameEnd;
		// When its last answer had left.
		Clock::time_point idleSince;
		// Since when a frame is begun or an answer waits for the client (max: neither).
		Clock::time_point heldSince = Clock::time_point::max();
		Clock::time_point holdEnded;
		Clock::duration holdLeft{};
	};

	explicit CPlaces(SPlaceRules rules) : m_rules(rules) {}

	const SPlace& Add(uint64_t id, uint32_t from, Clock::time_point now);
	void Remove(uint64_t id);
	size_t Size() const { return m_places.size(); }
	// The connections the address holds.
	size_t At(uint32_t from) const;
	// The connection counts as signed in to the account when the account holds fewer than `perAccount` such (true),
	// else as not signed in.
	bool SignIn(uint64_t id, int64_t account);
	void SignOut(uint64_t id);
	// Its first frame has come whole.
	void Spoke(uint64_t id);
	// Its request goes to the workers (true) or has been answered (false).
	void Busy(uint64_t id, bool busy);
	// Its answer had left at `since`.
	void Idle(uint64_t id, Clock::time_point since);
	// A frame begins or an answer waits for the client: when it must have ended (the budget left).
	Clock::time_point Hold(uint64_t id, Clock::time_point now);
	// The frame is whole, or the answer has left.
	void Release(uint64_t id, Clock::time_point now);
	// The connection whose place a newcomer takes; none when none may go.
	std::optional<uint64_t> ToFree(Clock::time_point now);
	// The place of the connection; null when it has none.
	const SPlace* Find(uint64_t id) const
	{
		const auto found = m_places.find(id);
		return found == m_places.end() ? nullptr : &found->second.place;
	}
	void Clear();
	// Entries of the indexes written or looked at since the start: what the calls have cost.
	uint64_t Visited() const { return m_visited; }

private:
	// A connection's key in the rest's index: the larger counts first, then the oldest.
	struct SRestKey
	{
		size_t first = 0;
		size_t second = 0;
		size_t third = 0;
		Clock::time_point since;
		uint64_t id = 0;
		bool operator<(const SRestKey& other) const
		{
			if (first != other.first)
				return first > other.first;
			if (second != other.second)
				return second > other.second;
			if (third != other.third)
				return third > other.third;
			return since != other.since ? since < other.since : id < other.id;
		}
	};
	// What a place is filed under (to take it out again).
	struct SFiled
	{
		bool silent = false;
		bool notSignedIn = false;
		bool held = false;
		bool rest = false;
		std::pair<size_t, Clock::time_point> notSignedInKey;
		Clock::time_point heldKey;
		SRestKey restKey;
	};
	struct SEntry
	{
		SPlace place;
		SFiled filed;
	};

	void Unfile(uint64_t id, SEntry& entry);
	void File(uint64_t id, SEntry& entry);
	void Refile(uint64_t id, SEntry& entry);
	// Files again every place of the address, or every signed-in place of the account, whose counts changed.
	void RefileAddress(uint32_t from);
	void RefileAccount(int64_t account);
	void RefileAll(const std::set<uint64_t>* ids);
	static size_t Count(const std::unordered_map<uint32_t, size_t>& counts, uint32_t key);

	SPlaceRules m_rules;
	std::unordered_map<uint64_t, SEntry> m_places;
	std::unordered_map<uint32_t, size_t> m_perAddress;
	// Connections that have not sent their first frame, by address.
	std::unordered_map<uint32_t, size_t> m_waitingAt;
	// The signed-in connections of each account.
	std::unordered_map<int64_t, size_t> m_perAccount;
	// The places of each address, and the signed-in places of each account.
	std::unordered_map<uint32_t, std::set<uint64_t>> m_atAddress;
	std::unordered_map<int64_t, std::set<uint64_t>> m_ofAccount;
	// The candidates, each index nearest first: connections that have sent nothing, by the end of their window;
	// connections not signed in that have spoken, by (their address's connections, most first; taken); signed-in
	// connections holding a frame begun, by since when; and the rest (signed-in and silent ones) by SRestKey.
	std::set<std::pair<Clock::time_point, uint64_t>> m_silent;
	std::set<std::tuple<size_t, Clock::time_point, uint64_t>> m_notSignedIn;
	std::set<std::pair<Clock::time_point, uint64_t>> m_held;
	std::set<SRestKey> m_rest;
	uint64_t m_visited = 0;
};

// Whose place a newcomer takes at the cap, beside the password checks waiting in `hashing` (items with the member
// `connection`): the connection CPlaces gives, but for one in its first-frame window (which may be a player about to
// send its request) when the check the queue would begin last is of an address served after that connection's (or of
// one the queue does not know): that check is dropped from the queue and its connection goes. With every request with
// the workers, the check the queue would begin last. None when none may go. The caller holds the queue's lock.
template <typename T>
std::optional<uint64_t> PlaceToTake(CPlaces& places, CFairQueue<T>& hashing, CPlaces::Clock::time_point now)
{
	const std::optional<uint64_t> chosen = places.ToFree(now);
	if (chosen)
	{
		const CPlaces::SPlace& place = *places.Find(*chosen);
		if (place.spoke || now >= place.firstFrameEnd || !hashing.AheadOfLast(place.from))
			return chosen;
	}
	if (std::optional<T> dropped = hashing.DropLast())
		return dropped->connection;
	return chosen;
}

struct SListenerSettings
{
	// 0: what the descriptor limit leaves (`descriptorLimit`, or the process's soft limit when 0), less the
	// descriptors open at the start and kSpareDescriptors; a cap given is lowered to that.
	size_t maxConnections = 0;
	size_t perAddress = 32;
	// Signed-in connections of one account: the game's client opens a connection per call under way, a few at once.
	size_t perAccount = 8;
	size_t descriptorLimit = 0;
	int firstFrameMs = 5000;
	int frameMs = 10000;
	int idleMs = 30000;
	// Life of a connection that has not signed in.
	int unsignedMs = 60000;
	// How long accepting stops when no descriptor is left even for the spare.
	int acceptPauseMs = 100;
	// Workers for every other request: most of their time is spent waiting on the store (a sync, a server), so
	// there are more of them than processors.
	size_t workers = 32;
	// Half the cores this process may run on (at least 2): sign-ins are checked at once while the other half serves
	// the rest.
	size_t hashWorkers = std::max<size_t>(2, UsableCores() / 2);
	// Added to the process's nice value for the hashing workers (at most 19 in all; 0: the process's own).
	int hashNice = 10;
	// Password checks waiting (not yet begun) from one address, and from the connections signed in to one account:
	// past either the request is refused with kResultTooManyAttempts.
	size_t hashWaitingPerAddress = 4;
	size_t hashWaitingPerAccount = 1;
	// Set: every connection is TLS with this context (MakeServerTls).
	Host::Online::TlsContext tls;
};

// Descriptors kept free beside the connections' (the store reconnecting, files the service opens while it runs).
inline constexpr size_t kSpareDescriptors = 32;

class CServiceListener
{
public:
	explicit CServiceListener(COnlineService& service, SListenerSettings settings = {});
	~CServiceListener();
	CServiceListener(const CServiceListener&) = delete;
	CServiceListener& operator=(const CServiceListener&) = delete;

	// Listens on the IPv4 address (host order) and port (0: any free one) and starts serving; false with `error`.
	bool Start(uint32_t address, uint16_t port, std::string& error);
	uint16_t Port() const { return m_port; }
	// Closes the listener and every connection, and waits for the threads (a request being answered ends first).
	void Stop();
	// Connections taken in since the start (those closed at once past a limit not counted).
	uint64_t Accepted() const { return m_accepted; }
	// The connection cap in force (set by Start).
	size_t MaxConnections() const { return m_maxConnections; }

private:
	struct SConnection;
	struct SJob
	{
		uint64_t connection = 0;
		// The connection's socket and TLS, which the worker answers on (the loop leaves a busy connection alone).
		int socket = -1;
		ssl_st* tls = nullptr;
		uint32_t from = 0;
		std::vector<uint8_t> body;
	};
	// What an answer tells of the connection's sign-in.
	enum class ESignIn
	{
		Same,
		In,
		Out,
	};
	struct SAnswer
	{
		uint64_t connection = 0;
		ESignIn signIn = ESignIn::Same;
		// The account signed in (ESignIn::In).
		int64_t account = 0;
		// Empty: close the connection.
		std::vector<uint8_t> frame;
		// The bytes of the frame the worker sent at once; the loop sends the rest.
		size_t sent = 0;
		// When the worker began to send it: the connection is idle from then once it has all left.
		std::chrono::steady_clock::time_point sending;
	};
	struct SQueue
	{
		std::mutex lock;
		std::condition_variable ready;
		CFairQueue<SJob> jobs;
	};

	void Loop();
	void Work(SQueue& queue);
	void AcceptAll();
	// Stops watching the listening socket for a while, or starts again once the while has passed.
	void PauseAccepting();
	void ResumeAccepting();
	// Closes a connection to make room for a newcomer at the cap; false when none may go.
	bool MakeRoom();
	void Readable(SConnection& connection);
	void Writable(SConnection& connection);
	// Hands the whole frame in the connection's buffer to the workers.
	void DispatchFrame(SConnection& connection);
	void Finish(const SAnswer& answer);
	void Watch(SConnection& connection, uint32_t events);
	// Files the connection under its deadline in the loop's index, or takes it out while its request is with the
	// workers; called whenever its deadline, its sign-in, its answer or its request changes.
	void File(SConnection& connection);
	void Close(uint64_t id);
	void Wake();

	COnlineService& m_service;
	SListenerSettings m_settings;
	int m_listen = -1;
	int m_epoll = -1;
	int m_wake = -1;
	// Kept open to take in and close a newcomer when no other descriptor is left.
	int m_spare = -1;
	uint16_t m_port = 0;
	size_t m_maxConnections = 0;
	std::atomic<bool> m_stopping = false;
	std::atomic<uint64_t> m_accepted = 0;
	std::thread m_loop;
	std::vector<std::thread> m_workers;
	SQueue m_requests;
	SQueue m_hashing;
	std::mutex m_answersLock;
	std::vector<SAnswer> m_answers;
	// The loop thread's own: the connections by id, and their places.
	std::unordered_map<uint64_t, std::unique_ptr<SConnection>> m_connections;
	CPlaces m_places;
	// The connections by deadline, nearest first, so that a turn of the loop finds the next one without a look at
	// every connection.
	std::set<std::pair<std::chrono::steady_clock::time_point, uint64_t>> m_deadlines;
	uint64_t m_nextId = 2;
	bool m_acceptPaused = false;
	std::chrono::steady_clock::time_point m_acceptResume;
};

} // namespace Online
