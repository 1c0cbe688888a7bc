// Thread-local blocks: five per thread, types 0 to 3 of 512 bytes (not
// cleared) and type 4 of 132 bytes (zero-filled), carved from the heap
// "heap_thread_local_storage" (slot 40). Until that heap exists, the main
// thread's five types share one static block of 5120 bytes.
#pragma once

namespace Mem
{

inline constexpr int kThreadLocalTypes = 5;

// Gives the calling thread its block of the type (replacing one it had);
// the value stays null when the allocation fails or the type is invalid.
void AllocThreadLocalBlock(int index);
void FreeThreadLocalBlock(int index);

// Attach: the five blocks, then heap 1 pushed on the thread's context stack.
// Detach: frees the five blocks and gives the context record back. A thread
// that ends without detaching is detached when it exits.
void ThreadLocalAttach(bool attach);

// Frees the calling thread's blocks and removes the thread-local heap.
void ReleaseThreadLocalHeap();

// The index of a type (0..4), -1 for any other type.
int GetThreadLocalIndex(int type);
// The calling thread's block of a type, null for any other type.
void* GetThreadLocalBlock(int type);

} // namespace Mem
