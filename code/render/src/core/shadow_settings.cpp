/*
 * Holds the shadow state that scripts and the renderer share: a stack of caster flags, biases per
 * map, the fade range, the light direction, the projection parameters and the records of past
 * fits. Setters check or convert values as they store them, so readers such as ComputeShadowFit
 * get depths as negative numbers and angles in radians. Flag changes act on the top of the stack
 * only. Material biases follow whichever map SetCurrentShadowMap chose last.
 */
#include "render/core/shadow_settings.h"

#include <algorithm>
#include <limits>

#include "core/log.h"

namespace Vyn
{

namespace ShadowSettingsDetail
{
namespace
{

constexpr float kDegreesToRadians = 0.017453292f;
// Compared with a squared distance, so the real step is about 0.07, or roughly 4 degrees between
// unit vectors.
constexpr float kDirectionThreshold = 0.005f;

} // namespace
} // namespace ShadowSettingsDetail

bool CShadowSettings::PushShadowRenderingFlags()
{
	// m_flagTop is an index and entry 0 is in use from the start, so a stack of N entries takes N
	// - 1 pushes.
	if (m_flagTop + 1 >= kShadowFlagStackDepth)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "shadow-rendering flags: a push past the stack's %u entries is refused", kShadowFlagStackDepth);
		return false;
	}
	// The new set starts as a copy, so a push alone changes no flags and the later pop brings back
	// the old set untouched.
	m_flags[m_flagTop + 1] = m_flags[m_flagTop];
	++m_flagTop;
	return true;
}

bool CShadowSettings::PopShadowRenderingFlags()
{
	// Entry 0 is the base set and cannot be popped, which keeps m_flagTop a valid index.
	if (m_flagTop == 0)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "shadow-rendering flags: a pop without a push is refused");
		return false;
	}
	--m_flagTop;
	return true;
}

void CShadowSettings::SetShadowRenderingBits(uint32_t bits, bool enable)
{
	if (enable)
		m_flags[m_flagTop] |= bits;
	else
		m_flags[m_flagTop] &= ~bits;
}

bool CShadowSettings::SetShadowMapBias(uint32_t map, uint32_t bias, float value)
{
	if (map >= kShadowMapCount || bias >= kShadowBiasCount)
		return false;
	m_bias[map][bias] = value;
	return true;
}

float CShadowSettings::GetShadowMapBias(uint32_t map, uint32_t bias) const
{
	// An index out of range reads as 0, which looks the same as a stored bias of 0.
	if (map >= kShadowMapCount || bias >= kShadowBiasCount)
		return 0.0f;
	return m_bias[map][bias];
}

bool CShadowSettings::SetCurrentShadowMap(int32_t map)
{
	// GetMaterialBias indexes with m_currentMap unchecked, so this test has to stay.
	if (map < 0 || map >= static_cast<int32_t>(kShadowMapCount))
		return false;
	m_currentMap = map;
	return true;
}

std::array<float, 2> CShadowSettings::GetMaterialBias(bool doubleSided) const
{
	const auto& bias = m_bias[static_cast<uint32_t>(m_currentMap)];
	// Gives the plain bias and then its slope bias; the odd indices belong to double-sided
	// materials.
	return doubleSided ? std::array<float, 2>{bias[1], bias[3]} : std::array<float, 2>{bias[0], bias[2]};
}

void CShadowSettings::SetFadeRange(float distance, float fade)
{
	// Keeps the difference from going negative. Distance 100 and fade 80 give a reciprocal of
	// 0.05; a fade of 120 is cut to 100 and ends in the infinite case.
	fade = std::min(fade, distance);
	m_fade.distance = distance;
	m_fade.fade = fade;
	const float difference = distance - fade;
	m_fade.reciprocal = difference == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / difference;
}

bool CShadowSettings::SetShadowDirection(const Mth::Vector& direction)
{
	const Mth::Vector offset = direction - m_direction;
	// Measured from the stored direction, not from the last request, so a slow turn adds up and is
	// taken once it has gone far enough.
	if (Mth::DotProduct(offset, offset) <= ShadowSettingsDetail::kDirectionThreshold)
		return false;
	m_direction = direction;
	return true;
}

void CShadowSettings::SetShadowMapSwitch(EShadowSwitch which, bool on)
{
	switch (which)
	{
	case EShadowSwitch::AutoAdjust:
		m_params.autoAdjust = on;
		break;
	case EShadowSwitch::Perspective:
		m_params.perspective = on;
		break;
	case EShadowSwitch::Follow:
		m_params.follow = on;
		break;
	case EShadowSwitch::Warp:
		m_params.warp = on;
		break;
	}
}

void CShadowSettings::SetShadowMapScalar(EShadowScalar which, float value)
{
	using ShadowSettingsDetail::kDegreesToRadians;
	switch (which)
	{
	case EShadowScalar::Near:
		// Callers give positive distances; the projection code works with negative view-space
		// depths.
		m_params.cascadeEnd[0] = -value;
		break;
	case EShadowScalar::Far:
		m_params.cascadeEnd[1] = -value;
		break;
	case EShadowScalar::AutoAdjustNear:
		m_params.alignedEnd[0] = -value;
		break;
	case EShadowScalar::AutoAdjustFar:
		m_params.alignedEnd[1] = -value;
		break;
	case EShadowScalar::NearBlend:
		m_params.nearBlend = {std::max(0.0f, value - 0.5f), value - 0.5f};
		break;
	case EShadowScalar::FarBlend:
		m_params.farBlend = value;
		break;
	case EShadowScalar::LightDistance:
		m_params.lightDistance = value;
		break;
	case EShadowScalar::LightNear:
		m_params.lightNear = value;
		break;
	case EShadowScalar::LightFar:
		m_params.lightFar = value;
		break;
	case EShadowScalar::Fov1:
		// Stored as the half angle without halving, so 30 opens the frustum by 60 degrees in all.
		m_params.halfAngle[0] = value * kDegreesToRadians;
		break;
	case EShadowScalar::Fov2:
		m_params.halfAngle[1] = value * kDegreesToRadians;
		break;
	case EShadowScalar::Radius:
		m_params.radius = value;
		break;
	case EShadowScalar::WarpExponent:
		m_params.warpExponent = value;
		break;
	case EShadowScalar::WarpNearOffset:
		m_params.warpOffset[0] = value;
		break;
	case EShadowScalar::WarpFarOffset:
		m_params.warpOffset[1] = value;
		break;
	}
}

void CShadowSettings::SetShadowMapVector(EShadowVector which, const Mth::Vector& value)
{
	if (which == EShadowVector::Position)
		m_params.position = value;
	else
		m_params.target = value;
}

// Restores the cascade ends, aligned ends and warp offsets. Switches, vectors and the remaining
// scalars keep their values.
void CShadowSettings::ResetShadowMapParams()
{
	const SShadowMapParams defaults;
	m_params.cascadeEnd = defaults.cascadeEnd;
	m_params.alignedEnd = defaults.alignedEnd;
	m_params.warpOffset = defaults.warpOffset;
}

SShadowMapRecord& CShadowSettings::Record(uint32_t slot, uint32_t map)
{
	// The caller gets a reference it can write through, so an index out of range falls back to the
	// first record.
	if (slot >= kShadowViewportSlots || map >= kShadowMapCount)
		return m_records[0][0];
	return m_records[slot][map];
}

Mth::Vector DirectionFromHeadingPitch(float headingDegrees, float pitchDegrees)
{
	using ShadowSettingsDetail::kDegreesToRadians;
	Mth::Matrix rotation;
	rotation.SetEulerRotation(pitchDegrees * kDegreesToRadians, headingDegrees * kDegreesToRadians, 0.0f);
	// Turns the z axis and then negates it, so heading 0 and pitch 0 give (0, 0, -1).
	const Mth::Vector forward = rotation.Transform(Mth::Vector(0.0f, 0.0f, 1.0f, 0.0f));
	return {-forward.x, -forward.y, -forward.z, -forward.w};
}

} // namespace Vyn
