// Static start-up and release of the memory manager and the fixed heaps.
//
// StaticInit runs from a static object of the core library before any other
// static constructor of the program (every program that links core takes
// it), and the program's entry calls it again, which does nothing the second
// time. StaticTerm runs at exit after the static destructors of everything
// constructed after the start-up.
#pragma once

#include <cstddef>

#include "core/mem_manager.h"

namespace Mem
{

// Creates the manager and the fixed heaps; always returns 0.
int StaticInit();
// Releases the heaps listed for exit and destroys the manager; returns 0.
int StaticTerm();

// The fixed heap table, in creation order.
const HeapTableEntry* GetStaticHeapTable(size_t& byteLength);

// Creates the table heaps, the engine and internet pairs and the reserved
// names on the given manager.
void InitStaticHeaps(Manager& manager);
// Removes (with delete) heaps 2, 3, 45, 58 and 36, then the internet and
// engine pairs; heaps already gone are skipped.
void ReleaseStaticHeaps(Manager& manager);

} // namespace Mem
