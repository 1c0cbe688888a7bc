// Helpers of the online service's tests: a service on the loopback with a fresh SQLite file, clients that call it,
// and a throw-away PostgreSQL server when its programs are installed.
#pragma once

#include "host/online_format.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "host/online_client.h"
#include "listener.h"
#include "service.h"
#include "sql_store.h"

namespace OnlineRig
{

using namespace Host::Online;

inline constexpr uint32_t kLoopback = 0x7f000001;
// Few hash rounds keep the tests fast; the hashing itself is the same.
inline constexpr int kTestRounds = 1000;

// The folder of this process's test stores: in memory (/dev/shm) where there is one, since every committed write
// waits for its sync and a disk makes that the tests' main cost (a kill of the service loses nothing there either);
// under the build's test folder otherwise. It is the process's own (two runs of a suite at once, an optimised and a
// sanitizer one say, must not remove each other's stores) and goes when the process ends.
inline const std::filesystem::path& TestStoreBase()
{
	struct SBase
	{
		std::filesystem::path path;
		~SBase()
		{
			std::error_code ignored;
			std::filesystem::remove_all(path, ignored);
		}
	};
	static const SBase base{
	    []
	    {
		    std::error_code ignored;
		    const std::string own = "zub-online-tests-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid());
		    return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm") / own
		                                                              : std::filesystem::path(ZUB_TEST_TMP_DIR) / own;
	    }()};
	return base.path;
}

// A fresh folder for a test's store, reused by name within the process.
inline std::filesystem::path FreshFolder(const std::string& name)
{
	const std::filesystem::path folder = TestStoreBase() / name;
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	return folder;
}

// A SQLite store location in a fresh folder.
inline std::string FreshSqlite(const std::string& name)
{
	return "sqlite:" + (FreshFolder(name) / "online.db").string();
}

// The service's settings in tests: few hash rounds, and the time a test sets (`now`, when it gives one).
inline Online::SServiceSettings TestSettings(const int64_t* now = nullptr)
{
	Online::SServiceSettings settings;
	settings.hashRounds = kTestRounds;
	if (now != nullptr)
		settings.clock = [now] { return *now; };
	return settings;
}

// The service over a store, listening on a free loopback port.
struct SRunningService
{
	explicit SRunningService(const std::string& location, Online::SListenerSettings listening = {})
	    : store(Online::OpenStore(location)), service(*store, TestSettings()), listener(service, listening)
	{
		std::string error;
		EXPECT_TRUE(listener.Start(kLoopback, 0, error)) << error;
	}
	~SRunningService() { listener.Stop(); }
	uint16_t Port() const { return listener.Port(); }

	std::unique_ptr<Online::IStore> store;
	Online::COnlineService service;
	Online::CServiceListener listener;
};

// Calls the service at `port`; a failed exchange is a test failure and answers with result 0.
inline SResponse Call(uint16_t port, const SRequest& request)
{
	std::string error;
	std::optional<SResponse> response = COnlineClient(kLoopback, port).Call(request, error);
	EXPECT_TRUE(response.has_value()) << error;
	if (!response)
	{
		SResponse failed;
		failed.op = request.op;
		failed.result = 0;
		return failed;
	}
	return *response;
}

inline SRequest AccountRequest(Op op, const std::string& name, const std::string& password,
                               const std::string& newPassword = {})
{
	SRequest request;
	request.op = op;
	request.name = name;
	request.password = password;
	request.newPassword = newPassword;
	return request;
}

inline SRequest TicketRequest(Op op, const std::string& ticket)
{
	SRequest request;
	request.op = op;
	request.ticket = ticket;
	return request;
}

struct SSignedIn
{
	std::string ticket;
	uint64_t userId = 0;
};

// Creates the account and logs it in.
inline SSignedIn SignUp(uint16_t port, const std::string& name, const std::string& password = "secret1")
{
	EXPECT_EQ(Call(port, AccountRequest(Op::CreateAccount, name, password)).result, kResultOk);
	const SResponse login = Call(port, AccountRequest(Op::Login, name, password));
	EXPECT_EQ(login.result, kResultOk);
	return {login.ticket, login.userId};
}

// A connection to the service from a loopback address of our choice (any of 127.0.0.0/8), so that one test can
// play several addresses.
inline int ConnectFrom(uint32_t source, uint16_t port)
{
	const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in local = {};
	local.sin_family = AF_INET;
	local.sin_addr.s_addr = htonl(source);
	EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(kLoopback);
	EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	return socket;
}

// The answer to one request on the socket; result 0 when the service closed it (or the exchange failed).
inline uint16_t Exchange(int socket, const SRequest& request, std::string* ticket = nullptr)
{
	const std::vector<uint8_t> body = EncodeRequest(request);
	if (!WriteFrame(socket, body, 5000))
		return 0;
	std::string error;
	const std::optional<std::vector<uint8_t>> frame = ReadFrame(socket, 5000, error);
	if (!frame)
		return 0;
	const std::optional<SResponse> response = ParseResponse(*frame, error);
	if (!response)
		return 0;
	if (ticket != nullptr)
		*ticket = response->ticket;
	return response->result;
}

// A PostgreSQL server in a temporary folder on a loopback port, for as long as it lives. When the server's programs
// are absent or it cannot start, Conninfo() is empty and Why() says why. PostgreSQL refuses to run as root, so under
// root it runs as the user "nobody".
class CThrowawayPostgres
{
public:
	CThrowawayPostgres()
	{
		const std::filesystem::path bin = "/usr/lib/postgresql/15/bin";
		if (!std::filesystem::exists(bin / "initdb") || !std::filesystem::exists(bin / "pg_ctl"))
		{
			m_why = "the PostgreSQL server programs (initdb, pg_ctl) are not installed";
			return;
		}
		char folderTemplate[] = "/tmp/zub-online-pg-XXXXXX";
		if (::mkdtemp(folderTemplate) == nullptr)
		{
			m_why = "no temporary folder";
			return;
		}
		m_folder = folderTemplate;
		if (::geteuid() == 0)
		{
			m_asUser = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
			if (std::system(Host::Online::Format("chown nobody:nogroup {}", m_folder.string()).c_str()) != 0)
			{
				m_why = "the temporary folder cannot be given to the user nobody";
				return;
			}
		}
		m_port = FreePort();
		const std::string data = (m_folder / "data").string();
		// initdb's output and pg_ctl's go to a file of ours, the server's log to one the server's user makes. The
		// server, thrown away after the run, needs no sync of its files.
		const std::string log = (m_folder / "init.log").string();
		const std::string serverLog = (m_folder / "server.log").string();
		const std::string init = Host::Online::Format(
		    "{}{}/initdb --no-sync -D {} -U zub --auth=trust -E UTF8 > {} 2>&1", m_asUser, bin.string(), data, log);
		const std::string start = Host::Online::Format(
		    "{}{}/pg_ctl -D {} -l {} -w -t 30 -o \"-c listen_addresses=127.0.0.1 -p {} -k {} -c fsync=off\" "
		    "start >> {} 2>&1",
		    m_asUser, bin.string(), data, serverLog, m_port, m_folder.string(), log);
		if (m_port == 0 || std::system(init.c_str()) != 0 || std::system(start.c_str()) != 0)
		{
			std::ifstream file(log);
			const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
			m_why = "a throw-away PostgreSQL server could not start: " +
			        said.substr(said.size() > 400 ? said.size() - 400 : 0);
			return;
		}
		m_started = true;
		m_conninfo = Host::Online::Format("host=127.0.0.1 port={} user=zub dbname=postgres", m_port);
	}
	~CThrowawayPostgres()
	{
		if (m_started)
			std::system(
			    Host::Online::Format("{}/usr/lib/postgresql/15/bin/pg_ctl -D {}/data -m immediate -w stop > /dev/null "
			                         "2>&1",
			                         m_asUser, m_folder.string())
			        .c_str());
		if (!m_folder.empty())
		{
			std::error_code ignored;
			std::filesystem::remove_all(m_folder, ignored);
		}
	}
	const std::string& Why() const { return m_why; }
	bool Running() const { return m_started; }
	// A fresh, empty schema on the server (much quicker to make than a database); its store location.
	std::string FreshDatabase()
	{
		const std::string name = Host::Online::Format("zub{}", ++m_databases);
		std::unique_ptr<Online::ISqlConnection> admin = Online::OpenPostgres(m_conninfo);
		admin->Run(Host::Online::Format("CREATE SCHEMA {}", name), {});
		return Host::Online::Format("postgres:{} options='-c search_path={}'", m_conninfo, name);
	}

private:
	static uint16_t FreePort()
	{
		const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in local = {};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = htonl(kLoopback);
		socklen_t size = sizeof(local);
		uint16_t port = 0;
		if (::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
		    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size) == 0)
			port = ntohs(local.sin_port);
		::close(probe);
		return port;
	}

	std::string m_conninfo;
	std::string m_why;
	std::filesystem::path m_folder;
	std::string m_asUser;
	bool m_started = false;
	int m_databases = 0;
	uint16_t m_port = 0;
};

// The one throw-away server of the suite, started on first use and stopped at exit.
inline CThrowawayPostgres& Postgres()
{
	static CThrowawayPostgres server;
	return server;
}

// A fresh SQLite store and, when the throw-away server runs, a fresh PostgreSQL database (a line says why not).
inline std::vector<std::string> FreshStoreLocations(const std::string& name)
{
	std::vector<std::string> locations = {FreshSqlite(name)};
	if (Postgres().Running())
		locations.push_back(Postgres().FreshDatabase());
	else
		std::printf("PostgreSQL not tried: %s\n", Postgres().Why().c_str());
	return locations;
}

} // namespace OnlineRig
