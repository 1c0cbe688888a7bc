// Small script functions of the gameplay.
#include "game/general/game_helpers.h"

#include <cmath>
#include <cstdio>

#include "core/crc.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace GameHelpersDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

constexpr uint32_t kAtanY = 0x0424D9EA;
constexpr uint32_t kAtanX = 0x7323E97C;
constexpr uint32_t kAtanResult = 0xD83566B0;
constexpr float kDegreesPerRadian = 57.295776f;

constexpr uint32_t kDrumNotes = 0x30786149;
constexpr uint32_t kFirstNote = 0xD57255D8;
constexpr uint32_t kSecondNote = 0xA1D671EC;
constexpr uint32_t kFirstTwists = 0xC00ADCF2;
constexpr uint32_t kSecondTwists = 0xAF64F942;
constexpr uint32_t kDesiredTwist = 0xEEBB2F28;

// Both values must be present, or the function returns false and adds no result. The angle is in
// degrees between -180 and 180, and the signs of both values pick the quadrant: y = 1, x = 1 gives
// about 45, while y = 1, x = -1 gives about 135.
bool ATan2(CStruct* params, CScript* script)
{
	if (!Script::Lib::Has(params, kAtanY) || !Script::Lib::Has(params, kAtanX))
	{
		// Read as required so the missing one is reported.
		Script::Lib::ReadFloat(params, kAtanY, 0.0f, ENeed::Required);
		Script::Lib::ReadFloat(params, kAtanX, 0.0f, ENeed::Required);
		return false;
	}
	const float y = Script::Lib::ReadFloat(params, kAtanY, 0.0f);
	const float x = Script::Lib::ReadFloat(params, kAtanX, 0.0f);
	Script::Lib::CResults(script).AddFloat(kAtanResult, std::atan2(y, x) * kDegreesPerRadian);
	return true;
}

// The unnamed checksum names an integer in the caller's parameters, which is read and written back
// one higher, so 4 becomes 5. Without a name, a caller or an existing integer nothing is written,
// and the script still gets true.
bool Increment(CStruct* params, CScript* script)
{
	// 0 stands for "no name given" and is rejected below.
	const uint32_t name = Script::Lib::UnnamedChecksum(params).value_or(0);
	CStruct* caller = Script::Lib::CallerParams(script);
	int32_t value = 0;
	if (name != 0 && caller != nullptr && caller->GetInteger(name, &value))
		caller->AddInteger(name, value + 1);
	return true;
}

// The twist "track_<note>" of the global structure when the note lies in [low, high], else 0.
float TwistOf(int32_t note, int32_t low, int32_t high, uint32_t structure)
{
	if (note < low || note > high)
		return 0.0f;
	const CStruct* twists = Script::GetStructure(structure);
	// The longest int32_t takes 11 characters, so "track_" plus the number and the terminator
	// needs at most 18 bytes.
	char key[32];
	std::snprintf(key, sizeof(key), "track_%d", note);
	float twist = 0.0f;
	if (twists != nullptr)
		twists->GetFloat(Crc::GenerateChecksumValue(key), &twist);
	return twist;
}

bool ComputeDesiredDrummerTwist(CStruct*, CScript* script)
{
	const CStruct* notes = Script::GetStructure(kDrumNotes);
	// 0 lies outside both note ranges below, so without the notes structure both twists are 0.
	int32_t first = 0;
	int32_t second = 0;
	if (notes != nullptr)
	{
		notes->GetInteger(kFirstNote, &first);
		notes->GetInteger(kSecondNote, &second);
	}
	// The sum is halved even when just one note is in range: a first twist of 0.6 with the second
	// note outside 49 to 57 gives 0.3.
	const float twist = (TwistOf(first, 37, 45, kFirstTwists) + TwistOf(second, 49, 57, kSecondTwists)) * 0.5f;
	Script::Lib::CResults(script).AddFloat(kDesiredTwist, twist);
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"ATan2", ATan2},
    {"Increment", Increment},
    {"compute_desired_drummer_twist", ComputeDesiredDrummerTwist},
};

} // namespace
} // namespace GameHelpersDetail

std::span<const Script::SFunctionRow> GameHelperScriptFunctionRows() { return GameHelpersDetail::kRows; }

} // namespace Game
