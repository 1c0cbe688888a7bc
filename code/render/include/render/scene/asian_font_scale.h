// The scale text drawing applies to glyphs of character codes above 0x2100 (the Asian scripts): their width,
// height and descent are multiplied by it; bearings and spacing are not. The 2D list asks the source it was made
// with at every glyph, so a new value shows from the next drawn frame; a list made without one draws at
// kDefaultAsianFontScale. Main thread only.
#pragma once

namespace VynXenon
{

inline constexpr float kDefaultAsianFontScale = 2.2f;
// Characters above this code are drawn at the Asian font scale.
inline constexpr char16_t kAsianFontScaleAbove = 0x2100;

class IAsianFontScale
{
public:
	virtual ~IAsianFontScale() = default;
	virtual float GetAsianFontScale() const = 0;
};

} // namespace VynXenon
