// Links between the memory manager's source files; not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>

// Sanitizer builds (ZUB_SANITIZE, and the fuzz targets, which compile with
// AddressSanitizer) take every block from the system allocator so the
// sanitizer sees each one.
#if defined(ZUB_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#define ZUB_MEM_SYSTEM_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUB_MEM_SYSTEM_BLOCKS 1
#endif
#endif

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
