// DDS files: every kind and format written and read back unchanged, files broken one field at a time refused with
// the field named, and levels decoded into pixels and encoded back.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/graphics_device.h"
#include "render/platform/dds_image.h"
#include "render/platform/texture_pixels.h"

namespace DdsImageTests
{

using namespace VynXenon;

// Since 7 is odd, i * 7 + 3 modulo 256 repeats only after 256 bytes (3, 10, 17, ...), so data
// shifted by fewer bytes than that shows up in the comparison.
std::vector<uint8_t> Pattern(size_t size)
{
	std::vector<uint8_t> bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i * 7 + 3);
	return bytes;
}

// Overwrites four bytes in little-endian order, so 0x1002 at 8 becomes 02 10 00 00. The file does
// not grow: at + 4 must not pass its size.
void PutU32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct RoundTripCase
{
	const char* name;
	SDdsLayout layout;
	// Worked out by hand in the table and not taken from DdsDataBytes, so that function is checked
	// too.
	size_t dataBytes;
};

TEST(DdsImage, EveryKindAndFormatRoundTrips)
{
	// Each level halves every side down to 1: 8x4 gives 32 + 8 + 2 + 1 pixels of four bytes. The
	// DXT formats round up to whole 4x4 blocks, so 6x6 takes four blocks, and 2x2 and 1x1 still
	// take one each. The cube repeats its chain for six faces; the volume halves its depth too,
	// from 4x2x2 to 2x1x1.
	const RoundTripCase cases[] = {
	    {"argb 8x4, 4 levels", {EDdsKind::Texture2D, 8, 4, 1, 4, Host::kFormatA8R8G8B8}, (32 + 8 + 2 + 1) * 4},
	    {"dxt1 8x8, 4 levels", {EDdsKind::Texture2D, 8, 8, 1, 4, Host::kFormatDXT1}, (4 + 1 + 1 + 1) * 8},
	    {"dxt3 6x6, 1 level", {EDdsKind::Texture2D, 6, 6, 1, 1, Host::kFormatDXT3}, 4 * 16},
	    {"dxt5 cube 4x4, 3 levels", {EDdsKind::Cube, 4, 4, 1, 3, Host::kFormatDXT5}, 6 * 3 * 16},
	    {"argb volume 4x2x2, 2 levels", {EDdsKind::Volume, 4, 2, 2, 2, Host::kFormatA8R8G8B8}, (16 + 2) * 4},
	};
	for (const RoundTripCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		EXPECT_EQ(DdsDataBytes(test.layout), test.dataBytes);
		const std::vector<uint8_t> data = Pattern(test.dataBytes);
		const std::vector<uint8_t> file = WriteDds(test.layout, data);
		ASSERT_EQ(file.size(), kDdsHeaderBytes + test.dataBytes);
		SDdsImage image;
		Core::SImageError error;
		ASSERT_TRUE(ReadDds(file, image, error)) << error.Describe();
		EXPECT_EQ(image.layout, test.layout);
		EXPECT_EQ(std::vector<uint8_t>(image.data.begin(), image.data.end()), data);
	}
	// The writer refuses what the reader would refuse.
	EXPECT_TRUE(WriteDds({EDdsKind::Texture2D, 4, 4, 1, 1, Host::kFormatDXT1}, Pattern(7)).empty());
	// 4x4, 2x2 and 1x1 are the whole chain, so a fourth level cannot exist.
	EXPECT_TRUE(WriteDds({EDdsKind::Texture2D, 4, 4, 1, 4, Host::kFormatDXT1}, Pattern(24)).empty());
	// The 32 bytes per face are right for 4x2 at four bytes a pixel; what gets refused is a face
	// that is not square.
	EXPECT_TRUE(WriteDds({EDdsKind::Cube, 4, 2, 1, 1, Host::kFormatA8R8G8B8}, Pattern(6 * 32)).empty());
}

TEST(DdsImage, CubeFacesFollowEachOtherWithTheirChains)
{
	// A face holds 8 * 8 * 4 = 256 bytes for level 0 and 4 * 4 * 4 = 64 for level 1, 320 in all.
	// The arguments after the layout are the face, then the level.
	const SDdsLayout cube{EDdsKind::Cube, 8, 8, 1, 2, Host::kFormatA8R8G8B8};
	EXPECT_EQ(DdsSurfaceOffset(cube, 0, 1), 256u);
	EXPECT_EQ(DdsSurfaceOffset(cube, 1, 0), 256u + 64u);
	EXPECT_EQ(DdsSurfaceOffset(cube, 5, 1), 5 * 320u + 256u);
}

struct BrokenCase
{
	const char* name;
	void (*breakFile)(std::vector<uint8_t>& file);
	const char* field;
};

TEST(DdsImage, BrokenFilesAreRefusedNamingTheField)
{
	const SDdsLayout layout{EDdsKind::Texture2D, 8, 8, 1, 2, Host::kFormatDXT1};
	const std::vector<uint8_t> good = WriteDds(layout, Pattern(DdsDataBytes(layout)));
	// Offsets count from the start of the file, with the four magic bytes first. The two level
	// counts fail differently: 8x8 allows four levels, so 5 is refused as a count, while 3 is a
	// possible count that needs 48 data bytes where the file has 40.
	const BrokenCase cases[] = {
	    {"cut inside the header", [](std::vector<uint8_t>& f) { f.resize(100); }, "header"},
	    {"magic", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, "magic"},
	    {"header size", [](std::vector<uint8_t>& f) { PutU32(f, 4, 128); }, "size"},
	    {"no width flag", [](std::vector<uint8_t>& f) { PutU32(f, 8, 0x1002); }, "flags"},
	    {"pixel format size", [](std::vector<uint8_t>& f) { PutU32(f, 76, 24); }, "pixelFormat.size"},
	    {"unknown four-cc", [](std::vector<uint8_t>& f) { PutU32(f, 84, 0x31495441); }, "pixelFormat.fourCC"},
	    {"16-bit rgb", [](std::vector<uint8_t>& f) { PutU32(f, 80, 0x40); }, "pixelFormat.flags"},
	    {"width 0", [](std::vector<uint8_t>& f) { PutU32(f, 16, 0); }, "width"},
	    {"width past 8192", [](std::vector<uint8_t>& f) { PutU32(f, 16, 8193); }, "width"},
	    {"height past 8192", [](std::vector<uint8_t>& f) { PutU32(f, 12, 0x80000000u); }, "height"},
	    {"more levels than the chain", [](std::vector<uint8_t>& f) { PutU32(f, 28, 5); }, "mipMapCount"},
	    {"cube without all faces", [](std::vector<uint8_t>& f) { PutU32(f, 112, 0x200 | 0x400); }, "caps2"},
	    {"volume without depth flag", [](std::vector<uint8_t>& f) { PutU32(f, 112, 0x200000); }, "flags"},
	    {"a byte short", [](std::vector<uint8_t>& f) { f.pop_back(); }, "data"},
	    {"a byte over", [](std::vector<uint8_t>& f) { f.push_back(0); }, "data"},
	    {"more levels than the data", [](std::vector<uint8_t>& f) { PutU32(f, 28, 3); }, "data"},
	};
	for (const BrokenCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		std::vector<uint8_t> file = good;
		test.breakFile(file);
		SDdsImage image;
		Core::SImageError error;
		EXPECT_FALSE(ReadDds(file, image, error));
		ASSERT_TRUE(error.Failed());
		EXPECT_STREQ(error.field, test.field) << error.Describe();
		EXPECT_TRUE(image.data.empty());
	}
}

TEST(TexturePixels, LevelsDecodeAndEncode)
{
	// A8R8G8B8 keeps every pixel exactly; its bytes are b, g, r, a.
	const std::vector<uint32_t> pixels = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0x12345678};
	std::vector<uint8_t> level;
	ASSERT_TRUE(EncodePixelsToLevel(Host::kFormatA8R8G8B8, pixels, 2, 2, level));
	// The first pixel, 0x80FF0000, must lie in memory as 00 00 FF 80.
	EXPECT_EQ(level[0], 0x00);
	EXPECT_EQ(level[2], 0xFF);
	EXPECT_EQ(level[3], 0x80);
	std::vector<uint32_t> back;
	ASSERT_TRUE(DecodeLevelToPixels(Host::kFormatA8R8G8B8, level, 2, 2, back));
	EXPECT_EQ(back, pixels);

	// A flat colour that DXT holds exactly (5-6-5 values, opaque) survives a block round trip.
	const std::vector<uint32_t> flat(16, 0xFFFF0000);
	for (uint32_t format : {Host::kFormatDXT1, Host::kFormatDXT3, Host::kFormatDXT5})
	{
		ASSERT_TRUE(EncodePixelsToLevel(format, flat, 4, 4, level));
		EXPECT_EQ(level.size(), DdsLevelBytes(format, 4, 4));
		ASSERT_TRUE(DecodeLevelToPixels(format, level, 4, 4, back));
		// Red is 31, 0, 0 in 5-6-5 and widens back to 255, 0, 0, so even these lossy formats must
		// return equal pixels.
		EXPECT_EQ(back, flat);
	}
	// A level of the wrong size is refused.
	EXPECT_FALSE(DecodeLevelToPixels(Host::kFormatDXT1, std::vector<uint8_t>(7), 4, 4, back));
	// 8x4 needs 32 pixels and flat has 16.
	EXPECT_FALSE(EncodePixelsToLevel(Host::kFormatDXT1, flat, 8, 4, level));
}

} // namespace DdsImageTests
