// The demo song played headless from its perfect recording, as `Zub --headless --replay` plays it: the cost of one
// frame of the running game (the song's gameplay, the scripts, the sound mix on the no-sound output and the frame's
// null render) against the real time a frame stands for, a 60th of a second. The program runs as a child process;
// its CPU time from the boot report (the main loop starts right after it) to its exit, divided by the frames it
// presented, is the cost of a frame, so the start-up, which varies by more than the whole song costs, is left out.
// The recording is played stretched: each of its frames becomes ten of a tenth of its time (the strum on the first),
// the same song in ten times the frames. `ratio` = frame time / cost per frame: above 1 the game keeps up with real
// time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct ChildRun
{
	bool ok = false;
	double bootCpuSeconds = 0.0; // when the boot report came
	double cpuSeconds = 0.0;     // at the exit
	long frames = 0;
	std::string output;
};

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }

// The CPU time of a running process so far (every thread), from /proc; -1 when it cannot be read.
double ProcessCpuSeconds(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const size_t close = stat.rfind(')');
	if (close == std::string::npos)
		return -1.0;
	std::istringstream fields(stat.substr(close + 2));
	std::string field;
	unsigned long long user = 0;
	unsigned long long system = 0;
	// Fields 3 .. 13 come before utime (14) and stime (15).
	for (int index = 3; index <= 13 && fields >> field; ++index)
	{
	}
	if (!(fields >> user >> system))
		return -1.0;
	return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs Zub headless in a home of its own. Its CPU time is taken when the boot report reaches its output (the main
// loop starts right after it) and at its exit; the frames come from its exit line.
ChildRun RunZub(const std::string& home, const std::string& recording)
{
	ChildRun run;
	int pipeEnds[2];
	if (pipe(pipeEnds) != 0)
		return run;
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
		execl(ZUB_PROGRAM, ZUB_PROGRAM, "--headless", "--replay", recording.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	close(pipeEnds[1]);
	if (pid < 0)
	{
		close(pipeEnds[0]);
		return run;
	}
	char buffer[4096];
	for (ssize_t read; (read = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
	{
		run.output.append(buffer, static_cast<size_t>(read));
		if (run.bootCpuSeconds == 0.0 && run.output.find("script functions unbound") != std::string::npos)
			run.bootCpuSeconds = ProcessCpuSeconds(pid);
	}
	close(pipeEnds[0]);
	int status = 0;
	rusage usage{};
	if (wait4(pid, &status, 0, &usage) != pid)
		return run;
	run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
	std::smatch match;
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.bootCpuSeconds > 0.0 &&
	    std::regex_search(run.output, match, std::regex("exit 0 after ([0-9]+) presented frames")))
	{
		run.frames = std::stol(match[1].str());
		run.ok = run.frames > 0;
	}
	return run;
}

// Each 44-byte frame of the recording as kStretch frames of a kStretch-th of its time; the newly-pressed mask (the
// frame's last word) only on the first.
constexpr int kStretch = 10;
bool WriteStretched(const std::string& from, const std::string& to)
{
	std::ifstream in(from, std::ios::binary);
	const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (bytes.empty() || bytes.size() % 44 != 0)
		return false;
	std::ofstream out(to, std::ios::binary);
	for (size_t at = 0; at < bytes.size(); at += 44)
	{
		float seconds = 0.0f;
		std::memcpy(&seconds, &bytes[at], sizeof(seconds));
		seconds /= kStretch;
		for (int copy = 0; copy < kStretch; ++copy)
		{
			std::array<char, 44> frame{};
			std::memcpy(frame.data(), &bytes[at], frame.size());
			std::memcpy(frame.data(), &seconds, sizeof(seconds));
			if (copy != 0)
				std::memset(frame.data() + 40, 0, 4);
			out.write(frame.data(), frame.size());
		}
	}
	return static_cast<bool>(out);
}

void BM_SongFrame(benchmark::State& state)
{
	char folder[] = "/tmp/zub-song-bench-XXXXXX";
	if (mkdtemp(folder) == nullptr)
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string home = folder;
	const std::string recording = home + "/stretched.rec";
	if (!WriteStretched(std::string(ZUB_SOURCE_DATA_DIR) + "/songs/zubdemo/perfect.rec", recording))
	{
		state.SkipWithError("the perfect recording cannot be read");
		return;
	}
	double perFrame = 0.0;
	long frames = 0;
	for (auto _ : state)
	{
		const ChildRun song = RunZub(home, recording);
		if (!song.ok || song.cpuSeconds <= song.bootCpuSeconds)
		{
			state.SkipWithError(("the headless song did not run: " + song.output).c_str());
			break;
		}
		frames = song.frames;
		perFrame = (song.cpuSeconds - song.bootCpuSeconds) / static_cast<double>(song.frames);
	}
	std::error_code ignored;
	std::filesystem::remove_all(home, ignored);
	if (frames == 0)
		return;
	constexpr double kFrameSeconds = 1.0 / 60.0;
	state.counters["frames"] = static_cast<double>(frames);
	state.counters["ours_ns"] = perFrame * 1e9;
	state.counters["ref_ns"] = kFrameSeconds * 1e9;
	state.counters["ratio"] = perFrame > 0.0 ? kFrameSeconds / perFrame : 0.0;
}
// One iteration plays the whole song: a few seconds.
BENCHMARK(BM_SongFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
