// zub-scene: builds a venue's scene file and scene collision file from a glTF 2.0 source (gltf_scene.h says what
// the source must hold), or a rigid model's file (scene_build.h: BuildModelFile).
//
//   zub-scene <source .gltf or .glb> <scene file> <collision file>
//   zub-scene --model <source .gltf or .glb> <model file>
//
// Every output is written whole or not at all; a refused source names what is wrong and exits with 1.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "collision_build.h"
#include "gltf_scene.h"
#include "scene_build.h"
#include "tool_files.h"

namespace ZubSceneDetail
{
namespace
{

int WriteModel(const char* source, const char* target)
{
	SceneTool::SScene scene;
	std::string error;
	std::vector<uint8_t> image;
	if (!SceneTool::ReadGltfScene(source, scene, error) || !SceneTool::BuildModelFile(scene, image, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", source, error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(target, image))
	{
		std::fprintf(stderr, "zub-scene: cannot write %s\n", target);
		return 1;
	}
	return 0;
}

} // namespace
} // namespace ZubSceneDetail

int main(int argc, char** argv)
{
	if (argc == 4 && std::string(argv[1]) == "--model")
		return ZubSceneDetail::WriteModel(argv[2], argv[3]);
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: zub-scene <source .gltf or .glb> <scene file> <collision file>\n"
		                     "       zub-scene --model <source .gltf or .glb> <model file>\n");
		return 2;
	}
	SceneTool::SScene scene;
	std::string error;
	if (!SceneTool::ReadGltfScene(argv[1], scene, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	std::vector<uint8_t> image;
	std::vector<uint8_t> collision;
	if (!SceneTool::BuildSceneFile(scene, image, error) || !SceneTool::BuildCollisionFile(scene, collision, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	for (const auto& [path, bytes] : {std::pair{argv[2], &image}, std::pair{argv[3], &collision}})
	{
		if (!Tools::WriteWholeFile(path, *bytes))
		{
			std::fprintf(stderr, "zub-scene: cannot write %s\n", path);
			return 1;
		}
	}
	return 0;
}
