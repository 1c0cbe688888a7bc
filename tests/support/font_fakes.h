// A tiny font for the text tests: an 8 x 8 all-white A8R8G8B8 atlas (every glyph shows its colour), lower-case 'a'
// to 'e' 10 wide, 'W' 45 wide, every glyph 16 high with no descent, bearings or spacing, space width 5, height 16.
// Widths therefore add up exactly: "ab a" measures 10 + 10 + 5 + 10.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics_device.h"
#include "render/platform/dds_image.h"
#include "render/scene/font.h"

namespace TestSupport
{

inline constexpr float kTinyLetterWidth = 10.0f;
inline constexpr float kTinyWideWidth = 45.0f;
inline constexpr float kTinySpaceWidth = 5.0f;
inline constexpr float kTinyHeight = 16.0f;

inline Vyn::SFontImageSource TinyFontSource()
{
	Vyn::SFontImageSource source;
	source.height = kTinyHeight;
	source.spaceWidth = kTinySpaceWidth;
	const auto glyph = [](float width)
	{
		Vyn::SGlyph made;
		made.uRight = 1.0f;
		made.vBottom = 1.0f;
		made.width = width;
		made.height = kTinyHeight;
		return made;
	};
	source.glyphs.push_back(glyph(0.0f));
	for (char16_t letter = u'a'; letter <= u'e'; ++letter)
	{
		source.characterMap[letter] = static_cast<uint16_t>(source.glyphs.size());
		source.glyphs.push_back(glyph(kTinyLetterWidth));
	}
	source.characterMap[u'W'] = static_cast<uint16_t>(source.glyphs.size());
	source.glyphs.push_back(glyph(kTinyWideWidth));

	VynXenon::SDdsLayout layout;
	layout.width = 8;
	layout.height = 8;
	layout.format = Host::kFormatA8R8G8B8;
	source.dds = VynXenon::WriteDds(layout, std::vector<uint8_t>(VynXenon::DdsDataBytes(layout), 0xFF));
	source.atlasWidth = 8;
	source.atlasHeight = 8;
	return source;
}

// The tiny font loaded on a context of its own (with a device, its atlas is a texture of that device).
struct STinyFont
{
	explicit STinyFont(Host::IGraphicsDevice* device = nullptr) : context(device)
	{
		loaded = font.Load(Vyn::EncodeFontImage(TinyFontSource()));
	}

	Vyn::CFontContext context;
	Vyn::CXboxFont font{context};
	bool loaded = false;
};

} // namespace TestSupport
