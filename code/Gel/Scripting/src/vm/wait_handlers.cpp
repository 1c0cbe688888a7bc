#include "gel/scripting/vm/wait_handlers.h"

#include "gel/scripting/vm/script.h"

namespace Script
{

void CStaticFuncWaitHandler<void>::Update(CScript* script, CWait&)
{
	if (m_function(this) && script != nullptr)
		script->ClearWait();
}

CWaitHandlerList::CWaitHandlerList() : m_ring{&m_ring, &m_ring, nullptr} {}

CWaitHandlerList::~CWaitHandlerList() { DetachAll(); }

void CWaitHandlerList::DetachAll()
{
	while (m_ring.next != &m_ring)
	{
		SNode* node = m_ring.next;
		m_ring.next = node->next;
		node->handler->m_list = nullptr;
		delete node;
	}
	m_ring.previous = &m_ring;
}

void CWaitHandlerList::Add(CTransientWaitHandlerBase* handler)
{
	// A handler moved from another list leaves it first, so no list keeps a node of a handler it no longer has.
	if (handler->m_list != nullptr && handler->m_list != this)
		handler->m_list->Remove(handler);
	handler->m_list = this;
	auto* node = new SNode{m_ring.previous, &m_ring, handler};
	m_ring.previous->next = node;
	m_ring.previous = node;
}

void CWaitHandlerList::Remove(const CTransientWaitHandlerBase* handler)
{
	SNode* node = m_ring.next;
	while (node != &m_ring)
	{
		SNode* next = node->next;
		if (node->handler == handler)
		{
			node->previous->next = next;
			next->previous = node->previous;
			delete node;
		}
		node = next;
	}
}

int CWaitHandlerList::Count() const
{
	int count = 0;
	for (const SNode* node = m_ring.next; node != &m_ring; node = node->next)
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
	if ((m_list == nullptr || Check()) && script != nullptr)
		script->ClearWait();
}

} // namespace Script
