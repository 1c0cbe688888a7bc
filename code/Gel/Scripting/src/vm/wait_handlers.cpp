/*
 * Polls conditions on behalf of waiting scripts, clearing a script's wait once its handler's
 * condition holds. Transient handlers can also be linked into a circular list, each through a link
 * it holds itself. When the list detaches a handler, that handler's next update ends the wait
 * without calling Check().
 */
#include "gel/scripting/vm/wait_handlers.h"

#include "gel/scripting/vm/script.h"

namespace Script
{

void CStaticFuncWaitHandler<void>::Update(CScript* script, CWait&)
{
	if (m_function(this) && script != nullptr)
		script->ClearWait();
}

// An empty ring points at itself, so linking and unlinking need no null tests.
CWaitHandlerList::CWaitHandlerList() : m_ring{&m_ring, &m_ring, nullptr} {}

CWaitHandlerList::~CWaitHandlerList() { DetachAll(); }

void CWaitHandlerList::Unlink(SLink& link)
{
	link.previous->next = link.next;
	link.next->previous = link.previous;
	link.previous = nullptr;
	link.next = nullptr;
}

void CWaitHandlerList::DetachAll()
{
	while (m_ring.next != &m_ring)
	{
		SLink& link = *m_ring.next;
		Unlink(link);
		// Update() takes a null list as the end of the wait, and the destructor then leaves the
		// list alone.
		link.handler->m_list = nullptr;
	}
}

void CWaitHandlerList::Add(CTransientWaitHandlerBase* handler)
{
	// A handler moved from another list leaves it first, so that no list keeps a handler it no longer has.
	if (handler->m_list != nullptr && handler->m_list != this)
		handler->m_list->Remove(handler);
	SLink& link = handler->m_link;
	if (link.next != nullptr)
		Unlink(link);
	handler->m_list = this;
	link.handler = handler;
	link.previous = m_ring.previous;
	link.next = &m_ring;
	m_ring.previous->next = &link;
	m_ring.previous = &link;
}

void CWaitHandlerList::Remove(CTransientWaitHandlerBase* handler)
{
	if (handler->m_list == this && handler->m_link.next != nullptr)
		Unlink(handler->m_link);
}

int CWaitHandlerList::Count() const
{
	int count = 0;
	for (const SLink* link = m_ring.next; link != &m_ring; link = link->next)
		++count;
	return count;
}

CTransientWaitHandlerBase::CTransientWaitHandlerBase(CWaitHandlerList* list) : m_list(list)
{
	if (m_list != nullptr)
		m_list->Add(this);
}

CTransientWaitHandlerBase::~CTransientWaitHandlerBase()
{
	if (m_list != nullptr)
		m_list->Remove(this);
}

void CTransientWaitHandlerBase::Update(CScript* script, CWait&)
{
	// ClearWait() may delete this handler, so no member can be used after it.
	if ((m_list == nullptr || Check()) && script != nullptr)
		script->ClearWait();
}

} // namespace Script
