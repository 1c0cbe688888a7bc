// Fixed-size nodes addressed by 16-bit index, for the update schedule's lists and maps.
//
// A pool hands out equal-sized nodes by index. Its header is {free head, high-water count}: taking a node takes the
// node at the free head, or, when the free head equals the count, the next never-used node (the count grows);
// giving a node back writes the current free head into the node's first 16 bits and makes the node the free head.
// So the most recently returned node is the next one taken.
//
// Nodes are made a block at a time as the count grows and never move, so node addresses stay valid until the pool
// goes. A pool holds at most `maxNodes` nodes (never more than 65,535: indices are 16-bit); a take beyond that is
// refused (kNoNode or null, one logged line per pool) and the caller refuses its own operation.
//
// Also here: Obj::LinkBefore and Obj::Unlink, the doubly linked node links that the schedule's lists use.
//
// Main thread only, no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/assert.h"

namespace Core
{

class CNodePool
{
public:
	static constexpr uint16_t kNoNode = 0xFFFF;
	static constexpr uint32_t kMaxNodes = 0xFFFF;
	// Nodes are aligned for pointers and 16-bit links.
	static constexpr size_t kNodeAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

	// `nodeSize` is raised to hold the 16-bit link and rounded up to kNodeAlign; nodes are made `blockNodes` at a
	// time; `maxNodes` is capped at kMaxNodes. `name` (static text) names the pool in messages.
	CNodePool(uint32_t nodeSize, uint32_t blockNodes, uint32_t maxNodes, const char* name);
	CNodePool(const CNodePool&) = delete;
	CNodePool& operator=(const CNodePool&) = delete;
	~CNodePool();

	// kNoNode when the pool is full or a block could not be allocated.
	uint16_t Take();
	// Gives a node taken from this pool back.
	void Give(uint16_t index);
	void* At(uint16_t index) const;
	// The index of a node of this pool.
	uint16_t IndexOf(const void* node) const;

	// Takes a node and constructs a T in it; null when the pool is full.
	template <typename T, typename... Args> T* Make(Args&&... args)
	{
		static_assert(alignof(T) <= kNodeAlign);
		ZUB_ASSERT(sizeof(T) <= m_nodeSize);
		const uint16_t index = Take();
		if (index == kNoNode)
			return nullptr;
		return new (At(index)) T(std::forward<Args>(args)...);
	}
	// Destroys a T made by Make and gives its node back.
	template <typename T> void Destroy(T* node)
	{
		const uint16_t index = IndexOf(node);
		node->~T();
		Give(index);
	}

	uint16_t GetFreeHead() const { return m_freeHead; }
	uint16_t GetHighWater() const { return m_count; }
	uint32_t GetUsedCount() const { return m_used; }
	uint32_t GetMaxNodes() const { return m_maxNodes; }
	uint32_t GetNodeSize() const { return m_nodeSize; }
	const char* GetName() const { return m_name; }

private:
	uint32_t m_nodeSize;
	uint32_t m_blockNodes;
	uint32_t m_maxNodes;
	uint16_t m_freeHead = 0;
	uint16_t m_count = 0;
	uint32_t m_used = 0;
	bool m_reportedFull = false;
	const char* m_name;
	std::vector<std::unique_ptr<std::byte[]>> m_blocks;
};

} // namespace Core

namespace Obj
{

// The links at the head of every node of the schedule's lists. A list is a circular chain through a sentinel
// link that the list's owner keeps; an empty list's sentinel points at itself.
struct SListLink
{
	SListLink* prev = this;
	SListLink* next = this;
};

// Links `node` directly in front of `position`.
inline void LinkBefore(SListLink* node, SListLink* position)
{
	node->prev = position->prev;
	node->next = position;
	position->prev->next = node;
	position->prev = node;
}

inline void Unlink(SListLink* node)
{
	node->prev->next = node->next;
	node->next->prev = node->prev;
	node->prev = node;
	node->next = node;
}

} // namespace Obj
