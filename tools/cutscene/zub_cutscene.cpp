// zub-cutscene: builds a cutscene package from a glTF 2.0 scene (gltf_cutscene.h).
//
//   zub-cutscene <source .gltf> <package .cut>
//
// The package is written whole or not at all; a refused source names what is wrong and exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "gltf_cutscene.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: zub-cutscene <source .gltf> <package .cut>\n");
		return 1;
	}
	Obj::SCutscenePackage package;
	std::string error;
	if (!CutsceneTool::BuildCutscene(argv[1], package, error))
	{
		std::fprintf(stderr, "zub-cutscene: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(argv[2], Obj::WriteCutscenePackage(package)))
	{
		std::fprintf(stderr, "zub-cutscene: cannot write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
