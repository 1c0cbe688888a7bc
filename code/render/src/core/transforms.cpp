#include "render/core/transforms.h"

#include <cmath>

namespace Vyn
{

namespace TransformsDetail
{
namespace
{

// pi / 360: half an angle in degrees, in radians.
constexpr float kHalfDegree = 0.008726646f;
// The share of the whole window by which a tile overlaps its neighbours.
constexpr float kTileOverlap = 0.05f;

// The plane through three corners: the normalised cross product of the two
// edges from the first, and its distance along that normal. Top and bottom
// normalise only a normal longer than 0 (Normalize leaves a zero one alone
// either way).
Mth::Vector PlaneThrough(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c)
{
	Mth::Vector normal = Mth::CrossProduct(b - a, c - a);
	normal.Normalize();
	normal.w = Mth::DotProduct(normal, a);
	return normal;
}

} // namespace
} // namespace TransformsDetail

Mth::Matrix InvertMatrix(const Mth::Matrix& m)
{
	Mth::Matrix adjugate;
	adjugate.Invert(m);
	const float determinant = m.Determinant();
	if (determinant == 1.0f)
		return adjugate;
	if (std::fabs(determinant) < 1e-5f)
		return Mth::Matrix();
	const float scale = 1.0f / determinant;
	for (Mth::Vector& row : adjugate.row)
		row *= scale;
	return adjugate;
}

void SetBlockTransform(EngineGlobals& block, uint32_t type, const Mth::Matrix& m, BlockCopy copy)
{
	switch (type)
	{
	case kTransformWorld:
		block.world = m;
		block.worldView = block.world * block.view;
		block.worldViewProjection = block.worldView * block.projection;
		return;
	case kTransformView:
		block.view = m;
		block.worldView = block.world * block.view;
		block.worldViewProjection = block.worldView * block.projection;
		block.viewProjection = block.view * block.projection;
		block.inverseView = InvertMatrix(block.view);
		return;
	case kTransformProjection:
		block.projection = m;
		block.worldViewProjection = block.worldView * block.projection;
		block.viewProjection = block.view * block.projection;
		block.inverseProjection = InvertMatrix(block.projection);
		if (copy == BlockCopy::Draw)
		{
			const Mth::Matrix& inverse = block.inverseProjection;
			block.inverseProjectionColumn = {inverse[0][3], inverse[1][3], inverse[2][3], inverse[3][3]};
		}
		return;
	default:
		if (type >= kTransformTexture0 && type <= kTransformTexture7)
			block.texture[type - kTransformTexture0] = m;
		return;
	}
}

Mth::Matrix MakeViewMatrix(const Mth::Matrix& orientation, const Mth::Vector& position)
{
	const Mth::Vector& right = orientation.GetRight();
	const Mth::Vector& up = orientation.GetUp();
	const Mth::Vector& at = orientation.GetAt();
	Mth::Matrix view;
	for (int i = 0; i < 3; ++i)
		view[i] = Mth::Vector(right[i], up[i], at[i], 0.0f);
	view[Mth::POS] = Mth::Vector(-Mth::DotProduct(position, right), -Mth::DotProduct(position, up),
	                             -Mth::DotProduct(position, at), 1.0f);
	return view;
}

Mth::Matrix MakePerspectiveProjection(float angle, float aspect, float nearPlane, float farPlane, int32_t tileCount,
                                      int32_t tileIndex)
{
	// A camera without tiles draws the whole window (a count of 0 would
	// divide by zero below).
	const int32_t count = tileCount < 1 ? 1 : tileCount;
	// The angle is the camera's vertical angle (its horizontal angle already narrowed by the aspect): it spans the
	// window's height, and the width is the height times the aspect, so the picture shows the horizontal angle the
	// camera was given across.
	const float height = 2.0f * nearPlane * std::tan(angle * TransformsDetail::kHalfDegree);
	const float width = height * aspect;
	const int32_t column = tileIndex / count;
	const int32_t row = tileIndex % count;
	const float tiles = static_cast<float>(count);
	const float left = -width / 2.0f + (static_cast<float>(column) / tiles) * width;
	float right = left + width / tiles;
	const float bottom = -height / 2.0f + (static_cast<float>(row) / tiles) * height;
	float top = bottom + height / tiles;
	if (count > 1)
	{
		right += TransformsDetail::kTileOverlap * width;
		top += TransformsDetail::kTileOverlap * height;
	}
	Mth::Matrix projection;
	Mth::CreateFrustumMatrix(projection, left, right, bottom, top, nearPlane, farPlane);
	return projection;
}

Mth::Matrix MakeOrthographicProjection(float screenWidth, float aspect, float nearPlane, float farPlane)
{
	const float halfWidth = screenWidth * 0.001f / 2.0f;
	const float halfHeight = screenWidth * 0.001f / (2.0f * aspect);
	Mth::Matrix projection;
	Mth::CreateOrthoMatrix(projection, -halfWidth, halfWidth, -halfHeight, halfHeight, nearPlane, farPlane);
	return projection;
}

void ComputeCameraMatrices(Mth::Matrix& view, Mth::Matrix& projection, const SCameraView& camera, float aspect)
{
	view = MakeViewMatrix(camera.orientation, camera.position);
	projection = MakePerspectiveProjection(camera.verticalFov, aspect, camera.nearClip, camera.farClip,
	                                       camera.tileCount, camera.tileIndex);
}

void BuildViewFrustum(const EngineGlobals& block, const SViewportView& viewport, CViewFrustum& frustum)
{
	const Mth::Matrix toWorld = InvertMatrix(block.viewProjection);
	static constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
	for (int i = 0; i < 8; ++i)
	{
		const float depth = i < 4 ? 0.0f : 1.0f;
		Mth::Vector corner = toWorld.Transform(Mth::Vector(kCorners[i % 4][0], kCorners[i % 4][1], depth, 1.0f));
		corner /= corner.w;
		corner.w = 1.0f;
		frustum.corners[i] = corner;
	}
	const Mth::Vector* c = frustum.corners;
	using TransformsDetail::PlaneThrough;
	frustum.planes[CViewFrustum::kNear] = PlaneThrough(c[0], c[1], c[3]);
	frustum.planes[CViewFrustum::kFar] = PlaneThrough(c[4], c[5], c[6]);
	frustum.planes[CViewFrustum::kLeft] = PlaneThrough(c[0], c[4], c[7]);
	frustum.planes[CViewFrustum::kRight] = PlaneThrough(c[1], c[2], c[5]);
	frustum.planes[CViewFrustum::kTop] = PlaneThrough(c[2], c[3], c[7]);
	frustum.planes[CViewFrustum::kBottom] = PlaneThrough(c[0], c[4], c[5]);

	frustum.view = block.cameraView;
	frustum.cameraPosition = viewport.camera.position;
	frustum.shadowMapViewport = (viewport.flags & kViewportChild) != 0 ? -1 : 0;
	frustum.nearPlane = block.nearPlane;
	frustum.farPlane = block.farPlane;
	frustum.viewportValue = viewport.value;
	frustum.mainView = (viewport.flags & kViewportMainView) != 0 ? 1 : 0;
}

} // namespace Vyn
