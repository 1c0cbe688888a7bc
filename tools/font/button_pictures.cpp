// The button font's symbol pictures (button_pictures.h). Shapes are signed-distance tests sampled 4 x 4 per pixel.
#include "button_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace FontTool
{
namespace
{

// Turns a picture number into a square of ARGB pixels. Small factories build inside-or-outside
// tests over the unit square, with y growing downwards, and Layers pairs such tests with colours
// in painting order. DrawButtonPicture then asks the tests about 16 sample points per pixel and
// averages the answers into colour and alpha. Nothing is shared between calls, so pictures can be
// drawn in any order.
constexpr std::array<uint32_t, 5> kFretColours = {0x30C040, 0xE03030, 0xF0D020, 0x3070F0, 0xF08020};
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kPurple = 0xB050E0;
constexpr uint32_t kGold = 0xFFD040;

// Whether a point (in units of the picture's side, 0..1) is inside the shape.
using Shape = std::function<bool(float x, float y)>;

// One shape in one flat 0xRRGGBB colour; the alpha byte is added only when the samples are
// averaged.
struct SLayer
{
	Shape shape;
	uint32_t colour = kWhite;
};

bool InCircle(float x, float y, float cx, float cy, float radius)
{
	return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Inside the triangle (a, b, c) by the signs of the three edge tests.
bool InTriangle(float x, float y, std::array<float, 6> p)
{
	// i and j are offsets of a corner's x in p, so corners start at 0, 2 and 4. Accepting all
	// signs alike, either way round, lets callers list corners clockwise or anticlockwise; points
	// on an edge count as inside.
	const auto edge = [&](int i, int j) { return (p[j] - p[i]) * (y - p[i + 1]) - (p[j + 1] - p[i + 1]) * (x - p[i]); };
	const float e0 = edge(0, 2);
	const float e1 = edge(2, 4);
	const float e2 = edge(4, 0);
	return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

Shape Circle(float cx, float cy, float radius)
{
	// Captured by value because the returned test outlives this call's parameters.
	return [=](float x, float y) { return InCircle(x, y, cx, cy, radius); };
}

Shape Ring(float cx, float cy, float outer, float inner)
{
	return [=](float x, float y) { return InCircle(x, y, cx, cy, outer) && !InCircle(x, y, cx, cy, inner); };
}

Shape Arrow(bool up)
{
	return [=](float x, float y)
	{
		// Flipping y gives the down arrow from the same numbers. The shaft starts at 0.45, above
		// the head's base at 0.5, so no gap shows between them.
		const float v = up ? y : 1.0f - y;
		const bool head = InTriangle(x, v, {0.5f, 0.08f, 0.1f, 0.5f, 0.9f, 0.5f});
		const bool shaft = x >= 0.37f && x <= 0.63f && v >= 0.45f && v <= 0.92f;
		return head || shaft;
	};
}

Shape Star()
{
	return [](float x, float y)
	{
		// Five points: inside when the angle's radius limit (alternating between outer and inner) holds.
		const float dx = x - 0.5f;
		const float dy = y - 0.52f;
		const float radius = std::sqrt(dx * dx + dy * dy);
		// Measured from straight up, so one point of the star faces the top. Adding a full turn
		// below keeps fmod's argument positive, as fmod keeps the sign of its first argument.
		const float angle = std::atan2(dx, -dy);
		const float sector = 2.0f * 3.14159265f / 5.0f;
		float t = std::fmod(angle + 2.0f * 3.14159265f, sector) / sector; // 0..1 within a point's sector
		t = std::abs(t - 0.5f) * 2.0f;                                    // 1 at a point, 0 between two
		// The radius runs from 0.2 between points to 0.46 at a tip; straight up, t goes from 0 to
		// 1, giving 0.46.
		const float limit = 0.2f + 0.26f * t;
		return radius <= limit;
	};
}

Shape Wave()
{
	return [](float x, float y)
	{
		const float centre = 0.5f + 0.22f * std::sin(x * 2.0f * 3.14159265f * 1.5f);
		return x >= 0.06f && x <= 0.94f && std::abs(y - centre) <= 0.08f;
	};
}

Shape Bar()
{
	return [](float x, float y) { return x >= 0.06f && x <= 0.94f && y >= 0.4f && y <= 0.6f; };
}

Shape Play(bool right)
{
	return [=](float x, float y)
	{
		const float u = right ? x : 1.0f - x;
		return InTriangle(u, y, {0.2f, 0.12f, 0.2f, 0.88f, 0.86f, 0.5f});
	};
}

std::vector<SLayer> Chord(std::initializer_list<int> frets)
{
	std::vector<SLayer> layers;
	const int count = static_cast<int>(frets.size());
	// Two circles have centres at 0.25 and 0.75, so radius 0.24 leaves a 0.02 gap; three need the
	// smaller radius.
	const float radius = count == 2 ? 0.24f : 0.17f;
	int index = 0;
	for (const int fret : frets)
	{
		const float cx = (static_cast<float>(index) + 0.5f) / static_cast<float>(count);
		layers.push_back({Circle(cx, 0.5f, radius), kFretColours[static_cast<size_t>(fret)]});
		++index;
	}
	return layers;
}

// The index is also the symbol slot zub-font fills, so reordering cases or table rows changes
// which picture a symbol shows. For example, 18 takes kPairs[1], frets 0 and 2. An index outside
// the range gives no layers, hence a fully transparent picture.
std::vector<SLayer> Layers(int index)
{
	static constexpr std::array<std::array<int, 2>, 10> kPairs = {
	    {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}};
	static constexpr std::array<std::array<int, 3>, 6> kTriples = {
	    {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {1, 3, 4}, {2, 3, 4}}};
	if (index >= 0 && index < 5)
		return {{Circle(0.5f, 0.5f, 0.42f), kFretColours[static_cast<size_t>(index)]},
		        {Ring(0.5f, 0.5f, 0.42f, 0.36f), kWhite}};
	if (index >= 5 && index < 10)
		return {{Ring(0.5f, 0.5f, 0.42f, 0.26f), kFretColours[static_cast<size_t>(index - 5)]}};
	switch (index)
	{
	case 10:
		return {{Arrow(true), kWhite}};
	case 11:
		return {{Arrow(false), kWhite}};
	case 12:
		return {{Bar(), kPurple}};
	case 13:
		return {{Star(), kGold}};
	case 14:
		return {{Wave(), kWhite}};
	case 15:
		return {{Play(true), kWhite}};
	case 16:
		return {{Play(false), kWhite}};
	default:
		break;
	}
	if (index >= 17 && index < 27)
	{
		const auto& pair = kPairs[static_cast<size_t>(index - 17)];
		return Chord({pair[0], pair[1]});
	}
	if (index >= 27 && index < kButtonPictureCount)
	{
		const auto& triple = kTriples[static_cast<size_t>(index - 27)];
		return Chord({triple[0], triple[1], triple[2]});
	}
	return {};
}

} // namespace

SPicture DrawButtonPicture(int index, int size)
{
	SPicture picture;
	picture.size = size;
	picture.pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
	const std::vector<SLayer> layers = Layers(index);
	constexpr int kSamples = 4;
	for (int py = 0; py < size; ++py)
	{
		for (int px = 0; px < size; ++px)
		{
			// Later layers cover earlier ones: each sample takes the colour of the last layer that holds it.
			float red = 0, green = 0, blue = 0;
			int covered = 0;
			for (int sy = 0; sy < kSamples; ++sy)
			{
				for (int sx = 0; sx < kSamples; ++sx)
				{
					// The added half puts samples at the centres of a 4 x 4 grid, at 0.125, 0.375,
					// 0.625 and 0.875 of the pixel.
					const float x = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) / size;
					const float y = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) / size;
					const SLayer* top = nullptr;
					for (const SLayer& layer : layers)
					{
						if (layer.shape(x, y))
							top = &layer;
					}
					if (top == nullptr)
						continue;
					++covered;
					red += static_cast<float>((top->colour >> 16) & 0xFF);
					green += static_cast<float>((top->colour >> 8) & 0xFF);
					blue += static_cast<float>(top->colour & 0xFF);
				}
			}
			// Leaves the pixel at transparent zero and keeps the averages below from dividing by
			// zero.
			if (covered == 0)
				continue;
			// Dividing by the covered samples, not all 16, keeps edge pixels at full colour; only
			// alpha fades. With 8 samples covered, alpha is 8 * 255 / 16 = 127.
			const auto channel = [&](float sum) { return static_cast<uint32_t>(std::lround(sum / covered)) & 0xFF; };
			const uint32_t alpha = static_cast<uint32_t>(covered * 255 / (kSamples * kSamples));
			picture.pixels[static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)] =
			    (alpha << 24) | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
		}
	}
	return picture;
}

} // namespace FontTool
