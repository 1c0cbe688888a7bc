// The application shell's script functions: the game-profile settings, the
// platform message box and ReQBRAll. GetGameProfileSetting is a member of
// the family's owner, CShellScriptFunctions, which the entry makes and binds
// the rows to (its results go to the calling script through the shell's
// scripts service); the others are plain functions.
#pragma once

#include <span>

#include "app/shell_services.h"
#include "gel/scripting/loading/script_functions.h"

namespace App
{

// The rows, in the form the script-function table takes them.
std::span<const Script::SFunctionRow> ShellScriptFunctionRows();

class CShellScriptFunctions
{
public:
	// The services are read at every call; they outlive the family.
	explicit CShellScriptFunctions(const Services& services);

	bool GetGameProfileSetting(Script::CStruct* params, Script::CScript* script);

private:
	const Services& m_services;
};

} // namespace App
