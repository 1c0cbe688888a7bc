// Where a presented picture lands in a window of another size: the largest rectangle of the picture's own shape
// that fits the window, centred, with black bars on the two sides it does not fill (pillar- or letterboxing), so a
// resized window never stretches the picture out of shape.
#pragma once

#include <cstdint>

namespace Host
{

struct SPresentArea
{
	uint32_t x = 0; // from the window's left edge
	uint32_t y = 0; // from the window's top edge
	uint32_t width = 0;
	uint32_t height = 0;
};

// The area of a `pictureWidth` x `pictureHeight` picture in a `windowWidth` x `windowHeight` window; empty when
// either has no size. A bar's odd pixel goes to the right or bottom.
constexpr SPresentArea FitPresentArea(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t windowWidth,
                                      uint32_t windowHeight)
{
	if (pictureWidth == 0 || pictureHeight == 0 || windowWidth == 0 || windowHeight == 0)
		return {};
	// The window is wider than the picture when windowWidth / windowHeight > pictureWidth / pictureHeight.
	const uint64_t wide = uint64_t{windowWidth} * pictureHeight;
	const uint64_t tall = uint64_t{windowHeight} * pictureWidth;
	SPresentArea area;
	if (wide > tall)
	{
		area.height = windowHeight;
		area.width = static_cast<uint32_t>((tall + pictureHeight / 2) / pictureHeight);
	}
	else
	{
		area.width = windowWidth;
		area.height = static_cast<uint32_t>((wide + pictureWidth / 2) / pictureWidth);
	}
	if (area.width == 0)
		area.width = 1;
	if (area.height == 0)
		area.height = 1;
	area.x = (windowWidth - area.width) / 2;
	area.y = (windowHeight - area.height) / 2;
	return area;
}

} // namespace Host
