// Camera states: read from script structures, copied, spun, and turned into world poses (locks, bones, look-at
// targets, screen offsets), against hand-computed poses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "camera_test_util.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/struct.h"
#include "matrix_expect.h"
#include "objects/components/camera_handcam.h"
#include "objects/components/camera_state.h"

namespace CameraStateTests
{

// Fills camera states from script structures or directly by field, turns them into world poses
// through ComputePose and compares the results with poses worked out by hand. Objects, bones and
// the screen aspect come from a fake target set that the tests fill. A state is more than input:
// ComputePose stores the last look-at view in it, UpdateSpin moves its angle, and a later read
// keeps much of what an earlier one set, so the order of calls matters. Matrices act on row
// vectors, and the camera convention negates rows 0 and 2 of an ordinary orientation.
constexpr float kPi = std::numbers::pi_v<float>;

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

using CameraTest::CFakeTargets;
using CameraTest::RotX;
using CameraTest::RotY;

// A target at a world point (w = 1) that otherwise keeps the defaults of SCameraTarget; tests that
// need a rotation, a model or a camera set those fields afterwards.
Obj::SCameraTarget At(float x, float y, float z)
{
	Obj::SCameraTarget target;
	target.position = Mth::Vector(x, y, z, 1.0f);
	return target;
}

// Takes the three axis rows and adds a fourth without translation, since a pose returns its
// position apart from its matrix.
Mth::Matrix Rows(Mth::Vector r0, Mth::Vector r1, Mth::Vector r2)
{
	return Mth::Matrix(r0, r1, r2, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

// Leaves w out; the lock test checks it separately.
void ExpectPoint(const Mth::Vector& actual, float x, float y, float z)
{
	EXPECT_NEAR(actual.x, x, 1e-5f);
	EXPECT_NEAR(actual.y, y, 1e-5f);
	EXPECT_NEAR(actual.z, z, 1e-5f);
}

// The defaults are values that no successful pose here produces, so an output that ComputePose
// left alone can be told from one it wrote.
struct SPose
{
	bool ok = false;
	float fov = -1.0f;
	Mth::Vector position{-9.0f, -9.0f, -9.0f, 1.0f};
	Mth::Matrix matrix;
};

// Takes the state by non-const reference because ComputePose remembers the look-at view in it. Two
// calls in a row may therefore differ once a handcam with drift is passed.
SPose Pose(Obj::CCameraState& state, Obj::ICameraTargets& targets, const Mth::Vector* anchor = nullptr,
           Obj::CCameraHandcam* handcam = nullptr)
{
	SPose pose;
	// Zero rather than the identity, because the identity is a correct result in several tests and
	// would hide a matrix that was never written.
	pose.matrix.Zero();
	pose.ok = state.ComputePose(targets, anchor, handcam, &pose.fov, &pose.position, &pose.matrix);
	return pose;
}

// One state goes through all three reads, so the later blocks also show what a structure without a
// key leaves in place.
TEST(CameraState, ReadsOrientationKeysInTheCameraConvention)
{
	Obj::CCameraState state;
	state.Reset();
	{
		// A quaternion of a quarter turn about y (w from the vector part), then negated rows 0 and 2.
		Script::CStruct params;
		// A quaternion holds the sine of half the angle: 90 degrees gives sin(45) = 0.7071 on y,
		// and w follows as sqrt(1 - 0.5) = 0.7071.
		const float s = std::sin(kPi / 4.0f);
		params.AddVector(Name("quat"), 0.0f, s, 0.0f);
		params.AddFloat(Name("fov"), 70.0f);
		params.AddVector(Name("pos"), 1.0f, 2.0f, 3.0f);
		// Raised by hand so that the read has something to clear.
		state.lookAtSet = true;
		state.ReadFromStructure(params);
		Mth::Matrix expected = RotY(kPi / 2.0f);
		Obj::FlipCameraAxes(expected);
		TestSupport::ExpectNear(state.orientation, expected);
		EXPECT_TRUE(state.orientationSet);
		EXPECT_FALSE(state.lookAtSet) << "a given orientation replaces looking at something";
		EXPECT_TRUE(state.fovSet);
		EXPECT_FLOAT_EQ(state.fov, 70.0f);
		ExpectPoint(state.position, 1.0f, 2.0f, 3.0f);
	}
	{
		// hfov wins over fov; the keep-axes flag keeps the facing matrix as built.
		Script::CStruct params;
		params.AddFloat(Name("hfov"), 50.0f);
		params.AddFloat(Name("fov"), 70.0f);
		// Length 2 on purpose: the expected matrix is the identity, so the direction has to be
		// normalised.
		params.AddVector(Name("facing"), 0.0f, 0.0f, 2.0f);
		params.AddChecksum(0, 0x11d0a1ceu);
		state.ReadFromStructure(params);
		EXPECT_FLOAT_EQ(state.fov, 50.0f);
		TestSupport::ExpectNear(state.orientation, Mth::Matrix());
		// This structure has no position, so the one from the first block must still be there.
		ExpectPoint(state.position, 1.0f, 2.0f, 3.0f);
	}
	{
		// Facing straight up builds with (0, 0, 1) as the up vector: row 0 = up x at = (0, 0, 1) x (0, 1, 0).
		Script::CStruct params;
		// Parallel to the usual up vector (0, 1, 0), whose cross product with it would be zero and
		// give no right axis. With (0, 0, 1) as up, row 0 is (-1, 0, 0) and row 1, at x right, is
		// (0, 0, 1).
		params.AddVector(Name("facing"), 0.0f, 5.0f, 0.0f);
		params.AddChecksum(0, 0x11d0a1ceu);
		state.ReadFromStructure(params);
		TestSupport::ExpectNear(state.orientation, Rows(Mth::Vector(-1.0f, 0.0f, 0.0f), Mth::Vector(0.0f, 0.0f, 1.0f),
		                                                Mth::Vector(0.0f, 1.0f, 0.0f)));
	}
}

TEST(CameraState, ReadsLocksAndLookAtsAndWorldClearsALookAt)
{
	Obj::CCameraState state;
	state.Reset();
	Script::CStruct params;
	params.AddChecksum(Name("lockto"), Name("guitarist"));
	params.AddChecksum(Name("locktobone"), Name("head"));
	params.AddChecksum(Name("lookat"), Name("drummer"));
	params.AddChecksum(Name("lookatbone"), Name("hand"));
	params.AddVector(Name("lookatpos"), 0.0f, 1.0f, 0.0f);
	params.AddPair(Name("screenoffset"), 0.25f, -0.5f);
	// An unnamed flag. The structure has no orientation key, yet the read must leave
	// orientationSet true as well as worldOrientation.
	params.AddChecksum(0, Name("locktoworldorientation"));
	state.ReadFromStructure(params);
	EXPECT_TRUE(state.lockSet);
	EXPECT_EQ(state.lockObject, Name("guitarist"));
	EXPECT_EQ(state.lockBone, Name("head"));
	EXPECT_TRUE(state.lookAtSet);
	EXPECT_EQ(state.lookAtObject, Name("drummer"));
	EXPECT_EQ(state.lookAtBone, Name("hand"));
	EXPECT_TRUE(state.lookAtPointSet);
	EXPECT_TRUE(state.orientationSet);
	EXPECT_TRUE(state.worldOrientation);
	EXPECT_FLOAT_EQ(state.screenOffsetX, 0.25f);
	EXPECT_FLOAT_EQ(state.screenOffsetY, -0.5f);

	// The bones are cleared by every read; "world" as the look-at target clears it.
	Script::CStruct world;
	world.AddChecksum(Name("lookat"), Name("world"));
	state.ReadFromStructure(world);
	EXPECT_FALSE(state.lookAtSet);
	EXPECT_EQ(state.lookAtObject, 0u);
	EXPECT_EQ(state.lockBone, 0u);
	EXPECT_TRUE(state.lockSet) << "absent keys keep their values";
	// Like the bones, this flag belongs to a single read: a structure that does not repeat it
	// turns it off, while the lock itself stays.
	EXPECT_FALSE(state.worldOrientation);
}

TEST(CameraState, LookAtPointFromAnUnlockedPosition)
{
	CFakeTargets targets;
	Obj::CCameraState state;
	state.Reset();
	Script::CStruct params;
	params.AddVector(Name("pos"), 0.0f, 0.0f, 0.0f);
	params.AddVector(Name("lookatpos"), 0.0f, 0.0f, 10.0f);
	params.AddFloat(Name("fov"), 60.0f);
	state.ReadFromStructure(params);
	SPose pose = Pose(state, targets);
	ASSERT_TRUE(pose.ok);
	EXPECT_FLOAT_EQ(pose.fov, 60.0f);
	ExpectPoint(pose.position, 0.0f, 0.0f, 0.0f);
	// Looking down +z with up +y, in the camera convention (rows 0 and 2 negated).
	const Mth::Matrix expected =
	    Rows(Mth::Vector(-1.0f, 0.0f, 0.0f), Mth::Vector(0.0f, 1.0f, 0.0f), Mth::Vector(0.0f, 0.0f, -1.0f));
	TestSupport::ExpectNear(pose.matrix, expected);
	EXPECT_TRUE(state.previousLookAtValid);
	TestSupport::ExpectNear(state.previousLookAt, expected);

	// An anchor replaces the eye: from (0, 0, 20) the point lies behind, along -z.
	const Mth::Vector anchor(0.0f, 0.0f, 20.0f, 1.0f);
	// Seen from z = 20 the point at z = 10 lies along (0, 0, -1). Right is up x at = (-1, 0, 0),
	// and negating rows 0 and 2 yields the identity. The state's own position, the origin, would
	// have given the opposite view.
	pose = Pose(state, targets, &anchor);
	TestSupport::ExpectNear(pose.matrix, Mth::Matrix());

	state.Reset();
	// Reset also forgets the remembered view, so a look-at after it has nothing earlier to drift
	// from.
	EXPECT_FALSE(state.previousLookAtValid);
}

// The position is an offset from the locked object, (10, 0, 0) + (0, 2, 0). The look-at point is
// zero and belongs to the look-at object, so the camera aims at the singer itself, 5 units along
// -z.
TEST(CameraState, LockedToAnObjectLookingAtAnother)
{
	CFakeTargets targets;
	targets.objects[Name("stage")] = At(10.0f, 0.0f, 0.0f);
	targets.objects[Name("singer")] = At(10.0f, 2.0f, -5.0f);
	Obj::CCameraState state;
	state.Reset();
	Script::CStruct params;
	params.AddChecksum(Name("lockto"), Name("stage"));
	params.AddVector(Name("pos"), 0.0f, 2.0f, 0.0f);
	params.AddChecksum(Name("lookat"), Name("singer"));
	params.AddVector(Name("lookatpos"), 0.0f, 0.0f, 0.0f);
	state.ReadFromStructure(params);
	SPose pose = Pose(state, targets);
	ASSERT_TRUE(pose.ok);
	EXPECT_FLOAT_EQ(pose.fov, -1.0f) << "no field of view in the state: the caller's stays";
	ExpectPoint(pose.position, 10.0f, 2.0f, 0.0f);
	// Direction (0, 0, -1): right = up x at = (-1, 0, 0), then negated.
	TestSupport::ExpectNear(pose.matrix, Mth::Matrix());

	// A missing object fails the pose and writes nothing but the field of view.
	targets.objects.erase(Name("singer"));
	// The lock object still exists and only the look-at object is gone, so this shows that the
	// position is not written before the look-at target has been found.
	pose = Pose(state, targets);
	EXPECT_FALSE(pose.ok);
	EXPECT_FLOAT_EQ(pose.position.x, -9.0f);
	EXPECT_FLOAT_EQ(pose.matrix[0][0], 0.0f);
}

// The same offset (1, 0, 0) is used in all the cases, so the expected positions differ only by the
// frame of the lock. For the turned object the offset becomes (0, 0, -1), and adding its position
// (1, 0, 0) gives (1, 0, -1).
TEST(CameraState, LockFrames)
{
	struct Case
	{
		const char* what;
		Obj::SCameraTarget object;
		// 0 means that no bone is named, and the lock is then to the object itself.
		uint32_t bone;
		bool worldOrientation;
		Mth::Vector expected;
	};
	Obj::SCameraTarget turned = At(1.0f, 0.0f, 0.0f);
	turned.orientation = RotY(kPi / 2.0f); // (1, 0, 0) x RotY(90) = (0, 0, -1)
	Obj::SCameraTarget camera = At(0.0f, 0.0f, 0.0f);
	camera.isCamera = true;
	Obj::SCameraTarget scaled = At(0.0f, 0.0f, 0.0f);
	scaled.hasModel = true;
	scaled.modelScale = Mth::Vector(2.0f, 2.0f, 2.0f, 1.0f);
	const Case cases[] = {
	    {"object rotation", turned, 0, false, Mth::Vector(1.0f, 0.0f, -1.0f)},
	    {"world orientation ignores it", turned, 0, true, Mth::Vector(2.0f, 0.0f, 0.0f)},
	    {"a camera object's rows 0 and 2 are negated", camera, 0, false, Mth::Vector(-1.0f, 0.0f, 0.0f)},
	    // Bone at (0, 1, 0) scaled to (0, 2, 0); the offset (1, 0, 0) scaled to (2, 0, 0).
	    {"bone offset and model scale", scaled, Name("head"), false, Mth::Vector(2.0f, 2.0f, 0.0f)},
	    // A bone the skeleton lacks is the object's origin; the offset is still scaled, since a bone is named.
	    {"a bone the skeleton lacks", scaled, Name("tail"), false, Mth::Vector(2.0f, 0.0f, 0.0f)},
	};
	for (const Case& c : cases)
	{
		CFakeTargets targets;
		targets.objects[Name("thing")] = c.object;
		Mth::Matrix bone;
		// Row 3 of a bone matrix is its translation, here one unit up in the model's unscaled
		// space.
		bone[3] = Mth::Vector(0.0f, 1.0f, 0.0f, 1.0f);
		// Only "head" is registered. The lookup of "tail" finds nothing, and the pose must still
		// succeed.
		targets.bones[{Name("thing"), Name("head")}] = bone;
		Obj::CCameraState state;
		state.Reset();
		state.lockSet = true;
		state.lockObject = Name("thing");
		state.lockBone = c.bone;
		state.worldOrientation = c.worldOrientation;
		state.positionSet = true;
		state.position = Mth::Vector(1.0f, 0.0f, 0.0f, 1.0f);
		SPose pose = Pose(state, targets);
		ASSERT_TRUE(pose.ok) << c.what;
		SCOPED_TRACE(c.what);
		ExpectPoint(pose.position, c.expected.x, c.expected.y, c.expected.z);
		// Offsets, scales and positions are combined on the way, and the result must still be a
		// point with w = 1.
		EXPECT_FLOAT_EQ(pose.position.w, 1.0f) << c.what;
	}

	// Locked to "world" is unlocked: no object is looked up.
	CFakeTargets none;
	Obj::CCameraState world;
	world.Reset();
	world.lockSet = true;
	world.lockObject = Name("world");
	world.positionSet = true;
	world.position = Mth::Vector(4.0f, 5.0f, 6.0f, 1.0f);
	// The target set is empty, so looking up "world" as an object would fail the pose, just as the
	// missing singer does above.
	SPose pose = Pose(world, none);
	ASSERT_TRUE(pose.ok);
	ExpectPoint(pose.position, 4.0f, 5.0f, 6.0f);
}

TEST(CameraState, SpinOrbitsTheLockedObject)
{
	CFakeTargets targets;
	targets.objects[Name("drum")] = At(0.0f, 1.0f, 0.0f);
	Obj::CCameraState state;
	state.Reset();
	state.lockSet = true;
	state.lockObject = Name("drum");
	state.positionSet = true;
	state.position = Mth::Vector(3.0f, 0.0f, 0.0f, 1.0f);
	// The speed is in radians a second. The axis is given with length 2 and has to be stored with
	// length 1.
	state.SetSpin(true, kPi, Mth::Vector(0.0f, 2.0f, 0.0f));
	EXPECT_FLOAT_EQ(state.spinAxis.y, 1.0f);
	state.UpdateSpin(0.5f);
	EXPECT_NEAR(state.spinAngle, kPi / 2.0f, 1e-6f);
	// The spin turns the offset and not the object's position: (3, 0, 0) becomes (0, 0, -3), then
	// the drum's (0, 1, 0) is added.
	SPose pose = Pose(state, targets);
	ASSERT_TRUE(pose.ok);
	// A quarter turn about +y takes +x to -z.
	ExpectPoint(pose.position, 0.0f, 1.0f, -3.0f);

	// The angle stays in [0, 2 pi]; a state that is not locked stops spinning.
	state.UpdateSpin(2.0f);
	// pi/2 + 2 pi is one full turn too many and wraps back to pi/2.
	EXPECT_NEAR(state.spinAngle, kPi / 2.0f, 1e-5f);
	state.SetSpin(true, -kPi, Mth::Vector(0.0f, 1.0f, 0.0f));
	state.UpdateSpin(1.0f);
	// SetSpin changes speed and axis but keeps the angle: pi/2 - pi = -pi/2, which wraps to 3
	// pi/2. Had the angle started again from zero, the result would be pi.
	EXPECT_NEAR(state.spinAngle, 3.0f * kPi / 2.0f, 1e-5f);
	state.lockSet = false;
	state.UpdateSpin(1.0f);
	EXPECT_FALSE(state.spinOn);
	// The update that ends the spin must not advance the angle first.
	EXPECT_NEAR(state.spinAngle, 3.0f * kPi / 2.0f, 1e-5f);
}

TEST(CameraState, ScreenOffsetTurnsByHalfTheFieldOfView)
{
	CFakeTargets targets; // aspect 2
	Obj::CCameraState state;
	state.Reset();
	state.orientationSet = true;
	state.fovSet = true;
	state.fov = 90.0f;
	// An offset of 1 turns the view by the whole half angle, pi/4 across. Vertically the half
	// angle is divided by the aspect, pi/8, and the offset 0.5 takes half of that, pi/16.
	state.screenOffsetX = 1.0f;
	state.screenOffsetY = 0.5f;
	SPose pose = Pose(state, targets);
	ASSERT_TRUE(pose.ok);
	// h = 90 pi / 360 = pi / 4; v = h / 2.
	TestSupport::ExpectNear(pose.matrix, RotY(kPi / 4.0f) * RotX(kPi / 16.0f));

	// A screen without a usable aspect counts as square rather than dividing by zero.
	targets.aspect = 0.0f;
	pose = Pose(state, targets);
	ASSERT_TRUE(pose.ok);
	// As a square screen the vertical half angle equals the horizontal one, pi/4, and half of it
	// is pi/8; the yaw is unaffected.
	TestSupport::ExpectNear(pose.matrix, RotY(kPi / 4.0f) * RotX(kPi / 8.0f));
}

TEST(CameraState, DriftPullsASecondLookAtTowardTheFirst)
{
	CFakeTargets targets;
	Mth::CRandom random;
	random.Seed(3);
	Obj::CCameraHandcam handcam(random);
	handcam.driftEnabled = true;
	// Without harmonics the wave's value is its center, whatever phase the random stream gave it,
	// so the drift weight is exactly 0.5.
	handcam.drift.harmonics.clear();
	handcam.drift.center = 0.5f;
	// Equal outputs at both ends make a range map constant, so neither this map nor the next
	// changes the weight, whatever angle is fed in.
	handcam.angleScale.outputStart = handcam.angleScale.outputEnd = 1.0f;
	handcam.driftByAngle.outputStart = handcam.driftByAngle.outputEnd = 1.0f;

	Obj::CCameraState state;
	state.Reset();
	state.positionSet = true;
	state.position = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	state.orientationSet = true;
	state.lookAtPointSet = true;
	state.lookAtPoint = Mth::Vector(0.0f, 0.0f, 1.0f, 1.0f);
	// There is no earlier view yet, so this pose is not pulled back; it only stores the view that
	// the second one drifts from.
	SPose first = Pose(state, targets, nullptr, &handcam);
	ASSERT_TRUE(first.ok);
	// The target moves a quarter turn to +x; the drift weight 0.5 keeps the view halfway.
	state.lookAtPoint = Mth::Vector(1.0f, 0.0f, 0.0f, 1.0f);
	SPose second = Pose(state, targets, nullptr, &handcam);
	ASSERT_TRUE(second.ok);
	TestSupport::ExpectNear(second.matrix, RotY(kPi / 4.0f) * first.matrix);
	// What is remembered is the drifted view and not the one aimed at, so a further pose would be
	// pulled toward what the camera last showed.
	TestSupport::ExpectNear(state.previousLookAt, second.matrix);
}

TEST(CameraState, CopySetPartsCopiesWhatIsSet)
{
	Obj::CCameraState source;
	source.Reset();
	// Reset leaves the mark raised. Lowering it in the source alone makes a copied mark visible in
	// the target.
	source.resetMark = false;
	source.fovSet = true;
	source.fov = 45.0f;
	source.positionSet = true;
	source.position = Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f);
	source.orientation = RotY(1.0f); // not set: not copied
	source.lookAtPointSet = true;
	source.lookAtPoint = Mth::Vector(4.0f, 5.0f, 6.0f, 1.0f);
	source.previousLookAtValid = true;
	source.previousLookAt = RotX(0.5f);
	source.lockSet = true;
	source.lockObject = Name("bass");
	source.spinOn = true;
	source.spinSpeed = 2.0f;
	source.spinAngle = 1.0f;
	source.screenOffsetX = 0.5f;

	Obj::CCameraState target;
	target.Reset();
	// Differs from the source's orientation, so a copy made although orientationSet is false would
	// show.
	target.orientation = RotX(1.0f);
	target.CopySetParts(source);
	EXPECT_TRUE(target.resetMark) << "the reset mark is not copied";
	EXPECT_FLOAT_EQ(target.fov, 45.0f);
	ExpectPoint(target.position, 1.0f, 2.0f, 3.0f);
	EXPECT_FALSE(target.orientationSet);
	TestSupport::ExpectNear(target.orientation, RotX(1.0f));
	ExpectPoint(target.lookAtPoint, 4.0f, 5.0f, 6.0f);
	EXPECT_TRUE(target.previousLookAtValid);
	TestSupport::ExpectNear(target.previousLookAt, RotX(0.5f));
	EXPECT_EQ(target.lockObject, Name("bass"));
	EXPECT_FLOAT_EQ(target.spinSpeed, 2.0f);
	EXPECT_FLOAT_EQ(target.spinAngle, 1.0f);
	EXPECT_FLOAT_EQ(target.screenOffsetX, 0.5f);

	// Reset keeps spin speed and axis.
	target.Reset();
	EXPECT_FALSE(target.fovSet || target.positionSet || target.lockSet || target.spinOn);
	EXPECT_FLOAT_EQ(target.spinSpeed, 2.0f);
	// The angle does go back to zero, so a spin switched on again starts from the plain offset
	// even though its speed was kept.
	EXPECT_FLOAT_EQ(target.spinAngle, 0.0f);
}

} // namespace CameraStateTests
