// zub-cutscene: builds a cutscene package from a glTF 2.0 scene (gltf_cutscene.h).
//
//   zub-cutscene <source .gltf> <package .cut> [<cuts per camera package> [<animation folder>]]
//
// With a number of cuts per camera package, the cuts' keys go into camera packages beside the main package
// (<base>_cam0.cam, <base>_cam1.cam, ..., <base> the main package's name without extension), which the game streams
// while the cutscene plays. The animation folder holds the SKA files the objects' reference animations name. Every file
// is written whole or not at all; a refused source names what is wrong and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gltf_cutscene.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc < 3 || argc > 5)
	{
		std::fprintf(stderr, "usage: zub-cutscene <source .gltf> <package .cut> [<cuts per camera package> "
		                     "[<animation folder>]]\n");
		return 1;
	}
	Obj::SCutscenePackage package;
	std::string error;
	if (!CutsceneTool::BuildCutscene(argv[1], package, error, argc == 5 ? argv[4] : ""))
	{
		std::fprintf(stderr, "zub-cutscene: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	const std::filesystem::path output = argv[2];
	std::vector<CutsceneTool::CameraPackageFile> cameraFiles;
	if (argc >= 4)
	{
		char* end = nullptr;
		const unsigned long perPackage = std::strtoul(argv[3], &end, 10);
		Obj::SCutscenePackage main;
		if (end == argv[3] || *end != '\0' || perPackage > Obj::kMaxCutsceneCuts ||
		    !CutsceneTool::StreamCuts(package, output.stem().string(), static_cast<uint32_t>(perPackage), main,
		                              cameraFiles, error))
		{
			std::fprintf(stderr, "zub-cutscene: cuts per camera package %s: %s\n", argv[3],
			             error.empty() ? "not a number from 1 to 128" : error.c_str());
			return 1;
		}
		package = std::move(main);
	}
	for (const CutsceneTool::CameraPackageFile& file : cameraFiles)
	{
		const std::filesystem::path path = output.parent_path() / (file.first + ".cam");
		if (!Tools::WriteWholeFile(path.string(), file.second))
		{
			std::fprintf(stderr, "zub-cutscene: cannot write %s\n", path.c_str());
			return 1;
		}
	}
	if (!Tools::WriteWholeFile(argv[2], Obj::WriteCutscenePackage(package)))
	{
		std::fprintf(stderr, "zub-cutscene: cannot write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
