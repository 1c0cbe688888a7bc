// The shadow script functions, members of Vyn::CShadowSettings: which kinds of object cast shadows (a stack of
// flag sets), the two shadow maps' biases and projection parameters, the shadow direction, the shadow intensities,
// the wet-surface parameters and the top-down shadow map's box. Switches are given as the names true and false;
// any other value leaves the switch as it is.
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "render/core/shadow_settings.h"

namespace Vyn
{

namespace ShadowScriptFunctionsDetail
{
namespace
{

using namespace Crc::literals;

// Script names arrive as checksums, so keys and the values true and false are compared as integers
// here, without string work.
constexpr uint32_t kKeyEnable = "enable"_crc;
constexpr uint32_t kKeyObject = "object"_crc;
constexpr uint32_t kNameTrue = "true"_crc;
constexpr uint32_t kNameFalse = "false"_crc;
constexpr uint32_t kKeyShadow = "shadow"_crc;
constexpr uint32_t kKeyI = "i"_crc;
constexpr uint32_t kKeyHeading = "heading"_crc;
constexpr uint32_t kKeyPitch = "pitch"_crc;
// The wet-surface parameters: the reflection intensity and three further values.
constexpr uint32_t kWetKeys[4] = {"refintensity"_crc, 0x0dc4915bu, 0x59fc3519u, 0xc2574af1u};
// Biases A-D of a map: single-sided, double-sided, single-sided slope, double-sided slope.
constexpr uint32_t kBiasKeys[kShadowBiasCount] = {"single_sided"_crc, "double_sided"_crc, "single_sided_slope"_crc,
                                                  "double_sided_slope"_crc};
// Each minimum is followed by its maximum, in the order x, y, z. SetTopdownShadowmapExtentsScript
// passes the values on by position, so this order must match the fields of the extents.
constexpr uint32_t kExtentKeys[6] = {"minx"_crc, "maxx"_crc, "miny"_crc, "maxy"_crc, "minz"_crc, "maxz"_crc};

// A script key and what it stands for.
template <class T> struct SKeyed
{
	// The checksum under which a script passes the setting.
	uint32_t key;
	T value;
};
// Maps the object names a script may use to bits of the flag set. A new kind of object needs only
// a row here, as SetShadowRenderingFlagsScript walks the table.
constexpr SKeyed<uint32_t> kObjectBits[] = {
    {"skin"_crc, kShadowFlagSkin},
    {"nonskin"_crc, kShadowFlagNonSkin},
    {"env"_crc, kShadowFlagEnv},
};

// Each row is looked up separately, so one call can change several switches and leave the others
// alone.
constexpr SKeyed<EShadowSwitch> kSwitchKeys[] = {
    {"perspective"_crc, EShadowSwitch::Perspective},
    {"follow"_crc, EShadowSwitch::Follow},
    {"lispsm"_crc, EShadowSwitch::Warp},
    {"autoadjust"_crc, EShadowSwitch::AutoAdjust},
};

// The values go to SetShadowMapScalar as the script gives them. Changes of sign and unit, such as
// distance to negative depth or degrees to radians, happen there and not in this table.
constexpr SKeyed<EShadowScalar> kScalarKeys[] = {
    {"near"_crc, EShadowScalar::Near},
    {"far"_crc, EShadowScalar::Far},
    {"nearblend"_crc, EShadowScalar::NearBlend},
    {"farblend"_crc, EShadowScalar::FarBlend},
    {"lightdist"_crc, EShadowScalar::LightDistance},
    {"lightnear"_crc, EShadowScalar::LightNear},
    {"lightfar"_crc, EShadowScalar::LightFar},
    {"fov1"_crc, EShadowScalar::Fov1},
    {"fov2"_crc, EShadowScalar::Fov2},
    {"radius"_crc, EShadowScalar::Radius},
    {"lispsmfactor"_crc, EShadowScalar::WarpExponent},
    {"lispsmneardistance"_crc, EShadowScalar::WarpNearOffset},
    {"lispsmfardistance"_crc, EShadowScalar::WarpFarOffset},
    {"autoadjustnear"_crc, EShadowScalar::AutoAdjustNear},
    {"autoadjustfar"_crc, EShadowScalar::AutoAdjustFar},
};

constexpr uint32_t kKeyPosition = "position"_crc;
constexpr uint32_t kKeyTarget = "target"_crc;

// The result tells a missing value from a given 0, which lets callers leave a setting alone when
// its key is absent. A null params counts as nothing given.
bool ReadFloatIfGiven(const Script::CStruct* params, uint32_t key, float& out)
{
	return params != nullptr && params->GetFloat(key, &out);
}

// The shadow map a bias call names ("shadow"); false when it names none.
bool ReadShadowMap(const Script::CStruct* params, uint32_t& map)
{
	// Starts at a value that is itself refused, so an unset number cannot pass for map 0.
	int32_t value = -1;
	// The cast to unsigned lets one comparison refuse both ends: -1 turns into 4294967295, which
	// is past the count just as a too large index is.
	if (params == nullptr || !params->GetInteger(kKeyShadow, &value) || static_cast<uint32_t>(value) >= kShadowMapCount)
		return false;
	map = static_cast<uint32_t>(value);
	return true;
}

} // namespace
} // namespace ShadowScriptFunctionsDetail

// Changes the set on top of the flag stack, so a script that wants to restore the old flags pushes
// first and pops afterwards. An object name that matches no row changes nothing, and the call
// still returns true.
bool CShadowSettings::SetShadowRenderingFlagsScript(Script::CStruct* params, Script::CScript*)
{
	using namespace ShadowScriptFunctionsDetail;
	const uint32_t enable = Script::Lib::ReadName(params, kKeyEnable);
	const uint32_t object = Script::Lib::ReadName(params, kKeyObject);
	// ReadName's 0 is taken as a missing name. Both names are needed, and the check comes before
	// the flags are touched.
	if (enable == 0 || object == 0)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "SetShadowRenderingFlags: needs enable and object");
		return false;
	}
	for (const SKeyed<uint32_t>& entry : kObjectBits)
		if (entry.key == object)
			SetShadowRenderingBits(entry.value, enable == kNameTrue);
	return true;
}

// A push past the stack's end is refused and logged by PushShadowRenderingFlags; the script call
// returns true in either case.
bool CShadowSettings::PushShadowRenderingFlagsScript(Script::CStruct*, Script::CScript*)
{
	PushShadowRenderingFlags();
	return true;
}

// As with the push, a refusal shows up in the log and not in the result.
bool CShadowSettings::PopShadowRenderingFlagsScript(Script::CStruct*, Script::CScript*)
{
	PopShadowRenderingFlags();
	return true;
}

// Only the biases that are given change. With shadow 1 and single_sided 0.5, bias 0 of map 1
// becomes 0.5 and the other three keep their values. A call without a valid map is refused before
// it changes any bias.
bool CShadowSettings::SetShadowMapBiasScript(Script::CStruct* params, Script::CScript*)
{
	using namespace ShadowScriptFunctionsDetail;
	uint32_t map = 0;
	if (!ReadShadowMap(params, map))
		return false;
	for (uint32_t bias = 0; bias < kShadowBiasCount; ++bias)
	{
		float value = 0.0f;
		if (ReadFloatIfGiven(params, kBiasKeys[bias], value))
			SetShadowMapBias(map, bias, value);
	}
	return true;
}

// Returns the four biases under the keys SetShadowMapBiasScript reads, so a script can save them
// and later pass them back together with the map number.
bool CShadowSettings::GetShadowMapBiasScript(Script::CStruct* params, Script::CScript* script)
{
	using namespace ShadowScriptFunctionsDetail;
	uint32_t map = 0;
	if (!ReadShadowMap(params, map))
		return false;
	Script::Lib::CResults results(script);
	for (uint32_t bias = 0; bias < kShadowBiasCount; ++bias)
		results.AddFloat(kBiasKeys[bias], GetShadowMapBias(map, bias));
	return true;
}

// Changes only what the call names, and settings from earlier calls stay. A call with nothing in
// it is valid and returns true.
bool CShadowSettings::SetShadowMapParamsScript(Script::CStruct* params, Script::CScript*)
{
	using namespace ShadowScriptFunctionsDetail;
	for (const SKeyed<EShadowScalar>& entry : kScalarKeys)
	{
		float value = 0.0f;
		if (ReadFloatIfGiven(params, entry.key, value))
			SetShadowMapScalar(entry.value, value);
	}
	for (const SKeyed<EShadowSwitch>& entry : kSwitchKeys)
	{
		const uint32_t name = Script::Lib::ReadName(params, entry.key);
		// The name must be one of the two before the comparison below is used; otherwise a missing
		// switch would read as false and be turned off.
		if (name == kNameTrue || name == kNameFalse)
			SetShadowMapSwitch(entry.value, name == kNameTrue);
	}
	// Shared by both reads. Each setter runs only after its own read has succeeded, so the
	// position never ends up as the target.
	Mth::Vector vector;
	if (params != nullptr && params->GetVector(kKeyPosition, &vector))
		SetShadowMapVector(EShadowVector::Position, vector);
	if (params != nullptr && params->GetVector(kKeyTarget, &vector))
		SetShadowMapVector(EShadowVector::Target, vector);
	return true;
}

// Restores only part of the parameters; CShadowSettings::ResetShadowMapParams decides which.
bool CShadowSettings::ResetShadowMapParamsScript(Script::CStruct*, Script::CScript*)
{
	ResetShadowMapParams();
	return true;
}

bool CShadowSettings::SetDynamicShadowIntensityScript(Script::CStruct* params, Script::CScript*)
{
	// A call without the value sets full intensity, 1, rather than keeping the current one.
	SetDynamicShadowIntensity(Script::Lib::ReadFloat(params, ShadowScriptFunctionsDetail::kKeyI, 1.0f));
	return true;
}

bool CShadowSettings::SetPRTShadowIntensityScript(Script::CStruct* params, Script::CScript*)
{
	// The same default of 1 as for the dynamic shadows, but a separate setting.
	SetPrtShadowIntensity(Script::Lib::ReadFloat(params, ShadowScriptFunctionsDetail::kKeyI, 1.0f));
	return true;
}

bool CShadowSettings::GetPRTShadowIntensityScript(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults results(script);
	// Uses the key that the matching set call reads, so the value can be passed straight back.
	results.AddFloat(ShadowScriptFunctionsDetail::kKeyI, GetPrtShadowIntensity());
	return true;
}

// Replaces the whole box at once. A side that is not given becomes 0 and does not keep its old
// value, so callers pass all six.
bool CShadowSettings::SetTopdownShadowmapExtentsScript(Script::CStruct* params, Script::CScript*)
{
	using namespace ShadowScriptFunctionsDetail;
	float values[6];
	for (int i = 0; i < 6; ++i)
		values[i] = Script::Lib::ReadFloat(params, kExtentKeys[i], 0.0f);
	SetTopdownExtents({values[0], values[1], values[2], values[3], values[4], values[5]});
	return true;
}

bool CShadowSettings::SetShadowDirScript(Script::CStruct* params, Script::CScript*)
{
	using namespace ShadowScriptFunctionsDetail;
	float heading = 0.0f;
	float pitch = 0.0f;
	if (!ReadFloatIfGiven(params, kKeyHeading, heading) || !ReadFloatIfGiven(params, kKeyPitch, pitch))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "SetShadowDir: heading and pitch are needed; a missing one counts as 0");
	// SetShadowDirection ignores a change that is too small, and its result is dropped here, so
	// true does not mean that the direction moved.
	SetShadowDirection(DirectionFromHeadingPitch(heading, pitch));
	return true;
}

// All four values are replaced together, and one that is not given becomes 0.
bool CShadowSettings::SetWetEffectParamsScript(Script::CStruct* params, Script::CScript*)
{
	using namespace ShadowScriptFunctionsDetail;
	std::array<float, 4> values{};
	for (int i = 0; i < 4; ++i)
		values[i] = Script::Lib::ReadFloat(params, kWetKeys[i], 0.0f);
	SetWetEffectParams(values);
	return true;
}

// Pairs the names that scripts call with the member functions behind them. A new script function
// can be bound by adding a row here.
std::span<const Script::SFunctionRow> CShadowSettings::Rows()
{
	// Static, because the returned span only points at the rows and they must outlive the call.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"SetShadowRenderingFlags", Script::Member<&CShadowSettings::SetShadowRenderingFlagsScript>()},
	    {"PushShadowRenderingFlags", Script::Member<&CShadowSettings::PushShadowRenderingFlagsScript>()},
	    {"PopShadowRenderingFlags", Script::Member<&CShadowSettings::PopShadowRenderingFlagsScript>()},
	    {"SetShadowMapBias", Script::Member<&CShadowSettings::SetShadowMapBiasScript>()},
	    {"GetShadowMapBias", Script::Member<&CShadowSettings::GetShadowMapBiasScript>()},
	    {"SetShadowMapParams", Script::Member<&CShadowSettings::SetShadowMapParamsScript>()},
	    {"ResetShadowMapParams", Script::Member<&CShadowSettings::ResetShadowMapParamsScript>()},
	    {"SetDynamicShadowIntensity", Script::Member<&CShadowSettings::SetDynamicShadowIntensityScript>()},
	    {"SetPRTShadowIntensity", Script::Member<&CShadowSettings::SetPRTShadowIntensityScript>()},
	    {"GetPRTShadowIntensity", Script::Member<&CShadowSettings::GetPRTShadowIntensityScript>()},
	    {"SetTopdownShadowmapExtents", Script::Member<&CShadowSettings::SetTopdownShadowmapExtentsScript>()},
	    {"SetShadowDir", Script::Member<&CShadowSettings::SetShadowDirScript>()},
	    {"SetWetEffectParams", Script::Member<&CShadowSettings::SetWetEffectParamsScript>()},
	};
	return kRows;
}

} // namespace Vyn
