// Shape feelers and contact collection: what a sphere, box or plane touches, the records the collector queues, the
// queue's rules (ignored owners, unique pairs, capacity) and a feeler's teardown.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/physics/contact_collector.h"
#include "gel/physics/feeler_functions.h"
#include "gel/physics/shape_feeler.h"
#include "gel/scripting/values/struct.h"
#include "physics_fakes.h"

namespace ShapeFeelerTests
{

using namespace Crc::literals;
using PhysicsFakes::SWorld;

// Written to the floor body's userData and expected back as the key of each contact a feeler
// collects from it.
constexpr uint64_t kFloorOwner = 0x0F100Bu;

// A fixed mesh floor at height 0 (layer 3) whose two triangles carry `childInfo`.
struct SMeshFloor
{
	// The three material values return in contact records: childInfo as surface flags (low 16
	// bits) and terrain (the bits above), 0x5EC7 as the node word, 0.7 as friction.
	SMeshFloor(Host::PhysicsWorld& world, uint32_t childInfo) : world(world), material{childInfo, 0x5EC7u, 0.7f}
	{
		Phys::SExtendedMeshSource source;
		source.trianglesSubparts.push_back(floor.Subpart(&material));
		mesh = std::make_unique<Phys::hkVynStorageExtendedMeshShape>(source);
		Host::PhysicsBodySettings settings;
		settings.shape = mesh->GetHostShape();
		settings.motion = Host::PhysicsMotion::Fixed;
		settings.filterInfo = 35;
		settings.userData = kFloorOwner;
		body = Host::PhysicsRef<Host::PhysicsBody>(Host::CreateBody(settings));
		world.AddBody(*body, true);
	}
	// The body leaves the world before the members are destroyed, so the SWorld must be declared
	// before the floor and outlive it.
	~SMeshFloor() { world.RemoveBody(*body); }

	Host::PhysicsWorld& world;
	// The floor and material are declared ahead of mesh and body, and members are destroyed in
	// reverse order, so the data the mesh was built from goes last.
	PhysicsFakes::SFloor floor{5.0f};
	Phys::hkVynMeshMaterial material;
	std::unique_ptr<Phys::hkVynStorageExtendedMeshShape> mesh;
	Host::PhysicsRef<Host::PhysicsBody> body;
};

// Runs each surface case against all three shapes, with a fresh world, floor and feeler every time
// so that no contact carries over.
TEST(ShapeFeeler, EachShapeCollectsTheSurfaceItTouchesInTheFollowingSteps)
{
	struct SCase
	{
		const char* title;
		uint32_t childInfo;
		uint16_t exclude;
		bool touches;
	};
	// The first row packs terrain 2 above the flag bits, which is where the terrain check in the
	// loop gets its value.
	const SCase cases[] = {
	    {"a collidable floor", Phys::kChildCollidable | 2u << 16, 0x10, true},
	    {"flag 0x10 is skipped by a default feeler", Phys::kChildCollidable | 0x10, 0x10, false},
	    // The collision filter keeps such a child out of every body, whatever the feeler excludes.
	    {"flag 0x10 without exclude flags", Phys::kChildCollidable | 0x10, 0, false},
	};
	for (const SCase& row : cases)
	{
		for (const char* shape : {"sphere", "box", "plane"})
		{
			SCOPED_TRACE(std::string(row.title) + ", " + shape);
			SWorld world;
			SMeshFloor floor(world.World(), row.childInfo);
			Vyn::CShapeFeeler feeler(world.manager);
			feeler.excludeFlags = row.exclude;
			// The centre lies 0.1 above the floor, so a sphere of radius 0.5 spans heights -0.4 to
			// 0.6 and crosses the surface at 0.
			const Mth::Vector centre(1.5f, 0.1f, -0.5f, 1.0f);
			bool checked = false;
			if (std::string(shape) == "sphere")
				checked = feeler.CheckSphere({centre, 0.5f}, 12);
			else if (std::string(shape) == "box")
				checked = feeler.CheckBox({centre, Mth::Vector(0.5f, 0.5f, 0.5f, 0.0f)}, 12);
			else
				checked = feeler.CheckPlane(
				    {centre, Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(1.0f, 1.0f, 1.0f, 0.0f)}, 12);
			ASSERT_TRUE(checked);
			EXPECT_TRUE(feeler.WasUsed());
			// Nothing arrives before the world steps.
			EXPECT_EQ(feeler.GetContactCount(), 0u);
			// The count is read only after both steps, so the test does not depend on which of
			// them delivers the contact.
			world.manager.Step();
			world.manager.Step();
			EXPECT_EQ(feeler.GetContactCount() > 0, row.touches);
			for (size_t i = 0; i < feeler.GetContactCount(); ++i)
			{
				const Vyn::CShapeFeeler::SContact& contact = feeler.GetContact(i);
				EXPECT_TRUE(contact.valid);
				EXPECT_EQ(contact.key, kFloorOwner);
				// The cast drops the terrain bits and leaves the 16 flag bits that the contact
				// reports.
				EXPECT_EQ(contact.flags, static_cast<uint16_t>(row.childInfo));
				EXPECT_EQ(contact.terrain, 2);
				EXPECT_NEAR(contact.friction, 0.7f, 1e-6f);
				EXPECT_NEAR(contact.position.y, 0.0f, 0.05f);
			}
		}
	}
}

// Feeds hand-made records straight to OnContact, so the outcome depends on the feeler's own flag
// test and not on the collision filter.
TEST(ShapeFeeler, SurfaceFlagsDecideWhichContactsAreKept)
{
	struct SCase
	{
		uint16_t flags;
		uint16_t exclude;
		uint16_t require;
		bool kept;
	};
	// An excluded bit drops the contact: 0x0810 shares 0x10 with the mask. A required bit must be
	// present: with 4 required, 0x0804 is kept and 0x0800 is dropped. A mask of 0 switches its
	// test off.
	const SCase cases[] = {
	    {0x0800, 0x10, 0, true}, {0x0810, 0x10, 0, false}, {0x0810, 0, 0, true},
	    {0x0804, 0x10, 4, true}, {0x0800, 0x10, 4, false},
	};
	SWorld world;
	for (const SCase& row : cases)
	{
		Vyn::CShapeFeeler feeler(world.manager);
		feeler.excludeFlags = row.exclude;
		feeler.requireFlags = row.require;
		Phys::SContactRecord record;
		// With the feeler as side A, the surface it touches is side B, so the flags under test go
		// into flagsB.
		record.ownerA = feeler.GetId();
		record.ownerB = 7;
		record.flagsB = row.flags;
		feeler.OnContact(record, record.ownerA, 0);
		EXPECT_EQ(feeler.GetContactCount(), row.kept ? 1u : 0u) << row.flags << " " << row.exclude;
	}
}

TEST(ShapeFeeler, ContactsTakeTheFeelersSideAndKeepOnePerKey)
{
	SWorld world;
	Vyn::CShapeFeeler feeler(world.manager);
	feeler.excludeFlags = 0;
	// Keys 1, 1, 2, 2, 3, 3, each record given once with the feeler as side A and once as side B; a sector's
	// triangles are named by their node word.
	const uint64_t keys[] = {1, 1, 2, 2, 3, 3};
	for (size_t i = 0; i < std::size(keys); ++i)
	{
		Phys::SContactRecord record;
		record.ownerA = feeler.GetId();
		// Key 3 stands for a sector: its owner is kNoNodeInfo, so the key has to come from
		// nodeInfoB. Keys 1 and 2 come from the owner.
		record.ownerB = keys[i] == 3 ? Phys::kNoNodeInfo : keys[i];
		record.nodeInfoB = static_cast<uint32_t>(keys[i]);
		record.normal = {0.0f, 1.0f, 0.0f};
		record.frictionB = 0.25f;
		// Odd records arrive with the sides exchanged, yet the feeler must still report the other
		// side's key and friction and the same upward normal.
		if (i % 2 == 1)
			Phys::SwapContactSides(record);
		feeler.OnContact(record, record.ownerA, 0);
	}
	// OnContact does not merge equal keys; all six stay until RemoveDuplicateContacts is called.
	ASSERT_EQ(feeler.GetContactCount(), 6u);
	for (size_t i = 0; i < 6; ++i)
	{
		EXPECT_EQ(feeler.GetContact(i).key, keys[i]) << i;
		EXPECT_EQ(feeler.GetContact(i).normal.y, 1.0f) << i;
		EXPECT_EQ(feeler.GetContact(i).friction, 0.25f) << i;
	}
	// The expected order 1, 3, 2 matches filling each gap with the last contact: 1,1,2,2,3,3
	// becomes 1,3,2,2,3, then 1,3,2,2, then 1,3,2. Callers cannot rely on arrival order
	// afterwards.
	feeler.RemoveDuplicateContacts();
	ASSERT_EQ(feeler.GetContactCount(), 3u);
	EXPECT_EQ(feeler.GetContact(0).key, 1u);
	EXPECT_EQ(feeler.GetContact(1).key, 3u);
	EXPECT_EQ(feeler.GetContact(2).key, 2u);

	// The 256th contact is dropped.
	Vyn::CShapeFeeler full(world.manager);
	Phys::SContactRecord record;
	record.ownerA = full.GetId();
	// The bound is inclusive, so one record more than the limit is offered.
	for (size_t i = 0; i <= Vyn::kMaxShapeFeelerContacts; ++i)
		full.OnContact(record, record.ownerA, 0);
	EXPECT_EQ(full.GetContactCount(), Vyn::kMaxShapeFeelerContacts);
}

// Copies each delivered record so that the test can examine it after the queue has run.
class CRecords final : public Phys::IContactTarget
{
public:
	void OnContact(Phys::SContactRecord& record, uint64_t, uint16_t) override { records.push_back(record); }
	std::vector<Phys::SContactRecord> records;
};

TEST(ContactCollector, IgnoredOwnersUniquePairsAndAFullQueue)
{
	struct SCase
	{
		const char* title;
		uint64_t ownerBox;
		uint64_t ownerFloor;
		bool unique;
		bool queued;
	};
	// A pair is skipped only when both owners are in the ignored list; one ignored owner is not
	// enough.
	const SCase cases[] = {
	    {"plain owners", 11, 22, true, true},
	    {"one ignored owner", Phys::kIgnoredContactOwners[0], 22, true, true},
	    {"both owners ignored", Phys::kIgnoredContactOwners[0], Phys::kIgnoredContactOwners[14], true, false},
	};
	for (const SCase& row : cases)
	{
		SWorld world;
		SMeshFloor floor(world.World(), Phys::kChildCollidable);
		// Replaces the owner set by SMeshFloor, which must happen before the step that creates the
		// records.
		floor.body->userData = row.ownerFloor;
		Host::PhysicsRef<Host::PhysicsBody> box =
		    PhysicsFakes::MakeBox({1.5f, 0.45f, -0.5f}, 0.5f, Host::PhysicsMotion::Dynamic, 12);
		box->userData = row.ownerBox;
		ASSERT_TRUE(world.World().AddBody(*box, true));
		CRecords target;
		{
			// The collector's scope closes before the queue runs, so a queued record must still
			// reach its target once the collector is gone. The target is declared outside the
			// scope for that reason.
			Phys::hkVynEntityContactCollector collector(world.manager.GetContactQueue());
			collector.callback = &target;
			collector.unique = row.unique;
			collector.AddToEntity(*box);
			world.World().Step(1.0f / 60.0f);
			if (row.queued)
			{
				// Several points of one pair: a unique collector queues one.
				EXPECT_EQ(world.manager.GetContactQueue().Count(), 1u) << row.title;
				// A pair's queue key is the sum of its owners, 11 + 22 = 33 in the first row,
				// which is the same whichever body is side A.
				EXPECT_TRUE(world.manager.GetContactQueue().Holds(row.ownerBox + row.ownerFloor)) << row.title;
			}
			else
				EXPECT_EQ(world.manager.GetContactQueue().Count(), 0u) << row.title;
		}
		world.manager.GetContactQueue().Run();
		EXPECT_EQ(target.records.size(), row.queued ? 1u : 0u) << row.title;
		if (!target.records.empty())
		{
			const Phys::SContactRecord& record = target.records[0];
			// The box may be reported as either side, so the checks below pick the side first.
			const bool boxIsA = record.bodyA == box.Get();
			EXPECT_EQ(boxIsA ? record.ownerA : record.ownerB, row.ownerBox);
			EXPECT_EQ(boxIsA ? record.flagsB : record.flagsA, Phys::kChildCollidable) << row.title;
			EXPECT_EQ(boxIsA ? record.nodeInfoB : record.nodeInfoA, 0x5EC7u) << row.title;
			// The box is not a mesh, so its side carries no node word.
			EXPECT_EQ(boxIsA ? record.nodeInfoA : record.nodeInfoB, Phys::kNoNodeInfo) << row.title;
		}
		world.World().RemoveBody(*box);
	}

	// A full queue refuses the next record; a target that goes takes its records with it.
	Phys::CContactQueue queue;
	CRecords target;
	// Each record gets its own key, so the queue fills up without any repeated pair.
	for (size_t i = 0; i < Phys::kContactQueueCapacity; ++i)
		EXPECT_TRUE(queue.Add(target, i, {}));
	EXPECT_FALSE(queue.Add(target, 0, {}));
	queue.RemoveTarget(target);
	EXPECT_EQ(queue.Count(), 0u);
}

TEST(ShapeFeeler, AFeelerHoldsOneBodyAndTakesItOutWhenItGoes)
{
	SWorld world;
	Host::PhysicsRef<Host::PhysicsBody> held;
	{
		// Covers teardown of a feeler that never made a body.
		Vyn::CShapeFeeler never(world.manager);
	}
	{
		auto feeler = std::make_unique<Vyn::CShapeFeeler>(world.manager);
		ASSERT_TRUE(feeler->CheckBox({Mth::Vector(0.0f, 5.0f, 0.0f, 1.0f), Mth::Vector(1.0f, 1.0f, 1.0f, 0.0f)}, 35));
		// A second check replaces the first body: one body remains, at height 9 instead of 5.
		ASSERT_TRUE(feeler->CheckBox({Mth::Vector(0.0f, 9.0f, 0.0f, 1.0f), Mth::Vector(1.0f, 1.0f, 1.0f, 0.0f)}, 35));
		EXPECT_EQ(world.World().GetStatistics().bodies, 1u);
		// This extra reference keeps the body alive after the feeler is destroyed, so its state
		// can still be read.
		held = Host::PhysicsRef<Host::PhysicsBody>::Share(feeler->GetBody());
		EXPECT_NEAR(held->GetPosition().y, 9.0f, 1e-6f);
		// A record waiting for the feeler leaves the queue with it.
		world.manager.GetContactQueue().Add(*feeler, 1, {});
	}
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
	EXPECT_FALSE(held->IsInWorld());
	// Only the layer part changes: 35 is 32 + 3 and 33 is 32 + 1.
	EXPECT_EQ(held->GetFilterInfo(), 33u) << "layer 3 leaves as layer 1";
	EXPECT_EQ(world.manager.GetContactQueue().Count(), 0u);
	// A shape of no size makes no body.
	Vyn::CShapeFeeler empty(world.manager);
	EXPECT_FALSE(empty.CheckSphere({Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), 0.0f}, 12));
	EXPECT_EQ(empty.GetBody(), nullptr);
}

// Supplies the terrain lookup that the feeler services require, answering 0 for every index.
class CNoTerrain final : public Phys::IFeelerTerrain
{
public:
	uint32_t LookupTerrainType(int) override { return 0; }
};

TEST(FeelerCheck, TheShapeFormStartsAFeelerAndHandsNothingBack)
{
	SWorld world;
	CNoTerrain terrain;
	Phys::CFeelerFunctions functions(Phys::SFeelerServices{world.manager, terrain});
	Script::CStruct sphere;
	sphere.AddChecksum("shape"_crc, "sphere"_crc);
	sphere.AddVector("center"_crc, 0.0f, 1.0f, 0.0f);
	sphere.AddFloat("radius"_crc, 0.5f);
	// False is returned even though a feeler was started, so the result says nothing about whether
	// a body was made.
	EXPECT_FALSE(functions.FeelerCheck(&sphere, nullptr));
	ASSERT_EQ(functions.GetShapeFeelerCount(), 1u);
	EXPECT_NE(functions.GetShapeFeeler(0).GetBody(), nullptr);
	// The script struct names no filter, so 12 is what the function uses by default.
	EXPECT_EQ(functions.GetShapeFeeler(0).GetBody()->GetFilterInfo(), 12u);

	// Half the extents make the box; the oldest feelers go once too many are kept.
	Script::CStruct box;
	box.AddChecksum("shape"_crc, "box"_crc);
	box.AddVector("center"_crc, 0.0f, 1.0f, 0.0f);
	box.AddVector("extents"_crc, 2.0f, 4.0f, 6.0f);
	// With the sphere, kKeptShapeFeelers + 4 feelers are started, so the four oldest go, the
	// sphere first. Index 0 is therefore a box when its shape is read below.
	for (size_t i = 0; i < Phys::kKeptShapeFeelers + 3; ++i)
		EXPECT_FALSE(functions.FeelerCheck(&box, nullptr));
	EXPECT_EQ(functions.GetShapeFeelerCount(), Phys::kKeptShapeFeelers);
	// Dropped feelers take their bodies out of the world, so the body count equals the number
	// kept.
	EXPECT_EQ(world.World().GetStatistics().bodies, Phys::kKeptShapeFeelers);
	const Host::PhysicsConvexParameters& made =
	    functions.GetShapeFeeler(0).GetBody()->GetShape()->GetConvexParameters();
	// The y extent of 4 is halved to 2.
	EXPECT_EQ(made.halfExtents.y, 2.0f);
}

} // namespace ShapeFeelerTests
