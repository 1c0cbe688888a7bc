// The mixer's DSP effects: real signal processing units that run in a group's or a channel's effect chain
// (IAudioEffect) and take numbered parameters.
//
// Each type has a fixed parameter list (index order below); a value outside a parameter's range is clamped to it.
// Parameters may be set from any thread while the mixer runs the unit on the device's thread: they are kept in
// atomics and the unit recomputes what it derives from them at the start of its next block. Units keep their state
// (delay lines, filter memories) per output channel and start again from silence when the channel count or the
// sample rate changes.
//
// Types and parameters (default in brackets):
//   Mixer           none: passes the signal on unchanged.
//   Oscillator      0 type 0-5 (sine, square, saw up, saw down, triangle, noise) [0], 1 rate 1-22000 Hz [220].
//                   Replaces the signal with the tone.
//   Lowpass         0 cutoff 10-22000 Hz [5000], 1 resonance (Q) 1-10 [1]. Two-pole resonant low-pass.
//   ItLowpass       0 cutoff 1-22000 Hz [5000], 1 resonance 0-127 [1]: the tracker filter's range, Q from 0.71 up
//                   to 22 on an exponential scale.
//   Highpass        0 cutoff 10-22000 Hz [5000], 1 resonance (Q) 1-10 [1].
//   Echo            0 delay 10-5000 ms [500], 1 decay ratio 0-1 [0.5], 2 channels processed 0-16 (0 all) [0],
//                   3 dry 0-1 [1], 4 wet 0-1 [1].
//   Flange          0 dry 0-1 [0.45], 1 wet 0-1 [0.55], 2 depth 0.01-1 [1] (of a 10 ms sweep), 3 rate 0-20 Hz [0.1].
//   Distortion      0 level 0-1 [0.5]: soft-clipping wave shaper.
//   Normalize       0 fade time 0-20000 ms [5000], 1 threshold 0-1 [0.1], 2 maximum gain 1-100000 [20]: raises the
//                   signal towards full scale, following its peak, whose hold decays over the fade time.
//   ParamEq         0 centre 20-22000 Hz [8000], 1 bandwidth 0.2-5 octaves [1], 2 gain 0.05-3 (linear) [1].
//   PitchShift      0 pitch 0.5-2 [1], 1 window 256-4096 frames [1024], 2 overlapping grains 1-32 [4],
//                   3 channels processed 0-16 (0 all) [0]. Time-domain grains read at the pitch's rate.
//   Chorus          0 dry 0-1 [0.5], 1-3 wet of the three voices 0-1 [0.5], 4 delay 0.1-100 ms [40],
//                   5 rate 0-20 Hz [0.8], 6 depth 0-1 [0.03], 7 feedback 0-1 [0].
//   Reverb          0 room size 0-1 [0.5], 1 damping 0-1 [0.5], 2 wet 0-1 [0.33], 3 dry 0-1 [0.66], 4 width 0-1 [1],
//                   5 mode 0-1 [0] (0.5 and above freezes the tail). Eight combs and four all-passes per channel.
//   SfxReverb       levels in hundredths of a decibel: 0 dry -10000-0 [0], 1 room -10000-0 [-10000],
//                   2 room high frequencies -10000-0 [0], 3 room roll-off 0-10 [0] (a distance factor: a group has
//                   no distance, so it is kept and read back only), 4 decay time 0.1-20 s [1],
//                   5 decay high-frequency ratio 0.1-2 [0.5], 6 reflections -10000-1000 [-10000],
//                   7 reflections delay 0-0.3 s [0.02], 8 reverb -10000-2000 [0], 9 reverb delay 0-0.1 s [0.04],
//                   10 diffusion 0-100 % [100], 11 density 0-100 % [100], 12 high-frequency reference 20-20000 Hz
//                   [5000]. Early reflections and a damped comb network with all-passes.
//   ItEcho          0 wet 0-100 % [50], 1 feedback 0-100 % [50], 2 left delay 1-2000 ms [500], 3 right delay
//                   1-2000 ms [500], 4 pan delay 0-1 [0] (1: echoes cross between left and right).
//   Compressor      0 threshold -60-0 dB [0], 1 attack 10-200 ms [50], 2 release 20-1000 ms [50], 3 make-up gain
//                   0-30 dB [0]. Peak limiter: the level above the threshold is taken away.
//   FastPitchShift  0 pitch 0.5-2 [1], 1 channels processed 0-16 (0 all) [0]. The pitch shifter with a short fixed
//                   window and two grains.
#pragma once

#include <cstdint>
#include <memory>

#include "mixer/audio.h"

namespace Mix
{

enum class DspType : int32_t
{
	Mixer = 1,
	Oscillator = 2,
	Lowpass = 3,
	ItLowpass = 4,
	Highpass = 5,
	Echo = 6,
	Flange = 7,
	Distortion = 8,
	Normalize = 9,
	ParamEq = 10,
	PitchShift = 11,
	Chorus = 12,
	Reverb = 13,
	ItEcho = 16,
	Compressor = 17,
	SfxReverb = 18,
	FastPitchShift = 19,
};

inline constexpr int kMaxDspParameters = 13;

class IAudioDsp : public IAudioEffect
{
public:
	virtual DspType GetType() const = 0;
	virtual int GetParameterCount() const = 0;
	// False for an index outside the type's list (or a value that is no number); the value is clamped to range.
	virtual bool SetParameter(int index, float value) = 0;
	virtual bool GetParameter(int index, float& value) const = 0;
};

// A unit of the type with its default parameters; null for a number that names no type.
std::unique_ptr<IAudioDsp> CreateDsp(DspType type);

} // namespace Mix
