// Font images and escape text. The first byte is the length n of a text (in 16-bit characters), the next 2n bytes
// the text (little-endian), the rest a font image. An image is either refused (no font loaded) or loaded with every
// glyph index inside its glyph array; the text is then measured and walked with the font as its own button font,
// and every glyph a step names must lie in the glyph array of the image it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_target.h"
#include "render/scene/font.h"

namespace FuzzTarget_font
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

bool InGlyphs(const Vyn::SFontImage& image, const Vyn::SGlyph* glyph)
{
	return glyph >= image.glyphs.data() && glyph < image.glyphs.data() + image.glyphs.size();
}

} // namespace

ZUB_FUZZ_TARGET(font)
{
	if (size == 0)
		return 0;
	const size_t length = std::min<size_t>(data[0], (size - 1) / 2);
	std::u16string text(length, u'\0');
	for (size_t i = 0; i < length; ++i)
		text[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
	const std::span<const uint8_t> image(data + 1 + 2 * length, size - 1 - 2 * length);

	Vyn::CFontContext context;
	Vyn::CXboxFont font(context);
	const bool loaded = font.Load(image);
	Check(loaded != font.LoadError().Failed());
	Check(loaded == (font.Image() != nullptr));
	if (!loaded)
		return 0;
	const Vyn::SFontImage& loadedImage = *font.Image();
	for (const uint16_t index : loadedImage.characterMap)
		Check(loadedImage.glyphs.empty() ? index == 0 : index < loadedImage.glyphs.size());
	for (const uint16_t index : loadedImage.symbols)
		Check(loadedImage.glyphs.empty() ? index == 0 : index < loadedImage.glyphs.size());

	font.SetButtonFont(true);
	const int8_t map[] = {'3', -1, 'w', 'x'};
	context.SetButtonMap(map);
	float width = 0.0f;
	float height = 0.0f;
	font.Measure(text, &width, &height, -1);
	font.SetNonProportionalNumbers();
	Vyn::CFontWalker walker(loadedImage, context, text);
	Vyn::SFontStep step;
	size_t steps = 0;
	while (walker.Next(step))
	{
		Check(++steps <= text.size());
		if (step.kind == Vyn::EFontStep::Glyph)
			Check(step.image == &loadedImage && InGlyphs(loadedImage, step.glyph));
		if (step.kind == Vyn::EFontStep::Colour)
			Check(step.colourIndex >= 0 && step.colourIndex <= 16);
	}
	return 0;
}

} // namespace FuzzTarget_font
