// The service's TCP listener: one thread waits on every connection (epoll) and reads the frames, a bounded pool of
// workers answers them.
//
// Every client is a stranger, so what one can hold is capped: at most `maxConnections` connections at once (fewer
// when the process's descriptor limit leaves less room) and `perAddress` from one address. A new connection must send
// its first frame within `firstFrameMs`, a frame once begun must end within `frameMs` and a connection waiting for its
// next request is closed after `idleMs`. A connection that has not signed in (no sign-in answered with success and no
// request with a live ticket) is closed `unsignedMs` after it was taken in, however busy it keeps itself. One account
// holds at most `perAccount` signed-in connections (one sign-in's ticket may be used on any number of connections from
// anywhere): past that a connection of the account counts as not signed in.
//
// At the connection cap a newcomer takes the place of a connection that is not waiting for an answer: one that has not
// signed in first, from the address that holds the most connections, the oldest; else a signed-in one that is idle,
// from the account that holds the most, then the address, the one idle the longest. A connection that has not yet sent
// its first frame (within `firstFrameMs` of being taken in) keeps its place against newcomers from addresses that hold
// as many connections as its own or more: a crowd's newcomers never close a player's connection before its request
// is read, and a crowd of silent connections from a few addresses still gives way (after the other connections not
// signed in, before the signed-in ones). When no connection may go the newcomer is closed at once. Past `perAddress` a
// newcomer is closed at once. When the process has no descriptor left the newcomer is taken with a spare descriptor
// kept for that and closed at once, or, failing that, the listener stops accepting for `acceptPauseMs`: it never spins
// on a backlog it cannot take in.
//
// A connection has at most one request in the workers at a time (the next is read once the answer has left), so the
// workers' queue is no longer than the connections, and one address has at most `perAddress` requests in it. Each
// queue serves the addresses in turn (one request of each address with requests waiting), so a sign-in from a quiet
// address waits behind one request of each busy address, not behind all of theirs. Requests that check a password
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
#include <string>
#include <thread>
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

struct SListenerSettings
{
	// The cap is lowered to what the descriptor limit leaves (`descriptorLimit`, or the process's soft limit when
	// 0), less the descriptors open at the start and kSpareDescriptors.
	size_t maxConnections = 1024;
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
	// Closes a connection to make room for a newcomer from `from` at the cap; false when none may go.
	bool MakeRoom(uint32_t from);
	// The connection counts as signed in to the account when the account holds fewer than `perAccount` such, else as
	// not signed in; or as not signed in.
	void SignIn(SConnection& connection, int64_t account);
	void SignOut(SConnection& connection);
	void Readable(SConnection& connection);
	void Writable(SConnection& connection);
	// Hands the whole frame in the connection's buffer to the workers.
	void DispatchFrame(SConnection& connection);
	void Finish(const SAnswer& answer);
	void Watch(SConnection& connection, uint32_t events);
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
	// The loop thread's own: the connections by id, and how many each address has open.
	std::unordered_map<uint64_t, std::unique_ptr<SConnection>> m_connections;
	std::unordered_map<uint32_t, size_t> m_perAddress;
	// The signed-in connections of each account.
	std::unordered_map<int64_t, size_t> m_perAccount;
	uint64_t m_nextId = 2;
	bool m_acceptPaused = false;
	std::chrono::steady_clock::time_point m_acceptResume;
};

} // namespace Online
