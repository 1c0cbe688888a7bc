// The tracker's script functions: LaunchEvent, BroadcastEvent, WaitForEvent, PrintEventLog, ObjectExists,
// AssignAlias, SetObjectProps and TerminateObjectsScripts.
//
// The family is one CTrackerScriptFunctions with a reference to the object system; it works on the system's tracker
// (object_system.h). Identifiers ("id", "target", "source") are names or texts; a {parent, child} identifier names a
// screen element, which the system's screen-element service resolves (a null object in this version: such a call
// answers false and says so once). While the system has no tracker every function answers false, the tracker said
// to be not started. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

class CObject;
class CObjectSystem;
class CTracker;

class CTrackerScriptFunctions
{
public:
	explicit CTrackerScriptFunctions(CObjectSystem& objects) : m_objects(objects) {}

	bool LaunchEvent(Script::CStruct* params, Script::CScript* script);
	bool BroadcastEvent(Script::CStruct* params, Script::CScript* script);
	bool WaitForEvent(Script::CStruct* params, Script::CScript* script);
	bool PrintEventLog(Script::CStruct* params, Script::CScript* script);
	bool ObjectExists(Script::CStruct* params, Script::CScript* script);
	bool AssignAlias(Script::CStruct* params, Script::CScript* script);
	bool SetObjectProps(Script::CStruct* params, Script::CScript* script);
	bool TerminateObjectsScripts(Script::CStruct* params, Script::CScript* script);

private:
	enum class EId
	{
		Absent,
		Resolved,
		Unresolvable,
	};

	// An identifier given as a name or a text; a {parent, child} structure goes to the screen elements.
	EId ResolveId(const Script::CStruct* params, uint32_t key, uint32_t* out) const;
	bool Launch(Script::CStruct* params, Script::CScript* script, bool forceBroadcast, const char* function);
	// The object named by "id"; null when the identifier cannot be read or names no object.
	CObject* ObjectOf(CTracker& tracker, const Script::CStruct* params) const;
	// The same through the tracker, which the script function `function` requires (null, said, without one).
	CObject* RequireObject(const char* function, const Script::CStruct* params) const;

	CObjectSystem& m_objects;
};

// The family's rows: register them with a CTrackerScriptFunctions as owner.
std::span<const Script::SFunctionRow> TrackerScriptFunctionRows();

} // namespace Obj
