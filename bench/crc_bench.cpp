// Checksum throughput against zlib's crc32 over the same buffer (the
// reference, timed in the same run), and beside it libdeflate's crc32 when
// the benchmark is built with it: `deflate_ns`, our time in the same loop
// `deflate_ours_ns`, and `deflate_ratio` = libdeflate's time / ours (above
// 1 ours is faster). The names the engine hashes are 16 to 32 bytes long.
// zlib and libdeflate are references only; the program never links them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>
#include <zlib.h>
#if defined(ZUB_BENCH_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "core/crc.h"
#include "ratio.h"

namespace
{

#if defined(ZUB_BENCH_LIBDEFLATE)
constexpr int kDeflateRounds = 256;
#endif

std::vector<char> MakeNames(size_t bytes)
{
	static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/\\";
	std::vector<char> data(bytes);
	uint32_t state = 12345;
	for (char& c : data)
	{
		state = state * 1664525u + 1013904223u;
		c = kAlphabet[(state >> 24) % (sizeof kAlphabet - 1)];
	}
	return data;
}

template <typename Ours> void RunAgainstZlib(benchmark::State& state, Ours checksum)
{
	const auto data = MakeNames(static_cast<size_t>(state.range(0)));
	Bench::CompareRuns(
	    state, [&] { benchmark::DoNotOptimize(checksum(data.data(), static_cast<int>(data.size()))); },
	    [&] {
		    benchmark::DoNotOptimize(
		        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
	    });
#if defined(ZUB_BENCH_LIBDEFLATE)
	// Ours and libdeflate's timed by the same loop, in many short turns, the best turn of each: the benchmark's own
	// loop costs a little more per call than this one, and a busy machine slows some rounds.
	const int64_t runs = std::min<int64_t>(state.iterations(), 1 << 12);
	double ourSeconds = 0.0;
	double deflateSeconds = 0.0;
	for (int round = 0; round < kDeflateRounds; ++round)
	{
		const double ours = Bench::SecondsPerRun(
		    [&] { benchmark::DoNotOptimize(checksum(data.data(), static_cast<int>(data.size()))); }, runs);
		const double deflate = Bench::SecondsPerRun(
		    [&] { benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size())); }, runs);
		ourSeconds = round == 0 ? ours : std::min(ourSeconds, ours);
		deflateSeconds = round == 0 ? deflate : std::min(deflateSeconds, deflate);
	}
	state.counters["deflate_ns"] = deflateSeconds * 1e9;
	state.counters["deflate_ours_ns"] = ourSeconds * 1e9;
	state.counters["deflate_ratio"] = ourSeconds > 0.0 ? deflateSeconds / ourSeconds : 0.0;
#endif
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_NameChecksum(benchmark::State& state)
{
	RunAgainstZlib(state, [](const void* data, int count) { return Crc::ChecksumNameBytes(data, count); });
}

void BM_PlainChecksum(benchmark::State& state)
{
	RunAgainstZlib(state, [](const void* data, int count) { return Crc::ChecksumBytes(data, count); });
}

BENCHMARK(BM_NameChecksum)->Arg(16)->Arg(32)->Arg(4096);
BENCHMARK(BM_PlainChecksum)->Arg(16)->Arg(32)->Arg(4096);

} // namespace
