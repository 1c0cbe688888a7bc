// The button font's 33 symbol pictures, drawn by zub-font: fret circles, strum arrows, chords and the other
// pictures of a guitar controller. Each is drawn anti-aliased into a square coverage bitmap with its colour.
//
//   0-4    the five frets as filled circles: green, red, yellow, blue, orange
//   5-9    the same frets as rings (a held note)
//   10, 11 strum up and strum down arrows
//   12     the open strum bar (purple)
//   13     a star (star power)
//   14     the whammy bar's wave
//   15, 16 start (a right-pointing triangle) and back (a left-pointing one)
//   17-26  two-fret chords: GR GY GB GO RY RB RO YB YO BO
//   27-32  three-fret chords: GRY GRB GYB RYB RBO YBO
#pragma once

#include <cstdint>
#include <vector>

namespace FontTool
{

inline constexpr int kButtonPictureCount = 33;

// One picture: `size` x `size` pixels of 0xAARRGGBB, alpha the coverage.
struct SPicture
{
	int size = 0;
	std::vector<uint32_t> pixels;
};

SPicture DrawButtonPicture(int index, int size);

} // namespace FontTool
