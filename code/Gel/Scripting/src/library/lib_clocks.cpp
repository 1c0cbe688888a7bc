// The clocks family of the script-function library: random seeding, the stopwatch, start and elapsed times on the
// game and real clocks, the song timer, frame lengths, time markers along the song, the local date and time and the
// progression difficulty values. Also the default library clock and the song timer's program-wide value.
#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "core/random.h"
#include "core/timer.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/library/progression_values.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"

namespace
{

// Gives scripts their time functions, which take a parameter struct and the calling script, put
// what they report into CResults or the caller's parameters, and return the script's true or false
// answer. Clock readings come from the ILibraryClock held by the current CScriptSystem, for which
// CSystemClock is the implementation over the system timers. The stopwatch stamp, song time and
// difficulty values live in that system's LibraryRecords, so its scripts share them. A time marker
// instead lives in the calling script's state buffer: its set-up has to run before the test can
// answer true, and the clear call frees it.
double& SongTimerSeconds() { return Script::CScriptSystem::Current().LibraryRecords().songTimerSeconds; }

} // namespace

namespace CFuncs
{

double GetSongTimerSeconds() { return SongTimerSeconds(); }
// The offset is already in milliseconds and is added after the conversion: 1.5 s with an offset of
// -20 gives 1480.
double GetSongTimerMs(float offsetMs) { return SongTimerSeconds() * 1000.0 + offsetMs; }
// The song timer is a stored number, not a running clock; it stands still until somebody adds time
// here.
void AdvanceSongTimer(float seconds) { SongTimerSeconds() += seconds; }
void ResetSongTimer(double seconds) { SongTimerSeconds() = seconds; }

int32_t GetCurrentDifficulty() { return Script::CScriptSystem::Current().LibraryRecords().currentDifficulty; }
int32_t GetMaxDifficulty() { return Script::CScriptSystem::Current().LibraryRecords().maxDifficulty; }

} // namespace CFuncs

namespace Script
{

namespace
{

using namespace Lib;

// Holds no state of its own, so one shared instance can serve every script system.
class CSystemClock final : public ILibraryClock
{
public:
	// The cast keeps the low 32 bits, so the value wraps after about 49.7 days; callers have to
	// compare readings by unsigned subtraction, not by size.
	uint32_t GetTimeMs() const override { return static_cast<uint32_t>(Sys::GetTimeMs()); }
	uint32_t GetGameTimeMs() const override { return Sys::FrameTimer().GetGameTimeNow(); }
	float GetFrameLength() const override { return Sys::GetFrameLength(); }
	float GetGameFrameLength() const override { return Sys::GetGameFrameLength(); }
	void SetGameFrameLength(float seconds) override { Sys::SetGameFrameLength(seconds); }
	SLocalTime GetLocalTime() const override
	{
		// Seconds and microseconds come from a single reading, so the millisecond field belongs to
		// the same second as the other fields.
		timeval now{};
		gettimeofday(&now, nullptr);
		const time_t seconds = now.tv_sec;
		tm local{};
		localtime_r(&seconds, &local);
		// tm_year counts from 1900 and is shifted to the full year, while tm_mon stays zero-based
		// (January is 0) and tm_wday starts with Sunday as 0. Microseconds are cut to
		// milliseconds: 123456 becomes 123.
		return {local.tm_year + 1900, local.tm_mon, local.tm_mday, local.tm_wday,
		        local.tm_hour,        local.tm_min, local.tm_sec,  static_cast<int32_t>(now.tv_usec / 1000)};
	}
};

// The calling script's time-marker set-up, in its state block. The array is kept by name and looked up on every
// test, so a global array that is unloaded or replaced meanwhile is never read through a stale pointer.
struct STimeMarker
{
	// Added to the song time, not to the marker, so a positive offset makes the marker count as
	// reached earlier: a marker at 5000 with offset 200 is reached at 4.8 s.
	float offsetMs = 0.0f;
	uint32_t arrayName = 0;
	// The entry is itself an array whose first integer is the time. This form is tested first, so
	// it wins when both flags are set.
	bool entryIsArray = false;
	bool entryIsStructure = false;
	// A negative index from a script turns into a very large unsigned one and then fails the size
	// check in MarkerOf.
	uint32_t entryIndex = 0;
};

// Reports the seed it used, so a script can pass the same number back later and repeat the
// sequence.
bool Randomize(CStruct* params, CScript* script)
{
	const int32_t seed = UnnamedInteger(params).value_or(static_cast<int32_t>(GetLibraryClock().GetTimeMs()));
	Mth::SetRandomSeed(seed);
	CResults(script).AddInteger(LibKey::kRandSeed, seed);
	return true;
}

// There is one stopwatch for the whole script system, so a reset by one script also restarts it
// for the others.
bool ResetTimer(CStruct*, CScript*)
{
	CScriptSystem::Current().LibraryRecords().stopwatchStampMs = GetLibraryClock().GetTimeMs();
	return true;
}

// Takes its limit in seconds and measures from the last ResetTimer.
bool TimeGreaterThan(CStruct* params, CScript*)
{
	const float limitMs = UnnamedFloat(params).value_or(0.0f) * 1000.0f;
	// Unsigned subtraction stays right across one wrap of the clock: a stamp of 0xFFFFFFF0 and a
	// reading of 0x10 give 32 ms.
	const uint32_t elapsed = GetLibraryClock().GetTimeMs() - CScriptSystem::Current().LibraryRecords().stopwatchStampMs;
	// The comparison is strict, so a limit of 2 is not yet passed at exactly 2000 ms.
	return !(limitMs >= static_cast<float>(elapsed));
}

// Script integers are signed, so the reading is stored with its bits unchanged and GetElapsedTime
// casts it back.
bool GetStartTime(CStruct*, CScript* script)
{
	CResults(script).AddInteger(LibKey::kStartTime, static_cast<int32_t>(GetLibraryClock().GetGameTimeMs()));
	return true;
}

// Must be given a start from GetStartTime; a start from GetTrueStartTime was read from another
// clock and the difference would mean nothing.
bool GetElapsedTime(CStruct* params, CScript* script)
{
	const auto start = static_cast<uint32_t>(ReadInteger(params, LibKey::kStartTime, 0, ENeed::Required));
	CResults(script).AddInteger(LibKey::kElapsedTime, static_cast<int32_t>(GetLibraryClock().GetGameTimeMs() - start));
	return true;
}

bool GetTrueStartTime(CStruct*, CScript* script)
{
	CResults(script).AddInteger(LibKey::kStartTime, static_cast<int32_t>(GetLibraryClock().GetTimeMs()));
	return true;
}

// The real-clock partner of GetTrueStartTime, with the same wrap-proof unsigned subtraction as
// GetElapsedTime.
bool GetTrueElapsedTime(CStruct* params, CScript* script)
{
	const auto start = static_cast<uint32_t>(ReadInteger(params, LibKey::kStartTime, 0, ENeed::Required));
	CResults(script).AddInteger(LibKey::kElapsedTime, static_cast<int32_t>(GetLibraryClock().GetTimeMs() - start));
	return true;
}

// The start is in seconds; without one the song begins at zero.
bool ResetSongTimer(CStruct* params, CScript*)
{
	CFuncs::ResetSongTimer(ReadFloat(params, LibKey::kStartTime, 0.0f));
	return true;
}

bool IncrementSongTimer(CStruct* params, CScript*)
{
	CFuncs::AdvanceSongTimer(ReadFloat(params, LibKey::kDeltaTime, 0.0f, ENeed::Required));
	return true;
}

bool GetSongTime(CStruct*, CScript* script)
{
	// Only the reported value is narrowed to float; the timer goes on adding up in double, so
	// reading it costs no precision.
	CResults(script).AddFloat(LibKey::kSongTime, static_cast<float>(CFuncs::GetSongTimerSeconds()));
	return true;
}

bool GetSongTimeMs(CStruct* params, CScript* script)
{
	const float offset = ReadFloat(params, LibKey::kTimeOffset, 0.0f);
	CResults(script).AddFloat(LibKey::kTime, static_cast<float>(CFuncs::GetSongTimerMs(offset)));
	return true;
}

bool GetDeltaTime(CStruct* params, CScript* script)
{
	const ILibraryClock& clock = GetLibraryClock();
	// The flag picks the real frame length; otherwise the script gets the game's frame length,
	// which SetDeltaTime can change.
	const float length =
	    HasFlag(params, LibKey::kIgnoreSlomoUnderscore) ? clock.GetFrameLength() : clock.GetGameFrameLength();
	CResults(script).AddFloat(LibKey::kDeltaTime, length);
	return true;
}

bool SetDeltaTime(CStruct* params, CScript*)
{
	float length = 0.0f;
	// GetFloat's answer tells a missing length from a length of zero, so a missing one leaves the
	// clock untouched and returns false.
	if (params == nullptr || !params->GetFloat(LibKey::kDeltaTime, &length))
	{
		AssertFailed("SetDeltaTime: delta_time missing");
		return false;
	}
	GetLibraryClock().SetGameFrameLength(length);
	return true;
}

bool FormatTime(CStruct* params, CScript* script)
{
	// Room for eight characters and the terminator; snprintf cuts longer output to fit. Hour 9 and
	// minute 5 give "9:05".
	char text[9];
	std::snprintf(text, sizeof(text), "%d:%02d", ReadInteger(params, LibKey::kHour, 0),
	              ReadInteger(params, LibKey::kMinute, 0));
	// Zero-filled and as long as the narrow text, so the copy below, which stops at the
	// terminator, leaves a terminated string.
	char16_t wide[sizeof(text)] = {};
	for (size_t i = 0; i < sizeof(text) && text[i] != 0; ++i)
		wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
	if (CStruct* target = CallerParams(script))
		target->AddLocalString(LibKey::kFormattedTime, wide);
	return true;
}

bool GetLocalSystemTime(CStruct*, CScript* script)
{
	// Read once so that all the fields describe the same moment, even if a second or a day ends
	// meanwhile.
	const SLocalTime now = GetLibraryClock().GetLocalTime();
	CStruct local;
	local.AddInteger(LibKey::kYear, now.year);
	local.AddInteger(LibKey::kMonth, now.month);
	local.AddInteger(LibKey::kDayOfMonth, now.dayOfMonth);
	local.AddInteger(LibKey::kDayOfWeek, now.dayOfWeek);
	local.AddInteger(LibKey::kHour, now.hour);
	local.AddInteger(LibKey::kMinute, now.minute);
	local.AddInteger(LibKey::kSecond, now.second);
	local.AddInteger(LibKey::kMillisecond, now.millisecond);
	CResults(script).AddStructure(LibKey::kLocalSystemTime, &local);
	return true;
}

bool TimeMarkerReachedSetParams(CStruct* params, CScript* script)
{
	if (script == nullptr)
		return true;
	// Filled completely before the state buffer is requested, then copied over in one assignment.
	STimeMarker marker;
	marker.offsetMs = ReadFloat(params, LibKey::kTimeOffset, 0.0f);
	marker.arrayName = ReadChecksum(params, LibKey::kArray, 0, ENeed::Required);
	marker.entryIsArray = HasFlag(params, LibKey::kMarkerIsArray);
	marker.entryIsStructure = HasFlag(params, LibKey::kMarkerIsStructure);
	marker.entryIndex = static_cast<uint32_t>(ReadInteger(params, LibKey::kArrayEntry, 0, ENeed::Required));
	void* block = script->AllocStateBuffer(sizeof(STimeMarker));
	// Without a buffer the set-up is dropped and the script still goes on.
	if (block == nullptr)
		return true;
	*static_cast<STimeMarker*>(block) = marker;
	return true;
}

// The marker of the set-up's entry, in milliseconds; nothing when the set-up or its entry is missing.
std::optional<int32_t> MarkerOf(const STimeMarker& marker)
{
	const CArray* array = GetArray(marker.arrayName);
	// The bound is checked on each test because the array found under this name may now be shorter
	// than at set-up time.
	if (array == nullptr || marker.entryIndex >= array->GetSize())
		return std::nullopt;
	if (marker.entryIsArray)
	{
		// The element type is checked before the typed getter is used, so an entry that does not
		// match its flag gives no marker instead of a misread value.
		const CArray* entry = array->GetType() == ESymbolType::Array ? array->GetArray(marker.entryIndex) : nullptr;
		if (entry == nullptr || entry->GetSize() == 0 || entry->GetType() != ESymbolType::Integer)
			return std::nullopt;
		return entry->GetInteger(0);
	}
	if (marker.entryIsStructure)
	{
		const CStruct* entry =
		    array->GetType() == ESymbolType::Structure ? array->GetStructure(marker.entryIndex) : nullptr;
		if (entry == nullptr)
			return std::nullopt;
		return ReadInteger(entry, LibKey::kTime, 0, ENeed::Required);
	}
	if (array->GetType() != ESymbolType::Integer)
		return std::nullopt;
	return array->GetInteger(marker.entryIndex);
}

bool TimeMarkerReached(CStruct*, CScript* script)
{
	// The buffer carries no type mark and is read as an STimeMarker, so the script must not keep
	// other state in it between set-up and clear.
	const auto* marker = script != nullptr ? static_cast<const STimeMarker*>(script->GetStateBuffer()) : nullptr;
	if (marker == nullptr)
		return false;
	const std::optional<int32_t> markerMs = MarkerOf(*marker);
	// A marker that cannot be read counts as not reached, so a script polling for it keeps
	// waiting.
	if (!markerMs)
		return false;
	// Reaching the marker exactly counts: 1.5 s with offset 500 meets a marker at 2000. A double
	// holds any 32-bit integer exactly, so the conversion does not round.
	return CFuncs::GetSongTimerMs(marker->offsetMs) >= static_cast<double>(*markerMs);
}

// Gives the state buffer back; a later TimeMarkerReached needs a new set-up.
bool TimeMarkerReachedClearParams(CStruct*, CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

// Stores the number as given, without comparing it with the maximum kept beside it.
bool SetProgressionDifficulty(CStruct* params, CScript*)
{
	CScriptSystem::Current().LibraryRecords().currentDifficulty =
	    ReadInteger(params, LibKey::kDifficulty, 0, ENeed::Required);
	return true;
}

bool GetProgressionDifficulty(CStruct*, CScript* script)
{
	CResults(script).AddInteger(LibKey::kDifficulty, CFuncs::GetCurrentDifficulty());
	return true;
}

bool SetProgressionMaxDifficulty(CStruct* params, CScript*)
{
	CScriptSystem::Current().LibraryRecords().maxDifficulty =
	    ReadInteger(params, LibKey::kDifficulty, 0, ENeed::Required);
	return true;
}

// Named in the function table but without an effect in this game: a script may call them and goes on.
bool NoEffect(CStruct*, CScript*) { return true; }

// Binds the names scripts use to the functions. The name is the string, which may differ from the
// function's own name, as in TimeMarkerReached_SetParams.
constexpr SFunctionRow kClockRows[] = {
    {"Randomize", Randomize},
    {"ResetTimer", ResetTimer},
    {"TimeGreaterThan", TimeGreaterThan},
    {"GetStartTime", GetStartTime},
    {"GetElapsedTime", GetElapsedTime},
    {"GetTrueStartTime", GetTrueStartTime},
    {"GetTrueElapsedTime", GetTrueElapsedTime},
    {"ResetSongTimer", ResetSongTimer},
    {"IncrementSongTimer", IncrementSongTimer},
    {"GetSongTime", GetSongTime},
    {"GetSongTimeMs", GetSongTimeMs},
    {"GetDeltaTime", GetDeltaTime},
    {"SetDeltaTime", SetDeltaTime},
    {"FormatTime", FormatTime},
    {"GetLocalSystemTime", GetLocalSystemTime},
    {"TimeMarkerReached_SetParams", TimeMarkerReachedSetParams},
    {"TimeMarkerReached", TimeMarkerReached},
    {"TimeMarkerReached_ClearParams", TimeMarkerReachedClearParams},
    {"SetProgressionDifficulty", SetProgressionDifficulty},
    {"GetProgressionDifficulty", GetProgressionDifficulty},
    {"SetProgressionMaxDifficulty", SetProgressionMaxDifficulty},
    {"GetTime", NoEffect},
    {"GetDate", NoEffect},
    {"ResetStopwatch", NoEffect},
    {"PrintStopwatchTime", NoEffect},
    {"PrintTime", NoEffect},
};

} // namespace

ILibraryClock& SystemLibraryClock()
{
	// Built on the first call and kept until the program ends, so the returned reference stays
	// valid.
	static CSystemClock clock;
	return clock;
}

// Functions here ask for the clock on each call, so they follow whichever clock the current script
// system holds.
ILibraryClock& GetLibraryClock() { return CScriptSystem::Current().LibraryClock(); }

std::span<const SFunctionRow> ClockFunctionRows() { return kClockRows; }

} // namespace Script
