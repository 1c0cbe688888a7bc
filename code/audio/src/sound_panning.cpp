// Positional sound, pans and speaker levels (see sound_panning.h).
#include "audio/sound_panning.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"

namespace Sfx
{

using namespace Crc::literals;

namespace
{

constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

// The five speakers in visiting order (ascending angle): their angle and their place in a level vector.
struct SSpeaker
{
	float angle;
	int level;
};
constexpr SSpeaker kSpeakers[] = {
    {0.0f, Level::kCentre},     {30.0f, Level::kFrontRight}, {120.0f, Level::kRearRight},
    {240.0f, Level::kRearLeft}, {330.0f, Level::kFrontLeft},
};
constexpr int kSpeakerCount = 5;
constexpr int kCentreIndex = 0;

// Rounding can leave a share just below 0, whose plain root would be NaN.
float NonNegativeRoot(float value) { return std::sqrt(std::max(value, 0.0f)); }

} // namespace

// Spreads a source over the five speakers by angle in degrees and r, from 0 for no direction to 1
// for fully directional. The formulas work on squared levels. At 75 degrees and r = 1, halfway
// between 30 and 120, front right and rear right both get sqrt(0.5), about 0.707, and the others
// 0; at r = 0 all five get sqrt(1/6), about 0.408.
void PanLevels(float r, float angle, float levels[Level::kCount])
{
	std::fill(levels, levels + Level::kCount, 0.0f);
	r = std::clamp(r, 0.0f, 1.0f);
	const float loudness = std::log10(9.0f * r + 1.0f);
	angle = std::fmod(angle, 360.0f);
	if (angle < 0.0f)
		angle += 360.0f;

	int mode = 0;
	int lo = -1;
	int hi = -1;
	float share = 1.0f;
	float q = 0.0f;
	if (r > 0.0f)
	{
		for (int i = 0; i < kSpeakerCount && lo < 0; ++i)
		{
			if (angle == kSpeakers[i].angle)
			{
				mode = 1;
				lo = i;
				hi = kCentreIndex;
			}
			else if (i + 1 < kSpeakerCount && angle > kSpeakers[i].angle && angle < kSpeakers[i + 1].angle)
			{
				mode = 2;
				lo = i;
				hi = i + 1;
				share = 0.5f;
			}
		}
		if (lo < 0)
		{
			// Between front left and the centre at 360: the whole share, not half.
			mode = 2;
			lo = kSpeakerCount - 1;
			hi = kCentreIndex;
		}
		if (mode == 2)
		{
			// The centre closes the circle as 360 instead of 0: an angle of 345 gives q = 15 / 30
			// = 0.5.
			float top = kSpeakers[hi].angle;
			if (kSpeakers[lo].angle > top)
				top += 360.0f;
			q = (angle - kSpeakers[lo].angle) / (top - kSpeakers[lo].angle);
		}
	}
	// 5 - mode counts the speakers outside the pair or the speaker hit exactly: three in mode 2,
	// four in mode 1, and all five when r is 0.
	const float m = static_cast<float>(5 - mode) * (1.0f - loudness) * share + 1.0f;
	for (const SSpeaker& speaker : kSpeakers)
		levels[speaker.level] = NonNegativeRoot((1.0f - loudness) / m * share);
	// `hi` before `lo`: in mode 1 at the centre both are the centre, and `lo`'s level is the one it keeps.
	if (hi >= 0)
		levels[kSpeakers[hi].level] = NonNegativeRoot(((q - share) * loudness + share) / m);
	if (lo >= 0)
		levels[kSpeakers[lo].level] = NonNegativeRoot(((1.0f - q - share) * loudness + share) / m);
}

// atan2 takes x first, so the angle runs clockwise from +y: (1, 0) is 90 degrees, to the right. At
// the origin r is 0 and PanLevels ignores the angle.
void PanLevelsXY(float x, float y, float levels[Level::kCount])
{
	const float r = std::min(1.0f, std::sqrt(x * x + y * y));
	PanLevels(r, std::atan2(x, y) * kDegrees, levels);
}

// f is the distance as a fraction of the dropoff distance; the four curves fall from 1 at 0 to 0
// at 1. At 0.5 they give 0.5625, 0.5, 0.25 and about 0.707. An unknown number gives silence.
float DropoffAttenuation(int function, float f)
{
	switch (function)
	{
	case 0:
		return (1.0f - f * f + 3.0f * (1.0f - f)) * 0.25f;
	case 1:
		return 1.0f - f;
	case 2:
		return (1.0f - f) * (1.0f - f);
	case 3:
		return NonNegativeRoot(1.0f - f);
	default:
		return 0.0f;
	}
}

namespace
{

// Order-dependent: a curve's number is its row.
constexpr uint32_t kDropoffFunctionNames[] = {"standard"_crc, "linear"_crc, "exponential"_crc, "inv_exponential"_crc};

} // namespace

int GetDropoffFunctionFromName(uint32_t name)
{
	// "standard" is 0 like every name that is no curve.
	for (int function = 1; function < static_cast<int>(std::size(kDropoffFunctionNames)); ++function)
		if (kDropoffFunctionNames[function] == name)
			return function;
	return 0;
}

uint32_t GetDropoffFunctionName(int function)
{
	return function >= 0 && function < static_cast<int>(std::size(kDropoffFunctionNames))
	           ? kDropoffFunctionNames[function]
	           : 0;
}

// Compares the source's orientation with the direction from source to listener, in the horizontal
// plane because y is dropped. The factor is 1 within the inside angle and outsideValue beyond the
// outside angle.
float ConeFactor(const Mth::Vector& relative, const Mth::Vector& orientation, float insideAngle, float outsideAngle,
                 float outsideValue)
{
	const float angle = Mth::GetAngleBetween(Mth::Vector(-relative.x, 0.0f, -relative.z),
	                                         Mth::Vector(orientation.x, 0.0f, orientation.z));
	if (angle <= insideAngle)
		return 1.0f;
	if (angle > outsideAngle)
		return outsideValue;
	// The two tests above leave outsideAngle greater than insideAngle here, so the divisor is not
	// 0. With 30, 90 and an outside value of 0.2, an angle of 60 gives 0.6.
	const float t = (angle - insideAngle) / (outsideAngle - insideAngle);
	return (1.0f - t) + t * outsideValue;
}

// closing is positive when listener and source approach, which lifts the factor above 1: with d =
// 100 and closing = 20 it is 100 / 80 = 1.25 before clamping.
float DopplerFactor(const CSoundParams& params)
{
	const float d = params.doppler;
	const float closing = Mth::DotProduct(params.listenerVelocity - params.sourceVelocity,
	                                      params.sourcePosition - params.listenerPosition);
	const float factor = d / (d - closing);
	// 0 / 0 arises when doppler is 0 and nothing is closing; clamp would let the NaN through.
	if (std::isnan(factor))
		return 1.0f;
	return std::clamp(factor, kMinDopplerFactor, kMaxDopplerFactor);
}

float GetPanSpread() { return Script::GetFloat(kPanSpreadGlobal); }

namespace
{

// The listener-space position of a world-space offset: the offset times the inverse of the listener matrix (the
// cofactor inverse; the identity when the matrix is singular).
Mth::Vector ToListenerSpace(const Mth::Matrix& listener, const Mth::Vector& offset)
{
	const float determinant = listener.Determinant();
	if (std::fabs(determinant) < 0.00001f)
		return offset;
	Mth::Matrix inverse;
	inverse.Adjoint(listener);
	Mth::Vector p = inverse.Transform(Mth::Vector(offset.x, offset.y, offset.z, 0.0f));
	if (determinant != 1.0f)
		p = p / determinant;
	return p;
}

void AddSurroundLevels(CVolume& out, const CSoundParams& params, float attenuation, float spread, float* lowpassCutoff)
{
	const Mth::Vector offset = params.sourcePosition - params.listenerPosition;
	const Mth::Vector p = ToListenerSpace(params.listenerMatrix, offset);
	float a = attenuation;
	if ((params.coneFlags & ConeFlags::kVolume) != 0)
		a *= ConeFactor(offset, params.orientation, params.volumeCone.insideAngle, params.volumeCone.outsideAngle,
		                params.volumeCone.outside);
	if ((params.coneFlags & ConeFlags::kLowpass) != 0 && lowpassCutoff != nullptr)
		*lowpassCutoff = LowpassConeCutoff(params);
	// Listener space has -z ahead and +x to the right, so 0 is ahead and 90 right, as in
	// kSpeakers.
	const float angle = std::atan2(p.x, -p.z) * kDegrees;
	const float horizontal = std::sqrt(p.x * p.x + p.z * p.z);
	float r = 0.0f;
	// Inside the spread radius the sound loses direction as it nears the listener: 5 of 10 gives r
	// = 0.5. Without a spread, a horizontal offset above 0 is fully directional.
	if (spread > 0.0f)
		r = std::min(1.0f, horizontal / spread);
	else if (horizontal > 0.0f)
		r = 1.0f;
	float levels[Level::kCount];
	PanLevels(r, angle, levels);
	for (int i = 0; i < Level::kCount; ++i)
		if (levels[i] > 0.0f)
			out.levels[i] = std::max(out.levels[i], levels[i] * a);
	float sum = 0.0f;
	for (float level : out.levels)
		sum += level * level;
	if (sum > 0.0f)
	{
		// Rescales so that the squares sum to a squared: levels 0.3 and 0.4 have root 0.5, so with
		// a = 1 they become 0.6 and 0.8.
		const float scale = a / std::sqrt(sum);
		for (float& level : out.levels)
			level *= scale;
	}
}

void AddStereoLevels(CVolume& out, const CSoundParams& params, float a)
{
	Mth::Vector u = params.sourcePosition - params.listenerPosition;
	u.w = 0.0f;
	// A source at the listener keeps a zero vector, giving t = 0.5 and 0.75 of a on both sides.
	if (u.Length() > 0.0f)
		u.Normalize();
	// t is 0 for a source straight to the right and 1 straight to the left.
	const float t = (1.0f - Mth::DotProduct(params.listenerMatrix[0], u)) * 0.5f;
	const float left = a * (1.0f - (1.0f - t) * (1.0f - t));
	const float right = a * (1.0f - t * t);
	const bool grew = left > out.levels[0] || right > out.levels[1];
	out.levels[0] = std::max(out.levels[0], left);
	out.levels[1] = std::max(out.levels[1], right);
	if (out.type != 1 || !grew)
		return;
	// A source behind the listener is encoded by inverting the phase of its quieter side.
	if ((params.flags & SoundFlags::kNoPhaseInversion) == 0 && Mth::DotProduct(params.listenerMatrix[2], u) > 0.0f)
	{
		if (left > right)
			out.levels[1] = -out.levels[1];
		else
			out.levels[0] = -out.levels[0];
	}
}

} // namespace

// The cone factor runs from 1 to 0, moving the cutoff from kLowpassUpperCutoff inside the cone to
// the sound's own outside value.
float LowpassConeCutoff(const CSoundParams& params)
{
	const float c = ConeFactor(params.sourcePosition - params.listenerPosition, params.orientation,
	                           params.lowpassCone.insideAngle, params.lowpassCone.outsideAngle, 0.0f);
	return params.lowpassCone.outside + (kLowpassUpperCutoff - params.lowpassCone.outside) * c;
}

// Returns whether the source is in range; with a null out it is just that test. lowpassCutoff is
// written only on the surround path with the lowpass flag set, so the caller must give it a
// starting value.
bool ComputePositionalLevels(CVolume* out, const CSoundParams& params, float spread, float* lowpassCutoff)
{
	if (out != nullptr)
		std::fill(std::begin(out->levels), std::end(out->levels), 0.0f);
	const float d = (params.listenerPosition - params.sourcePosition).Length();
	float dropoff = params.dropoffDistance != 0.0f ? params.dropoffDistance : kDefaultDropoffDistance;
	if ((params.flags & SoundFlags::kReferencePoint) != 0)
		dropoff = (params.referencePoint - params.listenerPosition).Length() + d;
	// Out of range from the dropoff distance on; the hysteresis lets only a source at 0 of a 0 distance through.
	if (d >= dropoff && d * kRangeHysteresis > dropoff)
		return false;
	if (out == nullptr)
		return true;
	const float f = dropoff > 0.0f ? d / dropoff : 0.0f;
	const float a = DropoffAttenuation(params.dropoffFunction, f);
	float largest = 0.0f;
	for (float level : out->levels)
		largest = std::max(largest, level);
	if (std::fabs(a) <= largest)
		return true;
	if (out->type == 2)
		AddSurroundLevels(*out, params, a, spread, lowpassCutoff);
	else
		AddStereoLevels(*out, params, a);
	return true;
}

// gains[s][c] is the gain from source channel c to speaker s. A pan applies unless the output is
// stereo or the levels are type 2. Channel counts other than 1 and 2 without type 2 levels leave
// the table as constructed.
CSpeakerTable MakeSpeakerTable(const CVolume& effective, const CSoundParams& params, int channels, bool stereoOutput)
{
	CSpeakerTable table;
	const bool panned = params.panSet && !stereoOutput;
	if (effective.type == 2)
	{
		for (int s = 0; s < Level::kCount; ++s)
			table.gains[s][0] = table.gains[s][1] = effective.levels[s];
	}
	else if (channels == 1)
	{
		const float g = (effective.levels[0] + effective.levels[1]) * 0.5f;
		if (panned)
		{
			float levels[Level::kCount];
			PanLevelsXY(params.pan1[0], params.pan1[1], levels);
			for (int s = 0; s < Level::kCount; ++s)
				table.gains[s][0] = levels[s] * g;
		}
		else
			table.gains[Level::kFrontLeft][0] = table.gains[Level::kFrontRight][0] = table.gains[Level::kCentre][0] = g;
	}
	else if (channels == 2)
	{
		if (panned)
		{
			float left[Level::kCount];
			float right[Level::kCount];
			PanLevelsXY(params.pan1[0], params.pan1[1], left);
			PanLevelsXY(params.pan2[0], params.pan2[1], right);
			for (int s = 0; s < Level::kCount; ++s)
			{
				table.gains[s][0] = left[s] * effective.levels[0];
				table.gains[s][1] = right[s] * effective.levels[1];
			}
		}
		else
		{
			table.gains[Level::kFrontLeft][0] = effective.levels[0];
			table.gains[Level::kFrontRight][1] = effective.levels[1];
		}
	}
	return table;
}

} // namespace Sfx
