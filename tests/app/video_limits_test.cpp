// The host layer's OpenGL limits handed to the platform library: every field
// arrives in its own place.
#include <gtest/gtest.h>

#include "app/video_limits.h"

namespace VideoLimitsTests
{

TEST(VideoLimits, EveryFieldReachesThePlatformRecord)
{
	// Distinct values, so a field copied into its neighbour shows.
	Host::GlLimits gl;
	gl.glMajor = 4;
	gl.glMinor = 6;
	gl.hardwareAccelerated = true;
	gl.maxTextureSize = 16384;
	gl.max3DTextureSize = 2048;
	gl.maxAnisotropy = 16.0f;
	gl.mirrorClampToEdge = true;
	gl.maxTextureImageUnits = 32;
	gl.maxVertexTextureImageUnits = 31;
	gl.maxVertexAttribs = 29;
	gl.maxVertexUniformComponents = 4096;
	gl.maxDrawBuffers = 8;
	gl.maxClipDistances = 7;
	gl.maxPointSize = 255.0f;

	const Talvo::Win::VideoLimits platform = App::ToPlatformVideoLimits(gl);
	EXPECT_EQ(platform.glMajor, 4);
	EXPECT_EQ(platform.glMinor, 6);
	EXPECT_TRUE(platform.hardwareAccelerated);
	EXPECT_EQ(platform.maxTextureSize, 16384u);
	EXPECT_EQ(platform.max3DTextureSize, 2048u);
	EXPECT_EQ(platform.maxAnisotropy, 16.0f);
	EXPECT_TRUE(platform.mirrorClampToEdge);
	EXPECT_EQ(platform.maxTextureImageUnits, 32u);
	EXPECT_EQ(platform.maxVertexTextureImageUnits, 31u);
	EXPECT_EQ(platform.maxVertexAttribs, 29u);
	EXPECT_EQ(platform.maxVertexUniformComponents, 4096u);
	EXPECT_EQ(platform.maxDrawBuffers, 8u);
	EXPECT_EQ(platform.maxClipDistances, 7u);
	EXPECT_EQ(platform.maxPointSize, 255.0f);
}

} // namespace VideoLimitsTests
