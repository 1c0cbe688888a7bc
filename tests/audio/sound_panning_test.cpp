// The speaker-level maths: the five-speaker panner, dropoff curves and range, cones, doppler, stereo panning with
// phase inversion, positional levels in listener space, the speaker table and the pans read from structures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/sound_panning.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/struct.h"

namespace SoundPanningTests
{

using namespace Crc::literals;

using Sfx::Level::kCentre;
using Sfx::Level::kFrontLeft;
using Sfx::Level::kFrontRight;
using Sfx::Level::kLowFrequency;
using Sfx::Level::kRearLeft;
using Sfx::Level::kRearRight;

// Runs the speaker-gain maths on plain values, with no mixer and no playing voice. SourceAt puts a
// source around a listener at the origin, ComputePositionalLevels turns that into a CVolume, and
// ExpectLevels compares its named speakers with numbers worked out by hand. Expected gains are
// square roots because neighbouring speakers share power, which is the square of the gain: two
// equal halves are 0.7071 each. The random pans seed their own generator, so the tests can run in
// any order.
constexpr float kSixth = 0.40824829f; // sqrt(1/6)
constexpr float kHalf = 0.70710678f;  // sqrt(1/2)
// Five speakers at sqrt(1/5) add up to a power of exactly 1, while five at sqrt(1/6) give only
// 5/6. The panner returns the second set in the middle; the positional code scales it up to the
// first.
constexpr float kFifth = 0.44721360f; // sqrt(1/5)
constexpr float kTolerance = 1e-5f;

// Levels in the order front left, front right, rear left, rear right, centre, low-frequency.
struct Six
{
	// Cases fill these by position, so the order matters in every literal. It need not match the
	// indices of Sfx::Level, since ExpectLevels pairs each field with its named constant.
	float fl, fr, rl, rr, c, lfe;
};

// Taking the array by reference keeps its length in the type, so a shorter array or a bare pointer
// does not compile. Only the six named speakers are compared; a block has eight levels, and the
// other two are ignored here.
void ExpectLevels(const float (&levels)[Sfx::Level::kCount], const Six& want)
{
	EXPECT_NEAR(levels[kFrontLeft], want.fl, kTolerance) << "front left";
	EXPECT_NEAR(levels[kFrontRight], want.fr, kTolerance) << "front right";
	EXPECT_NEAR(levels[kRearLeft], want.rl, kTolerance) << "rear left";
	EXPECT_NEAR(levels[kRearRight], want.rr, kTolerance) << "rear right";
	EXPECT_NEAR(levels[kCentre], want.c, kTolerance) << "centre";
	EXPECT_NEAR(levels[kLowFrequency], want.lfe, kTolerance) << "low-frequency";
}

TEST(SoundPanner, SpreadsBetweenTheFiveSpeakers)
{
	struct Case
	{
		const char* what;
		float r;
		float angle;
		Six want;
	};
	// At 90 degrees the source lies between front right at 30 and rear right at 120. It has
	// covered 60 of those 90 degrees, so rear right gets 2/3 of the power and front right 1/3, and
	// the gains are the roots of these.
	const float third = std::sqrt(1.0f / 3.0f);
	const float twoThirds = std::sqrt(2.0f / 3.0f);
	// Angles run clockwise from straight ahead, with front left at 330 degrees. So -30 must land
	// on that speaker exactly, and 345, midway between 330 and 360, gives it and the centre half
	// the power each.
	const Case cases[] = {
	    {"in the middle every speaker shares", 0.0f, 0.0f, {kSixth, kSixth, kSixth, kSixth, kSixth, 0.0f}},
	    {"in the middle the angle does not matter", 0.0f, 200.0f, {kSixth, kSixth, kSixth, kSixth, kSixth, 0.0f}},
	    {"straight ahead at the edge: the centre only", 1.0f, 0.0f, {0, 0, 0, 0, 1, 0}},
	    {"on the front right speaker", 1.0f, 30.0f, {0, 1, 0, 0, 0, 0}},
	    {"on the rear left speaker", 1.0f, 240.0f, {0, 0, 1, 0, 0, 0}},
	    {"a negative angle wraps", 1.0f, -30.0f, {1, 0, 0, 0, 0, 0}},
	    {"to the right: two thirds of the way to rear right", 1.0f, 90.0f, {0, third, 0, twoThirds, 0, 0}},
	    {"between front left and the centre", 1.0f, 345.0f, {kHalf, 0, 0, 0, kHalf, 0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		float levels[Sfx::Level::kCount];
		Sfx::PanLevels(c.r, c.angle, levels);
		ExpectLevels(levels, c.want);
	}
}

TEST(SoundPanner, HalfwayOutEveryNeighbourKeepsPowerAndTheTargetLeads)
{
	// (Between front left and the centre the whole share goes to the pair, so there the power is not kept.)
	for (float angle : {0.0f, 30.0f, 75.0f, 180.0f, 300.0f})
	{
		// The angles cover the centre, one speaker itself, the midpoints of the right and rear
		// gaps (75 and 180) and a point two thirds of the way from rear left to front left (300).
		SCOPED_TRACE(angle);
		float levels[Sfx::Level::kCount];
		Sfx::PanLevels(0.5f, angle, levels);
		// Sums the squares of all eight levels, so power that leaked into a level without a named
		// speaker would be counted too.
		float sum = 0.0f;
		for (float level : levels)
			sum += level * level;
		EXPECT_NEAR(sum, 1.0f, 1e-4f) << "the panner keeps the total power";
		EXPECT_EQ(levels[kLowFrequency], 0.0f);
	}
	float xy[Sfx::Level::kCount];
	// The point (0, 2) lies outside the unit circle but must give the same result as the edge, the
	// centre alone at gain 1: the radius does not push a gain above 1.
	Sfx::PanLevelsXY(0.0f, 2.0f, xy);
	ExpectLevels(xy, {0, 0, 0, 0, 1, 0});
	// With y pointing ahead and x to the right, (1, 0) is radius 1 at 90 degrees. Swapping the
	// axes in the conversion would turn it into 0 degrees and the centre speaker.
	Sfx::PanLevelsXY(1.0f, 0.0f, xy);
	float angle[Sfx::Level::kCount];
	Sfx::PanLevels(1.0f, 90.0f, angle);
	for (int i = 0; i < Sfx::Level::kCount; ++i)
		EXPECT_NEAR(xy[i], angle[i], kTolerance) << "x right is 90 degrees";
}

TEST(SoundDropoff, CurvesFallFromOneToZero)
{
	struct Case
	{
		int function;
		float f;
		float want;
	};
	// Here f is the share of the dropoff distance covered. The value for curve 0 at a half equals
	// (1 - 0.5 * 0.5) squared, and those for curve 3 equal the root of 1 - f: 0.75 gives 0.5 and
	// 0.99 gives 0.1. The numbers 4 and -1 name no curve and give silence, even at f = 0, where
	// the real curves start at 1.
	const Case cases[] = {
	    {0, 0.0f, 1.0f},  {0, 1.0f, 0.0f},  {0, 0.5f, 0.5625f}, {1, 0.25f, 0.75f}, {2, 0.5f, 0.25f},
	    {3, 0.75f, 0.5f}, {3, 0.99f, 0.1f}, {3, 1.0f, 0.0f},    {4, 0.1f, 0.0f},   {-1, 0.0f, 0.0f},
	};
	for (const Case& c : cases)
		EXPECT_NEAR(Sfx::DropoffAttenuation(c.function, c.f), c.want, kTolerance)
		    << "curve " << c.function << " at " << c.f;
}

// Puts the listener at the origin so that the source's coordinates are also its offset from the
// listener. The listener's matrix and the dropoff settings keep their defaults; a test that works
// out exact levels picks the linear curve itself.
Sfx::CSoundParams SourceAt(float x, float y, float z)
{
	Sfx::CSoundParams params;
	params.SetSourcePosition(x, y, z, 1.0f);
	params.listenerPosition = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return params;
}

TEST(SoundVolume, OperationsTouchOnlyTheLevelsOfTheType)
{
	// A block whose eight levels are 1, 2, ..., 8 (the unused ones tell whether an operation reached them).
	auto counting = [](int type)
	{
		Sfx::CVolume volume;
		volume.SetType(type);
		// Fills all eight levels whatever the type, because types 0 and 1 use only the first two.
		// The values 3 to 8 then show whether an operation wrote past them.
		for (int i = 0; i < Sfx::Level::kCount; ++i)
			volume.levels[i] = static_cast<float>(i + 1);
		return volume;
	};
	Sfx::CVolume quiet;
	quiet.SetType(2);
	for (float& level : quiet.levels)
		level = -0.5f;
	struct Case
	{
		const char* what;
		int type;
		// A plain function pointer is enough because the lambdas in the table capture nothing; all
		// they need comes in as arguments.
		void (*apply)(Sfx::CVolume&, const Sfx::CVolume& other);
		float expected[Sfx::Level::kCount];
	};
	// The quarter step goes from 1 and 2 towards -0.5: 1 - 0.25 * 1.5 = 0.625 and 2 - 0.25 * 2.5 =
	// 1.375. It starts from a copy of v because v is also the target. SetAll cuts 5 down to 4, but
	// scaling by a factor has no such limit: 8 becomes 16.
	const Case cases[] = {
	    {"set all, stereo",
	     0,
	     [](Sfx::CVolume& v, const Sfx::CVolume&) { v.SetAll(0.5f); },
	     {0.5f, 0.5f, 3, 4, 5, 6, 7, 8}},
	    {"set all, surround",
	     2,
	     [](Sfx::CVolume& v, const Sfx::CVolume&) { v.SetAll(0.5f); },
	     {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
	    {"set all limits at 4",
	     1,
	     [](Sfx::CVolume& v, const Sfx::CVolume&) { v.SetAll(5.0f); },
	     {4, 4, 3, 4, 5, 6, 7, 8}},
	    {"percent",
	     0,
	     [](Sfx::CVolume& v, const Sfx::CVolume&) { v.ScaleByPercent(50.0f); },
	     {0.5f, 1, 3, 4, 5, 6, 7, 8}},
	    {"factor",
	     2,
	     [](Sfx::CVolume& v, const Sfx::CVolume&) { v.ScaleByFactor(2.0f); },
	     {2, 4, 6, 8, 10, 12, 14, 16}},
	    {"interpolate a quarter",
	     0,
	     [](Sfx::CVolume& v, const Sfx::CVolume& other) { v.Interpolate(Sfx::CVolume(v), other, 0.25f); },
	     {0.625f, 1.375f, 3, 4, 5, 6, 7, 8}},
	    {"assign stereo keeps the rest",
	     0,
	     [](Sfx::CVolume& v, const Sfx::CVolume& other) { v.Assign(other); },
	     {-0.5f, -0.5f, 3, 4, 5, 6, 7, 8}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Sfx::CVolume volume = counting(c.type);
		Sfx::CVolume other = quiet;
		// Gives the second operand the type of the case. Assign takes over the type of its source,
		// so without this the stereo case would turn into type 2 and overwrite all eight levels.
		other.SetType(c.type);
		c.apply(volume, other);
		EXPECT_EQ(volume.type, c.type);
		for (int i = 0; i < Sfx::Level::kCount; ++i)
			EXPECT_FLOAT_EQ(volume.levels[i], c.expected[i]) << "level " << i;
	}

	// Assigning copies the type first, then the levels that type uses.
	Sfx::CVolume wide = counting(0);
	wide.Assign(quiet);
	EXPECT_EQ(wide.type, 2);
	// All eight must have changed. Had the levels been copied under the old type 0, only the first
	// two would be -0.5 and the rest would still be 3 to 8.
	for (float level : wide.levels)
		EXPECT_FLOAT_EQ(level, -0.5f);

	// The largest level is absolute and looks only at the used levels; silence likewise.
	Sfx::CVolume probe;
	EXPECT_EQ(probe.type, 0);
	EXPECT_TRUE(probe.IsSilent()) << "a new block is silent";
	probe.levels[5] = 3.0f;
	EXPECT_TRUE(probe.IsSilent()) << "level 5 is not used by type 0";
	EXPECT_FLOAT_EQ(probe.MaxLevel(), 0.0f);
	probe.levels[1] = -0.75f;
	EXPECT_FALSE(probe.IsSilent());
	EXPECT_FLOAT_EQ(probe.MaxLevel(), 0.75f);
	// Changing the type does not clear anything: the 3.0 written to level 5 earlier was only
	// hidden by type 0, and now outweighs the 0.75.
	probe.SetType(2);
	EXPECT_FLOAT_EQ(probe.MaxLevel(), 3.0f);
}

TEST(SoundDropoff, CurvesByNameAndBack)
{
	struct Case
	{
		uint32_t name;
		int function;
	};
	// A name that is not a curve, and the checksum 0, both fall back to the standard curve. This
	// differs from an unknown curve number, which attenuates to silence.
	const Case cases[] = {
	    {"standard"_crc, 0},        {"linear"_crc, 1}, {"exponential"_crc, 2},
	    {"inv_exponential"_crc, 3}, {"smooth"_crc, 0}, {0, 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Sfx::GetDropoffFunctionFromName(c.name), c.function) << std::hex << c.name;
	// The position in this array is the curve number, so the loop below checks both directions of
	// the mapping with one index.
	const uint32_t names[] = {"standard"_crc, "linear"_crc, "exponential"_crc, "inv_exponential"_crc};
	for (int function = 0; function < 4; ++function)
	{
		EXPECT_EQ(Sfx::GetDropoffFunctionName(function), names[function]) << function;
		EXPECT_EQ(Sfx::GetDropoffFunctionFromName(Sfx::GetDropoffFunctionName(function)), function);
	}
	// Numbers just outside 0 to 3 give the name 0. Since 0 reads back as curve 0, a bad number
	// does not survive a round trip.
	for (int other : {-1, 4, 100})
		EXPECT_EQ(Sfx::GetDropoffFunctionName(other), 0u) << other;
}

TEST(SoundParams, SetPositionalSetsTheFlagAndTheVolumeType)
{
	struct Case
	{
		uint32_t before;
		int typeBefore;
		bool positional;
		uint32_t after;
		int typeAfter;
	};
	using namespace Sfx::SoundFlags;
	// Switching to positional always selects type 2, and switching it off selects type 0, even
	// from type 1 with the flag already clear, as in the last case. The other flag bits must come
	// through unchanged.
	const Case cases[] = {
	    {0, 0, true, kPositional, 2},
	    {kReferencePoint, 1, true, kPositional | kReferencePoint, 2},
	    {kPositional | kNoPhaseInversion, 2, false, kNoPhaseInversion, 0},
	    {kPositional, 2, true, kPositional, 2},
	    {0, 1, false, 0, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.before) + (c.positional ? " made positional" : " made plain"));
		Sfx::CSoundParams params;
		params.flags = c.before;
		params.volume.SetType(c.typeBefore);
		params.SetPositional(c.positional);
		EXPECT_EQ(params.flags, c.after);
		EXPECT_EQ(params.volume.type, c.typeAfter);
		EXPECT_FLOAT_EQ(params.volume.levels[0], 1.0f) << "the levels stay";
		EXPECT_FLOAT_EQ(params.volume.levels[1], 1.0f);
	}
}

TEST(SoundDropoff, TheRangeEndsAtTheDropoffDistance)
{
	struct Case
	{
		const char* what;
		float distance;
		float dropoff;
		bool reference; // a reference point 10 from the listener
		bool audible;
	};
	// The limit is exclusive: 24.9 is heard and 25.0 is not. A dropoff of 0 stands for the default
	// 25, but a negative one is not replaced, so even a source at the listener's own position is
	// out of range.
	const Case cases[] = {
	    {"inside the default 25", 24.9f, 0.0f, false, true},
	    {"at the default 25", 25.0f, 0.0f, false, false},
	    {"beyond the default", 30.0f, 0.0f, false, false},
	    {"a distance of its own", 30.0f, 40.0f, false, true},
	    {"at the listener with no distance", 0.0f, -1.0f, false, false},
	    {"the reference point adds its distance", 30.0f, 5.0f, true, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Sfx::CSoundParams params = SourceAt(c.distance, 0.0f, 0.0f);
		params.dropoffDistance = c.dropoff;
		if (c.reference)
			params.SetReferencePoint(0.0f, 10.0f, 0.0f, 1.0f);
		// Without an output block the call only answers whether the source is in range. The second
		// call, with a block to fill, must give the same answer, or a caller that asks first would
		// decide differently from one that computes the levels.
		EXPECT_EQ(Sfx::ComputePositionalLevels(nullptr, params, 10.0f), c.audible);
		Sfx::CVolume out;
		out.type = 2;
		EXPECT_EQ(Sfx::ComputePositionalLevels(&out, params, 10.0f), c.audible);
	}
	// D = d = 0 passes the range test: only the hysteresis lets it through.
	Sfx::CSoundParams here = SourceAt(0.0f, 0.0f, 0.0f);
	here.SetReferencePoint(0.0f, 0.0f, 0.0f, 1.0f);
	EXPECT_TRUE(Sfx::ComputePositionalLevels(nullptr, here, 10.0f));
}

TEST(SoundCone, FullInsideOutsideValueBeyondAndBlendedBetween)
{
	const Mth::Vector ahead(0.0f, 0.0f, -10.0f); // the source, seen from the listener at the origin
	struct Case
	{
		const char* what;
		Mth::Vector facing;
		float want;
	};
	const float cos60 = 0.5f;
	const float sin60 = 0.8660254f;
	// The source is at z = -10, so the listener lies along +z from it, and angles are measured off
	// the facing axis. Halfway from 30 to 90 degrees gives 1 - 0.5 * (1 - 0.2) = 0.6, so the blend
	// is linear in the angle, not its cosine. The last facing is about 79 degrees off in three
	// dimensions, but 0 once its height is dropped.
	const Case cases[] = {
	    {"facing the listener", {0.0f, 0.0f, 1.0f}, 1.0f},
	    {"within the inside angle", {0.3f, 0.0f, 1.0f}, 1.0f},
	    {"halfway between the angles", {sin60, 0.0f, cos60}, 0.6f},
	    {"at the outside angle", {1.0f, 0.0f, 0.0f}, 0.2f},
	    {"facing away", {0.0f, 0.0f, -1.0f}, 0.2f},
	    {"height does not count", {0.0f, 5.0f, 1.0f}, 1.0f},
	};
	for (const Case& c : cases)
		EXPECT_NEAR(Sfx::ConeFactor(ahead, c.facing, 30.0f, 90.0f, 0.2f), c.want, 1e-4f) << c.what;
}

TEST(SoundDoppler, FactorFollowsTheClosingSpeedWithinItsLimits)
{
	struct Case
	{
		const char* what;
		float sourceSpeed; // along -x, towards the listener at the origin from x = 10
		float want;
	};
	// The wanted factors are 1 / (1 - speed / 10): a speed of 2 gives 1 / 0.8 = 1.25 and -2.5
	// gives 1 / 1.25 = 0.8. Speed 6 would give 2.5 and is held at 1.75; -100 would give about 0.09
	// and is held at 0.25. At 10 the divisor is 0, so that case must reach the upper limit without
	// an infinite result.
	const Case cases[] = {
	    {"still", 0.0f, 1.0f},
	    {"approaching", 2.0f, 1.25f},
	    {"receding", -2.5f, 0.8f},
	    {"receding fast: the lower limit", -100.0f, 0.25f},
	    {"approaching fast: the upper limit", 6.0f, 1.75f},
	    {"at the speed of sound", 10.0f, 1.75f},
	};
	for (const Case& c : cases)
	{
		Sfx::CSoundParams params = SourceAt(10.0f, 0.0f, 0.0f);
		params.doppler = 100.0f;
		params.sourceVelocity = Mth::Vector(-c.sourceSpeed, 0.0f, 0.0f);
		EXPECT_NEAR(Sfx::DopplerFactor(params), c.want, 1e-5f) << c.what;
	}
}

TEST(SoundStereoPanning, SidesAndPhaseInversionBehind)
{
	struct Case
	{
		const char* what;
		Mth::Vector at;
		int type;
		bool noInversion;
		float left;
		float right;
	};
	// Linear dropoff over 25: a source 5 away is at 0.8.
	const Case cases[] = {
	    {"right", {5, 0, 0}, 0, false, 0.0f, 0.8f},
	    {"left", {-5, 0, 0}, 0, false, 0.8f, 0.0f},
	    {"ahead", {0, 0, -5}, 1, false, 0.6f, 0.6f},
	    {"behind, plain stereo", {0, 0, 5}, 0, false, 0.6f, 0.6f},
	    {"behind, encoded: the left side inverts on a tie", {0, 0, 5}, 1, false, -0.6f, 0.6f},
	    {"behind right: the quieter left inverts", {3, 0, 4}, 1, false, -0.288f, 0.768f},
	    {"behind left: the quieter right inverts", {-3, 0, 4}, 1, false, 0.768f, -0.288f},
	    {"behind, inversion switched off", {0, 0, 5}, 1, true, 0.6f, 0.6f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Sfx::CSoundParams params = SourceAt(c.at.x, c.at.y, c.at.z);
		params.dropoffFunction = 1;
		if (c.noInversion)
			params.flags |= Sfx::SoundFlags::kNoPhaseInversion;
		Sfx::CVolume out;
		// The caller's type decides which kind of levels is computed, so it has to be set before
		// the call; a new block is type 0, plain stereo.
		out.type = c.type;
		ASSERT_TRUE(Sfx::ComputePositionalLevels(&out, params, 10.0f));
		EXPECT_NEAR(out.levels[0], c.left, 1e-4f);
		EXPECT_NEAR(out.levels[1], c.right, 1e-4f);
	}
}

TEST(SoundPositional, FiveSpeakerLevelsInListenerSpaceKeepTheAttenuatedPower)
{
	Mth::Matrix facingMinusX; // right (0, 0, -1), up, at (1, 0, 0): the listener looks along -x
	// Row 0 is the listener's right and row 2 points out of its back, since an unturned listener
	// looks along -z. Row 1, up, keeps its identity value.
	facingMinusX[0] = Mth::Vector(0.0f, 0.0f, -1.0f, 0.0f);
	facingMinusX[2] = Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f);
	Mth::Matrix singular;
	// An all-zero matrix has no inverse, so the source cannot be brought into listener space
	// through it. The case expects the same levels as for the identity matrix.
	singular.Zero();
	struct Case
	{
		const char* what;
		Mth::Vector at;
		Mth::Matrix listener;
		float spread;
		Six want; // before the attenuation of 0.6 (linear over 25 at 10)
	};
	const float third = std::sqrt(1.0f / 3.0f);
	const float twoThirds = std::sqrt(2.0f / 3.0f);
	// A source level with the listener and as far away as the spread pans at radius 1, the edge of
	// the circle. With spread 0 there is nothing to divide by, and the pan goes to the edge as
	// well. Overhead the horizontal offset is 0, so all five speakers share equally, and their
	// power of 5/6 is raised to 1.
	const Case cases[] = {
	    {"ahead at the spread: the centre", {0, 0, -10}, Mth::Matrix(), 10.0f, {0, 0, 0, 0, 1, 0}},
	    {"to the right", {10, 0, 0}, Mth::Matrix(), 10.0f, {0, third, 0, twoThirds, 0, 0}},
	    {"ahead of a turned listener", {-10, 0, 0}, facingMinusX, 10.0f, {0, 0, 0, 0, 1, 0}},
	    {"no spread pans fully", {0, 0, -10}, Mth::Matrix(), 0.0f, {0, 0, 0, 0, 1, 0}},
	    {"a singular listener counts as unturned", {10, 0, 0}, singular, 10.0f, {0, third, 0, twoThirds, 0, 0}},
	    {"overhead: every speaker, scaled back to the attenuated power",
	     {0, 10, 0},
	     Mth::Matrix(),
	     10.0f,
	     {kFifth, kFifth, kFifth, kFifth, kFifth, 0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Sfx::CSoundParams params = SourceAt(c.at.x, c.at.y, c.at.z);
		params.dropoffFunction = 1;
		params.listenerMatrix = c.listener;
		Sfx::CVolume out;
		out.type = 2;
		ASSERT_TRUE(Sfx::ComputePositionalLevels(&out, params, c.spread));
		// Takes out the dropoff of 1 - 10/25 = 0.6, so that the table can hold pure panning gains.
		for (float& level : out.levels)
			level /= 0.6f;
		ExpectLevels(out.levels, c.want);
	}
}

TEST(SoundPositional, ConesShapeVolumeAndCutoff)
{
	Sfx::CSoundParams params = SourceAt(0.0f, 0.0f, -10.0f);
	params.dropoffFunction = 1;
	params.orientation = Mth::Vector(0.0f, 0.0f, -1.0f); // facing away from the listener
	// Each flag switches on its own cone. The angles match, so turning the source moves both from
	// fully outside to fully inside at once.
	params.coneFlags = Sfx::ConeFlags::kVolume | Sfx::ConeFlags::kLowpass;
	params.volumeCone = {30.0f, 90.0f, 0.5f};
	params.lowpassCone = {30.0f, 90.0f, 2000.0f};
	Sfx::CVolume out;
	out.type = 2;
	float cutoff = 0.0f;
	ASSERT_TRUE(Sfx::ComputePositionalLevels(&out, params, 10.0f, &cutoff));
	// Facing away is 180 degrees off the axis, beyond the outside angle of 90. The cone's 0.5
	// multiplies the dropoff's 0.6, giving 0.3 in the centre.
	EXPECT_NEAR(out.levels[kCentre], 0.6f * 0.5f, 1e-5f);
	EXPECT_NEAR(cutoff, 2000.0f, 1e-2f) << "outside the cone the cutoff is the cone's own";
	params.orientation = Mth::Vector(0.0f, 0.0f, 1.0f);
	ASSERT_TRUE(Sfx::ComputePositionalLevels(&out, params, 10.0f, &cutoff));
	EXPECT_NEAR(out.levels[kCentre], 0.6f, 1e-5f);
	EXPECT_NEAR(cutoff, Sfx::kLowpassUpperCutoff, 1e-2f) << "inside the cone nothing is filtered";
}

TEST(SoundSpeakerTable, MonoStereoAndWiderSounds)
{
	Sfx::CVolume stereo;
	stereo.levels[0] = 0.5f;
	stereo.levels[1] = 0.3f;
	Sfx::CVolume surround;
	surround.type = 2;
	surround.levels[kRearLeft] = 0.7f;
	surround.levels[kCentre] = 0.2f;
	Sfx::CSoundParams unpanned;
	Sfx::CSoundParams ahead; // pan1 straight ahead, pan2 straight left
	ahead.pan1[1] = 1.0f;
	ahead.pan2[0] = -1.0f;
	ahead.panSet = true;
	struct Cell
	{
		int speaker;
		int input;
		float gain;
	};
	struct Case
	{
		const char* what;
		// The cases hold references, so the volumes and parameters are named locals that outlive
		// the table.
		const Sfx::CVolume& volume;
		const Sfx::CSoundParams& params;
		int channels;
		bool stereoOutput;
		std::vector<Cell> cells; // every other cell is 0
	};
	const float third = std::sqrt(1.0f / 3.0f);
	const float twoThirds = std::sqrt(2.0f / 3.0f);
	// Mono uses the mean of both levels, (0.5 + 0.3) / 2 = 0.4. For stereo, input 0 follows pan1
	// and input 1 follows pan2; straight left is 270 degrees, a third of the way from rear left at
	// 240 to front left at 330, which splits the 0.3 by the roots of 2/3 and 1/3.
	const Case cases[] = {
	    {"mono: the mean on the front pair and the centre",
	     stereo,
	     unpanned,
	     1,
	     false,
	     {{kFrontLeft, 0, 0.4f}, {kFrontRight, 0, 0.4f}, {kCentre, 0, 0.4f}}},
	    {"mono panned ahead", stereo, ahead, 1, false, {{kCentre, 0, 0.4f}}},
	    {"mono pans are dropped on a stereo output",
	     stereo,
	     ahead,
	     1,
	     true,
	     {{kFrontLeft, 0, 0.4f}, {kFrontRight, 0, 0.4f}, {kCentre, 0, 0.4f}}},
	    {"stereo: each input to its side", stereo, unpanned, 2, false, {{kFrontLeft, 0, 0.5f}, {kFrontRight, 1, 0.3f}}},
	    {"stereo panned: each input by its own pan",
	     stereo,
	     ahead,
	     2,
	     false,
	     {{kCentre, 0, 0.5f}, {kRearLeft, 1, 0.3f * twoThirds}, {kFrontLeft, 1, 0.3f * third}}},
	    {"more than two channels are silent", stereo, unpanned, 6, false, {}},
	    {"type 2: every input at each speaker's level",
	     surround,
	     unpanned,
	     6,
	     false,
	     {{kRearLeft, 0, 0.7f}, {kRearLeft, 1, 0.7f}, {kCentre, 0, 0.2f}, {kCentre, 1, 0.2f}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Sfx::CSpeakerTable table = Sfx::MakeSpeakerTable(c.volume, c.params, c.channels, c.stereoOutput);
		// Starts at zero, so a gain on any speaker or input the case does not list fails the
		// comparison.
		float want[Sfx::Level::kCount][2] = {};
		for (const Cell& cell : c.cells)
			want[cell.speaker][cell.input] = cell.gain;
		for (int s = 0; s < Sfx::Level::kCount; ++s)
			for (int i = 0; i < 2; ++i)
				EXPECT_NEAR(table.gains[s][i], want[s][i], 1e-5f) << "speaker " << s << " input " << i;
	}
}

TEST(SoundParams, PansFromAStructure)
{
	struct Key
	{
		uint32_t name;
		float value;
	};
	struct Case
	{
		const char* what;
		std::vector<Key> keys;
		bool set;
		float pan1[2];
		float pan2[2];
	};
	const float sin15 = 0.25881905f;
	const float cos15 = 0.96592583f;
	// Position 50 is 15 degrees, so one unit is 0.3 degrees, and a pan is stored as (sine, cosine)
	// with y ahead. Coordinates left out stay 0, and 2.0 is cut to 1. Once a position is given,
	// the pan2 coordinate beside it is not read.
	const Case cases[] = {
	    {"nothing", {}, false, {0, 0}, {0, 0}},
	    {"position 0: pan1 ahead, pan2 at 330 degrees",
	     {{0x1CE7C3F5, 0.0f}, {0x85EE924F, 0.0f}},
	     true,
	     {0, 1},
	     {-0.5f, 0.8660254f}},
	    {"position 50 is 15 degrees right", {{0x1CE7C3F5, 50.0f}}, true, {sin15, cos15}, {0, 0}},
	    {"position -50 is 15 degrees left", {{0x1CE7C3F5, -50.0f}}, true, {-sin15, cos15}, {0, 0}},
	    {"the position form reads nothing else", {{0x1CE7C3F5, 0.0f}, {"pan2x"_crc, 0.5f}}, true, {0, 1}, {0, 0}},
	    {"coordinates, clamped", {{"pan1x"_crc, 2.0f}, {"pan2y"_crc, -0.25f}}, true, {1, 0}, {0, -0.25f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Script::CStruct params;
		for (const Key& key : c.keys)
			params.AddFloat(key.name, key.value);
		Sfx::CSoundParams out;
		// The return value tells whether any pan was found, so an empty structure gives false and
		// leaves both pans at 0.
		EXPECT_EQ(out.ParseFromStruct(params), c.set);
		EXPECT_NEAR(out.pan1[0], c.pan1[0], 1e-5f);
		EXPECT_NEAR(out.pan1[1], c.pan1[1], 1e-5f);
		EXPECT_NEAR(out.pan2[0], c.pan2[0], 1e-5f);
		EXPECT_NEAR(out.pan2[1], c.pan2[1], 1e-5f);
	}
}

TEST(SoundParams, RandomPansStayOnTheirDisc)
{
	// A fixed seed makes the 50 rounds draw the same numbers on every run, so a failure can be
	// repeated.
	Mth::SetRandomSeed(7);
	for (int i = 0; i < 50; ++i)
	{
		Script::CStruct inside;
		inside.AddChecksum("pan1random"_crc, "inside"_crc);
		Script::CStruct outside;
		outside.AddChecksum("pan2random"_crc, "outside"_crc);
		Script::CStruct range;
		range.AddFloat(0x3F4E6DBE, 80.0f);
		range.AddFloat(0xEBBDCA5D, 100.0f);
		Sfx::CSoundParams a;
		Sfx::CSoundParams b;
		Sfx::CSoundParams r;
		ASSERT_TRUE(a.ParseFromStruct(inside));
		ASSERT_TRUE(b.ParseFromStruct(outside));
		ASSERT_TRUE(r.ParseFromStruct(range));
		EXPECT_GE(a.pan1[0], -1.0f);
		EXPECT_LT(a.pan1[0], 1.0f);
		EXPECT_NEAR(std::hypot(b.pan2[0], b.pan2[1]), 1.0f, 1e-5f) << "outside: on the circle";
		// The arguments are x first, then y, because the angle is measured from straight ahead
		// towards the right. The lower bound in the check leaves 0.01 degrees for rounding on the
		// way through sine, cosine and back.
		const float degrees = std::atan2(r.pan1[0], r.pan1[1]) * 180.0f / 3.14159265f;
		EXPECT_GE(degrees, 79.99f);
		EXPECT_LT(degrees, 100.0f);
	}
}

TEST(SoundParams, ConesFromAStructure)
{
	Script::CStruct volume;
	volume.AddFloat("insideangle"_crc, 20.0f);
	volume.AddFloat("outsideangle"_crc, 80.0f);
	volume.AddFloat("outsidelevel"_crc, 50.0f);
	Script::CStruct lowpass;
	lowpass.AddFloat("outsidelevel"_crc, 3000.0f);
	Script::CStruct cones;
	// The inner structures are filled before they are added and stay alive until ParseCones has
	// run, so the order of these steps matters if one is changed.
	cones.AddStructure("volumecone"_crc, &volume);
	cones.AddStructure(0x9F6B8E32, &lowpass);
	Script::CStruct params;
	params.AddStructure(0x518030B4, &cones);
	Sfx::CSoundParams out;
	// A value that differs from anything in the structures. The low-pass cone there has no inside
	// angle, so 45 must still be in place after parsing.
	out.lowpassCone.insideAngle = 45.0f;
	out.ParseCones(params);
	EXPECT_EQ(out.coneFlags, Sfx::ConeFlags::kVolume | Sfx::ConeFlags::kLowpass);
	EXPECT_FLOAT_EQ(out.volumeCone.insideAngle, 20.0f);
	EXPECT_FLOAT_EQ(out.volumeCone.outsideAngle, 80.0f);
	EXPECT_FLOAT_EQ(out.volumeCone.outside, 0.5f) << "the volume cone's level is in percent";
	EXPECT_FLOAT_EQ(out.lowpassCone.outside, 3000.0f);
	EXPECT_FLOAT_EQ(out.lowpassCone.insideAngle, 45.0f) << "a missing key keeps the field";
}

} // namespace SoundPanningTests
