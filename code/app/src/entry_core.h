// The entry's core steps (entry_steps_core.cpp): version, configuration, language, memory, random numbers, frame
// timer, tasks.
#pragma once

#include "app/entry_script_functions.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timer.h"
#include "entry_step.h"

namespace Mem
{
class Heap;
}

namespace Mdl
{
class Manager;
}

namespace Tsk
{
class Manager;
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

// Core (code/core, entry_steps_core.cpp): the entry's part of the context.
struct SCoreContext
{
	// The engine's random source, which the entry seeds and hands to the code that draws numbers.
	Mth::CRandom& random = Mth::ProcessRandom();
	// The program's frame timer, handed to the code that reads the frame and the clocks.
	Sys::CFrameTimer& frameTimer = Sys::FrameTimer();
	// The pass's task and module managers, kept for its later steps and its teardown.
	Tsk::Manager* tasks = nullptr;
	Mdl::Manager* modules = nullptr;
	// The entry's own script functions (ResetEngine), bound once; they reach the pass's task manager.
	CEntryScriptFunctions entryFunctions{tasks};
	// Heap 1's context is open (BeginHeapContext) and waits for its EndHeapContext.
	bool heapContextOpen = false;
	// Text (code/core): the language of the text routines while the entry lives, set from the configuration.
	Text::CLanguage language;
};

} // namespace App
