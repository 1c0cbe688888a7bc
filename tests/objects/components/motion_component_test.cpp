// The motion component driven through its object's update with a fixed game frame: moves to a target, axis turns,
// look-at and timed orientation, path following through sharp, rounded and cut corners, the slow stop, refused
// paths, ground sticking, and node arrival scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "component_world.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/components/lock_object_component.h"
#include "objects/components/motion_component.h"
#include "objects/nodes/node_access.h"

namespace MotionComponentTests
{

using ComponentWorld::CWorld;
using ComponentWorld::ExpectAt;
using ComponentWorld::Name;
using Obj::CMotionComponent;

constexpr float kPi = 3.14159265f;

// The lookup goes by component type and can come back null, so the tests assert the pointer before
// they use it.
CMotionComponent* Motion(Obj::CCompositeObject* object)
{
	return CWorld::Get<CMotionComponent>(object, Obj::kMotionComponentType);
}

// Each case starts one move in a fresh world and then steps the object with half-second frames.
// IsMoving and CheckWait are read before the first update and after the last, so a case must list
// its positions right up to the arrival.
TEST(MotionComponent, MovesToATargetFrameByFrame)
{
	struct Case
	{
		const char* name;
		std::function<void(CMotionComponent&)> start;
		std::vector<float> xs; // x after each update (dt 0.5)
	};
	const Case cases[] = {
	    {"time 2 s over 10 units: a quarter each half second",
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     // The target goes in under key 0 instead of a name. Ten units in 2 seconds is 5 per
		     // second, so a half-second update covers 2.5.
		     p.AddVector(0, 10.0f, 0.0f, 0.0f);
		     p.AddFloat(Name("time"), 2.0f);
		     m.MoveToPos(&p);
	     },
	     {2.5f, 5.0f, 7.5f, 10.0f}},
	    {"speed 4 with acceleration 0.1: +3 per half second up to 4",
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     p.AddVector(0, 10.0f, 0.0f, 0.0f);
		     p.AddFloat(Name("speed"), 4.0f);
		     // This acceleration adds 3 to the speed in each half second, and the cap is 4. The
		     // first update moves at 3 and covers 1.5, the next would reach 6 but is held at 4 and
		     // covers 2, giving 3.5. From 9.5 a full step would reach 11.5, so the last one is cut
		     // to end on 10.
		     p.AddFloat(Name("acceleration"), 0.1f);
		     m.MoveToPos(&p);
	     },
	     {1.5f, 3.5f, 5.5f, 7.5f, 9.5f, 10.0f}},
	    {"relative move by (6, 0, 0) at speed 6",
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     p.AddVector(0, 6.0f, 0.0f, 0.0f);
		     // Speed 6 covers 3 units in half a second, so the offset of 6 takes two updates.
		     p.AddFloat(Name("speed"), 6.0f);
		     m.MoveToRelPos(&p);
	     },
	     {3.0f, 6.0f}},
	    {"forward 4 along the object's forward row, which the test turned to +x",
	     [](CMotionComponent& m)
	     {
		     Mth::Matrix facing;
		     // A quarter turn about Y takes the forward row from +z to +x. The shared checks below
		     // expect progress in x and a z of 0, so an unturned object would fail them.
		     Mth::CreateRotateYMatrix(facing, kPi / 2.0f);
		     m.GetObject()->SetMatrix(facing);
		     Script::CStruct p;
		     // Four units in one second make two updates of 2 units each.
		     p.AddFloat(Name("dist"), 4.0f);
		     p.AddFloat(Name("time"), 1.0f);
		     m.MoveForward(&p);
	     },
	     {2.0f, 4.0f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		c.start(*motion);
		EXPECT_TRUE(motion->IsMoving(nullptr));
		// CheckWait answers true when the wait is over, so it is the opposite of IsMoving here:
		// false while the move runs and true after the arrival.
		EXPECT_FALSE(motion->CheckWait(CMotionComponent::WAIT_MOVE));
		for (size_t i = 0; i < c.xs.size(); ++i)
		{
			object->Update();
			EXPECT_NEAR(object->GetPos().x, c.xs[i], 1e-4f) << "update " << i;
			EXPECT_NEAR(object->GetPos().z, 0.0f, 1e-4f) << "update " << i;
		}
		EXPECT_FALSE(motion->IsMoving(nullptr)) << "arrived";
		EXPECT_TRUE(motion->CheckWait(CMotionComponent::WAIT_MOVE));
		// The comparison is exact, with no tolerance: arrival has to set the velocity to zero, not
		// merely leave it small. The fourth component of a velocity at rest is 1.
		EXPECT_EQ(object->GetVel(), Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f)) << "at rest on arrival";
	}
}

// With neither a time nor a speed there is nothing to spread the move over, so the object is at
// its target when the call returns and no update is needed.
TEST(MotionComponent, AMoveWithoutTimeOrSpeedArrivesInTheCall)
{
	CWorld world;
	Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	Script::CStruct p;
	p.AddVector(0, 1.0f, 2.0f, 3.0f);
	// The flag has the given vector converted before use: (1, 2, 3) ends up as (-1, -3, 2), which
	// is x negated, the old z negated in y, and the old y in z.
	p.AddChecksum(0, Obj::kExportAxesFlag);
	EXPECT_EQ(object->CallMemberFunction(Name("Obj_MoveToPos"), &p, nullptr), true);
	ExpectAt(object->GetPos(), Mth::Vector(-1.0f, -3.0f, 2.0f), "in the game's axes at once");
	EXPECT_FALSE(motion->IsMoving(nullptr));
	EXPECT_TRUE(motion->CheckWait(CMotionComponent::WAIT_MOVE));
	// A frame of length 0 stands for a pause. The update still runs, and the position must come
	// through it unchanged.
	world.Frame(0.0f);
	object->Update();
	ExpectAt(object->GetPos(), Mth::Vector(-1.0f, -3.0f, 2.0f), "a paused frame moves nothing");
}

// The forward row of a matrix turned by `degrees` about Y from the identity.
Mth::Vector ForwardAt(float degrees)
{
	// Zero degrees gives (0, 0, 1), 90 gives (1, 0, 0) and -30 gives (-0.5, 0, 0.866), so positive
	// angles turn from +z towards +x.
	const float a = degrees * kPi / 180.0f;
	return Mth::Vector(std::sin(a), 0.0f, std::cos(a));
}

// Every case begins from the heading of 0 degrees, sets its own frame length, and compares the
// forward row after each update. The yaw lists are running headings, not the angle gained per
// update.
TEST(MotionComponent, TurnsAboutItsOwnAxes)
{
	struct Case
	{
		const char* name;
		float dt;
		std::function<void(CMotionComponent&)> start;
		std::vector<float> yaw; // heading in degrees after each update
		bool rotatingAfter;
	};
	// Builds a start function from key and value pairs, so a case can leave a key out altogether.
	// That matters because RotY treats a missing angle differently from an angle of 0.
	const auto rotY = [](std::vector<std::pair<const char*, float>> values)
	{
		// The pairs are captured by value: the parameter is gone once rotY returns, while the
		// returned function runs later, inside the case loop.
		return [values](CMotionComponent& m)
		{
			Script::CStruct p;
			for (const auto& [key, value] : values)
				p.AddFloat(Name(key), value);
			m.RotY(&p);
		};
	};
	// At 90 per second and 0.3 seconds a step is 27 degrees, and the fourth would reach 108, so it
	// is cut to 90. With acceleration 60 the speed is 30 after the first half second and covers 15
	// degrees; the next would be 60 but is capped at 40 and covers 20, giving 35, then 55.
	const Case cases[] = {
	    {"a quarter turn at 90 per second stops exactly on 90",
	     0.3f,
	     rotY({{"angle", 90.0f}, {"speed", 90.0f}}),
	     {27.0f, 54.0f, 81.0f, 90.0f},
	     false},
	    {"a negative angle turns the other way",
	     0.5f,
	     rotY({{"angle", -60.0f}, {"speed", 90.0f}}),
	     {-45.0f, -60.0f},
	     false},
	    {"no angle turns endlessly", 0.5f, rotY({{"speed", 45.0f}}), {22.5f, 45.0f, 67.5f, 90.0f}, true},
	    {"acceleration from rest up to the top speed",
	     0.5f,
	     rotY({{"angle", 180.0f}, {"speed", 40.0f}, {"acceleration", 60.0f}}),
	     {15.0f, 35.0f, 55.0f},
	     true},
	    {"an endless turn slowed by a deceleration ends at rest",
	     0.5f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct spin;
		     spin.AddFloat(Name("speed"), 90.0f);
		     m.RotY(&spin);
		     Script::CStruct slow;
		     // No speed or angle is given, so this call slows the turn already running. The speed
		     // drops by 15 per update before the step is taken: 75 covers 37.5, 60 covers 30, then
		     // 22.5, 15 and 7.5. At 112.5 degrees the speed is 0 and the endless turn counts as
		     // finished.
		     slow.AddFloat(Name("deceleration"), 30.0f);
		     m.RotY(&slow);
	     },
	     {37.5f, 67.5f, 90.0f, 105.0f, 112.5f, 112.5f, 112.5f},
	     false},
	    {"angle 0 stops a running turn",
	     0.5f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct spin;
		     spin.AddFloat(Name("speed"), 90.0f);
		     m.RotY(&spin);
		     Script::CStruct stop;
		     // An angle of 0 that is present means stop, where an absent angle means turn without
		     // end. No update runs between the two calls, so the heading is still 0.
		     stop.AddFloat(Name("angle"), 0.0f);
		     m.RotY(&stop);
	     },
	     {0.0f},
	     false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		// The frame length has to be set before the first update, since every expected angle
		// depends on it.
		world.Frame(c.dt);
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		c.start(*motion);
		for (size_t i = 0; i < c.yaw.size(); ++i)
		{
			object->Update();
			// The temporary string lives until the end of the full statement, so its character
			// pointer stays valid for the whole call.
			ExpectAt(object->GetMatrix()[Mth::AT], ForwardAt(c.yaw[i]), ("update " + std::to_string(i)).c_str());
			// The up row must stay upright as well: the forward row alone would not show a roll
			// about the heading.
			EXPECT_NEAR(object->GetMatrix()[Mth::UP].y, 1.0f, 1e-5f) << "update " << i;
		}
		// Both queries have to agree on whether a turn is still under way. The endless turn and
		// the unfinished 180 degree turn are the cases where rotation is still on after the last
		// listed update.
		EXPECT_EQ(motion->IsRotating(nullptr), c.rotatingAfter);
		EXPECT_EQ(motion->CheckWait(CMotionComponent::WAIT_ROTATE), !c.rotatingAfter);
	}
}

TEST(MotionComponent, LooksAtAPointAndRotatesToAngles)
{
	struct Case
	{
		const char* name;
		float dt;
		std::function<void(CMotionComponent&)> start;
		std::vector<float> yaw;
	};
	const Case cases[] = {
	    {"a point behind on the left: the shorter way at 360 per second",
	     0.125f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     // The heading to this point is -135 degrees one way and 225 the other, and the
		     // shorter way is taken. No speed is passed, so the turn runs at 360 per second: 45
		     // degrees in an eighth of a second, done in three updates, with the fourth holding
		     // still.
		     p.AddVector(0, -10.0f, 0.0f, -10.0f);
		     m.LookAtPos(&p);
	     },
	     {-45.0f, -90.0f, -135.0f, -135.0f}},
	    {"a look-at within a time: the angle over the time",
	     0.5f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     p.AddVector(0, 10.0f, 0.0f, 0.0f);
		     // The time sets the rate: 90 degrees in 1.5 seconds is 60 per second, so 30 degrees
		     // in each half-second update.
		     p.AddFloat(Name("time"), 1.5f);
		     m.LookAtPos(&p);
	     },
	     {30.0f, 60.0f, 90.0f}},
	    {"the snap flag turns at once",
	     0.5f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     p.AddVector(0, 10.0f, 0.0f, 0.0f);
		     p.AddChecksum(0, 0xF16FB852);
		     m.LookAtPos(&p);
		     // Checked here, inside the start function, because it must hold before any update has
		     // run: the turn is finished within the call.
		     EXPECT_FALSE(m.IsRotating(nullptr));
	     },
	     {90.0f}},
	    {"absolute angles over a time end exactly on them",
	     0.25f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     p.AddVector(Name("absolute"), 0.0f, 90.0f, 0.0f);
		     // Ninety degrees in one second is 22.5 per quarter-second frame. The fifth expected
		     // value repeats 90 to show that the turn has ended and does not run past it.
		     p.AddFloat(Name("time"), 1.0f);
		     m.Rotate(&p);
	     },
	     {22.5f, 45.0f, 67.5f, 90.0f, 90.0f}},
	    {"relative angles without a time at once",
	     0.5f,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct p;
		     // The angles add to the heading the object already has, here 0, so it ends at -30.
		     // Without a time the turn is complete when the call returns.
		     p.AddVector(Name("Relative"), 0.0f, -30.0f, 0.0f);
		     m.Rotate(&p);
	     },
	     {-30.0f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		world.Frame(c.dt);
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		c.start(*motion);
		for (size_t i = 0; i < c.yaw.size(); ++i)
		{
			object->Update();
			ExpectAt(object->GetMatrix()[Mth::AT], ForwardAt(c.yaw[i]), ("update " + std::to_string(i)).c_str());
		}
		// Holds for every case, so a case added here has to list updates until its turn has ended.
		EXPECT_TRUE(motion->CheckWait(CMotionComponent::WAIT_ROTATE));
	}
}

// Three nodes in an L from (0, 0, 10) to (10, 0, 10) to (10, 0, 20); d is a lone node; e, f and g make a nearly
// straight path; h and k link to each other; m links to a node that does not exist.
constexpr const char* kPathNodes = "z_t_NodeArray = [\n"
                                   "  { name = a pos = (0.0, 0.0, 10.0) links = [1] }\n"
                                   "  { name = b pos = (10.0, 0.0, 10.0) links = [2] }\n"
                                   "  { name = c pos = (10.0, 0.0, 20.0) }\n"
                                   "  { name = e pos = (0.0, 0.0, 10.0) links = [4] }\n"
                                   "  { name = f pos = (0.2, 0.0, 20.0) links = [5] }\n"
                                   "  { name = g pos = (0.2, 0.0, 30.0) }\n"
                                   "  { name = h pos = (0.0, 0.0, 10.0) links = [7] }\n"
                                   "  { name = k pos = (0.0, 0.0, 20.0) links = [6] }\n"
                                   "  { name = m pos = (0.0, 0.0, 10.0) links = [12] }\n"
                                   "  { name = n0 pos = (0.0, 0.0, 0.5) links = [10] }\n"
                                   "  { name = n1 pos = (0.0, 0.0, 4.0) }\n"
                                   "]\n";

// The expected state after one update: the position and the node reported by then are checked
// together, so a node reported too early or too late fails even if the position is right.
struct SPathSample
{
	Mth::Vector pos;
	// Zero stands for no node reached so far.
	uint32_t currentNode;
};

TEST(MotionComponent, FollowsAPathThroughItsCorners)
{
	// On the arc of radius 2, an update's 2 units of path are exactly one radian, so the sample
	// inside the corner needs the sine and cosine of 1.
	const float s = std::sin(1.0f);
	const float co = std::cos(1.0f);
	struct Case
	{
		const char* name;
		float turnDist;
		std::vector<SPathSample> samples; // 2 units of path per update (speed 4, dt 0.5)
	};
	// With sharp corners each 10-unit leg takes five updates. On the last node, c, the current
	// node is still b. The rounded corner leaves the leg 2 units before a, at (0, 0, 8). Its arc
	// is about 3.14 long, so one radian in is past the half-way point and a is reported. The next
	// step would overrun the arc, and the walker is expected at its end, (2, 0, 10), with no
	// remainder carried into the next leg.
	const Case cases[] = {
	    {"sharp corners: each node reached exactly and reported",
	     0.0f,
	     {{{0, 0, 2}, 0},
	      {{0, 0, 4}, 0},
	      {{0, 0, 6}, 0},
	      {{0, 0, 8}, 0},
	      {{0, 0, 10}, Name("a")},
	      {{2, 0, 10}, Name("a")},
	      {{4, 0, 10}, Name("a")},
	      {{6, 0, 10}, Name("a")},
	      {{8, 0, 10}, Name("a")},
	      {{10, 0, 10}, Name("b")},
	      {{10, 0, 12}, Name("b")},
	      {{10, 0, 14}, Name("b")},
	      {{10, 0, 16}, Name("b")},
	      {{10, 0, 18}, Name("b")},
	      {{10, 0, 20}, Name("b")}}},
	    {"turn distance 2: a quarter circle of radius 2 about (2, 0, 8), the corner reported half way",
	     2.0f,
	     {{{0, 0, 2}, 0},
	      {{0, 0, 4}, 0},
	      {{0, 0, 6}, 0},
	      {{0, 0, 8}, 0},
	      {{2 - 2 * co, 0, 8 + 2 * s}, Name("a")},
	      {{2, 0, 10}, Name("a")},
	      {{4, 0, 10}, Name("a")},
	      {{6, 0, 10}, Name("a")},
	      {{8, 0, 10}, Name("a")}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world(kPathNodes);
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		Script::CStruct speed;
		speed.AddFloat(0, 4.0f);
		// The velocity and the turn distance are given before FollowPath, so both hold from the
		// first update on.
		motion->SetPathVelocity(&speed);
		Script::CStruct turn;
		turn.AddFloat(0, c.turnDist);
		motion->SetPathTurnDist(&turn);
		Script::CStruct follow;
		follow.AddChecksum(Name("name"), Name("a"));
		motion->FollowPath(&follow);
		ASSERT_TRUE(motion->IsMoving(nullptr));
		for (size_t i = 0; i < c.samples.size(); ++i)
		{
			object->Update();
			const std::string at = "update " + std::to_string(i);
			ExpectAt(object->GetPos(), c.samples[i].pos, at.c_str());
			EXPECT_EQ(motion->GetCurrentNode(), c.samples[i].currentNode) << at;
		}
		// The rounded case's samples stop in the middle of the leg from a to b, so the checks for
		// the end of the path apply to the sharp case alone. For the same reason the heading below
		// is +x for the rounded case and +z for the sharp one.
		if (c.turnDist == 0.0f)
		{
			EXPECT_FALSE(motion->IsMoving(nullptr)) << "the path ended on its last node";
			EXPECT_TRUE(motion->CheckWait(CMotionComponent::WAIT_STOP));
			object->Update();
			ExpectAt(object->GetPos(), Mth::Vector(10, 0, 20), "and stays there");
		}
		// The object faces along the path (the heading row of the path).
		ExpectAt(object->GetMatrix()[Mth::AT], c.turnDist == 0.0f ? Mth::Vector(0, 0, 1) : Mth::Vector(1, 0, 0),
		         "heading");
	}
}

TEST(MotionComponent, PathEdgeCases)
{
	struct Case
	{
		const char* name;
		const char* first;
		float turnDist;
		Mth::Vector facing; // the object's forward before it starts
		std::vector<Mth::Vector> positions;
	};
	// The path from e to f drifts 0.2 sideways over 10 units, so 2 units along it give x = 0.04
	// and 4 units give 0.08. Node n0 is only 0.5 ahead and is skipped, so the walk heads for n1 at
	// z = 4 in two full steps. In the last case the object faces +x while the path runs along +z,
	// and the update covers 1 unit instead of 2.
	const Case cases[] = {
	    // The corner at f is nearly straight (half chord more than six times the chord's distance from f): two legs.
	    {"a tiny bend is cut with straight legs",
	     "e",
	     2.0f,
	     {0, 0, 1, 0},
	     {{0, 0, 2}, {0, 0, 4}, {0, 0, 6}, {0, 0, 8}, {0, 0, 10.0f}, {0.04f, 0, 12.0f}, {0.08f, 0, 14.0f}}},
	    {"a first node within a unit of the start is skipped", "n0", 0.0f, {0, 0, 1, 0}, {{0, 0, 2}, {0, 0, 4}}},
	    {"facing at right angles to the path advances one unit", "a", 0.0f, {1, 0, 0, 0}, {{0, 0, 1}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world(kPathNodes);
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		Mth::Matrix facing;
		facing[Mth::AT] = c.facing;
		// The right row is rebuilt from up and forward so that it stays square to the new heading:
		// forward +z gives right +x, and forward +x gives right -z. The up row is left as it was.
		facing[Mth::RIGHT] = Mth::CrossProduct(Mth::Vector(0, 1, 0), c.facing);
		object->SetMatrix(facing);
		Script::CStruct speed;
		speed.AddFloat(0, 4.0f);
		motion->SetPathVelocity(&speed);
		Script::CStruct turn;
		turn.AddFloat(0, c.turnDist);
		motion->SetPathTurnDist(&turn);
		Script::CStruct follow;
		follow.AddChecksum(Name("name"), Name(c.first));
		motion->FollowPath(&follow);
		for (size_t i = 0; i < c.positions.size(); ++i)
		{
			object->Update();
			// The tolerance is wider than in the other path test, because the slightly slanted
			// legs do not land on the round numbers written in the table.
			ExpectAt(object->GetPos(), c.positions[i], ("update " + std::to_string(i)).c_str(), 2e-3f);
		}
	}
}

// A path is checked when it is requested: each refusal logs its own reason as well as the common
// "path refused", and leaves the object not moving.
TEST(MotionComponent, RefusesPathsItCannotWalk)
{
	struct Case
	{
		const char* name;
		const char* first;
		const char* message;
	};
	// Links are positions in the node array, counted from 0. The array holds entries 0 to 10, so
	// m's link to 12 leads nowhere, while h (6) and k (7) point at each other and would make a
	// chain without an end.
	const Case cases[] = {
	    {"a first node that does not exist", "nowhere", "does not exist"},
	    {"a link to a node that does not exist", "m", "which does not exist"},
	    {"a chain that comes back to a node", "h", "comes again"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world(kPathNodes);
		// The capture has to exist before FollowPath is called, since the refusal is logged during
		// that call.
		LogTest::CLogCapture log;
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		// A start away from the origin makes the last check stronger: an object put back to (0, 0,
		// 0) would fail it too.
		object->SetPos(Mth::Vector(3, 0, 0, 1));
		Script::CStruct follow;
		follow.AddChecksum(Name("name"), Name(c.first));
		motion->FollowPath(&follow);
		EXPECT_FALSE(motion->IsMoving(nullptr));
		EXPECT_TRUE(log.Contains(c.message)) << log.Text();
		EXPECT_TRUE(log.Contains("path refused")) << log.Text();
		object->Update();
		ExpectAt(object->GetPos(), Mth::Vector(3, 0, 0), "nothing moves");
	}
}

// Follows the slow stop with a model of the speed worked out in the test itself, then checks where
// the walker comes to rest and that it can be started again.
TEST(MotionComponent, StopsAlongThePathOverTheStopDistance)
{
	CWorld world(kPathNodes);
	// At speed 10 a tenth of a second covers exactly 1 unit, so the update before the stop leaves
	// the walker at z = 1.
	world.Frame(0.1f);
	Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	Script::CStruct speed;
	speed.AddFloat(0, 10.0f);
	motion->SetPathVelocity(&speed);
	Script::CStruct follow;
	follow.AddChecksum(Name("name"), Name("a"));
	motion->FollowPath(&follow);
	object->Update();
	EXPECT_FLOAT_EQ(motion->GetCurrentPathSpeed(), 10.0f);
	Script::CStruct stop;
	stop.AddFloat(0, 4.0f);
	motion->StopAlongPath(&stop);
	// Travelled since the stop: 1, then 1 + 0.1 x 7.65625 ...; the speed falls linearly with it towards 0.375.
	float travelled = 0.0f;
	float current = 10.0f;
	for (int i = 0; i < 5; ++i)
	{
		object->Update();
		// The distance is added at the speed held before this update, and only then is the speed
		// lowered; swapping the two would shift every expected value. First round: travelled 1, f
		// = 0.25, speed 7.5 + 0.09375 = 7.59375. Second round: travelled 1.759375, speed about
		// 5.77.
		travelled += 0.1f * current;
		const float f = travelled / 4.0f;
		// The 0.375 term keeps the speed above zero until the full distance is covered. With a
		// plain fall to 0 the steps would shrink along with what is left, and the 4 units would
		// never quite be reached.
		current = travelled >= 4.0f ? 0.0f : (1.0f - f) * 10.0f + 0.375f * f;
		EXPECT_NEAR(motion->GetCurrentPathSpeed(), current, 1e-4f) << "update " << i;
	}
	// The bound of 40 turns a stop that does not finish into a failed check instead of an endless
	// loop. By the formula above, about 12 updates in all are enough.
	for (int i = 0; i < 40 && motion->GetCurrentPathSpeed() > 0.0f; ++i)
		object->Update();
	EXPECT_EQ(motion->GetCurrentPathSpeed(), 0.0f);
	EXPECT_TRUE(motion->CheckWait(CMotionComponent::WAIT_STOP));
	// Being at rest and being off the path are different states: the stop wait is over, yet
	// IsMoving stays true because the path is kept for StartAlongPath.
	EXPECT_TRUE(motion->IsMoving(nullptr)) << "still on the path, at rest";
	const Mth::Vector rest = object->GetPos();
	// One unit was walked before the stop. The tally of 4 begins with a unit counted at the old
	// speed of 10, which the walker does not cover at that speed, so the rest is expected near 1 +
	// 3 = 4 and not at 5.
	EXPECT_NEAR(rest.z, 1.0f + 3.0f, 0.1f) << "came to rest about the stop distance on (less the first step's)";
	// Starting again brings back the full path speed with no build-up: the next update covers 10 x
	// 0.1 = 1 unit.
	motion->StartAlongPath(nullptr);
	object->Update();
	EXPECT_NEAR(object->GetPos().z, rest.z + 1.0f, 1e-4f) << "started again at the path speed";
}

TEST(MotionComponent, SticksToTheGround)
{
	struct Case
	{
		const char* name;
		float groundHeight;
		Mth::Vector normal;
		bool atOnce;
		std::vector<float> ys; // after each update (dt 0.01)
	};
	// Two equal components of this size make a normal of length 1, tilted 45 degrees from upright.
	const float slope = std::sqrt(0.5f);
	// Flat ground: 32 x 0.01 is 0.32 per update, and the fourth step would reach 1.28, so it is
	// held at the ground's height of 1. Sloped ground: 400 x 0.01 covers 4 units twice, then 370 x
	// 0.01 covers 3.7 and gives 11.7.
	const Case cases[] = {
	    {"at once with the flag", 2.0f, {0, 1, 0, 0}, true, {2.0f}},
	    {"flat ground rises at 32 per second", 1.0f, {0, 1, 0, 0}, false, {0.32f, 0.64f, 0.96f, 1.0f, 1.0f}},
	    // Without a vertical acceleration the speed starts afresh each update: 370 at 12 still to go.
	    {"sloped ground 20 above rises at 400 per second", 20.0f, {slope, slope, 0, 0}, false, {4.0f, 8.0f, 11.7f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		world.Frame(0.01f);
		// The ground's height and normal must be in place before StickToGroundMember, which looks
		// for the ground during the call.
		world.feelers.height = c.groundHeight;
		world.feelers.normal = c.normal;
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		Script::CStruct stick;
		// The reach above has to exceed the largest ground height in the table, 20, or that case
		// would find no ground.
		stick.AddFloat(Name("distAbove"), 30.0f);
		stick.AddFloat(Name("distBelow"), 5.0f);
		if (c.atOnce)
			stick.AddChecksum(0, 0xADA61834);
		EXPECT_TRUE(motion->StickToGroundMember(&stick));
		EXPECT_EQ(motion->GetTerrainType(), 7);
		for (size_t i = 0; i < c.ys.size(); ++i)
		{
			object->Update();
			EXPECT_NEAR(object->GetPos().y, c.ys[i], 1e-4f) << "update " << i;
		}
	}

	CWorld world;
	Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	// An empty structure gives no reach in either direction. The call reports false, yet the mode
	// bit is set, so a false result does not mean that sticking is off.
	Script::CStruct none;
	EXPECT_FALSE(motion->StickToGroundMember(&none)) << "no reach: the condition fails";
	EXPECT_NE(motion->GetMode() & CMotionComponent::kModeGroundStick, 0u) << "but sticking is on";
	Script::CStruct reach;
	reach.AddFloat(Name("distAbove"), 5.0f);
	world.feelers.height = 3.0f;
	EXPECT_TRUE(motion->StickToGroundMember(&reach));
	// The object is still at height 0 and the ground is at 3, so 3 units remain to climb. The call
	// records them and leaves the movement to later updates.
	EXPECT_FLOAT_EQ(motion->GetPendingHeight(), 3.0f);
	world.feelers.ground = false;
	// The count taken beforehand shows that the call below really cast a ray, so the pending
	// height of 3 was cleared by the miss and not because the search was skipped.
	const int rays = world.feelers.rays;
	motion->StickToGround(false, 3);
	EXPECT_EQ(world.feelers.rays, rays + 1);
	EXPECT_EQ(motion->GetPendingHeight(), 0.0f) << "a miss clears the height still to go";
}

TEST(MotionComponent, ArrivalAtANodeRunsItsScript)
{
	CWorld world("z_t_NodeArray = [\n"
	             "  { name = stop1 pos = (4.0, 0.0, 0.0) links = [1] SwitchObjScript = on_stop1 }\n"
	             "  { name = stop2 pos = (8.0, 0.0, 0.0) }\n"
	             "]\n"
	             "script on_stop1\nendscript\n");
	Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	Script::CStruct move;
	move.AddChecksum(Name("name"), Name("stop1"));
	// Speed 8 for half a second covers the 4 units to stop1, so a single update is enough to
	// arrive and set off the node's script.
	move.AddFloat(Name("speed"), 8.0f);
	object->CallMemberFunction(Name("Obj_MoveToNode"), &move, nullptr);
	object->Update();
	EXPECT_EQ(motion->GetCurrentNode(), Name("stop1"));
	ASSERT_NE(object->GetOwnScriptIfAny(), nullptr) << "the node's script became the object's own";
	Script::CStruct link;
	// A random choice still gives a fixed result here, since stop1 has a single link. With a time
	// of 1 second the move takes two updates.
	link.AddChecksum(0, Name("RandomLink"));
	link.AddFloat(Name("time"), 1.0f);
	motion->MoveToLink(&link);
	object->Update();
	object->Update();
	ExpectAt(object->GetPos(), Mth::Vector(8, 0, 0), "the only link taken");
	EXPECT_EQ(motion->GetCurrentNode(), Name("stop2"));
	Script::CStruct beyond;
	// Link number 3 is asked of a node without links; the call must return without starting a
	// move.
	beyond.AddInteger(Name("linkNum"), 3);
	motion->MoveToLink(&beyond);
	EXPECT_FALSE(motion->IsMoving(nullptr)) << "stop2 has no links";
}

} // namespace MotionComponentTests

namespace MotionComponentTests
{

// Our venue's roadie path (data/levels/z_club/z_club.q) is walked from its first node to its last.
TEST(MotionComponent, TheVenueRoadiePathIsWalkedToItsEnd)
{
	// Three levels are taken off the path in ZUB_PROP_GLTF, the file name and two directories, to
	// reach the folder that holds levels.
	const std::filesystem::path venue =
	    std::filesystem::path(ZUB_PROP_GLTF).parent_path().parent_path().parent_path() / "levels/z_club/z_club.q";
	std::ifstream file(venue);
	ASSERT_TRUE(file.good()) << venue;
	const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	CWorld world;
	world.nodes.LoadCompiled(source, "levels\\z_club\\z_club.qb");
	// Loading the source only defines the array; the manager has to take it in before nodes can be
	// found by name.
	ASSERT_TRUE(world.nodes.manager->AddNodeArray(Name("z_club_NodeArray"), true, 0, 0, false));
	world.Frame(0.1f);
	Obj::CCompositeObject* roadie = world.Make({Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(roadie);
	ASSERT_NE(motion, nullptr);
	Script::CStruct first;
	first.AddChecksum(Name("name"), Name("Z_Club_Roadie_Path_01"));
	// The move has neither time nor speed, so the object is on the first node when the call
	// returns. FollowPathLinked below is given no node and goes on from the one the object stands
	// at, so this has to come first.
	motion->MoveToNode(&first);
	Script::CStruct speed;
	speed.AddFloat(0, 1.2f);
	motion->SetPathVelocity(&speed);
	Script::CStruct turn;
	turn.AddFloat(0, 0.5f);
	motion->SetPathTurnDist(&turn);
	motion->FollowPathLinked(nullptr);
	ASSERT_TRUE(motion->IsMoving(nullptr));
	int updates = 0;
	// Each update covers 1.2 x 0.1 = 0.12 units, so about 11 units take some 92 updates, well
	// within the bound of 200. The count depends on the level's node positions and has to change
	// with them.
	for (; updates < 200 && motion->IsMoving(nullptr); ++updates)
		roadie->Update();
	EXPECT_FALSE(motion->IsMoving(nullptr));
	Mth::Vector last;
	NodeAr::GetNodePosition(roadie->GetNodeArrays(), Name("Z_Club_Roadie_Path_03"), &last);
	ExpectAt(roadie->GetPos(), last, "at the last node");
	// The last node is where the walk ends, but it is not reported as the current node, the same
	// as in the sharp corner test.
	EXPECT_EQ(motion->GetCurrentNode(), Name("Z_Club_Roadie_Path_02")) << "the corner was passed";
	// About 11 units at 1.2 units per second, a tenth of a second an update.
	EXPECT_NEAR(updates, 92, 3);
}

} // namespace MotionComponentTests

namespace MotionComponentTests
{

// GetSpeed returns its answer through the calling script's parameters, and the source of the speed
// depends on what drives the object: a move, a lock or its own velocity.
TEST(MotionComponent, ReportsItsSpeed)
{
	struct Case
	{
		const char* name;
		std::function<void(CWorld&, Obj::CCompositeObject&, CMotionComponent&)> setUp;
		float speed;
	};
	const Case cases[] = {
	    {"moving to a target: the move's speed",
	     [](CWorld&, Obj::CCompositeObject& object, CMotionComponent& m)
	     {
		     Script::CStruct p;
		     // The target is far enough away that the move is still running when the speed is
		     // read.
		     p.AddVector(0, 100.0f, 0.0f, 0.0f);
		     p.AddFloat(Name("speed"), 4.0f);
		     m.MoveToPos(&p);
		     object.Update();
	     },
	     4.0f},
	    {"locked to a moving object: its step over the frame",
	     [](CWorld& world, Obj::CCompositeObject& object, CMotionComponent&)
	     {
		     Obj::CCompositeObject* target = world.MakeNamed("truss", {});
		     auto* lock = CWorld::Get<Obj::CLockObjComponent>(&object, Obj::kLockObjComponentType);
		     Script::CStruct p;
		     p.AddChecksum(Name("id"), Name("truss"));
		     lock->LockToObject(&p);
		     // This first update settles the object on its target, so that the next one measures
		     // just the step that follows: 3 units in half a second is 6 per second.
		     object.Update();
		     target->SetPos(Mth::Vector(0.0f, 3.0f, 0.0f, 1.0f));
		     object.Update();
	     },
	     6.0f},
	    {"unlocked: the length of its velocity",
	     [](CWorld&, Obj::CCompositeObject& object, CMotionComponent&)
	     {
		     Script::CStruct off;
		     off.AddChecksum(0, Name("off"));
		     CWorld::Get<Obj::CLockObjComponent>(&object, Obj::kLockObjComponentType)->LockToObject(&off);
		     // The speed is the length of the first three components, sqrt(9 + 16) = 5. The fourth
		     // is 1 and must not count, or the result would be about 5.1.
		     object.SetVel(Mth::Vector(3.0f, 0.0f, 4.0f, 1.0f));
	     },
	     5.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		world.nodes.Load("script holder\nendscript\n");
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType, Obj::kLockObjComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		c.setUp(world, *object, *motion);
		Script::CScript script;
		// The script needs to be set up before GetSpeed writes into its parameters, which is why
		// the world loads the otherwise empty holder script.
		ASSERT_TRUE(script.SetScript(Name("holder"), nullptr, nullptr));
		motion->GetSpeed(nullptr, &script);
		// A speed cannot be negative, so if the parameter were not written the value would match
		// none of the cases.
		float speed = -1.0f;
		EXPECT_TRUE(script.GetParams()->GetFloat(Name("speed"), &speed));
		EXPECT_FLOAT_EQ(speed, c.speed);
	}
}

} // namespace MotionComponentTests

namespace MotionComponentTests
{

// Routes handed out by the test: its waypoints for every request (none when `refuse`), the last request, and what
// became of the routes (positions reported, how many went).
class CFakeRoutes final : public Obj::IObjectRoutes
{
public:
	struct CRoute final : Obj::CObjectRoute
	{
		// The route keeps a reference to its CFakeRoutes and writes to it even in its destructor,
		// so the CFakeRoutes must outlive it. The tests declare it after the world and it is
		// destroyed first, so each walk has to be over before its test ends.
		explicit CRoute(CFakeRoutes& owner) : m_owner(owner) {}
		~CRoute() override { ++m_owner.gone; }
		// Records the place on the way before steering and returns the place where the walker is
		// to stand. Keeping the two apart lets a test compare the object's position with the
		// unsteered one.
		Mth::Vector MovedTo(const Mth::Vector& position) override
		{
			m_owner.reported.push_back(position);
			return position + m_owner.steer;
		}
		CFakeRoutes& m_owner;
	};

	std::unique_ptr<Obj::CObjectRoute> FindRoute(uint32_t walker, const Mth::Vector& from, const Mth::Vector& to,
	                                             uint32_t targetNode) override
	{
		// The request is recorded before the refusal is looked at, so a refused search still
		// counts as asked. A null result means that there is no route.
		++asked;
		askedWalker = walker;
		askedFrom = from;
		askedTo = to;
		askedNode = targetNode;
		if (refuse)
			return nullptr;
		auto route = std::make_unique<CRoute>(*this);
		// The route gets its own copy of the waypoints, so later changes to the list here do not
		// affect a walk under way.
		route->waypoints = waypoints;
		return route;
	}

	std::vector<Mth::Vector> waypoints;
	bool refuse = false;
	int asked = 0;
	uint32_t askedWalker = 0;
	Mth::Vector askedFrom;
	Mth::Vector askedTo;
	uint32_t askedNode = 0;
	std::vector<Mth::Vector> reported;
	int gone = 0;
	// Where the routes steer the walker, from its place on the way.
	Mth::Vector steer{0.0f, 0.0f, 0.0f, 0.0f};
};

constexpr const char* kRouteNodes = "z_t_NodeArray = [\n"
                                    "  { name = there pos = (10.0, 0.0, 10.0) }\n"
                                    "]\n";

// A null node or a speed of 0 leaves the key out altogether, which is how the refusal cases make
// an incomplete request.
Script::CStruct RouteTo(const char* node, float speed)
{
	Script::CStruct params;
	if (node != nullptr)
		params.AddChecksum(Name("name"), Name(node));
	if (speed != 0.0f)
		params.AddFloat(Name("speed"), speed);
	return params;
}

// A route found to a node is walked one straight leg after another at the speed, facing along each leg, every
// position reported to the route; it ends at the node (the arrival is the node's) and the route goes with the walk.
TEST(MotionComponent, WalksAFoundRouteLegByLeg)
{
	CWorld world(kRouteNodes);
	CFakeRoutes routes;
	// The route's last waypoint is where the search put the target; the walk ends at the node itself.
	routes.waypoints = {{4.0f, 0.0f, 0.0f, 1.0f}, {4.0f, 0.0f, 10.0f, 1.0f}, {9.9f, 0.0f, 10.0f, 1.0f}};
	world.routes.target = &routes;
	// The object needs a name here, because the search is told the walker's name and the test
	// checks it.
	Obj::CCompositeObject* object = world.MakeNamed("walker", {Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	Script::CStruct go = RouteTo("there", 4.0f);
	EXPECT_EQ(object->CallMemberFunction(Name("Obj_FollowRouteTo"), &go, nullptr), 1);
	EXPECT_EQ(routes.askedWalker, Name("walker"));
	ExpectAt(routes.askedFrom, Mth::Vector(0, 0, 0), "asked from where it stands");
	ExpectAt(routes.askedTo, Mth::Vector(10, 0, 10), "asked to the node");
	EXPECT_EQ(routes.askedNode, Name("there"));
	ASSERT_TRUE(motion->IsMoving(nullptr));

	// 2 units an update (speed 4, half a second); a leg that ends starts the next at once.
	const Mth::Vector expected[] = {{2, 0, 0}, {4, 0, 0},  {4, 0, 2},  {4, 0, 4},  {4, 0, 6},
	                                {4, 0, 8}, {4, 0, 10}, {6, 0, 10}, {8, 0, 10}, {10, 0, 10}};
	// The legs are 4, 10 and 6 units long, so at 2 units per update they take 2, 5 and 3 updates.
	// The last leg ends on the node at x = 10, not on the final waypoint at 9.9.
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		// Checked before every update, so a walk that ended early would fail at the update where
		// it stopped.
		ASSERT_TRUE(motion->IsMoving(nullptr)) << "update " << i;
		object->Update();
		ExpectAt(object->GetPos(), expected[i], ("update " + std::to_string(i)).c_str());
		if (i == 3)
			ExpectAt(object->GetMatrix()[Mth::AT], Mth::Vector(0, 0, 1), "faces along the second leg");
	}
	EXPECT_FALSE(motion->IsMoving(nullptr));
	EXPECT_EQ(motion->GetCurrentNode(), Name("there")) << "arrived at the node";
	// The walker owns the route and lets go of it on arrival; the destructor count of 1 below
	// confirms that it was destroyed once.
	EXPECT_EQ(motion->GetRoute(), nullptr);
	EXPECT_EQ(routes.gone, 1);
	ASSERT_EQ(routes.reported.size(), std::size(expected) + 1) << "where it started, then every update";
	ExpectAt(routes.reported.back(), Mth::Vector(10, 0, 10), "the last position reported");
}

// A walker stands where its route steers it (round other walkers) while it walks, and ends at the node itself.
TEST(MotionComponent, AWalkerStandsWhereItsRouteSteersItAndEndsAtTheNode)
{
	CWorld world(kRouteNodes);
	CFakeRoutes routes;
	routes.waypoints = {{10.0f, 0.0f, 10.0f, 1.0f}};
	// The fourth component is 0 because this is an offset: added to a position, it leaves that
	// position's 1 unchanged.
	routes.steer = {0.5f, 0.0f, -0.5f, 0.0f};
	world.routes.target = &routes;
	Obj::CCompositeObject* object = world.MakeNamed("walker", {Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	Script::CStruct go = RouteTo("there", 4.0f);
	EXPECT_EQ(object->CallMemberFunction(Name("Obj_FollowRouteTo"), &go, nullptr), 1);
	object->Update();
	// Copied out of the list, because later reports can make the vector move its storage.
	const Mth::Vector reported = routes.reported.back();
	ExpectAt(object->GetPos(), reported + routes.steer, "steered aside of its place on the way");
	// The way is about 14.1 units long, so at 2 per update it takes 8 updates including the one
	// above. The steering moves where the walker stands and not its progress, and on arrival the
	// offset is dropped.
	for (int i = 0; i < 20 && motion->IsMoving(nullptr); ++i)
		object->Update();
	EXPECT_FALSE(motion->IsMoving(nullptr));
	ExpectAt(object->GetPos(), Mth::Vector(10, 0, 10), "at the node");
}

// Without a route (refused, or never asked for) the object stays where it is, with the reason logged; a route being
// walked goes when another move or a stop takes over.
TEST(MotionComponent, RouteRefusalsAndWhatEndsAWalk)
{
	// A case either refuses at the start, with a message and no takeover, or walks and is then
	// interrupted, with a takeover and no message. The presence of the takeover picks the branch
	// in the loop.
	struct Case
	{
		const char* name;
		const char* node;
		float speed;
		bool refuse;
		// After one update of a route walk, what takes over (none: the walk never starts).
		std::function<void(CMotionComponent&)> takeover;
		const char* message;
		// Zero shows that the request was turned down before any search: a missing speed, a
		// missing node and an unknown node are caught first.
		int asked;
	};
	const Case cases[] = {
	    {"no route found", "there", 4.0f, true, nullptr, "no route to node", 1},
	    {"no speed", "there", 0.0f, false, nullptr, "needs a node", 0},
	    {"no node named", nullptr, 4.0f, false, nullptr, "needs a node", 0},
	    {"a node that does not exist", "nowhere", 4.0f, false, nullptr, "does not exist", 0},
	    {"another move", "there", 4.0f, false,
	     [](CMotionComponent& m)
	     {
		     Script::CStruct move;
		     move.AddVector(0, -2.0f, 0.0f, 0.0f);
		     move.AddFloat(Name("speed"), 4.0f);
		     m.GetObject()->CallMemberFunction(Name("Obj_MoveToPos"), &move, nullptr);
	     },
	     nullptr, 1},
	    {"a stop", "there", 4.0f, false, [](CMotionComponent& m) { m.StopMoving(nullptr); }, nullptr, 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world(kRouteNodes);
		CFakeRoutes routes;
		routes.refuse = c.refuse;
		// The first leg runs along x alone and the second goes off in z. One update puts the
		// walker at x = 2, so a later z other than 0, or an x beyond 2, would show that the route
		// was still being followed.
		routes.waypoints = {{4.0f, 0.0f, 0.0f, 1.0f}, {10.0f, 0.0f, 10.0f, 1.0f}};
		world.routes.target = &routes;
		LogTest::CLogCapture log;
		Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
		CMotionComponent* motion = Motion(object);
		ASSERT_NE(motion, nullptr);
		Script::CStruct go = RouteTo(c.node, c.speed);
		object->CallMemberFunction(Name("Obj_FollowRouteTo"), &go, nullptr);
		EXPECT_EQ(routes.asked, c.asked);
		if (c.takeover == nullptr)
		{
			EXPECT_FALSE(motion->IsMoving(nullptr));
			EXPECT_TRUE(log.Contains(c.message)) << log.Text();
			object->Update();
			ExpectAt(object->GetPos(), Mth::Vector(0, 0, 0), "nothing moves");
			continue;
		}
		object->Update();
		// Makes sure that a route is held before the takeover; otherwise the null check after it
		// would prove nothing.
		ASSERT_NE(motion->GetRoute(), nullptr);
		c.takeover(*motion);
		// The route is looked for after one more update, so the test asks that it be gone by then
		// and not within the takeover call itself.
		object->Update();
		EXPECT_EQ(motion->GetRoute(), nullptr);
		EXPECT_EQ(routes.gone, 1);
		object->Update();
		object->Update();
		EXPECT_LE(object->GetPos().x, 2.0f) << "the route's next leg is not walked";
		EXPECT_EQ(object->GetPos().z, 0.0f) << "the route's next leg is not walked";
	}
}

// Without the regions (the null routes) no object finds a route.
TEST(MotionComponent, NoRoutesWithoutTheRegions)
{
	CWorld world(kRouteNodes);
	LogTest::CLogCapture log;
	Obj::CCompositeObject* object = world.Make({Obj::kMotionComponentType});
	CMotionComponent* motion = Motion(object);
	ASSERT_NE(motion, nullptr);
	Script::CStruct go = RouteTo("there", 4.0f);
	object->CallMemberFunction(Name("Obj_FollowRouteTo"), &go, nullptr);
	EXPECT_FALSE(motion->IsMoving(nullptr));
	// The message is the same as for a refused search, so a script cannot tell the two apart from
	// the log.
	EXPECT_TRUE(log.Contains("no route to node")) << log.Text();
}

} // namespace MotionComponentTests

namespace MotionComponentTests
{

// A script reaches a member function only through its symbol: the engine's own member names and the component's
// registered table make them. Every member the motion component answers must be one, or a script's call of it (our
// roadie's Obj_FollowRouteTo) finds no handler and the script stops there.
TEST(MotionComponent, EveryMemberItAnswersIsCallableFromAScript)
{
	Script::CSymbolTable table;
	// The scope makes this table the current one until the test ends, so both registrations below
	// fill it and it has to stand before them.
	const Script::CSymbolTable::CScope scope{table};
	ASSERT_TRUE(Script::RegisterMemberFunctionNames());
	ASSERT_TRUE(Obj::CMotionComponent::RegisterMembers());
	for (const char* name : {"Obj_MoveToNode", "Obj_MoveToPos", "GetCurrentTerrainType", "Obj_FollowRouteTo"})
	{
		const Script::CSymbolTableEntry* symbol = table.Find(Name(name));
		// Has to stop the test when a name is missing, because the next line reads through the
		// pointer.
		ASSERT_NE(symbol, nullptr) << name;
		EXPECT_EQ(symbol->GetType(), Script::ESymbolType::MemberFunction) << name;
	}
}

} // namespace MotionComponentTests
