// Cameras: the field of view against hand-worked angles, the member function
// and structure parameters, Copy, and the view and projection the transforms
// make of a camera.
#include <gtest/gtest.h>

#include <cmath>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/values/struct.h"
#include "matrix_expect.h"
#include "render/core/camera.h"
#include "render/core/transforms.h"

namespace CameraTests
{

TEST(CameraFov, VerticalAngleAndWideScreenScale)
{
	struct Case
	{
		const char* name;
		float horizontal;
		float aspect;
		Gfx::SScreenAngles screen;
		float vertical;
		float wideScale;
	};
	// tan(30) = 0.577350; a 16:9 screen is 16/9 x 0.75 = 4/3 times wider
	// than the 4:3 one the base angle is meant for.
	const Case cases[] = {
	    {"defaults, screen aspect unset", 60.0f, 1.0f, {0.0f, 60.0f, 1.0f}, 60.0f, 1.0f},
	    {"4:3 screen is not wide", 60.0f, 1.0f, {1.33f, 60.0f, 1.0f}, 60.0f, 1.0f},
	    {"16:9 screen", 60.0f, 1.0f, {16.0f / 9.0f, 60.0f, 1.0f}, 60.0f, 0.75f},
	    // 2 atan(tan 45 / (16/9)) = 2 atan(0.5625); scale 0.5625 / tan 30.
	    {"camera aspect 16:9", 90.0f, 16.0f / 9.0f, {0.0f, 60.0f, 1.0f}, 58.715507f, 0.974279f},
	    // 2 atan(0.5 tan 45) = 53.130102; scale 0.5 / tan 30.
	    {"FOV scale 0.5", 90.0f, 1.0f, {0.0f, 60.0f, 0.5f}, 53.130102f, 0.866025f},
	    // tan 30 / tan 45.
	    {"base angle 90", 60.0f, 1.0f, {0.0f, 90.0f, 1.0f}, 60.0f, 0.577350f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Gfx::Camera camera(c.screen);
		camera.SetAspect(c.aspect);
		camera.SetHorizontalAngle(c.horizontal);
		EXPECT_NEAR(camera.GetVerticalFov(), c.vertical, 1e-4f);
		EXPECT_NEAR(camera.GetWideScreenFovScale(), c.wideScale, 1e-5f);
	}
}

TEST(CameraFov, NewCameraTakesTheBaseAngleAndRecomputesWhenAsked)
{
	Gfx::SScreenAngles screen{16.0f / 9.0f, 60.0f, 1.0f};
	Gfx::Camera camera(screen);
	EXPECT_FLOAT_EQ(camera.GetHorizontalAngle(), 60.0f);
	EXPECT_NEAR(camera.GetWideScreenFovScale(), 0.75f, 1e-5f);
	// The screen values are read again at each recomputation.
	screen.screenAspect = 1.0f;
	camera.UpdateFov();
	EXPECT_NEAR(camera.GetWideScreenFovScale(), 1.0f, 1e-5f);
}

TEST(CameraScript, ChangeCameraFovAndStructureParameters)
{
	const Gfx::SScreenAngles screen;
	Gfx::Camera camera(screen);
	Script::CStruct angle;
	angle.AddFloat(0, 1.0f);
	EXPECT_TRUE(camera.CallMemberFunction(Crc::NameChecksum("ChangeCameraFOV"), &angle, nullptr));
	EXPECT_FLOAT_EQ(camera.GetHorizontalAngle(), 57.295776f);
	// Without an angle the call is still handled and changes nothing.
	Script::CStruct empty;
	EXPECT_TRUE(camera.CallMemberFunction(Gfx::kChangeCameraFovChecksum, &empty, nullptr));
	EXPECT_FLOAT_EQ(camera.GetHorizontalAngle(), 57.295776f);
	// Every other function is the object framework's.
	EXPECT_FALSE(camera.CallMemberFunction(Crc::NameChecksum("Die"), &angle, nullptr));

	Script::CStruct clips;
	clips.AddFloat(Crc::NameChecksum("far_clip"), 1000.0f);
	camera.SetNearClip(5.0f);
	camera.InitFromStructure(&clips);
	EXPECT_FLOAT_EQ(camera.GetNearClip(), 0.1f);
	EXPECT_FLOAT_EQ(camera.GetFarClip(), 1000.0f);
}

TEST(CameraCopy, KeepsOwnOrientationAndDepthScale)
{
	const Gfx::SScreenAngles screen;
	Gfx::Camera source(screen);
	source.SetPos(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f));
	Mth::Matrix turned;
	turned[Mth::RIGHT] = Mth::Vector(0.0f, 0.0f, -1.0f, 0.0f);
	turned[Mth::AT] = Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f);
	source.SetMatrix(turned);
	source.SetOrientation(Mth::Quat(0.0f, 1.0f, 0.0f, 0.0f));
	source.SetHorizontalAngle(80.0f);
	source.SetNearClip(2.0f);
	source.SetFarClip(50.0f);
	source.SetDepthScale(7.0f);
	source.SetAspect(2.0f);
	source.SetTiles(2, 3);
	source.SetProjectionKind(2);

	Gfx::Camera copy(screen);
	copy.SetOrientation(Mth::Quat(1.0f, 0.0f, 0.0f, 0.0f));
	copy.SetDepthScale(3.0f);
	copy.Copy(source);
	EXPECT_EQ(copy.GetPos(), source.GetPos());
	TestSupport::ExpectNear(copy.GetMatrix(), turned);
	EXPECT_FLOAT_EQ(copy.GetHorizontalAngle(), 80.0f);
	EXPECT_FLOAT_EQ(copy.GetVerticalFov(), source.GetVerticalFov());
	EXPECT_FLOAT_EQ(copy.GetWideScreenFovScale(), source.GetWideScreenFovScale());
	EXPECT_FLOAT_EQ(copy.GetNearClip(), 2.0f);
	EXPECT_FLOAT_EQ(copy.GetFarClip(), 50.0f);
	EXPECT_FLOAT_EQ(copy.GetAspect(), 2.0f);
	EXPECT_EQ(copy.GetTileCount(), 2);
	EXPECT_EQ(copy.GetTileIndex(), 3);
	EXPECT_EQ(copy.GetProjectionKind(), 2);
	EXPECT_EQ(copy.GetOrientation(), Mth::Quat(1.0f, 0.0f, 0.0f, 0.0f));
	EXPECT_FLOAT_EQ(copy.GetDepthScale(), 3.0f);

	copy.Copy(copy);
	EXPECT_FLOAT_EQ(copy.GetHorizontalAngle(), 80.0f);
}

TEST(CameraMatrices, ViewAndProjectionOfATurnedCamera)
{
	const Gfx::SScreenAngles screen;
	Gfx::Camera camera(screen);
	// Right -z, up y, at x, standing at (1, 2, 3); the transform's own
	// position row is not where the camera stands.
	const Mth::Matrix turned(Mth::Vector(0.0f, 0.0f, -1.0f, 0.0f), Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f),
	                         Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(9.0f, 9.0f, 9.0f, 1.0f));
	camera.SetMatrix(turned);
	camera.SetPos(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f));
	camera.SetHorizontalAngle(90.0f);
	camera.SetNearClip(1.0f);
	camera.SetFarClip(3.0f);

	Mth::Matrix view;
	Mth::Matrix projection;
	Vyn::ComputeCameraMatrices(view, projection, camera.GetView(), 1.0f);
	// The orientation transposed; translation -(p.right, p.up, p.at) =
	// -(-3, 2, 1).
	const Mth::Matrix expectedView(Mth::Vector(0.0f, 0.0f, 1.0f, 0.0f), Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f),
	                               Mth::Vector(-1.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(3.0f, -2.0f, -1.0f, 1.0f));
	TestSupport::ExpectNear(view, expectedView);
	// 90 degrees, aspect 1, near 1, far 3: a window from -1 to 1 at the near
	// plane; depth f / (n - f) = -1.5 and n f / (n - f) = -1.5.
	const Mth::Matrix expectedProjection(Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f),
	                                     Mth::Vector(0.0f, 0.0f, -1.5f, -1.0f), Mth::Vector(0.0f, 0.0f, -1.5f, 0.0f));
	TestSupport::ExpectNear(projection, expectedProjection);

	// A 16:9 camera on a 16:9 viewport: the horizontal angle given (90) is the picture's across, and the vertical
	// angle it makes spans the height: tan 45 across and 9/16 of it up.
	camera.SetAspect(16.0f / 9.0f);
	Vyn::ComputeCameraMatrices(view, projection, camera.GetView(), 16.0f / 9.0f);
	EXPECT_NEAR(projection[0][0], 1.0f, 1e-4f);
	EXPECT_NEAR(projection[1][1], 16.0f / 9.0f, 1e-4f);
}

// The field of view a script gives a camera is the picture's horizontal angle on every viewport shape: the camera
// narrows it to its vertical angle by the viewport's aspect, and the projection spans the height with that and the
// width with the height times the aspect. (A projection that spanned the width with the vertical angle narrowed the
// picture twice: the game's 72 degrees showed as 44.)
TEST(CameraMatrices, TheScriptsFieldOfViewIsThePicturesHorizontalAngle)
{
	const struct
	{
		float horizontal;
		float aspect;
	} cases[] = {{72.0f, 16.0f / 9.0f}, {72.0f, 4.0f / 3.0f}, {56.0f, 16.0f / 10.0f}, {90.0f, 1.0f}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.horizontal << " degrees at aspect " << c.aspect);
		const Gfx::SScreenAngles screen{c.aspect, 60.0f, 1.0f};
		Gfx::Camera camera(screen);
		camera.SetAspect(c.aspect);
		camera.SetHorizontalAngle(c.horizontal);
		Mth::Matrix view;
		Mth::Matrix projection;
		Vyn::ComputeCameraMatrices(view, projection, camera.GetView(), c.aspect);
		// x' = x / tan(horizontal / 2) at depth 1: the picture's edge is at the horizontal half angle.
		const float across = 2.0f * std::atan(1.0f / projection[0][0]) * 57.29578f;
		const float up = 2.0f * std::atan(1.0f / projection[1][1]) * 57.29578f;
		EXPECT_NEAR(across, c.horizontal, 1e-3f);
		EXPECT_NEAR(up, camera.GetVerticalFov(), 1e-3f);
	}
}

} // namespace CameraTests
