// zub-texgen: draws the game's UI art as simple vector shapes and writes each picture as a PNG (libpng).
//
//   zub-texgen <folder>
//   zub-texgen --posters <folder>
//   zub-texgen --venue <folder>
//
// Run by hand when the art changes; its PNGs are committed under data/textures/zub_ui/ and packed at build time by
// zub-tex. With --posters it draws our own advertising posters instead, committed under data/ads/ (the advertising
// client serves them as they are). With --venue it draws the venue's own textures, committed under
// data/levels/z_club/textures/ and packed into the level's texture dictionary. Shapes are signed distances with a
// one-pixel soft edge, laid over each other with alpha.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct SColour
{
	float r = 0.0f;
	float g = 0.0f;
	float b = 0.0f;
	float a = 1.0f;
};

SColour Rgb(uint32_t hex, float alpha = 1.0f)
{
	return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f, static_cast<float>((hex >> 8) & 0xFF) / 255.0f,
	        static_cast<float>(hex & 0xFF) / 255.0f, alpha};
}

SColour Mix(SColour a, SColour b, float t)
{
	return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A signed distance at a point (negative inside).
using Shape = std::function<float(float x, float y)>;
// A colour at a point, for gradients.
using Paint = std::function<SColour(float x, float y)>;

class CCanvas
{
public:
	// A canvas starts transparent: where no shape lies, a sprite of the picture shows what is behind it.
	CCanvas(int width, int height)
	    : m_width(width), m_height(height), m_pixels(size_t(width) * height, SColour{0.0f, 0.0f, 0.0f, 0.0f})
	{
	}

	// Lays a shape over the canvas, its edge softened over one pixel.
	void Fill(const Shape& shape, const Paint& paint)
	{
		for (int y = 0; y < m_height; ++y)
		{
			for (int x = 0; x < m_width; ++x)
			{
				const float px = static_cast<float>(x) + 0.5f;
				const float py = static_cast<float>(y) + 0.5f;
				const float coverage = std::clamp(0.5f - shape(px, py), 0.0f, 1.0f);
				if (coverage <= 0.0f)
					continue;
				SColour top = paint(px, py);
				top.a *= coverage;
				SColour& below = m_pixels[size_t(y) * m_width + x];
				const float alpha = top.a + below.a * (1.0f - top.a);
				if (alpha <= 0.0f)
					continue;
				below.r = (top.r * top.a + below.r * below.a * (1.0f - top.a)) / alpha;
				below.g = (top.g * top.a + below.g * below.a * (1.0f - top.a)) / alpha;
				below.b = (top.b * top.a + below.b * below.a * (1.0f - top.a)) / alpha;
				below.a = alpha;
			}
		}
	}
	void Fill(const Shape& shape, SColour colour)
	{
		Fill(shape, [colour](float, float) { return colour; });
	}

	bool Write(const std::string& path) const
	{
		std::vector<uint8_t> rgba(m_pixels.size() * 4);
		for (size_t i = 0; i < m_pixels.size(); ++i)
		{
			const SColour& c = m_pixels[i];
			const float values[4] = {c.r, c.g, c.b, c.a};
			for (int k = 0; k < 4; ++k)
				rgba[i * 4 + k] = static_cast<uint8_t>(std::lround(std::clamp(values[k], 0.0f, 1.0f) * 255.0f));
		}
		png_image png{};
		png.version = PNG_IMAGE_VERSION;
		png.width = static_cast<png_uint_32>(m_width);
		png.height = static_cast<png_uint_32>(m_height);
		png.format = PNG_FORMAT_RGBA;
		return png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
	}

	int Width() const { return m_width; }
	int Height() const { return m_height; }

private:
	int m_width;
	int m_height;
	std::vector<SColour> m_pixels;
};

Shape Circle(float cx, float cy, float radius)
{
	return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

Shape Ring(float cx, float cy, float radius, float thickness)
{
	return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - thickness / 2.0f; };
}

Shape RoundRect(float left, float top, float right, float bottom, float radius)
{
	return [=](float x, float y)
	{
		const float cx = (left + right) / 2.0f;
		const float cy = (top + bottom) / 2.0f;
		const float hx = (right - left) / 2.0f - radius;
		const float hy = (bottom - top) / 2.0f - radius;
		const float dx = std::fabs(x - cx) - hx;
		const float dy = std::fabs(y - cy) - hy;
		const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
		return outside + std::min(std::max(dx, dy), 0.0f) - radius;
	};
}

Shape Outline(Shape shape, float thickness)
{
	return [=](float x, float y) { return std::fabs(shape(x, y)) - thickness / 2.0f; };
}

// A five-pointed star: the distance to its outline, signed by an even-odd test of the ten corners.
Shape Star(float cx, float cy, float outer, float inner)
{
	std::vector<std::pair<float, float>> corners;
	for (int i = 0; i < 10; ++i)
	{
		const float angle = -1.5707963f + static_cast<float>(i) * 0.6283185f;
		const float radius = i % 2 == 0 ? outer : inner;
		corners.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
	}
	return [corners](float x, float y)
	{
		float best = 1e9f;
		bool inside = false;
		for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++)
		{
			const auto [ax, ay] = corners[j];
			const auto [bx, by] = corners[i];
			const float ex = bx - ax;
			const float ey = by - ay;
			const float t = std::clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
			best = std::min(best, std::hypot(x - ax - ex * t, y - ay - ey * t));
			if ((ay > y) != (by > y) && x < ax + (y - ay) * ex / ey)
				inside = !inside;
		}
		return inside ? -best : best;
	};
}

Shape Box(float left, float top, float right, float bottom) { return RoundRect(left, top, right, bottom, 0.0f); }

Paint Vertical(SColour top, SColour bottom, float height)
{
	return [=](float, float y) { return Mix(top, bottom, std::clamp(y / height, 0.0f, 1.0f)); };
}

struct SFret
{
	const char* name;
	uint32_t colour;
};

constexpr SFret kFrets[] = {
    {"green", 0x22C55E}, {"red", 0xEF4444}, {"yellow", 0xFACC15}, {"blue", 0x3B82F6}, {"orange", 0xF97316},
};

int gWritten = 0;
int gFailed = 0;

void Save(const CCanvas& canvas, const std::string& folder, const std::string& name)
{
	if (canvas.Write(folder + "/" + name + ".png"))
		++gWritten;
	else
	{
		std::fprintf(stderr, "zub-texgen: %s/%s.png: cannot be written\n", folder.c_str(), name.c_str());
		++gFailed;
	}
}

// A gem: a coloured disc with a dark rim and a light highlight; hammer-ons have a white core, star gems are
// stars (star power) in the fret colour with a white edge.
void DrawGem(const std::string& folder, const SFret& fret, bool star, bool hammer)
{
	CCanvas canvas(64, 64);
	const SColour colour = Rgb(fret.colour);
	const SColour dark = Mix(colour, Rgb(0x000000), 0.55f);
	if (star)
	{
		canvas.Fill(Star(32, 33, 30, 13), Rgb(0xFFFFFF));
		canvas.Fill(Star(32, 33, 25, 10.5f), Vertical(Mix(colour, Rgb(0xFFFFFF), 0.35f), dark, 64));
	}
	else
	{
		canvas.Fill(Circle(32, 34, 28), Rgb(0x111111));
		canvas.Fill(Circle(32, 32, 27), Vertical(Mix(colour, Rgb(0xFFFFFF), 0.3f), dark, 64));
		canvas.Fill(Ring(32, 32, 21, 3), Rgb(0xFFFFFF, 0.55f));
	}
	if (hammer)
		canvas.Fill(Circle(32, 32, star ? 6.0f : 10.0f), Rgb(0xFFFFFF));
	else
		canvas.Fill(Circle(24, 22, star ? 3.5f : 5.0f), Rgb(0xFFFFFF, 0.7f));
	Save(canvas, folder, std::string("gem_") + fret.name + (star ? "_star" : "") + (hammer ? "_hammer" : ""));
}

void DrawAll(const std::string& folder)
{
	// The note highway: a dark trapezoid narrowing towards the far end, its five lanes, their dividers and the edge
	// rails running to the vanishing point the gems travel from. The sprite stretches the picture over the
	// highway's box (highway.q), and a stretch keeps straight lines straight, so the far end's width as a share of
	// the near end's is all the picture needs to know: 160 of 520 pixels, as the fret paths of highway.q give it.
	// Nothing crosses the lanes: the beat lines that do are sprites of their own, moving with the gems.
	{
		constexpr float kWidth = 256.0f;
		constexpr float kHeight = 512.0f;
		constexpr float kFarShare = 160.0f / 520.0f;
		// Where a share `f` of the highway's width lies across the row at y (0 the far end, kHeight the near).
		const auto across = [](float f, float y)
		{
			const float width = kWidth * (kFarShare + (1.0f - kFarShare) * y / kHeight);
			return (kWidth - width) / 2.0f + f * width;
		};
		// The distance to the band between shares f0 and f1 of the width, measured across the row.
		const auto band = [across](float f0, float f1)
		{
			return [across, f0, f1](float x, float y)
			{
				const float left = across(f0, y);
				const float right = across(f1, y);
				return std::max(left - x, x - right);
			};
		};
		// The far end fades out over its first kFade rows (nothing at the very end, full strength below them), so the
		// highway melts into the stage instead of ending on a hard edge where the gems come from.
		constexpr float kFade = 112.0f;
		const auto faded = [](SColour colour)
		{
			return [colour](float, float y)
			{
				SColour out = colour;
				out.a *= std::clamp(y / kFade, 0.0f, 1.0f);
				return out;
			};
		};
		CCanvas canvas(static_cast<int>(kWidth), static_cast<int>(kHeight));
		const Paint body = Vertical(Rgb(0x0B0A12, 0.92f), Rgb(0x1E1B2E, 0.92f), kHeight);
		canvas.Fill(band(0.0f, 1.0f),
		            [body](float x, float y)
		            {
			            SColour colour = body(x, y);
			            colour.a *= std::clamp(y / kFade, 0.0f, 1.0f);
			            return colour;
		            });
		for (int lane = 1; lane < 5; ++lane)
		{
			const float f = static_cast<float>(lane) / 5.0f;
			canvas.Fill(
			    [across, f](float x, float y)
			    {
				    const float half = 0.6f + 0.6f * y / kHeight;
				    return std::fabs(x - across(f, y)) - half;
			    },
			    faded(Rgb(0x6B6880, 0.8f)));
		}
		const float rail = 0.018f;
		canvas.Fill(band(0.0f, rail), faded(Rgb(0xC7C4D6)));
		canvas.Fill(band(1.0f - rail, 1.0f), faded(Rgb(0xC7C4D6)));
		Save(canvas, folder, "highway");
	}
	// The beat lines across the highway, saved under the names the manifest gives the checksums of their materials:
	// thick on the first beat of a bar, medium on the other beats, thin between beats. Each is a core with a faint
	// glow around it that fades out towards both ends, so that the lines sit on the lanes without hiding the gems.
	{
		const struct
		{
			const char* name;
			float height;
			SColour colour;
		} lines[] = {
		    {"beatline_thick", 4.0f, Rgb(0xF5F3FF)},
		    {"beatline_medium", 2.0f, Rgb(0xC4B5FD, 0.8f)},
		    {"beatline_thin", 1.0f, Rgb(0x8B87A6, 0.6f)},
		};
		for (const auto& line : lines)
		{
			CCanvas canvas(512, 8);
			const float half = line.height / 2.0f;
			// Full strength from 32 px in from either end, nothing at the ends.
			auto faded = [&line](float alpha)
			{
				return [&line, alpha](float x, float)
				{
					SColour colour = line.colour;
					colour.a *= alpha * std::clamp(std::min(x, 512.0f - x) / 32.0f, 0.0f, 1.0f);
					return colour;
				};
			};
			canvas.Fill(Box(0, 4.0f - half - 1.5f, 512, 4.0f + half + 1.5f), faded(0.3f));
			canvas.Fill(Box(0, 4.0f - half, 512, 4.0f + half), faded(1.0f));
			Save(canvas, folder, line.name);
		}
	}
	for (const SFret& fret : kFrets)
	{
		for (int kind = 0; kind < 4; ++kind)
			DrawGem(folder, fret, kind >= 2, kind % 2 == 1);
		// The sustain bar in the fret colour.
		CCanvas sustain(32, 64);
		sustain.Fill(RoundRect(4, -4, 28, 68, 6), Rgb(fret.colour));
		sustain.Fill(Box(12, 0, 16, 64), Rgb(0xFFFFFF, 0.45f));
		Save(sustain, folder, std::string("sustain_") + fret.name);
		// The strike-line button: a ring in the fret colour around a well left see-through, so that the light drawn
		// under the ring (dark while the fret is up, lit while it is held) shows in it.
		CCanvas button(64, 64);
		button.Fill(
		    [](float x, float y)
		    { return std::max(std::hypot(x - 32.0f, y - 32.0f) - 29.0f, 17.0f - std::hypot(x - 32.0f, y - 32.0f)); },
		    Rgb(0x2A2A2A));
		button.Fill(Ring(32, 32, 24, 7), Rgb(fret.colour));
		Save(button, folder, std::string("button_") + fret.name);
		// The button's light in its well: the fret colour while the fret is held, brighter with a white core while
		// the button is pressed down.
		CCanvas light(64, 64);
		light.Fill(Circle(32, 32, 17.5f), Rgb(fret.colour));
		Save(light, folder, std::string("button_light_") + fret.name);
		CCanvas lit(64, 64);
		lit.Fill(Circle(32, 32, 17.5f), Rgb(fret.colour));
		lit.Fill(Circle(32, 32, 9), Rgb(0xFFFFFF, 0.85f));
		Save(lit, folder, std::string("button_light_") + fret.name + "_lit");
	}
	// Star power's gems: every fret's gem turns light blue while star power is deployed (plain and hammer-on).
	DrawGem(folder, {"starpower", 0x7DD3FC}, false, false);
	DrawGem(folder, {"starpower", 0x7DD3FC}, false, true);
	// A light that is off is the button's dark well.
	{
		CCanvas off(64, 64);
		off.Fill(Circle(32, 32, 17.5f), Vertical(Rgb(0x0E0E0E), Rgb(0x3A3A3A), 64));
		Save(off, folder, "button_light_off");
	}
	// The whammy bar: a white wave that the game tints; the star-power sustain: a light-blue bar.
	{
		CCanvas whammy(16, 64);
		whammy.Fill([](float x, float y) { return std::fabs(x - 8.0f - 3.0f * std::sin(y * 0.3926991f)) - 3.0f; },
		            Rgb(0xFFFFFF));
		Save(whammy, folder, "whammy");
		CCanvas sustain(32, 64);
		sustain.Fill(RoundRect(4, -4, 28, 68, 6), Rgb(0x7DD3FC));
		sustain.Fill(Box(12, 0, 16, 64), Rgb(0xFFFFFF, 0.6f));
		Save(sustain, folder, "sustain_starpower");
		// A released or missed note's sustain: a dim grey bar.
		CCanvas dead(32, 64);
		dead.Fill(RoundRect(4, -4, 28, 68, 6), Rgb(0x4B5563, 0.8f));
		Save(dead, folder, "sustain_dead");
	}
	// The note effects at the strike line: a hit's flash, a star hit's flash and a held note's glow, each a soft
	// disc fading out from its middle.
	{
		const auto glow = [&folder](const char* name, uint32_t rgb, float radius, float ring)
		{
			CCanvas canvas(64, 64);
			canvas.Fill(Circle(32, 32, radius),
			            [rgb, radius](float x, float y)
			            {
				            const float d = std::hypot(x - 32.0f, y - 32.0f) / radius;
				            return Rgb(rgb, std::clamp(1.0f - d * d, 0.0f, 1.0f) * 0.9f);
			            });
			if (ring > 0.0f)
				canvas.Fill(Ring(32, 32, radius - 4.0f, ring), Rgb(0xFFFFFF, 0.7f));
			Save(canvas, folder, name);
		};
		glow("hit_flash", 0xFDE68A, 30.0f, 3.0f);
		glow("star_hit_flash", 0x7DD3FC, 30.0f, 3.0f);
		glow("whammy_glow", 0xFFFFFF, 22.0f, 0.0f);
	}
	// Star power: the meter's frame and its fill.
	{
		CCanvas frame(128, 32);
		frame.Fill(RoundRect(1, 1, 127, 31, 8), Rgb(0x101018, 0.85f));
		frame.Fill(Outline(RoundRect(2, 2, 126, 30, 7), 2.5f), Rgb(0xCBD5E1));
		Save(frame, folder, "starpower_frame");
		CCanvas fill(128, 32);
		fill.Fill(RoundRect(5, 5, 123, 27, 5), Vertical(Rgb(0xBAE6FD), Rgb(0x0284C7), 32));
		Save(fill, folder, "starpower_fill");
		// A bulb's fill, drawn at its own size: the HUD scales it up from the bulb's foot as star power fills it.
		CCanvas bulb(32, 8);
		bulb.Fill(RoundRect(1, 0, 31, 8, 2), Vertical(Rgb(0xBAE6FD), Rgb(0x0284C7), 8));
		Save(bulb, folder, "starpower_bulb");
		CCanvas star(32, 32);
		star.Fill(Star(16, 17, 15, 6.5f), Vertical(Rgb(0xE0F2FE), Rgb(0x38BDF8), 32));
		Save(star, folder, "starpower_star");
	}
	// The crowd meter: a half dial of red, yellow and green, and its needle.
	{
		CCanvas dial(128, 64);
		const SColour zones[] = {Rgb(0xDC2626), Rgb(0xEAB308), Rgb(0x16A34A)};
		for (int zone = 0; zone < 3; ++zone)
		{
			const float from = 3.1415927f * static_cast<float>(zone) / 3.0f;
			const float to = 3.1415927f * static_cast<float>(zone + 1) / 3.0f;
			dial.Fill(
			    [=](float x, float y)
			    {
				    const float angle = std::atan2(60.0f - y, 64.0f - x);
				    const float ring = std::fabs(std::hypot(x - 64.0f, y - 60.0f) - 46.0f) - 12.0f;
				    const float wedge = std::max(from - angle, angle - to) * 46.0f;
				    return std::max(ring, wedge);
			    },
			    zones[zone]);
		}
		dial.Fill(Circle(64, 60, 6), Rgb(0xE5E7EB));
		Save(dial, folder, "crowd_meter");
		CCanvas needle(16, 64);
		needle.Fill([](float x, float y)
		            { return std::max(std::fabs(x - 8.0f) - (1.0f + (64.0f - y) * 0.03f), 4.0f - y); },
		            Rgb(0xF8FAFC));
		needle.Fill(Circle(8, 58, 5), Rgb(0x94A3B8));
		Save(needle, folder, "crowd_needle");
	}
	// HUD: the score frame, the multiplier frame and the background of one digit.
	{
		CCanvas score(128, 64);
		score.Fill(RoundRect(2, 2, 126, 62, 12), Vertical(Rgb(0x1F2937, 0.9f), Rgb(0x030712, 0.9f), 64));
		score.Fill(Outline(RoundRect(3, 3, 125, 61, 11), 3.0f), Rgb(0xF59E0B));
		Save(score, folder, "hud_score_frame");
		CCanvas multiplier(64, 64);
		multiplier.Fill(Circle(32, 32, 29), Vertical(Rgb(0x1F2937, 0.9f), Rgb(0x030712, 0.9f), 64));
		multiplier.Fill(Ring(32, 32, 28, 3.5f), Rgb(0xF59E0B));
		Save(multiplier, folder, "hud_multiplier_frame");
		CCanvas digit(32, 48);
		digit.Fill(RoundRect(1, 1, 31, 47, 5), Vertical(Rgb(0x374151), Rgb(0x111827), 48));
		digit.Fill(Box(2, 23.5f, 30, 24.5f), Rgb(0x000000, 0.5f));
		Save(digit, folder, "hud_digit_back");
	}
	// The score HUD's streak lights: unlit, half-lit and lit lamps in the colour of each multiplier (x1-x2 amber,
	// x3 green, x4 violet, star power sky blue).
	{
		const struct
		{
			const char* name;
			uint32_t colour;
		} sets[] = {{"low", 0xF59E0B}, {"three", 0x22C55E}, {"four", 0xA855F7}, {"star", 0x38BDF8}};
		for (const auto& set : sets)
		{
			CCanvas unlit(24, 24);
			unlit.Fill(Circle(12, 12, 10.5f), Rgb(0x111827));
			unlit.Fill(Ring(12, 12, 9.5f, 2.0f), Rgb(set.colour, 0.6f));
			Save(unlit, folder, std::string("hud_light_") + set.name + "_unlit");
			CCanvas half(24, 24);
			half.Fill([](float x, float y) { return std::max(std::hypot(x - 12.0f, y - 12.0f) - 8.5f, 12.0f - y); },
			          Rgb(set.colour));
			Save(half, folder, std::string("hud_light_") + set.name + "_half");
			CCanvas lit(24, 24);
			lit.Fill(Circle(12, 12, 8.5f), Rgb(set.colour));
			lit.Fill(Circle(9, 9, 3.0f), Rgb(0xFFFFFF, 0.6f));
			Save(lit, folder, std::string("hud_light_") + set.name + "_lit");
		}
	}
	// The rock meter: three layers of the same half dial (red under yellow under green) and its three lamps.
	{
		const struct
		{
			const char* name;
			uint32_t colour;
		} zones[] = {{"red", 0xDC2626}, {"yellow", 0xEAB308}, {"green", 0x16A34A}};
		for (const auto& zone : zones)
		{
			CCanvas dial(128, 64);
			dial.Fill([](float x, float y)
			          { return std::max(std::fabs(std::hypot(x - 64.0f, y - 60.0f) - 46.0f) - 12.0f, y - 60.0f); },
			          Rgb(zone.colour));
			Save(dial, folder, std::string("hud_rock_") + zone.name);
			CCanvas lamp(24, 24);
			lamp.Fill(Circle(12, 12, 10.5f), Rgb(zone.colour));
			lamp.Fill(Circle(9, 9, 3.5f), Rgb(0xFFFFFF, 0.5f));
			Save(lamp, folder, std::string("hud_lamp_") + zone.name);
		}
		// The note-streak counter's icon: a note head on a stem.
		CCanvas note(32, 32);
		note.Fill(Circle(12, 24, 6.0f), Rgb(0xF8FAFC));
		note.Fill(Box(16, 4, 18.5f, 24), Rgb(0xF8FAFC));
		Save(note, folder, "hud_streak_icon");
	}
	// The menu background: a deep gradient with diagonal stripes.
	{
		CCanvas menu(256, 256);
		menu.Fill(Box(0, 0, 256, 256), Vertical(Rgb(0x4C1D95), Rgb(0x0F172A), 256));
		menu.Fill([](float x, float y) { return std::fabs(std::fmod(x + y, 64.0f) - 32.0f) - 10.0f; },
		          Rgb(0xFFFFFF, 0.06f));
		Save(menu, folder, "menu_background");
	}
	// The loading screen: a dark background with a soft glow, and the spinner (a ring with a gap).
	{
		CCanvas loading(256, 256);
		loading.Fill(Box(0, 0, 256, 256), Vertical(Rgb(0x111827), Rgb(0x000000), 256));
		loading.Fill(
		    Circle(128, 128, 90), [](float x, float y)
		    { return Rgb(0x6D28D9, 0.35f * std::clamp(1.0f - std::hypot(x - 128, y - 128) / 90.0f, 0.0f, 1.0f)); });
		Save(loading, folder, "loading_background");
		CCanvas spinner(64, 64);
		spinner.Fill(
		    [](float x, float y)
		    {
			    const float ring = std::fabs(std::hypot(x - 32.0f, y - 32.0f) - 24.0f) - 4.0f;
			    const float angle = std::atan2(y - 32.0f, x - 32.0f);
			    return std::max(ring, (0.6f - std::fabs(angle)) * 24.0f);
		    },
		    [](float x, float y)
		    {
			    const float angle = std::atan2(y - 32.0f, x - 32.0f) + 3.1415927f;
			    return Rgb(0xFFFFFF, 0.25f + 0.75f * angle / 6.2831853f);
		    });
		Save(spinner, folder, "loading_spinner");
	}
	// The scorch a pyro jet leaves on the stage: soot, darkest in the middle and thinning smoothly to nothing well
	// inside the picture's edge, so the splat's square never shows where the floor is clean.
	{
		CCanvas scorch(64, 64);
		scorch.Fill(Circle(32, 32, 31),
		            [](float x, float y)
		            {
			            const float t = std::clamp((std::hypot(x - 32.0f, y - 32.0f) - 4.0f) / 26.0f, 0.0f, 1.0f);
			            const float fade = 1.0f - t * t * (3.0f - 2.0f * t);
			            return Mix(Rgb(0x1A120C, 0.0f), Rgb(0x050302, 0.92f), fade);
		            });
		Save(scorch, folder, "scorch");
	}
	// The stand-in a sprite shows when the texture it names is not loaded: an opaque magenta and black
	// checkerboard of 8-pixel squares, plain to see wherever a picture is missing.
	{
		CCanvas missing(32, 32);
		missing.Fill(Box(0, 0, 32, 32), Rgb(0x000000));
		for (int row = 0; row < 4; ++row)
		{
			for (int column = row % 2; column < 4; column += 2)
			{
				const float left = 8.0f * static_cast<float>(column);
				const float top = 8.0f * static_cast<float>(row);
				missing.Fill(Box(left, top, left + 8.0f, top + 8.0f), Rgb(0xFF00FF));
			}
		}
		Save(missing, folder, "sprite_missing");
	}
}

} // namespace

// A line segment `thickness` wide with round ends.
Shape Segment(float ax, float ay, float bx, float by, float thickness)
{
	return [=](float x, float y)
	{
		const float ex = bx - ax;
		const float ey = by - ay;
		const float t = std::clamp(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
		return std::hypot(x - ax - ex * t, y - ay - ey * t) - thickness / 2.0f;
	};
}

Shape Union(std::vector<Shape> shapes)
{
	return [shapes = std::move(shapes)](float x, float y)
	{
		float best = 1e9f;
		for (const Shape& shape : shapes)
			best = std::min(best, shape(x, y));
		return best;
	};
}

// The letters Z, U and B drawn in strokes, each in a cell `w` wide and `h` high from (left, top).
Shape LetterZ(float left, float top, float w, float h, float stroke)
{
	return Union({Segment(left, top, left + w, top, stroke), Segment(left + w, top, left, top + h, stroke),
	              Segment(left, top + h, left + w, top + h, stroke)});
}

Shape LetterU(float left, float top, float w, float h, float stroke)
{
	const float r = w / 2.0f;
	const Shape bowl = [=](float x, float y)
	{
		// The lower half of a ring round the cell's bottom centre.
		const float cx = left + r;
		const float cy = top + h - r;
		if (y < cy)
			return std::min(std::hypot(x - left, y - cy), std::hypot(x - left - w, y - cy)) - stroke / 2.0f;
		return std::fabs(std::hypot(x - cx, y - cy) - r) - stroke / 2.0f;
	};
	return Union(
	    {Segment(left, top, left, top + h - r, stroke), Segment(left + w, top, left + w, top + h - r, stroke), bowl});
}

Shape LetterB(float left, float top, float w, float h, float stroke)
{
	const float mid = top + h / 2.0f;
	const float r = h / 4.0f;
	// A bowl: the right half of a ring of radius r round (cx, cy), with straight runs to the stem.
	const auto bowl = [=](float cy, float reach)
	{
		const float cx = left + reach - r;
		return Union({Segment(left, cy - r, cx, cy - r, stroke), Segment(left, cy + r, cx, cy + r, stroke),
		              [=](float x, float y)
		              {
			              if (x < cx)
				              return std::min(std::hypot(x - cx, y - cy + r), std::hypot(x - cx, y - cy - r)) -
				                     stroke / 2.0f;
			              return std::fabs(std::hypot(x - cx, y - cy) - r) - stroke / 2.0f;
		              }});
	};
	return Union({Segment(left, top, left, top + h, stroke), bowl(mid - r, w * 0.85f), bowl(mid + r, w)});
}

// The venue's billboard poster (256 x 128, opaque): "ZUB" in warm strokes over a night-violet gradient, a star
// each side and a row of five fret-coloured dots beneath, framed by a thin gold rule.
void DrawPosters(const std::string& folder)
{
	CCanvas canvas(256, 128);
	canvas.Fill(Box(0, 0, 256, 128), Vertical(Rgb(0x2A1850), Rgb(0x0C0818), 128));
	canvas.Fill(Outline(Box(5, 5, 251, 123), 3.0f), Rgb(0xE8B04A));
	const Paint warm = Vertical(Rgb(0xFFE08A), Rgb(0xF97316), 128);
	canvas.Fill(Union({LetterZ(70, 22, 32, 56, 9), LetterU(113, 22, 32, 56, 9), LetterB(158, 22, 30, 56, 9)}), warm);
	canvas.Fill(Star(38, 50, 20, 8.5f), Rgb(0xFACC15));
	canvas.Fill(Star(218, 50, 20, 8.5f), Rgb(0xFACC15));
	for (size_t i = 0; i < std::size(kFrets); ++i)
		canvas.Fill(Circle(88.0f + 20.0f * static_cast<float>(i), 100, 6), Rgb(kFrets[i].colour));
	Save(canvas, folder, "venue_billboard");
}

// The venue billboard's own picture (256 x 128, the poster's size, opaque), shown until an advertisement replaces
// it: a blank grey board with a darker rule round it and three faint pasting seams.
void DrawVenueTextures(const std::string& folder)
{
	CCanvas canvas(256, 128);
	canvas.Fill(Box(0, 0, 256, 128), Vertical(Rgb(0x9A9A94), Rgb(0x6E6E6A), 128));
	canvas.Fill(Outline(Box(4, 4, 252, 124), 4.0f), Rgb(0x3A3A38));
	for (float x : {64.0f, 128.0f, 192.0f})
		canvas.Fill(Segment(x, 8, x, 120, 1.5f), Rgb(0x85857F));
	Save(canvas, folder, "billboard_blank");
}

int main(int argc, char** argv)
{
	const std::string mode = argc == 3 ? argv[1] : "";
	const bool posters = mode == "--posters";
	const bool venue = mode == "--venue";
	if (argc != 2 && !posters && !venue)
	{
		std::fprintf(stderr,
		             "usage: zub-texgen <folder> | zub-texgen --posters <folder> | zub-texgen --venue <folder>\n");
		return 1;
	}
	if (posters)
		DrawPosters(argv[2]);
	else if (venue)
		DrawVenueTextures(argv[2]);
	else
		DrawAll(argv[1]);
	std::printf("zub-texgen: %d pictures written\n", gWritten);
	return gFailed == 0 ? 0 : 1;
}
