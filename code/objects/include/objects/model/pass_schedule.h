// The object update schedule as one unit: the three description managers, the processor manager and the pass
// manager, which finds its processors and objects' descriptions in the other four.
//
// The object system owns the engine's schedule (object_system.h): its script functions (pass_script_functions.h)
// fill it and the composite-object manager it makes keeps its objects in it. A composite-object manager made on its
// own keeps one of its own; tests make their own. Every schedule takes its list nodes from the one shared pool
// (component_group.h).
//
// Main thread only.
#pragma once

#include "objects/model/description.h"
#include "objects/model/pass.h"
#include "objects/model/processor.h"

namespace Obj
{

class CObjectSchedule
{
public:
	CObjectSchedule() : passes(processors, compositeObjects) {}
	CObjectSchedule(const CObjectSchedule&) = delete;
	CObjectSchedule& operator=(const CObjectSchedule&) = delete;

	CCompositeObjectDescMgr compositeObjects;
	CProcessorGroupDescMgr processorGroups;
	CPassGroupDescMgr passGroups;
	CProcessorMgr processors;
	// Last, so that it goes first: its passes hold processors and groups.
	CPassMgr passes;
};

} // namespace Obj
