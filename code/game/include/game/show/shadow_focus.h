// The stage's shadow aimed at the band. Once a frame the scripts call UpdateRaduraFuncs: one point is gathered per
// band member (the point halfway between the member and its shadow on the floor), the members whose shadow cannot
// fall into the main camera's view are dropped, and the shadow projection is told to fit a sphere around the rest
// instead of following the camera (the shadow settings' "follow" off, "radius" and "target").
//
// The geometry (the camera's five side and near planes, the segment test against them, the bounding sphere) is in
// `CFuncs`; `Game::CShadowFocus` owns the script function and reaches the shadow settings, the viewports and the
// source of the band's points. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/math.h"
#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{
class CShadowSettings;
class CViewportManager;
} // namespace Vyn

namespace CFuncs
{

struct SShadowPlane
{
	Mth::Vector normal;
	float distance = 0.0f;
};
using ShadowPlanes = std::array<SShadowPlane, 5>;

// The near plane and the four side planes of a camera (its orientation rows and its position as the fourth row),
// for a vertical half-angle in radians and an aspect ratio; normals point out of the view.
ShadowPlanes BuildShadowFrustumPlanes(const Mth::Matrix& camera, float halfAngle, float aspect);
// The sine of the angle between each plane and the light (sqrt(1 - (n . L)^2)).
std::array<float, 5> ShadowPlaneSines(const ShadowPlanes& planes, const Mth::Vector& light);
// False when, for some plane, both ends lie more than sine x k behind it.
bool SegmentInFrustum(const ShadowPlanes& planes, const std::array<float, 5>& sines, const Mth::Vector& start,
                      const Mth::Vector& end, float k);

struct SShadowSphere
{
	Mth::Vector centre;
	float radius = 0.0f;
};
// Ritter's bounding sphere on x, y and z: the extreme pair along the longer of the x and z extents, grown over
// every point.
SShadowSphere BoundingSphere(std::span<const Mth::Vector> points);

// The focus of the points kept in the view: one point gives radius 1, two their midpoint and half their distance
// plus 0.75, more their bounding sphere plus 0.5 (centre w = 1). None kept: nothing.
std::optional<SShadowSphere> ComputeShadowFocus(std::span<const Mth::Vector> points, const Mth::Matrix& camera,
                                                float halfAngle, float aspect, const Mth::Vector& light);

// A band member's focus point: halfway between its pelvis bone and the bone's shadow (along `light`) on the ground
// plane through the member's position. A light with no downward part casts no shadow there: the bone itself.
Mth::Vector BandMemberFocusPoint(const Mth::Vector& pelvis, const Mth::Vector& position, const Mth::Vector& light);

} // namespace CFuncs

namespace Game
{

inline constexpr size_t kShadowFocusPoints = 16;

// The band's points for the shadow focus, at most kShadowFocusPoints, in order; `light` is the shadow direction.
class IShadowFocusPoints
{
public:
	virtual ~IShadowFocusPoints() = default;
	virtual size_t Gather(std::span<Mth::Vector, kShadowFocusPoints> out, const Mth::Vector& light) = 0;
};

class CShadowFocus
{
public:
	CShadowFocus(Vyn::CShadowSettings& shadows, Vyn::CViewportManager& viewports, IShadowFocusPoints& points)
	    : m_shadows(shadows), m_viewports(viewports), m_points(points)
	{
	}

	// Turns following the camera on, then, with the viewport "bg_viewport", its camera and at least one point in
	// view, off again with the focus's radius and centre. True when the focus was set.
	bool UpdateShadowFocus();

	bool UpdateRaduraFuncs(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	Vyn::CShadowSettings& m_shadows;
	Vyn::CViewportManager& m_viewports;
	IShadowFocusPoints& m_points;
};

} // namespace Game
