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
#include <span>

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

// The allocation trace names what allocated when a count says something did: while it is armed on a thread, the next
// allocation that thread's count counts disarms it and, unless the thread holds a trace already, keeps the return
// addresses of the thread's stack at that moment (innermost first, at most kAllocationTraceDepth, the entry point's
// own frames among them). So the trace is of the first allocation counted while armed since the last clear. The first
// arming loads the system's unwinder (that load allocates), so that taking the trace allocates nothing more. Each
// thread has its own trace.
inline constexpr int kAllocationTraceDepth = 32;
void SetAllocationTraceArmed(bool armed);
// The trace taken since the last clear; empty when none was.
std::span<void* const> AllocationTrace();
void ClearAllocationTrace();

} // namespace Mem
