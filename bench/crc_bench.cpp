// Checksum throughput against zlib's crc32 over the same buffer (the
// reference, timed in the same run). zlib is the reference only; the
// program never links it.
#include <benchmark/benchmark.h>

#include <vector>
#include <zlib.h>

#include "core/crc.h"
#include "ratio.h"

namespace
{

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
