/*
 * Takes small glTF sources through the scene tool and checks what comes out, either in the SScene
 * that ReadGltfScene fills or in the bytes the builders make from it. Built files are read back
 * with the readers of the Phys and VynXenon namespaces, so writer and reader are held to one
 * layout. Most tests start from an SGltf, whose fields are pieces of JSON text, replace the fields
 * they care about and hand the rest on unchanged. The model collision test fills its SScene by
 * hand instead, and the venue test reads files that already exist. Refusals are checked by a part
 * of the message as well as by the false result, so that a source refused for another reason still
 * fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "collision_build.h"
#include "core/crc.h"
#include "gel/physics/collision_file.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/scene_collision.h"
#include "gltf_scene.h"
#include "gltf_test_source.h"
#include "render/scene/scene_file.h"
#include "scene_build.h"

namespace SceneToolTests
{

using GltfTestSource::SGltf;
using GltfTestSource::WriteGltf;

// Follows one scene through both steps, ReadGltfScene and then BuildCollisionFile, and reads the
// result back. The sector count drops from two to one on the way: the lamp stays in the scene with
// its collision switched off and is left out of the collision file.
TEST(SceneTool, NodesBecomeCollisionSectorsWithTheirMaterialsAndPlacement)
{
	SGltf source;
	// "Stage" has no mesh, so it makes no sector of its own and only passes its translation down
	// to its two children.
	source.nodes = R"([
	    {"name": "Stage", "children": [1, 2], "translation": [10, 0, 0]},
	    {"name": "Floor", "mesh": 0, "translation": [0, 2, 0]},
	    {"name": "Lamp", "mesh": 1, "extras": {"collision": false}}])";
	source.meshes = R"([
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0},
	                    {"attributes": {"POSITION": 0}, "indices": 1, "material": 1}]},
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}])";
	source.materials = R"([{"name": "wood", "extras": {"terrain": 3, "friction": 0.75}},
	    {"name": "edge", "extras": {"terrain": 7, "noBodies": true}}])";
	SceneTool::SScene scene;
	std::string error;
	ASSERT_TRUE(SceneTool::ReadGltfScene(WriteGltf(source, "sectors.gltf"), scene, error)) << error;
	ASSERT_EQ(scene.sectors.size(), 2u);
	EXPECT_EQ(scene.sectors[1].name, "Lamp");
	EXPECT_FALSE(scene.sectors[1].collision);
	// The lamp's primitive names no material, so a third one called "default" follows the two of
	// the source.
	ASSERT_EQ(scene.materials.size(), 3u);
	EXPECT_EQ(scene.materials[2].name, "default");

	std::vector<uint8_t> file;
	ASSERT_TRUE(SceneTool::BuildCollisionFile(scene, file, error)) << error;
	Core::SImageError readError;
	const auto collision = Phys::CSceneCollision::Read(file, readError);
	ASSERT_NE(collision, nullptr) << readError.Describe();
	ASSERT_EQ(collision->Sectors().size(), 1u) << "the lamp has no collision";
	// Sectors are found in the collision file by the checksum of their node's name, not by the
	// text.
	const uint32_t floor = Crc::NameChecksum("Floor");
	const Phys::CSectorCollision* sector = collision->FindSector(floor);
	ASSERT_NE(sector, nullptr);
	// Two primitives of two triangles, each with its material: wood, then the edge.
	EXPECT_EQ(sector->GetTriangleCount(), 4u);
	for (uint32_t t : {0u, 1u})
	{
		// The shift binds tighter than the "or": terrain 3 sits from bit 16 up, as 0x30000, with
		// the flag bits below it.
		EXPECT_EQ(sector->GetTriangleInfo(t), Phys::kChildCollidable | 3u << 16) << t;
		EXPECT_EQ(sector->GetTriangleMaterial(t)->friction, 0.75f) << t;
	}
	// The edge's "noBodies" adds its flag to these two triangles alone, which shows that the info
	// is kept per triangle and not per sector.
	for (uint32_t t : {2u, 3u})
		EXPECT_EQ(sector->GetTriangleInfo(t), Phys::kChildCollidable | Phys::kChildNoBodies | 7u << 16) << t;
	// The parent's and the node's translations both place the vertices.
	const auto& corner = sector->GetMesh().GetMeshStorage(0).vertices[2];
	// The corner is (1, 0, 1) in the mesh. The stage adds 10 to x and the floor adds 2 to y, which
	// gives (11, 2, 1).
	EXPECT_EQ(corner[0], 11.0f);
	EXPECT_EQ(corner[1], 2.0f);
	EXPECT_EQ(corner[2], 1.0f);
}

// The scene's "collisionPieces" become the collision file's piece tables: each record's entries name their sectors,
// which need not be nodes of the file.
TEST(SceneTool, TheScenesPieceTablesGoToTheCollisionFile)
{
	SGltf source;
	// The nesting is tables, then records, then names. Table 0 has two records, ["Floor", "Gate"]
	// and ["Door"]; table 1 has one, ["Gate"]. No node here is called Gate or Door, and the build
	// must still succeed.
	source.sceneExtras = R"({"collisionPieces": [[["Floor", "Gate"], ["Door"]], [["Gate"]]]})";
	SceneTool::SScene scene;
	std::string error;
	ASSERT_TRUE(SceneTool::ReadGltfScene(WriteGltf(source, "pieces.gltf"), scene, error)) << error;
	std::vector<uint8_t> file;
	ASSERT_TRUE(SceneTool::BuildCollisionFile(scene, file, error)) << error;
	Core::SImageError readError;
	const auto collision = Phys::CSceneCollision::Read(file, readError);
	ASSERT_NE(collision, nullptr) << readError.Describe();
	// Sizes are asserted before the elements are indexed, so a short table ends the test instead
	// of being read past its end.
	ASSERT_EQ(collision->Pieces(0).size(), 2u);
	ASSERT_EQ(collision->Pieces(0)[0].entries.size(), 2u);
	EXPECT_EQ(collision->Pieces(0)[0].entries[0].sectorName, Crc::NameChecksum("Floor"));
	EXPECT_EQ(collision->Pieces(0)[0].entries[1].sectorName, Crc::NameChecksum("Gate"));
	// Gate is second in its record and has data 1. Door is first in the next record and has data
	// 0, so the number starts again with each record.
	EXPECT_EQ(collision->Pieces(0)[0].entries[1].data, 1u);
	EXPECT_EQ(collision->Pieces(0)[0].entries[1].flags, 0u);
	ASSERT_EQ(collision->Pieces(0)[1].entries.size(), 1u);
	EXPECT_EQ(collision->Pieces(0)[1].entries[0].data, 0u);
	ASSERT_EQ(collision->Pieces(1).size(), 1u);
	EXPECT_EQ(collision->Pieces(1)[0].entries[0].sectorName, Crc::NameChecksum("Gate"));
}

// A sector of a model of the given corner points, one primitive with the scene's first material.
SceneTool::SSector ModelPiece(const char* name, const std::vector<Host::PhysicsVector>& points, bool collision = true)
{
	SceneTool::SSector sector;
	sector.name = name;
	// The glTF reader takes no part here, so the checksum has to be set by hand to match the name.
	sector.checksum = Crc::NameChecksum(name);
	sector.collision = collision;
	SceneTool::SPrimitive primitive;
	for (const Host::PhysicsVector& p : points)
	{
		SceneTool::SVertex vertex;
		vertex.position[0] = p.x;
		vertex.position[1] = p.y;
		vertex.position[2] = p.z;
		primitive.vertices.push_back(vertex);
	}
	// One triangle over the first three points, whatever their number, so at least three must be
	// given. The later points are in no triangle, so a box or hull that needs them has to be made
	// from the vertices and not from the indices.
	primitive.indices = {0, 1, 2};
	sector.primitives.push_back(primitive);
	return sector;
}

// The eight corners of a box from `low` to `high`.
std::vector<Host::PhysicsVector> Corners(const Host::PhysicsVector& low, const Host::PhysicsVector& high)
{
	std::vector<Host::PhysicsVector> corners;
	// Each bit of i picks low or high for one axis: bit 0 for x, bit 1 for y, bit 2 for z. For i =
	// 5 the corner is (high.x, low.y, high.z).
	for (int i = 0; i < 8; ++i)
		corners.push_back({(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
	return corners;
}

// A model's collision: a box per boxy node (placed at its middle), a hull per other node, nodes without collision
// left out, each child with its node's collision material.
TEST(SceneTool, AModelsNodesBecomeConvexPiecesOfItsCollision)
{
	SceneTool::SScene scene;
	SceneTool::SMaterial material;
	material.terrain = 7;
	scene.materials.push_back(material);
	// y runs from 0 to 1, so the box expected below has a half extent of 0.5 and its middle at y =
	// 0.5.
	scene.sectors.push_back(ModelPiece("cabinet", Corners({-0.5f, 0.0f, -0.25f}, {0.5f, 1.0f, 0.25f})));
	scene.sectors.push_back(ModelPiece("glow", Corners({-1.0f, 0.0f, -1.0f}, {1.0f, 0.1f, 1.0f}), false));
	// Four points that are not in one plane: the least that encloses a volume, and not a box.
	scene.sectors.push_back(ModelPiece("wedge", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
	std::vector<uint8_t> file;
	std::string error;
	ASSERT_TRUE(SceneTool::BuildModelCollisionFile(scene, file, error)) << error;
	Core::SImageError readError;
	const auto shape = Phys::ReadCollisionFile(file, readError);
	ASSERT_NE(shape, nullptr) << readError.Describe();
	const auto subparts = shape->GetShapesSubparts();
	// The glow stands between the other two nodes, so leaving it out moves the wedge up to subpart
	// 1.
	ASSERT_EQ(subparts.size(), 2u) << "the glow asks for no collision";
	ASSERT_EQ(subparts[0].childShapes.size(), 1u);
	EXPECT_EQ(subparts[0].childShapes[0]->GetKind(), Host::PhysicsShapeKind::Box);
	EXPECT_FLOAT_EQ(subparts[0].childShapes[0]->GetConvexParameters().halfExtents.y, 0.5f);
	// A box shape holds only its half extents, so its place has to come from the subpart's offset.
	// The wedge's points carry their own positions, and its offset stays unset.
	EXPECT_TRUE(subparts[0].offsetSet);
	EXPECT_FLOAT_EQ(subparts[0].offset.y, 0.5f);
	EXPECT_EQ(subparts[1].childShapes[0]->GetKind(), Host::PhysicsShapeKind::ConvexVertices);
	EXPECT_FALSE(subparts[1].offsetSet);
	// The key is the subpart's number and the child's number within it. Each subpart is asked for
	// its child 0, and both must give the info computed from the one material.
	for (uint32_t s = 0; s < 2; ++s)
		EXPECT_EQ(shape->GetChildInfo({Host::PhysicsChildKey::Kind::Shape, s, 0}),
		          SceneTool::CollisionInfoOf(material));

	struct SCase
	{
		const char* title;
		SceneTool::SSector sector;
		const char* said;
	};
	// The sheet's low and high y are equal, so its eight corners fall on four places in one plane;
	// three points are in one plane whatever they are. Both messages must name the node, so that
	// the user can find it in the source.
	const SCase refused[] = {
	    {"no node asks for collision", ModelPiece("glow", Corners({0, 0, 0}, {1, 1, 1}), false), "no node"},
	    {"a flat node", ModelPiece("sheet", Corners({0, 0, 0}, {1, 0, 1})), "sheet"},
	    {"three points", ModelPiece("tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), "tri"},
	};
	for (const SCase& row : refused)
	{
		// A new scene for each row, with the material present, so that the sector is the only
		// thing that can be refused.
		SceneTool::SScene bad;
		bad.materials.push_back(material);
		bad.sectors.push_back(row.sector);
		std::string said;
		EXPECT_FALSE(SceneTool::BuildModelCollisionFile(bad, file, said)) << row.title;
		EXPECT_NE(said.find(row.said), std::string::npos) << row.title << ": " << said;
	}
}

// Each row alters a source that is otherwise good, so the rule it breaks is the only reason for
// the refusal.
TEST(SceneTool, SourcesThatBreakARuleAreRefusedWithAMessage)
{
	struct SCase
	{
		const char* name;
		// A plain function pointer is enough, as the lambdas below capture nothing.
		void (*change)(SGltf& source);
		const char* message; // a part of the error
	};
	// Several rows sit close to a valid source. The scale of 1e30 still fits a float, so it meets
	// a limit on distance and not an overflow to infinity. The node that is its own child must end
	// in an error rather than in an endless walk.
	const SCase cases[] = {
	    {"a node without a name", [](SGltf& s) { s.nodes = R"([{"mesh": 0}])"; }, "no name"},
	    {"two sectors of one name",
	     [](SGltf& s)
	     {
		     // Both nodes are listed as roots as well, so that both are visited and the second one
		     // meets the name of the first.
		     s.nodes = R"([{"name": "Floor", "mesh": 0}, {"name": "Floor", "mesh": 0}])";
		     s.sceneNodes = "[0, 1]";
	     },
	     "exists already"},
	    {"a terrain past 255", [](SGltf& s) { s.materials = R"([{"name": "wood", "extras": {"terrain": 300}}])"; },
	     "terrain"},
	    {"collision that is not true or false",
	     [](SGltf& s) { s.nodes = R"([{"name": "Floor", "mesh": 0, "extras": {"collision": 1}}])"; }, "collision"},
	    {"an index past the vertices",
	     [](SGltf& s)
	     {
		     // The vertex count is cut to two while all six indices of the square stay, so some of
		     // them point past vertex 1.
		     s.accessors = R"([{"bufferView": 0, "componentType": 5126, "count": 2, "type": "VEC3"},
		                       {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}])";
	     },
	     "names no vertex"},
	    {"an accessor past its buffer view",
	     [](SGltf& s)
	     {
		     // Five VEC3 floats take 60 bytes, where the square's four corners take 48.
		     s.accessors = R"([{"bufferView": 0, "componentType": 5126, "count": 5, "type": "VEC3"},
		                       {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}])";
	     },
	     "past"},
	    {"lines instead of triangles",
	     [](SGltf& s) { s.meshes = R"([{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 1}]}])"; },
	     "triangles"},
	    {"no POSITION", [](SGltf& s) { s.meshes = R"([{"primitives": [{"attributes": {}, "indices": 1}]}])"; },
	     "POSITION"},
	    {"no node with a mesh", [](SGltf& s) { s.nodes = R"([{"name": "Empty"}])"; }, "no node"},
	    {"a vertex placed too far",
	     [](SGltf& s) { s.nodes = R"([{"name": "Floor", "mesh": 0, "scale": [1e30, 1, 1]}])"; }, "beyond"},
	    {"a node that is its own child",
	     [](SGltf& s) { s.nodes = R"([{"name": "Floor", "mesh": 0, "children": [0]}])"; }, "twice"},
	    {"three piece tables", [](SGltf& s) { s.sceneExtras = R"({"collisionPieces": [[["A"]], [["B"]], [["C"]]]})"; },
	     "at most two tables"},
	    {"a piece record that is not an array", [](SGltf& s) { s.sceneExtras = R"({"collisionPieces": [["Gate"]]})"; },
	     "record 0"},
	    {"a piece named by a number", [](SGltf& s) { s.sceneExtras = R"({"collisionPieces": [[["A"]], [[7]]]})"; },
	     "not a name"},
	    {"water with a texture",
	     [](SGltf& s) { s.materials = R"([{"name": "pool", "extras": {"water": true, "texture": "tex/a.dds"}}])"; },
	     "takes no texture"},
	};
	for (const SCase& row : cases)
	{
		// Made anew for each row, so that no change carries over into the next one.
		SGltf source;
		row.change(source);
		SceneTool::SScene scene;
		std::string error;
		EXPECT_FALSE(SceneTool::ReadGltfScene(WriteGltf(source, "refused.gltf"), scene, error)) << row.name;
		EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
	}
}

// A buffer's uri is read from the source's folder only: one that climbs out of it is refused, as the game holds its
// own names to their folders.
TEST(SceneTool, ABufferIsReadOnlyFromInsideTheSourcesFolder)
{
	const std::filesystem::path top = std::filesystem::path(::testing::TempDir()) / "gltf_uri";
	// Clears what an earlier run may have left: a failed ASSERT returns before the removal at the
	// end.
	std::filesystem::remove_all(top);
	std::filesystem::create_directories(top / "source");
	std::filesystem::create_directories(top / "elsewhere");
	const std::vector<uint8_t> buffer = GltfTestSource::SquareBuffer();
	// The same good buffer goes into both folders. A refused uri therefore names a file that
	// exists, and the refusal can only come from where the file is.
	for (const char* folder : {"source", "elsewhere"})
		std::ofstream(top / folder / "square.bin", std::ios::binary)
		    .write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
	// The test source with its buffer named by a file instead of held in the text.
	std::ifstream in(WriteGltf(SGltf{}, "uri.gltf"));
	// The extra parentheses around the first iterator keep the line from being parsed as a
	// function declaration.
	const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Finds where the embedded buffer's uri begins. Its closing quote, found next, is where the
	// rest of the text resumes, so the replaced uri stays inside its quotes.
	const size_t start = text.find("data:application");
	ASSERT_NE(start, std::string::npos);
	const size_t end = text.find('"', start);
	// The third uri enters the source's folder and leaves it again, so looking only at how a path
	// begins would not do. The fourth reaches the same file by its full path.
	const struct
	{
		// Owns its text, as the last row's path is put together at run time and a pointer into
		// that temporary would dangle.
		std::string uri;
		bool read;
	} cases[] = {{"square.bin", true},
	             {"../elsewhere/square.bin", false},
	             {"./../source/../elsewhere/square.bin", false},
	             {(top / "elsewhere/square.bin").string(), false}};
	for (const auto& test : cases)
	{
		SCOPED_TRACE(test.uri);
		// The whole sum is formed before it is written, and the temporary stream closes at the
		// semicolon, so the file is complete when the reader opens it.
		std::ofstream(top / "source/named.gltf") << text.substr(0, start) + test.uri + text.substr(end);
		SceneTool::SScene scene;
		std::string error;
		EXPECT_EQ(SceneTool::ReadGltfScene((top / "source/named.gltf").string(), scene, error), test.read) << error;
		if (test.read)
		{
			EXPECT_EQ(scene.sectors.size(), 1u);
		}
	}
	std::filesystem::remove_all(top);
}

// Effects the scene's materials are given: none (the reader keeps the effect's name).
class CNoEffects final : public VynXenon::IMaterialEffects
{
public:
	// Null for every checksum. The scene tests expect their reads to succeed all the same, which
	// lets them run without any effects loaded.
	const Vyn::CEffect* FindEffectByChecksum(uint32_t) override { return nullptr; }
};

// A material is drawn lit when one of its primitives carries normals, unless its extras switch it off.
TEST(SceneTool, MaterialsWhoseMeshesCarryNormalsAreLit)
{
	struct SCase
	{
		const char* name;
		const char* attributes;
		const char* extras;
		bool lit;
	};
	const SCase cases[] = {
	    {"normals", R"({"POSITION": 0, "NORMAL": 2})", "{}", true},
	    {"no normals", R"({"POSITION": 0})", "{}", false},
	    {"switched off", R"({"POSITION": 0, "NORMAL": 2})", R"({"lit": false})", false},
	};
	for (const SCase& row : cases)
	{
		SGltf source;
		source.meshes = std::string(R"([{"primitives": [{"attributes": )") + row.attributes +
		                R"(, "indices": 1, "material": 0}]}])";
		source.materials = std::string(R"([{"name": "wood", "extras": )") + row.extras + "}]";
		// Accessor 2 reads the corner positions a second time to serve as NORMAL. They are no real
		// normals, but only their presence counts here. The row without normals leaves the
		// accessor unused.
		source.accessors = R"([
		    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
		    {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
		    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"}])";
		SceneTool::SScene scene;
		std::string error;
		ASSERT_TRUE(SceneTool::ReadGltfScene(WriteGltf(source, "lit.gltf"), scene, error)) << row.name << error;
		// The only primitive names material 0, so no "default" is added and index 0 is the
		// material under test.
		ASSERT_EQ(scene.materials.size(), 1u) << row.name;
		EXPECT_EQ(scene.materials[0].lit, row.lit) << row.name;
	}
}

// A water material names the water effect and technique in the scene file (big-endian, as every word of it), which no
// other material of ours does.
TEST(SceneTool, AWaterMaterialDrawsWithTheWaterTechnique)
{
	// Looks for the word's four bytes, highest first, at any offset: 0x12345678 is sought as 12 34
	// 56 78. It tells only that the word occurs, not in which field.
	const auto names = [](const std::vector<uint8_t>& file, uint32_t word)
	{
		const uint8_t bytes[] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
		                         static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
		return std::search(file.begin(), file.end(), std::begin(bytes), std::end(bytes)) != file.end();
	};
	// The plain material is the control: the same three searches must give the opposite answers,
	// which shows that the words come from the "water" extra.
	for (const bool water : {false, true})
	{
		SGltf source;
		source.materials = water ? R"([{"name": "pool", "extras": {"water": true}}])" : R"([{"name": "pool"}])";
		SceneTool::SScene scene;
		std::string error;
		ASSERT_TRUE(SceneTool::ReadGltfScene(WriteGltf(source, "water.gltf"), scene, error)) << error;
		std::vector<uint8_t> file;
		ASSERT_TRUE(SceneTool::BuildSceneFile(scene, file, error)) << error;
		EXPECT_EQ(names(file, Crc::NameChecksum("_3D_Water")), water);
		EXPECT_EQ(names(file, Crc::NameChecksum("Water")), water) << "the effect that lists it as a water surface";
		EXPECT_EQ(names(file, Crc::NameChecksum("_3D_Col")), !water);
	}
}

// The scene file's counterpart to the collision tests: here the lamp keeps its geometry and only
// lacks the collision flag.
TEST(SceneTool, ASceneFileReadsBackWithItsSectorsGeometriesAndMeshes)
{
	SGltf source;
	source.nodes = R"([{"name": "Floor", "mesh": 0, "translation": [0, -1, 0]},
	    {"name": "Lamp", "mesh": 1, "extras": {"collision": false}}])";
	source.sceneNodes = "[0, 1]";
	// Covers three ways to give a primitive: an indexed list, a strip (mode 5) without indices,
	// and a list without a material, which takes "default".
	source.meshes = R"([
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0},
	                    {"attributes": {"POSITION": 0}, "mode": 5, "material": 1}]},
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}])";
	source.materials = R"([{"name": "wood"}, {"name": "edge"}])";
	SceneTool::SScene scene;
	std::string error;
	ASSERT_TRUE(SceneTool::ReadGltfScene(WriteGltf(source, "scene.gltf"), scene, error)) << error;
	std::vector<uint8_t> file;
	ASSERT_TRUE(SceneTool::BuildSceneFile(scene, file, error)) << error;

	CNoEffects effects;
	VynXenon::CMaterialSection materials;
	VynXenon::SSceneImage image;
	Core::SImageError readError;
	ASSERT_TRUE(VynXenon::ReadSceneImage(file, {}, effects, materials, image, readError)) << readError.Describe();
	for (const char* name : {"wood", "edge", "default"})
		EXPECT_NE(materials.FindMaterial(Crc::NameChecksum(name)), nullptr) << name;

	ASSERT_EQ(image.sectors.size(), 2u);
	EXPECT_EQ(image.sectors[0].name, Crc::NameChecksum("Floor"));
	EXPECT_EQ(image.sectors[1].name, Crc::NameChecksum("Lamp"));
	// Bit 0 of the flags marks a sector with collision; the other bits are masked off and not
	// checked.
	EXPECT_EQ(image.sectors[0].flags & 1u, 1u) << "has collision";
	EXPECT_EQ(image.sectors[1].flags & 1u, 0u);
	ASSERT_EQ(image.geoms.size(), 2u);
	// The floor's two primitives are meshes 0 and 1, so the lamp's geometry begins at mesh 2.
	EXPECT_EQ(image.geoms[0].meshCount, 2u);
	EXPECT_EQ(image.geoms[1].meshBegin, 2u);
	// The floor's box, moved down by its node.
	EXPECT_EQ(image.geoms[0].boxMin[1], -1.0f);
	// The node moves only y, so x still ends at the square's own edge.
	EXPECT_EQ(image.geoms[0].boxMax[0], 1.0f);
	EXPECT_EQ(image.boxMax[2], 1.0f);
	ASSERT_TRUE(image.hasMeshTable);
	// The mesh list names all three meshes in their stored order.
	EXPECT_EQ(image.meshList, (std::vector<uint32_t>{0, 1, 2}));

	ASSERT_EQ(image.meshes.size(), 3u);
	struct SExpected
	{
		const char* material;
		uint16_t indices;
		// Counts from 0 within each geometry, so the lamp's only mesh is 0 again although it is
		// mesh 2 of the file.
		uint8_t indexInGeom;
	};
	// The strip of four vertices is two triangles, as a list.
	const SExpected expected[] = {{"wood", 6, 0}, {"edge", 6, 1}, {"default", 6, 0}};
	for (size_t m = 0; m < 3; ++m)
	{
		const VynXenon::SStoredMesh& mesh = image.meshes[m];
		EXPECT_EQ(mesh.material, Crc::NameChecksum(expected[m].material)) << m;
		EXPECT_EQ(mesh.indexCount, expected[m].indices) << m;
		// Turning the strip into a list adds indices and not vertices: n vertices make n - 2
		// triangles, here 2, so 6 indices over the same 4 vertices.
		EXPECT_EQ(mesh.vertexCount, 4u) << m;
		EXPECT_EQ(mesh.placement[2], expected[m].indexInGeom) << m;
		EXPECT_EQ(mesh.vertexFormat, SceneTool::kSceneVertexFormat) << m;
		EXPECT_EQ(mesh.primitive, static_cast<uint32_t>(VynXenon::EStoredPrimitive::TriangleList)) << m;
		EXPECT_FALSE(mesh.vertexData[0].IsNone()) << m;
		// Holds for the strip too, whose source had no indices: they were made for it.
		EXPECT_FALSE(mesh.indexData.IsNone()) << m;
	}
}

// Reads a built file whole. A file that does not open is reported here and comes back empty, so
// the caller's read goes on with no bytes. ASSERT cannot be used, as it returns without a value.
std::vector<uint8_t> ReadBuilt(const std::string& name)
{
	std::ifstream file(std::string(ZUB_DATA_DIR) + "/../level_sources/z_club/" + name, std::ios::binary);
	EXPECT_TRUE(file.good()) << name;
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Our venue as the data build made it: the scene and its collision agree on the sectors that collide, and the
// stage's top is wood at height 0, where the player starts.
TEST(SceneTool, TheBuiltVenueSceneAndCollisionAgree)
{
	CNoEffects effects;
	VynXenon::CMaterialSection materials;
	VynXenon::SSceneImage image;
	Core::SImageError error;
	ASSERT_TRUE(VynXenon::ReadSceneImage(ReadBuilt("z_club.scn"), {}, effects, materials, image, error))
	    << error.Describe();
	const auto collision = Phys::CSceneCollision::Read(ReadBuilt("z_club.hkc"), error);
	ASSERT_NE(collision, nullptr) << error.Describe();
	// Counting covers the other direction: the loop finds each scene sector's collision or its
	// absence, and equal totals then leave no collision sector without a sector in the scene.
	size_t colliding = 0;
	for (const VynXenon::SStoredSector& sector : image.sectors)
	{
		const bool hasCollision = (sector.flags & 1u) != 0;
		EXPECT_EQ(collision->FindSector(sector.name) != nullptr, hasCollision) << std::hex << sector.name;
		colliding += hasCollision ? 1 : 0;
	}
	EXPECT_EQ(collision->Sectors().size(), colliding);
	EXPECT_GE(image.sectors.size(), 4u) << "a stage, a floor, a backdrop and a riser";

	const Phys::CSectorCollision* stage = collision->FindSector(Crc::NameChecksum("Z_Club_Stage"));
	ASSERT_NE(stage, nullptr);
	const auto& storage = stage->GetMesh().GetMeshStorage(0);
	// Without this the terrain check would pass on a stage that has no triangle at height 0.
	bool topFound = false;
	for (uint32_t t = 0; t < stage->GetTriangleCount(); ++t)
	{
		bool top = true;
		// The indices are stored four to a triangle, with the corners in the first three: triangle
		// 2 uses entries 8, 9 and 10. Component 1 of a vertex is its height, and all three must be
		// exactly 0.
		for (uint32_t corner = 0; corner < 3; ++corner)
			top = top && storage.vertices[storage.indices32[4 * t + corner]][1] == 0.0f;
		if (top)
		{
			topFound = true;
			EXPECT_EQ(Phys::TerrainOf(stage->GetTriangleInfo(t)), 1u);
		}
	}
	EXPECT_TRUE(topFound);
}

// A skinned body over two joints listed child first: the skeleton comes out parent first, the vertices' joints
// renumbered to it, each joint placed by its translation; what the reader cannot make a skeleton of is refused.
TEST(SceneTool, ASkinBecomesASkeletonParentsFirstOrIsRefused)
{
	// Turns a source into the good skinned one. The refusals below start from it too, and each
	// then breaks one thing.
	const auto skinned = [](SGltf& s)
	{
		s.nodes = R"([{"name": "Body", "mesh": 0, "skin": 0},
		    {"name": "hips", "translation": [0, 1, 0], "children": [2]},
		    {"name": "arm", "translation": [1, 0, 0], "extras": {"lod": 2}}])";
		s.sceneNodes = "[0, 1]";
		s.meshes = R"([{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3},
		    "indices": 1, "material": 0}]}])";
		s.accessors = R"([{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
		    {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
		    {"bufferView": 2, "componentType": 5121, "count": 4, "type": "VEC4"},
		    {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC4"}])";
		// The skin lists nodes, arm (2) before hips (1), so the vertices' joint numbers follow an
		// order that the skeleton must not keep.
		s.skins = R"([{"joints": [2, 1]}])";
	};
	SGltf source;
	skinned(source);
	SceneTool::SScene scene;
	std::string error;
	ASSERT_TRUE(SceneTool::ReadGltfScene(WriteGltf(source, "skinned.gltf"), scene, error)) << error;
	ASSERT_EQ(scene.bones.size(), 2u);
	EXPECT_EQ(scene.bones[0].name, "hips");
	// A parent is an index into the bones, with -1 for the root. As parents come first, a parent's
	// index is below its child's.
	EXPECT_EQ(scene.bones[0].parent, -1);
	EXPECT_EQ(scene.bones[1].name, "arm");
	EXPECT_EQ(scene.bones[1].parent, 0);
	EXPECT_EQ(scene.bones[1].translation[0], 1.0f);
	EXPECT_EQ(scene.bones[1].lod, 2);
	ASSERT_EQ(scene.sectors.size(), 1u);
	const SceneTool::SPrimitive& body = scene.sectors[0].primitives[0];
	EXPECT_TRUE(body.skinned);
	// Skin joint 0 is the arm (bone 1) at 0.75, joint 1 the hips (bone 0) at 0.25.
	EXPECT_EQ(body.vertices[2].bones[0], 1);
	EXPECT_EQ(body.vertices[2].bones[1], 0);
	EXPECT_FLOAT_EQ(body.vertices[2].weights[0], 0.75f);
	EXPECT_FLOAT_EQ(body.vertices[2].weights[1], 0.25f);
	// Only two joints move this vertex, so the third weight stays 0 and the first two add up to 1.
	EXPECT_EQ(body.vertices[2].weights[2], 0.0f);

	struct SCase
	{
		const char* name;
		void (*change)(SGltf&);
		const char* message;
	};
	const SCase cases[] = {
	    {"a joint placed by a matrix",
	     [](SGltf& s)
	     {
		     // The matrix holds the same translation, (1, 0, 0), that the good source gives the
		     // arm, so it is the form that is refused and not the place.
		     s.nodes = R"([{"name": "Body", "mesh": 0, "skin": 0}, {"name": "hips", "children": [2]},
		         {"name": "arm", "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1]}])";
	     },
	     "matrix"},
	    {"two root joints",
	     [](SGltf& s)
	     {
		     // The hips lose their child and all three nodes become roots, so neither joint has
		     // the other above it.
		     s.nodes = R"([{"name": "Body", "mesh": 0, "skin": 0}, {"name": "hips"}, {"name": "arm"}])";
		     s.sceneNodes = "[0, 1, 2]";
	     },
	     "more than one root"},
	    {"two joints of one name",
	     [](SGltf& s)
	     {
		     s.nodes = R"([{"name": "Body", "mesh": 0, "skin": 0}, {"name": "hips", "children": [2]},
		         {"name": "hips"}])";
	     },
	     "name"},
	    {"no weights",
	     [](SGltf& s) { s.meshes = R"([{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}])"; },
	     "WEIGHTS_0"},
	    {"a weight on a joint the skin lacks", [](SGltf& s) { s.skins = R"([{"joints": [2]}])"; },
	     "joint its skin does not have"},
	    {"a skin that does not exist", [](SGltf& s) { s.skins = "[]"; }, "skin does not exist"},
	};
	for (const SCase& row : cases)
	{
		SGltf changed;
		// Order matters: the good skin is laid down first, then the row's change on top of it.
		skinned(changed);
		row.change(changed);
		SceneTool::SScene refused;
		EXPECT_FALSE(SceneTool::ReadGltfScene(WriteGltf(changed, "refused_skin.gltf"), refused, error)) << row.name;
		EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
	}
}

} // namespace SceneToolTests
