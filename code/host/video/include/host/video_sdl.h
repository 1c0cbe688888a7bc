// The video system on SDL2 and OpenGL 3.3 core: one window with an OpenGL
// context through SDL's current video driver (the offscreen driver gives a
// real context without a display), and the limits of such a context for the
// platform library's video requirement check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/video.h"

namespace Host
{

struct SdlVideoOptions
{
	// Report pixel-shader version 2.0 instead of 3.0, so the engine takes its
	// shader-model-2 path on this machine.
	bool forceShaderModel2 = false;
};

// Makes every later start of SDL's video use the offscreen driver (no
// display; OpenGL through EGL), whatever SDL_VIDEODRIVER said: the variable
// is set too, so the platform library's message boxes know there is no
// display. Call before anything starts SDL video.
void UseOffscreenVideoDriver();

// The window system's class name of every window (X11 and Wayland
// WM_CLASS). Call before anything starts SDL video.
void SetWindowClass(const char* name);

// Starts SDL's video for windows someone sees: false, with the reason, when
// it cannot start or when SDL found no window system and fell back on a
// driver that draws without a display (offscreen, dummy). The video system
// made later shares this start. Call after SetWindowClass.
bool StartDisplayVideo(std::string& error);

// Waits for the threads game devices started to pay the driver's one-time
// starts (each device's runs for a moment after its second present). Call
// before the process ends by exit() without releasing its device: exit()
// would run the driver's and its code generator's teardown under a thread
// still in them.
void FinishDriverWarmUps();

// Starts SDL's video; null with the reason in `error` when it cannot start.
std::unique_ptr<IVideoSystem> CreateSdlVideoSystem(const SdlVideoOptions& options, std::string& error);

// What an OpenGL context reports, for the platform library's video
// requirement check (the program hands it over as the library's own record).
struct GlLimits
{
	int glMajor = 0; // context version
	int glMinor = 0;
	bool hardwareAccelerated = false;        // not a software renderer
	unsigned maxTextureSize = 0;             // GL_MAX_TEXTURE_SIZE
	unsigned max3DTextureSize = 0;           // GL_MAX_3D_TEXTURE_SIZE
	float maxAnisotropy = 1.0f;              // GL_MAX_TEXTURE_MAX_ANISOTROPY, 1 without it
	bool mirrorClampToEdge = false;          // GL_MIRROR_CLAMP_TO_EDGE is available
	unsigned maxTextureImageUnits = 0;       // GL_MAX_TEXTURE_IMAGE_UNITS
	unsigned maxVertexTextureImageUnits = 0; // GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS
	unsigned maxVertexAttribs = 0;           // GL_MAX_VERTEX_ATTRIBS
	unsigned maxVertexUniformComponents = 0; // GL_MAX_VERTEX_UNIFORM_COMPONENTS
	unsigned maxDrawBuffers = 0;             // GL_MAX_DRAW_BUFFERS
	unsigned maxClipDistances = 0;           // GL_MAX_CLIP_DISTANCES
	float maxPointSize = 0.0f;               // upper end of GL_POINT_SIZE_RANGE
};

// Fills the limits from a hidden window's OpenGL context (3.3 core, else the
// best the driver gives); false when no context can be made, and then the
// limits are left as they were. The window is freed before it returns; a 3.3
// core context is kept for the first device made on a window without
// multisampling, which then makes none of its own (any other is freed too).
bool ReadGlVideoLimits(GlLimits& limits);

// A key of an SDL key event (its scancode and keycode numbers) as the window
// reports it: the Windows virtual key (letters and digits follow the layout)
// and the PC set-1 scan code, kScanCodeExtended marking the keys a PC keyboard
// sends with an E0 prefix. Zero for a key without one.
inline constexpr uint32_t kScanCodeExtended = 0xE000;

struct KeyCodes
{
	uint32_t virtualKey = 0;
	uint32_t scanCode = 0;
};

KeyCodes TranslateSdlKey(int scancode, int32_t keycode);

} // namespace Host
