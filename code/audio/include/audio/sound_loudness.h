// Listening to how loud a voice plays: an effect at the end of the voice's channel chain that passes the samples on
// unchanged and keeps, for each of the last kLoudnessFrames frames, its largest absolute sample over the speakers.
// Process runs on the device's thread and writes the ring through relaxed atomics; GetLoudness, on any other, reads
// the largest kept value without waiting (a block being written may show half old, half new values).
#pragma once

#include <array>
#include <atomic>

#include "mixer/audio.h"

namespace Sfx
{

inline constexpr int kLoudnessFrames = 1024;

class CLoudnessTap final : public Mix::IAudioEffect
{
public:
	void Process(float* frames, int frameCount, int channels, int sampleRate) override;
	// The largest absolute sample of the frames kept; 0 before any played.
	float GetLoudness() const;

private:
	std::array<std::atomic<float>, kLoudnessFrames> m_peaks{};
	int m_next = 0; // the device thread's own
};

} // namespace Sfx
