// The process-wide alignment stack that heap allocation reads.
//
// Entries are log2 codes of byte alignments (4 bytes = 2 ... 2048 = 11).
// Entry 0 holds 2; the first heap constructed pushes 32, so after start-up
// the current alignment is 32 bytes (code 5). Pushes and pops belong to the
// main thread; reads are safe from any thread.
#pragma once

#include <cstddef>

namespace Mem
{

class Allocator;

inline constexpr int kAlignmentStackDepth = 16;

// Pushes the code of `alignment`. Refused (false, logged) for an alignment
// other than 4, 8, 16, 32, 64, 128, 256 or 2048, or when the stack is full.
bool PushAlignment(Allocator* heap, size_t alignment);
// Refused (false, logged) when only the base entry is left.
bool PopAlignment(Allocator* heap);
// Code of the current entry.
int GetAlignment();
// Number of entries above the base one.
int GetAlignmentDepth();

// Log2 code of a supported alignment, or -1.
int AlignmentCode(size_t alignment);

} // namespace Mem
