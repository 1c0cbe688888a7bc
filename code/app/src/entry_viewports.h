// The entry's side of the viewports (render/core/viewport_manager.h): the
// viewports the owner makes (the platform's once the render core exists,
// else the base viewport), the presented-frame count it stamps destruction
// with, the texture overrides' sources and the script functions' overrides
// over the texture owner, the world build that builds the viewports' node
// lists and then reaps destroyed viewports, the lists' side of a viewport's
// freeing, and the frame begin that hands the viewports deactivated (and
// those whose targets were released) since the last frame to the texture
// overrides. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/timer.h"
#include "entry_step.h"
#include "render/core/effect_pass_state.h"
#include "render/core/engine_services.h"
#include "render/core/frame_services.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render/core/viewport_lists.h"
#include "render/core/viewport_manager.h"
#include "render/core/viewport_script_functions.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/shadow_map_pass.h"
#include "render/scene/platform_viewport.h"
#include "render/scene/tex_override.h"
#include "render/scene/texture_system.h"
#include "render/screen_fx/screen_filters.h"
#include "render/screen_fx/screen_fx_functions.h"
#include "render/weather/height_map_occlusion.h"

namespace Ass
{
class CAssMan;
}

namespace App
{

// The screen effects' side of the viewports: they draw with the render core, the effect passes, the built-in
// shaders and the blur passes while the first three exist (the film grain with the render core's noise texture);
// their blends and the
// script functions' instances run on the frame timer's clock; the script functions find a platform viewport's list
// by id.
class CEntryScreenFx final : public Vyn::IScreenFxDrawSource, public Vyn::IScreenFxLists
{
public:
	CEntryScreenFx(std::unique_ptr<Vyn::CRenderCore>& core, std::unique_ptr<Vyn::CEffectPassState>& passes,
	               std::unique_ptr<VynXenon::CBuiltinShaders>& builtins, const Vyn::CViewportManager& viewports,
	               const Sys::CFrameTimer& timer)
	    : m_core(core), m_passes(passes), m_builtins(builtins), m_viewports(viewports), m_timer(timer)
	{
	}
	const Gfx::SScreenFxDraw* GetScreenFxDraw() override;
	uint32_t NowMs() override { return static_cast<uint32_t>(m_timer.GetTimeMs()); }
	Vyn::CScreenFXList* FindList(uint32_t viewportId) override;
	// Whether the picture is letterboxed, as the display's letterbox switch last set it.
	void SetLetterbox(bool on) { m_letterbox = on; }

private:
	std::unique_ptr<Vyn::CRenderCore>& m_core;
	std::unique_ptr<Vyn::CEffectPassState>& m_passes;
	std::unique_ptr<VynXenon::CBuiltinShaders>& m_builtins;
	const Vyn::CViewportManager& m_viewports;
	const Sys::CFrameTimer& m_timer;
	Gfx::CScreenFxRandom m_random;
	Gfx::CScreenFilters m_filters;
	bool m_letterbox = false;
	std::optional<Gfx::SScreenFxDraw> m_draw;
};

class CEntryViewportFactory final : public Vyn::IViewportFactory
{
public:
	// All outlive the factory; `viewports` is only used once made. The platform viewports hand their released
	// targets to `release` and draw their screen effects through `screenFx`.
	CEntryViewportFactory(std::unique_ptr<Vyn::CRenderCore>& core, Vyn::CRenderTargetSets& sets,
	                      const Vyn::CRenderValues& values, const Vyn::CViewportManager& viewports,
	                      Vyn::ITargetSetRelease& release, std::unique_ptr<Vyn::CShadowMapPass>& shadows,
	                      Vyn::IScreenFxDrawSource& screenFx, Vyn::IOcclusionObjects& companions)
	    : m_core(core), m_sets(sets), m_values(values), m_viewports(viewports), m_release(release), m_shadows(shadows),
	      m_screenFx(screenFx), m_companions(companions)
	{
	}
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override;

private:
	std::unique_ptr<Vyn::CRenderCore>& m_core;
	Vyn::CRenderTargetSets& m_sets;
	const Vyn::CRenderValues& m_values;
	const Vyn::CViewportManager& m_viewports;
	Vyn::ITargetSetRelease& m_release;
	std::unique_ptr<Vyn::CShadowMapPass>& m_shadows;
	Vyn::IScreenFxDrawSource& m_screenFx;
	Vyn::IOcclusionObjects& m_companions;
};

// Sys::GetPresentCount.
class CSystemPresentCount final : public Vyn::IPresentCount
{
public:
	uint64_t GetPresentCount() override;
};

// Viewports from the viewports' owner; the override textures from the
// entry's asset manager, looked up with loading allowed (the manager's lock
// is put back as it was): a texture of a texture-dictionary asset, or an
// image asset's own texture. An asset of another kind gives none.
class CViewportOverrideSources final : public Vyn::IOverrideSources
{
public:
	CViewportOverrideSources(const Vyn::CViewportManager& viewports, Ass::CAssMan* const& assets)
	    : m_viewports(viewports), m_assets(assets)
	{
	}
	Vyn::CTexture* FindOverrideTexture(uint32_t assetName, uint32_t textureName) override;
	Vyn::CViewport* FindViewport(uint32_t viewportId) override;
	Host::TextureHandle GetViewportTexture(Vyn::CViewport& viewport) override;

private:
	const Vyn::CViewportManager& m_viewports;
	Ass::CAssMan* const& m_assets;
};

// The script functions' overrides go to the texture owner's, with the id as
// their owner key; without a texture owner (no device) nothing is made.
class CViewportTextureOverrides final : public Vyn::IViewportTextureOverrides
{
public:
	explicit CViewportTextureOverrides(std::unique_ptr<Vyn::CTextureSystem>& textures) : m_textures(textures) {}
	bool Add(uint32_t id, uint32_t texDict, uint32_t texture, uint32_t viewportId) override;
	void Remove(uint32_t id) override;

private:
	std::unique_ptr<Vyn::CTextureSystem>& m_textures;
};

// Builds the viewports' node lists (through `none` while the list build is
// not made), then reaps the destroyed viewports.
class CViewportWorldBuild final : public Vyn::IWorldBuild
{
public:
	CViewportWorldBuild(Vyn::CViewportManager& viewports, std::unique_ptr<Vyn::CViewportListBuild>& lists,
	                    Vyn::IWorldBuild& none)
	    : m_viewports(viewports), m_lists(lists), m_none(none)
	{
	}
	void BuildViewports(const Vyn::SFrameSwitches& switches) override;

private:
	Vyn::CViewportManager& m_viewports;
	std::unique_ptr<Vyn::CViewportListBuild>& m_lists;
	Vyn::IWorldBuild& m_none;
};

// The node lists forget a viewport before the viewports' owner frees it
// (while there are lists).
class CViewportListFrames final : public Vyn::IViewportFrames
{
public:
	explicit CViewportListFrames(std::unique_ptr<Vyn::CNodeListManager>& lists) : m_lists(lists) {}
	void ForgetViewport(const Vyn::CViewport& viewport) override
	{
		if (m_lists != nullptr)
			m_lists->ForgetViewport(viewport);
	}

private:
	std::unique_ptr<Vyn::CNodeListManager>& m_lists;
};

// The engine's registered prims go into each viewport the node lists have
// built this frame (while there are lists; without them nothing, said once).
class CViewportPrims final : public Vyn::IFramePrims
{
public:
	explicit CViewportPrims(std::unique_ptr<Vyn::CNodeListManager>& lists) : m_lists(lists) {}
	void SubmitPrims(Vyn::CPrimRegistry& registry, uint32_t passFlags) override;

private:
	std::unique_ptr<Vyn::CNodeListManager>& m_lists;
	Vyn::CNullFramePrims m_none;
};

// At a frame's begin the viewports deactivated and the ids whose targets were
// released since the last one are queued with the texture overrides before
// `next` steps them.
class CViewportFrameTextures final : public Vyn::IFrameTextures
{
public:
	CViewportFrameTextures(Vyn::CViewportManager& viewports, std::unique_ptr<Vyn::CTextureSystem>& textures,
	                       Vyn::IFrameTextures& next)
	    : m_viewports(viewports), m_textures(textures), m_next(next)
	{
	}
	void RefreshAtFrameBegin() override;

private:
	Vyn::CViewportManager& m_viewports;
	std::unique_ptr<Vyn::CTextureSystem>& m_textures;
	Vyn::IFrameTextures& m_next;
};

// entry_steps_viewports.cpp: the initial viewports of the default screen mode (the screen aspect and the device's
// path first); the viewports freed (before the render core goes).
bool InitViewports(EntryContext& context);
void ReleaseViewports(EntryContext& context);

// Render viewports (code/render): the entry's part of the context.
struct SViewportContext
{
	// The render core's parts the viewports are made over; all outlive the viewports.
	SViewportContext(std::unique_ptr<Vyn::CRenderCore>& core, Vyn::CRenderTargetSets& sets, Vyn::CRenderValues& values,
	                 Vyn::ITargetSetRelease& release, std::unique_ptr<Vyn::CShadowMapPass>& shadows,
	                 std::unique_ptr<Vyn::CNodeListManager>& nodeLists, std::unique_ptr<Vyn::CTextureSystem>& textures,
	                 std::unique_ptr<Vyn::CViewportListBuild>& lists, Vyn::IWorldBuild& noWorldBuild,
	                 Vyn::IFrameTextures& frameTextures, std::unique_ptr<Vyn::CEffectPassState>& effectPasses,
	                 std::unique_ptr<VynXenon::CBuiltinShaders>& builtinShaders, const Sys::CFrameTimer& timer,
	                 Ass::CAssMan* const& assets, const VynXenon::CHeightMap& rainHeightMap,
	                 Vyn::CWeatherRenderer* const* weatherRenderer)
	    : heightMapOcclusion{rainHeightMap, weatherRenderer}, screenFx{core, effectPasses, builtinShaders, viewports,
	                                                                   timer},
	      viewportFactory{core, sets, values, viewports, release, shadows, screenFx, heightMapOcclusion},
	      viewportListFrames{nodeLists}, viewports{{viewportScript, viewportFactory, presentCount, values,
	                                                &viewportListFrames}},
	      viewportOverrideSources{viewports, assets}, viewportTextureOverrides{textures},
	      viewportWorldBuild{viewports, lists, noWorldBuild}, viewportFrameTextures{viewports, textures, frameTextures},
	      viewportPrims{nodeLists}
	{
	}

	// Render viewports (code/render, entry_steps_viewports.cpp): the viewports and screen modes over the script
	// globals, the render values' screen size and the presented-frame count, made with the context (the platform's
	// viewports once the render core exists) and freed before the render core, each forgotten by the node lists
	// before it goes; the texture owner's override sources, the frame's world build (the viewports' lists, then
	// reaping) and frame begin (deactivated viewports to the overrides) over them; the script functions bound to
	// their family object.
	// The occlusion objects of the viewports' targets (flag 0x400000): the rain's height map and its texture.
	Vyn::CHeightMapOcclusionObjects heightMapOcclusion;
	Vyn::CViewportScriptGlobals viewportScript;
	CSystemPresentCount presentCount;
	// The viewports' screen effects: their draw side and the ScreenFX_ script functions over their lists.
	CEntryScreenFx screenFx;
	Vyn::CScreenFxScriptFunctions screenFxFunctions{screenFx};
	CEntryViewportFactory viewportFactory;
	CViewportListFrames viewportListFrames;
	Vyn::CViewportManager viewports;
	CViewportOverrideSources viewportOverrideSources;
	CViewportTextureOverrides viewportTextureOverrides;
	CViewportWorldBuild viewportWorldBuild;
	CViewportFrameTextures viewportFrameTextures;
	Vyn::CViewportScriptFunctions viewportFunctions{
	    viewports, viewportTextureOverrides}; // Prims (code/render, entry_steps_engine.cpp): the engine's registered
	                                          // prims are drawn through the viewports'
	// node lists while there are lists.
	CViewportPrims viewportPrims;
};

} // namespace App
