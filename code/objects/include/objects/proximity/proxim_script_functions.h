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

class CProximManager;

// Registers the "ProximNode" and "EmitterObject" node interfaces of `manager` with `parser`.
void RegisterProximNodeInterfaces(NodeAr::CNodeArrayParser& parser, CProximManager& manager);

} // namespace Obj
