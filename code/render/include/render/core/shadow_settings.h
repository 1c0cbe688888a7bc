// The render core's shadow and fade settings that scripts change and the renderers read
// (`Vyn::CShadowSettings`, the entry's):
//
// - the shadow-rendering flags, a stack of four entries (the base and three pushes) whose top says which kinds
//   of object cast shadows: bit 0x1 skinned instances, 0x2 other instances, 0x4 the environment;
// - four bias values for each of the two shadow maps and the map being drawn;
// - the screen-effect fade range;
// - the shadow direction, the dynamic and precomputed shadow intensities, the wet-surface parameters and the box
//   of the top-down shadow map;
// - the shadow-map projection parameters (`SShadowMapParams`) and the window record each viewport slot and map
//   receives from the projection set-up (shadow_projection.h).
//
// The shadow script functions are its members (shadow_script_functions.cpp). Values live for the program's life;
// none is reset on a device loss. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/math.h"
#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{

inline constexpr uint32_t kShadowFlagSkin = 0x1;
inline constexpr uint32_t kShadowFlagNonSkin = 0x2;
inline constexpr uint32_t kShadowFlagEnv = 0x4;
inline constexpr uint32_t kShadowFlagStackDepth = 4;
inline constexpr uint32_t kShadowMapCount = 2;
inline constexpr uint32_t kShadowBiasCount = 4;
inline constexpr uint32_t kShadowViewportSlots = 16;

// The window a shadow map's projection was fitted to, with its light near and far.
struct SShadowMapRecord
{
	float left = 0.0f;
	float right = 0.0f;
	float bottom = 0.0f;
	float top = 0.0f;
	float lightNear = 0.0f;
	float lightFar = 0.0f;
};

// The shadow maps' projection parameters. View-space depths are negative: a cascade end of 13 units in front of
// the camera is kept as -13.
struct SShadowMapParams
{
	std::array<float, kShadowMapCount> cascadeEnd{-13.0f, -20.0f};
	// The ends when the view looks along the light.
	std::array<float, kShadowMapCount> alignedEnd{-6.5f, -19.0f};
	bool autoAdjust = true;
	std::array<float, 2> nearBlend{0.5f, 1.0f};
	float farBlend = 3.0f;
	float lightDistance = 400.0f;
	float lightNear = 5.0f;
	float lightFar = 1000.0f;
	// Half-angles of the fixed perspective light, radians.
	std::array<float, kShadowMapCount> halfAngle{0.5f, 1.0f};
	Mth::Vector position{0.0f, 30.0f, 0.0f, 1.0f};
	// The centre of the fit when it does not follow the camera; the last slice centre of map 0 when it does.
	Mth::Vector target{0.0f, 0.0f, 0.0f, 0.0f};
	bool perspective = false;
	bool follow = true;
	float radius = 2.0f;
	bool warp = true;
	float warpExponent = 1.0f;
	std::array<float, kShadowMapCount> warpOffset{4.0f, 16.0f};
	// Fixed: map 1 starts where map 0 ends, and each map's slice depth is moved by its offset in the
	// orthographic fit.
	std::array<float, kShadowMapCount> depthOffset{0.0f, -10.0f};
};

// Names of the shadow-map parameters the setters take (their script keys).
enum class EShadowSwitch
{
	AutoAdjust,
	Perspective,
	Follow,
	Warp,
};
enum class EShadowScalar
{
	Near,
	Far,
	AutoAdjustNear,
	AutoAdjustFar,
	NearBlend,
	FarBlend,
	LightDistance,
	LightNear,
	LightFar,
	Fov1,
	Fov2,
	Radius,
	WarpExponent,
	WarpNearOffset,
	WarpFarOffset,
};
enum class EShadowVector
{
	Position,
	Target,
};

// The screen-effect fade range: distance, fade (never above distance) and 1 / (distance - fade).
struct SFadeRange
{
	float distance = 40.0f;
	float fade = 30.0f;
	float reciprocal = 0.1f;
};

// The box the top-down shadow map covers.
struct STopdownExtents
{
	float minX = 0.0f;
	float maxX = 0.0f;
	float minY = 0.0f;
	float maxY = 0.0f;
	float minZ = 0.0f;
	float maxZ = 0.0f;
};

class CShadowSettings
{
public:
	// ---- Shadow-rendering flags.
	// Copies the top entry one place up and makes it the top; false (logged, nothing changed) when the stack
	// already holds its four entries.
	bool PushShadowRenderingFlags();
	// Back to the entry below; false (logged) at the base.
	bool PopShadowRenderingFlags();
	// Sets or clears `bits` on the top entry.
	void SetShadowRenderingBits(uint32_t bits, bool enable);
	uint32_t GetShadowRenderingFlags() const { return m_flags[m_flagTop]; }
	uint32_t GetShadowFlagDepth() const { return m_flagTop; }

	// ---- Biases (A, B, C, D of map 0 and 1). A map above 1 or a bias above 3 is refused (false).
	bool SetShadowMapBias(uint32_t map, uint32_t bias, float value);
	float GetShadowMapBias(uint32_t map, uint32_t bias) const;
	// The map being drawn (0 or 1, set by the viewport before it draws a shadow map); another value is refused.
	bool SetCurrentShadowMap(int32_t map);
	int32_t GetCurrentShadowMap() const { return m_currentMap; }
	// Biases B and D of the current map for double-sided materials, A and C for the others.
	std::array<float, 2> GetMaterialBias(bool doubleSided) const;

	// ---- Fade range: fade = min(fade, distance); the reciprocal of a zero difference is infinity.
	void SetFadeRange(float distance, float fade);
	const SFadeRange& GetFadeRange() const { return m_fade; }

	// ---- Shadow direction: taken only when its squared distance from the present one exceeds 0.005 (so small
	// wobbles do not refit the shadow maps every frame). True when it was taken.
	bool SetShadowDirection(const Mth::Vector& direction);
	const Mth::Vector& GetShadowDirection() const { return m_direction; }

	void SetDynamicShadowIntensity(float value) { m_dynamicIntensity = value; }
	float GetDynamicShadowIntensity() const { return m_dynamicIntensity; }
	void SetPrtShadowIntensity(float value) { m_prtIntensity = value; }
	float GetPrtShadowIntensity() const { return m_prtIntensity; }
	void SetWetEffectParams(const std::array<float, 4>& values) { m_wet = values; }
	const std::array<float, 4>& GetWetEffectParams() const { return m_wet; }
	void SetTopdownExtents(const STopdownExtents& box) { m_topdown = box; }
	const STopdownExtents& GetTopdownExtents() const { return m_topdown; }

	// ---- Projection parameters. Cascade and aligned ends store the negated value; the field-of-view setters
	// take degrees; the near blend stores (max(0, value - 0.5), value - 0.5).
	void SetShadowMapSwitch(EShadowSwitch which, bool on);
	void SetShadowMapScalar(EShadowScalar which, float value);
	void SetShadowMapVector(EShadowVector which, const Mth::Vector& value);
	// Restores the two cascade ends, the two aligned ends and the two warp offsets.
	void ResetShadowMapParams();
	const SShadowMapParams& GetShadowMapParams() const { return m_params; }
	SShadowMapParams& ShadowMapParams() { return m_params; }

	// The record of a viewport slot (0-15) and map (0-1); out-of-range indexes give slot 0 map 0.
	SShadowMapRecord& Record(uint32_t slot, uint32_t map);

	// ---- Script functions (shadow_script_functions.cpp).
	static std::span<const Script::SFunctionRow> Rows();
	bool SetShadowRenderingFlagsScript(Script::CStruct* params, Script::CScript* script);
	bool PushShadowRenderingFlagsScript(Script::CStruct* params, Script::CScript* script);
	bool PopShadowRenderingFlagsScript(Script::CStruct* params, Script::CScript* script);
	bool SetShadowMapBiasScript(Script::CStruct* params, Script::CScript* script);
	bool GetShadowMapBiasScript(Script::CStruct* params, Script::CScript* script);
	bool SetShadowMapParamsScript(Script::CStruct* params, Script::CScript* script);
	bool ResetShadowMapParamsScript(Script::CStruct* params, Script::CScript* script);
	bool SetDynamicShadowIntensityScript(Script::CStruct* params, Script::CScript* script);
	bool SetPRTShadowIntensityScript(Script::CStruct* params, Script::CScript* script);
	bool GetPRTShadowIntensityScript(Script::CStruct* params, Script::CScript* script);
	bool SetTopdownShadowmapExtentsScript(Script::CStruct* params, Script::CScript* script);
	bool SetShadowDirScript(Script::CStruct* params, Script::CScript* script);
	bool SetWetEffectParamsScript(Script::CStruct* params, Script::CScript* script);

private:
	std::array<uint32_t, kShadowFlagStackDepth> m_flags{};
	uint32_t m_flagTop = 0;
	std::array<std::array<float, kShadowBiasCount>, kShadowMapCount> m_bias{
	    {{64.0f, 1200.0f, 0.0f, 0.0f}, {1280.0f, 1600.0f, 0.0f, 0.0f}}};
	int32_t m_currentMap = 0;
	SFadeRange m_fade;
	Mth::Vector m_direction{-0.5774f, -0.5774f, 0.5774f, 1.0f};
	float m_dynamicIntensity = 1.0f;
	float m_prtIntensity = 1.0f;
	std::array<float, 4> m_wet{};
	STopdownExtents m_topdown;
	SShadowMapParams m_params;
	std::array<std::array<SShadowMapRecord, kShadowMapCount>, kShadowViewportSlots> m_records{};
};

// The direction of a heading and a pitch in degrees: the rotation of pitch about x and heading about y applied to
// (0, 0, 1, 0), negated.
Mth::Vector DirectionFromHeadingPitch(float headingDegrees, float pitchDegrees);

} // namespace Vyn
