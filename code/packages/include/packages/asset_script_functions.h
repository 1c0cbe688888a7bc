// The script functions of the asset manager's context stack and loading lock, and the asset, skeleton and
// terrain-sound loads, which load nothing by script in this game and answer false.
//
// They are members of the package loader they are bound to and act on its asset manager, which makes them part of
// the packages library rather than of the asset manager's. Without an asset manager they answer false and say once
// that it is not started. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Ass
{

// Members of PakMan::CPakLoader (pak_man.h), to be bound to a loader.
std::span<const Script::SFunctionRow> AssetScriptFunctionRows();

} // namespace Ass
