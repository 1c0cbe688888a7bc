// zub-scene: builds a venue's scene file and scene collision file from a glTF 2.0 source (gltf_scene.h says what
// the source must hold), or a model's file (scene_build.h: BuildModelFile) and, for a skinned model, its skeleton
// file (skeleton_build.h), which a skinned source must be given and a rigid one must not.
//
//   zub-scene <source .gltf or .glb> <scene file> <collision file>
//   zub-scene --model <source .gltf or .glb> <model file> [<skeleton file>]
//   zub-scene --model-collision <source .gltf or .glb> <collision file>
//   zub-scene --materials <description> <material library> <scene file>
//
// The third form writes a model's collision file (collision_build.h: BuildModelCollisionFile): a convex child per
// node of the model that asks for collision, for rigid bodies of the model.
// The fourth form writes a material scene (material_scene.h says what the description holds): named materials of
// the library's effects, no sectors.
// Every output is written whole or not at all; a refused source names what is wrong and exits with 1.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collision_build.h"
#include "gltf_scene.h"
#include "material_scene.h"
#include "render/core/material_library.h"
#include "scene_build.h"
#include "skeleton_build.h"
#include "tool_files.h"

namespace ZubSceneDetail
{
namespace
{

int WriteModel(const char* source, const char* target, const char* skeletonTarget)
{
	SceneTool::SScene scene;
	std::string error;
	std::vector<uint8_t> image;
	std::vector<uint8_t> skeleton;
	bool built = SceneTool::ReadGltfScene(source, scene, error) && SceneTool::BuildModelFile(scene, image, error);
	if (built && scene.bones.empty() != (skeletonTarget == nullptr))
	{
		error = scene.bones.empty() ? "a model without a skin has no skeleton file"
		                            : "a skinned model needs a skeleton file named";
		built = false;
	}
	if (built && skeletonTarget != nullptr)
		built = SceneTool::BuildSkeletonFile(scene.bones, skeleton, error);
	if (!built)
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", source, error.c_str());
		return 1;
	}
	for (const auto& [path, bytes] : {std::pair{target, &image}, std::pair{skeletonTarget, &skeleton}})
	{
		if (path != nullptr && !Tools::WriteWholeFile(path, *bytes))
		{
			std::fprintf(stderr, "zub-scene: cannot write %s\n", path);
			return 1;
		}
	}
	return 0;
}

int WriteModelCollision(const char* source, const char* target)
{
	SceneTool::SScene scene;
	std::string error;
	std::vector<uint8_t> collision;
	if (!SceneTool::ReadGltfScene(source, scene, error) || !SceneTool::BuildModelCollisionFile(scene, collision, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", source, error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(target, collision))
	{
		std::fprintf(stderr, "zub-scene: cannot write %s\n", target);
		return 1;
	}
	return 0;
}

int WriteMaterials(const char* description, const char* libraryPath, const char* target)
{
	std::vector<uint8_t> text;
	std::vector<uint8_t> libraryImage;
	if (!Tools::ReadWholeFile(description, text))
	{
		std::fprintf(stderr, "zub-scene: cannot read %s\n", description);
		return 1;
	}
	if (!Tools::ReadWholeFile(libraryPath, libraryImage))
	{
		std::fprintf(stderr, "zub-scene: cannot read %s\n", libraryPath);
		return 1;
	}
	std::string error;
	// The library is read for its effects' parameters only: its shaders get no cache entries.
	Vyn::CShaderCacheEntries shaders;
	const std::unique_ptr<Vyn::CMaterialLibrary> library =
	    Vyn::CMaterialLibrary::Load(libraryImage, true, shaders, error);
	if (library == nullptr)
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", libraryPath, error.c_str());
		return 1;
	}
	std::vector<SceneTool::SMaterialEntry> materials;
	std::vector<uint8_t> image;
	if (!SceneTool::ReadMaterialDescription(std::string(text.begin(), text.end()), materials, error) ||
	    !SceneTool::BuildMaterialScene(materials, *library, image, error))
	{
		std::fprintf(stderr, "zub-scene: %s: %s\n", description, error.c_str());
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
	if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--model")
		return ZubSceneDetail::WriteModel(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
	if (argc == 4 && std::string(argv[1]) == "--model-collision")
		return ZubSceneDetail::WriteModelCollision(argv[2], argv[3]);
	if (argc == 5 && std::string(argv[1]) == "--materials")
		return ZubSceneDetail::WriteMaterials(argv[2], argv[3], argv[4]);
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: zub-scene <source .gltf or .glb> <scene file> <collision file>\n"
		                     "       zub-scene --model <source .gltf or .glb> <model file> [<skeleton file>]\n"
		                     "       zub-scene --model-collision <source .gltf or .glb> <collision file>\n"
		                     "       zub-scene --materials <description> <material library> <scene file>\n");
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
