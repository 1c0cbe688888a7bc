// The FFmpeg opener of movies.
#include "audio/movie_services.h"
#include "core/log_once.h"

namespace Movie
{
namespace MovieOpenerDetail
{
namespace
{

class CFfmpegOpener final : public IMovieOpener
{
public:
	std::unique_ptr<IMovie> Open(const SMovieSource&, IMovieClock&, std::string& why) override
	{
		why = "movie decoding: not built in this version";
		Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotBuilt, "movie decoding");
		return nullptr;
	}
};

} // namespace
} // namespace MovieOpenerDetail

IMovieOpener& FfmpegMovieOpener()
{
	static MovieOpenerDetail::CFfmpegOpener opener;
	return opener;
}

} // namespace Movie
