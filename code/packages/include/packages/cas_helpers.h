// Character-asset helpers: lookups in the script tables that describe character parts (global arrays of
// structures), colour conversions and the model path of a part. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Script
{
class CStruct;
}

namespace Cas
{

// Keys of the character tables known only by their checksums.
inline constexpr uint32_t kIdKey = 0x4BB2084E;
inline constexpr uint32_t kRandomAllowedKey = 0xF1E3CD22;
inline constexpr uint32_t kPickedKey = 0x92BDDFD9;
inline constexpr uint32_t kIndexKey = 0x4B833E64;

// The structure of the global array whose 0x4BB2084E is `id`; null when none or no such array.
Script::CStruct* FindStructByName(uint32_t arrayName, uint32_t id);
// Picks at random among the eligible structures (no `no_random` flag, unless 0xF1E3CD22 is set) not picked yet
// (0x92BDDFD9 = 0), or among all eligible ones once every one was picked, and marks the pick. Null when none.
Script::CStruct* PickRandomUnused(uint32_t arrayName);
// The structure whose 0x4B833E64 is `value`; null when none.
Script::CStruct* FindStructByIndex(uint32_t arrayName, int32_t value);

// Hue in degrees (0 to 360; -1 when the value is 0), saturation and value of a colour.
void RgbToHsv(float red, float green, float blue, float* hue, float* saturation, float* value);
// Red, green and blue of a colour given in hue degrees (six sectors of 60), saturation and value.
void HsvToRgb(float hue, float saturation, float value, float* red, float* green, float* blue);
// "models\<name>" when the name holds a '/' or '\'; otherwise `out` is left as it was.
void MakeModelPath(const char* name, std::string& out);
// `scale` (one value: the first three components, the fourth 1.0; a vector: all four), then `x`, `y`, `z`
// replace single components; true when any was found.
bool GetColorParams(const Script::CStruct* params, float out[4]);

} // namespace Cas
