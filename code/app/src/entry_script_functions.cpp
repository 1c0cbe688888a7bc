#include "app/entry_script_functions.h"

#include "app/task_manager.h"

namespace App
{

// Sets the task manager's quit flag. Set from a script of the main loop's
// focus handling it ends the loop and the entry restarts the engine; set at
// any other point of a frame the loop's exit ends the process.
bool CEntryScriptFunctions::ResetEngine(Script::CStruct*, Script::CScript*)
{
	if (m_tasks != nullptr)
		m_tasks->Quit();
	return true;
}

std::span<const Script::SFunctionRow> CEntryScriptFunctions::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"ResetEngine", Script::Member<&CEntryScriptFunctions::ResetEngine>()},
	};
	return kRows;
}

} // namespace App
