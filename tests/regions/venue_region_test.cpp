// Our venue's region, as zub-region builds it from the club's floors and stage positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "gel/regions/region_routes.h"
#include "region_fakes.h"

namespace VenueRegionTests
{

TEST(VenueRegion, StageRiserAndFloorWithTheStagePositions)
{
	std::ifstream file(ZUB_VENUE_REGION, std::ios::binary);
	const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	ss::CRegion region;
	std::string error;
	ASSERT_TRUE(ss::ReadRegionFile(bytes, region, error)) << ZUB_VENUE_REGION << ": " << error;
	EXPECT_LE(bytes.size(), 64u * 1024u) << "the scripts' region buffer holds it";

	// Cells at four heights: the club floor a metre down, the stage, the riser on it and the tops of the two amps.
	// Floors of different heights never link.
	int floorCells = 0;
	int stageCells = 0;
	int riserCells = 0;
	int ampCells = 0;
	for (const ss::CCell& cell : region.cells)
	{
		const ss::CShape& shape = region.shapes[cell.shape];
		const float y = region.GetShapeVertex(shape, 0).y;
		floorCells += y < -0.5f;
		stageCells += y == 0.0f;
		riserCells += y > 0.3f && y < 1.0f;
		ampCells += y > 1.0f;
		for (int e = 0; e < cell.linkCount; ++e)
		{
			const ss::SCellLink& link = region.cellLinks[cell.firstLink + e];
			if (link.IsWall())
				continue;
			const ss::CShape& other = region.shapes[region.cells[link.neighbour].shape];
			EXPECT_EQ(region.GetShapeVertex(other, 0).y, y) << "cell " << cell.index << " edge " << e;
		}
	}
	// The amps stand at the front of the stage, clear of the riser at its back: the riser is one cell.
	EXPECT_EQ(riserCells, 1);
	EXPECT_EQ(ampCells, 2);
	EXPECT_GT(stageCells, 0);
	EXPECT_GT(floorCells, 0);

	// Where each stands in the game's space: the z of its node in z_club.q (and of the other marks, written the same
	// way) negated, as the game negates a node's, on the floor under it.
	struct SMark
	{
		const char* name;
		const char* group;
		Mth::Vector at;
	};
	const SMark nodes[] = {
	    {"TRG_Z_Club_Start", "z_club_stage_positions", {0.0f, 0.0f, -1.0f, 1.0f}},
	    {"Z_Club_WP_Guitarist", "z_club_stage_positions", {-2.0f, 0.0f, -1.0f, 1.0f}},
	    {"Z_Club_WP_Stage_Front", "z_club_stage_positions", {0.0f, 0.4f, -3.0f, 1.0f}},
	    {"Z_Club_WP_Amp_Left", "z_club_stage_positions", {-4.0f, 0.0f, 2.2f, 1.0f}},
	    {"Z_Club_WP_Amp_Right", "z_club_stage_positions", {4.0f, 0.0f, 2.2f, 1.0f}},
	    {"Z_Club_WP_Crowd", "z_club_crowd", {0.0f, -1.0f, 9.0f, 1.0f}},
	};
	ASSERT_EQ(region.nodes.size(), std::size(nodes));
	for (size_t i = 0; i < std::size(nodes); ++i)
	{
		const ss::CNode& node = region.nodes[i];
		EXPECT_EQ(node.GetId(), Crc::NameChecksum(nodes[i].name));
		EXPECT_EQ(node.location.position.x, nodes[i].at.x) << nodes[i].name;
		EXPECT_EQ(node.location.position.y, nodes[i].at.y) << nodes[i].name;
		EXPECT_EQ(node.location.position.z, nodes[i].at.z) << nodes[i].name;
		ASSERT_NE(node.location.cell, ss::kNoIndex) << nodes[i].name;
		const ss::CShape& shape = region.shapes[region.cells[node.location.cell].shape];
		EXPECT_TRUE(region.ShapeContains(shape, node.location.position.x, node.location.position.z)) << nodes[i].name;
		EXPECT_EQ(region.GetShapeVertex(shape, 0).y, node.location.position.y)
		    << nodes[i].name << " stands on its floor";
		ASSERT_NE(node.group, ss::kNoIndex);
		EXPECT_EQ(region.namedGroups[node.group].name, Crc::NameChecksum(nodes[i].group));
	}
}

// Between the stage positions beside an amp the way is round it: a straight walk across it is stopped at its wall,
// a path found through the region goes round.
TEST(VenueRegion, PathsOnTheStageGoRoundTheAmps)
{
	std::ifstream file(ZUB_VENUE_REGION, std::ios::binary);
	RegionTest::CFakeFiles files;
	files.files[ss::RegionFilePath("z_club")] = {std::istreambuf_iterator<char>(file),
	                                             std::istreambuf_iterator<char>()};
	// The default movable type walks indoor floors and sidewalks at cost 1.
	Script::CStruct table;
	table.AddArrayPointer(1, RegionTest::StructArray({RegionTest::TypeEntry(
	                             ss::kMovableTypeDefault, ss::kCostKindTerrain,
	                             RegionTest::StructArray({RegionTest::CostEntry(0x0feadb14, 1.0f),
	                                                      RegionTest::CostEntry(0x526b906b, 1.0f)}))}));
	Script::CArray* costs = nullptr;
	ASSERT_TRUE(table.GetArray(1, &costs));
	RegionTest::CFakeSettings settings;
	settings.costTable = costs;
	RegionTest::CRecordingPrims prims;
	ss::CRegionMgr manager{{files, settings, prims}};
	manager.Init();
	ASSERT_NE(manager.LoadRegion("z_club"), nullptr);
	const Mth::Quat identity{0.0f, 0.0f, 0.0f, 1.0f};
	for (const float side : {-1.0f, 1.0f})
	{
		ss::SLocation from;
		ss::SLocation to;
		ASSERT_TRUE(manager.Place(from, {side * 5.0f, 0.0f, 3.0f, 1.0f}, identity));
		ASSERT_TRUE(manager.Place(to, {side * 3.0f, 0.0f, 3.0f, 1.0f}, identity));
		EXPECT_FALSE(manager.CanReach(from, to.position, ss::kMovableTypeDefault)) << side;
		ss::CPath path;
		ASSERT_EQ(path.Build(manager, from, to, ss::kMovableTypeDefault), ss::CPath::BuildResult::Built) << side;
		path.PushFront(from);
		// Each leg of the path is walked straight, none of it over the amp.
		const ss::SLocation* previous = nullptr;
		for (const ss::SLocation& waypoint : path.GetWaypoints())
		{
			const Mth::Vector& p = waypoint.position;
			EXPECT_FALSE(std::fabs(p.x - side * 4.0f) < 0.45f && p.z > 2.75f && p.z < 3.25f) << side;
			EXPECT_EQ(p.y, 0.0f) << side;
			if (previous != nullptr)
			{
				EXPECT_TRUE(manager.CanReach(*previous, p, ss::kMovableTypeDefault)) << side;
			}
			previous = &waypoint;
		}
		EXPECT_GT(path.GetWaypoints().size(), 2u) << side;
	}
}

// The club's region loaded by a manager whose default movable type walks indoor floors at cost 1, as the game's
// scripts price them.
struct CVenue
{
	CVenue()
	{
		std::ifstream file(ZUB_VENUE_REGION, std::ios::binary);
		files.files[ss::RegionFilePath("z_club")] = {std::istreambuf_iterator<char>(file),
		                                             std::istreambuf_iterator<char>()};
		table.AddArrayPointer(1, RegionTest::StructArray({RegionTest::TypeEntry(
		                             ss::kMovableTypeDefault, ss::kCostKindTerrain,
		                             RegionTest::StructArray({RegionTest::CostEntry(0x0feadb14, 1.0f)}))}));
		Script::CArray* costs = nullptr;
		table.GetArray(1, &costs);
		settings.costTable = costs;
		manager = std::make_unique<ss::CRegionMgr>(ss::SRegionServices{files, settings, prims});
		manager->Init();
	}

	RegionTest::CFakeFiles files;
	Script::CStruct table;
	RegionTest::CFakeSettings settings;
	RegionTest::CRecordingPrims prims;
	std::unique_ptr<ss::CRegionMgr> manager;
};

// The roadie between songs walks from stage position to stage position across the front of the stage (z_club.q's
// roadie nodes, in the game's space): every straight walk between them runs into an amp, every route found goes round
// it. While a route lives the roadie is a resident of the region that follows where he reports himself and holds the
// node he walks to; both go with the route.
TEST(VenueRegion, TheRoadiesRoutesGoRoundTheAmpsWhileHeIsAResident)
{
	CVenue venue;
	ss::CRegionMgr& manager = *venue.manager;
	ASSERT_NE(manager.LoadRegion("z_club"), nullptr);
	ss::CRegionRoutes routes{venue.manager};
	const Mth::Quat upright{0.0f, 0.0f, 0.0f, 1.0f};
	const uint32_t roadie = Crc::NameChecksum("zub_roadie");
	const uint32_t held = Crc::NameChecksum("Z_Club_WP_Stage_Front");
	const ss::CNode* heldNode = manager.FindNode(held);
	ASSERT_NE(heldNode, nullptr);
	const Mth::Vector stops[] = {{-5.5f, 0.0f, 3.0f, 1.0f}, {0.0f, 0.0f, 3.5f, 1.0f}, {5.5f, 0.0f, 3.0f, 1.0f}};
	for (size_t leg = 0; leg + 1 < std::size(stops); ++leg)
	{
		ss::SLocation at;
		ASSERT_TRUE(manager.Place(at, stops[leg], upright));
		EXPECT_FALSE(manager.CanReach(at, stops[leg + 1], ss::kMovableTypeDefault)) << leg << ": an amp is in the way";

		std::unique_ptr<Obj::CObjectRoute> route = routes.FindRoute(roadie, stops[leg], stops[leg + 1], held);
		ASSERT_NE(route, nullptr) << leg;
		ASSERT_GE(route->waypoints.size(), 2u) << leg << ": a way round";
		const Mth::Vector& end = route->waypoints.back();
		EXPECT_NEAR(end.x, stops[leg + 1].x, 1e-4f) << leg;
		EXPECT_NEAR(end.z, stops[leg + 1].z, 1e-4f) << leg;
		// Each leg is walked straight on the stage.
		ss::SLocation from = at;
		for (const Mth::Vector& waypoint : route->waypoints)
		{
			EXPECT_EQ(waypoint.y, 0.0f) << leg;
			EXPECT_TRUE(manager.CanReach(from, waypoint, ss::kMovableTypeDefault))
			    << leg << ": to " << waypoint.x << ", " << waypoint.z;
			ASSERT_TRUE(manager.Place(from, waypoint, upright));
		}

		const ss::CResident* resident = manager.FindResident(roadie);
		ASSERT_NE(resident, nullptr) << leg;
		EXPECT_EQ(resident->GetLocation().position.x, stops[leg].x) << leg;
		EXPECT_FALSE(resident->GetShapes().empty()) << leg << ": entered in the shapes under him";
		route->MovedTo(route->waypoints.front());
		EXPECT_EQ(resident->GetLocation().position.x, route->waypoints.front().x) << leg;
		const ss::CUseStatus* status = manager.GetUseStatus(*heldNode);
		ASSERT_NE(status, nullptr) << leg;
		EXPECT_TRUE(status->IsUsedBy(roadie)) << leg;

		route.reset();
		EXPECT_EQ(manager.FindResident(roadie), nullptr) << leg;
		EXPECT_FALSE(manager.GetUseStatus(*heldNode)->IsUsedBy(roadie)) << leg;
	}
}

// Walkers whose ways cross on the stage steer round each other: at every frame they stand at least two walker radii
// apart (less the step of one frame, which the later of the two has not yet answered), and each still ends at its
// target once clear. One who stands still on the other's way is walked round.
TEST(VenueRegion, WalkersCrossingPathsSteerRoundEachOther)
{
	struct SWalk
	{
		Mth::Vector from;
		Mth::Vector to;
	};
	struct SCase
	{
		const char* title;
		SWalk a;
		SWalk b;
	};
	const SCase cases[] = {
	    {"head on",
	     {{-3.0f, 0.0f, 0.5f, 1.0f}, {3.0f, 0.0f, 0.5f, 1.0f}},
	     {{3.0f, 0.0f, 0.5f, 1.0f}, {-3.0f, 0.0f, 0.5f, 1.0f}}},
	    {"across",
	     {{-3.0f, 0.0f, 0.5f, 1.0f}, {3.0f, 0.0f, 0.5f, 1.0f}},
	     {{0.0f, 0.0f, 3.5f, 1.0f}, {0.0f, 0.0f, -0.9f, 1.0f}}},
	    {"one standing in the way",
	     {{-3.0f, 0.0f, 0.5f, 1.0f}, {3.0f, 0.0f, 0.5f, 1.0f}},
	     {{0.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}}},
	};
	const float step = 1.2f / 60.0f;
	const float apart = 2.0f * ss::CRegionRoutes::kWalkerRadius;
	for (const SCase& c : cases)
	{
		CVenue venue;
		ASSERT_NE(venue.manager->LoadRegion("z_club"), nullptr) << c.title;
		ss::CRegionRoutes routes{venue.manager};
		const SWalk walks[2] = {c.a, c.b};
		std::unique_ptr<Obj::CObjectRoute> route[2];
		Mth::Vector at[2];
		for (int w = 0; w < 2; ++w)
		{
			route[w] =
			    routes.FindRoute(Crc::NameChecksum(w == 0 ? "zub_roadie" : "walker"), walks[w].from, walks[w].to, 0);
			ASSERT_NE(route[w], nullptr) << c.title;
			at[w] = route[w]->MovedTo(walks[w].from);
		}
		float closest = 1e9f;
		// Each walks its way straight at 1.2 m/s, where the route lets it stand; then a second and a half to come back
		// to its target.
		const int frames = static_cast<int>(6.0f / step) + 90;
		for (int f = 1; f <= frames; ++f)
		{
			for (int w = 0; w < 2; ++w)
			{
				Mth::Vector way = walks[w].to - walks[w].from;
				const float length = way.Length();
				const float done = std::min(length, step * static_cast<float>(f));
				const Mth::Vector onWay = length > 0.0f ? walks[w].from + way * (done / length) : walks[w].from;
				at[w] = route[w]->MovedTo(onWay);
			}
			const float dx = at[0].x - at[1].x;
			const float dz = at[0].z - at[1].z;
			closest = std::min(closest, std::sqrt(dx * dx + dz * dz));
		}
		EXPECT_GE(closest, apart - 2.0f * step) << c.title;
		EXPECT_NEAR(at[0].x, walks[0].to.x, 0.05f) << c.title << ": the first ends at its target";
		EXPECT_NEAR(at[0].z, walks[0].to.z, 0.05f) << c.title;
		if (walks[1].from.x != walks[1].to.x || walks[1].from.z != walks[1].to.z)
		{
			EXPECT_NEAR(at[1].x, walks[1].to.x, 0.05f) << c.title << ": the second ends at its target";
			EXPECT_NEAR(at[1].z, walks[1].to.z, 0.05f) << c.title;
		}
	}
}

// Where there is no way, no route is found and the walker is left out of the region.
TEST(VenueRegion, NoRouteWhereThereIsNoWay)
{
	struct Case
	{
		const char* name;
		bool manager;
		bool loaded;
		Mth::Vector to;
	};
	const Case cases[] = {
	    {"no region manager", false, false, {5.5f, 0.0f, 3.0f, 1.0f}},
	    {"no region loaded", true, false, {5.5f, 0.0f, 3.0f, 1.0f}},
	    {"a target off the floors", true, true, {0.0f, 0.0f, 30.0f, 1.0f}},
	    {"a target on an amp, walled off", true, true, {4.0f, 1.2f, 3.0f, 1.0f}},
	};
	const uint32_t roadie = Crc::NameChecksum("zub_roadie");
	for (const Case& c : cases)
	{
		CVenue venue;
		if (!c.manager)
			venue.manager.reset();
		if (c.loaded)
		{
			ASSERT_NE(venue.manager->LoadRegion("z_club"), nullptr) << c.name;
		}
		ss::CRegionRoutes routes{venue.manager};
		EXPECT_EQ(routes.FindRoute(roadie, {-5.5f, 0.0f, 3.0f, 1.0f}, c.to, 0), nullptr) << c.name;
		if (venue.manager != nullptr)
		{
			EXPECT_EQ(venue.manager->FindResident(roadie), nullptr) << c.name;
		}
	}
}

} // namespace VenueRegionTests
