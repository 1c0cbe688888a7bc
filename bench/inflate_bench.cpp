// DEFLATE decoding throughput against libdeflate's and zlib's decoders on
// the same streams, timed in one run: `ratio` is the fastest reference's time
// over ours (libdeflate's when the benchmark is built with it, zlib's
// otherwise; above 1 ours is faster) and `ratio_zlib` zlib's time over ours.
// zlib makes the streams; the program links neither library.
// Data: the system's licence texts (English prose) and this program's own
// machine code, both present on every Debian machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>
#include <zlib.h>

#if ZUB_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "bench_data.h"
#include "codec/inflate.h"
#include "ratio.h"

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

// zlib's inflate of the whole stream into `out`; false when it fails.
class ZlibInflater
{
public:
	ZlibInflater() { inflateInit2(&m_stream, -15); }
	~ZlibInflater() { inflateEnd(&m_stream); }
	ZlibInflater(const ZlibInflater&) = delete;
	ZlibInflater& operator=(const ZlibInflater&) = delete;

	bool Run(const Corpus& corpus, Bytes& out)
	{
		inflateReset(&m_stream);
		m_stream.next_in = const_cast<Bytef*>(corpus.stream.data());
		m_stream.avail_in = static_cast<uInt>(corpus.stream.size());
		m_stream.next_out = out.data();
		m_stream.avail_out = static_cast<uInt>(out.size());
		return inflate(&m_stream, Z_FINISH) == Z_STREAM_END;
	}

private:
	z_stream m_stream{};
};

#if ZUB_BENCH_LIBDEFLATE
class LibdeflateInflater
{
public:
	LibdeflateInflater() : m_decompressor(libdeflate_alloc_decompressor()) {}
	~LibdeflateInflater() { libdeflate_free_decompressor(m_decompressor); }
	LibdeflateInflater(const LibdeflateInflater&) = delete;
	LibdeflateInflater& operator=(const LibdeflateInflater&) = delete;

	bool Run(const Corpus& corpus, Bytes& out)
	{
		return m_decompressor != nullptr &&
		       libdeflate_deflate_decompress(m_decompressor, corpus.stream.data(), corpus.stream.size(), out.data(),
		                                     out.size(), nullptr) == LIBDEFLATE_SUCCESS;
	}

private:
	libdeflate_decompressor* m_decompressor;
};
#endif

// Times `ours` over the benchmark's loop, then each reference as many times
// (their output checked once against the data), and reports the ratios.
template <typename Ours> void CompareWithReferences(benchmark::State& state, const Corpus& corpus, Ours&& ours)
{
	Bytes out(corpus.data.size());
	ZlibInflater zlib;
	if (!zlib.Run(corpus, out) || out != corpus.data)
	{
		state.SkipWithError("zlib inflate gave wrong data");
		return;
	}
	bool failed = false;
	ours();
	const double start = Bench::ThreadSeconds();
	for (auto _ : state)
		failed |= !ours();
	if (failed)
	{
		state.SkipWithError("inflate failed");
		return;
	}
	const int64_t iterations = std::max<int64_t>(state.iterations(), 1);
	const double ourSeconds = (Bench::ThreadSeconds() - start) / static_cast<double>(iterations);
	const int64_t runs = std::min<int64_t>(iterations, 1000);
	const double zlibSeconds = Bench::SecondsPerRun(
	    [&]
	    {
		    zlib.Run(corpus, out);
		    benchmark::DoNotOptimize(out.data());
	    },
	    runs);
	double referenceSeconds = zlibSeconds;
#if ZUB_BENCH_LIBDEFLATE
	LibdeflateInflater libdeflate;
	std::fill(out.begin(), out.end(), uint8_t{0});
	if (!libdeflate.Run(corpus, out) || out != corpus.data)
	{
		state.SkipWithError("libdeflate gave wrong data");
		return;
	}
	referenceSeconds = Bench::SecondsPerRun(
	    [&]
	    {
		    libdeflate.Run(corpus, out);
		    benchmark::DoNotOptimize(out.data());
	    },
	    runs);
#endif
	state.counters["ours_ns"] = ourSeconds * 1e9;
	state.counters["ref_ns"] = referenceSeconds * 1e9;
	state.counters["ratio"] = ourSeconds > 0 ? referenceSeconds / ourSeconds : 0;
	state.counters["ratio_zlib"] = ourSeconds > 0 ? zlibSeconds / ourSeconds : 0;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.data.size()));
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
	CompareWithReferences(state, corpus,
	                      [&]
	                      {
		                      File::InflateResult result =
		                          File::Inflate(corpus.stream.data(), corpus.stream.size(), out.data(), out.size());
		                      benchmark::DoNotOptimize(out.data());
		                      return result.Succeeded();
	                      });
}

// In place: the stream sits at the end of the buffer it inflates into, as
// compressed files are read. The stream's copy into place is timed too (a
// memcpy, small beside the decoding).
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
	CompareWithReferences(
	    state, corpus,
	    [&]
	    {
		    std::copy(corpus.stream.begin(), corpus.stream.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
		    File::InflateResult result =
		        File::Inflate(buffer.data() + offset, corpus.stream.size(), buffer.data(), corpus.data.size());
		    benchmark::DoNotOptimize(buffer.data());
		    return result.Succeeded();
	    });
}

// Argument 0: licence texts; 1: machine code.
BENCHMARK(BM_Inflate)->Arg(0)->Arg(1);
BENCHMARK(BM_InflateInPlace)->Arg(0)->Arg(1);

} // namespace
