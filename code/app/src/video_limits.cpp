/*
 * Reads the OpenGL limits through the host and hands them on as the platform layer's own record,
 * leaving the caller's record untouched when the read fails.
 */
#include "app/video_limits.h"

namespace App
{

// The two records carry the same fields; one that gains a field the other lacks fails here.
static_assert(sizeof(Host::GlLimits) == sizeof(Talvo::Win::VideoLimits));

Talvo::Win::VideoLimits ToPlatformVideoLimits(const Host::GlLimits& limits)
{
	// Fields are copied by name, so the order of the two records does not matter. A field added to
	// both keeps their sizes equal and passes the check above, so it needs its own line here.
	Talvo::Win::VideoLimits platform;
	platform.glMajor = limits.glMajor;
	platform.glMinor = limits.glMinor;
	platform.hardwareAccelerated = limits.hardwareAccelerated;
	platform.maxTextureSize = limits.maxTextureSize;
	platform.max3DTextureSize = limits.max3DTextureSize;
	platform.maxAnisotropy = limits.maxAnisotropy;
	platform.mirrorClampToEdge = limits.mirrorClampToEdge;
	platform.maxTextureImageUnits = limits.maxTextureImageUnits;
	platform.maxVertexTextureImageUnits = limits.maxVertexTextureImageUnits;
	platform.maxVertexAttribs = limits.maxVertexAttribs;
	platform.maxVertexUniformComponents = limits.maxVertexUniformComponents;
	platform.maxDrawBuffers = limits.maxDrawBuffers;
	platform.maxClipDistances = limits.maxClipDistances;
	platform.maxPointSize = limits.maxPointSize;
	return platform;
}

bool ReadPlatformVideoLimits(Talvo::Win::VideoLimits& limits)
{
	Host::GlLimits read;
	if (!Host::ReadGlVideoLimits(read))
		return false;
	limits = ToPlatformVideoLimits(read);
	return true;
}

} // namespace App
