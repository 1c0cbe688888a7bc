// zub-scene: builds a venue's scene file and scene collision file from a glTF 2.0 source (gltf_scene.h says what
// the source must hold).
//
//   zub-scene <source .gltf or .glb> <scene file> <collision file>
//
// Both outputs are written whole or not at all; a refused source names what is wrong and exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "collision_build.h"
#include "gltf_scene.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: zub-scene <source .gltf or .glb> <scene file> <collision file>\n");
		return 2;
	}
	SceneTool::SScene scene;
	std::string error;
	if (!SceneTool::ReadGltfScene(argv[1], scene, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	std::vector<uint8_t> collision;
	if (!SceneTool::BuildCollisionFile(scene, collision, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(argv[3], collision))
	{
		std::fprintf(stderr, "zub-scene: cannot write %s\n", argv[3]);
		return 1;
	}
	return 0;
}
