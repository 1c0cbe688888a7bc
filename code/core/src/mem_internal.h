// Links between the memory manager's source files; not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Mem::detail
{

// Frees the calling thread's thread-local blocks (thread exit and detach).
void FreeThreadBlocks();

// Marks the calling thread as the one that created the manager: its record
// is not released when thread-local destructors run at exit.
void MarkMainThread();

// Sets up the thread-local storage and heap; called by Manager::Create.
void InitThreadLocal();

} // namespace Mem::detail
