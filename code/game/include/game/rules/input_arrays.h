// Input arrays: the per-player note lists that the hit logic walks. An input array is a global script array of
// kInputArraySize entries, each an array of eight integers:
//   0 note time in ms (kEmptyInputTime marks an empty entry), 1-5 the sustain of green, red, yellow, blue and orange
//   (0 when the fret is not in the note), 6 the hammer-on flag, 7 the next note's time (kEmptyInputTime after the
//   last note).
// Beside it the integer global named by the array's name extended with "_entry" counts the entries filled. An array
// never takes more than kInputArraySize entries (nor more than it has): a further addition is refused and logged.
//
// Notes come from a flat gem array of three integers per note: time, length and fret bits (bit 0 green .. bit 4
// orange, bit 5 inverts the hammer-on decision of a sustained note). Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

inline constexpr uint32_t kInputArraySize = 4000;
inline constexpr int32_t kEmptyInputTime = 7200000;
inline constexpr int kInputEntryWidth = 8;

using InputEntry = std::array<int32_t, kInputEntryWidth>;

// The name of an input array's entry counter.
uint32_t InputArrayCounterName(uint32_t arrayName);

// Makes the global array when missing, gives every element eight integers, marks every entry empty and sets the
// counter to 0 (made when missing). False when the global exists but is no array, or the array cannot be sized.
bool CreateInputArray(uint32_t name);
// Stores `entry` as the next entry; false when the array or its counter is missing, or the array is full.
bool AddInputArrayEntry(uint32_t name, const InputEntry& entry);

// The fret frets that a double-notes player gets beside a note's frets: the added fret and the fret whose sustain
// it copies, as indexes 0 (green) .. 4 (orange); nothing (-1) for a pattern without one. `easy`/`medium` are the
// player's difficulty.
struct SDoubleNote
{
	int added = -1;
	int copiedFrom = -1;
};
SDoubleNote DoubleNoteFor(uint32_t fretMask, bool easy, bool medium);

// Adds the note at flat index `index` of `gemArray` to the player's input array (the name, or when 0 the status's
// `input_array`). False when the note is outside the play window (current_starttime .. current_endtime, and the
// player's face-off phrase when one is set), when there is no such note, or when the input array cannot take it.
bool BuildInputArrayEntry(const Script::CStruct* playerStatus, uint32_t index, const Script::CArray& gemArray,
                          uint32_t inputArrayName);

} // namespace Game
