// The directory walk: matches of a pattern listed through the standard
// library's directory iteration, under a folder the file device built (so
// every walk stays inside the location's root).
#include "files/dir_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "async_file_internal.h"
#include "core/log.h"
#include "files/async_file_sys.h"

namespace File
{

namespace
{

// Folds ASCII letters only, whatever the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The pattern must cover the whole name. For "*ab" against "aab", the star first takes nothing,
// "b" fails against the second "a", and the retry from that "a" matches "ab".
bool Match(const char* pattern, const char* name)
{
	// Iterative wildcard match with one backtrack point per '*'.
	const char* star = nullptr;
	const char* resume = nullptr;
	while (*name != '\0')
	{
		if (*pattern == '*')
		{
			// The star starts out matching nothing; `resume` marks where the rest of the pattern
			// was first tried.
			star = pattern++;
			resume = name;
		}
		else if (*pattern == '?' || (*pattern != '\0' && Lower(*pattern) == Lower(*name)))
		{
			++pattern;
			++name;
		}
		else if (star != nullptr)
		{
			// Lets the latest star take one more character and tries again. Earlier stars need no
			// retry, since each already matched at its earliest place.
			pattern = star + 1;
			name = ++resume;
		}
		else
			return false;
	}
	// Stars left at the end match the empty rest.
	while (*pattern == '*')
		++pattern;
	return *pattern == '\0';
}

void ToLocalTime(uint64_t fileTime, uint16_t (&out)[6])
{
	// 100-nanosecond counts since 1601 to seconds since 1970.
	constexpr uint64_t kEpochDifference = 11644473600ull;
	// Fractions of a second are dropped, and times up to 1970 become 0. A count of
	// 116444736010000000 gives 11644473601 seconds, which is 1 second after the start of 1970.
	const uint64_t seconds = fileTime / 10000000ull;
	LocalTimeFields(seconds > kEpochDifference ? static_cast<std::time_t>(seconds - kEpochDifference) : 0, out);
}

std::string ToHost(const char* internal)
{
	std::string host(internal);
	std::replace(host.begin(), host.end(), '\\', '/');
	return host;
}

struct FoundEntry
{
	DirectoryEntry entry;
	bool walkable; // a real folder (not a link)
};

// The matches of one pattern, in name order; false when the pattern is
// refused or names no folder.
bool FindMatches(CAsyncFileSys& system, const char* pattern, uint32_t location, std::vector<FoundEntry>& matches)
{
	CFileDevice& device = system.GetDevice();
	// Splits at the last backslash: "maps\a*" searches folder "maps" for "a*". Forward slashes
	// must have been turned already, as Walk does.
	const char* slash = std::strrchr(pattern, '\\');
	const std::string folder = slash != nullptr ? std::string(pattern, static_cast<size_t>(slash - pattern)) : "";
	const char* namePattern = slash != nullptr ? slash + 1 : pattern;
	// Match would demand a dot for "*.*"; as "*" it also takes names without an extension.
	if (std::strcmp(namePattern, "*.*") == 0)
		namePattern = "*";

	char base[kPathLength];
	char folderPath[kPathLength];
	// An empty name yields the location's root, whose length is needed below to cut the root off
	// the folder's path.
	if (device.BuildPath(location, "", base, sizeof base) != PathError::None)
		return false;
	if (PathError error = device.BuildPath(location, folder.c_str(), folderPath, sizeof folderPath);
	    error != PathError::None)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "walk of \"%s\" refused: %s", pattern,
		          GetPathErrorName(error));
		return false;
	}
	// Entry names are reported relative to the location. With base "X\" and folder path "X\maps",
	// this leaves "maps", then "maps\" once the separator is added.
	std::string relativeFolder = folderPath + std::strlen(base);
	if (!relativeFolder.empty() && relativeFolder.back() != '\\')
		relativeFolder += '\\';

	std::error_code error;
	std::filesystem::directory_iterator it(ToHost(folderPath), error);
	if (error)
		return false;
	for (; it != std::filesystem::directory_iterator(); it.increment(error))
	{
		// An error midway ends the listing but keeps the matches found so far, and the result is
		// still true.
		if (error)
			break;
		const std::string name = it->path().filename().string();
		if (!Match(namePattern, name.c_str()))
			continue;
		std::error_code statusError;
		// The link itself is examined, not its target. A link to a folder is therefore not
		// walkable, which keeps the recursion from following loops or leaving the root.
		const std::filesystem::file_status status = it->symlink_status(statusError);
		if (statusError)
			continue;
		const bool folderEntry = std::filesystem::is_directory(status);
		// Folders whose names end in a dot are left out; files with such names stay.
		if (folderEntry && !name.empty() && name.back() == '.')
			continue;
		const std::string relative = relativeFolder + name;
		FoundEntry match{};
		// A name that does not fit is left out, because a cut one could stand for another entry.
		if (relative.size() >= sizeof match.entry.name)
			continue;
		std::memcpy(match.entry.name, relative.c_str(), relative.size() + 1);
		match.walkable = folderEntry;
		match.entry.flags = folderEntry ? EntryFlag::kFolder : EntryFlag::kNormal;
		if ((status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
			match.entry.flags |= EntryFlag::kReadOnly;
		if (std::filesystem::is_regular_file(status))
		{
			std::error_code sizeError;
			const uintmax_t size = it->file_size(sizeError);
			match.entry.size = sizeError ? 0 : static_cast<uint32_t>(size);
		}
		uint64_t creation = 0;
		uint64_t lastWrite = 0;
		// When the attributes cannot be read, the entry is still reported with its times at zero.
		if (device.GetAttributes(match.entry.name, creation, lastWrite, location) == 0)
		{
			ToLocalTime(creation, match.entry.creationTime);
			ToLocalTime(lastWrite, match.entry.lastWriteTime);
		}
		matches.push_back(match);
	}
	// Directory iteration has no set order, so sorting makes walks repeatable. The comparison is
	// by byte and puts "Z" before "a".
	std::sort(matches.begin(), matches.end(),
	          [](const FoundEntry& a, const FoundEntry& b) { return std::strcmp(a.entry.name, b.entry.name) < 0; });
	return true;
}

// Returns 0 as soon as a callback returns 0, which stops the whole walk; 1 when nothing matched;
// otherwise the last result obtained. The pattern also filters the folders entered: a recursive
// walk of "a*" does not go into "maps".
int Walk(CAsyncFileSys& system, const char* patternIn, uint32_t flags, bool recurse, WalkCallback callback, void* user,
         uint32_t location, bool deepFirst)
{
	char pattern[kPathLength];
	std::snprintf(pattern, sizeof pattern, "%s", patternIn);
	std::replace(pattern, pattern + std::strlen(pattern), '/', '\\');

	std::vector<FoundEntry> matches;
	// An empty subfolder gives 1 and not 0, so the walk above it goes on.
	if (!FindMatches(system, pattern, location, matches) || matches.empty())
		return 1;
	const char* slash = std::strrchr(pattern, '\\');
	const char* tail = slash != nullptr ? slash + 1 : pattern;
	// This governs only folders that are walked into. Without `recurse`, a matching folder goes to
	// the callback as a file does, whatever the flags say.
	const bool reportFolders = (flags & WalkFlag::kReportFolders) != 0 && callback != nullptr;

	int last = 1;
	for (const FoundEntry& match : matches)
	{
		if (recurse && match.walkable)
		{
			if (!deepFirst && reportFolders && (last = callback(match.entry, user)) == 0)
				return 0;
			char inner[kPathLength];
			// The same name pattern is applied one level down: entry "maps\a1" with tail "a*"
			// becomes "maps\a1\a*".
			const int length = std::snprintf(inner, sizeof inner, "%s\\%s", match.entry.name, tail);
			// A subfolder whose pattern does not fit is not entered, though the folder itself can
			// still be reported.
			if (length > 0 && static_cast<size_t>(length) < sizeof inner)
			{
				const int result = Walk(system, inner, flags, recurse, callback, user, location, deepFirst);
				if (result == 0)
					return 0;
				last = result;
			}
			// The folder comes after its contents, the order that deleting a tree needs.
			if (deepFirst && reportFolders && (last = callback(match.entry, user)) == 0)
				return 0;
		}
		else if (callback != nullptr && (last = callback(match.entry, user)) == 0)
			return 0;
	}
	return last;
}

int StartWalk(const char* pattern, uint32_t flags, bool recurse, WalkCallback callback, void* user, uint32_t location,
              bool deepFirst)
{
	CAsyncFileSys* system = InstalledFileSystem();
	if (system == nullptr || pattern == nullptr)
		return 1;
	// The location is resolved once here, so the recursion keeps it even if a callback changes the
	// current location.
	return Walk(*system, pattern, flags, recurse, callback, user, system->ResolveLocation(location), deepFirst);
}

} // namespace

// The order is hour, minute, second, day, month, year. std::tm counts months from 0 and years from
// 1900, hence the two additions. localtime_r fills a local structure, so threads do not share a
// result.
void LocalTimeFields(std::time_t seconds, uint16_t (&out)[6])
{
	std::tm local{};
	localtime_r(&seconds, &local);
	out[0] = static_cast<uint16_t>(local.tm_hour);
	out[1] = static_cast<uint16_t>(local.tm_min);
	out[2] = static_cast<uint16_t>(local.tm_sec);
	out[3] = static_cast<uint16_t>(local.tm_mday);
	out[4] = static_cast<uint16_t>(local.tm_mon + 1);
	out[5] = static_cast<uint16_t>(local.tm_year + 1900);
}

bool MatchesPattern(const char* pattern, const char* name)
{
	if (pattern == nullptr || name == nullptr)
		return false;
	if (std::strcmp(pattern, "*.*") == 0)
		return true;
	// The name is matched as one string, so a star also runs across path separators.
	return Match(pattern, name);
}

// Reports a folder before its contents.
int WalkDirectory(const char* pattern, uint32_t flags, bool recurse, WalkCallback callback, void* user,
                  uint32_t location)
{
	return StartWalk(pattern, flags, recurse, callback, user, location, false);
}

int WalkDirectoryDeepFirst(const char* pattern, uint32_t flags, bool recurse, WalkCallback callback, void* user,
                           uint32_t location)
{
	return StartWalk(pattern, flags, recurse, callback, user, location, true);
}

} // namespace File
