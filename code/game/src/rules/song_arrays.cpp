/*
 * Reads song data from script arrays and walks it in step with the song clock. The helpers find a
 * song, build an array's checksum name from the song's name and read entries in either layout:
 * flat integers in fixed strides, or one small array per entry. BeginArrayIterator sets up a walk,
 * and StepArrayIterator is then called repeatedly, firing the action for entries whose time has
 * come, until it returns true. Between calls the iterator holds the array's name, not a pointer.
 */
#include "game/rules/song_arrays.h"

#include <algorithm>
#include <cstdio>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

using namespace Crc::literals;

int32_t SongArrayInteger(const Script::CArray& array, uint32_t index)
{
	// An array with one element gives that element for any index, so [4000] reads as 4000 at both
	// 0 and 1.
	return array.GetInteger(array.GetSize() == 1 ? 0 : index);
}

const Script::CArray* SongArrayElement(const Script::CArray& array, uint32_t index)
{
	return array.GetArray(array.GetSize() == 1 ? 0 : index);
}

// In a flat array the time sits at the index itself; in an array of arrays it is the entry's first
// element, or 0 if there is no entry.
int32_t SongEntryTime(const Script::CArray& array, uint32_t index)
{
	if (array.GetType() == Script::ESymbolType::Array)
	{
		const Script::CArray* entry = SongArrayElement(array, index);
		return entry != nullptr ? SongArrayInteger(*entry, 0) : 0;
	}
	return SongArrayInteger(array, index);
}

const Script::CStruct* FindSong(uint32_t song)
{
	const Script::CStruct* list = Script::GetStructure(kSongList);
	Script::CStruct* properties = nullptr;
	if (list == nullptr || !list->GetStructure(song, &properties))
		return nullptr;
	return properties;
}

const char* SongNameText(uint32_t song)
{
	const Script::CStruct* properties = FindSong(song);
	const char* name = nullptr;
	if (properties == nullptr || !properties->GetString("name"_crc, &name))
		return nullptr;
	return name;
}

uint32_t RecordArrayName(const char* text)
{
	const uint32_t name = Crc::GenerateChecksumValue(text);
	Script::AddChecksumName(name, text);
	return name;
}

uint32_t SongArrayName(uint32_t song, const char* suffix)
{
	const char* name = SongNameText(song);
	if (name == nullptr)
		return 0;
	char text[256];
	std::snprintf(text, sizeof(text), "%s%s", name, suffix);
	return RecordArrayName(text);
}

namespace
{

uint32_t EntryCount(const Script::CArray& array, const SArrayIterator& iterator)
{
	// Integer division drops a part entry at the end: 10 integers with a stride of 3 make 3
	// entries.
	return iterator.entryArrays ? array.GetSize() : array.GetSize() / iterator.stride;
}

float LookTime(const SArrayIterator& iterator)
{
	return static_cast<float>(CFuncs::GetSongTimerMs(iterator.timeOffsetMs));
}

bool Finish(SArrayIterator& iterator)
{
	iterator.state = SArrayIterator::EState::Finished;
	return true;
}

} // namespace

bool BeginArrayIterator(SArrayIterator& iterator, uint32_t arrayName, uint32_t stride, bool entryArrays,
                        float timeOffsetMs, float skipLeadInMs, bool onePerCall)
{
	iterator.arrayName = arrayName;
	iterator.stride = entryArrays ? 1 : stride;
	iterator.entryArrays = entryArrays;
	iterator.timeOffsetMs = timeOffsetMs;
	iterator.skipLeadInMs = skipLeadInMs;
	iterator.onePerCall = onePerCall;
	iterator.index = 0;
	iterator.eventsLeft = 0;
	iterator.timeMs = LookTime(iterator);
	const Script::CArray* array = Script::GetArray(arrayName);
	if (array == nullptr || iterator.stride == 0)
	{
		iterator.count = 0;
		// Finish returns true, so the negation marks the iterator as finished and reports failure
		// in one step.
		return !Finish(iterator);
	}
	iterator.count = EntryCount(*array, iterator);
	if (iterator.count == 0)
		return !Finish(iterator);
	iterator.state = SArrayIterator::EState::LeadIn;
	return true;
}

bool StepArrayIterator(SArrayIterator& iterator, IArrayIteratorAction& action)
{
	using EState = SArrayIterator::EState;
	for (;;)
	{
		// Looked up again on every pass, since the action fired in the last pass may have changed
		// or removed the array.
		const Script::CArray* array = Script::GetArray(iterator.arrayName);
		if (iterator.state == EState::Finished || iterator.state == EState::SetUp)
			return true;
		if (array == nullptr || EntryCount(*array, iterator) < iterator.count)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
			          "song array %08X went away or shrank during its walk; the iterator ends", iterator.arrayName);
			return Finish(iterator);
		}
		switch (iterator.state)
		{
		case EState::LeadIn:
		{
			// At 5000 ms with a lead-in of 1000 the threshold is 4000: entries at 4000 or earlier
			// are dropped without firing, and one at 4001 is kept.
			const float threshold = iterator.timeMs - iterator.skipLeadInMs;
			uint32_t skipped = 0;
			while (skipped < iterator.count && !(static_cast<float>(SongEntryTime(*array, iterator.index)) > threshold))
			{
				iterator.index += iterator.stride;
				++skipped;
			}
			if (skipped == iterator.count)
				return Finish(iterator);
			iterator.eventsLeft = static_cast<int32_t>(iterator.count - skipped);
			iterator.state = EState::Compare;
			break;
		}
		case EState::Compare:
			if (iterator.timeMs >= static_cast<float>(SongEntryTime(*array, iterator.index)))
			{
				iterator.state = EState::Action;
				break;
			}
			// Nothing is due yet. The next call starts in Wait, which reads the clock anew before
			// comparing.
			iterator.state = EState::Wait;
			return false;
		case EState::Wait:
			iterator.timeMs = LookTime(iterator);
			iterator.state = EState::Compare;
			break;
		case EState::Action:
			// timeMs stays as last read, so entries that came due together fire in one call with
			// the same time, unless onePerCall is set.
			action.Fire(*array, iterator.index, iterator.timeMs);
			// index counts array elements while eventsLeft counts entries, hence the different
			// steps.
			iterator.index += iterator.stride;
			if (--iterator.eventsLeft <= 0)
				return Finish(iterator);
			iterator.state = EState::Compare;
			if (iterator.onePerCall)
				return false;
			break;
		default:
			return Finish(iterator);
		}
	}
}

} // namespace Game

namespace CFuncs
{

int32_t LastNoteEnd(const char* songName, bool coopCharts)
{
	static constexpr const char* kCharts[] = {"%s_song_expert", "%s_song_rhythm_expert", "%s_song_guitarcoop_expert",
	                                          "%s_song_rhythmcoop_expert"};
	// The result never falls below 2, which is also the answer without a song name or a usable
	// chart.
	int32_t end = 2;
	if (songName == nullptr)
		return end;
	const int32_t stride = Script::GetInteger(Game::kGemStride);
	// The co-op charts come last in kCharts, so a count of 2 leaves them out.
	const size_t charts = coopCharts ? 4 : 2;
	for (size_t i = 0; i < charts; ++i)
	{
		char text[256];
		std::snprintf(text, sizeof(text), kCharts[i], songName);
		const Script::CArray* chart = Script::GetArray(Game::RecordArrayName(text));
		// An entry holds at least a time and a length; an array shorter than one entry has no last note.
		if (chart == nullptr || stride < 2 || chart->GetSize() < static_cast<uint32_t>(stride))
			continue;
		// The last whole entry: the same as size - stride for a chart of whole entries, and never a misaligned read
		// when a chart ends in a part entry.
		const uint32_t last = (chart->GetSize() / static_cast<uint32_t>(stride) - 1) * static_cast<uint32_t>(stride);
		// A last note at 180000 ms with a length of 500 ends at 180500; the latest end among the
		// charts wins.
		end = std::max(end, Game::SongArrayInteger(*chart, last) + Game::SongArrayInteger(*chart, last + 1));
	}
	return end;
}

} // namespace CFuncs
