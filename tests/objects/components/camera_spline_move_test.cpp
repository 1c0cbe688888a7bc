#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "camera_test_util.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/camera_spline_move.h"

namespace CameraSplineMoveTests
{

using namespace Crc::literals;
using Obj::CCameraSplineMove;
using Obj::CCameraState;

constexpr float kPi = 3.14159265f;

struct SKey
{
	float x, y, z;
	float fov;
	float yawDegrees;
	float time = -1.0f; // the keyframe's `time`; negative: none
};

// The quaternion key of a turn about y (w is rebuilt from x, y, z by the state reader).
Mth::Vector YawQuat(float degrees)
{
	const float half = degrees * kPi / 360.0f;
	return {0.0f, std::sin(half), 0.0f};
}

Script::CStruct Keyframe(const SKey& key)
{
	Script::CStruct frame;
	frame.AddVector("pos"_crc, key.x, key.y, key.z);
	frame.AddFloat("fov"_crc, key.fov);
	frame.AddVector("quat"_crc, YawQuat(key.yawDegrees));
	if (key.time >= 0.0f)
		frame.AddFloat("time"_crc, key.time);
	return frame;
}

Script::CStruct SplineParams(const std::vector<SKey>& keys, float totalTime = -1.0f, uint32_t motion = 0)
{
	Script::CArray frames;
	frames.SetSizeAndType(static_cast<uint32_t>(keys.size()), Script::ESymbolType::Structure);
	for (uint32_t i = 0; i < keys.size(); ++i)
		frames.SetStructure(i, new Script::CStruct(Keyframe(keys[i])));
	Script::CStruct params;
	params.AddArray(Obj::kKeyFramesKey, &frames);
	if (totalTime >= 0.0f)
		params.AddFloat(Obj::kTotalTimeKey, totalTime);
	if (motion != 0)
		params.AddChecksum("motion"_crc, motion);
	return params;
}

// The orientation a keyframe with this yaw is read as (in the camera axis convention).
Mth::Matrix YawOrientation(float degrees)
{
	CCameraState state;
	Script::CStruct frame;
	frame.AddVector("quat"_crc, YawQuat(degrees));
	state.ReadFromStructure(frame);
	return state.orientation;
}

struct SMove
{
	CameraTest::CTestClock clock;
	CCameraSplineMove move{clock};
	CCameraState target;
	void At(float seconds)
	{
		clock.nowMs = 1000 + static_cast<uint32_t>(std::lround(seconds * 1000.0f));
		move.Update(target, false);
	}
};

void ExpectPose(const CCameraState& target, float x, float y, float z, float fov, float yawDegrees, const char* what)
{
	EXPECT_NEAR(target.position.x, x, 1e-4f) << what;
	EXPECT_NEAR(target.position.y, y, 1e-4f) << what;
	EXPECT_NEAR(target.position.z, z, 1e-4f) << what;
	EXPECT_NEAR(target.fov, fov, 1e-3f) << what;
	const Mth::Matrix want = YawOrientation(yawDegrees);
	for (int row = 0; row < 3; ++row)
		for (int column = 0; column < 3; ++column)
			EXPECT_NEAR(target.orientation[row][column], want[row][column], 1e-4f)
			    << what << " row " << row << " column " << column;
}

TEST(CameraSplineMove, ThreeKeysAtFixedTimes)
{
	// Keys at 0, 1 and 2 seconds (times since the previous key: none, 1, 1). Every value lies on a polynomial of
	// degree two in time (x = t, y = 2t - t^2, fov = 40 + 10t^2, yaw 45 degrees a second), which the fitted curves
	// reproduce exactly, so the path between the keys is known by hand.
	SMove s;
	ASSERT_TRUE(s.move.InitFromStructure(SplineParams({{0, 0, 0, 40, 0}, {1, 1, 0, 50, 45}, {2, 0, 0, 80, 90}})));
	EXPECT_TRUE(s.move.IsActive());
	ASSERT_EQ(s.move.Keyframes().size(), 3u);
	EXPECT_FLOAT_EQ(s.move.Keyframes()[2].time, 2.0f);
	EXPECT_EQ(s.move.GetMorph().GetDuration(), 2000u);
	EXPECT_EQ(s.move.GetMorph().GetMode(), Obj::CStandardMorphTimer::kLinear);

	struct SCase
	{
		float seconds;
		float x, y, fov, yaw;
	};
	const SCase cases[] = {
	    {0.0f, 0.0f, 0.0f, 40.0f, 0.0f},   {0.5f, 0.5f, 0.75f, 42.5f, 22.5f}, {1.0f, 1.0f, 1.0f, 50.0f, 45.0f},
	    {1.5f, 1.5f, 0.75f, 62.5f, 67.5f}, {2.0f, 2.0f, 0.0f, 80.0f, 90.0f},
	};
	for (const SCase& test : cases)
	{
		s.At(test.seconds);
		ExpectPose(s.target, test.x, test.y, 0.0f, test.fov, test.yaw, "three keys");
	}
	// The last update wrote the end of the path and ended the move; the target keeps it.
	EXPECT_FALSE(s.move.IsActive());
	s.At(3.0f);
	ExpectPose(s.target, 2.0f, 0.0f, 0.0f, 80.0f, 90.0f, "after the end");
}

TEST(CameraSplineMove, KeyframeTimesAndEasing)
{
	struct SCase
	{
		const char* name;
		std::vector<SKey> keys;
		float totalTime;
		uint32_t motion;
		float seconds;
		float x, fov;
		bool activeAfter;
	};
	const SCase cases[] = {
	    // Two keyframes blend linearly by progress, whatever their own times say.
	    {"two keys, linear", {{0, 0, 0, 40, 0}, {10, 0, 0, 60, 0, 5.0f}}, -1.0f, "linear"_crc, 2.5f, 5.0f, 50.0f, true},
	    {"two keys, smooth at a quarter",
	     {{0, 0, 0, 40, 0}, {10, 0, 0, 60, 0, 4.0f}},
	     -1.0f,
	     "smooth"_crc,
	     1.0f,
	     1.5625f,
	     43.125f,
	     true},
	    // total_time spreads four keyframes over 0, 2, 4, 6 s whatever their `time`s.
	    {"total time spreads the keys",
	     {{0, 0, 0, 30, 0, 9.0f}, {1, 0, 0, 30, 0, 9.0f}, {2, 0, 0, 30, 0, 9.0f}, {3, 0, 0, 30, 0, 9.0f}},
	     6.0f,
	     0,
	     4.0f,
	     2.0f,
	     30.0f,
	     true},
	    // One keyframe holds the camera there for its time.
	    {"one key holds", {{7, 0, 0, 55, 0, 3.0f}}, -1.0f, 0, 1.0f, 7.0f, 55.0f, true},
	    {"one key ends", {{7, 0, 0, 55, 0, 3.0f}}, -1.0f, 0, 3.0f, 7.0f, 55.0f, false},
	};
	for (const SCase& test : cases)
	{
		SMove s;
		ASSERT_TRUE(s.move.InitFromStructure(SplineParams(test.keys, test.totalTime, test.motion))) << test.name;
		s.At(test.seconds);
		EXPECT_NEAR(s.target.position.x, test.x, 1e-4f) << test.name;
		EXPECT_NEAR(s.target.fov, test.fov, 1e-3f) << test.name;
		EXPECT_EQ(s.move.IsActive(), test.activeAfter) << test.name;
	}
}

TEST(CameraSplineMove, PausedPathStandsStill)
{
	SMove s;
	ASSERT_TRUE(s.move.InitFromStructure(SplineParams({{0, 0, 0, 40, 0}, {10, 0, 0, 40, 0, 2.0f}})));
	s.At(1.0f);
	EXPECT_NEAR(s.target.position.x, 5.0f, 1e-4f);
	s.clock.nowMs = 1000 + 1500;
	s.move.Update(s.target, true);
	EXPECT_NEAR(s.target.position.x, 5.0f, 1e-4f);
	// Half a second was paused: at 2.0 s the path is where it would have been at 1.5 s.
	s.At(2.0f);
	EXPECT_NEAR(s.target.position.x, 7.5f, 1e-4f);
}

TEST(CameraSplineMove, RefusedPathsLeaveTheMoveInactive)
{
	struct SCase
	{
		const char* name;
		Script::CStruct params;
	};
	Script::CStruct noFrames;
	noFrames.AddFloat(Obj::kTotalTimeKey, 2.0f);
	const SCase cases[] = {
	    {"no keyFrames", noFrames},
	    {"empty keyFrames", SplineParams({})},
	    {"three keys at one time", SplineParams({{0, 0, 0, 40, 0}, {1, 0, 0, 40, 0, 0.0f}, {2, 0, 0, 40, 0, 0.0f}})},
	    {"spread over no time", SplineParams({{0, 0, 0, 40, 0}, {1, 0, 0, 40, 0}, {2, 0, 0, 40, 0}}, 0.0f)},
	};
	auto waiting = [](const Script::CScript& script)
	{ return script.GetWait().GetKind() == Script::EWaitKind::Handler; };
	for (const SCase& test : cases)
	{
		SMove s;
		// A script waits on a path that is flying when the refused one comes: it goes on, since nothing would
		// advance the old path any more.
		ASSERT_TRUE(s.move.InitFromStructure(SplineParams({{0, 0, 0, 40, 0}, {1, 0, 0, 40, 0, 5.0f}})));
		Script::CScript script;
		s.move.GetMorph().WaitUntilDone(&script);
		ASSERT_TRUE(waiting(script)) << test.name;
		s.target.position = Mth::Vector(9.0f, 9.0f, 9.0f, 1.0f);
		EXPECT_FALSE(s.move.InitFromStructure(test.params)) << test.name;
		EXPECT_FALSE(s.move.IsActive()) << test.name;
		s.At(0.5f);
		EXPECT_FLOAT_EQ(s.target.position.x, 9.0f) << test.name;
		script.UpdateWait();
		script.UpdateWait();
		EXPECT_FALSE(waiting(script)) << test.name;
	}
}

} // namespace CameraSplineMoveTests
