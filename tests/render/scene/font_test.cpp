// Fonts: reading images, measuring text with its escapes, glyph widths and the button font.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_test_image.h"
#include "render/scene/font.h"

namespace
{

using FontTestSupport::SmallFontImage;

struct FontPair
{
	FontPair() : text(context), button(context)
	{
		EXPECT_TRUE(text.Load(SmallFontImage()));
		EXPECT_TRUE(button.Load(SmallFontImage(true)));
	}
	Vyn::CFontContext context;
	Vyn::CXboxFont text;
	Vyn::CXboxFont button;
};

float Width(const Vyn::CFont& font, std::u16string_view text, int spacing = -1)
{
	float width = -1.0f;
	float height = -1.0f;
	font.Measure(text, &width, &height, spacing);
	EXPECT_EQ(height, 16.0f);
	return width;
}

// With the font's spacing a glyph adds its width - 1 + 2, a space 7 + 2.
TEST(Font, MeasuresTextWithItsEscapes)
{
	struct Case
	{
		std::u16string text;
		float width;
	};
	const Case cases[] = {
	    {u"A\\\\B", 11.0f + 5.0f + 13.0f}, // a second backslash is a literal backslash
	    {u"\\c2AB", 11.0f + 13.0f},        // a colour escape measures nothing
	    {u"\\LAB", 11.0f + 13.0f},
	    {u"\\u!AB", 11.0f + 13.0f},
	    {u"\\qA", 7.0f + 11.0f}, // any other letter is measured, its backslash dropped
	    {u"  ", 18.0f},
	    {u"\\s1", 22.0f + 1.0f}, // this font's symbol 1
	    {u"\\c3\\s1", 23.0f},    // escapes run one after another
	    {u"Z", 5.0f + 1.0f},     // unmapped: glyph 0
	    {u"A\\", 11.0f},         // a lone backslash at the end
	    {u"", 0.0f},
	};
	FontPair fonts;
	for (const Case& c : cases)
		EXPECT_EQ(Width(fonts.text, c.text), c.width) << std::string(c.text.begin(), c.text.end());
	EXPECT_EQ(Width(fonts.text, u"AB", 0), 22.0f); // fixed spacing: no spacing before
	EXPECT_EQ(Width(fonts.text, u"A B", 3), 10.0f + 3.0f + 7.0f + 3.0f + 12.0f + 3.0f);
}

} // namespace
