// The hit event's handlers: RaduraEvent_HitNotes_CFunc and handle_hit_note_CFunc (radura_volume.h).
#include <string>

#include "core/crc.h"
#include "game/crowd.h"
#include "game/frets.h"
#include "game/gameplay.h"
#include "game/radura_volume.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object_tracker.h"

namespace Game
{

namespace HitNoteHandlersDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kKillOnHitSwitch = 0x3B17DC2D;
constexpr uint32_t kKilledOnHit = 0x8F7BBA69;
constexpr uint32_t kButtonPressValue = 0xBDA1D29B;
constexpr uint32_t kRaduraVolume = "radura_volume"_crc;
constexpr uint32_t kPlayingMissedNote = "playing_missed_note"_crc;

// The struck frets' buttons jump to the press value (`button_up_pixel_array` + the status `text`).
void PressStruckButtons(const CStruct& status, int32_t pattern)
{
	// Without a `text` in the status there is no array to name, so the buttons stay put.
	const char* text = nullptr;
	if (!status.GetString("text"_crc, &text) || text == nullptr)
		return;
	// The text is the suffix of the array's name: "p1" leads to "button_up_pixel_arrayp1".
	const uint32_t name = Crc::GenerateChecksumValue((std::string("button_up_pixel_array") + text).c_str());
	if (Script::GetArray(name) == nullptr)
		return;
	Script::CSymbolTableEntry* entry = Script::Lib::ModifiableGlobal(name, Script::ESymbolType::Array);
	Script::CArray* offsets = entry != nullptr ? entry->value.array : nullptr;
	const Script::CArray* colours = Script::GetArray("gem_colors"_crc);
	if (offsets == nullptr || colours == nullptr || offsets->GetType() != Script::ESymbolType::Float)
		return;
	const float press = Script::GetFloat(kButtonPressValue);
	// Stops at the shortest of the colours, the offsets and the fret count, so neither array is
	// overrun.
	for (uint32_t i = 0; i < colours->GetSize() && i < offsets->GetSize() && i < kFretCount; ++i)
	{
		// Each fret owns one hex digit, the first fret the highest. Pattern 0x10100 presses
		// offsets 0 and 2.
		if ((pattern & (0x10000 >> (4 * i))) != 0)
			offsets->SetFloat(i, press);
	}
}

// The band member of the status plays its hit animation.
void AnimateBandMember(const CStruct& status, CScript* script)
{
	uint32_t member = 0;
	Obj::CTracker* tracker = Obj::CTracker::Instance();
	// The event is launched only for a member the tracker knows as a live object.
	if (!status.GetChecksum("band_member"_crc, &member) || tracker == nullptr || tracker->GetObject(member) == nullptr)
		return;
	CStruct launch;
	launch.AddChecksum("type"_crc, "anim_hitnote"_crc);
	launch.AddChecksum("Target"_crc, member);
	CallScriptFunction("LaunchEvent"_crc, &launch, script, "the band member's hit animation");
}

// Applies a hit to the player's status, the crowd, the buttons and the band. Returns true only
// when it set the status's volume to 100.
bool HitNotes(CGameplay& game, CStruct* params, CScript* script)
{
	// Done ahead of the status check, so the scripts are killed even if the status turns out to be
	// missing.
	if (Script::GetInteger(kKillOnHitSwitch) == 1)
		Script::KillSpawnedScriptsWithName(kKilledOnHit);
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0);
	CStruct* status = ModifiableStructure(statusName);
	if (status == nullptr)
		return false;
	int32_t player = 0;
	status->GetInteger("player"_crc, &player);
	bool turnedOn = false;
	// In a network game, player 2's volume is left alone. A status without the component does not
	// gain one.
	if ((Script::GetInteger("is_network_game"_crc) == 0 || player != 2) && status->HasComponentNamed(kRaduraVolume))
	{
		status->AddInteger(kRaduraVolume, 100);
		turnedOn = true;
	}
	// A note with a whammy length does not raise the crowd here. The negated test counts a missing
	// length, 0 or NaN as no length.
	if (!(Script::Lib::ReadFloat(params, "whammy_length"_crc, 0.0f) > 0.0f))
		CFuncs::IncreaseCrowd(game, script, statusName);
	PressStruckButtons(*status, Script::Lib::ReadInteger(params, "pattern"_crc, 0));
	if (Script::GetInteger("disable_band"_crc) == 0)
		AnimateBandMember(*status, script);
	return turnedOn;
}

// Clears the missed-note flag of the object that owns the script. The object comes from the
// script's own parameters, not from the call's, and every path returns true.
bool HandleHitNote(CStruct*, CScript* script)
{
	uint32_t object = 0;
	if (script == nullptr || script->GetParams() == nullptr || !script->GetParams()->GetChecksum("objID"_crc, &object))
		return true;
	// The object's state lives in a global structure named after it with "_Info" added.
	const uint32_t info = Crc::ExtendChecksum(object, "_Info");
	if (Script::GetStructure(info) == nullptr)
		return true;
	CStruct* structure = ModifiableStructure(info);
	uint32_t value = 0;
	// Only a flag that is present and "true" is rewritten; a structure without the flag is left
	// without it.
	if (structure != nullptr && structure->GetChecksum(kPlayingMissedNote, &value) && value == "true"_crc)
		structure->AddChecksum(kPlayingMissedNote, "false"_crc);
	return true;
}

const Script::SFunctionRow kRows[] = {
    {"RaduraEvent_HitNotes_CFunc", Script::Member<&CGameplay::Call<&HitNotes>>()},
    {"handle_hit_note_CFunc", HandleHitNote},
};

} // namespace
} // namespace HitNoteHandlersDetail

std::span<const Script::SFunctionRow> HitNoteScriptFunctionRows() { return HitNoteHandlersDetail::kRows; }

} // namespace Game
