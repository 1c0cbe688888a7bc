// Vyn::CLightManager: every light of the world and the light groups that switch and dim them together.
//
// Lights live in fixed pools (handles and 256-byte parameter records), in a table sorted by identifier, and - unless
// flagged dynamic - in the spatial interval index; the dynamic ones sit in the index's separate list. Every change
// that matters to the lights cached by objects is stamped with the render frame count: on the light or group (its
// change stamp) and on the manager (the last change). A stamp of 0 is stored as 2, so 0 never reads as "changed".
// Besides the lights, each position of the light table carries the frame at which the light at that position last
// moved in the table (entry stamps): an insertion or removal stamps its position and every later one, so the light
// sets that cached those positions, and only those, are found stale.
//
// The manager exists between Init and Uninit (the script functions InitLightManager and UninitLightManager); before
// Init, or after Uninit, every lookup answers null and every change is refused. The light-set pool is the exception:
// made by the first Init, it stays until the manager goes, since meshes and instances keep their sets for their own
// lifetime and give them back whenever they go. Pools are sized by Init; a full pool
// or table refuses the new light or group (null) instead of writing past its end, and a light whose identifier is
// already in the table is refused too (the table keeps one light per identifier).
//
// The manager is also the model lights' directory of lights (`IModelLightDirectory`): a light a model's set holds
// is found again by its identifier while it lives. It keeps the models' sets in its model-lights table
// (`GetModelLightsTable`), which Init opens to the sizes' max model lights and Uninit closes to new sets; like the
// light sets, the sets models hold are kept across an Uninit, each freed when its model releases it or the manager
// goes.
//
// Threads: the main thread changes lights and groups; searches of and changes to the light table and its entry
// stamps take the light-table lock. The interval index is changed and queried on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/crc.h"
#include "render/core/light_intervals.h"
#include "render/core/model_lights.h"
#include "render/core/sorted_key_table.h"

namespace Script
{
class CStruct;
}

namespace Vyn
{

inline constexpr uint32_t kLightFlagGlobal = 0x1;
inline constexpr uint32_t kLightFlagEnabled = 0x2;
inline constexpr uint32_t kLightFlagDynamic = 0x4;
inline constexpr uint32_t kLightFlagShadow = 0x8;
inline constexpr uint32_t kLightFlagHighlight = 0x1000000;

inline constexpr uint32_t kGroupFlagGlobal = 0x1;
inline constexpr uint32_t kGroupFlagEnabled = 0x2;

inline constexpr uint32_t kDefaultLightGroup = Crc::NameChecksum("defaultgroup");
inline constexpr uint32_t kBandLightGroup = Crc::NameChecksum("band");
// A request naming this group also takes the lights of "band".
inline constexpr uint32_t kBandRequestGroup = 0x89e1cc18u;

enum class ELightType : int32_t
{
	Directional = 1,
	Point = 2,
	Spot = 3,
	PRT = 4,
	Ambient = 5,
};

// "Directional", "Point", "Spot", "PRT", "Ambient", else "Unknown".
const char* GetLightTypeName(int32_t type);

// A light's parameters (256 bytes: the draw half copies them as they stand).
struct sLightData
{
	float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
	float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	float direction[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	// (end², 1 / (end² - start² + 0.0001), 0, 1) for Point and Spot.
	float attenuation[4] = {0.0f, -2000.0f, 0.0f, 0.0f};
	// (cos(hotspot / 2), cos(field / 2), 1 / (difference + 0.0001), 1) for Point and Spot.
	float cone[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	float range = 15.0f;
	float intensity = 1.0f;
	int32_t type = static_cast<int32_t>(ELightType::Directional);
	uint32_t flags = kLightFlagGlobal | kLightFlagEnabled;
	float specularIntensity = 1.0f;
	float shadowIntensity = 1.0f;
	uint32_t spare = 0;
	uint32_t id = 0;
	// For PRT lights: coefficient k as (r, g, b, 0).
	float prt[9][4] = {};
};
static_assert(sizeof(sLightData) == 256);

// A light group (20 bytes).
struct CLightGroup
{
	float intensity = 1.0f;
	uint32_t name = kDefaultLightGroup;
	uint32_t flags = kGroupFlagGlobal | kGroupFlagEnabled;
	int32_t lightCount = 0;
	uint32_t stamp = 0;

	bool IsEnabled() const { return (flags & kGroupFlagEnabled) != 0; }
};
static_assert(sizeof(CLightGroup) == 20);

// The light handle: what owners and the interval index refer to.
class alignas(16) CLight
{
public:
	float boxCentre[4] = {};
	float boxHalfSize[4] = {};
	float boxRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	sLightData* data = nullptr;
	CLightGroup* group = nullptr;
	uint32_t id = 0;
	uint32_t stamp = 0;

	bool IsEnabled() const { return (data->flags & kLightFlagEnabled) != 0; }
	uint32_t GetFlags() const { return data->flags; }
	const float* GetColor() const { return data->colour; }
	// Each component x 255, truncated.
	void GetColorBytes(int32_t out[4]) const;
	float GetIntensity() const { return data->intensity; }
	float GetSpecularIntensity() const { return data->specularIntensity; }
	float GetShadowIntensity() const { return data->shadowIntensity; }
	const float* GetDirection() const { return data->direction; }
	const float* GetPosition() const { return data->position; }
	const char* GetTypeName() const { return GetLightTypeName(data->type); }
};

// One half of a light set: shading values its users fill, the light-table positions it was computed from and a
// packed word (bits 0-2, 3-4 and 5-6 the lengths of the three lists, bit 7 SH on, bits 8-31 its stamp).
struct SLightSetHalf
{
	float sh[4][4] = {};
	float ambient[4] = {};
	float position[4] = {};
	float weights[8] = {};
	uint32_t singleLight = 0;
	uint32_t mainLights[4] = {};
	uint32_t pairLights[2] = {};
	uint32_t state = 1u << 8;

	uint32_t GetMainCount() const { return state & 7u; }
	uint32_t GetPairCount() const { return (state >> 3) & 3u; }
	uint32_t GetSingleCount() const { return (state >> 5) & 3u; }
	bool IsSHOn() const { return (state & 0x80u) != 0; }
	uint32_t GetStamp() const { return state >> 8; }
	void SetStamp(uint32_t stamp) { state = (state & 0xffu) | (stamp << 8); }
};
static_assert(sizeof(SLightSetHalf) == 160);

// A per-object light set: two independent halves.
struct SLightSet
{
	SLightSetHalf halves[2];
};
static_assert(sizeof(SLightSet) == 320);

// Where the manager reads the render frame count its stamps carry.
class ILightFrameCount
{
public:
	virtual ~ILightFrameCount() = default;
	virtual uint32_t GetLightFrameCount() const = 0;
};

// What a light made from a node structure takes from the node besides the structure's keys.
struct SLightNode
{
	uint32_t name = 0;
	bool createdAtStart = false;
	float position[3] = {};
};

struct SLightManagerSizes
{
	int maxGroups = 4;
	int maxModelLights = 64;
	int maxLights = 0;
	// Light sets in the pool; 5000 when not positive.
	int lightSets = 0;
	// Replaces the default model light group when not 0.
	uint32_t defaultModelGroup = 0;
};

class CLightManager;

// The lights and groups as they stood at the end of a frame's build half: the build half takes it once every
// viewport is listed, and the draw half uploads light sets from it, never from the live tables the next update half
// changes. Lights keep their light-table positions (what the sets hold), each with the position of its group in the
// group table (-1 when its group is not there).
class CLightSnapshot
{
public:
	// Copies every light's data in light-table order and every group in group-table order; empty while the manager
	// holds no tables.
	void Build(const CLightManager& manager);
	void Clear();
	int GetLightCount() const { return static_cast<int>(m_lights.size()); }
	// Null outside the table.
	const sLightData* GetLightAt(int position) const;
	int GetGroupIndex(int position) const;
	std::span<const CLightGroup> GetGroups() const { return m_groups; }
	// The size of the snapshot as one block: the header, the lights' data, their group positions and the groups.
	size_t GetSize() const;
	// How many snapshots were taken (a snapshot that never was is empty).
	uint32_t GetBuildCount() const { return m_builds; }

private:
	std::vector<sLightData> m_lights;
	std::vector<int32_t> m_groupIndex;
	std::vector<CLightGroup> m_groups;
	uint32_t m_builds = 0;
};

class CLightManager final : public IModelLightDirectory
{
public:
	// The models' sets read `settings` (SetModelLightsFadeTime's); without them, settings of the manager's own.
	explicit CLightManager(const ILightFrameCount& frames);
	CLightManager(const ILightFrameCount& frames, const SModelLightSettings& settings);
	~CLightManager() override;
	CLightManager(const CLightManager&) = delete;
	CLightManager& operator=(const CLightManager&) = delete;

	// False (nothing made) when already initialised or when max lights or max groups is not positive.
	bool Init(const SLightManagerSizes& sizes);
	// Frees everything; the lights and groups handed out are gone.
	void Uninit();
	bool IsInitialised() const { return m_state != nullptr; }

	// A light from a node structure; null when not initialised, a pool or table is full, or a light of that
	// identifier exists.
	CLight* CreateLight(const Script::CStruct& node, const SLightNode& info);
	// Null does nothing (false).
	bool KillLight(CLight* light);
	bool KillLightById(uint32_t id);
	CLight* FindLight(uint32_t id) const;

	// Sets or clears the enabled flag; only a real change stamps.
	void Enable(CLight& light, bool enable);
	// 1, 2, 4, 8 and 0x1000000 only; anything else does nothing (false).
	bool SetFlag(CLight& light, uint32_t flag);
	bool ClearFlag(CLight& light, uint32_t flag);
	// Moves the light to the group (counts adjusted); stamps when the group changes.
	void SetGroup(CLight& light, CLightGroup& group);
	// Sets the position and moves the box by the same offset (the interval index keeps the old box); stamps when
	// enabled.
	void Move(CLight& light, const float position[3]);
	// Store the value; stamp when the light is enabled.
	void SetColor(CLight& light, const float colour[4]);
	void SetIntensity(CLight& light, float value);
	void SetSpecularIntensity(CLight& light, float value);
	void SetShadowIntensity(CLight& light, float value);
	void SetDirection(CLight& light, const float direction[3]);

	CLightGroup* FindLightGroup(uint32_t name) const;
	// The existing group, else a new one (null when the pool is full).
	CLightGroup* GetLightGroup(uint32_t name, uint32_t flags);
	// False when the group named by "name" exists or none could be made.
	bool CreateLightGroup(const Script::CStruct& node, const SLightNode& info);
	// "defaultgroup" is never destroyed (false).
	bool DestroyLightGroup(CLightGroup* group, bool killLights);
	void SetGroupIntensity(CLightGroup& group, float intensity);
	// Always stamps.
	void EnableGroup(CLightGroup& group, bool enable);
	void EnableAllLightGroups(bool enable);

	// The enabled lights of enabled groups whose box holds the point and whose group the request accepts, at most
	// `maxCount` and out.size().
	size_t GatherLights(const float position[3], int maxCount, uint32_t group, std::span<const CLight*> out) const;

	// Null when not initialised or the pool is empty.
	SLightSet* AllocLightSet();
	void FreeLightSet(SLightSet* set);
	// True when the half must be gathered again at that position.
	bool IsLightSetStale(const SLightSetHalf& half, const float position[3]) const;

	void CompactLightIntervals();
	// After node arrays were unloaded: from the end of the light table, every light that is not global and whose
	// identifier `nodeExists` no longer knows is killed; from the end of the group table, every group but
	// "defaultgroup" that is not global, whose name `nodeExists` no longer knows and that holds no light is destroyed
	// (its lights kept); then the interval index is compacted.
	void KillLevelLights(const std::function<bool(uint32_t)>& nodeExists);

	// The snapshot's size for the tables as they stand (see CLightSnapshot::GetSize).
	size_t GetLightSnapshotSize() const;
	// The group table: position -> group (ascending name).
	int GetGroupCount() const;
	const CLightGroup* GetGroupAt(int position) const;
	// The light table: position -> light (ascending identifier).
	int GetLightCount() const;
	const CLight* GetLightAt(int position) const;
	// The light-table position of the light of that identifier, or -1.
	int GetLightPosition(uint32_t id) const;
	uint32_t GetEntryStamp(int position) const;
	uint32_t GetLastChange() const { return m_lastChange; }
	uint32_t GetLastIndexChange() const { return m_lastIndexChange; }
	uint32_t GetDefaultModelGroup() const { return m_defaultModelGroup; }

	// Replaced when the squared distance to the current one exceeds 0.005. The shadow direction is not kept here:
	// `Vyn::CShadowSettings` is its one keeper.
	void SetKeyLightColor(const float colour[4]);
	const float* GetKeyLightColor() const { return m_keyLightColor; }

	const CLightIntervals* GetIntervals() const;

	// IModelLightDirectory: the light of that identifier while it lives.
	const IModelLight* FindModelLight(uint32_t id) const override;

	// The models' sets of lights: none can be made before Init or after Uninit.
	CModelLightsTable& GetModelLightsTable() { return m_modelLights; }

private:
	struct SState;

	uint32_t Now() const { return m_frames.GetLightFrameCount(); }
	// Stamps the manager's last change and returns it.
	uint32_t StampChange();
	void Stamp(CLight& light);
	void Stamp(CLightGroup& group);
	// Copies `values` to `field` of the light's data; stamps when the light is enabled.
	void Store(CLight& light, float* field, std::span<const float> values);
	// Stamps the entry at `position` and every later one.
	void StampEntriesFrom(int position, uint32_t stamp);
	void InsertIntoIndex(CLight& light);
	void RemoveFromIndex(CLight& light);
	// SetFlag's and ClearFlag's work: `set` says which.
	bool EditFlag(CLight& light, uint32_t flag, bool set);
	int FindTablePosition(const CLight& light) const;

	const ILightFrameCount& m_frames;
	std::unique_ptr<SState> m_state;
	// The light-set pool, made by the first Init and kept to the end: objects hold their sets across an Uninit. Its
	// storage is zeroed memory that no one writes before AllocLightSet makes a set there, so the pages of thousands
	// of sets cost nothing at start-up until sets are used.
	struct SSetStorageRelease
	{
		void operator()(SLightSet* sets) const;
	};
	std::unique_ptr<SLightSet[], SSetStorageRelease> m_sets;
	size_t m_setCount = 0;
	std::vector<SLightSet*> m_freeSets;
	mutable std::mutex m_tableLock;
	uint32_t m_lastChange = 0;
	uint32_t m_lastIndexChange = 0;
	uint32_t m_defaultModelGroup = kDefaultModelLightGroup;
	float m_keyLightColor[4] = {1.0f, 0.0f, 0.0f, 1.0f};
	SModelLightSettings m_ownModelLightSettings;
	// Declared last: its sets look lights up through the manager until they go.
	CModelLightsTable m_modelLights;
};

} // namespace Vyn
