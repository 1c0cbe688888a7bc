// Our movies' pictures and sound, drawn by program: the logo movie (the word "ZUB" in blocks sliding in from the
// left over a dark stage, then holding, with a tone that swells and fades) and the loading movie (a bar of light
// that sweeps across and comes back to where it began, so the movie loops without a jump). The pictures are drawn in
// RGB and converted to 4:2:0 Y, Cr, Cb planes (BT.601 studio range), as the movie encoder takes them.
#pragma once

#include <string>

#include "host/movie_decoder.h"

namespace MovieArt
{

// False for a kind that is neither "logo" nor "loading".
bool Draw(const std::string& kind, Host::SMovieToWrite& movie);

} // namespace MovieArt
