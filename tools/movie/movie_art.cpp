// Our movies' pictures and sound.
#include "movie_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MovieArt
{
namespace
{

constexpr int kWidth = 256;
constexpr int kHeight = 144;
constexpr int kRate = 30;
constexpr int kSampleRate = 16000;
constexpr double kPi = 3.14159265358979323846;

struct SRgb
{
	double r, g, b;
};

class CPicture
{
public:
	CPicture() : m_pixels(static_cast<size_t>(kWidth) * kHeight, SRgb{0.04, 0.03, 0.08}) {}

	void Fill(int left, int top, int width, int height, SRgb colour)
	{
		for (int y = std::max(top, 0); y < std::min(top + height, kHeight); ++y)
			for (int x = std::max(left, 0); x < std::min(left + width, kWidth); ++x)
				m_pixels[static_cast<size_t>(y) * kWidth + x] = colour;
	}

	// Y, then Cr and Cb at half size (each the mean of its four pixels), studio range.
	std::vector<uint8_t> ToPlanes() const
	{
		const size_t luma = static_cast<size_t>(kWidth) * kHeight;
		std::vector<uint8_t> planes(luma + luma / 2);
		auto level = [](double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); };
		for (size_t i = 0; i < luma; ++i)
		{
			const SRgb& p = m_pixels[i];
			planes[i] = level(16.0 + 65.481 * p.r + 128.553 * p.g + 24.966 * p.b);
		}
		uint8_t* cr = planes.data() + luma;
		uint8_t* cb = cr + luma / 4;
		for (int y = 0; y < kHeight / 2; ++y)
			for (int x = 0; x < kWidth / 2; ++x)
			{
				SRgb sum{0, 0, 0};
				for (int dy = 0; dy < 2; ++dy)
					for (int dx = 0; dx < 2; ++dx)
					{
						const SRgb& p = m_pixels[static_cast<size_t>(y * 2 + dy) * kWidth + x * 2 + dx];
						sum.r += p.r / 4;
						sum.g += p.g / 4;
						sum.b += p.b / 4;
					}
				const size_t at = static_cast<size_t>(y) * (kWidth / 2) + x;
				cr[at] = level(128.0 + 112.0 * sum.r - 93.786 * sum.g - 18.214 * sum.b);
				cb[at] = level(128.0 - 37.797 * sum.r - 74.203 * sum.g + 112.0 * sum.b);
			}
		return planes;
	}

private:
	std::vector<SRgb> m_pixels;
};

// The letters of the logo, five columns by seven rows, a bit per block (the top bit the left column).
constexpr std::array<std::array<uint8_t, 7>, 3> kLetters = {{
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, // Z
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // U
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, // B
}};

void DrawLogo(Host::SMovieToWrite& movie)
{
	constexpr int kFrames = kRate * 3;
	constexpr int kBlock = 10;
	constexpr int kLetterWidth = 6 * kBlock;
	constexpr int kWordLeft = (kWidth - 3 * kLetterWidth + kBlock) / 2;
	constexpr int kWordTop = (kHeight - 7 * kBlock) / 2;
	const SRgb colours[3] = {{0.95, 0.55, 0.10}, {0.95, 0.85, 0.20}, {0.30, 0.75, 0.95}};
	for (int frame = 0; frame < kFrames; ++frame)
	{
		CPicture picture;
		for (int letter = 0; letter < 3; ++letter)
		{
			// Each letter slides in over a second, easing out; the last letter first, so none passes over another.
			const double start = (2 - letter) * 0.25;
			const double t = std::clamp((frame / double(kRate) - start) / 1.0, 0.0, 1.0);
			const double eased = 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
			const int home = kWordLeft + letter * kLetterWidth;
			const int left = static_cast<int>(std::lround(-kLetterWidth + (home + kLetterWidth) * eased));
			for (int row = 0; row < 7; ++row)
				for (int column = 0; column < 5; ++column)
					if ((kLetters[letter][row] >> (4 - column)) & 1)
						picture.Fill(left + column * kBlock, kWordTop + row * kBlock, kBlock - 1, kBlock - 1,
						             colours[letter]);
		}
		// A stage line under the word, growing with the movie.
		const int lineWidth = static_cast<int>(kWidth * std::min(1.0, frame / (kRate * 1.5)));
		picture.Fill((kWidth - lineWidth) / 2, kWordTop + 7 * kBlock + 8, lineWidth, 2, {0.6, 0.6, 0.7});
		movie.pictures.push_back(picture.ToPlanes());
	}
	// A chord of two tones that swells over the slide and fades at the end.
	const int samples = kSampleRate * kFrames / kRate;
	for (int i = 0; i < samples; ++i)
	{
		const double time = double(i) / kSampleRate;
		const double envelope = std::min(1.0, time / 1.0) * std::min(1.0, (3.0 - time) / 0.8);
		const double tone = 0.5 * std::sin(2 * kPi * 220.0 * time) + 0.3 * std::sin(2 * kPi * 330.0 * time);
		const float value = static_cast<float>(0.4 * envelope * tone);
		movie.audio.push_back(value);
	}
}

void DrawLoading(Host::SMovieToWrite& movie)
{
	constexpr int kFrames = kRate * 2;
	for (int frame = 0; frame < kFrames; ++frame)
	{
		CPicture picture;
		// Out and back: the last frame leads straight into the first.
		const double phase = 0.5 - 0.5 * std::cos(2 * kPi * frame / kFrames);
		const int barWidth = 48;
		const int left = static_cast<int>(std::lround(phase * (kWidth - barWidth)));
		picture.Fill(0, kHeight / 2 - 1, kWidth, 2, {0.2, 0.2, 0.3});
		picture.Fill(left, kHeight / 2 - 6, barWidth, 12, {0.95, 0.7, 0.2});
		movie.pictures.push_back(picture.ToPlanes());
	}
	// A soft hum that breathes with the bar.
	const int samples = kSampleRate * kFrames / kRate;
	for (int i = 0; i < samples; ++i)
	{
		const double time = double(i) / kSampleRate;
		const double swell = 0.5 - 0.5 * std::cos(2 * kPi * time / 2.0);
		const float value = static_cast<float>(0.15 * swell * std::sin(2 * kPi * 110.0 * time));
		movie.audio.push_back(value);
	}
}

} // namespace

bool Draw(const std::string& kind, Host::SMovieToWrite& movie)
{
	movie = {};
	movie.width = kWidth;
	movie.height = kHeight;
	movie.framesPerSecond = kRate;
	movie.audioChannels = 1;
	movie.audioSampleRate = kSampleRate;
	if (kind == "logo")
		DrawLogo(movie);
	else if (kind == "loading")
		DrawLoading(movie);
	else
		return false;
	return true;
}

} // namespace MovieArt
