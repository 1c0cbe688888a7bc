// Our online service under load: zub-online run as its own process on a loopback port, driven by 1, 50 and 200
// clients at once, each from an address of its own (127.3.0.x, as players are: the service lets few sign-ins of one
// address wait at once), each signing in, posting a score and reading the board in a loop; and a board reader beside 8
// clients that fail sign-ins in a loop (at the service's full hash rounds); and a quiet player's sign-ins beside
// right-password floods from 16 and 48 addresses (127.1.0.x, the player on 127.2.0.x). Each run reports its throughput
// (requests/s) and the p50 and p99 latency of a request (ms). The reference in the same run is the same load with a
// new connection for every request, as a client that keeps no connection makes it.
//
// SQLite always (a store in a temporary folder); PostgreSQL when ZUB_BENCH_POSTGRES names a server (libpq's
// connection text), each run in a fresh schema. ZUB_ONLINE_LOAD_PROGRAM runs another build of zub-online (an
// older one, to compare). A smoke run (ZUB_BENCH_SMOKE) makes a few requests per client and at most 50 clients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/online_client.h"
#include "host/online_format.h"
#include "sql_store.h"

namespace
{

using namespace Host::Online;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7f000001;

bool IsSmokeRun() { return std::getenv("ZUB_BENCH_SMOKE") != nullptr; }

// zub-online on a free loopback port for as long as this lives.
class CServiceProcess
{
public:
	// How the limits per address are set: raised for this build only (an older build, which has no such limits, is
	// run without the switches), raised for another build too (a run that needs it, of a build that has them), or
	// left at the service's own, as an attacker meets them.
	enum class ELimits
	{
		Raised,
		RaisedEverywhere,
		Own,
	};
	// `more`: further switches (each with a space before it).
	CServiceProcess(const std::string& store, int hashRounds, ELimits limits = ELimits::Raised,
	                const std::string& more = {})
	{
		// Every client of the run is on the loopback: its connections, accounts and sign-ins are let past the limits
		// per address, unless the run is an attack on them.
		const char* other = std::getenv("ZUB_ONLINE_LOAD_PROGRAM");
		const std::string program = other != nullptr ? other : ZUB_ONLINE_PROGRAM;
		const bool raise = limits == ELimits::RaisedEverywhere || (limits == ELimits::Raised && other == nullptr);
		const std::string command =
		    Format("echo $$; exec '{}' --store \"{}\" --port 0{}{}{} 2>/dev/null", program, store,
		           hashRounds > 0 ? Format(" --hash-rounds {}", hashRounds) : std::string(),
		           raise ? " --per-address 1000 --accounts-per-address 1000 --sign-ins-per-address 1000000" : "", more);
		m_pipe = ::popen(command.c_str(), "r");
		char line[256];
		if (m_pipe == nullptr || std::fgets(line, sizeof line, m_pipe) == nullptr)
			return;
		m_pid = std::atoi(line);
		if (std::fgets(line, sizeof line, m_pipe) == nullptr)
			return;
		const char* colon = std::strrchr(line, ':');
		m_port = colon != nullptr ? static_cast<uint16_t>(std::atoi(colon + 1)) : 0;
	}
	~CServiceProcess()
	{
		if (m_pid > 0)
			::kill(m_pid, SIGTERM);
		if (m_pipe != nullptr)
			::pclose(m_pipe);
	}
	CServiceProcess(const CServiceProcess&) = delete;
	CServiceProcess& operator=(const CServiceProcess&) = delete;
	uint16_t Port() const { return m_port; }

private:
	FILE* m_pipe = nullptr;
	pid_t m_pid = 0;
	uint16_t m_port = 0;
};

// One client's connection: kept for every request, or a new one per request; from a loopback address of its own
// when `source` is not 0.
class CLoadClient
{
public:
	CLoadClient(uint16_t port, bool keep, uint32_t source = 0) : m_port(port), m_keep(keep), m_source(source) {}
	~CLoadClient() { Drop(); }
	CLoadClient(const CLoadClient&) = delete;
	CLoadClient& operator=(const CLoadClient&) = delete;

	// The answer, or none when the exchange failed.
	std::optional<SResponse> Call(const SRequest& request)
	{
		if (m_socket < 0 && !Open())
			return std::nullopt;
		std::string error;
		std::optional<SResponse> response;
		if (WriteFrame(m_socket, EncodeRequest(request), 30000))
			if (const auto body = ReadFrame(m_socket, 30000, error))
				response = ParseResponse(*body, error);
		if (!response || !m_keep)
			Drop();
		return response;
	}

private:
	bool Open()
	{
		m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (m_source != 0)
		{
			sockaddr_in local = {};
			local.sin_family = AF_INET;
			local.sin_addr.s_addr = htonl(m_source);
			if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
			{
				Drop();
				return false;
			}
		}
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_port = htons(m_port);
		address.sin_addr.s_addr = htonl(kLoopback);
		if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
		{
			Drop();
			return false;
		}
		const int noDelay = 1;
		::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
		return true;
	}
	void Drop()
	{
		if (m_socket >= 0)
			::close(m_socket);
		m_socket = -1;
	}

	uint16_t m_port;
	bool m_keep;
	uint32_t m_source;
	int m_socket = -1;
};

SRequest Account(Op op, const std::string& name, const std::string& password)
{
	SRequest request;
	request.op = op;
	request.name = name;
	request.password = password;
	return request;
}

// The store of one run: a fresh SQLite file, or a fresh schema on the PostgreSQL server, removed when the run ends
// (after its service: declare it first). Location() is empty when the run cannot have one.
class CRunStore
{
public:
	CRunStore(bool postgres, int run)
	{
		if (!postgres)
		{
			m_folder = std::filesystem::temp_directory_path() / Format("zub-online-load-{}-{}", ::getpid(), run);
			std::filesystem::remove_all(m_folder);
			std::filesystem::create_directories(m_folder);
			m_location = "sqlite:" + (m_folder / "online.db").string();
			return;
		}
		const char* conninfo = std::getenv("ZUB_BENCH_POSTGRES");
		if (conninfo == nullptr)
			return;
		m_conninfo = conninfo;
		m_schema = Format("zubload{}x{}", ::getpid(), run);
		Online::OpenPostgres(m_conninfo)->Run("CREATE SCHEMA " + m_schema, {});
		m_location = Format("postgres:{} options='-c search_path={}'", m_conninfo, m_schema);
	}
	~CRunStore()
	{
		std::error_code ignored;
		if (!m_folder.empty())
			std::filesystem::remove_all(m_folder, ignored);
		if (!m_schema.empty())
		{
			try
			{
				Online::OpenPostgres(m_conninfo)->Run("DROP SCHEMA " + m_schema + " CASCADE", {});
			}
			catch (const Online::CStoreError&)
			{
				// A schema left behind on a server that has gone costs nothing.
			}
		}
	}
	CRunStore(const CRunStore&) = delete;
	CRunStore& operator=(const CRunStore&) = delete;
	const std::string& Location() const { return m_location; }
	// True, with the benchmark skipped, when PostgreSQL was asked for and no server is named.
	bool SkippedWithoutServer(benchmark::State& state) const
	{
		if (!m_location.empty())
			return false;
		state.SkipWithError("no PostgreSQL server (ZUB_BENCH_POSTGRES)");
		return true;
	}

private:
	std::filesystem::path m_folder;
	std::string m_conninfo;
	std::string m_schema;
	std::string m_location;
};

void Report(benchmark::State& state, std::vector<double>& latencies, double seconds, size_t failures)
{
	std::sort(latencies.begin(), latencies.end());
	auto at = [&](double share)
	{ return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(share * latencies.size()))]; };
	state.counters["requests/s"] = seconds > 0 ? double(latencies.size()) / seconds : 0.0;
	state.counters["p50_ms"] = at(0.50);
	state.counters["p99_ms"] = at(0.99);
	state.counters["failed"] = double(failures);
}

int g_run = 0;

// Arguments: clients, PostgreSQL (1) or SQLite (0), connection kept (1) or new per request (0).
void BM_OnlineLoad(benchmark::State& state)
{
	const size_t clients = static_cast<size_t>(state.range(0));
	const bool postgres = state.range(1) != 0;
	const bool keep = state.range(2) != 0;
	const int rounds = IsSmokeRun() ? 1 : 25;
	if (IsSmokeRun() && clients > 50)
	{
		// Setting up 200 accounts is most of such a run: the smoke run stops at 50 clients.
		state.SkipWithError("a smoke run drives at most 50 clients");
		return;
	}
	for (auto _ : state)
	{
		const CRunStore store(postgres, ++g_run);
		if (store.SkippedWithoutServer(state))
			return;
		CServiceProcess service(store.Location(), 1000);
		if (service.Port() == 0)
		{
			state.SkipWithError("zub-online did not start");
			return;
		}
		// Every client's account and a session of its own (a score is posted for a match its player is in).
		std::vector<std::string> tickets(clients);
		std::vector<uint64_t> sessions(clients);
		{
			CLoadClient setup(service.Port(), true);
			for (size_t i = 0; i < clients; ++i)
			{
				const std::string name = Format("player{}", i);
				setup.Call(Account(Op::CreateAccount, name, "secret1"));
				const auto login = setup.Call(Account(Op::Login, name, "secret1"));
				SRequest advertise;
				advertise.op = Op::Advertise;
				advertise.ticket = login ? login->ticket : std::string();
				advertise.record.players = 1;
				advertise.record.openSlots = 1;
				const auto advertised = setup.Call(advertise);
				tickets[i] = advertise.ticket;
				sessions[i] = advertised ? advertised->session : 0;
			}
		}
		std::vector<std::vector<double>> latencies(clients);
		std::atomic<size_t> failures = 0;
		const Clock::time_point start = Clock::now();
		std::vector<std::thread> threads;
		for (size_t i = 0; i < clients; ++i)
			threads.emplace_back(
			    [&, i]
			    {
				    CLoadClient client(service.Port(), keep, 0x7f030000u + static_cast<uint32_t>(i) + 1);
				    const std::string name = Format("player{}", i);
				    std::string ticket = tickets[i];
				    auto timed = [&](const SRequest& request)
				    {
					    const Clock::time_point sent = Clock::now();
					    std::optional<SResponse> answer = client.Call(request);
					    latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
					    if (!answer || answer->result != kResultOk)
						    ++failures;
					    return answer;
				    };
				    for (int round = 0; round < rounds; ++round)
				    {
					    // Each sign-in's ticket serves the requests after it (an account keeps its newest few).
					    if (const auto login = timed(Account(Op::Login, name, "secret1"));
					        login && !login->ticket.empty())
						    ticket = login->ticket;
					    SRequest post;
					    post.op = Op::WriteStats;
					    post.ticket = ticket;
					    post.session = sessions[i];
					    post.board = 1;
					    post.score = 1000 * round + static_cast<int64_t>(i);
					    timed(post);
					    SRequest read;
					    read.op = Op::ReadLeaderboard;
					    read.ticket = ticket;
					    read.board = 1;
					    read.count = 20;
					    timed(read);
					    timed(read);
				    }
			    });
		for (std::thread& thread : threads)
			thread.join();
		const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
		std::vector<double> all;
		for (const auto& one : latencies)
			all.insert(all.end(), one.begin(), one.end());
		Report(state, all, seconds, failures);
	}
}
BENCHMARK(BM_OnlineLoad)
    ->ArgNames({"clients", "postgres", "kept"})
    ->ArgsProduct({{1, 50, 200}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A reader's board reads while 8 clients fail sign-ins in a loop, at the service's own hash rounds (cheap ones in a
// smoke run). Argument: PostgreSQL (1) or SQLite (0).
void BM_OnlineBoardReadsUnderFailedSignIns(benchmark::State& state)
{
	const bool postgres = state.range(0) != 0;
	const int reads = IsSmokeRun() ? 5 : 1000;
	for (auto _ : state)
	{
		const CRunStore store(postgres, ++g_run);
		if (store.SkippedWithoutServer(state))
			return;
		// A smoke run only shows that the run works: its hashes are cheap, so that the attackers' hashing does not
		// hold the machine for as long as the reader's sign-in waits behind it.
		CServiceProcess service(store.Location(), IsSmokeRun() ? 1000 : 0);
		if (service.Port() == 0)
		{
			state.SkipWithError("zub-online did not start");
			return;
		}
		CLoadClient reader(service.Port(), true);
		reader.Call(Account(Op::CreateAccount, "reader1", "secret1"));
		const auto login = reader.Call(Account(Op::Login, "reader1", "secret1"));
		std::atomic<bool> done = false;
		std::vector<std::thread> attackers;
		for (int i = 0; i < 8; ++i)
			attackers.emplace_back(
			    [&, i]
			    {
				    CLoadClient attacker(service.Port(), true);
				    while (!done)
					    attacker.Call(Account(Op::Login, Format("victim{}", i), "guess11"));
			    });
		SRequest read;
		read.op = Op::ReadLeaderboard;
		read.ticket = login ? login->ticket : std::string();
		read.board = 1;
		read.count = 20;
		std::vector<double> latencies;
		size_t failures = 0;
		const Clock::time_point start = Clock::now();
		for (int i = 0; i < reads; ++i)
		{
			const Clock::time_point sent = Clock::now();
			const auto answer = reader.Call(read);
			latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
			if (!answer || answer->result != kResultOk)
				++failures;
		}
		const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
		done = true;
		for (std::thread& attacker : attackers)
			attacker.join();
		Report(state, latencies, seconds, failures);
	}
}
BENCHMARK(BM_OnlineBoardReadsUnderFailedSignIns)
    ->ArgNames({"postgres"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A quiet player's sign-ins (each from an address of its own, signing in once) while right passwords flood the
// service from many addresses, two connections each, at the service's own hash rounds: each address and account is
// under its limits (one account made from each address), as an attacker's would be. Arguments: flooding addresses
// (0: the service at rest), PostgreSQL (1) or SQLite (0). Reports the quiet sign-ins' p50 and p99, and the flood's
// sign-ins per second.
void BM_OnlineQuietSignInBesideFloods(benchmark::State& state)
{
	const int addresses = static_cast<int>(state.range(0));
	const bool postgres = state.range(1) != 0;
	const int samples = IsSmokeRun() ? 2 : 21;
	constexpr int kPerAddress = 2;
	auto floodAddress = [](int i) { return 0x7f010000u + static_cast<uint32_t>(i) + 1; };
	auto quietAddress = [](int i) { return 0x7f020000u + static_cast<uint32_t>(i) + 1; };
	if (IsSmokeRun() && addresses > 16)
	{
		state.SkipWithError("a smoke run floods from at most 16 addresses");
		return;
	}
	for (auto _ : state)
	{
		const CRunStore store(postgres, ++g_run);
		if (store.SkippedWithoutServer(state))
			return;
		// The flood's accounts stay under their limits for a while only; with them raised it lasts the whole run.
		CServiceProcess service(store.Location(), IsSmokeRun() ? 1000 : 0, CServiceProcess::ELimits::RaisedEverywhere);
		if (service.Port() == 0)
		{
			state.SkipWithError("zub-online did not start");
			return;
		}
		// Each account made from the address that uses it, a few at once (each costs a slow hash).
		{
			std::atomic<int> next = 0;
			std::vector<std::thread> makers;
			for (int t = 0; t < 8; ++t)
				makers.emplace_back(
				    [&]
				    {
					    for (int i = next++; i < addresses + samples; i = next++)
					    {
						    const bool quiet = i >= addresses;
						    CLoadClient maker(service.Port(), false,
						                      quiet ? quietAddress(i - addresses) : floodAddress(i));
						    maker.Call(Account(Op::CreateAccount,
						                       quiet ? Format("quiet{}", i - addresses) : Format("flood{}", i),
						                       "secret1"));
					    }
				    });
			for (std::thread& maker : makers)
				maker.join();
		}
		std::atomic<bool> done = false;
		std::atomic<int> started = 0;
		std::atomic<size_t> flooded = 0;
		std::vector<std::thread> flood;
		for (int i = 0; i < addresses * kPerAddress; ++i)
			flood.emplace_back(
			    [&, i]
			    {
				    CLoadClient attacker(service.Port(), true, floodAddress(i / kPerAddress));
				    const SRequest login = Account(Op::Login, Format("flood{}", i / kPerAddress), "secret1");
				    bool first = true;
				    while (!done)
				    {
					    const auto answer = attacker.Call(login);
					    if (answer && answer->result == kResultOk)
						    ++flooded;
					    if (first)
						    ++started;
					    first = false;
				    }
			    });
		// The quiet sign-ins begin once every flooding connection has had an answer: the flood is under way.
		const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
		while (started < addresses * kPerAddress && Clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		const size_t floodedBefore = flooded;
		std::vector<double> latencies;
		size_t failures = 0;
		const Clock::time_point start = Clock::now();
		for (int i = 0; i < samples && Clock::now() < deadline; ++i)
		{
			CLoadClient player(service.Port(), false, quietAddress(i));
			const Clock::time_point sent = Clock::now();
			const auto answer = player.Call(Account(Op::Login, Format("quiet{}", i), "secret1"));
			latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
			if (!answer || answer->result != kResultOk)
				++failures;
			if (!IsSmokeRun())
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
		state.counters["flood_signins/s"] = seconds > 0 ? double(flooded - floodedBefore) / seconds : 0.0;
		done = true;
		for (std::thread& attacker : flood)
			attacker.join();
		Report(state, latencies, seconds, failures);
	}
}
BENCHMARK(BM_OnlineQuietSignInBesideFloods)
    ->ArgNames({"addresses", "postgres"})
    ->ArgsProduct({{0, 16, 48}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Makes each account from the address given with it, a few at once (each costs a slow hash). Returns how many were
// made.
size_t MakeAccounts(uint16_t port, const std::vector<std::pair<std::string, uint32_t>>& accounts)
{
	std::atomic<size_t> next = 0;
	std::atomic<size_t> made = 0;
	std::vector<std::thread> makers;
	for (int t = 0; t < 8; ++t)
		makers.emplace_back(
		    [&]
		    {
			    for (size_t i = next++; i < accounts.size(); i = next++)
			    {
				    CLoadClient maker(port, false, accounts[i].second);
				    const auto answer = maker.Call(Account(Op::CreateAccount, accounts[i].first, "secret1"));
				    if (answer && answer->result == kResultOk)
					    ++made;
			    }
		    });
	for (std::thread& maker : makers)
		maker.join();
	return made;
}

// Waits until `count` reaches `target` or the deadline passes; true when it reached it.
bool AwaitCount(const std::atomic<size_t>& count, size_t target, Clock::time_point deadline)
{
	while (count < target && Clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	return count >= target;
}

double Milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// A player's rounds (a new connection, a sign-in and a board read) beside a signed-in crowd that keeps a password
// check queued on every connection: 128 accounts x 8 connections from 40 addresses (127.1.0.x), each connection
// signing in to its account with the right password at once and again the moment each answer comes (reconnecting
// when the service closes it), the service at 1,024 connections, its own hash rounds and its own limits per address.
// The player's account is made before the crowd comes; its rounds begin once every connection of the crowd has
// signed in (or 300 s after the crowd came), one a second, from one fresh address (127.2.0.1) or each from a fresh one
// of its own (argument 1). Reports the rounds served (signed in and the board read), the p50 and largest time of a
// round, and the crowd's sign-ins per second. Too long for a smoke run.
void BM_OnlinePlayerBesideSignedInCrowd(benchmark::State& state)
{
	const bool freshEachRound = state.range(0) != 0;
	constexpr int kAccounts = 128;
	constexpr int kPerAccount = 8;
	constexpr int kAddresses = 40;
	constexpr int kRounds = 16;
	if (IsSmokeRun())
	{
		state.SkipWithError("a smoke run has no crowd of 1,024 connections");
		return;
	}
	auto crowdAddress = [](int i) { return 0x7f010000u + static_cast<uint32_t>(i) + 1; };
	for (auto _ : state)
	{
		const CRunStore store(false, ++g_run);
		CServiceProcess service(store.Location(), 0, CServiceProcess::ELimits::Own, " --max-connections 1024");
		if (service.Port() == 0)
		{
			state.SkipWithError("zub-online did not start");
			return;
		}
		std::vector<std::pair<std::string, uint32_t>> accounts;
		for (int a = 0; a < kAccounts; ++a)
			accounts.emplace_back(Format("crowd{}", a), crowdAddress(a % kAddresses));
		accounts.emplace_back("player0", 0x7f040001u);
		if (MakeAccounts(service.Port(), accounts) != accounts.size())
		{
			state.SkipWithError("the accounts were not all made");
			return;
		}
		// Connection j signs in to account j / 8 from address j % 40: every account's connections are spread over
		// addresses, each of them under the limits per address.
		std::atomic<bool> done = false;
		std::atomic<size_t> signedIn = 0;
		std::atomic<size_t> answered = 0;
		std::vector<std::thread> crowd;
		for (int j = 0; j < kAccounts * kPerAccount; ++j)
			crowd.emplace_back(
			    [&, j]
			    {
				    CLoadClient attacker(service.Port(), true, crowdAddress(j % kAddresses));
				    const SRequest login = Account(Op::Login, Format("crowd{}", j / kPerAccount), "secret1");
				    bool first = true;
				    while (!done)
				    {
					    const auto answer = attacker.Call(login);
					    if (!answer)
					    {
						    // Closed by the service: come again a little later, as a new connection.
						    std::this_thread::sleep_for(std::chrono::milliseconds(50));
						    continue;
					    }
					    if (answer->result == kResultOk)
					    {
						    ++answered;
						    if (first)
							    ++signedIn;
						    first = false;
					    }
				    }
			    });
		const Clock::time_point crowdStart = Clock::now();
		AwaitCount(signedIn, crowd.size(), crowdStart + std::chrono::seconds(300));
		state.counters["crowd_signed_in"] = double(signedIn);
		state.counters["crowd_ramp_s"] = std::chrono::duration<double>(Clock::now() - crowdStart).count();
		const size_t answeredBefore = answered;
		std::vector<double> latencies;
		int served = 0;
		const Clock::time_point start = Clock::now();
		for (int round = 0; round < kRounds; ++round)
		{
			CLoadClient player(service.Port(), true,
			                   0x7f020000u + static_cast<uint32_t>(freshEachRound ? round : 0) + 1);
			const Clock::time_point sent = Clock::now();
			bool ok = false;
			if (const auto login = player.Call(Account(Op::Login, "player0", "secret1"));
			    login && login->result == kResultOk)
			{
				SRequest read;
				read.op = Op::ReadLeaderboard;
				read.ticket = login->ticket;
				read.board = 1;
				read.count = 20;
				const auto board = player.Call(read);
				ok = board && board->result == kResultOk;
			}
			latencies.push_back(Milliseconds(Clock::now() - sent));
			served += ok ? 1 : 0;
			std::this_thread::sleep_for(std::chrono::seconds(1));
		}
		const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
		state.counters["crowd_signins/s"] = seconds > 0 ? double(answered - answeredBefore) / seconds : 0.0;
		done = true;
		for (std::thread& attacker : crowd)
			attacker.join();
		state.counters["rounds_served"] = served;
		state.counters["max_ms"] = latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end());
		Report(state, latencies, seconds, latencies.size() - served);
	}
}
BENCHMARK(BM_OnlinePlayerBesideSignedInCrowd)
    ->ArgNames({"fresh_each_round"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Remembered players' sign-ins beside right-password sign-ins, each on a new connection the moment each answer comes,
// from addresses the service has never served (127.1.x.y): 125 accounts, made from other addresses, each signed in to
// from 8 of them. 21 players, each from an address of its own (127.2.0.x), sign in once before the flood and once
// during it (a new connection each, one a second), once every flooding address has had an answer (or 120 s after the
// flood came). The service at 1,024 connections, its own hash rounds and limits. Argument: flooding addresses. Reports
// the players' p50 and largest wait, those refused and not answered, and the flood's sign-ins per second. Too long for
// a smoke run.
void BM_OnlineRememberedSignInBesideNewAddresses(benchmark::State& state)
{
	const int addresses = static_cast<int>(state.range(0));
	constexpr int kAccounts = 125;
	constexpr int kSamples = 21;
	if (IsSmokeRun())
	{
		state.SkipWithError("a smoke run has no flood of new addresses");
		return;
	}
	auto floodAddress = [](int i) { return 0x7f010000u + static_cast<uint32_t>((i / 250) << 8 | (i % 250 + 1)); };
	auto playerAddress = [](int i) { return 0x7f020000u + static_cast<uint32_t>(i) + 1; };
	for (auto _ : state)
	{
		const CRunStore store(false, ++g_run);
		CServiceProcess service(store.Location(), 0, CServiceProcess::ELimits::Own, " --max-connections 1024");
		if (service.Port() == 0)
		{
			state.SkipWithError("zub-online did not start");
			return;
		}
		// The flood's accounts from 13 addresses of their own (under 10 each, the limit; in turn, as only 4 checks of
		// one address may wait), the player's from its address.
		std::vector<std::pair<std::string, uint32_t>> accounts;
		for (int a = 0; a < kAccounts; ++a)
			accounts.emplace_back(Format("flood{}", a), 0x7f050000u + static_cast<uint32_t>(a % 13) + 1);
		for (int i = 0; i < kSamples; ++i)
			accounts.emplace_back(Format("player{}", i), playerAddress(i));
		if (MakeAccounts(service.Port(), accounts) != accounts.size())
		{
			state.SkipWithError("the accounts were not all made");
			return;
		}
		// The players' sign-ins refused (a limit) and not answered (closed, or no answer within 30 s).
		size_t refused = 0;
		size_t unanswered = 0;
		auto signIn = [&](int i)
		{
			CLoadClient player(service.Port(), false, playerAddress(i));
			const auto answer = player.Call(Account(Op::Login, Format("player{}", i), "secret1"));
			refused += answer && answer->result == kResultTooManyAttempts ? 1 : 0;
			unanswered += answer ? 0 : 1;
			return answer && answer->result == kResultOk;
		};
		const Clock::time_point atRest = Clock::now();
		for (int i = 0; i < kSamples; ++i)
			if (!signIn(i))
			{
				state.SkipWithError("a player's first sign-in failed");
				return;
			}
		state.counters["at_rest_ms"] = Milliseconds(Clock::now() - atRest) / kSamples;
		refused = 0;
		unanswered = 0;
		std::atomic<bool> done = false;
		std::atomic<size_t> started = 0;
		std::atomic<size_t> answered = 0;
		std::vector<std::thread> flood;
		for (int i = 0; i < addresses; ++i)
			flood.emplace_back(
			    [&, i]
			    {
				    CLoadClient attacker(service.Port(), false, floodAddress(i));
				    const SRequest login = Account(Op::Login, Format("flood{}", i % kAccounts), "secret1");
				    bool first = true;
				    while (!done)
				    {
					    const auto answer = attacker.Call(login);
					    if (answer && answer->result == kResultOk)
						    ++answered;
					    if (first && answer)
						    ++started;
					    first = first && !answer;
					    if (!answer)
						    std::this_thread::sleep_for(std::chrono::milliseconds(50));
				    }
			    });
		const Clock::time_point floodStart = Clock::now();
		AwaitCount(started, flood.size(), floodStart + std::chrono::seconds(120));
		state.counters["flood_started"] = double(started);
		state.counters["flood_ramp_s"] = std::chrono::duration<double>(Clock::now() - floodStart).count();
		const size_t answeredBefore = answered;
		std::vector<double> latencies;
		size_t failures = 0;
		const Clock::time_point start = Clock::now();
		for (int i = 0; i < kSamples; ++i)
		{
			const Clock::time_point sent = Clock::now();
			failures += signIn(i) ? 0 : 1;
			latencies.push_back(Milliseconds(Clock::now() - sent));
			std::this_thread::sleep_for(std::chrono::seconds(1));
		}
		const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
		state.counters["flood_signins/s"] = seconds > 0 ? double(answered - answeredBefore) / seconds : 0.0;
		done = true;
		for (std::thread& attacker : flood)
			attacker.join();
		state.counters["max_ms"] = latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end());
		state.counters["refused"] = double(refused);
		state.counters["unanswered"] = double(unanswered);
		Report(state, latencies, seconds, failures);
	}
}
BENCHMARK(BM_OnlineRememberedSignInBesideNewAddresses)
    ->ArgNames({"addresses"})
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
