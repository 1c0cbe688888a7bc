// The volume block, the setters of the positional play parameters and the cones and pans read from script
// structures.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "audio/sfx.h"
#include "audio/sound_effects.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/struct.h"

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using namespace Crc::literals;

// std::sin and std::cos take radians while the script angles are in degrees, so every angle passes
// through this factor once, in SetPanAngle.
constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;

// Keys of the data known only by their checksums: the cone sub-structure and its low-pass cone, the pan position
// forms of the two channels and the whole-circle random angle ranges of each.
constexpr uint32_t kConesKey = 0x518030B4;
constexpr uint32_t kLowpassConeKey = 0x9F6B8E32;
constexpr uint32_t kPan1PositionKey = 0x1CE7C3F5;
constexpr uint32_t kPan2PositionKey = 0x85EE924F;
// Indexed by channel, then by end: [which][0] is the angle to start from and [which][1] the one
// that sets the span.
constexpr uint32_t kPanEdgeKeys[2][2] = {{0x3F4E6DBE, 0xEBBDCA5D}, {0x432F4865, 0xFAC0A024}};

// Each coordinate is clamped on its own, so (2, 0.5) becomes (1, 0.5) and its direction shifts.
void SetPan(float pan[2], float x, float y, bool& panSet)
{
	pan[0] = std::clamp(x, -1.0f, 1.0f);
	pan[1] = std::clamp(y, -1.0f, 1.0f);
	panSet = true;
}

// Sine gives x and cosine y, so 0 degrees is (0, 1) and angles run clockwise: 90 is (1, 0), 180 is
// (0, -1).
void SetPanAngle(float pan[2], float degrees, float radius, bool& panSet)
{
	SetPan(pan, std::sin(degrees * kRadians) * radius, std::cos(degrees * kRadians) * radius, panSet);
}

// A random whole number of degrees from `from` on, spanning |to - from|.
float RandomAngle(float from, float to)
{
	// The cast drops the fraction, so a span of 45.9 draws with 45; below one degree nothing is
	// drawn and `from` comes back.
	const int span = static_cast<int>(std::fabs(to - from));
	return from + static_cast<float>(span > 0 ? Mth::Rnd(span) : 0);
}

void ReadCone(const Script::CStruct& cone, CSoundCone& out, float outsideScale)
{
	cone.GetFloat("insideangle"_crc, &out.insideAngle);
	cone.GetFloat("outsideangle"_crc, &out.outsideAngle);
	// The level goes through a local so that only a value just read is scaled; scaling out.outside
	// in place would shrink an old value again at each parse.
	float outside = 0.0f;
	if (cone.GetFloat("outsidelevel"_crc, &outside))
		out.outside = outside * outsideScale;
}

} // namespace

// Only the upper end is capped here; a negative value is stored as it is.
void CVolume::SetAll(float value) { std::fill_n(levels, UsedCount(), std::min(value, kMaxVolume)); }

void CVolume::ScaleByPercent(float percent) { ScaleByFactor(percent * 0.01f); }

// Unlike SetAll this does not cap at kMaxVolume, so a factor above 1 can take a level past it.
void CVolume::ScaleByFactor(float factor)
{
	for (int i = 0; i < UsedCount(); ++i)
		levels[i] *= factor;
}

// Compares magnitudes: levels of -0.8 and 0.3 give 0.8.
float CVolume::MaxLevel() const
{
	float largest = 0.0f;
	for (int i = 0; i < UsedCount(); ++i)
		largest = std::max(largest, std::fabs(levels[i]));
	return largest;
}

// t is not clamped, so values outside 0 to 1 extrapolate. The count and type are this block's own;
// from 1 to 0 with t = 0.25 gives 0.75.
void CVolume::Interpolate(const CVolume& from, const CVolume& to, float t)
{
	for (int i = 0; i < UsedCount(); ++i)
		levels[i] = from.levels[i] * (1.0f - t) + to.levels[i] * t;
}

bool CVolume::IsSilent() const
{
	for (int i = 0; i < UsedCount(); ++i)
		if (levels[i] != 0.0f)
			return false;
	return true;
}

void CVolume::Assign(const CVolume& other)
{
	// The type is copied before UsedCount() is called, so the count is asked of the block in its
	// new type.
	type = other.type;
	std::copy_n(other.levels, UsedCount(), levels);
}

void CSoundParams::SetPositional(bool positional)
{
	if (positional)
		flags |= SoundFlags::kPositional;
	else
		flags &= ~SoundFlags::kPositional;
	// The volume block's type changes together with the flag, so both must be switched here.
	volume.SetType(positional ? 2 : 0);
}

void CSoundParams::SetSourcePosition(float x, float y, float z, float w)
{
	sourcePosition = Mth::Vector(x, y, z, w);
	flags |= SoundFlags::kPositional;
}

void CSoundParams::SetListener(const Mth::Matrix& matrix, const Mth::Vector& position)
{
	listenerMatrix = matrix;
	listenerPosition = position;
}

void CSoundParams::SetReferencePoint(float x, float y, float z, float w)
{
	referencePoint = Mth::Vector(x, y, z, w);
	flags |= SoundFlags::kReferencePoint;
}

void CSoundParams::SetOrientationFromMatrix(const Mth::Matrix& matrix)
{
	// GetRotationAxisAndAngle hands back both parts; only the axis is kept, as the orientation.
	float angle = 0.0f;
	matrix.GetRotationAxisAndAngle(&orientation, &angle);
}

// Cones are only added: one that is absent leaves its flag and values from an earlier parse
// untouched.
void CSoundParams::ParseCones(const Script::CStruct& params)
{
	Script::CStruct* cones = nullptr;
	if (!params.GetStructure(kConesKey, &cones) || cones == nullptr)
		return;
	Script::CStruct* cone = nullptr;
	if (cones->GetStructure("volumecone"_crc, &cone) && cone != nullptr)
	{
		coneFlags |= ConeFlags::kVolume;
		ReadCone(*cone, volumeCone, 0.01f);
	}
	// Cleared so that the null test below cannot pass on the volume cone's pointer.
	cone = nullptr;
	if (cones->GetStructure(kLowpassConeKey, &cone) && cone != nullptr)
	{
		coneFlags |= ConeFlags::kLowpass;
		ReadCone(*cone, lowpassCone, 1.0f);
	}
}

void CSoundParams::ParseConesAndEffects(const Script::CStruct& params, CSoundSystem& system, uint32_t owner)
{
	ParseCones(params);
	CEffectSystem& pool = system.GetEffects();
	if (effects != nullptr)
	{
		// The old chain is released before `effects` is overwritten below, since its pointer would
		// otherwise be lost.
		pool.ReleaseEffectChain(effects, system.NowMs());
		lowpass = nullptr;
	}
	effects = pool.ParseEffectChain(params, owner);
}

// The result is panSet itself, so it is also true when a pan was set before this call. Where
// several forms are given for one channel, the later one in this order wins.
bool CSoundParams::ParseFromStruct(const Script::CStruct& params)
{
	float position = 0.0f;
	// When pan1 has this form the other forms are skipped for both channels. A position of 50 is
	// 15 degrees, about (0.26, 0.97).
	if (params.GetFloat(kPan1PositionKey, &position))
	{
		// A position from -100 to 100: 0.3 degrees a step, clockwise from straight ahead (pan1) or from 330
		// degrees (pan2, for negative positions).
		SetPanAngle(pan1, position > 0.0f ? 0.3f * position : 360.0f + 0.3f * position, 1.0f, panSet);
		if (params.GetFloat(kPan2PositionKey, &position))
			SetPanAngle(pan2, position > 0.0f ? 0.3f * position : 330.0f + 0.3f * position, 1.0f, panSet);
		return panSet;
	}
	const char* prefixes[2] = {"pan1", "pan2"};
	float* pans[2] = {pan1, pan2};
	for (int which = 0; which < 2; ++which)
	{
		const uint32_t prefix = NameChecksum(prefixes[which]);
		float* pan = pans[which];
		float value = 0.0f;
		// x and y are read separately: giving one leaves the other coordinate as it was.
		if (params.GetFloat(Crc::ExtendChecksum(prefix, "x"), &value))
		{
			pan[0] = std::clamp(value, -1.0f, 1.0f);
			panSet = true;
		}
		if (params.GetFloat(Crc::ExtendChecksum(prefix, "y"), &value))
		{
			pan[1] = std::clamp(value, -1.0f, 1.0f);
			panSet = true;
		}
		uint32_t random = 0;
		if (params.GetChecksum(Crc::ExtendChecksum(prefix, "random"), &random))
		{
			if (random == "inside"_crc)
			{
				// Steps of 0.01 from -1: a draw of 50 gives -0.5. The points fill a square, not a
				// circle.
				const float x = static_cast<float>(Mth::Rnd(200)) * 0.01f - 1.0f;
				const float y = static_cast<float>(Mth::Rnd(200)) * 0.01f - 1.0f;
				SetPan(pan, x, y, panSet);
			}
			else if (random == "outside"_crc)
				SetPanAngle(pan, static_cast<float>(Mth::Rnd(360)), 1.0f, panSet);
		}
		float from = 0.0f;
		float to = 0.0f;
		if (params.GetFloat(Crc::ExtendChecksum(prefix, "randomleft"), &from) &&
		    params.GetFloat(Crc::ExtendChecksum(prefix, "randomright"), &to))
		{
			const float angle = RandomAngle(from, to);
			// The radius is drawn apart from the angle, so the point may lie inside the circle;
			// the form below keeps it on the edge.
			const float radius = static_cast<float>(Mth::Rnd(100)) * 0.01f;
			SetPanAngle(pan, angle, radius, panSet);
		}
		if (params.GetFloat(kPanEdgeKeys[which][0], &from) && params.GetFloat(kPanEdgeKeys[which][1], &to))
			SetPanAngle(pan, RandomAngle(from, to), 1.0f, panSet);
	}
	return panSet;
}

} // namespace Sfx
