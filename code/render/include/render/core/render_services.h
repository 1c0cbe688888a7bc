// What the render core's owner (render_core.h) is made with: references to
// what it uses from elsewhere, and the device's capabilities decided when the
// device was made.
//
// The device is the one the program made; the build and draw copies of the
// render globals live in the program's engine-globals block, which hands them
// over between the frame's halves; the screen values are the render core's
// own small values (render_values.h), made before the device. All of them
// outlive the owner.
#pragma once

#include <cstdint>

#include "host/graphics_device.h"
#include "render/core/engine_globals.h"

namespace Vyn
{

class CRenderValues;

struct SRenderServices
{
	Host::IGraphicsDevice& device;
	EngineGlobals& build;
	EngineGlobals& draw;
	CRenderValues& values;
};

// Decided when the device is made.
struct SDeviceCaps
{
	// The size of the back buffer the engine draws into (W x H).
	uint32_t width = 0;
	uint32_t height = 0;
	// The depth-texture format: DF24 where the adapter has it, else DF16,
	// else D24S8.
	uint32_t depthTextureFormat = Host::kFormatD24S8;
	// The shader-model-2 path (pixel shaders below 3.0 or reduced quality):
	// a plain depth-stencil surface instead of a depth texture.
	bool sm20Path = false;
	// Pixel shaders below 3.0.
	bool sm2Card = false;
	// Aspect above 1.3667.
	bool wideScreen = false;
};

} // namespace Vyn
