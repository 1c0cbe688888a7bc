// Runs the program `Zub` headless as a child process for the benchmarks that time the whole game (start-up, the
// song's frames), in a home folder of its own, with the frame-clock library (frame_clock_shim.cpp) preloaded: the
// clocks at `main` and at every presented frame come back beside the child's output and exit status.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Bench
{

// A home folder of one benchmark's runs of the program, made under /tmp and removed with the object; `Path()` is
// empty when it could not be made.
class TempHome
{
public:
	explicit TempHome(const char* name)
	{
		std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
		if (mkdtemp(pattern.data()) != nullptr)
			m_path = pattern;
	}
	~TempHome()
	{
		std::error_code ignored;
		if (!m_path.empty())
			std::filesystem::remove_all(m_path, ignored);
	}
	TempHome(const TempHome&) = delete;
	TempHome& operator=(const TempHome&) = delete;
	const std::string& Path() const { return m_path; }

private:
	std::string m_path;
};

// Nanoseconds of the presenting thread's CPU, of the whole process's CPU and of the monotonic clock.
struct ClockStamp
{
	int64_t thread = 0;
	int64_t process = 0;
	int64_t wall = 0;
};

struct ZubRun
{
	bool exited = false;      // with status 0
	std::string output;       // stdout and stderr
	int64_t launchedWall = 0; // the monotonic clock just before the child was made
	bool clocked = false;     // the frame clock was read back
	ClockStamp main;
	std::vector<ClockStamp> frames;
	double cpuSeconds = 0.0; // the child's CPU time at its exit
};

inline int64_t MonotonicNs()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The presentation (an index into ZubRun::frames) of the frame the main loop's pass `pass` builds, as the frame
// captures count passes, from the program's "exit 0 after N presented frames" line: the presentations before the
// main loop (the start-up's loading screen) are not counted there, and the frame built in pass P is the P + 1st
// the main loop presents. 0 when the line is missing or the counts disagree.
inline size_t PresentationOfPass(const ZubRun& run, size_t pass)
{
	const size_t at = run.output.find("exit 0 after ");
	if (at == std::string::npos)
		return 0;
	const size_t counted = std::strtoul(run.output.c_str() + at + 13, nullptr, 10);
	if (counted == 0 || counted > run.frames.size())
		return 0;
	const size_t index = run.frames.size() - counted + pass;
	return index < run.frames.size() ? index : 0;
}

inline void ReadFrameClock(const std::string& path, ZubRun& run)
{
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line))
	{
		std::istringstream fields(line);
		std::string what;
		ClockStamp stamp;
		if (!(fields >> what >> stamp.thread >> stamp.process >> stamp.wall))
			return;
		if (what == "main")
		{
			run.main = stamp;
			run.clocked = true;
		}
		else if (what == "frame")
		{
			run.frames.push_back(stamp);
		}
	}
}

// Runs `Zub --headless <arguments>` in `home` (a folder the caller made and removes), with the variables of
// `environment` ("NAME=value") set for it too.
inline ZubRun RunZub(const std::string& home, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {})
{
	ZubRun run;
	const std::string clockFile = home + "/frame_clock.txt";
	std::remove(clockFile.c_str());
	int pipeEnds[2];
	if (pipe(pipeEnds) != 0)
		return run;
	run.launchedWall = MonotonicNs();
	const pid_t pid = fork();
	if (pid == 0)
	{
		dup2(pipeEnds[1], 1);
		dup2(pipeEnds[1], 2);
		close(pipeEnds[0]);
		close(pipeEnds[1]);
		if (chdir(home.c_str()) != 0)
			_exit(127);
		setenv("HOME", home.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
		setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
		setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
		setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		// Every run compiles its shaders as a player's first run does: the driver's on-disk shader cache, which an
		// earlier iteration would fill, is off.
		setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
		setenv("LD_PRELOAD", ZUB_FRAME_CLOCK_LIBRARY, 1);
		setenv("ZUB_FRAME_CLOCK", clockFile.c_str(), 1);
		for (const std::string& variable : environment)
		{
			const size_t equals = variable.find('=');
			if (equals != std::string::npos)
				setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
		}
		std::vector<char*> argv;
		argv.push_back(const_cast<char*>(ZUB_PROGRAM));
		argv.push_back(const_cast<char*>("--headless"));
		for (const std::string& argument : arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		execv(ZUB_PROGRAM, argv.data());
		_exit(127);
	}
	close(pipeEnds[1]);
	if (pid < 0)
	{
		close(pipeEnds[0]);
		return run;
	}
	char buffer[4096];
	for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
		run.output.append(buffer, static_cast<size_t>(got));
	close(pipeEnds[0]);
	int status = 0;
	rusage usage{};
	if (wait4(pid, &status, 0, &usage) != pid)
		return run;
	run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
	                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
	run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
	ReadFrameClock(clockFile, run);
	return run;
}

} // namespace Bench
