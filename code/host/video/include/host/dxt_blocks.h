// DXT blocks on the CPU: the one place that decodes and encodes DXT1-5 outside the drivers (the recording device's
// pixel reads, the OpenGL device where the driver has no S3TC, texture editing and saving, our texture tool), over
// libsquish.
//
// Images are width x height pixels (any size: partial blocks at the right and bottom edges are padded), pixels as
// r, g, b, a bytes, rows top to bottom. `format` is one of kFormatDXT1-kFormatDXT5 (DXT2 is decoded as DXT3 and DXT4
// as DXT5, their colours taken as they are stored). The block buffer holds DxtImageBytes(format, width, height)
// bytes and the pixel buffer width x height x 4; the caller sizes both. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Host
{

// How hard the encoder searches for each block's colours: the range fit is quick (texture editing at run time), the
// cluster fit better (our texture tool).
enum class DxtQuality
{
	Quick,
	Best,
};

bool IsDxtFormat(uint32_t format);
// Bytes of a width x height image in `format` (0 for a format that is not DXT).
size_t DxtImageBytes(uint32_t format, uint32_t width, uint32_t height);
void DecodeDxtImage(uint32_t format, uint32_t width, uint32_t height, const uint8_t* blocks, uint8_t* rgba);
void EncodeDxtImage(uint32_t format, uint32_t width, uint32_t height, const uint8_t* rgba, uint8_t* blocks,
                    DxtQuality quality);

} // namespace Host
