// Our movies as the build made them (zub-movie): each opens through the movie decoder with the size, frame count,
// rate and sound it was drawn with, and the loading movie's last frame leads back into its first, so it loops
// without a jump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/movie_decoder.h"

namespace MovieToolTests
{

std::vector<uint8_t> ReadMovie(const std::string& name)
{
	std::ifstream file(std::string(ZUB_DATA_DIR) + "/movies/bik/" + name + ".bik.xen", std::ios::binary);
	EXPECT_TRUE(file.good()) << name;
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(MovieTool, OurMoviesDecodeAsDrawn)
{
	struct SCase
	{
		const char* name;
		uint32_t frames;
		double seconds;
	};
	for (const SCase& test : {SCase{"zub_logo", 90, 3.0}, SCase{"zub_loading", 60, 2.0}})
	{
		SCOPED_TRACE(test.name);
		const std::vector<uint8_t> bytes = ReadMovie(test.name);
		Host::DecodeError error = Host::DecodeError::None;
		std::string text;
		auto decoder = Host::OpenMovieMemory(bytes, error, text);
		ASSERT_NE(decoder, nullptr) << text;
		const Host::SMovieInfo info = decoder->GetInfo();
		EXPECT_EQ(info.width, 256);
		EXPECT_EQ(info.height, 144);
		EXPECT_EQ(info.frameCount, test.frames);
		EXPECT_NEAR(info.framesPerSecond, 30.0, 0.01);
		ASSERT_EQ(info.audioChannels, 1);
		std::vector<float> sound;
		ASSERT_TRUE(decoder->DecodeAudioTrack(sound)) << decoder->GetErrorText();
		EXPECT_NEAR(sound.size() / double(info.audioSampleRate), test.seconds, 0.05);
	}
}

TEST(MovieTool, TheLoadingMovieLoopsWithoutAJump)
{
	const std::vector<uint8_t> bytes = ReadMovie("zub_loading");
	Host::DecodeError error = Host::DecodeError::None;
	std::string text;
	auto decoder = Host::OpenMovieMemory(bytes, error, text);
	ASSERT_NE(decoder, nullptr) << text;
	const Host::SMovieInfo& info = decoder->GetInfo();
	auto luma = [&](uint32_t frame)
	{
		std::vector<uint8_t> y(static_cast<size_t>(info.width) * info.height);
		std::vector<uint8_t> c(static_cast<size_t>(info.chromaWidth) * info.chromaHeight);
		std::vector<uint8_t> c2(c.size());
		EXPECT_TRUE(decoder->SeekFrame(frame));
		EXPECT_EQ(decoder->DecodeFrame({y.data(), c.data(), c2.data(), info.width, info.chromaWidth}),
		          static_cast<int>(frame));
		return y;
	};
	const std::vector<uint8_t> first = luma(1);
	const std::vector<uint8_t> second = luma(2);
	const std::vector<uint8_t> last = luma(info.frameCount);
	const std::vector<uint8_t> middle = luma(info.frameCount / 2);
	auto difference = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
	{
		long sum = 0;
		for (size_t i = 0; i < a.size(); ++i)
			sum += std::abs(int(a[i]) - int(b[i]));
		return double(sum) / double(a.size());
	};
	// The step from the last frame to the first is no bigger than a step inside the movie, and the movie moves.
	EXPECT_LE(difference(last, first), difference(first, second) * 1.5 + 0.5);
	EXPECT_GT(difference(first, middle), 5 * difference(last, first));
}

} // namespace MovieToolTests
