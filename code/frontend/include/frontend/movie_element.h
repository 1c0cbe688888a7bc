// The movie element ("MovieElement"): places a movie that the movie player shows on the screen like any other
// element. Setting its properties starts the movie in the element's slot (`textureslot`) with the whole property
// structure (the movie's name, flags, volume and loops are the player's keys), then places the slot's picture at the
// element's absolute position, with its absolute scale as the size, at its z priority. Each later update that moves
// the element (a morph, a parent, a z change) places the picture again; destroying the element stops the movie.
//
// A new movie element has dims (1, 1) (not explicit), so its absolute scale is its on-screen size. The player is
// reached through IElementMovies, which the program fills with its movie player. Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "frontend/screen_element.h"

namespace Script
{
class CStruct;
}

namespace Front
{

inline constexpr uint32_t kMovieElementType = Crc::NameChecksum("MovieElement");

// The movie player as movie elements use it.
class IElementMovies
{
public:
	virtual ~IElementMovies() = default;
	// Starts the movie the structure names ("movie", "textureslot" and the player's keys); false when it does not.
	virtual bool PlayMovie(const Script::CStruct& params) = 0;
	// Places the slot's picture: upper-left corner, size and draw priority.
	virtual void SetMovieRect(int slot, float x, float y, float width, float height, float priority) = 0;
	// Stops the slot's movie and closes it.
	virtual void KillMovie(int slot) = 0;
};

class CMovieElement final : public CScreenElement
{
public:
	static constexpr uint32_t kTextureSlotKey = Crc::NameChecksum("textureslot");

	CMovieElement(IElementOwner& owner, IElementMovies& movies);
	// Stops the movie of its slot (once a slot was given).
	~CMovieElement() override;

	// The element's keys; then, with `textureslot`, the movie starts in that slot and is placed. Without it the
	// error is said and no movie starts.
	bool SetProps(Script::CStruct* props) override;
	// Places the picture again when the absolute set or the draw state changed.
	void Draw() override;

	// -1 until a slot was given.
	int GetTextureSlot() const { return m_textureSlot; }

private:
	void PlaceMovie();

	IElementMovies& m_movies;
	int32_t m_textureSlot = -1;
};

} // namespace Front
