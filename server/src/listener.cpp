#include "listener.h"

#include "host/online_format.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Online
{
namespace
{

using namespace Host::Online;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kListenId = 0;
constexpr uint64_t kWakeId = 1;
constexpr size_t kAcceptsPerTurn = 64;

// The descriptors this process has open.
size_t OpenDescriptors()
{
	std::error_code error;
	size_t count = 0;
	for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
	     entry.increment(error))
		++count;
	return count;
}

int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The answer's frame: its length, then its body.
std::vector<uint8_t> AnswerFrame(const SResponse& response)
{
	const std::vector<uint8_t> body = EncodeResponse(response);
	const uint32_t length = static_cast<uint32_t>(body.size());
	std::vector<uint8_t> frame(4 + body.size());
	for (size_t i = 0; i < 4; ++i)
		frame[i] = static_cast<uint8_t>(length >> (8 * i));
	std::copy(body.begin(), body.end(), frame.begin() + 4);
	return frame;
}

} // namespace

size_t UsableCores()
{
	cpu_set_t cores;
	CPU_ZERO(&cores);
	if (::sched_getaffinity(0, sizeof(cores), &cores) != 0)
		return std::max(1u, std::thread::hardware_concurrency());
	return static_cast<size_t>(CPU_COUNT(&cores));
}

size_t RaiseDescriptorLimit()
{
	rlimit limit = {};
	if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
		return 0;
	if (limit.rlim_cur < limit.rlim_max)
	{
		rlimit raised = limit;
		raised.rlim_cur = limit.rlim_max;
		if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
			limit = raised;
	}
	return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur);
}

namespace
{

template <class Key> void Uncount(std::unordered_map<Key, size_t>& counts, Key key)
{
	if (const auto count = counts.find(key); count != counts.end() && --count->second == 0)
		counts.erase(count);
}

} // namespace

size_t CPlaces::Count(const std::unordered_map<uint32_t, size_t>& counts, uint32_t key)
{
	const auto found = counts.find(key);
	return found == counts.end() ? 0 : found->second;
}

const CPlaces::SPlace& CPlaces::Add(uint64_t id, uint32_t from, Clock::time_point now)
{
	Remove(id);
	SEntry& entry = m_places[id];
	SPlace& place = entry.place;
	place.from = from;
	place.taken = now;
	place.firstFrameEnd = now + m_rules.firstFrame;
	place.holdEnded = now;
	place.holdLeft = m_rules.hold;
	++m_perAddress[from];
	++m_waitingAt[from];
	m_atAddress[from].insert(id);
	RefileAddress(from);
	return place;
}

void CPlaces::Remove(uint64_t id)
{
	const auto found = m_places.find(id);
	if (found == m_places.end())
		return;
	SignOut(id);
	SEntry& entry = found->second;
	Unfile(id, entry);
	const uint32_t from = entry.place.from;
	Uncount(m_perAddress, from);
	if (!entry.place.spoke)
		Uncount(m_waitingAt, from);
	if (const auto at = m_atAddress.find(from);
	    at != m_atAddress.end() && at->second.erase(id) != 0 && at->second.empty())
		m_atAddress.erase(at);
	m_places.erase(found);
	RefileAddress(from);
}

size_t CPlaces::At(uint32_t from) const { return Count(m_perAddress, from); }

bool CPlaces::SignIn(uint64_t id, int64_t account)
{
	SEntry& entry = m_places.at(id);
	SPlace& place = entry.place;
	if (place.signedIn && place.account == account)
		return true;
	SignOut(id);
	const auto held = m_perAccount.find(account);
	if (held != m_perAccount.end() && held->second >= m_rules.perAccount)
		return false;
	++m_perAccount[account];
	m_ofAccount[account].insert(id);
	place.signedIn = true;
	place.account = account;
	Refile(id, entry);
	RefileAccount(account);
	return true;
}

void CPlaces::SignOut(uint64_t id)
{
	SEntry& entry = m_places.at(id);
	SPlace& place = entry.place;
	if (!place.signedIn)
		return;
	const int64_t account = place.account;
	Uncount(m_perAccount, account);
	if (const auto of = m_ofAccount.find(account);
	    of != m_ofAccount.end() && of->second.erase(id) != 0 && of->second.empty())
		m_ofAccount.erase(of);
	place.signedIn = false;
	place.account = 0;
	Refile(id, entry);
	RefileAccount(account);
}

void CPlaces::Spoke(uint64_t id)
{
	SEntry& entry = m_places.at(id);
	if (entry.place.spoke)
		return;
	entry.place.spoke = true;
	Uncount(m_waitingAt, entry.place.from);
	RefileAddress(entry.place.from);
}

void CPlaces::Busy(uint64_t id, bool busy)
{
	SEntry& entry = m_places.at(id);
	if (entry.place.busy == busy)
		return;
	entry.place.busy = busy;
	Refile(id, entry);
}

void CPlaces::Idle(uint64_t id, Clock::time_point since)
{
	SEntry& entry = m_places.at(id);
	entry.place.idleSince = since;
	Refile(id, entry);
}

CPlaces::Clock::time_point CPlaces::Hold(uint64_t id, Clock::time_point now)
{
	SEntry& entry = m_places.at(id);
	SPlace& place = entry.place;
	if (place.heldSince == Clock::time_point::max())
	{
		const Clock::duration regained = std::max(now - place.holdEnded, Clock::duration::zero()) / kHoldRegain;
		place.holdLeft = std::min<Clock::duration>(m_rules.hold, place.holdLeft + regained);
		place.heldSince = now;
		Refile(id, entry);
	}
	return place.heldSince + place.holdLeft;
}

void CPlaces::Release(uint64_t id, Clock::time_point now)
{
	SEntry& entry = m_places.at(id);
	SPlace& place = entry.place;
	if (place.heldSince == Clock::time_point::max())
		return;
	place.holdLeft -= std::clamp<Clock::duration>(now - place.heldSince, Clock::duration::zero(), place.holdLeft);
	place.heldSince = Clock::time_point::max();
	place.holdEnded = now;
	Refile(id, entry);
}

void CPlaces::Unfile(uint64_t id, SEntry& entry)
{
	SFiled& filed = entry.filed;
	const SPlace& place = entry.place;
	if (filed.silent)
		m_silent.erase({place.firstFrameEnd, id});
	if (filed.notSignedIn)
		m_notSignedIn.erase({filed.notSignedInKey.first, filed.notSignedInKey.second, id});
	if (filed.held)
		m_held.erase({filed.heldKey, id});
	if (filed.rest)
		m_rest.erase(filed.restKey);
	filed = SFiled{};
	++m_visited;
}

void CPlaces::File(uint64_t id, SEntry& entry)
{
	// A request with the workers holds its place until it ends.
	const SPlace& place = entry.place;
	SFiled& filed = entry.filed;
	++m_visited;
	if (place.busy)
		return;
	if (!place.spoke)
	{
		filed.silent = true;
		m_silent.emplace(place.firstFrameEnd, id);
		filed.rest = true;
		filed.restKey = {Count(m_waitingAt, place.from), 0, 0, place.taken, id};
		m_rest.insert(filed.restKey);
		return;
	}
	if (!place.signedIn)
	{
		filed.notSignedIn = true;
		filed.notSignedInKey = {SIZE_MAX - Count(m_perAddress, place.from), place.taken};
		m_notSignedIn.emplace(filed.notSignedInKey.first, filed.notSignedInKey.second, id);
		return;
	}
	if (place.heldSince != Clock::time_point::max())
	{
		filed.held = true;
		filed.heldKey = place.heldSince;
		m_held.emplace(place.heldSince, id);
	}
	// Beside a connection in its window from an address holding as many, the signed-in one goes first: a crowd's next
	// newcomer never closes a player's new connection while one of the crowd's own may go instead.
	filed.rest = true;
	filed.restKey = {m_perAccount.at(place.account), 1, Count(m_perAddress, place.from), place.idleSince, id};
	m_rest.insert(filed.restKey);
}

void CPlaces::Refile(uint64_t id, SEntry& entry)
{
	Unfile(id, entry);
	File(id, entry);
}

void CPlaces::RefileAll(const std::set<uint64_t>* ids)
{
	if (ids == nullptr)
		return;
	for (const uint64_t id : *ids)
		Refile(id, m_places.at(id));
}

void CPlaces::RefileAddress(uint32_t from)
{
	const auto at = m_atAddress.find(from);
	RefileAll(at == m_atAddress.end() ? nullptr : &at->second);
}

void CPlaces::RefileAccount(int64_t account)
{
	const auto of = m_ofAccount.find(account);
	RefileAll(of == m_ofAccount.end() ? nullptr : &of->second);
}

std::optional<uint64_t> CPlaces::ToFree(Clock::time_point now)
{
	m_visited += 4;
	if (!m_silent.empty() && m_silent.begin()->first <= now)
		return m_silent.begin()->second;
	if (!m_notSignedIn.empty())
		return std::get<2>(*m_notSignedIn.begin());
	if (!m_held.empty() && now - m_held.begin()->first >= m_rules.heldGrace)
		return m_held.begin()->second;
	if (!m_rest.empty())
		return m_rest.begin()->id;
	return std::nullopt;
}

void CPlaces::Clear()
{
	m_places.clear();
	m_perAddress.clear();
	m_waitingAt.clear();
	m_perAccount.clear();
	m_atAddress.clear();
	m_ofAccount.clear();
	m_silent.clear();
	m_notSignedIn.clear();
	m_held.clear();
	m_rest.clear();
}

struct CServiceListener::SConnection
{
	uint64_t id = 0;
	int socket = -1;
	ssl_st* tls = nullptr;
	uint32_t from = 0;
	// Its state in the places (kept there while the connection lives).
	const CPlaces::SPlace* place = nullptr;
	// Bytes read of the frames to come, and the answer still to send.
	std::vector<uint8_t> in;
	std::vector<uint8_t> out;
	size_t sent = 0;
	// The peer went while its request was with the workers.
	bool gone = false;
	Clock::time_point deadline;
	Clock::time_point unsignedEnd;
	// The deadline it is filed under in the loop's index (max: not filed, as while its request is with the workers).
	Clock::time_point filed = Clock::time_point::max();

	bool Busy() const { return place->busy; }
	// An answer on its way keeps its own deadline.
	Clock::time_point Deadline() const
	{
		return place->signedIn || !out.empty() ? deadline : std::min(deadline, unsignedEnd);
	}
};

CServiceListener::CServiceListener(COnlineService& service, SListenerSettings settings)
    : m_service(service), m_settings(settings),
      m_places({settings.perAccount, std::chrono::milliseconds(settings.firstFrameMs),
                std::chrono::milliseconds(settings.frameMs)})
{
}

CServiceListener::~CServiceListener() { Stop(); }

bool CServiceListener::Start(uint32_t address, uint16_t port, std::string& error)
{
	m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
	m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	m_spare = OpenSpare();
	auto fail = [&](const std::string& why)
	{
		error = why;
		for (int* handle : {&m_listen, &m_epoll, &m_wake, &m_spare})
			if (*handle >= 0)
			{
				::close(*handle);
				*handle = -1;
			}
		return false;
	};
	if (m_listen < 0 || m_epoll < 0 || m_wake < 0 || m_spare < 0)
		return fail(Format("no socket: {}", std::strerror(errno)));
	// Each connection takes a descriptor: the cap is what the limit leaves beside those open now (the store's
	// connections among them) and a few spare.
	size_t limit = m_settings.descriptorLimit;
	if (limit == 0)
	{
		rlimit current = {};
		limit = ::getrlimit(RLIMIT_NOFILE, &current) != 0 || current.rlim_cur == RLIM_INFINITY
		            ? SIZE_MAX
		            : static_cast<size_t>(current.rlim_cur);
	}
	const size_t used = OpenDescriptors() + kSpareDescriptors;
	if (limit <= used)
		return fail(
		    Format("the descriptor limit ({}) leaves no room for connections: {} are open or kept spare", limit, used));
	m_maxConnections = limit - used;
	if (m_settings.maxConnections != 0)
		m_maxConnections = std::min(m_settings.maxConnections, m_maxConnections);
	const int reuse = 1;
	::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
	sockaddr_in local = {};
	local.sin_family = AF_INET;
	local.sin_port = htons(port);
	local.sin_addr.s_addr = htonl(address);
	socklen_t size = sizeof(local);
	if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
	    ::listen(m_listen, 256) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&local), &size) != 0)
		return fail(Format("cannot listen at port {}: {}", port, std::strerror(errno)));
	epoll_event listen = {};
	listen.events = EPOLLIN;
	listen.data.u64 = kListenId;
	epoll_event wake = {};
	wake.events = EPOLLIN;
	wake.data.u64 = kWakeId;
	if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &listen) != 0 ||
	    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) != 0)
		return fail(Format("cannot wait on the listener: {}", std::strerror(errno)));
	m_port = ntohs(local.sin_port);
	for (size_t i = 0; i < std::max<size_t>(m_settings.workers, 1); ++i)
		m_workers.emplace_back([this] { Work(m_requests); });
	const size_t hashWorkers = std::max<size_t>(m_settings.hashWorkers, 1);
	// Below the priority the process runs at (a nice value taken as it stands would raise hashing above the rest of
	// a process started under `nice`).
	errno = 0;
	const int base = ::getpriority(PRIO_PROCESS, 0);
	const int hashNice = errno != 0 ? 0 : std::clamp(base + std::max(m_settings.hashNice, 0), base, 19);
	// Start returns once every hashing worker has taken its priority.
	std::latch niced(static_cast<std::ptrdiff_t>(hashWorkers));
	for (size_t i = 0; i < hashWorkers; ++i)
		m_workers.emplace_back(
		    [this, &niced, base, hashNice]
		    {
			    ::pthread_setname_np(::pthread_self(), "online-hash");
			    // Lower for this thread only: Linux gives each thread its own nice value. A failure leaves the
			    // process's.
			    if (hashNice != base)
				    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), hashNice);
			    niced.count_down();
			    Work(m_hashing);
		    });
	niced.wait();
	m_loop = std::thread([this] { Loop(); });
	return true;
}

void CServiceListener::Stop()
{
	if (m_listen < 0)
		return;
	m_stopping = true;
	Wake();
	m_loop.join();
	for (SQueue* queue : {&m_requests, &m_hashing})
	{
		std::lock_guard guard(queue->lock);
		queue->ready.notify_all();
	}
	for (std::thread& worker : m_workers)
		worker.join();
	m_workers.clear();
	for (auto& [id, connection] : m_connections)
	{
		FreeTls(connection->tls);
		::close(connection->socket);
	}
	m_connections.clear();
	m_deadlines.clear();
	m_places.Clear();
	m_acceptPaused = false;
	m_requests.jobs.Clear();
	m_hashing.jobs.Clear();
	m_answers.clear();
	for (int* handle : {&m_listen, &m_epoll, &m_wake, &m_spare})
	{
		if (*handle >= 0)
			::close(*handle);
		*handle = -1;
	}
	m_stopping = false;
}

void CServiceListener::Wake()
{
	const uint64_t one = 1;
	[[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof(one));
}

void CServiceListener::Work(SQueue& queue)
{
	for (;;)
	{
		SJob job;
		uint64_t turn = 0;
		{
			std::unique_lock guard(queue.lock);
			queue.ready.wait(guard, [&] { return m_stopping || !queue.jobs.Empty(); });
			if (m_stopping)
				return;
			job = queue.jobs.Pop(&turn);
		}
		SAnswer answer;
		answer.connection = job.connection;
		std::string error;
		const std::optional<SRequest> request = ParseRequest(job.body, error);
		std::optional<SResponse> response;
		if (request)
		{
			int64_t account = 0;
			response = m_service.Handle(*request, job.from, &account);
			// A sign-in that succeeded, or any request with a live ticket, shows that the connection's client is
			// signed in to that account; a sign-out that succeeded, that it is no longer.
			const uint16_t result = response->result;
			if (request->op == Op::Logout && result == kResultOk)
				answer.signIn = ESignIn::Out;
			else if (account != 0 && result != kResultStoreFailed && result != kResultBadRequest)
			{
				answer.signIn = ESignIn::In;
				answer.account = account;
			}
			// A password proved right: the queue keeps the address's turn apart from the addresses a flood brings.
			if (&queue == &m_hashing && result == kResultOk)
			{
				std::lock_guard guard(queue.lock);
				queue.jobs.Proven(job.from, turn);
			}
		}
		else
		{
			std::fprintf(stderr, "zub-online: refused a malformed request: %s\n", error.c_str());
			// An answer needs a known operation; a frame without one ends the connection (an empty answer).
			if (!job.body.empty() && IsKnownOp(job.body[0]))
			{
				response.emplace();
				response->op = static_cast<Op>(job.body[0]);
				response->result = kResultBadRequest;
			}
		}
		if (response)
		{
			answer.frame = AnswerFrame(*response);
			// Straight to the client without waiting for the loop's turn; what the socket does not take now (or a
			// failure) is the loop's. An answer that checked a password (slow anyway) leaves from the loop, so that
			// a sign-in counts on its connection before its client can know of it: a hashing worker, at its lower
			// priority, may wait a while between a send and its report.
			answer.sending = Clock::now();
			while (&queue == &m_requests && answer.sent < answer.frame.size())
			{
				size_t moved = 0;
				if (Transfer(job.socket, job.tls, answer.frame.data() + answer.sent, answer.frame.size() - answer.sent,
				             true, moved) != ETransfer::Moved)
					break;
				answer.sent += moved;
			}
		}
		{
			std::lock_guard guard(m_answersLock);
			m_answers.push_back(std::move(answer));
		}
		Wake();
	}
}

void CServiceListener::Loop()
{
	std::vector<epoll_event> events(64);
	while (!m_stopping)
	{
		// Wait until the nearest deadline of a connection (one waiting for a frame or sending an answer), or the end
		// of a pause in accepting.
		const Clock::time_point now = Clock::now();
		int timeoutMs = -1;
		auto until = [&](Clock::time_point deadline)
		{
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
			const int ms = static_cast<int>(std::clamp<int64_t>(left, 0, 24 * 60 * 60 * 1000));
			timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
		};
		if (!m_deadlines.empty())
			until(m_deadlines.begin()->first);
		if (m_acceptPaused)
			until(m_acceptResume);
		const int count = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
		if (count < 0 && errno != EINTR)
		{
			std::fprintf(stderr, "zub-online: waiting on the connections failed: %s\n", std::strerror(errno));
			return;
		}
		for (int i = 0; i < count; ++i)
		{
			const uint64_t id = events[i].data.u64;
			if (id == kListenId)
				AcceptAll();
			else if (id == kWakeId)
			{
				uint64_t value = 0;
				[[maybe_unused]] const ssize_t read = ::read(m_wake, &value, sizeof(value));
				std::vector<SAnswer> answers;
				{
					std::lock_guard guard(m_answersLock);
					answers.swap(m_answers);
				}
				for (const SAnswer& answer : answers)
					Finish(answer);
			}
			else if (const auto found = m_connections.find(id); found != m_connections.end())
			{
				SConnection& connection = *found->second;
				if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0)
				{
					// A connection whose request is with the workers is closed when its answer comes back.
					if (connection.Busy())
					{
						connection.gone = true;
						::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.socket, nullptr);
					}
					else
						Close(id);
				}
				// A TLS step may wait on either direction whichever way the bytes go: the connection's state says
				// which it was doing.
				else if (!connection.out.empty())
					Writable(connection);
				else if (!connection.Busy())
					Readable(connection);
			}
		}
		const Clock::time_point after = Clock::now();
		while (!m_deadlines.empty() && m_deadlines.begin()->first <= after)
			Close(m_deadlines.begin()->second);
		if (m_acceptPaused && m_acceptResume <= after)
			ResumeAccepting();
	}
}

void CServiceListener::AcceptAll()
{
	// A turn takes in a batch and then reads what has come: at the cap each newcomer closes a connection whose client
	// may connect again at once, and taking in until the backlog is empty would never reach the requests of those
	// already in (a player's among them).
	for (size_t taken = 0; taken < kAcceptsPerTurn; ++taken)
	{
		sockaddr_in peer = {};
		socklen_t size = sizeof(peer);
		int socket = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
		if (socket < 0)
		{
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
				return;
			// No descriptor for the newcomer, which would stay in the backlog and wake the loop at once, again and
			// again. The spare descriptor makes room to take it in and close it; without one (or when the system has
			// none either) the listener rests a while.
			const bool noDescriptor = errno == EMFILE;
			if (!noDescriptor || m_spare < 0)
			{
				PauseAccepting();
				return;
			}
			::close(m_spare);
			socket = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
			const int failure = socket < 0 ? errno : 0;
			if (socket >= 0)
				::close(socket);
			m_spare = OpenSpare();
			if (socket < 0 && failure != EINTR && failure != ECONNABORTED)
			{
				if (failure != EAGAIN && failure != EWOULDBLOCK)
					PauseAccepting();
				return;
			}
			continue;
		}
		const uint32_t from = ntohl(peer.sin_addr.s_addr);
		// Past the address's limit a new connection is closed at once: one client cannot take every place. At the
		// cap it takes the place of one whose request is not with the workers, if there is one.
		if (m_places.At(from) >= m_settings.perAddress || (m_connections.size() >= m_maxConnections && !MakeRoom()))
		{
			::close(socket);
			continue;
		}
		const int noDelay = 1;
		::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
		auto connection = std::make_unique<SConnection>();
		if (m_settings.tls && (connection->tls = NewTls(m_settings.tls, socket, true)) == nullptr)
		{
			::close(socket);
			continue;
		}
		const Clock::time_point now = Clock::now();
		connection->id = m_nextId++;
		connection->socket = socket;
		connection->from = from;
		connection->deadline = now + std::chrono::milliseconds(m_settings.firstFrameMs);
		connection->unsignedEnd = now + std::chrono::milliseconds(m_settings.unsignedMs);
		epoll_event event = {};
		event.events = EPOLLIN;
		event.data.u64 = connection->id;
		if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &event) != 0)
		{
			FreeTls(connection->tls);
			::close(socket);
			continue;
		}
		connection->place = &m_places.Add(connection->id, from, now);
		++m_accepted;
		SConnection& admitted = *connection;
		m_connections.emplace(connection->id, std::move(connection));
		File(admitted);
	}
}

void CServiceListener::PauseAccepting()
{
	epoll_event event = {};
	event.data.u64 = kListenId;
	::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listen, &event);
	m_acceptPaused = true;
	m_acceptResume = Clock::now() + std::chrono::milliseconds(m_settings.acceptPauseMs);
}

void CServiceListener::ResumeAccepting()
{
	m_acceptPaused = false;
	if (m_spare < 0)
		m_spare = OpenSpare();
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.u64 = kListenId;
	::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listen, &event);
}

bool CServiceListener::MakeRoom()
{
	// A password check dropped from the queue takes its connection with it (a check begun is never dropped).
	for (;;)
	{
		std::optional<uint64_t> victim;
		{
			std::lock_guard guard(m_hashing.lock);
			victim = PlaceToTake(m_places, m_hashing.jobs, Clock::now());
		}
		if (!victim)
			return false;
		if (m_connections.contains(*victim))
		{
			Close(*victim);
			return true;
		}
	}
}

void CServiceListener::Watch(SConnection& connection, uint32_t events)
{
	if (connection.gone)
		return;
	epoll_event event = {};
	event.events = events;
	event.data.u64 = connection.id;
	::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.socket, &event);
}

void CServiceListener::Readable(SConnection& connection)
{
	// Reads until a frame is whole or the socket has no more: only as many bytes as the frame being read still
	// needs, so that a connection never holds more than one (TLS may hold the rest decrypted, read on the next
	// turn).
	for (;;)
	{
		size_t needed = 4 - std::min<size_t>(connection.in.size(), 4);
		if (connection.in.size() >= 4)
		{
			const uint8_t* head = connection.in.data();
			const uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
			if (length > kMaxFrame)
			{
				std::fprintf(stderr,
				             "zub-online: a connection ended: a frame of %u bytes announced, at most %u allowed\n",
				             length, kMaxFrame);
				Close(connection.id);
				return;
			}
			needed = 4 + length - connection.in.size();
		}
		const bool begun = !connection.in.empty();
		if (needed == 0)
		{
			DispatchFrame(connection);
			return;
		}
		const size_t had = connection.in.size();
		connection.in.resize(had + needed);
		size_t got = 0;
		const ETransfer step =
		    Transfer(connection.socket, connection.tls, connection.in.data() + had, needed, false, got);
		connection.in.resize(had + got);
		switch (step)
		{
		case ETransfer::Moved:
			break;
		case ETransfer::WantRead:
			Watch(connection, EPOLLIN);
			return;
		case ETransfer::WantWrite:
			Watch(connection, EPOLLOUT);
			return;
		case ETransfer::Closed:
		case ETransfer::Failed:
			// The peer closed (or the connection broke, or its TLS failed): nothing is owed to it.
			Close(connection.id);
			return;
		}
		if (!begun)
		{
			// A frame has begun: it must end within the connection's budget (a first frame keeps its own deadline when
			// that is nearer).
			connection.deadline = std::min(connection.place->spoke ? Clock::time_point::max() : connection.deadline,
			                               m_places.Hold(connection.id, Clock::now()));
			File(connection);
		}
	}
}

void CServiceListener::DispatchFrame(SConnection& connection)
{
	const uint8_t* head = connection.in.data();
	const uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
	SJob job;
	job.connection = connection.id;
	job.socket = connection.socket;
	job.tls = connection.tls;
	job.from = connection.from;
	job.body.assign(connection.in.begin() + 4, connection.in.begin() + 4 + length);
	connection.in.clear();
	const Clock::time_point now = Clock::now();
	m_places.Release(connection.id, now);
	m_places.Spoke(connection.id);
	const bool hashing = !job.body.empty() && ChecksPassword(job.body[0]);
	SQueue& queue = hashing ? m_hashing : m_requests;
	// Password checks waiting are bounded per address and per signed-in account: past that the request is refused
	// at once, as a limit is, and costs no hash.
	const int64_t account = connection.place->signedIn ? connection.place->account : 0;
	bool refused = false;
	{
		std::lock_guard guard(queue.lock);
		if (hashing && (queue.jobs.Waiting(job.from) >= m_settings.hashWaitingPerAddress ||
		                (account != 0 && queue.jobs.WaitingFor(account) >= m_settings.hashWaitingPerAccount)))
			refused = true;
		else
		{
			m_places.Busy(connection.id, true);
			queue.jobs.Push(job.from, std::move(job), hashing ? account : 0);
		}
	}
	if (refused)
	{
		SResponse response;
		response.op = static_cast<Op>(job.body[0]);
		response.result = kResultTooManyAttempts;
		SAnswer answer;
		answer.connection = connection.id;
		answer.frame = AnswerFrame(response);
		answer.sending = now;
		Finish(answer);
		return;
	}
	File(connection);
	Watch(connection, 0);
	queue.ready.notify_one();
}

void CServiceListener::Finish(const SAnswer& answer)
{
	const auto found = m_connections.find(answer.connection);
	if (found == m_connections.end())
		return;
	SConnection& connection = *found->second;
	m_places.Busy(connection.id, false);
	if (answer.signIn == ESignIn::In)
		m_places.SignIn(connection.id, answer.account);
	else if (answer.signIn == ESignIn::Out)
		m_places.SignOut(connection.id);
	if (answer.frame.empty() || connection.gone)
	{
		Close(connection.id);
		return;
	}
	connection.out = answer.frame;
	connection.sent = answer.sent;
	m_places.Idle(connection.id, answer.sending);
	// The answer must leave within the connection's budget: a client that reads nothing is not kept.
	connection.deadline = m_places.Hold(connection.id, Clock::now());
	File(connection);
	Writable(connection);
}

void CServiceListener::Writable(SConnection& connection)
{
	const bool sending = connection.sent < connection.out.size();
	while (connection.sent < connection.out.size())
	{
		size_t sent = 0;
		switch (Transfer(connection.socket, connection.tls, connection.out.data() + connection.sent,
		                 connection.out.size() - connection.sent, true, sent))
		{
		case ETransfer::Moved:
			connection.sent += sent;
			break;
		case ETransfer::WantWrite:
			Watch(connection, EPOLLOUT);
			return;
		case ETransfer::WantRead:
			Watch(connection, EPOLLIN);
			return;
		case ETransfer::Closed:
		case ETransfer::Failed:
			Close(connection.id);
			return;
		}
	}
	connection.out.clear();
	connection.sent = 0;
	const Clock::time_point now = Clock::now();
	m_places.Release(connection.id, now);
	connection.deadline = now + std::chrono::milliseconds(m_settings.idleMs);
	if (sending)
		m_places.Idle(connection.id, now);
	File(connection);
	Watch(connection, EPOLLIN);
	// The next request may already be decrypted and waiting in the TLS connection, which epoll does not see.
	if (TlsPending(connection.tls) > 0)
		Readable(connection);
}

void CServiceListener::File(SConnection& connection)
{
	if (connection.filed != Clock::time_point::max())
		m_deadlines.erase({connection.filed, connection.id});
	connection.filed = connection.Busy() ? Clock::time_point::max() : connection.Deadline();
	if (connection.filed != Clock::time_point::max())
		m_deadlines.emplace(connection.filed, connection.id);
}

void CServiceListener::Close(uint64_t id)
{
	const auto found = m_connections.find(id);
	if (found == m_connections.end())
		return;
	SConnection& connection = *found->second;
	if (!connection.gone)
		::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.socket, nullptr);
	FreeTls(connection.tls);
	::close(connection.socket);
	if (connection.filed != Clock::time_point::max())
		m_deadlines.erase({connection.filed, id});
	m_places.Remove(id);
	m_connections.erase(found);
}

} // namespace Online
