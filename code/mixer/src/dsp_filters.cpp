// The DSP frame, and the units without delay lines: pass-through, oscillator, biquad filters, distortion and the
// level units (normaliser, compressor).
#include <algorithm>
#include <cmath>

#include "dsp_base.h"

namespace Mix
{

namespace Dsp
{

// Keeps the pointer to the range table, not a copy, so the table must outlive the unit. `count`
// must not exceed kMaxDspParameters, the size of the value array.
CDspBase::CDspBase(DspType type, const ParameterRange* ranges, int count)
    : m_type(type), m_ranges(ranges), m_count(count)
{
	for (int i = 0; i < count; ++i)
		m_values[i].store(ranges[i].initial);
}

bool CDspBase::SetParameter(int index, float value)
{
	// NaN is refused because std::clamp would let it through: its comparisons are all false. Other
	// values outside the range are clamped and still return true.
	if (index < 0 || index >= m_count || std::isnan(value))
		return false;
	m_values[index].store(std::clamp(value, m_ranges[index].minimum, m_ranges[index].maximum));
	// Raised after the value is stored, so a block that sees the new version also sees the new
	// value.
	m_version.fetch_add(1);
	return true;
}

bool CDspBase::GetParameter(int index, float& value) const
{
	if (index < 0 || index >= m_count)
		return false;
	value = m_values[index].load();
	return true;
}

// Does nothing when the format is unchanged, which keeps echoes and filter memories intact. It
// writes plain members that Process reads, so the two must not overlap.
void CDspBase::SetFormat(int channels, int sampleRate)
{
	if (channels <= 0 || sampleRate <= 0 || (channels == m_channels && sampleRate == m_rate))
		return;
	m_channels = channels;
	m_rate = sampleRate;
	Prepare(channels, sampleRate);
	// Read before Refresh: a parameter set while Refresh runs raises the version again, and the
	// next block refreshes once more.
	m_seenVersion = m_version.load();
	Refresh();
}

void CDspBase::Process(float* frames, int frameCount, int channels, int sampleRate)
{
	if (frameCount <= 0 || channels <= 0 || sampleRate <= 0)
		return;
	// Reached when the block's format differs from the last one prepared, including a first block
	// without a SetFormat before it.
	if (channels != m_channels || sampleRate != m_rate)
	{
		m_channels = channels;
		m_rate = sampleRate;
		Prepare(channels, sampleRate);
		// The version starts at 1, so 0 differs from it and Refresh runs below with the new rate.
		m_seenVersion = 0;
	}
	const uint32_t version = m_version.load();
	if (version != m_seenVersion)
	{
		m_seenVersion = version;
		Refresh();
	}
	Run(frames, frameCount);
}

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;

// ---- Mixer: a plain summing point.
constexpr ParameterRange kNoParameters[1] = {{0.0f, 0.0f, 0.0f}};

// Leaves the frames as they are. Its table has one dummy entry because an array cannot be empty;
// the count of 0 keeps it from being read.
class CMixerDsp final : public CDspBase
{
public:
	CMixerDsp() : CDspBase(DspType::Mixer, kNoParameters, 0) {}

private:
	void Prepare(int, int) override {}
	void Run(float*, int) override {}
};

// ---- Oscillator
constexpr ParameterRange kOscillatorRanges[] = {{0.0f, 5.0f, 0.0f}, {1.0f, 22000.0f, 220.0f}};

class COscillatorDsp final : public CDspBase
{
public:
	COscillatorDsp() : CDspBase(DspType::Oscillator, kOscillatorRanges, 2) {}

private:
	void Prepare(int, int) override
	{
		m_phase = 0.0;
		// A fixed seed, so the noise is the same sequence after every Prepare.
		m_noise = 0x12345678u;
	}
	void Run(float* frames, int frameCount) override
	{
		// Truncated to a whole number: 2.9 still selects shape 2, and only 5 reaches the noise in
		// the default case.
		const int shape = static_cast<int>(Param(0));
		// The phase is counted in cycles, not radians: 220 Hz at 48000 Hz advances it by about
		// 0.00458 per frame.
		const double step = Param(1) / static_cast<double>(m_rate);
		for (int i = 0; i < frameCount; ++i)
		{
			const auto phase = static_cast<float>(m_phase);
			float value = 0.0f;
			switch (shape)
			{
			case 0:
				value = std::sin(2.0f * kPi * phase);
				break;
			case 1:
				value = phase < 0.5f ? 1.0f : -1.0f;
				break;
			case 2:
				value = 2.0f * phase - 1.0f;
				break;
			case 3:
				value = 1.0f - 2.0f * phase;
				break;
			case 4:
				// Triangle: -1 at phase 0, 0 at 0.25, 1 at 0.5, then back through 0 at 0.75.
				value = phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
				break;
			default:
				// A linear congruential generator that wraps at 32 bits. The upper 24 bits fit a
				// float exactly and, divided by 2^23 less 1, give values from -1 up to just below
				// 1.
				m_noise = m_noise * 1664525u + 1013904223u;
				value = static_cast<float>(m_noise >> 8) / 8388608.0f - 1.0f;
				break;
			}
			// Replaces the input rather than adding to it, with the same value in every channel.
			std::fill(frames + static_cast<size_t>(i) * m_channels, frames + static_cast<size_t>(i + 1) * m_channels,
			          value);
			m_phase += step;
			// Drops whole cycles, so the phase stays in [0, 1) even if the frequency is above the
			// sample rate, and does not lose precision over a long run.
			m_phase -= std::floor(m_phase);
		}
	}
	double m_phase = 0.0;
	uint32_t m_noise = 0;
};

// ---- Biquad filters (the audio-EQ cookbook's forms), one memory per channel.
struct Biquad
{
	// Already divided by a0. The defaults pass the signal through unchanged.
	float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct BiquadMemory
{
	float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
	// Direct form I. The older values must be shifted before the newer ones overwrite them.
	float Step(const Biquad& c, float x)
	{
		const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
		x2 = x1;
		x1 = x;
		y2 = y1;
		y1 = y;
		return y;
	}
};

enum class FilterShape
{
	Lowpass,
	Highpass,
	Peak,
};

// Peak uses `gain` (linear) and `bandwidth` (octaves) and ignores `q`; the other two shapes use
// only `q`, which must be above zero.
Biquad Design(FilterShape shape, float frequency, float q, float gain, float bandwidth, int rate)
{
	// Keep the frequency below Nyquist so the design stays stable at any output rate.
	frequency = std::clamp(frequency, 1.0f, 0.49f * static_cast<float>(rate));
	const float w0 = 2.0f * kPi * frequency / static_cast<float>(rate);
	const float cosw = std::cos(w0);
	const float sinw = std::sin(w0);
	Biquad c;
	float a0 = 1.0f;
	if (shape == FilterShape::Peak)
	{
		// The square root is split between numerator and denominator, so the gain at the centre
		// frequency comes out as `gain`. At a gain of 1 both sides are equal and the filter
		// changes nothing.
		const float amplitude = std::sqrt(gain);
		const float alpha = sinw * std::sinh(std::log(2.0f) / 2.0f * bandwidth * w0 / std::max(sinw, 1.0e-6f));
		c.b0 = 1.0f + alpha * amplitude;
		c.b1 = -2.0f * cosw;
		c.b2 = 1.0f - alpha * amplitude;
		a0 = 1.0f + alpha / amplitude;
		c.a1 = -2.0f * cosw;
		c.a2 = 1.0f - alpha / amplitude;
	}
	else
	{
		const float alpha = sinw / (2.0f * q);
		const float sign = shape == FilterShape::Lowpass ? 1.0f : -1.0f;
		// At zero frequency the low-pass numerator and denominator both sum to 2 (1 - cosw), a
		// gain of 1; the high-pass numerator sums to 0 there, which blocks a constant offset.
		c.b1 = shape == FilterShape::Lowpass ? 1.0f - cosw : -(1.0f + cosw);
		c.b0 = c.b2 = (1.0f - sign * cosw) / 2.0f;
		a0 = 1.0f + alpha;
		c.a1 = -2.0f * cosw;
		c.a2 = 1.0f - alpha;
	}
	// BiquadMemory::Step has no a0 term, so it is divided out here.
	c.b0 /= a0;
	c.b1 /= a0;
	c.b2 /= a0;
	c.a1 /= a0;
	c.a2 /= a0;
	return c;
}

constexpr ParameterRange kLowpassRanges[] = {{10.0f, 22000.0f, 5000.0f}, {1.0f, 10.0f, 1.0f}};
constexpr ParameterRange kItLowpassRanges[] = {{1.0f, 22000.0f, 5000.0f}, {0.0f, 127.0f, 1.0f}};
constexpr ParameterRange kParamEqRanges[] = {{20.0f, 22000.0f, 8000.0f}, {0.2f, 5.0f, 1.0f}, {0.05f, 3.0f, 1.0f}};

class CBiquadDsp final : public CDspBase
{
public:
	// The table and the count must agree for each type. Highpass shares the low-pass ranges.
	explicit CBiquadDsp(DspType type)
	    : CDspBase(type,
	               type == DspType::ParamEq     ? kParamEqRanges
	               : type == DspType::ItLowpass ? kItLowpassRanges
	                                            : kLowpassRanges,
	               type == DspType::ParamEq ? 3 : 2)
	{
	}

private:
	// The memory is cleared only here. Refresh replaces the coefficients and leaves it alone, so a
	// parameter change does not restart the filter.
	void Prepare(int channels, int) override { m_memory.assign(static_cast<size_t>(channels), BiquadMemory{}); }
	void Refresh() override
	{
		switch (GetType())
		{
		case DspType::Highpass:
			m_coefficients = Design(FilterShape::Highpass, Param(0), Param(1), 1.0f, 1.0f, m_rate);
			break;
		case DspType::ItLowpass:
			// The resonance of 0 to 127 maps to a q from 0.707 (no peak) to 0.707 x 10^1.5, about
			// 22.4, which is 30 dB more.
			m_coefficients = Design(FilterShape::Lowpass, Param(0),
			                        0.70710678f * std::pow(10.0f, Param(1) * 1.5f / 127.0f), 1.0f, 1.0f, m_rate);
			break;
		case DspType::ParamEq:
			m_coefficients = Design(FilterShape::Peak, Param(0), 1.0f, Param(2), Param(1), m_rate);
			break;
		default:
			m_coefficients = Design(FilterShape::Lowpass, Param(0), Param(1), 1.0f, 1.0f, m_rate);
			break;
		}
	}
	void Run(float* frames, int frameCount) override
	{
		for (int i = 0; i < frameCount; ++i)
			for (int c = 0; c < m_channels; ++c)
			{
				float& sample = frames[static_cast<size_t>(i) * m_channels + c];
				sample = m_memory[c].Step(m_coefficients, sample);
			}
	}
	Biquad m_coefficients;
	std::vector<BiquadMemory> m_memory;
};

// ---- Distortion: y = (1 + k) x / (1 + k |x|), k = 2 level / (1 - level).
constexpr ParameterRange kDistortionRanges[] = {{0.0f, 1.0f, 0.5f}};

class CDistortionDsp final : public CDspBase
{
public:
	CDistortionDsp() : CDspBase(DspType::Distortion, kDistortionRanges, 1) {}

private:
	void Prepare(int, int) override {}
	void Refresh() override
	{
		// Held below 1, where k would divide by zero; at 0.999 k is 1998. The default level of 0.5
		// gives k = 2, so a sample of 0.5 becomes 1.5 / 2 = 0.75 while 1.0 stays 1.0.
		const float level = std::min(Param(0), 0.999f);
		m_k = 2.0f * level / (1.0f - level);
	}
	void Run(float* frames, int frameCount) override
	{
		const size_t count = static_cast<size_t>(frameCount) * m_channels;
		for (size_t i = 0; i < count; ++i)
			frames[i] = (1.0f + m_k) * frames[i] / (1.0f + m_k * std::fabs(frames[i]));
	}
	float m_k = 0.0f;
};

// ---- Normalize: gain = min(maximum, 1 / max(peak, threshold)); the peak hold falls to nothing over the fade time.
constexpr ParameterRange kNormalizeRanges[] = {{0.0f, 20000.0f, 5000.0f}, {0.0f, 1.0f, 0.1f}, {1.0f, 100000.0f, 20.0f}};

class CNormalizeDsp final : public CDspBase
{
public:
	CNormalizeDsp() : CDspBase(DspType::Normalize, kNormalizeRanges, 3) {}

private:
	void Prepare(int, int) override { m_peak = 0.0f; }
	void Refresh() override
	{
		const float fadeFrames = Param(0) * 0.001f * static_cast<float>(m_rate);
		// The fall per frame is linear: 5000 ms at 48000 Hz takes a peak of 1 to nothing in 240000
		// frames. A fade shorter than one frame uses a fall of 1, which also avoids dividing by
		// zero.
		m_fall = fadeFrames < 1.0f ? 1.0f : 1.0f / fadeFrames;
	}
	void Run(float* frames, int frameCount) override
	{
		// Keeps the division below finite when the threshold is 0 and the input is silent.
		const float threshold = std::max(Param(1), 1.0e-6f);
		const float maximum = Param(2);
		for (int i = 0; i < frameCount; ++i)
		{
			float* frame = frames + static_cast<size_t>(i) * m_channels;
			float level = 0.0f;
			for (int c = 0; c < m_channels; ++c)
				level = std::max(level, std::fabs(frame[c]));
			// Rises to a louder frame at once and falls slowly. The level is never negative, so
			// neither is the peak.
			m_peak = std::max(level, m_peak - m_fall);
			// With the defaults a peak of 0.5 gives a gain of 2, and silence gives 1 / 0.1 = 10,
			// under the maximum of 20. All channels share the gain, which keeps their balance.
			const float gain = std::min(maximum, 1.0f / std::max(m_peak, threshold));
			for (int c = 0; c < m_channels; ++c)
				frame[c] *= gain;
		}
	}
	float m_peak = 0.0f;
	float m_fall = 1.0f;
};

// ---- Compressor: a peak follower with attack and release; above the threshold the excess level is removed.
constexpr ParameterRange kCompressorRanges[] = {
    {-60.0f, 0.0f, 0.0f}, {10.0f, 200.0f, 50.0f}, {20.0f, 1000.0f, 50.0f}, {0.0f, 30.0f, 0.0f}};

class CCompressorDsp final : public CDspBase
{
public:
	CCompressorDsp() : CDspBase(DspType::Compressor, kCompressorRanges, 4) {}

private:
	void Prepare(int, int) override { m_envelope = 0.0f; }
	void Refresh() override
	{
		// One-pole coefficients: after the given time the envelope's distance to a steady level
		// has shrunk to about 37%. 50 ms at 48000 Hz is 2400 frames, a coefficient of about
		// 0.9996.
		m_attack = std::exp(-1.0f / (Param(1) * 0.001f * static_cast<float>(m_rate)));
		m_release = std::exp(-1.0f / (Param(2) * 0.001f * static_cast<float>(m_rate)));
		m_threshold = DecibelsToGain(Param(0));
		m_makeup = DecibelsToGain(Param(3));
	}
	void Run(float* frames, int frameCount) override
	{
		for (int i = 0; i < frameCount; ++i)
		{
			float* frame = frames + static_cast<size_t>(i) * m_channels;
			float level = 0.0f;
			for (int c = 0; c < m_channels; ++c)
				level = std::max(level, std::fabs(frame[c]));
			// The attack applies while the level is above the envelope, the release otherwise.
			const float coefficient = level > m_envelope ? m_attack : m_release;
			m_envelope = level + coefficient * (m_envelope - level);
			// With a threshold of -20 dB (0.1), an envelope of 0.5 gives 0.2, which brings that
			// level back to 0.1. The makeup gain applies below the threshold too.
			const float gain = (m_envelope > m_threshold ? m_threshold / m_envelope : 1.0f) * m_makeup;
			for (int c = 0; c < m_channels; ++c)
				frame[c] *= gain;
		}
	}
	float m_envelope = 0.0f;
	float m_attack = 0.0f;
	float m_release = 0.0f;
	float m_threshold = 1.0f;
	float m_makeup = 1.0f;
};

} // namespace

// Null for a type of the other family, which CreateDsp takes as the sign to ask CreateDelayDsp.
std::unique_ptr<IAudioDsp> CreateFilterDsp(DspType type)
{
	switch (type)
	{
	case DspType::Mixer:
		return std::make_unique<CMixerDsp>();
	case DspType::Oscillator:
		return std::make_unique<COscillatorDsp>();
	case DspType::Lowpass:
	case DspType::ItLowpass:
	case DspType::Highpass:
	case DspType::ParamEq:
		return std::make_unique<CBiquadDsp>(type);
	case DspType::Distortion:
		return std::make_unique<CDistortionDsp>();
	case DspType::Normalize:
		return std::make_unique<CNormalizeDsp>();
	case DspType::Compressor:
		return std::make_unique<CCompressorDsp>();
	default:
		return nullptr;
	}
}

} // namespace Dsp

// Null when neither family knows the type, so callers have to check.
std::unique_ptr<IAudioDsp> CreateDsp(DspType type)
{
	if (auto unit = Dsp::CreateFilterDsp(type))
		return unit;
	return Dsp::CreateDelayDsp(type);
}

} // namespace Mix
