// The back buffers and device answers the render suites make their recording devices and render cores with.
#pragma once

#include <cstdint>

#include "host/graphics_device.h"
#include "render/core/frame_services.h"
#include "render/core/render_core.h"
#include "render/core/viewport_manager.h"

namespace TestSupport
{

// A back buffer of the given size (everything else as the device defaults it).
inline Host::PresentParameters BackBuffer(uint32_t width, uint32_t height)
{
	Host::PresentParameters parameters;
	parameters.backBufferWidth = width;
	parameters.backBufferHeight = height;
	return parameters;
}

// A device of the given size (everything else as the caps default it).
inline Vyn::SDeviceCaps ScreenCaps(uint32_t width, uint32_t height)
{
	Vyn::SDeviceCaps caps;
	caps.width = width;
	caps.height = height;
	return caps;
}

// A device of the given size whose depth textures are DF24.
inline Vyn::SDeviceCaps Df24Caps(uint32_t width, uint32_t height)
{
	Vyn::SDeviceCaps caps = ScreenCaps(width, height);
	caps.depthTextureFormat = Host::kFormatDF24;
	return caps;
}

// Device messages for tests that do not look at them.
class IgnoreMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

// Per-frame constants for frame controllers whose tests do not look at them.
class NoFrameConstants final : public Vyn::IFrameConstants
{
public:
	void SetTopdownShadowmapExtents(float, float, float, float, float, float) override {}
	void SetFrameConstants() override {}
};

// A screen capture for frame controllers whose tests ask for no screenshot.
class NoScreenCapture final : public Vyn::IScreenCapture
{
public:
	void Capture(const Vyn::SScreenShotRequest&) override {}
};

// The frame's platform side for frame controllers whose tests give no new render globals and count no frames.
class NoFramePlatform final : public Vyn::IFramePlatform
{
public:
	bool TakeRenderGlobals() override { return false; }
	void IncrementFrameCount() override {}
};

// Frame textures for frame controllers whose tests refresh none.
class NoFrameTextures final : public Vyn::IFrameTextures
{
public:
	void RefreshAtFrameBegin() override {}
};

// A present count that stays at 0.
class NoPresents final : public Vyn::IPresentCount
{
public:
	uint64_t GetPresentCount() override { return 0; }
};

} // namespace TestSupport
