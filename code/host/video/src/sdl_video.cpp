// The video system on SDL2 with an OpenGL 3.3 core context.
#define GL_GLEXT_PROTOTYPES 1
#include "sdl_video.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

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

void SetGlAttributes(int samples)
{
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
int SamplesOf(uint32_t multiSampleType)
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

	void GetClientSize(uint32_t& width, uint32_t& height) const override
	{
		int w = 0;
		int h = 0;
		SDL_GL_GetDrawableSize(m_window, &w, &h);
		width = static_cast<uint32_t>(w > 0 ? w : 0);
		height = static_cast<uint32_t>(h > 0 ? h : 0);
	}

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

// The device of the first OpenGL window: it clears, presents, reads pixels
// back, keeps back-buffer references, the vertex constants and the gamma, and
// refuses the rest of the interface through the message sink.
class GlDevice final : public IGraphicsDevice
{
public:
	GlDevice(SdlWindow& window, SDL_GLContext context, const PresentParameters& parameters, IDeviceMessages& messages)
	    : m_window(window), m_context(context), m_parameters(parameters), m_messages(messages)
	{
	}
	~GlDevice() override { SDL_GL_DeleteContext(m_context); }
	GlDevice(const GlDevice&) = delete;
	GlDevice& operator=(const GlDevice&) = delete;

	// An OpenGL context keeps its contents across mode changes; nothing
	// loses it.
	DeviceResult TestCooperativeLevel() override { return DeviceResult::Ok; }

	DeviceResult Reset(const PresentParameters& parameters) override
	{
		if (m_backBufferReferences != 0 || parameters.window != &m_window)
			return DeviceResult::Failed;
		if (!Apply(parameters))
			return DeviceResult::Failed;
		m_parameters = parameters;
		// The old back buffer's handles fail from now on.
		m_backBufferGeneration = m_backBufferGeneration + 1 < 4096 ? m_backBufferGeneration + 1 : 1;
		return DeviceResult::Ok;
	}

	const PresentParameters& GetPresentParameters() const override { return m_parameters; }

	// OpenGL has no scenes.
	void BeginScene() override {}
	void EndScene() override {}

	DeviceResult Present() override
	{
		SDL_GL_SwapWindow(m_window.Get());
		return DeviceResult::Ok;
	}

	void SetGamma(float red, float green, float blue) override
	{
		m_gamma[0] = red;
		m_gamma[1] = green;
		m_gamma[2] = blue;
		m_gamma[3] = 1.0f;
	}

	void GetGamma(float value[4]) const override { std::memcpy(value, m_gamma, sizeof m_gamma); }

	void SetRenderState(uint32_t, uint32_t) override { Refuse("SetRenderState"); }
	uint32_t GetRenderState(uint32_t) const override { return Refuse("GetRenderState"), 0; }
	void SetSamplerState(uint32_t, uint32_t, uint32_t) override { Refuse("SetSamplerState"); }
	uint32_t GetSamplerState(uint32_t, uint32_t) const override { return Refuse("GetSamplerState"), 0; }
	void SetTexture(uint32_t, TextureHandle) override { Refuse("SetTexture"); }
	TextureHandle GetTexture(uint32_t) const override { return {}; }
	void SetViewport(const Viewport&) override { Refuse("SetViewport"); }
	Viewport GetViewport() const override
	{
		uint32_t width = 0;
		uint32_t height = 0;
		m_window.GetClientSize(width, height);
		return Viewport{0, 0, width, height, 0.0f, 1.0f};
	}
	void SetScissorRect(const Rect&) override { Refuse("SetScissorRect"); }

	bool SetVertexShaderConstantF(uint32_t start, std::span<const float> values) override
	{
		if (values.size() % 4 != 0 || start > kVertexShaderConstantCount ||
		    values.size() / 4 > kVertexShaderConstantCount - start)
			return false;
		std::memcpy(m_constants[start], values.data(), values.size_bytes());
		return true;
	}

	bool GetVertexShaderConstantF(uint32_t start, std::span<float> values) const override
	{
		if (values.size() % 4 != 0 || start > kVertexShaderConstantCount ||
		    values.size() / 4 > kVertexShaderConstantCount - start)
			return false;
		std::memcpy(values.data(), m_constants[start], values.size_bytes());
		return true;
	}

	bool SetPixelShaderConstantF(uint32_t, std::span<const float>) override
	{
		return Refuse("SetPixelShaderConstantF"), false;
	}
	bool GetPixelShaderConstantF(uint32_t, std::span<float>) const override
	{
		return Refuse("GetPixelShaderConstantF"), false;
	}

	VertexShaderHandle CreateVertexShader(std::span<const uint8_t>) override
	{
		return Refuse("CreateVertexShader"), VertexShaderHandle{};
	}
	PixelShaderHandle CreatePixelShader(std::span<const uint8_t>) override
	{
		return Refuse("CreatePixelShader"), PixelShaderHandle{};
	}
	void SetVertexShader(VertexShaderHandle) override { Refuse("SetVertexShader"); }
	void SetPixelShader(PixelShaderHandle) override { Refuse("SetPixelShader"); }

	DeclarationHandle CreateVertexDeclaration(std::span<const VertexElement>) override
	{
		return Refuse("CreateVertexDeclaration"), DeclarationHandle{};
	}
	void SetVertexDeclaration(DeclarationHandle) override { Refuse("SetVertexDeclaration"); }
	VertexBufferHandle CreateVertexBuffer(uint32_t, uint32_t, Pool) override
	{
		return Refuse("CreateVertexBuffer"), VertexBufferHandle{};
	}
	IndexBufferHandle CreateIndexBuffer(uint32_t, uint32_t, Pool) override
	{
		return Refuse("CreateIndexBuffer"), IndexBufferHandle{};
	}
	uint8_t* Lock(VertexBufferHandle, uint32_t, uint32_t, uint32_t) override { return Refuse("Lock"), nullptr; }
	void Unlock(VertexBufferHandle) override { Refuse("Unlock"); }
	uint8_t* Lock(IndexBufferHandle, uint32_t, uint32_t, uint32_t) override { return Refuse("Lock"), nullptr; }
	void Unlock(IndexBufferHandle) override { Refuse("Unlock"); }
	void SetStreamSource(uint32_t, VertexBufferHandle, uint32_t, uint32_t) override { Refuse("SetStreamSource"); }
	void SetIndices(IndexBufferHandle) override { Refuse("SetIndices"); }
	void DrawPrimitive(PrimitiveType, uint32_t, uint32_t) override { Refuse("DrawPrimitive"); }
	void DrawIndexedPrimitive(PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override
	{
		Refuse("DrawIndexedPrimitive");
	}
	void DrawPrimitiveUP(PrimitiveType, uint32_t, const void*, uint32_t) override { Refuse("DrawPrimitiveUP"); }
	void DrawIndexedPrimitiveUP(PrimitiveType, uint32_t, uint32_t, uint32_t, const uint16_t*, const void*,
	                            uint32_t) override
	{
		Refuse("DrawIndexedPrimitiveUP");
	}

	TextureHandle CreateTexture(const TextureDesc&) override { return Refuse("CreateTexture"), TextureHandle{}; }
	TextureDesc GetTextureDesc(TextureHandle) const override { return Refuse("GetTextureDesc"), TextureDesc{}; }
	SurfaceHandle GetSurfaceLevel(TextureHandle, uint32_t, CubeFace) override
	{
		return Refuse("GetSurfaceLevel"), SurfaceHandle{};
	}
	LockedRect LockRect(TextureHandle, uint32_t, CubeFace, const Rect*, uint32_t) override
	{
		return Refuse("LockRect"), LockedRect{};
	}
	void UnlockRect(TextureHandle, uint32_t, CubeFace) override { Refuse("UnlockRect"); }
	SurfaceHandle CreateRenderTarget(const SurfaceDesc&) override
	{
		return Refuse("CreateRenderTarget"), SurfaceHandle{};
	}
	SurfaceHandle CreateDepthStencilSurface(const SurfaceDesc&, bool) override
	{
		return Refuse("CreateDepthStencilSurface"), SurfaceHandle{};
	}

	SurfaceDesc GetSurfaceDesc(SurfaceHandle surface) const override
	{
		if (surface != BackBufferHandle())
			return Refuse("GetSurfaceDesc"), SurfaceDesc{};
		uint32_t width = 0;
		uint32_t height = 0;
		m_window.GetClientSize(width, height);
		return SurfaceDesc{width, height, kFormatX8R8G8B8, kUsageRenderTarget, m_parameters.multiSampleType};
	}

	SurfaceHandle GetBackBuffer() override
	{
		++m_backBufferReferences;
		return BackBufferHandle();
	}

	void SetRenderTarget(uint32_t index, SurfaceHandle surface) override
	{
		if (index != 0 || surface != BackBufferHandle())
			Refuse("SetRenderTarget");
	}
	SurfaceHandle GetRenderTarget(uint32_t index) const override
	{
		return index == 0 ? BackBufferHandle() : SurfaceHandle{};
	}
	void SetDepthStencilSurface(SurfaceHandle surface) override
	{
		if (surface)
			Refuse("SetDepthStencilSurface");
	}
	SurfaceHandle GetDepthStencilSurface() const override { return {}; }
	void StretchRect(SurfaceHandle, const Rect*, SurfaceHandle, const Rect*, bool) override { Refuse("StretchRect"); }

	// Clears the whole back buffer; depth and stencil it has none of.
	void Clear(uint32_t flags, uint32_t color, float, uint32_t) override
	{
		if ((flags & ~kClearTarget) != 0)
			Refuse("Clear of depth or stencil");
		if ((flags & kClearTarget) == 0)
			return;
		MakeCurrent();
		glDisable(GL_SCISSOR_TEST);
		glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
		             static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>(color & 0xFF) / 255.0f,
		             static_cast<float>(color >> 24) / 255.0f);
		glClear(GL_COLOR_BUFFER_BIT);
	}

	bool ReadPixels(SurfaceHandle surface, const Rect& rect, std::span<uint8_t> rgba) override
	{
		if (surface != BackBufferHandle())
			return Refuse("ReadPixels of a surface other than the back buffer"), false;
		return Read(GL_BACK, rect, rgba);
	}

	bool ReadFrontBuffer(const Rect& rect, std::span<uint8_t> rgba) override { return Read(GL_FRONT, rect, rgba); }

	QueryHandle CreateQuery(QueryType) override { return Refuse("CreateQuery"), QueryHandle{}; }
	void BeginQuery(QueryHandle) override { Refuse("BeginQuery"); }
	void EndQuery(QueryHandle) override { Refuse("EndQuery"); }
	bool GetQueryData(QueryHandle, uint32_t&) override { return Refuse("GetQueryData"), false; }

	uint32_t AddRef(TextureHandle) override { return Refuse("AddRef(texture)"), 0; }
	uint32_t AddRef(SurfaceHandle surface) override
	{
		if (surface != BackBufferHandle())
			return Refuse("AddRef(surface)"), 0;
		return ++m_backBufferReferences;
	}
	uint32_t Release(TextureHandle) override { return Refuse("Release(texture)"), 0; }
	uint32_t Release(SurfaceHandle surface) override
	{
		if (surface != BackBufferHandle() || m_backBufferReferences == 0)
			return Refuse("Release(surface)"), 0;
		return --m_backBufferReferences;
	}
	uint32_t Release(VertexBufferHandle) override { return Refuse("Release(vertex buffer)"), 0; }
	uint32_t Release(IndexBufferHandle) override { return Refuse("Release(index buffer)"), 0; }
	uint32_t Release(DeclarationHandle) override { return Refuse("Release(declaration)"), 0; }
	uint32_t Release(VertexShaderHandle) override { return Refuse("Release(vertex shader)"), 0; }
	uint32_t Release(PixelShaderHandle) override { return Refuse("Release(pixel shader)"), 0; }
	uint32_t Release(QueryHandle) override { return Refuse("Release(query)"), 0; }

	// Puts the window into the mode the parameters ask for.
	bool Apply(const PresentParameters& parameters)
	{
		SDL_Window* window = m_window.Get();
		MakeCurrent();
		if (parameters.windowed)
		{
			if (SDL_SetWindowFullscreen(window, 0) != 0)
				return false;
			SDL_SetWindowSize(window, static_cast<int>(parameters.backBufferWidth),
			                  static_cast<int>(parameters.backBufferHeight));
		}
		else
		{
			SDL_DisplayMode mode{};
			mode.w = static_cast<int>(parameters.backBufferWidth);
			mode.h = static_cast<int>(parameters.backBufferHeight);
			mode.refresh_rate = static_cast<int>(parameters.fullScreenRefreshRate);
			if (SDL_SetWindowDisplayMode(window, &mode) != 0 ||
			    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
				return false;
		}
		// Vertical sync is the game's only frame pacing; a driver that
		// cannot wait for it presents at once.
		SDL_GL_SetSwapInterval(parameters.presentationInterval == kPresentIntervalImmediate ? 0 : 1);
		uint32_t width = 0;
		uint32_t height = 0;
		m_window.GetClientSize(width, height);
		glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
		return true;
	}

private:
	void MakeCurrent() { SDL_GL_MakeCurrent(m_window.Get(), m_context); }

	// What this device cannot do, said once per call through the sink.
	void Refuse(const char* call) const
	{
		m_messages.DeviceMessage(call, (std::string(call) + ": not available on this OpenGL device").c_str());
	}

	// The back buffer: slot 0 of the surfaces, its generation moving on at
	// each reset.
	SurfaceHandle BackBufferHandle() const { return SurfaceHandle{m_backBufferGeneration << 20}; }

	bool Read(GLenum buffer, const Rect& rect, std::span<uint8_t> rgba)
	{
		uint32_t width = 0;
		uint32_t height = 0;
		m_window.GetClientSize(width, height);
		if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
		    static_cast<uint32_t>(rect.right) > width || static_cast<uint32_t>(rect.bottom) > height)
			return false;
		const auto columns = static_cast<size_t>(rect.right - rect.left);
		const auto rows = static_cast<size_t>(rect.bottom - rect.top);
		if (rgba.size() < columns * rows * 4)
			return false;
		MakeCurrent();
		while (glGetError() != GL_NO_ERROR)
		{
		}
		glReadBuffer(buffer);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		// OpenGL's rows go up from the bottom: each row is read on its own,
		// top row first.
		for (size_t row = 0; row < rows; ++row)
			glReadPixels(rect.left, static_cast<GLint>(height) - rect.top - 1 - static_cast<GLint>(row),
			             static_cast<GLsizei>(columns), 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba[row * columns * 4]);
		glReadBuffer(GL_BACK);
		return glGetError() == GL_NO_ERROR;
	}

	SdlWindow& m_window;
	SDL_GLContext m_context;
	PresentParameters m_parameters;
	IDeviceMessages& m_messages;
	uint32_t m_backBufferReferences = 0;
	uint32_t m_backBufferGeneration = 1;
	float m_constants[kVertexShaderConstantCount][4] = {};
	float m_gamma[4] = {1.0f, 1.0f, 1.0f, 1.0f};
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
		const int samples = SamplesOf(desc.multiSampleType);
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
		SDL_GLContext context = SDL_GL_CreateContext(window->Get());
		if (context == nullptr)
		{
			m_error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
			return nullptr;
		}
		GLint major = 0;
		GLint minor = 0;
		glGetIntegerv(GL_MAJOR_VERSION, &major);
		glGetIntegerv(GL_MINOR_VERSION, &minor);
		if (major < 3 || (major == 3 && minor < 3))
		{
			SDL_GL_DeleteContext(context);
			m_error = "the OpenGL context is older than 3.3";
			return nullptr;
		}
		auto device = std::make_unique<GlDevice>(*window, context, parameters, messages);
		if (!device->Apply(parameters))
		{
			m_error = std::string("the window cannot take the requested mode: ") + SDL_GetError();
			return nullptr;
		}
		return device;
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
