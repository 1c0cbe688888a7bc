#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "assets/null_services.h"
#include "gel/physics/collision_file.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/model_collision.h"
#include "gel/physics/scene_collision.h"
#include "gel/physics/scene_collision_assets.h"
#include "log_capture.h"
#include "physics_fakes.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene.h"

namespace SceneCollisionTests
{

constexpr uint32_t kFloor = 0x1111;
constexpr uint32_t kWall = 0x2222;
// Flags and terrain of the two floor materials: collidable wood (terrain 3), and a collidable edge kept out of
// bodies (terrain 7).
constexpr uint32_t kWood = Phys::kChildCollidable | 3u << 16;
constexpr uint32_t kEdge = Phys::kChildCollidable | Phys::kChildNoBodies | 7u << 16;

// A floor of two triangles at height 0 with one material each, and a wall of one triangle in the plane z = -4.
std::vector<Phys::SSectorTriangles> SampleSectors()
{
	Phys::SSectorTriangles floor;
	floor.name = kFloor;
	floor.vertices = {{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}};
	floor.indices = {0, 2, 1, 0, 3, 2};
	floor.materialIndices = {0, 1};
	floor.materials = {{kWood, 0, 0.8f}, {kEdge, 0, 0.2f}};
	Phys::SSectorTriangles wall;
	wall.name = kWall;
	wall.vertices = {{-4, 0, -4}, {4, 0, -4}, {0, 4, -4}};
	wall.indices = {0, 1, 2};
	wall.materialIndices = {0};
	wall.materials = {{Phys::kChildCollidable, 0, 0.5f}};
	return {floor, wall};
}

std::vector<uint8_t> SampleFile() { return Phys::WriteSceneCollisionFile(SampleSectors()); }

TEST(SceneCollision, EachSectorReadsBackWithItsTrianglesMaterialsAndFlags)
{
	const std::vector<uint8_t> bytes = SampleFile();
	ASSERT_FALSE(bytes.empty());
	Core::SImageError error;
	const auto scene = Phys::CSceneCollision::Read(bytes, error);
	ASSERT_NE(scene, nullptr) << error.Describe();
	ASSERT_EQ(scene->Sectors().size(), 2u);
	EXPECT_EQ(scene->Sectors()[0]->GetName(), kFloor);
	EXPECT_EQ(scene->Sectors()[1]->GetName(), kWall);
	EXPECT_EQ(scene->FindSector(0x3333), nullptr);

	const Phys::CSectorCollision& floor = *scene->FindSector(kFloor);
	EXPECT_EQ(floor.GetTriangleCount(), 2u);
	const Phys::hkVynMeshMaterial* edge = floor.GetTriangleMaterial(1);
	ASSERT_NE(edge, nullptr);
	EXPECT_EQ(edge->friction, 0.2f);
	// Node words name the sector, whatever the writer was given.
	EXPECT_EQ(edge->nodeInfo, kFloor);
	EXPECT_EQ(Phys::TerrainOf(floor.GetTriangleInfo(0)), 3u);
	EXPECT_EQ(Phys::TerrainOf(floor.GetTriangleInfo(1)), 7u);
	EXPECT_EQ(Phys::ChildFlagsOf(floor.GetTriangleInfo(1)), Phys::kChildCollidable | Phys::kChildNoBodies);
	EXPECT_EQ(floor.GetTriangleMaterial(2), nullptr);
	EXPECT_EQ(scene->Sectors()[1]->GetMesh().GetMeshStorage(0).vertices[2][1], 4.0f);
	Vyn::SGeomBox box;
	ASSERT_TRUE(scene->Sectors()[1]->GetBox(box));
	EXPECT_EQ(box.minimum.x, -4.0f);
	EXPECT_EQ(box.maximum.y, 4.0f);
}

// A ray of layer 5, which meets layer 3 (on) and not layer 1 (off), cast down onto the floor's first triangle.
struct SRayResult final : Host::IPhysicsRayCollector
{
	void AddHit(const Host::PhysicsRayHit& hit) override
	{
		++hits;
		body = hit.body;
		child = hit.child;
	}
	int hits = 0;
	Host::PhysicsBody* body = nullptr;
	Host::PhysicsChildKey child;
};

SRayResult CastAtFloor(const Host::PhysicsWorld& world)
{
	SRayResult result;
	world.CastRay({{3.0f, 5.0f, 1.0f}, {3.0f, -5.0f, 1.0f}, true, 0, 5}, result);
	return result;
}

TEST(SceneCollision, SectorBodiesAreNamedAndSwitchOnAndOff)
{
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	const auto scene = Phys::CSceneCollision::Read(SampleFile(), error);
	ASSERT_NE(scene, nullptr) << error.Describe();
	Phys::CSectorCollision& floor = *scene->FindSector(kFloor);
	floor.SetActive(true);
	EXPECT_FALSE(floor.IsActive()) << "not in a world";
	ASSERT_TRUE(scene->AddToWorld(world.World()));
	EXPECT_FALSE(floor.AddToWorld(world.World()));
	EXPECT_TRUE(floor.IsActive());

	SRayResult hit = CastAtFloor(world.World());
	ASSERT_EQ(hit.hits, 1);
	EXPECT_EQ(hit.body, floor.GetBody());
	EXPECT_EQ(hit.body->GetMotion(), Host::PhysicsMotion::Fixed);
	EXPECT_EQ(Phys::TerrainOf(floor.GetTriangleInfo(hit.child.index)), 3u);

	floor.SetActive(false);
	EXPECT_FALSE(floor.IsActive());
	EXPECT_EQ(floor.GetBody()->GetFilterInfo(), Phys::kSectorCollisionOff);
	EXPECT_EQ(CastAtFloor(world.World()).hits, 0);
	EXPECT_TRUE(scene->FindSector(kWall)->IsActive());
	floor.SetActive(true);
	EXPECT_EQ(CastAtFloor(world.World()).hits, 1);

	// Moved up by 10, the floor is missed by the ray and its box follows.
	floor.SetPosition({0.0f, 10.0f, 0.0f, 1.0f});
	EXPECT_EQ(CastAtFloor(world.World()).hits, 0);
	Vyn::SGeomBox box;
	ASSERT_TRUE(floor.GetBox(box));
	EXPECT_EQ(box.minimum.y, 10.0f);
	EXPECT_EQ(floor.GetPosition().y, 10.0f);

	scene->RemoveFromWorld();
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
}

TEST(SceneCollision, DestroyingASectorCollisionTakesItsBodyOutOfTheWorld)
{
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	auto scene = Phys::CSceneCollision::Read(SampleFile(), error);
	ASSERT_NE(scene, nullptr);
	ASSERT_TRUE(scene->AddToWorld(world.World()));
	EXPECT_EQ(world.World().GetStatistics().bodies, 2u);
	std::unique_ptr<Phys::CSectorCollision> floor = scene->TakeSector(kFloor);
	ASSERT_NE(floor, nullptr);
	EXPECT_EQ(scene->FindSector(kFloor), nullptr);
	EXPECT_EQ(scene->TakeSector(kFloor), nullptr);
	floor.reset();
	EXPECT_EQ(world.World().GetStatistics().bodies, 1u);
	scene.reset();
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
}

// A scene of the render side that makes plain sectors, holding the floor already.
class CTestScene final : public Vyn::CScene
{
public:
	CTestScene() : Vyn::CScene(2)
	{
		auto floor = std::make_unique<Vyn::CSector>(0u);
		floor->SetName(kFloor);
		AddSector(std::move(floor));
	}
	std::unique_ptr<Vyn::CSector> CreateSector() override { return std::make_unique<Vyn::CSector>(0u); }
};

TEST(SceneCollision, EachSectorsCollisionGoesToItsSceneSector)
{
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	auto collision = Phys::CSceneCollision::Read(SampleFile(), error);
	ASSERT_NE(collision, nullptr);
	ASSERT_TRUE(collision->AddToWorld(world.World()));
	CTestScene scene;
	Vyn::CSector* floor = scene.GetSector(kFloor);
	EXPECT_EQ(Phys::AttachSceneCollision(scene, *collision), 2u);
	EXPECT_TRUE(collision->Sectors().empty());
	ASSERT_NE(floor->GetCollision(), nullptr);
	// The wall had no sector: one was made for it, switched on.
	Vyn::CSector* wall = scene.GetSector(kWall);
	ASSERT_NE(wall, nullptr);
	ASSERT_NE(wall->GetCollision(), nullptr);
	EXPECT_TRUE(wall->GetCollision()->IsActive());

	// The sector switches its collision: the ray passes a floor switched off.
	floor->SetActive(false);
	EXPECT_EQ(CastAtFloor(world.World()).hits, 0);
	floor->SetActive(true);
	EXPECT_EQ(CastAtFloor(world.World()).hits, 1);
	EXPECT_TRUE(scene.RemoveSector(kFloor));
	EXPECT_EQ(CastAtFloor(world.World()).hits, 0) << "the floor's body left with its sector";
}

TEST(SceneCollision, ARefusedFileLeavesTheSceneWithoutCollision)
{
	PhysicsFakes::SWorld world;
	CTestScene scene;
	std::vector<uint8_t> bytes = SampleFile();
	bytes.resize(bytes.size() - 1);
	Core::SImageError error;
	EXPECT_FALSE(Phys::LoadSceneCollision(scene, bytes, world.World(), error));
	EXPECT_TRUE(error.Failed());
	EXPECT_EQ(scene.GetSector(kFloor)->GetCollision(), nullptr);
	EXPECT_EQ(scene.GetSector(kWall), nullptr);
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);

	Core::SImageError again;
	ASSERT_TRUE(Phys::LoadSceneCollision(scene, SampleFile(), world.World(), again)) << again.Describe();
	EXPECT_NE(scene.GetSector(kWall), nullptr);
	EXPECT_EQ(world.World().GetStatistics().bodies, 2u);
}

// Scene collision assets hand a file to the scene the scene asset made, in the physics manager's world.
TEST(SceneCollision, TheCollisionAssetGivesItsSceneCollisionInTheWorld)
{
	struct SCase
	{
		const char* name;
		bool world;
		bool corrupt;
		bool attached;
		const char* said;
	};
	const SCase cases[] = {
	    {"a good file", true, false, true, ""},
	    {"a corrupt file", true, true, false, "scene collision refused"},
	    {"no world yet", false, false, false, "the physics world: not started"},
	};
	for (const SCase& row : cases)
	{
		LogTest::CLogCapture log;
		PhysicsFakes::CFrame frame;
		PhysicsFakes::CSettings settings;
		Phys::Manager manager{Phys::SPhysicsServices{frame, settings}};
		if (row.world)
		{
			ASSERT_TRUE(manager.CreateWorld());
		}
		Phys::CSceneCollisionAssets assets(manager, Ass::NullRenderAssets());
		CTestScene scene;
		std::vector<uint8_t> bytes = SampleFile();
		if (row.corrupt)
			bytes[0] = 'X';
		assets.AddSceneCollision(&scene, bytes.data(), static_cast<uint32_t>(bytes.size()), false);
		EXPECT_EQ(assets.GetAttachedCount(), row.attached ? 1u : 0u) << row.name;
		EXPECT_EQ(scene.GetSector(kFloor)->GetCollision() != nullptr, row.attached) << row.name;
		EXPECT_TRUE(log.Contains(row.said)) << row.name << ": " << log.Text();
	}
}

// The collision asset type loads through the scene collision assets (else its asset would not link); a mesh's
// collision file, which nothing loads here, is said to be left out.
// A model's collision file goes to the model's geometry; one that is refused leaves the geometry without and says why.
TEST(SceneCollision, CollisionAssetsLoadHereAndAModelsFileGoesToItsGeometry)
{
	LogTest::CLogCapture log;
	PhysicsFakes::CFrame frame;
	PhysicsFakes::CSettings settings;
	Phys::Manager manager{Phys::SPhysicsServices{frame, settings}};
	Phys::CSceneCollisionAssets assets(manager, Ass::NullRenderAssets());
	EXPECT_TRUE(assets.HasLoader("HavokColl"));
	EXPECT_FALSE(assets.HasLoader("Scene")) << "the others' answer";
	Vyn::CXboxMesh geometry;
	geometry.SetName(0x1234);
	uint8_t byte = 0;
	assets.AddMeshCollision(&geometry, &byte, 1);
	EXPECT_TRUE(log.Contains("model collision of 0x00001234 refused")) << log.Text();
	EXPECT_EQ(Phys::GetModelCollision(geometry), nullptr);
	EXPECT_EQ(assets.GetModelsWithCollision(), 0u);

	Host::PhysicsRef<Host::PhysicsShape> box(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	Host::PhysicsShape* const children[] = {box.Get()};
	const uint8_t index = 0;
	const Phys::hkVynMeshMaterial solid{Phys::kChildCollidable, 0, 0.5f};
	Phys::SShapesSubpart subpart;
	subpart.childShapes = children;
	subpart.materialIndexBase = &index;
	subpart.materialBase = &solid;
	Phys::hkVynStorageExtendedMeshShape shape(0.0f, 12);
	shape.AddShapesSubpart(subpart);
	std::vector<uint8_t> file = Phys::WriteCollisionFile(shape);
	assets.AddMeshCollision(&geometry, file.data(), static_cast<uint32_t>(file.size()));
	ASSERT_NE(Phys::GetModelCollision(geometry), nullptr);
	EXPECT_TRUE(Phys::GetModelCollision(geometry)->CanMove());
	EXPECT_EQ(assets.GetModelsWithCollision(), 1u);
}

TEST(SceneCollision, TheWriterRefusesWhatTheReaderWould)
{
	struct SCase
	{
		const char* name;
		void (*change)(std::vector<Phys::SSectorTriangles>& sectors);
	};
	const SCase cases[] = {
	    {"name 0", [](std::vector<Phys::SSectorTriangles>& s) { s[1].name = 0; }},
	    {"a name twice", [](std::vector<Phys::SSectorTriangles>& s) { s[1].name = kFloor; }},
	    {"no triangle",
	     [](std::vector<Phys::SSectorTriangles>& s)
	     {
		     s[1].indices.clear();
		     s[1].materialIndices.clear();
	     }},
	    {"an index past the vertices", [](std::vector<Phys::SSectorTriangles>& s) { s[1].indices[2] = 3; }},
	    {"a material index past the materials",
	     [](std::vector<Phys::SSectorTriangles>& s) { s[0].materialIndices[1] = 2; }},
	    {"a triangle without a material index",
	     [](std::vector<Phys::SSectorTriangles>& s) { s[0].materialIndices.pop_back(); }},
	};
	for (const SCase& row : cases)
	{
		std::vector<Phys::SSectorTriangles> sectors = SampleSectors();
		row.change(sectors);
		EXPECT_TRUE(Phys::WriteSceneCollisionFile(sectors).empty()) << row.name;
	}
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A "SECT" chunk over the mesh file of `source`, for meshes the writer would not make.
std::vector<uint8_t> SectorChunk(uint32_t name, const Phys::SExtendedMeshSource& source)
{
	const std::vector<uint8_t> mesh = Phys::WriteCollisionFile(Phys::hkVynStorageExtendedMeshShape(source));
	std::vector<uint8_t> chunk(12, 0);
	PutU32(chunk, 0, 0x54434553);
	PutU32(chunk, 4, static_cast<uint32_t>(4 + mesh.size()));
	PutU32(chunk, 8, name);
	chunk.insert(chunk.end(), mesh.begin(), mesh.end());
	return chunk;
}

// Offsets in the sample file: the header (8), the first chunk's head (8) and its sector name (4), then the floor's
// mesh file, whose own header and HEAD chunk take 44 bytes before its TRIS chunk.
constexpr size_t kFirstChunk = 8;
constexpr size_t kFirstMesh = kFirstChunk + 12;

TEST(SceneCollision, CorruptFilesAreRefusedWithTheirFaultAndPosition)
{
	struct SCase
	{
		const char* name;
		void (*corrupt)(std::vector<uint8_t>& bytes);
		Core::EImageFault fault;
		size_t at;
	};
	static const PhysicsFakes::SFloor floor(1.0f);
	static const Phys::hkVynMeshMaterial material{Phys::kChildCollidable, 0x5555, 0.5f};
	const SCase cases[] = {
	    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, Core::EImageFault::Truncated, 0},
	    {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, Core::EImageFault::Refused, 0},
	    {"version", [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }, Core::EImageFault::Refused, 4},
	    {"a chunk head cut short", [](std::vector<uint8_t>& b) { b.resize(kFirstChunk + 5); },
	     Core::EImageFault::Truncated, kFirstChunk},
	    {"a chunk past the end", [](std::vector<uint8_t>& b) { PutU32(b, kFirstChunk + 4, 0xFFFFFFF0u); },
	     Core::EImageFault::Truncated, kFirstChunk + 4},
	    {"a sector without a name", [](std::vector<uint8_t>& b) { PutU32(b, kFirstChunk + 4, 2); },
	     Core::EImageFault::Truncated, kFirstChunk + 8},
	    {"sector name 0", [](std::vector<uint8_t>& b) { PutU32(b, kFirstChunk + 8, 0); }, Core::EImageFault::Refused,
	     kFirstChunk + 8},
	    // The mesh reader's fault, placed in the scene file: the mesh's magic.
	    {"a corrupt mesh", [](std::vector<uint8_t>& b) { b[kFirstMesh] = 'X'; }, Core::EImageFault::Refused,
	     kFirstMesh},
	    {"a sector twice",
	     [](std::vector<uint8_t>& b)
	     {
		     const uint32_t size = b[kFirstChunk + 4] | b[kFirstChunk + 5] << 8;
		     const std::vector<uint8_t> chunk(b.begin() + kFirstChunk, b.begin() + kFirstChunk + 8 + size);
		     b.insert(b.end(), chunk.begin(), chunk.end());
	     },
	     Core::EImageFault::Refused, 0},
	    {"a mesh without materials",
	     [](std::vector<uint8_t>& b)
	     {
		     Phys::SExtendedMeshSource source;
		     source.trianglesSubparts.push_back(floor.Subpart(nullptr));
		     const std::vector<uint8_t> chunk = SectorChunk(0x5555, source);
		     b.insert(b.end(), chunk.begin(), chunk.end());
	     },
	     Core::EImageFault::Refused, 0},
	    {"a mesh of two subparts",
	     [](std::vector<uint8_t>& b)
	     {
		     Phys::SExtendedMeshSource source;
		     source.trianglesSubparts.push_back(floor.Subpart(&material));
		     source.trianglesSubparts.push_back(floor.Subpart(&material));
		     const std::vector<uint8_t> chunk = SectorChunk(0x5555, source);
		     b.insert(b.end(), chunk.begin(), chunk.end());
	     },
	     Core::EImageFault::Refused, 0},
	    {"a material of another sector",
	     [](std::vector<uint8_t>& b)
	     {
		     Phys::SExtendedMeshSource source;
		     Phys::STrianglesSubpart subpart = floor.Subpart(&material);
		     static const uint16_t indices[2] = {0, 0};
		     subpart.materialIndexStridingType = Phys::MATERIAL_INDICES_INT16;
		     subpart.materialIndexBase = indices;
		     subpart.materialIndexStriding = 2;
		     subpart.materialStriding = sizeof(Phys::hkVynMeshMaterial);
		     source.trianglesSubparts.push_back(subpart);
		     const std::vector<uint8_t> chunk = SectorChunk(0x6666, source);
		     b.insert(b.end(), chunk.begin(), chunk.end());
	     },
	     Core::EImageFault::Refused, 0},
	};
	const std::vector<uint8_t> good = SampleFile();
	for (const SCase& row : cases)
	{
		std::vector<uint8_t> bytes = good;
		row.corrupt(bytes);
		Core::SImageError error;
		EXPECT_EQ(Phys::CSceneCollision::Read(bytes, error), nullptr) << row.name;
		EXPECT_EQ(error.fault, row.fault) << row.name << ": " << error.Describe();
		EXPECT_LE(error.at, bytes.size()) << row.name;
		if (row.at != 0)
		{
			EXPECT_EQ(error.at, row.at) << row.name << ": " << error.Describe();
		}
	}
}

TEST(SceneCollision, UnknownChunksAreSkipped)
{
	std::vector<uint8_t> bytes = SampleFile();
	const uint8_t extra[] = {'N', 'O', 'T', 'E', 3, 0, 0, 0, 1, 2, 3};
	bytes.insert(bytes.begin() + kFirstChunk, std::begin(extra), std::end(extra));
	Core::SImageError error;
	const auto scene = Phys::CSceneCollision::Read(bytes, error);
	ASSERT_NE(scene, nullptr) << error.Describe();
	EXPECT_EQ(scene->Sectors().size(), 2u);
}

// Two piece tables: table 0 holds a record of two pieces of the floor and one of a gate the scene has no sector
// for; table 1 one record of the gate in use.
Phys::SCollisionPieceTables SamplePieces()
{
	Phys::SCollisionPieceTables pieces;
	pieces.tables[0] = {{0x10, {{0x1, kFloor, 7}, {0x2, kFloor, 8}}}, {0x20, {{0x0, 0x4444, 9}}}};
	pieces.tables[1] = {{0x30, {{Vyn::kCollisionPieceInUse, 0x4444, 10}}}};
	return pieces;
}

TEST(SceneCollision, PieceTablesReadBackAndGoToTheScene)
{
	const std::vector<uint8_t> bytes = Phys::WriteSceneCollisionFile(SampleSectors(), SamplePieces());
	ASSERT_FALSE(bytes.empty());
	Core::SImageError error;
	auto collision = Phys::CSceneCollision::Read(bytes, error);
	ASSERT_NE(collision, nullptr) << error.Describe();
	const Phys::SCollisionPieceTables wanted = SamplePieces();
	for (int table = 0; table < 2; ++table)
	{
		const auto read = collision->Pieces(table);
		ASSERT_EQ(read.size(), wanted.tables[table].size()) << table;
		for (size_t r = 0; r < read.size(); ++r)
		{
			EXPECT_EQ(read[r].flags, wanted.tables[table][r].flags);
			ASSERT_EQ(read[r].entries.size(), wanted.tables[table][r].entries.size());
			for (size_t e = 0; e < read[r].entries.size(); ++e)
			{
				EXPECT_EQ(read[r].entries[e].flags, wanted.tables[table][r].entries[e].flags);
				EXPECT_EQ(read[r].entries[e].sectorName, wanted.tables[table][r].entries[e].sectorName);
				EXPECT_EQ(read[r].entries[e].data, wanted.tables[table][r].entries[e].data);
			}
		}
	}
	EXPECT_TRUE(collision->Pieces(2).empty());

	// The scene keeps the tables, and its pieces can be marked in use in place.
	PhysicsFakes::SWorld world;
	ASSERT_TRUE(collision->AddToWorld(world.World()));
	CTestScene scene;
	Phys::AttachSceneCollision(scene, *collision);
	ASSERT_EQ(scene.GetCollisionPieces(0).size(), 2u);
	ASSERT_EQ(scene.GetCollisionPieces(1).size(), 1u);
	EXPECT_EQ(scene.GetCollisionPieces(0)[1].entries[0].sectorName, 0x4444u);
	scene.GetCollisionPieces(0)[1].entries[0].flags |= Vyn::kCollisionPieceInUse;
	EXPECT_EQ(scene.GetCollisionPieces(0)[1].entries[0].flags, Vyn::kCollisionPieceInUse);
	EXPECT_TRUE(scene.GetCollisionPieces(-1).empty());

	// A file without pieces leaves both tables empty.
	auto plain = Phys::CSceneCollision::Read(SampleFile(), error);
	ASSERT_NE(plain, nullptr);
	EXPECT_TRUE(plain->Pieces(0).empty());
	EXPECT_TRUE(plain->Pieces(1).empty());
}

TEST(SceneCollision, TheWriterRefusesPiecesTheReaderWould)
{
	Phys::SCollisionPieceTables unnamed = SamplePieces();
	unnamed.tables[1][0].entries[0].sectorName = 0;
	EXPECT_TRUE(Phys::WriteSceneCollisionFile(SampleSectors(), unnamed).empty()) << "an entry of sector 0";
	Phys::SCollisionPieceTables crowded;
	crowded.tables[0].resize(1);
	crowded.tables[0][0].entries.assign(0x10000, {0, kFloor, 0});
	EXPECT_TRUE(Phys::WriteSceneCollisionFile(SampleSectors(), crowded).empty()) << "more entries than a u16 counts";
}

std::vector<uint8_t> PiecesChunk(std::vector<uint32_t> words, size_t extraBytes = 0)
{
	std::vector<uint8_t> chunk(8 + 4 * words.size() + extraBytes, 0);
	PutU32(chunk, 0, 0x43454950);
	PutU32(chunk, 4, static_cast<uint32_t>(chunk.size() - 8));
	for (size_t i = 0; i < words.size(); ++i)
		PutU32(chunk, 8 + 4 * i, words[i]);
	return chunk;
}

// Piece chunks are appended after the sample's sectors; the first one's body starts at `at`.
TEST(SceneCollision, CorruptPieceTablesAreRefusedWithTheirFaultAndPosition)
{
	struct SCase
	{
		const char* name;
		std::vector<std::vector<uint8_t>> chunks;
		Core::EImageFault fault;
		size_t bodyOffset; // of the fault, from the body of the last chunk
	};
	// One record of one entry: flags, count 1 (and the reserved half-word), then the entry.
	const std::vector<uint32_t> good = {0, 1, 0x5, 1, 0x800, kFloor, 3};
	const SCase cases[] = {
	    {"a head cut short", {PiecesChunk({0})}, Core::EImageFault::Truncated, 0},
	    {"table 2", {PiecesChunk({2, 0})}, Core::EImageFault::Refused, 0},
	    {"a table twice", {PiecesChunk(good), PiecesChunk(good)}, Core::EImageFault::Refused, 0},
	    {"more records than fit", {PiecesChunk({1, 0x20000000, 0, 0})}, Core::EImageFault::ArrayPastEnd, 4},
	    {"a record head cut short", {PiecesChunk({1, 2, 0, 1, 0, kFloor, 0, 0})}, Core::EImageFault::Truncated, 28},
	    {"a record count past the chunk", {PiecesChunk({1, 1, 0})}, Core::EImageFault::ArrayPastEnd, 4},
	    {"a reserved half-word", {PiecesChunk({1, 1, 0, 0x00010000})}, Core::EImageFault::Refused, 14},
	    {"entries past the chunk", {PiecesChunk({1, 1, 0, 2, 0, kFloor, 0})}, Core::EImageFault::Truncated, 16},
	    {"an entry of sector 0", {PiecesChunk({1, 1, 0, 1, 0, 0, 0})}, Core::EImageFault::Refused, 20},
	    {"bytes after the records", {PiecesChunk(good, 3)}, Core::EImageFault::Refused, 28},
	};
	for (const SCase& row : cases)
	{
		std::vector<uint8_t> bytes = SampleFile();
		size_t body = 0;
		for (const std::vector<uint8_t>& chunk : row.chunks)
		{
			body = bytes.size() + 8;
			bytes.insert(bytes.end(), chunk.begin(), chunk.end());
		}
		Core::SImageError error;
		EXPECT_EQ(Phys::CSceneCollision::Read(bytes, error), nullptr) << row.name;
		EXPECT_EQ(error.fault, row.fault) << row.name << ": " << error.Describe();
		EXPECT_EQ(error.at, body + row.bodyOffset) << row.name << ": " << error.Describe();
		EXPECT_LE(error.at, bytes.size()) << row.name;
	}
}

constexpr uint32_t kGate = 0x4444;

// The floor with its second triangle (x < z) a piece of the gate, which the scene holds no sector of: table 0 names
// the gate not in use, table 1 in use.
std::vector<Phys::SSectorTriangles> GateSectors()
{
	std::vector<Phys::SSectorTriangles> sectors = SampleSectors();
	sectors[0].materials[1] = {Phys::kChildCollidable | 5u << 16, kGate, 0.3f};
	return sectors;
}

Phys::SCollisionPieceTables GatePieces()
{
	Phys::SCollisionPieceTables pieces;
	pieces.tables[0] = {{0, {{0, kGate, 0}, {0, kWall, 1}}}};
	pieces.tables[1] = {{0, {{Vyn::kCollisionPieceInUse, kGate, 0}}}};
	return pieces;
}

// Down onto the floor's second triangle, the gate's, hitting only collidable children (as the game's feelers do).
SRayResult CastAtGate(const Host::PhysicsWorld& world)
{
	SRayResult result;
	world.CastRay({{-3.0f, 5.0f, 1.0f}, {-3.0f, -5.0f, 1.0f}, true, Phys::kChildCollidable << 16, 5}, result);
	return result;
}

// A piece's triangles collide while its in-use bit is set, and the bit set or cleared through any entry of its name
// switches them; the sector's other triangles and the other pieces' entries are left alone, and once the collision is
// gone the entries switch nothing.
TEST(SceneCollision, APiecesTrianglesCollideOnlyWhileThePieceIsInUse)
{
	const std::vector<uint8_t> bytes = Phys::WriteSceneCollisionFile(GateSectors(), GatePieces());
	ASSERT_FALSE(bytes.empty());
	PhysicsFakes::SWorld world;
	CTestScene scene;
	Core::SImageError error;
	ASSERT_TRUE(Phys::LoadSceneCollision(scene, bytes, world.World(), error)) << error.Describe();
	const auto* floor = dynamic_cast<const Phys::CSectorCollision*>(scene.GetSector(kFloor)->GetCollision());
	ASSERT_NE(floor, nullptr);
	EXPECT_EQ(floor->PieceNames(), std::vector<uint32_t>{kGate});
	EXPECT_EQ(floor->GetTriangleMaterial(1)->nodeInfo, kGate) << "the piece keeps its name";
	EXPECT_EQ(scene.GetSector(kGate), nullptr) << "a piece is no sector";

	// In use when an entry of its name is (table 1's).
	SRayResult hit = CastAtGate(world.World());
	ASSERT_EQ(hit.hits, 1);
	EXPECT_EQ(hit.child.index, 1u);
	EXPECT_EQ(Phys::TerrainOf(floor->GetTriangleInfo(1)), 5u);

	Vyn::SCollisionPieceEntry& first = scene.GetCollisionPieces(0)[0].entries[0];
	Vyn::SCollisionPieceEntry& second = scene.GetCollisionPieces(1)[0].entries[0];
	Vyn::SetCollisionPieceFlags(second, Vyn::kCollisionPieceInUse, false);
	EXPECT_EQ(CastAtGate(world.World()).hits, 0);
	EXPECT_EQ(Phys::ChildFlagsOf(floor->GetTriangleInfo(1)), 0u);
	EXPECT_EQ(Phys::TerrainOf(floor->GetTriangleInfo(1)), 5u) << "only the collidable flag changes";
	EXPECT_EQ(CastAtFloor(world.World()).hits, 1) << "the floor's own triangle stays";
	// Other bits leave it as it is; the in-use bit through the other table's entry brings it back.
	Vyn::SetCollisionPieceFlags(second, 0x1, true);
	EXPECT_EQ(CastAtGate(world.World()).hits, 0);
	Vyn::SetCollisionPieceFlags(first, Vyn::kCollisionPieceInUse, true);
	EXPECT_EQ(CastAtGate(world.World()).hits, 1);
	// The wall's entry names a sector with its own collision: it switches nothing of the floor or the wall.
	Vyn::SetCollisionPieceFlags(scene.GetCollisionPieces(0)[0].entries[1], Vyn::kCollisionPieceInUse, false);
	EXPECT_EQ(CastAtGate(world.World()).hits, 1);
	const auto* wall = dynamic_cast<const Phys::CSectorCollision*>(scene.GetSector(kWall)->GetCollision());
	ASSERT_NE(wall, nullptr);
	EXPECT_EQ(Phys::ChildFlagsOf(wall->GetTriangleInfo(0)), Phys::kChildCollidable);

	// A copy of the floor keeps the piece's name on its triangle, and its own name on the rest.
	const auto copy = floor->CloneTransformed(0x9999, Mth::Matrix());
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->GetTriangleMaterial(0)->nodeInfo, 0x9999u);
	EXPECT_EQ(copy->GetTriangleMaterial(1)->nodeInfo, kGate);

	// The floor's collision goes with its sector: the entries reach nothing any more.
	EXPECT_TRUE(scene.RemoveSector(kFloor));
	Vyn::SetCollisionPieceFlags(first, Vyn::kCollisionPieceInUse, false);
	EXPECT_EQ(first.flags & Vyn::kCollisionPieceInUse, 0u);
	EXPECT_EQ(CastAtGate(world.World()).hits, 0);
}

// Node words other than the sector's must name a piece of the file that is no sector.
TEST(SceneCollision, ANodeWordNamesItsSectorOrAPiece)
{
	std::vector<Phys::SSectorTriangles> strayWord = GateSectors();
	strayWord[0].materials[1].nodeInfo = 0x7777;
	EXPECT_TRUE(Phys::WriteSceneCollisionFile(strayWord, GatePieces()).empty()) << "a name no piece has";
	EXPECT_TRUE(Phys::WriteSceneCollisionFile(GateSectors()).empty()) << "no piece tables";
	std::vector<Phys::SSectorTriangles> otherSector = GateSectors();
	otherSector[0].materials[1].nodeInfo = kWall;
	EXPECT_TRUE(Phys::WriteSceneCollisionFile(otherSector, GatePieces()).empty()) << "the wall's name";

	// The reader: a piece chunk naming the wall does not make the wall's name a piece of the floor's mesh. The
	// floor's file is written with the gate, then its node word turned into the wall's.
	std::vector<uint8_t> bytes = Phys::WriteSceneCollisionFile(GateSectors(), GatePieces());
	ASSERT_FALSE(bytes.empty());
	const uint8_t gate[4] = {0x44, 0x44, 0, 0};
	const auto found = std::search(bytes.begin() + kFirstMesh, bytes.end(), std::begin(gate), std::end(gate));
	ASSERT_NE(found, bytes.end());
	const size_t at = static_cast<size_t>(found - bytes.begin());
	Core::SImageError error;
	ASSERT_NE(Phys::CSceneCollision::Read(bytes, error), nullptr) << error.Describe();
	PutU32(bytes, at, kWall);
	EXPECT_EQ(Phys::CSceneCollision::Read(bytes, error), nullptr);
	EXPECT_EQ(error.fault, Core::EImageFault::Refused) << error.Describe();
	EXPECT_EQ(error.at, kFirstMesh) << error.Describe();
}

// A clone's collision: the floor turned a quarter about y, scaled and moved, hit where the clone is and named after
// the clone.
TEST(SceneCollision, ATransformedCopyCollidesWhereItWasPut)
{
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	const auto scene = Phys::CSceneCollision::Read(SampleFile(), error);
	ASSERT_NE(scene, nullptr);
	const Phys::CSectorCollision& wall = *scene->FindSector(kWall);
	// The wall stands in z = -4 from x -4 to 4 and up to y 4. A quarter turn about y puts it in x = -4 (or 4); the
	// scale then doubles x and halves y, and the move lifts it by 10.
	Mth::Matrix transform;
	Mth::CreateRotateYMatrix(transform, 1.5707964f);
	for (int row = 0; row < 3; ++row)
	{
		transform.row[row][0] *= 2.0f;
		transform.row[row][1] *= 0.5f;
	}
	transform.row[3] = Mth::Vector(0.0f, 10.0f, 0.0f, 1.0f);
	const Mth::Vector corner = transform.Transform(Mth::Vector(-4.0f, 0.0f, -4.0f, 1.0f));
	std::unique_ptr<Phys::CSectorCollision> copy = wall.CloneTransformed(0x9999, transform);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->GetName(), 0x9999u);
	EXPECT_EQ(copy->GetTriangleMaterial(0)->nodeInfo, 0x9999u);
	EXPECT_EQ(wall.GetTriangleMaterial(0)->nodeInfo, kWall) << "the source keeps its own";
	Vyn::SGeomBox box;
	ASSERT_TRUE(copy->GetBox(box));
	EXPECT_NEAR(std::abs(corner.x), 8.0f, 1e-4f);
	EXPECT_NEAR(box.minimum.y, 10.0f, 1e-4f);
	EXPECT_NEAR(box.maximum.y, 12.0f, 1e-4f) << "half of 4, lifted by 10";
	EXPECT_NEAR(box.minimum.x, corner.x, 1e-4f);
	EXPECT_NEAR(box.maximum.x, corner.x, 1e-4f);
	EXPECT_EQ(wall.CloneTransformed(0, transform), nullptr) << "a copy needs a name";

	ASSERT_TRUE(copy->AddToWorld(world.World()));
	// A ray along x at the copy's height meets it at its plane; at the wall's own place it meets nothing.
	struct SHit final : Host::IPhysicsRayCollector
	{
		void AddHit(const Host::PhysicsRayHit& hit) override
		{
			++hits;
			fraction = hit.fraction;
			user = static_cast<uint32_t>(hit.body->userData);
		}
		int hits = 0;
		float fraction = 0.0f;
		uint32_t user = 0;
	} across, old;
	world.World().CastRay({{-20.0f, 10.5f, 0.5f}, {20.0f, 10.5f, 0.5f}, true, 0, 5}, across);
	ASSERT_EQ(across.hits, 1);
	EXPECT_NEAR(-20.0f + 40.0f * across.fraction, corner.x, 1e-3f);
	EXPECT_EQ(across.user, 0x9999u);
	world.World().CastRay({{0.0f, 2.0f, 5.0f}, {0.0f, 2.0f, -10.0f}, true, 0, 5}, old);
	EXPECT_EQ(old.hits, 0);
}

TEST(SceneCollision, TheFuzzSeedsAreWhatTheWriterWrites)
{
	const std::filesystem::path path = std::filesystem::path(ZUB_SCENE_COLLISION_SEEDS) / "two_sectors.zscc";
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	EXPECT_EQ(seed, SampleFile()) << path << " (written by the scene collision writer: rewrite the seed)";
	const std::filesystem::path withPieces =
	    std::filesystem::path(ZUB_SCENE_COLLISION_SEEDS) / "two_sectors_tables.zscc";
	std::ifstream piecesFile(withPieces, std::ios::binary);
	const std::vector<uint8_t> piecesSeed{std::istreambuf_iterator<char>(piecesFile), std::istreambuf_iterator<char>()};
	EXPECT_EQ(piecesSeed, Phys::WriteSceneCollisionFile(SampleSectors(), SamplePieces()))
	    << withPieces << " (written by the scene collision writer: rewrite the seed)";
}

} // namespace SceneCollisionTests
