/*
 * Keeps the arrays of notes a player has to strike, as script globals with a separate counter
 * global for the next free entry. CreateInputArray has to come first: it makes the array and
 * resets the counter. BuildInputArrayEntry then turns one note of a flat chart into an entry of
 * time, five fret lengths, hammer-on flag and next note's time, and AddInputArrayEntry stores it
 * and moves the counter on. The counter also leads to the previous entry, which the hammer-on test
 * needs, so notes have to be added in song order.
 */
#include "game/rules/input_arrays.h"

#include <bit>

#include "core/crc.h"
#include "core/log.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"

namespace Game
{

namespace
{

using namespace Crc::literals;

constexpr uint32_t kStartTime = "current_starttime"_crc;
constexpr uint32_t kEndTime = "current_endtime"_crc;
constexpr uint32_t kPhraseStart = 0xD95915B8;
constexpr uint32_t kPhraseEnd = 0xA96B2CCE;
constexpr uint32_t kInputHammerOnTolerance = "hammer_on_tolerance"_crc;
constexpr uint32_t kDoubleNotes = "double_notes"_crc;
constexpr uint32_t kInputPlayer = "player"_crc;
constexpr uint32_t kInputArrayKey = "input_array"_crc;
constexpr uint32_t kCurrentDifficulty = "current_difficulty"_crc;
constexpr uint32_t kCurrentDifficulty2 = "current_difficulty2"_crc;
constexpr uint32_t kEasy = "easy"_crc;
constexpr uint32_t kInputMedium = "medium"_crc;

constexpr int kGreen = 0;
constexpr int kRed = 1;
constexpr int kYellow = 2;
constexpr int kBlue = 3;
constexpr int kOrange = 4;
// Sets one bit per fret: blue and orange give 8 + 16 = 24.
constexpr uint32_t Frets(std::initializer_list<int> frets)
{
	uint32_t mask = 0;
	for (int fret : frets)
		mask |= 1u << fret;
	return mask;
}

enum class EOnly : uint8_t
{
	// The row has no special pair, so its empty `special` is not read.
	Any,
	Easy,
	Medium,
};

// One row per pattern: on the named difficulty the special pair, else the plain pair.
struct SDoubleNoteRow
{
	uint32_t mask;
	EOnly only;
	SDoubleNote special;
	SDoubleNote plain;
};

// Each pair names the fret to add, then the fret of the mask whose length it copies. Blue alone
// gets yellow on medium and orange otherwise. Green with orange has no row, nor has a chord of
// three or more.
constexpr SDoubleNoteRow kDoubleNoteRows[] = {
    {Frets({kOrange}), EOnly::Any, {}, {kYellow, kOrange}},
    {Frets({kBlue}), EOnly::Medium, {kYellow, kBlue}, {kOrange, kBlue}},
    {Frets({kYellow}), EOnly::Easy, {kRed, kYellow}, {kBlue, kYellow}},
    {Frets({kRed}), EOnly::Any, {}, {kYellow, kRed}},
    {Frets({kGreen}), EOnly::Any, {}, {kRed, kGreen}},
    {Frets({kBlue, kOrange}), EOnly::Any, {}, {kYellow, kBlue}},
    {Frets({kYellow, kOrange}), EOnly::Any, {}, {kRed, kYellow}},
    {Frets({kYellow, kBlue}), EOnly::Medium, {kRed, kBlue}, {kOrange, kBlue}},
    {Frets({kRed, kOrange}), EOnly::Any, {}, {kBlue, kOrange}},
    {Frets({kRed, kBlue}), EOnly::Medium, {kYellow, kBlue}, {kOrange, kBlue}},
    {Frets({kRed, kYellow}), EOnly::Easy, {kGreen, kYellow}, {kBlue, kYellow}},
    {Frets({kGreen, kBlue}), EOnly::Any, {}, {kRed, kBlue}},
    {Frets({kGreen, kYellow}), EOnly::Easy, {kRed, kYellow}, {kBlue, kYellow}},
    {Frets({kGreen, kRed}), EOnly::Any, {}, {kYellow, kRed}},
};

int32_t StatusInteger(const Script::CStruct* status, uint32_t key, int32_t preset)
{
	int32_t value = preset;
	if (status != nullptr)
		status->GetInteger(key, &value);
	return value;
}

Script::CArray* InputArray(uint32_t name)
{
	Script::CSymbolTableEntry* entry = Script::Lib::ModifiableGlobal(name, Script::ESymbolType::Array);
	return entry != nullptr ? entry->value.array : nullptr;
}

} // namespace

uint32_t InputArrayCounterName(uint32_t arrayName) { return Crc::ExtendChecksum(arrayName, "_entry"); }

// Makes the array or empties an existing one for reuse. A global of another type is refused with
// an error.
bool CreateInputArray(uint32_t name)
{
	Script::CSymbolTableEntry* symbol = Script::Lib::LookUpSymbol(name);
	Script::CArray* array = nullptr;
	if (symbol == nullptr)
	{
		symbol = Script::NewSymbol(name);
		if (symbol == nullptr)
			return false;
		symbol->SetType(Script::ESymbolType::Array);
		symbol->value.array = new Script::CArray;
		array = symbol->value.array;
	}
	else
	{
		array = InputArray(name);
	}
	if (array == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "InputArrayCreate: global %08X is no array", name);
		return false;
	}
	if (array->GetSize() != kInputArraySize || array->GetType() != Script::ESymbolType::Array)
	{
		// An array holding another type is emptied before it gets its new type; an array of arrays
		// is only resized, which lets fitting entries be used again.
		if (array->GetSize() != 0 && array->GetType() != Script::ESymbolType::Array)
			array->Clear();
		if (array->GetSize() == 0 ? !array->SetSizeAndType(kInputArraySize, Script::ESymbolType::Array)
		                          : !array->Resize(kInputArraySize))
			return false;
	}
	for (uint32_t i = 0; i < kInputArraySize; ++i)
	{
		Script::CArray* element = array->GetArray(i);
		if (element == nullptr || element->GetSize() < kInputEntryWidth ||
		    element->GetType() != Script::ESymbolType::Integer)
		{
			if (element == nullptr)
			{
				element = new Script::CArray;
				array->SetArray(i, element);
			}
			element->Clear();
			element->SetSizeAndType(kInputEntryWidth, Script::ESymbolType::Integer);
		}
		// Only the time is reset to mark the entry as empty; a reused entry keeps its old frets
		// until AddInputArrayEntry overwrites them.
		element->SetInteger(0, kEmptyInputTime);
	}
	Script::InvalidateSymbolRef(name);
	return WriteGlobalInteger(InputArrayCounterName(name), 0, true);
}

bool AddInputArrayEntry(uint32_t name, const InputEntry& entry)
{
	Script::CArray* array = InputArray(name);
	const uint32_t counterName = InputArrayCounterName(name);
	const Script::CSymbolTableEntry* counter = Script::Lib::LookUpSymbol(counterName);
	if (array == nullptr || counter == nullptr || !Script::IsNumberType(counter->GetType()))
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "input array %08X: no such array or no entry counter (InputArrayCreate makes both)", name);
		return false;
	}
	const int32_t count = Script::GetInteger(counterName);
	// Valid positions run from 0 to size - 1, so a counter equal to the size means full and gives
	// no slot.
	Script::CArray* slot = count >= 0 && static_cast<uint32_t>(count) < array->GetSize()
	                           ? array->GetArray(static_cast<uint32_t>(count))
	                           : nullptr;
	if (slot == nullptr || slot->GetSize() < kInputEntryWidth || slot->GetType() != Script::ESymbolType::Integer)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "input array %08X is full (%d entries); the note is not added", name, count);
		return false;
	}
	for (int i = 0; i < kInputEntryWidth; ++i)
		slot->SetInteger(static_cast<uint32_t>(i), entry[static_cast<size_t>(i)]);
	// The counter moves only after the whole entry is written. It was found above, so it need not
	// be created.
	return WriteGlobalInteger(counterName, count + 1, false);
}

SDoubleNote DoubleNoteFor(uint32_t fretMask, bool easy, bool medium)
{
	for (const SDoubleNoteRow& row : kDoubleNoteRows)
	{
		if (row.mask != fretMask)
			continue;
		const bool special = (row.only == EOnly::Easy && easy) || (row.only == EOnly::Medium && medium);
		return special ? row.special : row.plain;
	}
	// No row matched; the caller adds a fret only when `added` is not negative.
	return {};
}

// Returns true only when an entry was stored. A note outside the phrase or the play range returns
// false without a log line.
bool BuildInputArrayEntry(const Script::CStruct* status, uint32_t index, const Script::CArray& gem,
                          uint32_t inputArrayName)
{
	if (static_cast<uint64_t>(index) + 2 >= gem.GetSize())
		return false;
	const int32_t time = gem.GetInteger(index);
	const int32_t length = gem.GetInteger(index + 1);
	const auto bits = static_cast<uint32_t>(gem.GetInteger(index + 2));

	const int32_t phraseStart = StatusInteger(status, kPhraseStart, -1);
	const int32_t phraseEnd = StatusInteger(status, kPhraseEnd, -1);
	// A start of -1 means no phrase limit. The end is exclusive: a phrase from 1000 to 2000 takes
	// a note at 1000 but not one at 2000.
	if (phraseStart != -1 && (time < phraseStart || time >= phraseEnd))
		return false;
	const auto noteTime = static_cast<float>(time);
	if (noteTime < Script::GetFloat(kStartTime) || !(noteTime < Script::GetFloat(kEndTime)))
		return false;

	uint32_t arrayName = inputArrayName;
	if (arrayName == 0 && status != nullptr)
		status->GetChecksum(kInputArrayKey, &arrayName);
	const Script::CArray* array = arrayName != 0 ? Script::GetArray(arrayName) : nullptr;
	if (array == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "FillInputArray: no input array %08X", arrayName);
		return false;
	}
	float tolerance = 0.0f;
	if (status != nullptr)
		status->GetFloat(kInputHammerOnTolerance, &tolerance);
	const int32_t doubleNotes = StatusInteger(status, kDoubleNotes, -1);

	InputEntry entry{};
	entry[0] = time;
	const uint32_t frets = bits & 0x1F;
	// A fret's slot holds the note's length, and 0 means not played.
	for (int fret = 0; fret < 5; ++fret)
		entry[1 + static_cast<size_t>(fret)] = (frets & (1u << fret)) != 0 ? length : 0;
	const bool forced = (bits & 0x20) != 0 && length != 0;

	int32_t hammer = 0;
	// The last stored entry is at count - 1; with a count of 0 there is no previous note to
	// compare.
	const int32_t count = Script::GetInteger(InputArrayCounterName(arrayName));
	if (count > 0 && static_cast<uint32_t>(count) <= array->GetSize())
	{
		if (const Script::CArray* previous = array->GetArray(static_cast<uint32_t>(count - 1));
		    previous != nullptr && previous->GetSize() >= kInputEntryWidth)
		{
			uint32_t previousFrets = 0;
			for (uint32_t fret = 0; fret < 5; ++fret)
			{
				if (previous->GetInteger(1 + fret) > 0)
					previousFrets |= 1u << fret;
			}
			// A hammer-on is a single fret that differs from the previous frets and follows within
			// the tolerance. With a tolerance of 100, green at 1000 and red at 1090 qualify; green
			// again or a chord does not.
			if (noteTime - static_cast<float>(previous->GetInteger(0)) <= tolerance && std::popcount(frets) == 1 &&
			    frets != previousFrets)
				hammer = 1;
		}
	}
	// The forced bit flips the result, so it can also turn a natural hammer-on off.
	hammer ^= forced ? 1 : 0;

	if (doubleNotes != -1)
	{
		// With double notes on, the hammer-on flag is dropped, even a forced one.
		hammer = 0;
		const uint32_t difficulty =
		    Script::GetChecksum(StatusInteger(status, kInputPlayer, 1) == 2 ? kCurrentDifficulty2 : kCurrentDifficulty);
		const SDoubleNote added = DoubleNoteFor(frets, difficulty == kEasy, difficulty == kInputMedium);
		// For blue of length 120 on medium, slot 4 is copied to slot 3, so yellow also gets 120.
		if (added.added >= 0)
			entry[1 + static_cast<size_t>(added.added)] = entry[1 + static_cast<size_t>(added.copiedFrom)];
	}
	entry[6] = hammer;
	// The next note's time is three elements on; the last note gets the empty time instead.
	entry[7] = static_cast<uint64_t>(index) + 3 < gem.GetSize() ? gem.GetInteger(index + 3) : kEmptyInputTime;
	return AddInputArrayEntry(arrayName, entry);
}

} // namespace Game
