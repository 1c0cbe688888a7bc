// zub-online: our online service. Serves accounts, the lobby, statistics, files and profiles over TCP until it is
// told to stop (SIGINT or SIGTERM); or runs one operator's task and ends.
//
//   zub-online [--store LOCATION] [--address A.B.C.D] [--port N] [--hash-rounds N] [--max-connections N]
//              [--per-address N] [--accounts-per-address N] [--sign-ins-per-address N] [--tls-cert PEM --tls-key PEM]
//   zub-online [--store LOCATION] --put-file NAME PATH     a new version of a text file (the message of the day)
//   zub-online [--store LOCATION] --issue-reset USER       prints a one-time password reset code for the account
//
// LOCATION is "sqlite:PATH" (the default, zub-online.db in the current folder) or "postgres:CONNINFO".
//
// The service raises its soft limit of open descriptors to the hard one; its connections are capped at what that
// limit leaves beside the descriptors it has open and a few spare (the store's, files), or at --max-connections when
// that is lower.
//
// Passwords and tickets cross the network, so on any address but the loopback the service speaks TLS only: it
// needs its certificate and private key (PEM files, --tls-cert and --tls-key) and refuses to start without them.
// On the loopback it is plain unless they are given.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>

#include "host/online_client.h"
#include "host/online_tls.h"
#include "listener.h"
#include "passwords.h"
#include "service.h"
#include "sql_store.h"

namespace
{

constexpr const char* kUsage =
    "usage: zub-online [--store sqlite:PATH|postgres:CONNINFO] [--address A.B.C.D] [--port N] [--hash-rounds N] "
    "[--max-connections N] [--per-address N] [--accounts-per-address N] [--sign-ins-per-address N] "
    "[--tls-cert PEM --tls-key PEM] [--put-file NAME PATH | --issue-reset USER]\n";

int Usage(const char* why)
{
	std::fprintf(stderr, "zub-online: %s\n%s", why, kUsage);
	return 2;
}

int Help()
{
	std::printf(
	    "%s%s", kUsage,
	    "  --store LOCATION          sqlite:PATH (default sqlite:zub-online.db) or postgres:CONNINFO\n"
	    "  --address A.B.C.D         the address to listen on (default 127.0.0.1; others need TLS)\n"
	    "  --port N                  the port (default 3074; 0: any free one)\n"
	    "  --hash-rounds N           PBKDF2 rounds of new password hashes (default 200000)\n"
	    "  --max-connections N       connections at once (default and most: what the descriptor limit,\n"
	    "                            raised to the hard one, leaves beside the open files and 32 spare)\n"
	    "  --per-address N           connections from one address (default 32)\n"
	    "  --accounts-per-address N  new accounts from one address an hour (default 10)\n"
	    "  --sign-ins-per-address N  sign-ins of an account, and first ones, per address in 10 minutes (default 60)\n"
	    "  --tls-cert PEM --tls-key PEM  the certificate and key of TLS connections\n"
	    "  --put-file NAME PATH      stores a new version of a text file and ends\n"
	    "  --issue-reset USER        prints a one-time password reset code for the account and ends\n");
	return 0;
}

bool ReadNumber(const char* text, long low, long high, long& out)
{
	char* end = nullptr;
	errno = 0;
	out = std::strtol(text, &end, 10);
	return errno == 0 && end != text && *end == '\0' && out >= low && out <= high;
}

} // namespace

int main(int argc, char** argv)
{
	// The workers free memory all the time; the allocator would give it back to the system each time a thread's
	// heap has a little spare at its top, and each such return stops every other thread's processor to flush its
	// address cache. The service keeps what it has had instead (up to 64 MiB spare).
	mallopt(M_TRIM_THRESHOLD, 64 << 20);
	std::string store = "sqlite:zub-online.db";
	std::string addressText = "127.0.0.1";
	long port = 3074;
	long rounds = Online::kDefaultHashRounds;
	Online::SServiceSettings settings;
	Online::SListenerSettings listening;
	std::string putName, putPath, resetName, certificateFile, keyFile;
	for (int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
		const char* text = nullptr;
		if (arg == "--help" || arg == "-h")
			return Help();
		if (arg == "--store" && (text = value()) != nullptr)
			store = text;
		else if (arg == "--address" && (text = value()) != nullptr)
			addressText = text;
		else if (arg == "--port" && (text = value()) != nullptr)
		{
			if (!ReadNumber(text, 0, 65535, port))
				return Usage("--port takes 0 to 65535");
		}
		else if (arg == "--hash-rounds" && (text = value()) != nullptr)
		{
			if (!ReadNumber(text, 1000, 10'000'000, rounds))
				return Usage("--hash-rounds takes 1000 to 10000000");
		}
		else if (arg == "--per-address" && (text = value()) != nullptr)
		{
			long perAddress = 0;
			if (!ReadNumber(text, 1, 100000, perAddress))
				return Usage("--per-address takes 1 to 100000");
			listening.perAddress = static_cast<size_t>(perAddress);
		}
		else if (arg == "--max-connections" && (text = value()) != nullptr)
		{
			long connections = 0;
			if (!ReadNumber(text, 1, 100'000'000, connections))
				return Usage("--max-connections takes 1 to 100000000");
			listening.maxConnections = static_cast<size_t>(connections);
		}
		else if (arg == "--accounts-per-address" && (text = value()) != nullptr)
		{
			long accounts = 0;
			if (!ReadNumber(text, 1, 1'000'000, accounts))
				return Usage("--accounts-per-address takes 1 to 1000000");
			settings.accountsPerAddress = static_cast<int>(accounts);
		}
		else if (arg == "--sign-ins-per-address" && (text = value()) != nullptr)
		{
			long signIns = 0;
			if (!ReadNumber(text, 1, 1'000'000, signIns))
				return Usage("--sign-ins-per-address takes 1 to 1000000");
			settings.signInsPerAddress = static_cast<int>(signIns);
		}
		else if (arg == "--tls-cert" && (text = value()) != nullptr)
			certificateFile = text;
		else if (arg == "--tls-key" && (text = value()) != nullptr)
			keyFile = text;
		else if (arg == "--put-file" && i + 2 < argc)
		{
			putName = argv[++i];
			putPath = argv[++i];
		}
		else if (arg == "--issue-reset" && (text = value()) != nullptr)
			resetName = text;
		else
			return Usage(("unknown or incomplete argument " + arg).c_str());
	}
	const std::optional<uint32_t> address = Host::Online::ParseIpv4(addressText);
	if (!address)
		return Usage("--address takes an IPv4 address");
	if (certificateFile.empty() != keyFile.empty())
		return Usage("--tls-cert and --tls-key go together");
	const bool loopback = (*address >> 24) == 127;
	if (!loopback && certificateFile.empty() && putName.empty() && resetName.empty())
		return Usage("off the loopback the service speaks TLS only: give --tls-cert and --tls-key");
	if (!certificateFile.empty())
	{
		std::string error;
		listening.tls = Host::Online::MakeServerTls(certificateFile, keyFile, error);
		if (!listening.tls)
			return Usage(error.c_str());
	}
	if (!putName.empty() && (putName.size() > Host::Online::kMaxFileName))
		return Usage("a file name has at most 31 characters");

	// Stop signals are taken by sigwait below, never by a handler that could interrupt a store write.
	sigset_t stops;
	sigemptyset(&stops);
	sigaddset(&stops, SIGINT);
	sigaddset(&stops, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stops, nullptr);

	try
	{
		std::unique_ptr<Online::IStore> opened = Online::OpenStore(store);
		settings.hashRounds = static_cast<int>(rounds);
		Online::COnlineService service(*opened, settings);
		if (!putName.empty())
		{
			std::ifstream file(putPath, std::ios::binary);
			std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
			if (!file.good() && !file.eof())
				return Usage(("cannot read " + putPath).c_str());
			if (data.size() > Host::Online::kMaxFileBytes)
				return Usage("a text file has at most 8192 bytes");
			service.PutFile(putName, data);
			std::printf("zub-online: stored %s (%zu bytes)\n", putName.c_str(), data.size());
			return 0;
		}
		if (!resetName.empty())
		{
			const std::optional<std::string> code = service.IssueResetCode(resetName);
			if (!code)
			{
				std::fprintf(stderr, "zub-online: no account %s\n", resetName.c_str());
				return 1;
			}
			std::printf("%s\n", code->c_str());
			return 0;
		}
		// Each connection takes a descriptor: as many as the system lets this process have.
		const size_t descriptors = Online::RaiseDescriptorLimit();
		Online::CServiceListener listener(service, listening);
		std::string error;
		if (!listener.Start(*address, static_cast<uint16_t>(port), error))
		{
			std::fprintf(stderr, "zub-online: %s\n", error.c_str());
			return 1;
		}
		if (listener.MaxConnections() < listening.maxConnections)
			std::fprintf(stderr, "zub-online: at most %zu connections: the descriptor limit is %zu\n",
			             listener.MaxConnections(), descriptors);
		std::printf("zub-online: listening on %s:%u%s, at most %zu connections\n", addressText.c_str(), listener.Port(),
		            listening.tls ? " (TLS)" : "", listener.MaxConnections());
		std::fflush(stdout);
		int signal = 0;
		sigwait(&stops, &signal);
		listener.Stop();
		std::printf("zub-online: stopped\n");
		return 0;
	}
	catch (const std::exception& failure)
	{
		std::fprintf(stderr, "zub-online: %s\n", failure.what());
		return 1;
	}
}
