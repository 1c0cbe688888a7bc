// PNG images of the device's pixels, through libpng: screenshots are written with it and tests read them back.
// Pixels are rows of r, g, b, a bytes, top row first (what IGraphicsDevice::ReadFrontBuffer gives). Any thread;
// each call stands alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Host
{

// An 8-bit RGBA PNG of `width` x `height` pixels; false with `error` set when the sizes do not match the pixels or
// libpng refuses.
bool EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, std::vector<uint8_t>& png,
               std::string& error);

// The pixels of a PNG as 8-bit RGBA whatever its own format; false with `error` set for bytes that are no
// readable PNG.
bool DecodePng(std::span<const uint8_t> png, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba,
               std::string& error);

} // namespace Host
