// Mem::CNoAllocScope: marks code that must not allocate or free, such as the audio device's render pass, which
// runs on a thread where a wait inside the system allocator is heard as a gap in the sound.
//
// While a scope is open on a thread, the allocation entry points (every form of operator new and delete, and
// Mem::AlignedFree, AlignedRealloc, AlignedCalloc) stop that thread with an assertion failure naming the call, in
// builds that check assertions (core/assert.h); in release builds the scope only counts. Scopes nest. The inline
// Mem::AlignedAlloc goes straight to the system allocator and is not checked.
//
// Threads: each thread has its own count; a scope is closed on the thread that opened it.
#pragma once

#include <cstdint>

namespace Mem
{

class CNoAllocScope
{
public:
	CNoAllocScope();
	~CNoAllocScope();
	CNoAllocScope(const CNoAllocScope&) = delete;
	CNoAllocScope& operator=(const CNoAllocScope&) = delete;
};

// Whether the calling thread is inside a scope.
bool IsAllocationForbidden();

// The allocations the calling thread has asked the allocation entry points for since it started (every form of
// operator new, AlignedCalloc and AlignedRealloc; releases are not counted), in every build. The difference of two
// reads is what the code between them allocated on this thread. Like the scope, it does not see the inline
// Mem::AlignedAlloc.
uint64_t ThreadAllocationCount();

} // namespace Mem
