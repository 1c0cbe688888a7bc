// The loading screen's movie (Movie::CLoadingScreenMovie): the render core's loading-screen movie interface over
// one slot of the movie player. A start plays the named movie file in that slot, looping, or with `fromMemory` the
// caller's image of the movie file (ILoadingMovieImage: the loading screen's script functions read it before they
// show the screen), played from a copy of its own so that the caller may free or replace its image; without an
// image, the movie buffer that holds the movie of that name. Stop kills the slot (a movie from the copy is closed at
// once, before the copy goes); DrawFrame draws the slot's current frame over the current viewport through the movie
// screen (nothing while no frame is decoded). A truncated or corrupt image fails in the player like any bad movie:
// the slot returns to idle and the screen stays black.
//
// The frames advance as the player is pumped (CMoviePlayer::Update and Service): a program that shows the loading
// screen during blocking waits pumps the player there too. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/movie_display.h"
#include "audio/movie_player.h"
#include "render/platform/loading_screen.h"

namespace Movie
{

// The caller's image of the loading screen's movie file; empty when it holds none.
class ILoadingMovieImage
{
public:
	virtual ~ILoadingMovieImage() = default;
	virtual std::span<const uint8_t> GetLoadingMovieImage() = 0;
};

class CLoadingScreenMovie final : public Vyn::ILoadingScreenMovie
{
public:
	// `screen` may be null: the movie then plays unseen. `image` may be null: a start from memory then looks for the
	// movie buffer of that name.
	CLoadingScreenMovie(CMoviePlayer& player, CMovieScreen* screen, int slot, ILoadingMovieImage* image = nullptr)
	    : m_player(player), m_screen(screen), m_slot(slot), m_image(image)
	{
	}
	~CLoadingScreenMovie() override { ReleaseCopy(); }
	CLoadingScreenMovie(const CLoadingScreenMovie&) = delete;
	CLoadingScreenMovie& operator=(const CLoadingScreenMovie&) = delete;

	// False when the slot number is not a slot, or from memory when the caller holds no image and no movie buffer
	// holds a movie of that name.
	bool Start(const std::string& name, bool fromMemory) override;
	void Stop() override;
	void DrawFrame() override;

private:
	// Closes a movie that plays from the copy and frees the copy.
	void ReleaseCopy();

	CMoviePlayer& m_player;
	CMovieScreen* m_screen;
	int m_slot;
	ILoadingMovieImage* m_image;
	std::vector<uint8_t> m_copy;
};

} // namespace Movie
