// The build of the viewports' render contexts and node lists.
#include "render/core/viewport_lists.h"

#include <bit>
#include <memory>
#include <new>
#include <span>

#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/shadow_projection.h"
#include "render/core/shadow_settings.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Vyn
{

namespace ViewportListsDetail
{
namespace
{

// Turns the active viewports into render contexts and then into node lists. BuildViewports makes
// the contexts first, lets the queries and the skinning work on them, and then walks the entries
// to begin a list for each viewport and fill it from the context that points at it. The contexts
// lie in memory from the list's AllocNode, so m_contexts holds bare pointers and is cleared before
// each build. The core's transforms are shared state that one viewport overwrites for the next, so
// they are set again before a frustum is built or meshes are listed.
constexpr uint32_t kShadowKinds = kShadowFlagSkin | kShadowFlagNonSkin | kShadowFlagEnv;

} // namespace
} // namespace ViewportListsDetail

// The slot is the index of the child's single bit: 8 has three zeros below it and gives slot 3, if
// there are that many slots. A child without a bit, or with one past the last slot, falls back to
// slot 0.
uint32_t ShadowMapSlot(const CViewport& child)
{
	const uint32_t bit = child.GetBit();
	const auto slot = static_cast<uint32_t>(std::countr_zero(bit));
	return bit != 0 && slot < kShadowViewportSlots ? slot : 0;
}

// The frame memory hands out blocks aligned to 16.
static_assert(alignof(SRenderContext) <= 16);

void CViewportListBuild::BuildViewports(const SFrameSwitches& switches)
{
	const bool meshes = !switches.meshesSkipped;
	if (m_services.skinning != nullptr)
		m_services.skinning->ProcessBvsUpdates();
	if (meshes)
	{
		MakeContexts();
		if (m_services.queries != nullptr)
			m_services.queries->QueryContexts(m_contexts);
		if (m_services.skinning != nullptr)
			m_services.skinning->SkinContexts(m_contexts);
	}
	else
	{
		m_contexts.clear();
	}
	// The walk runs from the end of the entries to the front. Within an entry the shadow maps are
	// listed first, then the prepasses, then the viewport itself.
	const std::span<const std::unique_ptr<CViewportManager::SEntry>> entries = m_services.viewports.GetEntries();
	for (auto it = entries.rbegin(); it != entries.rend(); ++it)
	{
		const CViewportManager::SEntry& entry = **it;
		CViewport& viewport = *entry.viewport;
		if (!viewport.IsActive() || viewport.GetCamera() == nullptr)
			continue;
		// MakeContexts skips these viewports as well, so they get a list begun but no meshes.
		if (viewport.HasFlags(kViewportCameraKinds))
		{
			m_services.lists.BeginViewport(viewport);
			continue;
		}
		if (meshes && ShadowFlags() != 0)
		{
			for (auto child = entry.children.rbegin(); child != entry.children.rend(); ++child)
			{
				if ((*child)->GetCamera() != nullptr)
					ListShadowMap(viewport, **child, switches);
			}
		}
		for (const std::unique_ptr<CViewport>& prepass : entry.prepasses)
		{
			if (prepass->IsActive())
				ListViewport(*prepass, switches);
		}
		if (!viewport.HasFlags(kViewportChild))
			ListViewport(viewport, switches);
	}
	if (meshes && m_services.lighting != nullptr)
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
			// The first main view in entry order gets a mask of its own: three main views get
			// first, later, later.
			mask = mainViewSeen ? kContextMaskLaterMainView : kContextMaskFirstMainView;
			mainViewSeen = true;
		}
		MakeContext(viewport, mask);
		for (auto prepass = entry->prepasses.rbegin(); prepass != entry->prepasses.rend(); ++prepass)
		{
			if ((*prepass)->IsActive() && (*prepass)->GetCamera() != nullptr)
				MakeContext(**prepass, kContextMaskPrepass);
		}
		if (const uint32_t flags = ShadowFlags(); flags != 0)
		{
			for (auto child = entry->children.rbegin(); child != entry->children.rend(); ++child)
			{
				if ((*child)->GetCamera() != nullptr)
					MakeShadowContext(viewport, **child, flags);
			}
		}
	}
}

uint32_t CViewportListBuild::ShadowFlags() const
{
	if (m_services.shadows == nullptr)
		return 0;
	return m_services.shadows->GetShadowRenderingFlags() & ViewportListsDetail::kShadowKinds;
}

void CViewportListBuild::SetupShadowMap(CViewport& parent, CViewport& child)
{
	CRenderCore& core = m_services.core;
	// The parent's camera goes into the build block first, because the shadow setup reads
	// cameraView and cameraProjection from there through the reference below. Callers must have
	// seen ShadowFlags return non-zero, which also proves that the shadows service, dereferenced
	// here, is not null.
	core.SetViewportCameraTransforms(parent.MakeView());
	const EngineGlobals& build = core.Build();
	const uint32_t map = child.HasFlags(kViewportShadowMap1) ? 1 : 0;
	const SShadowInstall install = SetupShadowMapTransforms(*m_services.shadows, build.cameraView,
	                                                        build.cameraProjection, false, map, ShadowMapSlot(child));
	InstallShadowMapTransforms(core.Build(), install, BlockCopy::Build);
}

void CViewportListBuild::MakeShadowContext(CViewport& parent, CViewport& child, uint32_t flags)
{
	void* memory = m_services.lists.AllocNode(sizeof(SRenderContext));
	// Without memory the child simply has no context; ListShadowMap then finds none for it and
	// leaves out the render instances.
	if (memory == nullptr)
		return;
	auto* context = new (memory) SRenderContext;
	context->viewport = &child;
	context->kind = child.HasFlags(kViewportShadowMap1) ? kContextKindShadowMap1 : kContextKindShadowMap0;
	context->visibilityMask = kContextMaskShadowMap;
	// Never 0 (which lists every instance): with the environment bit alone no instance kind matches.
	context->casterKinds = flags;
	// The shadow map's transforms must be in the core before the frustum is built. The view is
	// still the parent's, so the child flag has to be added to it by hand.
	SetupShadowMap(parent, child);
	SViewportView view = parent.MakeView();
	view.flags |= kViewportChild;
	m_services.core.BuildViewFrustum(view, context->frustum);
	m_contexts.push_back(context);
}

void CViewportListBuild::ListShadowMap(CViewport& parent, CViewport& child, const SFrameSwitches& switches)
{
	// The map is drawn through a copy of the parent's camera, over the parent's rectangle.
	child.GetCamera()->Copy(*parent.GetCamera());
	child.GetCamera()->SetProjectionKind(2);
	child.SetTextureRect(parent.GetRect());
	if (!m_services.lists.BeginViewport(child))
		return;
	// Set up a second time, since the contexts and lists made in between have replaced the core's
	// transforms.
	SetupShadowMap(parent, child);
	const SRenderContext* own = nullptr;
	const SRenderContext* parents = nullptr;
	// Two contexts matter here: the parent's for the scene meshes and the child's own for the
	// instances. Either may be missing, and its half is then skipped.
	for (const SRenderContext* each : m_contexts)
	{
		if (each->viewport == &child)
			own = each;
		else if (each->viewport == &parent)
			parents = each;
	}
	const uint32_t flags = ShadowFlags();
	// The environment casts from the scene meshes the parent sees; the render instances from what the light's
	// query found.
	if ((flags & kShadowFlagEnv) != 0 && switches.sceneMeshes && parents != nullptr)
		m_services.scenes.ListMeshes(m_services.lists, *parents);
	if ((flags & (kShadowFlagSkin | kShadowFlagNonSkin)) != 0 && m_services.instances != nullptr && own != nullptr)
		m_services.instances->ListMeshes(m_services.lists, *own);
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
	// The transforms are set before the mesh switches are tested, so a viewport whose meshes are
	// switched off still has its camera in the core.
	m_services.core.SetViewportCameraTransforms(viewport.MakeView());
	if (!switches.sceneMeshes || switches.meshesSkipped)
		return;
	for (const SRenderContext* context : m_contexts)
	{
		// A prepass without a camera is given no context, so the loop ends without a match and its
		// list stays without meshes.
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
