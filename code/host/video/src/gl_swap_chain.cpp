// The OpenGL device's swap chain over an SDL window.
#include "gl_swap_chain.h"

#include <cstring>

#include <epoxy/gl.h>

#include "sdl_video.h"

namespace Host
{

namespace
{

// Presents OpenGL frames in an SDL window and applies window size, fullscreen mode and vertical
// sync. CreateHiddenGlSwapChain starts SDL video, opens a hidden window and passes it to
// MakeSdlGlSwapChain, which finds or creates a context, checks its version and builds this object.
// The object deletes its context when destroyed, but the window only if it owns it.
class CSdlGlSwapChain final : public IGlSwapChain
{
public:
	CSdlGlSwapChain(SDL_Window* window, SDL_GLContext context, bool ownsWindow)
	    : m_window(window), m_context(context), m_ownsWindow(ownsWindow)
	{
	}
	~CSdlGlSwapChain() override
	{
		SDL_GL_DeleteContext(m_context);
		if (m_ownsWindow)
			SDL_DestroyWindow(m_window);
	}
	CSdlGlSwapChain(const CSdlGlSwapChain&) = delete;
	CSdlGlSwapChain& operator=(const CSdlGlSwapChain&) = delete;

	// Skips the switch when the context is already current; SDL returns 0 on success.
	bool MakeCurrent() override
	{
		return SDL_GL_GetCurrentContext() == m_context || SDL_GL_MakeCurrent(m_window, m_context) == 0;
	}

	void SwapBuffers() override { SDL_GL_SwapWindow(m_window); }

	bool IsShown() const override
	{
		// The driver name is null while SDL video is not running; the "offscreen" and "dummy"
		// drivers put nothing on a display.
		const char* driver = SDL_GetCurrentVideoDriver();
		const bool display =
		    driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
		return display && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_HIDDEN) == 0;
	}

	void GetDrawableSize(uint32_t& width, uint32_t& height) const override
	{
		// The qualifier is needed because this method hides the free function of the same name.
		Host::GetDrawableSize(m_window, width, height);
	}

	bool Apply(const PresentParameters& parameters) override
	{
		// The swap interval set at the end applies to the current context, so this one comes
		// first.
		MakeCurrent();
		if (parameters.windowed)
		{
			// Fullscreen is left before resizing, as a fullscreen window takes its size from the
			// display mode.
			if ((SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0 &&
			    SDL_SetWindowFullscreen(m_window, 0) != 0)
				return false;
			SDL_SetWindowSize(m_window, static_cast<int>(parameters.backBufferWidth),
			                  static_cast<int>(parameters.backBufferHeight));
		}
		else
		{
			SDL_DisplayMode mode{};
			mode.w = static_cast<int>(parameters.backBufferWidth);
			mode.h = static_cast<int>(parameters.backBufferHeight);
			mode.refresh_rate = static_cast<int>(parameters.fullScreenRefreshRate);
			// The mode is set first so that the switch to fullscreen uses it.
			if (SDL_SetWindowDisplayMode(m_window, &mode) != 0 ||
			    SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN) != 0)
				return false;
		}
		// Vertical sync is the game's only frame pacing; a driver that
		// cannot wait for it presents at once.
		SDL_GL_SetSwapInterval(parameters.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
		return true;
	}

private:
	SDL_Window* m_window;
	SDL_GLContext m_context;
	bool m_ownsWindow;
};

} // namespace

// With ownsWindow the window is destroyed on failure too, so the caller must not use it after a
// null result.
std::unique_ptr<IGlSwapChain> MakeSdlGlSwapChain(SDL_Window* window, bool ownsWindow, std::string& error)
{
	SDL_GLContext context = AdoptSpareGlContext(window);
	if (context == nullptr)
		context = SDL_GL_CreateContext(window);
	if (context == nullptr)
	{
		// The message is built before the window is destroyed, while SDL_GetError still describes
		// this failure.
		error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
		if (ownsWindow)
			SDL_DestroyWindow(window);
		return nullptr;
	}
	// Epoxy reports major times ten plus minor, so 3.3 is 33 and a 3.1 context (31) is refused.
	if (epoxy_gl_version() < 33)
	{
		SDL_GL_DeleteContext(context);
		if (ownsWindow)
			SDL_DestroyWindow(window);
		error = "the OpenGL context is older than 3.3";
		return nullptr;
	}
	return std::make_unique<CSdlGlSwapChain>(window, context, ownsWindow);
}

std::unique_ptr<IGlSwapChain> CreateHiddenGlSwapChain(uint32_t width, uint32_t height, std::string& error)
{
	if (!StartSdlVideo(error))
		return nullptr;
	// SDL reads the GL attributes when the window is created, so they come first.
	SetGlAttributes(0);
	SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(width),
	                                      static_cast<int>(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
	if (window == nullptr)
	{
		error = std::string("no window can be opened: ") + SDL_GetError();
		return nullptr;
	}
	return MakeSdlGlSwapChain(window, true, error);
}

} // namespace Host
