// Levels to pixels and back; libsquish does the DXT blocks (it works on r, g, b, a bytes).
#include "render/platform/texture_pixels.h"

#include <squish.h>

#include "host/graphics_device.h"
#include "render/platform/dds_image.h"

namespace VynXenon
{

namespace TexturePixelsDetail
{
namespace
{

int SquishFlags(uint32_t format)
{
	if (format == Host::kFormatDXT1)
		return squish::kDxt1;
	if (format == Host::kFormatDXT2 || format == Host::kFormatDXT3)
		return squish::kDxt3;
	return squish::kDxt5;
}

} // namespace
} // namespace TexturePixelsDetail

bool DecodeLevelToPixels(uint32_t format, std::span<const uint8_t> level, uint32_t width, uint32_t height,
                         std::vector<uint32_t>& pixels)
{
	if (!IsDdsFormat(format) || width == 0 || height == 0 || level.size() != DdsLevelBytes(format, width, height))
		return false;
	const size_t count = size_t{width} * height;
	pixels.resize(count);
	if (format == Host::kFormatA8R8G8B8)
	{
		for (size_t i = 0; i < count; ++i)
		{
			const uint8_t* at = level.data() + i * 4;
			pixels[i] = uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
		}
		return true;
	}
	std::vector<squish::u8> rgba(count * 4);
	squish::DecompressImage(rgba.data(), static_cast<int>(width), static_cast<int>(height), level.data(),
	                        TexturePixelsDetail::SquishFlags(format));
	for (size_t i = 0; i < count; ++i)
	{
		const squish::u8* at = rgba.data() + i * 4;
		pixels[i] = uint32_t{at[2]} | uint32_t{at[1]} << 8 | uint32_t{at[0]} << 16 | uint32_t{at[3]} << 24;
	}
	return true;
}

bool EncodePixelsToLevel(uint32_t format, std::span<const uint32_t> pixels, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& level)
{
	const size_t count = size_t{width} * height;
	if (!IsDdsFormat(format) || width == 0 || height == 0 || pixels.size() != count)
		return false;
	level.assign(DdsLevelBytes(format, width, height), 0);
	if (format == Host::kFormatA8R8G8B8)
	{
		for (size_t i = 0; i < count; ++i)
		{
			for (size_t b = 0; b < 4; ++b)
				level[i * 4 + b] = static_cast<uint8_t>(pixels[i] >> (8 * b));
		}
		return true;
	}
	std::vector<squish::u8> rgba(count * 4);
	for (size_t i = 0; i < count; ++i)
	{
		rgba[i * 4 + 0] = static_cast<squish::u8>(pixels[i] >> 16);
		rgba[i * 4 + 1] = static_cast<squish::u8>(pixels[i] >> 8);
		rgba[i * 4 + 2] = static_cast<squish::u8>(pixels[i]);
		rgba[i * 4 + 3] = static_cast<squish::u8>(pixels[i] >> 24);
	}
	squish::CompressImage(rgba.data(), static_cast<int>(width), static_cast<int>(height), level.data(),
	                      TexturePixelsDetail::SquishFlags(format) | squish::kColourRangeFit);
	return true;
}

} // namespace VynXenon
