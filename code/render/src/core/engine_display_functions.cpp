/*
 * Lets scripts control the engine's fog, outline shading and shadow projection texture, and test
 * particle structures for an emit rate. Each handler reads its named parameters from the script
 * structure, falls back to a default where one is missing, and passes the result to one of the
 * engine's static setters. The setting handlers return true whatever the input, while the two
 * particle checks return their answer. The table at the end ties script names to the handlers, so
 * a new handler needs a row there.
 */
#include "core/crc.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "render/core/engine.h"

namespace Vyn
{

namespace EngineDisplayFunctionsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kKeyDistance = "distance"_crc;
constexpr uint32_t kKeyExponent = "exponent"_crc;
constexpr uint32_t kKeyIndex = "index"_crc;
constexpr uint32_t kKeyRed = "red"_crc;
constexpr uint32_t kKeyGreen = "green"_crc;
constexpr uint32_t kKeyBlue = "blue"_crc;
constexpr uint32_t kKeyAlpha = "alpha"_crc;
constexpr uint32_t kKeyMin = "min"_crc;
constexpr uint32_t kKeyMax = "max"_crc;
constexpr uint32_t kKeyRate = "rate"_crc;
constexpr uint32_t kKeyZScale = "zscale"_crc;
constexpr uint32_t kKeyFillDistance = "filldist"_crc;
constexpr uint32_t kKeyBlendMode = "blendmode"_crc;
constexpr uint32_t kFlagNone = "none"_crc;
constexpr uint32_t kKeyTexture = "texture"_crc;
constexpr uint32_t kKeyEmitRateFlexible = "emit_rate"_crc;
constexpr uint32_t kKeyEmitRateSpline = "emitrate"_crc;

// A colour channel of a script: its low byte.
uint32_t Channel(Script::CStruct* params, uint32_t key)
{
	// A missing channel reads as 0. Larger values wrap instead of clamping: 300 becomes 44 and -1
	// becomes 255.
	return static_cast<uint32_t>(Script::Lib::ReadInteger(params, key, 0)) & 0xFFu;
}

bool HasFloat(const Script::CStruct* params, uint32_t key)
{
	// Only the presence of the float counts; its value is thrown away, so a rate of 0 still
	// answers true.
	float value = 0.0f;
	return params != nullptr && params->GetFloat(key, &value);
}

} // namespace
} // namespace EngineDisplayFunctionsDetail

bool CEngine::EnableFog(Script::CStruct*, Script::CScript*)
{
	sSetFogEnabled(1);
	return true;
}

bool CEngine::DisableFog(Script::CStruct*, Script::CScript*)
{
	sSetFogEnabled(0);
	return true;
}

bool CEngine::SetFogDistance(Script::CStruct* params, Script::CScript*)
{
	// Without a distance the fog distance is set to 0, not left as it was.
	sSetFogDistance(Script::Lib::ReadFloat(params, EngineDisplayFunctionsDetail::kKeyDistance, 0.0f));
	return true;
}

bool CEngine::SetFogExponent(Script::CStruct* params, Script::CScript*)
{
	sSetFogExponent(Script::Lib::ReadFloat(params, EngineDisplayFunctionsDetail::kKeyExponent, 0.0f));
	return true;
}

bool CEngine::SetOutlineShaderColor(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// Packs alpha in the top byte, then red, green and blue: alpha 255, red 128, green 64 and blue
	// 0 give 0xFF804000. An omitted alpha gives 0.
	const uint32_t argb = Channel(params, kKeyAlpha) << 24 | Channel(params, kKeyRed) << 16 |
	                      Channel(params, kKeyGreen) << 8 | Channel(params, kKeyBlue);
	// The slot is a byte: 256 is slot 0 again, as the outline colours take it.
	sSetOutlineShaderColor(argb, static_cast<uint32_t>(Script::Lib::ReadInteger(params, kKeyIndex, 0)) & 0xFFu);
	return true;
}

bool CEngine::SetOutlineShaderParams(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// The values are matched by position, so their order must follow the parameter structure. The
	// fill distance defaults to 40, the rest to 0, and the blend mode is read as a float like the
	// others.
	sSetOutlineShaderParams(
	    {Script::Lib::ReadFloat(params, kKeyMin, 0.0f), Script::Lib::ReadFloat(params, kKeyMax, 0.0f),
	     Script::Lib::ReadFloat(params, kKeyRate, 0.0f), Script::Lib::ReadFloat(params, kKeyZScale, 0.0f),
	     Script::Lib::ReadFloat(params, kKeyFillDistance, 40.0f), Script::Lib::ReadFloat(params, kKeyBlendMode, 0.0f)});
	return true;
}

bool CEngine::SetShadowProjectionTexture(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// The "none" flag is tested first, so a script that passes it is not asked for the required
	// texture. A named texture is only logged as unavailable.
	if (!Script::Lib::HasFlag(params, kFlagNone) &&
	    Script::Lib::ReadChecksum(params, kKeyTexture, 0, Script::Lib::ENeed::Required) != 0)
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "texture assets",
		                     "the shadow projection has no texture");
	// Both paths end with an empty texture, so a call naming one also clears the projection.
	sSetShadowProjectionTexture({});
	return true;
}

bool CEngine::CheckFlexibleParticleStructure(Script::CStruct* params, Script::CScript*)
{
	// This check and the spline one differ only in the key's spelling: "emit_rate" here,
	// "emitrate" there.
	return EngineDisplayFunctionsDetail::HasFloat(params, EngineDisplayFunctionsDetail::kKeyEmitRateFlexible);
}

bool CEngine::CheckSplineParticleStructure(Script::CStruct* params, Script::CScript*)
{
	return EngineDisplayFunctionsDetail::HasFloat(params, EngineDisplayFunctionsDetail::kKeyEmitRateSpline);
}

std::span<const Script::SFunctionRow> CEngine::DisplayRows()
{
	// The table must be static because the returned span only points at it.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"EnableFog", Script::Member<&CEngine::EnableFog>()},
	    {"DisableFog", Script::Member<&CEngine::DisableFog>()},
	    {"SetFogDistance", Script::Member<&CEngine::SetFogDistance>()},
	    {"SetFogExponent", Script::Member<&CEngine::SetFogExponent>()},
	    {"SetOutlineShaderColor", Script::Member<&CEngine::SetOutlineShaderColor>()},
	    {"SetOutlineShaderParams", Script::Member<&CEngine::SetOutlineShaderParams>()},
	    {"SetShadowProjectionTexture", Script::Member<&CEngine::SetShadowProjectionTexture>()},
	    {"CheckFlexibleParticleStructure", &CEngine::CheckFlexibleParticleStructure},
	    {"CheckSplineParticleStructure", &CEngine::CheckSplineParticleStructure},
	};
	return kRows;
}

} // namespace Vyn
