// Mix::CRecordingTap: a mix tap that keeps a hash of every mixed frame the mixer hands its output and their count,
// so a test or a replay can compare whole runs (with the mixer's call log for what was asked of it). The hash is
// FNV-1a over the samples as 16-bit integers (clamped), so it does not depend on how a compiler rounds the last bit
// of a float.
//
// The mixed frames arrive on the device's thread, one block at a time; the hash and the count are published in
// atomics after each block, so any thread may read them (as of the last block) while the device's thread never
// waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "mixer/audio.h"

namespace Mix
{

class CRecordingTap final : public IAudioMixTap
{
public:
	uint64_t GetOutputHash() const;
	uint64_t GetMixedFrames() const;

	void OnMixed(std::span<const float> frames, int channels) override;

private:
	std::atomic<uint64_t> m_hash{0xCBF29CE484222325ull}; // FNV-1a's offset basis
	std::atomic<uint64_t> m_frames{0};
};

} // namespace Mix
