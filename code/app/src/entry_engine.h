// The entry's engine (entry_steps_engine.cpp, entry_steps_engine_display.cpp): the render core's parts as the engine
// reaches them (frame controller, frame renderer, world build, BVS, queries), and the steps that make, start, shut
// down and drop the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/render_core_frames.h"
#include "app/shell_services.h"
#include "entry_step.h"
#include "frontend/screen_element_manager.h"
#include "gel/physics/model_coll_capsules.h"
#include "render/core/bvs_script_functions.h"
#include "render/core/engine_services.h"
#include "render/core/lights.h"
#include "render/core/model_lights.h"
#include "render/core/render_core.h"
#include "render/core/viewport_manager.h"
#include "render/platform/bvs_frame.h"
#include "render/platform/fx_material.h"
#include "render/scene/engine.h"
#include "render/scene/instance_lists.h"
#include "render/scene/model.h"
#include "render/scene/platform_viewport.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_fx_materials.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_system.h"
#include "render/scene/textured_poly.h"

namespace Ass
{
class CAssMan;
}

namespace Obj
{
class CObjectSystem;
}

namespace Host
{
class IGraphicsDevice;
}

namespace App
{

// Engine (code/render, entry_steps_engine.cpp): the frame controller as the engine reaches it.
class CEngineFrames final : public Vyn::IEngineFrames
{
public:
	explicit CEngineFrames(Vyn::CFrameController& frames) : m_frames(frames) {}
	void SetRenderingEnabled(bool enabled) override;
	bool IsRenderingEnabled() override;
	uint32_t GetFrameCount() override;
	void RequestScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture) override;

private:
	Vyn::CFrameController& m_frames;
};

// Lights (code/render): the render frame count the light manager stamps changes with, the engine's while it exists
// (0 before).
class CLightFrameCount final : public Vyn::ILightFrameCount
{
public:
	explicit CLightFrameCount(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	uint32_t GetLightFrameCount() const override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// Engine start (code/render, entry_steps_engine.cpp): the render core as the engine start, world render and
// hand-over reach it (the frame controller and the process-wide frame timer).
class CEngineRenderCore final : public Vyn::IEngineRenderCore
{
public:
	CEngineRenderCore(Vyn::CFrameController& frames, Vyn::CRenderCore& core, const Sys::CFrameTimer& timer)
	    : m_frames(frames), m_core(core), m_timer(timer)
	{
	}
	void PlatformStart() override;
	bool IsFrameOwnerThread() override;
	float GetFrameScale() override;
	float GetFrameSeconds() override;
	Vyn::EngineGlobals& BuildGlobals() override;

private:
	Vyn::CFrameController& m_frames;
	Vyn::CRenderCore& m_core;
	const Sys::CFrameTimer& m_timer;
};

// The frames' world build: the engine's world render while the engine exists, else the viewports' own build.
class CEngineWorld final : public Vyn::IWorldBuild
{
public:
	// `modelLights` have their fades stepped by the last frame's duration at the start of every build.
	CEngineWorld(const std::unique_ptr<Vyn::CEngine>& engine, Vyn::IWorldBuild& viewports,
	             Vyn::CModelLightsTable& modelLights, const Vyn::IFrameDuration& duration)
	    : m_engine(engine), m_viewports(viewports), m_modelLights(modelLights), m_duration(duration)
	{
	}
	void BuildViewports(const Vyn::SFrameSwitches& switches) override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	Vyn::IWorldBuild& m_viewports;
	Vyn::CModelLightsTable& m_modelLights;
	const Vyn::IFrameDuration& m_duration;
};

// The viewports' render contexts queried in the engine's BVS each frame while the engine exists.
class CEngineContextQueries final : public Vyn::IContextQueries
{
public:
	explicit CEngineContextQueries(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	void QueryContexts(std::span<const Vyn::SRenderContext* const> contexts) override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// The loaded scenes' geometries registered in the engine's BVS while the engine exists (nothing registered
// without it).
class CEngineSceneBvs final : public Vyn::ISceneGeomBvs
{
public:
	explicit CEngineSceneBvs(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	void AddGeom(VynXenon::ISceneGeom& geom, uint32_t sectorFlags, int32_t& id) override;
	void RemoveGeom(VynXenon::ISceneGeom& geom, int32_t& id) override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// Models' render instances registered in the engine's BVS while the engine exists (nothing registered without it).
class CEngineInstanceBvs final : public Vyn::IRenderInstanceBvs
{
public:
	explicit CEngineInstanceBvs(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	void AddInstance(Vyn::IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group,
	                 int32_t& id) override;
	void UpdateInstance(Vyn::IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group,
	                    int32_t& id) override;
	void RemoveInstance(Vyn::IBvsInstance& instance, int32_t& id) override;
	// The moved instances wait here until the instance lists run the queue at the start of the next build.
	Vyn::CInstanceBvsQueue* GetUpdateQueue() override { return &m_queue; }

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	Vyn::CInstanceBvsQueue m_queue;
};

// Engine queries (code/render, entry_steps_engine.cpp): the asset manager as the engine asks it for a resource (not
// started while there is none, said once).
// The loaded node arrays, once the object system has made them, as the engine's level-instance purge asks them.
class CEngineLevelNodes final : public Vyn::IEngineLevelNodes
{
public:
	explicit CEngineLevelNodes(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	bool NodeExists(uint32_t name) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

class CEngineAssets final : public Vyn::IEngineAssets
{
public:
	explicit CEngineAssets(Ass::CAssMan* const& assets) : m_assets(assets) {}
	bool AreAssetsLocked() override;
	void SetAssetsLocked(bool locked) override;
	void* FindAssetData(uint32_t name) override;
	Vyn::CTexture* FindImageTexture(uint32_t name) override;

private:
	Ass::CAssMan* const& m_assets;
};

// The world-bounds object the frames' draw binds: the image asset of that name, looked for while the asset manager
// exists until it is found (a level without it has none, and the frames draw without it).
class CWorldBoundsAsset final : public Vyn::IWorldBounds
{
public:
	static constexpr uint32_t kWorldBoundsAsset = 0x90369A35;

	CWorldBoundsAsset(Ass::CAssMan* const& assets, CEngineAssets& lookup) : m_assets(assets), m_lookup(lookup) {}
	bool Find(Host::TextureHandle& texture) override;

private:
	Ass::CAssMan* const& m_assets;
	CEngineAssets& m_lookup;
};

// The texture owner, once made.
class CEngineTextures final : public Vyn::IEngineTextures
{
public:
	explicit CEngineTextures(const std::unique_ptr<Vyn::CTextureSystem>& textures) : m_textures(textures) {}
	const Vyn::CTextureSystem* GetTextureSystem() override { return m_textures.get(); }

private:
	const std::unique_ptr<Vyn::CTextureSystem>& m_textures;
};

// A platform viewport's released targets: kept by the engine until the frame's end, freed at once without one.
class CEngineTargetRelease final : public Vyn::ITargetSetRelease
{
public:
	explicit CEngineTargetRelease(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	void Release(std::unique_ptr<Vyn::CRenderTargetSet> set) override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// The platform's frame renderer: the render core's, with the engine's frame end after the end of every drawn frame.
class CEngineFrameRenderer final : public Sys::IFrameRenderer
{
public:
	CEngineFrameRenderer(Sys::IFrameRenderer& frames, Vyn::CEngine& engine) : m_frames(frames), m_engine(engine) {}
	void BeginFrame() override { m_frames.BeginFrame(); }
	void RenderFrame() override { m_frames.RenderFrame(); }
	void EndFrame() override;
	void UpdateMovies() override { m_frames.UpdateMovies(); }
	bool PresentRequested() override { return m_frames.PresentRequested(); }
	void FramePresented() override { m_frames.FramePresented(); }
	void BuildWorld() override { m_frames.BuildWorld(); }
	void UpdateScene() override { m_frames.UpdateScene(); }
	void SubmitNodeLists() override { m_frames.SubmitNodeLists(); }
	void ReleaseDeviceObjects() override { m_frames.ReleaseDeviceObjects(); }
	void ReleaseSurfaces() override { m_frames.ReleaseSurfaces(); }
	void RestoreSurfaces() override { m_frames.RestoreSurfaces(); }
	void RecreateDeviceObjects() override { m_frames.RecreateDeviceObjects(); }

private:
	Sys::IFrameRenderer& m_frames;
	Vyn::CEngine& m_engine;
};

bool MakeEngine(EntryContext& context, Host::IGraphicsDevice& device);
// The engine's display settings, settings script functions and sprite texture dictionary (after the UI textures).
bool SetUpEngineDisplay(EntryContext& context);
void ReleaseEngine(EntryContext& context);
// The engine start of every pass (once the engine exists) and its shutdown at the end of the pass.
bool StartEngineParts(EntryContext& context);
bool ShutdownEngine(EntryContext& context);
// The engine while it exists (null before the device made it, and after it is dropped).
Vyn::CEngine* RunningEngine(EntryContext& context);
// An engine hook that has no work on this platform; it runs on the engine once the device made it (a later pass).
template <void (Vyn::CEngine::*Hook)()> bool RunEngineHook(EntryContext& context)
{
	if (Vyn::CEngine* engine = RunningEngine(context); engine != nullptr)
		(engine->*Hook)();
	return true;
}

// The FX material search's render instances: those of the engine's models, while the engine exists.
class CEngineModelInstances final : public Vyn::IFXMaterialInstances
{
public:
	explicit CEngineModelInstances(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	void ForEachInstance(const std::function<void(const Vyn::CRenderInstance&)>& visit) const override
	{
		if (m_engine != nullptr)
			m_engine->sForEachModelInstance(visit);
	}

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// Engine (code/render): the entry's part of the context.
struct SEngineContext
{
	// What the engine's models and queries are made over; all outlive the engine's part.
	SEngineContext(Vyn::IRenderInstanceBvs* instanceBvs, Ass::CAssMan* const& assets,
	               Vyn::CModelLightsTable& lightsTable, Gfx::CCollCapsuleRegistry& capsules,
	               Vyn::IWorldBuild& worldBuild, const Vyn::IFrameDuration& duration,
	               const std::unique_ptr<Vyn::CTextureSystem>& textures,
	               const std::unique_ptr<Vyn::CSceneManager>& scenes,
	               const std::unique_ptr<Obj::CObjectSystem>& objects)
	    : fxMaterialScenes{scenes, engineTextures, assets, &modelInstances}, modelAssets{assets},
	      modelServices{modelAssets, modelGeometryInfo, lightsTable, modelTextures, capsules, instanceBvs},
	      engineWorld{engine, worldBuild, lightsTable, duration}, engineAssets{assets}, engineTextures{textures},
	      engineLevelNodes{objects}, worldBounds{assets, engineAssets}
	{
	}

	// Render FX material updates (code/render): the FX material updates a script asks for, over the scene manager,
	// the texture owner (through the engine's queries, declared below: only their address is kept), the asset
	// manager and the engine's models' render instances, each once made; declared before the engine, which is made
	// over them.
	CEngineModelInstances modelInstances{engine};
	Vyn::CSceneFXMaterials fxMaterialScenes;
	VynXenon::CFXMaterialUpdater fxMaterialUpdates{fxMaterialScenes};
	// Engine (code/render, entry_steps_engine.cpp): the engine owner over the render core's parts, made right after
	// the frame renderer and dropped right before the sprites; its textured polygons' list and the local clock.
	Vyn::CTextured3dPolyList texturedPolys;
	Vyn::CSystemLocalClock engineClock;
	std::unique_ptr<CEngineFrames> engineFrames;
	// What the engine's models use (declared before the engine, which keeps its models to the last): the asset
	// manager's model geometries and textures, each geometry's dictionary and the dictionaries' replacements, the
	// table of models' light sets and the shared collision-capsule sets (both the render core's), and the engine's
	// BVS for the render instances of the geoms the engine makes for them.
	Vyn::CModelAssets modelAssets;
	Vyn::CModelGeometryInfo modelGeometryInfo;
	Vyn::CDictTextureReplacer modelTextures;
	Vyn::SEngineModelServices modelServices;
	std::unique_ptr<Vyn::CEngine> engine;
	// Engine start (code/render, entry_steps_engine.cpp): the render core as the engine start reaches it (made with
	// the engine), the frames' world build through the engine, and the loading screen's hand-over, which has no
	// thread of its own in this version.
	std::unique_ptr<CEngineRenderCore> engineRenderCore;
	std::unique_ptr<CEngineFrameRenderer> engineFrameRenderer;
	CEngineWorld engineWorld;
	CEngineContextQueries engineContextQueries{engine};
	Vyn::CNullLoadingScreenHandOver noLoadingScreenHandOver;
	// Engine queries (code/render, entry_steps_engine.cpp): the asset manager (once made) and the texture owner (once
	// made) as the engine's queries reach them (the viewports it reaches directly); the platform viewports' released
	// targets, kept by the engine until the frame's end (freed at once while there is no engine).
	CEngineAssets engineAssets;
	CEngineTextures engineTextures;
	CEngineLevelNodes engineLevelNodes;
	CWorldBoundsAsset worldBounds;
	CEngineTargetRelease engineTargetRelease{engine};
};

// The switches of the engine's occluder quads while the engine exists (else a null object), and the render-metrics
// element through the screen elements while they exist.
class CEngineOccluderSwitches final : public Vyn::IOccluderSwitches
{
public:
	explicit CEngineOccluderSwitches(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	int GetOcclusionEnabled() const override;
	void SetOcclusionEnabled(int on) override;
	int EnableOccluder(uint32_t name, bool on) override;

private:
	Vyn::COccluderQuads* Quads() const;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	Vyn::CNullOccluderSwitches m_none;
};

class CRenderMetricsElement final : public Vyn::IRenderMetricsElement
{
public:
	explicit CRenderMetricsElement(const std::unique_ptr<Front::CScreenElementManager>& elements) : m_elements(elements)
	{
	}
	void DestroyElement(uint32_t id) override;

private:
	const std::unique_ptr<Front::CScreenElementManager>& m_elements;
};

// What render tracking measures: the model of the object of a target's id (through the object system while it
// exists), else the sector of that name in the first loaded scene holding one; the viewport's pixels are its
// rectangle on the screen.
class CRenderTrackingTargets final : public Vyn::IRenderTrackingTargets
{
public:
	CRenderTrackingTargets(const std::unique_ptr<Obj::CObjectSystem>& objects,
	                       const std::unique_ptr<Vyn::CSceneManager>& scenes, const Vyn::CViewportManager& viewports,
	                       const Vyn::CRenderValues& values)
	    : m_objects(objects), m_scenes(scenes), m_viewports(viewports), m_values(values)
	{
	}
	bool Track(uint32_t objid, uint32_t material, Vyn::ERenderTrackingOp op, int& count) override;
	float GetViewportPixels(uint32_t viewportId) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
	const std::unique_ptr<Vyn::CSceneManager>& m_scenes;
	const Vyn::CViewportManager& m_viewports;
	const Vyn::CRenderValues& m_values;
};

// BVS script functions (code/render): the entry's part of the context.
struct SBvsContext
{
	SBvsContext(const std::unique_ptr<Vyn::CEngine>& engine,
	            const std::unique_ptr<Front::CScreenElementManager>& elements,
	            const std::unique_ptr<Obj::CObjectSystem>& objects, const std::unique_ptr<Vyn::CSceneManager>& scenes,
	            const Vyn::CViewportManager& viewports, const Vyn::CRenderValues& values)
	    : occluderSwitches{engine}, renderMetricsElement{elements}, renderTracking{objects, scenes, viewports, values}
	{
	}

	// BVS script functions (code/render, entry_steps_engine.cpp): the switches of the engine's occluder quads while
	// the engine exists (else a null object), the render-metrics element through the screen elements while they
	// exist, and the family object, whose rows are registered with the engine's.
	std::unique_ptr<Vyn::CNodeListFrameMemory> bvsFrameMemory; // the BVS frame queries' buffers, made with the engine
	CEngineOccluderSwitches occluderSwitches;
	CRenderMetricsElement renderMetricsElement;
	CRenderTrackingTargets renderTracking;
	Vyn::CBvsScriptFunctions bvsFunctions{occluderSwitches, renderMetricsElement, renderTracking};
};

} // namespace App
