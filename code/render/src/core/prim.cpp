// The neutral prim and the registry of prims drawn every frame.
#include "render/core/prim.h"

#include "core/log_once.h"

namespace Vyn
{

namespace PrimDetail
{
namespace
{

// Passes the frame's prim buffer through and counts the copies it had no room for.
class CCountingPrimNodes final : public IPrimNodes
{
public:
	// Holds references to both, so it must not outlive the buffer or the counter.
	CCountingPrimNodes(IPrimNodes& nodes, uint32_t& refused) : m_nodes(nodes), m_refused(refused) {}
	void* AllocPrim(uint32_t bytes) override
	{
		void* room = m_nodes.AllocPrim(bytes);
		if (room == nullptr)
			++m_refused;
		return room;
	}
	void AddPrim(__CPrim* prim) override { m_nodes.AddPrim(prim); }

private:
	IPrimNodes& m_nodes;
	uint32_t& m_refused;
};

} // namespace
} // namespace PrimDetail

// Counts the corners of one primitive, not the vertices each further one adds: a triangle strip
// answers 3 although it grows by one vertex at a time. Unknown types answer 0, so check before
// dividing by it.
int VerticesPerPrimitive(int type)
{
	switch (type)
	{
	case kPrimLineList:
	case kPrimLineStrip:
		return 2;
	case kPrimTriangleList:
	case kPrimTriangleStrip:
		return 3;
	case kPrimQuads:
		return 4;
	default:
		return 0;
	}
}

__CPrim::__CPrim(int kind, CPrimRegistry* registry) : m_kind(kind)
{
	if (kind != kPrimRegistered)
		return;
	if (registry == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "prim without registry", Core::LogLevel::Warning,
		              "a registered prim was made without a registry: it is not drawn");
		return;
	}
	m_registry = registry;
	// Only links the prim as pending. Comparing it with others waits for Merge, when its
	// construction is over.
	registry->Register(this);
}

// Leaves the registry's list before the memory goes, so the registry must outlive its prims.
__CPrim::~__CPrim()
{
	if (m_kind == kPrimRegistered && m_registry != nullptr)
		m_registry->Unlink(this);
}

void __CPrim::End()
{
	Unlock();
	m_ready = true;
}

void __CPrim::SetScreenSpace()
{
	OnScreenSpace();
	m_screenSpace = true;
}

void __CPrim::SetWorldSpace()
{
	OnWorldSpace();
	m_screenSpace = false;
}

// The prim must not be on a list already: its link is overwritten, and registering the pending
// head again would make it point at itself.
void CPrimRegistry::Register(__CPrim* prim)
{
	prim->m_next = m_pending;
	m_pending = prim;
	prim->m_state |= kPrimPending;
}

// `head` is a reference so that removing the first prim moves the list's start.
bool CPrimRegistry::UnlinkFrom(__CPrim*& head, __CPrim* prim)
{
	if (head == nullptr)
		return false;
	if (head == prim)
	{
		head = prim->m_next;
		prim->m_next = nullptr;
		return true;
	}
	for (__CPrim* at = head; at->m_next != nullptr; at = at->m_next)
	{
		if (at->m_next == prim)
		{
			at->m_next = prim->m_next;
			prim->m_next = nullptr;
			return true;
		}
	}
	// Not on this list: nothing changes.
	return false;
}

void CPrimRegistry::Unlink(__CPrim* prim)
{
	// The pending flag alone picks the list to search, so it must match where the prim really is.
	UnlinkFrom((prim->m_state & kPrimPending) != 0 ? m_pending : m_sorted, prim);
}

void CPrimRegistry::RemoveById(uint32_t id)
{
	for (__CPrim* at = m_sorted; at != nullptr; at = at->m_next)
	{
		if (at->m_id == id)
		{
			UnlinkFrom(m_sorted, at);
			// Only the first match goes, sorted prims before pending ones. The walk must end here,
			// as unlinking cleared `m_next`.
			return;
		}
	}
	for (__CPrim* at = m_pending; at != nullptr; at = at->m_next)
	{
		if (at->m_id == id)
		{
			UnlinkFrom(m_pending, at);
			// Off every list now: its destructor must not look for it on the pending list.
			at->m_state &= ~kPrimPending;
			return;
		}
	}
}

// Searches the sorted list only: a prim registered since the last Merge is not found.
__CPrim* CPrimRegistry::FindById(uint32_t id) const
{
	for (__CPrim* at = m_sorted; at != nullptr; at = at->m_next)
		if (at->m_id == id)
			return at;
	return nullptr;
}

void CPrimRegistry::Submit(__CPrim* prim, IPrimNodes& nodes) { nodes.AddPrim(prim); }

void CPrimRegistry::RenderAll(__CPrim* list, uint32_t passFlags)
{
	for (__CPrim* at = list; at != nullptr; at = at->m_next)
		at->DrawIfReady(passFlags);
}

void CPrimRegistry::Merge()
{
	while (m_pending != nullptr)
	{
		__CPrim* prim = m_pending;
		m_pending = prim->m_next;
		prim->m_next = nullptr;
		prim->m_state &= ~kPrimPending;

		__CPrim** link = &m_sorted;
		// Passing equals puts a prim behind those already sorted. Pending runs newest first, so
		// equal prims A then B, registered since the last merge, end up as B, A.
		while (*link != nullptr && prim->Compare(*link) >= 0)
			link = &(*link)->m_next;
		prim->m_next = *link;
		*link = prim;
	}
}

void CPrimRegistry::RenderAll(uint32_t passFlags, IPrimNodes& nodes)
{
	// Brings in prims registered since the last frame before the walk.
	Merge();
	PrimDetail::CCountingPrimNodes counting(nodes, m_refusedCopies);
	for (__CPrim* at = m_sorted; at != nullptr; at = at->m_next)
	{
		if (!at->WantsPass(passFlags))
			continue;
		// A null copy skips the prim for this pass only; it stays registered.
		if (__CPrim* copy = at->Clone(counting))
			Submit(copy, nodes);
	}
}

} // namespace Vyn
