// The demo song played headless from its perfect recording, as `Zub --headless --replay` plays it, in the real
// 1/60 s frames the recording holds, every frame drawn (venue, lights and shadows, highway, HUD) at the headless
// window's 800 x 600 through Mesa's software rasteriser: the cost of each frame of the running game against the
// time a frame stands for, with the targets of the game on screen, which each benchmark prints with whether it
// holds (a figure, never a failure):
//
// - a frame costs at most a quarter of a 60 fps frame (16.7 ms) of CPU, all of the process's threads counted (the
//   software rasteriser draws on threads of its own);
// - every frame of the song, its first included, within 16.7 ms on the presenting thread;
// - the start-up reaches its first drawn frame within 0.5 s of CPU;
// - the song's first frame, its packages loaded, comes within 150 ms of CPU of the song being chosen (a player's
//   choice of Play at the title, timed from its loading screen, BM_SongChosen);
// - a headless replay that takes no picture (its frames built, judged and presented, not drawn) within 5 s of CPU.
//
// The program runs as a child process with the frame clock preloaded (zub_run.h), which notes the presenting
// thread's CPU time at every presented frame; a frame's cost is that time from one presentation to the next, so
// the start-up (up to the first presentation) and the exit (after the last) are not frames. The song's run takes
// a picture at the song's start and asks for one past its end (ZUB_CAPTURE_FRAMES), which draws every frame and
// names the song's first frame; the one past the end is given up when the song ends. Reported: `ours_ns`, the
// mean frame, without the worst frame; `ratio` = 1/60 s / mean; `worst_ms`, the worst frame's cost on the
// presenting thread, with `worst_frame` (its number) and `worst_process_ms` (every thread of the process in that
// frame); `worst_ratio` = 1/60 s / worst_ms, above 1 when no frame misses the budget; `song_worst_ms` and
// `song_worst_frame`, the worst of the song's own frames (from its first on, the frames that encode the run's
// pictures left out), and `song_over_budget`, how many of them cost more than 16.7 ms; `busiest_frame` and
// `busiest_process_ms`, the frame in which the whole process spent most; `process_ns`, the mean frame's CPU of
// every thread, and `process_share` = process_ns / (1/60 s), the figure the quarter-frame target holds to;
// `pyro_ms` and `pyro_process_ms`, the mean cost of the song's frames 1 to 90 (the pyro jets and their smoke that
// open the song fill the stage with particles), on the presenting thread and of every thread; `boot_worst_ms` and
// `boot_worst_frame`, the worst presented frame of the whole run from exec to the results (the start-up's loading
// screen, the venue's load and the warm-up frames behind it included, the frames encoding a picture left out),
// against `boot_worst_ref_ms`, the 100 ms no frame may take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "zub_run.h"

namespace
{

// A smoke run (ZUB_BENCH_SMOKE, the test command's) shows that each benchmark runs, not what it costs: the song
// benchmark draws the song's first two seconds only, and the benchmarks that keep the best of several runs run once.
bool IsSmokeRun() { return std::getenv("ZUB_BENCH_SMOKE") != nullptr; }

// No presented frame from exec to the results, loading screens and the intro cutscene included, may hold the
// window longer than this on the presenting thread (a player sees a longer one as a freeze).
constexpr double kLongestFrameSeconds = 0.100;

void BM_SongFrame(benchmark::State& state)
{
	const Bench::TempHome temp("zub-song-bench");
	if (temp.Path().empty())
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string& home = temp.Path();
	const std::string recording = std::string(ZUB_SOURCE_DATA_DIR) + "/songs/zubdemo/perfect.rec";
	const bool smoke = IsSmokeRun();
	Bench::ZubRun song;
	size_t songFirst = 0;
	for (auto _ : state)
	{
		song = Bench::RunZub(home, {"--replay", recording},
		                     {smoke ? "ZUB_CAPTURE_FRAMES=song_start@s0,song_early@s2"
		                            : "ZUB_CAPTURE_FRAMES=song_start@s0,past_end@s1000"});
		std::smatch shot;
		if (!song.exited || !song.clocked || song.frames.size() < 3 ||
		    (!smoke && !std::regex_search(song.output, std::regex("song result: score 9654"))) ||
		    !std::regex_search(song.output, shot, std::regex("frame capture: song_start at frame ([0-9]+)")))
		{
			state.SkipWithError(("the headless song did not run: " + song.output).c_str());
			break;
		}
		songFirst = Bench::PresentationOfPass(song, std::stoul(shot[1].str()));
		if (songFirst == 0)
		{
			state.SkipWithError("the song's first frame was not presented");
			break;
		}
	}
	if (!song.clocked || song.frames.size() < 3)
		return;
	size_t worst = 1;
	for (size_t i = 1; i < song.frames.size(); ++i)
	{
		const int64_t cost = song.frames[i].thread - song.frames[i - 1].thread;
		if (cost > song.frames[worst].thread - song.frames[worst - 1].thread)
			worst = i;
	}
	// The frames that encode a picture the run asked for (the frame after the one pictured: the capture's PNG,
	// 40-110 ms, is the benchmark's own work, no frame of a player's song) are left out of the song's frames.
	std::vector<size_t> encoding;
	const std::regex taken("frame capture: [A-Za-z_0-9]+ at frame ([0-9]+)");
	for (auto at = std::sregex_iterator(song.output.begin(), song.output.end(), taken); at != std::sregex_iterator();
	     ++at)
	{
		if (const size_t pictured = Bench::PresentationOfPass(song, std::stoul((*at)[1].str())); pictured != 0)
			encoding.push_back(pictured + 1);
	}
	const auto encodes = [&](size_t frame) { return std::ranges::find(encoding, frame) != encoding.end(); };
	// Every presented frame of the run, the start-up's loading screen, the venue's load and the warm-up behind it
	// included, up to the results.
	size_t bootWorst = 0;
	for (size_t i = 1; i < song.frames.size(); ++i)
	{
		if (encodes(i))
			continue;
		const int64_t cost = song.frames[i].thread - song.frames[i - 1].thread;
		if (bootWorst == 0 || cost > song.frames[bootWorst].thread - song.frames[bootWorst - 1].thread)
			bootWorst = i;
	}
	size_t songWorst = 0;
	size_t songOverBudget = 0;
	size_t songFrames = 0;
	for (size_t i = std::max<size_t>(songFirst, 1); i < song.frames.size(); ++i)
	{
		if (encodes(i))
			continue;
		++songFrames;
		const int64_t cost = song.frames[i].thread - song.frames[i - 1].thread;
		if (songWorst == 0 || cost > song.frames[songWorst].thread - song.frames[songWorst - 1].thread)
			songWorst = i;
		if (static_cast<double>(cost) * 1e-9 > 1.0 / 60.0)
			++songOverBudget;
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
	// Every thread, the busiest frame (the song's start) left out as the worst is above.
	const double busiestSeconds =
	    static_cast<double>(song.frames[busiest].process - song.frames[busiest - 1].process) * 1e-9;
	const double processSeconds =
	    (static_cast<double>(song.frames.back().process - song.frames.front().process) * 1e-9 - busiestSeconds) /
	    frames;
	const double share = processSeconds / kFrameSeconds;
	state.counters["process_ns"] = processSeconds * 1e9;
	state.counters["process_share"] = share;
	const double songWorstSeconds =
	    songWorst != 0 && songWorst < song.frames.size()
	        ? static_cast<double>(song.frames[songWorst].thread - song.frames[songWorst - 1].thread) * 1e-9
	        : 0.0;
	state.counters["song_worst_ms"] = songWorstSeconds * 1e3;
	state.counters["song_worst_frame"] = static_cast<double>(songWorst) - static_cast<double>(songFirst);
	state.counters["song_over_budget"] = static_cast<double>(songOverBudget);
	const double bootWorstSeconds =
	    bootWorst != 0 ? static_cast<double>(song.frames[bootWorst].thread - song.frames[bootWorst - 1].thread) * 1e-9
	                   : 0.0;
	state.counters["boot_worst_ms"] = bootWorstSeconds * 1e3;
	state.counters["boot_worst_frame"] = static_cast<double>(bootWorst);
	state.counters["boot_worst_ref_ms"] = kLongestFrameSeconds * 1e3;
	// The frames with pyro: the song's second frame to its 90th (its first opens the music stream).
	constexpr size_t kPyroFrames = 90;
	if (songFirst + kPyroFrames < song.frames.size())
	{
		const auto& first = song.frames[songFirst];
		const auto& last = song.frames[songFirst + kPyroFrames];
		const double pyroSeconds = static_cast<double>(last.thread - first.thread) * 1e-9 / kPyroFrames;
		const double pyroProcessSeconds = static_cast<double>(last.process - first.process) * 1e-9 / kPyroFrames;
		state.counters["pyro_ms"] = pyroSeconds * 1e3;
		state.counters["pyro_process_ms"] = pyroProcessSeconds * 1e3;
		std::printf("frames with pyro: %.2f ms on the presenting thread, %.2f ms of CPU (all threads): target 16.7 "
		            "ms %s\n",
		            pyroSeconds * 1e3, pyroProcessSeconds * 1e3, pyroSeconds <= kFrameSeconds ? "holds" : "missed");
	}
	std::printf("song frames: the worst %.1f ms on the presenting thread (the song's frame %zu, its first 0), %zu of "
	            "%zu over 16.7 ms (%zu frames encoding a picture left out): target 16.7 ms %s\n",
	            songWorstSeconds * 1e3, songWorst - songFirst, songOverBudget, songFrames, encoding.size(),
	            songWorstSeconds <= kFrameSeconds ? "holds" : "missed");
	std::printf("drawn song: %.2f ms of CPU a frame (all threads), %.2f of a 60 fps frame: target 0.25 %s\n",
	            processSeconds * 1e3, share, share <= 0.25 ? "holds" : "missed");
	std::printf("replay from exec to its results: the worst presented frame %.1f ms on the presenting thread "
	            "(presentation %zu of %zu, %s; frames encoding a picture left out): target %.0f ms %s\n",
	            bootWorstSeconds * 1e3, bootWorst, song.frames.size(),
	            bootWorst < songFirst ? "before the song: its load and warm-up" : "in the song or its results",
	            kLongestFrameSeconds * 1e3, bootWorstSeconds <= kLongestFrameSeconds ? "holds" : "missed");
}
// One iteration plays the whole song: a few seconds.
BENCHMARK(BM_SongFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// From exec to the first presented frame of `Zub --headless --frames 1`, in CPU time of the whole process, against
// the goal of half a second: `ours_ns`, with `before_main_ns` (loading and relocating the shared libraries and the
// static constructors) and `wall_ns` (exec to the first frame on the wall clock); `ratio` = goal / ours. The best
// of the iterations, so a busy machine counts less.
void BM_StartUp(benchmark::State& state)
{
	const Bench::TempHome temp("zub-start-bench");
	if (temp.Path().empty())
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string& home = temp.Path();
	double best = 0.0;
	double beforeMain = 0.0;
	double wall = 0.0;
	const bool smoke = IsSmokeRun();
	for (auto _ : state)
	{
		if (smoke && best != 0.0)
			continue;
		const Bench::ZubRun run = Bench::RunZub(home, {"--frames", "1"}, {"ZUB_DRAW_FRAMES=all"});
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
	if (best == 0.0)
		return;
	constexpr double kGoalSeconds = 0.5;
	state.counters["ours_ns"] = best * 1e9;
	state.counters["before_main_ns"] = beforeMain * 1e9;
	state.counters["wall_ns"] = wall * 1e9;
	state.counters["ref_ns"] = kGoalSeconds * 1e9;
	state.counters["ratio"] = kGoalSeconds / best;
	std::printf("start-up: the first drawn frame %.0f ms of CPU after exec (%.0f ms on the wall clock): target 500 ms "
	            "of CPU %s\n",
	            best * 1e3, wall * 1e3, best <= kGoalSeconds ? "holds" : "missed");
}
BENCHMARK(BM_StartUp)->Iterations(3)->Unit(benchmark::kMillisecond);

// One run of the demo song's replay up to its first frame: the CPU of every thread from the first presented frame
// to the song's first (`wall`, when given, gets the same time on the wall clock); 0 when the song did not start,
// with the reason in `error` when given.
double SongLoadSeconds(const std::string& home, std::vector<std::string> environment, double* wall,
                       std::string* error = nullptr)
{
	const std::string recording = std::string(ZUB_SOURCE_DATA_DIR) + "/songs/zubdemo/perfect.rec";
	environment.push_back("ZUB_CAPTURE_FRAMES=song_start@s0");
	const Bench::ZubRun run = Bench::RunZub(home, {"--replay", recording}, environment);
	std::smatch shot;
	if (!run.exited || !run.clocked ||
	    !std::regex_search(run.output, shot, std::regex("frame capture: song_start at frame ([0-9]+)")))
	{
		if (error != nullptr)
			*error = "the song did not start: " + run.output;
		return 0.0;
	}
	const size_t first = Bench::PresentationOfPass(run, std::stoul(shot[1].str()));
	if (first == 0)
	{
		if (error != nullptr)
			*error = "the song's first frame was not presented";
		return 0.0;
	}
	if (wall != nullptr)
		*wall = static_cast<double>(run.frames[first].wall - run.frames.front().wall) * 1e-9;
	return static_cast<double>(run.frames[first].process - run.frames.front().process) * 1e-9;
}

// The first song of a replay: `Zub --headless --replay` chooses the demo song as it starts, so the time runs from
// the first presented frame to the presentation of the first frame whose song is playing (its bank, venue and
// scripts loaded, and the warm-up frames behind the loading screen that a player's run has behind it before the
// title: BM_SongChosen times a player's choice), which the frame captures name (ZUB_CAPTURE_FRAMES, a picture at the
// song's start; every frame drawn). A capture run measures every frame as 1/60 s, so the song session's lead-in (half a
// second of frames before the song starts) passes as fast as its frames are made: the figure is the loading's work, not
// that wait. `ours_ns` is the CPU of every thread in that time, the best of the iterations, with `wall_ns` (the
// same time on the wall clock); `ref_ns` the target, 150 ms; `ratio` = target / ours. Those runs compile every
// shader as a player's first run does; `warm_ns` is the same time in a later run, the driver's on-disk shader cache
// filled by an earlier one (the best of two after one that fills it), which is what every run after the first
// costs.
void BM_SongLoad(benchmark::State& state)
{
	const Bench::TempHome temp("zub-load-bench");
	if (temp.Path().empty())
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string& home = temp.Path();
	double best = 0.0;
	double wall = 0.0;
	const bool smoke = IsSmokeRun();
	for (auto _ : state)
	{
		if (smoke && best != 0.0)
			continue;
		double runWall = 0.0;
		std::string error;
		const double seconds = SongLoadSeconds(home, {}, &runWall, &error);
		if (seconds == 0.0)
		{
			state.SkipWithError(error.c_str());
			break;
		}
		if (best == 0.0 || seconds < best)
		{
			best = seconds;
			wall = runWall;
		}
	}
	if (best == 0.0)
		return;
	// The driver's shader cache kept in the run's home from one run to the next: the first fills it.
	double warm = 0.0;
	for (int run = 0; run < (smoke ? 0 : 3); ++run)
	{
		const double seconds = SongLoadSeconds(home, {"MESA_SHADER_CACHE_DISABLE=false"}, nullptr);
		if (run != 0 && seconds > 0.0 && (warm == 0.0 || seconds < warm))
			warm = seconds;
	}
	constexpr double kTargetSeconds = 0.150;
	state.counters["ours_ns"] = best * 1e9;
	state.counters["warm_ns"] = warm * 1e9;
	state.counters["wall_ns"] = wall * 1e9;
	state.counters["ref_ns"] = kTargetSeconds * 1e9;
	state.counters["ratio"] = kTargetSeconds / best;
	std::printf("replay's song load (the venue and the warm-up frames included): the song's first frame %.0f ms of "
	            "CPU after the first presented frame (%.0f ms on the wall clock): target 150 ms of CPU %s\n",
	            best * 1e3, wall * 1e3, best <= kTargetSeconds ? "holds" : "missed");
	if (warm > 0.0)
		std::printf(
		    "replay's song load with the shaders cached by an earlier run: %.0f ms of CPU: target 150 ms of CPU "
		    "%s\n",
		    warm * 1e3, warm <= kTargetSeconds ? "holds" : "missed");
}
BENCHMARK(BM_SongLoad)->Iterations(3)->Unit(benchmark::kMillisecond);

// The frame of the main loop's pass that a line of the run's output names ("<prefix><pass>"): the presentation of the
// pass before it, which ends where that pass's work begins; 0 when the line is missing or the pass not presented.
size_t PresentationBefore(const Bench::ZubRun& run, const std::string& prefix)
{
	const size_t at = run.output.find(prefix);
	if (at == std::string::npos)
		return 0;
	const size_t pass = std::strtoul(run.output.c_str() + at + prefix.size(), nullptr, 10);
	return pass >= 2 ? Bench::PresentationOfPass(run, pass - 1) : 0;
}

// A player's choice of the song: `Zub --headless` boots as a player's run does (the logo movie, the venue and the
// warm-up frames behind the loading screen, the title), the title stands idle for kTitleFrames frames, then Play is
// chosen by the program's hook (ZUB_PLAY_FROM_TITLE, as a player's press would choose it) and the run ends at the
// song's first frame (a picture of it, ZUB_CAPTURE_FRAMES: every frame drawn, each counted as 1/60 s). Between the
// choice and the song our intro cutscene plays (the camera sweeping the stage for some seconds, frames a player
// watches), then the song's session puts up its loading screen (`song_state` loading) and loads what the song
// needs. Reported: `ours_ns`, the CPU of every thread from the frame before the one whose scripts put the loading
// screen up to the presentation of the song's first frame, the best of the iterations, against the target of 150 ms
// (`ref_ns`; `ratio` = target / ours), with `wall_ns` (the same on the wall clock) and `load_frames` (the frames
// presented in it); `chosen_ns` and `chosen_frames`, the same from the choice, the cutscene's frames included;
// `chosen_worst_ms`, the worst frame on the presenting thread from the choice to the song's first; `title_worst_ms`,
// the worst of the title's idle frames; `boot_worst_ms` and `boot_worst_frame`, the worst presented frame from exec
// to the song's first (the logo movie, the venue's load and warm-up, the title, the intro cutscene, the song's load)
// against `boot_worst_ref_ms`, the 100 ms no frame may take. Every run compiles its shaders as a player's first run
// does (the driver's shader cache off); `warm_ns` is the load once more with the cache kept from an earlier run, and
// `warm_boot_worst_ms` that run's worst presented frame from exec to the song's first. A smoke run idles on the title
// for 2 frames only.
constexpr size_t kTitleFrames = 120;
constexpr size_t kSmokeTitleFrames = 2;

struct SChosenSong
{
	double load = 0.0;
	double loadWall = 0.0;
	size_t loadFrames = 0;
	double chosen = 0.0;
	size_t chosenFrames = 0;
	double chosenWorst = 0.0;
	double titleWorst = 0.0;
	// The worst presented frame from exec to the song's first, and where it fell.
	double bootWorst = 0.0;
	size_t bootWorstFrame = 0;
	const char* bootWorstPart = "";
};

bool RunChosenSong(const std::string& home, std::vector<std::string> environment, SChosenSong& result,
                   std::string& error)
{
	const size_t titleFrames = IsSmokeRun() ? kSmokeTitleFrames : kTitleFrames;
	environment.push_back("ZUB_PLAY_FROM_TITLE=" + std::to_string(titleFrames));
	environment.push_back("ZUB_CAPTURE_FRAMES=song_start@s0");
	const Bench::ZubRun run = Bench::RunZub(home, {}, environment);
	std::smatch shot;
	if (!run.exited || !run.clocked ||
	    !std::regex_search(run.output, shot, std::regex("frame capture: song_start at frame ([0-9]+)")))
	{
		error = "the song chosen at the title did not start: " + run.output;
		return false;
	}
	const size_t first = Bench::PresentationOfPass(run, std::stoul(shot[1].str()));
	const size_t chosen = PresentationBefore(run, "ZUB_PLAY_FROM_TITLE: Play chosen at frame ");
	const size_t loading = PresentationBefore(run, "ZUB_PLAY_FROM_TITLE: the song's load began at frame ");
	if (first == 0 || chosen == 0 || loading == 0 || !(chosen <= loading && loading < first) || chosen < titleFrames)
	{
		error = "the choice, the song's load or its first frame was not presented in order: " + run.output;
		return false;
	}
	const auto thread = [&](size_t frame)
	{ return static_cast<double>(run.frames[frame].thread - run.frames[frame - 1].thread) * 1e-9; };
	result.load = static_cast<double>(run.frames[first].process - run.frames[loading].process) * 1e-9;
	result.loadWall = static_cast<double>(run.frames[first].wall - run.frames[loading].wall) * 1e-9;
	result.loadFrames = first - loading;
	result.chosen = static_cast<double>(run.frames[first].process - run.frames[chosen].process) * 1e-9;
	result.chosenFrames = first - chosen;
	result.chosenWorst = 0.0;
	for (size_t i = chosen + 1; i <= first; ++i)
		result.chosenWorst = std::max(result.chosenWorst, thread(i));
	// The title's idle frames: all but the first (the one that made the title's screen) before the choice.
	result.titleWorst = 0.0;
	for (size_t i = chosen + 2 - titleFrames; i <= chosen; ++i)
		result.titleWorst = std::max(result.titleWorst, thread(i));
	result.bootWorst = 0.0;
	for (size_t i = 1; i <= first; ++i)
	{
		if (thread(i) <= result.bootWorst)
			continue;
		result.bootWorst = thread(i);
		result.bootWorstFrame = i;
		result.bootWorstPart = i <= chosen    ? "the start-up, the venue's load and warm-up or the title"
		                       : i <= loading ? "the intro cutscene"
		                                      : "the song's load";
	}
	return true;
}

void BM_SongChosen(benchmark::State& state)
{
	const Bench::TempHome temp("zub-chosen-bench");
	if (temp.Path().empty())
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string& home = temp.Path();
	SChosenSong best;
	const bool smoke = IsSmokeRun();
	for (auto _ : state)
	{
		if (smoke && best.load != 0.0)
			continue;
		SChosenSong run;
		std::string error;
		if (!RunChosenSong(home, {}, run, error))
		{
			state.SkipWithError(error.c_str());
			break;
		}
		if (best.load == 0.0 || run.load < best.load)
			best = run;
	}
	if (best.load == 0.0)
		return;
	// The driver's shader cache kept in the run's home from one run to the next: the first fills it.
	double warm = 0.0;
	SChosenSong warmRun;
	for (int run = 0; run < (smoke ? 0 : 2); ++run)
	{
		SChosenSong cached;
		std::string error;
		if (RunChosenSong(home, {"MESA_SHADER_CACHE_DISABLE=false"}, cached, error) && run != 0)
		{
			warm = cached.load;
			warmRun = cached;
		}
	}
	constexpr double kTargetSeconds = 0.150;
	constexpr double kFrameSeconds = 1.0 / 60.0;
	state.counters["ours_ns"] = best.load * 1e9;
	state.counters["wall_ns"] = best.loadWall * 1e9;
	state.counters["load_frames"] = static_cast<double>(best.loadFrames);
	state.counters["chosen_ns"] = best.chosen * 1e9;
	state.counters["chosen_frames"] = static_cast<double>(best.chosenFrames);
	state.counters["chosen_worst_ms"] = best.chosenWorst * 1e3;
	state.counters["title_worst_ms"] = best.titleWorst * 1e3;
	state.counters["boot_worst_ms"] = best.bootWorst * 1e3;
	state.counters["boot_worst_frame"] = static_cast<double>(best.bootWorstFrame);
	state.counters["boot_worst_ref_ms"] = kLongestFrameSeconds * 1e3;
	state.counters["warm_ns"] = warm * 1e9;
	state.counters["warm_boot_worst_ms"] = warmRun.bootWorst * 1e3;
	state.counters["ref_ns"] = kTargetSeconds * 1e9;
	state.counters["ratio"] = kTargetSeconds / best.load;
	std::printf("song chosen at the title: its load, from its loading screen to its first frame, %.0f ms of CPU over "
	            "%zu frames (%.0f ms on the wall clock): target 150 ms of CPU %s\n",
	            best.load * 1e3, best.loadFrames, best.loadWall * 1e3,
	            best.load <= kTargetSeconds ? "holds" : "missed");
	if (warm > 0.0)
		std::printf("song chosen at the title, with the shaders cached by an earlier run: its load %.0f ms of CPU: "
		            "target 150 ms of CPU %s\n",
		            warm * 1e3, warm <= kTargetSeconds ? "holds" : "missed");
	std::printf("song chosen at the title: from the choice to the song's first frame, the intro cutscene's frames "
	            "included, %.0f ms of CPU over %zu frames, the worst %.1f ms on the presenting thread: target 16.7 ms "
	            "a frame %s; the title's idle frames at worst %.1f ms: %s\n",
	            best.chosen * 1e3, best.chosenFrames, best.chosenWorst * 1e3,
	            best.chosenWorst <= kFrameSeconds ? "holds" : "missed", best.titleWorst * 1e3,
	            best.titleWorst <= kFrameSeconds ? "holds" : "missed");
	std::printf("from exec to the chosen song's first frame: the worst presented frame %.1f ms on the presenting "
	            "thread (presentation %zu, in %s): target %.0f ms %s\n",
	            best.bootWorst * 1e3, best.bootWorstFrame, best.bootWorstPart, kLongestFrameSeconds * 1e3,
	            best.bootWorst <= kLongestFrameSeconds ? "holds" : "missed");
	if (warm > 0.0)
		std::printf("from exec to the chosen song's first frame, with the shaders cached by an earlier run: the worst "
		            "presented frame %.1f ms on the presenting thread (presentation %zu, in %s): target %.0f ms %s\n",
		            warmRun.bootWorst * 1e3, warmRun.bootWorstFrame, warmRun.bootWorstPart, kLongestFrameSeconds * 1e3,
		            warmRun.bootWorst <= kLongestFrameSeconds ? "holds" : "missed");
}
// One iteration boots to the title and plays to the song's first frame: several seconds.
BENCHMARK(BM_SongChosen)->Iterations(3)->Unit(benchmark::kMillisecond);

// `Zub --headless --replay` of the demo song as a test runs it: no picture taken, so its frames are built, judged
// and presented without being drawn. `ours_ns` is the CPU of the whole run (every thread, exec to exit), the best
// of the iterations; `ref_ns` the target, 5 s; `ratio` = target / ours.
void BM_HeadlessReplay(benchmark::State& state)
{
	const Bench::TempHome temp("zub-replay-bench");
	if (temp.Path().empty())
	{
		state.SkipWithError("no temporary folder");
		return;
	}
	const std::string& home = temp.Path();
	const std::string recording = std::string(ZUB_SOURCE_DATA_DIR) + "/songs/zubdemo/perfect.rec";
	double best = 0.0;
	for (auto _ : state)
	{
		const Bench::ZubRun run = Bench::RunZub(home, {"--replay", recording});
		if (!run.exited || !std::regex_search(run.output, std::regex("song result: score 9654")))
		{
			state.SkipWithError(("the headless replay did not run: " + run.output).c_str());
			break;
		}
		if (best == 0.0 || run.cpuSeconds < best)
			best = run.cpuSeconds;
	}
	if (best == 0.0)
		return;
	constexpr double kTargetSeconds = 5.0;
	state.counters["ours_ns"] = best * 1e9;
	state.counters["ref_ns"] = kTargetSeconds * 1e9;
	state.counters["ratio"] = kTargetSeconds / best;
	std::printf("headless replay: %.2f s of CPU, exec to exit: target 5 s %s\n", best,
	            best <= kTargetSeconds ? "holds" : "missed");
}
BENCHMARK(BM_HeadlessReplay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
