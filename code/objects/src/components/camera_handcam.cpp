/*
 * Adds hand-held motion to a camera and holds the range map and smoothing maths that go with it.
 * Oscillators built from sine harmonics shift and turn the pose in Apply, while ApplyDrift makes a
 * look-at view lag behind its target. Advance moves the phases and stores the field of view that
 * both of those read, so it has to run first in a frame. CCameraSmoothing stands apart: it only
 * turns blend progress and frame time into the share of the way to move.
 */
#include "objects/components/camera_handcam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/crc.h"
#include "core/log.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{

using namespace Crc::literals;

namespace CameraHandcamDetail
{
namespace
{

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Rnd(10000) x this is a phase in [0, 2 pi).
constexpr float kPhasePerDraw = 0.0006283185f;

// Keys that scripts know only by their checksums.
constexpr uint32_t kHarmonicsKey = 0xa8123693u;
constexpr uint32_t kMidAmountKey = 0x2762becdu;
constexpr uint32_t kEndAmountKey = 0xb69feec6u;
constexpr uint32_t kHorizontalKey = 0x22f88269u;
constexpr uint32_t kVerticalKey = 0x55ffb2ffu;
constexpr uint32_t kPositionAmplitudeKey = 0x617aa978u;
constexpr uint32_t kRotationAmplitudeKey = 0x0e2ad574u;
constexpr uint32_t kFovScaleKey = 0x36ee1724u;
constexpr uint32_t kDriftKey = 0x45ac85f0u;
constexpr uint32_t kDriftByAngleKey = 0x1eae161cu;
constexpr uint32_t kAngleScaleKey = 0x9ad5e1abu;

// An angle wrapped into [0, 2 pi]; a value that is not finite restarts at 0.
float WrapPhase(float phase)
{
	// A NaN or infinity would otherwise stay in the phase through each later addition.
	if (!std::isfinite(phase))
		return 0.0f;
	// Exactly 2 pi passes unchanged; 7.0 becomes about 0.717 and -1.0 about 5.283.
	if (phase > kTwoPi || phase < 0.0f)
	{
		phase = std::fmod(phase, kTwoPi);
		// fmod keeps the sign of its first argument, so a negative phase needs one more turn.
		if (phase < 0.0f)
			phase += kTwoPi;
	}
	return phase;
}

bool ReadOscillator(const Script::CStruct& params, uint32_t key, CWaveOscillator& oscillator)
{
	Script::CStruct* sub = nullptr;
	return params.GetStructure(key, &sub) && sub != nullptr && oscillator.ReadFromStructure(*sub);
}

bool ReadRangeMap(const Script::CStruct& params, uint32_t key, CRangeMap& map)
{
	Script::CArray* array = nullptr;
	return params.GetArray(key, &array) && array != nullptr && map.ReadFromArray(*array);
}

} // namespace
} // namespace CameraHandcamDetail

// Both inputs become quaternions before the result is written. Only rotation is blended, so a and
// b are expected to carry no scale.
void MatrixSlerp(Mth::Matrix& out, const Mth::Matrix& a, const Mth::Matrix& b, float t)
{
	const Mth::Quat qa(a);
	const Mth::Quat qb(b);
	Mth::Quat blended;
	Mth::Slerp(blended, qa, qb, t);
	blended.GetMatrix(out);
}

// Linear from the input range to the output range, held at the ends. With inputs 10 to 30 and
// outputs 1 to 3, x = 25 gives t = 0.75 and a result of 2.5. Either range may run downwards.
float CRangeMap::Map(float x) const
{
	// An input range of no width would divide by zero.
	if (inputStart == inputEnd)
		return outputStart;
	const float t = std::clamp((x - inputStart) / (inputEnd - inputStart), 0.0f, 1.0f);
	return outputStart + (outputEnd - outputStart) * t;
}

// Expects exactly two pairs, the outputs first and the inputs second. Nothing is written until
// both are known to be there, so a refused array leaves the map as it was.
bool CRangeMap::ReadFromArray(const Script::CArray& array)
{
	if (array.GetType() != Script::ESymbolType::Pair || array.GetSize() != 2)
		return false;
	const Script::CPair* outputs = array.GetPair(0);
	const Script::CPair* inputs = array.GetPair(1);
	if (outputs == nullptr || inputs == nullptr)
		return false;
	outputStart = outputs->x;
	outputEnd = outputs->y;
	inputStart = inputs->x;
	inputEnd = inputs->y;
	return true;
}

// A random starting phase keeps the oscillators of one camera from swaying in step; a draw of 2500
// starts a quarter of the way round.
CWaveOscillator::CWaveOscillator(Mth::CRandom& random)
    : phase(static_cast<float>(random.Rnd(10000)) * CameraHandcamDetail::kPhasePerDraw)
{
}

bool CWaveOscillator::ReadFromStructure(const Script::CStruct& params)
{
	params.GetFloat("amplitude"_crc, &amplitude);
	params.GetFloat("Center"_crc, &center);
	params.GetFloat("periodbase"_crc, &periodBase);
	Script::CArray* array = nullptr;
	if (!params.GetArray(CameraHandcamDetail::kHarmonicsKey, &array) || array == nullptr)
		return false;
	const Script::ESymbolType type = array->GetType();
	// An empty array passes whatever its type; with no harmonics GetValue returns just the centre.
	if (array->GetSize() > 0 && type != Script::ESymbolType::Integer && type != Script::ESymbolType::Float)
		return false;
	harmonics.resize(array->GetSize());
	// Float entries are cut towards zero: 2.7 becomes harmonic 2, and 0.5 becomes 0, which
	// GetValue skips.
	for (uint32_t i = 0; i < array->GetSize(); ++i)
		harmonics[i] =
		    type == Script::ESymbolType::Integer ? array->GetInteger(i) : static_cast<int32_t>(array->GetFloat(i));
	return true;
}

// With frameDelta 1/60 and periodBase 0.01 the phase grows by 0.01 pi a call, so a cycle takes 200
// calls. Wrapping by whole turns causes no jump because the harmonics are integers.
void CWaveOscillator::Advance(float frameDelta)
{
	phase = CameraHandcamDetail::WrapPhase(phase + frameDelta * 60.0f * periodBase * std::numbers::pi_v<float>);
}

// Sums sin(k x phase) / k over the harmonics. For harmonics 1 and 2 at phase pi / 2 the sum is 1 +
// 0, so amplitude 2 and centre 0.5 give 2.5.
float CWaveOscillator::GetValue() const
{
	float sum = 0.0f;
	for (int32_t k : harmonics)
	{
		// Harmonic 0 would be 0 / 0 and turn the whole sum into NaN.
		if (k == 0)
			continue;
		const float harmonic = static_cast<float>(k);
		sum += std::sin(phase * harmonic) / harmonic;
	}
	return amplitude * sum + center;
}

void CCameraSmoothing::ReadFromStructure(const Script::CStruct& params)
{
	int32_t value = 0;
	if (params.GetInteger("on"_crc, &value))
		on = value != 0;
	params.GetFloat(CameraHandcamDetail::kMidAmountKey, &midAmount);
	params.GetFloat(CameraHandcamDetail::kEndAmountKey, &endAmount);
	// A negative exponent would send the weight in GetFactor to infinity at mid-blend.
	if (params.GetFloat("lerp_dropoff"_crc, &dropoff))
		dropoff = std::fabs(dropoff);
}

// The weight w is 1 at both ends of the blend and 0 in the middle, and k is one minus the amount
// interpolated by it. With midAmount 0.5, endAmount 0.9, dropoff 1 and progress 0.75, w is 0.5,
// the amount 0.7 and k 0.3. A frame of nominal length returns k itself; one twice as long returns
// 0.6 / 1.3, about 0.46.
float CCameraSmoothing::GetFactor(float progress, float frameDelta, float frameRate) const
{
	float w = std::pow(std::fabs(2.0f * progress - 1.0f), dropoff);
	// Written as a negation so that NaN fails it too; such a weight counts as the middle of the
	// blend.
	if (!(w >= 0.0f && w <= 1.0f))
		w = 0.0f;
	const float k = 1.0f - (midAmount + (endAmount - midAmount) * w);
	if (frameDelta == 0.0f)
		return k;
	const float f = frameRate * frameDelta * k;
	const float denominator = 1.0f - k + f;
	// Amounts outside [0, 1] could cancel the denominator: keep the camera finite with the nominal factor.
	if (denominator == 0.0f || !std::isfinite(f / denominator))
		return k;
	return f / denominator;
}

CCameraHandcam::CCameraHandcam(Mth::CRandom& random)
    : horizontal(random), vertical(random), positionAmplitude(random), rotationAmplitude(random), drift(random)
{
	// At phase 0 the sines vanish, so both amplitudes start at their centre values.
	positionAmplitude.phase = 0.0f;
	rotationAmplitude.phase = 0.0f;
}

bool CCameraHandcam::ReadFromStructure(const Script::CStruct& params)
{
	using namespace CameraHandcamDetail;
	// The results are joined with &= rather than &&, so a missing entry does not keep the later
	// ones from being read.
	bool all = true;
	all &= ReadOscillator(params, kHorizontalKey, horizontal);
	all &= ReadOscillator(params, kVerticalKey, vertical);
	all &= ReadOscillator(params, kPositionAmplitudeKey, positionAmplitude);
	all &= ReadOscillator(params, kRotationAmplitudeKey, rotationAmplitude);
	all &= ReadRangeMap(params, kFovScaleKey, fovScale);
	all &= ReadOscillator(params, kDriftKey, drift);
	all &= ReadRangeMap(params, kDriftByAngleKey, driftByAngle);
	all &= ReadRangeMap(params, kAngleScaleKey, angleScale);
	if (!all)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "handcam parameters lack an entry or hold a malformed one: that entry keeps its setting");
	return all;
}

void CCameraHandcam::Advance(float cameraFov, float frameDelta)
{
	fov = cameraFov;
	horizontal.Advance(frameDelta);
	vertical.Advance(frameDelta);
	positionAmplitude.Advance(frameDelta);
	rotationAmplitude.Advance(frameDelta);
	drift.Advance(frameDelta);
}

// The horizontal wave drives both the sideways shift and the turn about Y, the vertical wave the
// upward shift and the turn about X. The shift is scaled by one amplitude wave, the turn by the
// other and by the field of view.
void CCameraHandcam::Apply(Mth::Matrix& orientation, Mth::Vector& position) const
{
	if (!shakeEnabled)
		return;
	const float w1 = horizontal.GetValue();
	const float w2 = vertical.GetValue();
	const float w3 = positionAmplitude.GetValue();
	const float w4 = rotationAmplitude.GetValue();
	const float s = fovScale.Map(fov) * w4;
	// Uses the rows of the orientation before the shake turns them.
	position += orientation[0] * (w3 * w1) + orientation[1] * (w3 * w2);
	Mth::Matrix turnY;
	Mth::Matrix turnX;
	Mth::CreateRotateYMatrix(turnY, s * w1);
	Mth::CreateRotateXMatrix(turnX, s * w2);
	// Multiplying from the left turns the view about its own axes.
	orientation = turnY * turnX * orientation;
}

// Replaces next by a view between previous and next: weight 0 holds the previous view, weight 1
// takes the new one in full.
void CCameraHandcam::ApplyDrift(const Mth::Matrix& previous, Mth::Matrix& next) const
{
	if (!driftEnabled)
		return;
	// Rounding can carry the product of two unit vectors just past 1, where acos gives NaN.
	const float cosine = std::clamp(Mth::DotProduct(previous[2], next[2]), -1.0f, 1.0f);
	const float angle = std::acos(cosine);
	const float d = angleScale.Map(fov) * angle;
	const float h = driftByAngle.Map(std::fabs(d));
	const float sign = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
	float weight = drift.GetValue() * h * sign;
	// The negated test sends NaN to 0 along with negative weights.
	if (!(weight > 0.0f))
		weight = 0.0f;
	weight = std::min(weight, 1.0f);
	Mth::Matrix blended;
	MatrixSlerp(blended, previous, next, weight);
	// The blended rows are made orthonormal again, with row 0 as the reference.
	Mth::Vector right = blended[0];
	right.w = 0.0f;
	right.Normalize();
	Mth::Vector at = Mth::CrossProduct(right, blended[1]);
	at.Normalize();
	Mth::Vector up = Mth::CrossProduct(at, right);
	next[0] = right;
	next[1] = up;
	next[2] = at;
	next[3] = blended[3];
}

} // namespace Obj
