/*
 * Turns RGBA pixels, four bytes each, into a PNG held in memory and back again through libpng's
 * simplified API; both directions return false and fill the caller's error text when they fail.
 */
#include "host/png_image.h"

#include <cstdint>

#include <png.h>

namespace Host
{

bool EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, std::vector<uint8_t>& png,
               std::string& error)
{
	// The side check first, so that the byte count cannot wrap.
	if (width == 0 || height == 0 || width > SIZE_MAX / 4 / height ||
	    rgba.size() != static_cast<size_t>(width) * height * 4)
	{
		error = "the pixels do not fill the image";
		return false;
	}
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	image.width = width;
	image.height = height;
	image.format = PNG_FORMAT_RGBA;
	png_alloc_size_t size = 0;
	// With no output buffer libpng only reports through size how many bytes the PNG needs, so the
	// second call has room to write.
	if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
	{
		error = image.message;
		return false;
	}
	png.resize(size);
	if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr))
	{
		error = image.message;
		png.clear();
		return false;
	}
	png.resize(size);
	return true;
}

bool DecodePng(std::span<const uint8_t> png, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba,
               std::string& error)
{
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
	{
		error = image.message;
		return false;
	}
	image.format = PNG_FORMAT_RGBA;
	rgba.resize(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
	{
		error = image.message;
		png_image_free(&image);
		rgba.clear();
		return false;
	}
	// The size is handed over only after the pixels have decoded, so a failed read leaves the
	// caller's width and height as they were.
	width = image.width;
	height = image.height;
	return true;
}

} // namespace Host
