/*
 * Plays the band's animations along with the song. The drum and fret-hand iterators walk a note
 * chart against the song timer, keeping their progress in the calling script's state buffer; the
 * script must call Setup first, then the iterator until it returns true, then Cleanup. The tempo
 * and stance functions instead pick an animation from the set named in a member's info structure,
 * by stance, skill level and tempo class. Those last two come from the player status structures,
 * through the CFuncs functions at the end.
 */
#include "game/rules/band_iterators.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/random.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/song_arrays.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/components/anim_tree_component.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_tracker.h"

namespace Game
{

namespace BandIteratorsDetail
{
namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

constexpr uint32_t kPoseFingers = "pose_fingers"_crc;
constexpr uint32_t kPoseHoldSeconds = 0x91D3E157;
constexpr uint32_t kGemColors = "gem_colors"_crc;
constexpr uint32_t kGemColorsText = "gem_colors_text"_crc;
constexpr uint32_t kPlayer1Status = "player1_status"_crc;
constexpr uint32_t kPlayer2Status = "player2_status"_crc;
constexpr uint32_t kStanceResult = 0x1337E58E;
constexpr uint32_t kLoopFlag = 0xEE82DBC8;
constexpr uint32_t kStanceNoLoop = 0xDAEE973D;
constexpr uint32_t kStanceScriptsToStop = 0x53CF69F4;
constexpr uint32_t kStanceTransitionScript = 0xAB2522E1;
constexpr uint32_t kTransitionCount = 0x21967F44;
constexpr uint32_t kTransitionFrom = 0x22753039;
constexpr uint32_t kTransitionTo = 0x4D998B3F;
constexpr uint32_t kStanceIntroAlt = 0x0ADF7BB6;
// Further frets of a note are left out of its chord.
constexpr int kMaxChordFrets = 4;

// The fret-finger iterator's state, attached to the calling script.
struct SFretFingers
{
	// 0 sets up the walk, 1 compares the time with the next note, 2 reads the timer again, 3 plays
	// a due note and 4 is the end, which is never left.
	int32_t state;
	// Notes still to be played, counted after the lead-in skip.
	int32_t eventsLeft;
	uint32_t target;
	float timeOffsetMs;
	float skipLeadInMs;
	uint32_t gemArray;
	// Start of the next entry, which holds the note's time, then its length, then its fret bits.
	uint32_t index; // in integers
	uint32_t count; // entries
	uint32_t stride;
	// True while a pose is held that has yet to be released; the two times below mean something
	// only then.
	bool posing;
	float poseStartMs;
	float poseLengthMs;
	uint32_t chord;
	int32_t noteLengthMs;
	// Song time at the last reading. Notes that are handled in the same call share it.
	float timeMs;
};
// The state buffer is requested by size alone, so no constructor or destructor runs on this state
// and it must stay plain data.
static_assert(std::is_trivially_copyable_v<SFretFingers>);

float SongTimeMs(float offsetMs) { return static_cast<float>(CFuncs::GetSongTimerMs(offsetMs)); }

void LaunchPose(uint32_t chord, uint32_t target, CScript* script)
{
	CStruct launch;
	launch.AddChecksum("type"_crc, kPoseFingers);
	// A target of 0 leaves the parameter out altogether; the release to "none" is launched that
	// way.
	if (target != 0)
		launch.AddChecksum("Target"_crc, target);
	CStruct data;
	data.AddChecksum("chord"_crc, chord);
	launch.AddStructure("data"_crc, &data);
	CallScriptFunction("LaunchEvent"_crc, &launch, script, "the fret hand's chord");
}

// The chord of a note: the lowest struck fret's colour, continued with "_<colour text>" for each further fret.
uint32_t ChordOf(int32_t length, int32_t frets, int32_t* noteLength)
{
	const CArray* colours = Script::GetArray(kGemColors);
	const CArray* texts = Script::GetArray(kGemColorsText);
	uint32_t chord = 0;
	int taken = 0;
	// Frets of 5 have bits 0 and 2 set, so the chord is colour 0 continued with "_" and the text
	// of colour 2. The limit of 32 keeps the shift within the mask's width.
	for (uint32_t i = 0; colours != nullptr && i < colours->GetSize() && i < 32 && taken < kMaxChordFrets; ++i)
	{
		// A note of length 0 never gets a chord, whatever its frets, and noteLength is then left
		// as the caller set it.
		if ((frets & (1 << i)) == 0 || length == 0)
			continue;
		*noteLength = length;
		if (taken == 0)
			chord = static_cast<uint32_t>(colours->GetChecksum(i));
		else
		{
			const char* text = texts != nullptr && i < texts->GetSize() ? texts->GetString(i) : nullptr;
			if (text == nullptr)
			{
				Core::LogOnce(Core::LogChannel::Game, "gem_colors_text", Core::LogLevel::Warning,
				              "FretFingers_iterator_CFunc: no gem_colors_text for fret %u; chords end there", i);
				// The frets gathered so far still make a valid chord, so it is returned shortened
				// instead of dropped.
				break;
			}
			chord = Crc::ExtendChecksum(chord, (std::string("_") + text).c_str());
		}
		++taken;
	}
	return chord;
}

// State 0: the chart, the lead-in skip. False when there is nothing to walk.
bool StartFretFingers(SFretFingers& it, const CStruct* params)
{
	it.target = Script::Lib::ReadChecksum(params, "Target"_crc, 0, Script::Lib::ENeed::Required);
	const uint32_t song = Script::Lib::ReadChecksum(params, "song_name"_crc, 0, Script::Lib::ENeed::Required);
	const char* name = SongNameText(song);
	const char* part = Script::Lib::ReadString(params, "part"_crc, "");
	if (name == nullptr)
		return false;
	char text[256];
	// The part has to bring its own underscore: a name of "abc" with the part "rhythm_" gives
	// "abc_song_rhythm_expert", and an empty part gives "abc_song_expert".
	std::snprintf(text, sizeof(text), "%s_song_%sexpert", name, part != nullptr ? part : "");
	it.gemArray = RecordArrayName(text);
	const CArray* gems = Script::GetArray(it.gemArray);
	if (gems == nullptr)
		return false;
	// At least 1, because the stride divides the array size below and moves the index on.
	it.stride = static_cast<uint32_t>(std::max(Script::GetInteger(kGemStride), 1));
	it.index = 0;
	// The division drops an incomplete entry at the end of the array.
	it.count = gems->GetSize() / it.stride;
	it.timeOffsetMs = Script::Lib::ReadFloat(params, "time_offset"_crc, 0.0f, ENeed::Required);
	it.timeMs = SongTimeMs(it.timeOffsetMs);
	if (it.count == 0)
		return false;
	it.skipLeadInMs = Script::Lib::ReadFloat(params, "skipleadin"_crc, 0.0f, ENeed::Required);
	// Passes over notes that are already too old. At 10000 ms with a skip of 2000, notes at 8000
	// or earlier are dropped, while one at 9000 is kept and plays on the first pass because it is
	// already due.
	while (it.count > 0 && static_cast<float>(SongArrayInteger(*gems, it.index)) <= it.timeMs - it.skipLeadInMs)
	{
		it.index += it.stride;
		--it.count;
	}
	if (it.count == 0)
		return false;
	// Taken only now, so that the skipped notes are not counted.
	it.eventsLeft = static_cast<int32_t>(it.count);
	it.posing = false;
	it.poseStartMs = 0.0f;
	it.poseLengthMs = 0.0f;
	return true;
}

// The information structure of a band member: the global "<identifier>_Info".
CStruct* MemberInfo(uint32_t object) { return ModifiableStructure(Crc::ExtendChecksum(object, "_Info")); }

// Gives 0 when there is no script or the script runs on no object.
uint32_t CallerId(const CScript* script)
{
	const Script::IScriptObject* object = script != nullptr ? script->GetObject() : nullptr;
	return object != nullptr ? object->GetId() : 0;
}

float ReadGlobalFloat(uint32_t name) { return Script::GetFloat(name); }

// A component of a structure that is a structure: the structure, else null.
CStruct* SubStructure(const CStruct* parent, uint32_t key)
{
	CStruct* out = nullptr;
	return parent != nullptr && parent->GetStructure(key, &out) ? out : nullptr;
}

// ---- The drummer

constexpr uint32_t kDrummer = "drummer"_crc;
constexpr uint32_t kDrummerAnims = "drummer_anims"_crc;
constexpr uint32_t kDrummerInfo = "drummer_info"_crc;
constexpr uint32_t kDrumBlendTime = "drum_blend_time"_crc;
constexpr uint32_t kLeftHiHatAnim = 0x1993FB6B;
constexpr uint32_t kRightHiHatAnim = 0xE39CC608;
constexpr uint32_t kCountOffHiHatAnim = 0xA1599F46;
// The scripts that play an arm's animation on the drummer: the left arm's is ours, the right arm's the data's.
constexpr uint32_t kLeftArmScript = "drummer_left_arm_anim"_crc;
constexpr uint32_t kRightArmScript = 0x8B990189;
constexpr uint32_t kKickTarget = 0x4628E44E;
constexpr uint32_t kKickTree = 0xDD1AB0FF;
constexpr uint32_t kKickTimer = 0xA8BDEF85;
constexpr float kHiHatBlend = 0.2f;

struct SDrumIterator
{
	SArrayIterator walk;
};
// Lives in a raw state buffer too, so the same rule holds as for SFretFingers.
static_assert(std::is_trivially_copyable_v<SDrumIterator>);

// A random animation of the drum-track structure's "track_<note>"; 0 without one.
uint32_t RandomDrumTrack(int32_t note)
{
	const CStruct* tracks = Script::GetStructure(kDrummerAnims);
	char name[32];
	// Note 40 looks up the array "track_40" by the checksum of that name.
	std::snprintf(name, sizeof(name), "track_%d", note);
	CArray* track = nullptr;
	if (tracks == nullptr || !tracks->GetArray(Crc::GenerateChecksumValue(name), &track) || track == nullptr ||
	    track->GetSize() == 0)
		return 0;
	// The random index is drawn from the array's size, which is why an empty track has to be
	// refused above.
	return static_cast<uint32_t>(
	    track->GetChecksum(static_cast<uint32_t>(Mth::Rnd(static_cast<int>(track->GetSize())))));
}

// The arm's script, run at once on the drummer after its running one of that name is stopped.
void PlayDrummerArm(Obj::CObject& drummer, bool left, float blend, uint32_t anim, CScript* caller)
{
	// Tested before anything is stopped, so a note without an animation leaves the arm's current
	// script running.
	if (anim == 0)
		return;
	const uint32_t script = left ? kLeftArmScript : kRightArmScript;
	Script::KillObjectScriptsWithName(&drummer, script, caller);
	CStruct params;
	params.AddChecksum("anim"_crc, anim);
	// Only the left arm's script is handed the blend time; for the right arm the argument has no
	// effect.
	if (left)
		params.AddFloat("BlendDuration"_crc, blend);
	if (CScript* spawned = drummer.SpawnScript(script, &params, caller != nullptr ? caller->GetSpawnId() : 0, false))
		spawned->Update();
}

// A component of the drummer status, when there is one.
void SetDrummerStatus(uint32_t key, int32_t note)
{
	if (CStruct* status = ModifiableStructure(kDrummerInfo))
		status->AddInteger(key, note);
}

bool CountOffIsHiHat()
{
	// An unknown song, or one without a count-off entry, counts as not using the hi-hat. The names
	// are compared without regard to case.
	const CStruct* song = FindSong(Script::GetChecksum("current_song"_crc));
	const char* countOff = nullptr;
	if (song == nullptr || !song->GetString("countoff"_crc, &countOff) || countOff == nullptr)
		return false;
	for (const char* hiHat : {"HiHat01", "HiHat02", "HiHat03"})
		if (strcasecmp(countOff, hiHat) == 0)
			return true;
	return false;
}

// The drummer's part of one drum note.
class CDrumAction final : public IArrayIteratorAction
{
public:
	CDrumAction(const CGameplay& game, CScript* caller) : m_game(game), m_caller(caller) {}

	// Sorts the note by number: 37 to 45 go to the left arm, 49 to 57 to the right, 36 and 48 are
	// kicks and 70 is the hi-hat. Each right-side number is its left one plus 12, so 40 plays a
	// "track_40" animation on the left arm and 52 a "track_52" on the right. Other numbers do
	// nothing.
	void Fire(const CArray& array, uint32_t index, float) override
	{
		Obj::CTracker* tracker = m_game.Services().tracker.Tracker();
		Obj::CObject* drummer = tracker != nullptr ? tracker->GetObject(kDrummer) : nullptr;
		// Without a drummer the note is dropped whole, including the kick events that need no
		// model.
		if (drummer == nullptr)
			return;
		// The entry starts at index, and the note number is the integer after it.
		const int32_t note = SongArrayInteger(array, index + 1);
		const float blend = Script::GetFloat(kDrumBlendTime);
		if (note >= 37 && note <= 45)
		{
			PlayDrummerArm(*drummer, true, blend, RandomDrumTrack(note), m_caller);
			SetDrummerStatus("last_left_arm_note"_crc, note);
		}
		else if (note >= 49 && note <= 57)
		{
			PlayDrummerArm(*drummer, false, blend, RandomDrumTrack(note), m_caller);
			SetDrummerStatus("last_right_arm_note"_crc, note);
		}
		else if (note == 36)
			BroadcastSystemEvent(m_game, "drumkick_left"_crc, nullptr);
		else if (note == 48)
			Kick(*drummer, blend);
		else if (note == 70)
			HiHat(*drummer);
	}

private:
	void Kick(Obj::CObject& drummer, float blend)
	{
		// Sent before the animation is looked up, so listeners hear of the kick even when the
		// drummer has nothing to play for it.
		BroadcastSystemEvent(m_game, "drumkick_right"_crc, nullptr);
		const uint32_t anim = RandomDrumTrack(48);
		// A track may list "none" as an entry; drawing it means this kick moves nothing.
		if (anim == 0 || anim == "none"_crc)
			return;
		auto* composite = dynamic_cast<Obj::CCompositeObject*>(&drummer);
		auto* tree = composite != nullptr
		                 ? dynamic_cast<Obj::CAnimTreeComponent*>(composite->GetComponent(Obj::kAnimTreeComponentType))
		                 : nullptr;
		// Needs a composite object with an animation tree component; any other drummer gets the
		// event alone.
		if (tree != nullptr)
			tree->PlayAnim(anim, false, false, kKickTarget, kKickTimer, kKickTree, blend, 1.0f);
	}
	void HiHat(Obj::CObject& drummer)
	{
		if (CStruct* status = ModifiableStructure(kDrummerInfo))
			status->AddFloat("desired_twist"_crc, 0.0f);
		// With a hi-hat count-off only the right arm moves, playing the count-off animation;
		// otherwise both arms get their own.
		if (CountOffIsHiHat())
			PlayDrummerArm(drummer, false, kHiHatBlend, kCountOffHiHatAnim, m_caller);
		else if (const CStruct* anims = Script::GetStructure(kDrummerAnims))
		{
			// Both start at 0, so an animation the structure lacks is skipped by PlayDrummerArm
			// and that arm goes on as it was.
			uint32_t left = 0;
			uint32_t right = 0;
			anims->GetChecksum(kLeftHiHatAnim, &left);
			anims->GetChecksum(kRightHiHatAnim, &right);
			PlayDrummerArm(drummer, true, kHiHatBlend, left, m_caller);
			PlayDrummerArm(drummer, false, kHiHatBlend, right, m_caller);
		}
		// Cleared after either branch, so the status no longer names the arm notes played before
		// the hi-hat.
		SetDrummerStatus("last_left_arm_note"_crc, 0);
		SetDrummerStatus("last_right_arm_note"_crc, 0);
	}

	// Neither is owned. DrumIterator builds the action anew on each call, so these last for one
	// step and only the walk itself is kept in the buffer.
	const CGameplay& m_game;
	CScript* m_caller;
};

} // namespace
} // namespace BandIteratorsDetail

namespace D = BandIteratorsDetail;

bool DrumSetup(Script::CStruct*, Script::CScript* script)
{
	// False without a script or when no buffer could be had.
	return script != nullptr && script->AllocStateBuffer(sizeof(D::SDrumIterator)) != nullptr;
}

bool DrumCleanup(Script::CStruct*, Script::CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	// Reports success even when there was no script, and so nothing to free.
	return true;
}

bool DrumIterator(CGameplay& game, Script::CStruct* params, Script::CScript* script)
{
	auto* it = script != nullptr ? static_cast<D::SDrumIterator*>(script->GetStateBuffer()) : nullptr;
	if (it == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "Drum_iterator_CFunc: called without its Setup");
		return true;
	}
	// Runs on the first call, since the walk leaves this state once it has begun. The parameters
	// read here are not read again while the walk goes on.
	if (it->walk.state == SArrayIterator::EState::SetUp)
	{
		uint32_t song = 0;
		// A song named in the parameters wins over the global current song.
		if (params == nullptr || !params->GetChecksum("song_name"_crc, &song))
			song = Script::GetChecksum("current_song"_crc);
		const float offset = Script::Lib::ReadFloat(params, "time_offset"_crc, 0.0f, D::ENeed::Required);
		const float skip = Script::Lib::ReadFloat(params, "skipleadin"_crc, 0.0f, D::ENeed::Required);
		// True means finished, so a chart that cannot be walked ends the iterator at once.
		if (!BeginArrayIterator(it->walk, SongArrayName(song, "_drums_notes"), 2, false, offset, skip, false))
			return true;
	}
	D::CDrumAction action(game, script);
	return StepArrayIterator(it->walk, action);
}

bool FretFingersSetup(Script::CStruct*, Script::CScript* script)
{
	// No field is filled in here, so the iterator depends on the buffer starting out with state 0.
	return script != nullptr && script->AllocStateBuffer(sizeof(D::SFretFingers)) != nullptr;
}

bool FretFingersCleanup(Script::CStruct*, Script::CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

// Runs the state machine until it has to wait, returning false, or has ended, returning true. One
// call can play several notes: after a due note it goes straight back to comparing, so a late call
// catches up with every note whose time has been reached.
bool FretFingersIterator(Script::CStruct* params, Script::CScript* script)
{
	auto* it = script != nullptr ? static_cast<D::SFretFingers*>(script->GetStateBuffer()) : nullptr;
	if (it == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "FretFingers_iterator_CFunc: called without its Setup");
		return true;
	}
	for (;;)
	{
		if (it->state == 0)
		{
			if (!D::StartFretFingers(*it, params))
			{
				it->state = 4;
				return true;
			}
			it->state = 1;
			continue;
		}
		if (it->state == 4)
			return true;
		// Looked up by name again on each pass instead of keeping a pointer between calls, because
		// the chart can be unloaded while the script waits. The size test also catches a shorter
		// array under the same name.
		const Script::CArray* gems = Script::GetArray(it->gemArray);
		if (gems == nullptr || gems->GetSize() < it->index + it->stride)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
			          "FretFingers_iterator_CFunc: the chart went away during the walk; it ends");
			it->state = 4;
			return true;
		}
		switch (it->state)
		{
		case 1:
			// A due note is taken before the release below is considered, so one pose can change
			// into the next without a "none" in between.
			if (it->timeMs >= static_cast<float>(SongArrayInteger(*gems, it->index)))
			{
				it->state = 3;
				break;
			}
			// The hold has run out and no note is due, so the hand is released once; clearing
			// posing keeps it from being launched again on later calls.
			if (it->posing && it->timeMs - it->poseStartMs > it->poseLengthMs)
			{
				it->posing = false;
				D::LaunchPose("none"_crc, 0, script);
			}
			// Set before leaving so that the next call reads the timer first; comparing against
			// the old time would never find a new note due.
			it->state = 2;
			return false;
		case 2:
			it->timeMs = D::SongTimeMs(it->timeOffsetMs);
			it->state = 1;
			break;
		// State 3, a due note. The length is zeroed first because ChordOf writes it only when it
		// takes a fret.
		default:
		{
			it->noteLengthMs = 0;
			it->chord = D::ChordOf(SongArrayInteger(*gems, it->index + 1), SongArrayInteger(*gems, it->index + 2),
			                       &it->noteLengthMs);
			if (it->chord != 0)
			{
				it->poseStartMs = it->timeMs;
				it->posing = true;
				// The global is in seconds and the note's length in milliseconds: a hold of 0.5
				// and a note of 300 keep the pose for 800 ms.
				it->poseLengthMs =
				    D::ReadGlobalFloat(D::kPoseHoldSeconds) * 1000.0f + static_cast<float>(it->noteLengthMs);
				D::LaunchPose(it->chord, it->target, script);
			}
			else
				it->posing = false;
			// Moved on only after the note's length and frets have been read through the old
			// index.
			it->index += it->stride;
			if (--it->eventsLeft <= 0)
			{
				it->state = 4;
				return true;
			}
			it->state = 1;
			break;
		}
		}
	}
}

bool GetSongTempoCFunc(Script::CStruct*, Script::CScript* script)
{
	float tempo = 0.0f;
	int32_t beat = 0;
	CFuncs::GetSongTempo(&tempo, &beat);
	Script::Lib::CResults results(script);
	results.AddFloat("tempo"_crc, tempo);
	results.AddInteger("beat_duration"_crc, beat);
	return true;
}

bool GetAnimSpeedForTempoCFunc(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults(script).AddChecksum("anim_speed"_crc, CFuncs::GetTempoClass());
	return true;
}

bool GetSkillLevelCFunc(Script::CStruct*, Script::CScript* script)
{
	// The level depends on which band member the calling script runs on, hence the object's id.
	Script::Lib::CResults(script).AddChecksum("skill"_crc, CFuncs::GetSkillLevel(D::CallerId(script)));
	return true;
}

// Picks an animation for the calling band member and hands it back as script results instead of
// playing it. Returns false, with no results, when the member's info, the animation set or a
// fitting list of candidates is missing.
bool PlayTempoAnimCFunc(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t object = D::CallerId(script);
	Script::CStruct* info = D::MemberInfo(object);
	uint32_t setName = 0;
	uint32_t stance = 0;
	uint32_t last = 0;
	if (info == nullptr || !info->GetChecksum("anim_set"_crc, &setName))
		return false;
	info->GetChecksum("stance"_crc, &stance);
	info->GetChecksum("last_anim_name"_crc, &last);
	const uint32_t anim = Script::Lib::ReadChecksum(params, "anim"_crc, "IDLE"_crc);
	const float blend = Script::Lib::ReadFloat(params, "BlendDuration"_crc, 0.2f);
	uint32_t speed = 0;
	// An "anim_speed" in the parameters overrides the class worked out from the song's tempo.
	if (params == nullptr || !params->GetChecksum("anim_speed"_crc, &speed))
		speed = CFuncs::GetTempoClass();
	// The set is nested: stance, then animation, then skill level, and in that an array of
	// candidates for each tempo class.
	const Script::CStruct* stanceSet = D::SubStructure(Script::GetStructure(setName), stance);
	const Script::CStruct* animSet = D::SubStructure(stanceSet, anim);
	if (animSet == nullptr)
		return false;
	const Script::CStruct* level = D::SubStructure(animSet, CFuncs::GetSkillLevel(object));
	Script::CArray* candidates = nullptr;
	if (level == nullptr || !level->GetArray(speed, &candidates, true) || candidates == nullptr ||
	    candidates->GetSize() == 0)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "vore_play_tempo_anim_cfunc: the animation set %08X has no candidates for this level and tempo",
		          setName);
		return false;
	}
	const int count = static_cast<int>(candidates->GetSize());
	int k = 0;
	if (count > 1)
	{
		k = Mth::Rnd(count);
		// Draws again when the choice repeats the last animation. With 3 candidates and k at 1, a
		// second draw of 0 stays 0 and a draw of 1 becomes 2, so the same index is not taken
		// twice. A lone candidate skips this and does repeat.
		if (static_cast<uint32_t>(candidates->GetChecksum(static_cast<uint32_t>(k))) == last)
		{
			const int m = Mth::Rnd(count - 1);
			k = m == k ? m + 1 : m;
		}
	}
	const auto chosen = static_cast<uint32_t>(candidates->GetChecksum(static_cast<uint32_t>(k)));
	Script::Lib::CResults results(script);
	results.AddChecksum(D::kStanceResult, chosen);
	results.AddFloat("blend_duration"_crc, blend);
	// The loop flag is 0 for these two stances and 1 for all others.
	results.AddInteger(D::kLoopFlag, stance == "stance_frontend"_crc || stance == D::kStanceNoLoop ? 0 : 1);
	// Remembered in the member's info so that the next call can avoid it.
	info->AddChecksum("last_anim_name"_crc, chosen);
	return true;
}

bool PlayStanceTransitionCFunc(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t object = D::CallerId(script);
	Script::Lib::ReadChecksum(params, "anim_set"_crc, 0, Script::Lib::ENeed::Required);
	const uint32_t oldStance = Script::Lib::ReadChecksum(params, "old_stance"_crc, 0, Script::Lib::ENeed::Required);
	const uint32_t newStance = Script::Lib::ReadChecksum(params, "new_stance"_crc, 0, Script::Lib::ENeed::Required);
	const Script::CStruct* info = D::MemberInfo(object);
	uint32_t setName = 0;
	if (info == nullptr || !info->GetChecksum("anim_set"_crc, &setName))
		return false;
	const Script::CStruct* transitions =
	    D::SubStructure(D::SubStructure(Script::GetStructure(setName), oldStance), "transitions"_crc);
	if (transitions == nullptr)
		return false;
	uint32_t anim = 0;
	// A transition is stored in one of two forms: a structure split by skill level and tempo
	// class, or a single animation used for all of them.
	if (const Script::CStruct* byLevel = D::SubStructure(transitions, newStance))
	{
		const Script::CStruct* level = D::SubStructure(byLevel, CFuncs::GetSkillLevel(object));
		if (level == nullptr || !level->GetChecksum(CFuncs::GetTempoClass(), &anim))
			return false;
	}
	else if (!transitions->GetChecksum(newStance, &anim))
		return false;
	// Every failing return lies above this point, so a transition that is not found leaves the
	// member's running scripts alone.
	Script::IScriptObject* self = script != nullptr ? script->GetObject() : nullptr;
	if (self != nullptr)
		Script::KillObjectScriptsWithName(self, D::kStanceScriptsToStop, script);
	// Stays 0 when the info has no such entry, and then only an intro runs the transition script.
	int32_t count = 0;
	info->GetInteger(D::kTransitionCount, &count);
	const bool intro = newStance == "INTRO"_crc || newStance == D::kStanceIntroAlt || newStance == D::kStanceNoLoop ||
	                   (newStance == "stance_frontend"_crc && oldStance == D::kStanceNoLoop);
	if (intro || count > 0)
	{
		Script::CStruct run;
		// An intro goes from 0 to 2 and any other transition from 2 back to 0.
		run.AddInteger(D::kTransitionFrom, intro ? 0 : 2);
		run.AddInteger(D::kTransitionTo, intro ? 2 : 0);
		Script::RunScript(D::kStanceTransitionScript, &run, self);
	}
	Script::Lib::CResults(script).AddChecksum(D::kStanceResult, anim);
	return true;
}

} // namespace Game

namespace CFuncs
{

// Works out beats per minute from the first player's beat time in milliseconds: 500 gives 1000 /
// 500 * 60 = 120. A missing or zero beat time gives a tempo of 100 with a beat duration of 0, so
// callers must not divide by the duration untested.
void GetSongTempo(float* tempo, int32_t* beatDuration)
{
	using namespace Crc::literals;
	int32_t beat = 0;
	const Script::CStruct* status = Script::GetStructure(Game::BandIteratorsDetail::kPlayer1Status);
	if (status == nullptr || !status->GetInteger("current_song_beat_time"_crc, &beat, true))
		beat = 0;
	*tempo = beat == 0 ? 100.0f : 1000.0f / static_cast<float>(beat) * 60.0f;
	*beatDuration = beat;
}

// Picks the nearest of three reference tempos by comparing with the midpoints between them. With
// 90, 120 and 150, a tempo below 105 is slow, one from 105 up to but not including 135 is med, and
// the rest are fast. The globals have to rise in that order for this to hold.
uint32_t GetTempoClass()
{
	using namespace Crc::literals;
	float tempo = 0.0f;
	int32_t beat = 0;
	GetSongTempo(&tempo, &beat);
	namespace D = Game::BandIteratorsDetail;
	const float slow = D::ReadGlobalFloat("slow_tempo"_crc);
	const float med = D::ReadGlobalFloat("med_tempo"_crc);
	const float fast = D::ReadGlobalFloat("fast_tempo"_crc);
	if (tempo < (slow + med) / 2.0f)
		return "slow"_crc;
	if (tempo < (med + fast) / 2.0f)
		return "med"_crc;
	return "fast"_crc;
}

// Rates a band member by the health of the player who stands behind it.
uint32_t GetSkillLevel(uint32_t object)
{
	using namespace Crc::literals;
	namespace D = Game::BandIteratorsDetail;
	const Script::CStruct* one = Script::GetStructure(D::kPlayer1Status);
	const Script::CStruct* two = Script::GetStructure(D::kPlayer2Status);
	const int32_t players = Script::GetInteger("current_num_players"_crc);
	auto partOf = [](const Script::CStruct* status)
	{
		uint32_t part = 0;
		if (status != nullptr)
			status->GetChecksum("part"_crc, &part);
		return part;
	};
	// The first player stands in for any member not named below. The guitarist follows the second
	// player unless there is one player or the first one's part is "radura"; the bassist follows
	// the second only in a two-player game where that player's part is "bass".
	const Script::CStruct* status = one;
	if (object == "guitarist"_crc)
		status = players == 1 || partOf(one) == "radura"_crc ? one : two;
	else if (object == "bassist"_crc)
		status = players == 2 && partOf(two) == "bass"_crc ? two : one;
	// Without a status or a health entry this stays at 1, which rates as normal.
	float health = 1.0f;
	if (status != nullptr)
		status->GetFloat("current_health"_crc, &health);
	// Both limits are strict, so a health equal to either one is still normal.
	if (health < 0.66f)
		return "bad"_crc;
	if (health > 1.33f)
		return "good"_crc;
	return "normal"_crc;
}

} // namespace CFuncs
