// The entry's viewport steps and the objects of entry_viewports.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "render/platform/prim_nodes.h"
#include "render/platform/tex_dict.h"
#include "render/scene/platform_viewport.h"

namespace App
{

std::unique_ptr<Vyn::CViewport> CEntryViewportFactory::Create(const Vyn::SViewportRect& rect)
{
	// The kind is fixed at creation: a viewport made without a render core is a base one, for
	// which FindList gives null.
	if (m_core == nullptr)
		return std::make_unique<Vyn::CViewport>(rect);
	return std::make_unique<Vyn::CXenonViewport>(Vyn::SPlatformViewportServices{*m_core, m_sets, m_viewports, m_values,
	                                                                            &m_release, m_shadows.get(),
	                                                                            &m_screenFx, &m_companions},
	                                             rect);
}

const Gfx::SScreenFxDraw* CEntryScreenFx::GetScreenFxDraw()
{
	if (m_core == nullptr || m_passes == nullptr || m_builtins == nullptr)
		return nullptr;
	// Each call rebuilds m_draw, which picks up the current letterbox switch and replaces what an
	// earlier call returned, so callers should not keep the pointer.
	m_draw.emplace(Gfx::SScreenFxDraw{*m_core, *m_passes, *m_builtins, m_random, {}, 32, 32, &m_filters, m_letterbox});
	return &*m_draw;
}

Vyn::CScreenFXList* CEntryScreenFx::FindList(uint32_t viewportId)
{
	// The cast gives null both for an unknown id and for a base viewport, which has no effect list
	// here.
	auto* viewport = dynamic_cast<Vyn::CXenonViewport*>(m_viewports.FindViewport(viewportId));
	return viewport != nullptr ? &viewport->GetScreenFXList() : nullptr;
}

uint64_t CSystemPresentCount::GetPresentCount() { return Sys::GetPresentCount(); }

Vyn::CTexture* CViewportOverrideSources::FindOverrideTexture(uint32_t assetName, uint32_t textureName)
{
	Ass::CAssMan* assets = m_assets;
	if (assets == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotStarted, "asset manager",
		                     "no texture override is made");
		return nullptr;
	}
	// The state is saved because the caller may already have the assets unlocked; nothing below
	// returns before it is put back.
	const bool locked = assets->AreAssetsLocked();
	assets->SetAssetsLocked(false);
	Vyn::CTexture* texture = nullptr;
	{
		// The handle goes before the lock is put back; the asset stays the manager's, its texture with it.
		const Ass::CAssetHandle handle = assets->GetAsset(assetName != 0 ? assetName : textureName);
		// With assetName 0 the texture is an asset of its own and textureName is the asset's name;
		// otherwise assetName names the dictionary to search.
		const Ass::CAsset* asset = handle.GetAsset();
		if (asset != nullptr && handle.GetData() != nullptr)
		{
			// The data pointer carries no type, so the asset's type must be tested before each
			// cast; any other pairing leaves the texture null.
			if (assetName != 0 && asset->GetType() == Ass::AssetType::kTexDict)
				texture = static_cast<Vyn::CXboxTexDict*>(handle.GetData())->FindTexture(textureName);
			else if (assetName == 0 && asset->GetType() == Ass::AssetType::kImage)
				texture = static_cast<Vyn::CTexture*>(handle.GetData());
		}
	}
	assets->SetAssetsLocked(locked);
	return texture;
}

Vyn::CViewport* CViewportOverrideSources::FindViewport(uint32_t viewportId)
{
	return m_viewports.FindViewport(viewportId);
}

Host::TextureHandle CViewportOverrideSources::GetViewportTexture(Vyn::CViewport& viewport)
{
	return viewport.GetColourTexture();
}

namespace EntryViewportsDetail
{
namespace
{

// The overrides of one script id share an owner key: the id itself.
const void* OverrideOwner(uint32_t id) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(id) + 1); }

} // namespace
} // namespace EntryViewportsDetail

bool CViewportTextureOverrides::Add(uint32_t id, uint32_t texDict, uint32_t texture, uint32_t viewportId)
{
	if (m_textures == nullptr)
		return false;
	// The owner key is the id plus one, so id 0 gives key 1 and not a null owner.
	return m_textures->GetOverrides().Add(EntryViewportsDetail::OverrideOwner(id), texDict, texture, viewportId) !=
	       nullptr;
}

void CViewportTextureOverrides::Remove(uint32_t id)
{
	// Uses the same key as Add, so one call removes the overrides added under this id.
	if (m_textures != nullptr)
		m_textures->GetOverrides().RemoveByOwner(EntryViewportsDetail::OverrideOwner(id));
}

void CViewportWorldBuild::BuildViewports(const Vyn::SFrameSwitches& switches)
{
	if (m_lists != nullptr)
		m_lists->BuildViewports(switches);
	else
		m_none.BuildViewports(switches);
	// Runs on both branches, so destroyed viewports are reaped even while there are no lists.
	m_viewports.ReapDestroyedViewports();
}

void CViewportPrims::SubmitPrims(Vyn::CPrimRegistry& registry, uint32_t passFlags)
{
	// The adapter is made for this call over the current lists, so none is left pointing at lists
	// that have since been replaced.
	if (m_lists != nullptr)
		Vyn::CPrimNodeLists(*m_lists).SubmitPrims(registry, passFlags);
	else
		m_none.SubmitPrims(registry, passFlags);
}

void CViewportFrameTextures::RefreshAtFrameBegin()
{
	// Both sets are taken before the texture owner is tested: what is taken while there is none is
	// dropped, not queued later.
	const std::vector<Vyn::CViewport*> deactivated = m_viewports.TakeDeactivated();
	const std::vector<uint32_t> released = m_viewports.TakeTargetsReleased();
	if (m_textures != nullptr)
	{
		for (Vyn::CViewport* viewport : deactivated)
			m_textures->GetOverrides().QueueViewportChanged(viewport);
		for (const uint32_t viewportId : released)
			m_textures->GetOverrides().QueueTargetsReleased(viewportId);
	}
	// Comes last so that the next step already sees this frame's queued changes.
	m_next.RefreshAtFrameBegin();
}

// The screen aspect is the device's; the shader-model-2 path has no
// refraction copies or child viewports. A later pass keeps the viewports it
// finds and makes the ones missing.
bool InitViewports(EntryContext& context)
{
	Vyn::CViewportManager& viewports = context.viewportParts.viewports;
	if (context.render.renderCore != nullptr)
	{
		const Vyn::SDeviceCaps& caps = context.render.renderCore->GetCaps();
		// A height of 0 would divide by zero, so the aspect then stays as it was. The casts keep
		// the fraction: 1280 by 720 gives about 1.78, not 1.
		if (caps.height != 0)
			viewports.SetScreenAspect(static_cast<float>(caps.width) / static_cast<float>(caps.height));
		viewports.SetSm20Path(caps.sm20Path);
	}
	viewports.InitViewports();
	// Having no viewports is only a warning; the step still succeeds and the entry goes on.
	if (viewports.GetEntryCount() == 0)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "no viewports: the scripts define no screen modes or initial viewports");
	return true;
}

void ReleaseViewports(EntryContext& context) { context.viewportParts.viewports.Clear(); }

} // namespace App
