/*
 * Walks a song's note chart against the song timer and broadcasts one event for each note as it
 * falls due, then an end event after the last. Progress is kept in a block in the calling script's
 * state buffer: GemArrayStepperSetup allocates it, GemArrayStepper resumes from it on each call
 * and GemArrayStepperCleanup frees it. The event data carry the chart's name and the note's
 * position in it. GemStep takes those same fields, finds the note again, runs a gem function for
 * its frets and then an after function.
 */
#include "game/rules/gem_stepper.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/input_arrays.h"
#include "game/rules/song_arrays.h"
#include "game/rules/song_frame.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

constexpr uint32_t kStepperPlayerText = "player_text"_crc;
constexpr uint32_t kIteratorText = "iterator_text"_crc;
constexpr uint32_t kDifficultyText = 0x818AF862;
constexpr uint32_t kInputArrayPrefix = 0xA4BF357E;
constexpr uint32_t kStepperTimeOffset = "time_offset"_crc;
constexpr uint32_t kStepperSkipLeadIn = "skipleadin"_crc;
constexpr uint32_t kOnePerFrame = "one_event_per_frame"_crc;
constexpr uint32_t kStepperPlayer = "player"_crc;
constexpr uint32_t kStepperDifficulty = "difficulty"_crc;
constexpr uint32_t kPart = "part"_crc;
constexpr uint32_t kStepperSongName = "song_name"_crc;
constexpr uint32_t kStepperSong = "song"_crc;
constexpr uint32_t kArrayEntry = "array_entry"_crc;
constexpr uint32_t kTime = "time"_crc;
constexpr uint32_t kInputArray = "input_array"_crc;
constexpr uint32_t kDifficultyListProps = "difficulty_list_props"_crc;
constexpr uint32_t kTextNl = "text_nl"_crc;
constexpr uint32_t kGemFunction = "gem_function"_crc;
constexpr uint32_t kAfterFunction = 0xA37D2F5D;
constexpr uint32_t kStepperPlayerStatus = "player_status"_crc;
constexpr uint32_t kCreateGem = "create_gem"_crc;
constexpr uint32_t kFillInputArray = "fill_input_array"_crc;
constexpr uint32_t kEvent = "event"_crc;
constexpr uint32_t kFretIndex = 0xEDBD8D9B;

constexpr size_t kTextSize = 64;

// Lives in the script's raw state buffer, and no constructor runs on it. Neither Setup nor
// StartStepper writes the first `state` or `count`, so the buffer has to start out zeroed: 0 is
// kSetUp, and a count of 0 passes the chart check before the lead-in.
struct SGemStepper
{
	int32_t state;
	int32_t eventsLeft;
	float timeOffsetMs;
	float skipLeadInMs;
	bool onePerFrame;
	// True when the chart is an array of note arrays, false when it is one flat array of integers
	// with `stride` elements to a note.
	bool entryArrays;
	uint32_t song;
	uint32_t inputArray;
	uint32_t eventName;
	uint32_t endName;
	// Position of the current note: its number in a chart of note arrays, its first element in a
	// flat chart. With a stride of 3 the fifth note is at 4 or at 12.
	uint32_t index;
	// Notes, not elements. The lead-in sets it to the whole chart and then takes off the notes it
	// skipped.
	uint32_t count;
	uint32_t stride;
	float timeMs;
};

// The path is kSetUp, kLeadIn, then kCompare and kWait in turn until a note is due, kAction for
// that note, and back to kCompare or on to kEnd and kDone. kSetUp has to stay 0, the value a fresh
// block starts with.
enum EStepperState : int32_t
{
	kSetUp = 0,
	kLeadIn = 1,
	kCompare = 2,
	kWait = 3,
	kAction = 4,
	kEnd = 5,
	kDone = 6,
};

float StepperSongTimeMs(float offsetMs) { return static_cast<float>(CFuncs::GetSongTimerMs(offsetMs)); }

bool CopyText(char (&out)[kTextSize], const char* text, const char* what)
{
	// snprintf returns the length the whole text needs, so a result of 64 or more means it was
	// cut; 63 characters still fit. A null text is copied as an empty one and counts as success.
	const int written = std::snprintf(out, kTextSize, "%s", text != nullptr ? text : "");
	if (written < 0 || static_cast<size_t>(written) >= kTextSize)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "gem_array_stepper_CFunc: %s is too long", what);
		return false;
	}
	return true;
}

// Continues one checksum over the three texts in order, without building the joined string. An
// empty text leaves the checksum as it was.
uint32_t ExtendName(uint32_t seed, std::string_view a, std::string_view b, std::string_view c)
{
	uint32_t name = seed;
	for (std::string_view text : {a, b, c})
	{
		if (!text.empty())
			name = Crc::ExtendChecksumBytes(name, text.data(), static_cast<int>(text.size()));
	}
	return name;
}

// Looks the difficulty up in the global list by its checksum; the result stays null when the list
// or the difficulty's structure is missing.
const char* DifficultyText(uint32_t difficulty)
{
	const CStruct* list = Script::GetStructure(kDifficultyListProps);
	CStruct* props = nullptr;
	const char* text = nullptr;
	if (list != nullptr && list->GetStructure(difficulty, &props) && props != nullptr)
		props->GetString(kTextNl, &text);
	return text;
}

// State 0: names, texts and the chart. False when the stepper cannot start (it has then finished).
bool StartStepper(SGemStepper& it, const CStruct* params)
{
	// Read once here, so a later change of the global does not affect a stepper that is already
	// running.
	it.stride = static_cast<uint32_t>(Script::GetInteger(kGemStride));
	it.onePerFrame = Script::Lib::HasFlag(params, kOnePerFrame);
	it.timeOffsetMs = Script::Lib::ReadFloat(params, kStepperTimeOffset, 0.0f);
	it.skipLeadInMs = Script::Lib::ReadFloat(params, kStepperSkipLeadIn, 0.0f);
	char playerText[kTextSize];
	char iteratorText[kTextSize];
	char difficultyText[kTextSize];
	char partText[kTextSize];
	if (!CopyText(playerText, Script::Lib::ReadString(params, kStepperPlayerText, "", ENeed::Required),
	              "player_text") ||
	    !CopyText(iteratorText, Script::Lib::ReadString(params, kIteratorText, "", ENeed::Required), "iterator_text") ||
	    !CopyText(partText, Script::Lib::ReadString(params, kPart, "", ENeed::Required), "part"))
		return false;
	const uint32_t difficulty = Script::Lib::ReadChecksum(params, kStepperDifficulty, 0, ENeed::Required);
	char arrayText[3 * kTextSize];
	// The prefix decides the kind of chart. With it, the chart is the player's input array, named
	// by prefix and player text; without it, the chart is the song's flat note array.
	if (const char* prefix = Script::Lib::ReadString(params, kInputArrayPrefix, nullptr); prefix != nullptr)
	{
		if (!CopyText(difficultyText, Script::Lib::ReadString(params, kDifficultyText, "", ENeed::Required),
		              "the difficulty text"))
			return false;
		std::snprintf(arrayText, sizeof(arrayText), "%s%s", prefix, playerText);
		it.song = Crc::GenerateChecksumValue(arrayText);
		// Chart and input array are the same here, so the events also name it as `input_array`.
		it.inputArray = it.song;
		it.entryArrays = true;
	}
	else
	{
		const char* songName = SongNameText(Script::Lib::ReadChecksum(params, kStepperSongName, 0));
		if (!CopyText(difficultyText, DifficultyText(difficulty), "the difficulty text") || songName == nullptr)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "gem_array_stepper_CFunc: no song name or no difficulty text; the stepper has no notes");
			return false;
		}
		// For a song text "abc", an empty part and the difficulty text "easy" the name is
		// "abc_song_easy".
		std::snprintf(arrayText, sizeof(arrayText), "%s_song_%s%s", songName, partText, difficultyText);
		it.song = RecordArrayName(arrayText);
		// Zero makes FireEvent leave `input_array` out of the event data.
		it.inputArray = 0;
		it.entryArrays = false;
	}
	it.eventName = GemStepEventName(playerText, iteratorText, difficultyText);
	it.endName = GemStepEndName(playerText, iteratorText, difficultyText);
	it.index = 0;
	// NoteCount divides by the stride for a flat chart, and the index would never advance with 0.
	// Charts of note arrays do not use it.
	if (!it.entryArrays && it.stride == 0)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "gem_array_stepper_CFunc: the gem stride is 0");
		return false;
	}
	if (Script::GetArray(it.song) == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "gem_array_stepper_CFunc: no chart '%s'; the stepper has no notes", arrayText);
		return false;
	}
	return true;
}

// A flat chart counts whole notes only: 31 elements with a stride of 3 are 10 notes, and the odd
// element is ignored.
uint32_t NoteCount(const SGemStepper& it, const CArray& array)
{
	return it.entryArrays ? array.GetSize() : array.GetSize() / it.stride;
}

// Writes the note's fields straight into `data`, which is the caller's own structure, so they
// remain there after the broadcast. Without a structure no event is sent.
void FireEvent(const CGameplay& game, const SGemStepper& it, uint32_t type, CStruct* data)
{
	if (data == nullptr)
		return;
	data->AddChecksum(kStepperSong, it.song);
	data->AddInteger(kArrayEntry, static_cast<int32_t>(it.index));
	data->AddFloat(kTime, it.timeMs);
	if (it.inputArray != 0)
		data->AddChecksum(kInputArray, it.inputArray);
	BroadcastSystemEvent(game, type, data);
}

SGemStepper* StepperBlock(CScript* script)
{
	// The buffer is plain memory that is cast to the block, so the type must need no constructor
	// or destructor of its own.
	static_assert(std::is_trivially_copyable_v<SGemStepper>);
	SGemStepper* block = script != nullptr ? static_cast<SGemStepper*>(script->GetStateBuffer()) : nullptr;
	if (block == nullptr)
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "gem_array_stepper_CFunc: called without its Setup");
	return block;
}

} // namespace

// The texts are joined in this fixed order: "p1", "a" and "easy" give the checksum of
// "gem_step_eventp1aeasy". A listener has to build its name the same way.
uint32_t GemStepEventName(std::string_view playerText, std::string_view iteratorText, std::string_view difficultyText)
{
	return ExtendName("gem_step_event"_crc, playerText, iteratorText, difficultyText);
}

uint32_t GemStepEndName(std::string_view playerText, std::string_view iteratorText, std::string_view difficultyText)
{
	return ExtendName("gem_step_end"_crc, playerText, iteratorText, difficultyText);
}

// Sends the event from the system id to the broadcast id. Without a tracker the event is dropped
// and an error is logged.
void BroadcastSystemEvent(const CGameplay& game, uint32_t type, CStruct* data)
{
	Obj::CTracker* tracker = game.Services().tracker.Tracker();
	if (tracker == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "event %08X: no object tracker to broadcast it", type);
		return;
	}
	tracker->LaunchEvent(type, Obj::kBroadcastId, Obj::kSystemId, data, true, -1.0f);
}

// Has to run before the first GemArrayStepper call of the script; false when there is no script or
// no buffer.
bool GemArrayStepperSetup(CStruct*, CScript* script)
{
	return script != nullptr && script->AllocStateBuffer(sizeof(SGemStepper)) != nullptr;
}

bool GemArrayStepperCleanup(CStruct*, CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

// Returns false while there is more to do, with the state saved for the next call, and true once
// finished. A failed start or a missing block also returns true, so the caller does not keep
// calling. One call can pass through several states and fire several notes.
bool GemArrayStepper(CGameplay& game, CStruct* params, CScript* script)
{
	SGemStepper* block = StepperBlock(script);
	if (block == nullptr)
		return true;
	SGemStepper& it = *block;
	CStruct* data = Script::Lib::CallerParams(script);
	// Events carry the calling script's parameters, or this call's own when that script has none.
	if (data == nullptr)
		data = params;
	for (;;)
	{
		if (it.state == kDone)
			return true;
		if (it.state == kSetUp)
		{
			if (!StartStepper(it, params))
			{
				it.state = kDone;
				return true;
			}
			it.state = kLeadIn;
			continue;
		}
		const CArray* array = Script::GetArray(it.song);
		// The chart is looked up by name on each pass, so no pointer is kept across calls or
		// broadcasts. Ending here keeps the index from running past a chart that has become too
		// short.
		if (array == nullptr || NoteCount(it, *array) < it.count)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
			          "gem_array_stepper_CFunc: chart %08X went away or shrank; the stepper ends", it.song);
			it.state = kDone;
			return true;
		}
		const uint32_t step = it.entryArrays ? 1 : it.stride;
		switch (it.state)
		{
		case kLeadIn:
		{
			it.count = NoteCount(it, *array);
			it.timeMs = StepperSongTimeMs(it.timeOffsetMs);
			// Notes at or before this time are passed over without an event. At song time 5000
			// with a skip of 1000 the threshold is 4000: notes at 3900 and 4000 are skipped, while
			// one at 4100 is kept and fires at once, being already due.
			const float threshold = it.timeMs - it.skipLeadInMs;
			uint32_t skipped = 0;
			// The count is tested first, so no time is read beyond the last note.
			while (skipped < it.count && static_cast<float>(SongEntryTime(*array, it.index)) <= threshold)
			{
				it.index += step;
				++skipped;
			}
			it.count -= skipped;
			// With no note left the stepper finishes here and sends no end event.
			if (it.count == 0)
			{
				it.state = kDone;
				return true;
			}
			it.eventsLeft = static_cast<int32_t>(it.count);
			it.state = kCompare;
			break;
		}
		case kCompare:
			// The time is read again only in kWait, so notes that are due together fire in one
			// call and carry the same time.
			if (it.timeMs >= static_cast<float>(SongEntryTime(*array, it.index)))
			{
				it.state = kAction;
				break;
			}
			// Set before returning, so the next call begins by reading the song time afresh.
			it.state = kWait;
			return false;
		case kWait:
			it.timeMs = StepperSongTimeMs(it.timeOffsetMs);
			it.state = kCompare;
			break;
		case kAction:
			FireEvent(game, it, it.eventName, data);
			it.index += step;
			// Counts the fired note off first: with one note left this gives 0 and moves on to the
			// end event.
			it.state = --it.eventsLeft > 0 ? kCompare : kEnd;
			// Returns even if the next note is already due; the end event likewise waits for the
			// call after the last note.
			if (it.onePerFrame)
				return false;
			break;
		case kEnd:
			// The index has already moved past the last note, so an unskipped flat chart of 10
			// notes with a stride of 3 reports entry 30.
			FireEvent(game, it, it.endName, data);
			it.state = kDone;
			return true;
		default:
			it.state = kDone;
			return true;
		}
	}
}

// Broadcasts the step event at once, without a chart or a timer. The name is checksummed from the
// joined text, in the order GemStepEventName uses, and must fit 255 characters.
bool GemArrayStepperCompressedBroadcastEvent(CGameplay& game, CStruct* params, CScript* script)
{
	const char* player = Script::Lib::ReadString(params, kStepperPlayerText, nullptr, ENeed::Required);
	const char* iterator = Script::Lib::ReadString(params, kIteratorText, nullptr, ENeed::Required);
	const char* difficulty = Script::Lib::ReadString(params, kDifficultyText, nullptr, ENeed::Required);
	if (player == nullptr || iterator == nullptr || difficulty == nullptr)
		return false;
	char joined[256];
	const int length = std::snprintf(joined, sizeof(joined), "gem_step_event%s%s%s", player, iterator, difficulty);
	if (length < 0 || static_cast<size_t>(length) >= sizeof(joined))
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "GemArrayStepperCompressedBroadcastEvent: the event name is longer than 255 characters");
		return false;
	}
	CStruct* data = Script::Lib::CallerParams(script);
	BroadcastSystemEvent(game, Crc::GenerateChecksumValue(joined), data != nullptr ? data : params);
	return true;
}

// Handles one step event: reads the note's time and fret mask from the chart, calls the gem
// function per fret, then the after function. A note that cannot be found is logged and returns
// true; only a refused CreateGem gives false.
bool GemStep(CGameplay& game, CStruct* params, CScript*)
{
	const uint32_t song = Script::Lib::ReadChecksum(params, kStepperSong, 0, ENeed::Required);
	// A missing entry reads as -1, which the check below turns away.
	const int32_t entry = Script::Lib::ReadInteger(params, kArrayEntry, -1, ENeed::Required);
	const uint32_t gemFunction = Script::Lib::ReadChecksum(params, kGemFunction, 0);
	const uint32_t afterFunction = Script::Lib::ReadChecksum(params, kAfterFunction, 0);
	const uint32_t statusName = Script::Lib::ReadChecksum(params, kStepperPlayerStatus, 0, ENeed::Required);
	const int32_t player = Script::Lib::ReadInteger(params, kStepperPlayer, 0, ENeed::Required);
	const float time = Script::Lib::ReadFloat(params, kTime, 0.0f);
	const CArray* gem = Script::GetArray(song);
	if (gem == nullptr || entry < 0)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "GemStep: no chart %08X or no entry; no note", song);
		return true;
	}
	const auto index = static_cast<uint32_t>(entry);
	int32_t noteTime = 0;
	uint32_t frets = 0;
	if (Script::Lib::Has(params, kInputArrayPrefix))
	{
		const CArray* note = index < gem->GetSize() ? SongArrayElement(*gem, index) : nullptr;
		if (note == nullptr)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "GemStep: chart %08X has no note %d", song,
			          entry);
			return true;
		}
		// Element 0 is the time and elements 1 to 5 are the frets, where a non-zero value means
		// played. {1200, 150, 0, 0, 0, 90} gives bits 0 and 4, a mask of 17. A shorter array
		// leaves its missing frets out.
		noteTime = SongArrayInteger(*note, 0);
		for (uint32_t fret = 0; fret < 5; ++fret)
		{
			if (fret + 1 < note->GetSize() && note->GetInteger(fret + 1) != 0)
				frets |= 1u << fret;
		}
	}
	else
	{
		// Needs the time, the length and the fret bits. Widened to 64 bits so that the sum cannot
		// wrap; in a chart of 30 elements entry 27 passes and 28 does not.
		if (static_cast<uint64_t>(index) + 2 >= gem->GetSize())
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "GemStep: chart %08X has no note at %d", song,
			          entry);
			return true;
		}
		noteTime = gem->GetInteger(index);
		frets = static_cast<uint32_t>(gem->GetInteger(index + 2));
	}

	bool complete = true;
	if (gemFunction != 0)
	{
		for (uint32_t fret = 0; fret < 5; ++fret)
		{
			if ((frets & (1u << fret)) == 0)
				continue;
			// Built anew for each fret, so nothing a gem function adds to it reaches the next one.
			CStruct call;
			call.AddChecksum("color"_crc, kFretColours[fret]);
			call.AddString("color_text"_crc, kFretColourTexts[fret]);
			call.AddInteger("marker"_crc, noteTime);
			call.AddFloat(kTime, time);
			call.AddChecksum(kStepperSong, song);
			call.AddInteger("entry"_crc, entry);
			call.AddInteger(kFretIndex, static_cast<int32_t>(fret));
			call.AddInteger(kStepperPlayer, player);
			call.AddString(kStepperPlayerText, Script::Lib::ReadString(params, kStepperPlayerText, ""));
			call.AddChecksum(kStepperPlayerStatus, statusName);
			if (gemFunction == kCreateGem)
			{
				// create_gem goes directly to the gem movers instead of through a script. A
				// refusal stops the remaining frets, but the after function still runs.
				if (!game.Services().gemMovers.CreateGem(call))
				{
					complete = false;
					break;
				}
				continue;
			}
			Script::RunScript(gemFunction, &call);
		}
	}
	if (afterFunction == kFillInputArray)
	{
		// Its result is not used: a note outside the phrase or the play range is simply not added.
		// An input array of 0 makes it take the one the status names.
		BuildInputArrayEntry(Script::GetStructure(statusName), index, *gem,
		                     Script::Lib::ReadChecksum(params, kInputArray, 0));
	}
	else if (afterFunction != 0)
	{
		// A copy, so that `marker` is not added to the caller's own parameters.
		CStruct call(*params);
		call.AddInteger("marker"_crc, noteTime);
		Script::RunScript(afterFunction, &call);
	}
	return complete;
}

bool LaunchGemEvent(CGameplay& game, CStruct* params, CScript*)
{
	if (!Script::Lib::Has(params, kEvent))
		return false;
	int32_t player = 0;
	const bool hasPlayer = params->GetInteger(kStepperPlayer, &player);
	// Players count from 1 in the scripts and from 0 here. Without a player, `hasPlayer` is false
	// and the index is -1.
	return game.Services().gemMovers.LaunchGemEvent(Script::Lib::ReadChecksum(params, kEvent, 0), hasPlayer,
	                                                player - 1);
}

} // namespace Game
