// zub-ragdoll SKELETON DESCRIPTION OUT: writes the ragdoll file of a description (ragdoll_build.h) over a skeleton
// file (".ske"). Status 2 with a line on the error stream when an input cannot be read or is refused.
#include <cstdio>
#include <string>
#include <vector>

#include "ragdoll_build.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: zub-ragdoll SKELETON.ske DESCRIPTION OUT.rag\n");
		return 2;
	}
	std::vector<uint8_t> image;
	std::vector<uint8_t> text;
	if (!Tools::ReadWholeFile(argv[1], image) || !Tools::ReadWholeFile(argv[2], text))
	{
		std::fprintf(stderr, "zub-ragdoll: cannot read %s or %s\n", argv[1], argv[2]);
		return 2;
	}
	Gfx::CSkeletonData skeleton;
	Core::SImageError fault;
	if (!skeleton.Load(image, false, fault))
	{
		std::fprintf(stderr, "zub-ragdoll: %s: %s\n", argv[1], fault.Describe().c_str());
		return 2;
	}
	std::string error;
	const std::vector<uint8_t> file = RagdollTool::BuildRagdoll(skeleton, std::string(text.begin(), text.end()), error);
	if (file.empty())
	{
		std::fprintf(stderr, "zub-ragdoll: %s: %s\n", argv[2], error.c_str());
		return 2;
	}
	if (!Tools::WriteWholeFile(argv[3], file))
	{
		std::fprintf(stderr, "zub-ragdoll: cannot write %s\n", argv[3]);
		return 2;
	}
	return 0;
}
