// The node script functions: node arrays and their parsing, node flags, node look-ups, placement and distances.
// Functions that need composite objects (object positions, orientation) answer "not available" (false and a logged
// line) until those exist.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace NodeAr
{

std::span<const Script::SFunctionRow> NodeScriptFunctionRows();

bool AddNodeScriptFunctions();

} // namespace NodeAr
