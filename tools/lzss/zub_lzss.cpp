// zub-lzss: compresses a file into an LZSS stream, or decodes one.
//
//   zub-lzss INPUT OUTPUT             encode
//   zub-lzss -d [--size N] INPUT OUTPUT
//                                     decode; with --size the stream must
//                                     decode to exactly N bytes
//
// The output is written to OUTPUT.tmp and renamed over OUTPUT once complete.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "tool_files.h"

namespace
{

// A pair is 2 stream bytes for at most 18 output bytes, plus a flag byte per
// 8 items: no stream decodes to more than 9 bytes per stored byte.
constexpr size_t kMaxExpansion = 9;

int Usage()
{
	std::fprintf(stderr, "usage: zub-lzss [-d [--size N]] INPUT OUTPUT\n");
	return 2;
}

} // namespace

int main(int argc, char** argv)
{
	bool decode = false;
	bool exact = false;
	size_t rawSize = 0;
	std::vector<std::string> paths;
	for (int i = 1; i < argc; ++i)
	{
		std::string arg = argv[i];
		if (arg == "-d")
			decode = true;
		else if (arg == "--size" && i + 1 < argc)
		{
			char* end = nullptr;
			errno = 0;
			unsigned long long size = std::strtoull(argv[++i], &end, 10);
			if (end == argv[i] || *end != '\0' || errno != 0)
				return Usage();
			rawSize = static_cast<size_t>(size);
			exact = true;
		}
		else if (!arg.empty() && arg[0] == '-')
			return Usage();
		else
			paths.push_back(arg);
	}
	if (paths.size() != 2 || (exact && !decode))
		return Usage();

	std::vector<uint8_t> input;
	if (!Tools::ReadWholeFile(paths[0], input))
	{
		std::fprintf(stderr, "zub-lzss: cannot read %s: %s\n", paths[0].c_str(), std::strerror(errno));
		return 1;
	}

	std::vector<uint8_t> output;
	File::LzssResult result;
	if (decode)
	{
		if (exact && rawSize / kMaxExpansion > input.size())
		{
			std::fprintf(stderr, "zub-lzss: %s cannot decode to %zu bytes\n", paths[0].c_str(), rawSize);
			return 1;
		}
		output.resize(exact ? rawSize : input.size() * kMaxExpansion);
		result = exact ? File::LzssDecodeExact(input.data(), input.size(), output.data(), output.size())
		               : File::LzssDecode(input.data(), input.size(), output.data(), output.size());
	}
	else
	{
		output.resize(File::LzssEncodeBound(input.size()));
		result = File::LzssEncode(input.data(), input.size(), output.data(), output.size());
	}
	if (!result.Succeeded())
	{
		std::fprintf(stderr, "zub-lzss: %s: %s at stream byte %zu\n", paths[0].c_str(),
		             File::GetLzssStatusName(result.status), result.bytesRead);
		return 1;
	}
	output.resize(result.bytesWritten);
	if (!Tools::WriteWholeFile(paths[1], output))
	{
		std::fprintf(stderr, "zub-lzss: cannot write %s: %s\n", paths[1].c_str(), std::strerror(errno));
		return 1;
	}
	std::printf("%s: %zu -> %zu bytes\n", paths[1].c_str(), input.size(), output.size());
	return 0;
}
