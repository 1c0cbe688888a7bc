// The loading screen's movie over a slot of the movie player.
#include "audio/movie_loading_screen.h"

#include "core/log.h"

namespace Movie
{

// Plays the loading movie in one player slot, either by name or from memory. From memory, an image
// from m_image comes first and is copied; otherwise a movie buffer found by name is read in place.
bool CLoadingScreenMovie::Start(const std::string& name, bool fromMemory)
{
	if (m_slot < 0 || m_slot >= kSlotCount)
		return false;
	SStartParams params; // looping, from the first frame, at the buss's level
	ReleaseCopy();
	if (!fromMemory)
		return m_player.Start(name, m_slot, params);
	const std::span<const uint8_t> image =
	    m_image != nullptr ? m_image->GetLoadingMovieImage() : std::span<const uint8_t>{};
	if (!image.empty())
	{
		// The player is given this copy's storage, so it must not change while a slot reads it.
		m_copy.assign(image.begin(), image.end());
		return m_player.StartFromMemory(m_copy.data(), m_copy.size(), m_slot, params);
	}
	const int buffer = m_player.FindMovieBuffer(name);
	if (buffer < 0)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "loading screen: no movie buffer holds the movie \"%s\"", name.c_str());
		return false;
	}
	const CMovieBuffer& entry = m_player.GetBuffer(buffer);
	// The length is the movie's own, not that of the buffer's storage.
	return m_player.StartFromMemory(entry.data.data(), entry.movieSize, m_slot, params);
}

void CLoadingScreenMovie::Stop()
{
	m_player.KillMovie(m_slot);
	ReleaseCopy();
}

void CLoadingScreenMovie::ReleaseCopy()
{
	if (m_copy.empty())
		return;
	// Readers are stopped before the memory they use is freed.
	m_player.StopSlotsReading(m_copy.data());
	m_copy.clear();
	m_copy.shrink_to_fit();
}

void CLoadingScreenMovie::DrawFrame()
{
	if (m_screen != nullptr)
		m_screen->DrawSlotFrame(m_slot);
}

} // namespace Movie
