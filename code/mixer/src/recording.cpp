// The recording tap: the hash and the count of the mixed output.
#include <algorithm>
#include <cmath>

#include "mixer/audio_recording.h"

namespace Mix
{

namespace
{

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

} // namespace

uint64_t CRecordingTap::GetOutputHash() const
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_hash;
}

uint64_t CRecordingTap::GetMixedFrames() const
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_frames;
}

void CRecordingTap::OnMixed(std::span<const float> frames, int channels)
{
	std::lock_guard<std::mutex> hold(m_lock);
	for (float sample : frames)
	{
		const auto value = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
		const auto bits = static_cast<uint16_t>(value);
		m_hash = (m_hash ^ (bits & 0xFF)) * kFnvPrime;
		m_hash = (m_hash ^ (bits >> 8)) * kFnvPrime;
	}
	if (channels > 0)
		m_frames += frames.size() / static_cast<size_t>(channels);
}

} // namespace Mix
