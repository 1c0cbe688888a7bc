// The scripts' file wildcard search.
#include "game/general/file_search.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "core/utf8.h"
#include "files/dir_walk.h"
#include "files/file_api.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace FileSearchDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kPattern = 0x06B2E84A;
constexpr uint32_t kFileName = "filename"_crc;
constexpr uint32_t kBaseName = 0x86D1E649;
constexpr uint32_t kFileValue = 0x6A174CF6;
constexpr size_t kMaxPatternLength = 256;

// The ranges are plain ASCII and do not depend on a locale. A colon, a space or a byte above 127
// does not pass.
bool IsNameCharacter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
	       c == '.';
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// The text as wide characters (UTF-8 decoded; a byte that is not UTF-8 becomes U+FFFD, a code point past the
// basic plane a surrogate pair).
std::u16string Widen(std::string_view text)
{
	std::u16string wide;
	while (!text.empty())
	{
		const Text::Utf8::Decoded decoded = Text::Utf8::Decode(text);
		char32_t point = decoded.codePoint;
		if (point >= 0x10000)
		{
			// The 20 bits left after the subtraction are split in two halves of ten. U+1F600
			// becomes 0xF600, whose upper part 0x3D gives 0xD83D and whose lower part 0x200 gives
			// 0xDE00.
			point -= 0x10000;
			wide.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
			wide.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
		}
		else
			wide.push_back(static_cast<char16_t>(point));
		// At least one byte is taken off in each round, so the loop ends even if a decode reports
		// a length of zero.
		text.remove_prefix(std::max<size_t>(decoded.length, 1));
	}
	return wide;
}

// Called back by the directory walk for each entry. The user pointer must be the result vector
// that CDataFolderFinder::Find hands over; folders are left out and files are added at its end.
int CollectFile(const File::DirectoryEntry& entry, void* user)
{
	if ((entry.flags & File::EntryFlag::kFolder) == 0)
		static_cast<std::vector<SFoundFile>*>(user)->push_back({entry.name, static_cast<int32_t>(entry.size)});
	return 1;
}

constexpr Script::SFunctionRow kRows[] = {
    {"StartWildcardSearch", Script::Member<&CFileSearch::StartWildcardSearch>()},
    {"GetWildcardFile", Script::Member<&CFileSearch::GetWildcardFile>()},
    {"EndWildcardSearch", Script::Member<&CFileSearch::EndWildcardSearch>()},
};

} // namespace
} // namespace FileSearchDetail

std::optional<std::string> SafeSearchPattern(std::string_view pattern)
{
	using namespace FileSearchDetail;
	if (pattern.empty() || pattern.size() > kMaxPatternLength)
		return std::nullopt;
	std::string out;
	std::string_view rest = pattern;
	while (true)
	{
		const size_t end = rest.find_first_of("\\/");
		const bool last = end == std::string_view::npos;
		const std::string_view part = rest.substr(0, end);
		const bool allowed = std::all_of(part.begin(), part.end(),
		                                 [last](char c) { return IsNameCharacter(c) || (last && IsWildcard(c)); });
		// The empty part stands for a leading, doubled or trailing separator, so "/a", "a//b" and
		// "a/" are all refused. Refusing ".." keeps the pattern from climbing out of the folder it
		// is searched in.
		if (part.empty() || part == "." || part == ".." || !allowed)
			return std::nullopt;
		out.append(part);
		if (last)
			return out;
		out.push_back('/');
		// After a trailing separator nothing remains, and the next round meets an empty last part
		// and refuses the pattern.
		rest.remove_prefix(end + 1);
	}
}

void CDataFolderFinder::Find(const std::string& pattern, std::vector<SFoundFile>& out)
{
	File::WalkDirectory(pattern.c_str(), 0, false, &FileSearchDetail::CollectFile, &out, File::LocationArg::kGameData);
}

std::span<const Script::SFunctionRow> CFileSearch::Rows() { return FileSearchDetail::kRows; }

bool CFileSearch::StartWildcardSearch(Script::CStruct* params, Script::CScript*)
{
	const char* pattern = nullptr;
	// A missing pattern fails without a log line; one that is present but refused is logged below.
	if (params == nullptr || !params->GetString(FileSearchDetail::kPattern, &pattern) || pattern == nullptr)
		return false;
	const std::optional<std::string> safe = SafeSearchPattern(pattern);
	if (!safe)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "StartWildcardSearch: pattern '%.256s' refused (a relative name of letters, digits, '_', '-' and "
		          "'.' in the data folder, wildcards in its last part only)",
		          pattern);
		return false;
	}
	m_finder.Find(*safe, m_found);
	// GetWildcardFile starts again from the first file.
	m_cursor = 0;
	return true;
}

bool CFileSearch::GetWildcardFile(Script::CStruct*, Script::CScript* script)
{
	using namespace FileSearchDetail;
	// False is the end mark for a script that calls this in a loop; it is also the answer when
	// nothing was found.
	if (m_cursor >= m_found.size())
		return false;
	const SFoundFile& found = m_found[m_cursor++];
	std::string path = found.path;
	std::replace(path.begin(), path.end(), '\\', '/');
	const size_t slash = path.rfind('/');
	const size_t start = slash == std::string::npos ? 0 : slash + 1;
	// The search starts after the last slash, so a dot in a folder name does not count. For
	// "v1.0/list.txt" the start is 5 and the dot 9, which gives "list". The first dot decides:
	// "a.b.c" gives "a", and a name without a dot gives an empty base name.
	const size_t dot = path.find('.', start);
	const std::string base = dot == std::string::npos ? std::string() : path.substr(start, dot - start);
	Script::Lib::CResults results(script);
	// The temporary wide string lives until the end of the statement, long enough for the call
	// that reads its pointer.
	results.AddLocalString(kFileName, Widen(path).c_str());
	results.AddLocalString(kBaseName, Widen(base).c_str());
	results.AddInteger(kFileValue, found.size);
	return true;
}

bool CFileSearch::EndWildcardSearch(Script::CStruct*, Script::CScript*)
{
	m_found.clear();
	m_cursor = 0;
	return true;
}

} // namespace Game
