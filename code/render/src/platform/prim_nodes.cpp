// The prim nodes of the node lists.
#include "render/platform/prim_nodes.h"

#include "render/core/node_list.h"

namespace Vyn
{

void* CPrimNodeLists::AllocPrim(uint32_t bytes) { return m_lists.AllocPrim(bytes); }

void CPrimNodeLists::AddPrim(__CPrim* prim) { m_lists.AddPrim(prim); }

// Runs the registry once for each build frame that has a viewport, with that frame as the current
// build. The build that was current before is restored at the end, even when the list is empty.
void CPrimNodeLists::SubmitPrims(CPrimRegistry& registry, uint32_t passFlags)
{
	const SViewportFrame* before = m_lists.GetCurrentBuild();
	for (const SViewportFrame* frame = m_lists.GetBuildList(); frame != nullptr; frame = frame->next)
	{
		if (frame->viewport == nullptr)
			continue;
		m_lists.SetCurrentBuild(frame);
		registry.RenderAll(passFlags, *this);
	}
	m_lists.SetCurrentBuild(before);
}

} // namespace Vyn
