// The composite-object family of the script-function library, on the process-wide composite-object manager:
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
//
// Every function answers false, logged, while there is no manager. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

std::span<const Script::SFunctionRow> CompositeScriptFunctionRows();
// Hands the rows to the process-wide function registry; false when it refuses them.
bool AddCompositeScriptFunctions();

} // namespace Obj
