// Global lookups: the symbol table's Find and Resolve against std::unordered_map (on the system allocator) over the
// same name checksums (a few thousand globals, as loaded script files hold), found and missing, timed in one run
// (`ratio`: the map's time over ours).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "ratio.h"
#include "system_allocator.h"

namespace
{

std::vector<uint32_t> MakeNames(size_t count, const char* prefix)
{
	std::vector<uint32_t> names;
	names.reserve(count);
	for (size_t i = 0; i < count; ++i)
		names.push_back(Crc::GenerateChecksumValue((prefix + std::to_string(i)).c_str()));
	return names;
}

// The reference: std::unordered_map on the system allocator, found and missing names.
struct MapReference
{
	Bench::SystemUnorderedMap<uint32_t, Script::CSymbolTableEntry> map;
	const std::vector<uint32_t>* names;
	const std::vector<uint32_t>* missing;

	void operator()()
	{
		for (size_t i = 0; i < names->size(); ++i)
		{
			auto found = map.find((*names)[i]);
			benchmark::DoNotOptimize(found == map.end() ? nullptr : &found->second);
			auto absent = map.find((*missing)[i]);
			benchmark::DoNotOptimize(absent == map.end() ? nullptr : &absent->second);
		}
	}
};

// `lookUp` over found and missing names against the map's find.
template <typename LookUp> void CompareWithMap(benchmark::State& state, LookUp lookUp)
{
	const auto count = static_cast<size_t>(state.range(0));
	const auto names = MakeNames(count, "global_");
	const auto missing = MakeNames(count, "absent_");
	Script::CSymbolTable table;
	for (uint32_t name : names)
		table.NewSymbol(name)->SetType(Script::ESymbolType::Integer);
	MapReference reference{{}, &names, &missing};
	for (uint32_t name : names)
		reference.map[name].name = name;
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    for (size_t i = 0; i < count; ++i)
		    {
			    benchmark::DoNotOptimize(lookUp(table, names[i]));
			    benchmark::DoNotOptimize(lookUp(table, missing[i]));
		    }
	    },
	    reference);
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * 2);
}

void BM_SymbolTableFind(benchmark::State& state)
{
	CompareWithMap(state, [](Script::CSymbolTable& table, uint32_t name) { return table.Find(name); });
}

void BM_SymbolTableResolve(benchmark::State& state)
{
	CompareWithMap(state, [](Script::CSymbolTable& table, uint32_t name) { return table.Resolve(name); });
}

} // namespace

BENCHMARK(BM_SymbolTableFind)->Arg(4000);
BENCHMARK(BM_SymbolTableResolve)->Arg(4000);
