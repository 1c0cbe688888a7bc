// The loading screen's movie (Movie::CLoadingScreenMovie): the render core's loading-screen movie interface over
// one slot of the movie player. A start plays the named movie file in that slot, looping, or with `fromMemory` the
// movie buffer that holds the movie of that name; Stop kills the slot; DrawFrame draws the slot's current frame over
// the current viewport through the movie screen (nothing while no frame is decoded).
//
// The frames advance as the player is pumped (CMoviePlayer::Update and Service): a program that shows the loading
// screen during blocking waits pumps the player there too. Main thread only.
#pragma once

#include <string>

#include "audio/movie_display.h"
#include "audio/movie_player.h"
#include "render/platform/loading_screen.h"

namespace Movie
{

class CLoadingScreenMovie final : public Vyn::ILoadingScreenMovie
{
public:
	// `screen` may be null: the movie then plays unseen.
	CLoadingScreenMovie(CMoviePlayer& player, CMovieScreen* screen, int slot)
	    : m_player(player), m_screen(screen), m_slot(slot)
	{
	}

	// False when the slot number is not a slot, or no movie buffer holds a movie of that name.
	bool Start(const std::string& name, bool fromMemory) override;
	void Stop() override { m_player.KillMovie(m_slot); }
	void DrawFrame() override;

private:
	CMoviePlayer& m_player;
	CMovieScreen* m_screen;
	int m_slot;
};

} // namespace Movie
