/*
 * Script functions that follow a song's fretbar times against the song clock and resume where they
 * stopped on each call. One spawns a script for every beat line and, at some tempos, for the half
 * beats; the other two write tempo values or the hammer-on tolerance into the player's status.
 * Their progress lives in a state block on the calling script, so the matching Setup must run
 * first and FretbarCleanup last. The line walk returns false while it waits and true when it is
 * over; the two updates return false every time and do not end by themselves.
 */
#include "game/rules/fretbar_iterators.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/song_arrays.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

constexpr uint32_t kSongName = "song_name"_crc;
constexpr uint32_t kDifficulty = "difficulty"_crc;
constexpr uint32_t kThinFretbars = "thin_fretbars"_crc;
constexpr uint32_t kTimeOffset = "time_offset"_crc;
constexpr uint32_t kFretbarFunction = "fretbar_function"_crc;
constexpr uint32_t kSkipLeadIn = "skipleadin"_crc;
constexpr uint32_t kPlayer = "player"_crc;
constexpr uint32_t kPlayerStatus = "player_status"_crc;
constexpr uint32_t kPlayerText = "player_text"_crc;
constexpr uint32_t kCoopCharts = 0xC6EFF9C1;
constexpr uint32_t kFretbarArray = "current_song_fretbar_array"_crc;
constexpr uint32_t kCreateFretbar = "create_fretbar"_crc;
constexpr uint32_t kBeatTime = "current_song_beat_time"_crc;
constexpr uint32_t kMeasureTime = "current_song_measure_time"_crc;
constexpr uint32_t kPlaylineBeatTime = "playline_song_beat_time"_crc;
constexpr uint32_t kPlaylineMeasureTime = "playline_song_measure_time"_crc;
constexpr uint32_t kHammerOnTolerance = "hammer_on_tolerance"_crc;
constexpr uint32_t kHammerOnMeasureScale = "hammer_on_measure_scale"_crc;
constexpr uint32_t kThinFretbarTimesigs = "thin_fretbar_timesigs"_crc;
constexpr uint32_t kLowBpm = "low_bpm"_crc;
constexpr uint32_t kHighBpm = "high_bpm"_crc;
constexpr uint32_t kSpawnScriptNow = "SpawnScriptNow"_crc;

// Line types and their scales.
constexpr uint32_t kThick = "thick"_crc;
constexpr uint32_t kMedium = "medium"_crc;
constexpr uint32_t kThin = "thin"_crc;
constexpr float kLineScaleX = 40.0f;
constexpr float kThickScale = 1.0f;
constexpr float kMediumScale = 0.25f;
constexpr float kThinScale = 5.0f;

// ---- Time signatures: [time, beats per measure, beat unit], as arrays or three integers each in a flat array.

struct STimeSig
{
	int32_t time = 0;
	int32_t beats = 0;
	int32_t unit = 0;
};

// A flat array of 9 integers holds 3 signatures; one or two left over at the end are ignored by
// the division.
uint32_t TimeSigCount(const CArray& array)
{
	return array.GetType() == Script::ESymbolType::Array ? array.GetSize() : array.GetSize() / 3;
}

// In the flat form, index 2 reads elements 6, 7 and 8. A nested entry that cannot be found gives
// all zeros.
STimeSig TimeSigAt(const CArray& array, uint32_t index)
{
	if (array.GetType() == Script::ESymbolType::Array)
	{
		const CArray* entry = SongArrayElement(array, index);
		if (entry == nullptr)
			return {};
		return {SongArrayInteger(*entry, 0), SongArrayInteger(*entry, 1), SongArrayInteger(*entry, 2)};
	}
	return {SongArrayInteger(array, index * 3), SongArrayInteger(array, index * 3 + 1),
	        SongArrayInteger(array, index * 3 + 2)};
}

// The arrays an iterator walks, looked up again on every call.
uint32_t TimeSigArrayName(uint32_t song)
{
	const uint32_t name = SongArrayName(song, "_timesig");
	if (name == 0 || Script::GetArray(name) == nullptr)
	{
		Script::AssertFailed("fretbar iterator: no time-signature array");
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "song %08X has no time-signature array", song);
		return 0;
	}
	return name;
}

// The array is named by the player's status, not derived from the song, so two players may walk
// different lines.
uint32_t FretbarArrayName(uint32_t status)
{
	const CStruct* structure = Script::GetStructure(status);
	uint32_t name = 0;
	if (structure == nullptr || !structure->GetChecksum(kFretbarArray, &name) || Script::GetArray(name) == nullptr)
	{
		Script::AssertFailed("fretbar iterator: no fretbar array");
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "player status %08X names no fretbar array", status);
		return 0;
	}
	return name;
}

float SongTimeMs(float offsetMs) { return static_cast<float>(CFuncs::GetSongTimerMs(offsetMs)); }

// Null means that Setup did not run or could not allocate; each caller must check before using the
// block.
template <typename Block> Block* StateBlock(CScript* script, const char* function)
{
	// The block is raw memory for which no constructor or destructor runs, so members such as
	// strings or vectors must not be added to it.
	static_assert(std::is_trivially_copyable_v<Block>);
	Block* block = script != nullptr ? static_cast<Block*>(script->GetStateBuffer()) : nullptr;
	if (block == nullptr)
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "%s: called without its Setup", function);
	return block;
}

// Only allocates. Nothing here writes the state field, so both walks depend on a new block reading
// as zero: state 0 is what makes the first call read its parameters.
template <typename Block> bool SetupBlock(CScript* script)
{
	return script != nullptr && script->AllocStateBuffer(sizeof(Block)) != nullptr;
}

// ---- fretbar_iterator_CFunc

struct SFretbarIterator
{
	int32_t state;
	int32_t eventsLeft;
	uint32_t song;
	uint32_t difficulty;
	bool thinFretbars;
	float timeOffsetMs;
	uint32_t fretbarFunction;
	float skipLeadInMs;
	int32_t player;
	uint32_t playerStatus;
	char playerText[128];
	uint32_t timeSigs;
	uint32_t timeSigIndex;
	uint32_t timeSigCount;
	int32_t beatsPerMeasure;
	int32_t beatUnit;
	int32_t measures;
	uint32_t fretbars;
	uint32_t index;
	int32_t beat;
	// Starts as the count of lines after trimming; the lead-in step then lowers it to the lines
	// still to come. The index of the final line is kept apart in lastLine.
	uint32_t lines;
	int32_t lastNoteEnd;
	float timeMs;
	uint32_t lastLine;
	int32_t lineTime;
	uint32_t lineType;
	float lineScale[2];
	int32_t halfBeatTime;
};

// The time-signature step at a line: at most one entry taken per line.
void TakeTimeSig(SFretbarIterator& it, const CArray& timeSigs, int32_t lineTime)
{
	if (it.timeSigIndex >= it.timeSigCount)
		return;
	const STimeSig sig = TimeSigAt(timeSigs, it.timeSigIndex);
	if (sig.time > lineTime)
		return;
	// A new signature restarts the measure, so its first line has beat 0 and is drawn thick. The
	// measure count is not raised here: a measure cut short by the change goes uncounted.
	it.beatsPerMeasure = sig.beats;
	it.beatUnit = sig.unit;
	it.beat = 0;
	++it.timeSigIndex;
}

// With 4 beats per measure the beat runs 0, 1, 2, 3 and wraps to 0, adding one measure. Skipped
// lead-in lines go through here too, which keeps beat and measure right for the first line drawn.
void PassLine(SFretbarIterator& it)
{
	++it.beat;
	++it.index;
	if (it.beat == it.beatsPerMeasure)
	{
		++it.measures;
		it.beat = 0;
	}
}

// The marker is the line's own time, while "time" is the clock value the walk last sampled, so a
// late line shows a difference between the two. Index and measure are taken as they stand, so
// PassLine must not run before the spawn.
void SpawnLine(const SFretbarIterator& it, int32_t marker, uint32_t type, float scaleY, CScript* caller)
{
	CStruct params;
	params.AddFloat("time"_crc, it.timeMs);
	params.AddInteger("marker"_crc, marker);
	params.AddPair("scale"_crc, kLineScaleX, scaleY);
	params.AddChecksum("fretbar_scale"_crc, type);
	params.AddInteger(kPlayer, it.player);
	params.AddChecksum(kPlayerStatus, it.playerStatus);
	params.AddString(kPlayerText, it.playerText);
	params.AddInteger("array_entry"_crc, static_cast<int32_t>(it.index));
	params.AddInteger("measure"_crc, it.measures);
	CStruct call;
	call.AddChecksum(0, it.fretbarFunction);
	call.AddStructure("params"_crc, &params);
	CallScriptFunction(kSpawnScriptNow, &call, caller, "fretbar_iterator_CFunc's beat line");
}

// The half-beat time after this line when the tempo lies in the thin-line window of the time signature.
bool HalfBeatLine(SFretbarIterator& it, const CArray& fretbars)
{
	// A half beat needs a following line to lie in front of, so the last line has none.
	if (!it.thinFretbars || it.index >= it.lastLine)
		return false;
	char text[32];
	// The signature forms the lookup key, for example "t4d4" for four beats of unit 4. A signature
	// without an entry gets no thin lines.
	std::snprintf(text, sizeof(text), "t%dd%d", it.beatsPerMeasure, it.beatUnit);
	const CStruct* windows = Script::GetStructure(kThinFretbarTimesigs);
	CStruct* window = nullptr;
	if (windows == nullptr || !windows->GetStructure(Crc::GenerateChecksumValue(text), &window))
		return false;
	int32_t beatMs = 0;
	// For create_fretbar, state 2 has just stored this line's gap here. For other functions the
	// value is whatever the status already holds.
	if (const CStruct* status = Script::GetStructure(it.playerStatus))
		status->GetInteger(kBeatTime, &beatMs);
	if (beatMs <= 0)
		return false;
	// A beat of 500 ms gives 60 / 0.5 = 120 bpm. Both limits are exclusive, so a tempo equal to
	// low_bpm or high_bpm draws no thin line.
	const float bpm = 60.0f / (static_cast<float>(beatMs) * 0.001f);
	float low = 0.0f;
	float high = 0.0f;
	window->GetFloat(kLowBpm, &low);
	window->GetFloat(kHighBpm, &high);
	if (!(low < bpm && bpm < high))
		return false;
	// The midpoint of this line and the next: 2000 and 2500 give 2250.
	it.halfBeatTime = (it.lineTime + SongArrayInteger(fretbars, it.index + 1)) / 2;
	return true;
}

// Runs once, in state 0. Parameters are copied into the block because later calls do not read them
// again. False means that an array is missing or there are no lines, and the walk ends.
bool StartFretbarIterator(SFretbarIterator& it, const CStruct* params)
{
	it.song = Script::Lib::ReadChecksum(params, kSongName, 0, ENeed::Required);
	it.difficulty = Script::Lib::ReadChecksum(params, kDifficulty, 0, ENeed::Required);
	it.thinFretbars = Script::Lib::HasFlag(params, kThinFretbars);
	it.timeOffsetMs = Script::Lib::ReadFloat(params, kTimeOffset, 0.0f);
	it.fretbarFunction = Script::Lib::ReadChecksum(params, kFretbarFunction, 0, ENeed::Required);
	it.skipLeadInMs = Script::Lib::ReadFloat(params, kSkipLeadIn, 0.0f);
	it.player = Script::Lib::ReadInteger(params, kPlayer, 0);
	it.playerStatus = Script::Lib::ReadChecksum(params, kPlayerStatus, 0, ENeed::Required);
	// Text longer than 127 characters is cut to fit the block, with its terminator kept.
	std::snprintf(it.playerText, sizeof(it.playerText), "%s",
	              Script::Lib::ReadString(params, kPlayerText, "", ENeed::Required));
	it.timeSigs = TimeSigArrayName(it.song);
	it.fretbars = FretbarArrayName(it.playerStatus);
	const CArray* timeSigs = Script::GetArray(it.timeSigs);
	const CArray* fretbars = Script::GetArray(it.fretbars);
	if (timeSigs == nullptr || fretbars == nullptr)
		return false;
	it.timeSigIndex = 0;
	it.timeSigCount = TimeSigCount(*timeSigs);
	it.index = 0;
	it.beat = 0;
	it.measures = 0;
	it.lines = fretbars->GetSize();
	it.lastNoteEnd = CFuncs::LastNoteEnd(SongNameText(it.song), Script::Lib::HasFlag(params, kCoopCharts));
	// Keep lines up to the first one at or after the last note's end; with fewer than two lines there is nothing
	// to trim.
	while (it.lines >= 2 && SongArrayInteger(*fretbars, it.lines - 2) >= it.lastNoteEnd)
		--it.lines;
	it.timeMs = SongTimeMs(it.timeOffsetMs);
	return it.lines != 0;
}

// The loop runs from state to state until something must wait. The clock is sampled again only in
// states 3 and 6, so when several lines are overdue, one call spawns them all against the same
// time.
bool RunFretbarIterator(CStruct* params, CScript* script)
{
	// Without a block there is nothing to resume, so true ends the walk at once.
	SFretbarIterator* it = StateBlock<SFretbarIterator>(script, "fretbar_iterator_CFunc");
	if (it == nullptr)
		return true;
	for (;;)
	{
		if (it->state == 8)
			return true;
		if (it->state == 0)
		{
			if (!StartFretbarIterator(*it, params))
			{
				it->state = 8;
				return true;
			}
			it->state = 1;
			continue;
		}
		const CArray* timeSigs = Script::GetArray(it->timeSigs);
		const CArray* fretbars = Script::GetArray(it->fretbars);
		if (timeSigs == nullptr || fretbars == nullptr || fretbars->GetSize() < it->lines)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
			          "fretbar_iterator_CFunc: the song's arrays went away during the walk; it ends");
			it->state = 8;
			return true;
		}
		switch (it->state)
		{
		case 1:
		{
			// With the clock at 3000 and skipleadin 1000 the threshold is 2000: lines up to and
			// including 2000 are passed silently, while one at 2500 is still drawn, at once, as it
			// is already due.
			const float threshold = it->timeMs - it->skipLeadInMs;
			while (it->index < it->lines)
			{
				const int32_t lineTime = SongArrayInteger(*fretbars, it->index);
				TakeTimeSig(*it, *timeSigs, lineTime);
				if (static_cast<float>(lineTime) > threshold)
					break;
				PassLine(*it);
			}
			// Must come before the subtraction below, because lastLine is an index into the whole
			// array. The count is at least 1 here, since a start with no lines went straight to
			// state 8.
			it->lastLine = it->lines - 1;
			it->lines -= it->index;
			it->eventsLeft = static_cast<int32_t>(it->lines);
			// Every line lay in the lead-in: nothing is left to draw.
			it->state = it->eventsLeft > 0 ? 2 : 8;
			break;
		}
		case 2:
		{
			const int32_t lineTime = SongArrayInteger(*fretbars, it->index);
			if (it->timeMs < static_cast<float>(lineTime))
			{
				it->state = 3;
				return false;
			}
			TakeTimeSig(*it, *timeSigs, lineTime);
			// The final line has no following one to measure a gap to, so the previous beat and
			// measure times stay in the status.
			if (it->fretbarFunction == kCreateFretbar && it->index < it->lastLine)
			{
				const int32_t beatMs = SongArrayInteger(*fretbars, it->index + 1) - lineTime;
				if (CStruct* status = ModifiableStructure(it->playerStatus))
				{
					// Lines at 2000 and 2500 in a signature of 4 beats give a beat time of 500 and
					// a measure time of 2000. This has to happen before state 4, where
					// HalfBeatLine reads the beat time back.
					status->AddInteger(kBeatTime, beatMs);
					status->AddInteger(kMeasureTime, it->beatsPerMeasure * beatMs);
				}
			}
			it->state = 4;
			break;
		}
		// Reached on the call after a wait. Each refreshes the clock and returns to its own test:
		// 3 to the line's, 6 to the half beat's.
		case 3:
		case 6:
			it->timeMs = SongTimeMs(it->timeOffsetMs);
			it->state = it->state == 3 ? 2 : 5;
			break;
		case 4:
			it->lineTime = SongArrayInteger(*fretbars, it->index);
			// Beat 0 opens a measure and gets the thick line, any other beat the medium one.
			it->lineType = it->beat == 0 ? kThick : kMedium;
			it->lineScale[0] = kLineScaleX;
			it->lineScale[1] = it->beat == 0 ? kThickScale : kMediumScale;
			SpawnLine(*it, it->lineTime, it->lineType, it->lineScale[1], script);
			it->state = HalfBeatLine(*it, *fretbars) ? 5 : 7;
			break;
		case 5:
			// The half beat waits by itself, still on the same index, so the thin line carries the
			// array entry and measure of the beat line before it.
			if (it->timeMs >= static_cast<float>(it->halfBeatTime))
			{
				SpawnLine(*it, it->halfBeatTime, kThin, kThinScale, script);
				it->state = 7;
				break;
			}
			it->state = 6;
			return false;
		case 7:
			PassLine(*it);
			// Counts the remaining lines rather than comparing the index, which is still a
			// position in the whole array.
			if (--it->eventsLeft <= 0)
			{
				it->state = 8;
				return true;
			}
			it->state = 2;
			break;
		default:
			it->state = 8;
			return true;
		}
	}
}

// ---- fretbar_update_tempo_CFunc and fretbar_update_hammer_on_tolerance_CFunc

struct STempoIterator
{
	int32_t state; // 0 set-up, 1 walking, 2 idle (an array was missing)
	float timeOffsetMs;
	uint32_t playerStatus;
	uint32_t timeSigs;
	uint32_t timeSigIndex;
	uint32_t timeSigCount;
	int32_t beatsPerMeasure;
	int32_t beatUnit;
	uint32_t fretbars;
	uint32_t index;
	uint32_t size;
	float timeMs;
};

enum class ETempoValue : uint8_t
{
	Tempo,
	HammerOn,
};

// Turns the gap between two lines into the status values. A gap of 500 with 4 beats gives a beat
// time of 500 and a measure time of 2000. For the hammer-on tolerance, a gap of 480 and a scale of
// 2 give 240 with unit 4 and 480 with unit 8.
void WriteTempoValue(ETempoValue value, const STempoIterator& it, int32_t gapMs)
{
	CStruct* status = ModifiableStructure(it.playerStatus);
	if (status == nullptr)
		return;
	if (value == ETempoValue::Tempo)
	{
		status->AddInteger(kPlaylineBeatTime, gapMs);
		status->AddInteger(kPlaylineMeasureTime, it.beatsPerMeasure * gapMs);
		return;
	}
	const float scale = Script::GetFloat(kHammerOnMeasureScale);
	// The scale is a divisor below, so zero has to be turned away here.
	if (scale == 0.0f)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "hammer_on_measure_scale is 0 or missing; hammer_on_tolerance is left as it is");
		return;
	}
	// The beat unit in quarters, an integer division: 1 for 4, 2 for 8, 0 for 1 or 2.
	const auto quarters = static_cast<uint32_t>(it.beatUnit / 4);
	status->AddFloat(kHammerOnTolerance, static_cast<float>(gapMs) / scale * static_cast<float>(quarters));
}

// One walk serves both updates, and Value picks what gets written. It returns false even when idle
// or out of lines, so the calling script must be ended from outside.
template <ETempoValue Value> bool TempoIterator(CStruct* params, CScript* script)
{
	STempoIterator* it =
	    StateBlock<STempoIterator>(script, Value == ETempoValue::Tempo ? "fretbar_update_tempo_CFunc"
	                                                                   : "fretbar_update_hammer_on_tolerance_CFunc");
	if (it == nullptr)
		return false;
	if (it->state == 0)
	{
		const uint32_t song = Script::Lib::ReadChecksum(params, kSongName, 0);
		it->playerStatus = Script::Lib::ReadChecksum(params, kPlayerStatus, 0, ENeed::Required);
		it->timeOffsetMs = Script::Lib::ReadFloat(params, kTimeOffset, 0.0f);
		it->timeSigs = TimeSigArrayName(song);
		it->fretbars = FretbarArrayName(it->playerStatus);
		it->timeSigIndex = 0;
		it->beatsPerMeasure = 0;
		it->index = 0;
		// Both names must have been found before the arrays are dereferenced for their sizes
		// below; otherwise the walk goes idle for good.
		it->state = it->timeSigs != 0 && it->fretbars != 0 ? 1 : 2;
		if (it->state == 1)
		{
			it->timeSigCount = TimeSigCount(*Script::GetArray(it->timeSigs));
			it->size = Script::GetArray(it->fretbars)->GetSize();
		}
	}
	if (it->state != 1)
		return false;
	const CArray* timeSigs = Script::GetArray(it->timeSigs);
	const CArray* fretbars = Script::GetArray(it->fretbars);
	if (timeSigs == nullptr || fretbars == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "a fretbar update's arrays went away; it stays idle until the scripts end it");
		it->state = 2;
		return false;
	}
	// Sizes can only shrink from those first seen: a shorter array lowers the limit, while lines
	// or signatures added later are ignored.
	it->size = std::min(it->size, fretbars->GetSize());
	it->timeSigCount = std::min(it->timeSigCount, TimeSigCount(*timeSigs));
	// Catches up in one call: after a stall, each line already passed writes its gap in turn, and
	// the latest one is left in the status.
	for (;;)
	{
		it->timeMs = SongTimeMs(it->timeOffsetMs);
		const int32_t lineTime = SongArrayInteger(*fretbars, it->index);
		// Takes every signature due at this line, even if several share a time. This comes before
		// the wait test, so the write below uses the signature in force at its own line.
		while (it->timeSigIndex < it->timeSigCount)
		{
			const STimeSig sig = TimeSigAt(*timeSigs, it->timeSigIndex);
			if (sig.time > lineTime)
				break;
			it->beatsPerMeasure = sig.beats;
			it->beatUnit = sig.unit;
			++it->timeSigIndex;
		}
		// The last line has no next one to form a gap with, so from there on each call leaves the
		// last written values in place.
		if (it->index + 1 >= it->size || it->timeMs < static_cast<float>(lineTime))
			return false;
		WriteTempoValue(Value, *it, SongArrayInteger(*fretbars, it->index + 1) - lineTime);
		++it->index;
	}
}

} // namespace

bool FretbarIteratorSetup(CStruct*, CScript* script) { return SetupBlock<SFretbarIterator>(script); }
bool FretbarIterator(CStruct* params, CScript* script) { return RunFretbarIterator(params, script); }
bool HammerOnToleranceSetup(CStruct*, CScript* script) { return SetupBlock<STempoIterator>(script); }
bool HammerOnTolerance(CStruct* params, CScript* script)
{
	return TempoIterator<ETempoValue::HammerOn>(params, script);
}
bool TempoSetup(CStruct*, CScript* script) { return SetupBlock<STempoIterator>(script); }
bool Tempo(CStruct* params, CScript* script) { return TempoIterator<ETempoValue::Tempo>(params, script); }

// Serves all three functions, whichever block was allocated: both kinds are plain data and need no
// destructor. The next walk needs a new Setup.
bool FretbarCleanup(CStruct*, CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

} // namespace Game
