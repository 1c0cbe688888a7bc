// What the app tests that start a match of two processes over the loopback share: a free port for the host, and
// the guard that keeps the heavier runs to the optimised build.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "zub_home.h"

// The checks of a run's course (a match's sides coming and going, a capture's end, the build half's allocations, a
// match's picture) run in the optimised build only: the sanitizer build's runs of a whole song, a match and a drawn
// slice already take the program's code through the sanitizers, and these would double the time of its suite.
#if defined(ZUB_SANITIZE)
#define ZUB_OPTIMISED_BUILD_ONLY() GTEST_SKIP() << "checked in the optimised build"
#else
#define ZUB_OPTIMISED_BUILD_ONLY() static_cast<void>(0)
#endif

namespace LoopbackMatch
{

// A free port of the loopback: the system's choice for a socket that is closed again at once.
inline std::string FreeLoopbackPort()
{
	const int probe = socket(AF_INET, SOCK_DGRAM, 0);
	if (probe < 0)
		return {};
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof address;
	const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
	                   getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
	close(probe);
	return bound ? std::to_string(ntohs(address.sin_port)) : std::string();
}

// Starts one side of a match headless in HOME, a home of its own (its configuration, and its runtime folder, which
// holds the one-instance lock), with VARIABLES ("NAME=value ...") set, its stdout piped to the test and its stderr
// kept in HOME/stderr.txt; it is killed after two minutes. Null when it cannot be started.
inline FILE* StartSide(const std::string& home, const std::string& variables, const std::string& arguments)
{
	std::filesystem::create_directories(home);
	const std::string command =
	    "cd '" + home + "' && env HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home +
	    "/data' XDG_CACHE_HOME='" + home + "/cache' XDG_RUNTIME_DIR='" + home + "' SDL_AUDIODRIVER=dummy " + variables +
	    " timeout -k 5 120 '" + ZUB_PROGRAM + "' --headless " + arguments + " 2>'" + home + "/stderr.txt'";
	return popen(command.c_str(), "r");
}

// Waits for a side StartSide started in HOME to end: its status, stdout and stderr.
inline ZubHome::ChildRun FinishSide(FILE* child, const std::string& home)
{
	ZubHome::ChildRun run;
	char buffer[4096];
	for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
		run.out.append(buffer, read);
	run.status = pclose(child);
	std::ifstream in(home + "/stderr.txt", std::ios::binary);
	run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return run;
}

} // namespace LoopbackMatch
