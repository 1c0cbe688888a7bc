// The scene fuzz target's seeds are these images (ZUB_WRITE_SEEDS=1 writes them anew): two sectors with mesh
// lists, a sector without a mesh-pointer table, and a scene of no sectors with an embedded texture dictionary.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene_test_image.h"
#include "seed_files.h"

namespace SceneSeedTests
{

using SceneTestImage::SSceneImageDesc;
using SceneTestImage::SSectorImage;

SSectorImage Sector(uint32_t name, size_t meshes)
{
	SSectorImage sector;
	sector.name = name;
	for (size_t i = 0; i < meshes; ++i)
	{
		MeshTestImage::SMeshImage mesh;
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
		mesh.indices = {0, 1, 2, 3};
		sector.meshes.push_back(mesh);
	}
	return sector;
}

TEST(SceneSeeds, SeedsAreOurImages)
{
	SSceneImageDesc lists;
	lists.materialSection = SceneTestImage::MaterialSection({0x1234});
	lists.sectors = {Sector(0x11, 2), Sector(0x22, 1)};
	lists.secondList = {1, 0xFFFFFFFFu};
	SSceneImageDesc noTable = lists;
	noTable.meshTable = false;
	SSceneImageDesc empty;
	empty.texDict = true;
	empty.texDictRecords = {{1, 2, 3, 4}};
	const std::pair<const char*, SSceneImageDesc> seeds[] = {
	    {"two_sectors", lists}, {"no_mesh_table", noTable}, {"empty_with_dictionary", empty}};
	for (const auto& [name, seed] : seeds)
		TestSupport::ExpectSeedFile(ZUB_SCENE_SEEDS, name, SceneTestImage::WriteSceneImage(seed));
}

} // namespace SceneSeedTests
