// The common frame of the DSP units: the parameter table with ranges, atomic parameter values, and the block entry
// that resets per-channel state when the format changes and recomputes derived values when a parameter changed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "mixer/audio_dsp.h"

namespace Mix::Dsp
{

struct ParameterRange
{
	float minimum;
	float maximum;
	float initial;
};

class CDspBase : public IAudioDsp
{
public:
	CDspBase(DspType type, const ParameterRange* ranges, int count);

	DspType GetType() const override { return m_type; }
	int GetParameterCount() const override { return m_count; }
	bool SetParameter(int index, float value) override;
	bool GetParameter(int index, float& value) const override;
	// Prepares (and refreshes) for the format, so that Process, on the device's thread, allocates nothing.
	void SetFormat(int channels, int sampleRate) final;
	void Process(float* frames, int frameCount, int channels, int sampleRate) final;

protected:
	float Param(int index) const { return m_values[index].load(std::memory_order_relaxed); }
	// The format changed (or this is the first block): size and clear the per-channel state. The only place a unit
	// allocates: Refresh and Run work within what it made.
	virtual void Prepare(int channels, int sampleRate) = 0;
	// A parameter changed since the last block (always called after Prepare).
	virtual void Refresh() {}
	virtual void Run(float* frames, int frameCount) = 0;

	int m_channels = 0;
	int m_rate = 0;

private:
	DspType m_type;
	const ParameterRange* m_ranges;
	int m_count;
	std::atomic<float> m_values[kMaxDspParameters];
	std::atomic<uint32_t> m_version{1};
	uint32_t m_seenVersion = 0;
};

// A delay line of whole frames for one channel, read back at a fractional distance.
class CDelayLine
{
public:
	void Resize(size_t frames)
	{
		m_buffer.assign(frames + 2, 0.0f);
		m_write = 0;
	}
	void Push(float value)
	{
		m_buffer[m_write] = value;
		m_write = m_write + 1 == m_buffer.size() ? 0 : m_write + 1;
	}
	// The value pushed `delay` frames ago (1 = the last one), linearly interpolated.
	float Read(double delay) const
	{
		const double limit = static_cast<double>(m_buffer.size() - 2);
		delay = std::clamp(delay, 1.0, limit);
		const auto whole = static_cast<size_t>(delay);
		const auto fraction = static_cast<float>(delay - static_cast<double>(whole));
		const float a = At(whole);
		const float b = At(whole + 1);
		return a + (b - a) * fraction;
	}
	size_t Size() const { return m_buffer.size(); }

private:
	float At(size_t back) const
	{
		const size_t size = m_buffer.size();
		return m_buffer[(m_write + size - back % size) % size];
	}
	std::vector<float> m_buffer;
	size_t m_write = 0;
};

inline float DecibelsToGain(float decibels) { return std::pow(10.0f, decibels / 20.0f); }

// The units of each family.
std::unique_ptr<IAudioDsp> CreateFilterDsp(DspType type);
std::unique_ptr<IAudioDsp> CreateDelayDsp(DspType type);

} // namespace Mix::Dsp
