// `Vyn::CPrimNodeLists`: the prim nodes of the node lists. The world render hands it the prim registry once per
// frame (SubmitPrims): for each viewport copy the frame being built has begun (one forgotten since is skipped),
// that copy is made the lists' current one and the registry's RenderAll(pass flags, this) puts its per-frame
// copies there: room from the frame's prim buffer, and a prim node in list 0 with its sort key and both depth
// flags (CNodeListManager::AddPrim), drawn in the passes of list 0. The copy that was current before is current
// again afterwards. Main thread only, between the world build and the submit.
#pragma once

#include <cstdint>

#include "render/core/engine_services.h"
#include "render/core/prim.h"

namespace Vyn
{

class CNodeListManager;

class CPrimNodeLists final : public IPrimNodes, public IFramePrims
{
public:
	explicit CPrimNodeLists(CNodeListManager& lists) : m_lists(lists) {}

	void* AllocPrim(uint32_t bytes) override;
	void AddPrim(__CPrim* prim) override;
	void SubmitPrims(CPrimRegistry& registry, uint32_t passFlags) override;

private:
	CNodeListManager& m_lists;
};

} // namespace Vyn
