// The entry's core steps (entry_steps_core.cpp): version, configuration, language, memory, random numbers, frame
// timer, tasks.
#pragma once

#include "entry_step.h"

namespace Mem
{
class Heap;
}

namespace App
{

// Heap 1, the bottom-up heap; null without a memory manager.
Mem::Heap* BottomUpHeap();
bool WriteVersionString(EntryContext& context);
bool ScanCommandLine(EntryContext& context);
bool InitConfig(EntryContext& context);
bool InitLanguage(EntryContext& context);
bool InitExtraMemory(EntryContext& context);
bool InitSkaterHeap(EntryContext& context);
bool SeedRandom(EntryContext& context);
bool InitSinCosTable(EntryContext& context);
bool BeginHeapContext(EntryContext& context);
bool InitHashItemPool(EntryContext& context);
bool InitFrameTimer(EntryContext& context);
bool CreateTaskManager(EntryContext& context);
bool ReleaseTaskManager(EntryContext& context);
bool EndHeapContext(EntryContext& context);

} // namespace App
