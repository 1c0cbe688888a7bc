// DXT blocks through libsquish.
#include "host/dxt_blocks.h"

#include <squish.h>

#include "host/graphics_device.h"

namespace Host
{

namespace DxtBlocksDetail
{
namespace
{

// Callers pass a DXT format, since anything else ends up as DXT5. DXT2 and DXT4 share the block
// layouts of DXT3 and DXT5; their premultiplied alpha passes through unconverted.
int SquishFlags(uint32_t format)
{
	if (format == kFormatDXT1)
		return squish::kDxt1;
	if (format == kFormatDXT2 || format == kFormatDXT3)
		return squish::kDxt3;
	return squish::kDxt5;
}

} // namespace
} // namespace DxtBlocksDetail

bool IsDxtFormat(uint32_t format)
{
	return format == kFormatDXT1 || format == kFormatDXT2 || format == kFormatDXT3 || format == kFormatDXT4 ||
	       format == kFormatDXT5;
}

size_t DxtImageBytes(uint32_t format, uint32_t width, uint32_t height)
{
	if (!IsDxtFormat(format))
		return 0;
	// Partial blocks count whole: 5x3 in DXT1 gives 2 * 1 blocks, 16 bytes. The size_t operand
	// keeps the product from wrapping at 32 bits.
	const size_t blocks = size_t{(width + 3) / 4} * ((height + 3) / 4);
	return blocks * (format == kFormatDXT1 ? 8 : 16);
}

// `rgba` must hold width * height * 4 bytes, rows packed without padding.
void DecodeDxtImage(uint32_t format, uint32_t width, uint32_t height, const uint8_t* blocks, uint8_t* rgba)
{
	squish::DecompressImage(rgba, static_cast<int>(width), static_cast<int>(height), blocks,
	                        DxtBlocksDetail::SquishFlags(format));
}

void EncodeDxtImage(uint32_t format, uint32_t width, uint32_t height, const uint8_t* rgba, uint8_t* blocks,
                    DxtQuality quality)
{
	// Cluster fit searches longer for each block's end colours; range fit trades quality for
	// speed.
	const int fit = quality == DxtQuality::Best ? squish::kColourClusterFit : squish::kColourRangeFit;
	squish::CompressImage(rgba, static_cast<int>(width), static_cast<int>(height), blocks,
	                      DxtBlocksDetail::SquishFlags(format) | fit);
}

} // namespace Host
