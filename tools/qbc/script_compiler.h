// The script build step: compiles script source files, defines their symbols exactly as the text loader does (in a
// symbol table of its own) and writes them as packed script-file images (".qb") that the program loads.
//
// Files are added in order; each file sees the constants of the files added before it. A name defined twice (in one
// file or across files) is an error. Every error is one "file:line: message" text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qb_writer.h"

namespace Qbc
{

// One compiled file: its logical name (the name the program loads it by) and its records in definition order.
struct SCompiledFile
{
	std::string logicalName;
	uint32_t source = 0; // checksum of the logical name
	std::vector<Qb::SRecord> records;
};

class CScriptCompiler
{
public:
	CScriptCompiler();
	~CScriptCompiler();
	CScriptCompiler(const CScriptCompiler&) = delete;
	CScriptCompiler& operator=(const CScriptCompiler&) = delete;

	// Compiles `source` (read from `path`, which error texts name) and defines its symbols under `logicalName`.
	// False on errors (see GetErrors); the file's definitions made before the error stay visible to later files.
	bool AddFile(std::string_view path, std::string_view logicalName, std::string_view source);

	const std::vector<SCompiledFile>& GetFiles() const { return m_files; }
	const std::vector<std::string>& GetErrors() const { return m_errors; }

	// Every name text met in the sources added so far (names, keys, script and file names), sorted by checksum.
	std::vector<std::pair<uint32_t, std::string>> GetNameTable() const;

private:
	struct SState;
	std::unique_ptr<SState> m_state;
	std::vector<SCompiledFile> m_files;
	std::vector<std::string> m_errors;
};

// The image of one compiled file.
std::vector<uint8_t> WriteImage(const SCompiledFile& file);

// "scripts/game/boot.q" (relative to the data folder) -> "scripts\game\boot.qb": the name the program loads the
// file by. Empty when the path does not end in ".q".
std::string LogicalNameOf(std::string_view relativePath);

} // namespace Qbc
