// Imposter groups and colour fades: two small engine services the engine start creates.
//
// Vyn::CImposterManager groups geometry under a 32-bit key into imposter groups, each with the box and bounding
// sphere of all its geometry, and decides every update, within a budget (groups that may create or refresh an
// imposter per update, 1), which groups are drawn as imposters. On this platform a group's imposter operations do
// nothing (Vyn::CXboxImposterGroup), so the decisions are all that runs.
//
// Vyn::CColourFadeTable runs timed colour fades keyed by name: each fade goes from its start colour to its end
// colour over its duration and is removed once its time has run out; the apply hook is empty on this platform.
//
// Both tables are fixed: a table holding its capacity refuses a new group or fade (null or false, counted in
// GetRefused) and never replaces one it holds. Geometry is not owned: a group keeps one list node per geometry,
// and the caller removes a geometry before it goes. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/hash_table.h"
#include "core/list.h"
#include "core/math.h"

namespace Vyn
{

class CGeom;

// An axis-aligned box: minimum and maximum corners (w is carried along, 1 for a fresh group).
struct SImposterBox
{
	Mth::Vector minimum;
	Mth::Vector maximum;
};

class CImposterGroup
{
public:
	static constexpr float kDefaultSwitchDistance = 960.0f;

	CImposterGroup();
	virtual ~CImposterGroup();
	CImposterGroup(const CImposterGroup&) = delete;
	CImposterGroup& operator=(const CImposterGroup&) = delete;

	virtual void CreateImposter() {}
	virtual void DropImposter() {}
	virtual bool RefreshImposter() { return false; }
	virtual void DrawImposter() {}
	virtual float GetDistance() { return 0.0f; }
	virtual void Prepare() {}

	// The box becomes `box`; the centre is the box's middle (all four components) and the radius the distance
	// from the centre to the maximum corner over x, y, z.
	void SetBox(const SImposterBox& box);
	// The box grows to hold `box`'s corners (x, y, z); centre and radius follow.
	void ExpandBox(const SImposterBox& box);

	// Appends a node for the geometry and returns it; the group owns the node.
	Lst::Node<CGeom>* AddGeom(CGeom* geometry);
	// Deletes the first node of that geometry; false when there is none.
	bool RemoveGeom(CGeom* geometry);

	const SImposterBox& GetBox() const { return m_box; }
	const Mth::Vector& GetCentre() const { return m_centre; }
	float GetRadius() const { return m_radius; }
	float GetSwitchDistance() const { return m_switchDistance; }
	void SetSwitchDistance(float distance) { m_switchDistance = distance; }
	const Lst::Head<CGeom>& GetGeomList() const { return m_geoms; }
	uint32_t GetUpdateCount() const { return m_updateCount; }
	void CountUpdate() { ++m_updateCount; }
	bool HasImposter() const { return m_hasImposter; }

protected:
	// For platform groups whose imposter operations make or drop an imposter.
	void SetHasImposter(bool has) { m_hasImposter = has; }

private:
	void UpdateSphere();

	float m_switchDistance = kDefaultSwitchDistance;
	SImposterBox m_box;
	Mth::Vector m_centre;
	float m_radius = 0.0f;
	Lst::Head<CGeom> m_geoms;
	uint32_t m_updateCount = 0;
	bool m_hasImposter = false;
};

// This platform's group: the imposter operations do nothing.
class CXboxImposterGroup final : public CImposterGroup
{
};

class CImposterManager
{
public:
	static constexpr uint32_t kTableBits = 8;
	static constexpr uint32_t kDefaultCapacity = 1u << kTableBits;
	static constexpr int32_t kDefaultBudget = 1;

	// Makes the platform's group for a new key; without one, a CXboxImposterGroup.
	using GroupFactory = std::function<std::unique_ptr<CImposterGroup>()>;

	explicit CImposterManager(uint32_t capacity = kDefaultCapacity, GroupFactory makeGroup = nullptr);
	~CImposterManager();
	CImposterManager(const CImposterManager&) = delete;
	CImposterManager& operator=(const CImposterManager&) = delete;

	// The group of the key, made (with the geometry's box) when there is none, else grown by the box; then a node
	// for the geometry appended to the group's list and returned. Null, counted, when a new group is needed and
	// the table is full.
	Lst::Node<CGeom>* AddGeom(uint32_t key, CGeom* geometry, const SImposterBox& box);
	// Deletes the first node of the geometry in the key's group; nothing for an unknown key or geometry.
	void RemoveGeom(uint32_t key, CGeom* geometry);
	// Every group in table order: Prepare, then drop the imposter of a group within its switch distance, else
	// refresh (when it has one) or create one while fewer than the budget did so this update.
	void Update();
	// Draws the imposter of every group that has one.
	void Draw();
	// Deletes every group.
	void DestroyGroups();

	CImposterGroup* FindGroup(uint32_t key) const;
	uint32_t GetGroupCount() const { return m_groups.GetSize(); }
	int32_t GetBudget() const { return m_budget; }
	void SetBudget(int32_t budget) { m_budget = budget; }
	uint32_t GetRefused() const { return m_refused; }

private:
	Lst::HashTable m_groups{kTableBits};
	uint32_t m_capacity;
	GroupFactory m_makeGroup;
	int32_t m_budget = kDefaultBudget;
	uint32_t m_refused = 0;
};

} // namespace Vyn

namespace VynXenon
{

// One timed fade. Flag bit 0 selects a fade set (ApplyColourFades matches it); bit 3 keeps the fade running
// while the game is paused.
struct sColourFade
{
	static constexpr uint32_t kSetFlag = 0x1;
	static constexpr uint32_t kRunsWhilePaused = 0x8;

	uint32_t name = 0;
	uint8_t start[4] = {};
	uint8_t end[4] = {};
	uint8_t current[4] = {};
	uint32_t flags = 0;
	float duration = 0.0f;
	float remaining = 0.0f;
	uint32_t value = 0;
	uint32_t spare = 0;
};

class CColourFadeTable
{
public:
	static constexpr uint32_t kTableBits = 4;
	static constexpr uint32_t kDefaultCapacity = 64;

	explicit CColourFadeTable(uint32_t capacity = kDefaultCapacity);
	~CColourFadeTable();
	CColourFadeTable(const CColourFadeTable&) = delete;
	CColourFadeTable& operator=(const CColourFadeTable&) = delete;

	// A fade with its whole duration left; null, counted, when the table is full.
	sColourFade* AddColourFade(uint32_t name, const uint8_t start[4], const uint8_t end[4], float duration,
	                           uint32_t value, uint32_t flags);
	// Runs every fade by `frameSeconds` (a paused game runs only the fades that run while paused): a fade with
	// time left gets current = end + truncate((start - end) x remaining / duration) per channel; a fade whose
	// time ran out (remaining <= 0) is removed without its colour being set.
	void UpdateColourFades(float frameSeconds, bool paused);
	// Calls the apply hook (empty on this platform) for every fade of that name whose set bit matches `flags`';
	// the number of fades matched.
	uint32_t ApplyColourFades(uint32_t name, uint32_t flags);
	// Removes every fade.
	void ClearColourFades();

	uint32_t GetCount() const { return m_fades.GetSize(); }
	uint32_t GetRefused() const { return m_refused; }
	// The first fade of that name, or null.
	sColourFade* FindColourFade(uint32_t name);

private:
	Lst::HashTable64 m_fades{kTableBits};
	uint32_t m_capacity;
	uint32_t m_refused = 0;
};

} // namespace VynXenon
