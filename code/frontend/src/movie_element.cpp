/*
 * Ties a movie in a texture slot to a screen element: SetProps starts the movie, Draw moves its
 * rectangle along with the element, and the destructor stops it.
 */
#include "frontend/movie_element.h"

#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Front
{

CMovieElement::CMovieElement(IElementOwner& owner, IElementMovies& movies) : CScreenElement(owner), m_movies(movies)
{
	// Unit dimensions let the element's scale act as the movie's size.
	SetDims(1.0f, 1.0f, false);
}

CMovieElement::~CMovieElement()
{
	if (m_textureSlot >= 0)
		m_movies.KillMovie(m_textureSlot);
}

bool CMovieElement::SetProps(Script::CStruct* props)
{
	CScreenElement::SetProps(props);
	int32_t slot = 0;
	// Without a slot the base properties stay applied but no movie is started.
	if (props == nullptr || !props->GetInteger(kTextureSlotKey, &slot))
	{
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Error, "MovieElement %#010x: textureslot is missing",
		          GetId());
		return true;
	}
	m_textureSlot = slot;
	m_movies.PlayMovie(*props);
	PlaceMovie();
	return true;
}

void CMovieElement::Draw()
{
	// The rectangle is sent again only when the absolute set or a draw property such as the z
	// priority changed.
	if ((GetFlags() & (kFlagAbsoluteChanged | kFlagDrawDirty)) != 0)
		PlaceMovie();
}

void CMovieElement::PlaceMovie()
{
	if (m_textureSlot < 0)
		return;
	const sElementProps& absolute = Absolute();
	m_movies.SetMovieRect(m_textureSlot, absolute.pos.x, absolute.pos.y, absolute.scale.x, absolute.scale.y,
	                      GetZPriority());
}

} // namespace Front
