// LZSS decoding throughput. Our encoder makes the LZSS streams; the
// reference is the plain decoder of the format, a 4096-byte ring and one byte
// at a time, timed on the same stream within the run (`ratio`: its time over
// ours, above 1 ours is faster). zlib (level 6) and its inflate of the same
// data stand beside it for size and speed (`time_vs_zlib`: our time over
// zlib's; below 1 is faster).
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
#include "codec/lzss.h"
#include "ratio.h"

namespace
{

using Bench::Bytes;
using Bench::LicenceTexts;
using Bench::MachineCode;

Bytes LzssCompress(const Bytes& data)
{
	Bytes out(File::LzssEncodeBound(data.size()));
	File::LzssResult result = File::LzssEncode(data.data(), data.size(), out.data(), out.size());
	out.resize(result.Succeeded() ? result.bytesWritten : 0);
	return out;
}

struct Corpus
{
	Bytes data;
	Bytes lzss;
	Bytes deflate;
};

Corpus MakeCorpus(Bytes data)
{
	Corpus corpus{std::move(data), {}, {}};
	if (!corpus.data.empty())
	{
		corpus.lzss = LzssCompress(corpus.data);
		corpus.deflate = Bench::ZlibRawCompress(corpus.data);
	}
	return corpus;
}

const Corpus& GetCorpus(int which)
{
	static const Corpus text = MakeCorpus(LicenceTexts());
	static const Corpus code = MakeCorpus(MachineCode());
	return which == 0 ? text : code;
}

// The format's plain decoder: the ring of spaces, flag bits from the low
// end, every byte through the ring. Returns the bytes written.
size_t RingLoopDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
	uint8_t ring[File::kLzssRingSize];
	std::fill(std::begin(ring), std::end(ring), uint8_t(' '));
	size_t r = File::kLzssRingSize - File::kLzssMaxMatch;
	size_t i = 0;
	size_t o = 0;
	uint32_t flags = 0;
	for (;;)
	{
		flags >>= 1;
		if ((flags & 0x100) == 0)
		{
			if (i == inSize)
				break;
			flags = in[i++] | 0xFF00u;
		}
		if (flags & 1)
		{
			if (i == inSize || o == outSize)
				break;
			const uint8_t c = in[i++];
			out[o++] = c;
			ring[r] = c;
			r = (r + 1) & (File::kLzssRingSize - 1);
			continue;
		}
		if (inSize - i < 2)
			break;
		const size_t position = in[i] | (size_t(in[i + 1] & 0xF0) << 4);
		const size_t length = (in[i + 1] & 0x0F) + File::kLzssMinMatch;
		i += 2;
		for (size_t k = 0; k < length && o < outSize; ++k)
		{
			const uint8_t c = ring[(position + k) & (File::kLzssRingSize - 1)];
			out[o++] = c;
			ring[r] = c;
			r = (r + 1) & (File::kLzssRingSize - 1);
		}
	}
	return o;
}

// Seconds per plain ring decode of the corpus, over `runs` runs.
double RingLoopSecondsPerRun(const Corpus& corpus, int64_t runs)
{
	Bytes out(corpus.data.size());
	return Bench::SecondsPerRun(
	    [&]
	    {
		    benchmark::DoNotOptimize(RingLoopDecode(corpus.lzss.data(), corpus.lzss.size(), out.data(), out.size()));
		    benchmark::DoNotOptimize(out.data());
	    },
	    runs);
}

// One reference decode; false when zlib refuses its own stream.
bool ZlibInflateOnce(z_stream& stream, const Corpus& corpus, Bytes& out)
{
	inflateReset(&stream);
	stream.next_in = const_cast<Bytef*>(corpus.deflate.data());
	stream.avail_in = static_cast<uInt>(corpus.deflate.size());
	stream.next_out = out.data();
	stream.avail_out = static_cast<uInt>(out.size());
	return inflate(&stream, Z_FINISH) == Z_STREAM_END;
}

// Seconds per zlib inflate of the corpus, over `runs` runs.
double ZlibSecondsPerRun(const Corpus& corpus, int64_t runs)
{
	Bytes out(corpus.data.size());
	z_stream stream{};
	inflateInit2(&stream, -15);
	const double seconds = Bench::SecondsPerRun(
	    [&]
	    {
		    ZlibInflateOnce(stream, corpus, out);
		    benchmark::DoNotOptimize(out.data());
	    },
	    runs);
	inflateEnd(&stream);
	return seconds;
}

bool CorpusUsable(benchmark::State& state, const Corpus& corpus)
{
	if (corpus.data.empty())
	{
		state.SkipWithError("no sample data");
		return false;
	}
	Bytes out(corpus.data.size());
	File::LzssResult check = File::LzssDecodeExact(corpus.lzss.data(), corpus.lzss.size(), out.data(), out.size());
	if (!check.Succeeded() || out != corpus.data)
	{
		state.SkipWithError("LZSS round trip gave wrong data");
		return false;
	}
	Bytes plain(corpus.data.size());
	if (RingLoopDecode(corpus.lzss.data(), corpus.lzss.size(), plain.data(), plain.size()) != plain.size() ||
	    plain != corpus.data)
	{
		state.SkipWithError("the plain ring decoder gave wrong data");
		return false;
	}
	return true;
}

void ReportAgainstZlib(benchmark::State& state, const Corpus& corpus, double ourSeconds)
{
	const int64_t runs = std::clamp<int64_t>(state.iterations(), 1, 200);
	const double ours = ourSeconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
	const double ring = RingLoopSecondsPerRun(corpus, runs);
	state.counters["ours_ns"] = ours * 1e9;
	state.counters["ref_ns"] = ring * 1e9;
	state.counters["ratio"] = ours > 0 ? ring / ours : 0;
	state.counters["time_vs_zlib"] = ours / ZlibSecondsPerRun(corpus, runs);
	state.counters["size_vs_zlib"] =
	    static_cast<double>(corpus.lzss.size()) / static_cast<double>(std::max<size_t>(corpus.deflate.size(), 1));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.data.size()));
}

void BM_LzssDecode(benchmark::State& state)
{
	const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
	if (!CorpusUsable(state, corpus))
		return;
	Bytes out(corpus.data.size());
	double ours = 0;
	for (auto _ : state)
	{
		const double start = Bench::ThreadSeconds();
		File::LzssResult result = File::LzssDecode(corpus.lzss.data(), corpus.lzss.size(), out.data(), out.size());
		benchmark::DoNotOptimize(out.data());
		ours += Bench::ThreadSeconds() - start;
		if (!result.Succeeded())
		{
			state.SkipWithError("LZSS decode failed");
			return;
		}
	}
	ReportAgainstZlib(state, corpus, ours);
}

// In place: the stream sits at the end of the buffer it decodes into, as
// compressed files are read.
void BM_LzssDecodeInPlace(benchmark::State& state)
{
	const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
	if (!CorpusUsable(state, corpus))
		return;
	const size_t rounded = (corpus.data.size() + 2047) / 2048 * 2048;
	const size_t bufferSize = std::max(rounded, corpus.lzss.size());
	const size_t offset = (bufferSize - corpus.lzss.size()) / 128 * 128;
	Bytes buffer(bufferSize);
	double ours = 0;
	for (auto _ : state)
	{
		state.PauseTiming();
		std::copy(corpus.lzss.begin(), corpus.lzss.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
		state.ResumeTiming();
		const double start = Bench::ThreadSeconds();
		File::LzssResult result =
		    File::LzssDecode(buffer.data() + offset, corpus.lzss.size(), buffer.data(), corpus.data.size());
		benchmark::DoNotOptimize(buffer.data());
		ours += Bench::ThreadSeconds() - start;
		if (!result.Succeeded())
		{
			state.SkipWithError("LZSS decode failed");
			return;
		}
	}
	ReportAgainstZlib(state, corpus, ours);
}

void BM_LzssZlibInflateReference(benchmark::State& state)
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
		if (!ZlibInflateOnce(stream, corpus, out))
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
BENCHMARK(BM_LzssDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_LzssDecodeInPlace)->Arg(0)->Arg(1);
BENCHMARK(BM_LzssZlibInflateReference)->Arg(0)->Arg(1);

} // namespace
