// Script compiler throughput in source lines per second on a generated 10,000-line source, beside two references
// over the same text timed in the same run: splitting it into words with std::istringstream on the system allocator
// (a lexer's lower bound with the standard library; `ratio`: its time over ours) and counting its lines with memchr
// (the cost of touching every byte once; `ratio_count_lines`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gel/scripting/compiler/qcomp.h"
#include "ratio.h"
#include "system_allocator.h"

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

// Splits the source into words with a string stream on the system allocator.
size_t SplitWords(const std::string& source)
{
	std::basic_istringstream<char, std::char_traits<char>, Bench::SystemAllocator<char>> in(
	    Bench::SystemString(source.begin(), source.end()));
	Bench::SystemString word;
	size_t words = 0;
	while (in >> word)
		++words;
	return words;
}

size_t CountLines(const std::string& source)
{
	size_t lines = 0;
	const char* p = source.data();
	const char* end = p + source.size();
	while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr)
	{
		++lines;
		++p;
	}
	return lines;
}

void BM_CompileScriptSource(benchmark::State& state)
{
	const std::string& source = Source();
	Script::CQComp compiler;
	std::vector<uint8_t> output;
	if (!compiler.Compile(source, output))
	{
		state.SkipWithError("the generated source does not compile");
		return;
	}
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    compiler.Compile(source, output);
		    benchmark::DoNotOptimize(output.data());
	    },
	    [&] { benchmark::DoNotOptimize(SplitWords(source)); }, 100);
	const int64_t runs = std::clamp<int64_t>(state.iterations(), 1, 100);
	const double countSeconds = Bench::SecondsPerRun([&] { benchmark::DoNotOptimize(CountLines(source)); }, runs);
	state.counters["ratio_count_lines"] = countSeconds / (state.counters["ours_ns"] * 1e-9);
	state.counters["lines_per_second"] =
	    benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

BENCHMARK(BM_CompileScriptSource)->Unit(benchmark::kMillisecond);

} // namespace
