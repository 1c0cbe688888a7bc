// Walking the entries that match a pattern under a location, optionally
// recursing into folders, with a callback per entry. Names stay inside the
// location's root: patterns go through the device's path rules, and
// symbolic links are reported as entries but never walked into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace File
{

// One entry as the walk reports it.
struct DirectoryEntry
{
	// The entry's name relative to the location's root and data folder,
	// with '\' separators.
	char name[260];
	// Local time: hour, minute, second, day, month, year. Creation times
	// are not kept on this platform; both carry the last write.
	uint16_t creationTime[6];
	uint16_t lastWriteTime[6];
	uint32_t size; // low 32 bits
	uint32_t flags;
};

namespace EntryFlag
{
inline constexpr uint32_t kNormal = 1;
inline constexpr uint32_t kFolder = 2;
inline constexpr uint32_t kReadOnly = 4;
} // namespace EntryFlag

namespace WalkFlag
{
// Report folders to the callback too (when recursing).
inline constexpr uint32_t kReportFolders = 1;
} // namespace WalkFlag

// Returns non-zero to go on.
using WalkCallback = int (*)(const DirectoryEntry& entry, void* user);

// `pattern` is a name whose last component may hold '*' and '?' (matched
// without regard to ASCII case). Entries come in name order. Returns 0 when
// a callback stopped the walk, else the last callback's result, or 1 when
// nothing matched (also for a pattern that is refused).
int WalkDirectory(const char* pattern, uint32_t flags, bool recurse, WalkCallback callback, void* user,
                  uint32_t location);
// As WalkDirectory, with a folder reported after its contents.
int WalkDirectoryDeepFirst(const char* pattern, uint32_t flags, bool recurse, WalkCallback callback, void* user,
                           uint32_t location);

// Whether `name` matches `pattern` ('*' any run, '?' one character, ASCII
// case folded; "*.*" matches every name).
bool MatchesPattern(const char* pattern, const char* name);

// `seconds` since 1970 as an entry's local time: hour, minute, second, day, month, year.
void LocalTimeFields(std::time_t seconds, uint16_t (&out)[6]);

} // namespace File
