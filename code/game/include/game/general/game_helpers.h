// Small script functions of the gameplay: maths, a counter and the drummer's twist.
//
//   ATan2 <0x0424D9EA float> <0x7323E97C float>   (both required)
//       adds the float 0xD83566B0 = atan2(first, second) in degrees; true (false without either).
//   Increment <name>
//       adds 1 to the integer of that name in the calling script's parameters; true (nothing when there is none).
//   compute_desired_drummer_twist
//       reads the note numbers 0xD57255D8 and 0xA1D671EC of the global structure 0x30786149; a first note in 37-45
//       takes the float "track_<n>" of the global structure 0xC00ADCF2, a second in 49-57 "track_<n>" of
//       0xAF64F942 (each 0 otherwise), and adds the float 0xEEBB2F28 = their mean to the calling script's
//       parameters; true.
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Game
{

std::span<const Script::SFunctionRow> GameHelperScriptFunctionRows();

} // namespace Game
