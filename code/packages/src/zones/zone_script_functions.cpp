// The zone-map script functions: creating and destroying maps, slot targets and their queries, waiting for pending
// zone loads, size refreshes, visibility and the streaming switch.

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "files/file_api.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "packages/pak_man.h"
#include "packages/zones/zone_man.h"

namespace PakMan
{

namespace
{

using namespace Crc::literals;

constexpr Core::LogChannel kZoneScriptChannel = Core::LogChannel::Packages;
// GetPakManNumFreeSlots adds the count under this key even when it is 0, whereas the key below is
// added only when a slot is free.
constexpr uint32_t kFreeSlotCountKey = 0xA0C8A652;
constexpr uint32_t kFirstFreeSlotKey = "FirstFreeSlot"_crc;
// A non-zero integer under this key turns PendingPakManLoads from a poll into a blocking wait.
constexpr uint32_t kWaitKey = 0x58C29C3F;
// Set: the front end's idle work is left out (neither run after a wait nor counted as pending).
constexpr uint32_t kZonesOnlyKey = 0x544FD9C3;
// Added with the value 1 by a polling PendingPakManLoads call; the key is left out when no failure
// is recorded.
constexpr uint32_t kLoadFailedKey = 0x8F316A87;
// A wait for pending zone loads gives up after this many rounds (logged) rather than hold the program for ever.
constexpr int kMaxWaitRounds = 100000;

// Gives 0 when there are no parameters. DestroyPakManMap gives that 0 a meaning of its own: every
// map.
uint32_t MapOf(const Script::CStruct* params)
{
	uint32_t map = 0;
	if (params != nullptr)
		params->GetChecksum("map"_crc, &map);
	return map;
}

// The preset is the caller's choice because an omitted slot differs by function: SlotOf takes slot
// 0, PendingPakManLoads passes -1.
int32_t IntegerOf(const Script::CStruct* params, uint32_t key, int32_t preset)
{
	int32_t value = preset;
	if (params != nullptr)
		params->GetInteger(key, &value);
	return value;
}

} // namespace

// Shared lookup of the functions that work on one slot. A miss is logged under the calling
// function's name and returned as null, which the callers turn into a false answer.
SZoneSlot* CZoneMaps::SlotOf(const Script::CStruct* params, const char* function)
{
	const uint32_t map = MapOf(params);
	const int32_t slot = IntegerOf(params, "slot"_crc, 0);
	SZoneSlot* found = FindSlot(map, slot);
	if (found == nullptr)
		Core::Log(kZoneScriptChannel, Core::LogLevel::Warning, "%s: no slot %d in zone map 0x%08x", function, slot,
		          map);
	return found;
}

bool CZoneMaps::CreatePakManMap(Script::CStruct* params, Script::CScript*)
{
	SZoneMapRequest request;
	const char* folder = nullptr;
	// The three required values are read in one short-circuit chain, so the first one missing
	// refuses the request before CreateMap is reached.
	if (params == nullptr || !params->GetChecksum("map"_crc, &request.name) ||
	    !params->GetChecksum("links"_crc, &request.links) || !params->GetString("folder"_crc, &folder) ||
	    folder == nullptr)
	{
		Core::Log(kZoneScriptChannel, Core::LogLevel::Error, "CreatePakManMap needs map, links and folder");
		return false;
	}
	request.folder = folder;
	// Optional, so unlike the reads above its answer is not checked.
	params->GetChecksum("order"_crc, &request.order);
	// A script that gives neither value asks for one slot and a size of 0.
	request.slots = IntegerOf(params, "numslots"_crc, 1);
	request.sizeKb = IntegerOf(params, "size"_crc, 0);
	request.autoSize = params->ContainsFlag(kAutoSizeFlag);
	request.streaming = params->ContainsFlag("streaming"_crc);
	return CreateMap(request);
}

bool CZoneMaps::DestroyPakManMap(Script::CStruct* params, Script::CScript*)
{
	CZoneMaps& maps = *this;
	const uint32_t map = MapOf(params);
	// Leaving out the map destroys all maps and answers true, even if there were none; a named map
	// answers with DestroyMap's result.
	if (map == 0)
	{
		maps.DestroyAllMaps();
		return true;
	}
	return maps.DestroyMap(map);
}

bool CZoneMaps::SetPakManCurrent(Script::CStruct* params, Script::CScript*)
{
	SZoneSlot* slot = SlotOf(params, "SetPakManCurrent");
	if (slot == nullptr)
		return false;
	uint32_t zone = 0;
	const char* name = nullptr;
	// A checksum under pak wins; pakname is read only without it and is hashed, so both forms
	// reach SetSlotTarget as a checksum.
	if (!params->GetChecksum("pak"_crc, &zone))
	{
		if (!params->GetString("pakname"_crc, &name) || name == nullptr)
		{
			Core::Log(kZoneScriptChannel, Core::LogLevel::Error, "SetPakManCurrent needs pak or pakname");
			return false;
		}
		zone = Crc::GenerateChecksumValue(name);
	}
	CZoneMaps& maps = *this;
	maps.SetSlotTarget(*slot, zone);
	// Update runs at once, so the new target is not left for a later update. The true answer means
	// the target was set, not that the zone has loaded; PendingPakManLoads tells that.
	maps.Update();
	return true;
}

bool CZoneMaps::GetPakManCurrent(Script::CStruct* params, Script::CScript* script)
{
	SZoneSlot* slot = SlotOf(params, "GetPakManCurrent");
	if (slot == nullptr)
		return false;
	// A slot with no current zone still answers true, with kNoZone as the result.
	// GetPakManCurrentName instead answers false and adds nothing.
	Script::Lib::CResults(script).AddChecksum("pak"_crc, slot->current != nullptr ? slot->current->name : kNoZone);
	return true;
}

bool CZoneMaps::GetPakManCurrentName(Script::CStruct* params, Script::CScript* script)
{
	SZoneSlot* slot = SlotOf(params, "GetPakManCurrentName");
	if (slot == nullptr || slot->current == nullptr)
		return false;
	Script::Lib::CResults(script).AddString("pakname"_crc, slot->current->nameText.c_str());
	return true;
}

bool CZoneMaps::ExistsPakManMap(Script::CStruct* params, Script::CScript*) { return FindMap(MapOf(params)) != nullptr; }

bool CZoneMaps::GetPakManNumFreeSlots(Script::CStruct* params, Script::CScript* script)
{
	CZoneMaps& maps = *this;
	SZoneMap* map = maps.FindMap(MapOf(params));
	if (map == nullptr)
		return false;
	int first = -1;
	const int count = maps.CountFreeSlots(*map, &first);
	Script::Lib::CResults results(script);
	results.AddInteger(kFreeSlotCountKey, count);
	// With no free slot the script gets a count of 0, no first slot and a false answer, so the -1
	// preset never reaches it.
	if (count > 0)
		results.AddInteger(kFirstFreeSlotKey, first);
	return count > 0;
}

// Works in two ways. With the wait key it drives the loading itself until nothing is pending or
// the rounds run out; otherwise it reports at once whether loads, and by default idle work, are
// still pending.
bool CZoneMaps::PendingPakManLoads(Script::CStruct* params, Script::CScript* script)
{
	CZoneMaps& maps = *this;
	const uint32_t map = MapOf(params);
	const int32_t slot = IntegerOf(params, "slot"_crc, -1);
	const bool withIdleWork = IntegerOf(params, kZonesOnlyKey, 0) == 0;
	if (IntegerOf(params, kWaitKey, 0) != 0)
	{
		CPakLoader& loader = m_loader;
		int round = 0;
		// Pending state is tested before each round, so a map with nothing to load costs no
		// rounds.
		for (; round < kMaxWaitRounds && maps.IsPending(map, slot); ++round)
		{
			// The call does not return while it waits, so each round must itself move on
			// everything a load may depend on: dead assets, unloads, file completions, node arrays
			// and finally the maps. The asset manager may be absent.
			if (Ass::CAssMan* assets = loader.GetAssetManager())
				assets->ProcessDeadAssets();
			loader.ProcessPendingUnloads();
			File::PollCompletions();
			m_idleWork->ProcessPendingNodeArrays();
			maps.Update();
		}
		if (round == kMaxWaitRounds)
			Core::Log(kZoneScriptChannel, Core::LogLevel::Error,
			          "zone loads of map 0x%08x still pending after %d rounds", map, kMaxWaitRounds);
		if (withIdleWork)
			m_idleWork->FlushIdleWork();
		// A wait answers false even after giving up. It returns before the failure flag is looked
		// at, so a failed load is still there for the next poll to report.
		return false;
	}
	if (SZoneMap* found = maps.FindMap(map))
	{
		if (found->loadFailed)
			Script::Lib::CResults(script).AddInteger(kLoadFailedKey, 1);
		// Reporting clears the flag, so a failure is told once: the first poll adds 1, the next
		// adds nothing unless another load has failed. The flag belongs to the map, so a poll for
		// one slot also consumes it.
		found->loadFailed = false;
	}
	return maps.IsPending(map, slot) || (withIdleWork && m_idleWork->IsIdleWorkPending());
}

bool CZoneMaps::RefreshPakManSizes(Script::CStruct* params, Script::CScript*)
{
	SZoneMap* map = FindMap(MapOf(params));
	if (map == nullptr)
		return false;
	// Sizes are measured slot by slot, each against the map's own folder.
	for (const std::unique_ptr<SZoneSlot>& slot : map->slots)
		slot->fit.MeasureSizes(map->folder.c_str(), "");
	return true;
}

bool CZoneMaps::UpdatePakManVisibility(Script::CStruct* params, Script::CScript*)
{
	// The answer tells the script whether the update was made: while scenes cannot be shown,
	// nothing is touched.
	if (!m_visibility->CanShowScenes())
		return false;
	UpdateVisibility(MapOf(params));
	return true;
}

// Takes no parameters: the switch is set on the whole CZoneMaps object, not on one map.
bool CZoneMaps::EnablePakManStreaming(Script::CStruct*, Script::CScript*)
{
	SetStreamingEnabled(true);
	return true;
}

bool CZoneMaps::DisablePakManStreaming(Script::CStruct*, Script::CScript*)
{
	SetStreamingEnabled(false);
	return true;
}

namespace
{

// Pairs each name that scripts call with its member function; a new script function needs a row
// here to be handed out by ZoneScriptFunctionRows.
constexpr Script::SFunctionRow kZoneRows[] = {
    {"CreatePakManMap", Script::Member<&CZoneMaps::CreatePakManMap>()},
    {"DestroyPakManMap", Script::Member<&CZoneMaps::DestroyPakManMap>()},
    {"SetPakManCurrent", Script::Member<&CZoneMaps::SetPakManCurrent>()},
    {"GetPakManCurrent", Script::Member<&CZoneMaps::GetPakManCurrent>()},
    {"GetPakManCurrentName", Script::Member<&CZoneMaps::GetPakManCurrentName>()},
    {"ExistsPakManMap", Script::Member<&CZoneMaps::ExistsPakManMap>()},
    {"GetPakManNumFreeSlots", Script::Member<&CZoneMaps::GetPakManNumFreeSlots>()},
    {"PendingPakManLoads", Script::Member<&CZoneMaps::PendingPakManLoads>()},
    {"RefreshPakManSizes", Script::Member<&CZoneMaps::RefreshPakManSizes>()},
    {"UpdatePakManVisibility", Script::Member<&CZoneMaps::UpdatePakManVisibility>()},
    {"EnablePakManStreaming", Script::Member<&CZoneMaps::EnablePakManStreaming>()},
    {"DisablePakManStreaming", Script::Member<&CZoneMaps::DisablePakManStreaming>()},
};

} // namespace

// The span only views the table, which has static storage, so it stays valid for the whole run and
// the caller owns nothing.
std::span<const Script::SFunctionRow> ZoneScriptFunctionRows() { return kZoneRows; }

} // namespace PakMan
