// The proximity script functions ("Inside", "GetProximNodeName", "ProximCleanup", "ProximEnable",
// "ProximDisable") and the node interfaces of the classes "ProximNode" and "EmitterObject".
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace NodeAr
{
class CNodeArrayParser;
} // namespace NodeAr

namespace Obj
{

std::span<const Script::SFunctionRow> ProximScriptFunctionRows();
bool AddProximScriptFunctions();

// Registers the "ProximNode" and "EmitterObject" node interfaces with `parser`.
void RegisterProximNodeInterfaces(NodeAr::CNodeArrayParser& parser);

} // namespace Obj
