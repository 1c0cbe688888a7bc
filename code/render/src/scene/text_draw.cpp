// The text item drawn: its string walked through the font's escapes, one textured quad per glyph into the 2D
// list's batch (a run of glyphs of one atlas and one set of states is one draw call; a button glyph from another
// font's atlas starts a new one).
#include <cmath>
#include <cstdint>

#include "render/core/render_values.h"
#include "render/platform/texture_record.h"
#include "render/scene/draw_2d.h"
#include "render/scene/font.h"
#include "render/scene/text.h"

namespace VynXenon
{
namespace TextDrawDetail
{
namespace
{

// Draws one text item into a 2D list: the string is walked step by step, and each glyph becomes
// four vertices that are handed to the list as a quad. Layout happens in the item's own unrotated
// space, where a pen moves along x. A per-character adjustment is applied there first, then the
// pivot, rotation, position, list offset and zoom take the corners to the screen. The pen, the
// current colour and the character index carry over from step to step, so the steps must be
// handled in string order.
constexpr uint32_t kShaderColourTexture = 1; // "_2D_Col_Tex"
// Turns the fixed-point scale and rotation of a character adjustment into floats: a stored 16384
// is 1.0 and 8192 is 0.5, which as a rotation is half a radian.
constexpr float kPerUnit = 1.0f / 16384.0f;

struct SColour
{
	uint8_t red, green, blue, alpha;
};

// Alpha goes to the top byte and blue to the lowest, so {255, 128, 0, 64} becomes 0x40FF8000.
uint32_t Argb(SColour colour)
{
	return uint32_t{colour.alpha} << 24 | uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue;
}

// Reads red from the lowest byte, so this is not the inverse of Argb: 0x40FF8000 gives red 0,
// green 128, blue 255, alpha 64.
SColour Unpack(uint32_t packed)
{
	return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16),
	        static_cast<uint8_t>(packed >> 24)};
}

} // namespace
} // namespace TextDrawDetail

void SText::BeginDraw() {}

void SText::Draw()
{
	using namespace TextDrawDetail;
	// A null font or a font of another type gives null here and ends in the same early return as a
	// missing image.
	const auto* xboxFont = dynamic_cast<const Vyn::CXboxFont*>(font);
	const Vyn::SFontImage* image = xboxFont != nullptr ? xboxFont->Image() : nullptr;
	// A font whose image is gone, or no string, draws nothing.
	if (image == nullptr || string == nullptr)
		return;
	const Vyn::CRenderValues& values = list.GetValues();
	const float zoom = list.GetZoom();
	const float offsetX = list.GetOffsetX();
	const float offsetY = list.GetOffsetY();
	const float textYOffset = list.GetTextYOffset();

	SDraw2DState state;
	state.shader = kShaderColourTexture;
	state.blendCode = Blend2DCode(blend);
	state.alphaTest = blend != kBlend2DOpaque;
	state.depth = depth != 0.0f;
	state.stride = sizeof(SVertex2D);
	ClipToWindow(window, values, state);

	float after = 0.0f;
	float before = 0.0f;
	// A spacing of -1 takes the font's own values on both sides of a glyph. Another value replaces
	// them and applies after the glyph only: spacing 2 at scaleX 1.5 gives after 3 and before 0.
	if (spacing == -1)
	{
		after = static_cast<float>(image->spacingAfter) * scaleX;
		before = static_cast<float>(image->spacingBefore) * scaleX;
	}
	else
	{
		after = static_cast<float>(spacing) * scaleX;
	}
	const float spaceAdvance = image->spaceWidth * scaleX;
	const SColour own{colour[0], colour[1], colour[2], colour[3]};
	SColour current = own;
	const float cosR = std::cos(rotation);
	const float sinR = std::sin(rotation);
	// The pivot lands on (x, y) whatever the rotation. The list offset is subtracted before the
	// zoom, so it counts in unzoomed units.
	const auto toScreen = [&](float px, float py, float& sx, float& sy)
	{
		const float dx = px - pivotX;
		const float dy = py - pivotY;
		sx = values.ScaleScreenX((dx * cosR - dy * sinR + x - offsetX) * zoom);
		sy = values.ScaleScreenY((dx * sinR + dy * cosR + y - offsetY) * zoom);
	};

	float pen = 0.0f;
	std::size_t charIndex = 0;
	Vyn::CFontWalker walker(*image, xboxFont->Context(), string);
	Vyn::SFontStep step;
	while (walker.Next(step))
	{
		// A colour step moves neither the pen nor charIndex, so colour escapes do not shift which
		// charTable entry a later glyph gets.
		if (step.kind == Vyn::EFontStep::Colour)
		{
			if (colourLock == 0)
			{
				// Index 0 returns to the item's own colour. With keepAlpha set, a font colour
				// changes only the hue, and the text's alpha still applies.
				current = step.colourIndex == 0 ? own : Unpack(image->Colour(step.colourIndex));
				if (keepAlpha != 0)
					current.alpha = own.alpha;
			}
			continue;
		}
		if (step.kind == Vyn::EFontStep::Space)
		{
			pen += spaceAdvance - before + after;
			// A space has no quad but uses up a charTable entry.
			++charIndex;
			continue;
		}
		const Vyn::SGlyph* glyph = step.glyph;
		const Vyn::SFontImage* glyphImage = step.image != nullptr ? step.image : image;
		if (glyph == nullptr)
			continue;
		// A button picture shows its own colours (white modulation, the text's alpha) unless the text is black.
		SColour drawn = current;
		if (step.button && (current.red != 0 || current.green != 0 || current.blue != 0))
			drawn = {255, 255, 255, current.alpha};

		// Glyphs of the Asian scripts are drawn larger: their size and descent, not their bearings.
		const float sizeScale = step.character > kAsianFontScaleAbove ? list.GetAsianFontScale() : 1.0f;
		const float glyphWidth = glyph->width * sizeScale;
		const float glyphHeight = glyph->height * sizeScale;
		const float glyphDescent = glyph->descent * sizeScale;

		pen -= static_cast<float>(glyph->leftBearing) * scaleX + before;
		const float left = pen;
		// Line height and vertical offset come from the text's own font even for a glyph of
		// another image, so both share a baseline. With height 30, offset 0, a glyph 20 high and
		// descent 5, the top is at 15 and the bottom at 35, 5 below the line.
		const float top = textYOffset + scaleY * (image->height - (glyphHeight - glyphDescent) -
		                                          static_cast<float>(image->verticalOffset));
		float width = glyphWidth * scaleX;
		float height = glyphHeight * scaleY;
		float right = left + width;
		float bottom = top + height;
		float turn = 0.0f;
		// Characters past the table's end are drawn without adjustment.
		if (charTable != nullptr && charIndex < kTextChars)
		{
			const SCharAdjust& adjust = (*charTable)[charIndex];
			width *= static_cast<float>(adjust.scaleX) * kPerUnit;
			height *= static_cast<float>(adjust.scaleY) * kPerUnit;
			// The pen later continues from right, so an entry's width scale and x also shift the
			// characters that follow.
			right = left + width + static_cast<float>(adjust.x);
			bottom = top + height + static_cast<float>(adjust.y);
			turn = static_cast<float>(adjust.rotation) * kPerUnit;
		}
		// Corners: top-left, bottom-left, bottom-right, top-right.
		float corners[4][2] = {{left, top}, {left, bottom}, {right, bottom}, {right, top}};
		// The turn is about the glyph's centre and changes only the corners, so right and the
		// pen's advance stay as they were.
		if (turn != 0.0f)
		{
			const float centreX = (left + right) * 0.5f;
			const float centreY = (top + bottom) * 0.5f;
			const float c = std::cos(turn);
			const float s = std::sin(turn);
			for (auto& corner : corners)
			{
				const float dx = corner[0] - centreX;
				const float dy = corner[1] - centreY;
				corner[0] = centreX + dx * c - dy * s;
				corner[1] = centreY + dx * s + dy * c;
			}
		}
		const float uv[4][2] = {{glyph->uLeft, glyph->vTop},
		                        {glyph->uLeft, glyph->vBottom},
		                        {glyph->uRight, glyph->vBottom},
		                        {glyph->uRight, glyph->vTop}};
		const uint32_t argb = Argb(drawn);
		SVertex2D quad[4];
		for (int i = 0; i < 4; ++i)
		{
			float sx = 0.0f;
			float sy = 0.0f;
			toScreen(corners[i][0], corners[i][1], sx, sy);
			quad[i] = {sx, sy, depth, 1.0f, argb, uv[i][0], uv[i][1]};
		}
		state.stage0 = glyphImage->texture.texture;
		list.UseState(state);
		list.AddQuad(quad);

		pen = right + static_cast<float>(glyph->rightBearing) * scaleX + after;
		++charIndex;
	}
}

} // namespace VynXenon
