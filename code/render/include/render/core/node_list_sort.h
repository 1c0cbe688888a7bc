// The ordering of the node lists: `Vyn::CNodeList`, one list of render nodes
// (each carrying a 32-bit sort key) with its three chains, the routines that
// sort and merge nodes into its sorted list, and the sort job the node-list
// manager submits for it (`VynXenon::SortNodeListJob`, run by the job queue,
// which runs every job at once on the submitting thread).
//
// Order: a node goes after the last node whose key is smaller than its own
// (unsigned comparison), so among equal keys the node placed later comes
// first. Lists are drawn in ascending key order.
//
// Lists and nodes live in the node-list manager's linear buffers and are
// never destroyed one by one; a list's lock exists from its first sort until
// Release. A sort job holds the list's lock while it changes the list.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/job_queue.h"

namespace Vyn
{

struct SRenderEntry;

// A node of a list. In a chain, `previous` of the first node is the chain's
// sentinel; `next` of the last node is null.
struct SRenderNode
{
	uint32_t key = 0;
	SRenderNode* next = nullptr;
	SRenderNode* previous = nullptr;
	SRenderEntry* entry = nullptr;
};

// A chain's head: key 0xffffffff, `next` its first node and `previous` its
// last one (both null when empty).
struct SNodeChain
{
	SRenderNode head{0xffffffffu, nullptr, nullptr, nullptr};

	SRenderNode* First() const { return head.next; }
	SRenderNode* Last() const { return head.previous; }
	bool Empty() const { return head.next == nullptr; }
	void Clear()
	{
		head.next = nullptr;
		head.previous = nullptr;
	}
	// Appends a node at the end (arrival order).
	void Append(SRenderNode* node);
	// Puts `node` right after `after` (the head or a node of this chain).
	void InsertAfter(SRenderNode* after, SRenderNode* node);
	// Puts `node` after the last node whose key is smaller, searching from
	// `from` (the head or a node of this chain) onwards; answers the node it
	// was put after.
	SRenderNode* InsertInOrder(SRenderNode* from, SRenderNode* node);
};

class CNodeList
{
public:
	// Every chain empty, counts 0, no job group, not in use.
	void Init();
	// Forgets the list's job group and its lock (a submitted sort has run,
	// so there is nothing to wait for); counts 0.
	void Release();

	// Adds a node to the pending chain (arrival order).
	void AddPending(SRenderNode* node);
	// Hands an already ascending chain over as the presorted chain, with the
	// number of its nodes.
	void SetPresorted(SRenderNode* first, SRenderNode* last, uint32_t count);
	// Takes the pending chain away (answering its first node) and empties it.
	SRenderNode* TakePending();
	SRenderNode* TakePresorted();

	// Merges an ascending chain (or, given null, the pending chain) into the
	// sorted list in one pass: each node's search starts where the previous
	// node of the chain was put. A chain that is not ascending is merged as
	// if it were, so nodes may land out of order.
	void MergeSorted(SRenderNode* chain);
	// Sorts the chain (or the pending chain) by insertion into a chain of its
	// own, then merges that into the sorted list.
	void SortAndMerge(SRenderNode* chain);
	// Sorts the chain (or the pending chain) as SortAndMerge does, then puts
	// it after the last node of the sorted list without merging.
	void SortAndAppend(SRenderNode* chain);
	// The last node of the sorted list, or null.
	SRenderNode* GetLastSorted() const { return m_sorted.Last(); }
	SRenderNode* GetFirstSorted() const { return m_sorted.First(); }
	// Takes the sorted list away whole (first node, last node and count) and
	// leaves it empty.
	SRenderNode* TakeSorted(SRenderNode*& last, uint32_t& count);

	uint32_t GetPendingCount() const { return m_pendingCount; }
	uint32_t GetPresortedCount() const { return m_presortedCount; }
	uint32_t GetSortedCount() const { return m_sortedCount; }
	// Nodes added since the frame's list set was made; a pass draws a list
	// only when it is in use.
	uint32_t GetFrameCount() const { return m_frameCount; }
	bool IsInUse() const { return m_inUse; }
	void MarkAdded(uint32_t count = 1)
	{
		m_frameCount += count;
		m_inUse = true;
	}

	// The job group of the list's sorts, -1 before the first sort.
	int32_t GetJobGroup() const { return m_jobGroup; }
	// On the first sort: takes the group and makes the lock.
	void StartSorting(int32_t group);
	std::mutex& GetLock() { return *m_lock; }

private:
	// Sorts a chain by insertion into `sorted` (empty on entry).
	static void SortInto(SRenderNode* chain, SNodeChain& sorted);

	SNodeChain m_pending;
	SNodeChain m_presorted;
	SNodeChain m_sorted;
	uint32_t m_pendingCount = 0;
	uint32_t m_presortedCount = 0;
	uint32_t m_sortedCount = 0;
	uint32_t m_frameCount = 0;
	int32_t m_jobGroup = -1;
	std::optional<std::mutex> m_lock;
	bool m_inUse = false;
};

// What a sort job is given: the list and one of its two chains (the other
// null). A presorted chain is merged, a pending chain sorted and merged.
struct SSortRequest
{
	CNodeList* list = nullptr;
	SRenderNode* pending = nullptr;
	SRenderNode* presorted = nullptr;
};

// The number of job groups the lists' sort jobs are spread over.
inline constexpr int32_t kSortJobGroups = 8;
// The tag words a sort job carries.
inline constexpr uint32_t kSortJobTag = 0xaaff01u;
inline constexpr uint32_t kSortJobMask = 0x7f3f3fffu;

// Fills the job record of a sort (its first buffer points at the request)
// and submits it with the list's group; the list takes the next of the
// eight groups round robin (`nextGroup`) on its first sort. The job has run
// when this returns.
void SubmitSortJob(SSortRequest& request, int32_t& nextGroup);

} // namespace Vyn

namespace VynXenon
{

// The sort job: under the list's lock, merges the presorted chain or sorts
// and merges the pending chain.
void SortNodeListJob(Vyn::jqJob* job);

// The job's descriptor.
extern const Vyn::jqJobDescriptor kSortNodeListJob;

} // namespace VynXenon
