// Textures: the platform texture over its record, its loaders, replacement, saving, and the editing family on
// 32-bit pixels.
#include "render/platform/texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/crc.h"
#include "render/platform/texture_services.h"

namespace Vyn
{

namespace TextureDetail
{
namespace
{

// Pixels are packed with alpha in bits 24 to 31, then red, green and blue, so the shifts used
// throughout are 24, 16, 8 and 0.
uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

// Saturates at 255, so a caller may pass a channel that ran over; without the limit the excess
// bits would spill into the next channel up.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
	return std::min(a, 255u) << 24 | std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
}

// One pixel of a bilinear sample at (x, y) in 10-bit fixed point, clamped to the image; each pass rounds by +512
// before its shift by 10.
uint32_t Sample(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, float x, float y)
{
	// Clamping comes before the casts because a negative float has no defined conversion to
	// unsigned. It also makes positions outside the image repeat its edge pixels. The image must
	// be at least 1 by 1, since width - 1 would wrap at 0.
	x = std::clamp(x, 0.0f, static_cast<float>(width - 1));
	y = std::clamp(y, 0.0f, static_cast<float>(height - 1));
	const uint32_t x0 = static_cast<uint32_t>(x);
	const uint32_t y0 = static_cast<uint32_t>(y);
	// On the last column x1 falls back to x0, which keeps the read inside the row; the fraction is
	// 0 there anyway.
	const uint32_t x1 = std::min(x0 + 1, width - 1);
	const uint32_t y1 = std::min(y0 + 1, height - 1);
	// The fraction becomes a weight out of 1024: x = 2.25 gives x0 = 2 and fx = 256, so column 2
	// counts 768 parts and column 3 counts 256.
	const uint32_t fx = static_cast<uint32_t>((x - static_cast<float>(x0)) * 1024.0f);
	const uint32_t fy = static_cast<uint32_t>((y - static_cast<float>(y0)) * 1024.0f);
	const uint32_t p00 = pixels[size_t{y0} * width + x0];
	const uint32_t p10 = pixels[size_t{y0} * width + x1];
	const uint32_t p01 = pixels[size_t{y1} * width + x0];
	const uint32_t p11 = pixels[size_t{y1} * width + x1];
	uint32_t out = 0;
	for (int shift = 0; shift < 32; shift += 8)
	{
		const uint32_t top = (Channel(p00, shift) * (1024 - fx) + Channel(p10, shift) * fx + 512) >> 10;
		const uint32_t bottom = (Channel(p01, shift) * (1024 - fx) + Channel(p11, shift) * fx + 512) >> 10;
		out |= std::min((top * (1024 - fy) + bottom * fy + 512) >> 10, 255u) << shift;
	}
	return out;
}

// The pixels an operation reads: the source buffer when it is not in place and there is one, else the work buffer.
const uint32_t* ReadBuffer(const CTexture& texture, bool inPlace)
{
	// Reading from the source makes repeated calls start again from the unedited image instead of
	// piling up, but it also discards what earlier edits left in the work buffer.
	const uint32_t* source = texture.GetSourcePixels();
	return !inPlace && source != nullptr ? source : texture.GetPixels();
}

// Converts to hue in degrees with saturation and value in 0 to 1, adjusts them and converts back;
// alpha passes through. Pure red with a shift of 120 gets hue 120, sector 2, chroma 1 and x 0, so
// green takes the chroma and the result is pure green.
uint32_t ToHsvAndBack(uint32_t pixel, float hueShift, float saturationScale, float valueScale)
{
	const float r = static_cast<float>(Channel(pixel, 16)) / 255.0f;
	const float g = static_cast<float>(Channel(pixel, 8)) / 255.0f;
	const float b = static_cast<float>(Channel(pixel, 0)) / 255.0f;
	const float high = std::max({r, g, b});
	const float low = std::min({r, g, b});
	const float delta = high - low;
	float hue = 0.0f;
	// A grey pixel has no spread between its channels and so no hue; it keeps hue 0, and the
	// divisions by delta are skipped.
	if (delta > 0.0f)
	{
		// Exact comparison works because high is a copy of one of the three values. fmod keeps the
		// sign of g - b, so a red with more blue than green comes out negative and is wrapped just
		// below.
		if (high == r)
			hue = 60.0f * std::fmod((g - b) / delta, 6.0f);
		else if (high == g)
			hue = 60.0f * ((b - r) / delta + 2.0f);
		else
			hue = 60.0f * ((r - g) / delta + 4.0f);
	}
	if (hue < 0.0f)
		hue += 360.0f;
	float saturation = high > 0.0f ? delta / high : 0.0f;
	float value = high;
	hue += hueShift;
	// One wrap in either direction is enough because AdjustHsv has already reduced the shift to
	// less than a full turn.
	if (hue > 360.0f)
		hue -= 360.0f;
	if (hue < 0.0f)
		hue += 360.0f;
	saturation = std::min(saturation * saturationScale, 1.0f);
	value = std::min(value * valueScale, 1.0f);
	const float chroma = value * saturation;
	const float sector = hue / 60.0f;
	const float x = chroma * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
	// Per sixth of the hue circle: the channel that takes the chroma and the one that takes x (the third stays 0).
	constexpr int kSectorChannels[6][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}};
	float rgb[3] = {};
	// A hue of exactly 360 is not wrapped and gives sector 6; the limit of 5 keeps the table index
	// in range, and x is 0 there, so the result is red just as for hue 0.
	const int index = sector >= 0.0f ? std::min(static_cast<int>(sector), 5) : 5;
	rgb[kSectorChannels[index][0]] = chroma;
	rgb[kSectorChannels[index][1]] = x;
	// Adding the same amount to all three channels lifts the lowest one from 0 to value - chroma
	// and the highest to value.
	const float m = value - chroma;
	uint32_t out[3] = {};
	for (int i = 0; i < 3; ++i)
		out[i] = static_cast<uint32_t>(std::clamp(rgb[i] + m, 0.0f, 1.0f) * 255.0f + 0.5f);
	return Pack(out[0], out[1], out[2], Channel(pixel, 24));
}

// Accepts both kinds of slash: "images/ui/logo" gives "logo", and a path without a slash comes
// back whole.
std::string BaseName(std::string_view path)
{
	const size_t slash = path.find_last_of("/\\");
	return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace
} // namespace TextureDetail

// A tint channel of 128 is neutral, lower darkens and higher brightens. Results go to the work
// buffer whichever buffer is read.
bool CTexture::Tint(SRgba tint, bool inPlace)
{
	using namespace TextureDetail;
	uint32_t* work = GetPixelsForWrite();
	const uint32_t* from = ReadBuffer(*this, inPlace);
	if (work == nullptr || from == nullptr)
		return false;
	const size_t count = size_t{GetEditWidth()} * GetEditHeight();
	// Rescales the tint so that 128 becomes 255, which the later division by 255 cancels exactly.
	// A tint of 64 becomes 127 and turns a channel of 200 into 99; a tint of 255 becomes 508 and
	// turns it into 398, which Pack holds at 255.
	const uint32_t scaled[3] = {tint.r * 255u / 128u, tint.g * 255u / 128u, tint.b * 255u / 128u};
	for (size_t i = 0; i < count; ++i)
	{
		const uint32_t p = from[i];
		work[i] = Pack(scaled[0] * Channel(p, 16) / 255u, scaled[1] * Channel(p, 8) / 255u,
		               scaled[2] * Channel(p, 0) / 255u, Channel(p, 24) * tint.a / 128u);
	}
	return true;
}

// Swaps rows from the outside in, so no copy is needed. With 5 rows, 0 trades with 4 and 1 with 3,
// while the middle row stays.
bool CTexture::FlipVertical()
{
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr)
		return false;
	const uint32_t width = GetEditWidth();
	const uint32_t height = GetEditHeight();
	for (uint32_t y = 0; y < height / 2; ++y)
		std::swap_ranges(work + size_t{y} * width, work + size_t{y + 1} * width, work + size_t{height - 1 - y} * width);
	return true;
}

bool CTexture::MirrorHorizontal()
{
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr)
		return false;
	const uint32_t width = GetEditWidth();
	for (uint32_t y = 0; y < GetEditHeight(); ++y)
		std::reverse(work + size_t{y} * width, work + size_t{y + 1} * width);
	return true;
}

// Colour channels are multiplied and cut off at 255 with the fraction dropped; alpha is kept.
// Writing the test as !(factor >= 0) turns away NaN as well as negative factors.
bool CTexture::Brighten(float factor, bool inPlace)
{
	using namespace TextureDetail;
	uint32_t* work = GetPixelsForWrite();
	const uint32_t* from = ReadBuffer(*this, inPlace);
	if (work == nullptr || from == nullptr || !(factor >= 0.0f))
		return false;
	const size_t count = size_t{GetEditWidth()} * GetEditHeight();
	for (size_t i = 0; i < count; ++i)
	{
		const uint32_t p = from[i];
		auto scale = [&](int shift) { return static_cast<uint32_t>(std::min(Channel(p, shift) * factor, 255.0f)); };
		work[i] = Pack(scale(16), scale(8), scale(0), Channel(p, 24));
	}
	return true;
}

bool CTexture::AdjustHsv(float hueShift, float saturationScale, float valueScale, bool inPlace)
{
	using namespace TextureDetail;
	uint32_t* work = GetPixelsForWrite();
	const uint32_t* from = ReadBuffer(*this, inPlace);
	if (work == nullptr || from == nullptr || !std::isfinite(hueShift) || !(saturationScale >= 0.0f) ||
	    !(valueScale >= 0.0f))
		return false;
	// Brings any finite shift within one turn, which the single wrap in ToHsvAndBack relies on:
	// 750 becomes 30.
	hueShift = std::fmod(hueShift, 360.0f);
	const size_t count = size_t{GetEditWidth()} * GetEditHeight();
	for (size_t i = 0; i < count; ++i)
		work[i] = ToHsvAndBack(from[i], hueShift, saturationScale, valueScale);
	return true;
}

// Works backwards: for each target pixel it finds the place in the old image that lands there, so
// no holes appear. With a quarter turn, the pixel below the centre reads the one to its right.
// Corners that map outside the image repeat its edge through Sample.
bool CTexture::Rotate(float radians, float centreX, float centreY)
{
	using namespace TextureDetail;
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr || !std::isfinite(radians) || !std::isfinite(centreX) || !std::isfinite(centreY))
		return false;
	const uint32_t width = GetEditWidth();
	const uint32_t height = GetEditHeight();
	// The loop overwrites the work buffer while later pixels still need the old values, so it
	// samples from this copy.
	const std::vector<uint32_t> before(work, work + size_t{width} * height);
	// A negative centre selects the middle of that axis. The middle is (width - 1) / 2 because
	// whole coordinates are pixel centres: 2 for a width of 5.
	if (centreX < 0.0f)
		centreX = static_cast<float>(width - 1) / 2.0f;
	if (centreY < 0.0f)
		centreY = static_cast<float>(height - 1) / 2.0f;
	const float c = std::cos(radians);
	const float s = std::sin(radians);
	for (uint32_t y = 0; y < height; ++y)
	{
		for (uint32_t x = 0; x < width; ++x)
		{
			const float dx = static_cast<float>(x) - centreX;
			const float dy = static_cast<float>(y) - centreY;
			work[size_t{y} * width + x] =
			    Sample(before, width, height, c * dx + s * dy + centreX, -s * dx + c * dy + centreY);
		}
	}
	return true;
}

// Scales about the middle without changing the image size; factors above 1 enlarge and negative
// ones also mirror. The fabs tests refuse 0 and NaN, which could not be divided by usefully.
bool CTexture::Zoom(float scaleX, float scaleY)
{
	using namespace TextureDetail;
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr || !(std::fabs(scaleX) > 0.0f) || !(std::fabs(scaleY) > 0.0f) || !std::isfinite(scaleX) ||
	    !std::isfinite(scaleY))
		return false;
	const uint32_t width = GetEditWidth();
	const uint32_t height = GetEditHeight();
	const std::vector<uint32_t> before(work, work + size_t{width} * height);
	const float centreX = static_cast<float>(width - 1) / 2.0f;
	const float centreY = static_cast<float>(height - 1) / 2.0f;
	for (uint32_t y = 0; y < height; ++y)
	{
		for (uint32_t x = 0; x < width; ++x)
		{
			// Dividing by the scale maps a target pixel back to its origin: with width 5 and scale
			// 2, column 4 reads from (4 - 2) / 2 + 2 = 3.
			work[size_t{y} * width + x] =
			    Sample(before, width, height, (static_cast<float>(x) - centreX) / scaleX + centreX,
			           (static_cast<float>(y) - centreY) / scaleY + centreY);
		}
	}
	return true;
}

bool CTexture::DrawBorder(SRgba colour)
{
	using namespace TextureDetail;
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr)
		return false;
	const uint32_t width = GetEditWidth();
	const uint32_t height = GetEditHeight();
	const uint32_t pixel = Pack(colour.r, colour.g, colour.b, colour.a);
	for (uint32_t x = 0; x < width; ++x)
		work[x] = work[size_t{height - 1} * width + x] = pixel;
	for (uint32_t y = 0; y < height; ++y)
		work[size_t{y} * width] = work[size_t{y} * width + width - 1] = pixel;
	// Remembers that a border exists so that RedrawBorder may recolour it. Dropping the edit copy
	// or installing another record leaves this flag set.
	m_flags |= kFlagBorder;
	return true;
}

// Does nothing and returns false unless DrawBorder has succeeded before, so callers can recolour
// without adding a border to a texture that had none.
bool CTexture::RedrawBorder(SRgba colour) { return (m_flags & kFlagBorder) != 0 && DrawBorder(colour); }

bool CTexture::SetPixel(uint32_t x, uint32_t y, SRgba colour)
{
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr || x >= GetEditWidth() || y >= GetEditHeight())
		return false;
	work[size_t{y} * GetEditWidth() + x] = TextureDetail::Pack(colour.r, colour.g, colour.b, colour.a);
	return true;
}

// Positive amounts move the image right and towards higher rows. With dx = 2 the row ABCD becomes
// AAAB, or ABAB when keepUncovered leaves the first two pixels as they were.
bool CTexture::Scroll(int32_t dx, int32_t dy, bool keepUncovered)
{
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr)
		return false;
	// Signed 64-bit sizes let the source position go negative and keep x - dx from overflowing at
	// extreme amounts.
	const int64_t width = GetEditWidth();
	const int64_t height = GetEditHeight();
	const std::vector<uint32_t> before(work, work + width * height);
	for (int64_t y = 0; y < height; ++y)
	{
		for (int64_t x = 0; x < width; ++x)
		{
			const int64_t sx = x - dx;
			const int64_t sy = y - dy;
			const bool covered = sx >= 0 && sx < width && sy >= 0 && sy < height;
			if (!covered && keepUncovered)
				continue;
			// Uncovered pixels take the nearest one of the moved image.
			const int64_t cx = std::clamp<int64_t>(sx, 0, width - 1);
			const int64_t cy = std::clamp<int64_t>(sy, 0, height - 1);
			work[y * width + x] = before[cy * width + cx];
		}
	}
	return true;
}

namespace TextureDetail
{
namespace
{

// Each channel of p and q mixed with q's weight f of 1024, rounded by +512 before the shift by 10.
uint32_t Mix(uint32_t p, uint32_t q, uint32_t f)
{
	// The two weights add up to 1024, so a channel cannot pass 255 and needs no limit; f = 0
	// returns p and f = 1024 returns q.
	uint32_t out = 0;
	for (int shift = 0; shift < 32; shift += 8)
		out |= ((Channel(p, shift) * (1024 - f) + Channel(q, shift) * f + 512) >> 10) << shift;
	return out;
}

// Decides what fills the lines left free when the band shrinks. CrossFade fills them as Repeat
// does and then also blends the seam at the start of the band.
enum class EUncovered
{
	Repeat,
	Fill,
	CrossFade,
};

// Resamples the lines from `position` to the far edge to `amount` more (or fewer) lines; see CTexture::StretchRegion.
bool StretchBand(uint32_t* work, uint32_t width, uint32_t height, EStretchAxis axis, int32_t position, int32_t amount,
                 EUncovered mode, uint32_t fill)
{
	if (work == nullptr || (axis != EStretchAxis::Horizontal && axis != EStretchAxis::Vertical))
		return false;
	const bool vertical = axis == EStretchAxis::Vertical;
	const int64_t lines = vertical ? height : width;
	const int64_t across = vertical ? width : height;
	// A cross-fade blends with the line just before the band, so it cannot start at position 0.
	if (position < 0 || position >= lines || (mode == EUncovered::CrossFade && position == 0))
		return false;
	const int64_t band = lines - position;
	// At least one line remains however negative the amount is, which keeps the division for step
	// valid and leaves a line to repeat.
	const int64_t stretched = std::max<int64_t>(band + amount, 1);
	if (stretched == band)
		return true;
	// Turns a line along the stretched axis and a place across it into a buffer index, so the
	// loops below serve both directions.
	auto at = [&](int64_t line, int64_t cross) { return vertical ? line * width + cross : cross * width + line; };
	const std::vector<uint32_t> before(work, work + size_t{width} * height);
	// The band's lines that stay inside the image: centres of the stretched lines map back onto the band's, held
	// inside it so that the line before the band never bleeds in.
	const int64_t kept = std::min(stretched, band);
	const double step = static_cast<double>(band) / static_cast<double>(stretched);
	for (int64_t i = 0; i < kept; ++i)
	{
		// With 8 lines, position 4 and amount 4, step is 0.5 and the four kept lines read from 4
		// (3.75 before the clamp), 4.25, 4.75 and 5.25; the rest of the stretched band falls off
		// the edge. With amount -2, step is 2 and the two kept lines read from 4.5 and 6.5.
		const double from = std::clamp(static_cast<double>(position) + (static_cast<double>(i) + 0.5) * step - 0.5,
		                               static_cast<double>(position), static_cast<double>(lines - 1));
		const int64_t l0 = static_cast<int64_t>(from);
		const int64_t l1 = std::min(l0 + 1, lines - 1);
		const uint32_t f = static_cast<uint32_t>((from - static_cast<double>(l0)) * 1024.0);
		for (int64_t c = 0; c < across; ++c)
			work[at(position + i, c)] = Mix(before[at(l0, c)], before[at(l1, c)], f);
	}
	// Runs when the band shrank. Repeating reads from the work buffer, not the copy, because the
	// last kept line must be the resampled one.
	for (int64_t i = kept; i < band; ++i)
	{
		for (int64_t c = 0; c < across; ++c)
			work[at(position + i, c)] = mode == EUncovered::Fill ? fill : work[at(position + kept - 1, c)];
	}
	if (mode == EUncovered::CrossFade)
	{
		// The blend is as long as the change in length, but no longer than the lines that were
		// kept.
		const int64_t fade = std::min<int64_t>(std::abs(int64_t{amount}), kept);
		for (int64_t i = 0; i < fade; ++i)
		{
			// Weights rise evenly and stop short of both ends: for a fade of 3 they are 256, 512
			// and 768, so the line next to the seam is three quarters the line before the band.
			const uint32_t f = static_cast<uint32_t>((i + 1) * 1024 / (fade + 1));
			for (int64_t c = 0; c < across; ++c)
				work[at(position + i, c)] = Mix(before[at(position - 1, c)], work[at(position + i, c)], f);
		}
	}
	return true;
}

} // namespace
} // namespace TextureDetail

// The image keeps its size; lines before position stay untouched. A null work buffer is refused
// inside StretchBand, so the three wrappers need no check of their own.
bool CTexture::StretchRegion(EStretchAxis axis, int32_t position, int32_t amount)
{
	return TextureDetail::StretchBand(GetPixelsForWrite(), GetEditWidth(), GetEditHeight(), axis, position, amount,
	                                  TextureDetail::EUncovered::Repeat, 0);
}

bool CTexture::StretchRegionFill(EStretchAxis axis, int32_t position, int32_t amount, SRgba fill)
{
	return TextureDetail::StretchBand(GetPixelsForWrite(), GetEditWidth(), GetEditHeight(), axis, position, amount,
	                                  TextureDetail::EUncovered::Fill,
	                                  TextureDetail::Pack(fill.r, fill.g, fill.b, fill.a));
}

bool CTexture::StretchRegionCrossFade(EStretchAxis axis, int32_t position, int32_t amount)
{
	return TextureDetail::StretchBand(GetPixelsForWrite(), GetEditWidth(), GetEditHeight(), axis, position, amount,
	                                  TextureDetail::EUncovered::CrossFade, 0);
}

namespace TextureDetail
{
namespace
{

// The part of a rectangle at (x, y) (negative: centred) that lies in the image: the first image pixel, the first
// rectangle pixel and the count, per axis; false when nothing does.
bool ClipAxis(int32_t at, uint32_t size, uint32_t imageSize, int64_t& imageStart, int64_t& rectStart, int64_t& count)
{
	// A 100-wide rectangle centred on a 64-wide image starts at -18, giving image pixel 0,
	// rectangle pixel 18 and a count of 64. As a negative position means centred, a rectangle
	// hangs over the near edge just when it is larger than the image.
	const int64_t start = at < 0 ? (int64_t{imageSize} - int64_t{size}) / 2 : at;
	imageStart = std::max<int64_t>(start, 0);
	rectStart = imageStart - start;
	count = std::min<int64_t>(start + size, imageSize) - imageStart;
	return count > 0;
}

} // namespace
} // namespace TextureDetail

// The buffer must hold the whole rectangle, even if part of it lies outside the image; the
// elements for that part are left as they were.
bool CTexture::CopyRectOut(std::span<uint32_t> buffer, int32_t x, int32_t y, uint32_t width, uint32_t height) const
{
	const uint32_t* work = GetPixels();
	if (work == nullptr || buffer.size() < size_t{width} * height)
		return false;
	int64_t ix = 0, rx = 0, cx = 0, iy = 0, ry = 0, cy = 0;
	// A rectangle that misses the image is not an error: there is nothing to copy and the call
	// succeeds.
	if (!TextureDetail::ClipAxis(x, width, GetEditWidth(), ix, rx, cx) ||
	    !TextureDetail::ClipAxis(y, height, GetEditHeight(), iy, ry, cy))
		return true;
	for (int64_t row = 0; row < cy; ++row)
		std::copy_n(work + (iy + row) * GetEditWidth() + ix, cx, buffer.data() + (ry + row) * width + rx);
	return true;
}

// The reverse of CopyRectOut with the same clipping; the buffer's row length is the full rectangle
// width, so a clipped row still starts at the right element.
bool CTexture::CopyRectIn(std::span<const uint32_t> buffer, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr || buffer.size() < size_t{width} * height)
		return false;
	int64_t ix = 0, rx = 0, cx = 0, iy = 0, ry = 0, cy = 0;
	if (!TextureDetail::ClipAxis(x, width, GetEditWidth(), ix, rx, cx) ||
	    !TextureDetail::ClipAxis(y, height, GetEditHeight(), iy, ry, cy))
		return true;
	for (int64_t row = 0; row < cy; ++row)
		std::copy_n(buffer.data() + (ry + row) * width + rx, cx, work + (iy + row) * GetEditWidth() + ix);
	return true;
}

bool CTexture::PasteCentred(std::span<const uint32_t> buffer, uint32_t width, uint32_t height)
{
	// -1 on both axes asks ClipAxis to centre, so a buffer larger than the image loses its margins
	// evenly on both sides.
	return CopyRectIn(buffer, -1, -1, width, height);
}

// Blends by the source's alpha and keeps the larger of the two alphas. If the spans differ in
// length, the extra destination pixels stay unchanged.
void OverlayPixels(std::span<uint32_t> destination, std::span<const uint32_t> source)
{
	using TextureDetail::Channel;
	const size_t count = std::min(destination.size(), source.size());
	for (size_t i = 0; i < count; ++i)
	{
		const uint32_t d = destination[i];
		const uint32_t s = source[i];
		// A fully transparent destination pixel has no colour worth mixing, so the source replaces
		// it whole, alpha included.
		if (Channel(d, 24) == 0)
		{
			destination[i] = s;
			continue;
		}
		const uint32_t a = Channel(s, 24);
		// Adding 127 rounds the division by 255: source 200 with alpha 128 over 100 gives 38427 /
		// 255 = 150.
		auto blend = [&](int shift) { return (Channel(s, shift) * a + Channel(d, shift) * (255 - a) + 127) / 255; };
		destination[i] = TextureDetail::Pack(blend(16), blend(8), blend(0), std::max(a, Channel(d, 24)));
	}
}

// The device is held by reference and used again in the destructor, so it must outlive the
// texture. The file service may be null; LoadImageFile then reports an error.
CXboxTexture::CXboxTexture(Host::IGraphicsDevice& device, ITextureFiles* files, const char* suffix)
    : m_device(device), m_files(files), m_suffix(suffix)
{
}

CXboxTexture::~CXboxTexture()
{
	m_edit.reset();
	// A record in a dictionary's memory is the dictionary's: it releases the device texture.
	if (m_ownRecord != nullptr && m_ownRecord->texture)
		m_device.Release(m_ownRecord->texture);
}

bool CXboxTexture::LoadFromFile(const char* name, bool imagesFolder)
{
	std::string path = name;
	// A leading "../" steps out of the images folder: "../fonts/a" becomes "fonts/a", while "logo"
	// becomes "images/logo".
	if (imagesFolder)
		path = path.starts_with("../") ? path.substr(3) : "images/" + path;
	// The checksum covers the base name without its folder, so equal file names in different
	// folders get the same name. It is set before loading and stays set if the load fails.
	m_name = Crc::NameChecksum(TextureDetail::BaseName(path));
	return LoadImageFile(path.c_str());
}

// Borrows the record: m_record points at it while m_ownRecord is empty, which is how the
// destructor knows to leave its texture alone. The record must outlive this use.
void CXboxTexture::SetImageRecord(VynXenon::sTexture& record)
{
	m_ownRecord.reset();
	m_record = &record;
	m_name = record.name;
	m_mipCount = CreatedLevels(record);
	m_flags |= kFlagInImage;
}

uint8_t CXboxTexture::CreatedLevels(const VynXenon::sTexture& record) const
{
	// The record's byte may be 0 (all of the file's levels) or more than the file has; the device texture has
	// what was really made.
	if (!record.texture)
		return record.mipLevels;
	return static_cast<uint8_t>(m_device.GetTextureDesc(record.texture).levels);
}

std::unique_ptr<CXboxTexture> CXboxTexture::Clone() const
{
	if (m_record == nullptr)
		return nullptr;
	auto clone = std::make_unique<CXboxTexture>(m_device, m_files, m_suffix);
	auto record = std::make_unique<VynXenon::sTexture>();
	if (!record->CopyFrom(m_device, *m_record))
		return nullptr;
	clone->m_name = m_name;
	// The clone owns its record and gets no edit pixels, so neither of these two flags may carry
	// over.
	clone->m_flags = m_flags & ~(kFlagInImage | kFlagEditCopy);
	clone->m_mipCount = m_mipCount;
	clone->m_secondByte = m_secondByte;
	// The raw pointer is taken before the move empties the local; the record itself stays at the
	// same address.
	clone->m_record = record.get();
	clone->m_ownRecord = std::move(record);
	return clone;
}

// The source holds the pixels as MakeEditCopy read them, and the editing functions change the work
// buffer alone. All the buffer accessors return null, and the edit sizes 0, without an edit copy.
const uint32_t* CXboxTexture::GetSourcePixels() const { return m_edit != nullptr ? m_edit->source.data() : nullptr; }

const uint32_t* CXboxTexture::GetPixels() const { return m_edit != nullptr ? m_edit->work.data() : nullptr; }

uint32_t* CXboxTexture::GetPixelsForWrite() { return m_edit != nullptr ? m_edit->work.data() : nullptr; }

uint32_t CXboxTexture::GetEditWidth() const { return m_edit != nullptr ? m_edit->width : 0; }

uint32_t CXboxTexture::GetEditHeight() const { return m_edit != nullptr ? m_edit->height : 0; }

// Appends ".img." and the suffix to the path. Each failure leaves its reason in m_loadError, and
// success clears it in AdoptImageFile.
bool CXboxTexture::LoadImageFile(const char* path)
{
	const std::string name = std::string(path) + ".img." + m_suffix;
	if (m_files == nullptr)
	{
		m_loadError = "no file service to read '" + name + "'";
		return false;
	}
	std::vector<uint8_t> file;
	if (!m_files->ReadWhole(name.c_str(), file))
	{
		m_loadError = "the file '" + name + "' is missing or cannot be read";
		return false;
	}
	return AdoptImageFile(std::move(file));
}

bool CXboxTexture::InitFromRecord(std::span<const uint8_t> image)
{
	// Copies the bytes because the new record keeps the file data as its own; the caller's span
	// need not live on.
	return AdoptImageFile(std::vector<uint8_t>(image.begin(), image.end()));
}

// The new record is decoded and its device texture made before anything is installed, so a failure
// leaves the current texture in use and changes just the error text.
bool CXboxTexture::AdoptImageFile(std::vector<uint8_t> file)
{
	auto record = std::make_unique<VynXenon::sTexture>();
	Core::SImageError error;
	Core::CByteReader reader(file);
	if (!VynXenon::DecodeTextureRecord(reader, *record, error))
	{
		m_loadError = error.Describe();
		return false;
	}
	// The view into the file stays valid: moving a vector keeps its buffer.
	record->cpuCopy = std::move(file);
	const VynXenon::ETextureResult made = record->CreateFromFileData(m_device);
	if (made != VynXenon::ETextureResult::Ok)
	{
		m_loadError = VynXenon::DescribeTextureResult(made);
		return false;
	}
	record->flags = static_cast<uint8_t>(record->flags | VynXenon::kRecordOwnsTexture);
	InstallOwnRecord(std::move(record));
	m_loadError.clear();
	return true;
}

// Common last step of loading and creating. The edit copy goes first because its pixels belong to
// the previous image, and the old own texture is released before the assignment below destroys the
// record holding its handle.
void CXboxTexture::InstallOwnRecord(std::unique_ptr<VynXenon::sTexture> record)
{
	FreeEditCopy();
	if (m_ownRecord != nullptr && m_ownRecord->texture)
		m_device.Release(m_ownRecord->texture);
	m_mipCount = CreatedLevels(*record);
	m_record = record.get();
	m_ownRecord = std::move(record);
	m_flags &= ~kFlagInImage;
}

// Builds a one-level texture and fills in the record's header fields, taking the name this object
// has at the time. The current record is replaced only once the device texture exists.
bool CXboxTexture::Create(uint32_t width, uint32_t height, uint32_t format)
{
	auto record = std::make_unique<VynXenon::sTexture>();
	record->version = VynXenon::kRecordVersion;
	record->recordSize = static_cast<uint8_t>(VynXenon::kTextureRecordBytes);
	record->mipLevels = 1;
	record->formatCode = VynXenon::CodeFromFormat(format);
	record->name = m_name;
	if (!record->CreateEmpty(m_device, width, height, 1, format))
		return false;
	record->flags = static_cast<uint8_t>(record->flags | VynXenon::kRecordFreedWithTexture);
	InstallOwnRecord(std::move(record));
	return true;
}

bool CXboxTexture::ReplaceTexture(Host::TextureHandle texture)
{
	if (m_record == nullptr || !m_record->texture || !texture)
		return false;
	const Host::TextureDesc current = m_device.GetTextureDesc(m_record->texture);
	const Host::TextureDesc offered = m_device.GetTextureDesc(texture);
	// The record's own size and format fields are not rewritten by the swap, so the offered
	// texture has to match them.
	if (current.width != offered.width || current.height != offered.height || current.format != offered.format)
		return false;
	return ReceiveTexture(texture);
}

bool CXboxTexture::ReplaceTextureWithValue(Host::TextureHandle texture, uint32_t value)
{
	if (!ReplaceTexture(texture))
		return false;
	// Reached after ReplaceTexture succeeded, which also proves m_record is not null; a refused
	// texture leaves dataSize alone.
	m_record->dataSize = value;
	return true;
}

// Built in a local and moved in at the end, so a failed read keeps an earlier edit copy. A
// successful second call replaces it and drops edits that were not stored.
bool CXboxTexture::MakeEditCopy()
{
	if (m_record == nullptr)
		return false;
	auto edit = std::make_unique<SEditCopy>();
	if (!VynXenon::ReadTopLevelPixels(m_device, m_record->texture, edit->source))
		return false;
	const Host::TextureDesc desc = m_device.GetTextureDesc(m_record->texture);
	// The editing functions index up to width * height without further checks, so a buffer of
	// another size must not be accepted.
	if (edit->source.size() != size_t{desc.width} * desc.height)
		return false;
	edit->width = desc.width;
	edit->height = desc.height;
	edit->work = edit->source;
	m_edit = std::move(edit);
	m_flags |= kFlagEditCopy;
	return true;
}

// Writes the work buffer to the device texture and keeps the edit copy. The source is not
// refreshed, so later operations that are not in place still start from the pixels first read.
bool CXboxTexture::StoreEditCopy()
{
	return m_edit != nullptr && m_record != nullptr &&
	       VynXenon::WriteTopLevelPixels(m_device, m_record->texture, m_edit->work);
}

// Discards edits that were not stored, and succeeds even when there is no edit copy.
bool CXboxTexture::DropEditCopy() { return FreeEditCopy(); }

bool CXboxTexture::FreeEditCopy()
{
	m_edit.reset();
	m_flags &= ~kFlagEditCopy;
	return true;
}

// Shares the other texture's device texture through its reference count; no pixels are copied.
bool CXboxTexture::CopyTextureFrom(CTexture& other)
{
	const VynXenon::sTexture* record = other.GetRecord();
	return record != nullptr && ReceiveTexture(record->texture);
}

// Performs a complete save to learn the size, so it costs as much as SaveToMemory. If saving
// fails, the answer is the size of the record alone.
uint32_t CXboxTexture::GetSaveSize()
{
	std::vector<uint8_t> saved;
	return SaveToMemory(saved) ? static_cast<uint32_t>(saved.size())
	                           : static_cast<uint32_t>(VynXenon::kTextureRecordBytes);
}

// Writes the fixed-size record followed directly by the DDS data. The output is emptied first, so
// it is also empty after a failure.
bool CXboxTexture::SaveToMemory(std::vector<uint8_t>& out)
{
	out.clear();
	if (m_record == nullptr)
		return false;
	const std::vector<uint8_t> dds = VynXenon::SaveToDds(m_device, m_record->texture);
	if (dds.empty())
		return false;
	// A fresh record keeps run-time state such as flags and the device handle out of the saved
	// bytes. Its name comes from this object and its data size from the DDS just made.
	VynXenon::sTexture saved;
	saved.version = m_record->version;
	saved.recordSize = m_record->recordSize;
	saved.kind = m_record->kind;
	saved.name = m_name;
	saved.storedWidth = m_record->storedWidth;
	saved.storedHeight = m_record->storedHeight;
	saved.width = m_record->width;
	saved.height = m_record->height;
	saved.mipLevels = m_record->mipLevels;
	saved.bitDepth = m_record->bitDepth;
	saved.formatCode = m_record->formatCode;
	saved.dataSize = static_cast<uint32_t>(dds.size());
	out.resize(VynXenon::kTextureRecordBytes + dds.size());
	VynXenon::EncodeTextureRecord(
	    saved, static_cast<uint32_t>(VynXenon::kTextureRecordBytes), 0xFFFFFFFFu,
	    std::span<uint8_t, VynXenon::kTextureRecordBytes>(out.data(), VynXenon::kTextureRecordBytes));
	std::copy(dds.begin(), dds.end(), out.begin() + VynXenon::kTextureRecordBytes);
	return true;
}

uint32_t CXboxTexture::GetWidth() const { return m_record != nullptr ? m_record->width : 0; }

uint32_t CXboxTexture::GetHeight() const { return m_record != nullptr ? m_record->height : 0; }

uint32_t CXboxTexture::GetBitDepth() const { return m_record != nullptr ? m_record->bitDepth : 0; }

// Uses the other texture's work pixels if it has an edit copy, so its unstored edits count;
// otherwise its device texture is read. This texture needs an edit copy of its own.
bool CXboxTexture::OverlayFrom(CTexture& other)
{
	uint32_t* work = GetPixelsForWrite();
	if (work == nullptr || other.GetWidth() != GetWidth() || other.GetHeight() != GetHeight())
		return false;
	const size_t count = size_t{GetEditWidth()} * GetEditHeight();
	// Declared outside the branch that fills it because source may point into it until
	// OverlayPixels has run.
	std::vector<uint32_t> read;
	const uint32_t* source = other.GetPixels();
	// Equal record sizes do not prove equal buffers, and both spans below use this texture's
	// count, so the edit sizes are compared too.
	if (source != nullptr && (other.GetEditWidth() != GetEditWidth() || other.GetEditHeight() != GetEditHeight()))
		return false;
	if (source == nullptr)
	{
		const VynXenon::sTexture* record = other.GetRecord();
		if (record == nullptr || !VynXenon::ReadTopLevelPixels(m_device, record->texture, read) || read.size() != count)
			return false;
		source = read.data();
	}
	OverlayPixels(std::span<uint32_t>(work, count), std::span<const uint32_t>(source, count));
	return true;
}

bool CXboxTexture::ReceiveTexture(Host::TextureHandle texture)
{
	// Receiving the texture already held counts as success and leaves its reference count alone; a
	// null texture or a missing record fails.
	if (m_record == nullptr || !texture || texture == m_record->texture)
		return texture && m_record != nullptr;
	// The record takes a reference of its own, so the caller keeps its one. Taking it before
	// releasing the old texture means the record is not left holding an uncounted handle.
	m_device.AddRef(texture);
	if (m_record->texture)
		m_device.Release(m_record->texture);
	m_record->texture = texture;
	return true;
}

Host::TextureHandle CXboxTexture::GetDeviceTexture() const
{
	if (m_record == nullptr)
		return {};
	// The override wins for whoever asks here, while editing, storing and saving work on the
	// record's plain texture.
	return m_record->overrideTexture ? m_record->overrideTexture : m_record->texture;
}

} // namespace Vyn
