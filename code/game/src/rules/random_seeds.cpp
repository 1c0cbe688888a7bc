/*
 * Lets scripts save and restore the random generator's six state values, so that a sequence can be
 * repeated from a known point.
 */
#include "game/rules/random_seeds.h"

#include <array>

#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/library/lib_helpers.h"

namespace Game
{
namespace RandomSeedsDetail
{
namespace
{

using namespace Crc::literals;

// Both functions walk these keys in step with the generator's arguments, so the order here decides
// which value is which.
constexpr std::array<uint32_t, 6> kSeedKeys = {"seed1"_crc, "seed2"_crc, "seed3"_crc,
                                               "seed4"_crc, "seed5"_crc, "seed6"_crc};

} // namespace
} // namespace RandomSeedsDetail

bool CRandomSeeds::ScriptGetRandomSeeds(Script::CStruct*, Script::CScript* script)
{
	using RandomSeedsDetail::kSeedKeys;
	std::array<int32_t, 6> seeds{};
	m_random.GetState(&seeds[0], &seeds[1], &seeds[2], &seeds[3], &seeds[4], &seeds[5]);
	Script::Lib::CResults results(script);
	for (size_t k = 0; k < seeds.size(); ++k)
		results.AddInteger(kSeedKeys[k], seeds[k]);
	return true;
}

bool CRandomSeeds::ScriptSetRandomSeeds(Script::CStruct* params, Script::CScript*)
{
	using RandomSeedsDetail::kSeedKeys;
	std::array<int32_t, 6> seeds{};
	// A missing seed is read as 0 and still goes into SetState, so a script has to pass back all
	// six to return to a saved state.
	for (size_t k = 0; k < seeds.size(); ++k)
		seeds[k] = Script::Lib::ReadInteger(params, kSeedKeys[k], 0, Script::Lib::ENeed::Required);
	m_random.SetState(seeds[0], seeds[1], seeds[2], seeds[3], seeds[4], seeds[5]);
	return true;
}

std::span<const Script::SFunctionRow> CRandomSeeds::Rows()
{
	static const Script::SFunctionRow rows[] = {
	    {"GetRandomSeeds", Script::Member<&CRandomSeeds::ScriptGetRandomSeeds>()},
	    {"SetRandomSeeds", Script::Member<&CRandomSeeds::ScriptSetRandomSeeds>()},
	};
	return rows;
}

} // namespace Game
