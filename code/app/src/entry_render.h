// The entry's render core (entry_steps_render.cpp, entry_steps_builtin_shaders.cpp, entry_steps_draw_2d.cpp,
// entry_steps_textures.cpp, entry_steps_sprites.cpp, entry_steps_scenes.cpp, entry_steps_texture_functions.cpp): the
// game's files as the texture owner and the material library read them, the material library's script functions,
// the frame duration and shader clock the render parts read, and the steps that make and drop the render core, its
// device objects, the textures, sprites and scenes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/level_scenes.h"
#include "app/render_assets_relay.h"
#include "app/render_core_frames.h"
#include "app/zone_scenes.h"
#include "assets/null_services.h"
#include "core/linear_buffer_ring.h"
#include "core/log_once.h"
#include "core/random.h"
#include "entry_engine.h"
#include "entry_shatter.h"
#include "entry_step.h"
#include "files/async_file_sys.h"
#include "gel/physics/model_coll_capsules.h"
#include "gel/physics/scene_collision_assets.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/system/level_node_functions.h"
#include "render/core/appearance.h"
#include "render/core/bvs_script_functions.h"
#include "render/core/debug_override.h"
#include "render/core/effect_pass_state.h"
#include "render/core/engine_params.h"
#include "render/core/light_functions.h"
#include "render/core/lights.h"
#include "render/core/loading_script_functions.h"
#include "render/core/material_library.h"
#include "render/core/model_lights.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/ripple_map.h"
#include "render/core/shadow_settings.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_quick_material.h"
#include "render/particles/particle_render.h"
#include "render/particles/particle_spline_manager.h"
#include "render/platform/arc_pass.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/engine_settings.h"
#include "render/platform/fx_material.h"
#include "render/platform/imposter.h"
#include "render/platform/light_batches.h"
#include "render/platform/light_sets.h"
#include "render/platform/loading_screen.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/outline_pass.h"
#include "render/platform/ripple_map_passes.h"
#include "render/platform/screen_quads.h"
#include "render/platform/shadow_map_pass.h"
#include "render/platform/texture_services.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/engine.h"
#include "render/scene/font_registry.h"
#include "render/scene/height_map_scenes.h"
#include "render/scene/instance_lists.h"
#include "render/scene/material_property_updates.h"
#include "render/scene/null_services.h"
#include "render/scene/platform_viewport.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_fx_materials.h"
#include "render/scene/scene_manager.h"
#include "render/scene/scene_sectors.h"
#include "render/scene/skeleton_assets.h"
#include "render/scene/spawned_polys.h"
#include "render/scene/sprite.h"
#include "render/scene/texture_assets.h"
#include "render/scene/texture_script_functions.h"
#include "render/scene/texture_splats.h"
#include "render/scene/texture_system.h"
#include "render/scene/textured_poly.h"
#include "render/screen_fx/light_volume_pass.h"
#include "render/weather/weather_rain.h"
#include "render/weather/wind.h"

namespace Host
{
class IGraphicsDevice;
}

namespace Sys
{
class CPlatform;
}

namespace App
{

// The engine parameters of the render core, read while their file is loaded: the screen size (what the render
// values held when a key is absent) and the start-up far distance of the render globals (0 when absent).
struct SRenderEngineParams
{
	float screenWidth = 0.0f;
	float screenHeight = 0.0f;
	float startupFar = 0.0f;
};

// Render (code/render): the texture owner's files, the engine's scene files and the material library's files, the
// game's data folder through the file system `files` holds while it exists (the holder outlives this).
class CGameDataFiles final : public Vyn::ITextureFiles, public Vyn::IEffectLibraryFiles
{
public:
	explicit CGameDataFiles(const File::FileSystemOwner& files) : m_files(files) {}
	bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override;
	SMapped MapWhole(const char* name) override;

private:
	const File::FileSystemOwner& m_files;
};

// Render (code/render): the material library's script function, bound while the render core's frame controller
// lives. ReloadShaderBinFile asks the frame controller for a reload at the end of a frame, read as stored (a file
// with a byte-order mark is read as its mark says).
class CEffectScriptFunctions
{
public:
	CEffectScriptFunctions(Vyn::CFrameController& frames, Vyn::CEffectLibrary& effects)
	    : m_frames(frames), m_effects(effects)
	{
	}
	bool ReloadShaderBinFile(Script::CStruct* params, Script::CScript* script);
	// Stores `count` (1 when absent) as the frame controller's capture counter.
	bool ExecutePixCapture(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	Vyn::CFrameController& m_frames;
	Vyn::CEffectLibrary& m_effects;
};

// The frame controller's last measured frame duration while the render core's frames exist (0 without them).
class CFrameDurationRelay final : public Vyn::IFrameDuration
{
public:
	explicit CFrameDurationRelay(const std::unique_ptr<CRenderCoreFrames>& frames) : m_frames(frames) {}
	uint32_t GetLastFrameMicroseconds() const override;

private:
	const std::unique_ptr<CRenderCoreFrames>& m_frames;
};

// Render (code/render): what the effect passes' per-frame time vector is made of, from the process-wide frame timer
// and the song timer.
class CEngineShaderClock final : public Vyn::IShaderClock
{
public:
	explicit CEngineShaderClock(const Sys::CFrameTimer& timer) : m_timer(timer) {}
	float GameSeconds() override;
	float RealSeconds() override;
	float FrameSeconds() override;
	float SongSeconds() override;

private:
	const Sys::CFrameTimer& m_timer;
};

// The UI texture dictionary the entry loads: "textures/zub_ui.tex.xen" in the game's data.
inline constexpr const char* kUiTextureDictionary = "textures/zub_ui.tex";

// Render core (entry_steps_render.cpp): the render core's screen size, the window, the device with the render core over
// it, and the CPU-skinning buffers. Reads the render core's values of the engine parameter block.
void ReadRenderEngineParams(EntryContext& context);
bool SetScreenSize(EntryContext& context);
bool StartEngine(EntryContext& context);
bool StartRenderSingletons(EntryContext& context);
// Drops the render core and its frame renderer (before the device goes).
void ReleaseRenderCore(EntryContext& context);
// entry_steps_builtin_shaders.cpp: the vertex formats and the built-in shaders, set up with the render device state
// (after the effect passes) and dropped before the effect passes.
bool MakeBuiltinShaders(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseBuiltinShaders(EntryContext& context);
bool MakeDraw2DList(EntryContext& context);
void ReleaseDraw2DList(EntryContext& context);
bool CreateSkinningBuffers(EntryContext& context);
// Drops the CPU-skinning ring buffers (at the entry's end).
void ReleaseSkinningBuffers(EntryContext& context);

// Textures (entry_steps_textures.cpp, entry_steps_texture_functions.cpp, entry_steps_sprites.cpp): the texture owner
// and the UI texture dictionary.
bool LoadUiTextures(EntryContext& context);
// Marks the services the texture family waits for missing and registers its rows.
bool AddTextureScriptFunctions(EntryContext& context);
// The sprites' owner over the 2D draw list.
bool MakeSprites(EntryContext& context);
void ReleaseSprites(EntryContext& context);
// Drops the texture owner (at the entry's end, before the device).
void ReleaseTextures(EntryContext& context);
// The texture owner over the kept device, made by the first step that needs it.
Vyn::CTextureSystem& MakeTextureSystem(EntryContext& context, Host::IGraphicsDevice& device);
// Scenes (entry_steps_scenes.cpp): made by the render core's step once its parts exist, released after the engine.
bool MakeScenes(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseScenes(EntryContext& context);

// The engine settings' particle operations over the flexible particle manager while it exists and the spline one:
// refreshing and ticking have nothing to do for either kind; the flexible manager before its step is said once, as
// not started.
class CEntryEngineParticles final : public Vyn::IEngineParticles
{
public:
	CEntryEngineParticles(const std::unique_ptr<Vyn::CFlexibleParticleManager>& manager,
	                      Vyn::CNewParticleManager& splines)
	    : m_manager(manager), m_splines(splines)
	{
	}
	void RefreshAll() override { Run(true); }
	void TickAll() override { Run(false); }

private:
	void Run(bool refresh)
	{
		if (refresh)
			m_splines.RefreshAll();
		else
			m_splines.TickAll();
		if (m_manager == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "particle manager",
			                     "no flexible particle system is refreshed or ticked");
			return;
		}
		if (refresh)
			m_manager->RefreshAll();
		else
			m_manager->TickAll();
	}
	const std::unique_ptr<Vyn::CFlexibleParticleManager>& m_manager;
	Vyn::CNewParticleManager& m_splines;
};

// The rain's height map from the loaded scenes on the device, while both stand (without them the map covers nothing).
class CRainSceneGeometry final : public Vyn::IRainGeometry
{
public:
	CRainSceneGeometry(const std::unique_ptr<Vyn::CSceneManager>& scenes, const std::unique_ptr<Vyn::CRenderCore>& core)
	    : m_scenes(scenes), m_core(core)
	{
	}
	void RenderHeightMap(VynXenon::CHeightMap& map, const Mth::Vector& centre) override
	{
		if (m_scenes == nullptr || m_core == nullptr)
		{
			map.Begin(centre);
			map.End();
			return;
		}
		Vyn::RenderHeightMap(map, m_scenes->GetLists().GetDrawScenes(), m_core->GetDevice(), centre);
	}

private:
	const std::unique_ptr<Vyn::CSceneManager>& m_scenes;
	const std::unique_ptr<Vyn::CRenderCore>& m_core;
};

// Render core (code/render): the entry's part of the context.
// The CPU skinning's two frame ring buffers in the render part's slots, moved on together (either may be missing).
class CSkinningFrames final : public Vyn::ISkinningFrames
{
public:
	CSkinningFrames(const std::unique_ptr<Mem::CFrameRingBuffer>& main,
	                const std::unique_ptr<Mem::CFrameRingBuffer>& header)
	    : m_main(main), m_header(header)
	{
	}
	void NextSkinningFrame() override
	{
		if (m_main != nullptr)
			m_main->NextFrame();
		if (m_header != nullptr)
			m_header->NextFrame();
	}

private:
	const std::unique_ptr<Mem::CFrameRingBuffer>& m_main;
	const std::unique_ptr<Mem::CFrameRingBuffer>& m_header;
};

// The outline steps the node lists are made with: the outline pass while it stands (made after the engine, dropped
// before it); without it a step changes nothing.
class COutlineStepsRelay final : public Vyn::IOutlineSteps
{
public:
	explicit COutlineStepsRelay(const std::unique_ptr<Gfx::COutlinePass>& pass) : m_pass(pass) {}
	void SetOutlineMode(uint32_t mode) override
	{
		if (m_pass != nullptr)
			m_pass->SetOutlineMode(mode);
	}
	void SetOutlineColourIndex(uint32_t index) override
	{
		if (m_pass != nullptr)
			m_pass->SetOutlineColourIndex(index);
	}

private:
	const std::unique_ptr<Gfx::COutlinePass>& m_pass;
};

struct SRenderContext
{
	// The engine (made after this part), the shadow settings the light functions reach, the frame timer the shader
	// clock reads and the pass's object system the level node commands reach.
	// the engine's random source the appearance profiles draw from, the asset manager the texture family reaches
	// once it exists (only its address is kept), the holder of the file system the game's data is read through and
	// the animation system skeletons hand their frame data to.
	SRenderContext(const std::unique_ptr<Vyn::CEngine>& engine, Vyn::CShadowSettings& shadowSettings,
	               const Sys::CFrameTimer& frameTimer, const std::unique_ptr<Obj::CObjectSystem>& objects,
	               Mth::CRandom& random, Ass::CAssMan* const& assets, const File::FileSystemOwner& files,
	               Ass::IAnimationAssets& animations)
	    : textureFiles{files}, effectFiles{files}, shaderClock{frameTimer}, lightFrames{engine},
	      lightFunctions{lights, shadowSettings}, sceneBvs{engine}, instanceBvs{engine}, shatter{frameTimer,
	                                                                                             sceneManager},
	      levelNodeObjects{objects}, levelNodeFunctions{levelScenes, levelNodeObjects}, skeletonAssets{animations},
	      appearanceProfiles{random}, textureFunctions{assets, sceneManager, textures, textureSplats, spawnedPolys}
	{
	}

	// The platform (the window and the device), made by the first pass and kept from then on (the window, the device
	// and the buffers are not torn down between passes).
	Sys::CPlatform* platform = nullptr;

	// Render (code/render, entry_steps_textures.cpp): the texture owner over the kept device and the game's data files,
	// made by the first pass that has a device and dropped before the device; its overrides find their viewports
	// through the viewports' block below.
	CGameDataFiles textureFiles;
	std::unique_ptr<Vyn::CTextureSystem> textures;
	// The CPU-skinning ring buffers (entry_steps_render.cpp): each pass makes them anew; the entry's end drops them.
	// The instance lists move them on once per built frame through skinningFrames.
	std::unique_ptr<Mem::CFrameRingBuffer> skinningMain;
	std::unique_ptr<Mem::CFrameRingBuffer> skinningHeader;
	CSkinningFrames skinningFrames{skinningMain, skinningHeader};
	// Render (code/render, entry_steps_render.cpp): the list of render-target sets that the render core's frame
	// renderer releases and makes again around the device's resets; it outlives the sets and the frame renderer.
	Vyn::CRenderTargetSets renderTargetSets;
	// Render (code/render, entry_steps_render.cpp): the material library over the game's data files, loaded when the
	// render core is made, by the name the device's answers choose; its blobs go into the shader caches made with the
	// render core (none before, none after), and the render values find their override effect in it again after
	// every reload.
	CGameDataFiles effectFiles;
	Vyn::CShaderCacheEntries shaderEntries;
	Vyn::CEffectLibrary effects{effectFiles, shaderEntries};
	std::unique_ptr<Vyn::CShaderCaches> shaderCaches;
	std::unique_ptr<CEffectScriptFunctions> effectFunctions;
	// Render (code/render, entry_steps_render.cpp): the effect passes over the render core and the shader caches, and
	// the debug override over them and the material library; made after the library is loaded and dropped before the
	// caches. A pass that samples the frame (FrameBuffer, DepthBuffer) reads the targets of the viewport the node
	// lists are drawing, resolved once per draw of the viewport.
	Vyn::CListDrawnViewport drawnViewport{nodeLists};
	CEngineShaderClock shaderClock;
	std::unique_ptr<Vyn::CEffectPassState> effectPasses;
	std::unique_ptr<Vyn::CDebugOverride> debugOverride;
	// Render materials (code/render, entry_steps_render.cpp): the texture-set pool of the materials drawn and the
	// binder that makes a material current over the effect passes; made after the passes and dropped before them.
	std::unique_ptr<VynXenon::CTextureSetPool> materialTextureSets;
	std::unique_ptr<Vyn::CMaterialBinder> materialBinder;
	// The draw half of the shadow maps over the shadow settings and the binder; made after the binder and dropped
	// before it. The platform viewports draw their maps and receivers through it.
	std::unique_ptr<Vyn::CShadowMapPass> shadowMapPass;
	// Render (code/render, entry_steps_render.cpp): the render core's small values (screen size, 2D scale), made
	// with the context over the material library, and the engine parameters they are set from; the render
	// core over the device, made with the device by the first pass and dropped before it, and the frame renderer
	// that draws its frames through the frame controller over the node lists, the null loading screen and
	// world-bounds object, the viewports' world build and frame begin (below), with the render steps that count its
	// frames.
	Vyn::CRenderValues renderValues{effects};
	SRenderEngineParams renderParams;
	// Render engine parameters (code/render, entry_steps_script.cpp): the start-up parameter block, loaded once per
	// pass from "scripts\engine\engine_params.qb"; the sound system's start reads its pool sizes.
	Vyn::CEngineParams engineParams;
	// Platform engine settings (code/render): the platform's share of EngineConfiguration, over the weather (its wind
	// and wind sources, EngineWind; the objects' part advances it each frame and hands it to the particle systems),
	// the loaded scenes' sectors (the scene manager below) and the particle managers.
	Vyn::CWeather weather;
	Vyn::CSceneSectors engineSectors{sceneManager};
	// The spline particle systems' owner (CPU only: it lives with the context; the particle renderer draws them).
	Vyn::CNewParticleManager splineParticles;
	CEntryEngineParticles engineParticles{particleManager, splineParticles};
	// The rain (GPURain, EngineConfiguration's "rain"): its counts move with the weather's frame step, its height map
	// is made from the loaded scenes, and the particle renderer lists its passes, which the weather renderer the
	// platform made with the device draws (the slot holds it while the platform stands).
	CRainSceneGeometry rainGeometry{sceneManager, renderCore};
	Vyn::CWeatherRenderer* weatherRenderer = nullptr;
	Vyn::CWeatherRain rain{&rainGeometry, &weatherRenderer};
	// The top-down ripple map (EngineCreateWaterRipple's splashes and the rain's drops): configured by the engine,
	// stepped by the particle renderer for the viewport that asks for ripples, its splashes consumed once a frame by
	// the objects' weather step.
	Vyn::CRippleMap ripples;
	Vyn::CPlatformEngineSettings engineSettings{{weather, engineSectors, engineParticles, &rain}};
	std::unique_ptr<Vyn::CRenderCore> renderCore;
	// Lights (code/render): the light manager over the engine's frame count (its tables made and freed by the scripts'
	// InitLightManager and UninitLightManager), declared before everything that keeps its light sets or model-light
	// sets, and its script functions. Model lights (code/render): the fade settings every model's lights read, and
	// SetModelLightsFadeTime over them.
	CLightFrameCount lightFrames;
	Vyn::SModelLightSettings modelLightSettings;
	Vyn::CModelLightFunctions modelLightFunctions{modelLightSettings};
	Vyn::CLightManager lights{lightFrames, modelLightSettings};
	Vyn::CLightFunctions lightFunctions;
	// Render meshes (code/render, entry_steps_render.cpp): the occlusion-query slots meshes take, made after the render
	// core over its device and released before it, and the light sets meshes take from the light manager's pool.
	std::unique_ptr<VynXenon::COcclusionQueries> occlusionQueries;
	// The lights as the last world build left them, taken by the light-set batches' flush; meshes draw from it.
	Vyn::CLightSnapshot lightSnapshot;
	Vyn::CManagerLightSets meshLightSets{lights, &lightSnapshot};
	// The frame's light-set batches: the scenes' and instances' lists queue stale sets as they list meshes, the
	// viewports' list build runs them before the lists are submitted, then takes the light snapshot.
	Vyn::CLightBatches lightBatches{lights, &lightSnapshot};
	// Render node lists (code/render, entry_steps_render.cpp): their sizes from the engine parameters, and the
	// manager the frame renderer builds into and draws from, made after the render core and dropped before it.
	Vyn::SNodeListSizes nodeListSizes;
	// The ripple map's passes on the graphics card, their result on stage 12 for the viewport that asks for ripples:
	// made before the node lists, which run them, and dropped after them, before the render core.
	std::unique_ptr<Vyn::CRippleMapPasses> ripplePasses;
	// The effect the node lists draw list 10 with into a viewport's secondary targets, taken from the material library
	// on first use: made before the node lists and dropped after them, one of the library's effect holders meanwhile.
	std::unique_ptr<Vyn::CSecondaryTargetEffect> secondaryTargetEffect;
	std::unique_ptr<Vyn::CNodeListManager> nodeLists;
	// Flexible particle systems (code/render, entry_steps_render.cpp): the manager that makes and lists them over the
	// process's random source and the particle world (the entry's objects answer for owners; scripts and wind wait
	// for their services), and the renderer that builds their meshes into each viewport's lists, made with the node
	// lists and dropped before them (its vertex buffer is released and made again around a reset).
	Vyn::CNullParticleWorld noParticleWorld;
	Vyn::IParticleWorld* particleWorld = &noParticleWorld;
	std::unique_ptr<Vyn::CFlexibleParticleManager> particleManager;
	// The particle quick materials' effect tables, one of the material library's effect holders while the renderer
	// stands.
	Vyn::CParticleQuickMaterials particleQuickMaterials;
	std::unique_ptr<Vyn::CParticleRenderer> particleRenderer;
	// The light-volume pass: the light-volume table's beams into each viewport's lists, made and dropped with the
	// particle renderer, one of the material library's effect holders while it stands.
	std::unique_ptr<Vyn::CLightVolumePass> lightVolumePass;
	// The electric-arc pass: the engine's active arcs into each viewport's lists, made and dropped with the
	// light-volume pass.
	std::unique_ptr<Vyn::CArcPass> arcPass;
	// The screen quads and the toon outlines' steps over the engine's outline values, made after the engine and
	// dropped before it; the node lists run the steps around their outlined meshes while they stand.
	std::unique_ptr<Gfx::CScreenQuads> screenQuads;
	std::unique_ptr<Gfx::COutlinePass> outlinePass;
	COutlineStepsRelay outlineSteps{outlinePass};
	// The build of the viewports' lists over the manager, the render core and the viewports (below), made with the
	// manager and dropped before it; the loaded scenes (below) list their meshes into it.
	std::unique_ptr<Vyn::CViewportListBuild> viewportLists;
	// Scenes (code/render, entry_steps_scenes.cpp): the loaded scenes over the device, the occlusion-query slots,
	// the vertex formats, the material library and the binder, made with the render core before the viewports'
	// lists (which list their meshes) and dropped after the engine; the asset manager reaches them through the relay
	// it was made with, pointed at the scene assets while they exist.
	Vyn::CLibraryEffects sceneMaterialEffects{effects};
	// The scenes' geometries go into the engine's BVS through this (declared before the scenes, which use it to
	// the last).
	CEngineSceneBvs sceneBvs;
	// Models' render instances go into the engine's BVS through this (declared before the models that use it).
	CEngineInstanceBvs instanceBvs;
	CFrameDurationRelay sceneFrameDuration{renderFrames};
	// How every listed mesh draws itself, pass by pass (made with the scenes, which list through it).
	std::unique_ptr<VynXenon::CMeshDraw> meshDraw;
	std::unique_ptr<Vyn::CSceneManager> sceneManager;
	// The buffer skinned render instances are skinned into each frame (made with the scenes).
	std::unique_ptr<Vyn::CSkinningBuffer> skinningBuffer;
	// The render instances the viewports' BVS queries find, skinned and listed after the scenes' meshes.
	std::unique_ptr<Vyn::CInstanceLists> instanceLists;
	std::unique_ptr<Vyn::CSceneAssets> sceneAssets;
	// The image and texture-dictionary assets over the texture owner (made with the scenes, dropped after them and
	// before the texture owner); the scene assets pass every other kind of asset on through them.
	std::unique_ptr<Vyn::CTextureAssets> textureAssets;
	// The scene assets hand scene collision files to these, over the physics manager (made before the scenes).
	std::unique_ptr<Phys::CSceneCollisionAssets> sceneCollisionAssets;
	// The process-wide zone maps show and hide their zones' scenes and objects through this while the scenes exist.
	std::unique_ptr<CZoneScenes> zoneScenes;
	CRenderAssetsRelay renderAssetsRelay;
	// The level's nodes reach the loaded scenes through this, pointed at the scene manager and the engine while they
	// exist (the guitar module registers the node interfaces with it).
	CLevelScenes levelScenes;
	// The shattered sectors' pieces (entry_shatter.h), made with the engine and dropped before it.
	CEntryShatter shatter;
	// The node commands scripts run on level nodes (Create, Kill, Visible, SetLightGroup, ...), over the level scenes,
	// the tracker, parser and composite objects of the pass's object system; registered with the node script functions.
	Obj::CSystemLevelNodeObjects levelNodeObjects;
	Obj::CLevelNodeFunctions levelNodeFunctions;
	Vyn::CNullWorldBuild nullWorldBuild;
	CFrameTextures frameTextures{textures};
	Vyn::CScriptGlobals scriptGlobals;
	std::unique_ptr<CRenderCoreFrames> renderFrames;
	std::unique_ptr<CRenderCoreSteps> renderSteps;
	// Render platform (code/render, entry_steps_builtin_shaders.cpp): the vertex formats over the device and the
	// built-in shaders over the material library, the effect passes and the formats, made with the render core once
	// the effect passes exist and dropped before them; the built-in shaders resolve their rows again after every
	// reload of the library (they are one of its effect holders while they exist).
	std::unique_ptr<VynXenon::CVertexFormats> vertexFormats;
	std::unique_ptr<VynXenon::CBuiltinShaders> builtinShaders;
	// Render 2D draw list (code/render, entry_steps_draw_2d.cpp): the sorted list of 2D items over the render core,
	// its values, the built-in shaders and the node lists' per-frame 2D buffer; made before the frame renderer,
	// which builds and draws it every frame, and dropped after it (its items' owners drop them first).
	std::unique_ptr<VynXenon::CDraw2DList> draw2D;
	// Skeleton assets (code/render): ".ske" files become skeleton data; frame data goes to the animation system.
	Gfx::CSkeletonAssets skeletonAssets;
	// Render (code/render): the appearance profiles, the editable lists and the selection cursors, drawing from the
	// engine's random source; their script functions are its members.
	Vyn::CAppearanceProfiles appearanceProfiles;
	// The light manager's table of models' light sets and the physics layer's shared collision-capsule sets: what
	// models take their lights and capsule references from (declared before the engine's part, which keeps the
	// models).
	Vyn::CModelLightsTable& modelLightsTable{lights.GetModelLightsTable()};
	Gfx::CCollCapsuleRegistry collCapsules;
	// The texture splats (code/render), made at the engine's start by the entry's splats (entry_splats.h) and
	// dropped before the engine.
	std::unique_ptr<Vyn::CTextureSplats> textureSplats;
	// The spawned polys (code/render), made and dropped with the splats.
	std::unique_ptr<Vyn::CSpawnedPolys> spawnedPolys;
	// Texture script functions (code/render, entry_steps_texture_functions.cpp): the texture, colour, textured-poly
	// and vertex-colour family, reaching the asset manager, the scene manager, the texture owner and the splats once
	// each exists.
	Vyn::CTextureScriptFunctions textureFunctions;
	// Sprites (code/render, entry_steps_sprites.cpp): the owner that makes sprites in the 2D draw list, made right
	// after the list and dropped right before it.
	std::unique_ptr<Vyn::CSprites> sprites;
};

} // namespace App
