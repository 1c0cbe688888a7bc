// Writing a whole game-data file in one call.
#pragma once

#include <cstdint>

namespace File
{

// Writes `elementSize` x `count` bytes to a game-data file, created (or
// truncated), or with `append` opened or created and written at its end.
// Returns the byte count written, -1 when the file could not be opened or
// written.
int64_t WriteWholeFile(const char* name, const void* data, uint32_t elementSize, uint32_t count, bool append);

} // namespace File
