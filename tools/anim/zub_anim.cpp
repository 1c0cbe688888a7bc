// zub-anim: converts one animation of a skinned glTF 2.0 model into an SKA file (gltf_anim.h), or writes the
// compression tables the game loads with InitAnimCompressTable.
//
//   zub-anim [--partial] <source .gltf> <animation name> <SKA file>
//       --partial keeps only the bones the animation moves (a bone mask): the others are not sampled.
//   zub-anim --tables <rotation table file> <translation table file>
//
// Every output is written whole or not at all; a refused source names what is wrong and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gltf_anim.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc == 4 && std::strcmp(argv[1], "--tables") == 0)
	{
		std::vector<uint8_t> rotation;
		std::vector<uint8_t> translation;
		AnimTool::BuildTableFiles(rotation, translation);
		if (!Tools::WriteWholeFile(argv[2], rotation) || !Tools::WriteWholeFile(argv[3], translation))
		{
			std::fprintf(stderr, "zub-anim: cannot write the tables\n");
			return 1;
		}
		return 0;
	}
	const bool partial = argc == 5 && std::strcmp(argv[1], "--partial") == 0;
	if (partial)
	{
		++argv;
		--argc;
	}
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: zub-anim [--partial] <source .gltf> <animation name> <SKA file>\n"
		                     "       zub-anim --tables <rotation table file> <translation table file>\n");
		return 1;
	}
	std::vector<uint8_t> image;
	std::string error;
	if (!AnimTool::BuildAnimationFile(argv[1], argv[2], image, error, partial))
	{
		std::fprintf(stderr, "zub-anim: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(argv[3], image))
	{
		std::fprintf(stderr, "zub-anim: cannot write %s\n", argv[3]);
		return 1;
	}
	return 0;
}
