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

uint64_t CRecordingTap::GetOutputHash() const { return m_hash.load(std::memory_order_acquire); }

uint64_t CRecordingTap::GetMixedFrames() const { return m_frames.load(std::memory_order_acquire); }

void CRecordingTap::OnMixed(std::span<const float> frames, int channels)
{
	// One block at a time, from the render pass alone: the values are this call's to update.
	uint64_t hash = m_hash.load(std::memory_order_relaxed);
	for (float sample : frames)
	{
		const auto value = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
		const auto bits = static_cast<uint16_t>(value);
		hash = (hash ^ (bits & 0xFF)) * kFnvPrime;
		hash = (hash ^ (bits >> 8)) * kFnvPrime;
	}
	m_hash.store(hash, std::memory_order_release);
	if (channels > 0)
		m_frames.store(m_frames.load(std::memory_order_relaxed) + frames.size() / static_cast<size_t>(channels),
		               std::memory_order_release);
}

} // namespace Mix
