/*
 * Links nodes into a circular, doubly linked list whose head is itself a node marked by m_isHead.
 * An unlinked node points at itself, so Remove may be called on it again without harm. The link
 * calls ignore null, the node itself and heads, and first take the node out of its present list.
 */
#include "core/list.h"

#include "core/assert.h"

namespace Lst::detail
{

NodeBase::~NodeBase() { Remove(); }

void NodeBase::Remove()
{
	// A head leaves its list only by emptying it (DetachAll); unlinking the
	// end node alone would leave a ring that no walk could finish.
	if (m_isHead)
		return;
	ZUB_ASSERT_MSG(m_prev->m_next == this && m_next->m_prev == this, "a node's neighbours point back at it");
	m_prev->m_next = m_next;
	m_next->m_prev = m_prev;
	m_next = this;
	m_prev = this;
}

void NodeBase::LinkBefore(NodeBase* node)
{
	if (node == nullptr || node == this || node->m_isHead)
		return;
	// This must come before m_prev is read, since the node may be that very neighbour.
	node->Remove();
	ZUB_ASSERT_MSG(m_prev->m_next == this, "the node linked before is where its neighbour points");
	node->m_next = this;
	node->m_prev = m_prev;
	m_prev->m_next = node;
	m_prev = node;
}

void NodeBase::LinkAfter(NodeBase* node)
{
	if (node == nullptr || node == this || node->m_isHead)
		return;
	node->Remove();
	ZUB_ASSERT_MSG(m_next->m_prev == this, "the node linked after is where its neighbour points");
	node->m_prev = this;
	node->m_next = m_next;
	m_next->m_prev = node;
	m_next = node;
}

// Call it on the head. Higher priorities come first, and a new node goes ahead of its equals:
// adding 3 to 5, 3, 1 puts it right after 5.
void NodeBase::AddByPriority(NodeBase* node)
{
	if (node == nullptr || node == this || node->m_isHead)
		return;
	node->Remove();
	NodeBase* at = m_next;
	while (at != this && at->m_priority > node->m_priority)
		at = at->m_next;
	at->LinkBefore(node);
}

int NodeBase::Count() const
{
	int count = 0;
	for (const NodeBase* at = m_next; at != this; at = at->m_next)
		++count;
	return count;
}

void NodeBase::DetachAll()
{
	while (m_next != this)
		m_next->Remove();
}

} // namespace Lst::detail
