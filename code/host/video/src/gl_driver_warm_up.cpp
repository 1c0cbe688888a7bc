// The OpenGL driver's one-time start on a thread with a context of its own.
#include "host/gl_driver_warm_up.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "gl_graphics_device.h"
#include "gl_shader_sources.h"
#include "host/video_sdl.h"

namespace Host
{

namespace
{

// The device's present program, drawn as its gamma pass draws it: the compile
// starts the compiler's built-in functions and leaves the program in the
// driver's shader cache, so that the device's own compile of it, the first
// on the presenting thread, finds it there; the draw starts the code
// generator with a texture sampled.
constexpr GLsizei kTargetSize = 4;

// Compiles, links and draws the program into a small framebuffer in the
// current context, then frees what it made; true when all of it worked.
bool DrawOnce()
{
	const GLuint program = LinkOwnProgram(GlShaders::kShaderPresentVert, GlShaders::kShaderPresentFrag);
	if (program == 0)
		return false;
	GLuint textures[2] = {};
	glGenTextures(2, textures);
	const unsigned char texel[4] = {0x40, 0x80, 0xC0, 0xFF};
	glBindTexture(GL_TEXTURE_2D, textures[0]);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
	glBindTexture(GL_TEXTURE_2D, textures[1]);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTargetSize, kTargetSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	GLuint framebuffer = 0;
	glGenFramebuffers(1, &framebuffer);
	glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
	glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
	const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
	GLuint vertexArray = 0;
	glGenVertexArrays(1, &vertexArray);
	if (complete)
	{
		glViewport(0, 0, kTargetSize, kTargetSize);
		glUseProgram(program);
		glUniform1i(glGetUniformLocation(program, "zub_source"), 0);
		glUniform3f(glGetUniformLocation(program, "zub_inverseGamma"), 1.0f, 1.0f, 1.0f);
		glActiveTexture(GL_TEXTURE0);
		glBindTexture(GL_TEXTURE_2D, textures[0]);
		glBindVertexArray(vertexArray);
		glDrawArrays(GL_TRIANGLES, 0, 3);
		// The rasteriser generates its programs when the draw runs.
		glFinish();
	}
	const bool drawn = complete && glGetError() == GL_NO_ERROR;
	glBindVertexArray(0);
	glUseProgram(0);
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
	glDeleteVertexArrays(1, &vertexArray);
	glDeleteFramebuffers(1, &framebuffer);
	glDeleteTextures(2, textures);
	glDeleteProgram(program);
	return drawn;
}

// Makes an OpenGL 3.3 core context on a display of Mesa's surfaceless
// platform (no window system), current without a surface, and draws once.
bool WarmGlDriver()
{
	if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
	    !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
		return false;
	EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
	if (display == EGL_NO_DISPLAY)
		return false;
	// A display someone else started (SDL's, were it ever this one) is theirs to end: its contexts would go with it.
	const bool ours = eglQueryString(display, EGL_VERSION) == nullptr;
	if (ours && eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
		return false;
	bool warmed = false;
	EGLConfig config = nullptr;
	EGLint configs = 0;
	const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
	                                   EGL_NONE};
	if (epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") && eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
	    eglChooseConfig(display, configAttributes, &config, 1, &configs) == EGL_TRUE && configs == 1)
	{
		const EGLint contextAttributes[] = {
		    EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
		    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
		EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
		if (context != EGL_NO_CONTEXT)
		{
			if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE)
			{
				warmed = DrawOnce();
				eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
			}
			eglDestroyContext(display, context);
		}
	}
	if (ours)
		eglTerminate(display);
	eglReleaseThread();
	return warmed;
}

// How many warm-up threads are still in the driver, for FinishDriverWarmUps.
// Never destroyed: a thread may still count itself out while exit() runs the
// static destructors.
struct RunningWarmUps
{
	std::mutex lock;
	std::condition_variable finished;
	int count = 0;
};

RunningWarmUps& Running()
{
	static RunningWarmUps& running = *new RunningWarmUps;
	return running;
}

// Counts a thread as running, or as finished.
void CountRunning(int change)
{
	RunningWarmUps& running = Running();
	{
		const std::lock_guard<std::mutex> hold(running.lock);
		running.count += change;
	}
	running.finished.notify_all();
}

} // namespace

CGlDriverWarmUp::~CGlDriverWarmUp() { static_cast<void>(Join()); }

void CGlDriverWarmUp::Start()
{
	if (m_started)
		return;
	m_started = true;
	CountRunning(1);
	try
	{
		m_thread = std::thread(
		    [this]
		    {
			    m_warmed = WarmGlDriver();
			    m_finished.store(true, std::memory_order_release);
			    CountRunning(-1);
		    });
	}
	catch (const std::system_error&)
	{
		m_finished.store(true, std::memory_order_release);
		CountRunning(-1);
	}
}

bool CGlDriverWarmUp::IsRunning() const { return m_started && !m_finished.load(std::memory_order_acquire); }

void FinishDriverWarmUps()
{
	RunningWarmUps& running = Running();
	std::unique_lock<std::mutex> hold(running.lock);
	running.finished.wait(hold, [&running] { return running.count == 0; });
}

bool CGlDriverWarmUp::Join()
{
	if (m_thread.joinable())
		m_thread.join();
	return m_warmed;
}

} // namespace Host
