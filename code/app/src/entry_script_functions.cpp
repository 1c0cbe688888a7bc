#include "app/entry_script_functions.h"

#include "app/task_manager.h"
#include "gel/scripting/loading/function_registry.h"

namespace App
{

namespace
{

// Sets the task manager's quit flag. Set from a script of the main loop's
// focus handling it ends the loop and the entry restarts the engine; set at
// any other point of a frame the loop's exit ends the process.
bool ResetEngine(Script::CStruct*, Script::CScript*)
{
	if (Tsk::Manager* tasks = Tsk::Manager::Instance())
		tasks->Quit();
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"ResetEngine", ResetEngine},
};

} // namespace

std::span<const Script::SFunctionRow> EntryScriptFunctionRows() { return kRows; }

bool AddEntryScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace App
