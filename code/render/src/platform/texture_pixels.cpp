// Levels to pixels and back; the video host layer does the DXT blocks (on r, g, b, a bytes).
#include "render/platform/texture_pixels.h"

#include "host/dxt_blocks.h"
#include "host/graphics_device.h"
#include "render/platform/dds_image.h"

namespace VynXenon
{

// Rejects a level whose byte count differs from what the format and size call for, leaving pixels
// untouched, so the loops below can index without further checks. Both branches give words of the
// form 0xAARRGGBB: stored bytes 10 20 30 ff become 0xff302010.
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
	std::vector<uint8_t> rgba(count * 4);
	Host::DecodeDxtImage(format, width, height, level.data(), rgba.data());
	for (size_t i = 0; i < count; ++i)
	{
		const uint8_t* at = rgba.data() + i * 4;
		// The block decoder puts red first, so red and blue trade places here to match the word
		// layout of the uncompressed branch.
		pixels[i] = uint32_t{at[2]} | uint32_t{at[1]} << 8 | uint32_t{at[0]} << 16 | uint32_t{at[3]} << 24;
	}
	return true;
}

// Reverses DecodeLevelToPixels, exactly for A8R8G8B8 but with loss for block formats. On a bad
// format, a zero side or a wrong pixel count, level keeps its old content.
bool EncodePixelsToLevel(uint32_t format, std::span<const uint32_t> pixels, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& level)
{
	// Widened before multiplying, so the product is not cut to 32 bits.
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
	std::vector<uint8_t> rgba(count * 4);
	for (size_t i = 0; i < count; ++i)
	{
		// Splits the word into r, g, b, a order: 0xff302010 becomes 30 20 10 ff.
		rgba[i * 4 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
		rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
		rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
		rgba[i * 4 + 3] = static_cast<uint8_t>(pixels[i] >> 24);
	}
	Host::EncodeDxtImage(format, width, height, rgba.data(), level.data(), Host::DxtQuality::Quick);
	return true;
}

} // namespace VynXenon
