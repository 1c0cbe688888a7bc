// What gives a scripted camera its hand-operated feel: smoothing (the camera lags behind its computed pose by a
// per-frame blend factor that depends on how far its move has got), and the handcam, made of shake (wave oscillators
// that add a small offset and turn) and drift (a look-at camera turns toward a moving target only partly each frame).
// The wave oscillator and the range map serve lights too.
//
// Time comes in as arguments (the frame's game length in seconds and the nominal frame rate), and an oscillator's
// starting phase is drawn from the random source it is made with, so a fixed source and fixed frames give the same
// waves every run. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"

namespace Mth
{
class CRandom;
} // namespace Mth

namespace Obj
{

// The rotation between two orientation matrices: both become quaternions blended by Mth::Slerp with weight t (0 gives
// a, 1 gives b); the result is a rotation matrix with a zero translation row (w 1).
void MatrixSlerp(Mth::Matrix& out, const Mth::Matrix& a, const Mth::Matrix& b, float t);

// A linear map from an input range onto an output range, clamped at both ends.
class CRangeMap
{
public:
	// Output at start when the input range is empty; else the clamped linear map.
	float Map(float x) const;
	// Reads an array of two pairs: (output at start, output at end), (input start, input end). False, with the map
	// unchanged, when the array is not two pairs.
	bool ReadFromArray(const Script::CArray& array);

	float outputStart = 0.0f;
	float outputEnd = 0.0f;
	float inputStart = 0.0f;
	float inputEnd = 0.0f;
};

// amplitude x (sum over the harmonics k of sin(phase x k) / k) + Center.
class CWaveOscillator
{
public:
	// Draws the starting phase (a random phase in [0, 2 pi)) from stream 1 of `random`.
	explicit CWaveOscillator(Mth::CRandom& random);

	// Reads amplitude, Center, periodbase and the harmonic numbers (an integer array, required). False, with the
	// harmonics unchanged, when the array is missing. The phase is not changed.
	bool ReadFromStructure(const Script::CStruct& params);
	// phase += frameDelta x 60 x periodbase x pi, wrapped into [0, 2 pi].
	void Advance(float frameDelta);
	// The wave's value now. A harmonic number 0 adds nothing (it would divide by zero).
	float GetValue() const;

	float phase = 0.0f;
	float amplitude = 0.0f;
	float center = 0.0f;
	float periodBase = 0.0f;
	std::vector<int32_t> harmonics;
};

// The lag of one part of a camera's pose (position, or orientation and field of view).
class CCameraSmoothing
{
public:
	// on (integer, non-zero is on), the mid and end amounts and lerp_dropoff; absent keys keep their values.
	void ReadFromStructure(const Script::CStruct& params);
	// The blend factor toward the new pose for a move at eased progress p, for a frame of `frameDelta` seconds at the
	// nominal `frameRate`: the lag is the mid amount at p = 0.5 and the end amount at p = 0 and 1; a frame longer than
	// nominal moves further. With frameDelta 0 it is 1 minus the lag.
	float GetFactor(float progress, float frameDelta, float frameRate) const;

	bool on = false;
	float midAmount = 0.0f;
	float endAmount = 0.0f;
	float dropoff = 0.0f;
};

// Camera shake and look-at drift.
class CCameraHandcam
{
public:
	// Draws the starting phases of the five oscillators from `random`; oscillators 3 and 4 (the amplitudes) then
	// start at phase 0.
	explicit CCameraHandcam(Mth::CRandom& random);

	// The four shake oscillators, the field-of-view scale, the drift oscillator, the drift-by-angle and angle-scale
	// maps. An entry that is missing (or malformed) keeps its previous setting; false when any was.
	bool ReadFromStructure(const Script::CStruct& params);
	// Stores the camera's field of view and advances all five oscillators, whether or not shake or drift is on, so
	// switching them on does not restart the waves.
	void Advance(float fov, float frameDelta);
	// Shake (only when enabled): offsets the position along the orientation's rows 0 and 1 and turns the orientation.
	void Apply(Mth::Matrix& orientation, Mth::Vector& position) const;
	// Drift (only when enabled): pulls the new look-at matrix back toward the previous one by a weight that depends on
	// the angle between them, then makes it orthonormal again.
	void ApplyDrift(const Mth::Matrix& previous, Mth::Matrix& next) const;

	float fov = 0.0f;
	bool shakeEnabled = false;
	bool driftEnabled = false;
	CWaveOscillator horizontal;
	CWaveOscillator vertical;
	CWaveOscillator positionAmplitude;
	CWaveOscillator rotationAmplitude;
	CRangeMap fovScale;
	CWaveOscillator drift;
	CRangeMap driftByAngle;
	CRangeMap angleScale;
};

} // namespace Obj
