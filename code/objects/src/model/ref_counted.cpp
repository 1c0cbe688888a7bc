/*
 * Keeps pointers from dangling: each counted object heads a doubly linked list of the CObjectPtr
 * instances aimed at it, and its destructor sets them all to null. The links live inside the
 * pointers, so registering one allocates nothing.
 */
#include "objects/model/ref_counted.h"

namespace Obj
{

CRefCounted::~CRefCounted() { ClearReferences(); }

void CRefCounted::AddObjectPtr(CObjectPtr* ptr)
{
	ptr->m_prev = nullptr;
	ptr->m_next = m_firstReference;
	if (m_firstReference != nullptr)
		m_firstReference->m_prev = ptr;
	m_firstReference = ptr;
}

void CRefCounted::RemoveObjectPtr(CObjectPtr* ptr)
{
	// A pointer with no predecessor that is not the head is not in this list, and the head is left
	// alone.
	if (ptr->m_prev != nullptr)
		ptr->m_prev->m_next = ptr->m_next;
	else if (m_firstReference == ptr)
		m_firstReference = ptr->m_next;
	if (ptr->m_next != nullptr)
		ptr->m_next->m_prev = ptr->m_prev;
	ptr->m_prev = nullptr;
	ptr->m_next = nullptr;
}

void CRefCounted::ClearReferences()
{
	// The next reference is taken before the current one is cleared, so the walk never follows a cleared link.
	CObjectPtr* reference = m_firstReference;
	while (reference != nullptr)
	{
		CObjectPtr* next = reference->m_next;
		if (reference->m_target != nullptr)
			RemoveObjectPtr(reference);
		reference->m_target = nullptr;
		reference = next;
	}
	m_firstReference = nullptr;
}

CObjectPtr& CObjectPtr::Assign(CRefCounted* target)
{
	// The links serve one list at a time, so the old target must let go first.
	Release();
	m_target = target;
	if (target != nullptr)
		target->AddObjectPtr(this);
	return *this;
}

void CObjectPtr::Release()
{
	if (m_target == nullptr)
		return;
	m_target->RemoveObjectPtr(this);
	m_target = nullptr;
}

} // namespace Obj
