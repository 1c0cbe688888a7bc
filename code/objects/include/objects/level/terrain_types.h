// The terrain-type table: terrain indices of collision data mapped to terrain names, built from the global array
// "terrain_types" (element i names terrain i by its "checksum"), and the parameters of a terrain read from the
// global structure of its name, with defaults from fixed global structures. An index is one byte: elements past
// the 256th are left out with a warning. An unknown index reads as name 0 and the default parameters.
//
// The object system owns the program's table (object_system.h), which the guitar module builds when it starts and
// clears when it goes; the table is also the owner of its script function. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Obj
{

constexpr int kUnknownTerrainType = -1;

class CTerrainTypeTable
{
public:
	// Replaces the table with the elements of `types` (null or empty: an empty table).
	void Build(const Script::CArray* types);
	// Build with the global array "terrain_types".
	void BuildFromGlobals();
	void Clear();

	// The terrain's name, 0 when the index is unknown.
	uint32_t LookupTerrainType(int index) const;
	// The terrain's index, kUnknownTerrainType when the name is unknown.
	int GetTerrainTypeIndex(uint32_t name) const;
	// The structure under `key` in the global structure of the terrain's name, else in the default structure.
	bool GetTerrainTypeStructure(int index, uint32_t key, Script::CStruct** out) const;
	// `key` of the terrain's float parameters, else of the default float parameters; 0 when neither has it.
	float GetTerrainTypeFloat(int index, uint32_t key) const;

	size_t Size() const { return m_byIndex.size(); }

	// GetTerrainTypeParam param=<name> terrain=<name> | terrain_id=<integer>: the terrain's parameter structure,
	// under the name `param` in the caller's parameters; false when the terrain type has no such parameter.
	bool GetTerrainTypeParam(Script::CStruct* params, Script::CScript* script);

private:
	std::unordered_map<uint32_t, uint8_t> m_byName;
	std::unordered_map<uint8_t, uint32_t> m_byIndex;
};

// The terrain script function ("GetTerrainTypeParam"), bound to a table.
std::span<const Script::SFunctionRow> TerrainScriptFunctionRows();

} // namespace Obj
