// The BVS storage: fixed point, the node pools and their free lists, the build of trees and cells, cell lookup and
// counts, and the deferred-instance list.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "render/platform/bvs.h"

namespace Vyn
{
namespace BvsStorageDetail
{
namespace
{

// Index of `node` inside `pool`, or kBvsNone when the address is not one of the pool's nodes. Compared as byte
// addresses so that a node of another pool (or none at all) is never treated as an element of this one.
template <typename Node> uint16_t IndexIn(const std::vector<Node>& pool, const sBvsNode* node)
{
	// Passing a null node is allowed and gives kBvsNone, so callers such as GetNodeIndex's users
	// need no test of their own.
	if (pool.empty() || node == nullptr)
		return kBvsNone;
	// std::less orders any two pointers, while the plain operator promises nothing for addresses
	// from different arrays, and a foreign node is just what this has to recognise.
	const auto* base = reinterpret_cast<const std::byte*>(pool.data());
	const auto* address = reinterpret_cast<const std::byte*>(node);
	if (std::less<const std::byte*>()(address, base) ||
	    !std::less<const std::byte*>()(address, base + pool.size() * sizeof(Node)))
		return kBvsNone;
	const auto offset = static_cast<size_t>(address - base);
	// An address inside the pool but not at the start of an element is refused too. This relies on
	// the sBvsNode part lying at the very start of each node type.
	if (offset % sizeof(Node) != 0)
		return kBvsNone;
	return static_cast<uint16_t>(offset / sizeof(Node));
}

template <typename Node> Node* NodeAt(std::vector<Node>& pool, uint16_t index)
{
	return index == kBvsNone || index >= pool.size() ? nullptr : &pool[index];
}

template <typename Node> const Node* NodeAt(const std::vector<Node>& pool, uint16_t index)
{
	return index == kBvsNone || index >= pool.size() ? nullptr : &pool[index];
}

// Threads every node of a fresh pool into its free list as freeing them from index 0 upwards would: the head ends
// at the highest index, each node's next is the one below it.
template <typename Node> void ThreadFreeList(std::vector<Node>& pool, uint16_t& head)
{
	// With three nodes the links become none, 0, 1 and the head 2, so the first node handed out is
	// index 2. An empty pool keeps the head at kBvsNone.
	head = kBvsNone;
	for (size_t i = 0; i < pool.size(); ++i)
	{
		pool[i].next = head;
		head = static_cast<uint16_t>(i);
	}
}

// Takes the head of a pool's free list for a node of pool `poolBit`; an empty list gives null and counts a refusal.
template <typename Node, typename Pool> Node* TakeFreeNode(std::vector<Node>& nodes, Pool& pool, BvsPool poolBit)
{
	Node* node = NodeAt(nodes, pool.head);
	if (node == nullptr)
	{
		++pool.refused;
		return nullptr;
	}
	// The link has to be read before it is overwritten below, or the rest of the free list would
	// be lost.
	pool.head = node->next;
	++pool.inUse;
	node->next = kBvsNone;
	// The pool bit replaces all earlier flags and is what FreeNode and GetNodeIndex later go by.
	// Other fields are not reset, so a recycled node still carries its previous owner's data until
	// it is filled in.
	node->flags = poolBit;
	return node;
}

uint32_t Power4(uint32_t exponent) { return 1u << (2 * exponent); }

// Sums 1 + 4 + 16 + ... up to 4^depth, the root included. Depth 4 gives (1024 - 1) / 3 = 341
// cells, depth 2 gives 21.
uint32_t CellCountForDepth(uint32_t depth) { return (Power4(depth + 1) - 1) / 3; }

} // namespace
} // namespace BvsStorageDetail

int16_t BvsToFixed(float value)
{
	const float scaled = value * kBvsFixedScale;
	// NaN fails both range tests below and would reach the integer cast, where the result is
	// undefined, so it is caught first.
	if (std::isnan(scaled))
		return 0;
	if (scaled >= 32767.0f)
		return 32767;
	if (scaled <= -32768.0f)
		return -32768;
	// The cast drops the fraction towards zero, so small negative and small positive values both
	// end at 0.
	return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

uint16_t BvsToFixedSize(float value)
{
	const float scaled = value * kBvsFixedScale;
	// A size has no sign here: negative values become 0 instead of wrapping round to a large
	// unsigned number.
	if (std::isnan(scaled) || scaled <= 0.0f)
		return 0;
	if (scaled >= 65535.0f)
		return 65535;
	return static_cast<uint16_t>(static_cast<uint32_t>(scaled));
}

CBvs::CBvs() = default;

CBvs::~CBvs() = default;

bool CBvs::Init(uint32_t sphereCount, uint32_t boxCount, uint32_t quadCount)
{
	using namespace BvsStorageDetail;
	// 16-bit indices and 16-bit cell counts: the three pools together stay below the list terminator, so no count
	// of a cell's objects can wrap round.
	if (static_cast<uint64_t>(sphereCount) + boxCount + quadCount > kMaxPoolNodes)
		return false;

	// Replacing the vectors ends every node pointer handed out before, and the counters start
	// again from zero. Trees and cells are not touched, so cells get empty lists for the new pools
	// only through a later Build.
	m_spheres.assign(sphereCount, sBvsSphereNode{});
	m_boxes.assign(boxCount, sBvsBoxNode{});
	m_quads.assign(quadCount, sBvsQuadNode{});
	m_spherePool = {};
	m_boxPool = {};
	m_quadPool = {};
	ThreadFreeList(m_spheres, m_spherePool.head);
	ThreadFreeList(m_boxes, m_boxPool.head);
	ThreadFreeList(m_quads, m_quadPool.head);

	m_poolSizes.sphereBytes = static_cast<uint32_t>(sphereCount * sizeof(sBvsSphereNode));
	m_poolSizes.boxBytes = static_cast<uint32_t>(boxCount * sizeof(sBvsBoxNode));
	m_poolSizes.quadBytes = static_cast<uint32_t>(quadCount * sizeof(sBvsQuadNode));
	m_poolSizes.quadOffset = m_poolSizes.sphereBytes + m_poolSizes.boxBytes;
	// Rounds up to a multiple of 128: 300 bytes become 384, while 256 stay 256.
	m_poolSizes.total = (m_poolSizes.quadOffset + m_poolSizes.quadBytes + 127u) & ~127u;

	Sys::CScopedLock<Sys::CCriticalSection> lock(m_deferLock);
	m_deferredHead = nullptr;
	// While the list is empty the tail points at the head pointer itself, so DeferInstance can
	// append the first entry and later ones with the same write.
	m_deferredTail = &m_deferredHead;
	return true;
}

CBvs::SPool* CBvs::PoolOf(uint8_t pool)
{
	switch (pool & kBvsPoolMask)
	{
	case kBvsPoolSphere:
		return &m_spherePool;
	case kBvsPoolBox:
		return &m_boxPool;
	case kBvsPoolQuad:
		return &m_quadPool;
	// A free node has its flags at 0 and lands here, which is how FreeNode notices a second
	// release.
	default:
		return nullptr;
	}
}

const CBvs::SPool* CBvs::PoolOf(uint8_t pool) const { return const_cast<CBvs*>(this)->PoolOf(pool); }

sBvsSphereNode* CBvs::AllocSphereNode()
{
	return BvsStorageDetail::TakeFreeNode(m_spheres, m_spherePool, kBvsPoolSphere);
}

sBvsBoxNode* CBvs::AllocBoxNode() { return BvsStorageDetail::TakeFreeNode(m_boxes, m_boxPool, kBvsPoolBox); }

sBvsQuadNode* CBvs::AllocQuadNode() { return BvsStorageDetail::TakeFreeNode(m_quads, m_quadPool, kBvsPoolQuad); }

void CBvs::FreeNode(sBvsNode* node)
{
	// A node that is not one of ours in use (already free: its pool bits are cleared) is left alone; threading it
	// in twice would hand it out to two owners.
	SPool* pool = node != nullptr ? PoolOf(node->Pool()) : nullptr;
	// The index must be found before the flags are cleared below, since GetNodeIndex picks the
	// pool from them.
	const uint16_t index = GetNodeIndex(node);
	if (pool == nullptr || index == kBvsNone)
		return;
	// The same link field serves cell lists and the free list. A node still threaded into a cell
	// must be unlinked first, or that cell's list would run on into the free nodes.
	node->next = pool->head;
	node->flags = 0;
	pool->head = index;
	--pool->inUse;
}

uint32_t CBvs::GetPoolInUse(BvsPool pool) const
{
	const SPool* state = PoolOf(pool);
	return state != nullptr ? state->inUse : 0;
}

uint32_t CBvs::GetPoolCapacity(BvsPool pool) const
{
	switch (pool)
	{
	case kBvsPoolSphere:
		return static_cast<uint32_t>(m_spheres.size());
	case kBvsPoolBox:
		return static_cast<uint32_t>(m_boxes.size());
	case kBvsPoolQuad:
		return static_cast<uint32_t>(m_quads.size());
	}
	return 0;
}

uint32_t CBvs::GetPoolRefused(BvsPool pool) const
{
	const SPool* state = PoolOf(pool);
	return state != nullptr ? state->refused : 0;
}

// These getters go by position alone and return free nodes as well as used ones. kBvsNone or an
// index past the pool gives null, which is what ends the list walks.
sBvsSphereNode* CBvs::GetSphereNode(uint16_t index) { return BvsStorageDetail::NodeAt(m_spheres, index); }
sBvsBoxNode* CBvs::GetBoxNode(uint16_t index) { return BvsStorageDetail::NodeAt(m_boxes, index); }
sBvsQuadNode* CBvs::GetQuadNode(uint16_t index) { return BvsStorageDetail::NodeAt(m_quads, index); }
const sBvsSphereNode* CBvs::GetSphereNode(uint16_t index) const { return BvsStorageDetail::NodeAt(m_spheres, index); }
const sBvsBoxNode* CBvs::GetBoxNode(uint16_t index) const { return BvsStorageDetail::NodeAt(m_boxes, index); }
const sBvsQuadNode* CBvs::GetQuadNode(uint16_t index) const { return BvsStorageDetail::NodeAt(m_quads, index); }

uint16_t CBvs::GetNodeIndex(const sBvsNode* node) const
{
	if (node == nullptr)
		return kBvsNone;
	switch (node->Pool())
	{
	case kBvsPoolSphere:
		return BvsStorageDetail::IndexIn(m_spheres, node);
	case kBvsPoolBox:
		return BvsStorageDetail::IndexIn(m_boxes, node);
	case kBvsPoolQuad:
		return BvsStorageDetail::IndexIn(m_quads, node);
	default:
		return kBvsNone;
	}
}

bool CBvs::Build(const Mth::Vector& centre, const Mth::Vector& halfExtents, uint32_t levelCount)
{
	using namespace BvsStorageDetail;
	// A refused level count leaves the earlier trees as they were.
	if (levelCount < 1 || levelCount > kMaxLevels)
		return false;

	m_centre = centre;
	m_halfExtents = halfExtents;
	m_levelCount = levelCount;
	// Holds the index of the first cell of each level within a tree: 0, 1, 5, 21, 85 and so on.
	for (uint32_t k = 0; k < kLevelOffsetCount; ++k)
		m_levelOffsets[k] = (Power4(k) - 1) / 3;

	// Trees in groups of four levels: group g (first level j = 4g) has 4^j trees.
	m_trees.clear();
	size_t cellTotal = 0;
	for (uint32_t j = 0; j < levelCount; j += 4)
	{
		// The last group may be shallower. Six levels give one tree of depth 4 (341 cells) and 256
		// trees of depth 2 (21 cells each), 5717 cells in all.
		const uint32_t depth = std::min(4u, levelCount - j);
		const uint8_t hasChildTrees = j + 4 < levelCount ? 1 : 0;
		for (uint32_t t = 0; t < Power4(j); ++t)
		{
			sBvsTree tree;
			tree.depth = static_cast<uint8_t>(depth);
			tree.hasChildTrees = hasChildTrees;
			tree.cellCount = static_cast<uint16_t>(CellCountForDepth(depth));
			tree.cellBytes = tree.cellCount * static_cast<uint32_t>(sizeof(sBvsCell));
			tree.stackLink = kBvsNone;
			m_trees.push_back(tree);
			cellTotal += tree.cellCount;
		}
	}
	// The store gets its full size before any pointer into it is taken; growing it afterwards
	// would move the cells and leave the trees' pointers dangling.
	m_cellStore.assign(cellTotal, sBvsCell{});
	size_t first = 0;
	for (sBvsTree& tree : m_trees)
	{
		tree.cells = m_cellStore.data() + first;
		first += tree.cellCount;
	}

	SBuildCursor cursor;
	cursor.cells = m_trees[0].cells;
	BuildCell(cursor, 0, kBvsNone, 0, centre, halfExtents, m_trees[0].depth, levelCount, 0);
	// The recursion numbers child trees as it meets leaves, so it must finish on the last tree of
	// the list.
	assert(cursor.lastTree + 1 == m_trees.size());

	m_rootCells = m_trees[0].cells;
	m_rootCellCount = m_trees[0].cellCount;
	return true;
}

void CBvs::BuildCell(SBuildCursor& cursor, uint16_t index, uint16_t parentCell, uint16_t parentTree,
                     const Mth::Vector& centre, const Mth::Vector& halfExtents, uint32_t treeDepth,
                     uint32_t remainingDepth, uint16_t tree)
{
	sBvsCell& cell = cursor.cells[index];
	cell.x = BvsToFixed(centre.x);
	cell.radius = BvsToFixed(halfExtents.Length());
	cell.z = BvsToFixed(centre.z);
	cell.level = static_cast<uint8_t>(cursor.level);
	cell.rootFlag = 0;
	cell.objectsBelow = 0;
	cell.ownObjects = 0;
	cell.child = kBvsNone;
	cell.sphereList = kBvsNone;
	cell.boxList = kBvsNone;
	cell.quadList = kBvsNone;
	cell.parentTree = parentTree;
	cell.parentCell = parentCell;

	if (cursor.level < treeDepth)
	{
		const uint32_t level = cursor.level;
		// Children go behind those already placed on the next level. The second cell visited on
		// level 1 gets 5 + 4 = 9, so its children are cells 9 to 12.
		const auto child = static_cast<uint16_t>(m_levelOffsets[level + 1] + cursor.counters[level]);
		cell.child = child;
		// Four indices are reserved at once, before descending, so siblings stay adjacent;
		// CountObjects relies on that when it adds 0 to 3 to the child index.
		cursor.counters[level] += 4;
		cursor.level = level + 1;
		const Mth::Vector half(halfExtents.x * 0.5f, halfExtents.y * 0.5f, halfExtents.z * 0.5f, halfExtents.w * 0.5f);
		// The quarters run in the order -x-z, +x-z, -x+z, +x+z. Of each centre only x and z are
		// stored in the cell.
		const Mth::Vector centres[4] = {
		    Mth::Vector(centre.x - half.x, centre.y - half.y, centre.z - half.z, centre.w - half.w),
		    Mth::Vector(centre.x + half.x, centre.y, centre.z - half.z, centre.w),
		    Mth::Vector(centre.x - half.x, centre.y, centre.z + half.z, centre.w),
		    Mth::Vector(centre.x + half.x, centre.y + half.y, centre.z + half.z, centre.w + half.w),
		};
		for (uint16_t i = 0; i < 4; ++i)
			BuildCell(cursor, static_cast<uint16_t>(child + i), index, tree, centres[i], half, treeDepth,
			          remainingDepth, tree);
		// Siblings share the cursor, so the level is put back for the caller's next child.
		cursor.level = level;
	}
	else if (cursor.level < remainingDepth)
	{
		// The leaf goes on in the next child tree, whose root covers the same square.
		const auto childTree = static_cast<uint16_t>(++cursor.lastTree);
		assert(childTree < m_trees.size());
		cell.child = static_cast<uint16_t>(kBvsChildTreeLink | childTree);
		// Cells are numbered per tree, so the child tree needs its own counters and level. Only
		// the tree number is carried in and back out, which keeps later leaves from reusing it.
		SBuildCursor inner;
		inner.cells = m_trees[childTree].cells;
		inner.lastTree = cursor.lastTree;
		BuildCell(inner, 0, index, tree, centre, halfExtents, m_trees[childTree].depth, remainingDepth - treeDepth,
		          childTree);
		// Set after the call because BuildCell clears rootFlag on each cell it fills.
		inner.cells[0].rootFlag = 1;
		cursor.lastTree = inner.lastTree;
	}
}

sBvsCell* CBvs::GetCell(int32_t id)
{
	if (id < 0)
		return nullptr;
	// The high half of an id is the tree and the low half the cell: 0x00020005 means cell 5 of
	// tree 2.
	return GetCell(static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16), static_cast<uint16_t>(id & 0xFFFF));
}

const sBvsCell* CBvs::GetCell(int32_t id) const { return const_cast<CBvs*>(this)->GetCell(id); }

sBvsCell* CBvs::GetCell(uint16_t tree, uint16_t index)
{
	// The terminator is tested before the link bit is stripped, while it can still be recognised.
	if (index == kBvsNone || tree >= m_trees.size())
		return nullptr;
	index &= static_cast<uint16_t>(~kBvsChildTreeLink);
	const sBvsTree& record = m_trees[tree];
	return index < record.cellCount ? record.cells + index : nullptr;
}

const sBvsCell* CBvs::GetCell(uint16_t tree, uint16_t index) const
{
	return const_cast<CBvs*>(this)->GetCell(tree, index);
}

sBvsCell* CBvs::GetParentCell(const sBvsCell* cell)
{
	if (cell == nullptr || cell->parentCell == kBvsNone)
		return nullptr;
	// The parent may lie in another tree: the root of a child tree names the leaf that links to
	// it.
	return GetCell(cell->parentTree, cell->parentCell);
}

uint16_t* CBvs::ListHead(sBvsCell* cell, uint8_t pool) const
{
	switch (pool & kBvsPoolMask)
	{
	case kBvsPoolSphere:
		return &cell->sphereList;
	case kBvsPoolBox:
		return &cell->boxList;
	case kBvsPoolQuad:
		return &cell->quadList;
	default:
		return nullptr;
	}
}

void CBvs::PushToCell(sBvsCell* cell, sBvsNode* node)
{
	uint16_t* head = cell != nullptr && node != nullptr ? ListHead(cell, node->Pool()) : nullptr;
	const uint16_t index = GetNodeIndex(node);
	if (head == nullptr || index == kBvsNone)
		return;
	// Only the list changes here; ownObjects and objectsBelow, the first of which CountObjects
	// adds up, are left to the caller. The node must not be on another list, as its link is
	// overwritten.
	node->next = *head;
	*head = index;
}

uint32_t CBvs::CountObjects(int32_t id) const
{
	if (GetCell(id) == nullptr)
		return 0;
	return CountObjects(static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16), static_cast<uint16_t>(id & 0xFFFF));
}

uint32_t CBvs::CountObjects(uint16_t tree, uint16_t index) const
{
	const sBvsCell* cell = GetCell(tree, index);
	if (cell == nullptr)
		return 0;
	uint32_t count = cell->ownObjects;
	if (cell->child == kBvsNone)
		return count;
	if ((cell->child & kBvsChildTreeLink) != 0)
	{
		// A child tree's root stands for this leaf: its four level-1 cells hold what lies below.
		const auto childTree = static_cast<uint16_t>(cell->child & ~kBvsChildTreeLink);
		// The child root's own count is not added, only that of the leaf. Cells 1 to 4 exist
		// because a tree has at least one level below its root.
		for (uint16_t i = 1; i <= 4; ++i)
			count += CountObjects(childTree, i);
		return count;
	}
	for (uint16_t i = 0; i < 4; ++i)
		count += CountObjects(tree, static_cast<uint16_t>(cell->child + i));
	return count;
}

const sBvsNode* CBvs::WalkCellLists(const sBvsCell* cell) const
{
	if (cell == nullptr)
		return nullptr;
	const sBvsNode* last = nullptr;
	// Links are indices within one pool, so each list is followed with its own getter. The result
	// is the last quad, else the last box, else the last sphere, or null for an empty cell.
	for (const sBvsNode* node = GetSphereNode(cell->sphereList); node != nullptr; node = GetSphereNode(node->next))
		last = node;
	for (const sBvsNode* node = GetBoxNode(cell->boxList); node != nullptr; node = GetBoxNode(node->next))
		last = node;
	for (const sBvsNode* node = GetQuadNode(cell->quadList); node != nullptr; node = GetQuadNode(node->next))
		last = node;
	return last;
}

sBvsDeferredEntry* CBvs::DeferInstance(IBvsInstance* instance, sBvsDeferredEntry* slot, bool now)
{
	if (now)
	{
		if (instance != nullptr)
			instance->UpdateSkinning();
		// No slot was used, so the caller gets the same one back for the next instance.
		return slot;
	}
	if (slot == nullptr)
		return nullptr;
	Sys::CScopedLock<Sys::CCriticalSection> lock(m_deferLock);
	// The caller owns the slots, which must stay alive and unchanged until ExpireDeferredInstances
	// has walked them. A null instance is queued as well.
	slot->instance = instance;
	slot->next = nullptr;
	*m_deferredTail = slot;
	m_deferredTail = &slot->next;
	// The next free slot of the caller's array; checking its end is up to the caller.
	return slot + 1;
}

uint32_t CBvs::ExpireDeferredInstances()
{
	sBvsDeferredEntry* head = nullptr;
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(m_deferLock);
		// The whole list is detached under the lock and walked without it, so entries deferred
		// meanwhile start a new list and wait for the next call.
		head = m_deferredHead;
		m_deferredHead = nullptr;
		m_deferredTail = &m_deferredHead;
	}
	uint32_t count = 0;
	for (sBvsDeferredEntry* entry = head; entry != nullptr; entry = entry->next)
	{
		if (entry->instance != nullptr)
			entry->instance->UpdateSkinning();
		// Entries without an instance count too.
		++count;
	}
	return count;
}

} // namespace Vyn
