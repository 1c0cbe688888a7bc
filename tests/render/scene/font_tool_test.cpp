// Our fonts as zub-font makes them for the data build (the resident font among them): they load, make their atlas and
// measure with their escapes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/scene/font.h"

namespace
{

std::vector<uint8_t> ReadFont(const char* name, const char* folder = ZUB_FONT_SOURCES)
{
	std::ifstream file(std::string(folder) + "/" + name, std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(FontTool, OurFontsLoadAndMeasure)
{
	RenderTestSupport::RecordingDevice made;
	Vyn::CFontContext context(&made.device);
	Vyn::CXboxFont text(context);
	Vyn::CXboxFont title(context);
	Vyn::CXboxFont buttons(context);
	// The resident font is a loose file of the game data.
	Vyn::CXboxFont resident(context);
	ASSERT_TRUE(text.Load(ReadFont("text.fnt"))) << text.LoadError().Describe();
	ASSERT_TRUE(title.Load(ReadFont("title.fnt"))) << title.LoadError().Describe();
	ASSERT_TRUE(buttons.Load(ReadFont("buttons.fnt"))) << buttons.LoadError().Describe();
	ASSERT_TRUE(resident.Load(ReadFont("fonts/resident.fnt", ZUB_GAME_DATA))) << resident.LoadError().Describe();
	for (const Vyn::CXboxFont* font : {&text, &title, &buttons, &resident})
	{
		EXPECT_TRUE(font->Image()->texture.texture);
		EXPECT_GT(font->GetHeight(), 0);
	}

	const Vyn::SFontImage& image = *text.Image();
	EXPECT_NE(image.characterMap[u'A'], 0);
	EXPECT_NE(image.characterMap[u'\u00E9'], 0);
	EXPECT_EQ(image.characterMap[u'\u4E00'], 0); // not in the font's ranges: glyph 0, the box
	const Vyn::SGlyph& a = *image.GlyphOf(u'A');
	EXPECT_GT(a.uRight, a.uLeft);
	EXPECT_GT(a.vBottom, a.vTop);
	EXPECT_LE(a.uRight, 1.0f);
	EXPECT_LE(a.vBottom, 1.0f);

	float width = 0.0f;
	text.Measure(u"AB", &width, nullptr);
	float escaped = 0.0f;
	text.Measure(u"\\c2A\\LB", &escaped, nullptr);
	EXPECT_GT(width, 0.0f);
	EXPECT_EQ(escaped, width);

	// Every button symbol is a picture of the button size (22) plus the spacing after (1).
	buttons.SetButtonFont(true);
	for (const char16_t digit : std::u16string(u"0123456789abcdefghijklmnopqrstuvw"))
	{
		const std::u16string escape = std::u16string(u"\\b") + digit;
		text.Measure(escape, &width, nullptr);
		EXPECT_EQ(width, 22.0f + 1.0f) << static_cast<char>(digit);
	}

	// Debug text lines up in columns: every glyph of the resident font is as wide as every other.
	EXPECT_EQ(resident.GetGlyphWidth(u'i'), resident.GetGlyphWidth(u'W'));
	EXPECT_EQ(resident.GetGlyphWidth(u'1'), resident.GetGlyphWidth(u'%'));

	title.SetNonProportionalNumbers();
	EXPECT_EQ(title.GetGlyphWidth(u'1'), title.GetGlyphWidth(u'0'));
}

} // namespace
