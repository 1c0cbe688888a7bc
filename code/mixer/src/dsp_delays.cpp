// The DSP units built on delay lines: echoes, flanger, chorus, pitch shifters and the two reverbs.
#include <algorithm>
#include <array>
#include <cmath>

#include "dsp_base.h"

namespace Mix::Dsp
{

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

size_t MsToFrames(double milliseconds, int rate) { return static_cast<size_t>(milliseconds * 0.001 * rate + 0.5); }

// Channels a unit with a "channels processed" parameter works on (0: all of them).
int ProcessedChannels(float parameter, int channels)
{
	const int limit = static_cast<int>(parameter);
	return limit <= 0 ? channels : std::min(limit, channels);
}

// ---- Echo: out = dry x + wet d; the line takes x + decay d.
constexpr ParameterRange kEchoRanges[] = {
    {10.0f, 5000.0f, 500.0f}, {0.0f, 1.0f, 0.5f}, {0.0f, 16.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};

class CEchoDsp final : public CDspBase
{
public:
	CEchoDsp() : CDspBase(DspType::Echo, kEchoRanges, 5) {}

private:
	void Prepare(int channels, int rate) override
	{
		m_lines.assign(static_cast<size_t>(channels), CDelayLine{});
		for (CDelayLine& line : m_lines)
			line.Resize(MsToFrames(5000.0, rate) + 1);
	}
	void Run(float* frames, int frameCount) override
	{
		const double delay = std::max<double>(1.0, static_cast<double>(MsToFrames(Param(0), m_rate)));
		const float decay = Param(1);
		const float dry = Param(3);
		const float wet = Param(4);
		const int processed = ProcessedChannels(Param(2), m_channels);
		for (int i = 0; i < frameCount; ++i)
			for (int c = 0; c < processed; ++c)
			{
				float& sample = frames[static_cast<size_t>(i) * m_channels + c];
				const float echo = m_lines[c].Read(delay);
				m_lines[c].Push(sample + echo * decay);
				sample = sample * dry + echo * wet;
			}
	}
	std::vector<CDelayLine> m_lines;
};

// ---- ItEcho: wet/dry in percent, feedback in percent, a delay per side; the pan delay crosses the echoes over.
constexpr ParameterRange kItEchoRanges[] = {
    {0.0f, 100.0f, 50.0f}, {0.0f, 100.0f, 50.0f}, {1.0f, 2000.0f, 500.0f}, {1.0f, 2000.0f, 500.0f}, {0.0f, 1.0f, 0.0f}};

class CItEchoDsp final : public CDspBase
{
public:
	CItEchoDsp() : CDspBase(DspType::ItEcho, kItEchoRanges, 5) {}

private:
	void Prepare(int channels, int rate) override
	{
		m_lines.assign(static_cast<size_t>(channels), CDelayLine{});
		for (CDelayLine& line : m_lines)
			line.Resize(MsToFrames(2000.0, rate) + 1);
	}
	void Run(float* frames, int frameCount) override
	{
		const float wet = Param(0) * 0.01f;
		const float feedback = Param(1) * 0.01f;
		const double left = std::max<double>(1.0, static_cast<double>(MsToFrames(Param(2), m_rate)));
		const double right = std::max<double>(1.0, static_cast<double>(MsToFrames(Param(3), m_rate)));
		const bool cross = Param(4) >= 0.5f && m_channels >= 2;
		for (int i = 0; i < frameCount; ++i)
		{
			float* frame = frames + static_cast<size_t>(i) * m_channels;
			float echoes[kMaxSpeakers] = {};
			for (int c = 0; c < m_channels && c < kMaxSpeakers; ++c)
				echoes[c] = m_lines[c].Read(c % 2 == 0 ? left : right);
			for (int c = 0; c < m_channels && c < kMaxSpeakers; ++c)
			{
				// Crossed: each side's line is fed by the other side's echo, so repeats go back and forth.
				const float fed = cross ? echoes[(c ^ 1) < m_channels ? (c ^ 1) : c] : echoes[c];
				m_lines[c].Push(frame[c] + fed * feedback);
				frame[c] = frame[c] * (1.0f - wet) + echoes[c] * wet;
			}
		}
	}
	std::vector<CDelayLine> m_lines;
};

// ---- Flange: a short delay swept by a sine between nothing and depth x 10 ms.
constexpr ParameterRange kFlangeRanges[] = {
    {0.0f, 1.0f, 0.45f}, {0.0f, 1.0f, 0.55f}, {0.01f, 1.0f, 1.0f}, {0.0f, 20.0f, 0.1f}};

class CFlangeDsp final : public CDspBase
{
public:
	CFlangeDsp() : CDspBase(DspType::Flange, kFlangeRanges, 4) {}

private:
	void Prepare(int channels, int rate) override
	{
		m_lines.assign(static_cast<size_t>(channels), CDelayLine{});
		for (CDelayLine& line : m_lines)
			line.Resize(MsToFrames(12.0, rate) + 2);
		m_phase = 0.0;
	}
	void Run(float* frames, int frameCount) override
	{
		const float dry = Param(0);
		const float wet = Param(1);
		const double sweep = Param(2) * 0.010 * m_rate;
		const double step = Param(3) / static_cast<double>(m_rate);
		for (int i = 0; i < frameCount; ++i)
		{
			const double delay = 1.0 + sweep * 0.5 * (1.0 - std::cos(kTwoPi * m_phase));
			for (int c = 0; c < m_channels; ++c)
			{
				float& sample = frames[static_cast<size_t>(i) * m_channels + c];
				m_lines[c].Push(sample);
				sample = sample * dry + m_lines[c].Read(delay) * wet;
			}
			m_phase += step;
			m_phase -= std::floor(m_phase);
		}
	}
	std::vector<CDelayLine> m_lines;
	double m_phase = 0.0;
};

// ---- Chorus: three taps around the delay, swept a quarter period apart; the first feeds back.
constexpr ParameterRange kChorusRanges[] = {{0.0f, 1.0f, 0.5f},  {0.0f, 1.0f, 0.5f},    {0.0f, 1.0f, 0.5f},
                                            {0.0f, 1.0f, 0.5f},  {0.1f, 100.0f, 40.0f}, {0.0f, 20.0f, 0.8f},
                                            {0.0f, 1.0f, 0.03f}, {0.0f, 1.0f, 0.0f}};

class CChorusDsp final : public CDspBase
{
public:
	CChorusDsp() : CDspBase(DspType::Chorus, kChorusRanges, 8) {}

private:
	void Prepare(int channels, int rate) override
	{
		m_lines.assign(static_cast<size_t>(channels), CDelayLine{});
		for (CDelayLine& line : m_lines)
			line.Resize(MsToFrames(200.0, rate) + 2);
		m_phase = 0.0;
	}
	void Run(float* frames, int frameCount) override
	{
		const float dry = Param(0);
		const float wets[3] = {Param(1), Param(2), Param(3)};
		const double delay = Param(4) * 0.001 * m_rate;
		const double step = Param(5) / static_cast<double>(m_rate);
		const double depth = Param(6);
		const float feedback = Param(7);
		for (int i = 0; i < frameCount; ++i)
		{
			double taps[3];
			for (int t = 0; t < 3; ++t)
				taps[t] = 1.0 + delay * (1.0 + depth * std::sin(kTwoPi * (m_phase + 0.25 * t)));
			for (int c = 0; c < m_channels; ++c)
			{
				float& sample = frames[static_cast<size_t>(i) * m_channels + c];
				float voices[3];
				for (int t = 0; t < 3; ++t)
					voices[t] = m_lines[c].Read(taps[t]);
				m_lines[c].Push(sample + voices[0] * feedback);
				sample = sample * dry + voices[0] * wets[0] + voices[1] * wets[1] + voices[2] * wets[2];
			}
			m_phase += step;
			m_phase -= std::floor(m_phase);
		}
	}
	std::vector<CDelayLine> m_lines;
	double m_phase = 0.0;
};

// ---- Pitch shift: `grains` read heads move through a window-long delay at (1 - pitch) frames per frame, each
// faded in and out with a Hann window; the heads are spread evenly over the window so their sum stays level.
constexpr ParameterRange kPitchRanges[] = {
    {0.5f, 2.0f, 1.0f}, {256.0f, 4096.0f, 1024.0f}, {1.0f, 32.0f, 4.0f}, {0.0f, 16.0f, 0.0f}};
constexpr ParameterRange kFastPitchRanges[] = {{0.5f, 2.0f, 1.0f}, {0.0f, 16.0f, 0.0f}};
constexpr int kFastPitchWindow = 256;

class CPitchDsp final : public CDspBase
{
public:
	explicit CPitchDsp(DspType type)
	    : CDspBase(type, type == DspType::FastPitchShift ? kFastPitchRanges : kPitchRanges,
	               type == DspType::FastPitchShift ? 2 : 4)
	{
	}

private:
	bool Fast() const { return GetType() == DspType::FastPitchShift; }
	void Prepare(int channels, int) override
	{
		m_lines.assign(static_cast<size_t>(channels), CDelayLine{});
		for (CDelayLine& line : m_lines)
			line.Resize(4096 + 4);
		m_phase = 0.0;
	}
	void Run(float* frames, int frameCount) override
	{
		const double pitch = Param(0);
		const double window = Fast() ? kFastPitchWindow : std::floor(Param(1));
		const int grains = Fast() ? 2 : static_cast<int>(Param(2));
		const int processed = ProcessedChannels(Param(Fast() ? 1 : 3), m_channels);
		// The phase runs through the window once per window / |1 - pitch| frames.
		const double step = (1.0 - pitch) / window;
		for (int i = 0; i < frameCount; ++i)
		{
			for (int c = 0; c < processed; ++c)
			{
				float& sample = frames[static_cast<size_t>(i) * m_channels + c];
				m_lines[c].Push(sample);
				if (pitch == 1.0)
					continue;
				float sum = 0.0f;
				float weights = 0.0f;
				for (int g = 0; g < grains; ++g)
				{
					double phase = m_phase + static_cast<double>(g) / grains;
					phase -= std::floor(phase);
					const auto weight = grains == 1 ? 1.0f : static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * phase));
					sum += weight * m_lines[c].Read(1.0 + phase * (window - 1.0));
					weights += weight;
				}
				sample = weights > 1.0e-4f ? sum / weights : 0.0f;
			}
			m_phase += step;
			m_phase -= std::floor(m_phase);
		}
	}
	std::vector<CDelayLine> m_lines;
	double m_phase = 0.0;
};

// ---- Comb and all-pass sections of the reverbs.
class CComb
{
public:
	// Room for the longest length Resize will be asked for, so that Resize never allocates.
	void Reserve(size_t frames) { m_buffer.reserve(std::max<size_t>(frames, 1)); }
	void Resize(size_t frames)
	{
		m_buffer.assign(std::max<size_t>(frames, 1), 0.0f);
		m_index = 0;
		m_store = 0.0f;
	}
	float Step(float input, float feedback, float damp)
	{
		const float output = m_buffer[m_index];
		m_store = output * (1.0f - damp) + m_store * damp;
		m_buffer[m_index] = input + m_store * feedback;
		m_index = m_index + 1 == m_buffer.size() ? 0 : m_index + 1;
		return output;
	}

private:
	std::vector<float> m_buffer;
	size_t m_index = 0;
	float m_store = 0.0f;
};

class CAllPass
{
public:
	void Resize(size_t frames)
	{
		m_buffer.assign(std::max<size_t>(frames, 1), 0.0f);
		m_index = 0;
	}
	float Step(float input, float feedback)
	{
		const float buffered = m_buffer[m_index];
		const float output = buffered - input;
		m_buffer[m_index] = input + buffered * feedback;
		m_index = m_index + 1 == m_buffer.size() ? 0 : m_index + 1;
		return output;
	}

private:
	std::vector<float> m_buffer;
	size_t m_index = 0;
};

// Delay lengths of the eight combs and four all-passes at 44.1 kHz; the odd channels' are longer by the spread.
constexpr std::array<int, 8> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllPassLengths = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;

size_t Scaled(int length, int rate) { return static_cast<size_t>(static_cast<double>(length) * rate / 44100.0); }

struct ReverbChannel
{
	std::array<CComb, 8> combs;
	std::array<CAllPass, 4> allPasses;
	// The densities Resize takes run up to 1: room for the combs at that length.
	void Reserve(int rate, int spread)
	{
		for (size_t i = 0; i < combs.size(); ++i)
			combs[i].Reserve(Scaled(kCombLengths[i] + spread, rate));
	}
	void Resize(int rate, int spread, double density)
	{
		for (size_t i = 0; i < combs.size(); ++i)
			combs[i].Resize(Scaled(static_cast<int>((kCombLengths[i] + spread) * density), rate));
		for (size_t i = 0; i < allPasses.size(); ++i)
			allPasses[i].Resize(Scaled(kAllPassLengths[i] + spread, rate));
	}
	float Step(float input, float feedback, float damp, float diffusion)
	{
		float sum = 0.0f;
		for (CComb& comb : combs)
			sum += comb.Step(input, feedback, damp);
		for (CAllPass& pass : allPasses)
			sum = pass.Step(sum, diffusion);
		return sum;
	}
};

// ---- Reverb: the comb/all-pass network with room size, damping, width and freeze.
constexpr ParameterRange kReverbRanges[] = {{0.0f, 1.0f, 0.5f},  {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.33f},
                                            {0.0f, 1.0f, 0.66f}, {0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
constexpr float kReverbInputGain = 0.015f;

class CReverbDsp final : public CDspBase
{
public:
	CReverbDsp() : CDspBase(DspType::Reverb, kReverbRanges, 6) {}

private:
	void Prepare(int channels, int rate) override
	{
		m_state.assign(static_cast<size_t>(channels), ReverbChannel{});
		for (int c = 0; c < channels; ++c)
			m_state[c].Resize(rate, c % 2 == 0 ? 0 : kStereoSpread, 1.0);
	}
	void Run(float* frames, int frameCount) override
	{
		const bool frozen = Param(5) >= 0.5f;
		const float feedback = frozen ? 1.0f : Param(0) * 0.28f + 0.7f;
		const float damp = frozen ? 0.0f : Param(1) * 0.4f;
		const float inputGain = frozen ? 0.0f : kReverbInputGain;
		const float wet = Param(2) * 3.0f;
		const float dry = Param(3) * 2.0f;
		const float width = Param(4);
		const float wetSame = wet * (width / 2.0f + 0.5f);
		const float wetOther = wet * ((1.0f - width) / 2.0f);
		for (int i = 0; i < frameCount; ++i)
		{
			float* frame = frames + static_cast<size_t>(i) * m_channels;
			float mono = 0.0f;
			for (int c = 0; c < m_channels; ++c)
				mono += frame[c];
			mono *= inputGain;
			float tails[kMaxSpeakers] = {};
			for (int c = 0; c < m_channels && c < kMaxSpeakers; ++c)
				tails[c] = m_state[c].Step(mono, feedback, damp, 0.5f);
			for (int c = 0; c < m_channels && c < kMaxSpeakers; ++c)
			{
				// Channels pair up (left with right); a lone last channel has no partner.
				const int partner = (c ^ 1) < m_channels ? (c ^ 1) : c;
				frame[c] = tails[c] * wetSame + tails[partner] * wetOther + frame[c] * dry;
			}
		}
	}
	std::vector<ReverbChannel> m_state;
};

// ---- SfxReverb: levels in hundredths of a decibel, early reflections as taps of a pre-delay line and the late
// tail from the comb network, whose feedback gives the decay time and whose damping the high-frequency ratio.
constexpr ParameterRange kSfxReverbRanges[] = {
    {-10000.0f, 0.0f, 0.0f},    {-10000.0f, 0.0f, -10000.0f}, {-10000.0f, 0.0f, 0.0f},         {0.0f, 10.0f, 0.0f},
    {0.1f, 20.0f, 1.0f},        {0.1f, 2.0f, 0.5f},           {-10000.0f, 1000.0f, -10000.0f}, {0.0f, 0.3f, 0.02f},
    {-10000.0f, 2000.0f, 0.0f}, {0.0f, 0.1f, 0.04f},          {0.0f, 100.0f, 100.0f},          {0.0f, 100.0f, 100.0f},
    {20.0f, 20000.0f, 5000.0f}};
constexpr std::array<float, 4> kReflectionTaps = {0.0f, 0.31f, 0.57f, 0.83f}; // of the reflections delay, extra

float MillibelsToGain(float millibels) { return std::pow(10.0f, millibels / 2000.0f); }

class CSfxReverbDsp final : public CDspBase
{
public:
	CSfxReverbDsp() : CDspBase(DspType::SfxReverb, kSfxReverbRanges, 13) {}

private:
	void Prepare(int channels, int rate) override
	{
		m_preDelay.Resize(MsToFrames(450.0, rate) + 2);
		m_state.assign(static_cast<size_t>(channels), ReverbChannel{});
		// The density parameter resizes the combs in Refresh, on the device's thread, within this room.
		for (int c = 0; c < channels; ++c)
			m_state[c].Reserve(rate, c % 2 == 0 ? 0 : kStereoSpread);
		m_resizedDensity = -1.0f;
		m_roomFilter = 0.0f;
	}
	void Refresh() override
	{
		const float density = Param(11);
		if (density != m_resizedDensity)
		{
			m_resizedDensity = density;
			for (int c = 0; c < m_channels; ++c)
				m_state[c].Resize(m_rate, c % 2 == 0 ? 0 : kStereoSpread, 0.5 + 0.5 * density / 100.0);
		}
		m_dry = MillibelsToGain(Param(0));
		const float room = MillibelsToGain(Param(1));
		m_reflections = room * MillibelsToGain(Param(6));
		m_late = room * MillibelsToGain(Param(8));
		// A comb of the mean length loses 60 dB over the decay time.
		const double meanLength = 1400.0 / 44100.0;
		m_feedback = static_cast<float>(std::pow(10.0, -3.0 * meanLength / Param(4)));
		// Damping in the loop: more for a short high-frequency decay, none at a ratio of 1 or more.
		m_damp = std::clamp(1.0f - Param(5), 0.0f, 0.9f);
		// The input's high frequencies, above the reference, are cut by "room HF": a one-pole low-pass whose
		// gain at the reference frequency matches it.
		const float hfGain = MillibelsToGain(Param(2));
		const float omega = 2.0f * std::numbers::pi_v<float> * Param(12) / static_cast<float>(m_rate);
		m_roomCoefficient = hfGain >= 0.999f ? 0.0f : std::clamp(1.0f - hfGain * omega, 0.0f, 0.99f);
		m_diffusion = 0.7f * Param(10) / 100.0f;
		m_reflectionsFrames = static_cast<double>(Param(7)) * m_rate;
		m_lateFrames = static_cast<double>(Param(7) + Param(9)) * m_rate;
	}
	void Run(float* frames, int frameCount) override
	{
		for (int i = 0; i < frameCount; ++i)
		{
			float* frame = frames + static_cast<size_t>(i) * m_channels;
			float mono = 0.0f;
			for (int c = 0; c < m_channels; ++c)
				mono += frame[c];
			mono /= static_cast<float>(m_channels);
			m_roomFilter = mono + m_roomCoefficient * (m_roomFilter - mono);
			m_preDelay.Push(m_roomFilter);
			float early = 0.0f;
			for (float tap : kReflectionTaps)
				early += m_preDelay.Read(1.0 + m_reflectionsFrames * (1.0 + tap));
			early *= 0.25f * m_reflections;
			const float lateInput = m_preDelay.Read(1.0 + m_lateFrames) * kReverbInputGain;
			for (int c = 0; c < m_channels; ++c)
			{
				const float late = m_state[c].Step(lateInput, m_feedback, m_damp, m_diffusion);
				frame[c] = frame[c] * m_dry + early + late * m_late;
			}
		}
	}
	CDelayLine m_preDelay;
	std::vector<ReverbChannel> m_state;
	float m_resizedDensity = -1.0f;
	float m_dry = 1.0f;
	float m_reflections = 0.0f;
	float m_late = 0.0f;
	float m_feedback = 0.0f;
	float m_damp = 0.0f;
	float m_roomCoefficient = 0.0f;
	float m_roomFilter = 0.0f;
	float m_diffusion = 0.5f;
	double m_reflectionsFrames = 0.0;
	double m_lateFrames = 0.0;
};

} // namespace

std::unique_ptr<IAudioDsp> CreateDelayDsp(DspType type)
{
	switch (type)
	{
	case DspType::Echo:
		return std::make_unique<CEchoDsp>();
	case DspType::ItEcho:
		return std::make_unique<CItEchoDsp>();
	case DspType::Flange:
		return std::make_unique<CFlangeDsp>();
	case DspType::Chorus:
		return std::make_unique<CChorusDsp>();
	case DspType::PitchShift:
	case DspType::FastPitchShift:
		return std::make_unique<CPitchDsp>(type);
	case DspType::Reverb:
		return std::make_unique<CReverbDsp>();
	case DspType::SfxReverb:
		return std::make_unique<CSfxReverbDsp>();
	default:
		return nullptr;
	}
}

} // namespace Mix::Dsp
