/*
 * Turns script calls into engine calls: a handler reads named values from the script's parameters,
 * uses a default or refuses the call where one is absent, and hands plain numbers and names to the
 * engine's own setters. DisplayRows pairs the handlers with the names that scripts call them by.
 * For the two particle checks the returned bool is the answer itself; the shader override edits,
 * SetScenePermanent and AddToMaterialLibrary can return false on failure, and the other handlers
 * return true. GetMetrics is the one that hands a structure back, through a CResults made for the
 * calling script.
 */
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/texture.h"
#include "render/scene/engine.h"
#include "render/scene/scene_manager.h"

namespace Vyn
{

namespace EngineDisplayFunctionsDetail
{
namespace
{

using namespace Crc::literals;

// The keys are worked out at compile time, so none of these names is hashed while a handler runs.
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
// These two keys differ by an underscore only, and that tells the two particle structures apart:
// CheckFlexibleParticleStructure looks for emit_rate, CheckSplineParticleStructure for emitrate.
constexpr uint32_t kKeyEmitRateFlexible = "emit_rate"_crc;
constexpr uint32_t kKeyEmitRateSpline = "emitrate"_crc;
constexpr uint32_t kKeyR = "r"_crc;
constexpr uint32_t kKeyG = "g"_crc;
constexpr uint32_t kKeyB = "b"_crc;
constexpr uint32_t kKeyA = "a"_crc;
constexpr uint32_t kKeyAllow = "allow"_crc;
constexpr uint32_t kKeyScene = "scene"_crc;
constexpr uint32_t kFlagPermanent = "permanent"_crc;
constexpr uint32_t kKeyMetrics = "metrics"_crc;
constexpr uint32_t kKeySkyScene = "skyscene"_crc;
constexpr uint32_t kKeyMainScene = "mainscene"_crc;
// The flag that marks the "scene" structure of the metrics.
constexpr uint32_t kSceneMetricsFlag = 0xD55CD658u;

constexpr uint32_t kKeyMode = "mode"_crc;
constexpr uint32_t kKeyIgnore1 = "ignore_1"_crc;
constexpr uint32_t kKeyIgnore0 = "ignore_0"_crc;
constexpr uint32_t kKeyNear = "near"_crc;
constexpr uint32_t kKeyFar = "far"_crc;
constexpr uint32_t kKeyType = "type"_crc;
constexpr uint32_t kKeyShader = "shader"_crc;
constexpr uint32_t kTypeAdd = "add"_crc;
constexpr uint32_t kTypeRemove = "remove"_crc;
constexpr uint32_t kTypeClear = "clear"_crc;
constexpr uint32_t kKeyTheta = "theta"_crc;
constexpr uint32_t kKeyPhi = "phi"_crc;
constexpr uint32_t kKeyRadius = "radius"_crc;
constexpr uint32_t kKeySize = "size"_crc;
constexpr uint32_t kKeySunExtra = 0xdedaf0b8u;
constexpr uint32_t kKeySunName = 0xeb1ccc76u;
constexpr uint32_t kKeyLensFlareData = "lens_flare_data"_crc;
constexpr uint32_t kFlagEnable = "enable"_crc;
constexpr uint32_t kFlagDisable = "disable"_crc;

// SetShaderOverrideInc and Exc: the edit of one list.
bool EditShaderOverrides(CEngine& engine, Script::CStruct* params, bool include)
{
	const uint32_t type = Script::Lib::ReadName(params, kKeyType);
	const uint32_t shader = Script::Lib::ReadName(params, kKeyShader);
	// A name of 0 counts as missing. Both names are needed for each type, so even a clear has to
	// name some shader, although its value is then not used.
	if (type == 0 || shader == 0)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "SetShaderOverride%s: needs type and shader",
		          include ? "Inc" : "Exc");
		return false;
	}
	// Another type passes all three tests by: no list is edited and nothing is logged, yet the
	// call returns true.
	if (type == kTypeAdd)
		engine.sAddShaderOverride(include, shader);
	else if (type == kTypeRemove)
		engine.sRemoveShaderOverride(include, shader);
	else if (type == kTypeClear)
		engine.sClearShaderOverrides(include);
	return true;
}

// A colour channel of a script: its low byte.
uint32_t Channel(Script::CStruct* params, uint32_t key)
{
	// Values outside 0..255 wrap: 300 gives 44 and -1 gives 255. An absent key gives 0.
	return static_cast<uint32_t>(Script::Lib::ReadInteger(params, key, 0)) & 0xFFu;
}

// A fog colour of a script: the bytes r, g and b (255 when absent) and a (128), packed as ARGB.
uint32_t ReadFogColour(Script::CStruct* params)
{
	const auto byte = [params](uint32_t key, int32_t preset)
	{ return static_cast<uint32_t>(Script::Lib::ReadInteger(params, key, preset)) & 0xFFu; };
	// With no keys given this is 0x80FFFFFF, which UnpackFogColour turns into white at full
	// strength, since it counts an alpha of 128 as 1. With a = 0 the result is at most 0xFFFFFF,
	// so the setters mark that fog as not present. Each value is masked before it is shifted, or a
	// blue of 256 would spill into green.
	return byte(kKeyA, 128) << 24 | byte(kKeyR, 255) << 16 | byte(kKeyG, 255) << 8 | byte(kKeyB, 255);
}

bool HasFloat(const Script::CStruct* params, uint32_t key)
{
	float value = 0.0f;
	// The value itself is dropped. Only whether a float is found counts, so a rate of 0 passes
	// like any other.
	return params != nullptr && params->GetFloat(key, &value);
}

} // namespace
} // namespace EngineDisplayFunctionsDetail

bool CEngine::EnableFog(Script::CStruct*, Script::CScript*)
{
	// Only the switch changes; colour and distance are kept for the next time. The switch alone
	// does not bring fog on: sWriteWorldFog also wants a fog colour whose alpha is not 0.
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
	// An absent distance is passed on as 0; it does not mean that the last distance is kept.
	sSetFogDistance(Script::Lib::ReadFloat(params, EngineDisplayFunctionsDetail::kKeyDistance, 0.0f));
	return true;
}

bool CEngine::SetFogExponent(Script::CStruct* params, Script::CScript*)
{
	sSetFogExponent(Script::Lib::ReadFloat(params, EngineDisplayFunctionsDetail::kKeyExponent, 0.0f));
	return true;
}

bool CEngine::SetFogColor(Script::CStruct* params, Script::CScript*)
{
	sSetFogColour(EngineDisplayFunctionsDetail::ReadFogColour(params));
	return true;
}

bool CEngine::SetSkyFogColor(Script::CStruct* params, Script::CScript*)
{
	// The defaults are those of SetFogColor. This call also sets skyFogSet, without which
	// sWriteWorldFog writes a sky fog of zeros.
	sSetSkyFogColour(EngineDisplayFunctionsDetail::ReadFogColour(params));
	return true;
}

bool CEngine::ToggleRenderMode(Script::CStruct*, Script::CScript*)
{
	sToggleRenderMode();
	return true;
}

bool CEngine::SetRenderMode(Script::CStruct* params, Script::CScript*)
{
	// Without a mode the call asks for mode 0 and does not fail.
	sSetRenderMode(Script::Lib::ReadInteger(params, EngineDisplayFunctionsDetail::kKeyMode, 0));
	return true;
}

bool CEngine::SetWireframeMode(Script::CStruct* params, Script::CScript*)
{
	sSetWireframeMode(Script::Lib::ReadInteger(params, EngineDisplayFunctionsDetail::kKeyMode, 0));
	return true;
}

bool CEngine::DebugRenderIgnore(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// Both values go along with each call, so a key left out sends 0 for its value instead of
	// keeping the last one.
	sSetDebugRenderIgnore(Script::Lib::ReadInteger(params, kKeyIgnore1, 0),
	                      Script::Lib::ReadInteger(params, kKeyIgnore0, 0));
	return true;
}

bool CEngine::SetClippingDistances(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// An absent distance takes its default: a call with only far = 1000 also sends near = 0.1,
	// whatever near was before.
	sSetClippingDistances(Script::Lib::ReadFloat(params, kKeyNear, 0.1f),
	                      Script::Lib::ReadFloat(params, kKeyFar, 400.0f));
	return true;
}

// Accepts the call and changes nothing, so a script that uses this name carries on. The edits are
// made by the Inc and Exc variants.
bool CEngine::SetShaderOverride(Script::CStruct*, Script::CScript*) { return true; }

bool CEngine::SetShaderOverrideInc(Script::CStruct* params, Script::CScript*)
{
	return EngineDisplayFunctionsDetail::EditShaderOverrides(*this, params, true);
}

bool CEngine::SetShaderOverrideExc(Script::CStruct* params, Script::CScript*)
{
	return EngineDisplayFunctionsDetail::EditShaderOverrides(*this, params, false);
}

// Reads the sun values that params holds and returns a mask with one bit for each value found. A
// value that is not found leaves its bit clear, so the caller has to go by the mask before it uses
// a field: theta and size alone give kSunTheta | kSunSize.
uint32_t ReadSunProps(const Script::CStruct* params, SSunProps& props)
{
	using namespace EngineDisplayFunctionsDetail;
	uint32_t mask = 0;
	const auto readFloat = [&](uint32_t key, float& out, uint32_t bit)
	{
		if (params != nullptr && params->GetFloat(key, &out))
			mask |= bit;
	};
	// A name may come as a checksum or as a string; in both cases the field receives a checksum.
	const auto readName = [&](uint32_t key, uint32_t& out, uint32_t bit)
	{
		if (params != nullptr && params->GetChecksumOrString(key, &out))
			mask |= bit;
	};
	readFloat(kKeyTheta, props.theta, kSunTheta);
	readFloat(kKeyPhi, props.phi, kSunPhi);
	readFloat(kKeyRadius, props.radius, kSunRadius);
	readFloat(kKeySize, props.size, kSunSize);
	readFloat(kKeySunExtra, props.extra, kSunExtra);
	readName(kKeyTexture, props.texture, kSunTexture);
	readName(kKeySunName, props.name, kSunName);
	// The enable flag is looked at first, so it wins when both flags are given. Either flag sets
	// the same mask bit, and props.enable says which of them it was. With neither the bit stays
	// clear, which keeps "not mentioned" apart from "disabled".
	if (Script::Lib::HasFlag(params, kFlagEnable))
	{
		props.enable = 1;
		mask |= kSunEnable;
	}
	else if (Script::Lib::HasFlag(params, kFlagDisable))
	{
		props.enable = 0;
		mask |= kSunEnable;
	}
	return mask;
}

bool CEngine::InitSun(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// Unlike SetSunProps, this passes no mask: an absent number is sent as 0, so the script has to
	// describe the whole sun in one call. The lens flare data can be given here only, as
	// ReadSunProps does not read it.
	SSunSetup sun;
	sun.theta = Script::Lib::ReadFloat(params, kKeyTheta, 0.0f);
	sun.phi = Script::Lib::ReadFloat(params, kKeyPhi, 0.0f);
	sun.radius = Script::Lib::ReadFloat(params, kKeyRadius, 0.0f);
	sun.size = Script::Lib::ReadFloat(params, kKeySize, 0.0f);
	sun.extra = Script::Lib::ReadFloat(params, kKeySunExtra, 0.0f);
	sun.texture = Script::Lib::ReadName(params, kKeyTexture);
	sun.name = Script::Lib::ReadName(params, kKeySunName);
	sun.lensFlareData = Script::Lib::ReadName(params, kKeyLensFlareData);
	sInitSun(sun);
	return true;
}

bool CEngine::SetSunProps(Script::CStruct* params, Script::CScript*)
{
	SSunProps props;
	const uint32_t mask = ReadSunProps(params, props);
	// The mask has to go along with props, as it alone tells a radius given as 0 from a radius not
	// given.
	sSetSunProps(props, mask);
	return true;
}

bool CEngine::UpdateLensFlare(Script::CStruct* params, Script::CScript* script)
{
	// This handler and the two after it leave the parameters unread and pass them on together with
	// the script.
	sUpdateLensFlare(params, script);
	return true;
}

bool CEngine::HideLensFlare(Script::CStruct* params, Script::CScript* script)
{
	sHideLensFlare(params, script);
	return true;
}

bool CEngine::UnhideLensFlare(Script::CStruct* params, Script::CScript* script)
{
	sUnhideLensFlare(params, script);
	return true;
}

bool CEngine::AllowBoneLOD(Script::CStruct* params, Script::CScript*)
{
	// A call without the key counts as 1 and so allows it; 0 and negative numbers forbid it.
	sAllowBoneLOD(Script::Lib::ReadInteger(params, EngineDisplayFunctionsDetail::kKeyAllow, 1) > 0);
	return true;
}

bool CEngine::SetScenePermanent(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	const char* scene = Script::Lib::ReadString(params, kKeyScene, nullptr, Script::Lib::ENeed::Required);
	if (scene == nullptr)
		return false;
	// The flag works both ways: a call without it passes false, which asks for a scene that is not
	// permanent.
	return sSetScenePermanent(scene, Script::Lib::HasFlag(params, kFlagPermanent));
}

bool CEngine::AddToMaterialLibrary(Script::CStruct* params, Script::CScript*)
{
	const char* scene =
	    Script::Lib::ReadString(params, EngineDisplayFunctionsDetail::kKeyScene, nullptr, Script::Lib::ENeed::Required);
	// The null test comes first, so sAddToMaterialLibrary is not called without a name.
	return scene != nullptr && sAddToMaterialLibrary(scene);
}

bool CEngine::QuickReload(Script::CStruct* params, Script::CScript*)
{
	// The name only decides whether to reload. It is not passed on, so sQuickReload is called the
	// same way whichever scene is named. Without a name nothing is reloaded and the call still
	// returns true.
	if (Script::Lib::ReadString(params, EngineDisplayFunctionsDetail::kKeyScene, nullptr) != nullptr)
		sQuickReload();
	return true;
}

// Adds three structures to out: the metrics of the sky scenes, those of the main scenes, and one
// that holds just a flag. All three are added even without a scene manager, so a reader can count
// on the keys. Only a null out makes it fail.
bool CEngine::sGetMetrics(Script::CStruct* out) const
{
	using namespace EngineDisplayFunctionsDetail;
	if (out == nullptr)
		return false;
	// Each loaded scene adds its metrics to one of the two (without a scene manager both stay empty).
	Script::CStruct skyScenes;
	Script::CStruct mainScenes;
	if (m_services.scenes != nullptr)
	{
		// The metrics start from what the still empty structures give, the scene manager then adds
		// the loaded scenes, and only the writes below put the sums into the structures. Writing
		// before GetMetrics would lose what the scenes added.
		SSceneMetrics sky = ReadSceneMetrics(skyScenes);
		SSceneMetrics main = ReadSceneMetrics(mainScenes);
		const Script::CChecksumNameTable& names = Script::ChecksumNames();
		// The name table is handed over only if it exists; otherwise GetMetrics receives null in
		// its place.
		m_services.scenes->GetMetrics(sky, main, names.Exists() ? &names : nullptr);
		WriteSceneMetrics(skyScenes, sky);
		WriteSceneMetrics(mainScenes, main);
	}
	out->AddStructure(kKeySkyScene, &skyScenes);
	out->AddStructure(kKeyMainScene, &mainScenes);
	Script::CStruct scene;
	// The value goes in under key 0, without a name, as a flag.
	scene.AddChecksum(0, kSceneMetricsFlag);
	out->AddStructure(kKeyScene, &scene);
	return true;
}

bool CEngine::GetMetrics(Script::CStruct*, Script::CScript* script)
{
	Script::CStruct metrics;
	// The result needs no test: sGetMetrics fails only on a null out, and this one is a local.
	sGetMetrics(&metrics);
	Script::Lib::CResults results(script);
	results.AddStructure(EngineDisplayFunctionsDetail::kKeyMetrics, &metrics);
	return true;
}

bool CEngine::SetOutlineShaderColor(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// An absent channel is 0 here, alpha included, where the fog colours use 255 and 128. Red =
	// 255 alone gives 0x00FF0000, a red with an alpha of 0.
	const uint32_t argb = Channel(params, kKeyAlpha) << 24 | Channel(params, kKeyRed) << 16 |
	                      Channel(params, kKeyGreen) << 8 | Channel(params, kKeyBlue);
	// The slot is a byte: 256 is slot 0 again, as the outline colours take it.
	sSetOutlineShaderColor(argb, static_cast<uint32_t>(Script::Lib::ReadInteger(params, kKeyIndex, 0)) & 0xFFu);
	return true;
}

bool CEngine::SetOutlineShaderParams(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// The six values go by position, so their order here must match what reads outlineParams. They
	// replace the whole set: a key left out sends its default, 40 for the fill distance and 0 for
	// the others, and does not keep the last value.
	sSetOutlineShaderParams(
	    {Script::Lib::ReadFloat(params, kKeyMin, 0.0f), Script::Lib::ReadFloat(params, kKeyMax, 0.0f),
	     Script::Lib::ReadFloat(params, kKeyRate, 0.0f), Script::Lib::ReadFloat(params, kKeyZScale, 0.0f),
	     Script::Lib::ReadFloat(params, kKeyFillDistance, 40.0f), Script::Lib::ReadFloat(params, kKeyBlendMode, 0.0f)});
	return true;
}

bool CEngine::SetShadowProjectionTexture(Script::CStruct* params, Script::CScript*)
{
	using namespace EngineDisplayFunctionsDetail;
	// Stays null with the flag "none", with no name, and with a name for which no texture is
	// found. All three end in an empty handle below; of these only the missing name is logged
	// here.
	CTexture* texture = nullptr;
	if (!Script::Lib::HasFlag(params, kFlagNone))
	{
		// The name may be given as a name or as text.
		const uint32_t name = Script::Lib::ReadName(params, kKeyTexture);
		if (name != 0)
			texture = sGetTextureAsset(name);
		else
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "SetShadowProjectionTexture: needs none or a texture; the projection is cleared");
	}
	sSetShadowProjectionTexture(texture != nullptr ? texture->GetDeviceTexture() : Host::TextureHandle{});
	return true;
}

bool CEngine::CheckFlexibleParticleStructure(Script::CStruct* params, Script::CScript*)
{
	return EngineDisplayFunctionsDetail::HasFloat(params, EngineDisplayFunctionsDetail::kKeyEmitRateFlexible);
}

bool CEngine::CheckSplineParticleStructure(Script::CStruct* params, Script::CScript*)
{
	return EngineDisplayFunctionsDetail::HasFloat(params, EngineDisplayFunctionsDetail::kKeyEmitRateSpline);
}

// Gives the table that binds script names to handlers; a handler without a row is not offered
// through it. Handlers that work on the engine go through Script::Member. The three given by plain
// address, the particle checks and SetShaderOverride, use no engine state.
std::span<const Script::SFunctionRow> CEngine::DisplayRows()
{
	// The table is static, so the returned span stays valid after the call.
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
	    {"SetFogColor", Script::Member<&CEngine::SetFogColor>()},
	    {"SetSkyFogColor", Script::Member<&CEngine::SetSkyFogColor>()},
	    {"ToggleRenderMode", Script::Member<&CEngine::ToggleRenderMode>()},
	    {"SetRenderMode", Script::Member<&CEngine::SetRenderMode>()},
	    {"SetWireframeMode", Script::Member<&CEngine::SetWireframeMode>()},
	    {"DebugRenderIgnore", Script::Member<&CEngine::DebugRenderIgnore>()},
	    {"SetClippingDistances", Script::Member<&CEngine::SetClippingDistances>()},
	    {"SetShaderOverride", &CEngine::SetShaderOverride},
	    {"SetShaderOverrideInc", Script::Member<&CEngine::SetShaderOverrideInc>()},
	    {"SetShaderOverrideExc", Script::Member<&CEngine::SetShaderOverrideExc>()},
	    {"InitSun", Script::Member<&CEngine::InitSun>()},
	    {"SetSunProps", Script::Member<&CEngine::SetSunProps>()},
	    {"UpdateLensFlare", Script::Member<&CEngine::UpdateLensFlare>()},
	    {"HideLensFlare", Script::Member<&CEngine::HideLensFlare>()},
	    {"UnhideLensFlare", Script::Member<&CEngine::UnhideLensFlare>()},
	    {"AllowBoneLOD", Script::Member<&CEngine::AllowBoneLOD>()},
	    {"SetScenePermanent", Script::Member<&CEngine::SetScenePermanent>()},
	    {"AddToMaterialLibrary", Script::Member<&CEngine::AddToMaterialLibrary>()},
	    {"QuickReload", Script::Member<&CEngine::QuickReload>()},
	    {"GetMetrics", Script::Member<&CEngine::GetMetrics>()},
	};
	return kRows;
}

} // namespace Vyn
