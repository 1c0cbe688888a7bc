// A tiny movie made in memory through the host layer's encoder, for the movie tests: each frame a flat picture
// whose luma tells its frame number (FrameLuma), with flat chroma, and optionally a constant-level sound, so a
// decoded frame can be recognised within the codec's loss.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/movie_decoder.h"

namespace TestMovie
{

// The luma of frame `frame` (1-based): far enough apart that lossy coding cannot mix two frames up.
inline uint8_t FrameLuma(uint32_t frame) { return static_cast<uint8_t>(40 + ((frame - 1) * 18) % 196); }

struct SMovieShape
{
	int frames = 12;
	int width = 32;
	int height = 16;
	int framesPerSecond = 10;
	uint8_t cr = 128;
	uint8_t cb = 128;
	int audioChannels = 0;
	int audioSampleRate = 8000;
	float audioLevel = 0.5f;
};

inline std::vector<uint8_t> Make(const SMovieShape& shape)
{
	Host::SMovieToWrite movie;
	movie.width = shape.width;
	movie.height = shape.height;
	movie.framesPerSecond = shape.framesPerSecond;
	const size_t luma = static_cast<size_t>(shape.width) * shape.height;
	for (int frame = 1; frame <= shape.frames; ++frame)
	{
		std::vector<uint8_t> picture(luma, FrameLuma(static_cast<uint32_t>(frame)));
		picture.resize(luma + luma / 4, shape.cr);
		picture.resize(luma + luma / 2, shape.cb);
		movie.pictures.push_back(std::move(picture));
	}
	if (shape.audioChannels > 0)
	{
		movie.audioChannels = shape.audioChannels;
		movie.audioSampleRate = shape.audioSampleRate;
		const size_t frames = static_cast<size_t>(shape.audioSampleRate) * shape.frames / shape.framesPerSecond;
		movie.audio.assign(frames * shape.audioChannels, shape.audioLevel);
	}
	std::vector<uint8_t> bytes;
	std::string text;
	EXPECT_TRUE(Host::EncodeMovie(movie, bytes, text)) << text;
	return bytes;
}

} // namespace TestMovie
