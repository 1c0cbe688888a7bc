// The window and graphics device as the engine uses them: a video system that
// lists the display modes, answers capability questions and opens windows and
// devices (shaped like the part of Direct3D 9 the engine calls), a window with
// its event queue, and a device with the cooperative-level test, reset,
// present, back buffer and shader constants.
//
// Two implementations: SDL2 with OpenGL 3.3 core (video_sdl.h) and a recording
// one without any graphics library for tests (video_recording.h). Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The SDL2 window's raw event (SDL_events.h), named here only as the type
// IRawEventSink hands over.
union SDL_Event;

namespace Host
{

// Formats and enumerations keep the numbers Direct3D 9 gives them, so the
// engine's settings and records mean the same on every backend.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
	return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
	       static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kFormatX8R8G8B8 = 22;
inline constexpr uint32_t kFormatD24S8 = 75;
inline constexpr uint32_t kFormatDF24 = MakeFourCC('D', 'F', '2', '4');
inline constexpr uint32_t kFormatDF16 = MakeFourCC('D', 'F', '1', '6');

inline constexpr uint32_t kSwapEffectDiscard = 1;
inline constexpr uint32_t kPresentIntervalDefault = 0;
inline constexpr uint32_t kPresentIntervalOne = 1; // vertical sync
inline constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

// Pixel-shader versions as 0xFFFF0000 | major << 8 | minor.
inline constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor)
{
	return 0xFFFF0000u | major << 8 | minor;
}

inline constexpr uint32_t kVertexShaderConstantCount = 256;

enum class DeviceResult
{
	Ok,
	Lost,     // the device is lost and cannot be reset yet
	NotReset, // the device is lost and can be reset now
	Failed,   // the call failed for another reason
};

struct DisplayMode
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t refreshRate = 0; // Hz; 0 when unknown
	uint32_t format = kFormatX8R8G8B8;
};

class IVideoWindow;

struct PresentParameters
{
	uint32_t backBufferWidth = 0;
	uint32_t backBufferHeight = 0;
	uint32_t backBufferFormat = kFormatX8R8G8B8;
	uint32_t backBufferCount = 1;
	uint32_t multiSampleType = 0; // 0 none, 2..16 samples
	uint32_t multiSampleQuality = 0;
	uint32_t swapEffect = kSwapEffectDiscard;
	IVideoWindow* window = nullptr;
	bool windowed = true;
	bool enableAutoDepthStencil = false;
	uint32_t autoDepthStencilFormat = 0;
	uint32_t flags = 0;
	uint32_t fullScreenRefreshRate = 0; // Hz; 0 windowed
	uint32_t presentationInterval = kPresentIntervalOne;
};

// Key modifier bits of a key event.
enum KeyModifier : uint32_t
{
	kModifierShift = 1u << 0,
	kModifierControl = 1u << 1,
	kModifierAlt = 1u << 2,
	kModifierCapsLock = 1u << 3,
};

enum class WindowEventType
{
	Quit,         // the application is asked to end
	CloseRequest, // the user closed the window
	FocusGained,
	FocusLost,
	SessionEnd, // the desktop session or the system is ending the program
	KeyDown,
	KeyUp,
	Text, // text typed, UTF-8
};

struct WindowEvent
{
	WindowEventType type = WindowEventType::Quit;
	uint32_t virtualKey = 0; // Windows virtual-key numbering; 0 for a key without one
	uint32_t scanCode = 0;   // PC set-1 scan code; 0 when unknown
	uint32_t modifiers = 0;  // KeyModifier bits
	bool repeat = false;     // a key held down repeating
	char text[32] = {};      // Text events, NUL-terminated
};

struct WindowDesc
{
	const char* title = "";
	uint32_t width = 0; // client area
	uint32_t height = 0;
	bool fullScreen = false;
	uint32_t fullScreenRefreshRate = 0;
	// The multisample type the device will ask for: OpenGL chooses the pixel
	// format together with the window.
	uint32_t multiSampleType = 0;
};

// The window system's own events as the window's pump takes them (an
// SDL_Event for the SDL2 window), each one handed over before the window
// translates it: the SDL2 input backend reads controllers, keys and the mouse
// this way. Main thread only.
class IRawEventSink
{
public:
	virtual ~IRawEventSink() = default;
	virtual void OnRawEvent(const ::SDL_Event& event) = 0;
};

// A window with its event queue. The cursor is hidden over its client area.
class IVideoWindow
{
public:
	virtual ~IVideoWindow() = default;
	// Every raw event the pump takes goes to the sink first (null: none). A
	// window without raw events ignores it.
	virtual void SetRawEventSink(IRawEventSink* sink) { static_cast<void>(sink); }
	// The next pending event; false when none is left.
	virtual bool PollEvent(WindowEvent& event) = 0;
	// Puts an event at the end of the queue.
	virtual void PostEvent(const WindowEvent& event) = 0;
	virtual void Show() = 0;
	virtual void Focus() = 0;
	virtual void GetClientSize(uint32_t& width, uint32_t& height) const = 0;
};

// One reference to the device's back buffer. A device refuses Reset while a
// reference is held, so every holder must release it first.
class ISurface
{
public:
	virtual ~ISurface() = default;
	virtual uint32_t Width() const = 0;
	virtual uint32_t Height() const = 0;
};

class IGraphicsDevice
{
public:
	virtual ~IGraphicsDevice() = default;
	// Ok, Lost (cannot be reset yet) or NotReset (can be reset now).
	virtual DeviceResult TestCooperativeLevel() = 0;
	// Applies new present parameters; Failed while a back-buffer reference
	// is held or the parameters cannot be applied, Lost when the device was
	// lost again.
	virtual DeviceResult Reset(const PresentParameters& parameters) = 0;
	// Shows the back buffer; paced by the presentation interval.
	virtual DeviceResult Present() = 0;
	// A new reference to the back buffer; null while the device is lost.
	virtual std::unique_ptr<ISurface> GetBackBuffer() = 0;
	// Vertex-shader constants, four floats each, read by the shaders; index
	// below kVertexShaderConstantCount, else false and nothing changes.
	virtual bool SetVertexShaderConstant(uint32_t index, const float value[4]) = 0;
	virtual bool GetVertexShaderConstant(uint32_t index, float value[4]) const = 0;
	// The gamma the final pass applies, as a shader constant (r, g, b, 1).
	virtual void SetGamma(float red, float green, float blue) = 0;
	virtual void GetGamma(float value[4]) const = 0;
	// Fills the back buffer with a colour (components 0..1).
	virtual void Clear(float red, float green, float blue, float alpha) = 0;
	// Reads one pixel of the back buffer (x from the left, y from the top)
	// as r, g, b, a; false when it cannot be read.
	virtual bool ReadBackBufferPixel(uint32_t x, uint32_t y, uint8_t rgba[4]) = 0;
	// The same of the image the last Present showed.
	virtual bool ReadFrontBufferPixel(uint32_t x, uint32_t y, uint8_t rgba[4]) = 0;
	virtual const PresentParameters& GetPresentParameters() const = 0;
};

// The adapter and the factory of windows and devices.
class IVideoSystem
{
public:
	virtual ~IVideoSystem() = default;
	// The adapter's display modes of a format, as the display reports them
	// (unsorted, possibly with repeats); empty when it reports none.
	virtual std::vector<DisplayMode> GetAdapterModes(uint32_t format) = 0;
	// The desktop's current mode; false when unknown.
	virtual bool GetDesktopMode(DisplayMode& mode) = 0;
	virtual uint32_t GetPixelShaderVersion() = 0;
	// Whether the adapter can use a depth texture of this format.
	virtual bool CheckDepthFormat(uint32_t format) = 0;
	// Null when no window can be made (GetLastError says why).
	virtual std::unique_ptr<IVideoWindow> OpenWindow(const WindowDesc& desc) = 0;
	// Null when no device can be made for the window in the parameters.
	virtual std::unique_ptr<IGraphicsDevice> CreateDevice(const PresentParameters& parameters) = 0;
	// Why the last OpenWindow or CreateDevice failed ("" when it did not).
	virtual const char* GetLastError() const = 0;
};

} // namespace Host
