// Our roadie between songs, walked as his script walks him: the motion component of an object at the venue's roadie
// positions (data/levels/z_club/z_club.q) asks the club's region for each route.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../objects/components/component_world.h"
#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "gel/regions/region_routes.h"
#include "objects/components/motion_component.h"
#include "objects/nodes/node_access.h"
#include "region_fakes.h"

namespace RoadieWalkTests
{

using ComponentWorld::Name;

// Where an amp stands in the game (the region's blocks).
bool OnAnAmp(const Mth::Vector& p) { return std::fabs(std::fabs(p.x) - 4.0f) < 0.45f && p.z > 2.75f && p.z < 3.25f; }

// From his first position he walks to the second and on to the third at 1.2 units a second, each time on a route
// round the amp in his way (never standing on one), a resident of the region while he walks and out of it once he
// has arrived.
TEST(RoadieWalk, TheRoadieWalksRoutesRoundTheAmps)
{
	const std::filesystem::path venue = std::filesystem::path(ZUB_SOURCE_DATA_DIR) / "levels/z_club/z_club.q";
	std::ifstream file(venue);
	ASSERT_TRUE(file.good()) << venue;
	const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	ComponentWorld::CWorld world;
	world.nodes.LoadCompiled(source, "levels\\z_club\\z_club.qb");
	ASSERT_TRUE(world.nodes.manager->AddNodeArray(Name("z_club_NodeArray"), true, 0, 0, false));
	world.Frame(0.1f);

	RegionTest::CFakeFiles files;
	std::ifstream region(ZUB_VENUE_REGION, std::ios::binary);
	files.files[ss::RegionFilePath("z_club")] = {std::istreambuf_iterator<char>(region),
	                                             std::istreambuf_iterator<char>()};
	Script::CStruct table;
	table.AddArrayPointer(1, RegionTest::StructArray({RegionTest::TypeEntry(
	                             ss::kMovableTypeDefault, ss::kCostKindTerrain,
	                             RegionTest::StructArray({RegionTest::CostEntry(0x0feadb14, 1.0f)}))}));
	Script::CArray* costs = nullptr;
	ASSERT_TRUE(table.GetArray(1, &costs));
	RegionTest::CFakeSettings settings;
	settings.costTable = costs;
	RegionTest::CRecordingPrims prims;
	auto manager = std::make_unique<ss::CRegionMgr>(ss::SRegionServices{files, settings, prims});
	manager->Init();
	ASSERT_NE(manager->LoadRegion("z_club"), nullptr);
	ss::CRegionRoutes routes{manager};
	world.routes.target = &routes;

	Obj::CCompositeObject* roadie = world.MakeNamed("zub_roadie", {Obj::kMotionComponentType});
	auto* motion = ComponentWorld::CWorld::Get<Obj::CMotionComponent>(roadie, Obj::kMotionComponentType);
	ASSERT_NE(motion, nullptr);
	Script::CStruct first;
	first.AddChecksum(Name("name"), Name("Z_Club_Roadie_Path_01"));
	motion->MoveToNode(&first);
	for (const char* stop : {"Z_Club_Roadie_Path_02", "Z_Club_Roadie_Path_03"})
	{
		SCOPED_TRACE(stop);
		Script::CStruct go;
		go.AddChecksum(Name("name"), Name(stop));
		go.AddFloat(Name("speed"), 1.2f);
		motion->FollowRouteTo(&go);
		ASSERT_NE(motion->GetRoute(), nullptr);
		EXPECT_GE(motion->GetRoute()->waypoints.size(), 2u) << "a way round, not straight across";
		int updates = 0;
		for (; updates < 200 && motion->IsMoving(nullptr); ++updates)
		{
			roadie->Update();
			EXPECT_FALSE(OnAnAmp(roadie->GetPos())) << roadie->GetPos().x << ", " << roadie->GetPos().z;
			if (motion->IsMoving(nullptr))
			{
				const ss::CResident* resident = manager->FindResident(Name("zub_roadie"));
				ASSERT_NE(resident, nullptr) << "a resident while he walks";
				EXPECT_EQ(resident->GetLocation().position.x, roadie->GetPos().x);
			}
		}
		EXPECT_FALSE(motion->IsMoving(nullptr));
		Mth::Vector there;
		ASSERT_TRUE(NodeAr::GetNodePosition(roadie->GetNodeArrays(), Name(stop), &there));
		ComponentWorld::ExpectAt(roadie->GetPos(), there, "at the stop");
		EXPECT_EQ(motion->GetCurrentNode(), Name(stop));
		// About 5.5 units straight, somewhat more round the amp, at 0.12 units an update.
		EXPECT_GT(updates, 46);
		EXPECT_LT(updates, 80);
		roadie->Update();
		EXPECT_EQ(manager->FindResident(Name("zub_roadie")), nullptr) << "out of the region once arrived";
	}
}

} // namespace RoadieWalkTests
