// Links between the memory manager's source files; not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Mem::detail
{

// The main region's memory after the process-wide manager is gone: blocks
// in it are still released by late static destructors, which must do
// nothing.
void RetireMainRange(const void* start, const void* end);

// Frees the calling thread's thread-local blocks (thread exit and detach).
void FreeThreadBlocks();

// Marks the calling thread as the one that created the manager: its record
// is not released when thread-local destructors run at exit.
void MarkMainThread();

// Sets up the thread-local storage and heap; called by Manager::Create.
void InitThreadLocal();

} // namespace Mem::detail
