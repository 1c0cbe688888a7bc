// Ours against a reference in one benchmark run: the benchmark times our
// code in its loop, then the reference the same number of times, and
// reports both times per iteration and their ratio (`ratio` = reference
// time / our time: above 1 ours is faster). Both are the thread's CPU time,
// so other work on a busy machine does not count.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace Bench
{

// The calling thread's CPU time in seconds.
inline double ThreadSeconds()
{
	timespec now{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds per call of `run`, over `runs` calls after one untimed call.
template <typename Run> double SecondsPerRun(Run&& run, int64_t runs)
{
	run();
	runs = std::max<int64_t>(runs, 1);
	const double start = ThreadSeconds();
	for (int64_t i = 0; i < runs; ++i)
		run();
	return (ThreadSeconds() - start) / static_cast<double>(runs);
}

// Times `ours` over the benchmark's own loop and `reference` over as many
// iterations (at most `maxReferenceRuns`), and reports both and the ratio.
template <typename Ours, typename Reference>
void CompareRuns(benchmark::State& state, Ours&& ours, Reference&& reference, int64_t maxReferenceRuns = 1 << 20)
{
	ours();
	const double start = ThreadSeconds();
	for (auto _ : state)
		ours();
	const int64_t iterations = std::max<int64_t>(state.iterations(), 1);
	const double ourSeconds = (ThreadSeconds() - start) / static_cast<double>(iterations);
	const double referenceSeconds = SecondsPerRun(reference, std::min(iterations, maxReferenceRuns));
	state.counters["ours_ns"] = ourSeconds * 1e9;
	state.counters["ref_ns"] = referenceSeconds * 1e9;
	state.counters["ratio"] = ourSeconds > 0 ? referenceSeconds / ourSeconds : 0;
}

} // namespace Bench
