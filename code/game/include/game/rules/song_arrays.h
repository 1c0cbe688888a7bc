// A song's chart as the gameplay code reads it, and the machine of the iterators that walk it.
//
// A chart is a set of script globals (arrays of integers, times in milliseconds of song time) loaded with the
// song's script package. Names are built from the song's `name` text in the song list (kSongList) and looked up by
// their name checksum; every built name is recorded in the checksum-name table. Access rule of song arrays: an
// array of one element answers that element at every index (the element stands in place of the list); an index past
// the end of a longer array reads 0.
//
// The iterators keep their state in a block attached to the calling script (Script::CScript::AllocStateBuffer):
// trivially copyable records, zero-filled at Setup and freed without a destructor at Cleanup. They hold arrays by
// name and look them up on every call, so an array that is unloaded or replaced during a walk is never read
// through a stale pointer: the walk ends instead.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// The song list: one structure per song, keyed by the song's name checksum.
inline constexpr uint32_t kSongList = 0x6F53CF2D;
// The script integer with the number of integers per entry of a flat gem array.
inline constexpr uint32_t kGemStride = 0xF0F1A160;

// Element `index` of an integer array under the access rule.
int32_t SongArrayInteger(const Script::CArray& array, uint32_t index);
// Element `index` of an array of arrays under the access rule; null when that element is no array.
const Script::CArray* SongArrayElement(const Script::CArray& array, uint32_t index);
// The time of entry `index`: the integer element, or element 0 of an array element.
int32_t SongEntryTime(const Script::CArray& array, uint32_t index);

// The song's structure in the song list and its `name` text; null when either is missing.
const Script::CStruct* FindSong(uint32_t song);
const char* SongNameText(uint32_t song);
// The name checksum of `text`, recorded in the checksum-name table.
uint32_t RecordArrayName(const char* text);
// "<song name><suffix>" as a recorded name; 0 when the song has no name.
uint32_t SongArrayName(uint32_t song, const char* suffix);

// ---- The common iterator machine: set-up, lead-in skip, compare, wait, action.

struct SArrayIterator
{
	enum class EState : int32_t
	{
		SetUp = 0,
		LeadIn = 1,
		Compare = 2,
		Wait = 3,
		Action = 4,
		Finished = 5,
	};

	EState state = EState::SetUp;
	int32_t eventsLeft = 0;
	float timeOffsetMs = 0.0f;
	float skipLeadInMs = 0.0f;
	uint32_t arrayName = 0;
	uint32_t index = 0;  // integers in a flat array, entries otherwise
	uint32_t count = 0;  // entries
	uint32_t stride = 1; // integers per entry of a flat array
	bool entryArrays = false;
	bool onePerCall = false;
	float timeMs = 0.0f; // song time + offset at the last look
};

// State 0: looks the array up, counts its entries and reads the time. False (the iterator has finished, state
// Finished) when the array is missing or empty, or a flat array's stride is below 1.
bool BeginArrayIterator(SArrayIterator& iterator, uint32_t arrayName, uint32_t stride, bool entryArrays,
                        float timeOffsetMs, float skipLeadInMs, bool onePerCall);

// What the caller's action is told: the entry's index (as `index` counts) and the time of the look.
class IArrayIteratorAction
{
public:
	virtual ~IArrayIteratorAction() = default;
	virtual void Fire(const Script::CArray& array, uint32_t index, float timeMs) = 0;
};

// One call of the machine from its current state: skips the entries at or before the lead-in threshold, then fires
// every entry whose time has come (one per call with onePerCall). True when the iterator has finished: no entries
// after the lead-in, the last one fired, or the array gone.
bool StepArrayIterator(SArrayIterator& iterator, IArrayIteratorAction& action);

} // namespace Game

namespace CFuncs
{

// The end of the song's last note in milliseconds (at least 2): the largest time + length of the last entry of the
// flat gem arrays "<name>_song_expert" and "<name>_song_rhythm_expert" (with `coopCharts` also
// "<name>_song_guitarcoop_expert" and "<name>_song_rhythmcoop_expert"); missing or empty arrays, and arrays shorter
// than one entry, are skipped; a part entry at the end of a chart is left out.
int32_t LastNoteEnd(const char* songName, bool coopCharts);

} // namespace CFuncs
