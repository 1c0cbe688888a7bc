// Fonts: reading images, measuring text with its escapes, glyph widths and the button font.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "font_test_image.h"
#include "render/scene/font.h"

namespace
{

using FontTestSupport::SmallFontImage;

// Both fonts share one context, and their symbol glyphs differ in width so that a measured width
// tells which image served an escape: symbol 3 is 20 + 2 * 3 = 26 wide in the text font and 30 + 3
// * 3 = 39 in the other. Loading does not make `button` the button font; a test has to call
// SetButtonFont(true) on it first.
struct FontPair
{
	FontPair() : text(context), button(context)
	{
		EXPECT_TRUE(text.Load(SmallFontImage()));
		EXPECT_TRUE(button.Load(SmallFontImage(true)));
	}
	// Declared before the fonts because both are constructed with it: members are built in this
	// order and destroyed in reverse, so the context outlives them.
	Vyn::CFontContext context;
	Vyn::CXboxFont text;
	Vyn::CXboxFont button;
};

// A spacing of -1 selects the font's own spacing before and after. A value of 0 or more replaces
// both and is added once after each glyph or space.
float Width(const Vyn::CFont& font, std::u16string_view text, int spacing = -1)
{
	// Starts at -1, which no expected result equals, so a Measure that writes nothing fails the
	// test. The height must be 16 even for an empty text.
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
	// The first case traced: 'A' adds 10 - 1 + 2 = 11, the backslash glyph 4 - 1 + 2 = 5 and 'B'
	// 12 - 1 + 2 = 13, together 29.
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
	// The spacing also follows the space and the last glyph, which makes 38.
	EXPECT_EQ(Width(fonts.text, u"A B", 3), 10.0f + 3.0f + 7.0f + 3.0f + 12.0f + 3.0f);
}

} // namespace

namespace
{

// An escape that names no symbol draws and measures nothing, and takes the character after it along.
TEST(Font, InvalidEscapesMeasureNothing)
{
	struct Case
	{
		std::u16string text;
		bool buttonFont;
		float width;
	};
	// A refused escape still consumes its argument, so in most of these cases only the 'A' behind
	// it is left, 10 - 1 + 2 = 11. Symbol 9 is different: its digit is valid and its entry is 0,
	// so glyph 0 is measured as 5 - 1 + 2 = 6.
	const Case cases[] = {
	    {u"\\b3", true, 30.0f + 9.0f - 1.0f + 2.0f}, // the button font's symbol 3
	    {u"\\B3A", false, 11.0f},                    // no button font
	    {u"\\b!A", true, 11.0f},                     // no symbol digit
	    {u"\\bxA", true, 11.0f},                     // 'x' is past the 33 digits
	    {u"\\b9A", true, 6.0f + 11.0f},              // symbol 9's entry names glyph 0
	    {u"\\s A", true, 11.0f},
	    {u"\\chA", true, 11.0f}, // colour 17
	    {u"\\c A", true, 11.0f},
	    {u"\\m1A", true, 11.0f}, // the button map is empty
	    {u"\\b", true, 0.0f},    // cut short
	};
	for (const Case& c : cases)
	{
		// A new pair for each case, so that one case's button font setting cannot carry over into
		// the next.
		FontPair fonts;
		fonts.button.SetButtonFont(c.buttonFont);
		EXPECT_EQ(Width(fonts.text, c.text), c.width) << std::string(c.text.begin(), c.text.end());
	}
}

TEST(Font, ButtonMapEscapesTakeTheMappedSymbol)
{
	FontPair fonts;
	fonts.button.SetButtonFont(true);
	// The entries are symbol digits as characters, not numbers: '4' stands for symbol 4, which is
	// 30 + 3 * 4 = 42 wide in the button font.
	const std::vector<int8_t> map = {'4', '2', -1};
	fonts.context.SetButtonMap(map);
	EXPECT_EQ(Width(fonts.text, u"\\m0"), 30.0f + 12.0f + 1.0f); // digit 0 maps to symbol 4
	EXPECT_EQ(Width(fonts.text, u"\\M1"), 30.0f + 6.0f + 1.0f);
	EXPECT_EQ(Width(fonts.text, u"\\m2A"), 11.0f); // a negative entry is no digit
	// An index past the three entries answers 0 instead of reading beyond the map.
	EXPECT_EQ(fonts.context.ButtonMapEntry(40), 0);
}

TEST(Font, TheWalkerGivesColoursAndWhereEachGlyphComesFrom)
{
	FontPair fonts;
	fonts.button.SetButtonFont(true);
	// Six steps are expected: colour 3, 'A', colour 0, the space, button symbol 1 and 'x'. An
	// escape and its argument make one step together.
	Vyn::CFontWalker walker(*fonts.text.Image(), fonts.context, u"\\c3A\\c0 \\b1x");
	Vyn::SFontStep step;
	std::vector<Vyn::SFontStep> steps;
	while (walker.Next(step))
		steps.push_back(step);
	ASSERT_EQ(steps.size(), 6u);
	EXPECT_EQ(steps[0].kind, Vyn::EFontStep::Colour);
	EXPECT_EQ(steps[0].colourIndex, 3);
	EXPECT_EQ(steps[1].character, u'A');
	EXPECT_EQ(steps[1].image, fonts.text.Image());
	EXPECT_EQ(steps[2].colourIndex, 0);
	EXPECT_EQ(steps[3].kind, Vyn::EFontStep::Space);
	EXPECT_TRUE(steps[4].button);
	EXPECT_EQ(steps[4].image, fonts.button.Image());
	// A symbol's step carries its digit as the character, and its glyph has the plain width 30 + 3
	// * 1 = 33, without spacing.
	EXPECT_EQ(steps[4].character, u'1');
	EXPECT_EQ(steps[4].glyph->width, 33.0f);
	// The button image serves only the escape's own symbol; the next character comes from the text
	// font again.
	EXPECT_FALSE(steps[5].button);
	EXPECT_EQ(steps[5].glyph->width, 8.0f);
}

// The digits start out 3 to 12 wide, so all ten must answer 12 afterwards while other characters
// keep their widths.
TEST(Font, NonProportionalNumbersTakeTheWidestDigit)
{
	FontPair fonts;
	fonts.text.SetNonProportionalNumbers();
	for (char16_t digit = u'0'; digit <= u'9'; ++digit)
		EXPECT_EQ(fonts.text.GetGlyphWidth(digit), 12.0f);
	EXPECT_EQ(fonts.text.GetGlyphWidth(u'A'), 10.0f);
	EXPECT_EQ(fonts.text.GetGlyphWidth(u'x'), 8.0f);
	fonts.text.SetGlyphWidth(u'A', 14.0f);
	// U+0100 is unmapped and shares glyph 0, so storing 14 there would widen every other unmapped
	// character too.
	fonts.text.SetGlyphWidth(u'\u0100', 14.0f); // past 127: ignored, and glyph 0 keeps its width
	EXPECT_EQ(Width(fonts.text, u"A\u0100"), 15.0f + 6.0f);
}

TEST(Font, ColoursHeightAndTag)
{
	FontPair fonts;
	EXPECT_EQ(fonts.text.GetHeight(), 16);
	// Colour numbers start at 1: colour 2 is table entry 1, which the test image packs with 1 * 10
	// as its first component.
	EXPECT_EQ(fonts.text.Image()->Colour(2), Vyn::PackFontColour(10, 0x20, 0x30, 0xFF));
	std::array<uint32_t, Vyn::kFontColourCount> colours{};
	colours[15] = 0x11223344u;
	fonts.text.SetColours(colours);
	EXPECT_EQ(fonts.text.Image()->Colour(16), 0x11223344u);
	EXPECT_EQ(fonts.text.Image()->Colour(17), 0u);
	EXPECT_EQ(fonts.text.Image()->Colour(0), 0u);
	fonts.text.SetTag(7);
	fonts.text.UnloadAndClear();
	EXPECT_EQ(fonts.text.GetTag(), 0u);
	EXPECT_EQ(fonts.text.Image(), nullptr);
	EXPECT_EQ(fonts.text.GetHeight(), 0);
	// Unloading one font leaves the other font of the same context usable.
	EXPECT_EQ(Width(fonts.button, u"A"), 11.0f);
}

TEST(Font, UnloadingTheButtonFontLeavesNone)
{
	FontPair fonts;
	fonts.button.SetButtonFont(true);
	ASSERT_EQ(fonts.context.ButtonFont(), fonts.button.Image());
	ASSERT_EQ(fonts.context.LoadedImages().size(), 2u);
	EXPECT_EQ(fonts.context.LoadedImages()[0], fonts.button.Image()); // newest first
	// The unload has to take the image out of the context's list and out of its button font slot;
	// otherwise later \b escapes would still reach an image its font has given up.
	fonts.button.Unload();
	EXPECT_EQ(fonts.context.ButtonFont(), nullptr);
	EXPECT_EQ(fonts.context.LoadedImages().size(), 1u);
	EXPECT_EQ(Width(fonts.text, u"\\b3A"), 11.0f);
}

TEST(Font, SymbolDigits)
{
	// The cases sit on the edges of the ranges: '/' comes just before '0' and 'x' just after 'w'.
	// U+0130 has the low byte 0x30, so cutting it down to a byte would turn it into '0'.
	const std::pair<char16_t, int> cases[] = {{u'0', 0},  {u'9', 9},  {u'a', 10}, {u'w', 32}, {u'A', 10},
	                                          {u'W', 32}, {u'x', -1}, {u'X', -1}, {u'/', -1}, {u'\u0130', -1}};
	for (const auto& [character, digit] : cases)
		EXPECT_EQ(Vyn::SymbolDigit(character), digit) << static_cast<int>(character);
}

// Writes the value with its high byte first, so 0x200A5 becomes 00 02 00 A5. There is no bounds
// check: at + 4 must not exceed the image's size.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
	for (size_t byte = 0; byte < 4; ++byte)
		image[at + byte] = static_cast<uint8_t>(value >> (24 - 8 * byte));
}

// A bad image is refused with what was wrong, and the font keeps none.
TEST(Font, RefusesBadImages)
{
	const std::vector<uint8_t> good = SmallFontImage();
	struct Case
	{
		const char* name;
		void (*spoil)(std::vector<uint8_t>&);
	};
	// The image has 21 glyphs: glyph 0, five mapped characters, ten digits and five symbols. The
	// spoiled map and symbol bytes name glyphs far beyond that. The last case finds the texture
	// record right behind the glyph array, so its 21 must change whenever SmallFontSource gains or
	// loses a glyph.
	const Case cases[] = {
	    {"cut inside the tables", [](std::vector<uint8_t>& image) { image.resize(0x20000); }},
	    {"cut inside the atlas", [](std::vector<uint8_t>& image) { image.resize(image.size() - 8); }},
	    {"glyph array past the end", [](std::vector<uint8_t>& image) { PutU32(image, 0x10, 0x7FFFFFF0u); }},
	    {"glyph array misaligned", [](std::vector<uint8_t>& image) { PutU32(image, 0x10, 0x200A5u); }},
	    {"character map names a glyph past the array",
	     [](std::vector<uint8_t>& image) { image[Vyn::kFontCharacterMapOffset + 2 * 'A'] = 0x7F; }},
	    {"symbol names a glyph past the array",
	     [](std::vector<uint8_t>& image) { image[Vyn::kFontSymbolTableOffset + 2 * 32] = 0x40; }},
	    {"glyphs named without a glyph array", [](std::vector<uint8_t>& image) { PutU32(image, 0x10, 0xFFFFFFFFu); }},
	    {"texture record past the end", [](std::vector<uint8_t>& image)
	     { PutU32(image, Vyn::kFontTextureOffset, static_cast<uint32_t>(image.size())); }},
	    {"texture data past the end", [](std::vector<uint8_t>& image)
	     { PutU32(image, Vyn::kFontHeaderBytes + 21 * Vyn::kFontGlyphBytes + 28, 0x10000000u); }},
	};
	for (const Case& c : cases)
	{
		std::vector<uint8_t> image = good;
		c.spoil(image);
		Vyn::CFontContext context;
		Vyn::CXboxFont font(context);
		EXPECT_FALSE(font.Load(image)) << c.name;
		EXPECT_TRUE(font.LoadError().Failed()) << c.name;
		EXPECT_EQ(font.Image(), nullptr) << c.name;
		// A refused image must not stay registered in the context either.
		EXPECT_TRUE(context.LoadedImages().empty()) << c.name;
		float width = -1.0f;
		// Without an image an Xbox font still writes a width of 0, and the height pointer may be
		// null.
		font.Measure(u"AB", &width, nullptr);
		EXPECT_EQ(width, 0.0f) << c.name;
	}
}

TEST(Font, TheBaseClassDoesNothing)
{
	Vyn::CFont font;
	EXPECT_FALSE(font.Load(SmallFontImage()));
	EXPECT_EQ(font.GetHeight(), 0);
	EXPECT_EQ(font.GetGlyphWidth(u'A'), 0.0f);
	EXPECT_FALSE(font.QueueString("text", 0, 0, 1, 1, 0, 0));
	float width = -1.0f;
	font.Measure(u"A", &width, nullptr);
	// Unlike CXboxFont without an image, the base class leaves the output untouched, so a caller
	// has to initialise it.
	EXPECT_EQ(width, -1.0f);
}

} // namespace

namespace
{

TEST(Font, TheAtlasIsMadeOnTheDeviceAndReleasedWithTheImage)
{
	RenderTestSupport::RecordingDevice made;
	Vyn::CFontContext context(&made.device);
	// The counts are compared with this baseline, so whatever the device already holds does not
	// matter.
	const size_t before = made.device.GetLiveResourceCount();
	{
		// The block destroys the font before the last count, while its context and the device
		// still exist.
		Vyn::CXboxFont font(context);
		ASSERT_TRUE(font.Load(SmallFontImage()));
		const VynXenon::sTexture& texture = font.Image()->texture;
		ASSERT_TRUE(texture.texture);
		EXPECT_EQ(made.device.GetTextureDesc(texture.texture).width, 4u);
		EXPECT_TRUE(texture.imageData.empty()); // no view into the caller's bytes is kept
		EXPECT_EQ(made.device.GetLiveResourceCount(), before + 1);
		ASSERT_TRUE(font.Load(SmallFontImage(true))); // a second load replaces the first image
		EXPECT_EQ(made.device.GetLiveResourceCount(), before + 1);
	}
	EXPECT_EQ(made.device.GetLiveResourceCount(), before);
}

struct QueueLog final : Vyn::IDebugStringQueue
{
	bool QueueString(const Vyn::CFont& font, std::u16string_view text, float x, float, float, float, float,
	                 uint32_t colour) override
	{
		fonts.push_back(&font);
		// The text is copied, since a view lasts only as long as the caller's characters.
		texts.emplace_back(text);
		xs.push_back(x);
		colours.push_back(colour);
		return true;
	}
	std::vector<const Vyn::CFont*> fonts;
	std::vector<std::u16string> texts;
	std::vector<float> xs;
	std::vector<uint32_t> colours;
};

// A string is queued only if the font has an image and its context has a queue; each condition is
// left out once here and must answer false.
TEST(Font, DebugStringsGoToTheContextsQueue)
{
	QueueLog queue;
	Vyn::CFontContext context(nullptr, &queue);
	Vyn::CXboxFont font(context);
	EXPECT_FALSE(font.QueueString("no image", 0, 0, 1, 1, 0, 0));
	ASSERT_TRUE(font.Load(SmallFontImage()));
	// Where char is signed, 0xE9 is negative and has to widen as an unsigned byte, or it would
	// become 0xFFE9.
	EXPECT_TRUE(font.QueueString("A\xE9", 5.0f, 6.0f, 1, 1, 0, 0x80FFFFFFu));
	// An overlong string is cut to the limit and still accepted.
	EXPECT_TRUE(font.QueueString(std::string(600, 'x'), 0, 0, 1, 1, 0, 0));
	ASSERT_EQ(queue.texts.size(), 2u);
	EXPECT_EQ(queue.fonts[0], &font);
	EXPECT_EQ(queue.texts[0], u"A\u00E9"); // widened byte by byte
	EXPECT_EQ(queue.xs[0], 5.0f);
	EXPECT_EQ(queue.colours[0], 0x80FFFFFFu);
	EXPECT_EQ(queue.texts[1].size(), Vyn::kFontMaxQueuedString);

	Vyn::CFontContext quiet;
	Vyn::CXboxFont unqueued(quiet);
	ASSERT_TRUE(unqueued.Load(SmallFontImage()));
	EXPECT_FALSE(unqueued.QueueString("text", 0, 0, 1, 1, 0, 0));
}

} // namespace
