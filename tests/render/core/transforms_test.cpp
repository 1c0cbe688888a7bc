// The render globals' transforms against matrices worked out by hand (row
// vectors: a point times the matrix; rows right, up, at, position).
#include <gtest/gtest.h>

#include <cmath>

#include "core/math.h"
#include "matrix_expect.h"
#include "render/core/transforms.h"

namespace TransformsTests
{

using Mth::Matrix;
using Mth::Vector;

using TestSupport::ExpectNear;

void ExpectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-4f)
{
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

Matrix Scale(float x, float y, float z)
{
	Matrix m;
	m[0][0] = x;
	m[1][1] = y;
	m[2][2] = z;
	return m;
}

Matrix Translation(float x, float y, float z)
{
	Matrix m;
	m[3] = Vector(x, y, z, 1.0f);
	return m;
}

// A frustum matrix as the math library defines it, written out.
Matrix Frustum(float l, float r, float b, float t, float n, float f)
{
	Matrix m;
	m.Zero();
	m[0][0] = 2 * n / (r - l);
	m[1][1] = 2 * n / (t - b);
	m[2][0] = (l + r) / (r - l);
	m[2][1] = (b + t) / (t - b);
	m[2][2] = f / (n - f);
	m[2][3] = -1.0f;
	m[3][2] = n * f / (n - f);
	return m;
}

TEST(RenderInverse, AdjugateOverTheDeterminantWithTheSmallDeterminantRule)
{
	// A move has determinant exactly 1: the adjugate itself, bit for bit.
	const Matrix move = Translation(3.0f, -2.0f, 1.0f);
	Matrix adjugate;
	adjugate.Adjoint(move);
	ASSERT_EQ(move.Determinant(), 1.0f);
	EXPECT_TRUE(Vyn::InvertMatrix(move) == adjugate);
	Matrix rotation;
	Mth::CreateRotateYMatrix(rotation, 0.5f);
	const Matrix rigid = rotation * move;
	ExpectNear(rigid * Vyn::InvertMatrix(rigid), Matrix());

	struct Case
	{
		const char* name;
		Matrix m;
		Matrix expected;
	};
	const Case cases[] = {
	    {"scale 2 and a move", Scale(2, 2, 2) * Translation(4, 0, 0), Translation(-4, 0, 0) * Scale(0.5f, 0.5f, 0.5f)},
	    // 0.01^3 = 1e-6: below 1e-5, so the identity.
	    {"determinant 1e-6", Scale(0.01f, 0.01f, 0.01f), Matrix()},
	    {"singular", Scale(1, 0, 1), Matrix()},
	    // 0.03^3 = 2.7e-5: above the limit, a real inverse.
	    {"determinant 2.7e-5", Scale(0.03f, 0.03f, 0.03f), Scale(1 / 0.03f, 1 / 0.03f, 1 / 0.03f)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ExpectNear(Vyn::InvertMatrix(c.m), c.expected, 1e-3f);
	}
}

TEST(RenderTransforms, EachTypeDerivesOnlyWhatDependsOnIt)
{
	Vyn::EngineGlobals block;
	const Matrix view = Translation(0, 0, -5);
	const Matrix projection = Frustum(-1, 1, -1, 1, 1, 100);
	const Matrix world = Scale(2, 2, 2);
	Vyn::SetBlockTransform(block, Vyn::kTransformView, view, Vyn::BlockCopy::Build);
	Vyn::SetBlockTransform(block, Vyn::kTransformProjection, projection, Vyn::BlockCopy::Build);
	ExpectNear(block.viewProjection, view * projection);
	ExpectNear(block.inverseView, Translation(0, 0, 5));
	ExpectNear(block.worldViewProjection, view * projection);
	// The build copy keeps the column of the draw copy's inverse projection alone.
	ExpectNear(block.inverseProjectionColumn, Vector(0, 0, 0, 1));

	// World: world-view and world-view-projection only.
	const Vyn::EngineGlobals before = block;
	Vyn::SetBlockTransform(block, Vyn::kTransformWorld, world, Vyn::BlockCopy::Build);
	ExpectNear(block.worldView, world * view);
	ExpectNear(block.worldViewProjection, world * view * projection);
	ExpectNear(block.viewProjection, before.viewProjection);
	ExpectNear(block.inverseView, before.inverseView);
	ExpectNear(block.inverseProjection, before.inverseProjection);

	// A texture matrix and an unknown type derive nothing.
	const Vyn::EngineGlobals withWorld = block;
	Vyn::SetBlockTransform(block, Vyn::kTransformTexture0 + 5, Scale(3, 3, 3), Vyn::BlockCopy::Build);
	ExpectNear(block.texture[5], Scale(3, 3, 3));
	Vyn::SetBlockTransform(block, 4, Scale(7, 7, 7), Vyn::BlockCopy::Build);
	Vyn::SetBlockTransform(block, 257, Scale(7, 7, 7), Vyn::BlockCopy::Build);
	ExpectNear(block.worldView, withWorld.worldView);
	ExpectNear(block.worldViewProjection, withWorld.worldViewProjection);
	ExpectNear(block.world, withWorld.world);
	ExpectNear(block.texture[4], Matrix());

	// The draw copy's projection refreshes the inverse projection's fourth
	// column: for this frustum (0, 0, 1 / (n f / (n - f)), 1) = (0, 0, -0.99, 1).
	Vyn::SetBlockTransform(block, Vyn::kTransformProjection, projection, Vyn::BlockCopy::Draw);
	const Matrix& inverse = block.inverseProjection;
	ExpectNear(block.inverseProjectionColumn, Vector(inverse[0][3], inverse[1][3], inverse[2][3], inverse[3][3]));
	ExpectNear(block.inverseProjectionColumn, Vector(0, 0, -0.99f, 1.0f));
}

TEST(RenderTransforms, ViewMatrixOfACamera)
{
	// Turned a quarter about y: right = (0, 0, -1), up = (0, 1, 0), at = (1, 0, 0).
	const Matrix orientation(Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, 0, 1));
	const Vector position(1, 2, 3, 1);
	const Matrix view = Vyn::MakeViewMatrix(orientation, position);
	// The transpose of the rows, and minus the position on each axis:
	// -(p . right) = 3, -(p . up) = -2, -(p . at) = -1.
	const Matrix expected(Vector(0, 0, 1, 0), Vector(0, 1, 0, 0), Vector(-1, 0, 0, 0), Vector(3, -2, -1, 1));
	ExpectNear(view, expected);
	// The camera's own position lands at the origin; a point ahead along
	// `at` lands on the view's z axis.
	ExpectNear(view.Transform(position), Vector(0, 0, 0, 1));
	ExpectNear(view.Transform(Vector(3, 2, 3, 1)), Vector(0, 0, 2, 1));
}

TEST(RenderTransforms, PerspectiveWindowAndItsTiles)
{
	// 90 degrees, aspect 1, near 1: a window 2 x 2.
	struct Case
	{
		const char* name;
		int32_t count;
		int32_t index;
		float l, r, b, t;
	};
	const Case cases[] = {
	    {"one tile", 1, 0, -1.0f, 1.0f, -1.0f, 1.0f},
	    {"a count of 0 is one tile", 0, 0, -1.0f, 1.0f, -1.0f, 1.0f},
	    // 2 x 2: each a quarter, widened by 5 % of the window (0.1) right and top.
	    {"tile 0: lower left", 2, 0, -1.0f, 0.1f, -1.0f, 0.1f},
	    {"tile 1: upper left", 2, 1, -1.0f, 0.1f, 0.0f, 1.1f},
	    {"tile 2: lower right", 2, 2, 0.0f, 1.1f, -1.0f, 0.1f},
	    {"tile 3: upper right", 2, 3, 0.0f, 1.1f, 0.0f, 1.1f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ExpectNear(Vyn::MakePerspectiveProjection(90.0f, 1.0f, 1.0f, 100.0f, c.count, c.index),
		           Frustum(c.l, c.r, c.b, c.t, 1.0f, 100.0f));
	}
	// The angle spans the height: aspect 2 doubles the width; near 0.5 halves the window.
	ExpectNear(Vyn::MakePerspectiveProjection(90.0f, 2.0f, 0.5f, 50.0f, 1, 0),
	           Frustum(-1.0f, 1.0f, -0.5f, 0.5f, 0.5f, 50.0f));
}

TEST(RenderTransforms, OrthographicWindowFromTheScreenWidth)
{
	// 1280 pixels: 1.28 wide; aspect 2: 0.64 high.
	Matrix expected;
	expected[0][0] = 2.0f / 1.28f;
	expected[1][1] = 2.0f / 0.64f;
	expected[2][2] = 1.0f / (1.0f - 10.0f);
	expected[3][2] = 1.0f / (1.0f - 10.0f);
	ExpectNear(Vyn::MakeOrthographicProjection(1280.0f, 2.0f, 1.0f, 10.0f), expected);
}

TEST(RenderTransforms, CameraMatricesComeFromTheCameraAlone)
{
	Vyn::SCameraView camera;
	camera.position = Vector(0, 0, 10, 1);
	camera.verticalFov = 90.0f;
	camera.nearClip = 1.0f;
	camera.farClip = 100.0f;
	camera.projectionKind = 2; // ignored: always a perspective
	Matrix view;
	Matrix projection;
	Vyn::ComputeCameraMatrices(view, projection, camera, 1.0f);
	ExpectNear(view, Translation(0, 0, -10));
	ExpectNear(projection, Frustum(-1, 1, -1, 1, 1, 100));
}

TEST(RenderFrustum, CornersAndPlanesOfASimpleVolume)
{
	// Camera at the origin looking down -z: near 1, far 100, a 2 x 2 window.
	Vyn::EngineGlobals block;
	Vyn::SetBlockTransform(block, Vyn::kTransformProjection, Frustum(-1, 1, -1, 1, 1, 100), Vyn::BlockCopy::Build);
	block.cameraView = Translation(0, 0, 0);
	block.nearPlane = 1.0f;
	block.farPlane = 100.0f;
	Vyn::SViewportView viewport;
	viewport.camera.position = Vector(0, 0, 0, 1);
	viewport.flags = Vyn::kViewportChild | Vyn::kViewportMainView;
	viewport.value = 42;
	Vyn::CViewFrustum frustum;
	Vyn::BuildViewFrustum(block, viewport, frustum);

	const float s = std::sqrt(0.5f);
	ExpectNear(frustum.corners[0], Vector(-1, -1, -1, 1));
	ExpectNear(frustum.corners[2], Vector(1, 1, -1, 1));
	ExpectNear(frustum.corners[4], Vector(-100, -100, -100, 1), 0.05f);
	ExpectNear(frustum.corners[6], Vector(100, 100, -100, 1), 0.05f);
	ExpectNear(frustum.planes[Vyn::CViewFrustum::kNear], Vector(0, 0, 1, -1));
	ExpectNear(frustum.planes[Vyn::CViewFrustum::kFar], Vector(0, 0, 1, -100), 0.01f);
	// The side planes pass through the apex: distance 0.
	ExpectNear(frustum.planes[Vyn::CViewFrustum::kLeft], Vector(s, 0, -s, 0), 1e-3f);
	ExpectNear(frustum.planes[Vyn::CViewFrustum::kRight], Vector(-s, 0, -s, 0), 1e-3f);
	EXPECT_EQ(frustum.shadowMapViewport, -1);
	EXPECT_EQ(frustum.mainView, 1);
	EXPECT_EQ(frustum.viewportValue, 42);
	EXPECT_FLOAT_EQ(frustum.nearPlane, 1.0f);
	EXPECT_FLOAT_EQ(frustum.farPlane, 100.0f);

	viewport.flags = 0;
	Vyn::BuildViewFrustum(block, viewport, frustum);
	EXPECT_EQ(frustum.shadowMapViewport, 0);
	EXPECT_EQ(frustum.mainView, 0);
}

} // namespace TransformsTests
