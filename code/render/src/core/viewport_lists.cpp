// The build of the viewports' render contexts and node lists.
#include "render/core/viewport_lists.h"

#include <memory>
#include <new>
#include <span>

#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Vyn
{

// The frame memory hands out blocks aligned to 16.
static_assert(alignof(SRenderContext) <= 16);

void CViewportListBuild::BuildViewports(const SFrameSwitches& switches)
{
	MakeContexts();
	if (m_services.queries != nullptr)
		m_services.queries->QueryContexts(m_contexts);
	if (m_services.skinning != nullptr)
		m_services.skinning->SkinContexts(m_contexts);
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
	if (m_services.lighting != nullptr)
		m_services.lighting->FlushLighting();
}

void CViewportListBuild::MakeContexts()
{
	m_contexts.clear();
	const std::span<const std::unique_ptr<CViewportManager::SEntry>> entries = m_services.viewports.GetEntries();
	bool mainViewSeen = false;
	for (const std::unique_ptr<CViewportManager::SEntry>& entry : entries)
	{
		CViewport& viewport = *entry->viewport;
		if (!viewport.IsActive() || viewport.GetCamera() == nullptr || viewport.HasFlags(kViewportCameraKinds))
			continue;
		uint32_t mask = kContextMaskViewport;
		if (viewport.HasFlags(kViewportMainView))
		{
			mask = mainViewSeen ? kContextMaskLaterMainView : kContextMaskFirstMainView;
			mainViewSeen = true;
		}
		MakeContext(viewport, mask);
		for (auto prepass = entry->prepasses.rbegin(); prepass != entry->prepasses.rend(); ++prepass)
		{
			if ((*prepass)->IsActive() && (*prepass)->GetCamera() != nullptr)
				MakeContext(**prepass, kContextMaskPrepass);
		}
	}
}

void CViewportListBuild::MakeContext(CViewport& viewport, uint32_t visibilityMask)
{
	void* memory = m_services.lists.AllocNode(sizeof(SRenderContext));
	if (memory == nullptr)
		return;
	auto* context = new (memory) SRenderContext;
	context->viewport = &viewport;
	context->kind = kContextKindViewport;
	context->visibilityMask = visibilityMask;
	const SViewportView view = viewport.MakeView();
	m_services.core.SetViewportCameraTransforms(view);
	m_services.core.BuildViewFrustum(view, context->frustum);
	m_contexts.push_back(context);
}

void CViewportListBuild::ListViewport(CViewport& viewport, const SFrameSwitches& switches)
{
	if (!m_services.lists.BeginViewport(viewport))
		return;
	m_services.core.SetViewportCameraTransforms(viewport.MakeView());
	if (!switches.sceneMeshes)
		return;
	for (const SRenderContext* context : m_contexts)
	{
		if (context->viewport == &viewport)
		{
			m_services.scenes.ListMeshes(m_services.lists, *context);
			if (m_services.instances != nullptr)
				m_services.instances->ListMeshes(m_services.lists, *context);
			return;
		}
	}
}

} // namespace Vyn
