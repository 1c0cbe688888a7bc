// Running a script of the game at once from the program: the gameplay's handlers start their feedback scripts
// (ready messages, note blinks, debug output) this way. Main thread only.
#pragma once

#include <cstdint>

namespace Script
{
class CStruct;
}

namespace CFuncs
{

// Spawns the script `name` with a copy of `params` (an empty structure when null) and runs it at once until its
// first wait. False when there is no such script.
bool RunScriptNow(uint32_t name, const Script::CStruct* params);

} // namespace CFuncs
