// zub-deflate: compresses a file into a raw DEFLATE stream for our packer.
//
//   zub-deflate [-0 .. -9] [--stored | --fixed] [--block-size N] INPUT OUTPUT
//
// -0 .. -9 are zlib's levels (default 6); --stored writes stored blocks only,
// --fixed never uses dynamic codes; --block-size ends a block after at most N
// input bytes. Otherwise zlib picks each block's kind and length.
//
// The output is written to OUTPUT.tmp and renamed over OUTPUT once complete.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deflate_encoder.h"
#include "tool_files.h"

namespace
{

int Usage()
{
	std::fprintf(stderr, "usage: zub-deflate [-0 .. -9] [--stored | --fixed] [--block-size N] INPUT OUTPUT\n");
	return 2;
}

} // namespace

int main(int argc, char** argv)
{
	Deflate::EncodeOptions options;
	std::vector<std::string> paths;
	for (int i = 1; i < argc; ++i)
	{
		std::string arg = argv[i];
		if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9')
			options.level = arg[1] - '0';
		else if (arg == "--stored")
			options.mode = Deflate::BlockMode::Stored;
		else if (arg == "--fixed")
			options.mode = Deflate::BlockMode::Fixed;
		else if (arg == "--block-size" && i + 1 < argc)
		{
			char* end = nullptr;
			unsigned long long size = std::strtoull(argv[++i], &end, 10);
			if (end == argv[i] || *end != '\0' || size == 0)
				return Usage();
			options.blockSize = static_cast<size_t>(size);
		}
		else if (!arg.empty() && arg[0] == '-')
			return Usage();
		else
			paths.push_back(arg);
	}
	if (paths.size() != 2)
		return Usage();

	std::vector<uint8_t> input;
	if (!Tools::ReadWholeFile(paths[0], input))
	{
		std::fprintf(stderr, "zub-deflate: cannot read %s: %s\n", paths[0].c_str(), std::strerror(errno));
		return 1;
	}
	std::vector<uint8_t> stream = Deflate::Encode(input, options);
	if (!Tools::WriteWholeFile(paths[1], stream))
	{
		std::fprintf(stderr, "zub-deflate: cannot write %s: %s\n", paths[1].c_str(), std::strerror(errno));
		return 1;
	}
	std::printf("%s: %zu -> %zu bytes\n", paths[1].c_str(), input.size(), stream.size());
	return 0;
}
