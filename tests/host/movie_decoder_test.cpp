// Movie decoding through FFmpeg: frames come out in order with their numbers, a seek lands on the frame asked for,
// the sound track decodes whole, and bad bytes are a clean refusal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/movie_decoder.h"
#include "test_movie.h"

namespace
{

// Owns the memory a decoder writes into. `planes` holds raw pointers into the three vectors, so
// they must not be resized, and a copy of this struct would still point at the first one's memory.
// For a 32 by 16 movie, y has 512 bytes and cr and cb have 128 each.
struct SPlanes
{
	explicit SPlanes(const Host::SMovieInfo& info)
	    : y(static_cast<size_t>(info.width) * info.height),
	      cr(static_cast<size_t>(info.chromaWidth) * info.chromaHeight), cb(cr.size())
	{
		planes = {y.data(), cr.data(), cb.data(), info.width, info.chromaWidth};
	}
	// The order matters: members are initialised as declared, and cb takes its size from cr.
	std::vector<uint8_t> y, cr, cb;
	Host::SMoviePlanes planes;
};

std::unique_ptr<Host::IMovieDecoder> Open(const std::vector<uint8_t>& bytes)
{
	Host::DecodeError error = Host::DecodeError::None;
	std::string text;
	// An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
	// Callers must check for null themselves.
	auto decoder = Host::OpenMovieMemory(bytes, error, text);
	EXPECT_NE(decoder, nullptr) << text;
	return decoder;
}

TEST(MovieDecoderTest, DecodesEveryFrameInOrderIntoTheCallersPlanes)
{
	const std::vector<uint8_t> bytes = TestMovie::Make({.frames = 6, .cr = 200, .cb = 60});
	auto decoder = Open(bytes);
	ASSERT_NE(decoder, nullptr);
	const Host::SMovieInfo& info = decoder->GetInfo();
	EXPECT_EQ(info.width, 32);
	EXPECT_EQ(info.height, 16);
	EXPECT_EQ(info.chromaWidth, 16);
	EXPECT_EQ(info.chromaHeight, 8);
	EXPECT_EQ(info.frameCount, 6u);
	EXPECT_NEAR(info.framesPerSecond, 10.0, 0.01);
	EXPECT_EQ(info.audioChannels, 0);
	SPlanes planes(info);
	for (int frame = 1; frame <= 6; ++frame)
	{
		ASSERT_EQ(decoder->DecodeFrame(planes.planes), frame) << decoder->GetErrorText();
		// FrameLuma ties the brightness to the frame number, so the picture is checked as well as
		// the number returned. The tolerance of 4 leaves room for what encoding loses.
		EXPECT_NEAR(planes.y[100], TestMovie::FrameLuma(static_cast<uint32_t>(frame)), 4) << "frame " << frame;
		EXPECT_NEAR(planes.cr[10], 200, 4);
		EXPECT_NEAR(planes.cb[10], 60, 4);
	}
	EXPECT_EQ(decoder->DecodeFrame(planes.planes), 0); // the end
}

TEST(MovieDecoderTest, SeekLandsOnTheFrameAskedForAndClampsToTheMovie)
{
	const std::vector<uint8_t> bytes = TestMovie::Make({.frames = 30});
	auto decoder = Open(bytes);
	ASSERT_NE(decoder, nullptr);
	SPlanes planes(decoder->GetInfo());
	struct SCase
	{
		uint32_t seek;
		int expected;
	};
	// Forward past key frames, backward, the first, and past the end.
	for (const SCase& test : {SCase{17, 17}, SCase{3, 3}, SCase{1, 1}, SCase{29, 29}, SCase{99, 30}})
	{
		// One decoder serves all the rows, so each seek starts where the last decode stopped: 3 is
		// a step back from 17. Seeking to 99 in a movie of 30 frames still succeeds and lands on
		// 30.
		ASSERT_TRUE(decoder->SeekFrame(test.seek));
		ASSERT_EQ(decoder->DecodeFrame(planes.planes), test.expected) << "seek " << test.seek;
		EXPECT_NEAR(planes.y[0], TestMovie::FrameLuma(static_cast<uint32_t>(test.expected)), 4);
	}
}

TEST(MovieDecoderTest, TheSoundTrackDecodesWholeAndPicturesStartAgainAfter)
{
	const std::vector<uint8_t> bytes =
	    TestMovie::Make({.frames = 5, .audioChannels = 2, .audioSampleRate = 8000, .audioLevel = 0.25f});
	auto decoder = Open(bytes);
	ASSERT_NE(decoder, nullptr);
	EXPECT_EQ(decoder->GetInfo().audioChannels, 2);
	EXPECT_EQ(decoder->GetInfo().audioSampleRate, 8000);
	std::vector<float> audio;
	ASSERT_TRUE(decoder->DecodeAudioTrack(audio)) << decoder->GetErrorText();
	// Five frames at ten a second last half a second: 8000 * 5 / 10 = 4000 samples a channel, 8000
	// values for the two.
	ASSERT_EQ(audio.size(), 8000u * 5 / 10 * 2);
	EXPECT_NEAR(audio[123], 0.25f, 0.001f);
	SPlanes planes(decoder->GetInfo());
	// Decoding the whole sound track must not use up any pictures: the next one is still frame 1.
	EXPECT_EQ(decoder->DecodeFrame(planes.planes), 1);
}

TEST(MovieDecoderTest, BadBytesAreRefusedWithAReason)
{
	const std::vector<uint8_t> good = TestMovie::Make({.frames = 8});
	// As long as the good movie, so its content is refused and not its size. The fixed pattern (3,
	// 10, 17 and so on) makes every run the same.
	std::vector<uint8_t> garbage(good.size());
	for (size_t i = 0; i < garbage.size(); ++i)
		garbage[i] = static_cast<uint8_t>(i * 7 + 3);
	struct SCase
	{
		const char* name;
		std::vector<uint8_t> bytes;
	};
	const SCase cases[] = {
	    {"empty", {}},
	    {"garbage", garbage},
	    {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
	};
	for (const SCase& test : cases)
	{
		Host::DecodeError error = Host::DecodeError::None;
		std::string text;
		EXPECT_EQ(Host::OpenMovieMemory(test.bytes, error, text), nullptr) << test.name;
		EXPECT_NE(error, Host::DecodeError::None) << test.name;
		EXPECT_FALSE(text.empty()) << test.name;
	}
	Host::DecodeError error = Host::DecodeError::None;
	std::string text;
	EXPECT_EQ(Host::OpenMovieFile("no/such/movie.bik.xen", error, text), nullptr);
	EXPECT_EQ(error, Host::DecodeError::Source);
}

TEST(MovieDecoderTest, AMovieFileOpensWhenItIsARegularFileAndAnythingElseIsRefusedAtOnce)
{
	// A writable array, because mkdtemp puts the name it made in place of the six X's.
	char made[] = "/tmp/zub-movie-XXXXXX";
	ASSERT_NE(mkdtemp(made), nullptr);
	const std::string folder = made;
	const std::vector<uint8_t> bytes = TestMovie::Make({.frames = 3});
	const std::string movie = folder + "/logo.bik.xen";
	// The unnamed stream closes at the end of this statement, so the whole movie is on disk before
	// it is opened below.
	std::ofstream(movie, std::ios::binary)
	    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	// A FIFO no process writes to: an open that waited for a writer would hold the caller for good.
	const std::string fifo = folder + "/fifo.bik.xen";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	for (const std::string& path : {fifo, folder, folder + "/missing.bik.xen"})
	{
		SCOPED_TRACE(path);
		Host::DecodeError error = Host::DecodeError::None;
		std::string text;
		EXPECT_EQ(Host::OpenMovieFile(path, error, text), nullptr);
		EXPECT_EQ(error, Host::DecodeError::Source);
		// Only the start of the text is compared; the reason in the brackets may differ between
		// the three paths.
		EXPECT_NE(text.find("cannot open the file ("), std::string::npos) << text;
	}
	Host::DecodeError error = Host::DecodeError::None;
	std::string text;
	auto decoder = Host::OpenMovieFile(movie, error, text);
	ASSERT_NE(decoder, nullptr) << text;
	EXPECT_EQ(decoder->GetInfo().frameCount, 3u);
	SPlanes planes(decoder->GetInfo());
	for (int frame = 1; frame <= 3; ++frame)
		ASSERT_EQ(decoder->DecodeFrame(planes.planes), frame) << decoder->GetErrorText();
	EXPECT_EQ(decoder->DecodeFrame(planes.planes), 0);
	// The decoder goes before the folder its movie lies in is removed.
	decoder.reset();
	// With an error code to fill, remove_all reports a failed clean-up there and does not throw.
	std::error_code ignored;
	std::filesystem::remove_all(folder, ignored);
}

TEST(MovieDecoderTest, ATruncatedMovieEndsOrFailsCleanly)
{
	const std::vector<uint8_t> good = TestMovie::Make({.frames = 20});
	// Cut at several points after the header: the open fails, or frames decode until a clean end or error.
	for (size_t cut = good.size() / 4; cut < good.size(); cut += good.size() / 5)
	{
		const std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
		Host::DecodeError error = Host::DecodeError::None;
		std::string text;
		auto decoder = Host::OpenMovieMemory(bytes, error, text);
		if (decoder == nullptr)
			continue;
		SPlanes planes(decoder->GetInfo());
		// Starts above 0 so that the loop is entered. The guard of 100 is well past the 20 frames,
		// so a decoder that never ends leaves `got` positive and fails the check instead of
		// hanging the test.
		int got = 1;
		for (int guard = 0; got > 0 && guard < 100; ++guard)
			got = decoder->DecodeFrame(planes.planes);
		EXPECT_LE(got, 0) << "cut " << cut;
	}
}

} // namespace
