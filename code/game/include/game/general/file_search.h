// The scripts' file wildcard search: a list of the files that match a pattern in the game's data folder, read
// back one file at a time.
//
//   StartWildcardSearch <pattern string, key 0x06B2E84A>
//       appends the files matching the pattern to the list (a second search appends to the first's list); the
//       cursor goes back to the list's first file. False without a pattern, and false with an error line for a
//       pattern that is refused (below).
//   GetWildcardFile
//       false at the end of the list; otherwise adds the wide strings `filename` (the file's path, '\' turned into
//       '/') and 0x86D1E649 (its base name: the text after the last '/' up to the first '.' after it, empty when
//       there is none) and the integer 0x6A174CF6 (the file's size, low 32 bits), and moves the cursor on; true.
//   EndWildcardSearch
//       empties the list; true.
//
// A pattern comes from a script, so it is outside input: at most 256 characters, relative to the data folder,
// folders separated by '\' or '/', every part made of letters, digits, '_', '-' and '.', never empty, "." or "..";
// only its last part may hold the wildcards '*' and '?'. Anything else (an absolute path, a drive or device
// prefix, a parent folder, a wildcard in a folder's name) is refused before any folder is read. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gel/scripting/loading/script_functions.h"

namespace Game
{

// One match of a search.
struct SFoundFile
{
	// Relative to the data folder, '\' separators as the file system reports them.
	std::string path;
	int32_t size = 0;
};

// Lists the files of a checked pattern.
class IFileFinder
{
public:
	virtual ~IFileFinder() = default;
	// Appends the files (not the folders) matching `pattern` ('/' separators, checked by SafeSearchPattern) in name
	// order; nothing when no folder of that name exists.
	virtual void Find(const std::string& pattern, std::vector<SFoundFile>& out) = 0;
};

// The file system's walk over the game's data folder (File::WalkDirectory); no recursion into folders.
class CDataFolderFinder final : public IFileFinder
{
public:
	void Find(const std::string& pattern, std::vector<SFoundFile>& out) override;
};

// The pattern with '/' separators; nothing for a pattern outside the rule above.
std::optional<std::string> SafeSearchPattern(std::string_view pattern);

class CFileSearch
{
public:
	explicit CFileSearch(IFileFinder& finder) : m_finder(finder) {}

	static std::span<const Script::SFunctionRow> Rows();

	// The files listed and not yet read back.
	size_t Remaining() const { return m_found.size() - m_cursor; }

	bool StartWildcardSearch(Script::CStruct* params, Script::CScript* script);
	bool GetWildcardFile(Script::CStruct* params, Script::CScript* script);
	bool EndWildcardSearch(Script::CStruct* params, Script::CScript* script);

private:
	IFileFinder& m_finder;
	std::vector<SFoundFile> m_found;
	size_t m_cursor = 0;
};

} // namespace Game
