// The limits of an OpenGL context, for the platform library's video check.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/video_sdl.h"
#include "sdl_video.h"

namespace Host
{

namespace
{

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

// Contexts before 3.0 list their extensions in one string.
bool HasExtension(int version, const char* name)
{
	if (version < 30)
	{
		const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
		const size_t length = std::strlen(name);
		for (const char* at = all != nullptr ? std::strstr(all, name) : nullptr; at != nullptr;
		     at = std::strstr(at + length, name))
		{
			if ((at == all || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
				return true;
		}
		return false;
	}
	GLint count = 0;
	glGetIntegerv(GL_NUM_EXTENSIONS, &count);
	for (GLint i = 0; i < count; ++i)
	{
		const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
		if (extension != nullptr && std::strcmp(extension, name) == 0)
			return true;
	}
	return false;
}

unsigned ReadUnsigned(GLenum name)
{
	GLint value = 0;
	glGetIntegerv(name, &value);
	return value > 0 ? static_cast<unsigned>(value) : 0u;
}

// Mesa's software rasterizers name themselves in the renderer string.
bool IsSoftwareRenderer(const char* renderer)
{
	if (renderer == nullptr)
		return true;
	for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
	{
		if (std::strstr(renderer, software) != nullptr)
			return true;
	}
	return false;
}

void Fill(GlLimits& limits)
{
	// "major.minor" leads the version text of every context, old ones too.
	int major = 0;
	int minor = 0;
	const auto* versionText = reinterpret_cast<const char*>(glGetString(GL_VERSION));
	if (versionText == nullptr || std::sscanf(versionText, "%d.%d", &major, &minor) != 2)
		major = minor = 0;
	limits.glMajor = major;
	limits.glMinor = minor;
	const int version = major * 10 + minor;
	limits.hardwareAccelerated = !IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
	limits.maxTextureSize = ReadUnsigned(GL_MAX_TEXTURE_SIZE);
	limits.max3DTextureSize = ReadUnsigned(GL_MAX_3D_TEXTURE_SIZE);
	limits.maxAnisotropy = 1.0f;
	if (version >= 46 || HasExtension(version, "GL_EXT_texture_filter_anisotropic") ||
	    HasExtension(version, "GL_ARB_texture_filter_anisotropic"))
	{
		GLfloat anisotropy = 1.0f;
		glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
		limits.maxAnisotropy = anisotropy >= 1.0f ? anisotropy : 1.0f;
	}
	limits.mirrorClampToEdge = version >= 44 || HasExtension(version, "GL_ARB_texture_mirror_clamp_to_edge") ||
	                           HasExtension(version, "GL_EXT_texture_mirror_clamp");
	limits.maxTextureImageUnits = ReadUnsigned(GL_MAX_TEXTURE_IMAGE_UNITS);
	limits.maxVertexTextureImageUnits = ReadUnsigned(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
	limits.maxVertexAttribs = ReadUnsigned(GL_MAX_VERTEX_ATTRIBS);
	limits.maxVertexUniformComponents = ReadUnsigned(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
	limits.maxDrawBuffers = ReadUnsigned(GL_MAX_DRAW_BUFFERS);
	limits.maxClipDistances = ReadUnsigned(GL_MAX_CLIP_DISTANCES);
	GLfloat pointSizes[2] = {0.0f, 0.0f};
	glGetFloatv(GL_POINT_SIZE_RANGE, pointSizes);
	limits.maxPointSize = pointSizes[1];
	while (glGetError() != GL_NO_ERROR)
	{
	}
}

// A hidden 64x64 window and the OpenGL context made on it, both freed when
// the probe goes unless the context is kept (Keep).
class CGlLimitsProbe
{
public:
	CGlLimitsProbe()
	{
		m_window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
		                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
		if (m_window != nullptr)
			m_context = SDL_GL_CreateContext(m_window);
	}
	~CGlLimitsProbe()
	{
		if (m_context != nullptr)
			SDL_GL_DeleteContext(m_context);
		if (m_window != nullptr)
			SDL_DestroyWindow(m_window);
	}
	CGlLimitsProbe(const CGlLimitsProbe&) = delete;
	CGlLimitsProbe& operator=(const CGlLimitsProbe&) = delete;

	// Whether the context was made (and is current).
	bool Made() const { return m_context != nullptr; }

	// Leaves the context, current on no window, to the first swap chain
	// (KeepSpareGlContext); the window still goes with the probe.
	void Keep()
	{
		SDL_GL_MakeCurrent(m_window, nullptr);
		KeepSpareGlContext(std::exchange(m_context, nullptr));
	}

private:
	SDL_Window* m_window = nullptr;
	SDL_GLContext m_context = nullptr;
};

} // namespace

bool ReadGlVideoLimits(GlLimits& limits)
{
	std::string error;
	if (!StartSdlVideo(error))
		return false;
	// Made as the device makes its own; else the best the driver offers
	// without a version request.
	SetGlAttributes(0);
	if (CGlLimitsProbe probe; probe.Made())
	{
		Fill(limits);
		probe.Keep();
		return true;
	}
	SDL_GL_ResetAttributes();
	const CGlLimitsProbe probe;
	if (!probe.Made())
		return false;
	Fill(limits);
	return true;
}

} // namespace Host
