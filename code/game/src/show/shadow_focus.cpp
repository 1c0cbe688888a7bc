/*
 * Chooses the sphere a shadow map covers from points the viewport's camera can see.
 * UpdateShadowFocus gathers the points and passes them with a camera matrix to ComputeShadowFocus,
 * which drops those whose segment along the light lies outside the view planes and bounds the
 * rest. The result reaches the shadow settings as a radius and a target. Without a camera, points
 * or a kept point, the settings stay on the Follow switch turned on first.
 */
#include "game/show/shadow_focus.h"

#include <algorithm>
#include <cmath>

#include "core/crc.h"
#include "render/core/camera.h"
#include "render/core/shadow_settings.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace CFuncs
{

namespace ShadowFocusDetail
{
namespace
{

constexpr float kDegreesToRadians = 0.017453292f;
// How far behind a plane, in units of the plane's sine against the light, a shadow segment may still reach in.
constexpr float kSegmentTolerance = 0.75f;

float Distance(const Mth::Vector& a, const Mth::Vector& b)
{
	const Mth::Vector d = b - a;
	return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace
} // namespace ShadowFocusDetail

// Normals point into the view, so inside means normal · p + distance >= 0, with the camera looking
// down its local -Z. halfAngle bounds local x, and its sine over aspect bounds local y: 30 degrees
// and aspect 2 give u = 0.25 and a of about 0.968, a unit normal.
ShadowPlanes BuildShadowFrustumPlanes(const Mth::Matrix& camera, float halfAngle, float aspect)
{
	const float u = std::sin(halfAngle) / aspect;
	const float a = std::sqrt(std::max(0.0f, 1.0f - u * u));
	const float c = std::cos(halfAngle);
	const float s = std::sin(halfAngle);
	const Mth::Vector local[5] = {
	    {0.0f, 0.0f, -1.0f, 0.0f}, {-c, 0.0f, -s, 0.0f}, {c, 0.0f, -s, 0.0f}, {0.0f, -a, -u, 0.0f}, {0.0f, a, -u, 0.0f},
	};
	ShadowPlanes planes;
	const Mth::Vector position(camera[3].x, camera[3].y, camera[3].z, 0.0f);
	for (int i = 0; i < 5; ++i)
	{
		// The normal turned by the camera's orientation (its translation row is not applied to a direction).
		planes[i].normal = camera.Transform(local[i]);
		planes[i].normal.w = 0.0f;
		// Each plane passes through the camera position, the front one included, so there is no
		// near offset.
		planes[i].distance = -Mth::DotProduct(planes[i].normal, position);
	}
	return planes;
}

// Needs light and normals of unit length, as the sine comes from 1 - cosine². Light running along
// a plane gives 1, light square to it gives 0 and so no tolerance.
std::array<float, 5> ShadowPlaneSines(const ShadowPlanes& planes, const Mth::Vector& light)
{
	std::array<float, 5> sines{};
	for (size_t i = 0; i < planes.size(); ++i)
	{
		const float cosine = Mth::DotProduct(planes[i].normal, light);
		sines[i] = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
	}
	return sines;
}

// Rejects only when both ends lie behind the same plane by more than t, so a segment passing
// outside a corner can be kept. With k 0.75 and sine 0.8, t is 0.6: ends at -0.7 and -0.5 stay in.
bool SegmentInFrustum(const ShadowPlanes& planes, const std::array<float, 5>& sines, const Mth::Vector& start,
                      const Mth::Vector& end, float k)
{
	for (size_t i = 0; i < planes.size(); ++i)
	{
		const float t = sines[i] * k;
		const float e0 = Mth::DotProduct(planes[i].normal, start) + planes[i].distance;
		const float e1 = Mth::DotProduct(planes[i].normal, end) + planes[i].distance;
		if (e0 < -t && e1 < -t)
			return false;
	}
	return true;
}

SShadowSphere BoundingSphere(std::span<const Mth::Vector> points)
{
	SShadowSphere sphere;
	if (points.empty())
		return sphere;
	size_t minX = 0, maxX = 0, minZ = 0, maxZ = 0;
	for (size_t i = 0; i < points.size(); ++i)
	{
		// "<=" and ">=": the last point of an extreme value is the one taken.
		if (points[i].x <= points[minX].x)
			minX = i;
		if (points[i].x >= points[maxX].x)
			maxX = i;
		if (points[i].z <= points[minZ].z)
			minZ = i;
		if (points[i].z >= points[maxZ].z)
			maxZ = i;
	}
	// The wider of the x and z spreads is the starting diameter, z on a tie; height counts only in
	// the growing pass.
	const bool alongX = points[maxX].x - points[minX].x > points[maxZ].z - points[minZ].z;
	const Mth::Vector& p = points[alongX ? minX : minZ];
	const Mth::Vector& q = points[alongX ? maxX : maxZ];
	sphere.centre = (p + q) * 0.5f;
	sphere.radius = ShadowFocusDetail::Distance(p, q) * 0.5f;
	for (const Mth::Vector& point : points)
	{
		const float d = ShadowFocusDetail::Distance(point, sphere.centre);
		if (d <= sphere.radius)
			continue;
		// Grows just enough to touch the point while the opposite side stays put: radius 2 and
		// distance 4 give radius 3 and a centre moved by 1. d exceeds a radius of at least 0, so
		// dividing by it is defined.
		const float grown = (d + sphere.radius) * 0.5f;
		const float step = grown - sphere.radius;
		const Mth::Vector towards = point - sphere.centre;
		sphere.centre.x += towards.x / d * step;
		sphere.centre.y += towards.y / d * step;
		sphere.centre.z += towards.z / d * step;
		sphere.radius = grown;
	}
	return sphere;
}

// Goes from the pelvis along the light until half the height difference to position is covered:
// heights 1 and 0 with light.y -0.5 give k = 1 and height 0.5. A level light cannot change height,
// so the pelvis is the answer.
Mth::Vector BandMemberFocusPoint(const Mth::Vector& pelvis, const Mth::Vector& position, const Mth::Vector& light)
{
	if (light.y == 0.0f || !std::isfinite(light.y))
		return pelvis;
	const float k = (position.y - pelvis.y) / (2.0f * light.y);
	return Mth::Vector(pelvis.x + k * light.x, pelvis.y + k * light.y, pelvis.z + k * light.z, pelvis.w + k * light.w);
}

std::optional<SShadowSphere> ComputeShadowFocus(std::span<const Mth::Vector> points, const Mth::Matrix& camera,
                                                float halfAngle, float aspect, const Mth::Vector& light)
{
	const ShadowPlanes planes = BuildShadowFrustumPlanes(camera, halfAngle, aspect);
	const std::array<float, 5> sines = ShadowPlaneSines(planes, light);
	const Mth::Vector half = light * 0.5f;
	Mth::Vector kept[Game::kShadowFocusPoints];
	size_t count = 0;
	for (const Mth::Vector& point : points.first(std::min(points.size(), Game::kShadowFocusPoints)))
		if (SegmentInFrustum(planes, sines, point - half, point + half, ShadowFocusDetail::kSegmentTolerance))
			kept[count++] = point;
	if (count == 0)
		return std::nullopt;
	if (count == 1)
		return SShadowSphere{kept[0], 1.0f};
	// The margin is added to half the distance: points 3 apart give 1.5 + 0.75 = 2.25.
	if (count == 2)
		return SShadowSphere{(kept[0] + kept[1]) * 0.5f, ShadowFocusDetail::Distance(kept[0], kept[1]) * 0.5f + 0.75f};
	SShadowSphere sphere = BoundingSphere(std::span<const Mth::Vector>(kept, count));
	sphere.centre.w = 1.0f;
	sphere.radius += 0.5f;
	return sphere;
}

} // namespace CFuncs

namespace Game
{

bool CShadowFocus::UpdateShadowFocus()
{
	m_shadows.SetShadowMapSwitch(Vyn::EShadowSwitch::Follow, true);
	Vyn::CViewport* viewport = m_viewports.FindViewport(Crc::NameChecksum("bg_viewport"));
	Gfx::Camera* camera = viewport != nullptr ? viewport->GetCamera() : nullptr;
	if (camera == nullptr)
		return false;
	const float halfAngle = camera->GetVerticalFov() * 0.5f * CFuncs::ShadowFocusDetail::kDegreesToRadians;

	const Mth::Vector& light = m_shadows.GetShadowDirection();
	std::array<Mth::Vector, kShadowFocusPoints> points;
	const size_t count = std::min(m_points.Gather(points, light), kShadowFocusPoints);
	if (count == 0)
		return false;

	// The camera's orientation with its position as the fourth row.
	Mth::Matrix matrix = camera->GetMatrix();
	for (int row = 0; row < 3; ++row)
		matrix[row].w = 0.0f;
	matrix[3] = camera->GetPos();
	matrix[3].w = 1.0f;
	const std::optional<CFuncs::SShadowSphere> focus = CFuncs::ComputeShadowFocus(
	    std::span<const Mth::Vector>(points.data(), count), matrix, halfAngle, viewport->GetAspectRatio(), light);
	if (!focus)
		return false;
	m_shadows.SetShadowMapSwitch(Vyn::EShadowSwitch::Follow, false);
	m_shadows.SetShadowMapScalar(Vyn::EShadowScalar::Radius, focus->radius);
	m_shadows.SetShadowMapVector(Vyn::EShadowVector::Target, focus->centre);
	return true;
}

// The script gets true even when no focus was found.
bool CShadowFocus::UpdateRaduraFuncs(Script::CStruct*, Script::CScript*)
{
	UpdateShadowFocus();
	return true;
}

std::span<const Script::SFunctionRow> CShadowFocus::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"UpdateRaduraFuncs", Script::Member<&CShadowFocus::UpdateRaduraFuncs>()},
	};
	return kRows;
}

} // namespace Game
