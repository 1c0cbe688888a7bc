// The attach and lock-object components following a moving target through the object's update: offsets in the
// target's frame, bones, captured placements, lag, morphs of the offset, and what each does when its target dies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "component_world.h"
#include "objects/components/attach_component.h"
#include "objects/components/lock_object_component.h"

namespace LockAttachTests
{

using ComponentWorld::CWorld;
using ComponentWorld::ExpectAt;
using ComponentWorld::Name;
using Obj::CAttachComponent;
using Obj::CLockObjComponent;

constexpr float kPi = 3.14159265f;

// The quarter turn this gives for kPi / 2 takes (0, 0, 1) to (1, 0, 0) and (1, 0, 0) to (0, 0,
// -1). The expected positions and forward rows below rest on those two mappings.
Mth::Matrix RotY(float angle)
{
	Mth::Matrix m;
	Mth::CreateRotateYMatrix(m, angle);
	return m;
}

// A target named "stage_hand" at (5, 0, 0) turned a quarter turn about Y (its forward is +x), with a hand bone at
// (0, 1, 0.5) in its model whose parent, the forearm, is at (0, 1, 0).
struct STargetWorld
{
	CWorld world;
	// Points at an object made through the world's manager. Nothing resets it when the target is
	// killed, so the tests stop reading it once FlushDeadObjects has run.
	Obj::CCompositeObject* target = nullptr;

	STargetWorld()
	{
		target = world.MakeNamed("stage_hand", {}, Mth::Vector(5.0f, 0.0f, 0.0f, 1.0f));
		// Both matrices get the same turn, so the expected values do not depend on which of the
		// two a component reads.
		target->SetMatrix(RotY(kPi / 2.0f));
		target->SetDisplayMatrix(RotY(kPi / 2.0f));
		Mth::Matrix hand;
		// With the target's turn, model z runs along world x: the hand stands at (5 + 0.5, 1, 0) =
		// (5.5, 1, 0) in the world and the forearm at (5, 1, 0).
		hand[Mth::POS] = Mth::Vector(0.0f, 1.0f, 0.5f, 1.0f);
		Mth::Matrix forearm;
		forearm[Mth::POS] = Mth::Vector(0.0f, 1.0f, 0.0f, 1.0f);
		// Bone matrices are stored per object and bone, while the parent link below is keyed by
		// the bone's name alone.
		world.bones.matrices[{target->GetId(), Name("hand")}] = hand;
		world.bones.matrices[{target->GetId(), Name("forearm")}] = forearm;
		world.bones.parents[Name("hand")] = Name("forearm");
	}

	// The target moves by (1, 0, 0) with that velocity.
	void MoveTarget()
	{
		// The step has w = 0, so adding it leaves the position's w at 1.
		target->SetPos(target->GetPos() + Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f));
		// Set by hand beside the position so that the followers have a nonzero velocity to match;
		// the tests compare with the target's velocity, not with this number.
		target->SetVel(Mth::Vector(60.0f, 0.0f, 0.0f, 0.0f));
	}
};

TEST(Attach, FollowsAMovingTarget)
{
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> params;
		Mth::Vector start;                  // the follower's place before attaching
		// The list's length is also the number of updates the case runs.
		std::vector<Mth::Vector> positions; // after each update; the target moves by +x before each but the first
		Mth::Vector forward;                // the follower's forward row at the end
	};
	// The offset (0, 2, 1) has its z along world x, so the first place is (5 + 1, 2, 0) = (6, 2,
	// 0). In the kept placement the follower starts 3 along world z from the target, which is (-3,
	// 0, 0) in the target's frame. That offset has to be worked out from the start position, and
	// the forward row stays (0, 0, 1) because the follower was not turned.
	const Case cases[] = {
	    {"an offset in the target's frame",
	     [](Script::CStruct& p) { p.AddVector(Name("offset"), 0.0f, 2.0f, 1.0f); },
	     {0, 0, 0, 1},
	     {{6, 2, 0}, {7, 2, 0}, {8, 2, 0}},
	     {1, 0, 0}},
	    {"angles turn the offset's rotation before the target's",
	     [](Script::CStruct& p) { p.AddVector(Name("angles"), 0.0f, kPi / 2.0f, 0.0f); },
	     {0, 0, 0, 1},
	     {{5, 0, 0}, {6, 0, 0}},
	     {0, 0, -1}},
	    {"the hand bone, the offset taken in the bone's frame",
	     [](Script::CStruct& p)
	     {
		     // The bone puts the base at (5.5, 1, 0), and one unit along its z, which is world x,
		     // gives (6.5, 1, 0).
		     p.AddChecksum(Name("bone"), Name("hand"));
		     p.AddVector(Name("offset"), 0.0f, 0.0f, 1.0f);
	     },
	     {0, 0, 0, 1},
	     {{6.5f, 1, 0}, {7.5f, 1, 0}},
	     {1, 0, 0}},
	    {"a bone the target does not have: the target's own frame",
	     [](Script::CStruct& p) { p.AddChecksum(Name("bone"), Name("tail")); },
	     {0, 0, 0, 1},
	     {{5, 0, 0}, {6, 0, 0}},
	     {1, 0, 0}},
	    {"the present placement kept",
	     [](Script::CStruct& p) { p.AddChecksum(0, 0x6D3F947F); },
	     {5, 0, 3, 1},
	     {{5, 0, 3}, {6, 0, 3}},
	     {0, 0, 1}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		STargetWorld w;
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name("guitar"));
		params.AddChecksum(Name("to"), Name("stage_hand"));
		c.params(params);
		// The follower is made where the test puts it before its attach is read.
		Script::CArray none;
		// An empty component list leaves the object without its attach component for now. Were the
		// component made here, the case that keeps the present placement would capture it before
		// SetPos had put the follower at its start.
		Obj::CCompositeObject* follower = w.world.manager.CreateCompositeObject(&none, &params, false);
		ASSERT_NE(follower, nullptr);
		follower->SetPos(c.start);
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kAttachComponentType});
		// The same parameters serve the object and its component, which finds its target through
		// "to"; the target is expected to be resolved before the first update.
		ASSERT_TRUE(follower->CreateComponentsFromArray(&components, &params));
		follower->Finalize();
		auto* attach = CWorld::Get<CAttachComponent>(follower, Obj::kAttachComponentType);
		ASSERT_NE(attach, nullptr);
		ASSERT_EQ(attach->GetTarget(), w.target);
		for (size_t i = 0; i < c.positions.size(); ++i)
		{
			if (i > 0)
				w.MoveTarget();
			// Only the follower is updated. The target's move is a plain SetPos made before this
			// call, so the follower must show it in the same update, not one later.
			follower->Update();
			ExpectAt(follower->GetPos(), c.positions[i], ("update " + std::to_string(i)).c_str());
		}
		ExpectAt(follower->GetMatrix()[Mth::AT], c.forward, "forward");
		EXPECT_EQ(follower->GetVel(), w.target->GetVel());
		EXPECT_FALSE(follower->IsDead());
	}
}

TEST(Attach, LetsGoWhenTheTargetDiesOrIsDetached)
{
	for (const bool kill : {true, false})
	{
		SCOPED_TRACE(kill ? "the target dies" : "Attach_Detach");
		STargetWorld w;
		Script::CStruct params;
		params.AddChecksum(Name("to"), Name("stage_hand"));
		params.AddVector(Name("offset"), 0.0f, 2.0f, 0.0f);
		Obj::CCompositeObject* follower = w.world.Make({Obj::kAttachComponentType}, &params);
		ASSERT_NE(follower, nullptr);
		follower->Update();
		ExpectAt(follower->GetPos(), Mth::Vector(5, 2, 0), "attached");
		if (kill)
		{
			// The flush follows the kill so that the follower's next update runs with the target
			// already removed, not merely marked dead.
			w.target->Kill();
			w.world.manager.FlushDeadObjects();
		}
		else
			EXPECT_EQ(follower->CallMemberFunction(Name("Attach_Detach"), nullptr, nullptr), true);
		follower->Update();
		ExpectAt(follower->GetPos(), Mth::Vector(5, 2, 0), "stays where it was");
		EXPECT_EQ(CWorld::Get<CAttachComponent>(follower, Obj::kAttachComponentType)->GetTarget(), nullptr);
		EXPECT_FALSE(follower->IsDead());
	}

	// A target that does not exist: the object that asked is killed.
	STargetWorld w;
	Script::CStruct params;
	params.AddChecksum(Name("to"), Name("nobody"));
	Obj::CCompositeObject* orphan = w.world.Make({Obj::kAttachComponentType}, &params);
	ASSERT_NE(orphan, nullptr);
	orphan->Update();
	// The manager is not flushed first, so the killed object can still be asked.
	EXPECT_TRUE(orphan->IsDead());
}

TEST(Attach, MorphsItsOffset)
{
	STargetWorld w;
	Script::CStruct params;
	params.AddChecksum(Name("to"), Name("stage_hand"));
	Obj::CCompositeObject* follower = w.world.Make({Obj::kAttachComponentType}, &params);
	ASSERT_NE(follower, nullptr);
	auto* attach = CWorld::Get<CAttachComponent>(follower, Obj::kAttachComponentType);
	Script::CStruct instant;
	instant.AddFloat(Name("duration"), 0.0f);
	instant.AddVector(Name("offset"), 0.0f, 4.0f, 0.0f);
	follower->CallMemberFunction(Name("Attach_Morph"), &instant, nullptr);
	follower->Update();
	ExpectAt(follower->GetPos(), Mth::Vector(5, 0, 0), "a morph of no time leaves the offset as it was");
	// Gives the zero-length morph one more update at a later time. Had it moved the offset to y =
	// 4 after all, the next morph would start there and its half-way check would read 4 instead of
	// 2.
	w.world.clock.nowMs += 1;
	follower->Update();
	Script::CStruct morph;
	morph.AddFloat(Name("duration"), 1.0f);
	morph.AddVector(Name("offset"), 0.0f, 4.0f, 0.0f);
	morph.AddVector(Name("angles"), 0.0f, kPi / 2.0f, 0.0f);
	follower->CallMemberFunction(Name("Attach_Morph"), &morph, nullptr);
	// Half of the one second: y goes from 0 to 4 and stands at 2, and the turn stands at kPi / 4.
	w.world.clock.nowMs += 500;
	follower->Update();
	ExpectAt(follower->GetPos(), Mth::Vector(5, 2, 0), "half way: the translation too");
	// The target's forward (1, 0, 0) is turned by a further kPi / 4, about (0.707, 0, -0.707).
	// Both turns are about Y, so their order makes no difference here.
	ExpectAt(follower->GetMatrix()[Mth::AT], RotY(kPi / 4.0f).Transform(Mth::Vector(1, 0, 0, 0)), "half the turn");
	w.world.clock.nowMs += 500;
	follower->Update();
	ExpectAt(follower->GetPos(), Mth::Vector(5, 4, 0), "at the end");
	// This is the offset's own matrix, in the target's frame, so its forward is (1, 0, 0); with
	// the target's turn added the follower would face (0, 0, -1).
	ExpectAt(attach->GetOffset()[Mth::AT], Mth::Vector(1, 0, 0), "the new offset's turn");
}

TEST(LockObj, FollowsAMovingTarget)
{
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> params;
		std::vector<Mth::Vector> positions; // the target moves by +x before each update but the first
		Mth::Vector forward;
	};
	// The lag case starts from the origin: 0 + 0.25 * (5 - 0) = 1.25, then with the target at 6,
	// 1.25 + 0.25 * (6 - 1.25) = 2.4375. Equal ends of the range leave one possible value, so the
	// result is exact. Its forward row is the target's own: the lag shows in the position only. In
	// the bone case the hand is at (5.5, 1, 0) and its parent at (5, 1, 0), which gives the
	// direction (-1, 0, 0).
	const Case cases[] = {
	    {"an offset in the target's frame",
	     [](Script::CStruct& p) { p.AddVector(0, 0.0f, 2.0f, 1.0f); },
	     {{6, 2, 0}, {7, 2, 0}},
	     {1, 0, 0}},
	    {"a lag range of a quarter closes a quarter of the way each update",
	     [](Script::CStruct& p) { p.AddPair(Name("lagRange"), 0.25f, 0.25f); },
	     {{1.25f, 0, 0}, {2.4375f, 0, 0}},
	     {1, 0, 0}},
	    {"a wobble with the default range snaps",
	     [](Script::CStruct& p) { p.AddPair(Name("lagWobble"), 3.0f, 5.0f); },
	     {{5, 0, 0}, {6, 0, 0}},
	     {1, 0, 0}},
	    {"keeping its own orientation",
	     [](Script::CStruct& p) { p.AddChecksum(0, 0x8F95D640); },
	     {{5, 0, 0}},
	     {0, 0, 1}},
	    {"at the hand bone, facing from the hand to its parent",
	     [](Script::CStruct& p) { p.AddChecksum(Name("bone"), Name("hand")); },
	     {{5.5f, 1, 0}, {6.5f, 1, 0}},
	     {-1, 0, 0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		STargetWorld w;
		Obj::CCompositeObject* follower = w.world.MakeNamed("light_rig", {Obj::kLockObjComponentType});
		auto* lock = CWorld::Get<CLockObjComponent>(follower, Obj::kLockObjComponentType);
		ASSERT_NE(lock, nullptr);
		Script::CStruct params;
		params.AddChecksum(Name("id"), Name("stage_hand"));
		c.params(params);
		// The lock is made by a direct call on a component that already exists, unlike the attach
		// tests, where the creation parameters carry the target.
		lock->LockToObject(&params);
		ASSERT_EQ(lock->GetTarget(), w.target);
		for (size_t i = 0; i < c.positions.size(); ++i)
		{
			if (i > 0)
				w.MoveTarget();
			follower->Update();
			ExpectAt(follower->GetPos(), c.positions[i], ("update " + std::to_string(i)).c_str());
		}
		ExpectAt(follower->GetMatrix()[Mth::AT], c.forward, "forward");
		EXPECT_EQ(follower->GetVel(), w.target->GetVel());
	}
}

TEST(LockObj, UnlocksAndLetsGo)
{
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> params;
		// Whether the follower is expected to be dead after the first update that follows the
		// target's removal.
		bool diesWithTarget;
	};
	const Case cases[] = {
	    {"by identifier: dies with its target",
	     [](Script::CStruct& p) { p.AddChecksum(Name("id"), Name("stage_hand")); }, true},
	    {"told to ignore the target's death",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("id"), Name("stage_hand"));
		     p.AddChecksum(0, Name("IgnoreLockDie"));
	     },
	     false},
	    {"by name only", [](Script::CStruct& p) { p.AddChecksum(Name("objectName"), Name("stage_hand")); }, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		STargetWorld w;
		Obj::CCompositeObject* follower = w.world.MakeNamed("light_rig", {Obj::kLockObjComponentType});
		Script::CStruct params;
		// The offset goes in under the name 0, as an unnamed vector.
		params.AddVector(0, 0.0f, 3.0f, 0.0f);
		c.params(params);
		CWorld::Get<CLockObjComponent>(follower, Obj::kLockObjComponentType)->LockToObject(&params);
		follower->Update();
		ExpectAt(follower->GetPos(), Mth::Vector(5, 3, 0), "locked");
		w.target->Kill();
		w.world.manager.FlushDeadObjects();
		follower->Update();
		EXPECT_EQ(follower->IsDead(), c.diesWithTarget);
		if (!c.diesWithTarget)
			ExpectAt(follower->GetPos(), Mth::Vector(5, 3, 0), "stays where it was");
	}

	STargetWorld w;
	Obj::CCompositeObject* follower = w.world.MakeNamed("light_rig", {Obj::kLockObjComponentType});
	auto* lock = CWorld::Get<CLockObjComponent>(follower, Obj::kLockObjComponentType);
	Script::CStruct params;
	params.AddChecksum(Name("id"), Name("stage_hand"));
	params.AddVector(0, 0.0f, 3.0f, 0.0f);
	CWorld::Get<CLockObjComponent>(follower, Obj::kLockObjComponentType)->LockToObject(&params);
	Script::CStruct origin;
	// The lock was made with the offset (0, 3, 0). The empty structure must replace it with zero
	// rather than keep it, so the follower lands at (5, 0, 0) and not (5, 3, 0), still locked.
	lock->LockOffset(&origin);
	follower->Update();
	ExpectAt(follower->GetPos(), Mth::Vector(5, 0, 0), "an offset call without a vector: the origin");
	Script::CStruct off;
	// The unnamed flag "off" turns the locking call into an unlocking one; no target is named with
	// it.
	off.AddChecksum(0, Name("off"));
	lock->LockToObject(&off);
	EXPECT_FALSE(lock->IsLocked());
	// The target goes on to (6, 0, 0), so a follower still at (5, 0, 0) shows that the lock is
	// gone and that the update did not move it.
	w.MoveTarget();
	follower->Update();
	ExpectAt(follower->GetPos(), Mth::Vector(5, 0, 0), "unlocked: no longer follows");
}

} // namespace LockAttachTests
