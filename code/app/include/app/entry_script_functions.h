// The script functions of the program entry and its main loop: ResetEngine,
// which ends the main loop so that the entry tears the engine down and
// builds it again.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Tsk
{
class Manager;
}

namespace App
{

// The family's owner: ResetEngine sets the quit flag of the task manager
// that `tasks` points at when it runs (null: none, and it does nothing);
// the holder outlives the family.
class CEntryScriptFunctions
{
public:
	explicit CEntryScriptFunctions(Tsk::Manager* const& tasks) : m_tasks(tasks) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool ResetEngine(Script::CStruct* params, Script::CScript* script);

private:
	Tsk::Manager* const& m_tasks;
};

} // namespace App
