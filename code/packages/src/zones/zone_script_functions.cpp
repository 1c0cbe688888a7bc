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

using Crc::NameChecksum;

constexpr Core::LogChannel kChannel = Core::LogChannel::Packages;
constexpr uint32_t kFreeSlotCountKey = 0xA0C8A652;
constexpr uint32_t kFirstFreeSlotKey = "FirstFreeSlot"_crc;
constexpr uint32_t kWaitKey = 0x58C29C3F;
constexpr uint32_t kLoadFailedKey = 0x8F316A87;
// A wait for pending zone loads gives up after this many rounds (logged) rather than hold the program for ever.
constexpr int kMaxWaitRounds = 100000;

uint32_t MapOf(const Script::CStruct* params)
{
	uint32_t map = 0;
	if (params != nullptr)
		params->GetChecksum(NameChecksum("map"), &map);
	return map;
}

int32_t IntegerOf(const Script::CStruct* params, uint32_t key, int32_t preset)
{
	int32_t value = preset;
	if (params != nullptr)
		params->GetInteger(key, &value);
	return value;
}

SZoneSlot* SlotOf(const Script::CStruct* params, const char* function)
{
	const uint32_t map = MapOf(params);
	const int32_t slot = IntegerOf(params, NameChecksum("slot"), 0);
	SZoneSlot* found = GetZoneMaps().FindSlot(map, slot);
	if (found == nullptr)
		Core::Log(kChannel, Core::LogLevel::Warning, "%s: no slot %d in zone map 0x%08x", function, slot, map);
	return found;
}

} // namespace

bool CreatePakManMap(Script::CStruct* params, Script::CScript*)
{
	SZoneMapRequest request;
	const char* folder = nullptr;
	if (params == nullptr || !params->GetChecksum(NameChecksum("map"), &request.name) ||
	    !params->GetChecksum(NameChecksum("links"), &request.links) ||
	    !params->GetString(NameChecksum("folder"), &folder) || folder == nullptr)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "CreatePakManMap needs map, links and folder");
		return false;
	}
	request.folder = folder;
	params->GetChecksum(NameChecksum("order"), &request.order);
	request.slots = IntegerOf(params, NameChecksum("numslots"), 1);
	request.sizeKb = IntegerOf(params, NameChecksum("size"), 0);
	request.autoSize = params->ContainsFlag(kAutoSizeFlag);
	request.streaming = params->ContainsFlag(NameChecksum("streaming"));
	return GetZoneMaps().CreateMap(request);
}

bool DestroyPakManMap(Script::CStruct* params, Script::CScript*)
{
	CZoneMaps& maps = GetZoneMaps();
	const uint32_t map = MapOf(params);
	if (map == 0)
	{
		maps.DestroyAllMaps();
		return true;
	}
	return maps.DestroyMap(map);
}

bool SetPakManCurrent(Script::CStruct* params, Script::CScript*)
{
	SZoneSlot* slot = SlotOf(params, "SetPakManCurrent");
	if (slot == nullptr)
		return false;
	uint32_t zone = 0;
	const char* name = nullptr;
	if (!params->GetChecksum(NameChecksum("pak"), &zone))
	{
		if (!params->GetString(NameChecksum("pakname"), &name) || name == nullptr)
		{
			Core::Log(kChannel, Core::LogLevel::Error, "SetPakManCurrent needs pak or pakname");
			return false;
		}
		zone = Crc::GenerateChecksumValue(name);
	}
	CZoneMaps& maps = GetZoneMaps();
	maps.SetSlotTarget(*slot, zone);
	maps.Update();
	return true;
}

bool GetPakManCurrent(Script::CStruct* params, Script::CScript* script)
{
	SZoneSlot* slot = SlotOf(params, "GetPakManCurrent");
	if (slot == nullptr)
		return false;
	Script::Lib::CResults(script).AddChecksum(NameChecksum("pak"),
	                                          slot->current != nullptr ? slot->current->name : kNoZone);
	return true;
}

bool GetPakManCurrentName(Script::CStruct* params, Script::CScript* script)
{
	SZoneSlot* slot = SlotOf(params, "GetPakManCurrentName");
	if (slot == nullptr || slot->current == nullptr)
		return false;
	Script::Lib::CResults(script).AddString(NameChecksum("pakname"), slot->current->nameText.c_str());
	return true;
}

bool ExistsPakManMap(Script::CStruct* params, Script::CScript*)
{
	return GetZoneMaps().FindMap(MapOf(params)) != nullptr;
}

bool GetPakManNumFreeSlots(Script::CStruct* params, Script::CScript* script)
{
	CZoneMaps& maps = GetZoneMaps();
	SZoneMap* map = maps.FindMap(MapOf(params));
	if (map == nullptr)
		return false;
	int first = -1;
	const int count = maps.CountFreeSlots(*map, &first);
	Script::Lib::CResults results(script);
	results.AddInteger(kFreeSlotCountKey, count);
	if (count > 0)
		results.AddInteger(kFirstFreeSlotKey, first);
	return count > 0;
}

bool PendingPakManLoads(Script::CStruct* params, Script::CScript* script)
{
	CZoneMaps& maps = GetZoneMaps();
	const uint32_t map = MapOf(params);
	const int32_t slot = IntegerOf(params, NameChecksum("slot"), -1);
	if (IntegerOf(params, kWaitKey, 0) != 0)
	{
		CPakLoader& loader = GetPakLoader();
		int round = 0;
		for (; round < kMaxWaitRounds && maps.IsPending(map, slot); ++round)
		{
			if (Ass::CAssMan* assets = loader.GetAssetManager())
				assets->ProcessDeadAssets();
			loader.ProcessPendingUnloads();
			File::PollCompletions();
			maps.Update();
		}
		if (round == kMaxWaitRounds)
			Core::Log(kChannel, Core::LogLevel::Error, "zone loads of map 0x%08x still pending after %d rounds", map,
			          kMaxWaitRounds);
		return false;
	}
	if (SZoneMap* found = maps.FindMap(map))
	{
		if (found->loadFailed)
			Script::Lib::CResults(script).AddInteger(kLoadFailedKey, 1);
		found->loadFailed = false;
	}
	return maps.IsPending(map, slot);
}

bool RefreshPakManSizes(Script::CStruct* params, Script::CScript*)
{
	SZoneMap* map = GetZoneMaps().FindMap(MapOf(params));
	if (map == nullptr)
		return false;
	for (const std::unique_ptr<SZoneSlot>& slot : map->slots)
		slot->fit.MeasureSizes(map->folder.c_str(), "");
	return true;
}

bool UpdatePakManVisibility(Script::CStruct* params, Script::CScript*)
{
	CZoneMaps& maps = GetZoneMaps();
	if (maps.GetVisibility() == nullptr)
	{
		Core::Log(kChannel, Core::LogLevel::Warning,
		          "UpdatePakManVisibility: not available (scene activation and node arrays are not built)");
		return false;
	}
	maps.UpdateVisibility(MapOf(params));
	return true;
}

bool EnablePakManStreaming(Script::CStruct*, Script::CScript*)
{
	GetZoneMaps().SetStreamingEnabled(true);
	return true;
}

bool DisablePakManStreaming(Script::CStruct*, Script::CScript*)
{
	GetZoneMaps().SetStreamingEnabled(false);
	return true;
}

namespace
{

constexpr Script::SFunctionRow kRows[] = {
    {"CreatePakManMap", CreatePakManMap},
    {"DestroyPakManMap", DestroyPakManMap},
    {"SetPakManCurrent", SetPakManCurrent},
    {"GetPakManCurrent", GetPakManCurrent},
    {"GetPakManCurrentName", GetPakManCurrentName},
    {"ExistsPakManMap", ExistsPakManMap},
    {"GetPakManNumFreeSlots", GetPakManNumFreeSlots},
    {"PendingPakManLoads", PendingPakManLoads},
    {"RefreshPakManSizes", RefreshPakManSizes},
    {"UpdatePakManVisibility", UpdatePakManVisibility},
    {"EnablePakManStreaming", EnablePakManStreaming},
    {"DisablePakManStreaming", DisablePakManStreaming},
};

} // namespace

std::span<const Script::SFunctionRow> ZoneScriptFunctionRows() { return kRows; }

bool AddZoneScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace PakMan
