/*
 * Builds a two-way map between 8-bit terrain indices and name checksums from a script array, then
 * answers parameter queries through it. A query turns the index into a name, looks up the global
 * script structure of that name and, when the terrain lacks the key, falls back to a global
 * structure of defaults. Build empties both maps before filling them, so a table holds the
 * terrains of its last build alone. Before any build each index gives name 0 and only the defaults
 * can answer.
 */
#include "objects/level/terrain_types.h"

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kTerrainTypes = "terrain_types"_crc;
constexpr uint32_t kChecksum = "checksum"_crc;
// The global structure holding the parameters of terrains that lack their own.
constexpr uint32_t kDefaultParams = 0x5B80CFCB;
// The float parameters: a sub-structure of a terrain's structure, with defaults under the same key of a fixed
// global structure.
constexpr uint32_t kFloatParams = 0xBC1F99E0;
constexpr uint32_t kDefaultFloatParams = 0x64967688;
// The largest index a uint8_t key can hold, which limits a table to 256 terrains.
constexpr uint32_t kLastIndex = 0xFF;

constexpr uint32_t kParam = "param"_crc;
constexpr uint32_t kTerrain = "terrain"_crc;
constexpr uint32_t kTerrainId = "terrain_id"_crc;

// False when the owner, its float sub-structure or the key is missing, so the caller can move on
// to the next source.
bool TerrainReadFloat(const Script::CStruct* owner, uint32_t key, float* out)
{
	Script::CStruct* floats = nullptr;
	return owner != nullptr && owner->GetStructure(kFloatParams, &floats) && floats != nullptr &&
	       floats->GetFloat(key, out);
}

} // namespace

void CTerrainTypeTable::Build(const Script::CArray* types)
{
	Clear();
	const uint32_t count = types != nullptr ? types->GetSize() : 0;
	for (uint32_t i = 0; i < count; ++i)
	{
		// Index 256 would wrap to 0 in the cast below and overwrite the first terrain, so the walk
		// stops after 255.
		if (i > kLastIndex)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "terrain types past index %u left out: %u given", kLastIndex, count);
			break;
		}
		// An element without a checksum is still stored, under name 0, so that later indices keep
		// matching their array positions.
		uint32_t name = 0;
		const Script::CStruct* element = types->GetStructure(i);
		if (element != nullptr)
			element->GetChecksum(kChecksum, &name);
		const uint8_t index = static_cast<uint8_t>(i);
		// For a name listed twice the last index wins: with the same name at 2 and 5, the name
		// gives 5, while 2 and 5 both give the name.
		m_byName[name] = index;
		m_byIndex[index] = name;
	}
}

void CTerrainTypeTable::Clear()
{
	m_byName.clear();
	m_byIndex.clear();
}

uint32_t CTerrainTypeTable::LookupTerrainType(int index) const
{
	// Checked before the cast, which would turn 256 into 0 and -1 into 255. The result 0 stands
	// for "no terrain" here and for an index that was not filled.
	if (index < 0 || index > static_cast<int>(kLastIndex))
		return 0;
	const auto found = m_byIndex.find(static_cast<uint8_t>(index));
	return found != m_byIndex.end() ? found->second : 0;
}

int CTerrainTypeTable::GetTerrainTypeIndex(uint32_t name) const
{
	const auto found = m_byName.find(name);
	return found != m_byName.end() ? found->second : kUnknownTerrainType;
}

bool CTerrainTypeTable::GetTerrainTypeStructure(int index, uint32_t key, Script::CStruct** out) const
{
	*out = nullptr;
	const uint32_t name = LookupTerrainType(index);
	const Script::CStruct* own = name != 0 ? Script::GetStructure(name) : nullptr;
	// A key that is present but holds a null structure counts as missing, and the defaults are
	// tried.
	if (own != nullptr && own->GetStructure(key, out) && *out != nullptr)
		return true;
	const Script::CStruct* fallback = Script::GetStructure(kDefaultParams);
	return fallback != nullptr && fallback->GetStructure(key, out) && *out != nullptr;
}

float CTerrainTypeTable::GetTerrainTypeFloat(int index, uint32_t key) const
{
	const uint32_t name = LookupTerrainType(index);
	float value = 0.0f;
	if (TerrainReadFloat(name != 0 ? Script::GetStructure(name) : nullptr, key, &value))
		return value;
	if (TerrainReadFloat(Script::GetStructure(kDefaultFloatParams), key, &value))
		return value;
	// The caller gets 0.0f here just as for a stored zero, so the log line is the one sign that
	// the parameter is missing.
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
	          "terrain parameter 0x%08x is in neither terrain %d nor the defaults", key, index);
	return 0.0f;
}

void CTerrainTypeTable::BuildFromGlobals() { Build(Script::GetArray(kTerrainTypes)); }

bool CTerrainTypeTable::GetTerrainTypeParam(Script::CStruct* params, Script::CScript* script)
{
	using Script::Lib::ENeed;
	const uint32_t param = Script::Lib::ReadChecksum(params, kParam, 0, ENeed::Required);
	int index = kUnknownTerrainType;
	uint32_t terrain = 0;
	// A terrain name takes precedence over terrain_id. A name the table lacks is not retried
	// through the id.
	if (params != nullptr && params->GetChecksum(kTerrain, &terrain))
		index = GetTerrainTypeIndex(terrain);
	else
		index = Script::Lib::ReadInteger(params, kTerrainId, kUnknownTerrainType, ENeed::Required);
	Script::CStruct* found = nullptr;
	if (!GetTerrainTypeStructure(index, param, &found))
		return false;
	// The structure is handed back under the name of the parameter that was asked for.
	Script::Lib::CResults(script).AddStructure(param, found);
	return true;
}

namespace
{

constexpr Script::SFunctionRow kTerrainRows[] = {
    {"GetTerrainTypeParam", Script::Member<&CTerrainTypeTable::GetTerrainTypeParam>()},
};

} // namespace

std::span<const Script::SFunctionRow> TerrainScriptFunctionRows() { return kTerrainRows; }

} // namespace Obj
