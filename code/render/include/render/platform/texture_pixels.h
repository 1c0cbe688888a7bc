// Texture levels as 32-bit pixels for editing on the CPU: a level in one of the DDS formats of ours
// (render/platform/dds_image.h) decoded into pixels 0xAARRGGBB (DXT blocks through libsquish) and pixels encoded back
// into a level of a format. A8R8G8B8 levels are the bytes b, g, r, a of each pixel in rows of width x 4 bytes; block
// levels are rows of 4 x 4 blocks. Pure functions on caller memory; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace VynXenon
{

// False (nothing written) when the format is not held or `level` is not DdsLevelBytes long.
bool DecodeLevelToPixels(uint32_t format, std::span<const uint8_t> level, uint32_t width, uint32_t height,
                         std::vector<uint32_t>& pixels);
// False when the format is not held or `pixels` is not width x height long.
bool EncodePixelsToLevel(uint32_t format, std::span<const uint32_t> pixels, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& level);

} // namespace VynXenon
