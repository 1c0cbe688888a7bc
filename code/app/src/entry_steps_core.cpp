// The entry's steps of the core: version text, configuration, language, memory (heaps, the hash-item pool,
// the pass's allocation context), random numbers, the frame timer and the task manager.
#include <cstdint>

#include "app/entry.h"
#include "app/sys_config.h"
#include "app/task_manager.h"
#include "core/hash_table.h"
#include "core/mem_heap.h"
#include "core/mem_manager.h"
#include "core/random.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "files/debug_log.h"
#include "gel/scripting/loading/checksum_names.h"

namespace App
{

Mem::Heap* BottomUpHeap()
{
	Mem::Manager* manager = Mem::Manager::Instance();
	return manager != nullptr ? manager->GetHeap(1) : nullptr;
}

bool WriteVersionString(EntryContext& context)
{
	context.scripting.scriptSystem.SetBuildVersion(kBuildText);
	return true;
}

bool ScanCommandLine(EntryContext& context)
{
	context.flags = ScanStartScriptFlags(context.environment.commandLine);
	return true;
}

// The switch parser sees no arguments, so only the platform defaults apply.
// The debug log follows the release switch.
bool InitConfig(EntryContext&)
{
	Sys::InitConfig(0, nullptr);
	File::GetDebugLog().SetReleaseFlag(Sys::GetConfig().cd);
	return true;
}

// Localized package names follow the language chosen here (the packages owner reads it).
bool InitLanguage(EntryContext&)
{
	Sys::InitLanguage();
	return true;
}

bool InitExtraMemory(EntryContext&)
{
	if (Sys::GetConfig().extraMemory)
		Mem::InitExtraMemory();
	return true;
}

bool InitSkaterHeap(EntryContext& context)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	if (manager == nullptr)
		return FailStep(context, "there is no memory manager");
	manager->InitSkaterHeap();
	return true;
}

bool SeedRandom(EntryContext& context)
{
	context.core.random.Seed(kRandomSeed);
	return true;
}

bool InitSinCosTable(EntryContext&)
{
	Mth::InitSinCosTable();
	return true;
}

bool BeginHeapContext(EntryContext& context)
{
	Mem::Heap* heap = BottomUpHeap();
	if (heap == nullptr || !heap->BeginContext())
		return FailStep(context, "heap 1 cannot open an allocation context");
	context.core.heapContextOpen = true;
	return true;
}

// The pool lives for the process: later passes find it made.
bool InitHashItemPool(EntryContext& context)
{
	if (Lst::GetHashItemPool(0) != nullptr)
		return true;
	bool made = false;
	{
		const Mem::ScopedContext bottomUp(BottomUpHeap());
		made = Lst::InitHashItemPool(0, kHashItemCount);
	}
	return made || FailStep(context, "the hash-item pool cannot be made");
}

bool InitFrameTimer(EntryContext&)
{
	Sys::InitFrameTimer();
	return true;
}

bool CreateTaskManager(EntryContext& context)
{
	context.core.tasks = Tsk::Manager::Create(true, context.shellParts.services);
	return context.core.tasks != nullptr || FailStep(context, "no memory for the task manager");
}

bool ReleaseTaskManager(EntryContext& context)
{
	context.core.tasks = nullptr;
	return Tsk::Manager::Release() || FailStep(context, "there was no task manager");
}

bool EndHeapContext(EntryContext& context)
{
	if (!context.core.heapContextOpen)
		return FailStep(context, "no allocation context was opened");
	context.core.heapContextOpen = false;
	Mem::Heap* heap = BottomUpHeap();
	return (heap != nullptr && heap->EndContext()) || FailStep(context, "heap 1 refused to close the context");
}

} // namespace App
