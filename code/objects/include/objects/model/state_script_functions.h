// The state-machine family of the script-function library (state_registry.h).
//
//   RegisterState name = <state> task = {name = <task> params = {...}} transitions = [...]
//       builds the state's description and stores it in the family's registry, replacing a state of the same
//       name. A transition reads "recur" ("true" or "false"), "events" (names), "conditions" (each "name",
//       "params", "result" "false" or true) and "responses" (each "condition" {name params}, "weight", "state",
//       "params" [{name ref} or {name val}], "replacement"); responses with one "replacement" share a set. A
//       response whose "state" names a script, a function or a member function goes to the fixed script-runner
//       state (kScriptState) instead and passes the script on as its last parameter (named kScriptParam). False,
//       logged, only when "name" is missing.
//   UnregisterAllStates
//       empties the registry.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace fsm
{

// The state a response goes to when its "state" names a script, and the name it passes that script under.
inline constexpr uint32_t kScriptState = 0x6B0F2B99;
inline constexpr uint32_t kScriptParam = 0xB3E3026D;

class CStateRegistry;

// The family: one with the registry it fills.
class CStateScriptFunctions
{
public:
	explicit CStateScriptFunctions(CStateRegistry& registry) : m_registry(registry) {}

	bool RegisterState(Script::CStruct* params, Script::CScript* script);
	bool UnregisterAllStates(Script::CStruct* params, Script::CScript* script);

private:
	CStateRegistry& m_registry;
};

// The family's rows: register them with a CStateScriptFunctions as owner.
std::span<const Script::SFunctionRow> StateScriptFunctionRows();

} // namespace fsm
