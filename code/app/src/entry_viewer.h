// The entry's model viewer (entry_steps_viewer.cpp): the viewer's script functions, bound to their owner for the
// entry's life, and the viewer they make, dropped at the end of each pass before the objects.
#pragma once

#include "app/viewer.h"
#include "core/task.h"
#include "entry_step.h"

namespace App
{

// The viewer (code/app/src/viewer.cpp): the entry's part of the context. `context` is the entry's, whose objects,
// input, modules, tasks, viewports, scenes and frame timer the viewer reaches.
struct SViewerContext
{
	explicit SViewerContext(EntryContext& context);
	SViewerServices services;
	CViewerFunctions functions{services};
	// What "--viewer" names, handed to the scripts by the first frame's run of this task (the scripts' package is
	// linked by then).
	const SViewerSwitch* pending = nullptr;
	void HandOver();
	Tsk::Task<SViewerContext> handOver{&SViewerContext::HandOver, *this, 0};
};

bool AddViewerScriptFunctions(EntryContext& context);
bool ReleaseViewer(EntryContext& context);
// Hands what "--viewer" names to the scripts (zub_viewer and zub_viewer_switch) at the first frame.
bool PassViewerSwitch(EntryContext& context);

} // namespace App
