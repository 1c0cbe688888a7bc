// The window and graphics device as the engine uses them: a video system that
// lists the display modes, answers capability questions and opens windows and
// devices, and a window with its event queue. The device itself, its formats
// and its present parameters are in graphics_device.h.
//
// Two implementations: SDL2 with OpenGL 3.3 core (video_sdl.h) and a recording
// one without any graphics library for tests (video_recording.h). Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/graphics_device.h"

// The SDL2 window's raw event (SDL_events.h), named here only as the type
// IRawEventSink hands over.
union SDL_Event;

namespace Host
{

// Pixel-shader versions as 0xFFFF0000 | major << 8 | minor.
inline constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor)
{
	return 0xFFFF0000u | major << 8 | minor;
}

struct DisplayMode
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t refreshRate = 0; // Hz; 0 when unknown
	uint32_t format = kFormatX8R8G8B8;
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
	// Null when no device can be made for the window in the parameters. The
	// device says what went wrong in its calls through `messages`, which
	// outlives it.
	virtual std::unique_ptr<IGraphicsDevice> CreateDevice(const PresentParameters& parameters,
	                                                      IDeviceMessages& messages) = 0;
	// Why the last OpenWindow or CreateDevice failed ("" when it did not).
	virtual const char* GetLastError() const = 0;
};

} // namespace Host
