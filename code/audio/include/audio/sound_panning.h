// Positional sound, pans and speaker levels: the maths that turns a voice's parameters into the gain of each of
// its input channels at each output speaker, and the frequency it plays at.
//
// Positional voices (SoundFlags::kPositional) are attenuated by distance along one of four dropoff curves, shaped
// by a volume cone and a low-pass cone, panned over five speakers by their direction in listener space and pitched
// by a doppler factor. Other voices are placed by their two pans (one per input channel). The program computes
// every level itself and sends them per channel through the audio system's speaker-gain matrix.
//
// Pure functions apart from CSoundSystem::ApplySpeakerLevels; main thread only (the pan spread is a script global).
#pragma once

#include <cstdint>

#include "audio/sfx.h"
#include "core/math.h"

namespace Sfx
{

inline constexpr float kDefaultDropoffDistance = 25.0f;
inline constexpr float kRangeHysteresis = 1.05f;
inline constexpr float kLowpassUpperCutoff = 22000.0f;
inline constexpr float kMinDopplerFactor = 0.25f;
inline constexpr float kMaxDopplerFactor = 1.75f;
// The script global that holds the distance at which a positional source is panned fully to its direction.
inline constexpr uint32_t kPanSpreadGlobal = 0xBF15A72D;

// The five-speaker panner: r in [0, 1] (0 in the middle of the room, 1 at the speaker circle), angle in degrees
// clockwise from straight ahead. At r = 0 every speaker gets sqrt(1/6); the low-frequency entry stays 0.
void PanLevels(float r, float angle, float levels[Level::kCount]);
// The pan form: x right, y ahead; r = min(1, |(x, y)|).
void PanLevelsXY(float x, float y, float levels[Level::kCount]);

// Attenuation of dropoff curve `function` at f = distance / dropoff distance in [0, 1]; 0 for unknown curves.
float DropoffAttenuation(int function, float f);
// The dropoff curves by name checksum: "linear" 1, "exponential" 2, "inv_exponential" 3; any other name 0
// ("standard").
int GetDropoffFunctionFromName(uint32_t name);
// The name checksum of curve 0 "standard", 1 "linear", 2 "exponential" or 3 "inv_exponential"; 0 for any other.
uint32_t GetDropoffFunctionName(int function);

// Cone factor of a source at `relative` (source minus listener) facing `orientation`: 1 within the inside angle,
// `outsideValue` beyond the outside angle, interpolated between. Measured on the horizontal (x, z) plane.
float ConeFactor(const Mth::Vector& relative, const Mth::Vector& orientation, float insideAngle, float outsideAngle,
                 float outsideValue);

// The cutoff of the low-pass cone for the source where it stands: the cone's outside cutoff behind it, rising to
// kLowpassUpperCutoff inside the cone.
float LowpassConeCutoff(const CSoundParams& params);

// Doppler factor of a positional voice's motion, limited to [kMinDopplerFactor, kMaxDopplerFactor].
float DopplerFactor(const CSoundParams& params);

// The pan spread distance from its script global (0 when the scripts do not define it).
float GetPanSpread();

// The range test and the levels of a positional voice. With `out` null only the range test: true when the source
// is audible. Otherwise `out` (whose `type` chooses the output form) is cleared and filled. `spread` is the pan
// spread distance; at or below 0 a source away from the listener pans fully to its direction. `lowpassCutoff`,
// when given and the low-pass cone is on, receives the cone's cutoff.
bool ComputePositionalLevels(CVolume* out, const CSoundParams& params, float spread, float* lowpassCutoff = nullptr);

// The 8 x 2 table of speaker levels (speaker in the order of Sfx::Level, input channel) for a sound with
// `channels` channels, made from `effective` and the pans. `stereoOutput` drops pans to the front pair.
struct CSpeakerTable
{
	float gains[Level::kCount][2] = {};
};
CSpeakerTable MakeSpeakerTable(const CVolume& effective, const CSoundParams& params, int channels, bool stereoOutput);

} // namespace Sfx
