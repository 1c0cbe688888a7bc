// The package manager's zone maps: a map names the zones of a level (a links structure, see zone_fit.h) and owns
// slots, each a memory region fitted to hold a chosen zone with the zones linked to it. Scripts set a slot's target
// zone; each Update unloads what is no longer needed, then starts asynchronous loads (CPakLoader::LoadPakAsync) of
// what is, each into the zone's place in the region, and makes the target current once both queues are empty.
// Around a zone's life the map's scripts "<map>_PakMan_Init", "<map>_PakMan_DeInit" and "<map>_PakMan_PostDeInit"
// run when they exist.
//
// Bounds: each queue holds kQueueCapacity zones (a zone that does not fit is logged and waits for a later change);
// a zone's read is bounded by the bytes its layout reserved, and a package file larger than that fails the zone's
// load instead of writing over its neighbours.
//
// Scene activation and node-array objects belong to a higher layer: the visibility step goes through the
// IZoneVisibility the maps are given. The program's maps are made with the null one of packages/null_services.h
// (UpdatePakManVisibility then answers false and zones are never shown or hidden); the program gives them its own
// while its scenes exist and takes it back before they go.
//
// The map named "zones" holds the level's zones: the node-array parser marks its zones parsed or not (IZoneParseMarks),
// and the game asks about them (CurrentZoneName, IsZoneLoadedAndParsed).
//
// CZoneMaps is constructible in tests over a loader and a visibility of their own. The program's one belongs to the
// packages owner (packages/packages.h), over its loader; the entry binds the script functions
// (ZoneScriptFunctionRows, members of CZoneMaps) to it. Main thread only; loads complete through the file poll on
// the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem_report.h"
#include "gel/scripting/loading/script_functions.h"
#include "packages/zones/zone_fit.h"

namespace PakMan
{

using Crc::literals::operator""_crc;

class CPakLoader;
class CZoneMaps;

inline constexpr int kQueueCapacity = 120;
inline constexpr uint32_t kNoZone = "none"_crc;
inline constexpr uint32_t kAllMaps = "all"_crc;
inline constexpr uint32_t kAutoSizeFlag = 0xAAD2F77E;
inline constexpr uint32_t kZoneHandleTagGlobal = 0x93105651;

struct SZoneMap;

struct SZoneSlot
{
	uint32_t target = 0; // 0: no change pending; kNoZone: no zone
	Vyn::SZone* current = nullptr;
	Vyn::CFit fit;
	SZoneMap* map = nullptr;
	std::vector<uint8_t> pieceUsed; // per piece: in use by a loaded zone (dynamic maps)
	std::vector<int> unloadQueue;   // zone indexes
	std::vector<int> loadQueue;
};

struct SZoneMap
{
	// The maps that made it (the loads' completions reach them through it).
	CZoneMaps* owner = nullptr;
	uint32_t name = 0;
	uint32_t links = 0;
	std::string folder;
	bool dynamic = false;
	bool streaming = false;
	bool loadFailed = false;
	std::vector<std::unique_ptr<SZoneSlot>> slots;
};

// What a map's creation is asked to do.
struct SZoneMapRequest
{
	uint32_t name = 0;
	uint32_t links = 0;
	uint32_t order = 0;
	std::string folder;
	int slots = 1;
	int32_t sizeKb = 0; // 0: the layout's size
	bool autoSize = false;
	bool streaming = false;
};

// Scene activation and node-array objects, given by the layer that owns them.
class IZoneVisibility
{
public:
	virtual ~IZoneVisibility() = default;
	// False for a stand-in without scenes: the maps then leave visibility alone.
	virtual bool CanShowScenes() = 0;
	// Shows or hides a loaded zone's main scene.
	virtual void SetSceneActive(void* scene, bool active) = 0;
	// Hides or shows the objects of the zone's node array (registered under the zone name + "_NodeArray").
	virtual void SetZoneObjectsHidden(uint32_t zoneName, bool hidden) = 0;
};

// Where the node-array parser records whether a zone's nodes are parsed.
class IZoneParseMarks
{
public:
	virtual ~IZoneParseMarks() = default;
	virtual void SetZoneParsed(uint32_t zone, bool parsed) = 0;
};

// The front end's idle work (node-array parsing and queued node commands), given by the layer that owns it: a wait
// for zone loads runs it too, since a loaded zone's nodes are parsed by it, and a question whether loads are pending
// counts it as pending.
class IZoneIdleWork
{
public:
	virtual ~IZoneIdleWork() = default;
	// One step of the node-array parsing in progress, when there is any.
	virtual void ProcessPendingNodeArrays() = 0;
	virtual bool IsIdleWorkPending() = 0;
	// Runs the idle work while it makes progress.
	virtual void FlushIdleWork() = 0;
};

inline constexpr uint32_t kZonesMap = "zones"_crc;

class CZoneMaps final : public Mem::IZoneMapSource, public IZoneParseMarks
{
public:
	using PostLoadCallback = void (*)();

	// Zones load through `loader`; both outlive the maps.
	CZoneMaps(CPakLoader& loader, IZoneVisibility& visibility);
	// The visibility from now on; null puts back the null one. It must outlive its use: take it back before it goes.
	void SetVisibility(IZoneVisibility* visibility);
	// The idle work from now on; null puts back the null one. The same rule as for the visibility.
	void SetIdleWork(IZoneIdleWork* idleWork);
	// Unloads every map's zones and frees the maps.
	~CZoneMaps();
	CZoneMaps(const CZoneMaps&) = delete;
	CZoneMaps& operator=(const CZoneMaps&) = delete;

	// False (logged) when the links are missing, the map exists already or the region cannot be had.
	bool CreateMap(const SZoneMapRequest& request);
	// Unloads the map's zones (waiting for loads in flight to end) and frees it; false when there is none.
	bool DestroyMap(uint32_t name);
	void DestroyAllMaps();
	SZoneMap* FindMap(uint32_t name);
	SZoneSlot* FindSlot(uint32_t map, int slot);
	int CountMaps() const { return static_cast<int>(m_maps.size()); }

	void SetSlotTarget(SZoneSlot& slot, uint32_t zone);
	void Update();
	void UpdateVisibility(uint32_t map);
	// Free slots of a map and the first one (-1 when none).
	int CountFreeSlots(SZoneMap& map, int* first, int piece = 0);
	bool IsPending(uint32_t map, int slot);
	bool SetZoneVisible(uint32_t map, int slot, uint32_t zone, bool visible);
	uint8_t* GetPakSlotAddress(uint32_t map, int slot, int piece);

	// The zone of that name in every slot of the map "zones" (nothing without the map or the zone).
	void SetZoneParsed(uint32_t zone, bool parsed) override;
	// The name of the current zone of the first slot of "zones"; empty without one.
	std::string CurrentZoneName();
	// The first slot of "zones" exists and has a current zone, and the zone of that name in it is loaded (not
	// loading or unloading) and parsed.
	bool IsZoneLoadedAndParsed(uint32_t zone);

	// The entry's post-load hook, run after each zone change.
	void SetPostLoadCallback(PostLoadCallback callback) { m_postLoad = callback; }
	void SetStreamingEnabled(bool enabled) { m_streamingEnabled = enabled; }
	bool IsStreamingEnabled() const { return m_streamingEnabled; }

	// A text of every map, slot and zone for the memory report.
	std::string DescribeMaps() const;
	// The same text as the report's zone-map section; the entry gives the
	// program's maps to the report setup while they live.
	std::string GetZoneMapText() const override { return DescribeMaps(); }

	// Completions of the package loader (public for its callbacks).
	void OnZoneLoadDone(int phase, void* scenes[5], SZoneSlot& slot, Vyn::SZone& zone, bool failed);
	void OnZoneLoadCancelled(SZoneSlot& slot, Vyn::SZone& zone);
	static void CountEntrySize(uint32_t type, const uint8_t* entry, Vyn::SZone& zone);

	// Script functions (ZoneScriptFunctionRows).
	bool CreatePakManMap(Script::CStruct* params, Script::CScript* script);
	bool DestroyPakManMap(Script::CStruct* params, Script::CScript* script);
	bool SetPakManCurrent(Script::CStruct* params, Script::CScript* script);
	bool GetPakManCurrent(Script::CStruct* params, Script::CScript* script);
	bool GetPakManCurrentName(Script::CStruct* params, Script::CScript* script);
	bool ExistsPakManMap(Script::CStruct* params, Script::CScript* script);
	bool GetPakManNumFreeSlots(Script::CStruct* params, Script::CScript* script);
	bool PendingPakManLoads(Script::CStruct* params, Script::CScript* script);
	bool RefreshPakManSizes(Script::CStruct* params, Script::CScript* script);
	bool UpdatePakManVisibility(Script::CStruct* params, Script::CScript* script);
	bool EnablePakManStreaming(Script::CStruct* params, Script::CScript* script);
	bool DisablePakManStreaming(Script::CStruct* params, Script::CScript* script);

private:
	bool Needed(const SZoneSlot& slot, int target, int zone) const;
	void ProcessUnloadQueue(SZoneSlot& slot);
	void ProcessLoadQueue(SZoneSlot& slot);
	void LoadZone(SZoneSlot& slot, int index);
	void UnloadZone(SZoneSlot& slot, Vyn::SZone& zone);
	void FinishUnload(SZoneSlot& slot, Vyn::SZone& zone);
	void RunZoneScript(const SZoneMap& map, Vyn::SZone& zone, const char* suffix);
	void AbandonMap(SZoneMap& map);
	SZoneSlot* SlotOf(const Script::CStruct* params, const char* function);

	CPakLoader& m_loader;
	IZoneVisibility* m_visibility;
	IZoneIdleWork* m_idleWork;
	std::vector<std::unique_ptr<SZoneMap>> m_maps;
	PostLoadCallback m_postLoad = nullptr;
	bool m_streamingEnabled = true;
};

// The zone-map script functions, members of CZoneMaps to be bound to one.
std::span<const Script::SFunctionRow> ZoneScriptFunctionRows();

} // namespace PakMan
