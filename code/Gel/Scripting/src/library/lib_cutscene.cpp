// The cutscene destroy list of the script-function library: clean-up scripts recorded under unique names while a
// cutscene plays, run once each when the list is flushed, and Cutscene_SpawnScript, which spawns a script and
// records its clean-up.
//
// One program-wide list, in insertion order. A flush takes the whole list out before it runs the first clean-up
// and refuses additions and removals until it ends, so a clean-up script cannot change the walk: what it tries to
// add or remove is refused (false and a logged line) and the flush runs exactly the entries that were listed when
// it started.
#include <list>
#include <memory>

#include "core/log.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Script
{

namespace
{

using namespace Lib;

struct SDestroyEntry
{
	uint32_t name = 0;
	uint32_t cleanUpScript = 0;
	std::unique_ptr<CStruct> params;
};

std::list<SDestroyEntry> sDestroyList;
bool sFlushing = false;

bool RefusedDuringFlush(const char* function)
{
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
	          "%s: refused while the cutscene destroy list is being flushed", function);
	return false;
}

// Appends an entry; false when the name is listed already or a flush runs.
bool AddEntry(uint32_t name, uint32_t cleanUpScript, const CStruct* params)
{
	if (sFlushing)
		return RefusedDuringFlush("AddToCutsceneDestroyList");
	for (const SDestroyEntry& entry : sDestroyList)
	{
		if (entry.name == name)
			return false;
	}
	auto copy = std::make_unique<CStruct>();
	if (params != nullptr)
		copy->CopyFrom(params);
	sDestroyList.push_back({name, cleanUpScript, std::move(copy)});
	return true;
}

bool AddToCutsceneDestroyList(CStruct* params, CScript*)
{
	const uint32_t name = ReadChecksum(params, LibKey::kName, 0, ENeed::Required);
	const uint32_t cleanUp = ReadChecksum(params, LibKey::kDestroyFunc, 0, ENeed::Required);
	return AddEntry(name, cleanUp, ReadStructure(params, LibKey::kDestroyParams));
}

bool RemoveFromCutsceneDestroyList(CStruct* params, CScript*)
{
	if (sFlushing)
		return RefusedDuringFlush("RemoveFromCutsceneDestroyList");
	const uint32_t name = ReadChecksum(params, LibKey::kName, 0, ENeed::Required);
	auto found = sDestroyList.begin();
	while (found != sDestroyList.end() && found->name != name)
		++found;
	if (found == sDestroyList.end())
		return false;
	// Taken out of the list before its clean-up runs, so the clean-up sees the list without it.
	SDestroyEntry entry = std::move(*found);
	sDestroyList.erase(found);
	if (HasFlag(params, LibKey::kRunDestroyFunc))
		RunScript(entry.cleanUpScript, entry.params.get());
	return true;
}

bool FlushCutsceneDestroyList(CStruct*, CScript*)
{
	if (sFlushing)
		return true; // a clean-up that flushes again finds the list already taken out
	sFlushing = true;
	std::list<SDestroyEntry> entries = std::move(sDestroyList);
	sDestroyList.clear();
	for (SDestroyEntry& entry : entries)
	{
		RunScript(entry.cleanUpScript, entry.params.get());
		entry.params.reset();
	}
	sFlushing = false;
	return true;
}

bool CutsceneSpawnScript(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	// A script function would run at once and spawn nothing, leaving no script to clean up: refused.
	if (!name || !ScriptExists(*name))
		return false;
	uint32_t sourceChecksum = 0;
	if (script != nullptr)
	{
		if (const CSymbolTableEntry* symbol = script->FindSymbol())
			sourceChecksum = symbol->source;
	}
	SSpawnOptions options;
	options.callback = ReadChecksum(params, LibKey::kCallback, 0);
	options.callbackParams = ReadStructure(params, LibKey::kCallbackParams);
	options.triggerNode = script != nullptr ? script->GetTriggerNode() : 0;
	options.spawnId = ReadChecksum(params, LibKey::kId, sourceChecksum);
	options.network = HasFlag(params, LibKey::kNetEnabled);
	options.networkValue = HasFlag(params, LibKey::kPermanent);
	options.sessionIndependent = ReadInteger(params, LibKey::kNotSessionBound, 0) != 0;
	CScript* spawned = SpawnScript(*name, ReadStructure(params, LibKey::kParams), options);
	if (spawned == nullptr)
		return true;
	CStruct cleanUpParams;
	cleanUpParams.AddChecksum(LibKey::kId, spawned->GetUniqueId());
	AddEntry(spawned->GetUniqueId(), LibKey::kCutsceneKillSpawned, &cleanUpParams);
	return true;
}

constexpr SFunctionRow kCutsceneRows[] = {
    {"AddToCutsceneDestroyList", AddToCutsceneDestroyList},
    {"RemoveFromCutsceneDestroyList", RemoveFromCutsceneDestroyList},
    {"FlushCutsceneDestroyList", FlushCutsceneDestroyList},
    {"Cutscene_SpawnScript", CutsceneSpawnScript},
};

} // namespace

std::span<const SFunctionRow> CutsceneFunctionRows() { return kCutsceneRows; }

} // namespace Script
