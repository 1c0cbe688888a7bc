// zub-movie: draws one of our movies and encodes it through FFmpeg (MPEG-4 Part 2 pictures, 16-bit PCM sound, in
// Matroska), as the game's movie player reads them.
//
//   zub-movie <logo|loading> <output>
#include <cstdio>
#include <string>
#include <vector>

#include "host/movie_decoder.h"
#include "movie_art.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: zub-movie <logo|loading> <output>\n");
		return 2;
	}
	Host::SMovieToWrite movie;
	if (!MovieArt::Draw(argv[1], movie))
	{
		std::fprintf(stderr, "zub-movie: no movie \"%s\" (logo or loading)\n", argv[1]);
		return 2;
	}
	std::vector<uint8_t> bytes;
	std::string error;
	if (!Host::EncodeMovie(movie, bytes, error))
	{
		std::fprintf(stderr, "zub-movie: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(argv[2], bytes))
	{
		std::fprintf(stderr, "zub-movie: cannot write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
