// Line feelers: rays into the world through our collectors (what they accept, what they record), on our club
// stage and on small meshes of their own, and FeelerCheck bound to its owner.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "core/crc.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/feeler.h"
#include "gel/physics/feeler_functions.h"
#include "gel/physics/scene_collision.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "physics_fakes.h"

namespace FeelerTests
{

using namespace Crc::literals;
using PhysicsFakes::SWorld;

std::vector<uint8_t> ReadVenueCollision()
{
	std::ifstream file(std::filesystem::path(ZUB_VENUE_COLLISION), std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The club's collision in a world.
struct SStage
{
	SStage()
	{
		Core::SImageError error;
		const std::vector<uint8_t> bytes = ReadVenueCollision();
		collision = Phys::CSceneCollision::Read(bytes, error);
		if (collision != nullptr)
			collision->AddToWorld(world.World());
	}
	~SStage()
	{
		if (collision != nullptr)
			collision->RemoveFromWorld();
	}

	SWorld world;
	std::unique_ptr<Phys::CSceneCollision> collision;
};

TEST(Feeler, ARayFromAboveHitsTheStageFloorWhereItIs)
{
	SStage stage;
	ASSERT_NE(stage.collision, nullptr) << "the data build makes " << ZUB_VENUE_COLLISION;
	// The stage is 12 x 8 m with its boards at height 0; the riser stands behind x = 2.
	Vyn::CFeeler feeler(Mth::Vector(2.0f, 5.0f, 1.0f, 1.0f), Mth::Vector(2.0f, -5.0f, 1.0f, 1.0f));
	ASSERT_TRUE(feeler.GetCollision(stage.world.World()));
	EXPECT_NEAR(feeler.GetHitFraction(), 0.5f, 1e-4f);
	EXPECT_NEAR(feeler.GetHitPoint().x, 2.0f, 1e-4f);
	EXPECT_NEAR(feeler.GetHitPoint().y, 0.0f, 1e-3f);
	EXPECT_NEAR(feeler.GetHitPoint().z, 1.0f, 1e-4f);
	EXPECT_NEAR(feeler.GetHitNormal().x, 0.0f, 1e-4f);
	EXPECT_NEAR(feeler.GetHitNormal().y, 1.0f, 1e-4f);
	EXPECT_NEAR(feeler.GetHitNormal().z, 0.0f, 1e-4f);
	// The stage's boards: wood (terrain 1), friction 0.8, in the sector Z_Club_Stage, which also owns the body.
	EXPECT_EQ(feeler.GetHitTerrain(), 1);
	EXPECT_EQ(feeler.GetHitFlags(), Phys::kChildCollidable);
	EXPECT_NEAR(feeler.GetHitFriction(), 0.8f, 1e-6f);
	EXPECT_EQ(feeler.GetHitNodeInfo(), "Z_Club_Stage"_crc);
	EXPECT_EQ(feeler.GetHitOwnerId(), "Z_Club_Stage"_crc);
	EXPECT_EQ(feeler.GetResultPoint(), feeler.GetHitPoint());

	// The club floor in front of the stage, a metre lower: concrete.
	Vyn::CFeeler front(Mth::Vector(0.0f, 3.0f, 12.0f, 1.0f), Mth::Vector(0.0f, -3.0f, 12.0f, 1.0f));
	ASSERT_TRUE(front.GetCollision(stage.world.World()));
	EXPECT_NEAR(front.GetHitPoint().y, -1.0f, 1e-3f);
	EXPECT_EQ(front.GetHitTerrain(), 2);
	EXPECT_EQ(front.GetHitNodeInfo(), "Z_Club_Floor"_crc);

	// From inside the stage the boards are seen from behind: nothing is hit on the way up.
	Vyn::CFeeler inside(Mth::Vector(2.0f, -0.4f, 1.0f, 1.0f), Mth::Vector(2.0f, 3.0f, 1.0f, 1.0f));
	EXPECT_FALSE(inside.GetCollision(stage.world.World()));
	EXPECT_FALSE(inside.HasHit());
}

// A fixed mesh floor of two triangles at height 0 whose children carry `childInfo`, on layer `layer`.
struct SMeshFloor
{
	SMeshFloor(Host::PhysicsWorld& world, uint32_t childInfo, uint32_t layer, float height = 0.0f, uint64_t owner = 0)
	    : world(world), material{childInfo, 0xABCD0001u, 0.3f}
	{
		Phys::SExtendedMeshSource source;
		source.trianglesSubparts.push_back(floor.Subpart(&material));
		mesh = std::make_unique<Phys::hkVynStorageExtendedMeshShape>(source);
		Host::PhysicsBodySettings settings;
		settings.shape = mesh->GetHostShape();
		settings.motion = Host::PhysicsMotion::Fixed;
		settings.position = {0.0f, height, 0.0f};
		settings.filterInfo = layer;
		settings.userData = owner;
		body = Host::PhysicsRef<Host::PhysicsBody>(Host::CreateBody(settings));
		world.AddBody(*body, true);
	}
	// The body leaves the world before the mesh it reads goes.
	~SMeshFloor()
	{
		if (body)
			world.RemoveBody(*body);
	}

	Host::PhysicsWorld& world;
	PhysicsFakes::SFloor floor{5.0f};
	Phys::hkVynMeshMaterial material;
	std::unique_ptr<Phys::hkVynStorageExtendedMeshShape> mesh;
	Host::PhysicsRef<Host::PhysicsBody> body;
};

TEST(Feeler, ChildFlagsLayersAndFacingDecideWhatIsHit)
{
	constexpr uint32_t kCollidable = Phys::kChildCollidable;
	struct SCase
	{
		const char* title;
		uint32_t childInfo;
		uint32_t bodyLayer;
		uint16_t exclude;
		uint16_t require;
		uint32_t rayLayer;
		bool fromBelow;
		bool hits;
	};
	const SCase cases[] = {
	    {"a collidable child", kCollidable | 3u << 16, 3, 0x10, 0, 12, false, true},
	    {"a child without the collidable flag", 0x0004, 3, 0x10, 0, 12, false, false},
	    {"flag 0x10 hides a child from a default feeler", kCollidable | 0x10, 3, 0x10, 0, 12, false, false},
	    {"without exclude flags it is hit", kCollidable | 0x10, 3, 0, 0, 12, false, true},
	    {"a required flag the child carries", kCollidable | 0x04, 3, 0x10, 0x04, 12, false, true},
	    {"a required flag the child lacks", kCollidable, 3, 0x10, 0x04, 12, false, false},
	    {"seen from behind", kCollidable, 3, 0x10, 0, 12, true, false},
	    {"layer 12 reaches layer 4", kCollidable, 4, 0x10, 0, 12, false, true},
	    {"layer 13 does not reach layer 4", kCollidable, 4, 0x10, 0, 13, false, false},
	    {"layer 13 does not reach layer 5", kCollidable, 5, 0x10, 0, 13, false, false},
	    {"layer 13 reaches layer 3", kCollidable, 3, 0x10, 0, 13, false, true},
	};
	for (const SCase& row : cases)
	{
		SWorld world;
		SMeshFloor floor(world.World(), row.childInfo, row.bodyLayer, 0.0f, 0x5151u);
		const float from = row.fromBelow ? -2.0f : 2.0f;
		Vyn::CFeeler feeler(Mth::Vector(1.5f, from, -0.5f, 1.0f), Mth::Vector(1.5f, -from, -0.5f, 1.0f));
		feeler.excludeFlags = row.exclude;
		feeler.requireFlags = row.require;
		EXPECT_EQ(feeler.GetCollision(world.World(), row.rayLayer), row.hits) << row.title;
		if (row.hits)
		{
			EXPECT_NEAR(feeler.GetHitPoint().y, 0.0f, 1e-4f) << row.title;
			EXPECT_EQ(feeler.GetHitFlags(), static_cast<uint16_t>(row.childInfo)) << row.title;
			EXPECT_EQ(feeler.GetHitTerrain(), static_cast<uint8_t>(row.childInfo >> 16)) << row.title;
			EXPECT_EQ(feeler.GetHitNodeInfo(), 0xABCD0001u) << row.title;
			EXPECT_EQ(feeler.GetHitOwnerId(), 0x5151u) << row.title;
			EXPECT_NEAR(feeler.GetHitFriction(), 0.3f, 1e-6f) << row.title;
		}
	}
}

TEST(Feeler, APrimitiveBodyIsHitWithoutChecksAndAnOwnerlessMeshReportsNoOwner)
{
	SWorld world;
	Host::PhysicsRef<Host::PhysicsBody> box =
	    PhysicsFakes::MakeBox({0.0f, 0.0f, 0.0f}, 0.5f, Host::PhysicsMotion::Fixed, 3);
	box->userData = 0x77u;
	ASSERT_TRUE(world.World().AddBody(*box, true));
	Vyn::CFeeler feeler(Mth::Vector(0.0f, 3.0f, 0.0f, 1.0f), Mth::Vector(0.0f, -3.0f, 0.0f, 1.0f));
	ASSERT_TRUE(feeler.GetCollision(world.World()));
	EXPECT_NEAR(feeler.GetHitPoint().y, 0.5f, 1e-3f);
	EXPECT_EQ(feeler.GetHitFlags(), 0);
	EXPECT_EQ(feeler.GetHitFriction(), Vyn::kUnreadFriction);
	EXPECT_EQ(feeler.GetHitNodeInfo(), 0xFFFFFFFFu);
	EXPECT_EQ(feeler.GetHitOwnerId(), 0xFFFFFFFFu);
	world.World().RemoveBody(*box);

	SMeshFloor floor(world.World(), Phys::kChildCollidable, 3);
	ASSERT_TRUE(feeler.GetCollision(world.World()));
	EXPECT_EQ(feeler.GetHitOwnerId(), Vyn::kNoOwnerId);

	// A miss keeps the last hit's fields but not its flag; the result copy follows the fields.
	Vyn::CFeeler miss = feeler;
	miss.SetStart(Mth::Vector(20.0f, 3.0f, 0.0f, 1.0f));
	miss.SetEnd(Mth::Vector(20.0f, -3.0f, 0.0f, 1.0f));
	EXPECT_FALSE(miss.GetCollision(world.World()));
	EXPECT_EQ(miss.GetHitOwnerId(), Vyn::kNoOwnerId);
}

// Live objects by id: the address of an entry stands for its object.
class CObjectsById final : public Vyn::IFeelerObjects
{
public:
	Obj::CObject* GetObjectByID(uint32_t id) override
	{
		asked.push_back(id);
		const auto found = live.find(id);
		return found != live.end() ? reinterpret_cast<Obj::CObject*>(&found->second) : nullptr;
	}
	std::map<uint32_t, int> live;
	std::vector<uint32_t> asked;
};

TEST(Feeler, TheHitObjectIsTheLiveObjectOfTheOwnerId)
{
	SWorld world;
	CObjectsById objects;
	objects.live[0x5151u] = 0;
	const Mth::Vector start(0.0f, 3.0f, 0.0f, 1.0f);
	const Mth::Vector end(0.0f, -3.0f, 0.0f, 1.0f);
	auto* const stand = reinterpret_cast<Obj::CObject*>(&objects.live[0x5151u]);
	{
		SMeshFloor floor(world.World(), Phys::kChildCollidable, 3, 0.0f, 0x5151u);
		Vyn::CFeeler feeler(start, end, nullptr, &objects);
		ASSERT_TRUE(feeler.GetCollision(world.World()));
		EXPECT_EQ(feeler.GetHitObject(), stand);
		// The object died: it is no longer found.
		objects.live.clear();
		EXPECT_EQ(feeler.GetHitObject(), nullptr);
		// Without a lookup no object is named.
		Vyn::CFeeler blind(start, end);
		ASSERT_TRUE(blind.GetCollision(world.World()));
		EXPECT_EQ(blind.GetHitObject(), nullptr);
	}
	// Level collision without an owner, a primitive body (owner unread) and a miss name no object and ask for none.
	objects.asked.clear();
	{
		SMeshFloor floor(world.World(), Phys::kChildCollidable, 3);
		Vyn::CFeeler feeler(start, end, nullptr, &objects);
		ASSERT_TRUE(feeler.GetCollision(world.World()));
		EXPECT_EQ(feeler.GetHitObject(), nullptr);
	}
	Host::PhysicsRef<Host::PhysicsBody> box =
	    PhysicsFakes::MakeBox({0.0f, 0.0f, 0.0f}, 0.5f, Host::PhysicsMotion::Fixed, 3);
	ASSERT_TRUE(world.World().AddBody(*box, true));
	Vyn::CFeeler feeler(start, end, nullptr, &objects);
	ASSERT_TRUE(feeler.GetCollision(world.World()));
	EXPECT_EQ(feeler.GetHitObject(), nullptr);
	feeler.SetStart(Mth::Vector(20.0f, 3.0f, 0.0f, 1.0f));
	feeler.SetEnd(Mth::Vector(20.0f, -3.0f, 0.0f, 1.0f));
	EXPECT_FALSE(feeler.GetCollision(world.World()));
	EXPECT_EQ(feeler.GetHitObject(), nullptr);
	EXPECT_TRUE(objects.asked.empty());
	world.World().RemoveBody(*box);
}

TEST(Feeler, TheModesPickTheNearestTheFarthestOrEveryHit)
{
	SWorld world;
	SMeshFloor upper(world.World(), Phys::kChildCollidable | 1u << 16, 3, 0.0f, 1);
	SMeshFloor lower(world.World(), Phys::kChildCollidable | 2u << 16, 3, -1.0f, 2);
	// Off the floors' diagonals, where a ray would meet two triangles of one floor.
	const Mth::Vector start(1.5f, 2.0f, -0.5f, 1.0f);
	const Mth::Vector end(1.5f, -2.0f, -0.5f, 1.0f);

	Vyn::CFeeler closest(start, end);
	ASSERT_TRUE(closest.GetCollision(world.World()));
	EXPECT_EQ(closest.GetHitOwnerId(), 1u);
	EXPECT_NEAR(closest.GetHitFraction(), 0.5f, 1e-4f);

	Vyn::CFeeler farthest(start, end);
	ASSERT_TRUE(farthest.GetCollision(world.World(), Vyn::kFeelerLayer, true, false));
	EXPECT_NEAR(farthest.GetHitFraction(), 0.75f, 1e-4f);

	// All hits without a callback: the first one reported, without its terrain.
	Vyn::CFeeler first(start, end);
	ASSERT_TRUE(first.GetCollision(world.World(), Vyn::kFeelerLayer, false, true));
	EXPECT_EQ(first.GetHitTerrain(), 0);

	// With a callback every hit is handed over, and the feeler ends on the last.
	std::vector<uint32_t> owners;
	Vyn::CFeeler every(start, end);
	every.SetCallback([&owners](Vyn::CFeeler& f) { owners.push_back(f.GetHitOwnerId()); });
	ASSERT_TRUE(every.GetCollision(world.World()));
	ASSERT_EQ(owners.size(), 2u);
	EXPECT_NE(owners[0], owners[1]);
	EXPECT_EQ(every.GetHitOwnerId(), owners[1]);
	EXPECT_EQ(first.GetHitOwnerId(), owners[0]);
}

class CTerrainNames final : public Phys::IFeelerTerrain
{
public:
	uint32_t LookupTerrainType(int index) override { return index == 1 ? "wood"_crc : 0; }
};

TEST(FeelerCheck, ASegmentHandsBackTheTerrainPointAndNormal)
{
	SStage stage;
	ASSERT_NE(stage.collision, nullptr);
	CTerrainNames terrain;
	Phys::CFeelerFunctions functions(Phys::SFeelerServices{stage.world.manager, terrain});
	Script::CFunctionRegistry registry;
	ASSERT_TRUE(registry.AddScriptFunctions(Phys::FeelerScriptFunctionRows(), functions));
	const auto index = registry.Functions().FindIndex("FeelerCheck"_crc);
	ASSERT_TRUE(index.has_value());

	// A caller with an empty body, whose parameters take the results.
	static constexpr uint8_t kEmptyScript[] = {Script::ToByte(Script::EToken::EndOfLine),
	                                           Script::ToByte(Script::EToken::EndScript),
	                                           Script::ToByte(Script::EToken::EndOfFile)};
	Script::CScript script;
	ASSERT_TRUE(script.SetScript("feeler_caller"_crc, Script::TokenBytes(kEmptyScript), nullptr, nullptr));
	Script::CStruct params;
	params.AddVector("start_pos"_crc, 2.0f, 5.0f, 1.0f);
	params.AddVector("end_pos"_crc, 2.0f, -5.0f, 1.0f);
	ASSERT_TRUE(registry.GetFunction(*index)(&params, &script));
	ASSERT_NE(script.GetParams(), nullptr);
	uint32_t hitTerrain = 0;
	Mth::Vector position;
	Mth::Vector normal;
	EXPECT_TRUE(script.GetParams()->GetChecksum("hit_terrain"_crc, &hitTerrain));
	EXPECT_EQ(hitTerrain, "wood"_crc);
	ASSERT_TRUE(script.GetParams()->GetVector("hit_pos"_crc, &position));
	EXPECT_NEAR(position.y, 0.0f, 1e-3f);
	ASSERT_TRUE(script.GetParams()->GetVector("hit_norm"_crc, &normal));
	EXPECT_NEAR(normal.y, 1.0f, 1e-4f);

	// A segment in the air hits nothing.
	Script::CStruct air;
	air.AddVector("start_pos"_crc, 2.0f, 5.0f, 1.0f);
	air.AddVector("end_pos"_crc, 2.0f, 4.0f, 1.0f);
	EXPECT_FALSE(registry.GetFunction(*index)(&air, &script));
}

} // namespace FeelerTests
