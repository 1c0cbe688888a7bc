// Character-asset helpers.

#include "packages/cas_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "core/random.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Cas
{

namespace
{

using Crc::NameChecksum;

// The structures of a global array of structures (none for anything else).
std::vector<Script::CStruct*> Structures(const Script::CArray* array)
{
	std::vector<Script::CStruct*> structures;
	if (array == nullptr || array->GetType() != Script::ESymbolType::Structure)
		return structures;
	for (uint32_t i = 0; i < array->GetSize(); ++i)
		if (Script::CStruct* structure = array->GetStructure(i))
			structures.push_back(structure);
	return structures;
}

// Walks the array front to back and returns the first match, so among duplicates the earlier entry
// wins; null means no match or no usable array.
Script::CStruct* FindByInteger(uint32_t arrayName, uint32_t key, int32_t value)
{
	for (Script::CStruct* structure : Structures(Script::GetArray(arrayName)))
	{
		int32_t found = 0;
		if (structure->GetInteger(key, &found) && found == value)
			return structure;
		// The key may also be held as a checksum. Comparing as uint32_t undoes the signed cast in
		// FindStructByName: id 0x80000001 arrives as a negative number and still matches.
		uint32_t checksum = 0;
		if (structure->GetChecksum(key, &checksum) && checksum == static_cast<uint32_t>(value))
			return structure;
	}
	return nullptr;
}

int32_t IntegerOf(const Script::CStruct* structure, uint32_t key)
{
	int32_t value = 0;
	structure->GetInteger(key, &value);
	return value;
}

} // namespace

Script::CStruct* FindStructByName(uint32_t arrayName, uint32_t id)
{
	return FindByInteger(arrayName, kIdKey, static_cast<int32_t>(id));
}

Script::CStruct* FindStructByIndex(uint32_t arrayName, int32_t value)
{
	return FindByInteger(arrayName, kIndexKey, value);
}

// Draws from the eligible entries not yet marked, or from all eligible ones once each carries the
// mark; the marks stay set. With A and B marked out of A, B and C, C is the only candidate; on the
// next call all three are.
Script::CStruct* PickRandomUnused(uint32_t arrayName)
{
	// The pick is marked in the table itself: a table of a loaded script file gets a run-time copy first.
	const Script::CSymbolTableEntry* global = Script::Lib::ModifiableGlobal(arrayName, Script::ESymbolType::Array);
	if (global == nullptr)
		return nullptr;
	std::vector<Script::CStruct*> eligible;
	// The no_random flag excludes an entry unless its kRandomAllowedKey is nonzero.
	for (Script::CStruct* structure : Structures(global->value.array))
		if (!structure->ContainsFlag(NameChecksum("no_random")) || IntegerOf(structure, kRandomAllowedKey) != 0)
			eligible.push_back(structure);
	std::vector<Script::CStruct*> unpicked;
	for (Script::CStruct* structure : eligible)
		if (IntegerOf(structure, kPickedKey) == 0)
			unpicked.push_back(structure);
	const std::vector<Script::CStruct*>& candidates = unpicked.empty() ? eligible : unpicked;
	if (candidates.empty())
		return nullptr;
	Script::CStruct* picked = candidates[static_cast<size_t>(Mth::Rnd(static_cast<int>(candidates.size())))];
	picked->AddInteger(kPickedKey, 1);
	return picked;
}

void RgbToHsv(float red, float green, float blue, float* hue, float* saturation, float* value)
{
	const float high = std::max({red, green, blue});
	const float low = std::min({red, green, blue});
	const float delta = high - low;
	*value = high;
	// Black leaves before the division by high, with -1 standing for a hue that has no meaning.
	if (high == 0.0f)
	{
		*saturation = 0.0f;
		*hue = -1.0f;
		return;
	}
	*saturation = delta / high;
	if (delta == 0.0f)
	{
		*hue = 0.0f; // grey: any hue describes it
		return;
	}
	// The primaries lie two 60-degree sectors apart. Pure blue gives 4 + 0, hue 240; red 1, green
	// 0, blue 0.5 gives -0.5, hue -30, which the wrap below turns into 330.
	float sector = 0.0f;
	if (red == high)
		sector = (green - blue) / delta;
	else if (green == high)
		sector = 2.0f + (blue - red) / delta;
	else
		sector = 4.0f + (red - green) / delta;
	*hue = sector * 60.0f;
	if (*hue < 0.0f)
		*hue += 360.0f;
}

void HsvToRgb(float hue, float saturation, float value, float* red, float* green, float* blue)
{
	if (saturation == 0.0f)
	{
		*red = *green = *blue = value;
		return;
	}
	// The clamp takes RgbToHsv's -1 to 0 and fmod takes 360 to 0, so sector stays within 0 to 5.
	// Hue 90 with saturation and value 1 gives position 1.5, sector 1 and q 0.5, hence (0.5, 1,
	// 0).
	float sectorPosition = std::fmod(std::max(hue, 0.0f), 360.0f) / 60.0f;
	const int sector = static_cast<int>(std::floor(sectorPosition));
	const float fraction = sectorPosition - static_cast<float>(sector);
	const float p = value * (1.0f - saturation);
	const float q = value * (1.0f - saturation * fraction);
	const float t = value * (1.0f - saturation * (1.0f - fraction));
	switch (sector)
	{
	case 0:
		*red = value, *green = t, *blue = p;
		break;
	case 1:
		*red = q, *green = value, *blue = p;
		break;
	case 2:
		*red = p, *green = value, *blue = t;
		break;
	case 3:
		*red = p, *green = q, *blue = value;
		break;
	case 4:
		*red = t, *green = p, *blue = value;
		break;
	default:
		*red = value, *green = p, *blue = q;
		break;
	}
}

// Leaves out untouched when name is null or holds no slash or backslash, so the caller decides
// beforehand what it then contains.
void MakeModelPath(const char* name, std::string& out)
{
	if (name != nullptr && (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr))
		out = std::string("models\\") + name;
}

// Elements that no parameter supplies keep the caller's values: with only "x" given, out[0]
// changes and the return is still true.
bool GetColorParams(const Script::CStruct* params, float out[4])
{
	if (params == nullptr)
		return false;
	bool found = false;
	float scale = 0.0f;
	Mth::Vector vector;
	if (params->GetFloat(NameChecksum("scale"), &scale))
	{
		out[0] = out[1] = out[2] = scale;
		out[3] = 1.0f;
		found = true;
	}
	else if (params->GetVector(NameChecksum("scale"), &vector))
	{
		for (int i = 0; i < 4; ++i)
			out[i] = vector[i];
		found = true;
	}
	// Runs after scale, so a single component overrides it: scale 2 with y 0.5 gives (2, 0.5, 2,
	// 1).
	const char* const components[] = {"x", "y", "z"};
	for (int i = 0; i < 3; ++i)
	{
		float component = 0.0f;
		if (params->GetFloat(NameChecksum(components[i]), &component))
		{
			out[i] = component;
			found = true;
		}
	}
	return found;
}

} // namespace Cas
