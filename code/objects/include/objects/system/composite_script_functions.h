// The composite-object family of the script-function library, on the object system's composite-object manager (one
// CCompositeScriptFunctions with a reference to the system; its rows are all members):
//
//   IsCompositeObjectManagerEnabled          false when there is no manager or it is switched off
//   CreateCompositeObject components = [...] params = {...} triggerscript = <name> triggerscriptparams = {...}
//       creates and finalizes an object; a copy of "params" gets the calling object's node name when it lacks
//       one (the caller's structure is never changed); false (logged) when "components" is missing or the object
//       could not be made
//   GetUniqueCompositeObjectID preferredid = <id>
//       adds "uniqueid": the preferred id when no object has it, else the manager's next free one; false when none
//       is left
//   RunScriptOnObject id = <object> <script> params = {...}
//       removes "uniqueid" from the caller's parameters, then runs the script on the object at once (it lives on
//       as a spawned script when it does not end in its first update); false when no object has that id
//   RunScriptOnComponentType component = <type> target = <member> params = {...}
//       calls the member by name on every live component of the type, once per object
//   PauseObjects, UnPauseObjects, FlushDeadObjects
//   CompositeObjectExists name = <id> (or an unnamed id)
//   DestroyParticlesByGroupID groupid = <group> ifempty = <0 or 1>
//       every flexible particle component whose system is of the group: with "ifempty" its emission stops and the
//       system dies once empty, else its object is killed; true
//   DestroyAllFastParticles
//       kills the object of every flexible particle component; true
//   MakeGemsVisibleOnAllViewports
//       shows on every viewport (visibility mask 0xFFFF) the model of each object with a "Model" component whose
//       tags hold "gem"; true
//
// Every function answers false, the manager said to be not started, while the system holds none. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

class CCompositeObjectManager;
class CObjectSystem;

class CCompositeScriptFunctions
{
public:
	explicit CCompositeScriptFunctions(CObjectSystem& objects) : m_objects(objects) {}

	bool IsCompositeObjectManagerEnabled(Script::CStruct* params, Script::CScript* script);
	bool CreateCompositeObject(Script::CStruct* params, Script::CScript* script);
	bool GetUniqueCompositeObjectID(Script::CStruct* params, Script::CScript* script);
	bool RunScriptOnObject(Script::CStruct* params, Script::CScript* script);
	bool RunScriptOnComponentType(Script::CStruct* params, Script::CScript* script);
	bool PauseObjects(Script::CStruct* params, Script::CScript* script);
	bool UnPauseObjects(Script::CStruct* params, Script::CScript* script);
	bool FlushDeadObjects(Script::CStruct* params, Script::CScript* script);
	bool CompositeObjectExists(Script::CStruct* params, Script::CScript* script);
	bool DestroyParticlesByGroupID(Script::CStruct* params, Script::CScript* script);
	bool DestroyAllFastParticles(Script::CStruct* params, Script::CScript* script);
	bool MakeGemsVisibleOnAllViewports(Script::CStruct* params, Script::CScript* script);

private:
	CCompositeObjectManager* Manager(const char* function) const;
	bool Pause(const char* function, bool pause);

	CObjectSystem& m_objects;
};

// The family's rows: register them with a CCompositeScriptFunctions as owner.
std::span<const Script::SFunctionRow> CompositeScriptFunctionRows();

} // namespace Obj
