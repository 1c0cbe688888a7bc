// The editing family on small textures: tint, overlay, HSV and band stretches worked out by hand, rotations and
// zooms that land on whole pixels, borders, and the edit copy written back into the device texture.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/platform/tex_dict.h"

namespace TextureEditTests
{

using namespace RenderTestSupport;

struct Fixture
{
	RecordingDevice made;
	MemoryFiles files;
	Vyn::STextureServices services{made.device, files};
	Vyn::CXboxTexDict dictionary{1, services};

	// A texture of these pixels (4 x 4 unless told) with its edit copy made.
	Vyn::CTexture& Texture(uint32_t name, const std::vector<uint32_t>& pixels, uint32_t width = 4, uint32_t height = 4)
	{
		Vyn::CTexture* texture = dictionary.AddImageTexture(
		    ZubTex::WriteSingleImage(Entry(name, PixelDds(width, height, pixels))), name, false);
		EXPECT_NE(texture, nullptr);
		EXPECT_TRUE(texture->MakeEditCopy());
		return *texture;
	}
};

std::vector<uint32_t> Work(const Vyn::CTexture& texture)
{
	return std::vector<uint32_t>(texture.GetPixels(), texture.GetPixels() + 16);
}

TEST(TextureEdit, TintScalesChannelsAround128)
{
	Fixture fixture;
	Vyn::CTexture& texture = fixture.Texture(1, std::vector<uint32_t>(16, 0x80402010));
	// r 255 -> 255*255/128 = 508, x 0x40 / 255 = 127; g 64 -> 127 x 0x20 / 255 = 15; b 128 keeps 0x10; alpha 0x80 x
	// 64 / 128 = 0x40.
	ASSERT_TRUE(texture.Tint({255, 64, 128, 64}, false));
	EXPECT_EQ(Work(texture)[5], 0x407F0F10u);
	// Not in place: the source buffer is read again, so a second tint does not compound.
	ASSERT_TRUE(texture.Tint({255, 64, 128, 64}, false));
	EXPECT_EQ(Work(texture)[5], 0x407F0F10u);
	// In place it does; channels stop at 255.
	ASSERT_TRUE(texture.Tint({255, 255, 255, 255}, true));
	EXPECT_EQ(Work(texture)[0], 0x7FFD1D1Fu);
	ASSERT_TRUE(texture.Tint({255, 255, 255, 255}, true));
	EXPECT_EQ(Work(texture)[0], 0xFDFF393Du);
}

TEST(TextureEdit, OverlayBlendsBySourceAlpha)
{
	Fixture fixture;
	std::vector<uint32_t> below(16, 0xFF000000);
	below[1] = 0x00123456; // transparent: takes the source as it is
	below[2] = 0x80FFFFFF;
	Vyn::CTexture& target = fixture.Texture(1, below);
	std::vector<uint32_t> above(16, 0x80FF0000);
	above[1] = 0x40ABCDEF;
	above[2] = 0xFF00FF00;
	Vyn::CTexture& source = fixture.Texture(2, above);
	ASSERT_TRUE(target.OverlayFrom(source));
	const std::vector<uint32_t> work = Work(target);
	EXPECT_EQ(work[0], 0xFF800000u); // 255 x 128/255 rounded; alpha the larger
	EXPECT_EQ(work[1], 0x40ABCDEFu);
	EXPECT_EQ(work[2], 0xFF00FF00u); // an opaque source replaces the colour
	// A texture of another size is refused and nothing changes.
	Vyn::CTexture* other = fixture.dictionary.AddEmpty(3, 8, 8, Host::kFormatA8R8G8B8, false);
	ASSERT_NE(other, nullptr);
	EXPECT_FALSE(target.OverlayFrom(*other));
	EXPECT_EQ(Work(target), work);
}

TEST(TextureEdit, HsvShiftsHueAndScalesSaturationAndValue)
{
	Fixture fixture;
	std::vector<uint32_t> pixels(16, 0x80FF0000); // red
	pixels[1] = 0xFF808080;                       // grey: no hue
	pixels[2] = 0x1000FF00;                       // green
	Vyn::CTexture& texture = fixture.Texture(1, pixels);
	ASSERT_TRUE(texture.AdjustHsv(120.0f, 1.0f, 1.0f, false));
	std::vector<uint32_t> work = Work(texture);
	EXPECT_EQ(work[0], 0x8000FF00u); // red + 120 = green, alpha kept
	EXPECT_EQ(work[1], 0xFF808080u);
	EXPECT_EQ(work[2], 0x100000FFu); // green + 120 = blue
	// 300 + 120 wraps to 60: from the source, magenta would be 300; red + 300 = 300 -> magenta.
	ASSERT_TRUE(texture.AdjustHsv(300.0f, 1.0f, 1.0f, false));
	EXPECT_EQ(Work(texture)[0], 0x80FF00FFu);
	// Saturation halved, value doubled but held at 1.
	ASSERT_TRUE(texture.AdjustHsv(0.0f, 0.5f, 2.0f, false));
	EXPECT_EQ(Work(texture)[0], 0x80FF8080u);
	EXPECT_EQ(Work(texture)[1], 0xFFFFFFFFu);
}

TEST(TextureEdit, RotateZoomFlipAndBorder)
{
	Fixture fixture;
	std::vector<uint32_t> pixels(16);
	for (uint32_t i = 0; i < 16; ++i)
		pixels[i] = 0xFF000000u | i;
	Vyn::CTexture& texture = fixture.Texture(1, pixels);
	// A half turn about the middle puts pixel (x, y) at (3 - x, 3 - y).
	ASSERT_TRUE(texture.Rotate(3.14159265f, -1.0f, -1.0f));
	std::vector<uint32_t> work = Work(texture);
	for (uint32_t i = 0; i < 16; ++i)
		EXPECT_EQ(work[i], pixels[15 - i]) << i;
	// Flipping both ways brings it back.
	ASSERT_TRUE(texture.FlipVertical());
	ASSERT_TRUE(texture.MirrorHorizontal());
	EXPECT_EQ(Work(texture), pixels);
	// Zoom 1 keeps every pixel; zoom 3 about the middle (1.5, 1.5) samples between them.
	ASSERT_TRUE(texture.Zoom(1.0f, 1.0f));
	EXPECT_EQ(Work(texture), pixels);
	ASSERT_TRUE(texture.Zoom(-1.0f, 1.0f));
	EXPECT_EQ(Work(texture)[0], pixels[3]);
	EXPECT_FALSE(texture.Zoom(0.0f, 1.0f));
	ASSERT_TRUE(texture.DrawBorder({1, 2, 3, 4}));
	work = Work(texture);
	EXPECT_EQ(work[0], 0x04010203u);
	EXPECT_EQ(work[7], 0x04010203u);
	EXPECT_EQ(work[5], pixels[6]);
	EXPECT_NE(texture.GetFlags() & Vyn::CTexture::kFlagBorder, 0u);
}

TEST(TextureEdit, ScrollAndRectangleCopies)
{
	Fixture fixture;
	std::vector<uint32_t> pixels(16);
	for (uint32_t i = 0; i < 16; ++i)
		pixels[i] = 0xFF000000u | i;
	Vyn::CTexture& texture = fixture.Texture(1, pixels);
	// One to the right: the uncovered first column takes the nearest moved pixel (its old column 0), or keeps
	// what it had.
	ASSERT_TRUE(texture.Scroll(1, 0, false));
	std::vector<uint32_t> work = Work(texture);
	EXPECT_EQ(work[0], pixels[0]);
	EXPECT_EQ(work[1], pixels[0]);
	EXPECT_EQ(work[3], pixels[2]);
	ASSERT_TRUE(texture.Scroll(0, -1, true));
	work = Work(texture);
	EXPECT_EQ(work[1], pixels[4]);
	EXPECT_EQ(work[13], pixels[12]) << "the uncovered bottom row keeps its pixels";

	// A 2 x 2 rectangle out of (3, 3) is clipped to the one pixel inside; centred, it is the middle four.
	std::vector<uint32_t> rect(4, 0);
	ASSERT_TRUE(texture.CopyRectOut(rect, 3, 3, 2, 2));
	EXPECT_EQ(rect, (std::vector<uint32_t>{Work(texture)[15], 0, 0, 0}));
	ASSERT_TRUE(texture.PasteCentred(std::vector<uint32_t>(4, 0xFFABCDEF), 2, 2));
	work = Work(texture);
	EXPECT_EQ(work[5], 0xFFABCDEFu);
	EXPECT_EQ(work[10], 0xFFABCDEFu);
	EXPECT_NE(work[0], 0xFFABCDEFu);
	// A buffer smaller than the rectangle is refused.
	EXPECT_FALSE(texture.CopyRectIn(std::vector<uint32_t>(3), 0, 0, 2, 2));
}

TEST(TextureEdit, StretchRegionResamplesTheBandToTheFarEdge)
{
	// 5 x 4 pixels: red is 48 x column, green 64 x row, so a stretch along one axis shows in one channel and must
	// leave the other as it was. `lines` is the stretched channel per line along the axis; -1 is the fill colour.
	enum class EVariant
	{
		Plain,
		Fill,
		CrossFade,
	};
	struct SCase
	{
		const char* what;
		Vyn::EStretchAxis axis;
		int32_t position;
		int32_t amount;
		EVariant variant;
		std::vector<int> lines;
	};
	using enum Vyn::EStretchAxis;
	const SCase cases[] = {
	    // Rows 2-3 become four rows, cut at the bottom: row centres 1.75 (held at 2) and 2.25.
	    {"grow rows", Vertical, 2, 2, EVariant::Plain, {0, 64, 128, 144}},
	    // Columns 3-4 become four columns: 2.75 (held at 3) and 3.25.
	    {"grow columns", Horizontal, 3, 2, EVariant::Plain, {0, 48, 96, 144, 156}},
	    // Four rows into two (centres 0.5 and 2.5); the uncovered rows repeat the band's last one.
	    {"shrink", Vertical, 0, -2, EVariant::Plain, {32, 160, 160, 160}},
	    {"shrink with a fill", Vertical, 0, -2, EVariant::Fill, {32, 160, -1, -1}},
	    // Shrinking past the band leaves one line, the middle of columns 1-4.
	    {"shrink held at one line", Horizontal, 1, -10, EVariant::Plain, {0, 120, 120, 120, 120}},
	    {"growth without bound holds the band's first line",
	     Vertical,
	     1,
	     std::numeric_limits<int32_t>::max(),
	     EVariant::Plain,
	     {0, 64, 64, 64}},
	    {"nothing to stretch", Horizontal, 2, 0, EVariant::Fill, {0, 48, 96, 144, 192}},
	    // The grown rows 128 and 144 fade from row 1 (64) with the band's weights 1/3 and 2/3.
	    {"cross-fade two lines", Vertical, 2, 2, EVariant::CrossFade, {0, 64, 85, 117}},
	    // One band line stays inside (120), so only it fades, half and half with column 0.
	    {"cross-fade held to the band", Horizontal, 1, -3, EVariant::CrossFade, {0, 60, 120, 120, 120}},
	};
	constexpr uint32_t kWidth = 5;
	constexpr uint32_t kHeight = 4;
	constexpr Vyn::SRgba kFill{1, 2, 3, 4};
	std::vector<uint32_t> pixels(kWidth * kHeight);
	for (uint32_t y = 0; y < kHeight; ++y)
		for (uint32_t x = 0; x < kWidth; ++x)
			pixels[y * kWidth + x] = 0xFF000000u | (x * 48) << 16 | (y * 64) << 8;
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.what);
		Fixture fixture;
		Vyn::CTexture& texture = fixture.Texture(1, pixels, kWidth, kHeight);
		bool done = false;
		switch (test.variant)
		{
		case EVariant::Plain:
			done = texture.StretchRegion(test.axis, test.position, test.amount);
			break;
		case EVariant::Fill:
			done = texture.StretchRegionFill(test.axis, test.position, test.amount, kFill);
			break;
		case EVariant::CrossFade:
			done = texture.StretchRegionCrossFade(test.axis, test.position, test.amount);
			break;
		}
		ASSERT_TRUE(done);
		const bool vertical = test.axis == Vertical;
		const uint32_t* work = texture.GetPixels();
		for (uint32_t y = 0; y < kHeight; ++y)
		{
			for (uint32_t x = 0; x < kWidth; ++x)
			{
				const int expected = test.lines[vertical ? y : x];
				const uint32_t pixel = work[y * kWidth + x];
				if (expected < 0)
				{
					EXPECT_EQ(pixel, 0x04010203u) << x << "," << y;
					continue;
				}
				const uint32_t wanted = vertical ? (pixels[y * kWidth + x] & 0xFFFF00FFu) | uint32_t(expected) << 8
				                                 : (pixels[y * kWidth + x] & 0xFF00FFFFu) | uint32_t(expected) << 16;
				EXPECT_EQ(pixel, wanted) << x << "," << y;
			}
		}
	}

	// Bad bands are refused and change nothing: a position outside the image, an unknown axis, and a cross-fade
	// with no line before the band.
	Fixture fixture;
	Vyn::CTexture& texture = fixture.Texture(1, pixels, kWidth, kHeight);
	EXPECT_FALSE(texture.StretchRegion(Vertical, 4, 1));
	EXPECT_FALSE(texture.StretchRegion(Horizontal, 5, 1));
	EXPECT_FALSE(texture.StretchRegionFill(Horizontal, -1, 1, kFill));
	EXPECT_FALSE(texture.StretchRegion(static_cast<Vyn::EStretchAxis>(2), 0, 1));
	EXPECT_FALSE(texture.StretchRegionCrossFade(Vertical, 0, 2));
	EXPECT_EQ(std::vector<uint32_t>(texture.GetPixels(), texture.GetPixels() + pixels.size()), pixels);
}

TEST(TextureEdit, EditsReachTheDeviceOnlyWhenStored)
{
	Fixture fixture;
	Vyn::CTexture* texture = fixture.dictionary.AddImageTexture(
	    ZubTex::WriteSingleImage(Entry(1, FlatDds(4, 4, 0xFFFF0000, Host::kFormatDXT1), 1)), 1, false);
	ASSERT_NE(texture, nullptr);
	// Without an edit copy the family refuses.
	EXPECT_FALSE(texture->Tint({}, true));
	EXPECT_FALSE(texture->SetPixel(0, 0, {}));
	EXPECT_FALSE(texture->StretchRegion(Vyn::EStretchAxis::Vertical, 0, 1));
	ASSERT_TRUE(texture->MakeEditCopy());
	EXPECT_EQ(Work(*texture), std::vector<uint32_t>(16, 0xFFFF0000));
	ASSERT_TRUE(texture->AdjustHsv(120.0f, 1.0f, 1.0f, true));
	std::vector<uint32_t> onDevice;
	ASSERT_TRUE(VynXenon::ReadTopLevelPixels(fixture.made.device, texture->GetDeviceTexture(), onDevice));
	EXPECT_EQ(onDevice, std::vector<uint32_t>(16, 0xFFFF0000));
	ASSERT_TRUE(texture->StoreEditCopy());
	ASSERT_TRUE(VynXenon::ReadTopLevelPixels(fixture.made.device, texture->GetDeviceTexture(), onDevice));
	EXPECT_EQ(onDevice, std::vector<uint32_t>(16, 0xFF00FF00)); // through DXT1 and back
	texture->FreeEditCopy();
	EXPECT_EQ(texture->GetPixels(), nullptr);
	EXPECT_EQ(texture->GetFlags() & Vyn::CTexture::kFlagEditCopy, 0u);
}

TEST(TextureEdit, EditsKeepToTheDeviceSizeWhateverTheRecordSays)
{
	// A record may report any width and height over its image; edits work on the 4 x 4 pixels the device texture
	// has, exactly as they do when the record tells the truth.
	std::vector<uint32_t> pixels(16);
	for (uint32_t i = 0; i < 16; ++i)
		pixels[i] = 0xFF102030u + i;
	auto edit = [](Vyn::CTexture& texture)
	{
		EXPECT_TRUE(texture.Tint({200, 100, 128, 128}, false));
		EXPECT_TRUE(texture.Brighten(1.5f, true));
		EXPECT_TRUE(texture.AdjustHsv(30.0f, 1.0f, 1.0f, true));
		EXPECT_TRUE(texture.FlipVertical());
		EXPECT_TRUE(texture.MirrorHorizontal());
		EXPECT_TRUE(texture.Rotate(0.5f, -1.0f, -1.0f));
		EXPECT_TRUE(texture.Zoom(1.5f, 0.75f));
		EXPECT_TRUE(texture.Scroll(1, 1, false));
		EXPECT_TRUE(texture.StretchRegionCrossFade(Vyn::EStretchAxis::Horizontal, 1, 2));
		EXPECT_TRUE(texture.StretchRegion(Vyn::EStretchAxis::Vertical, 0, -1));
		EXPECT_TRUE(texture.DrawBorder({1, 2, 3, 4}));
		EXPECT_FALSE(texture.SetPixel(4, 0, {}));
		EXPECT_TRUE(texture.CopyRectIn(std::vector<uint32_t>(64, 0xFF0000FF), 2, 2, 8, 8));
	};
	Fixture truthful;
	Vyn::CTexture& expected = truthful.Texture(1, pixels);
	edit(expected);
	for (const uint16_t reported : {uint16_t{0}, uint16_t{1}, uint16_t{64}, uint16_t{1024}})
	{
		SCOPED_TRACE(reported);
		Fixture fixture;
		Vyn::CTexture* texture = fixture.dictionary.AddImageTexture(
		    ZubTex::WriteSingleImage(Entry(1, PixelDds(4, 4, pixels), 0, reported)), 1, false);
		ASSERT_NE(texture, nullptr);
		ASSERT_TRUE(texture->MakeEditCopy());
		EXPECT_EQ(texture->GetEditWidth(), 4u);
		EXPECT_EQ(texture->GetEditHeight(), 4u);
		edit(*texture);
		EXPECT_EQ(Work(*texture), Work(expected));
		std::vector<uint32_t> rect(64, 0);
		ASSERT_TRUE(texture->CopyRectOut(rect, 0, 0, 8, 8));
		EXPECT_EQ(rect[3], Work(expected)[3]);
		EXPECT_EQ(rect[4], 0u) << "nothing is read past the image's width";
		ASSERT_TRUE(texture->StoreEditCopy());
	}
}

} // namespace TextureEditTests
