// zub-pfx: writes the node prefix table of a level's node array.
//
//   zub-pfx [--root DIR] OUTPUT SOURCE ARRAY PREFIX...
//
// compiles SOURCE (a script file inside the data folder DIR, as zub-qbc does), takes its global array ARRAY and
// writes to OUTPUT the table of the nodes whose names begin with each PREFIX (see pfx_builder.h). Errors are printed
// and the exit status is 1 (2 for bad arguments); nothing is written then. The output goes through "<path>.tmp".
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pfx_builder.h"
#include "script_compiler.h"
#include "tool_files.h"

namespace
{

int Usage()
{
	std::fprintf(stderr, "usage: zub-pfx [--root DIR] OUTPUT SOURCE ARRAY PREFIX...\n");
	return 2;
}

} // namespace

int main(int argc, char** argv)
{
	namespace fs = std::filesystem;
	std::vector<std::string> args(argv + 1, argv + argc);
	fs::path root = fs::current_path();
	size_t i = 0;
	if (i + 1 < args.size() && args[i] == "--root")
	{
		root = fs::weakly_canonical(fs::absolute(args[i + 1]));
		i += 2;
	}
	if (args.size() - i < 4)
		return Usage();
	const std::string& output = args[i];
	const std::string& source = args[i + 1];
	const std::string& array = args[i + 2];
	const std::vector<std::string> prefixes(args.begin() + static_cast<long>(i) + 3, args.end());

	std::error_code ignored;
	const fs::path relative = fs::weakly_canonical(fs::absolute(source), ignored).lexically_relative(root);
	const std::string logical = Qbc::LogicalNameOf(relative.generic_string());
	std::vector<uint8_t> bytes;
	if (logical.empty() || !Tools::ReadWholeFile(source, bytes))
	{
		std::fprintf(stderr, "%s: not a readable \".q\" file inside %s\n", source.c_str(), root.c_str());
		return 1;
	}
	Qbc::CScriptCompiler compiler;
	if (!compiler.AddFile(source, logical, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
	{
		for (const std::string& error : compiler.GetErrors())
			std::fprintf(stderr, "%s\n", error.c_str());
		return 1;
	}
	NodeAr::SNodePrefixTable table;
	std::string error;
	const auto names = compiler.GetNameTable();
	if (!Pfx::BuildPrefixTable(compiler.GetFiles().at(0), names, array, prefixes, &table, &error))
	{
		std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
		return 1;
	}
	const std::string temporary = output + ".tmp";
	if (!Tools::WriteWholeFile(temporary, NodeAr::WriteNodePrefixTable(table)) ||
	    std::rename(temporary.c_str(), output.c_str()) != 0)
	{
		std::fprintf(stderr, "%s: cannot write the table\n", output.c_str());
		return 1;
	}
	return 0;
}
