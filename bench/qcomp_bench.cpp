// Script compiler throughput in source lines per second on a generated 10,000-line source, beside two references
// over the same text: splitting it into words with std::istringstream (a lexer's lower bound with the standard
// library) and counting its lines with memchr (the cost of touching every byte once).
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gel/scripting/qcomp.h"

namespace
{

constexpr int kLines = 10000;

// Scripts of 25 lines each that use every kind of construct; the text is the same on every run.
const std::string& Source()
{
	static const std::string source = []
	{
		std::string text;
		int lines = 0;
		for (int script = 0; lines + 25 <= kLines; ++script)
		{
			const std::string n = std::to_string(script);
			text += "script Script_" + n + " speed = 1.5 name = 'default'\n";
			text += "\t; count the hits of this pass\n";
			text += "\tif GotParam hits\n";
			text += "\t\tSetValue value = (<hits> + " + n + ") factor = -0.25\n";
			text += "\telseif (<speed> > 2.0)\n";
			text += "\t\tPrintf \"Fast %d\" d = <speed>\n";
			text += "\telse\n";
			text += "\t\tSetVector pos = (1.0, 2.0, -3.5) scale = (0.5, 0.5)\n";
			text += "\tendif\n";
			text += "\tbegin\n";
			text += "\t\tif NOT IsAlive id = obj_" + n + "\n";
			text += "\t\t\tbreak\n";
			text += "\t\tendif\n";
			text += "\t\tWait 1 gameframe\n";
			text += "\trepeat 10\n";
			text += "\tswitch <mode>\n";
			text += "\t\tcase normal\n";
			text += "\t\t\tobj_" + n + ":Obj_Spin speed = $global_speed params = { x = 1 y = [ 1 2 3 ] }\n";
			text += "\t\tcase fast slow\n";
			text += "\t\t\tRandom (@ PlaySound hit_1 @*3 PlaySound hit_2 @*2 PlaySound #\"hit 3\")\n";
			text += "\t\tdefault\n";
			text += "\t\t\tvalue = RandomRange (0.0, 100.0)\n";
			text += "\tendswitch\n";
			text += "\treturn result = 0x" + std::to_string(1000 + script) + "\n";
			text += "endscript\n";
			lines += 25;
		}
		return text;
	}();
	return source;
}

void BM_CompileScriptSource(benchmark::State& state)
{
	const std::string& source = Source();
	Script::CQComp compiler;
	std::vector<uint8_t> output;
	for (auto _ : state)
	{
		if (!compiler.Compile(source, output))
		{
			state.SkipWithError("the generated source does not compile");
			return;
		}
		benchmark::DoNotOptimize(output.data());
	}
	state.counters["lines_per_second"] =
	    benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_ReferenceSplitWords(benchmark::State& state)
{
	const std::string& source = Source();
	for (auto _ : state)
	{
		std::istringstream in(source);
		std::string word;
		size_t words = 0;
		while (in >> word)
			++words;
		benchmark::DoNotOptimize(words);
	}
	state.counters["lines_per_second"] =
	    benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_ReferenceCountLines(benchmark::State& state)
{
	const std::string& source = Source();
	for (auto _ : state)
	{
		size_t lines = 0;
		const char* p = source.data();
		const char* end = p + source.size();
		while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr)
		{
			++lines;
			++p;
		}
		benchmark::DoNotOptimize(lines);
	}
	state.counters["lines_per_second"] =
	    benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

BENCHMARK(BM_CompileScriptSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSplitWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCountLines)->Unit(benchmark::kMillisecond);

} // namespace
