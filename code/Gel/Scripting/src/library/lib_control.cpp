// The script-control family of the script-function library: waits, blocks, jumps to other scripts, spawning and
// spawn limits, killing and pausing spawned scripts, script-list queries, script files and event handlers.
#include "gel/scripting/library/lib_control.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/crc.h"
#include "core/log.h"
#include "core/random.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Script
{

namespace
{

using namespace Lib;

// ---- Argument helpers

// The first unnamed string of the parameters, or null.
const char* UnnamedString(const CStruct* params)
{
	// A name of zero marks an unnamed component. Null parameters end the loop at once. The
	// returned pointer refers to text held by the component, so it must not outlive it.
	for (const CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		if (c->name == 0 && c->GetType() == ESymbolType::String)
			return c->value.string;
	}
	return nullptr;
}

// Waits `milliseconds` of frame time (game time unless `ignoreSlomo`), or until the game clock has moved on by that
// much when `gameClock` is set.
void WaitMilliseconds(CScript* script, uint32_t milliseconds, bool ignoreSlomo, bool gameClock)
{
	// The game clock choice comes first; ignoreSlomo then has no influence.
	if (gameClock)
		script->WaitUntil(milliseconds);
	else
		script->WaitTime(milliseconds, ignoreSlomo);
}

// To whole milliseconds, truncated towards zero; negatives and values beyond the range clamp. Products are formed
// in double precision so that 3 frames make 49 ms (3 x 16.666666 = 49.999998) instead of rounding up to 50.
uint32_t ToUnsigned(double value)
{
	// Written as a negated test so that NaN also ends up as zero instead of reaching the cast.
	if (!(value > 0.0))
		return 0;
	// Converting a floating value outside the target's range is undefined in C++, so large values
	// are clamped before the cast.
	if (value >= 4294967295.0)
		return 0xFFFFFFFFu;
	return static_cast<uint32_t>(value);
}

// The signed counterpart of ToUnsigned, for numbers of frames: 2.9 gives 2, and anything not above
// zero gives 0.
int32_t ToCount(float value)
{
	if (!(value > 0.0f))
		return 0;
	// As a float this constant rounds up to 2147483648, so whatever gets past the test is below it
	// and fits an int32_t.
	if (value >= 2147483647.0f)
		return 0x7FFFFFFF;
	return static_cast<int32_t>(value);
}

// ---- Waits and jumps

bool Wait(CStruct* params, CScript* script)
{
	if (script == nullptr)
		return true;
	// Without a number the wait is zero in whichever unit is chosen.
	const float value = UnnamedFloat(params).value_or(0.0f);
	const bool ignoreSlomo = HasFlag(params, LibKey::kIgnoreSlomo);
	const bool gameClock = HasFlag(params, LibKey::kWaitOnGameClock);
	// The first unit flag found decides. Seconds and frames become milliseconds, 0.5 seconds
	// making 500 and 6 frames making 99 (6 x 16.666666 = 99.999996, truncated), while game frames
	// are counted as frames. A number without a unit is taken as milliseconds.
	if (HasFlag(params, LibKey::kSeconds) || HasFlag(params, LibKey::kSecond))
		WaitMilliseconds(script, ToUnsigned(value * 1000.0), ignoreSlomo, gameClock);
	else if (HasFlag(params, LibKey::kGameFrame) || HasFlag(params, LibKey::kGameFrames) ||
	         HasFlag(params, LibKey::kGame))
		script->WaitFrames(ToCount(value));
	else if (HasFlag(params, LibKey::kFrame) || HasFlag(params, LibKey::kFrames))
		WaitMilliseconds(script, ToUnsigned(value * 16.666666), ignoreSlomo, gameClock);
	else if (HasFlag(params, LibKey::kWaitOnePerPass))
		script->WaitOnePerPass(ToCount(value));
	else
		WaitMilliseconds(script, ToUnsigned(value), ignoreSlomo, gameClock);
	return true;
}

// Puts the script into an event wait. The event can be named by the until-event parameter or
// described directly by the parameters.
bool Block(CStruct* params, CScript* script)
{
	if (script == nullptr)
		return true;
	uint32_t eventType = 0;
	if (params != nullptr && params->GetChecksum(LibKey::kUntilEvent, &eventType))
	{
		// The event type is added to a copy, so the caller's parameters stay as they were while
		// the other parameters still take part in the description.
		CStruct described;
		described.CopyFrom(params);
		described.AddChecksum(LibKey::kType, eventType);
		script->WaitForEvent(&described);
		return true;
	}
	// Without the short form the parameters are passed on unchanged, including a null pointer.
	script->WaitForEvent(params);
	return true;
}

// Replaces what the calling script runs, in the same CScript and with the same object. Without a
// name it does nothing and the script continues.
bool Goto(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	if (script == nullptr || !name)
		return true;
	script->SetScript(*name, ReadStructure(params, LibKey::kParams), script->GetObject());
	return true;
}

// Like Goto, but the new script also receives the parameters of the one it replaces.
bool GotoPreserveParams(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	if (script == nullptr || !name)
		return true;
	// The merge is built in a separate structure because the script's own parameters are the
	// source and must not change before the switch.
	CStruct merged;
	if (script->GetParams() != nullptr)
		merged.CopyFrom(script->GetParams());
	// Appended after the script's own parameters, so the additions come on top of the preserved
	// set.
	if (const CStruct* extra = ReadStructure(params, LibKey::kParams))
		merged.AppendStructure(extra);
	script->SetScript(*name, &merged, script->GetObject());
	return true;
}

bool GotoRandomScript(CStruct* params, CScript* script)
{
	const CArray* names = UnnamedArray(params);
	// An empty list is refused before the draw, as there would be no valid index; a list of
	// another element type is refused because its entries are not script names.
	if (script == nullptr || names == nullptr || names->GetSize() == 0 || names->GetType() != ESymbolType::Name)
		return true;
	const int pick = Mth::Rnd(static_cast<int>(names->GetSize()));
	// The chosen script starts without parameters. A name listed twice takes up two of the indexes
	// that can be drawn.
	script->SetScript(names->GetChecksum(static_cast<uint32_t>(pick)).GetValue(), nullptr, script->GetObject());
	return true;
}

// ---- Spawning

enum class ERunAtOnce : uint8_t
{
	// The new script is left for a later update.
	No,
	// The new script gets its first update inside the spawning call.
	Yes,
	WhenAsked, // when the integer key 0xEE67888A is non-zero
};

// Common body of the three spawn functions. A missing name or a failed spawn still returns true,
// so the calling script cannot tell from the answer whether anything was started.
bool SpawnWith(CStruct* params, CScript* script, ERunAtOnce runAtOnce)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	if (!name)
		return true;
	SSpawnOptions options;
	options.callback = ReadChecksum(params, LibKey::kCallback, 0);
	options.callbackParams = ReadStructure(params, LibKey::kCallbackParams);
	// The new script inherits the caller's trigger node; without a caller it is zero.
	options.triggerNode = script != nullptr ? script->GetTriggerNode() : 0;
	options.spawnId = ReadChecksum(params, LibKey::kId, 0);
	options.network = ReadInteger(params, LibKey::kNetEnabled, 0) != 0;
	options.networkValue = ReadInteger(params, LibKey::kPermanent, 0) != 0;
	options.sessionIndependent = ReadInteger(params, LibKey::kNotSessionBound, 0) != 0;
	CScript* spawned = SpawnScript(*name, ReadStructure(params, LibKey::kParams), options);
	if (spawned == nullptr)
		return true;
	// Killing by the caller's source file also kills what it spawned.
	if (script != nullptr && !HasFlag(params, LibKey::kKeepOwnSource))
	{
		// When the caller's symbol can no longer be found, the new script keeps the source it was
		// given at the spawn.
		if (const CSymbolTableEntry* source = script->FindSymbol())
			spawned->SetSourceChecksum(source->source);
	}
	const bool now = runAtOnce == ERunAtOnce::Yes ||
	                 (runAtOnce == ERunAtOnce::WhenAsked && ReadInteger(params, LibKey::kRunAtOnce, 0) != 0);
	// The first update runs last, after options and source are in place, because the script may
	// already finish in it. A finished script is deleted here, so the pointer must not be used
	// afterwards.
	if (now && spawned->Update() == EUpdateResult::Finished)
		DeleteSpawnedScript(spawned);
	return true;
}

// Leaves the choice to the script: it runs at once only if the parameter is present and non-zero.
bool SpawnScriptFunction(CStruct* params, CScript* script) { return SpawnWith(params, script, ERunAtOnce::WhenAsked); }
bool SpawnScriptNow(CStruct* params, CScript* script) { return SpawnWith(params, script, ERunAtOnce::Yes); }
bool SpawnScriptLater(CStruct* params, CScript* script) { return SpawnWith(params, script, ERunAtOnce::No); }

// ---- Spawn limits

bool KillObjectOf(CScript* target)
{
	// A script without an object has nothing to kill, and the answer is false.
	IScriptObject* object = target->GetObject();
	return object != nullptr && CScriptSystem::Current().Placement().KillObject(*object);
}

// The spawned script with `name` whose object is farthest from the camera closest to the caller's object; null
// (nothing to be done) when the caller or any counted script has no object or position.
CScript* FarthestFromCamera(CScript* caller, uint32_t name)
{
	IObjectPlacement& placement = CScriptSystem::Current().Placement();
	Mth::Vector callerPosition;
	Mth::Vector camera;
	// One camera, the one nearest to the caller, serves as the reference for all the distances
	// below, so they can be compared with each other.
	if (caller->GetObject() == nullptr || !placement.GetObjectPosition(*caller->GetObject(), &callerPosition) ||
	    !placement.GetClosestCameraPosition(callerPosition, &camera))
		return nullptr;
	CScript* farthest = nullptr;
	// Below any real length, so the first matching script is taken even if it sits exactly at the
	// camera.
	float farthestDistance = -1.0f;
	for (CScript* s = GetNextScript(nullptr); s != nullptr; s = GetNextScript(s))
	{
		if (!s->IsSpawned() || s->GetName() != name)
			continue;
		Mth::Vector position;
		if (s->GetObject() == nullptr || !placement.GetObjectPosition(*s->GetObject(), &position))
			return nullptr;
		const float distance = (position - camera).Length();
		if (distance >= farthestDistance) // a later script in the list wins a tie
		{
			farthestDistance = distance;
			farthest = s;
		}
	}
	return farthest;
}

// Called by a spawned script to limit how many spawned scripts of its own name exist. One call
// removes at most one of them, so the limit holds only if each instance makes this call when it
// starts.
bool SetSpawnInstanceLimits(CStruct* params, CScript* script)
{
	if (script == nullptr || !script->IsSpawned())
		return true;
	const uint32_t name = script->GetName();
	int count = 0;
	CScript* oldest = nullptr;
	for (CScript* s = GetNextScript(nullptr); s != nullptr; s = GetNextScript(s))
	{
		// Scripts that were not spawned do not count, even when they carry the same name.
		if (s->IsSpawned() && s->GetName() == name)
		{
			++count;
			oldest = s; // the list runs newest first
		}
	}
	// The limit itself is allowed: with a maximum of 3, three instances pass and a fourth triggers
	// the management choice. A missing maximum is read as 0.
	if (count <= ReadInteger(params, LibKey::kMax, 0))
		return true;
	// With no management value, or one not listed below, nothing is removed and the answer is
	// true.
	const uint32_t management = ReadChecksum(params, LibKey::kManagement, 0);
	if (management == LibKey::kKillFurthest || management == LibKey::kKillFurthestObject)
	{
		CScript* farthest = FarthestFromCamera(script, name);
		// If the distances cannot be settled, nothing is removed and the script learns of it
		// through false.
		if (farthest == nullptr)
			return false;
		// The plain variants clear the script itself, while the object variants kill the object it
		// belongs to and pass on whether that worked.
		if (management == LibKey::kKillFurthest)
			farthest->ClearScript();
		else
			return KillObjectOf(farthest);
	}
	else if (management == LibKey::kKillSelf)
		script->ClearScript();
	else if (management == LibKey::kKillOldest)
		oldest->ClearScript();
	else if (management == LibKey::kKillOldestObject)
		return KillObjectOf(oldest);
	return true;
}

// Ends the calling script if one of the same name was let through less than the given number of
// seconds ago. Names and times are kept in a fixed-size ring in the library records.
bool SetSpawnedScriptNoRepeatFor(CStruct* params, CScript* script)
{
	if (script == nullptr || !script->IsSpawned())
		return true;
	// Seconds become whole milliseconds, and a negative or missing time becomes 0, which blocks
	// nothing because no elapsed time is below it.
	const uint32_t limit = ToUnsigned(static_cast<double>(ReadFloat(params, LibKey::kTime, 0.0f)) * 1000.0);
	const uint32_t name = script->GetName();
	CScriptSystem& system = CScriptSystem::Current();
	const uint32_t now = system.LibraryClock().GetTimeMs();
	SLibraryRecords& records = system.LibraryRecords();
	// Searches from the newest entry backwards and covers only the slots filled so far.
	for (int i = 0; i < records.noRepeatCount; ++i)
	{
		// Adding the ring size before the remainder keeps the index from going negative: position
		// 1 with i = 3 gives the size minus 2, two slots back past the start.
		SLibraryRecords::SNoRepeatEntry& entry =
		    records.noRepeat[(records.noRepeatPosition - i + kSpawnNoRepeatEntries) % kSpawnNoRepeatEntries];
		if (entry.name != name)
			continue;
		// A blocked attempt does not renew the stamp, so the time runs from the last accepted
		// start. With a limit of 2 s and a start at 10000, a call at 11500 is cleared, while one
		// at 12000 passes and becomes the new stamp.
		if (now - entry.timeMs < limit)
			script->ClearScript();
		else
			entry.timeMs = now;
		return true;
	}
	// A new name moves the position forward and then writes there. Once the ring is full this
	// overwrites the oldest slot, and the name that was in it counts as new again.
	records.noRepeatPosition = (records.noRepeatPosition + 1) % kSpawnNoRepeatEntries;
	records.noRepeatCount = std::min(records.noRepeatCount + 1, kSpawnNoRepeatEntries);
	records.noRepeat[records.noRepeatPosition] = {name, now};
	return true;
}

// ---- Killing, pausing and queries

bool KillSpawnedScript(CStruct* params, CScript*)
{
	// The name takes precedence over the id; with neither, nothing is killed.
	uint32_t value = 0;
	if (params != nullptr && params->GetChecksum(LibKey::kName, &value))
		KillSpawnedScriptsWithName(value);
	else if (params != nullptr && params->GetChecksum(LibKey::kId, &value))
		KillSpawnedScriptsWithId(value);
	return true;
}

bool UnBlockInterruptedScript(CStruct*, CScript* script)
{
	if (script != nullptr)
		script->UnblockInterruptedScript();
	return true;
}

bool PauseSpawnedScriptsFunction(CStruct*, CScript* script)
{
	// Everything is paused first and the caller released afterwards; in the other order the caller
	// would be paused too and could not go on to lift the pause.
	PauseSpawnedScripts(true);
	if (script != nullptr && script->IsSpawned())
		UnpauseSpawnedScript(script);
	return true;
}

bool UnPauseSpawnedScripts(CStruct*, CScript*)
{
	PauseSpawnedScripts(false);
	return true;
}

// Releases the spawned scripts that run the named script, leaving the other paused ones as they
// are.
bool UnPauseSpawnedScript(CStruct* params, CScript*)
{
	if (const std::optional<uint32_t> name = UnnamedChecksum(params, ENeed::Required))
		UnpauseSpawnedScriptsRunning(*name);
	return true;
}

bool StopAllScriptsFunction(CStruct*, CScript*)
{
	StopAllScripts();
	return true;
}

// Walks the whole script list, spawned or not, so a script asking about itself is included. A
// missing name gives false.
bool ScriptIsRunning(CStruct* params, CScript*)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	if (!name)
		return false;
	for (const CScript* s = GetNextScript(nullptr); s != nullptr; s = GetNextScript(s))
	{
		if (s->RunsScript(*name))
			return true;
	}
	return false;
}

bool IsObjectScript(CStruct*, CScript* script) { return script != nullptr && script->GetObject() != nullptr; }

// The switch belongs to the script system, not to a script or a place in one: the first call made
// by any script gets true and clears it for the rest.
bool FirstTimeThisIsCalled(CStruct*, CScript*)
{
	bool& firstTime = CScriptSystem::Current().LibraryRecords().firstTimeSwitch;
	const bool first = firstTime;
	firstTime = false;
	return first;
}

// ---- Script files

// A script file name from a script names a file under the data folder: no absolute path, no drive letter and no
// ".." step, whichever separator is used.
bool IsDataRelativeName(std::string_view name)
{
	if (name.empty() || name.front() == '/' || name.front() == '\\')
		return false;
	// A colon in second place is a drive letter, as in "c:file", which would leave the data folder
	// even without a leading separator.
	if (name.size() >= 2 && name[1] == ':')
		return false;
	size_t start = 0;
	// The test includes the end position, so the last piece is examined too. That piece sets end
	// to the size and start one beyond it, which ends the loop.
	while (start <= name.size())
	{
		size_t end = name.find_first_of("/\\", start);
		if (end == std::string_view::npos)
			end = name.size();
		// Only a piece that is exactly two dots is refused: "a/../b" fails, while "a/..b" passes.
		if (name.substr(start, end - start) == "..")
			return false;
		start = end + 1;
	}
	return true;
}

bool LoadQBFunction(CStruct* params, CScript*)
{
	const char* name = UnnamedString(params);
	// The name is checked before the loader sees it. A refusal is logged and returned as false,
	// and nothing is loaded.
	if (name == nullptr || !IsDataRelativeName(name))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "LoadQB: \"%s\" refused: a script file name is a path inside the data folder",
		          name != nullptr ? name : "");
		return false;
	}
	// The script may choose a heap by name; otherwise the script heap is used.
	LoadQB(name, 0, ReadChecksum(params, LibKey::kHeap, LibKey::kScriptHeap));
	return true;
}

bool UnloadQBFunction(CStruct* params, CScript*)
{
	// Files are unloaded by the checksum of their name, so no path check is needed: the name is
	// never opened.
	if (const char* name = UnnamedString(params))
		UnloadQBFile(Crc::GenerateChecksumValue(name));
	return true;
}

bool ScriptCacheDeleteZeroUsage(CStruct*, CScript*)
{
	// A script system may be without a cache, in which case there is nothing to flush.
	if (CScriptCache* cache = CScriptSystem::Current().ScriptCache())
		cache->FlushUnused();
	return true;
}

// ---- Event handlers and exit scripts

bool SetEventHandler(CStruct* params, CScript* script)
{
	const uint32_t eventType = ReadChecksum(params, LibKey::kEvent, 0, ENeed::Required);
	const uint32_t target = ReadChecksum(params, LibKey::kScr, 0, ENeed::Required);
	// Handlers set without a group share the default one, so clearing the default group removes
	// them together.
	const uint32_t group = ReadChecksum(params, LibKey::kGroup, LibKey::kDefault);
	// Only the switch value selects switching; a missing response or any other value means the
	// handler script is called.
	const bool switchScript = ReadChecksum(params, LibKey::kResponse, LibKey::kCallScript) == LibKey::kSwitchScript;
	if (script != nullptr)
		script->SetEventHandler(eventType, target, group, switchScript, ReadStructure(params, LibKey::kParams));
	return true;
}

// The unnamed checksum names a global array that holds the handler table, and the handlers from it
// are put under the given group.
bool ResetEventHandlersFromTable(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params, ENeed::Required);
	const uint32_t group = ReadChecksum(params, LibKey::kGroup, LibKey::kDefault);
	if (script != nullptr && name)
		script->ResetEventHandlersFromTable(GetArray(*name), group);
	return true;
}

bool ClearEventHandler(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> eventType = UnnamedChecksum(params, ENeed::Required);
	if (script != nullptr && eventType)
		script->ClearEventHandler(*eventType);
	return true;
}

// An unnamed group wins over the named parameter. With neither, the default group is cleared, not
// all groups.
bool ClearEventHandlerGroup(CStruct* params, CScript* script)
{
	const uint32_t group = UnnamedChecksum(params).value_or(ReadChecksum(params, LibKey::kGroup, LibKey::kDefault));
	if (script != nullptr)
		script->ClearEventHandlerGroup(group);
	return true;
}

// Called without a name, it passes 0 in place of a script.
bool OnExceptionRun(CStruct* params, CScript* script)
{
	if (script != nullptr)
		script->SetOnExceptionScript(UnnamedChecksum(params).value_or(0));
	return true;
}

// As OnExceptionRun, but the exit script can also be given parameters.
bool OnExitRun(CStruct* params, CScript* script)
{
	if (script != nullptr)
		script->SetOnExitScript(UnnamedChecksum(params).value_or(0), ReadStructure(params, LibKey::kParams));
	return true;
}

bool PrintEventHandlerTable(CStruct*, CScript* script)
{
	if (script != nullptr)
		script->PrintEventHandlerTable();
	return true;
}

// Binds script names to functions. Those whose name is already taken by a function they call have
// a "Function" ending in C++ only, so a script still writes LoadQB or StopAllScripts.
constexpr SFunctionRow kControlRows[] = {
    {"Wait", Wait},
    {"Block", Block},
    {"Goto", Goto},
    {"GotoPreserveParams", GotoPreserveParams},
    {"GotoRandomScript", GotoRandomScript},
    {"SpawnScript", SpawnScriptFunction},
    {"SpawnScriptNow", SpawnScriptNow},
    {"SpawnScriptLater", SpawnScriptLater},
    {"SetSpawnInstanceLimits", SetSpawnInstanceLimits},
    {"SetSpawnedScriptNoRepeatFor", SetSpawnedScriptNoRepeatFor},
    {"KillSpawnedScript", KillSpawnedScript},
    {"UnBlockInterruptedScript", UnBlockInterruptedScript},
    {"PauseSpawnedScripts", PauseSpawnedScriptsFunction},
    {"UnPauseSpawnedScripts", UnPauseSpawnedScripts},
    {"UnPauseSpawnedScript", UnPauseSpawnedScript},
    {"StopAllScripts", StopAllScriptsFunction},
    {"ScriptIsRunning", ScriptIsRunning},
    {"IsObjectScript", IsObjectScript},
    {"FirstTimeThisIsCalled", FirstTimeThisIsCalled},
    {"LoadQB", LoadQBFunction},
    {"UnloadQB", UnloadQBFunction},
    {"ScriptCacheDeleteZeroUsage", ScriptCacheDeleteZeroUsage},
    {"SetEventHandler", SetEventHandler},
    {"ResetEventHandlersFromTable", ResetEventHandlersFromTable},
    {"ClearEventHandler", ClearEventHandler},
    {"ClearEventHandlerGroup", ClearEventHandlerGroup},
    {"OnExceptionRun", OnExceptionRun},
    {"OnExitRun", OnExitRun},
    {"PrintEventHandlerTable", PrintEventHandlerTable},
};

} // namespace

// The span points to the constant table, which lives as long as the program, so it can be kept
// without copying.
std::span<const SFunctionRow> ControlFunctionRows() { return kControlRows; }

} // namespace Script
