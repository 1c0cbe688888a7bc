// zub-region: builds a venue's region file from the floors of its glTF 2.0 source and a description of its nodes.
//
//   zub-region <source .gltf or .glb> <description> <region file>
//
// The description (region_build.h: ParseRegionDescription) names the floors by their glTF node (sector) names, each
// with its terrain word, the area grid and the region's nodes. A floor's footprint is the rectangle in x and z that
// the top of its sector covers (the vertices at its highest y), at that height; a block gives its own. The region file
// is written whole or not at all; a refused source names what is wrong and exits with 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "gel/regions/region_file.h"
#include "gltf_scene.h"
#include "region_build.h"
#include "tool_files.h"

namespace ZubRegionDetail
{
namespace
{

bool FloorFootprint(const SceneTool::SScene& scene, RegionTool::SFloor& floor, std::string& error)
{
	const auto sector = std::find_if(scene.sectors.begin(), scene.sectors.end(),
	                                 [&](const SceneTool::SSector& s) { return s.name == floor.name; });
	if (sector == scene.sectors.end())
	{
		error = "no sector named " + floor.name;
		return false;
	}
	float top = -std::numeric_limits<float>::max();
	for (const SceneTool::SPrimitive& primitive : sector->primitives)
		for (const SceneTool::SVertex& vertex : primitive.vertices)
			top = std::max(top, vertex.position[1]);
	floor.minX = floor.minZ = std::numeric_limits<float>::max();
	floor.maxX = floor.maxZ = -std::numeric_limits<float>::max();
	for (const SceneTool::SPrimitive& primitive : sector->primitives)
	{
		for (const SceneTool::SVertex& vertex : primitive.vertices)
		{
			if (std::fabs(vertex.position[1] - top) > 1e-4f)
				continue;
			floor.minX = std::min(floor.minX, vertex.position[0]);
			floor.maxX = std::max(floor.maxX, vertex.position[0]);
			floor.minZ = std::min(floor.minZ, vertex.position[2]);
			floor.maxZ = std::max(floor.maxZ, vertex.position[2]);
		}
	}
	floor.y = top;
	if (!(floor.minX < floor.maxX && floor.minZ < floor.maxZ))
	{
		error = "sector " + floor.name + " has no flat top";
		return false;
	}
	return true;
}

} // namespace
} // namespace ZubRegionDetail

int main(int argc, char** argv)
{
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: zub-region <source .gltf or .glb> <description> <region file>\n");
		return 2;
	}
	std::vector<uint8_t> descriptionBytes;
	if (!Tools::ReadWholeFile(argv[2], descriptionBytes))
	{
		std::fprintf(stderr, "zub-region: cannot read %s\n", argv[2]);
		return 1;
	}
	RegionTool::SRegionDescription description;
	std::string error;
	if (!RegionTool::ParseRegionDescription(std::string(descriptionBytes.begin(), descriptionBytes.end()), description,
	                                        error))
	{
		std::fprintf(stderr, "zub-region: %s: %s\n", argv[2], error.c_str());
		return 1;
	}
	SceneTool::SScene scene;
	if (!SceneTool::ReadGltfScene(argv[1], scene, error))
	{
		std::fprintf(stderr, "zub-region: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	for (RegionTool::SFloor& floor : description.floors)
	{
		if (!floor.given && !ZubRegionDetail::FloorFootprint(scene, floor, error))
		{
			std::fprintf(stderr, "zub-region: %s: %s\n", argv[1], error.c_str());
			return 1;
		}
	}
	ss::CRegion region;
	if (!RegionTool::BuildRegion(description, region, error))
	{
		std::fprintf(stderr, "zub-region: %s\n", error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(argv[3], ss::WriteRegionFile(region)))
	{
		std::fprintf(stderr, "zub-region: cannot write %s\n", argv[3]);
		return 1;
	}
	return 0;
}
