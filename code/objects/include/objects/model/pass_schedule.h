// The object update schedule as one unit: the three description managers, the processor manager and the pass
// manager, which finds its processors and objects' descriptions in the other four.
//
// The process has one schedule for its whole life (made at first use, destroyed after exit); the script functions
// (pass_script_functions.h) and the composite-object side work on the current one, which tests replace for a
// while with one of their own.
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

// The installed schedule, else the process-wide one.
CObjectSchedule& GetObjectSchedule();
// Makes `schedule` current (null: the process-wide one again); answers the schedule installed before.
CObjectSchedule* InstallObjectSchedule(CObjectSchedule* schedule);

} // namespace Obj
