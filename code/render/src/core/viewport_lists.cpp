// The build of the viewports' node lists.
#include "render/core/viewport_lists.h"

#include <memory>
#include <span>

#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Vyn
{

void CViewportListBuild::BuildViewports(const SFrameSwitches& switches)
{
	const std::span<const std::unique_ptr<CViewportManager::SEntry>> entries = m_services.viewports.GetEntries();
	for (auto it = entries.rbegin(); it != entries.rend(); ++it)
	{
		const CViewportManager::SEntry& entry = **it;
		CViewport& viewport = *entry.viewport;
		if (!viewport.IsActive() || viewport.GetCamera() == nullptr)
			continue;
		if (viewport.HasFlags(kViewportCameraKinds))
		{
			m_services.lists.BeginViewport(viewport);
			continue;
		}
		for (const std::unique_ptr<CViewport>& prepass : entry.prepasses)
		{
			if (prepass->IsActive())
				ListViewport(*prepass, switches);
		}
		if (!viewport.HasFlags(kViewportChild))
			ListViewport(viewport, switches);
	}
}

void CViewportListBuild::ListViewport(CViewport& viewport, const SFrameSwitches& switches)
{
	if (!m_services.lists.BeginViewport(viewport))
		return;
	m_services.core.SetViewportCameraTransforms(viewport.MakeView());
	if (switches.sceneMeshes)
		m_services.scenes.ListMeshes(m_services.lists, viewport);
}

} // namespace Vyn
