// Timed camera moves: a rotation, translation or zoom at fixed times of its morph against hand-computed values, on a
// clock the test sets; pauses, slot release and the zoom's limits.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "camera_test_util.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "matrix_expect.h"
#include "objects/components/camera_moves.h"
#include "objects/components/camera_state.h"
#include "objects/components/morph_timer.h"

namespace CameraMovesTests
{

// Drives timed camera rotations, pans and zooms with a clock set by hand and compares the camera
// state they write with values worked out beforehand. A move takes its parameters in
// InitFromStructure, then changes the caller's state in Update, so the state has to live on
// between updates. Times are offsets from the clock value read before the move begins. The last
// update both writes the end value and makes the move inactive, which is why value and activity
// are checked together.
constexpr float kPi = std::numbers::pi_v<float>;

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

using CameraTest::CFakeTargets;
using CameraTest::RotX;
using CameraTest::RotY;

// Picks the class that Start builds and, in the table test, the part of the state that is
// compared. A new kind needs a case in both switches.
enum class EKind
{
	Rotation,
	Translation,
	Zoom
};

// Starts a move of that kind on the clock.
std::unique_ptr<Obj::CCameraTimedMove> Start(EKind kind, const Script::CStruct& params, CameraTest::CTestClock& clock)
{
	// Null until a case fills it, and InitFromStructure is called through it below, so an EKind
	// value without a case here would crash the test.
	std::unique_ptr<Obj::CCameraTimedMove> move;
	switch (kind)
	{
	case EKind::Rotation:
		move = std::make_unique<Obj::CCameraTimedRotation>(clock);
		break;
	case EKind::Translation:
		move = std::make_unique<Obj::CCameraTimedTranslation>(clock);
		break;
	case EKind::Zoom:
		move = std::make_unique<Obj::CCameraTimedZoom>(clock);
		break;
	}
	move->InitFromStructure(params);
	return move;
}

// A pose with known numbers: the origin, so that a pan's offset is the resulting position itself,
// and a field of view of 60, the base of the zoom rows. Reset comes first because it clears the
// set flags raised here.
Obj::CCameraState StartState(const Mth::Matrix& orientation)
{
	Obj::CCameraState state;
	state.Reset();
	state.orientationSet = true;
	state.orientation = orientation;
	state.positionSet = true;
	state.position = Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f);
	state.fovSet = true;
	state.fov = 60.0f;
	return state;
}

TEST(CameraTimedMove, ValuesAtFixedTimes)
{
	// One sample of a running move. The value is the total since the start, not the step of that
	// update: 90 degrees over 2 s gives a quarter of the turn at 500 ms and half of it at 1000 ms.
	struct SAt
	{
		uint32_t ms;      // since the start
		float value;      // rotation: angle about the axis; translation: distance along the direction; zoom: fov
		bool stillActive; // after this update
	};
	struct Case
	{
		const char* what;
		EKind kind;
		uint32_t motion;
		float seconds;
		float amount; // degrees, or the pan's distance along +z
		// 0, 1 and 2 stand for x, y and z. Pans and zooms pass 0, and their expected values do not
		// depend on it.
		int axis;
		bool worldSpace;
		Mth::Matrix start;
		// Ordered by time, because one move and one state run through the whole list.
		std::vector<SAt> at;
	};
	const float quarter = kPi / 2.0f;
	// The end comes from the time and not from a limit: the zoom by +200 is at 60 + 50 = 110 after
	// 250 ms, would be at 160 after 500 ms and is held at 150, yet stays active until 1000 ms.
	// Going down, 60 - 100 = -40 is held at 5. With ease_in, half the time gives a quarter of the
	// way, 1 of 4.
	const Case cases[] = {
	    {"linear yaw 90 over 2 s",
	     EKind::Rotation,
	     Name("linear"),
	     2.0f,
	     90.0f,
	     1,
	     false,
	     Mth::Matrix(),
	     {{500, quarter * 0.25f, true}, {1000, quarter * 0.5f, true}, {2000, quarter, false}, {2500, quarter, false}}},
	    // Smooth: 3t^2 - 2t^3 of t = 0.25 is 0.15625.
	    {"smooth pitch 90 over 1 s",
	     EKind::Rotation,
	     Name("smooth"),
	     1.0f,
	     90.0f,
	     0,
	     false,
	     Mth::Matrix(),
	     {{250, quarter * 0.15625f, true}, {500, quarter * 0.5f, true}, {1000, quarter, false}}},
	    {"yaw 90 with no time turns at once and frees the slot",
	     EKind::Rotation,
	     Name("linear"),
	     0.0f,
	     90.0f,
	     1,
	     false,
	     Mth::Matrix(),
	     {{0, quarter, false}}},
	    {"local yaw of a pitched target",
	     EKind::Rotation,
	     Name("linear"),
	     1.0f,
	     90.0f,
	     1,
	     false,
	     RotX(0.5f),
	     {{500, quarter * 0.5f, true}, {1000, quarter, false}}},
	    {"world-space yaw of a pitched target",
	     EKind::Rotation,
	     Name("linear"),
	     1.0f,
	     90.0f,
	     1,
	     true,
	     RotX(0.5f),
	     {{500, quarter * 0.5f, true}, {1000, quarter, false}}},
	    // Pans follow the target's own axes: +z of a target turned a quarter about y is world +x.
	    {"linear pan 4 along z over 1 s",
	     EKind::Translation,
	     Name("linear"),
	     1.0f,
	     4.0f,
	     0,
	     false,
	     Mth::Matrix(),
	     {{250, 1.0f, true}, {750, 3.0f, true}, {1000, 4.0f, false}}},
	    {"pan of a turned target",
	     EKind::Translation,
	     Name("ease_in"),
	     1.0f,
	     4.0f,
	     0,
	     false,
	     RotY(quarter),
	     {{500, 1.0f, true}, {1000, 4.0f, false}}},
	    {"smooth zoom +20 over 1 s",
	     EKind::Zoom,
	     Name("smooth"),
	     1.0f,
	     20.0f,
	     0,
	     false,
	     Mth::Matrix(),
	     {{250, 60.0f + 20.0f * 0.15625f, true}, {500, 70.0f, true}, {1000, 80.0f, false}}},
	    {"zoom stops at 150",
	     EKind::Zoom,
	     Name("linear"),
	     1.0f,
	     200.0f,
	     0,
	     false,
	     Mth::Matrix(),
	     {{250, 110.0f, true}, {500, 150.0f, true}, {1000, 150.0f, false}}},
	    {"zoom stops at 5", EKind::Zoom, Name("linear"), 0.0f, -100.0f, 0, false, Mth::Matrix(), {{0, 5.0f, false}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		CameraTest::CTestClock clock;
		CFakeTargets targets;
		Script::CStruct params;
		params.AddChecksum(Name("motion"), c.motion);
		params.AddFloat(Name("time"), c.seconds);
		// The amount has no name (key 0) and its type depends on the kind: a vector for a pan, a
		// float of degrees or field of view for the others.
		if (c.kind == EKind::Translation)
			params.AddVector(0, 0.0f, 0.0f, c.amount);
		else
			params.AddFloat(0, c.amount);
		params.AddInteger(Name("axis"), c.axis);
		// The flag is also an unnamed entry, beside the unnamed angle. The world-space row only
		// passes if both can be read from the same structure.
		if (c.worldSpace)
			params.AddChecksum(0, Name("world_space"));
		// Read before the move is initialised, so the table's times hold whatever value the clock
		// begins with.
		const uint32_t start = clock.nowMs;
		std::unique_ptr<Obj::CCameraTimedMove> move = Start(c.kind, params, clock);
		Obj::CCameraState state = StartState(c.start);
		for (const SAt& at : c.at)
		{
			clock.nowMs = start + at.ms;
			move->Update(state, false, targets);
			switch (c.kind)
			{
			case EKind::Rotation:
			{
				Mth::Matrix turn;
				Mth::CreateRotateAxisMatrix(turn, c.axis, at.value);
				// Vectors are rows, so the left factor acts first: turn * start rotates about the
				// target's own axis, start * turn about the world's. With an identity start the
				// two are equal, hence the rows that begin at RotX(0.5).
				TestSupport::ExpectNear(state.orientation, c.worldSpace ? c.start * turn : turn * c.start, 1e-4f);
				break;
			}
			case EKind::Translation:
			{
				const Mth::Vector expected = c.start.Transform(Mth::Vector(0.0f, 0.0f, at.value, 0.0f));
				EXPECT_NEAR(state.position.x, expected.x, 1e-4f) << at.ms;
				EXPECT_NEAR(state.position.y, expected.y, 1e-4f) << at.ms;
				EXPECT_NEAR(state.position.z, expected.z, 1e-4f) << at.ms;
				break;
			}
			case EKind::Zoom:
				EXPECT_NEAR(state.fov, at.value, 1e-3f) << at.ms;
				break;
			}
			EXPECT_EQ(move->IsActive(), at.stillActive) << at.ms;
		}
	}
}

// The pause counts from the last running update at 500 ms, not from the first paused one at 700
// ms. Counting from 700 would leave 1300 - 300 = 1000 ms of progress at 1.3 s, and the turn would
// already be complete instead of at 72 degrees.
TEST(CameraTimedMove, APausedUpdateAddsNothingAndTheMoveResumes)
{
	CameraTest::CTestClock clock;
	CFakeTargets targets;
	Script::CStruct params;
	params.AddChecksum(Name("motion"), Name("linear"));
	params.AddFloat(Name("time"), 1.0f);
	params.AddFloat(0, 90.0f);
	params.AddInteger(Name("axis"), 1);
	Obj::CCameraTimedRotation yaw(clock);
	yaw.InitFromStructure(params);
	Obj::CCameraState state = StartState(Mth::Matrix());
	const uint32_t start = clock.nowMs;

	clock.nowMs = start + 500;
	yaw.Update(state, false, targets);
	TestSupport::ExpectNear(state.orientation, RotY(kPi / 4.0f), 1e-4f);
	// Two paused updates in a row, since the second must not add the time that passed since the
	// first.
	for (uint32_t ms : {700u, 1000u})
	{
		clock.nowMs = start + ms;
		yaw.Update(state, true, targets);
		TestSupport::ExpectNear(state.orientation, RotY(kPi / 4.0f), 1e-4f);
		EXPECT_TRUE(yaw.IsActive());
	}
	// Half a second was paused: at 1.3 s the move is 0.8 of the way.
	clock.nowMs = start + 1300;
	yaw.Update(state, false, targets);
	TestSupport::ExpectNear(state.orientation, RotY(0.8f * kPi / 2.0f), 1e-4f);
	clock.nowMs = start + 1500;
	yaw.Update(state, false, targets);
	TestSupport::ExpectNear(state.orientation, RotY(kPi / 2.0f), 1e-4f);
	EXPECT_FALSE(yaw.IsActive());

	// An inactive move changes nothing.
	clock.nowMs = start + 3000;
	yaw.Update(state, false, targets);
	TestSupport::ExpectNear(state.orientation, RotY(kPi / 2.0f), 1e-4f);
}

// The parameters hold neither a time nor a motion, so a single update at the starting clock value
// ends the move. The pitched start orientation would show a stray turn.
TEST(CameraTimedMove, AnAxisOtherThanXYOrZTurnsNothing)
{
	CameraTest::CTestClock clock;
	CFakeTargets targets;
	for (int32_t axis : {-1, 3, 1000})
	{
		Script::CStruct params;
		params.AddFloat(0, 90.0f);
		params.AddInteger(Name("axis"), axis);
		Obj::CCameraTimedRotation rotation(clock);
		rotation.InitFromStructure(params);
		// The axis is settled by InitFromStructure, before an update runs; an index outside 0 to 2
		// leaves x, y and z at zero.
		EXPECT_EQ(rotation.GetAxis(), Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f)) << axis;
		Obj::CCameraState state = StartState(RotX(0.5f));
		rotation.Update(state, false, targets);
		TestSupport::ExpectNear(state.orientation, RotX(0.5f));
		EXPECT_FALSE(rotation.IsActive()) << axis;
	}
}

// The lock object is looked up by name among the targets, and its isCamera flag flips the signs:
// (1, 2, 3) becomes (-1, 2, -3). The orientation is the identity, so nothing else can change the
// direction, and without a time the whole pan lands in one update.
TEST(CameraTimedMove, APanLockedToACameraObjectNegatesXAndZ)
{
	CameraTest::CTestClock clock;
	CFakeTargets targets;
	Obj::SCameraTarget camera;
	camera.isCamera = true;
	targets.objects[Name("cam2")] = camera;
	Script::CStruct params;
	params.AddVector(0, 1.0f, 2.0f, 3.0f);
	Obj::CCameraTimedTranslation pan(clock);
	pan.InitFromStructure(params);
	Obj::CCameraState state = StartState(Mth::Matrix());
	state.lockSet = true;
	state.lockObject = Name("cam2");
	pan.Update(state, false, targets);
	EXPECT_NEAR(state.position.x, -1.0f, 1e-5f);
	EXPECT_NEAR(state.position.y, 2.0f, 1e-5f);
	EXPECT_NEAR(state.position.z, -3.0f, 1e-5f);
	EXPECT_FALSE(pan.IsActive());
}

} // namespace CameraMovesTests
