// Checksum-keyed lookup: Lst::HashTable against std::unordered_map over the
// same keys (name checksums of generated names), both found and missing.
// The table has as many buckets as keys, as the engine sizes its tables. The map, the reference, runs on the
// system allocator and is timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/hash_table.h"
#include "ratio.h"
#include "system_allocator.h"

namespace
{

std::vector<uint32_t> MakeKeys(size_t count, const char* prefix)
{
	std::vector<uint32_t> keys;
	keys.reserve(count);
	for (size_t i = 0; i < count; ++i)
		keys.push_back(Crc::GenerateChecksumValue((prefix + std::to_string(i)).c_str()));
	return keys;
}

uint32_t BitsFor(size_t count)
{
	uint32_t bits = 0;
	while ((size_t(1) << bits) < count)
		++bits;
	return bits;
}

void BM_HashTableLookup(benchmark::State& state)
{
	const auto count = static_cast<size_t>(state.range(0));
	const auto keys = MakeKeys(count, "object_");
	const auto missing = MakeKeys(count, "absent_");
	static int value;
	Lst::HashTable table(BitsFor(count));
	Bench::SystemUnorderedMap<uint32_t, void*> map;
	map.reserve(count);
	for (uint32_t key : keys)
	{
		table.PutItem(key, &value);
		map.emplace(key, &value);
	}
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    for (size_t i = 0; i < count; ++i)
		    {
			    benchmark::DoNotOptimize(table.GetItem(keys[i]));
			    benchmark::DoNotOptimize(table.GetItem(missing[i]));
		    }
	    },
	    [&]
	    {
		    for (size_t i = 0; i < count; ++i)
		    {
			    auto found = map.find(keys[i]);
			    benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
			    auto absent = map.find(missing[i]);
			    benchmark::DoNotOptimize(absent != map.end() ? absent->second : nullptr);
		    }
	    });
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * 2);
}

BENCHMARK(BM_HashTableLookup)->Arg(512)->Arg(4096);

} // namespace
