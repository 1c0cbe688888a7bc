// Saving and restoring the two random streams from scripts, so that a sequence of draws can be replayed.
//
//   GetRandomSeeds                    writes seed1 ... seed6: the three state words of the first stream, then of the
//                                     second
//   SetRandomSeeds seed1 ... seed6    sets them in the same order (each required)
//
// The functions are members of CRandomSeeds over the random source it is given (the program's process-wide one).
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Mth
{
class CRandom;
} // namespace Mth

namespace Game
{

class CRandomSeeds
{
public:
	explicit CRandomSeeds(Mth::CRandom& random) : m_random(random) {}

	bool ScriptGetRandomSeeds(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetRandomSeeds(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	Mth::CRandom& m_random;
};

} // namespace Game
