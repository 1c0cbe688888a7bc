// The state targets of a simulation on the GPU (the rain's drops, the ripple map's waves): two RGBA32F render
// targets that its passes read and write in turn, one read while the other is drawn; and the single render-target
// texture they are made of.
#pragma once

#include <cstdint>

#include "host/graphics_device.h"

namespace Gfx
{

// A render-target texture of the size and format (one level, the default pool) and its top-level surface; what the
// device refuses is none (a refused texture has no surface).
Host::TextureHandle CreateTargetTexture(Host::IGraphicsDevice& device, uint32_t width, uint32_t height, uint32_t format,
                                        Host::SurfaceHandle& surface);

// Makes both targets of the given size with their top-level surfaces; answers false when the device refused any of
// them (what was made stays in the arrays for the caller to release).
bool CreateStateTargets(Host::IGraphicsDevice& device, uint32_t width, uint32_t height,
                        Host::TextureHandle (&textures)[2], Host::SurfaceHandle (&surfaces)[2]);

} // namespace Gfx
