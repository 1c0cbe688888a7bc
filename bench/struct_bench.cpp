// Script structures against std::unordered_map<uint32_t, std::variant<...>> holding the same typical 20-member
// parameter record (8 integers, 4 floats, 4 names, 4 strings): building it, reading every member by name with its
// type, and copying it. Structures draw their records from the script pools, as in the game (the script system's
// start-up installs them). The map, the reference, runs on the system allocator and is timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_pools.h"
#include "ratio.h"
#include "system_allocator.h"

namespace
{

// Times four jobs on a 20-member record, each beside the same job on the map: building it, reading
// it by name, reading it through a lookup index, and copying it. Members() holds one shared
// description of the record, and both Build overloads walk it, so the structure and the map get
// the same names and values in the same order. Each benchmark calls InstallPools() before it makes
// a structure, then hands two lambdas to Bench::CompareRuns, the structure's first and the map's
// second.
enum class EKind
{
	Integer,
	Float,
	Name,
	String,
};

// Both integer and text are filled in whatever the kind; the Build overloads pick the one that
// applies and derive floats and names from integer.
struct SMember
{
	uint32_t name;
	EKind kind;
	int32_t integer;
	std::string text;
};

// Built once, on the first call, then shared by reference, so later passes pay no hashing or
// string formatting.
const std::vector<SMember>& Members()
{
	static const std::vector<SMember> members = []
	{
		std::vector<SMember> list;
		const EKind kinds[] = {EKind::Integer, EKind::Integer, EKind::Float,  EKind::Name,
		                       EKind::Integer, EKind::String,  EKind::Integer};
		for (int i = 0; i < 20; ++i)
		{
			EKind kind = kinds[i % 7];
			// The kinds repeat every seven members until the last four are forced to strings.
			// Member 9 (9 % 7 = 2) is a float, while member 16, also at position 2, becomes a
			// string. The record comes to 10 integers, 2 floats, 2 names and 6 strings.
			if (i >= 16)
				kind = EKind::String;
			list.push_back({Crc::GenerateChecksumValue(("param_" + std::to_string(i)).c_str()), kind, i * 3,
			                "value text " + std::to_string(i)});
		}
		return list;
	}();
	return members;
}

using Reference = Bench::SystemUnorderedMap<uint32_t, std::variant<int32_t, float, uint32_t, Bench::SystemString>>;

// Function-local statics, so repeated calls install the pools once and they last until the program
// exits, beyond any structure local to a benchmark. The scope is declared after the pools it
// refers to and is therefore destroyed before them.
void InstallPools()
{
	static Script::CScriptPools pools;
	static const Script::CScriptPools::CScope installed(pools);
}

void Build(Script::CStruct& s)
{
	for (const SMember& m : Members())
	{
		switch (m.kind)
		{
		case EKind::Integer:
			s.AddInteger(m.name, m.integer);
			break;
		case EKind::Float:
			// Member 9 has integer 27 and is stored as 13.5.
			s.AddFloat(m.name, static_cast<float>(m.integer) * 0.5f);
			break;
		case EKind::Name:
			// The cast comes before the multiplication so that it is done unsigned; member 10
			// gives 30 * 7919 = 237570.
			s.AddChecksum(m.name, static_cast<uint32_t>(m.integer) * 7919u);
			break;
		case EKind::String:
			s.AddString(m.name, m.text.c_str());
			break;
		}
	}
}

void Build(Reference& map)
{
	for (const SMember& m : Members())
	{
		switch (m.kind)
		{
		case EKind::Integer:
			map.insert_or_assign(m.name, m.integer);
			break;
		case EKind::Float:
			map.insert_or_assign(m.name, static_cast<float>(m.integer) * 0.5f);
			break;
		case EKind::Name:
			// The type of the expression chooses the variant's alternative: without the cast this
			// would be stored as int32_t, and LookUp's get_if<uint32_t> would return null.
			map.insert_or_assign(m.name, static_cast<uint32_t>(m.integer) * 7919u);
			break;
		case EKind::String:
			map.insert_or_assign(m.name, Bench::SystemString(m.text.data(), m.text.size()));
			break;
		}
	}
}

void BM_StructBuild(benchmark::State& state)
{
	InstallPools();
	Bench::CompareRuns(
	    state,
	    []
	    {
		    Script::CStruct s;
		    Build(s);
		    // Keeps the build from being optimised away. The structure is destroyed as the lambda
		    // ends, so its teardown is part of the measured work, as is the map's.
		    benchmark::DoNotOptimize(s.GetHead());
	    },
	    []
	    {
		    Reference map;
		    Build(map);
		    benchmark::DoNotOptimize(map.size());
	    });
	state.SetItemsProcessed(state.iterations() * 20);
}

// Reads by name and type: get_if yields null when the stored alternative differs, and an absent
// name yields null too. A string's address is taken without reading its characters.
void LookUp(const Reference& map)
{
	for (const SMember& m : Members())
	{
		auto found = map.find(m.name);
		switch (m.kind)
		{
		case EKind::Integer:
			benchmark::DoNotOptimize(found != map.end() ? std::get_if<int32_t>(&found->second) : nullptr);
			break;
		case EKind::Float:
			benchmark::DoNotOptimize(found != map.end() ? std::get_if<float>(&found->second) : nullptr);
			break;
		case EKind::Name:
			benchmark::DoNotOptimize(found != map.end() ? std::get_if<uint32_t>(&found->second) : nullptr);
			break;
		case EKind::String:
			benchmark::DoNotOptimize(found != map.end() ? std::get_if<Bench::SystemString>(&found->second) : nullptr);
			break;
		}
	}
}

void BM_StructLookup(benchmark::State& state)
{
	InstallPools();
	Script::CStruct s;
	Build(s);
	// Parameter records are read as built (names may repeat); the game's own tag records set the flag.
	s.SetNamesUnique(state.range(0) != 0);
	Reference map;
	Build(map);
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    for (const SMember& m : Members())
		    {
			    switch (m.kind)
			    {
			    case EKind::Integer:
			    {
				    int32_t value = 0;
				    benchmark::DoNotOptimize(s.GetInteger(m.name, &value));
				    benchmark::DoNotOptimize(value);
				    break;
			    }
			    case EKind::Float:
			    {
				    float value = 0;
				    benchmark::DoNotOptimize(s.GetFloat(m.name, &value));
				    benchmark::DoNotOptimize(value);
				    break;
			    }
			    case EKind::Name:
			    {
				    uint32_t value = 0;
				    benchmark::DoNotOptimize(s.GetChecksum(m.name, &value));
				    benchmark::DoNotOptimize(value);
				    break;
			    }
			    case EKind::String:
			    {
				    const char* value = nullptr;
				    benchmark::DoNotOptimize(s.GetString(m.name, &value));
				    benchmark::DoNotOptimize(value);
				    break;
			    }
			    }
		    }
	    },
	    [&] { LookUp(map); });
	state.SetItemsProcessed(state.iterations() * 20);
}

// Integers are read with their type, but the other ten members are found by name alone, whereas
// LookUp still checks the type of all twenty.
void BM_StructIndexedLookup(benchmark::State& state)
{
	InstallPools();
	Script::CStruct s;
	Build(s);
	// Called after Build, so the index is made over the complete record and its cost stays outside
	// the timed lambdas.
	s.BuildLookupIndex();
	Reference map;
	Build(map);
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    for (const SMember& m : Members())
		    {
			    if (m.kind == EKind::Integer)
			    {
				    int32_t value = 0;
				    benchmark::DoNotOptimize(s.GetInteger(m.name, &value));
				    benchmark::DoNotOptimize(value);
			    }
			    else
			    {
				    benchmark::DoNotOptimize(s.FindNamedComponent(m.name));
			    }
		    }
	    },
	    [&] { LookUp(map); });
	state.SetItemsProcessed(state.iterations() * 20);
}

void BM_StructCopy(benchmark::State& state)
{
	InstallPools();
	Script::CStruct s;
	Build(s);
	Reference map;
	Build(map);
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    // The source is built once outside the timing; what is measured is the copy and its
		    // destruction.
		    Script::CStruct copy(s);
		    benchmark::DoNotOptimize(copy.GetHead());
	    },
	    [&]
	    {
		    Reference copy(map);
		    benchmark::DoNotOptimize(copy.size());
	    });
	state.SetItemsProcessed(state.iterations() * 20);
}

BENCHMARK(BM_StructBuild);
// Runs twice, with the unique-names flag off (0) and on (1).
BENCHMARK(BM_StructLookup)->Arg(0)->Arg(1);
BENCHMARK(BM_StructIndexedLookup);
BENCHMARK(BM_StructCopy);

} // namespace
