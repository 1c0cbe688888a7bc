// What the memory family of the script-function library keeps: the memory-view switch that "MemViewToggle" flips,
// and the count of heap contexts that scripts pushed and have not popped. Main thread only.
#pragma once

namespace Script
{

bool IsMemViewOn();
// Contexts pushed by "MemPushContext" that no "MemPopContext" has popped yet.
int ScriptPushedContexts();

} // namespace Script
