/*
 * Sorts render nodes by ascending key into doubly linked chains that reuse the nodes' own links,
 * so nothing is allocated and a node can sit on one chain at a time. A list gathers unsorted nodes
 * as pending and takes ready-ordered ones as presorted; merging, or sorting and then merging or
 * appending, moves them to the sorted chain, from which they are taken. SubmitSortJob ties a list
 * to one job group, creates its lock and queues SortNodeListJob, which does the merging under that
 * lock.
 */
#include "render/core/node_list_sort.h"

#include "core/assert.h"

namespace Vyn
{

namespace
{

// Whether a chain's keys never fall (only asked inside assertions, which release builds compile out).
[[maybe_unused]] bool IsAscending(const SRenderNode* node)
{
	// Equal neighbours pass, as does an empty or one-node chain.
	for (; node != nullptr && node->next != nullptr; node = node->next)
		if (node->next->key < node->key)
			return false;
	return true;
}

} // namespace

// An empty chain has a null `head.previous`, so the first node goes behind the head itself.
void SNodeChain::Append(SRenderNode* node) { InsertAfter(head.previous != nullptr ? head.previous : &head, node); }

void SNodeChain::InsertAfter(SRenderNode* after, SRenderNode* node)
{
	ZUB_ASSERT(after != nullptr && node != nullptr && after != node);
	// The node after `after` points back at it (the chain's last node is the head's `previous`).
	ZUB_ASSERT(after->next == nullptr ? head.previous == after || (after == &head && head.previous == nullptr)
	                                  : after->next->previous == after);
	node->previous = after;
	node->next = after->next;
	if (after->next != nullptr)
		after->next->previous = node;
	else
		head.previous = node;
	after->next = node;
}

// Walks on from `from`, whose own key is not compared, and stops before the first key that is not
// lower; a new node therefore lands in front of its equals. Answers the node before the inserted
// one, so that a caller with ascending keys can resume there.
SRenderNode* SNodeChain::InsertInOrder(SRenderNode* from, SRenderNode* node)
{
	SRenderNode* at = from;
	while (at->next != nullptr && at->next->key < node->key)
		at = at->next;
	InsertAfter(at, node);
	ZUB_ASSERT(at->next == node && (node->next == nullptr || node->key <= node->next->key));
	return at;
}

void CNodeList::Init()
{
	m_pending.Clear();
	m_presorted.Clear();
	m_sorted.Clear();
	m_pendingCount = 0;
	m_presortedCount = 0;
	m_sortedCount = 0;
	m_frameCount = 0;
	m_jobGroup = -1;
	m_lock.reset();
	m_inUse = false;
}

// Destroys the lock, so no job of this list may still be running. The sorted chain and its count
// stay for TakeSorted.
void CNodeList::Release()
{
	if (m_jobGroup != -1)
	{
		m_jobGroup = -1;
		m_lock.reset();
	}
	m_pendingCount = 0;
	m_presortedCount = 0;
}

void CNodeList::AddPending(SRenderNode* node)
{
	ZUB_ASSERT(node != nullptr);
	m_pending.Append(node);
	++m_pendingCount;
}

// Replaces the presorted chain instead of adding to it. `last` must end the chain that starts at
// `first`, and both are null for an empty one.
void CNodeList::SetPresorted(SRenderNode* first, SRenderNode* last, uint32_t count)
{
	m_presorted.head.next = first;
	m_presorted.head.previous = last;
	if (first != nullptr)
		first->previous = &m_presorted.head;
	m_presortedCount = count;
}

SRenderNode* CNodeList::TakePending()
{
	SRenderNode* first = m_pending.First();
	m_pending.Clear();
	m_pendingCount = 0;
	return first;
}

SRenderNode* CNodeList::TakePresorted()
{
	SRenderNode* first = m_presorted.First();
	m_presorted.Clear();
	m_presortedCount = 0;
	return first;
}

SRenderNode* CNodeList::TakeSorted(SRenderNode*& last, uint32_t& count)
{
	SRenderNode* first = m_sorted.First();
	last = m_sorted.Last();
	count = m_sortedCount;
	m_sorted.Clear();
	m_sortedCount = 0;
	return first;
}

// `chain` must ascend, because each search resumes where the previous one ended: 2, 5 into 1, 4, 7
// gives 1, 2, 4, 5, 7, but 5 before 2 would leave 2 behind 4.
void CNodeList::MergeSorted(SRenderNode* chain)
{
	if (chain == nullptr)
		chain = TakePending();
	SRenderNode* from = &m_sorted.head;
	while (chain != nullptr)
	{
		// Read before the insertion, which overwrites the node's links.
		SRenderNode* following = chain->next;
		from = m_sorted.InsertInOrder(from, chain);
		++m_sortedCount;
		chain = following;
	}
}

void CNodeList::SortInto(SRenderNode* chain, SNodeChain& sorted)
{
	while (chain != nullptr)
	{
		SRenderNode* following = chain->next;
		sorted.InsertInOrder(&sorted.head, chain);
		chain = following;
	}
}

void CNodeList::SortAndMerge(SRenderNode* chain)
{
	if (chain == nullptr)
		chain = TakePending();
	SNodeChain sorted;
	SortInto(chain, sorted);
	ZUB_ASSERT(IsAscending(sorted.First()));
	// An empty result passes null, which makes MergeSorted take the pending chain; that one was
	// already emptied above.
	MergeSorted(sorted.First());
}

// Orders only the new nodes among themselves. Keys already in the sorted chain are not compared,
// so a lower new key still lands behind them.
void CNodeList::SortAndAppend(SRenderNode* chain)
{
	if (chain == nullptr)
		chain = TakePending();
	SNodeChain sorted;
	SortInto(chain, sorted);
	ZUB_ASSERT(IsAscending(sorted.First()));
	for (SRenderNode* node = sorted.First(); node != nullptr;)
	{
		SRenderNode* following = node->next;
		m_sorted.Append(node);
		++m_sortedCount;
		node = following;
	}
}

void CNodeList::StartSorting(int32_t group)
{
	// Later jobs of the same list keep its group and its lock; making the lock anew could destroy
	// one that a job holds.
	if (m_jobGroup != -1)
		return;
	m_jobGroup = group;
	m_lock.emplace();
}

void SubmitSortJob(SSortRequest& request, int32_t& nextGroup)
{
	CNodeList& list = *request.list;
	if (list.GetJobGroup() == -1)
	{
		// Groups are dealt out in turn: with 4 groups and `nextGroup` at 3, this list gets 3 and
		// the next new one 0. This must come before the submission, since the job takes the lock
		// made here.
		list.StartSorting(nextGroup % kSortJobGroups);
		nextGroup = (nextGroup + 1) % kSortJobGroups;
	}
	jqJob job{};
	jqJob::Init(job);
	job.descriptor = &VynXenon::kSortNodeListJob;
	job.buffers[0].Set(1, sizeof(SSortRequest), &request);
	job.trailer[0] = kSortJobTag;
	job.trailer[1] = kSortJobMask;
	job.id = list.GetJobGroup();
	jqManager::SubmitJob(job);
}

} // namespace Vyn

namespace VynXenon
{

void SortNodeListJob(Vyn::jqJob* job)
{
	auto* request = static_cast<Vyn::SSortRequest*>(job->buffers[0].address);
	if (request == nullptr || request->list == nullptr)
		return;
	Vyn::CNodeList& list = *request->list;
	std::lock_guard<std::mutex> lock(list.GetLock());
	// A presorted chain wins when both are set. With neither set nothing may be called, as a null
	// chain would make the merge take the list's pending nodes.
	if (request->presorted != nullptr)
		list.MergeSorted(request->presorted);
	else if (request->pending != nullptr)
		list.SortAndMerge(request->pending);
}

const Vyn::jqJobDescriptor kSortNodeListJob = {&SortNodeListJob, "SortNodeListJobHandler_module"};

} // namespace VynXenon
