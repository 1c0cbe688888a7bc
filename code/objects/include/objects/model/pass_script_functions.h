// The update schedule's family of the script-function library: registering the three kinds of description and
// building the processor and pass managers from them, on the schedule the family is made with (pass_schedule.h; the
// object system's, object_system.h).
//
//   RegisterProcessorGroupDesc, RegisterPassGroupDesc, RegisterCompositeObjectDesc
//       read the call's parameters as a description and register it under its "name" (replacing one of that
//       name); false, logged, when the parameters cannot be read (a required key missing, a value of the wrong
//       kind, a list over its capacity), and nothing is registered.
//   ProcessorMgr_Init group = <name>, PassMgr_Init group = <name>
//       rebuild the manager from the registered description; false, logged, when "group" is missing or names no
//       registered description, and the manager stays as it was.
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

class CObjectSchedule;

class CPassScriptFunctions
{
public:
	explicit CPassScriptFunctions(CObjectSchedule& schedule) : m_schedule(schedule) {}

	bool RegisterProcessorGroupDesc(Script::CStruct* params, Script::CScript* script);
	bool RegisterPassGroupDesc(Script::CStruct* params, Script::CScript* script);
	bool RegisterCompositeObjectDesc(Script::CStruct* params, Script::CScript* script);
	bool ProcessorMgrInit(Script::CStruct* params, Script::CScript* script);
	bool PassMgrInit(Script::CStruct* params, Script::CScript* script);

private:
	CObjectSchedule& m_schedule;
};

// The family's rows: register them with a CPassScriptFunctions as owner.
std::span<const Script::SFunctionRow> PassScriptFunctionRows();

} // namespace Obj
