// PNG images: pixels come back as written, and sizes that the pixels do not fill are refused before libpng sees
// them, sides whose byte count would wrap included.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/png_image.h"

namespace PngImageTests
{

TEST(PngImage, PixelsComeBackAsWritten)
{
	const std::vector<uint8_t> rgba = {255, 0,  0,  255, 0, 255, 0, 128, 0, 0, 255, 0,
	                                   10,  20, 30, 40,  1, 2,   3, 4,   5, 6, 7,   8};
	std::vector<uint8_t> png;
	std::string error;
	ASSERT_TRUE(Host::EncodePng(3, 2, rgba, png, error)) << error;
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> read;
	ASSERT_TRUE(Host::DecodePng(png, width, height, read, error)) << error;
	EXPECT_EQ(width, 3u);
	EXPECT_EQ(height, 2u);
	EXPECT_EQ(read, rgba);
}

TEST(PngImage, SizesThePixelsDoNotFillAreRefused)
{
	struct SCase
	{
		const char* what;
		uint32_t width;
		uint32_t height;
		size_t bytes;
	};
	const SCase cases[] = {
	    {"no width", 0, 2, 0},
	    {"no height", 2, 0, 0},
	    {"one pixel short", 2, 2, 12},
	    {"one pixel over", 2, 2, 20},
	    // 2^31 x 2^31 x 4 bytes is 2^64, which a 64-bit count holds as 0.
	    {"sides whose byte count wraps", 0x80000000u, 0x80000000u, 0},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.what);
		const std::vector<uint8_t> rgba(test.bytes, 0x7f);
		std::vector<uint8_t> png;
		std::string error;
		EXPECT_FALSE(Host::EncodePng(test.width, test.height, rgba, png, error));
		EXPECT_EQ(error, "the pixels do not fill the image");
		EXPECT_TRUE(png.empty());
	}
}

} // namespace PngImageTests
