// Movie opening and decoding from memory on bytes from outside: nothing may crash, hang or read outside the input.
// An opened movie has a picture size within the limits, and its frames come out numbered in order; at most a few
// frames are decoded per input, then the sound track and a seek. The seeds (fuzz/seeds/fuzz_movie) are tiny movies
// of our encoder, as tests/support/test_movie.h makes them: pictures only, pictures with mono sound, and a cut one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "host/movie_decoder.h"

namespace FuzzTarget_movie
{

ZUB_FUZZ_TARGET(movie)
{
	Host::DecodeError error = Host::DecodeError::None;
	std::string text;
	std::unique_ptr<Host::IMovieDecoder> decoder =
	    Host::OpenMovieMemory(std::span<const uint8_t>(data, size), error, text);
	if (decoder == nullptr)
		return 0;
	const Host::SMovieInfo& info = decoder->GetInfo();
	if (info.width < 2 || info.height < 2 || info.width > 4096 || info.height > 4096 || info.frameCount == 0 ||
	    info.chromaWidth * 2 < info.width || info.chromaHeight * 2 < info.height)
		std::abort();
	std::vector<uint8_t> y(static_cast<size_t>(info.width) * info.height);
	std::vector<uint8_t> cr(static_cast<size_t>(info.chromaWidth) * info.chromaHeight);
	std::vector<uint8_t> cb(cr.size());
	const Host::SMoviePlanes planes{y.data(), cr.data(), cb.data(), info.width, info.chromaWidth};
	int last = 0;
	for (int i = 0; i < 8; ++i)
	{
		const int frame = decoder->DecodeFrame(planes);
		if (frame <= 0)
			break;
		if (frame != last + 1)
			std::abort();
		last = frame;
	}
	std::vector<float> audio;
	if (decoder->DecodeAudioTrack(audio) && info.audioChannels > 0 &&
	    audio.size() % static_cast<size_t>(info.audioChannels) != 0)
		std::abort();
	if (decoder->SeekFrame(2))
		decoder->DecodeFrame(planes);
	return 0;
}

} // namespace FuzzTarget_movie
