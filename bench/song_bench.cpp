// The demo song played headless from its perfect recording, as `Zub --headless --replay` plays it, in the real
// 1/60 s frames the recording holds: the cost of each frame of the running game (the song's gameplay, the scripts,
// the sound mix on the no-sound output and the frame's null render) against the time a frame stands for.
//
// The program runs as a child process with the frame clock preloaded (zub_run.h), which notes the presenting
// thread's CPU time at every presented frame; a frame's cost is that time from one presentation to the next, so
// the start-up (up to the first presentation) and the exit (after the last) are not frames. Reported: `ours_ns`,
// the mean frame, without the worst frame, which is the song's start (its music stream is opened and the input
// array filled there); `ratio` = 1/60 s / mean; `worst_ms`, the worst frame's cost on the presenting thread, with
// `worst_frame` (its number) and `worst_process_ms` (every thread of the process in that frame: the stream opened
// on the mixer's opening thread counts there); `worst_ratio` = 1/60 s / worst_ms, above 1 when no frame misses the
// budget; `busiest_frame` and `busiest_process_ms`, the frame in which the whole process spent most (the song's
// start: the music stream opened on the mixer's opening thread while the presenting thread waits for it, as the
// no-sound output does to keep the run exact).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "zub_run.h"

namespace
{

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
	Bench::ZubRun song;
	for (auto _ : state)
	{
		song = Bench::RunZub(home, {"--replay", recording});
		if (!song.exited || !song.clocked || song.frames.size() < 3 ||
		    !std::regex_search(song.output, std::regex("song result: score 9654")))
		{
			state.SkipWithError(("the headless song did not run: " + song.output).c_str());
			break;
		}
	}
	std::error_code ignored;
	std::filesystem::remove_all(home, ignored);
	if (!song.clocked || song.frames.size() < 3)
		return;
	size_t worst = 1;
	for (size_t i = 1; i < song.frames.size(); ++i)
	{
		const int64_t cost = song.frames[i].thread - song.frames[i - 1].thread;
		if (cost > song.frames[worst].thread - song.frames[worst - 1].thread)
			worst = i;
	}
	// The frame in which the whole process spent most: the song's start, where the music stream is opened (and, on
	// the first open, FFmpeg's libraries loaded) on the mixer's opening thread.
	size_t busiest = 1;
	for (size_t i = 1; i < song.frames.size(); ++i)
	{
		if (song.frames[i].process - song.frames[i - 1].process >
		    song.frames[busiest].process - song.frames[busiest - 1].process)
			busiest = i;
	}
	const double worstSeconds = static_cast<double>(song.frames[worst].thread - song.frames[worst - 1].thread) * 1e-9;
	const double worstProcessSeconds =
	    static_cast<double>(song.frames[worst].process - song.frames[worst - 1].process) * 1e-9;
	const double frames = static_cast<double>(song.frames.size() - 2);
	const double meanSeconds =
	    (static_cast<double>(song.frames.back().thread - song.frames.front().thread) * 1e-9 - worstSeconds) / frames;
	constexpr double kFrameSeconds = 1.0 / 60.0;
	state.counters["frames"] = frames;
	state.counters["ours_ns"] = meanSeconds * 1e9;
	state.counters["ref_ns"] = kFrameSeconds * 1e9;
	state.counters["ratio"] = meanSeconds > 0.0 ? kFrameSeconds / meanSeconds : 0.0;
	state.counters["worst_ms"] = worstSeconds * 1e3;
	state.counters["worst_frame"] = static_cast<double>(worst);
	state.counters["worst_process_ms"] = worstProcessSeconds * 1e3;
	state.counters["busiest_frame"] = static_cast<double>(busiest);
	state.counters["busiest_process_ms"] =
	    static_cast<double>(song.frames[busiest].process - song.frames[busiest - 1].process) * 1e-6;
	state.counters["worst_ratio"] = worstSeconds > 0.0 ? kFrameSeconds / worstSeconds : 0.0;
}
// One iteration plays the whole song: a few seconds.
BENCHMARK(BM_SongFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// From exec to the first presented frame of `Zub --headless --frames 1`, in CPU time of the whole process, against
// the goal of half a second: `ours_ns`, with `before_main_ns` (loading and relocating the shared libraries and the
// static constructors) and `wall_ns` (exec to the first frame on the wall clock); `ratio` = goal / ours. The best
// of the iterations, so a busy machine counts less.
void BM_StartUp(benchmark::State& state)
{
	char folder[] = "/tmp/zub-start-bench-XXXXXX";
	if (mkdtemp(folder) == nullptr)
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string home = folder;
	double best = 0.0;
	double beforeMain = 0.0;
	double wall = 0.0;
	for (auto _ : state)
	{
		const Bench::ZubRun run = Bench::RunZub(home, {"--frames", "1"});
		if (!run.exited || !run.clocked || run.frames.empty())
		{
			state.SkipWithError(("the headless start did not run: " + run.output).c_str());
			break;
		}
		const double seconds = static_cast<double>(run.frames.front().process) * 1e-9;
		if (best == 0.0 || seconds < best)
		{
			best = seconds;
			beforeMain = static_cast<double>(run.main.process) * 1e-9;
			wall = static_cast<double>(run.frames.front().wall - run.launchedWall) * 1e-9;
		}
	}
	std::error_code ignored;
	std::filesystem::remove_all(home, ignored);
	if (best == 0.0)
		return;
	constexpr double kGoalSeconds = 0.5;
	state.counters["ours_ns"] = best * 1e9;
	state.counters["before_main_ns"] = beforeMain * 1e9;
	state.counters["wall_ns"] = wall * 1e9;
	state.counters["ref_ns"] = kGoalSeconds * 1e9;
	state.counters["ratio"] = kGoalSeconds / best;
}
BENCHMARK(BM_StartUp)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
