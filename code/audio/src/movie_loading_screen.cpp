// The loading screen's movie over a slot of the movie player.
#include "audio/movie_loading_screen.h"

#include "core/log.h"

namespace Movie
{

bool CLoadingScreenMovie::Start(const std::string& name, bool fromMemory)
{
	if (m_slot < 0 || m_slot >= kSlotCount)
		return false;
	SStartParams params; // looping, from the first frame, at the buss's level
	if (!fromMemory)
		return m_player.Start(name, m_slot, params);
	const int buffer = m_player.FindMovieBuffer(name);
	if (buffer < 0)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "loading screen: no movie buffer holds the movie \"%s\"", name.c_str());
		return false;
	}
	const CMovieBuffer& entry = m_player.GetBuffer(buffer);
	return m_player.StartFromMemory(entry.data.data(), entry.movieSize, m_slot, params);
}

void CLoadingScreenMovie::DrawFrame()
{
	if (m_screen != nullptr)
		m_screen->DrawSlotFrame(m_slot);
}

} // namespace Movie
