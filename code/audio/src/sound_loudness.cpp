/*
 * Measures how loud a playing sound is by hanging a peak-recording effect on its channel. Process
 * writes the largest absolute sample of each frame into a ring of kLoudnessFrames entries, and
 * GetLoudness takes the highest of them. CSoundSystem::GetSoundLoudness adds the tap on the first
 * query for a voice, so that query gives 0 and later ones read the ring.
 */
#include "audio/sound_loudness.h"

#include <algorithm>
#include <cmath>

#include "audio/sfx.h"

namespace Sfx
{

void CLoudnessTap::Process(float* frames, int frameCount, int channels, int)
{
	for (int f = 0; f < frameCount; ++f)
	{
		float peak = 0.0f;
		for (int c = 0; c < channels; ++c)
			peak = std::max(
			    peak,
			    std::fabs(frames[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)]));
		// Relaxed order is enough because the peaks are independent; a reader may see a mix of
		// older and newer frames.
		m_peaks[static_cast<size_t>(m_next)].store(peak, std::memory_order_relaxed);
		m_next = (m_next + 1) % kLoudnessFrames;
	}
}

float CLoudnessTap::GetLoudness() const
{
	float loudest = 0.0f;
	for (const std::atomic<float>& peak : m_peaks)
		loudest = std::max(loudest, peak.load(std::memory_order_relaxed));
	return loudest;
}

float CSoundSystem::GetSoundLoudness(uint32_t handle)
{
	// Taps whose voice is gone, or whose voice moved to another channel, go.
	std::erase_if(m_loudnessTaps,
	              [this](const SLoudnessTap& entry)
	              {
		              const CVoice* voice = FindVoice(entry.handle);
		              return voice == nullptr || voice->channel != entry.channel;
	              });
	const CVoice* voice = FindVoice(handle);
	if (voice == nullptr || (voice->flags & VoiceState::kPlaying) == 0 || voice->channel == 0)
		return 0.0f;
	for (const SLoudnessTap& entry : m_loudnessTaps)
		if (entry.handle == handle)
			return entry.tap->GetLoudness();
	auto tap = std::make_shared<CLoudnessTap>();
	if (m_system.AddChannelEffect(voice->channel, tap) == Mix::AudioResult::Ok)
		m_loudnessTaps.push_back({handle, voice->channel, std::move(tap)});
	return 0.0f;
}

} // namespace Sfx
