// The hit event's handlers: RaduraEvent_HitNotes_CFunc and handle_hit_note_CFunc (radura_volume.h).
#include "core/crc.h"
#include "game/rules/crowd.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/radura_volume.h"
#include "game/rules/strike_buttons.h"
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
constexpr uint32_t kRaduraVolume = "radura_volume"_crc;
constexpr uint32_t kPlayingMissedNote = "playing_missed_note"_crc;

// The struck frets' buttons jump to the press value (the buttons of the status `text`), for the frets the song's
// `gem_colors` name.
void PressStruckButtons(const CStruct& status, int32_t pattern)
{
	// Nothing is pressed unless the status has its text and the gem_colors array exists; the
	// array's size limits the frets.
	const char* text = nullptr;
	const Script::CArray* colours = Script::GetArray("gem_colors"_crc);
	if (!status.GetString("text"_crc, &text) || text == nullptr || colours == nullptr)
		return;
	PressFretButtons(text, pattern, colours->GetSize());
}

// The band member of the status plays its hit animation.
void AnimateBandMember(const CGameplay& game, const CStruct& status, CScript* script)
{
	// Launched only when the status names a member and the tracker knows an object by that id.
	uint32_t member = 0;
	Obj::CTracker* tracker = game.Services().tracker.Tracker();
	if (!status.GetChecksum("band_member"_crc, &member) || tracker == nullptr || tracker->GetObject(member) == nullptr)
		return;
	CStruct launch;
	launch.AddChecksum("type"_crc, "anim_hitnote"_crc);
	launch.AddChecksum("Target"_crc, member);
	CallScriptFunction("LaunchEvent"_crc, &launch, script, "the band member's hit animation");
}

// Applies a hit to the player's status: volume, crowd, buttons and band animation. Returns true
// only when the volume was set, so false does not mean that the other steps were left out, except
// when there is no status at all.
bool HitNotes(CGameplay& game, CStruct* params, CScript* script)
{
	if (Script::GetInteger(kKillOnHitSwitch) == 1)
		Script::KillSpawnedScriptsWithName(kKilledOnHit);
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0);
	// Taken as modifiable because the volume is written into it below.
	CStruct* status = ModifiableStructure(statusName);
	if (status == nullptr)
		return false;
	int32_t player = 0;
	status->GetInteger("player"_crc, &player);
	bool turnedOn = false;
	// In a network game player 2's volume is left alone, and a status without the field does not
	// gain one. The steps after this run in either case.
	if ((Script::GetInteger("is_network_game"_crc) == 0 || player != 2) && status->HasComponentNamed(kRaduraVolume))
	{
		status->AddInteger(kRaduraVolume, 100);
		turnedOn = true;
	}
	// A missing length reads as 0, so the crowd rises here only for hits without a whammy length.
	if (!(Script::Lib::ReadFloat(params, "whammy_length"_crc, 0.0f) > 0.0f))
		CFuncs::IncreaseCrowd(game, script, statusName);
	PressStruckButtons(*status, Script::Lib::ReadInteger(params, "pattern"_crc, 0));
	if (Script::GetInteger("disable_band"_crc) == 0)
		AnimateBandMember(game, *status, script);
	return turnedOn;
}

// Clears the object's missed-note mark. The object comes from the script's own parameters, not
// from the first argument, and the result is true on all paths.
bool HandleHitNote(CStruct*, CScript* script)
{
	uint32_t object = 0;
	if (script == nullptr || script->GetParams() == nullptr || !script->GetParams()->GetChecksum("objID"_crc, &object))
		return true;
	// The structure's name is the object's checksum continued with "_Info", so it is found without
	// the object's text.
	const uint32_t info = Crc::ExtendChecksum(object, "_Info");
	if (Script::GetStructure(info) == nullptr)
		return true;
	CStruct* structure = ModifiableStructure(info);
	uint32_t value = 0;
	// The mark is a name checksum, not an integer; only "true" is rewritten.
	if (structure != nullptr && structure->GetChecksum(kPlayingMissedNote, &value) && value == "true"_crc)
		structure->AddChecksum(kPlayingMissedNote, "false"_crc);
	return true;
}

// HitNotes needs the gameplay object and is bound through CGameplay::Call, while HandleHitNote
// works without it.
const Script::SFunctionRow kRows[] = {
    {"RaduraEvent_HitNotes_CFunc", Script::Member<&CGameplay::Call<&HitNotes>>()},
    {"handle_hit_note_CFunc", HandleHitNote},
};

} // namespace
} // namespace HitNoteHandlersDetail

std::span<const Script::SFunctionRow> HitNoteScriptFunctionRows() { return HitNoteHandlersDetail::kRows; }

} // namespace Game
