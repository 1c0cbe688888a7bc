// The member functions of the class "CompositeObject": position, velocity, orientation and state of a composite
// object, and the components it has. Registered with the "Object" table when the composite-object manager starts.
//
// Obj_GetCollision and the camera-distance test ask the collision feelers and the cameras of the object's manager
// (its services, object_services.h); with the null ones they answer false and the null service says so once.
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/member_functions.h"

namespace Obj
{

// The table, terminated by an entry whose name is 0.
std::span<const Script::SMemberEntry> CompositeObjectMemberTable();

// Hands the table to the process-wide registry; false while there is no symbol table to register into.
bool RegisterCompositeObjectMemberFunctions();

} // namespace Obj
