// zub-qbc: builds the game's script data from script source files (".q").
//
//   zub-qbc [--root DIR] [--names FILE] qb OUTPUT SOURCE
//       compiles SOURCE into one packed script file (for example scripts/engine/engine_params.qb.xen)
//   zub-qbc [--root DIR] [--names FILE] pak TABLE BODY [SOURCE ...]
//       compiles each SOURCE, in the order given, into a ".qb" entry of a split package: the table TABLE
//       (for example pak/qb.pak.xen) and the body BODY (pak/qb.pab.xen). No source gives an empty package.
//
// File names. The program knows each script file by its logical name: the source's path relative to the data
// folder DIR (--root, default the current folder), with '\' separators and ".q" turned into ".qb", so
// DIR/scripts/game/boot.q is "scripts\game\boot.qb". Every symbol of the file records the checksum of that name as
// its source, a package entry is named by it, and the program loads the standalone file by that name
// (Script::LoadQB("scripts\engine\engine_params.qb")).
//
// Each source sees the constants of the sources before it; a name defined twice is an error. Errors are printed as
// "file:line: message" and the exit status is 1 (2 for bad arguments); no output is written then. --names FILE
// writes the name texts met in the sources, one "0xCHECKSUM name" line each, for reading checksums in debug output.
// Outputs are written to "<path>.tmp" and renamed into place.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pak_writer.h"
#include "script_compiler.h"
#include "tool_files.h"

namespace
{

int Usage()
{
	std::fprintf(stderr, "usage: zub-qbc [--root DIR] [--names FILE] qb OUTPUT SOURCE\n"
	                     "       zub-qbc [--root DIR] [--names FILE] pak TABLE BODY [SOURCE ...]\n"
	                     "A source DIR/scripts/game/boot.q is loaded by the program as \"scripts\\game\\boot.qb\".\n");
	return 2;
}

bool AddSource(Qbc::CScriptCompiler& compiler, const std::filesystem::path& root, const std::string& path)
{
	namespace fs = std::filesystem;
	std::error_code error;
	const fs::path absolute = fs::weakly_canonical(fs::absolute(path), error);
	const fs::path relative = absolute.lexically_relative(root);
	const std::string logical = Qbc::LogicalNameOf(relative.generic_string());
	if (error || relative.empty() || *relative.begin() == ".." || logical.empty())
	{
		std::fprintf(stderr, "%s: not a \".q\" file inside the data folder %s\n", path.c_str(), root.c_str());
		return false;
	}
	std::vector<uint8_t> bytes;
	if (!Tools::ReadWholeFile(path, bytes))
	{
		std::fprintf(stderr, "%s: cannot read the file\n", path.c_str());
		return false;
	}
	const std::string_view source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	return compiler.AddFile(path, logical, source);
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
	std::error_code error;
	const std::filesystem::path parent = std::filesystem::path(path).parent_path();
	if (!parent.empty())
		std::filesystem::create_directories(parent, error);
	if (Tools::WriteWholeFile(path, bytes))
		return true;
	std::fprintf(stderr, "%s: cannot write the file\n", path.c_str());
	return false;
}

bool WriteNames(const Qbc::CScriptCompiler& compiler, const std::string& path)
{
	std::string text;
	for (const auto& [checksum, name] : compiler.GetNameTable())
	{
		char line[32];
		std::snprintf(line, sizeof(line), "0x%08X ", checksum);
		text += line + name + "\n";
	}
	return Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	std::string root = ".";
	std::string namesPath;
	size_t i = 0;
	while (i + 1 < args.size() && (args[i] == "--root" || args[i] == "--names"))
	{
		(args[i] == "--root" ? root : namesPath) = args[i + 1];
		i += 2;
	}
	if (i >= args.size())
		return Usage();
	const std::string mode = args[i++];
	const bool qb = mode == "qb";
	if ((!qb && mode != "pak") || (qb && args.size() - i != 2) || (!qb && args.size() - i < 2))
		return Usage();

	std::error_code error;
	const std::filesystem::path rootPath = std::filesystem::weakly_canonical(std::filesystem::absolute(root), error);
	if (error)
	{
		std::fprintf(stderr, "%s: not a folder\n", root.c_str());
		return 2;
	}

	Qbc::CScriptCompiler compiler;
	const size_t firstSource = qb ? i + 1 : i + 2;
	bool ok = true;
	for (size_t s = firstSource; s < args.size(); ++s)
		ok = AddSource(compiler, rootPath, args[s]) && ok;
	for (const std::string& message : compiler.GetErrors())
		std::fprintf(stderr, "%s\n", message.c_str());
	if (!ok || !compiler.GetErrors().empty())
		return 1;

	if (qb)
	{
		if (!Write(args[i], Qbc::WriteImage(compiler.GetFiles().front())))
			return 1;
	}
	else
	{
		Pak::CPakWriter writer;
		for (const Qbc::SCompiledFile& file : compiler.GetFiles())
			writer.AddScript(file.logicalName, Qbc::WriteImage(file));
		std::vector<uint8_t> table;
		std::vector<uint8_t> body;
		writer.WriteSplit(&table, &body);
		if (!Write(args[i], table) || !Write(args[i + 1], body))
			return 1;
	}
	if (!namesPath.empty() && !WriteNames(compiler, namesPath))
		return 1;
	return 0;
}
