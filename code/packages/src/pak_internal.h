// The package loader's callbacks: the file layer's completions and the start/end callbacks of LoadPak.
#pragma once

#include <cstdint>

#include "core/mem_manager.h"
#include "files/file_api.h"
#include "packages/pak_man.h"

namespace PakMan
{

// The allocation context of a package's buffers and walks: the heap named `heap`, or heap 1 when `heap` is 0 or
// names no heap.
inline Mem::ScopedContext PakHeapContext(uint32_t heap)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* target = heap != 0 && manager != nullptr ? manager->GetHeapByName(heap, true) : nullptr;
	if (target != nullptr)
		return Mem::ScopedContext(target);
	return Mem::ScopedContext();
}

struct SPakCallbacks
{
	// The read completion of an asynchronous load (File::RequestCallback).
	static int OnReadDone(File::CFileHandle* handle, File::RequestOp op, int64_t result, void* user, uintptr_t extra);
	// The cancel completion: the cancel callback, then the handle closes and the context is freed.
	static int OnCancelled(File::CFileHandle* handle, File::RequestOp op, int64_t result, void* user, uintptr_t extra);
	// The start/end callback of an asynchronous LoadPak: spawns the callback script with "start" or "End".
	static void OnLoadCallbackScript(CPakLoader& loader, int phase, void* main, void* scene04, void* scene40,
	                                 void* scene02, void* scene20, uintptr_t argument, uintptr_t user, bool failed);
	// The start/end callback of a synchronous LoadPak: nothing to tell anyone.
	static void OnSyncLoadDone(CPakLoader&, int, void*, void*, void*, void*, void*, uintptr_t, uintptr_t, bool) {}
};

} // namespace PakMan
