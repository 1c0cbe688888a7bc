// The mixer's DSP units on short signals: their parameter lists, what each does to a signal, and effects in the
// mixer's group tree and on single channels, heard on the no-sound output.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "borrowed.h"
#include "mixer/audio_dsp.h"
#include "mixer/audio_mixer.h"

namespace DspEffectsTests
{

using Mix::DspType;

// Synthesises short interleaved float signals, runs them through the mixer's DSP units and checks
// samples, levels or zero crossings of the result. The unit tests share one path: `Make` builds
// and configures a unit, `Apply` feeds it a copy of the signal block by block, and `Rms` or
// `ZeroCrossings` turns the output into one number to compare. The mixer tests go through `MixRig`
// instead, which plays a looping tone on a simulated device and measures what reaches the output
// after each change to groups or effects. Units keep state between blocks, so almost every
// measurement skips the start of the output, and each case gets a fresh unit.
constexpr int kRate = 48000;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Every channel of a frame gets the same sample, and the phase starts at zero. The RMS over whole
// half-periods is amplitude / sqrt(2), about 0.354 for the default 0.5.
std::vector<float> Sine(float hz, int frames, int channels = 1, float amplitude = 0.5f)
{
	std::vector<float> out(static_cast<size_t>(frames) * channels);
	for (int i = 0; i < frames; ++i)
		for (int c = 0; c < channels; ++c)
			out[static_cast<size_t>(i) * channels + c] = amplitude * std::sin(kTwoPi * hz * i / kRate);
	return out;
}

// One frame of 1.0 on each channel and silence after it, so whatever comes out later was produced
// by the unit itself. `frames` must be at least 1, because the first frame is written
// unconditionally.
std::vector<float> Impulse(int frames, int channels = 1)
{
	std::vector<float> out(static_cast<size_t>(frames) * channels, 0.0f);
	for (int c = 0; c < channels; ++c)
		out[c] = 1.0f;
	return out;
}

// Runs the unit over the signal in blocks, as the mixer does.
std::vector<float> Apply(Mix::IAudioDsp& unit, std::vector<float> signal, int channels = 1)
{
	// The signal is taken by value, so the caller's input stays intact for comparison. Its size
	// must be a multiple of `channels`; the division would leave the samples of a partial last
	// frame unprocessed.
	const int frames = static_cast<int>(signal.size()) / channels;
	// The last block may be shorter: 2000 frames run as seven blocks of 256 and one of 208. A
	// 480-frame echo therefore crosses block borders and only comes out right if the unit carries
	// its delay line from call to call.
	for (int start = 0; start < frames; start += 256)
		unit.Process(signal.data() + static_cast<size_t>(start) * channels, std::min(256, frames - start), channels,
		             kRate);
	return signal;
}

// Root mean square of one channel over frames [from, to).
float Rms(const std::vector<float>& signal, int from, int to, int channels = 1, int channel = 0)
{
	// Summed in double so that adding thousands of small squares does not lose precision. The
	// range must not be empty, since the sum is divided by its length.
	double sum = 0.0;
	for (int i = from; i < to; ++i)
		sum += static_cast<double>(signal[static_cast<size_t>(i) * channels + channel]) *
		       signal[static_cast<size_t>(i) * channels + channel];
	return static_cast<float>(std::sqrt(sum / (to - from)));
}

// Counts sign changes between neighbouring samples, with zero taken as positive. A sine of f Hz
// gives about 2f per second, which makes the count a measure of pitch that ignores level. It
// indexes by sample, so the signal must be mono.
int ZeroCrossings(const std::vector<float>& signal, int from, int to)
{
	int count = 0;
	for (int i = from + 1; i < to; ++i)
		if ((signal[i - 1] < 0.0f) != (signal[i] < 0.0f))
			++count;
	return count;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. A
// failure does not stop the function, so a call with parameters needs a type that `CreateDsp` can
// build.
std::shared_ptr<Mix::IAudioDsp> Make(DspType type, std::initializer_list<std::pair<int, float>> params = {})
{
	auto unit = Mix::CreateDsp(type);
	EXPECT_NE(unit, nullptr) << static_cast<int>(type);
	for (const auto& [index, value] : params)
		EXPECT_TRUE(unit->SetParameter(index, value)) << static_cast<int>(type) << " parameter " << index;
	return unit;
}

TEST(DspUnits, ParameterListsDefaultsAndRanges)
{
	struct Case
	{
		DspType type;
		int count;
		// -1 marks a unit without parameters, for which only the type, the count and the refused
		// indices are checked.
		int probe;     // a parameter index
		float initial; // its default
		float tooLow;  // a value below its range
		float minimum; // what that reads back as
		float tooHigh;
		float maximum;
	};
	// Reading a row: the low-pass has 2 parameters, and number 0 starts at 5000; setting 1 reads
	// back as 10 and setting 1e6 reads back as 22000.
	const Case cases[] = {
	    {DspType::Mixer, 0, -1, 0, 0, 0, 0, 0},
	    {DspType::Oscillator, 2, 1, 220.0f, 0.0f, 1.0f, 1e6f, 22000.0f},
	    {DspType::Lowpass, 2, 0, 5000.0f, 1.0f, 10.0f, 1e6f, 22000.0f},
	    {DspType::ItLowpass, 2, 1, 1.0f, -5.0f, 0.0f, 500.0f, 127.0f},
	    {DspType::Highpass, 2, 1, 1.0f, 0.0f, 1.0f, 50.0f, 10.0f},
	    {DspType::Echo, 5, 0, 500.0f, 0.0f, 10.0f, 9000.0f, 5000.0f},
	    {DspType::Flange, 4, 2, 1.0f, 0.0f, 0.01f, 2.0f, 1.0f},
	    {DspType::Distortion, 1, 0, 0.5f, -1.0f, 0.0f, 2.0f, 1.0f},
	    {DspType::Normalize, 3, 2, 20.0f, 0.0f, 1.0f, 1e6f, 100000.0f},
	    {DspType::ParamEq, 3, 2, 1.0f, 0.0f, 0.05f, 9.0f, 3.0f},
	    {DspType::PitchShift, 4, 1, 1024.0f, 8.0f, 256.0f, 9000.0f, 4096.0f},
	    {DspType::Chorus, 8, 4, 40.0f, 0.0f, 0.1f, 500.0f, 100.0f},
	    {DspType::Reverb, 6, 2, 0.33f, -1.0f, 0.0f, 3.0f, 1.0f},
	    {DspType::ItEcho, 5, 2, 500.0f, 0.0f, 1.0f, 3000.0f, 2000.0f},
	    {DspType::Compressor, 4, 0, 0.0f, -90.0f, -60.0f, 10.0f, 0.0f},
	    {DspType::SfxReverb, 13, 1, -10000.0f, -20000.0f, -10000.0f, 10.0f, 0.0f},
	    {DspType::FastPitchShift, 2, 0, 1.0f, 0.1f, 0.5f, 3.0f, 2.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.type));
		auto unit = Make(c.type);
		ASSERT_NE(unit, nullptr);
		EXPECT_EQ(unit->GetType(), c.type);
		EXPECT_EQ(unit->GetParameterCount(), c.count);
		float value = -1.0f;
		// Valid indices run from 0 to count - 1. For the mixer unit, with a count of 0, this means
		// that even index 0 is refused.
		EXPECT_FALSE(unit->SetParameter(c.count, 1.0f)) << "one past the list";
		EXPECT_FALSE(unit->GetParameter(-1, value));
		if (c.probe < 0)
			continue;
		// The default has to be read before the first successful set, which would overwrite it.
		ASSERT_TRUE(unit->GetParameter(c.probe, value));
		EXPECT_FLOAT_EQ(value, c.initial);
		// NaN compares false with both ends of a range, so clamping by comparison could let it
		// through into the unit's arithmetic; it has to be rejected outright.
		EXPECT_FALSE(unit->SetParameter(c.probe, std::nanf(""))) << "no number is refused";
		// Out-of-range numbers are not errors: the call succeeds and the value is clamped to the
		// nearest limit.
		ASSERT_TRUE(unit->SetParameter(c.probe, c.tooLow));
		unit->GetParameter(c.probe, value);
		EXPECT_FLOAT_EQ(value, c.minimum);
		ASSERT_TRUE(unit->SetParameter(c.probe, c.tooHigh));
		unit->GetParameter(c.probe, value);
		EXPECT_FLOAT_EQ(value, c.maximum);
	}
	EXPECT_EQ(Mix::CreateDsp(static_cast<DspType>(14)), nullptr) << "a number that names no type";
}

TEST(DspUnits, FiltersPassAndStopWhatTheyShould)
{
	struct Case
	{
		const char* what;
		DspType type;
		// The list does not own its elements. They live as long as the `cases` array because each
		// row is brace-initialised in place, so keep the loop on references and do not build rows
		// through a temporary `Case`.
		std::initializer_list<std::pair<int, float>> params;
		float hz;
		float low;  // output RMS / input RMS at least
		float high; // and at most
	};
	// Gain limits bracket the parameter where one sets the gain: a resonance of 5 must give 4 to 6
	// at the cutoff, and an equaliser gain of 3 must give 2.7 to 3.3 at the centre. The mixer's
	// 1.0 to 1.0 demands an untouched signal.
	const Case cases[] = {
	    {"low-pass keeps the bass", DspType::Lowpass, {{0, 500.0f}}, 100.0f, 0.9f, 1.1f},
	    {"low-pass cuts the treble", DspType::Lowpass, {{0, 500.0f}}, 8000.0f, 0.0f, 0.05f},
	    {"tracker low-pass cuts the treble", DspType::ItLowpass, {{0, 500.0f}, {1, 0.0f}}, 8000.0f, 0.0f, 0.05f},
	    {"high-pass cuts the bass", DspType::Highpass, {{0, 2000.0f}}, 100.0f, 0.0f, 0.05f},
	    {"high-pass keeps the treble", DspType::Highpass, {{0, 2000.0f}}, 10000.0f, 0.9f, 1.1f},
	    {"resonance lifts the cutoff", DspType::Lowpass, {{0, 1000.0f}, {1, 5.0f}}, 1000.0f, 4.0f, 6.0f},
	    {"equaliser lifts its band", DspType::ParamEq, {{0, 1000.0f}, {2, 3.0f}}, 1000.0f, 2.7f, 3.3f},
	    {"equaliser cuts its band", DspType::ParamEq, {{0, 1000.0f}, {2, 0.05f}}, 1000.0f, 0.0f, 0.08f},
	    {"equaliser leaves other bands", DspType::ParamEq, {{0, 1000.0f}, {1, 0.5f}, {2, 3.0f}}, 10000.0f, 0.9f, 1.15f},
	    {"mixer passes the signal on", DspType::Mixer, {}, 440.0f, 1.0f, 1.0f},
	};
	const int frames = kRate / 4;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		auto unit = Make(c.type, c.params);
		const std::vector<float> in = Sine(c.hz, frames, 2);
		const std::vector<float> out = Apply(*unit, in, 2);
		for (int channel = 0; channel < 2; ++channel)
		{
			// Only the second half is measured, after the filter has settled. It holds 6000
			// frames, which at 100 Hz is 12.5 periods, a whole number of half-periods, so the
			// lowest tone's RMS is not skewed by where the window cuts it.
			const float ratio = Rms(out, frames / 2, frames, 2, channel) / Rms(in, frames / 2, frames, 2, channel);
			EXPECT_GE(ratio, c.low) << "channel " << channel;
			EXPECT_LE(ratio, c.high) << "channel " << channel;
		}
	}
}

TEST(DspUnits, EchoesArriveAfterTheirDelay)
{
	// 10 ms at 48 kHz is 480 frames.
	auto echo = Make(DspType::Echo, {{0, 10.0f}, {1, 0.5f}, {3, 0.0f}, {4, 1.0f}});
	// The first repeat comes out at full level and the ratio applies to each pass through the
	// feedback: 1.0 at frame 480, 0.5 at 960, 0.25 at 1440.
	const std::vector<float> out = Apply(*echo, Impulse(2000));
	EXPECT_FLOAT_EQ(out[0], 0.0f) << "no dry signal";
	EXPECT_FLOAT_EQ(out[480], 1.0f);
	EXPECT_FLOAT_EQ(out[960], 0.5f) << "the second repeat decays by the ratio";
	EXPECT_FLOAT_EQ(out[1440], 0.25f);
	// Frame 700 lies between the repeats at 480 and 960, so anything there would be a smeared or
	// misplaced echo.
	EXPECT_FLOAT_EQ(out[700], 0.0f);

	// The channel limit leaves the other channels dry.
	auto limited = Make(DspType::Echo, {{0, 10.0f}, {2, 1.0f}, {3, 0.0f}});
	const std::vector<float> two = Apply(*limited, Impulse(1000, 2), 2);
	// Samples are interleaved, so frame f of channel c sits at f * 2 + c.
	EXPECT_FLOAT_EQ(two[480 * 2], 1.0f);
	EXPECT_FLOAT_EQ(two[1], 1.0f) << "channel 1 is not processed";
	EXPECT_FLOAT_EQ(two[480 * 2 + 1], 0.0f);

	// Each side has its delay; with the pan delay the repeats cross over.
	auto sides = Make(DspType::ItEcho, {{0, 100.0f}, {1, 0.0f}, {2, 10.0f}, {3, 20.0f}});
	// With feedback at 0 each side repeats once: left after 10 ms (frame 480), right after 20 ms
	// (frame 960).
	const std::vector<float> split = Apply(*sides, Impulse(3000, 2), 2);
	EXPECT_FLOAT_EQ(split[480 * 2], 1.0f);
	EXPECT_FLOAT_EQ(split[480 * 2 + 1], 0.0f);
	EXPECT_FLOAT_EQ(split[960 * 2 + 1], 1.0f);
	auto crossed = Make(DspType::ItEcho, {{0, 100.0f}, {1, 100.0f}, {2, 10.0f}, {3, 20.0f}, {4, 1.0f}});
	// Only the left side gets an impulse, so a sound on the right must have crossed over. It
	// leaves the left delay at 480, enters the right one and comes out 960 frames later, at 1440.
	std::vector<float> leftOnly(3000 * 2, 0.0f);
	leftOnly[0] = 1.0f;
	const std::vector<float> pingPong = Apply(*crossed, leftOnly, 2);
	EXPECT_FLOAT_EQ(pingPong[480 * 2], 1.0f) << "the left echo";
	EXPECT_FLOAT_EQ(pingPong[(480 + 960) * 2 + 1], 1.0f) << "fed back into the right side";
}

TEST(DspUnits, LevelUnitsShapeTheLevel)
{
	// Distortion: y = (1 + k) x / (1 + k |x|) with k = 2 level / (1 - level).
	auto distortion = Make(DspType::Distortion, {{0, 0.9f}});
	const std::vector<float> shaped = Apply(*distortion, {0.5f, -0.5f, 0.0f, 1.0f});
	// With level 0.9, k = 1.8 / 0.1 = 18, so 0.5 becomes 19 * 0.5 / (1 + 9) = 0.95. Full scale
	// stays put: 19 / 19 = 1.
	EXPECT_NEAR(shaped[0], 0.95f, 1e-5f);
	EXPECT_NEAR(shaped[1], -0.95f, 1e-5f);
	EXPECT_FLOAT_EQ(shaped[2], 0.0f);
	EXPECT_NEAR(shaped[3], 1.0f, 1e-5f);

	// Normalize raises a quiet signal towards full scale.
	auto normalize = Make(DspType::Normalize, {{1, 0.01f}, {2, 20.0f}});
	const std::vector<float> raised = Apply(*normalize, Sine(440.0f, kRate / 4, 1, 0.1f));
	// A peak of 0.1 needs a gain of 10, within the limit of 20, to reach full scale, where a
	// sine's RMS is 0.7071. The second half is used so that the gain has time to rise.
	EXPECT_NEAR(Rms(raised, kRate / 8, kRate / 4), 0.70710678f, 0.05f);
	// ... but never by more than the maximum gain.
	auto capped = Make(DspType::Normalize, {{1, 0.0f}, {2, 2.0f}});
	const std::vector<float> twice = Apply(*capped, Sine(440.0f, kRate / 4, 1, 0.1f));
	// The cap of 2 stops the peak at 0.2, far short of full scale.
	EXPECT_NEAR(Rms(twice, kRate / 8, kRate / 4), 0.2f * 0.70710678f, 0.005f);

	// The compressor takes a loud signal down to its threshold and adds the make-up gain.
	auto compressor = Make(DspType::Compressor, {{0, -20.0f}, {1, 10.0f}, {2, 20.0f}});
	const std::vector<float> limited = Apply(*compressor, std::vector<float>(kRate / 4, 1.0f));
	// The constant 1.0 is 0 dB and the threshold of -20 dB is 0.1 in amplitude. The last sample is
	// read because the gain needs time to come down.
	EXPECT_NEAR(limited.back(), 0.1f, 0.005f);
	auto makeup = Make(DspType::Compressor, {{0, -20.0f}, {1, 10.0f}, {3, 6.0f}});
	// A make-up gain of 6 dB is a factor of 10^(6/20) = 1.9953, giving about 0.2.
	EXPECT_NEAR(Apply(*makeup, std::vector<float>(kRate / 4, 1.0f)).back(), 0.1f * 1.9953f, 0.01f);
	auto quiet = Make(DspType::Compressor, {{0, -20.0f}});
	// 0.05 is about -26 dB, under the threshold, so it must come out unchanged.
	EXPECT_FLOAT_EQ(Apply(*quiet, std::vector<float>(1000, 0.05f)).back(), 0.05f) << "below the threshold";
}

TEST(DspUnits, OscillatorReplacesTheSignal)
{
	struct Case
	{
		float shape;
		int frame; // within a 48-frame period of 1 kHz
		float value;
	};
	// The square is sampled well inside each half, away from its edges, so a rounding error in the
	// phase cannot flip the expected sign.
	const Case cases[] = {
	    {0.0f, 12, 1.0f},  // sine peak at a quarter period
	    {1.0f, 6, 1.0f},   // square: high in the first half
	    {1.0f, 30, -1.0f}, // low in the second
	    {2.0f, 0, -1.0f},  // saw up starts at the bottom
	    {3.0f, 0, 1.0f},   // saw down at the top
	    {4.0f, 24, 1.0f},  // triangle peaks half way
	};
	for (const Case& c : cases)
	{
		auto oscillator = Make(DspType::Oscillator, {{0, c.shape}, {1, 1000.0f}});
		// The input is a constant 0.25 rather than silence: a unit that added its wave to the
		// signal would miss every expected value by that much.
		const std::vector<float> out = Apply(*oscillator, std::vector<float>(96 * 2, 0.25f), 2);
		EXPECT_NEAR(out[c.frame * 2], c.value, 1e-3f) << "shape " << c.shape << " frame " << c.frame;
		EXPECT_FLOAT_EQ(out[c.frame * 2], out[c.frame * 2 + 1]) << "every channel";
	}
	auto noise = Make(DspType::Oscillator, {{0, 5.0f}});
	const std::vector<float> hiss = Apply(*noise, std::vector<float>(4800, 0.0f));
	// The input is silent, so all this energy comes from the unit. Noise spread evenly over -1 to
	// 1 would have an RMS of about 0.58; the limit leaves room for chance.
	EXPECT_GT(Rms(hiss, 0, 4800), 0.4f);
}

TEST(DspUnits, PitchShiftersMoveTheFrequency)
{
	struct Case
	{
		DspType type;
		float pitch;
	};
	const Case cases[] = {
	    {DspType::PitchShift, 2.0f},     {DspType::PitchShift, 0.5f}, {DspType::FastPitchShift, 2.0f},
	    {DspType::FastPitchShift, 0.5f}, {DspType::PitchShift, 1.0f},
	};
	const int frames = kRate / 2;
	const std::vector<float> in = Sine(400.0f, frames);
	// The first quarter is skipped because the shifters need time to fill their buffers. The
	// remaining 0.375 s of 400 Hz has about 300 crossings, so a pitch of 2 must give about 600,
	// within 15 percent.
	const int before = ZeroCrossings(in, frames / 4, frames);
	for (const Case& c : cases)
	{
		auto shifter = Make(c.type, {{0, c.pitch}});
		const std::vector<float> out = Apply(*shifter, in);
		const float ratio = static_cast<float>(ZeroCrossings(out, frames / 4, frames)) / before;
		EXPECT_NEAR(ratio, c.pitch, 0.15f * c.pitch) << static_cast<int>(c.type) << " at " << c.pitch;
	}
}

TEST(DspUnits, ModulatedDelaysAndReverbsChangeTheSignal)
{
	const int frames = kRate / 2;
	struct Case
	{
		const char* what;
		DspType type;
		std::initializer_list<std::pair<int, float>> params;
		int tailFrom; // frames after an impulse at which energy must remain
	};
	const Case cases[] = {
	    {"flanger", DspType::Flange, {{0, 0.0f}, {1, 1.0f}, {3, 5.0f}}, 0},
	    {"chorus", DspType::Chorus, {{0, 0.0f}}, 1000},
	    {"reverb", DspType::Reverb, {{2, 1.0f}, {3, 0.0f}}, kRate / 5},
	    {"environmental reverb", DspType::SfxReverb, {{1, 0.0f}, {4, 2.0f}}, kRate / 5},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		auto unit = Make(c.type, c.params);
		const std::vector<float> out = Apply(*unit, Impulse(frames, 2), 2);
		bool finite = true;
		// Feedback that runs away shows up as infinities, NaN or growing samples; the bound of 4
		// catches growth before it overflows.
		for (float sample : out)
			finite = finite && std::isfinite(sample) && std::fabs(sample) < 4.0f;
		EXPECT_TRUE(finite);
		EXPECT_GT(Rms(out, c.tailFrom, c.tailFrom + kRate / 10, 2), 1e-5f) << "something follows the impulse";
	}

	// A longer decay time leaves more of the tail.
	auto shortDecay = Make(DspType::SfxReverb, {{1, 0.0f}, {4, 0.2f}});
	auto longDecay = Make(DspType::SfxReverb, {{1, 0.0f}, {4, 5.0f}});
	// The window runs from 333 ms to 500 ms, when a 0.2 s decay is already over and a 5 s one has
	// hardly begun to fade.
	const float shortTail = Rms(Apply(*shortDecay, Impulse(frames)), kRate / 3, frames);
	const float longTail = Rms(Apply(*longDecay, Impulse(frames)), kRate / 3, frames);
	EXPECT_GT(longTail, shortTail * 20.0f);

	// The reverb's dry path alone passes the signal (scaled by two, as its dry range is 0 to 2).
	auto dryOnly = Make(DspType::Reverb, {{2, 0.0f}, {3, 0.5f}});
	const std::vector<float> dry = Apply(*dryOnly, Sine(300.0f, 1000));
	// With the wet level at 0, a dry level of 0.5 times the scale of 2 gives a gain of 1, so the
	// frame must equal the input's.
	EXPECT_NEAR(dry[100], Sine(300.0f, 1000)[100], 1e-6f);
}

// ---- In the mixer

struct MixRig
{
	MixRig() : device(Settings()), mixer(device)
	{
		EXPECT_EQ(mixer.Init(8), Mix::AudioResult::Ok);
		// The tone lasts 100 ms, less than the tests listen in total, so it has to loop. Its 4800
		// frames hold exactly 800 periods of 6 frames, which makes the loop seamless.
		EXPECT_EQ(mixer.CreateSound(Sine(8000.0f, kRate / 10, 1), 1, kRate, -1, tone), Mix::AudioResult::Ok);
	}
	// Static because the constructor calls it to build `device`, before any member exists.
	static Host::CNullAudioDevice::Settings Settings()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.sampleRate = kRate;
		return settings;
	}
	struct Tap final : Mix::IAudioMixTap
	{
		void OnMixed(std::span<const float> frames, int) override
		{
			// Appends rather than replaces, so the capture stays complete if one advance is mixed
			// in several blocks.
			mixed.insert(mixed.end(), frames.begin(), frames.end());
		}
		std::vector<float> mixed;
	};
	// The RMS of the left speaker over the next 50 ms.
	float Listen()
	{
		// The tap lives on this stack frame and the mixer only borrows it, so it must be detached
		// before the function returns.
		Tap tap;
		mixer.SetMixTap(TestSupport::Borrowed(tap));
		device.Advance(0.05);
		mixer.SetMixTap(nullptr);
		// The sample count is twice the frame count in stereo, so size / 4 to size / 2 is the
		// second half in frames. Skipping the first half lets a newly added or removed effect
		// settle.
		return Rms(tap.mixed, static_cast<int>(tap.mixed.size()) / 4, static_cast<int>(tap.mixed.size()) / 2, 2);
	}

	// Declared before the mixer, which is constructed from it: members are built in this order and
	// destroyed in reverse, so the device outlives its user.
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	Mix::SoundHandle tone = 0;
};

TEST(DspInTheMixer, GroupAndChannelEffectsChangeTheOutput)
{
	MixRig rig;
	Mix::GroupHandle group = 0;
	ASSERT_EQ(rig.mixer.CreateGroup(rig.mixer.GetMasterGroup(), group), Mix::AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(rig.mixer.PlaySound(rig.tone, group, false, channel), Mix::AudioResult::Ok);
	// The level without effects is the yardstick for every later check, so the test does not
	// depend on the mixer's absolute gain.
	const float plain = rig.Listen();
	ASSERT_GT(plain, 0.1f);

	auto lowpass = Make(DspType::Lowpass, {{0, 300.0f}});
	ASSERT_EQ(rig.mixer.AddGroupEffect(group, lowpass), Mix::AudioResult::Ok);
	EXPECT_LT(rig.Listen(), plain * 0.05f) << "the group's low-pass takes the 8 kHz tone away";
	// Effects are removed by address, which is why the test keeps its own shared pointer to the
	// unit.
	ASSERT_EQ(rig.mixer.RemoveGroupEffect(group, lowpass.get()), Mix::AudioResult::Ok);
	EXPECT_NEAR(rig.Listen(), plain, plain * 0.05f);

	auto gain = Make(DspType::ParamEq, {{0, 8000.0f}, {1, 2.0f}, {2, 0.05f}});
	ASSERT_EQ(rig.mixer.AddChannelEffect(channel, gain), Mix::AudioResult::Ok);
	EXPECT_LT(rig.Listen(), plain * 0.1f) << "the channel's own chain";
	ASSERT_EQ(rig.mixer.RemoveChannelEffect(channel, gain.get()), Mix::AudioResult::Ok);
	EXPECT_NEAR(rig.Listen(), plain, plain * 0.05f);
	// The channel is still valid but the unit is no longer in its chain, hence InvalidParam and
	// not BadHandle.
	EXPECT_EQ(rig.mixer.RemoveChannelEffect(channel, gain.get()), Mix::AudioResult::InvalidParam);
}

TEST(DspInTheMixer, GroupsMoveUnderLaterGroupsAndGoAway)
{
	MixRig rig;
	const Mix::GroupHandle master = rig.mixer.GetMasterGroup();
	// The child is made first; the parent that carries the effect comes later and takes it in.
	Mix::GroupHandle child = 0;
	Mix::GroupHandle parent = 0;
	ASSERT_EQ(rig.mixer.CreateGroup(master, child), Mix::AudioResult::Ok);
	ASSERT_EQ(rig.mixer.CreateGroup(master, parent), Mix::AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(rig.mixer.PlaySound(rig.tone, child, false, channel), Mix::AudioResult::Ok);
	const float plain = rig.Listen();
	// The parent lifts the tone threefold: neither lost nor unprocessed, the child's sum passes through it.
	auto lift = Make(DspType::ParamEq, {{0, 8000.0f}, {2, 3.0f}});
	ASSERT_EQ(rig.mixer.AddGroupEffect(parent, lift), Mix::AudioResult::Ok);
	EXPECT_NEAR(rig.Listen(), plain, plain * 0.05f) << "not under the parent yet";
	ASSERT_EQ(rig.mixer.SetGroupParent(child, parent), Mix::AudioResult::Ok);
	EXPECT_NEAR(rig.Listen(), plain * 3.0f, plain * 0.3f) << "a group made before its new parent still reaches it";

	// Refusals: the master group has no parent, and no group goes under itself or its own child.
	EXPECT_EQ(rig.mixer.SetGroupParent(master, parent), Mix::AudioResult::InvalidParam);
	// The child sits under the parent at this point, so accepting this would close a loop that
	// never reaches the master.
	EXPECT_EQ(rig.mixer.SetGroupParent(parent, child), Mix::AudioResult::InvalidParam);
	EXPECT_EQ(rig.mixer.SetGroupParent(parent, parent), Mix::AudioResult::InvalidParam);
	EXPECT_EQ(rig.mixer.ReleaseGroup(master), Mix::AudioResult::InvalidParam);

	// Releasing the parent hands its child (and so the channel) to the master; its effect goes with it.
	ASSERT_EQ(rig.mixer.ReleaseGroup(parent), Mix::AudioResult::Ok);
	EXPECT_NEAR(rig.Listen(), plain, plain * 0.05f);
	// A released handle gives BadHandle, while the refusals above, on live groups, give
	// InvalidParam.
	EXPECT_EQ(rig.mixer.AddGroupEffect(parent, lift), Mix::AudioResult::BadHandle);
	ASSERT_EQ(rig.mixer.ReleaseGroup(child), Mix::AudioResult::Ok);
	EXPECT_NEAR(rig.Listen(), plain, plain * 0.05f) << "the channel plays on in the master group";
	bool playing = false;
	EXPECT_EQ(rig.mixer.IsPlaying(channel, playing), Mix::AudioResult::Ok);
	EXPECT_TRUE(playing);

	// A channel moves between groups as it plays.
	Mix::GroupHandle quiet = 0;
	ASSERT_EQ(rig.mixer.CreateGroup(master, quiet), Mix::AudioResult::Ok);
	ASSERT_EQ(rig.mixer.SetGroupVolume(quiet, 0.0f), Mix::AudioResult::Ok);
	ASSERT_EQ(rig.mixer.SetChannelGroup(channel, quiet), Mix::AudioResult::Ok);
	// Exact silence is expected: the channel is the only source, and its new group multiplies it
	// by zero.
	EXPECT_FLOAT_EQ(rig.Listen(), 0.0f);
	EXPECT_EQ(rig.mixer.SetChannelGroup(channel, child), Mix::AudioResult::BadHandle) << "a released group";
}

} // namespace DspEffectsTests
