// The FFmpeg opener of movies: an open movie is the host layer's decoder with the clock that makes its frames due
// and the planes it decodes into.
#include <algorithm>
#include <cmath>

#include "audio/movie_services.h"

namespace Movie
{
namespace MovieOpenerDetail
{
namespace
{

class CFfmpegMovie final : public IMovie
{
public:
	CFfmpegMovie(std::unique_ptr<Host::IMovieDecoder> decoder, IMovieClock& clock, int32_t frameRate)
	    : m_decoder(std::move(decoder)), m_clock(clock), m_info(m_decoder->GetInfo())
	{
		if (frameRate >= 1)
			m_info.framesPerSecond = frameRate;
		m_frameMs = 1000.0 / m_info.framesPerSecond;
		m_y.resize(static_cast<size_t>(m_info.width) * m_info.height);
		m_cr.resize(static_cast<size_t>(m_info.chromaWidth) * m_info.chromaHeight, 128);
		m_cb.resize(m_cr.size(), 128);
		m_planes = {m_y.data(), m_cr.data(), m_cb.data(), m_info.width, m_info.chromaWidth};
		m_due = static_cast<double>(m_clock.GetTimeMs());
	}

	bool LoadAudio(std::string& why)
	{
		if (m_decoder->DecodeAudioTrack(m_audio))
			return true;
		why = m_decoder->GetErrorText();
		return false;
	}

	const Host::SMovieInfo& GetInfo() const override { return m_info; }
	uint32_t GetFrameCount() const override { return m_info.frameCount; }
	uint32_t GetCurrentFrame() const override { return m_current; }

	bool Wait() override { return m_paused || static_cast<double>(m_clock.GetTimeMs()) < m_due; }

	bool DoFrame() override
	{
		if (m_decoded != m_current && !m_decoder->SeekFrame(m_current))
			return false;
		const int got = m_decoder->DecodeFrame(m_planes);
		if (got <= 0)
		{
			// A movie whose pictures end before the count it gave is truncated.
			if (got == 0)
				m_error = "frame " + std::to_string(m_current) + ": the movie ends early";
			return false;
		}
		m_decoded = static_cast<uint32_t>(got) + 1;
		// The next frame is due one frame later; a movie that fell behind by more than a frame starts counting
		// again from now instead of racing to catch up.
		const double now = static_cast<double>(m_clock.GetTimeMs());
		m_due += m_frameMs;
		if (now - m_due > m_frameMs)
			m_due = now + m_frameMs;
		return true;
	}

	void NextFrame() override { m_current = m_current < m_info.frameCount ? m_current + 1 : 1; }

	bool GoTo(uint32_t frame) override
	{
		m_current = std::clamp<uint32_t>(frame, 1, m_info.frameCount);
		m_due = static_cast<double>(m_clock.GetTimeMs());
		return true;
	}

	void Pause(bool pause) override
	{
		if (pause == m_paused)
			return;
		const double now = static_cast<double>(m_clock.GetTimeMs());
		if (pause)
			m_pausedLeft = std::max(0.0, m_due - now);
		else
			m_due = now + m_pausedLeft;
		m_paused = pause;
	}

	const Host::SMoviePlanes& GetPlanes() const override { return m_planes; }
	const std::vector<float>& GetAudio() const override { return m_audio; }
	const std::string& GetErrorText() const override { return m_error.empty() ? m_decoder->GetErrorText() : m_error; }

private:
	std::unique_ptr<Host::IMovieDecoder> m_decoder;
	IMovieClock& m_clock;
	Host::SMovieInfo m_info;
	double m_frameMs = 0.0;
	double m_due = 0.0;
	double m_pausedLeft = 0.0;
	bool m_paused = false;
	uint32_t m_current = 1;
	uint32_t m_decoded = 1; // the frame the decoder delivers next
	std::vector<uint8_t> m_y, m_cr, m_cb;
	Host::SMoviePlanes m_planes;
	std::vector<float> m_audio;
	std::string m_error;
};

class CFfmpegOpener final : public IMovieOpener
{
public:
	std::unique_ptr<IMovie> Open(const SMovieSource& source, IMovieClock& clock, std::string& why) override
	{
		Host::DecodeError error = Host::DecodeError::None;
		std::unique_ptr<Host::IMovieDecoder> decoder =
		    source.memory != nullptr ? Host::OpenMovieMemory({source.memory, source.memorySize}, error, why)
		                             : Host::OpenMovieFile(source.path, error, why);
		if (decoder == nullptr)
			return nullptr;
		auto movie = std::make_unique<CFfmpegMovie>(std::move(decoder), clock, source.frameRate);
		if (!movie->LoadAudio(why))
			return nullptr;
		return movie;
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
