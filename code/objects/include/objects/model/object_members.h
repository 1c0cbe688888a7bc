// The member functions of the class "Object" that scripts call on any object, and their registration with the
// script system. Registering again only makes the symbols anew, so every start-up pass may do it.
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/member_functions.h"

namespace Obj
{

// The "Object" table, terminated by an entry whose name is 0.
std::span<const Script::SMemberEntry> ObjectMemberTable();

// Hands the table to the process-wide registry; false while there is no symbol table to register into.
bool RegisterObjectMemberFunctions();

} // namespace Obj
