// A small font image for the font tests and the fuzz seeds: a 4 x 4 A8R8G8B8 atlas and a few glyphs of easy widths.
//
// Glyph 0 (every unmapped character) is 5 wide; 'A' 10, 'B' 12, backslash 4, 'q' 6, 'x' 8; the digits '0' to '9'
// are 3, 4, ... 12 wide; symbols 0 to 4 are glyphs 20 + digit, 20 + 2 * digit wide. Spacing before 1, after 2,
// space width 7, height 16. A button font made with `button` has symbols 30 + 3 * digit wide instead.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics_device.h"
#include "render/platform/dds_image.h"
#include "render/scene/font.h"

namespace FontTestSupport
{

inline Vyn::SGlyph Glyph(float width)
{
	Vyn::SGlyph glyph;
	glyph.uLeft = 0.0f;
	glyph.vTop = 0.0f;
	glyph.uRight = 0.5f;
	glyph.vBottom = 0.5f;
	glyph.width = width;
	glyph.height = 10.0f;
	glyph.descent = 2.0f;
	glyph.leftBearing = 1;
	glyph.rightBearing = 1;
	return glyph;
}

inline Vyn::SFontImageSource SmallFontSource(bool button = false)
{
	Vyn::SFontImageSource source;
	source.spacingBefore = 1;
	source.spacingAfter = 2;
	source.height = 16.0f;
	source.spaceWidth = 7.0f;
	source.glyphs.push_back(Glyph(5.0f));
	const auto map = [&](char16_t character, float width)
	{
		source.characterMap[character] = static_cast<uint16_t>(source.glyphs.size());
		source.glyphs.push_back(Glyph(width));
	};
	map(u'A', 10.0f);
	map(u'B', 12.0f);
	map(u'\\', 4.0f);
	map(u'q', 6.0f);
	map(u'x', 8.0f);
	for (char16_t digit = u'0'; digit <= u'9'; ++digit)
		map(digit, static_cast<float>(3 + (digit - u'0')));
	for (uint16_t digit = 0; digit < 5; ++digit)
	{
		source.symbols[digit] = static_cast<uint16_t>(source.glyphs.size());
		source.glyphs.push_back(Glyph(button ? 30.0f + 3.0f * digit : 20.0f + 2.0f * digit));
	}
	for (uint32_t index = 0; index < Vyn::kFontColourCount; ++index)
		source.colours[index] = Vyn::PackFontColour(static_cast<uint8_t>(index * 10), 0x20, 0x30, 0xFF);

	VynXenon::SDdsLayout layout;
	layout.width = 4;
	layout.height = 4;
	layout.format = Host::kFormatA8R8G8B8;
	const std::vector<uint8_t> pixels(VynXenon::DdsDataBytes(layout), 0xFF);
	source.dds = VynXenon::WriteDds(layout, pixels);
	source.atlasWidth = 4;
	source.atlasHeight = 4;
	return source;
}

inline std::vector<uint8_t> SmallFontImage(bool button = false)
{
	return Vyn::EncodeFontImage(SmallFontSource(button));
}

} // namespace FontTestSupport
