// Camera smoothing's blend factor, the wave oscillator and range map, and the handcam's shake and drift: values
// against hand-computed ones, and the same offsets from the same random stream.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "camera_test_util.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "matrix_expect.h"
#include "objects/components/camera_handcam.h"

namespace CameraHandcamTests
{

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kHarmonics = 0xa8123693u;

using CameraTest::RotX;
using CameraTest::RotY;

Mth::CRandom Seeded(int32_t seed)
{
	Mth::CRandom random;
	random.Seed(seed);
	return random;
}

// An oscillator with a fixed phase and wave.
Obj::CWaveOscillator Wave(float phase, float amplitude, float center, std::vector<int32_t> harmonics)
{
	Mth::CRandom random = Seeded(1);
	Obj::CWaveOscillator wave(random);
	wave.phase = phase;
	wave.amplitude = amplitude;
	wave.center = center;
	wave.harmonics = std::move(harmonics);
	return wave;
}

Script::CArray* PairArray(float a, float b, float c, float d)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(2, Script::ESymbolType::Pair);
	array->SetPair(0, new Script::CPair(a, b));
	array->SetPair(1, new Script::CPair(c, d));
	return array;
}

// A sub-structure of an oscillator: amplitude, Center, periodbase and harmonics.
Script::CStruct* OscillatorStruct(float amplitude, float center, float periodBase, std::vector<int32_t> harmonics)
{
	auto* params = new Script::CStruct;
	params->AddFloat(Crc::NameChecksum("amplitude"), amplitude);
	params->AddFloat(Crc::NameChecksum("Center"), center);
	params->AddFloat(Crc::NameChecksum("periodbase"), periodBase);
	auto* array = new Script::CArray;
	array->SetSizeAndType(static_cast<uint32_t>(harmonics.size()), Script::ESymbolType::Integer);
	for (size_t i = 0; i < harmonics.size(); ++i)
		array->SetInteger(static_cast<uint32_t>(i), harmonics[i]);
	params->AddArrayPointer(kHarmonics, array);
	return params;
}

// Handcam parameters with every entry; the waves have distinct speeds so that their values differ frame by frame.
void FillHandcam(Script::CStruct& params)
{
	params.AddStructurePointer(0x22f88269u, OscillatorStruct(1.0f, 0.0f, 0.05f, {1, 2}));
	params.AddStructurePointer(0x55ffb2ffu, OscillatorStruct(1.0f, 0.0f, 0.03f, {1}));
	params.AddStructurePointer(0x617aa978u, OscillatorStruct(0.1f, 0.2f, 0.01f, {1}));
	params.AddStructurePointer(0x0e2ad574u, OscillatorStruct(0.1f, 0.3f, 0.02f, {1}));
	params.AddArrayPointer(0x36ee1724u, PairArray(0.2f, 0.05f, 30.0f, 90.0f));
	params.AddStructurePointer(0x45ac85f0u, OscillatorStruct(0.5f, 0.5f, 0.01f, {1}));
	params.AddArrayPointer(0x1eae161cu, PairArray(1.0f, 0.0f, 0.0f, 1.0f));
	params.AddArrayPointer(0x9ad5e1abu, PairArray(1.0f, 1.0f, 0.0f, 0.0f));
}

TEST(CameraSmoothing, FactorByProgressDropoffAndFrameLength)
{
	struct Case
	{
		float mid, end, dropoff, progress, frameDelta, expected;
	};
	const Case cases[] = {
	    // Dropoff 0: the end amount holds all through the move.
	    {0.5f, 0.2f, 0.0f, 0.5f, 0.0f, 0.8f},
	    // No lag at all: the camera follows at once, whatever the frame.
	    {0.0f, 0.0f, 1.0f, 0.3f, 1.0f / 60.0f, 1.0f},
	    {0.0f, 0.0f, 1.0f, 0.3f, 1.0f / 15.0f, 1.0f},
	    // The middle of a move lags by the mid amount, its ends by the end amount (one nominal frame gives 1 - lag).
	    {0.6f, 0.2f, 1.0f, 0.5f, 1.0f / 60.0f, 0.4f},
	    {0.6f, 0.2f, 1.0f, 1.0f, 1.0f / 60.0f, 0.8f},
	    {0.6f, 0.2f, 1.0f, 0.0f, 1.0f / 60.0f, 0.8f},
	    // p 0.75: |2p - 1| = 0.5; dropoff 1 gives the lag halfway (0.4), dropoff 2 a quarter of the way (0.5).
	    {0.6f, 0.2f, 1.0f, 0.75f, 0.0f, 0.6f},
	    {0.6f, 0.2f, 2.0f, 0.75f, 0.0f, 0.5f},
	    // Two nominal frames at k = 0.5: f = 1, f / (1 - k + f) = 2/3.
	    {0.6f, 0.2f, 2.0f, 0.75f, 2.0f / 60.0f, 2.0f / 3.0f},
	    // A progress outside [0, 1] makes w above 1, which counts as 0: the mid amount.
	    {0.6f, 0.2f, 1.0f, 1.5f, 0.0f, 0.4f},
	    // A lag of 2 over two nominal frames would divide by zero: the nominal factor 1 - lag stands instead.
	    {2.0f, 2.0f, 1.0f, 0.5f, 2.0f / 60.0f, -1.0f},
	};
	for (const Case& c : cases)
	{
		Obj::CCameraSmoothing smoothing;
		smoothing.midAmount = c.mid;
		smoothing.endAmount = c.end;
		smoothing.dropoff = c.dropoff;
		EXPECT_NEAR(smoothing.GetFactor(c.progress, c.frameDelta, 60.0f), c.expected, 1e-5f)
		    << "mid " << c.mid << " end " << c.end << " dropoff " << c.dropoff << " p " << c.progress << " delta "
		    << c.frameDelta;
	}
}

TEST(CameraSmoothing, ReadsOnlyTheKeysGivenAndKeepsTheDropoffPositive)
{
	Obj::CCameraSmoothing smoothing;
	Script::CStruct params;
	params.AddInteger(Crc::NameChecksum("on"), 1);
	params.AddFloat(0x2762becdu, 0.7f);
	params.AddFloat(0xb69feec6u, 0.1f);
	params.AddFloat(Crc::NameChecksum("lerp_dropoff"), -2.0f);
	smoothing.ReadFromStructure(params);
	EXPECT_TRUE(smoothing.on);
	EXPECT_FLOAT_EQ(smoothing.midAmount, 0.7f);
	EXPECT_FLOAT_EQ(smoothing.endAmount, 0.1f);
	EXPECT_FLOAT_EQ(smoothing.dropoff, 2.0f);

	Script::CStruct off;
	off.AddInteger(Crc::NameChecksum("on"), 0);
	smoothing.ReadFromStructure(off);
	EXPECT_FALSE(smoothing.on);
	EXPECT_FLOAT_EQ(smoothing.midAmount, 0.7f);
	EXPECT_FLOAT_EQ(smoothing.dropoff, 2.0f);
}

TEST(WaveOscillator, ValueOfTheHarmonicSum)
{
	struct Case
	{
		float phase, amplitude, center;
		std::vector<int32_t> harmonics;
		float expected;
	};
	const Case cases[] = {
	    {kPi / 2.0f, 2.0f, 1.0f, {1}, 3.0f},
	    // sin(pi/2) + sin(3 pi/2) / 3.
	    {kPi / 2.0f, 1.0f, 0.0f, {1, 3}, 1.0f - 1.0f / 3.0f},
	    // sin(pi/6 x 2) / 2.
	    {kPi / 6.0f, 4.0f, 0.0f, {2}, 4.0f * std::sin(kPi / 3.0f) / 2.0f},
	    {1.0f, 5.0f, 0.5f, {}, 0.5f},
	    // Harmonic 0 would divide by zero: it adds nothing.
	    {kPi / 2.0f, 2.0f, 1.0f, {0, 1}, 3.0f},
	};
	for (const Case& c : cases)
		EXPECT_NEAR(Wave(c.phase, c.amplitude, c.center, c.harmonics).GetValue(), c.expected, 1e-5f)
		    << "phase " << c.phase << " harmonics " << c.harmonics.size();
}

TEST(WaveOscillator, AdvanceWrapsThePhaseBothWays)
{
	struct Case
	{
		float phase, periodBase, frameDelta, expected;
	};
	const Case cases[] = {
	    {0.0f, 0.5f, 1.0f / 60.0f, kPi / 2.0f},
	    {0.0f, 3.0f, 1.0f / 60.0f, kPi},
	    {0.0f, -1.0f, 1.0f / 60.0f, kPi},
	    {kPi, 1.0f, 0.0f, kPi},
	    // Many turns in one long frame still land inside [0, 2 pi].
	    {0.0f, 1.0f, 1001.0f / 60.0f, kPi},
	};
	for (const Case& c : cases)
	{
		Obj::CWaveOscillator wave = Wave(c.phase, 1.0f, 0.0f, {1});
		wave.periodBase = c.periodBase;
		wave.Advance(c.frameDelta);
		EXPECT_NEAR(wave.phase, c.expected, 1e-3f) << "period " << c.periodBase << " delta " << c.frameDelta;
	}
}

TEST(WaveOscillator, ReadsItsKeysAndRefusesAMissingHarmonicList)
{
	Obj::CWaveOscillator wave = Wave(0.25f, 0.0f, 0.0f, {7});
	Script::CStruct* params = OscillatorStruct(2.0f, 1.0f, 0.5f, {1, 2, 3});
	EXPECT_TRUE(wave.ReadFromStructure(*params));
	EXPECT_FLOAT_EQ(wave.amplitude, 2.0f);
	EXPECT_FLOAT_EQ(wave.center, 1.0f);
	EXPECT_FLOAT_EQ(wave.periodBase, 0.5f);
	EXPECT_EQ(wave.harmonics, (std::vector<int32_t>{1, 2, 3}));
	EXPECT_FLOAT_EQ(wave.phase, 0.25f);
	delete params;

	Script::CStruct noHarmonics;
	noHarmonics.AddFloat(Crc::NameChecksum("amplitude"), 3.0f);
	EXPECT_FALSE(wave.ReadFromStructure(noHarmonics));
	EXPECT_EQ(wave.harmonics, (std::vector<int32_t>{1, 2, 3}));
}

TEST(RangeMap, ClampedLinearMapAndItsArray)
{
	Obj::CRangeMap map;
	map.outputStart = 10.0f;
	map.outputEnd = 20.0f;
	map.inputStart = 1.0f;
	map.inputEnd = 3.0f;
	const float inputs[] = {0.0f, 1.0f, 2.0f, 3.0f, 9.0f};
	const float outputs[] = {10.0f, 10.0f, 15.0f, 20.0f, 20.0f};
	for (int i = 0; i < 5; ++i)
		EXPECT_FLOAT_EQ(map.Map(inputs[i]), outputs[i]) << inputs[i];

	// An empty input range always gives the output at start.
	map.inputEnd = map.inputStart;
	EXPECT_FLOAT_EQ(map.Map(-5.0f), 10.0f);
	EXPECT_FLOAT_EQ(map.Map(50.0f), 10.0f);

	Script::CArray* array = PairArray(1.0f, 2.0f, 3.0f, 4.0f);
	ASSERT_TRUE(map.ReadFromArray(*array));
	EXPECT_FLOAT_EQ(map.outputStart, 1.0f);
	EXPECT_FLOAT_EQ(map.outputEnd, 2.0f);
	EXPECT_FLOAT_EQ(map.inputStart, 3.0f);
	EXPECT_FLOAT_EQ(map.inputEnd, 4.0f);
	delete array;

	Script::CArray floats;
	floats.SetSizeAndType(2, Script::ESymbolType::Float);
	EXPECT_FALSE(map.ReadFromArray(floats));
	EXPECT_FLOAT_EQ(map.outputStart, 1.0f);
}

TEST(CameraHandcam, SameRandomStreamGivesTheSameShake)
{
	// The phases are draws of stream 1: Rnd(10000) x 0.0006283185 for each of the five oscillators in order;
	// the two amplitude oscillators then start at phase 0.
	Mth::CRandom expected = Seeded(1234);
	float phases[5];
	for (float& phase : phases)
		phase = static_cast<float>(expected.Rnd(10000)) * 0.0006283185f;

	Mth::CRandom randomA = Seeded(1234);
	Mth::CRandom randomB = Seeded(1234);
	Mth::CRandom randomC = Seeded(99);
	Obj::CCameraHandcam a(randomA);
	Obj::CCameraHandcam b(randomB);
	Obj::CCameraHandcam c(randomC);
	EXPECT_FLOAT_EQ(a.horizontal.phase, phases[0]);
	EXPECT_FLOAT_EQ(a.vertical.phase, phases[1]);
	EXPECT_FLOAT_EQ(a.positionAmplitude.phase, 0.0f);
	EXPECT_FLOAT_EQ(a.rotationAmplitude.phase, 0.0f);
	EXPECT_FLOAT_EQ(a.drift.phase, phases[4]);

	Script::CStruct params;
	FillHandcam(params);
	for (Obj::CCameraHandcam* handcam : {&a, &b, &c})
	{
		ASSERT_TRUE(handcam->ReadFromStructure(params));
		handcam->shakeEnabled = true;
	}
	bool differs = false;
	for (int frame = 0; frame < 30; ++frame)
	{
		Mth::Matrix ma, mb, mc;
		Mth::Vector pa(1.0f, 2.0f, 3.0f, 1.0f), pb = pa, pc = pa;
		for (Obj::CCameraHandcam* handcam : {&a, &b, &c})
			handcam->Advance(60.0f, 1.0f / 60.0f);
		a.Apply(ma, pa);
		b.Apply(mb, pb);
		c.Apply(mc, pc);
		EXPECT_EQ(pa, pb) << "frame " << frame;
		EXPECT_EQ(ma, mb) << "frame " << frame;
		differs = differs || !(pa == pc);
	}
	EXPECT_TRUE(differs) << "another seed gives another shake";
}

TEST(CameraHandcam, ShakeOffsetsAndTurnsByTheWaves)
{
	Mth::CRandom random = Seeded(5);
	Obj::CCameraHandcam handcam(random);
	handcam.horizontal = Wave(kPi / 2.0f, 1.0f, 0.0f, {1}); // w1 = 1
	handcam.vertical = Wave(kPi / 2.0f, 0.5f, 0.0f, {1});   // w2 = 0.5
	handcam.positionAmplitude = Wave(0.0f, 0.0f, 2.0f, {}); // w3 = 2
	handcam.rotationAmplitude = Wave(0.0f, 0.0f, 0.5f, {}); // w4 = 0.5
	handcam.fovScale.outputStart = 0.2f;                    // fov scale 0.2 at any fov
	handcam.fovScale.outputEnd = 0.2f;

	Mth::Matrix m;
	Mth::Vector p(1.0f, 1.0f, 1.0f, 1.0f);
	handcam.Apply(m, p);
	EXPECT_EQ(p, Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f)) << "shake is off";

	handcam.shakeEnabled = true;
	m = RotX(0.3f);
	handcam.Apply(m, p);
	// P += w3 w1 row 0 + w3 w2 row 1; s = 0.2 x 0.5 = 0.1; M := RotY(s w1) RotX(s w2) M.
	const Mth::Matrix start = RotX(0.3f);
	const Mth::Vector expectedPos = Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f) + start[0] * 2.0f + start[1] * 1.0f;
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(p[i], expectedPos[i], 1e-5f) << i;
	TestSupport::ExpectNear(m, RotY(0.1f) * RotX(0.05f) * start);
}

TEST(CameraHandcam, DriftPullsTheNewLookBackByTheDriftWeight)
{
	struct Case
	{
		float driftCenter; // the drift wave's value
		float expectedAngle;
	};
	// previous = identity, new = RotY(0.5): angle 0.5, angle scale 1, drift by angle 1, so the weight is the wave's
	// value limited to [0, 1].
	const Case cases[] = {{0.5f, 0.25f}, {2.0f, 0.5f}, {-1.0f, 0.0f}, {0.0f, 0.0f}};
	for (const Case& c : cases)
	{
		Mth::CRandom random = Seeded(5);
		Obj::CCameraHandcam handcam(random);
		handcam.driftEnabled = true;
		handcam.drift = Wave(0.0f, 0.0f, c.driftCenter, {});
		handcam.angleScale.outputStart = handcam.angleScale.outputEnd = 1.0f;
		handcam.driftByAngle.outputStart = handcam.driftByAngle.outputEnd = 1.0f;
		Mth::Matrix next = RotY(0.5f);
		handcam.ApplyDrift(Mth::Matrix(), next);
		TestSupport::ExpectNear(next, RotY(c.expectedAngle));
	}

	Mth::CRandom random = Seeded(5);
	Obj::CCameraHandcam off(random);
	off.drift = Wave(0.0f, 0.0f, 0.5f, {});
	Mth::Matrix next = RotY(0.5f);
	off.ApplyDrift(Mth::Matrix(), next);
	TestSupport::ExpectNear(next, RotY(0.5f));
}

TEST(CameraHandcam, AMissingEntryKeepsItsSettingAndIsReported)
{
	Mth::CRandom random = Seeded(5);
	Obj::CCameraHandcam handcam(random);
	handcam.fovScale.outputStart = 7.0f;
	Script::CStruct params;
	params.AddStructurePointer(0x22f88269u, OscillatorStruct(3.0f, 0.0f, 0.1f, {1}));
	LogTest::CLogCapture log;
	EXPECT_FALSE(handcam.ReadFromStructure(params));
	EXPECT_TRUE(log.Contains("handcam parameters lack an entry"));
	EXPECT_FLOAT_EQ(handcam.horizontal.amplitude, 3.0f);
	EXPECT_FLOAT_EQ(handcam.fovScale.outputStart, 7.0f);
}

} // namespace CameraHandcamTests
