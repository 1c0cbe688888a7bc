#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/physics.h"

namespace PhysicsWorldTests
{

using Host::PhysicsRef;

class CMessages final : public Host::IPhysicsMessages
{
public:
	void Report(std::string_view text) override { reports.emplace_back(text); }
	std::vector<std::string> reports;
};

struct SWorld
{
	explicit SWorld(const Host::IPhysicsFilter* filter = nullptr)
	{
		Host::PhysicsWorldSettings settings;
		settings.filter = filter;
		world = Host::CreatePhysicsWorld(settings, messages);
	}
	CMessages messages;
	std::unique_ptr<Host::PhysicsWorld> world;
};

PhysicsRef<Host::PhysicsBody> Body(Host::PhysicsShape* shape, Host::PhysicsVector position,
                                   Host::PhysicsMotion motion = Host::PhysicsMotion::Dynamic, uint32_t filterInfo = 0)
{
	Host::PhysicsBodySettings settings;
	settings.shape = shape;
	settings.position = position;
	settings.motion = motion;
	settings.filterInfo = filterInfo;
	return PhysicsRef<Host::PhysicsBody>(Host::CreateBody(settings));
}

// A square floor of two triangles at height 0 (subpart 0) and one far away (subpart 1).
struct SMeshFloor
{
	std::array<float, 12> vertices{-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10};
	std::array<uint32_t, 6> indices{0, 2, 1, 0, 3, 2};

	Host::PhysicsTriangleSubpart Subpart() const { return {vertices.data(), 12, 4, indices.data(), 12, false, 2}; }
};

// Answers each child's information from its subpart: subpart 0 is solid (1), subpart 1 is not (0).
class CChildInfo final : public Host::IPhysicsShapeContainer
{
public:
	uint32_t GetChildInfo(const Host::PhysicsChildKey& key) const override { return key.subpart == 0 ? 1 : 0; }
};

// Lets bodies touch children whose information is 1, rays hit what their layer is not 0 for, and everything else
// meet; counts what it was asked.
class CFilter final : public Host::IPhysicsFilter
{
public:
	bool CollidablesCollide(const Host::PhysicsCollidable& a, const Host::PhysicsCollidable& b) const override
	{
		++pairs;
		return a.filterInfo != 99 && b.filterInfo != 99;
	}
	bool BodyCollidesWithChild(const Host::PhysicsCollidable&, const Host::IPhysicsShapeContainer& container,
	                           const Host::PhysicsChildKey& key) const override
	{
		return container.GetChildInfo(key) == 1;
	}
	bool RayHitsChild(uint32_t rayFilterInfo, const Host::IPhysicsShapeContainer& container,
	                  const Host::PhysicsChildKey& key) const override
	{
		return rayFilterInfo == 0 || container.GetChildInfo(key) == 1;
	}
	bool RayHitsCollidable(uint32_t rayLayer, const Host::PhysicsCollidable& body) const override
	{
		return rayLayer != 0 && body.filterInfo != 99;
	}

	mutable int pairs = 0;
};

class CClosest final : public Host::IPhysicsRayCollector
{
public:
	void AddHit(const Host::PhysicsRayHit& hit) override
	{
		if (hit.fraction < best.fraction)
			best = hit;
		++hits;
	}
	float EarlyOutFraction() const override { return best.fraction; }

	Host::PhysicsRayHit best;
	int hits = 0;
};

class CContacts final : public Host::IPhysicsContactListener
{
public:
	void ContactAdded(const Host::PhysicsContact& contact) override { contacts.push_back(contact); }
	std::vector<Host::PhysicsContact> contacts;
};

TEST(PhysicsHostWorld, ABoxFallsUnderGravityAndRestsOnAMesh)
{
	SWorld w;
	const SMeshFloor floor;
	const Host::PhysicsTriangleSubpart parts[] = {floor.Subpart()};
	PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape(parts, {}, nullptr));
	ASSERT_TRUE(mesh);
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.25f, 0.25f, 0.25f}));
	PhysicsRef<Host::PhysicsBody> ground = Body(mesh.Get(), {}, Host::PhysicsMotion::Fixed);
	PhysicsRef<Host::PhysicsBody> box = Body(cube.Get(), {1.0f, 3.0f, 1.0f});
	ASSERT_TRUE(w.world->AddBody(*ground, true));
	ASSERT_TRUE(w.world->AddBody(*box, true));
	EXPECT_FALSE(w.world->AddBody(*box, true));

	// Falling freely for a tenth of a second: v = g t.
	for (int i = 0; i < 6; ++i)
		w.world->Step(1.0f / 60.0f);
	EXPECT_NEAR(box->GetLinearVelocity().y, -9.8f * 0.1f, 0.01f);
	for (int i = 0; i < 174; ++i)
		w.world->Step(1.0f / 60.0f);
	EXPECT_NEAR(box->GetPosition().y, 0.25f, 0.01f);
	EXPECT_NEAR(w.world->GetTime(), 3.0, 1e-3);
	EXPECT_TRUE(w.messages.reports.empty());
	w.world->RemoveBody(*box);
	w.world->RemoveBody(*ground);
	EXPECT_FALSE(w.world->RemoveBody(*box));
}

TEST(PhysicsHostWorld, TheWorldAsksTheFilterForPairsChildrenAndRays)
{
	CFilter filter;
	SWorld w(&filter);
	const SMeshFloor floor;
	SMeshFloor lower;
	for (size_t i = 1; i < lower.vertices.size(); i += 3)
		lower.vertices[i] = -5.0f;
	const Host::PhysicsTriangleSubpart parts[] = {floor.Subpart(), lower.Subpart()};
	const CChildInfo info;
	PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape(parts, {}, &info));
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsBody> ground = Body(mesh.Get(), {}, Host::PhysicsMotion::Fixed);
	// A ghost (filtered out as a pair) falls through the floor; the box stops on the solid subpart.
	PhysicsRef<Host::PhysicsBody> ghost = Body(cube.Get(), {-3.0f, 1.0f, 0.0f}, Host::PhysicsMotion::Dynamic, 99);
	PhysicsRef<Host::PhysicsBody> box = Body(cube.Get(), {3.0f, 1.0f, 0.0f});
	for (Host::PhysicsBody* body : {ground.Get(), ghost.Get(), box.Get()})
		w.world->AddBody(*body, true);
	for (int i = 0; i < 60; ++i)
		w.world->Step(1.0f / 60.0f);
	EXPECT_GT(filter.pairs, 0);
	EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.02f);
	EXPECT_LT(ghost->GetPosition().y, -1.0f);

	// A ray down through both floors hits the solid one first; asking only for solid children, it skips the lower
	// one even when it starts below the first.
	CClosest down;
	w.world->CastRay({{0.0f, 2.0f, 0.0f}, {0.0f, -8.0f, 0.0f}, true, 1, 1}, down);
	ASSERT_NE(down.best.body, nullptr);
	EXPECT_EQ(down.best.body, ground.Get());
	EXPECT_NEAR(down.best.fraction, 0.2f, 1e-4f);
	EXPECT_NEAR(std::fabs(down.best.normal.y), 1.0f, 1e-4f);
	ASSERT_TRUE(down.best.hasChild);
	EXPECT_EQ(down.best.child.subpart, 0u);
	CClosest below;
	w.world->CastRay({{0.0f, -1.0f, 0.0f}, {0.0f, -8.0f, 0.0f}, true, 1, 1}, below);
	EXPECT_EQ(below.best.body, nullptr);
	w.world->CastRay({{0.0f, -1.0f, 0.0f}, {0.0f, -8.0f, 0.0f}, true, 0, 1}, below);
	ASSERT_NE(below.best.body, nullptr);
	EXPECT_EQ(below.best.child.subpart, 1u);
	// Layer 0 hits nothing.
	CClosest none;
	w.world->CastRay({{0.0f, 2.0f, 0.0f}, {0.0f, -8.0f, 0.0f}, true, 0, 0}, none);
	EXPECT_EQ(none.hits, 0);
	for (Host::PhysicsBody* body : {ground.Get(), ghost.Get(), box.Get()})
		w.world->RemoveBody(*body);
}

TEST(PhysicsHostWorld, NewContactPointsReachTheListenersOnce)
{
	SWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsBody> ground = Body(cube.Get(), {}, Host::PhysicsMotion::Fixed);
	PhysicsRef<Host::PhysicsBody> box = Body(cube.Get(), {0.0f, 1.5f, 0.0f});
	CContacts listener;
	box->AttachContactListener(listener);
	w.world->AddBody(*ground, true);
	w.world->AddBody(*box, true);
	for (int i = 0; i < 60; ++i)
		w.world->Step(1.0f / 60.0f);
	ASSERT_FALSE(listener.contacts.empty());
	// A resting box keeps its four corner points: each was new once.
	EXPECT_LE(listener.contacts.size(), 8u);
	for (const Host::PhysicsContact& contact : listener.contacts)
	{
		EXPECT_TRUE(contact.bodyA == box.Get() || contact.bodyB == box.Get());
		EXPECT_NEAR(std::fabs(contact.normal.y), 1.0f, 1e-3f);
	}
	box->DetachContactListener(listener);
	w.world->RemoveBody(*box);
	w.world->RemoveBody(*ground);
}

// Takes its body out of the world at its first contact and drops the last reference to it.
class CRemoveOnContact final : public Host::IPhysicsContactListener
{
public:
	void ContactAdded(const Host::PhysicsContact&) override
	{
		++heard;
		if (!body)
			return;
		body->DetachContactListener(*this);
		world->RemoveBody(*body);
		body = {};
	}
	Host::PhysicsWorld* world = nullptr;
	PhysicsRef<Host::PhysicsBody> body;
	int heard = 0;
};

TEST(PhysicsHostWorld, AListenerMayRemoveAndFreeABodyItHears)
{
	SWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsShape> slab(Host::CreateBoxShape({10.0f, 0.5f, 10.0f}));
	PhysicsRef<Host::PhysicsBody> ground = Body(slab.Get(), {}, Host::PhysicsMotion::Fixed);
	w.world->AddBody(*ground, true);
	// Three boxes land in the same step; each listener frees its own box, the others' contacts still to come.
	std::array<CRemoveOnContact, 3> listeners;
	for (size_t i = 0; i < listeners.size(); ++i)
	{
		listeners[i].world = w.world.get();
		listeners[i].body = Body(cube.Get(), {-3.0f + 3.0f * static_cast<float>(i), 1.5f, 0.0f});
		listeners[i].body->AttachContactListener(listeners[i]);
		w.world->AddBody(*listeners[i].body, true);
	}
	// They land together: the step that tells one tells all three.
	int heard = 0;
	for (int i = 0; i < 60 && heard == 0; ++i)
	{
		w.world->Step(1.0f / 60.0f);
		for (const CRemoveOnContact& listener : listeners)
			heard += listener.heard;
	}
	EXPECT_EQ(heard, 3);
	EXPECT_EQ(w.world->GetStatistics().bodies, 1u);
	w.world->Step(1.0f / 60.0f);
	for (const CRemoveOnContact& listener : listeners)
	{
		// Heard once: the rest of its box's points of that step were not told once it had left.
		EXPECT_EQ(listener.heard, 1);
		EXPECT_FALSE(listener.body);
	}
	w.world->RemoveBody(*ground);
}

TEST(PhysicsHostWorld, ImpulsesActivationAndMotionTypes)
{
	SWorld w;
	PhysicsRef<Host::PhysicsShape> ball(Host::CreateSphereShape(0.5f));
	Host::PhysicsBodySettings settings;
	settings.shape = ball.Get();
	settings.mass = 2.0f;
	settings.maxLinearVelocity = 5.0f;
	PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	ASSERT_TRUE(body);
	EXPECT_EQ(body->GetMass(), 2.0f);
	w.world->AddBody(*body, false);
	EXPECT_FALSE(body->IsActive());
	// Sleeping: a step moves nothing.
	w.world->Step(0.1f);
	EXPECT_EQ(body->GetPosition().y, 0.0f);
	// An impulse of 4 on a mass of 2 is 2 units a second, and wakes the body.
	body->ApplyLinearImpulse({4.0f, 0.0f, 0.0f});
	EXPECT_TRUE(body->IsActive());
	EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f, 1e-5f);
	// Held to its limit of 5.
	body->ApplyLinearImpulse({40.0f, 0.0f, 0.0f});
	w.world->Step(1.0f / 60.0f);
	EXPECT_NEAR(std::hypot(body->GetLinearVelocity().x, body->GetLinearVelocity().y), 5.0f, 1e-3f);

	// A keyframed body is not moved by gravity, only by its own velocity, which it keeps.
	body->SetMotion(Host::PhysicsMotion::Keyframed);
	body->SetPosition({0.0f, 10.0f, 0.0f});
	body->SetLinearVelocity({1.0f, 0.0f, 0.0f});
	w.world->Step(0.5f);
	const Host::PhysicsVector moved = body->GetPosition();
	w.world->Step(0.5f);
	EXPECT_NEAR(body->GetPosition().x - moved.x, 0.5f, 1e-4f);
	EXPECT_EQ(body->GetPosition().y, 10.0f);
	EXPECT_NEAR(body->GetLinearVelocity().x, 1.0f, 1e-4f);
	EXPECT_EQ(body->GetMass(), 0.0f);
	w.world->RemoveBody(*body);

	// A mesh cannot fall, and a moving body needs a mass.
	const SMeshFloor floor;
	const Host::PhysicsTriangleSubpart parts[] = {floor.Subpart()};
	PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape(parts, {}, nullptr));
	settings.shape = mesh.Get();
	EXPECT_EQ(Host::CreateBody(settings), nullptr);
	settings.shape = ball.Get();
	settings.mass = 0.0f;
	EXPECT_EQ(Host::CreateBody(settings), nullptr);
}

TEST(PhysicsHostWorld, ABodyThatStartsToMoveInTheWorldFallsAndLandsOnFixedGround)
{
	for (const Host::PhysicsMotion from : {Host::PhysicsMotion::Fixed, Host::PhysicsMotion::Keyframed})
	{
		SWorld w;
		PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
		PhysicsRef<Host::PhysicsBody> ground = Body(cube.Get(), {}, Host::PhysicsMotion::Fixed);
		PhysicsRef<Host::PhysicsBody> box = Body(cube.Get(), {0.0f, 3.0f, 0.0f}, from);
		w.world->AddBody(*ground, true);
		w.world->AddBody(*box, true);
		w.world->Step(1.0f / 60.0f);
		box->SetMotion(Host::PhysicsMotion::Dynamic);
		EXPECT_TRUE(box->IsActive());
		EXPECT_EQ(box->GetMass(), 1.0f);
		for (int i = 0; i < 120; ++i)
			w.world->Step(1.0f / 60.0f);
		// Resting on the ground's top face, not fallen through it.
		EXPECT_NEAR(box->GetPosition().y, 1.0f, 0.02f) << static_cast<int>(from);

		// Fixed again, it stays where it is.
		box->SetMotion(Host::PhysicsMotion::Fixed);
		const float resting = box->GetPosition().y;
		for (int i = 0; i < 30; ++i)
			w.world->Step(1.0f / 60.0f);
		EXPECT_EQ(box->GetPosition().y, resting);
		w.world->RemoveBody(*box);
		w.world->RemoveBody(*ground);
	}
}

TEST(PhysicsHostWorld, ConstraintsJoinBodiesWhileTheyAreInTheWorld)
{
	SWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsBody> anchor = Body(cube.Get(), {0.0f, 5.0f, 0.0f}, Host::PhysicsMotion::Fixed);
	PhysicsRef<Host::PhysicsBody> weight = Body(cube.Get(), {0.0f, 3.0f, 0.0f});
	w.world->AddBody(*anchor, true);
	w.world->AddBody(*weight, true);
	PhysicsRef<Host::PhysicsConstraint> rope(Host::CreateBallAndSocket(*anchor, *weight, {0.0f, 4.0f, 0.0f}));
	ASSERT_TRUE(rope);
	EXPECT_EQ(weight->GetConstraintCount(), 0u);
	ASSERT_TRUE(w.world->AddConstraint(*rope));
	EXPECT_EQ(weight->GetConstraintCount(), 1u);
	EXPECT_EQ(anchor->GetConstraint(0), rope.Get());
	for (int i = 0; i < 120; ++i)
		w.world->Step(1.0f / 60.0f);
	// Hanging one unit below the pivot, not fallen.
	EXPECT_NEAR(weight->GetPosition().y, 3.0f, 0.05f);
	EXPECT_EQ(w.world->GetStatistics().constraints, 1u);
	// Taking a body out takes its constraints out.
	w.world->RemoveBody(*weight);
	EXPECT_FALSE(rope->IsInWorld());
	EXPECT_EQ(anchor->GetConstraintCount(), 0u);
	w.world->RemoveBody(*anchor);
}

TEST(PhysicsHostWorld, ClosestPointsOfAMeshAndASphereWithinAReach)
{
	SWorld w;
	SMeshFloor floor;
	const Host::PhysicsTriangleSubpart part = floor.Subpart();
	PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape({&part, 1}, {}, nullptr));
	PhysicsRef<Host::PhysicsShape> ball(Host::CreateSphereShape(0.5f));
	PhysicsRef<Host::PhysicsBody> ground = Body(mesh.Get(), {0.0f, 0.0f, 0.0f}, Host::PhysicsMotion::Fixed);
	PhysicsRef<Host::PhysicsBody> probe = Body(ball.Get(), {3.0f, 40.0f, 2.0f}, Host::PhysicsMotion::Keyframed);
	// Neither body is in the world.
	Host::PhysicsVector on;
	float distance = 0.0f;
	ASSERT_TRUE(w.world->ClosestPoints(*ground, *probe, 1000.0f, &on, &distance));
	EXPECT_NEAR(on.x, 3.0f, 1e-3f);
	EXPECT_NEAR(on.y, 0.0f, 1e-3f);
	EXPECT_NEAR(on.z, 2.0f, 1e-3f);
	EXPECT_NEAR(distance, 39.5f, 1e-2f);
	// From the sphere's side the point lies on the sphere.
	ASSERT_TRUE(w.world->ClosestPoints(*probe, *ground, 1000.0f, &on, &distance));
	EXPECT_NEAR(on.y, 39.5f, 1e-2f);
	// Out of reach, a body and itself, and a reach that is not a distance.
	EXPECT_FALSE(w.world->ClosestPoints(*ground, *probe, 10.0f, &on, &distance));
	EXPECT_FALSE(w.world->ClosestPoints(*probe, *probe, 1000.0f, &on, &distance));
	EXPECT_FALSE(w.world->ClosestPoints(*ground, *probe, std::nanf(""), &on, &distance));
	// Overlapping: a negative distance.
	probe->SetPosition({1.0f, 0.25f, 1.0f});
	ASSERT_TRUE(w.world->ClosestPoints(*ground, *probe, 1000.0f, &on, &distance));
	EXPECT_NEAR(distance, -0.25f, 1e-2f);
}

TEST(PhysicsHostWorld, JointLimitsHoldOverManySteps)
{
	// A bar of 1 m hangs sideways from a fixed anchor, its near end 0.15 m from the pivot; gravity pulls it against the
	// joint's limit for 600 steps.
	struct SCase
	{
		const char* title;
		Host::PhysicsConstraintKind kind;
		float limit; // the most the bar may turn down (or slide, for the slider), and where it ends
	};
	const SCase cases[] = {
	    // Swinging down is a negative turn about +z: the lower limit holds it.
	    {"limited hinge", Host::PhysicsConstraintKind::LimitedHinge, 0.3f},
	    {"slider", Host::PhysicsConstraintKind::Prismatic, 0.5f},
	    {"ragdoll cone", Host::PhysicsConstraintKind::Ragdoll, 0.4f},
	};
	for (const SCase& row : cases)
	{
		SWorld w;
		PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.1f, 0.1f, 0.1f}));
		PhysicsRef<Host::PhysicsShape> bar(Host::CreateBoxShape({0.5f, 0.05f, 0.05f}));
		PhysicsRef<Host::PhysicsBody> anchor = Body(cube.Get(), {0.0f, 5.0f, 0.0f}, Host::PhysicsMotion::Fixed);
		// Clear of the anchor: nothing here keeps joined bodies from touching.
		PhysicsRef<Host::PhysicsBody> arm = Body(bar.Get(), {0.65f, 5.0f, 0.0f});
		w.world->AddBody(*anchor, true);
		w.world->AddBody(*arm, true);
		PhysicsRef<Host::PhysicsConstraint> joint;
		switch (row.kind)
		{
		case Host::PhysicsConstraintKind::LimitedHinge:
			joint = PhysicsRef<Host::PhysicsConstraint>(
			    Host::CreateLimitedHinge(*anchor, *arm, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, -0.3f, 1.0f));
			break;
		case Host::PhysicsConstraintKind::Prismatic:
			joint = PhysicsRef<Host::PhysicsConstraint>(
			    Host::CreatePrismatic(*anchor, *arm, {0.0f, 5.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, -0.5f, 0.5f));
			break;
		default:
			joint = PhysicsRef<Host::PhysicsConstraint>(Host::CreateRagdollJoint(
			    *anchor, *arm, {0.0f, 5.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.4f, 0.2f));
			break;
		}
		ASSERT_TRUE(joint) << row.title;
		EXPECT_EQ(joint->GetKind(), row.kind) << row.title;
		ASSERT_TRUE(w.world->AddConstraint(*joint)) << row.title;
		float most = 0.0f;
		for (int i = 0; i < 600; ++i)
		{
			w.world->Step(1.0f / 60.0f);
			const Host::PhysicsVector p = arm->GetPosition();
			// How far down the bar went: its drop for the slider, else the angle of its centre below the anchor.
			const float down =
			    row.kind == Host::PhysicsConstraintKind::Prismatic ? 5.0f - p.y : std::atan2(5.0f - p.y, p.x);
			most = std::max(most, down);
		}
		EXPECT_LE(most, row.limit + 0.05f) << row.title;
		EXPECT_GE(most, row.limit - 0.05f) << row.title << ": it hangs at its limit";
		EXPECT_FALSE(joint->IsBroken()) << row.title;
		w.world->RemoveBody(*arm);
		w.world->RemoveBody(*anchor);
	}
}

// A bar of 1 m held out sideways from a fixed anchor (its near end 0.15 m from the pivot, its weight 1 kg pulling
// 6.4 N m about the pivot, 9.8 N along a vertical slide) on a joint of `kind`; its ragdoll joint has the twist axis
// along the bar and the plane axis up.
struct SHeldBar
{
	explicit SHeldBar(Host::PhysicsConstraintKind kind)
	{
		w.world->AddBody(*anchor, true);
		w.world->AddBody(*arm, true);
		const Host::PhysicsVector pivot{0.0f, 5.0f, 0.0f};
		switch (kind)
		{
		case Host::PhysicsConstraintKind::Hinge:
			joint = PhysicsRef<Host::PhysicsConstraint>(Host::CreateHinge(*anchor, *arm, pivot, {0.0f, 0.0f, 1.0f}));
			break;
		case Host::PhysicsConstraintKind::LimitedHinge:
			joint = PhysicsRef<Host::PhysicsConstraint>(
			    Host::CreateLimitedHinge(*anchor, *arm, pivot, {0.0f, 0.0f, 1.0f}, -1.0f, 1.0f));
			break;
		case Host::PhysicsConstraintKind::Prismatic:
			joint = PhysicsRef<Host::PhysicsConstraint>(
			    Host::CreatePrismatic(*anchor, *arm, pivot, {0.0f, 1.0f, 0.0f}, -0.5f, 0.5f));
			break;
		default:
			joint = PhysicsRef<Host::PhysicsConstraint>(
			    Host::CreateRagdollJoint(*anchor, *arm, pivot, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.8f, 0.2f));
			break;
		}
	}
	~SHeldBar()
	{
		w.world->RemoveBody(*arm);
		w.world->RemoveBody(*anchor);
	}
	// Steps the world for `seconds` and answers how far the bar went down at most: its drop along a slide, else the
	// angle of its centre below the anchor.
	float MostDown(float seconds)
	{
		float most = 0.0f;
		for (int i = 0; i < static_cast<int>(seconds * 60.0f); ++i)
		{
			w.world->Step(1.0f / 60.0f);
			const Host::PhysicsVector p = arm->GetPosition();
			const float down =
			    joint->GetKind() == Host::PhysicsConstraintKind::Prismatic ? 5.0f - p.y : std::atan2(5.0f - p.y, p.x);
			most = std::max(most, down);
		}
		return most;
	}

	SWorld w;
	PhysicsRef<Host::PhysicsShape> cube{Host::CreateBoxShape({0.1f, 0.1f, 0.1f})};
	PhysicsRef<Host::PhysicsShape> bar{Host::CreateBoxShape({0.5f, 0.05f, 0.05f})};
	PhysicsRef<Host::PhysicsBody> anchor = Body(cube.Get(), {0.0f, 5.0f, 0.0f}, Host::PhysicsMotion::Fixed);
	PhysicsRef<Host::PhysicsBody> arm = Body(bar.Get(), {0.65f, 5.0f, 0.0f});
	PhysicsRef<Host::PhysicsConstraint> joint;
};

TEST(PhysicsHostWorld, JointFrictionHoldsALighterLoadAndGivesWayToAHeavierOne)
{
	struct SCase
	{
		const char* title;
		Host::PhysicsConstraintKind kind;
		float friction; // a torque, or a force along the slide
		float lowest;   // bounds of how far the bar goes down in two seconds
		float highest;
	};
	const SCase cases[] = {
	    {"hinge without friction", Host::PhysicsConstraintKind::Hinge, 0.0f, 1.4f, 10.0f},
	    {"hinge, friction above the load", Host::PhysicsConstraintKind::Hinge, 10.0f, 0.0f, 0.02f},
	    {"hinge, friction below the load", Host::PhysicsConstraintKind::Hinge, 3.0f, 0.5f, 10.0f},
	    {"limited hinge without friction", Host::PhysicsConstraintKind::LimitedHinge, 0.0f, 0.95f, 1.05f},
	    {"limited hinge, friction above the load", Host::PhysicsConstraintKind::LimitedHinge, 10.0f, 0.0f, 0.02f},
	    {"slider without friction", Host::PhysicsConstraintKind::Prismatic, 0.0f, 0.45f, 0.55f},
	    {"slider, friction above the load", Host::PhysicsConstraintKind::Prismatic, 15.0f, 0.0f, 0.02f},
	    {"slider, friction below the load", Host::PhysicsConstraintKind::Prismatic, 5.0f, 0.45f, 0.55f},
	    {"ragdoll joint without friction", Host::PhysicsConstraintKind::Ragdoll, 0.0f, 0.75f, 0.9f},
	    {"ragdoll joint, friction above the load", Host::PhysicsConstraintKind::Ragdoll, 10.0f, 0.0f, 0.02f},
	    {"ragdoll joint, friction below the load", Host::PhysicsConstraintKind::Ragdoll, 3.0f, 0.5f, 0.9f},
	};
	for (const SCase& row : cases)
	{
		SHeldBar held(row.kind);
		ASSERT_TRUE(held.joint) << row.title;
		ASSERT_TRUE(held.joint->SetFriction(row.friction)) << row.title;
		ASSERT_TRUE(held.w.world->AddConstraint(*held.joint)) << row.title;
		const float down = held.MostDown(2.0f);
		EXPECT_GE(down, row.lowest) << row.title;
		EXPECT_LE(down, row.highest) << row.title;
	}

	// A spinning hinge slows to a stop under friction and keeps spinning without.
	for (const float friction : {0.0f, 2.0f})
	{
		SHeldBar held(Host::PhysicsConstraintKind::Hinge);
		held.joint = PhysicsRef<Host::PhysicsConstraint>(
		    Host::CreateHinge(*held.anchor, *held.arm, {0.0f, 5.0f, 0.0f}, {0.0f, 1.0f, 0.0f}));
		ASSERT_TRUE(held.joint->SetFriction(friction));
		ASSERT_TRUE(held.w.world->AddConstraint(*held.joint));
		held.arm->SetAngularVelocity({0.0f, 2.0f, 0.0f});
		held.arm->SetLinearVelocity({0.0f, 0.0f, -1.3f});
		for (int i = 0; i < 90; ++i)
			held.w.world->Step(1.0f / 60.0f);
		const float spin = held.arm->GetAngularVelocity().y;
		if (friction > 0.0f)
		{
			EXPECT_NEAR(spin, 0.0f, 0.05f) << "stopped by friction";
		}
		else
		{
			EXPECT_GT(spin, 1.8f) << "it spins on without friction";
		}
	}

	// Kinds without friction, and values that are no friction, change nothing.
	SHeldBar held(Host::PhysicsConstraintKind::Hinge);
	PhysicsRef<Host::PhysicsConstraint> ball(Host::CreateBallAndSocket(*held.anchor, *held.arm, {0.0f, 5.0f, 0.0f}));
	PhysicsRef<Host::PhysicsConstraint> spring(
	    Host::CreateStiffSpring(*held.anchor, *held.arm, {0.0f, 5.0f, 0.0f}, {0.65f, 5.0f, 0.0f}, 0.65f));
	EXPECT_FALSE(ball->SetFriction(1.0f));
	EXPECT_FALSE(spring->SetFriction(1.0f));
	EXPECT_FALSE(held.joint->SetFriction(-1.0f));
	EXPECT_FALSE(held.joint->SetFriction(std::numeric_limits<float>::quiet_NaN()));
	EXPECT_FALSE(held.joint->SetFriction(std::numeric_limits<float>::infinity()));
}

TEST(PhysicsHostWorld, ARagdollJointKeepsItsTwistAxisWithinItsPlaneLimits)
{
	// The bar's twist axis starts level, in the plane across the plane axis (up); gravity swings it down against the
	// cone (0.8 rad) unless the plane limits stop it first.
	struct SCase
	{
		const char* title;
		bool limited;
		float minPlane, maxPlane;
		float hangs; // how far down the bar ends
		float tolerance;
	};
	// Bullet's cone gives a little as it stops the swing; the plane limits do not.
	const SCase cases[] = {
	    {"the cone alone", false, 0.0f, 0.0f, 0.8f, 0.1f},
	    {"the plane's lower limit", true, -0.3f, 0.5f, 0.3f, 0.05f},
	    {"a level plane", true, 0.0f, 0.2f, 0.0f, 0.05f},
	    {"limits past the cone", true, -1.2f, 1.2f, 0.8f, 0.1f},
	};
	for (const SCase& row : cases)
	{
		SHeldBar held(Host::PhysicsConstraintKind::Ragdoll);
		ASSERT_TRUE(held.joint) << row.title;
		if (row.limited)
		{
			ASSERT_TRUE(held.joint->SetPlaneLimits(row.minPlane, row.maxPlane)) << row.title;
		}
		ASSERT_TRUE(held.w.world->AddConstraint(*held.joint)) << row.title;
		const float most = held.MostDown(3.0f);
		EXPECT_LE(most, row.hangs + row.tolerance) << row.title << ": it does not pass its limit";
		EXPECT_GE(most, row.hangs - 0.05f) << row.title << ": it hangs at its limit";
	}

	// Pushed up hard (about five times its weight), the bar stops at the upper plane limit.
	SHeldBar held(Host::PhysicsConstraintKind::Ragdoll);
	ASSERT_TRUE(held.joint->SetPlaneLimits(-0.3f, 0.25f));
	ASSERT_TRUE(held.w.world->AddConstraint(*held.joint));
	float highest = 0.0f;
	for (int i = 0; i < 120; ++i)
	{
		held.arm->ApplyPointImpulse({0.0f, 0.5f, 0.0f}, {1.15f, 5.0f, 0.0f});
		held.w.world->Step(1.0f / 60.0f);
		// The twist axis is the bar's x axis (the ball joint stretches under the push, so the centre says less).
		const Host::PhysicsRotation q = held.arm->GetRotation();
		highest = std::max(highest, std::asin(2.0f * (q.x * q.y + q.w * q.z)));
	}
	EXPECT_LE(highest, 0.25f + 0.05f);
	EXPECT_GE(highest, 0.25f - 0.05f);

	// Only a ragdoll joint has plane limits, and only in order.
	EXPECT_FALSE(held.joint->SetPlaneLimits(0.5f, -0.5f));
	EXPECT_FALSE(held.joint->SetPlaneLimits(std::numeric_limits<float>::quiet_NaN(), 0.5f));
	PhysicsRef<Host::PhysicsConstraint> hinge(
	    Host::CreateHinge(*held.anchor, *held.arm, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 1.0f}));
	EXPECT_FALSE(hinge->SetPlaneLimits(-0.5f, 0.5f));
}

TEST(PhysicsHostWorld, AConstraintBreaksPastItsThresholdAndBadJointsAreRefused)
{
	SWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsBody> anchor = Body(cube.Get(), {0.0f, 5.0f, 0.0f}, Host::PhysicsMotion::Fixed);
	PhysicsRef<Host::PhysicsBody> weight = Body(cube.Get(), {0.0f, 3.0f, 0.0f});
	w.world->AddBody(*anchor, true);
	w.world->AddBody(*weight, true);
	PhysicsRef<Host::PhysicsConstraint> rope(Host::CreateBallAndSocket(*anchor, *weight, {0.0f, 4.0f, 0.0f}));
	rope->SetBreakingThreshold(0.01f);
	ASSERT_TRUE(w.world->AddConstraint(*rope));
	for (int i = 0; i < 60; ++i)
		w.world->Step(1.0f / 60.0f);
	EXPECT_TRUE(rope->IsBroken());
	EXPECT_LT(weight->GetPosition().y, 2.0f) << "it fell once the rope broke";

	const Host::PhysicsVector pivot{0.0f, 4.0f, 0.0f};
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(Host::CreateLimitedHinge(*anchor, *weight, pivot, {}, -1, 1)));
	EXPECT_FALSE(
	    PhysicsRef<Host::PhysicsConstraint>(Host::CreateLimitedHinge(*anchor, *weight, pivot, {0, 0, 1}, 1, -1)));
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(Host::CreatePrismatic(*anchor, *anchor, pivot, {0, 1, 0}, 0, 1)));
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(
	    Host::CreateRagdollJoint(*anchor, *weight, pivot, {1, 0, 0}, {0, 0, 1}, -0.1f, 0.2f)));
	w.world->RemoveBody(*weight);
	w.world->RemoveBody(*anchor);
}

TEST(PhysicsHostWorld, AStiffSpringKeepsItsBodiesAtItsRestLength)
{
	struct SCase
	{
		const char* title;
		Host::PhysicsVector start; // of the weight; the anchor is fixed at (0, 5, 0)
		float rest;
	};
	const SCase cases[] = {
	    {"pulled in from 3 to 2", {3.0f, 5.0f, 0.0f}, 2.0f},
	    {"pushed out from 1.2 to 2", {0.0f, 3.8f, 0.0f}, 2.0f},
	    {"held at 1.5 from the start", {0.0f, 3.5f, 0.0f}, 1.5f},
	};
	for (const SCase& row : cases)
	{
		SWorld w;
		PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
		PhysicsRef<Host::PhysicsBody> anchor = Body(cube.Get(), {0.0f, 5.0f, 0.0f}, Host::PhysicsMotion::Fixed);
		PhysicsRef<Host::PhysicsBody> weight = Body(cube.Get(), row.start);
		w.world->AddBody(*anchor, true);
		w.world->AddBody(*weight, true);
		PhysicsRef<Host::PhysicsConstraint> spring(
		    Host::CreateStiffSpring(*anchor, *weight, {0.0f, 5.0f, 0.0f}, row.start, row.rest));
		ASSERT_TRUE(spring) << row.title;
		EXPECT_EQ(spring->GetKind(), Host::PhysicsConstraintKind::StiffSpring) << row.title;
		ASSERT_TRUE(w.world->AddConstraint(*spring)) << row.title;
		float apart = 0.0f;
		for (int i = 0; i < 300; ++i)
		{
			w.world->Step(1.0f / 60.0f);
			const Host::PhysicsVector p = weight->GetPosition();
			apart = std::hypot(p.x, p.y - 5.0f, p.z);
		}
		EXPECT_NEAR(apart, row.rest, 0.05f) << row.title;
		w.world->RemoveBody(*weight);
		w.world->RemoveBody(*anchor);
	}

	SWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsBody> a = Body(cube.Get(), {0.0f, 5.0f, 0.0f});
	PhysicsRef<Host::PhysicsBody> b = Body(cube.Get(), {0.0f, 3.0f, 0.0f});
	const float nan = std::numeric_limits<float>::quiet_NaN();
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(Host::CreateStiffSpring(*a, *a, {}, {}, 1.0f)));
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(Host::CreateStiffSpring(*a, *b, {}, {}, -1.0f)));
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(Host::CreateStiffSpring(*a, *b, {}, {}, nan)));
	EXPECT_FALSE(PhysicsRef<Host::PhysicsConstraint>(Host::CreateStiffSpring(*a, *b, {nan, 0, 0}, {}, 1.0f)));
}

TEST(PhysicsHostWorld, AWeakenedConstraintSagsByItsStrength)
{
	struct SCase
	{
		float strength;
		float lowest; // bounds of the weight's height after two seconds; it hangs at 3 at full strength
		float highest;
	};
	const SCase cases[] = {
	    {1.0f, 2.95f, 3.05f},
	    {2.0f, 2.95f, 3.05f},    // clamped to full
	    {0.25f, 2.9f, 2.99f},    // sags a few centimetres
	    {0.0f, -100.0f, -10.0f}, // holds nothing: it falls
	};
	for (const SCase& row : cases)
	{
		SWorld w;
		PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
		PhysicsRef<Host::PhysicsBody> anchor = Body(cube.Get(), {0.0f, 5.0f, 0.0f}, Host::PhysicsMotion::Fixed);
		PhysicsRef<Host::PhysicsBody> weight = Body(cube.Get(), {0.0f, 3.0f, 0.0f});
		w.world->AddBody(*anchor, true);
		w.world->AddBody(*weight, true);
		PhysicsRef<Host::PhysicsConstraint> rope(Host::CreateBallAndSocket(*anchor, *weight, {0.0f, 4.0f, 0.0f}));
		ASSERT_TRUE(rope);
		rope->SetStrength(row.strength);
		ASSERT_TRUE(w.world->AddConstraint(*rope));
		for (int i = 0; i < 120; ++i)
			w.world->Step(1.0f / 60.0f);
		const float y = weight->GetPosition().y;
		EXPECT_GE(y, row.lowest) << "strength " << row.strength;
		EXPECT_LE(y, row.highest) << "strength " << row.strength;
		EXPECT_FALSE(rope->IsBroken());
		w.world->RemoveBody(*weight);
		w.world->RemoveBody(*anchor);
	}
}

TEST(PhysicsHostShapes, BadArgumentsMakeNoShape)
{
	EXPECT_EQ(Host::CreateBoxShape({0.0f, 1.0f, 1.0f}), nullptr);
	EXPECT_EQ(Host::CreateSphereShape(-1.0f), nullptr);
	const Host::PhysicsVector three[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	EXPECT_EQ(Host::CreateConvexVerticesShape(three), nullptr);
	SMeshFloor floor;
	floor.indices[4] = 4; // past the four vertices
	const Host::PhysicsTriangleSubpart parts[] = {floor.Subpart()};
	EXPECT_EQ(Host::CreateMeshShape(parts, {}, nullptr), nullptr);
	EXPECT_EQ(Host::CreateMeshShape({}, {}, nullptr), nullptr);
}

TEST(PhysicsHostShapes, AMeshWithinTheLibrarysSubpartLimitNamesItsLastSubpart)
{
	// One triangle under the origin, shared by every subpart but the last, which lies under x = 100.
	const std::array<float, 9> near{-1, 0, -1, 1, 0, -1, 0, 0, 1};
	const std::array<float, 9> far{99, 0, -1, 101, 0, -1, 100, 0, 1};
	const std::array<uint16_t, 3> triangle{0, 2, 1};
	struct SCase
	{
		uint32_t parts;
		bool made;
	};
	const SCase cases[] = {{Host::kPhysicsMaxMeshParts, true}, {Host::kPhysicsMaxMeshParts + 1, false}};
	for (const SCase& row : cases)
	{
		std::vector<Host::PhysicsTriangleSubpart> parts(row.parts, {near.data(), 12, 3, triangle.data(), 6, true, 1});
		parts.back().vertexBase = far.data();
		// Empty subparts are not counted.
		parts.insert(parts.begin(), Host::PhysicsTriangleSubpart{});
		PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape(parts, {}, nullptr));
		ASSERT_EQ(mesh.Get() != nullptr, row.made) << row.parts;
		if (!mesh)
			continue;
		SWorld w;
		PhysicsRef<Host::PhysicsBody> ground = Body(mesh.Get(), {}, Host::PhysicsMotion::Fixed);
		w.world->AddBody(*ground, true);
		CClosest down;
		w.world->CastRay({{100.0f, 1.0f, 0.0f}, {100.0f, -1.0f, 0.0f}, true, 0, 1}, down);
		ASSERT_TRUE(down.best.hasChild);
		EXPECT_EQ(down.best.child.subpart, row.parts);
		EXPECT_EQ(down.best.child.index, 0u);
		w.world->RemoveBody(*ground);
	}

	// A strip of one triangle more than the library can name in a subpart.
	const std::array<float, 9> vertices{0, 0, 0, 1, 0, 0, 0, 0, 1};
	std::vector<uint16_t> strip(size_t{Host::kPhysicsMaxPartTriangles} + 3, 0);
	const Host::PhysicsTriangleSubpart tooLong[] = {
	    {vertices.data(), 12, 3, strip.data(), 2, true, Host::kPhysicsMaxPartTriangles + 1}};
	EXPECT_EQ(Host::CreateMeshShape(tooLong, {}, nullptr), nullptr);
}

TEST(PhysicsHostShapes, OnlyUnitRotationsPlaceChildrenAndBodies)
{
	struct SCase
	{
		Host::PhysicsRotation rotation;
		bool taken;
	};
	const SCase cases[] = {
	    {{0.0f, 0.0f, 0.0f, 1.0f}, true},      {{0.0f, 0.0f, 0.7071068f, 0.7071068f}, true},
	    {{0.0f, 0.0f, 0.0f, 1.004f}, true},    {{0.0f, 0.0f, 0.0f, 0.0f}, false},
	    {{0.0f, 0.0f, 0.0f, 2.0f}, false},     {{0.0f, 0.0f, 0.0f, std::nanf("")}, false},
	    {{0.0f, 0.0f, 0.0f, INFINITY}, false},
	};
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	for (const SCase& row : cases)
	{
		const Host::PhysicsShapeChild children[] = {{cube.Get(), {}, row.rotation, {}}};
		PhysicsRef<Host::PhysicsShape> compound(Host::CreateMeshShape({}, children, nullptr));
		EXPECT_EQ(compound.Get() != nullptr, row.taken) << row.rotation.w;

		Host::PhysicsBodySettings settings;
		settings.shape = cube.Get();
		settings.rotation = row.rotation;
		PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
		ASSERT_EQ(body.Get() != nullptr, row.taken) << row.rotation.w;
		if (!body)
			continue;
		// A body keeps its rotation as a unit quaternion.
		const Host::PhysicsRotation kept = body->GetRotation();
		EXPECT_NEAR(kept.x * kept.x + kept.y * kept.y + kept.z * kept.z + kept.w * kept.w, 1.0f, 1e-5f);
	}
}

// A compound takes convex children only; a body that moves may have it, not a mesh. Bounds are the shape's own.
TEST(PhysicsHostShapes, CompoundsOfConvexChildrenMoveAndMeshesDoNot)
{
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	SMeshFloor floor;
	const Host::PhysicsTriangleSubpart parts[] = {floor.Subpart()};
	PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape(parts, {}, nullptr));
	const Host::PhysicsShapeChild pair[] = {{cube.Get(), {0.0f, 1.0f, 0.0f}, {}, {}},
	                                        {cube.Get(), {2.0f, 0.0f, 0.0f}, {}, {}}};
	PhysicsRef<Host::PhysicsShape> compound(Host::CreateCompoundShape(pair, nullptr));
	ASSERT_NE(compound.Get(), nullptr);
	EXPECT_EQ(compound->GetKind(), Host::PhysicsShapeKind::Compound);

	struct SRefused
	{
		const char* title;
		Host::PhysicsShapeChild child;
	};
	const SRefused refused[] = {
	    {"no shape", {nullptr, {}, {}, {}}},
	    {"a mesh", {mesh.Get(), {}, {}, {}}},
	    {"a compound", {compound.Get(), {}, {}, {}}},
	    {"a translation that is not finite", {cube.Get(), {0.0f, INFINITY, 0.0f}, {}, {}}},
	    {"a rotation that is no unit", {cube.Get(), {}, {0.0f, 0.0f, 0.0f, 0.0f}, {}}},
	};
	for (const SRefused& row : refused)
	{
		const Host::PhysicsShapeChild children[] = {row.child};
		EXPECT_EQ(Host::CreateCompoundShape(children, nullptr), nullptr) << row.title;
	}
	EXPECT_EQ(Host::CreateCompoundShape({}, nullptr), nullptr) << "no child";

	Host::PhysicsVector low;
	Host::PhysicsVector high;
	ASSERT_TRUE(Host::GetShapeBounds(*compound, low, high));
	EXPECT_NEAR(low.x, -0.5f, 1e-4f);
	EXPECT_NEAR(low.y, -0.5f, 1e-4f);
	EXPECT_NEAR(high.x, 2.5f, 1e-4f);
	EXPECT_NEAR(high.y, 1.5f, 1e-4f);
	EXPECT_NEAR(high.z, 0.5f, 1e-4f);
	// A hull without rounding is bounded by its points.
	const Host::PhysicsVector wedge[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	PhysicsRef<Host::PhysicsShape> hull(Host::CreateConvexVerticesShape(wedge, 0.0f));
	ASSERT_TRUE(Host::GetShapeBounds(*hull, low, high));
	EXPECT_NEAR(low.x, 0.0f, 1e-4f);
	EXPECT_NEAR(high.y, 1.0f, 1e-4f);

	Host::PhysicsBodySettings settings;
	settings.motion = Host::PhysicsMotion::BoxInertia;
	settings.shape = compound.Get();
	PhysicsRef<Host::PhysicsBody> moving(Host::CreateBody(settings));
	EXPECT_NE(moving.Get(), nullptr);
	settings.shape = mesh.Get();
	EXPECT_EQ(Host::CreateBody(settings), nullptr);
}

// A world without gravity, where only what a test gives a body moves it.
struct SStillWorld
{
	SStillWorld()
	{
		Host::PhysicsWorldSettings settings;
		settings.gravity = {};
		world = Host::CreatePhysicsWorld(settings, messages);
	}
	CMessages messages;
	std::unique_ptr<Host::PhysicsWorld> world;
};

float Length(Host::PhysicsVector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(PhysicsHostBodies, ABodyTurnsAboutItsCentreOfMassAndKeepsItsFrame)
{
	SStillWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	PhysicsRef<Host::PhysicsShape> ball(Host::CreateSphereShape(0.5f));
	std::vector<Host::PhysicsVector> corners;
	for (int corner = 0; corner < 8; ++corner)
		corners.push_back({(corner & 1) != 0 ? 0.45f : -0.45f, (corner & 2) != 0 ? 0.45f : -0.45f,
		                   (corner & 4) != 0 ? 0.45f : -0.45f});
	PhysicsRef<Host::PhysicsShape> hull(Host::CreateConvexVerticesShape(corners));
	const Host::PhysicsShapeChild children[] = {{cube.Get(), {}, {}, {Host::PhysicsChildKey::Kind::Shape, 0, 7}}};
	PhysicsRef<Host::PhysicsShape> compound(Host::CreateCompoundShape(children, nullptr));
	struct SCase
	{
		const char* title;
		Host::PhysicsShape* shape;
		bool hasChild;
	};
	const SCase cases[] = {{"box", cube.Get(), false},
	                       {"sphere", ball.Get(), false},
	                       {"hull", hull.Get(), false},
	                       {"compound", compound.Get(), true}};
	const float s = std::sqrt(0.5f);
	float x = 0.0f;
	for (const SCase& row : cases)
	{
		x += 10.0f;
		Host::PhysicsBodySettings settings;
		settings.shape = row.shape;
		settings.motion = Host::PhysicsMotion::BoxInertia;
		settings.position = {x, 0.0f, 0.0f};
		settings.rotation = {0.0f, s, 0.0f, s}; // a quarter turn about y: the body's x axis points along -z
		settings.centerOfMass = {0.4f, 0.0f, 0.0f};
		PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
		ASSERT_TRUE(body) << row.title;
		ASSERT_TRUE(w.world->AddBody(*body, true));
		EXPECT_NEAR(body->GetPosition().x, x, 1e-5f) << row.title;
		EXPECT_NEAR(body->GetCenterOfMass().x, x, 1e-5f) << row.title;
		EXPECT_NEAR(body->GetCenterOfMass().z, -0.4f, 1e-5f) << row.title;

		// The shape stays where its frame is: a ray down the frame's axis hits its top, with the child it hits.
		CClosest closest;
		w.world->CastRay({{x, 5.0f, 0.3f}, {x, -5.0f, 0.3f}, false, 0, 1}, closest);
		ASSERT_EQ(closest.best.body, body.Get()) << row.title;
		EXPECT_NEAR(closest.best.fraction, 0.45f, 0.01f) << row.title;
		EXPECT_EQ(closest.best.hasChild, row.hasChild) << row.title;
		if (row.hasChild)
		{
			EXPECT_EQ(closest.best.child.index, 7u) << row.title;
		}

		// An impulse through the centre of mass only pushes; one through the frame's origin turns the body too.
		body->ApplyPointImpulse({0.0f, 1.0f, 0.0f}, body->GetCenterOfMass());
		EXPECT_LT(Length(body->GetAngularVelocity()), 1e-5f) << row.title;
		body->ApplyPointImpulse({0.0f, 1.0f, 0.0f}, body->GetPosition());
		EXPECT_GT(Length(body->GetAngularVelocity()), 0.1f) << row.title;

		// Turning the body from the engine keeps its frame's origin in place and carries the centre round it.
		body->SetLinearVelocity({});
		body->SetAngularVelocity({});
		body->SetPosition({x, 0.0f, 0.0f});
		body->SetRotation({});
		EXPECT_NEAR(body->GetPosition().x, x, 1e-5f) << row.title;
		EXPECT_NEAR(body->GetPosition().z, 0.0f, 1e-5f) << row.title;
		EXPECT_NEAR(body->GetCenterOfMass().x, x + 0.4f, 1e-5f) << row.title;
		EXPECT_NEAR(body->GetCenterOfMass().z, 0.0f, 1e-5f) << row.title;
		w.world->RemoveBody(*body);
	}

	// Contacts of its moved copy still name the children on both sides: its own child and the floor's triangle.
	SWorld fall;
	const SMeshFloor floor;
	const Host::PhysicsTriangleSubpart parts[] = {floor.Subpart()};
	PhysicsRef<Host::PhysicsShape> mesh(Host::CreateMeshShape(parts, {}, nullptr));
	PhysicsRef<Host::PhysicsBody> ground = Body(mesh.Get(), {}, Host::PhysicsMotion::Fixed);
	Host::PhysicsBodySettings settings;
	settings.shape = compound.Get();
	settings.position = {0.0f, 1.0f, 0.0f};
	settings.centerOfMass = {0.0f, -0.3f, 0.0f};
	PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	ASSERT_TRUE(body);
	CContacts listener;
	body->AttachContactListener(listener);
	fall.world->AddBody(*ground, true);
	fall.world->AddBody(*body, true);
	for (int i = 0; i < 60; ++i)
		fall.world->Step(1.0f / 60.0f);
	ASSERT_FALSE(listener.contacts.empty());
	for (const Host::PhysicsContact& contact : listener.contacts)
	{
		const bool bodyIsA = contact.bodyA == body.Get();
		const bool ownChild = bodyIsA ? contact.hasChildA : contact.hasChildB;
		const bool floorChild = bodyIsA ? contact.hasChildB : contact.hasChildA;
		ASSERT_TRUE(ownChild && floorChild);
		const Host::PhysicsChildKey own = bodyIsA ? contact.childA : contact.childB;
		const Host::PhysicsChildKey under = bodyIsA ? contact.childB : contact.childA;
		EXPECT_EQ(own.index, 7u);
		EXPECT_EQ(under.kind, Host::PhysicsChildKey::Kind::Triangle);
	}
	EXPECT_NEAR(body->GetPosition().y, 0.5f, 0.01f) << "resting on the floor, where its frame is";
	body->DetachContactListener(listener);
	fall.world->RemoveBody(*body);
	fall.world->RemoveBody(*ground);

	settings.centerOfMass = {NAN, 0.0f, 0.0f};
	EXPECT_EQ(Host::CreateBody(settings), nullptr) << "a centre that is not finite";
}

TEST(PhysicsHostBodies, HigherQualityTypesStopAFastBodyAtAThinWall)
{
	SStillWorld w;
	PhysicsRef<Host::PhysicsShape> slab(Host::CreateBoxShape({0.05f, 2.0f, 2.0f}, 0.0f));
	PhysicsRef<Host::PhysicsBody> wall = Body(slab.Get(), {}, Host::PhysicsMotion::Fixed);
	ASSERT_TRUE(w.world->AddBody(*wall, true));
	PhysicsRef<Host::PhysicsShape> ball(Host::CreateSphereShape(0.1f));
	struct SCase
	{
		Host::PhysicsQuality quality;
		Host::PhysicsVector center;
		bool stops;
	};
	const SCase cases[] = {
	    {Host::PhysicsQuality::Moving, {}, false},
	    {Host::PhysicsQuality::Critical, {}, true},
	    {Host::PhysicsQuality::Bullet, {}, true},
	    {Host::PhysicsQuality::Critical, {0.05f, 0.0f, 0.0f}, true}, // a moved copy of its shape is swept too
	};
	for (const SCase& row : cases)
	{
		Host::PhysicsBodySettings settings;
		settings.shape = ball.Get();
		settings.position = {-1.0f, 0.0f, 0.0f};
		settings.linearVelocity = {120.0f, 0.0f, 0.0f}; // two metres a step
		settings.quality = row.quality;
		settings.centerOfMass = row.center;
		PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
		ASSERT_TRUE(body);
		EXPECT_EQ(body->GetQuality(), row.quality);
		ASSERT_TRUE(w.world->AddBody(*body, true));
		for (int i = 0; i < 3; ++i)
			w.world->Step(1.0f / 60.0f);
		if (row.stops)
		{
			EXPECT_LT(body->GetPosition().x, 0.0f) << static_cast<int>(row.quality);
		}
		else
		{
			EXPECT_GT(body->GetPosition().x, 1.0f) << static_cast<int>(row.quality);
		}
		w.world->RemoveBody(*body);
	}

	Host::PhysicsBodySettings settings;
	settings.shape = ball.Get();
	settings.quality = static_cast<Host::PhysicsQuality>(7);
	EXPECT_EQ(Host::CreateBody(settings), nullptr) << "a quality type not listed";
}

TEST(PhysicsHostBodies, ABodyFallsAsleepBelowItsSleepingThresholds)
{
	SStillWorld w;
	PhysicsRef<Host::PhysicsShape> cube(Host::CreateBoxShape({0.25f, 0.25f, 0.25f}));
	struct SCase
	{
		float linear;
		bool sleeps;
	};
	// A body drifting at half a metre a second, for two and a half seconds.
	const SCase cases[] = {{0.8f, true}, {0.35f, false}};
	for (const SCase& row : cases)
	{
		Host::PhysicsBodySettings settings;
		settings.shape = cube.Get();
		settings.linearVelocity = {0.5f, 0.0f, 0.0f};
		settings.sleepLinearVelocity = row.linear;
		settings.sleepAngularVelocity = 0.5f;
		PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
		ASSERT_TRUE(body);
		EXPECT_FLOAT_EQ(body->GetSleepLinearVelocity(), row.linear);
		EXPECT_FLOAT_EQ(body->GetSleepAngularVelocity(), 0.5f);
		ASSERT_TRUE(w.world->AddBody(*body, true));
		for (int i = 0; i < 150; ++i)
			w.world->Step(1.0f / 60.0f);
		EXPECT_EQ(body->IsActive(), !row.sleeps) << row.linear;
		w.world->RemoveBody(*body);
	}

	Host::PhysicsBodySettings settings;
	settings.shape = cube.Get();
	settings.sleepLinearVelocity = -1.0f;
	EXPECT_EQ(Host::CreateBody(settings), nullptr) << "a negative threshold";
	settings.sleepLinearVelocity = 0.8f;
	settings.sleepAngularVelocity = INFINITY;
	EXPECT_EQ(Host::CreateBody(settings), nullptr) << "a threshold that is not finite";
}

} // namespace PhysicsWorldTests
