// Proximity phantoms: trigger spheres against phantoms over copies of sector meshes, and the overlaps that begin and
// end between two updates.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gel/physics/proxim_phantoms.h"
#include "physics_fakes.h"

namespace ProximPhantomsTests
{

using Report = Phys::SProximReport;

// A mesh floor 2 m each way from the origin, at height 0.
std::unique_ptr<Phys::hkVynStorageExtendedMeshShape> MakeFloorMesh(const PhysicsFakes::SFloor& floor,
                                                                   const Phys::hkVynMeshMaterial& material)
{
	// The source points into the caller's floor and material, so both must live as long as the
	// mesh is in use.
	Phys::SExtendedMeshSource source;
	source.trianglesSubparts.push_back(floor.Subpart(&material));
	return std::make_unique<Phys::hkVynStorageExtendedMeshShape>(source);
}

TEST(ProximPhantoms, OverlapsBeginAndEndAsTriggersMove)
{
	PhysicsFakes::SWorld world;
	Phys::CProximPhantoms phantoms(world.manager);
	{
		// The phantoms copy the sector's mesh: the sector may go first.
		const PhysicsFakes::SFloor floor(2.0f);
		const Phys::hkVynMeshMaterial material{Phys::kChildCollidable, 0, 0.5f};
		const auto mesh = MakeFloorMesh(floor, material);
		// The floors reach 2 each way from x = 0 and x = 10, covering -2 to 2 and 8 to 12, so no
		// trigger here can touch both at once.
		ASSERT_TRUE(phantoms.AddNode(10, *mesh, {0.0f, 0.0f, 0.0f}));
		ASSERT_TRUE(phantoms.AddNode(20, *mesh, {10.0f, 0.0f, 0.0f}));
	}
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u) << "phantoms stay out of the world's collisions";
	// A radius of 0 makes a trigger that is a mere point and is allowed; a negative one is
	// refused.
	ASSERT_TRUE(phantoms.SizeTrigger(1, 0.0f));
	ASSERT_TRUE(phantoms.SizeTrigger(2, 0.5f));
	EXPECT_FALSE(phantoms.SizeTrigger(3, -1.0f));

	struct SStep
	{
		const char* title;
		Host::PhysicsVector one;
		Host::PhysicsVector two;
		// Compared as a whole list, so the order counts too: in the last step the overlaps that
		// ended come before the one that began.
		std::vector<Report> reports;
	};
	// With a radius of 0.5, the second trigger hangs 0.5 clear of its floor at height 1.0 and
	// reaches 0.1 below it at 0.4. The first is a point, yet 0.05 above the floor still counts as
	// touching.
	const SStep steps[] = {
	    {"both above the floors", {0.0f, 1.0f, 0.0f}, {10.0f, 1.0f, 0.0f}, {}},
	    {"one touches the first floor", {0.5f, 0.05f, 0.5f}, {10.0f, 1.0f, 0.0f}, {{1, 10, true}}},
	    {"no change, no report", {0.6f, 0.05f, 0.5f}, {10.0f, 1.0f, 0.0f}, {}},
	    {"the bigger sphere reaches the second", {0.6f, 0.05f, 0.5f}, {10.0f, 0.4f, 0.0f}, {{2, 20, true}}},
	    {"one leaves, two moves across",
	     {0.6f, 3.0f, 0.5f},
	     {0.0f, 0.4f, 0.0f},
	     {{1, 10, false}, {2, 20, false}, {2, 10, true}}},
	};
	for (const SStep& step : steps)
	{
		// Moving a trigger reports nothing by itself; the overlaps are compared with the last ones
		// in Update.
		phantoms.MoveTrigger(1, step.one);
		phantoms.MoveTrigger(2, step.two);
		std::vector<Report> reports;
		phantoms.Update(reports);
		EXPECT_EQ(reports, step.reports) << step.title;
	}
	// A node or trigger that goes ends its overlaps in the next report.
	phantoms.RemoveNode(10);
	std::vector<Report> reports;
	phantoms.Update(reports);
	// Only the second trigger is named, because the first had already left this floor in the last
	// step.
	EXPECT_EQ(reports, (std::vector<Report>{{2, 10, false}}));
	EXPECT_FALSE(phantoms.HasNode(10));
	phantoms.MoveTrigger(2, {10.0f, 0.0f, 0.0f});
	reports.clear();
	phantoms.Update(reports);
	EXPECT_EQ(reports, (std::vector<Report>{{2, 20, true}}));
	phantoms.RemoveTrigger(2);
	reports.clear();
	phantoms.Update(reports);
	// The end of the overlap is reported although the trigger no longer exists by then.
	EXPECT_EQ(reports, (std::vector<Report>{{2, 20, false}}));
}

TEST(ProximPhantoms, TheClosestPointOfAPhantomToATrigger)
{
	PhysicsFakes::SWorld world;
	Phys::CProximPhantoms phantoms(world.manager);
	const PhysicsFakes::SFloor floor(2.0f);
	const Phys::hkVynMeshMaterial material{Phys::kChildCollidable, 0, 0.5f};
	// The mesh is a temporary that is gone after this statement, which works because the phantom
	// keeps a copy.
	ASSERT_TRUE(phantoms.AddNode(10, *MakeFloorMesh(floor, material), {10.0f, 0.0f, 0.0f}));
	ASSERT_TRUE(phantoms.SizeTrigger(1, 0.5f));
	struct SCase
	{
		const char* title;
		uint32_t node;
		uint32_t object;
		Host::PhysicsVector trigger;
		bool found;
		Host::PhysicsVector point;
	};
	// The floor spans 8 to 12 in x, so from x = 20 the nearest point is its edge at 12. The point
	// lies on the phantom itself and is not shifted by the trigger's radius. At a height of 1200
	// the floor is out of the search's reach, which counts as not found.
	const SCase cases[] = {
	    {"above the floor", 10, 1, {11.0f, 5.0f, 1.5f}, true, {11.0f, 0.0f, 1.5f}},
	    {"beside it: the nearest edge", 10, 1, {20.0f, 0.0f, 0.0f}, true, {12.0f, 0.0f, 0.0f}},
	    {"beyond the reach", 10, 1, {10.0f, 1200.0f, 0.0f}, false, {}},
	    {"no such node", 20, 1, {11.0f, 5.0f, 1.5f}, false, {}},
	    {"no such trigger", 10, 2, {11.0f, 5.0f, 1.5f}, false, {}},
	};
	for (const SCase& row : cases)
	{
		// No Update follows, so the query has to use the place the trigger was just given.
		phantoms.MoveTrigger(1, row.trigger);
		// No expected point has a coordinate of -1, so a call that returns true without writing
		// the point would be caught.
		Host::PhysicsVector point{-1.0f, -1.0f, -1.0f};
		EXPECT_EQ(phantoms.ClosestPoint(row.node, row.object, &point), row.found) << row.title;
		if (!row.found)
			continue;
		EXPECT_NEAR(point.x, row.point.x, 1e-2f) << row.title;
		EXPECT_NEAR(point.y, row.point.y, 1e-2f) << row.title;
		EXPECT_NEAR(point.z, row.point.z, 1e-2f) << row.title;
	}
}

} // namespace ProximPhantomsTests
