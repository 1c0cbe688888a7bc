// The service against strangers and crowds: what one address may hold of the listener, requests that never wait on
// a password check, limits on failed sign-ins, tickets and reset codes that expire and a sign-out, scores only
// within their board's range, the client's kept connections, and two services over one PostgreSQL database.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>

#include "online_rig.h"

namespace defences_test
{

using namespace OnlineRig;

int OpenSocket(uint16_t port) { return ConnectFrom(kLoopback, port); }

// True when the service closes the connection (it sends nothing on a connection that sent nothing).
bool ClosedByService(int socket)
{
	std::string error;
	bool closed = false;
	const bool got = ReadFrame(socket, 10000, error, &closed).has_value();
	return !got && closed;
}

TEST(OnlineListener, OneAddressCannotTakeEveryPlaceAndSilentConnectionsEndSoon)
{
	Online::SListenerSettings listening;
	listening.perAddress = 3;
	listening.firstFrameMs = 100;
	SRunningService running(FreshSqlite("per_address"), listening);
	int silent[3];
	for (int& socket : silent)
		socket = OpenSocket(running.Port());
	// A fourth from the same address is closed at once...
	const int fourth = OpenSocket(running.Port());
	EXPECT_TRUE(ClosedByService(fourth));
	// ...and connections that send no frame are closed after the short first-frame deadline, not the idle one, so
	// the places come back.
	for (int socket : silent)
		EXPECT_TRUE(ClosedByService(socket));
	for (int socket : silent)
		::close(socket);
	::close(fourth);
	EXPECT_EQ(Call(running.Port(), AccountRequest(Op::CreateAccount, "player1", "secret1")).result, kResultOk);
}

// A store that holds FindAccount of one name until the test lets it go, and keeps the names FindAccount was asked
// for in order; everything else passes through.
class CGatedStore final : public Online::IStore
{
public:
	CGatedStore(Online::IStore& inner, std::string gatedName) : m_inner(inner), m_gated(std::move(gatedName)) {}
	void WaitUntilHeld()
	{
		std::unique_lock guard(m_lock);
		m_changed.wait(guard, [&] { return m_held; });
	}
	void Release()
	{
		std::lock_guard guard(m_lock);
		m_released = true;
		m_changed.notify_all();
	}

	std::vector<std::string> Asked()
	{
		std::lock_guard guard(m_lock);
		return m_asked;
	}

	std::optional<Online::SAccount> FindAccount(const std::string& name) override
	{
		{
			std::lock_guard guard(m_lock);
			m_asked.push_back(name);
		}
		if (name == m_gated)
		{
			std::unique_lock guard(m_lock);
			m_held = true;
			m_changed.notify_all();
			m_changed.wait(guard, [&] { return m_released; });
		}
		return m_inner.FindAccount(name);
	}
	std::optional<int64_t> CreateAccount(const std::string& name, const std::string& hash) override
	{
		return m_inner.CreateAccount(name, hash);
	}
	void SetPasswordHash(int64_t id, const std::string& hash) override { m_inner.SetPasswordHash(id, hash); }
	void SetResetHash(int64_t id, const std::string& hash, int64_t expires) override
	{
		m_inner.SetResetHash(id, hash, expires);
	}
	void DeleteAccount(int64_t id) override { m_inner.DeleteAccount(id); }
	void PutTicket(const std::string& ticket, int64_t id, const std::string& name, int64_t expires,
	               int64_t now) override
	{
		m_inner.PutTicket(ticket, id, name, expires, now);
	}
	std::optional<Online::STicketOwner> FindTicket(const std::string& ticket, int64_t now) override
	{
		return m_inner.FindTicket(ticket, now);
	}
	void DeleteTicket(const std::string& ticket) override { m_inner.DeleteTicket(ticket); }
	void EndAccountState(int64_t id) override { m_inner.EndAccountState(id); }
	uint64_t Advertise(int64_t host, const Online::SessionKey& key, const SMatchRecord& record, int64_t now,
	                   int64_t liveSince) override
	{
		return m_inner.Advertise(host, key, record, now, liveSince);
	}
	Online::ESessionResult UpdateSession(uint64_t id, int64_t host, const SMatchRecord& record, int64_t now,
	                                     int64_t liveSince) override
	{
		return m_inner.UpdateSession(id, host, record, now, liveSince);
	}
	Online::ESessionResult EndSession(uint64_t id, int64_t host) override { return m_inner.EndSession(id, host); }
	void EndHostedSessions(int64_t host) override { m_inner.EndHostedSessions(host); }
	std::vector<Online::SStoredSession> FindSessions(const SQuery& query, size_t limit, int64_t liveSince) override
	{
		return m_inner.FindSessions(query, limit, liveSince);
	}
	std::optional<Online::SStoredSession> JoinSession(uint64_t id, int64_t account, uint32_t key,
	                                                  Online::ESessionResult& result, int64_t liveSince) override
	{
		return m_inner.JoinSession(id, account, key, result, liveSince);
	}
	std::optional<Online::SStoredSession> FindMembership(uint64_t id, int64_t account, bool& member,
	                                                     int64_t liveSince) override
	{
		return m_inner.FindMembership(id, account, member, liveSince);
	}
	void Relay(uint64_t id, int64_t sender, int64_t peer, const std::vector<uint8_t>& data, size_t queue) override
	{
		m_inner.Relay(id, sender, peer, data, queue);
	}
	std::vector<std::pair<int64_t, std::vector<uint8_t>>> TakeRelayed(uint64_t id, int64_t account,
	                                                                  size_t limit) override
	{
		return m_inner.TakeRelayed(id, account, limit);
	}
	bool Played(uint64_t id, int64_t account) override { return m_inner.Played(id, account); }
	std::vector<int64_t> CountedAttempts(const std::vector<std::string>& keys, int64_t now) override
	{
		return m_inner.CountedAttempts(keys, now);
	}
	void CountAttempt(const std::vector<std::string>& keys, int64_t now, int64_t window) override
	{
		m_inner.CountAttempt(keys, now, window);
	}
	void ForgetAttempts(const std::string& key) override { m_inner.ForgetAttempts(key); }
	bool KnownAddress(int64_t id, uint32_t address, int64_t now) override
	{
		return m_inner.KnownAddress(id, address, now);
	}
	void RememberAddress(int64_t id, uint32_t address, int64_t until, int64_t now) override
	{
		m_inner.RememberAddress(id, address, until, now);
	}
	void WriteScore(const Online::SScore& score) override { m_inner.WriteScore(score); }
	std::vector<Online::SScore> ReadBoard(uint32_t board, uint32_t first, uint32_t count) override
	{
		return m_inner.ReadBoard(board, first, count);
	}
	uint32_t RankOfAccount(uint32_t board, int64_t id) override { return m_inner.RankOfAccount(board, id); }
	uint32_t RankOfScore(uint32_t board, int64_t score) override { return m_inner.RankOfScore(board, score); }
	void PutFile(const std::string& name, const std::vector<uint8_t>& data) override { m_inner.PutFile(name, data); }
	std::vector<Online::SStoredFile> ListFiles(const std::string& name, uint32_t limit) override
	{
		return m_inner.ListFiles(name, limit);
	}
	std::optional<Online::SStoredFile> GetFile(int64_t id) override { return m_inner.GetFile(id); }
	void WriteProfile(int64_t id, int kind, const std::vector<uint8_t>& data) override
	{
		m_inner.WriteProfile(id, kind, data);
	}
	std::optional<std::vector<uint8_t>> ReadProfile(int64_t id, int kind) override
	{
		return m_inner.ReadProfile(id, kind);
	}

private:
	Online::IStore& m_inner;
	std::string m_gated;
	std::mutex m_lock;
	std::condition_variable m_changed;
	bool m_held = false;
	bool m_released = false;
	std::vector<std::string> m_asked;
};

TEST(OnlineListener, ABoardReadIsAnsweredWhileASignInIsStillBeingChecked)
{
	const std::unique_ptr<Online::IStore> inner = Online::OpenStore(FreshSqlite("no_wait"));
	CGatedStore gated(*inner, "slowplayer");
	Online::COnlineService service(gated, TestSettings());
	Online::CServiceListener listener(service);
	std::string error;
	ASSERT_TRUE(listener.Start(kLoopback, 0, error)) << error;
	const SSignedIn reader = SignUp(listener.Port(), "reader");
	std::thread signIn([&] { Call(listener.Port(), AccountRequest(Op::Login, "slowplayer", "secret1")); });
	gated.WaitUntilHeld();
	SRequest read = TicketRequest(Op::ReadLeaderboard, reader.ticket);
	read.board = 1;
	read.count = 5;
	EXPECT_EQ(Call(listener.Port(), read).result, kResultOk);
	gated.Release();
	signIn.join();
	listener.Stop();
}

TEST(OnlineListener, TheWorkersQueueServesTheAddressServedLongestAgoFirst)
{
	// The addresses took turns in a rotation that a newly busy address joined at the back: a quiet address's request
	// waited behind one request of every busy address, a whole round of a flood from many addresses. Then addresses
	// never served (or forgotten) went first of all: a flood of new addresses went ahead of every known player.
	using Queue = Online::CFairQueue<int>;
	auto drain = [](Queue& queue)
	{
		std::vector<int> order;
		while (!queue.Empty())
			order.push_back(queue.Pop());
		return order;
	};
	{
		SCOPED_TRACE("an address never served goes behind those waiting when it came; each keeps its own order");
		constexpr uint32_t kBusy = 1, kQuiet = 2, kLate = 3;
		Queue queue;
		for (int i = 0; i < 4; ++i)
			queue.Push(kBusy, i);
		queue.Push(kQuiet, 100);
		EXPECT_EQ(queue.Pop(), 0);
		queue.Push(kLate, 200);
		EXPECT_EQ(queue.Size(), 5u);
		EXPECT_EQ(drain(queue), (std::vector<int>{100, 1, 200, 2, 3}));
	}
	{
		SCOPED_TRACE("an address served before a flood's goes next, and the flood's addresses keep their turns");
		constexpr uint32_t kQuiet = 100;
		constexpr int kBusy = 16;
		Queue queue;
		queue.Push(kQuiet, 0);
		EXPECT_EQ(queue.Pop(), 0);
		for (int round = 1; round <= 3; ++round)
			for (uint32_t from = 1; from <= kBusy; ++from)
				queue.Push(from, round * 100 + static_cast<int>(from));
		for (uint32_t from = 1; from <= kBusy; ++from)
			EXPECT_EQ(queue.Pop(), 100 + static_cast<int>(from));
		queue.Push(kQuiet, 1);
		std::vector<int> expected = {1};
		for (int round = 2; round <= 3; ++round)
			for (uint32_t from = 1; from <= kBusy; ++from)
				expected.push_back(round * 100 + static_cast<int>(from));
		EXPECT_EQ(drain(queue), expected);
	}
	{
		SCOPED_TRACE("of addresses that come back, the one served longest ago goes first");
		Queue queue;
		for (uint32_t from = 1; from <= 3; ++from)
		{
			queue.Push(from, 0);
			queue.Pop();
		}
		for (uint32_t from = 3; from >= 1; --from)
			queue.Push(from, static_cast<int>(from));
		EXPECT_EQ(drain(queue), (std::vector<int>{1, 2, 3}));
	}
	{
		SCOPED_TRACE("an address forgotten past the remembered ones is a newcomer again");
		Queue queue;
		constexpr uint32_t kLast = static_cast<uint32_t>(Queue::kRemembered) + 1;
		for (uint32_t from = 1; from <= kLast; ++from)
		{
			queue.Push(from, 0);
			queue.Pop();
		}
		queue.Push(kLast, 3);
		queue.Push(2, 2);
		queue.Push(1, 1);
		EXPECT_EQ(drain(queue), (std::vector<int>{2, 3, 1}));
	}
	{
		SCOPED_TRACE("a quiet address that signed in long ago goes before 16 busy ones, never served or forgotten");
		constexpr uint32_t kQuiet = 1;
		constexpr int kBusy = 16;
		Queue queue;
		queue.Push(kQuiet, 0);
		uint64_t turn = 0;
		queue.Pop(&turn);
		queue.Proven(kQuiet, turn);
		for (const char* when : {"never served", "forgotten"})
		{
			SCOPED_TRACE(when);
			// More addresses than it remembers are served in between: the busy ones the second time, and the quiet one
			// both times, drop out of the addresses served last.
			for (uint32_t from = 0; from <= Queue::kRemembered; ++from)
			{
				queue.Push(0x10000 + from, 0);
				queue.Pop();
			}
			for (int each = 0; each < 2; ++each)
				for (uint32_t from = 2; from < 2 + kBusy; ++from)
					queue.Push(from, static_cast<int>(from));
			queue.Push(kQuiet, 1);
			EXPECT_EQ(queue.Pop(), 1);
			EXPECT_EQ(queue.Size(), 2u * kBusy);
			drain(queue);
		}
	}
	{
		SCOPED_TRACE("the item served last is given up first; the items waiting are counted per address and account");
		Queue queue;
		queue.Push(1, 10, 7);
		queue.Push(2, 20, 7);
		queue.Push(1, 11, 8);
		EXPECT_EQ(queue.Pop(), 10);
		queue.Push(3, 30);
		EXPECT_EQ(queue.Waiting(1), 1u);
		EXPECT_EQ(queue.WaitingFor(7), 1u);
		EXPECT_EQ(queue.WaitingFor(8), 1u);
		// The newcomer's item is given up first, then the newest of address 1, served last.
		EXPECT_EQ(queue.DropLast(), 30);
		EXPECT_EQ(queue.DropLast(), 11);
		EXPECT_EQ(queue.WaitingFor(8), 0u);
		EXPECT_EQ(drain(queue), (std::vector<int>{20}));
		EXPECT_EQ(queue.DropLast(), std::nullopt);
	}
}

TEST(OnlineListener, ASignInFromAQuietAddressIsCheckedNextBesideBusyAddresses)
{
	// Right passwords from a few addresses, each under its limit, filled the one first-come queue of password checks:
	// everyone else's sign-in waited behind all of them; then, served in a rotation, behind one of each.
	constexpr int kBusyAddresses = 4, kEach = 4;
	constexpr uint32_t kQuiet = 0x7f000010;
	const std::unique_ptr<Online::IStore> inner = Online::OpenStore(FreshSqlite("fair_hashing"));
	Online::COnlineService setup(*inner, TestSettings());
	auto floodName = [](int i) { return Format("flood{}{}", i / 10, i % 10); };
	for (int i = 0; i <= kBusyAddresses * kEach; ++i)
	{
		const std::string name = i < kBusyAddresses * kEach ? floodName(i) : "player1";
		ASSERT_EQ(setup.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), 0x0a000000 + i).result, kResultOk);
	}
	CGatedStore gated(*inner, floodName(0));
	Online::COnlineService service(gated, TestSettings());
	Online::SListenerSettings listening;
	listening.hashWorkers = 1;
	Online::CServiceListener listener(service, listening);
	std::string error;
	ASSERT_TRUE(listener.Start(kLoopback, 0, error)) << error;
	// Every connection is taken in (and answered once) before the sign-ins are sent.
	std::vector<int> sockets;
	for (int i = 0; i < kBusyAddresses * kEach + 2; ++i)
	{
		const uint32_t from = i < kBusyAddresses * kEach ? 0x7f000002 + static_cast<uint32_t>(i / kEach) : kQuiet;
		sockets.push_back(ConnectFrom(from, listener.Port()));
		ASSERT_EQ(Exchange(sockets.back(), TicketRequest(Op::ProfileExists, std::string(32, '0'))), kResultNoTicket);
	}
	auto login = [&](const std::string& name) { return AccountRequest(Op::Login, name, "secret1"); };
	// The quiet address signed in a while ago, each busy address since.
	const int quiet = kBusyAddresses * kEach;
	ASSERT_EQ(Exchange(sockets[quiet], login("player1")), kResultOk);
	for (int i = 1; i < kBusyAddresses * kEach; i += kEach)
		ASSERT_EQ(Exchange(sockets[i], login(floodName(i))), kResultOk);
	auto send = [&](int i, const std::string& name)
	{ EXPECT_TRUE(WriteFrame(sockets[i], EncodeRequest(login(name)), 5000)); };
	// The one hashing worker holds the first sign-in while the others queue, the quiet address's last. A request on
	// the last connection, read after them, shows that they are all queued.
	send(0, floodName(0));
	gated.WaitUntilHeld();
	for (int i = 1; i < kBusyAddresses * kEach; ++i)
		send(i, floodName(i));
	send(quiet, "player1");
	EXPECT_EQ(Exchange(sockets.back(), TicketRequest(Op::ProfileExists, std::string(32, '0'))), kResultNoTicket);
	gated.Release();
	for (int i = 0; i <= quiet; ++i)
	{
		std::string ignored;
		const std::optional<std::vector<uint8_t>> frame = ReadFrame(sockets[i], 10000, ignored);
		ASSERT_TRUE(frame.has_value()) << i;
		EXPECT_EQ(ParseResponse(*frame, ignored)->result, kResultOk) << i;
	}
	const std::vector<std::string> asked = gated.Asked();
	const auto held = std::find(asked.begin(), asked.end(), floodName(0));
	ASSERT_NE(held, asked.end());
	ASSERT_NE(held + 1, asked.end());
	EXPECT_EQ(*(held + 1), "player1") << "checked right after the one being checked";
	for (int socket : sockets)
		::close(socket);
	listener.Stop();
}

TEST(OnlineListener, SignInsWaitingForTheHashingWorkersLeaveRoomForNewcomers)
{
	// A connection whose request was with the workers never gave up its place, and the hashing queue was bounded only
	// by the connections: a crowd keeping a sign-in queued on every connection held every place, and every newcomer
	// was closed at once.
	constexpr uint32_t kHolder = 0x7f000020, kCrowd = 0x7f000021, kReader = 0x7f000030;
	const struct
	{
		const char* what;
		// The crowd's connections have signed in (two accounts, each from an address of its own) or not (two
		// addresses, each naming one account).
		bool signedIn;
	} cases[] = {
	    {"two signed-in accounts x two connections: one sign-in of each account waits, the other is refused", true},
	    {"two addresses x two connections not signed in: a waiting sign-in gives up its place", false},
	};
	for (const auto& entry : cases)
	{
		SCOPED_TRACE(entry.what);
		const std::unique_ptr<Online::IStore> inner = Online::OpenStore(FreshSqlite("queued_places"));
		Online::COnlineService setup(*inner, TestSettings());
		std::vector<std::string> tickets;
		for (const char* name : {"holder1", "crowd01", "crowd02", "reader1"})
		{
			ASSERT_EQ(setup.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), 0x0a000001).result, kResultOk);
			tickets.push_back(setup.Handle(AccountRequest(Op::Login, name, "secret1"), 0x0a000001).ticket);
		}
		CGatedStore gated(*inner, "holder1");
		Online::COnlineService service(gated, TestSettings());
		Online::SListenerSettings listening;
		listening.hashWorkers = 1;
		// Four places for the crowd, and the one of the sign-in that holds the hashing worker.
		listening.maxConnections = 5;
		Online::CServiceListener listener(service, listening);
		std::string error;
		ASSERT_TRUE(listener.Start(kLoopback, 0, error)) << error;
		const int holder = ConnectFrom(kHolder, listener.Port());
		ASSERT_TRUE(WriteFrame(holder, EncodeRequest(AccountRequest(Op::Login, "holder1", "secret1")), 5000));
		gated.WaitUntilHeld();
		std::vector<int> crowd;
		for (int i = 0; i < 4; ++i)
		{
			crowd.push_back(ConnectFrom(kCrowd + static_cast<uint32_t>(i / 2), listener.Port()));
			const std::string ticket = entry.signedIn ? tickets[1 + i / 2] : std::string(32, '0');
			for (int twice = 0; twice < 2; ++twice)
				ASSERT_EQ(Exchange(crowd.back(), TicketRequest(Op::ProfileExists, ticket)),
				          entry.signedIn ? kResultOk : kResultNoTicket);
		}
		for (int i = 0; i < 4; ++i)
			ASSERT_TRUE(WriteFrame(
			    crowd[i], EncodeRequest(AccountRequest(Op::Login, i < 2 ? "crowd01" : "crowd02", "secret1")), 5000));
		// Of each account's two sign-ins one waits and the other is refused at once, before any hashing.
		std::vector<bool> answered(4, false);
		if (entry.signedIn)
			for (int pair = 0; pair < 4; pair += 2)
			{
				pollfd wait[2] = {{crowd[pair], POLLIN, 0}, {crowd[pair + 1], POLLIN, 0}};
				ASSERT_EQ(::poll(wait, 2, 5000), 1);
				const int i = (wait[0].revents & POLLIN) != 0 ? pair : pair + 1;
				std::string ignored;
				const std::optional<std::vector<uint8_t>> frame = ReadFrame(crowd[i], 5000, ignored);
				ASSERT_TRUE(frame.has_value());
				EXPECT_EQ(ParseResponse(*frame, ignored)->result, kResultTooManyAttempts);
				answered[i] = true;
			}
		const int reader = ConnectFrom(kReader, listener.Port());
		SRequest read = TicketRequest(Op::ReadLeaderboard, tickets[3]);
		read.board = 1;
		read.count = 5;
		EXPECT_EQ(Exchange(reader, read), kResultOk) << "a newcomer is served";
		gated.Release();
		std::string ignored;
		const std::optional<std::vector<uint8_t>> held = ReadFrame(holder, 10000, ignored);
		ASSERT_TRUE(held.has_value()) << "the sign-in begun is kept until it ends";
		EXPECT_EQ(ParseResponse(*held, ignored)->result, kResultOk);
		int signedIn = 0, closed = 0;
		for (int i = 0; i < 4; ++i)
		{
			if (answered[i])
				continue;
			// Closed by the service: cleanly, or with a reset when its frame had not been read yet.
			const std::optional<std::vector<uint8_t>> frame = ReadFrame(crowd[i], 10000, ignored);
			signedIn += frame && ParseResponse(*frame, ignored)->result == kResultOk ? 1 : 0;
			closed += frame ? 0 : 1;
		}
		if (entry.signedIn)
		{
			EXPECT_EQ(signedIn, 2);
		}
		else
		{
			EXPECT_EQ(signedIn, 3);
			EXPECT_EQ(closed, 1);
		}
		for (int socket : crowd)
			::close(socket);
		::close(reader);
		::close(holder);
		listener.Stop();
	}
}

// The name and nice value of each of this process's threads.
std::vector<std::pair<std::string, int>> ThreadNiceValues()
{
	std::vector<std::pair<std::string, int>> values;
	for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
	{
		std::ifstream file(task.path() / "stat");
		const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		// The name is between the first '(' and the last ')'; of the fields after it, state is the 3rd and nice the
		// 19th.
		const size_t open = stat.find('('), close = stat.rfind(')');
		std::istringstream fields(stat.substr(close + 2));
		std::string field;
		for (int i = 3; i <= 19 && fields >> field; ++i)
			if (i == 19)
				values.emplace_back(stat.substr(open + 1, close - open - 1), std::stoi(field));
	}
	return values;
}

TEST(OnlineListener, HashingWorkersYieldTheProcessors)
{
	// Hashing at the processes' own priority starved the database's processes and the other workers: a board read
	// beside failing sign-ins waited for the processors. The step down is from the priority the process runs at (a
	// nice value taken as it stands raised hashing above the rest under `nice`).
	Online::SListenerSettings listening;
	listening.hashWorkers = 3;
	errno = 0;
	const int base = ::getpriority(PRIO_PROCESS, 0);
	ASSERT_EQ(errno, 0);
	SRunningService running(FreshSqlite("nice"), listening);
	int hashing = 0;
	for (const auto& [name, nice] : ThreadNiceValues())
		if (name == "online-hash")
		{
			++hashing;
			EXPECT_EQ(nice, std::min(19, base + listening.hashNice));
		}
		else
			EXPECT_EQ(nice, base) << name;
	EXPECT_EQ(hashing, 3);
}

TEST(OnlineService, FailedSignInsAreLimitedPerAccountAndAddressAndPerAddress)
{
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("limits"));
	int64_t now = 1'000'000;
	Online::SServiceSettings settings = TestSettings(&now);
	settings.failuresPerAccount = 3;
	settings.failuresPerAddress = 5;
	Online::COnlineService service(*store, settings);
	constexpr uint32_t kFirst = 0x0a000001, kSecond = 0x0a000002, kThird = 0x0a000003;
	for (const char* name : {"player1", "player2", "player3"})
		ASSERT_EQ(service.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), kFirst).result, kResultOk);
	auto login = [&](const char* name, const char* password, uint32_t from)
	{ return service.Handle(AccountRequest(Op::Login, name, password), from).result; };

	// Three wrong passwords for an account from one address stop that address's sign-ins to it, the right password
	// too, until the window has passed; the player elsewhere is not locked out.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(login("player1", "wrong11", kFirst), kResultWrongLogin);
	EXPECT_EQ(login("player1", "secret1", kFirst), kResultTooManyAttempts);
	EXPECT_EQ(service.Handle(AccountRequest(Op::DeleteAccount, "player1", "secret1"), kFirst).result,
	          kResultTooManyAttempts);
	EXPECT_EQ(login("player1", "secret1", kSecond), kResultOk) << "a stranger's failures lock no one out";
	EXPECT_EQ(login("player2", "secret1", kFirst), kResultOk) << "other accounts are not held";
	now += settings.failureWindowMs;
	EXPECT_EQ(login("player1", "secret1", kFirst), kResultOk);

	// Five failures from one address, over any names (unknown ones too), stop that address only.
	for (const char* name : {"player2", "player3", "nobody1", "nobody2", "nobody3"})
		EXPECT_EQ(login(name, "wrong11", kThird), kResultWrongLogin);
	EXPECT_EQ(login("player3", "secret1", kThird), kResultTooManyAttempts);
	EXPECT_EQ(login("player3", "secret1", kFirst), kResultOk);
}

TEST(OnlineService, SignInsThatSucceedAreLimitedPerAddress)
{
	// A flood of right passwords from one address kept the hashing workers busy and everyone else's sign-in waited.
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("sign_ins"));
	int64_t now = 1'000'000;
	Online::SServiceSettings settings = TestSettings(&now);
	settings.signInsPerAddress = 4;
	Online::COnlineService service(*store, settings);
	constexpr uint32_t kFlood = 0x0a000001, kOther = 0x0a000002;
	ASSERT_EQ(service.Handle(AccountRequest(Op::CreateAccount, "player1", "secret1"), kOther).result, kResultOk);
	auto request = [&](Op op, uint32_t from)
	{ return service.Handle(AccountRequest(op, "player1", "secret1", "secret1"), from).result; };
	EXPECT_EQ(request(Op::ChangePassword, kFlood), kResultOk);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(request(Op::Login, kFlood), kResultOk);
	EXPECT_EQ(request(Op::Login, kFlood), kResultTooManyAttempts);
	EXPECT_EQ(request(Op::Login, kOther), kResultOk) << "another address is not held";
	now += settings.signInWindowMs;
	EXPECT_EQ(request(Op::Login, kFlood), kResultOk);
}

TEST(OnlineService, OneMemberOfASharedAddressHoldsOnlyItself)
{
	// A household or a carrier's shared address is one address: one member's failures over any accounts, or one
	// account's sign-ins, refused every other account there for the whole window.
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("shared_address"));
	int64_t now = 1'000'000;
	Online::SServiceSettings settings = TestSettings(&now);
	settings.failuresPerAddress = 5;
	settings.signInsPerAddress = 4;
	Online::COnlineService service(*store, settings);
	constexpr uint32_t kShared = 0x0a000001, kMaker = 0x0a000002, kOther = 0x0a000003, kFresh = 0x0a000004;
	for (const char* name : {"player1", "player2", "player3", "newbie1", "newbie2", "newbie3", "newbie4", "newbie5"})
		ASSERT_EQ(service.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), kMaker).result, kResultOk);
	auto login = [&](const std::string& name, const char* password, uint32_t from)
	{ return service.Handle(AccountRequest(Op::Login, name, password), from).result; };
	ASSERT_EQ(login("player1", "secret1", kShared), kResultOk);
	ASSERT_EQ(login("player2", "secret1", kShared), kResultOk);

	// A stranger behind the address fails over many names: the accounts that have signed in there are not held;
	// an account new to the address is, until the window has passed.
	for (const char* name : {"nobody1", "nobody2", "nobody3", "nobody4", "nobody5"})
		EXPECT_EQ(login(name, "wrong11", kShared), kResultWrongLogin);
	EXPECT_EQ(login("player1", "secret1", kShared), kResultOk);
	EXPECT_EQ(login("player3", "secret1", kShared), kResultTooManyAttempts);
	EXPECT_EQ(login("player3", "secret1", kOther), kResultOk);

	// One account's own sign-ins are limited for that account only.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(login("player2", "secret1", kShared), kResultOk);
	EXPECT_EQ(login("player2", "secret1", kShared), kResultTooManyAttempts);
	EXPECT_EQ(login("player1", "secret1", kShared), kResultOk);

	// Accounts signing in at an address for the first time are limited there (each is remembered): past the limit a
	// new one is refused, the known ones are not.
	for (const char* name : {"newbie1", "newbie2", "newbie3", "newbie4"})
		EXPECT_EQ(login(name, "secret1", kFresh), kResultOk);
	EXPECT_EQ(login("newbie5", "secret1", kFresh), kResultTooManyAttempts);
	EXPECT_EQ(login("newbie1", "secret1", kFresh), kResultOk);

	// An address is remembered for a while only.
	now += settings.knownAddressMs;
	for (const char* name : {"nobody1", "nobody2", "nobody3", "nobody4", "nobody5"})
		EXPECT_EQ(login(name, "wrong11", kShared), kResultWrongLogin);
	EXPECT_EQ(login("player1", "secret1", kShared), kResultTooManyAttempts);
}

TEST(OnlineService, AnAddressIsKnownToTheAccountNotToItsName)
{
	// The addresses were remembered by name: a name deleted and made again by someone else passed the address's
	// counts at every address where the old owner had signed in.
	const std::vector<std::string> locations = FreshStoreLocations("known_by_account");
	for (const std::string& location : locations)
	{
		SCOPED_TRACE(location);
		const std::unique_ptr<Online::IStore> store = Online::OpenStore(location, 2);
		int64_t now = 1'000'000;
		Online::SServiceSettings settings = TestSettings(&now);
		settings.failuresPerAddress = 2;
		Online::COnlineService service(*store, settings);
		constexpr uint32_t kShared = 0x0a000001, kMaker = 0x0a000002, kOther = 0x0a000003;
		auto request = [&](Op op, const char* name, const char* password, uint32_t from)
		{ return service.Handle(AccountRequest(op, name, password), from).result; };
		for (const char* name : {"player1", "player2"})
			ASSERT_EQ(request(Op::CreateAccount, name, "secret1", kMaker), kResultOk);
		ASSERT_EQ(request(Op::Login, "player1", "secret1", kShared), kResultOk);
		for (const char* name : {"nobody1", "nobody2"})
			EXPECT_EQ(request(Op::Login, name, "wrong11", kShared), kResultWrongLogin);
		EXPECT_EQ(request(Op::Login, "player1", "secret1", kShared), kResultOk);
		EXPECT_EQ(request(Op::Login, "player2", "secret1", kShared), kResultTooManyAttempts) << "a fresh name";

		EXPECT_EQ(request(Op::DeleteAccount, "player1", "secret1", kShared), kResultOk);
		ASSERT_EQ(request(Op::CreateAccount, "player1", "other11", kOther), kResultOk);
		EXPECT_EQ(request(Op::Login, "player1", "other11", kShared), kResultTooManyAttempts);
		EXPECT_EQ(request(Op::Login, "player1", "other11", kOther), kResultOk);
	}
}

TEST(OnlineService, SearchesAndJoinsByPrivateKeyAreLimitedPerAddress)
{
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("private_keys"));
	int64_t now = 1'000'000;
	Online::SServiceSettings settings = TestSettings(&now);
	settings.privateSearchesPerAddress = 3;
	Online::COnlineService service(*store, settings);
	constexpr uint32_t kGuesser = 0x0a000001, kFriend = 0x0a000002;
	auto signUp = [&](const char* name, uint32_t from)
	{
		EXPECT_EQ(service.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), from).result, kResultOk);
		return service.Handle(AccountRequest(Op::Login, name, "secret1"), from).ticket;
	};
	const std::string host = signUp("hostplayer", kFriend);
	const std::string guesser = signUp("guesser", kGuesser);
	const std::string guest = signUp("guestplayer", kFriend);
	SRequest advertise = TicketRequest(Op::Advertise, host);
	advertise.record.players = 1;
	advertise.record.openSlots = 3;
	advertise.record.privateKey = 4242;
	const SResponse advertised = service.Handle(advertise, kFriend);
	ASSERT_EQ(advertised.result, kResultOk);
	auto search = [&](const std::string& ticket, uint32_t key, uint32_t from)
	{
		SRequest find = TicketRequest(Op::FindSessions, ticket);
		find.query.kind = QueryKind::Private;
		find.query.privateKey = key;
		return service.Handle(find, from);
	};
	auto join = [&](const std::string& ticket, uint32_t key, uint32_t from)
	{
		SRequest request = TicketRequest(Op::JoinSession, ticket);
		request.session = advertised.session;
		request.query.privateKey = key;
		return service.Handle(request, from).result;
	};

	// Guesses by search and by join count together; past the limit even the right key is refused.
	EXPECT_TRUE(search(guesser, 1, kGuesser).sessions.empty());
	EXPECT_TRUE(search(guesser, 2, kGuesser).sessions.empty());
	EXPECT_EQ(join(guesser, 3, kGuesser), kResultNotAllowed);
	EXPECT_EQ(search(guesser, 4242, kGuesser).result, kResultTooManyAttempts);
	EXPECT_EQ(join(guesser, 4242, kGuesser), kResultTooManyAttempts);
	// Public searches are not held, nor is another address.
	EXPECT_EQ(service.Handle(TicketRequest(Op::FindSessions, guesser), kGuesser).result, kResultOk);
	ASSERT_EQ(search(guest, 4242, kFriend).sessions.size(), 1u);
	EXPECT_EQ(join(guest, 4242, kFriend), kResultOk);
	now += settings.privateSearchWindowMs;
	EXPECT_EQ(search(guesser, 4242, kGuesser).sessions.size(), 1u);
}

TEST(OnlineService, OneAddressMakesFewAccounts)
{
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("accounts_per_address"));
	int64_t now = 1'000'000;
	Online::SServiceSettings settings = TestSettings(&now);
	settings.accountsPerAddress = 3;
	Online::COnlineService service(*store, settings);
	constexpr uint32_t kFirst = 0x0a000001, kSecond = 0x0a000002;
	auto create = [&](const std::string& name, uint32_t from)
	{ return service.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), from).result; };

	// A name already taken makes no account and so is not counted.
	EXPECT_EQ(create("player1", kFirst), kResultOk);
	EXPECT_EQ(create("player1", kFirst), kResultNameTaken);
	EXPECT_EQ(create("player2", kFirst), kResultOk);
	EXPECT_EQ(create("player3", kFirst), kResultOk);
	EXPECT_EQ(create("player4", kFirst), kResultTooManyAttempts);
	EXPECT_EQ(service.Handle(AccountRequest(Op::Login, "player4", "secret1"), kSecond).result, kResultWrongLogin)
	    << "the refused account was not made";
	EXPECT_EQ(create("player5", kSecond), kResultOk) << "another address is not held";
	now += settings.accountWindowMs;
	EXPECT_EQ(create("player4", kFirst), kResultOk);
}

// Several services over one database count failed sign-ins and new accounts together: an attacker gains nothing by
// spreading its attempts over them.
TEST(OnlineService, ServicesOverOneDatabaseShareTheirLimits)
{
	const std::vector<std::string> locations = FreshStoreLocations("shared_limits");
	for (const std::string& location : locations)
	{
		SCOPED_TRACE(location);
		const std::unique_ptr<Online::IStore> firstStore = Online::OpenStore(location);
		const std::unique_ptr<Online::IStore> secondStore = Online::OpenStore(location);
		int64_t now = 1'000'000;
		Online::SServiceSettings settings = TestSettings(&now);
		settings.failuresPerAccount = 2;
		settings.accountsPerAddress = 2;
		Online::COnlineService first(*firstStore, settings);
		Online::COnlineService second(*secondStore, settings);
		constexpr uint32_t kAttacker = 0x0a000001, kPlayer = 0x0a000002;
		auto request = [&](Online::COnlineService& service, Op op, const char* name, const char* password,
		                   uint32_t from) { return service.Handle(AccountRequest(op, name, password), from).result; };

		EXPECT_EQ(request(first, Op::CreateAccount, "player1", "secret1", kPlayer), kResultOk);
		EXPECT_EQ(request(second, Op::CreateAccount, "player2", "secret1", kPlayer), kResultOk);
		EXPECT_EQ(request(first, Op::CreateAccount, "player3", "secret1", kPlayer), kResultTooManyAttempts);

		EXPECT_EQ(request(first, Op::Login, "player1", "wrong11", kAttacker), kResultWrongLogin);
		EXPECT_EQ(request(second, Op::Login, "player1", "wrong11", kAttacker), kResultWrongLogin);
		EXPECT_EQ(request(first, Op::Login, "player1", "secret1", kAttacker), kResultTooManyAttempts);
		EXPECT_EQ(request(second, Op::Login, "player1", "secret1", kAttacker), kResultTooManyAttempts);
		EXPECT_EQ(request(second, Op::Login, "player1", "secret1", kPlayer), kResultOk);
		now += settings.failureWindowMs;
		EXPECT_EQ(request(first, Op::Login, "player1", "secret1", kAttacker), kResultOk);
	}
}

TEST(OnlineService, TicketsAndResetCodesExpireAndASignOutEndsATicket)
{
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("expiry"));
	int64_t now = 5'000'000;
	const Online::SServiceSettings settings = TestSettings(&now);
	Online::COnlineService service(*store, settings);
	ASSERT_EQ(service.Handle(AccountRequest(Op::CreateAccount, "player1", "secret1"), kLoopback).result, kResultOk);
	auto signIn = [&] { return service.Handle(AccountRequest(Op::Login, "player1", "secret1"), kLoopback).ticket; };
	auto works = [&](const std::string& ticket)
	{ return service.Handle(TicketRequest(Op::ProfileExists, ticket), kLoopback).result == kResultOk; };

	const std::string ticket = signIn();
	now += settings.ticketLifetimeMs - 1;
	EXPECT_TRUE(works(ticket));
	now += 1;
	EXPECT_FALSE(works(ticket)) << "expired";

	const std::string signedOut = signIn();
	const std::string other = signIn();
	EXPECT_EQ(service.Handle(TicketRequest(Op::Logout, signedOut), kLoopback).result, kResultOk);
	EXPECT_FALSE(works(signedOut));
	EXPECT_TRUE(works(other)) << "a sign-out ends that ticket only";

	// An account holds its newest tickets only: signing in again and again does not pile them up.
	now += 1;
	const std::string oldest = signIn();
	for (int64_t i = 0; i < Online::kTicketsPerAccount; ++i)
	{
		now += 1;
		signIn();
	}
	EXPECT_FALSE(works(oldest));

	const std::optional<std::string> stale = service.IssueResetCode("player1");
	ASSERT_TRUE(stale.has_value());
	now += settings.resetLifetimeMs;
	EXPECT_EQ(service.Handle(AccountRequest(Op::ResetPassword, "player1", *stale, "newpass1"), kLoopback).result,
	          kResultWrongLogin);
	const std::optional<std::string> fresh = service.IssueResetCode("player1");
	ASSERT_TRUE(fresh.has_value());
	EXPECT_EQ(service.Handle(AccountRequest(Op::ResetPassword, "player1", *fresh, "newpass1"), kLoopback).result,
	          kResultOk);
}

TEST(OnlineService, ScoresOutsideTheirBoardsRangeAreRefused)
{
	SRunningService running(FreshSqlite("ranges"));
	const uint16_t port = running.Port();
	const SSignedIn host = SignUp(port, "hostplayer");
	SRequest advertise = TicketRequest(Op::Advertise, host.ticket);
	advertise.record.players = 1;
	advertise.record.openSlots = 1;
	const SResponse advertised = Call(port, advertise);
	ASSERT_EQ(advertised.result, kResultOk);
	const struct
	{
		const char* what;
		uint32_t board;
		int64_t score;
		int64_t column;
		uint16_t result;
	} cases[] = {
	    {"the largest score on the last board", kBoardCount, INT32_MAX, INT32_MIN, kResultOk},
	    {"a score past 32 bits", 7, int64_t{1} << 62, 0, kResultBadRequest},
	    {"a score below 32 bits", 7, int64_t{INT32_MIN} - 1, 0, kResultBadRequest},
	    {"a column past 32 bits", 7, 5, int64_t{1} << 40, kResultBadRequest},
	    {"board 0", 0, 5, 0, kResultBadRequest},
	    {"a board past the last", kBoardCount + 1, 5, 0, kResultBadRequest},
	};
	for (const auto& entry : cases)
	{
		SRequest write = TicketRequest(Op::WriteStats, host.ticket);
		write.session = advertised.session;
		write.board = entry.board;
		write.score = entry.score;
		write.columns = {entry.column, 0, 0};
		EXPECT_EQ(Call(port, write).result, entry.result) << entry.what;
	}
	SRequest read = TicketRequest(Op::ReadLeaderboard, host.ticket);
	read.board = 7;
	read.count = 5;
	EXPECT_TRUE(Call(port, read).rows.empty());
}

TEST(OnlineClient, KeepsItsConnectionAndReplacesOneTheServiceClosed)
{
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("kept"));
	Online::COnlineService service(*store, TestSettings());
	auto listener = std::make_unique<Online::CServiceListener>(service);
	std::string error;
	ASSERT_TRUE(listener->Start(kLoopback, 0, error)) << error;
	const uint16_t port = listener->Port();
	const COnlineClient client(kLoopback, port);
	const COnlineClient copy = client;
	for (const COnlineClient* caller : {&client, &copy, &client})
	{
		const std::optional<SResponse> answer =
		    caller->Call(AccountRequest(Op::CreateAccount, "player1", "secret1"), error);
		ASSERT_TRUE(answer.has_value()) << error;
	}
	EXPECT_EQ(listener->Accepted(), 1u);
	// The service restarts: the kept connection is gone, and the next call goes on a new one.
	listener.reset();
	listener = std::make_unique<Online::CServiceListener>(service);
	ASSERT_TRUE(listener->Start(kLoopback, port, error)) << error;
	const std::optional<SResponse> answer = client.Call(AccountRequest(Op::Login, "player1", "secret1"), error);
	ASSERT_TRUE(answer.has_value()) << error;
	EXPECT_EQ(answer->result, kResultOk);
	EXPECT_EQ(listener->Accepted(), 1u);
}

TEST(OnlineClient, WaitsLongerForAnAnswerThatChecksAPassword)
{
	// A sign-in is hashed slowly on purpose; a client that waited for it as for any answer gave up on a busy
	// service. Here the client's time-out (1 ms) is far shorter than the hash (20,000 rounds).
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("slow_answer"));
	Online::SServiceSettings settings = TestSettings();
	settings.hashRounds = 20000;
	Online::COnlineService service(*store, settings);
	Online::CServiceListener listener(service);
	std::string error;
	ASSERT_TRUE(listener.Start(kLoopback, 0, error)) << error;
	const COnlineClient client(kLoopback, listener.Port(), 1);
	for (Op op : {Op::CreateAccount, Op::Login})
	{
		const std::optional<SResponse> answer = client.Call(AccountRequest(op, "player1", "secret1"), error);
		ASSERT_TRUE(answer.has_value()) << error;
		EXPECT_EQ(answer->result, kResultOk);
	}
	listener.Stop();
}

TEST(OnlineService, TwoServicesOverOnePostgresDatabaseServeTheSamePlayers)
{
	CThrowawayPostgres& server = Postgres();
	if (!server.Running())
		GTEST_SKIP() << "no PostgreSQL: " << server.Why();
	const std::string location = server.FreshDatabase();
	SRunningService first(location);
	SRunningService second(location);
	const SSignedIn host = SignUp(first.Port(), "hostplayer");
	const SSignedIn guest = SignUp(second.Port(), "guestplayer");

	// A ticket of one service is honoured by the other, and a sign-out on one ends it on both.
	SRequest exists = TicketRequest(Op::ProfileExists, host.ticket);
	EXPECT_EQ(Call(second.Port(), exists).result, kResultOk);

	// A session advertised on one is found and joined on the other; the relay and the stats cross too.
	SRequest advertise = TicketRequest(Op::Advertise, host.ticket);
	advertise.record.players = 1;
	advertise.record.openSlots = 1;
	const SResponse advertised = Call(first.Port(), advertise);
	ASSERT_EQ(advertised.result, kResultOk);
	const SResponse found = Call(second.Port(), TicketRequest(Op::FindSessions, guest.ticket));
	ASSERT_EQ(found.sessions.size(), 1u);
	EXPECT_EQ(found.sessions[0].session, advertised.session);
	SRequest join = TicketRequest(Op::JoinSession, guest.ticket);
	join.session = advertised.session;
	const SResponse joined = Call(second.Port(), join);
	ASSERT_EQ(joined.result, kResultOk);
	EXPECT_EQ(joined.key, advertised.key);
	SRequest send = TicketRequest(Op::RelaySend, guest.ticket);
	send.session = advertised.session;
	send.key = joined.key;
	send.data = {4, 5};
	ASSERT_EQ(Call(second.Port(), send).result, kResultOk);
	SRequest receive = TicketRequest(Op::RelayReceive, host.ticket);
	receive.session = advertised.session;
	EXPECT_EQ(Call(first.Port(), receive).datagrams, (std::vector<std::vector<uint8_t>>{{4, 5}}));
	SRequest write = TicketRequest(Op::WriteStats, guest.ticket);
	write.session = advertised.session;
	write.board = 3;
	write.score = 1200;
	ASSERT_EQ(Call(second.Port(), write).result, kResultOk);
	SRequest read = TicketRequest(Op::ReadLeaderboard, host.ticket);
	read.board = 3;
	read.count = 5;
	const SResponse board = Call(first.Port(), read);
	ASSERT_EQ(board.rows.size(), 1u);
	EXPECT_EQ(board.rows[0].name, "guestplayer");

	EXPECT_EQ(Call(first.Port(), TicketRequest(Op::Logout, host.ticket)).result, kResultOk);
	EXPECT_EQ(Call(second.Port(), exists).result, kResultNoTicket);
}

} // namespace defences_test
