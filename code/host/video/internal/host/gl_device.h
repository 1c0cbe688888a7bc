// The OpenGL 3.3 core graphics device, as the video system, the tests and the
// benchmarks make it. The device draws into a context that an IGlSwapChain
// makes current and shows; the video system gives it one over its SDL window,
// tests and benchmarks one over a hidden window of their own
// (CreateHiddenGlSwapChain).
//
// Conventions the device keeps (what shader blobs rely on: host/shader_blob.h):
// - rows: row 0 of every target and texture is the top of the image, as the
//   API it follows has it; the vertex frame negates clip-space y and Present
//   turns the image upright for the window;
// - pixel centres: a vertex at screen position (x, y) in that API's sense
//   lands at x + 0.5, y + 0.5 in OpenGL's window coordinates (the vertex
//   frame adds half a pixel), so 2D placement and texel mapping match;
// - depth: 0..1 through glClipControl where ARB_clip_control is present;
//   else the vertex frame remaps z to -w..w;
// - culling: the API's clockwise faces are OpenGL's counter-clockwise ones
//   after the row flip, so the front face is GL_CCW and D3D's cull modes pick
//   the face to cull (CW culls GL's front faces, CCW its back faces); the
//   two-sided stencil's counter-clockwise set applies to GL's back faces.
// Main thread only; the context stays current on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/graphics_device.h"

namespace Host
{

// What the device needs of the window it draws into.
class IGlSwapChain
{
public:
	virtual ~IGlSwapChain() = default;
	// False when the context cannot be made current (its window is gone).
	virtual bool MakeCurrent() = 0;
	virtual void SwapBuffers() = 0;
	// The window's drawable in pixels.
	virtual void GetDrawableSize(uint32_t& width, uint32_t& height) const = 0;
	// Whether the window can be seen now (not hidden, not on a driver without a display); the present copies
	// nothing into a window nobody sees.
	virtual bool IsShown() const = 0;
	// Puts the window into the mode the parameters ask for (size, full
	// screen, swap interval); false when it cannot.
	virtual bool Apply(const PresentParameters& parameters) = 0;
};

struct GlDeviceOptions
{
	// Decode DXT textures on the CPU even where the driver has S3TC (to test
	// that path on any machine).
	bool decodeDxtOnCpu = false;
	// Keep OpenGL's -1..1 depth and remap z in the vertex frame even where
	// clip control is present (to test that path on any machine).
	bool remapDepthInShader = false;
	// Pay the driver's one-time starts (the GLSL compiler's, the software
	// rasteriser's code generator's) on a thread with a context of its own,
	// started after the first present; the boot presents' compile and draw
	// wait for it rather than pay them on the presenting thread.
	bool warmDriverAhead = false;
};

// How many state calls reached OpenGL, and how many of them set a value that
// OpenGL already had (redundant; zero unless the state cache forgot what it
// had set).
struct GlStateCounters
{
	uint64_t calls = 0;
	uint64_t redundant = 0;
};

class IGlDevice : public IGraphicsDevice
{
public:
	virtual GlStateCounters GetStateCounters() const = 0;
	// Whether DXT textures go to the driver as S3TC (else decoded on the CPU).
	virtual bool UsesDriverS3tc() const = 0;
	// Whether depth is 0..1 through clip control (else remapped in the frame).
	virtual bool UsesClipControl() const = 0;
	// Makes the device forget what it knows of OpenGL's state, for code that
	// changed it behind the device's back in the same context (a benchmark's
	// reference loop): the next calls send every state again.
	virtual void ForgetGlState() = 0;
};

// Makes a device on the swap chain's context (it must be OpenGL 3.3 core or
// later); null with the reason in `error` when it cannot.
std::unique_ptr<IGlDevice> CreateGlDevice(std::unique_ptr<IGlSwapChain> swapChain, const PresentParameters& parameters,
                                          IDeviceMessages& messages, std::string& error,
                                          const GlDeviceOptions& options = {});

// A hidden window of the given size with an OpenGL 3.3 core context, made
// through SDL's current video driver (the offscreen one when
// UseOffscreenVideoDriver was called first); null with the reason when it
// cannot be made. It owns the window and the context.
std::unique_ptr<IGlSwapChain> CreateHiddenGlSwapChain(uint32_t width, uint32_t height, std::string& error);

} // namespace Host
