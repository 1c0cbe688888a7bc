// The proximity script functions ("Inside", "GetProximNodeName", "ProximCleanup", "ProximEnable",
// "ProximDisable"), a family of members of the proximity manager that the entry binds to its own, and
// the node interfaces of the classes "ProximNode" and "EmitterObject".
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

// The family's rows, members of CProximManager.
std::span<const Script::SFunctionRow> ProximScriptFunctionRows();

class CProximManager;

// Registers the "ProximNode" and "EmitterObject" node interfaces of `manager` with `parser`.
void RegisterProximNodeInterfaces(NodeAr::CNodeArrayParser& parser, CProximManager& manager);

} // namespace Obj
