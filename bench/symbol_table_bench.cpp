// Global lookups: the symbol table's Find and Resolve against std::unordered_map over the same name checksums
// (a few thousand globals, as loaded script files hold), found and missing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/symbol_table.h"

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

void BM_SymbolTableFind(benchmark::State& state)
{
	const auto count = static_cast<size_t>(state.range(0));
	const auto names = MakeNames(count, "global_");
	const auto missing = MakeNames(count, "absent_");
	Script::CSymbolTable table;
	for (uint32_t name : names)
		table.NewSymbol(name)->SetType(Script::ESymbolType::Integer);
	for (auto _ : state)
	{
		for (size_t i = 0; i < count; ++i)
		{
			benchmark::DoNotOptimize(table.Find(names[i]));
			benchmark::DoNotOptimize(table.Find(missing[i]));
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * 2);
}

void BM_SymbolTableResolve(benchmark::State& state)
{
	const auto count = static_cast<size_t>(state.range(0));
	const auto names = MakeNames(count, "global_");
	const auto missing = MakeNames(count, "absent_");
	Script::CSymbolTable table;
	for (uint32_t name : names)
		table.NewSymbol(name)->SetType(Script::ESymbolType::Integer);
	for (auto _ : state)
	{
		for (size_t i = 0; i < count; ++i)
		{
			benchmark::DoNotOptimize(table.Resolve(names[i]));
			benchmark::DoNotOptimize(table.Resolve(missing[i]));
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * 2);
}

void BM_UnorderedMapGlobalsReference(benchmark::State& state)
{
	const auto count = static_cast<size_t>(state.range(0));
	const auto names = MakeNames(count, "global_");
	const auto missing = MakeNames(count, "absent_");
	std::unordered_map<uint32_t, Script::CSymbolTableEntry> map;
	for (uint32_t name : names)
		map[name].name = name;
	for (auto _ : state)
	{
		for (size_t i = 0; i < count; ++i)
		{
			auto found = map.find(names[i]);
			benchmark::DoNotOptimize(found == map.end() ? nullptr : &found->second);
			auto absent = map.find(missing[i]);
			benchmark::DoNotOptimize(absent == map.end() ? nullptr : &absent->second);
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * 2);
}

} // namespace

BENCHMARK(BM_SymbolTableFind)->Arg(4000);
BENCHMARK(BM_SymbolTableResolve)->Arg(4000);
BENCHMARK(BM_UnorderedMapGlobalsReference)->Arg(4000);
