// zub-ctoc: compresses data files and writes the compressed-file table.
//
//   zub-ctoc [--kind auto|stored|lzss|deflate] DATA_FOLDER NAME...
//
// Each NAME is read from DATA_FOLDER/NAME; its stored bytes go to
// DATA_FOLDER/compressed/NAME (lower case) and the table, listing every
// NAME, to DATA_FOLDER/compressed/compress.toc.xen.
#include <cstdio>
#include <string>
#include <vector>

#include "ctoc_builder.h"
#include "tool_files.h"

namespace
{

// Returns 2 for a bad command line, apart from the 1 that main returns when a file fails.
int Usage()
{
	std::fprintf(stderr, "usage: zub-ctoc [--kind auto|stored|lzss|deflate] DATA_FOLDER NAME...\n");
	return 2;
}

const char* KindName(int32_t kind)
{
	switch (static_cast<File::CompressionKind>(kind))
	{
	case File::CompressionKind::Stored:
		return "stored";
	case File::CompressionKind::Lzss:
		return "lzss";
	case File::CompressionKind::Deflate:
		return "deflate";
	default:
		return "?";
	}
}

} // namespace

// Reads and compresses all names before WriteTree runs, so one bad name or unreadable file stops
// the run with nothing written.
int main(int argc, char** argv)
{
	Ctoc::Kind kind = Ctoc::Kind::Auto;
	int arg = 1;
	// A lone "--kind" with no word after it is taken as the folder and then fails the count check
	// below.
	if (arg + 1 < argc && std::string(argv[arg]) == "--kind")
	{
		if (!Ctoc::ParseKind(argv[arg + 1], kind))
			return Usage();
		arg += 2;
	}
	if (argc - arg < 2)
		return Usage();
	const std::string folder = argv[arg++];
	std::vector<Ctoc::BuiltFile> files;
	for (; arg < argc; ++arg)
	{
		const std::string name = argv[arg];
		std::string error;
		// BuildFile checks the name too, but here it is about to be joined to the folder and read,
		// which must not reach outside it.
		if (!Ctoc::IsSafeName(name))
		{
			std::fprintf(stderr, "zub-ctoc: \"%s\" is not a relative data name\n", name.c_str());
			return 1;
		}
		std::vector<uint8_t> data;
		if (!Tools::ReadWholeFile(folder + "/" + name, data))
		{
			std::fprintf(stderr, "zub-ctoc: cannot read %s/%s\n", folder.c_str(), name.c_str());
			return 1;
		}
		Ctoc::BuiltFile built;
		if (!Ctoc::BuildFile(name, data, kind, built, error))
		{
			std::fprintf(stderr, "zub-ctoc: %s\n", error.c_str());
			return 1;
		}
		const std::string note = built.note.empty() ? "" : " (" + built.note + ")";
		std::printf("%s: %u -> %u bytes, %s%s\n", name.c_str(), built.entry.size, built.entry.storedSize,
		            KindName(built.entry.kind), note.c_str());
		// Moved only after the line above has printed from it.
		files.push_back(std::move(built));
	}
	std::string error;
	if (!Ctoc::WriteTree(folder, files, error))
	{
		std::fprintf(stderr, "zub-ctoc: %s\n", error.c_str());
		return 1;
	}
	return 0;
}
