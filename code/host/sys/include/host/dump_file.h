// Small services for the engine's memory reports: the machine's physical
// memory and whole-file writes that never leave a partial file behind.
// Callable from any thread; each call stands alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace Host
{

struct PhysicalMemory
{
	uint64_t totalBytes = 0;
	uint64_t availableBytes = 0;
};

// Both 0 when the system does not say.
PhysicalMemory QueryPhysicalMemory();

bool FileExists(const char* path);

// Makes the folder (mode 0700) when it is missing; its parent must exist.
// True when the folder exists afterwards.
bool MakeFolder(const char* path);

// Writes `data` to a temporary file beside `path` and renames it over
// `path`, so the file holds either its earlier content or all of `data`,
// never a part. False (and `path` untouched) on any failure.
bool ReplaceFile(const char* path, std::string_view data);

} // namespace Host
