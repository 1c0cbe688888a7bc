// The video system on SDL2 with an OpenGL 3.3 core context.
#include "sdl_video.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include <epoxy/gl.h>

#include "gl_swap_chain.h"
#include "host/gl_device.h"
#include "host/video_sdl.h"
#include "sdl_keys.h"

namespace Host
{

bool StartSdlVideo(std::string& error)
{
	static bool started = false;
	if (started)
		return true;
	// The window's close button is a request the game answers (it may still
	// save); SDL must not turn it into a quit of its own.
	SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
	if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
	{
		error = std::string("SDL video cannot start: ") + SDL_GetError();
		return false;
	}
	if (SDL_GL_LoadLibrary(nullptr) != 0)
	{
		error = std::string("the OpenGL library cannot be loaded: ") + SDL_GetError();
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		return false;
	}
	started = true;
	return true;
}

namespace
{

// The attributes' sample count of SetGlAttributes' last call and the context
// KeepSpareGlContext holds: SDL's video, like these, lives for the process.
struct SGlContextStore
{
	int samples = 0;
	SDL_GLContext spare = nullptr;
};

SGlContextStore& ContextStore()
{
	static SGlContextStore store;
	return store;
}

} // namespace

void SetGlAttributes(int samples)
{
	ContextStore().samples = samples >= 2 ? samples : 0;
	SDL_GL_ResetAttributes();
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
	SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
	SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples >= 2 ? 1 : 0);
	SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples >= 2 ? samples : 0);
}

void GetDrawableSize(SDL_Window* window, uint32_t& width, uint32_t& height)
{
	int w = 0;
	int h = 0;
	SDL_GL_GetDrawableSize(window, &w, &h);
	width = static_cast<uint32_t>(w > 0 ? w : 0);
	height = static_cast<uint32_t>(h > 0 ? h : 0);
}

void KeepSpareGlContext(SDL_GLContext context)
{
	SGlContextStore& store = ContextStore();
	if (store.spare != nullptr && store.spare != context)
		SDL_GL_DeleteContext(store.spare);
	store.spare = context;
}

SDL_GLContext AdoptSpareGlContext(SDL_Window* window)
{
	SGlContextStore& store = ContextStore();
	SDL_GLContext context = std::exchange(store.spare, nullptr);
	if (context == nullptr)
		return nullptr;
	// A window with multisampling has a pixel format the kept context was not
	// made for.
	if (store.samples != 0 || SDL_GL_MakeCurrent(window, context) != 0)
	{
		SDL_GL_DeleteContext(context);
		return nullptr;
	}
	// A context's viewport and scissor box take the size of the first window
	// it is made current on (the reader's small one): a context new to this
	// window would have this window's size.
	uint32_t width = 0;
	uint32_t height = 0;
	GetDrawableSize(window, width, height);
	glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
	glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
	return context;
}

void UseOffscreenVideoDriver()
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

// SDL reads the class from the environment when its video starts.
void SetWindowClass(const char* name)
{
	setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
	setenv("SDL_VIDEO_WAYLAND_WMCLASS", name, 1);
}

namespace
{

// A multisample type names its sample count; 1 (non-maskable) and values
// beyond 16 ask for none.
int WindowSamplesOf(uint32_t multiSampleType)
{
	return multiSampleType >= 2 && multiSampleType <= 16 ? static_cast<int>(multiSampleType) : 0;
}

bool IsOffscreenDriver()
{
	const char* driver = SDL_GetCurrentVideoDriver();
	return driver != nullptr && std::strcmp(driver, "offscreen") == 0;
}

class SdlWindow final : public IVideoWindow
{
public:
	explicit SdlWindow(SDL_Window* window) : m_window(window) {}
	~SdlWindow() override { SDL_DestroyWindow(m_window); }
	SdlWindow(const SdlWindow&) = delete;
	SdlWindow& operator=(const SdlWindow&) = delete;

	bool PollEvent(WindowEvent& event) override
	{
		SDL_Event raw;
		while (SDL_PollEvent(&raw) != 0)
		{
			if (m_rawSink != nullptr)
				m_rawSink->OnRawEvent(raw);
			if (Translate(raw, event))
				return true;
		}
		if (m_posted.empty())
			return false;
		event = m_posted.front();
		m_posted.pop_front();
		return true;
	}

	void PostEvent(const WindowEvent& event) override { m_posted.push_back(event); }

	void SetRawEventSink(IRawEventSink* sink) override { m_rawSink = sink; }

	void Show() override { SDL_ShowWindow(m_window); }

	void Focus() override
	{
		SDL_RaiseWindow(m_window);
		// Without a window system nothing hands the focus over: the only
		// window has it once it asks.
		if (IsOffscreenDriver())
		{
			WindowEvent gained;
			gained.type = WindowEventType::FocusGained;
			PostEvent(gained);
		}
	}

	void GetClientSize(uint32_t& width, uint32_t& height) const override { GetDrawableSize(m_window, width, height); }

	SDL_Window* Get() const { return m_window; }

private:
	bool Translate(const SDL_Event& raw, WindowEvent& event)
	{
		event = WindowEvent{};
		switch (raw.type)
		{
		case SDL_QUIT:
			event.type = WindowEventType::Quit;
			return true;
		case SDL_APP_TERMINATING:
			event.type = WindowEventType::SessionEnd;
			return true;
		case SDL_WINDOWEVENT:
			if (raw.window.windowID != SDL_GetWindowID(m_window))
				return false;
			if (raw.window.event == SDL_WINDOWEVENT_CLOSE)
				event.type = WindowEventType::CloseRequest;
			else if (raw.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
				event.type = WindowEventType::FocusGained;
			else if (raw.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
				event.type = WindowEventType::FocusLost;
			else
				return false;
			return true;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		{
			event.type = raw.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
			const KeyCodes codes = TranslateKey(raw.key.keysym);
			event.virtualKey = codes.virtualKey;
			event.scanCode = codes.scanCode;
			event.modifiers = TranslateModifiers(raw.key.keysym.mod);
			event.repeat = raw.key.repeat != 0;
			return true;
		}
		case SDL_TEXTINPUT:
			event.type = WindowEventType::Text;
			{
				// SDL's text holds at most as many bytes as the event's.
				const size_t length = strnlen(raw.text.text, sizeof event.text - 1);
				std::memcpy(event.text, raw.text.text, length);
				event.text[length] = '\0';
				event.modifiers = TranslateModifiers(static_cast<uint16_t>(SDL_GetModState()));
				return true;
			}
		default:
			return false;
		}
	}

	SDL_Window* m_window;
	std::deque<WindowEvent> m_posted;
	IRawEventSink* m_rawSink = nullptr;
};

class SdlVideoSystem final : public IVideoSystem
{
public:
	explicit SdlVideoSystem(const SdlVideoOptions& options) : m_options(options) {}

	std::vector<DisplayMode> GetAdapterModes(uint32_t format) override
	{
		std::vector<DisplayMode> modes;
		if (format != kFormatX8R8G8B8)
			return modes;
		const int count = SDL_GetNumDisplayModes(0);
		for (int i = 0; i < count; ++i)
		{
			SDL_DisplayMode mode{};
			if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
				continue;
			// 8 bits per colour in a 32-bit pixel; a driver that does not
			// say counts as one.
			const bool xrgb = mode.format == SDL_PIXELFORMAT_UNKNOWN ||
			                  (SDL_BITSPERPIXEL(mode.format) == 24 && SDL_BYTESPERPIXEL(mode.format) == 4);
			if (xrgb)
				modes.push_back({static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
				                 static_cast<uint32_t>(mode.refresh_rate > 0 ? mode.refresh_rate : 0), format});
		}
		return modes;
	}

	bool GetDesktopMode(DisplayMode& mode) override
	{
		SDL_DisplayMode desktop{};
		if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0)
			return false;
		mode = {static_cast<uint32_t>(desktop.w), static_cast<uint32_t>(desktop.h),
		        static_cast<uint32_t>(desktop.refresh_rate > 0 ? desktop.refresh_rate : 0), kFormatX8R8G8B8};
		return true;
	}

	// Every OpenGL 3.3 context runs what shader model 3.0 asks of a card.
	uint32_t GetPixelShaderVersion() override
	{
		return m_options.forceShaderModel2 ? PixelShaderVersion(2, 0) : PixelShaderVersion(3, 0);
	}

	// OpenGL 3.3 requires 24- and 16-bit depth textures and a depth-stencil
	// format.
	bool CheckDepthFormat(uint32_t format) override
	{
		return format == kFormatDF24 || format == kFormatDF16 || format == kFormatD24S8;
	}

	std::unique_ptr<IVideoWindow> OpenWindow(const WindowDesc& desc) override
	{
		m_error.clear();
		Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
		if (desc.fullScreen)
			flags |= SDL_WINDOW_FULLSCREEN;
		const int x = desc.fullScreen ? 0 : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
		const int y = 0;
		const int width = static_cast<int>(desc.width);
		const int height = static_cast<int>(desc.height);
		const int samples = WindowSamplesOf(desc.multiSampleType);
		SetGlAttributes(samples);
		SDL_Window* window = SDL_CreateWindow(desc.title != nullptr ? desc.title : "", x, y, width, height, flags);
		if (window == nullptr && samples != 0)
		{
			// No pixel format with that many samples: the window goes
			// without multisampling.
			SetGlAttributes(0);
			window = SDL_CreateWindow(desc.title != nullptr ? desc.title : "", x, y, width, height, flags);
		}
		if (window == nullptr)
		{
			m_error = std::string("no window can be opened: ") + SDL_GetError();
			return nullptr;
		}
		if (desc.fullScreen)
		{
			SDL_DisplayMode mode{};
			mode.w = width;
			mode.h = height;
			mode.refresh_rate = static_cast<int>(desc.fullScreenRefreshRate);
			SDL_SetWindowDisplayMode(window, &mode);
		}
		SDL_ShowCursor(SDL_DISABLE);
		return std::make_unique<SdlWindow>(window);
	}

	std::unique_ptr<IGraphicsDevice> CreateDevice(const PresentParameters& parameters,
	                                              IDeviceMessages& messages) override
	{
		m_error.clear();
		auto* window = dynamic_cast<SdlWindow*>(parameters.window);
		if (window == nullptr)
		{
			m_error = "the device needs a window of this video system";
			return nullptr;
		}
		// The device owns the context it makes on the window; the window
		// stays the caller's.
		std::unique_ptr<IGlSwapChain> swapChain = MakeSdlGlSwapChain(window->Get(), false, m_error);
		if (swapChain == nullptr)
			return nullptr;
		// The game's device: the driver's one-time starts go to a thread of their own after its first present.
		GlDeviceOptions options;
		options.warmDriverAhead = true;
		return CreateGlDevice(std::move(swapChain), parameters, messages, m_error, options);
	}

	const char* GetLastError() const override { return m_error.c_str(); }

private:
	SdlVideoOptions m_options;
	std::string m_error;
};

} // namespace

bool StartDisplayVideo(std::string& error)
{
	if (!StartSdlVideo(error))
		return false;
	const char* driver = SDL_GetCurrentVideoDriver();
	if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
	{
		error = std::string("SDL's video driver \"") + (driver != nullptr ? driver : "") + "\" has no display";
		return false;
	}
	return true;
}

std::unique_ptr<IVideoSystem> CreateSdlVideoSystem(const SdlVideoOptions& options, std::string& error)
{
	if (!StartSdlVideo(error))
		return nullptr;
	return std::make_unique<SdlVideoSystem>(options);
}

} // namespace Host
