// The level-instance table: the level's instanced objects by the name of their node, kept sorted by that name so a
// lookup halves its way through, with a free stack of instance records for reuse. The engine makes it at start with
// room for kLevelInstanceCapacity entries; a purge drops the instances whose node is gone (or all of them) and takes
// them out of the BVS. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vyn
{

class IBvsInstance;

inline constexpr uint32_t kLevelInstanceCapacity = 256;

struct SLevelInstance
{
	uint32_t node = 0;
	// What the BVS holds for the instance and its registration (-1: not registered).
	IBvsInstance* bvs = nullptr;
	int32_t bvsId = -1;
	uint8_t created = 0;
};

class CLevelInstanceTable
{
public:
	explicit CLevelInstanceTable(uint32_t capacity);

	// A record for the instance of `node`, taken from the free stack when it has one; null when the table is full
	// or the node already has an instance. The record stays the table's.
	SLevelInstance* Add(uint32_t node, uint8_t created);
	// The instance of `node`, found by halving; null when there is none.
	SLevelInstance* Find(uint32_t node);
	// The created-state byte of the instance of `node`, 0 when there is none.
	uint8_t GetState(uint32_t node);

	// With onlyOrphans, walks from the last entry to the first and drops each instance whose node `nodeExists` no
	// longer finds; without it drops every one. A dropped instance goes out of the BVS through `removeFromBvs`
	// (when it is registered) and onto the free stack. Answers how many were dropped.
	using NodeExists = std::function<bool(uint32_t node)>;
	using RemoveFromBvs = std::function<void(SLevelInstance& instance)>;
	uint32_t Purge(bool onlyOrphans, const NodeExists& nodeExists, const RemoveFromBvs& removeFromBvs);

	uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
	uint32_t GetFreeCount() const { return static_cast<uint32_t>(m_free.size()); }

private:
	void Drop(size_t index, const RemoveFromBvs& removeFromBvs);

	uint32_t m_capacity;
	// Sorted by node name.
	std::vector<SLevelInstance*> m_entries;
	std::vector<SLevelInstance*> m_free;
	std::vector<std::unique_ptr<SLevelInstance>> m_records;
};

} // namespace Vyn
