// The demo song played headless from its perfect recording, as `Zub --headless --replay` plays it: the cost of one
// frame of the running game (the song's gameplay, the scripts, the sound mix on the no-sound output and the frame's
// null render) against the real time a frame stands for, a 60th of a second. The program runs as a child process;
// its CPU time less that of a run that boots and stops after one frame, divided by the frames between, is the cost
// of a frame. `ratio` = frame time / cost per frame: above 1 the game keeps up with real time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace
{

struct ChildRun
{
	bool ok = false;
	double cpuSeconds = 0.0;
	long frames = 0;
	std::string output;
};

double ChildrenCpuSeconds()
{
	rusage usage{};
	getrusage(RUSAGE_CHILDREN, &usage);
	return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
	       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs Zub headless in a home of its own; the frames come from its exit line.
ChildRun RunZub(const std::string& home, const std::string& arguments)
{
	const std::string command = "cd '" + home + "' && env HOME='" + home + "' XDG_CONFIG_HOME='" + home +
	                            "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home +
	                            "/cache' XDG_RUNTIME_DIR='" + home + "' SDL_AUDIODRIVER=dummy '" + ZUB_PROGRAM +
	                            "' --headless " + arguments + " 2>&1";
	ChildRun run;
	const double before = ChildrenCpuSeconds();
	FILE* child = popen(command.c_str(), "r");
	if (child == nullptr)
		return run;
	char buffer[4096];
	for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
		run.output.append(buffer, read);
	const int status = pclose(child);
	run.cpuSeconds = ChildrenCpuSeconds() - before;
	std::smatch match;
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
	    std::regex_search(run.output, match, std::regex("exit 0 after ([0-9]+) presented frames")))
	{
		run.frames = std::stol(match[1].str());
		run.ok = true;
	}
	return run;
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
	const std::string recording = std::string(ZUB_SOURCE_DATA_DIR) + "/songs/zubdemo/perfect.rec";
	double songCpu = 0.0;
	double bootCpu = 0.0;
	long songFrames = 0;
	long bootFrames = 0;
	for (auto _ : state)
	{
		const ChildRun song = RunZub(home, "--replay '" + recording + "'");
		const ChildRun boot = RunZub(home, "--frames 1");
		if (!song.ok || !boot.ok || song.frames <= boot.frames)
		{
			state.SkipWithError(("the headless song did not run: " + song.output + boot.output).c_str());
			break;
		}
		songCpu += song.cpuSeconds;
		bootCpu += boot.cpuSeconds;
		songFrames += song.frames;
		bootFrames += boot.frames;
	}
	std::system(("rm -rf '" + home + "'").c_str());
	if (songFrames <= bootFrames)
		return;
	const double perFrame = (songCpu - bootCpu) / static_cast<double>(songFrames - bootFrames);
	constexpr double kFrameSeconds = 1.0 / 60.0;
	state.counters["frames"] = static_cast<double>(songFrames) / static_cast<double>(state.iterations());
	state.counters["ours_ns"] = perFrame * 1e9;
	state.counters["ref_ns"] = kFrameSeconds * 1e9;
	state.counters["ratio"] = perFrame > 0.0 ? kFrameSeconds / perFrame : 0.0;
}
// Each iteration plays the whole song and boots once more: a few seconds.
BENCHMARK(BM_SongFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
