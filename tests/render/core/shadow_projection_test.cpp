// The shadow maps' projection set-up against matrices worked out by hand for a light straight down: the
// orthographic fit around a fixed target (follow off), the fixed perspective light of a 45-degree half-angle, and a
// camera looking along the light, whose warped fit falls back to the orthographic one; the cascade ends pull in when
// the view turns along the light; the set-up's constants and record.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/core/effect_pass_state.h"
#include "render/core/shadow_projection.h"
#include "render/core/transforms.h"

namespace ShadowProjectionTests
{

const Mth::Vector kDown(0.0f, -1.0f, 0.0f, 0.0f);

void ExpectMatrix(const Mth::Matrix& actual, const float (&wanted)[4][4], const char* what)
{
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(actual[r][c], wanted[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

// A camera at the origin with the given orientation rows.
Mth::Matrix CameraView(const Mth::Vector& right, const Mth::Vector& up, const Mth::Vector& at)
{
	return Vyn::MakeViewMatrix(Mth::Matrix(right, up, at, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f)),
	                           Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

// Looking along -z (across a light that points down).
Mth::Matrix AcrossView()
{
	return CameraView({1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
}

// Looking straight down, along the light.
Mth::Matrix AlongView()
{
	return CameraView({1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
}

Mth::Matrix Projection() { return Vyn::MakePerspectiveProjection(60.0f, 1.0f, 0.1f, 400.0f, 1, 0); }

TEST(ShadowProjection, OrthographicFitAroundTheTargetWithoutFollowing)
{
	Vyn::CShadowSettings settings;
	Vyn::SShadowMapParams& params = settings.ShadowMapParams();
	params.warp = false;
	params.follow = false;
	params.target = {1.0f, 0.0f, 3.0f, 1.0f};
	ASSERT_TRUE(settings.SetShadowDirection(kDown));

	const Vyn::SShadowInstall install = Vyn::SetupShadowMapTransforms(settings, AcrossView(), Projection(), true, 0, 2);
	// Eye (1, 400, 3) above the target; the up vector is the camera's forward (0, 0, -1) made perpendicular.
	const float view[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {-1, 3, -400, 1}};
	ExpectMatrix(install.lightView, view, "light view");
	// A window 4 units wide around the target, light near 5 and far 1000.
	const float projection[4][4] = {
	    {0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, -1.0f / 995.0f, 0}, {0, 0, -5.0f / 995.0f, 1}};
	ExpectMatrix(install.lightProjection, projection, "light projection");
	// The camera's view is the identity: the shadow matrix is light view x light projection.
	const float shadow[4][4] = {
	    {0.5f, 0, 0, 0}, {0, 0, -1.0f / 995.0f, 0}, {0, -0.5f, 0, 0}, {-0.5f, 1.5f, 395.0f / 995.0f, 1}};
	ExpectMatrix(install.shadowMatrix, shadow, "shadow matrix");

	EXPECT_FLOAT_EQ(install.lightVector.y, 1.0f);
	EXPECT_FLOAT_EQ(install.fadeConstant.x, 0.5f);
	EXPECT_FLOAT_EQ(install.fadeConstant.y, 1.0f);
	EXPECT_FLOAT_EQ(install.fadeConstant.z, 17.0f);
	EXPECT_FLOAT_EQ(install.fadeConstant.w, 20.0f);
	const Vyn::SShadowMapRecord& record = settings.Record(2, 0);
	EXPECT_FLOAT_EQ(record.left, -2.0f);
	EXPECT_FLOAT_EQ(record.top, 2.0f);
	EXPECT_FLOAT_EQ(record.lightFar, 1000.0f);
}

TEST(ShadowProjection, FixedPerspectiveLightOfAFortyFiveDegreeHalfAngle)
{
	Vyn::SShadowMapParams params;
	params.perspective = true;
	params.halfAngle[0] = 45.0f * 0.017453292f;
	const Vyn::SShadowFit fit = Vyn::ComputeShadowFit(params, kDown, AcrossView(), Projection(), 0);
	EXPECT_FALSE(fit.recordWritten);
	// h = tan(45) x 5 = 5: the frustum's x and y scales are near / h = 1.
	EXPECT_NEAR(fit.lightProjection[0][0], 1.0f, 1e-5f);
	EXPECT_NEAR(fit.lightProjection[1][1], 1.0f, 1e-5f);
	EXPECT_NEAR(fit.lightProjection[3][2], 5.0f * 1000.0f / (5.0f - 1000.0f), 1e-3f);
	// The fixed light at (0, 30, 0) looking down sits 30 above the origin.
	const Mth::Vector origin = fit.lightView.Transform(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_NEAR(origin.z, -30.0f, 1e-4f);
}

TEST(ShadowProjection, WarpLookingAlongTheLightFallsBackToOrthographic)
{
	Vyn::SShadowMapParams params;
	params.follow = false;
	params.target = {1.0f, 2.0f, 3.0f, 1.0f};
	const Vyn::SShadowFit fit = Vyn::ComputeShadowFit(params, kDown, AlongView(), Projection(), 0);
	EXPECT_TRUE(fit.recordWritten);
	EXPECT_FLOAT_EQ(fit.record.bottom, 1.0f);
	EXPECT_FLOAT_EQ(fit.record.top, -1.0f);
	// The light basis is the identity (view and light parallel, up = the camera's negated up row); the translation
	// brings the target to x = y = 0 and its depth to -radius.
	const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -5, 1}};
	ExpectMatrix(fit.lightView, view, "light view");
	// Ortho(-2, 2, -600, 395, 0, 4) with its axes swapped: depth becomes the map's vertical axis.
	const float projection[4][4] = {
	    {0.5f, 0, 0, 0}, {0, 0, -1.0f / 995.0f, 0}, {0, -0.5f, 0, 0}, {0, -1, 0.5f - 102.5f / 995.0f, 1}};
	ExpectMatrix(fit.lightProjection, projection, "light projection");
}

TEST(ShadowProjection, CascadeEndsPullInWhenTheViewTurnsAlongTheLight)
{
	const Vyn::SShadowMapParams params;
	struct Case
	{
		const char* name;
		Mth::Matrix view;
		float end0, end1;
	};
	const Case cases[] = {{"across", AcrossView(), -13.0f, -20.0f}, {"along", AlongView(), -6.5f, -19.0f}};
	const Mth::Matrix projection = Projection();
	for (const Case& c : cases)
	{
		const Vyn::SShadowSlice map0 = Vyn::ComputeShadowSlice(params, kDown, c.view, projection, 0);
		const Vyn::SShadowSlice map1 = Vyn::ComputeShadowSlice(params, kDown, c.view, projection, 1);
		EXPECT_FLOAT_EQ(map0.endDepth, c.end0) << c.name;
		EXPECT_FLOAT_EQ(map0.zStart, 0.0f) << c.name;
		EXPECT_FLOAT_EQ(map1.startDepth, c.end0) << c.name;
		EXPECT_FLOAT_EQ(map1.endDepth, c.end1) << c.name;
		// The normalised depth is the projected depth: map 1 starts where map 0 ends.
		EXPECT_FLOAT_EQ(map1.zStart, map0.zEnd) << c.name;
		EXPECT_GT(map1.zEnd, map0.zEnd) << c.name;
	}
}

TEST(ShadowProjection, FollowingFitWritesTheSliceCentreBackAsTargetInTheBuildHalfOnly)
{
	Vyn::CShadowSettings settings;
	settings.ShadowMapParams().warp = false;
	ASSERT_TRUE(settings.SetShadowDirection(kDown));
	Vyn::SetupShadowMapTransforms(settings, AcrossView(), Projection(), true, 0, 0);
	EXPECT_FLOAT_EQ(settings.GetShadowMapParams().target.z, 0.0f);
	Vyn::SetupShadowMapTransforms(settings, AcrossView(), Projection(), false, 0, 0);
	// Map 0 covers depths 0 to 13 in front of the camera: its centre lies between, on the camera's axis.
	const Mth::Vector& centre = settings.GetShadowMapParams().target;
	EXPECT_LT(centre.z, -5.0f);
	EXPECT_GT(centre.z, -8.0f);
	EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
	const Vyn::SShadowMapRecord& record = settings.Record(0, 0);
	EXPECT_LT(record.left, 0.0f);
	EXPECT_GT(record.right, 0.0f);
}

TEST(ShadowProjection, WarpedFitKeepsTheSliceInsideTheMap)
{
	// A camera looking across a slanted light: points of map 0's slice land inside the map's clip volume.
	Vyn::CShadowSettings settings;
	Mth::Vector slanted(0.3f, -0.9f, -0.3f, 0.0f);
	slanted.Normalize();
	ASSERT_TRUE(settings.SetShadowDirection(slanted));
	const Vyn::SShadowInstall install = Vyn::SetupShadowMapTransforms(settings, AcrossView(), Projection(), true, 0, 0);
	const Mth::Vector points[] = {{0.0f, 0.0f, -6.0f, 1.0f}, {1.0f, -1.0f, -3.0f, 1.0f}, {-2.0f, 1.0f, -10.0f, 1.0f}};
	for (const Mth::Vector& point : points)
	{
		const Mth::Vector clip = install.shadowMatrix.Transform(point);
		ASSERT_GT(clip.w, 0.0f) << point.z;
		EXPECT_LE(std::fabs(clip.x / clip.w), 1.0f) << point.z;
		EXPECT_LE(std::fabs(clip.y / clip.w), 1.0f) << point.z;
		EXPECT_GE(clip.z / clip.w, 0.0f) << point.z;
		EXPECT_LE(clip.z / clip.w, 1.0f) << point.z;
	}
}

// The draw half's upload: map 0 puts the light vector, the fade constant (vertex and pixel) and its matrix in their
// registers and the redirect; map 1 only its own matrix, leaving map 0's; both install the map's transforms on the
// draw copy; a third map changes nothing.
TEST(ShadowProjection, TheDrawHalfUploadsEachMapsConstants)
{
	RenderTestSupport::RecordingPassRig rig;
	Vyn::SShadowInstall install;
	install.lightVector = Mth::Vector(0.1f, 0.9f, 0.2f, 0.0f);
	install.fadeConstant = Mth::Vector(0.5f, 1.0f, 17.0f, 20.0f);
	install.shadowMatrix = Mth::Matrix(Mth::Vector(1, 2, 3, 4), Mth::Vector(5, 6, 7, 8), Mth::Vector(9, 10, 11, 12),
	                                   Mth::Vector(13, 14, 15, 16));
	install.lightView.Ident();
	install.lightView[3] = Mth::Vector(0.0f, 0.0f, -30.0f, 1.0f);
	install.lightProjection.Ident();
	Vyn::UploadShadowMapConstants(rig.passes, install, 0);
	install.shadowMatrix[0][0] = 100.0f;
	Vyn::UploadShadowMapConstants(rig.passes, install, 1);
	install.shadowMatrix[0][0] = 200.0f;
	Vyn::UploadShadowMapConstants(rig.passes, install, 2);

	const struct
	{
		bool vertex;
		uint32_t reg;
		float first;
	} expected[] = {
	    {true, 140, 0.1f},  {true, 141, 0.5f},   {false, 139, 0.5f}, {true, 144, 1.0f},
	    {true, 147, 13.0f}, {true, 148, 100.0f}, {true, 151, 13.0f},
	};
	for (const auto& e : expected)
	{
		float values[4] = {};
		ASSERT_TRUE(e.vertex ? rig.made.device.GetVertexShaderConstantF(e.reg, values)
		                     : rig.made.device.GetPixelShaderConstantF(e.reg, values))
		    << e.reg;
		EXPECT_EQ(values[0], e.first) << e.reg;
	}
	ASSERT_NE(rig.passes.GetEngineConstant(Vyn::kConstShadowSetup), nullptr);
	EXPECT_EQ(rig.passes.GetEngineConstant(Vyn::kConstShadowSetup)[1], 0.9f);
	EXPECT_EQ(rig.passes.GetEngineConstant(Vyn::kConstShadowMatrix)[0], 1.0f) << "map 1 leaves map 0's matrix";
	EXPECT_EQ(rig.draw.view[3][2], -30.0f);
}

} // namespace ShadowProjectionTests
