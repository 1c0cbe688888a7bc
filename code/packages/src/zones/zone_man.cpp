// The package manager's zone maps: map creation, slot targets, the per-frame update of the unload and load queues,
// zone loads and unloads, and the map scripts around a zone's life.

#include "packages/zones/zone_man.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_report.h"
#include "files/file_api.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "packages/null_services.h"
#include "packages/pak_format.h"
#include "packages/pak_man.h"

namespace PakMan
{

namespace
{

using namespace Crc::literals;
using Vyn::SZone;

constexpr Core::LogChannel kChannel = Core::LogChannel::Packages;
constexpr int kMaxSlots = 64;

// Where CountEntrySize adds an entry's size: the zone's size words in the order of the declared sizes.
enum ECategory : int
{
	// Numbers 7 and 8 have no name here because CountEntrySize adds nothing to them; in
	// kDeclaredSizes those are the two rows with a preset of 0.
	kAnimations = 0,
	kModels = 1,
	kScenes = 2,
	kScripts = 3,
	kTextures = 4,
	kCollision = 5,
	kGeneral = 6,
	kSceneFlag02 = 9,
	kSceneFlag04 = 10,
	kSceneFlag20 = 11,
	kSceneFlag40 = 12,
};

struct SExtensionCategory
{
	uint32_t type;
	ECategory category;
};

// Entry types without a row are counted as kGeneral. The table is consulted only for entries that
// carry none of the four scene flags.
constexpr SExtensionCategory kExtensionCategories[] = {
    {Ext::kSke, kAnimations}, {Ext::kSka, kAnimations}, {Ext::kScn, kScenes},     {Ext::kQb, kScripts},
    {Ext::kSqb, kScripts},    {Ext::kNqb, kScripts},    {Ext::kRnbLvl, kScripts}, {Ext::kPfx, kScripts},
    {Ext::kGap, kScripts},    {0x91E1028D, kScripts},   {Ext::kMdl, kModels},     {Ext::kSkin, kModels},
    {Ext::kRag, kModels},     {Ext::kMqb, kModels},     {Ext::kMcol, kModels},    {Ext::kShd, kModels},
    {".stex"_crc, kModels},   {Ext::kTex, kTextures},   {Ext::kHkc, kCollision},
};

// The loads' callbacks: `argument` is the slot, `user` the zone; the slot's map knows its maps.
void OnStartEnd(CPakLoader&, int phase, void* main, void* scene04, void* scene40, void* scene02, void* scene20,
                uintptr_t argument, uintptr_t user, bool failed)
{
	auto* slot = reinterpret_cast<SZoneSlot*>(argument);
	// The array order differs from the parameter order. OnZoneLoadDone copies by position, so the
	// two must change together: main, 04, 20, 40, 02.
	void* scenes[5] = {main, scene04, scene20, scene40, scene02};
	slot->map->owner->OnZoneLoadDone(phase, scenes, *slot, *reinterpret_cast<SZone*>(user), failed);
}

void OnEntry(uint32_t type, const uint8_t* entry, uintptr_t user)
{
	CZoneMaps::CountEntrySize(type, entry, *reinterpret_cast<SZone*>(user));
}

void OnCancelled(uintptr_t argument, uintptr_t user)
{
	// The slot and zone travel through the loader as plain integers, so both must stay at their
	// addresses until the callback has come; AbandonMap waits for loads for this reason.
	auto* slot = reinterpret_cast<SZoneSlot*>(argument);
	slot->map->owner->OnZoneLoadCancelled(*slot, *reinterpret_cast<SZone*>(user));
}

bool ZoneInList(const std::vector<int16_t>& list, int index)
{
	return std::find(list.begin(), list.end(), static_cast<int16_t>(index)) != list.end();
}

// Adds a zone to a queue once; a full queue refuses it (logged) and the zone waits for a later change.
void Enqueue(std::vector<int>& queue, int index, const SZone& zone)
{
	if (std::find(queue.begin(), queue.end(), index) != queue.end())
		return;
	if (static_cast<int>(queue.size()) >= kQueueCapacity)
	{
		Core::Log(kChannel, Core::LogLevel::Warning, "zone queue full (%d): %s is left out of this change",
		          kQueueCapacity, zone.nameText.c_str());
		return;
	}
	queue.push_back(index);
}

// Content zones are found by their plain package name in the content location. Others lie in a
// folder of their own under the map's folder, which must end in a slash, the same path that
// MeasureSizes builds with an empty suffix.
std::string ZonePackageName(const SZoneMap& map, const SZone& zone, uint32_t* location)
{
	if (zone.content != 0)
	{
		*location = kLocationContent;
		return FlattenPakPath(zone.nameText + ".pak." + Ass::kPlatformWord);
	}
	*location = kLocationDefault;
	return FlattenPakPath(map.folder + zone.nameText + "/" + zone.nameText + ".pak." + Ass::kPlatformWord);
}

} // namespace

CZoneMaps::CZoneMaps(CPakLoader& loader, IZoneVisibility& visibility)
    : m_loader(loader), m_visibility(&visibility), m_idleWork(&NullZoneIdleWork())
{
}

void CZoneMaps::SetIdleWork(IZoneIdleWork* idleWork)
{
	// A null argument puts the do-nothing service back, so the member is never null and its users
	// need no test.
	m_idleWork = idleWork != nullptr ? idleWork : &NullZoneIdleWork();
}

void CZoneMaps::SetVisibility(IZoneVisibility* visibility)
{
	m_visibility = visibility != nullptr ? visibility : &NullZoneVisibility();
}

// Destroying the maps may cancel loads and wait for unloads, so the loader must outlive this
// object.
CZoneMaps::~CZoneMaps() { DestroyAllMaps(); }

SZoneMap* CZoneMaps::FindMap(uint32_t name)
{
	for (const std::unique_ptr<SZoneMap>& map : m_maps)
		if (map->name == name)
			return map.get();
	return nullptr;
}

SZoneSlot* CZoneMaps::FindSlot(uint32_t map, int slot)
{
	SZoneMap* found = FindMap(map);
	if (found == nullptr || slot < 0 || slot >= static_cast<int>(found->slots.size()))
		return nullptr;
	return found->slots[slot].get();
}

// Builds the map completely before adding it to m_maps. If a slot fails, the local map is dropped
// with the slots and regions made so far, and the list stays as it was.
bool CZoneMaps::CreateMap(const SZoneMapRequest& request)
{
	if (FindMap(request.name) != nullptr)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "zone map 0x%08x exists already", request.name);
		return false;
	}
	auto map = std::make_unique<SZoneMap>();
	map->owner = this;
	map->name = request.name;
	map->links = request.links;
	map->folder = request.folder;
	map->dynamic = request.autoSize;
	map->streaming = request.streaming;
	int slotCount = std::max(1, request.slots);
	int32_t sizeKb = std::max(0, request.sizeKb);
	if (request.autoSize)
	{
		// A temporary fit, used only to read the link lists. The slot count is one for the zone
		// itself plus the longer of its two lists, taken over all zones, not their sum: a longest
		// list of 4 gives 5 slots.
		Vyn::CFit links;
		if (!links.BuildFromLinks(request.links))
			return false;
		size_t widest = 0;
		for (int i = 0; i < links.CountZones(); ++i)
			widest = std::max({widest, links.GetZone(i)->neighbours.size(), links.GetZone(i)->second.size()});
		slotCount = 1 + static_cast<int>(widest);
	}
	if (slotCount > kMaxSlots)
	{
		Core::Log(kChannel, Core::LogLevel::Warning, "zone map 0x%08x: %d slots asked, %d made", request.name,
		          slotCount, kMaxSlots);
		slotCount = kMaxSlots;
	}
	for (int i = 0; i < slotCount; ++i)
	{
		auto slot = std::make_unique<SZoneSlot>();
		slot->map = map.get();
		// Each slot has zone records and a region of its own, built from the same links, so zone
		// and piece indices mean the same in each slot of a map.
		if (!slot->fit.BuildFromLinks(request.links))
			return false;
		const int32_t largest = slot->fit.MeasureSizes(map->folder.c_str(), "");
		if (request.autoSize)
			sizeKb = (largest + 1023) / 1024;
		// The order of calls is fixed: links, sizes, layout, region. Each step reads what the one
		// before left in the fit.
		if (slot->fit.ApplyOrder(request.order) < 0)
		{
			Core::Log(kChannel, Core::LogLevel::Error, "zone map 0x%08x not created: its zones cannot be laid out",
			          request.name);
			return false;
		}
		// Widened before multiplying, since a size in kilobytes times 1024 can exceed 32 bits. A
		// size of 0 makes the region as large as the layout.
		if (!slot->fit.AllocateRegion(int64_t{sizeKb} * 1024))
			return false;
		// One flag per piece, not per zone. CountFreeSlots reads these flags only for dynamic
		// maps.
		slot->pieceUsed.assign(static_cast<size_t>(slot->fit.CountPieces()), 0);
		map->slots.push_back(std::move(slot));
	}
	m_maps.push_back(std::move(map));
	return true;
}

// Brings a map to rest before DestroyMap erases it: cancels loads, polls for the cancel callbacks,
// unloads what is loaded, then waits for the loader. The steps must keep this order, since a
// cancelled zone becomes ready for unloading only through its callback.
void CZoneMaps::AbandonMap(SZoneMap& map)
{
	// Loads in flight write into the map's regions: cancel them and let the file poll deliver the cancels.
	CPakLoader& loader = m_loader;
	auto loading = [&]
	{
		for (const std::unique_ptr<SZoneSlot>& slot : map.slots)
			for (int i = 0; i < slot->fit.CountZones(); ++i)
				if (slot->fit.GetZone(i)->loading)
					return true;
		return false;
	};
	for (const std::unique_ptr<SZoneSlot>& slot : map.slots)
	{
		for (int i = 0; i < slot->fit.CountZones(); ++i)
		{
			SZone& zone = *slot->fit.GetZone(i);
			if (zone.loading && !zone.cancel && zone.file != nullptr)
			{
				zone.cancel = true;
				loader.CancelPakLoad(zone.file, reinterpret_cast<uintptr_t>(slot.get()), &OnCancelled);
			}
		}
	}
	// Polls until no zone of the map is loading, but at most 1000 times.
	for (int round = 0; round < 1000 && loading(); ++round)
		File::PollCompletions();
	// Loaded zones' assets point into the regions: unlink them before the regions go.
	for (const std::unique_ptr<SZoneSlot>& slot : map.slots)
	{
		for (int i = 0; i < slot->fit.CountZones(); ++i)
		{
			SZone& zone = *slot->fit.GetZone(i);
			// This covers cancelled zones too: OnZoneLoadCancelled marks them loaded, and
			// UnloadZone then leaves out their buffer.
			if (zone.loaded && !zone.unloading)
				UnloadZone(*slot, zone);
		}
	}
	// The unloads above are only queued. They must be done before the caller frees the regions
	// they refer to.
	loader.WaitForAllUnloads();
}

bool CZoneMaps::DestroyMap(uint32_t name)
{
	for (size_t i = 0; i < m_maps.size(); ++i)
	{
		if (m_maps[i]->name != name)
			continue;
		AbandonMap(*m_maps[i]);
		m_maps.erase(m_maps.begin() + static_cast<std::ptrdiff_t>(i));
		return true;
	}
	return false;
}

void CZoneMaps::DestroyAllMaps()
{
	// Map names are unique, because CreateMap refuses a second one, so each call removes the front
	// map and the loop ends.
	while (!m_maps.empty())
		DestroyMap(m_maps.front()->name);
}

// A zone is needed if it is the target or in one of the target's two lists. With no target nothing
// is needed, and an optional zone without memory is left out so that it is never queued for
// loading.
bool CZoneMaps::Needed(const SZoneSlot& slot, int target, int zone) const
{
	if (target < 0)
		return false;
	const SZone* record = slot.fit.GetZone(zone);
	if (record->optional && !record->HasMemory())
		return false;
	const SZone* wanted = slot.fit.GetZone(target);
	return zone == target || ZoneInList(wanted->neighbours, zone) || ZoneInList(wanted->second, zone);
}

// Compares the slot's zones with the group the new target needs and fills the queues; the work
// itself is done by Update. A name the fit does not know needs no zone, so loaded and loading
// zones go to the unload queue.
void CZoneMaps::SetSlotTarget(SZoneSlot& slot, uint32_t zone)
{
	slot.target = zone;
	const int target = slot.fit.FindZoneIndex(zone);
	slot.unloadQueue.clear();
	for (int i = 0; i < slot.fit.CountZones(); ++i)
	{
		const SZone& record = *slot.fit.GetZone(i);
		// A zone already unloading is queued even if the new target needs it: its unload must
		// finish before it can be loaded again, and Update starts no load while this queue has
		// entries.
		if (record.unloading || (!Needed(slot, target, i) && (record.loaded || record.loading)))
			Enqueue(slot.unloadQueue, i, record);
	}
	if (target < 0)
		return;
	slot.loadQueue.clear();
	const SZone& wanted = *slot.fit.GetZone(target);
	// The target is queued first, then its neighbours, then the second list, so the most important
	// zones start loading first. Enqueue drops a zone that is in both lists.
	std::vector<int> order{target};
	order.insert(order.end(), wanted.neighbours.begin(), wanted.neighbours.end());
	order.insert(order.end(), wanted.second.begin(), wanted.second.end());
	for (int index : order)
		if (Needed(slot, target, index) && !slot.fit.GetZone(index)->loaded)
			Enqueue(slot.loadQueue, index, *slot.fit.GetZone(index));
}

// Moves each slot with a pending target one step on. Loads wait until the unload queue is empty,
// because zones that are not needed together may share memory and a load would write over a zone
// still in use.
void CZoneMaps::Update()
{
	for (const std::unique_ptr<SZoneMap>& map : m_maps)
	{
		for (const std::unique_ptr<SZoneSlot>& slot : map->slots)
		{
			if (slot->target == 0)
				continue;
			ProcessUnloadQueue(*slot);
			if (slot->unloadQueue.empty())
				ProcessLoadQueue(*slot);
			// The target is tested again because a failed load clears both queues and the target.
			// Without the test an abandoned change would look finished and replace the current
			// zone.
			if (slot->unloadQueue.empty() && slot->loadQueue.empty() && slot->target != 0)
			{
				slot->current = slot->fit.FindZone(slot->target);
				slot->target = 0;
			}
		}
	}
	const uint32_t zones = "zones"_crc;
	if (FindMap(zones) != nullptr && m_visibility->CanShowScenes())
		UpdateVisibility(zones);
}

// Takes each queued zone one step further per update: loaded zones start to unload, unloading ones
// are finished once the loader is done, and zones in neither state leave the queue. A loaded zone
// therefore needs at least three updates. A zone still loading is cancelled first and comes back
// as loaded through its callback.
void CZoneMaps::ProcessUnloadQueue(SZoneSlot& slot)
{
	for (size_t i = 0; i < slot.unloadQueue.size(); ++i)
	{
		SZone& zone = *slot.fit.GetZone(slot.unloadQueue[i]);
		if (!zone.loaded && !zone.unloading && !zone.loading)
		{
			// The entry that moves into this place is looked at in the next update.
			slot.unloadQueue.erase(slot.unloadQueue.begin() + static_cast<std::ptrdiff_t>(i));
			RunZoneScript(*slot.map, zone, "_PakMan_PostDeInit");
		}
		else if (zone.loaded && !zone.unloading)
		{
			UnloadZone(slot, zone);
		}
		else if (zone.unloading)
		{
			// Key and piece index together name the buffer, the same pair UnloadZone passed when
			// queueing it.
			if (!m_loader.IsUnloadPending(zone.key, static_cast<uint32_t>(zone.pieceIndex)))
				FinishUnload(slot, zone);
		}
		else if (zone.loading && !zone.cancel)
		{
			// The flags are set before the cancel call, because OnZoneLoadCancelled sets `loaded`
			// to true; clearing it afterwards could undo a callback that had already come.
			zone.cancel = true;
			zone.unloading = false;
			zone.loaded = false;
			zone.spare = false;
			m_loader.CancelPakLoad(zone.file, reinterpret_cast<uintptr_t>(&slot), &OnCancelled);
		}
	}
}

// Starts all waiting loads in one pass but keeps each zone in the queue until its load has
// finished, so an empty queue means the whole group is in memory.
void CZoneMaps::ProcessLoadQueue(SZoneSlot& slot)
{
	for (size_t i = 0; i < slot.loadQueue.size();)
	{
		SZone& zone = *slot.fit.GetZone(slot.loadQueue[i]);
		if (zone.loaded && !zone.unloading)
		{
			// The next entry moves into this place, so the index is not advanced.
			slot.loadQueue.erase(slot.loadQueue.begin() + static_cast<std::ptrdiff_t>(i));
			continue;
		}
		if (!zone.loaded && !zone.loading && !zone.unloading)
		{
			LoadZone(slot, slot.loadQueue[i]);
			// A failed load empties the queues and abandons the change.
			if (slot.loadQueue.empty())
				return;
		}
		++i;
	}
}

// In a dynamic map a slot is free when the given piece of its region is unused; in others when it
// has neither a current zone nor a target, and `piece` is ignored. `first` gets the lowest free
// slot, or -1.
int CZoneMaps::CountFreeSlots(SZoneMap& map, int* first, int piece)
{
	int count = 0;
	*first = -1;
	for (size_t i = 0; i < map.slots.size(); ++i)
	{
		const SZoneSlot& slot = *map.slots[i];
		bool free = false;
		if (map.dynamic)
			free = piece >= 0 && piece < static_cast<int>(slot.pieceUsed.size()) && slot.pieceUsed[piece] == 0;
		else
			free = slot.current == nullptr && slot.target == 0;
		if (!free)
			continue;
		if (count++ == 0)
			*first = static_cast<int>(i);
	}
	return count;
}

void CZoneMaps::LoadZone(SZoneSlot& slot, int index)
{
	SZoneMap& map = *slot.map;
	SZone& zone = *slot.fit.GetZone(index);
	// One failure gives up the slot's whole change, not just this zone. Clearing the target also
	// keeps Update from treating the emptied queues as success.
	auto fail = [&](const char* why)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "zone %s not loaded: %s", zone.nameText.c_str(), why);
		map.loadFailed = true;
		slot.unloadQueue.clear();
		slot.loadQueue.clear();
		slot.target = 0;
		zone.loading = false;
	};
	uint8_t* address = zone.address;
	if (map.dynamic)
	{
		int first = -1;
		CountFreeSlots(map, &first, zone.pieceIndex);
		if (first < 0)
			return fail("no slot of the map has its piece free");
		// In a dynamic map the zone's record stays in the requesting slot while its memory comes
		// from the first slot with that piece free. The piece index holds for both, since all
		// slots are built from the same links.
		SZoneSlot& owner = *map.slots[first];
		const SZone* piece = owner.fit.GetZone(owner.fit.PieceZone(zone.pieceIndex));
		address = piece != nullptr ? piece->address : nullptr;
		owner.pieceUsed[zone.pieceIndex] = 1;
		zone.address = address;
	}
	if (address == nullptr || !zone.HasMemory() || zone.reservedSize <= 0)
		return fail("the layout gave it no memory");
	uint32_t location = 0;
	const std::string name = ZonePackageName(map, zone, &location);
	// The zone's place holds its reserved bytes and no more: a package that grew past them would write over its
	// neighbours.
	const int64_t size = File::GetFileSizeByName(name.c_str(), location);
	if (size < 0)
		return fail("its package cannot be found");
	if (size > zone.reservedSize)
		return fail("its package is larger than the memory reserved for it");
	// The state must be complete before LoadPakAsync, as its callbacks work on this record:
	// OnEntry adds to `counting`, and OnZoneLoadDone clears `loading`.
	zone.loaded = false;
	zone.parsed = false;
	zone.spare = false;
	zone.cancel = false;
	zone.loading = true;
	zone.loadedSize = static_cast<uint32_t>(size);
	zone.counting = {};
	const int32_t tag = map.name == "zones"_crc ? Script::GetInteger(kZoneHandleTagGlobal) : 0;
	zone.file = m_loader.LoadPakAsync(name.c_str(), address, static_cast<uint32_t>(zone.reservedSize),
	                                  reinterpret_cast<uintptr_t>(&slot), &OnStartEnd, &OnEntry, true,
	                                  reinterpret_cast<uintptr_t>(&zone), 0, tag, map.streaming, location);
	// If `loading` is already false, the done callback has run and dealt with the zone, so the
	// failure is not reported twice.
	if (zone.file == nullptr && zone.loading)
		fail("its package could not be opened");
}

// A failure is handled in whatever phase it comes, but success counts only in phase 0; other
// phases are ignored. After a failure both queues and the target are cleared, as in LoadZone.
void CZoneMaps::OnZoneLoadDone(int phase, void* scenes[5], SZoneSlot& slot, SZone& zone, bool failed)
{
	if (failed)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "zone %s failed to load", zone.nameText.c_str());
		slot.map->loadFailed = true;
		slot.unloadQueue.clear();
		slot.loadQueue.clear();
		// The change is abandoned: the failed zone never becomes current.
		slot.target = 0;
		zone.loading = false;
		zone.file = nullptr;
		return;
	}
	if (phase != 0)
		return;
	zone.loaded = true;
	zone.loading = false;
	zone.file = nullptr;
	zone.scenes = {scenes[0], scenes[1], scenes[2], scenes[3], scenes[4]};
	// OnEntry has summed the entry sizes during the load. They are published only now, so
	// `measured` never shows a half-counted package.
	zone.measured = zone.counting;
	zone.counting = {};
	RunZoneScript(*slot.map, zone, "_PakMan_Init");
}

void CZoneMaps::OnZoneLoadCancelled(SZoneSlot&, SZone& zone)
{
	// Marking the zone loaded sends it down the normal unload path, where ProcessUnloadQueue picks
	// it up. `cancel` stays set so that UnloadZone knows there is no package in the buffer.
	zone.loaded = true;
	zone.loading = false;
	zone.cancel = true;
	zone.spare = false;
	zone.file = nullptr;
}

// Adds an entry's size to one category. Scene flags go before the type and are tested in a fixed
// order: flags 0x22 count under 0x02, whatever the type.
void CZoneMaps::CountEntrySize(uint32_t type, const uint8_t* entry, SZone& zone)
{
	const SPakEntry read = ReadEntry(entry);
	int category = kGeneral;
	if ((read.flags & 0x02) != 0)
		category = kSceneFlag02;
	else if ((read.flags & 0x04) != 0)
		category = kSceneFlag04;
	else if ((read.flags & 0x20) != 0)
		category = kSceneFlag20;
	else if ((read.flags & 0x40) != 0)
		category = kSceneFlag40;
	else
		for (const SExtensionCategory& row : kExtensionCategories)
			if (row.type == type)
				category = row.category;
	zone.counting[category] += static_cast<int32_t>(read.size);
	// Kept so that RunZoneScript can stop the zone's spawned scripts at its unload; with several
	// such entries the last one counts.
	if (type == Ext::kSqb)
		zone.scriptFileId = read.name;
}

// Starts an unload; FinishUnload ends it in a later update. The DeInit script runs before the
// buffer is queued, so the zone's assets are still linked while it works.
void CZoneMaps::UnloadZone(SZoneSlot& slot, SZone& zone)
{
	zone.unloading = true;
	zone.loaded = false;
	zone.spare = false;
	RunZoneScript(*slot.map, zone, "_PakMan_DeInit");
	// A cancelled load linked nothing: its buffer holds no package to walk.
	if (!zone.cancel)
		m_loader.QueueBufferUnload(zone.key, static_cast<uint32_t>(zone.pieceIndex), zone.address, zone.loadedSize);
	if (m_postLoad != nullptr)
		m_postLoad();
}

void CZoneMaps::FinishUnload(SZoneSlot& slot, SZone& zone)
{
	zone.unloading = false;
	zone.loaded = false;
	zone.parsed = false;
	zone.spare = false;
	zone.cancel = false;
	if (!slot.map->dynamic || zone.pieceIndex < 0)
		return;
	// The piece may belong to any slot of the map, so its owner is found by comparing addresses.
	// Clearing the flag lets CountFreeSlots offer the place again.
	for (const std::unique_ptr<SZoneSlot>& other : slot.map->slots)
	{
		const SZone* piece = other->fit.GetZone(other->fit.PieceZone(zone.pieceIndex));
		if (piece != nullptr && piece->address == zone.address &&
		    zone.pieceIndex < static_cast<int>(other->pieceUsed.size()))
			other->pieceUsed[zone.pieceIndex] = 0;
	}
}

// Runs the script named by the map's name plus the suffix, if there is one; a map without such
// scripts is no error. Spawned scripts of the zone are stopped on DeInit either way.
void CZoneMaps::RunZoneScript(const SZoneMap& map, SZone& zone, const char* suffix)
{
	const uint32_t name = Crc::ExtendChecksum(map.name, suffix);
	const bool init = std::string_view(suffix) == "_PakMan_Init";
	const bool deInit = std::string_view(suffix) == "_PakMan_DeInit";
	if (Script::ScriptExists(name))
	{
		std::string text = zone.nameText;
		std::transform(text.begin(), text.end(), text.begin(),
		               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		// Cuts the name from "_net" on, so that "Z_A_Net" and "z_a" both reach the script as
		// "z_a". Lowering the case first lets the search find any spelling.
		if (const size_t net = text.find("_net"); net != std::string::npos)
			text.erase(net);
		Script::CStruct params;
		params.AddChecksum(0xBC5BF0CE, Crc::GenerateChecksumValue(text.c_str()));
		params.AddString(0x1AB858E2, text.c_str());
		if (zone.structure != 0)
			if (const Script::CStruct* structure = Script::GetStructure(zone.structure))
				params.AddStructure(0x7031F10C, structure);
		// The Init script is spawned and carries the checksum of the zone's script file as its
		// source; the other scripts are run by a direct call.
		if (init)
		{
			if (Script::CScript* script = Script::SpawnScript(name, &params))
			{
				const std::string file = zone.nameText + ".qb." + Ass::kPlatformWord;
				script->SetSourceChecksum(Crc::GenerateChecksumValue(file.c_str()));
			}
		}
		else
		{
			Script::RunScript(name, &params);
		}
	}
	// Done after the DeInit script has been called, and only if the package had an entry that set
	// the id.
	if (deInit && zone.scriptFileId != 0)
		Script::KillSpawnedScriptsWithId(zone.scriptFileId);
}

// Applies the `visible` wishes to zones that are fully loaded; zones on their way in or out are
// left alone.
void CZoneMaps::UpdateVisibility(uint32_t mapName)
{
	SZoneMap* map = FindMap(mapName);
	if (map == nullptr)
		return;
	for (const std::unique_ptr<SZoneSlot>& slot : map->slots)
	{
		for (int i = 0; i < slot->fit.CountZones(); ++i)
		{
			SZone& zone = *slot->fit.GetZone(i);
			if (!zone.loaded || zone.unloading || zone.loading)
				continue;
			const SZone* parent = slot->fit.GetZone(zone.parentIndex);
			if (parent == nullptr)
			{
				if (zone.scenes.main != nullptr)
					m_visibility->SetSceneActive(zone.scenes.main, zone.visible);
				continue;
			}
			// A child stays hidden while its parent shows.
			const bool parentShows = parent->loaded && !parent->unloading && !parent->loading && parent->visible;
			const bool shown = zone.visible && !parentShows;
			if (zone.scenes.main != nullptr)
				m_visibility->SetSceneActive(zone.scenes.main, shown);
			// The scene state is sent in each update, but the zone's objects are switched only
			// when the result changes, which `shown` remembers.
			if (shown != zone.shown)
			{
				m_visibility->SetZoneObjectsHidden(zone.name, !shown);
				zone.shown = shown;
			}
		}
	}
}

// A slot is pending while either of its queues has entries. kAllMaps stands for every map and a
// negative index for every slot.
bool CZoneMaps::IsPending(uint32_t mapName, int slotIndex)
{
	for (const std::unique_ptr<SZoneMap>& map : m_maps)
	{
		if (mapName != kAllMaps && map->name != mapName)
			continue;
		for (size_t i = 0; i < map->slots.size(); ++i)
		{
			if (slotIndex >= 0 && static_cast<int>(i) != slotIndex)
				continue;
			if (!map->slots[i]->unloadQueue.empty() || !map->slots[i]->loadQueue.empty())
				return true;
		}
	}
	return false;
}

bool CZoneMaps::SetZoneVisible(uint32_t map, int slot, uint32_t zone, bool visible)
{
	SZoneSlot* found = FindSlot(map, slot);
	SZone* record = found != nullptr ? found->fit.FindZone(zone) : nullptr;
	if (record == nullptr)
		return false;
	// Only records the wish; UpdateVisibility acts on it later, and for a child zone the parent
	// can still overrule it.
	record->visible = visible;
	return true;
}

uint8_t* CZoneMaps::GetPakSlotAddress(uint32_t map, int slot, int piece)
{
	SZoneSlot* found = FindSlot(map, slot);
	const SZone* zone = found != nullptr ? found->fit.GetZone(found->fit.PieceZone(piece)) : nullptr;
	return zone != nullptr ? zone->address : nullptr;
}

// Each slot has its own record of the zone, so the flag is set in all of them. LoadZone and
// FinishUnload clear it again.
void CZoneMaps::SetZoneParsed(uint32_t zone, bool parsed)
{
	SZoneMap* map = FindMap(kZonesMap);
	if (map == nullptr)
		return;
	for (const std::unique_ptr<SZoneSlot>& slot : map->slots)
		if (SZone* record = slot->fit.FindZone(zone))
			record->parsed = parsed;
}

std::string CZoneMaps::CurrentZoneName()
{
	const SZoneSlot* slot = FindSlot(kZonesMap, 0);
	return slot != nullptr && slot->current != nullptr ? slot->current->nameText : std::string();
}

// Looks only at the first slot, and answers false while that slot has no current zone, even if the
// zone asked for is in memory.
bool CZoneMaps::IsZoneLoadedAndParsed(uint32_t zone)
{
	SZoneSlot* slot = FindSlot(kZonesMap, 0);
	if (slot == nullptr || slot->current == nullptr)
		return false;
	const SZone* record = slot->fit.FindZone(zone);
	return record != nullptr && record->loaded && !record->loading && !record->unloading && record->parsed;
}

// Builds a readable report of maps, slots and zones. Each line is formatted in a fixed buffer, so
// very long names are cut and never run over.
std::string CZoneMaps::DescribeMaps() const
{
	std::string text;
	char line[256];
	for (const std::unique_ptr<SZoneMap>& map : m_maps)
	{
		std::snprintf(line, sizeof line, "Zone map 0x%08x: %zu slot(s)%s\n", map->name, map->slots.size(),
		              map->dynamic ? ", sized by its zones" : "");
		text += line;
		for (size_t i = 0; i < map->slots.size(); ++i)
		{
			const SZoneSlot& slot = *map->slots[i];
			std::snprintf(line, sizeof line, "  slot %zu: %lld bytes, current %s\n", i,
			              static_cast<long long>(slot.fit.GetRegionSize()),
			              slot.current != nullptr ? slot.current->nameText.c_str() : "none");
			text += line;
			for (int z = 0; z < slot.fit.CountZones(); ++z)
			{
				const SZone& zone = *slot.fit.GetZone(z);
				std::snprintf(line, sizeof line, "    %-24s offset %8lld size %8d%s%s\n", zone.nameText.c_str(),
				              static_cast<long long>(zone.offset), zone.alignedSize, zone.loaded ? " loaded" : "",
				              zone.loading ? " loading" : "");
				text += line;
			}
		}
	}
	return text;
}

} // namespace PakMan
