// DEFLATE decoding throughput against zlib's inflate on the same streams.
// zlib makes the streams and is the reference; the program never links it.
// Data: the system's licence texts (English prose) and this program's own
// machine code, both present on every Debian machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>
#include <zlib.h>

#include "bench_data.h"
#include "codec/inflate.h"

namespace
{

using Bench::Bytes;
using Bench::LicenceTexts;
using Bench::MachineCode;

struct Corpus
{
	Bytes data;
	Bytes stream;
};

Corpus MakeCorpus(Bytes data)
{
	Corpus corpus{std::move(data), {}};
	if (!corpus.data.empty())
		corpus.stream = Bench::ZlibRawCompress(corpus.data);
	return corpus;
}

const Corpus& GetCorpus(int which)
{
	static const Corpus text = MakeCorpus(LicenceTexts());
	static const Corpus code = MakeCorpus(MachineCode());
	return which == 0 ? text : code;
}

void BM_Inflate(benchmark::State& state)
{
	const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
	if (corpus.data.empty())
	{
		state.SkipWithError("no sample data");
		return;
	}
	Bytes out(corpus.data.size());
	File::InflateResult check = File::Inflate(corpus.stream.data(), corpus.stream.size(), out.data(), out.size());
	if (!check.Succeeded() || out != corpus.data)
	{
		state.SkipWithError("inflate gave wrong data");
		return;
	}
	for (auto _ : state)
	{
		File::InflateResult result = File::Inflate(corpus.stream.data(), corpus.stream.size(), out.data(), out.size());
		if (!result.Succeeded())
		{
			state.SkipWithError("inflate failed");
			return;
		}
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.data.size()));
}

// In place: the stream sits at the end of the buffer it inflates into, as
// compressed files are read.
void BM_InflateInPlace(benchmark::State& state)
{
	const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
	if (corpus.data.empty())
	{
		state.SkipWithError("no sample data");
		return;
	}
	const size_t rounded = (corpus.data.size() + 2047) / 2048 * 2048;
	const size_t offset = (rounded - corpus.stream.size()) / 128 * 128;
	Bytes buffer(rounded);
	for (auto _ : state)
	{
		state.PauseTiming();
		std::copy(corpus.stream.begin(), corpus.stream.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
		state.ResumeTiming();
		File::InflateResult result =
		    File::Inflate(buffer.data() + offset, corpus.stream.size(), buffer.data(), corpus.data.size());
		if (!result.Succeeded())
		{
			state.SkipWithError("inflate failed");
			return;
		}
		benchmark::DoNotOptimize(buffer.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.data.size()));
}

void BM_ZlibInflateReference(benchmark::State& state)
{
	const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
	if (corpus.data.empty())
	{
		state.SkipWithError("no sample data");
		return;
	}
	Bytes out(corpus.data.size());
	z_stream stream{};
	inflateInit2(&stream, -15);
	for (auto _ : state)
	{
		inflateReset(&stream);
		stream.next_in = const_cast<Bytef*>(corpus.stream.data());
		stream.avail_in = static_cast<uInt>(corpus.stream.size());
		stream.next_out = out.data();
		stream.avail_out = static_cast<uInt>(out.size());
		if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
		{
			state.SkipWithError("zlib inflate failed");
			break;
		}
		benchmark::DoNotOptimize(out.data());
	}
	inflateEnd(&stream);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.data.size()));
}

// Argument 0: licence texts; 1: machine code.
BENCHMARK(BM_Inflate)->Arg(0)->Arg(1);
BENCHMARK(BM_InflateInPlace)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibInflateReference)->Arg(0)->Arg(1);

} // namespace
