// What the entry's steps share: the environment, the instances a pass keeps
// for later steps, and what the entry has to report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/atmosphere_functions.h"
#include "app/capture_script_functions.h"
#include "app/config_script_functions.h"
#include "app/controller_script_functions.h"
#include "app/device.h"
#include "app/display_script_functions.h"
#include "app/entry.h"
#include "app/entry_qb_source.h"
#include "app/game_host.h"
#include "app/game_shell.h"
#include "app/level_scenes.h"
#include "app/module.h"
#include "app/pc_input.h"
#include "app/radura_controller_functions.h"
#include "app/render_assets_relay.h"
#include "app/render_core_frames.h"
#include "app/shell_input.h"
#include "app/shell_physics.h"
#include "app/shell_script_functions.h"
#include "app/shell_scripts.h"
#include "app/shell_services.h"
#include "app/shell_sound.h"
#include "app/sys_config.h"
#include "app/zone_scenes.h"
#include "assets/asset_services.h"
#include "assets/null_services.h"
#include "audio/sfx.h"
#include "audio/sound_assets.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_sets.h"
#include "core/linear_buffer_ring.h"
#include "core/random.h"
#include "core/task.h"
#include "core/text.h"
#include "core/timer.h"
#include "entry_movies.h"
#include "entry_viewports.h"
#include "files/debug_log.h"
#include "frontend/frontend_services.h"
#include "frontend/null_services.h"
#include "frontend/screen_element_manager.h"
#include "frontend/text_element.h"
#include "game/career/career.h"
#include "game/career/global_tags.h"
#include "game/general/file_search.h"
#include "game/general/text_dumps.h"
#include "game/rules/data_buffers.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/null_services.h"
#include "game/rules/song_sync.h"
#include "game/show/debug_transform.h"
#include "game/show/shadow_focus.h"
#include "gel/physics/model_coll_capsules.h"
#include "gel/physics/scene_collision_assets.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/vm/script_system.h"
#include "host/audio_device.h"
#include "host/input_devices.h"
#include "input/sio_manager.h"
#include "mixer/audio_mixer.h"
#include "objects/components/camera_component.h"
#include "objects/components/object_lights.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/null_services.h"
#include "objects/level/level_node_functions.h"
#include "objects/model/object_script_host.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "packages/packages.h"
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
#include "render/core/shadow_settings.h"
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
#include "render/platform/shadow_map_pass.h"
#include "render/platform/texture_services.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/engine.h"
#include "render/scene/font_registry.h"
#include "render/scene/instance_lists.h"
#include "render/scene/material_property_updates.h"
#include "render/scene/null_services.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_fx_materials.h"
#include "render/scene/scene_manager.h"
#include "render/scene/skeleton_assets.h"
#include "render/scene/sprite.h"
#include "render/scene/texture_assets.h"
#include "render/scene/texture_script_functions.h"
#include "render/scene/texture_system.h"
#include "render/scene/textured_poly.h"

namespace Tsk
{
class Manager;
}

namespace Mdl
{
class Manager;
class Module;
class FrontEnd;
} // namespace Mdl

namespace File
{
class CAsyncFilePoll;
}

namespace Inp
{
class Manager;
}

namespace Game
{
class CThreadCallbackQueue;
}

namespace Ass
{
class CAssMan;
}

namespace Mc
{
class CSaveSystem;
}

namespace Obj
{
class CProximManager;
}

namespace NodeAr
{
class CNodeArrayParser;
}

namespace Script
{
class CScriptCache;
class CStruct;
struct SFunctionRow;
} // namespace Script

namespace Mem
{
class Heap;
}

namespace App
{

class CGameplayParts;

// The platform's process calls, with a last line on stderr before the exit:
// the frames run and what the per-frame script counted, so that a run can be
// checked from outside.
class CExitReport final : public IPlatform
{
public:
	// The frame-counting global of the game's per-frame script.
	static constexpr const char* kFrameCountGlobal = "boot_frame_count";

	void SetNext(IPlatform* next) { m_next = next; }
	IPlatform* GetNext() const { return m_next; }
	bool IsActive() override;
	void ExitProcess(unsigned exitCode) override;

private:
	IPlatform* m_next = nullptr;
};

// The sound system is made before the gameplay owner whose song sync its song streams arm: it is given this relay,
// which the gameplay owner's parts point at their watcher while they live.
class CSongStreamRelay final : public Sfx::ISongStreamWatcher
{
public:
	void OnSongStreamPreloaded(uint32_t handle) override
	{
		if (target != nullptr)
			target->OnSongStreamPreloaded(handle);
	}

	Sfx::ISongStreamWatcher* target = nullptr;
};

// The asset manager's sound and node-array owners: it is made before the sound system and the node-array manager,
// so it holds these relays, which the steps that make those owners point at them (the null owner meanwhile).
class CSoundAssetsRelay final : public Ass::ISoundAssets
{
public:
	bool HasLoader(const char* typeName) override { return Target().HasLoader(typeName); }
	bool IsSoundSystemOn() override { return Target().IsSoundSystemOn(); }
	void RegisterSoundData(uint32_t name, const Ass::SSoundData& record) override
	{
		Target().RegisterSoundData(name, record);
	}
	void SetSoundDataLoaded(uint32_t name, bool loaded, void* data) override
	{
		Target().SetSoundDataLoaded(name, loaded, data);
	}
	void UnregisterSoundData(uint32_t name, void* data) override { Target().UnregisterSoundData(name, data); }
	void StopAllInstances(uint32_t name) override { Target().StopAllInstances(name); }
	bool IsSoundDataInUse(uint32_t name, void* data) override { return Target().IsSoundDataInUse(name, data); }

	Ass::ISoundAssets* target = nullptr;

private:
	Ass::ISoundAssets& Target() { return target != nullptr ? *target : Ass::NullSoundAssets(); }
};

class CNodeArrayAssetsRelay final : public Ass::INodeArrayAssets
{
public:
	void AddNodeArray(uint32_t nodeArrayName, bool level, uint32_t ownerContext) override
	{
		Target().AddNodeArray(nodeArrayName, level, ownerContext);
	}
	void SetLevelNodeArrayAsset(Ass::CAsset* asset) override { Target().SetLevelNodeArrayAsset(asset); }
	void ReleaseNodes(Script::CArray* nodes) override { Target().ReleaseNodes(nodes); }
	void RemoveNodeArray(uint32_t nodeArrayName) override { Target().RemoveNodeArray(nodeArrayName); }
	void MarkOrphanObjectsDead() override { Target().MarkOrphanObjectsDead(); }
	bool AddNodePrefixTable(uint32_t entryName, std::span<const uint8_t> data) override
	{
		return Target().AddNodePrefixTable(entryName, data);
	}

	Ass::INodeArrayAssets* target = nullptr;

private:
	Ass::INodeArrayAssets& Target() { return target != nullptr ? *target : Ass::NullNodeArrayAssets(); }
};

// The engine parameters of the render core, read while their file is loaded: the screen size (what the render
// values held when a key is absent) and the start-up far distance of the render globals (0 when absent).
struct SRenderEngineParams
{
	float screenWidth = 0.0f;
	float screenHeight = 0.0f;
	float startupFar = 0.0f;
};

// Render (code/render): the texture owner's files and the engine's scene files, the game's data folder through
// the file system.
class CGameDataTextureFiles final : public Vyn::ITextureFiles
{
public:
	bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override;
};

// Render (code/render): the material library's files, the game's data folder through the file system.
class CGameDataEffectFiles final : public Vyn::IEffectLibraryFiles
{
public:
	bool ReadWhole(const char* fileName, std::vector<uint8_t>& bytes) override;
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

// Shadow focus (entry_steps_shadows.cpp): the band's points. The objects a script lists in the global array
// 0xab02fc69 give their positions as they are; without that list the band members' pelvis bones would be taken,
// which needs skeleton components (not built: said once, no point).
class CShadowFocusPoints final : public Game::IShadowFocusPoints
{
public:
	// `objects` is the pass's object system (null between passes).
	explicit CShadowFocusPoints(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	size_t Gather(std::span<Mth::Vector, Game::kShadowFocusPoints> out, const Mth::Vector& light) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// UpdateMaterialProperty's node index (the names listed under a prefix) and game clock (entry_steps_shadows.cpp).
class CNodeIndexSectorNames final : public Vyn::ISectorNameIndex
{
public:
	std::span<const uint32_t> GetIndexedNodes(uint32_t prefix) override;
};
class CFrameTimerGameTime final : public Vyn::IGameTimeSource
{
public:
	uint32_t GetGameTimeNowMs() const override;
};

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

// The frame controller's last measured frame duration while the render core's frames exist (0 without them).
class CFrameDurationRelay final : public Vyn::IFrameDuration
{
public:
	explicit CFrameDurationRelay(const std::unique_ptr<CRenderCoreFrames>& frames) : m_frames(frames) {}
	uint32_t GetLastFrameMicroseconds() const override;

private:
	const std::unique_ptr<CRenderCoreFrames>& m_frames;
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

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// Objects' models (code/objects, entry_steps_objects.cpp): made by the engine while it exists (none without it), and
// the frame step of the process-wide timer.
class CEngineObjectModels final : public Obj::IObjectModels
{
public:
	CEngineObjectModels(const std::unique_ptr<Vyn::CEngine>& engine, const Sys::CFrameTimer& timer)
	    : m_engine(engine), m_timer(timer)
	{
	}
	Vyn::CModel* CreateModel() override;
	void DestroyModel(Vyn::CModel* model) override;
	float FrameTime() override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	const Sys::CFrameTimer& m_timer;
};

// Engine queries (code/render, entry_steps_engine.cpp): the asset manager as the engine asks it for a resource (not
// started while there is none, said once).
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

// The texture owner, once made.
class CEngineTextures final : public Vyn::IEngineTextures
{
public:
	explicit CEngineTextures(const std::unique_ptr<Vyn::CTextureSystem>& textures) : m_textures(textures) {}
	const Vyn::CTextureSystem* GetTextureSystem() override { return m_textures.get(); }

private:
	const std::unique_ptr<Vyn::CTextureSystem>& m_textures;
};

// The viewports' active entries.
class CEngineViewports final : public Vyn::IEngineViewports
{
public:
	explicit CEngineViewports(const Vyn::CViewportManager& viewports) : m_viewports(viewports) {}
	uint32_t GetNumActiveViewports() override { return m_viewports.GetNumActiveViewports(); }
	Vyn::CViewport* GetActiveViewport(uint32_t index) override { return m_viewports.GetActiveViewport(index); }

private:
	const Vyn::CViewportManager& m_viewports;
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

// Loading screen (code/render, entry_steps_render.cpp): what the screen reaches in the program: the frame
// controller's loading-screen-up flag and the engine's finish of rendering (each while it exists), the system clock
// in milliseconds and the shell's language suffix; and the script system's host, whose blocking wait keeps the screen
// drawn while it is shown.
class CLoadingScreenFrames final : public Vyn::ILoadingScreenFrames
{
public:
	CLoadingScreenFrames(const std::unique_ptr<CRenderCoreFrames>& frames, const std::unique_ptr<Vyn::CEngine>& engine)
	    : m_frames(frames), m_engine(engine)
	{
	}
	void SetLoadingScreenUp(bool up) override;
	void FinishRendering() override;

private:
	const std::unique_ptr<CRenderCoreFrames>& m_frames;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

class CLoadingScreenClock final : public Vyn::ILoadingScreenClock
{
public:
	uint32_t GetTickCount() override;
};

class CLoadingScreenLanguage final : public Vyn::ILoadingScreenLanguage
{
public:
	std::string GetLanguageSuffix() override;
};

class CLoadingScriptHost final : public Obj::CObjectScriptHost
{
public:
	explicit CLoadingScriptHost(const std::unique_ptr<Vyn::CLoadingScreen>& screen) : m_screen(screen) {}
	void RenderLoadingScreenIfActive() override;

private:
	const std::unique_ptr<Vyn::CLoadingScreen>& m_screen;
};

// The UI texture dictionary the entry loads: "textures/zub_ui.tex.xen" in the game's data.
inline constexpr const char* kUiTextureDictionary = "textures/zub_ui.tex";

// Deletes an owner of the files block after taking back the script functions bound to it.
struct SUnbindAndDelete
{
	void operator()(Mc::CSaveSystem* saves) const;
};

// Career (code/game): the release configuration its atoms check, the system configuration's CD flag.
class CSysReleaseConfig final : public Game::IReleaseConfig
{
public:
	bool IsCdBuild() override;
};

struct EntryContext;

// Frontend (code/frontend, entry_steps_frontend.cpp): the screen the elements are laid out on (the render values'
// size, the 2D draw list while it exists); the objects' view of the screen elements, which the object system is made
// with before the manager exists and which answers through the manager while it lives; the shell's world with the
// screen elements' per-frame update and pause going to the manager, the rest to the world it stands in for.
class CFrontendScreen final : public Front::IFrontendScreen
{
public:
	explicit CFrontendScreen(EntryContext& context) : m_context(context) {}
	float ScreenWidth() override;
	float ScreenHeight() override;
	VynXenon::CDraw2DList* Draw2DList() override;

private:
	EntryContext& m_context;
};

class CScreenElementsRelay final : public Obj::IScreenElements
{
public:
	bool ResolveScreenElementId(const Script::CStruct& id, uint32_t* out) override
	{
		return target != nullptr ? target->ResolveScreenElementId(id, out) : m_none.ResolveScreenElementId(id, out);
	}

	Obj::IScreenElements* target = nullptr;

private:
	Obj::CNullScreenElements m_none;
};

class CFrontendWorld final : public IWorld
{
public:
	CFrontendWorld(IWorld& next, Front::CScreenElementManager& manager) : m_next(next), m_manager(manager) {}
	void PauseObjects(bool pause) override { m_next.PauseObjects(pause); }
	void UpdateScreenElements() override { m_manager.Update(); }
	void PauseScreenElements(bool pause) override { m_manager.PauseAll(pause); }
	IWorld& Next() const { return m_next; }

private:
	IWorld& m_next;
	Front::CScreenElementManager& m_manager;
};

// Display (entry_steps_display.cpp): what the display family reaches of the entry: the adapter's modes through the
// video system, the platform's flags and device, the render core's screen size, the frame controller's rendering
// switch and screenshot requests, the screenshot folder and the configuration store (a store that is not there keeps
// nothing and says so).
class CEntryDisplay final : public IDisplayServices, public IConfigStore
{
public:
	explicit CEntryDisplay(EntryContext& context) : m_context(context) {}
	std::vector<Host::DisplayMode> GetAdapterModes() override;
	bool IsShaderModel2Card() override;
	Host::IGraphicsDevice* GetDevice() override;
	void GetDisplaySize(uint32_t& width, uint32_t& height, bool& wideScreen) override;
	bool SetRenderingEnabled(bool enabled) override;
	bool IsRenderingEnabled() override;
	std::string GetScreenShotFolder() override;
	bool RequestScreenShot(std::string_view name) override;
	void SetScreenAspect(float aspect) override;
	void SetScreenAngle(float degrees) override;
	void SetLetterbox(bool on) override;
	double GetNumber(const char* key, double fallback) override;
	void SetNumber(const char* key, double value) override;

private:
	EntryContext& m_context;
};

// The loading screen as the loading-screen script functions reach it: the render core's loading screen while it
// exists; meanwhile each call that would show something says once that the loading screen is not started and answers
// its failure value. FinishRendering finishes the engine's frames while there is an engine.
class CLoadingScreenRelay final : public Vyn::ILoadingScreenControl
{
public:
	CLoadingScreenRelay(const std::unique_ptr<Vyn::CLoadingScreen>& screen, const std::unique_ptr<Vyn::CEngine>& engine)
	    : m_screen(screen), m_engine(engine)
	{
	}
	void Show(const char* name, uint32_t flags) override;
	void Hide() override;
	bool SetIcon(float x, float y, const char* name) override;
	bool SetOverlay(float x, float y, const char* name) override;
	void Repaint() override;
	void UpdateLoadingBar() override;
	bool IsShown() const override;
	void FinishRendering() override;

private:
	Vyn::CLoadingScreen* Screen(const char* what) const;

	const std::unique_ptr<Vyn::CLoadingScreen>& m_screen;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// Makes the loading-screen family over the pass's file system and binds its rows (again on a later pass, over that
// pass's file system); ReleaseLoadingScriptFunctions unbinds and drops it.
bool AddLoadingScriptFunctions(EntryContext& context);
void ReleaseLoadingScriptFunctions(EntryContext& context);

// Binds the capture-device family to the entry's capture device; its destination texture waits for the texture
// assets, which the registry is told are missing.
bool AddCaptureScriptFunctions(EntryContext& context);

// Fonts (code/render, entry_steps_fonts.cpp): what the font registry reaches of the entry: the platform's graphics
// device (none before the first pass makes it or after the entry's end drops it) and the compressed font assets of
// the pass's asset manager (none while there is no manager), and the button map of the scripts' global array.
class CEntryFonts final : public Vyn::IFontDevice, public Vyn::ICompressedFonts, public Vyn::IFontButtonMapSource
{
public:
	explicit CEntryFonts(EntryContext& context) : m_context(context) {}
	Host::IGraphicsDevice* FontDevice() override;
	bool HasCompressedFont(uint32_t name) override;
	bool DecompressFont(uint32_t name, std::span<uint8_t> buffer) override;
	std::vector<int8_t> ReadButtonMap() override;

private:
	EntryContext& m_context;
};
// Binds the font registry's script functions to it.
bool AddFontScriptFunctions(EntryContext& context);
// Unbinds them and unloads every registered font (at the entry's end, while the device still exists).
void ReleaseFonts(EntryContext& context);

struct EntryContext
{
	explicit EntryContext(const EntryEnvironment& env)
	    : environment(env), services(env.services != nullptr ? *env.services : shell.GetServices())
	{
	}

	EntryEnvironment environment;
	std::string error;
	// 0 during the start-up, then the number of the running pass.
	int pass = 0;
	StartScriptFlags flags;
	// The main loop's exit came back (a test's exit): the entry stops.
	bool exited = false;
	// A pass stopped at a failed step: what it made is released with the entry.
	bool passFailed = false;

	// Core and the shell: the engine's random source, which the entry seeds and hands to the code that draws
	// numbers; the shell's owner; the services table the shell objects read (the environment's, else the
	// shell's own); the game host the game task and the guitar module call through; the owners of the shell's,
	// the configuration's (over the program's configuration) and the controllers' script functions; the
	// graphics options the platform records.
	Mth::CRandom& random = Mth::ProcessRandom();
	// The program's frame timer, handed to the code that reads the frame and the clocks.
	Sys::CFrameTimer& frameTimer = Sys::FrameTimer();
	// The packages owner (the package loader and the zone maps), whose localized names follow the shell's language;
	// it goes after everything that loads through it. The shell's package work updates its zone maps.
	PakMan::CPackages packages{PakMan::SPackageServices{.languageSuffix = &Sys::GetLanguageSuffix}};
	CShell shell{packages, objects};
	Services& services;
	Game::CProcessGameHost gameHost{services, objects, frameTimer};
	CShellScriptFunctions shellFunctions{services};
	CConfigScriptFunctions configFunctions{Sys::GetConfig(), File::GetDebugLog(), frameTimer};
	CControllerScriptFunctions controllerFunctions{services, inputDevices, input};
	Sys::GraphicsOptions graphicsOptions;

	// The instances the pass keeps for its later steps and its teardown.
	Tsk::Manager* tasks = nullptr;
	Mdl::Manager* modules = nullptr;
	File::CAsyncFilePoll* filePoll = nullptr;
	Game::CThreadCallbackQueue* callbacks = nullptr;
	Ass::CAssMan* assets = nullptr;
	// Skeleton assets (code/render): ".ske" files become skeleton data; animation frame data is not built.
	Gfx::CSkeletonAssets skeletonAssets{Ass::NullAnimationAssets()};
	Mdl::FrontEnd* frontEnd = nullptr;
	Script::CScriptCache* scriptCache = nullptr;
	std::unique_ptr<Mdl::Module> scriptCacheModule;
	Sys::IdleCallback idleCallback = nullptr;
	// The PC input devices, what they get from the program, the user's
	// bindings (kept across passes) and the key hook of text entry; the input
	// manager whose pads read those devices.
	SIO::Manager* inputDevices = nullptr;
	CPcInputServices pcInputServices;
	SIO::CBindingTable inputBindings;
	CKeyboardEntryHook keyboardEntryHook;
	IKeyboardHook* previousKeyboardHook = nullptr;
	Inp::Manager* input = nullptr;
	std::unique_ptr<CShellInput> shellInput;
	IInput* previousInput = nullptr;
	// The backend when the environment names none.
	Host::CScriptedInput idleInput;

	// Sound: the sound system over its audio library and the shell's service
	// over it, made by the first pass when the sound script functions (its
	// members) are registered, started again by each pass (nothing of it is
	// torn down between passes); the owner of the sound assets, the song
	// relay to the watcher of the gameplay owner that arms its song sync.
	// The no-sound output stands in when the environment names no device.
	Host::CNullAudioDevice idleAudio{Host::CNullAudioDevice::Settings{.driverCount = 1}};
	CSoundConfig soundConfig{environment.config};
	Sfx::CSpawnedSoundScripts soundScripts;
	CSongStreamRelay songStreamRelay;
	std::unique_ptr<Mix::CAudioMixer> mixer;
	std::unique_ptr<Sfx::CDeviceStreamSetFiles> streamFiles;
	// The composite objects of the pass's object system, which sound events name.
	Sfx::CObjectSystemSoundObjects soundObjects{objects};
	std::unique_ptr<Sfx::CSoundSystem> sound;
	bool soundFunctionsBound = false;
	std::unique_ptr<CShellSound> shellSound;
	ISound* previousSound = nullptr;
	bool soundInstalled = false;
	std::unique_ptr<Sfx::CSoundAssetOwner> soundAssets;

	// Assets (code/assets): the asset manager's relays to the sound system's sound assets (from the sound start on)
	// and to the node-array assets' owner (while the node-array manager lives), which the entry holds.
	CSoundAssetsRelay soundAssetsRelay;
	CNodeArrayAssetsRelay nodeArrayAssetsRelay;
	std::unique_ptr<Ass::INodeArrayAssets> nodeArrayAssets;
	// The entry's references to the process's node-array parser (made over the packages owner's zone maps with the
	// first node-array manager) and to the process-wide proximity manager (taken when the proximity family is bound),
	// given back when the entry goes.
	NodeAr::CNodeArrayParser* nodeParser = nullptr;
	Obj::CProximManager* proximity = nullptr;

	// Career (code/game, entry_steps_game.cpp): the global tags, kept for the whole process, the career's atom groups
	// whose states live in them, and the progression data the save system gathers and applies through both; the two
	// families are bound once and unbound when the entry goes. No cutscene player is built.
	CSysReleaseConfig releaseConfig;
	Game::CNullCutscenes noCutscenes;
	Game::CGlobalTags globalTags;
	Game::CCareer career{{.release = releaseConfig, .cutscenes = noCutscenes, .tags = globalTags}};
	Game::CProgressionData progression{globalTags, career};
	// With the global tags (entry_steps_tags.cpp): the file search over the data folder, the text dumps into the
	// user folder (made at the first binding, once the user folder is known; without one a dump is refused) and the
	// guitar-controller queries; bound once and unbound when the entry goes.
	Game::CDataFolderFinder dataFolderFinder;
	Game::CFileSearch fileSearch{dataFolderFinder};
	std::optional<Game::CFolderBufferFiles> dumpFolder;
	Game::CNullBufferFiles noDumpFolder;
	std::optional<Game::CTextDumps> textDumps;
	CRaduraControllerFunctions raduraControllerFunctions{controllerFunctions};

	// The game's general script functions (entry_steps_game.cpp), kept for the whole process: no network is built;
	// the guitar module registers the waypoint and restart nodes over their waypoint table with the node-array parser.
	CGameShell gameShell{services};
	CTrackerGameObjects gameObjects{objects};
	Game::CNoNetworkSession noNetworkSession;
	CZoneMapsGameZones gameZones{packages.ZoneMaps()};
	Game::CGameFunctions gameFunctions{{.shell = gameShell,
	                                    .timer = frameTimer,
	                                    .objects = gameObjects,
	                                    .network = noNetworkSession,
	                                    .zones = gameZones}};
	Game::CWaypointNodes waypointNodes{gameFunctions.Waypoints(), noNetworkSession};

	// Files, packages, assets and saves (entry_steps_files.cpp): the save system over the file device and the
	// game's progression data (above), made by the first pass; its script functions go with it.
	std::unique_ptr<Mc::CSaveSystem, SUnbindAndDelete> saves;

	// Kept from the first pass on (the window, the device and the buffers
	// are not torn down between passes).
	Sys::CPlatform* platform = nullptr;
	// Render (code/render, entry_steps_textures.cpp): the texture owner over the kept device and the game's data files,
	// made by the first pass that has a device and dropped before the device; its overrides find their viewports
	// through the viewports' block below.
	CGameDataTextureFiles textureFiles;
	std::unique_ptr<Vyn::CTextureSystem> textures;
	// The CPU-skinning ring buffers (entry_steps_render.cpp): each pass makes them anew; the entry's end drops them.
	std::unique_ptr<Mem::CFrameRingBuffer> skinningMain;
	std::unique_ptr<Mem::CFrameRingBuffer> skinningHeader;
	// Render (code/render, entry_steps_render.cpp): the list of render-target sets that the render core's frame
	// renderer releases and makes again around the device's resets; it outlives the sets and the frame renderer.
	Vyn::CRenderTargetSets renderTargetSets;
	// Render (code/render, entry_steps_render.cpp): the material library over the game's data files, loaded when the
	// render core is made, by the name the device's answers choose; its blobs go into the shader caches made with the
	// render core (none before, none after), and the render values find their override effect in it again after
	// every reload.
	CGameDataEffectFiles effectFiles;
	Vyn::CShaderCacheEntries shaderEntries;
	Vyn::CEffectLibrary effects{effectFiles, shaderEntries};
	std::unique_ptr<Vyn::CShaderCaches> shaderCaches;
	std::unique_ptr<CEffectScriptFunctions> effectFunctions;
	// Render (code/render, entry_steps_render.cpp): the effect passes over the render core and the shader caches, and
	// the debug override over them and the material library; made after the library is loaded and dropped before the
	// caches. The viewports are not built, so a pass that samples the frame leaves its samplers as they are.
	Vyn::CNullDrawnViewport nullDrawnViewport;
	CEngineShaderClock shaderClock{frameTimer};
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
	// Platform engine settings (code/render): the platform's share of EngineConfiguration, over the weather, the
	// scenes and the particle managers, which this version does not build.
	Vyn::CNullWeatherWind noWeatherWind;
	Vyn::CNullEngineSectors noEngineSectors;
	Vyn::CNullEngineParticles noEngineParticles;
	Vyn::CPlatformEngineSettings engineSettings{{noWeatherWind, noEngineSectors, noEngineParticles}};
	std::unique_ptr<Vyn::CRenderCore> renderCore;
	// Lights (code/render): the light manager over the engine's frame count (its tables made and freed by the scripts'
	// InitLightManager and UninitLightManager), declared before everything that keeps its light sets, and its script
	// functions.
	CLightFrameCount lightFrames{engine};
	Vyn::CLightManager lights{lightFrames};
	Vyn::CLightFunctions lightFunctions{lights, shadowSettings};
	// Render meshes (code/render, entry_steps_render.cpp): the occlusion-query slots meshes take, made after the render
	// core over its device and released before it, and the light sets meshes take from the light manager's pool.
	std::unique_ptr<VynXenon::COcclusionQueries> occlusionQueries;
	Vyn::CManagerLightSets meshLightSets{lights};
	// The frame's light-set batches: the scenes' and instances' lists queue stale sets as they list meshes, the
	// viewports' list build runs them before the lists are submitted.
	Vyn::CLightBatches lightBatches{lights};
	// Render node lists (code/render, entry_steps_render.cpp): their sizes from the engine parameters, and the
	// manager the frame renderer builds into and draws from, made after the render core and dropped before it.
	Vyn::SNodeListSizes nodeListSizes;
	std::unique_ptr<Vyn::CNodeListManager> nodeLists;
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
	CEngineSceneBvs sceneBvs{engine};
	// Models' render instances go into the engine's BVS through this (declared before the models that use it).
	CEngineInstanceBvs instanceBvs{engine};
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
	// The node commands scripts run on level nodes (Create, Kill, Visible, SetLightGroup, ...), over the level scenes,
	// the tracker, parser and composite objects of the pass's object system; registered with the node script functions.
	Obj::CSystemLevelNodeObjects levelNodeObjects{objects};
	Obj::CLevelNodeFunctions levelNodeFunctions{levelScenes, levelNodeObjects};
	Vyn::CNullWorldBuild nullWorldBuild;
	Vyn::CNullWorldBounds nullWorldBounds;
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
	// Render viewports (code/render, entry_steps_viewports.cpp): the viewports and screen modes over the script
	// globals, the render values' screen size and the presented-frame count, made with the context (the platform's
	// viewports once the render core exists) and freed before the render core, each forgotten by the node lists
	// before it goes; the texture owner's override sources, the frame's world build (the viewports' lists, then
	// reaping) and frame begin (deactivated viewports to the overrides) over them; the script functions bound to
	// their family object.
	Vyn::CViewportScriptGlobals viewportScript;
	CSystemPresentCount presentCount;
	CEntryViewportFactory viewportFactory{renderCore, renderTargetSets,    renderValues,
	                                      viewports,  engineTargetRelease, shadowMapPass};
	CViewportListFrames viewportListFrames{nodeLists};
	Vyn::CViewportManager viewports{{viewportScript, viewportFactory, presentCount, renderValues, &viewportListFrames}};
	CViewportOverrideSources viewportOverrideSources{viewports};
	CViewportTextureOverrides viewportTextureOverrides{textures};
	CViewportWorldBuild viewportWorldBuild{viewports, viewportLists, nullWorldBuild};
	CViewportFrameTextures viewportFrameTextures{viewports, textures, frameTextures};
	Vyn::CViewportScriptFunctions viewportFunctions{viewports, viewportTextureOverrides};
	// Shadows (code/render): the shadow-rendering flags, biases, fade range, shadow direction and the shadow maps'
	// projection parameters; the shadow script functions are its members.
	Vyn::CShadowSettings shadowSettings;
	// The shadow's focus on the band (code/game): UpdateRaduraFuncs over the shadow settings, the viewports and the
	// band's points (entry_steps_shadows.cpp).
	CShadowFocusPoints shadowFocusPoints{objects};
	Game::CShadowFocus shadowFocus{shadowSettings, viewports, shadowFocusPoints};
	// DebugTransform (code/game): a height in front of the player's camera projected through "bg_viewport".
	Game::CDebugTransform debugTransform{viewports, renderValues};
	CAtmosphereFunctions atmosphereFunctions{sceneManager};
	// Timed material-parameter changes (code/render) on the loaded scenes' sectors: processed once per frame on task
	// stack 1, emptied when the scenes go.
	Vyn::CSceneSectorGeometry materialSectors{sceneManager};
	CNodeIndexSectorNames materialSectorNames;
	CFrameTimerGameTime materialGameTime;
	Vyn::CMaterialPropertyUpdates materialPropertyUpdates{
	    {.sectors = materialSectors, .names = materialSectorNames, .clock = materialGameTime}};
	// Display (code/app, entry_steps_display.cpp): the display family's view of the entry and the family's owner
	// over the graphics options the platform records.
	CEntryDisplay entryDisplay{*this};
	CDisplayScriptFunctions displayFunctions{{graphicsOptions, entryDisplay, entryDisplay}};
	// Render (code/render): the appearance profiles, the editable lists and the selection cursors, drawing from the
	// engine's random source; their script functions are its members.
	Vyn::CAppearanceProfiles appearanceProfiles{random};
	// Model lights (code/render): the fade settings every model's lights read, and SetModelLightsFadeTime over them.
	Vyn::SModelLightSettings modelLightSettings;
	Vyn::CModelLightFunctions modelLightFunctions{modelLightSettings};
	// The render core's table of models' light sets (over the light manager's lights) and the physics layer's shared
	// collision-capsule sets: what models take their lights and capsule references from.
	Vyn::CModelLightsTable modelLightsTable{modelLightSettings, lights};
	Gfx::CCollCapsuleRegistry collCapsules;
	// The capture device scripts drive (state without a camera) and its family's owner.
	Sys::CaptureDevice captureDevice;
	CCaptureScriptFunctions captureFunctions{captureDevice, assets};
	// Texture script functions (code/render, entry_steps_texture_functions.cpp): the texture, colour, textured-poly
	// and vertex-colour family, reaching the asset manager, the scene manager and the texture owner once each exists.
	Vyn::CTextureScriptFunctions textureFunctions{assets, sceneManager, textures};
	// Fonts (code/render, entry_steps_fonts.cpp): the font registry, kept with the context and the asset manager's
	// font owner: a font asset's font is registered while the asset is loaded, and the fonts decompressed from
	// compressed font assets stay until their slots are reused or the entry ends.
	CEntryFonts fontServices{*this};
	// Text: debug strings go through the relay to the engine's text pool (declared below; only its address is kept).
	Vyn::CFontRegistry fonts{{fontServices, fontServices, &debugStringRelay, &fontServices}};
	// Sprites (code/render, entry_steps_sprites.cpp): the owner that makes sprites in the 2D draw list, made right
	// after the list and dropped right before it.
	std::unique_ptr<Vyn::CSprites> sprites;
	// Render FX material updates (code/render): the FX material updates a script asks for, over the scene manager,
	// the texture owner (through the engine's queries, declared below: only their address is kept) and the asset
	// manager, each once made.
	Vyn::CSceneFXMaterials fxMaterialScenes{sceneManager, engineTextures, assets};
	VynXenon::CFXMaterialUpdater fxMaterialUpdates{fxMaterialScenes};
	// Engine (code/render, entry_steps_engine.cpp): the engine owner over the render core's parts, made right after
	// the frame renderer and dropped right before the sprites; its textured polygons' list and the local clock.
	Vyn::CTextured3dPolyList texturedPolys;
	Vyn::CSystemLocalClock engineClock;
	std::unique_ptr<CEngineFrames> engineFrames;
	// What the engine's models use (declared before the engine, which keeps its models to the last): the platform's
	// model geoms (their render instances in the engine's BVS), the asset manager's model geometries and textures,
	// each geometry's dictionary and the dictionaries' replacements, the table of models' light sets and the shared
	// collision-capsule sets (both declared above).
	Vyn::CModelGeoms modelGeoms{&instanceBvs};
	Vyn::CModelAssets modelAssets{assets};
	Vyn::CModelGeometryInfo modelGeometryInfo;
	Vyn::CDictTextureReplacer modelTextures;
	Vyn::SModelServices modelServices{modelGeoms,       modelAssets,   modelGeometryInfo,
	                                  modelLightsTable, modelTextures, collCapsules};
	std::unique_ptr<Vyn::CEngine> engine;
	// Engine start (code/render, entry_steps_engine.cpp): the render core as the engine start reaches it (made with
	// the engine), the frames' world build through the engine, and the loading screen's hand-over, which has no
	// thread of its own in this version.
	std::unique_ptr<CEngineRenderCore> engineRenderCore;
	std::unique_ptr<CEngineFrameRenderer> engineFrameRenderer;
	CEngineWorld engineWorld{engine, viewportWorldBuild, modelLightsTable, sceneFrameDuration};
	CEngineContextQueries engineContextQueries{engine};
	Vyn::CNullLoadingScreenHandOver noLoadingScreenHandOver;
	// Engine queries (code/render, entry_steps_engine.cpp): the asset manager (once made), the texture owner (once
	// made) and the viewports as the engine's queries reach them; the platform viewports' released targets, kept by
	// the engine until the frame's end (freed at once while there is no engine).
	CEngineAssets engineAssets{assets};
	CEngineTextures engineTextures{textures};
	CEngineViewports engineViewports{viewports};
	CEngineTargetRelease engineTargetRelease{engine};
	// Loading screen (code/render, entry_steps_render.cpp): the screen over the render core, made before the frame
	// controller that shows it at the render core's start and dropped right after it; its images from the game's
	// data, drawn through the built-in shaders; its movie is the movies' (below). The script host below draws it
	// during blocking waits.
	CLoadingScreenFrames loadingScreenFrames{renderFrames, engine};
	CLoadingScreenClock loadingScreenClock;
	CLoadingScreenLanguage loadingScreenLanguage;
	std::unique_ptr<Vyn::CLoadingScreenImages> loadingScreenImages;
	std::unique_ptr<Vyn::CLoadingScreenPainter> loadingScreenPainter;
	std::unique_ptr<Vyn::CLoadingScreen> loadingScreen;
	// Loading-screen script functions (code/render, entry_steps_loading.cpp): the file-cache, loading-screen and
	// loading-bar family over the pass's file system, made when the file system exists, and the relay through which
	// it reaches the loading screen above and the engine.
	CLoadingScreenRelay loadingScreenRelay{loadingScreen, engine};
	std::unique_ptr<Vyn::CLoadingScriptFunctions> loadingFunctions;
	// Prims (code/render, entry_steps_engine.cpp): the engine's registered prims are drawn through the viewports'
	// node lists while there are lists.
	CViewportPrims viewportPrims{nodeLists};
	bool heapContextOpen = false;
	Script::CShellScripts shellScripts;
	// BVS script functions (code/render, entry_steps_engine.cpp): the switches of the engine's occluder quads while
	// the engine exists (else a null object), the render-metrics element through the screen elements while they
	// exist, and the family object, whose rows are registered with the engine's.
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
		explicit CRenderMetricsElement(const std::unique_ptr<Front::CScreenElementManager>& elements)
		    : m_elements(elements)
		{
		}
		void DestroyElement(uint32_t id) override;

	private:
		const std::unique_ptr<Front::CScreenElementManager>& m_elements;
	};
	std::unique_ptr<Vyn::CNodeListFrameMemory> bvsFrameMemory; // the BVS frame queries' buffers, made with the engine
	CEngineOccluderSwitches occluderSwitches{engine};
	CRenderMetricsElement renderMetricsElement{screenElements};
	Vyn::CBvsScriptFunctions bvsFunctions{occluderSwitches, renderMetricsElement};

	// The services as they were before the entry installed its own.
	IScripts* previousScripts = nullptr;
	IFrameDevice* previousDevice = nullptr;
	CExitReport exitReport;
	bool servicesInstalled = false;

	std::vector<std::string> skipped;
	bool bootReported = false;

	// Gameplay (code/game): the song clock's settings, the start-up's else the defaults; the owner of the song in
	// play with the services the entry gave it (its data buffers among them), made by the first pass and kept for
	// every later one; its script functions are unbound when it goes. The judging's table of enabled controllers is
	// a relay, pointed at the guitar module while the module exists.
	// Text (code/core): the language of the text routines while the entry lives, set from the configuration.
	SongSettings songSettings;
	Game::CInputEnabledRelay inputEnabledRelay;
	Text::CLanguage language;
	struct SGameplayDeleter
	{
		void operator()(CGameplayParts* parts) const;
	};
	std::unique_ptr<CGameplayParts, SGameplayDeleter> gameplay;
	// Objects (entry_steps_objects.cpp): the object system of the running pass, made with the first object step and
	// dropped with the last, and the null services it is made with.
	Obj::SNullObjectServices nullObjectServices;
	CEngineObjectModels objectModels{engine, frameTimer};
	// Bones of objects answered through their skeleton components.
	Obj::CComponentSkeletons componentSkeletons;
	// Camera components make their cameras over the viewports and put them on them.
	Obj::CViewportCameras objectCameras{viewports};
	// Dynamic-light components own lights of the light manager; scripts push light groups on objects' models.
	Obj::CManagerObjectLights objectLights{lights};
	Obj::CComponentModelLights objectModelLights;
	// Light-volume components take slots of the engine's light-volume table.
	Obj::CEngineObjectLightVolumes objectLightVolumes{engine};
	std::unique_ptr<Obj::CObjectSystem> objects;
	// Frontend (code/frontend, entry_steps_frontend.cpp): the screen-element manager of the running pass over the
	// process-wide tracker, the scripts, the frame timer's clocks and the screen (viewport 0's projection is not
	// reached), with the container, window, sprite and viewport kinds, made after the front-end module and dropped
	// before the tracker; its script functions are bound to
	// it while it lives, the objects reach its identifier forms through the relay, and the shell's world reaches its
	// update and pause through the frontend world installed in the services meanwhile.
	Front::CProcessFrontendScripts frontendScripts;
	Front::CProcessElementClock frontendClock;
	CFrontendScreen frontendScreen{*this};
	Front::CNullElementProjection frontendProjection;
	CScreenElementsRelay screenElementsRelay;
	// The element kinds' textures (from the pass's asset manager), and the viewports viewport elements show.
	std::unique_ptr<Front::CAssetSpriteSources> spriteSources;
	Front::CNullSpriteSources noSpriteSources;
	Front::SViewportElementServices viewportElementServices{viewports, viewportTextureOverrides};
	std::unique_ptr<Front::CScreenElementManager> screenElements;
	std::unique_ptr<CFrontendWorld> frontendWorld;
	// Text (text elements, entry_steps_frontend.cpp): the fonts text elements reach, through the font registry; the
	// debug strings fonts queue, relayed to the engine's text pool once it is made (with the extra debug memory); the
	// services text elements are made with, once the engine's text pool exists.
	class CTextElementFonts final : public Front::IElementFonts
	{
	public:
		explicit CTextElementFonts(Vyn::CFontRegistry& registry) : m_registry(registry) {}
		Vyn::CFont* GetFont(uint32_t name, bool load) override { return m_registry.GetFont(name, load); }
		char16_t MapButtonDigit(char16_t digit) override;

	private:
		Vyn::CFontRegistry& m_registry;
	};
	class CDebugStringRelay final : public Vyn::IDebugStringQueue
	{
	public:
		explicit CDebugStringRelay(EntryContext& context) : m_context(context) {}
		bool QueueString(const Vyn::CFont& font, std::u16string_view text, float x, float y, float scaleX, float scaleY,
		                 float rotation, uint32_t colour) override;

	private:
		EntryContext& m_context;
	};
	CTextElementFonts textElementFonts{fonts};
	CDebugStringRelay debugStringRelay{*this};
	std::optional<Front::STextElementServices> textElementServices;
	// The engine's idle work while the node-array manager exists: one step of node-array parsing while the parser
	// is busy, else one queued node command; and the idle work it stood in for.
	class CNodeIdleWork final : public IIdleWork
	{
	public:
		explicit CNodeIdleWork(NodeAr::CNodeArrayParser* const& parser) : m_parser(parser) {}
		bool IsParserBusy() override;
		bool ProcessParser() override;
		bool AreNodeCommandsPending() override;
		bool ProcessNextNodeCommand() override;

	private:
		// The entry's node-array parser (null while there is none).
		NodeAr::CNodeArrayParser* const& m_parser;
	};
	CNodeIdleWork nodeIdleWork{nodeParser};
	IIdleWork* previousIdleWork = nullptr;
	// Physics (code/Gel/Physics, entry_steps_physics.cpp): the world manager, made by the engine start of the first
	// pass with the frame and settings it reads and kept while the entry lives, its script functions bound to it; the
	// shell's physics service over it (in place of the services' own while installed); the asset manager's owner of
	// its removal drain, which the relay the asset manager was made with points at.
	std::unique_ptr<CPhysicsFrame> physicsFrame;
	CPhysicsSettings physicsSettings{environment.config};
	std::unique_ptr<Phys::Manager> physics;
	bool physicsFunctionsBound = false;
	std::unique_ptr<CShellPhysics> shellPhysics;
	IPhysics* previousPhysics = nullptr;
	bool physicsInstalled = false;
	std::unique_ptr<Phys::CPhysicsAssets> physicsAssets;
	CPhysicsAssetsRelay physicsAssetsRelay;
	// The script system scripts run under while the entry lives, its object host and its event side: scripts reach
	// objects through the tracker once it holds some, asset contexts once the host has the asset manager, and
	// event receivers and handler tables while the tracker exists.
	CLoadingScriptHost scriptHost{loadingScreen};
	Obj::CProcessTrackerEvents trackerEvents;
	Script::CScriptSystem scriptSystem{
	    {.host = scriptHost, .eventTracker = trackerEvents, .tableFactory = trackerEvents}};

	// Movies (code/audio, code/frontend; entry_steps_movies.cpp): the movie player over the process timer, the FFmpeg
	// opener, the mixer's movie buss, the game's files and the game host's scripts, made by the first pass and kept
	// while the entry lives; its script functions bound to their family; the movie elements' and the shell's view of
	// it (the shell's service is installed while the player exists). The draw half pumps it and the guitar module
	// services it; its frames show through the movie screen, made over each pass's 2D draw list and the viewports and
	// dropped before it (the movies playing then are stopped).
	CEntryMovieClock movieClock;
	CEntryMovieFiles movieFiles;
	CEntryMovieScripts movieScripts{gameHost};
	std::unique_ptr<Movie::CMixerMovieSound> movieSound;
	CEntryMovieViewports movieViewports{viewports};
	std::unique_ptr<Movie::CMovieScreen> movieScreen;
	CEntryMovieDisplay movieDisplay{movieScreen};
	std::unique_ptr<Movie::CMoviePlayer> moviePlayer;
	std::unique_ptr<Movie::CMovieScriptFunctions> movieFunctions;
	std::unique_ptr<CEntryShellMovie> shellMovie;
	IMovie* previousMovie = nullptr;
	CEntryElementMovies elementMovies{moviePlayer};
	CEntryLoadingScreenMovie loadingScreenMovie{moviePlayer, movieScreen};
};

// entry_steps_movies.cpp: the movie player and its script functions (made once, kept while the entry lives), the
// movie element kind of the screen-element manager, and the player's release.
bool AddMovieScriptFunctions(EntryContext& context);
bool RegisterMovieElements(EntryContext& context);
void ReleaseMovies(EntryContext& context);
bool MakeMovieScreen(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseMovieScreen(EntryContext& context);

// Records the reason and answers false, for a step's return.
bool FailStep(EntryContext& context, const std::string& reason);

// Counts and lists what is missing: on stderr briefly, in the platform log
// in full (each skipped step and each unbound script function on a line).
void ReportBoot(EntryContext& context);

// Puts the process-wide services back and releases the window, the device
// and the skinning buffers.
void ReleaseEntryObjects(EntryContext& context);

// The steps of the start-up, pass and teardown tables (entry_steps.cpp), by subsystem. Each answers false
// after FailStep when the step failed.

// entry_steps_core.cpp: version, configuration, language, memory, random numbers, frame timer, tasks.
// Heap 1, the bottom-up heap; null without a memory manager.
Mem::Heap* BottomUpHeap();
bool WriteVersionString(EntryContext& context);
bool ScanCommandLine(EntryContext& context);
bool InitConfig(EntryContext& context);
bool InitLanguage(EntryContext& context);
bool InitExtraMemory(EntryContext& context);
bool InitSkaterHeap(EntryContext& context);
bool SeedRandom(EntryContext& context);
bool InitSinCosTable(EntryContext& context);
bool BeginHeapContext(EntryContext& context);
bool InitHashItemPool(EntryContext& context);
bool InitFrameTimer(EntryContext& context);
bool CreateTaskManager(EntryContext& context);
bool ReleaseTaskManager(EntryContext& context);
bool EndHeapContext(EntryContext& context);

// entry_steps_script.cpp: the script system.
bool InitChecksumNameTable(EntryContext& context);
bool InitGlobalFlagCache(EntryContext& context);
bool InitSymbolTable(EntryContext& context);
// Whether the registry holds every row's function already (a later pass finds them there).
bool RowsBound(std::span<const Script::SFunctionRow> rows);

// Script functions: the script pools make the symbols of every row bound by then; a row bound later gets its
// symbol from this (a no-op before the pools exist), or scripts calling it would find no such function.
void MakeLateFunctionSymbols(std::span<const Script::SFunctionRow> rows);
// Hands the registry the rows of a family bound to `owner` that are not bound yet: a later pass finds them all
// bound, and after an earlier entry's owner went (taking its rows with it) this entry's owner gets them.
template <typename TOwner>
bool AddUnboundRows(EntryContext& context, std::span<const Script::SFunctionRow> rows, TOwner& owner)
{
	std::vector<Script::SFunctionRow> unbound;
	for (const Script::SFunctionRow& row : rows)
	{
		if (!RowsBound(std::span(&row, 1)))
			unbound.push_back(row);
	}
	if (unbound.empty())
		return true;
	if (!Script::AddScriptFunctions(std::span<const Script::SFunctionRow>(unbound), owner))
		return FailStep(context, "the script-function registry refused the rows");
	// Rows bound after the script pools were made need their symbols made here.
	MakeLateFunctionSymbols(unbound);
	return true;
}
bool LibraryBound();
bool InitPools(EntryContext& context);
bool LoadEngineParams(EntryContext& context);
// Copies this platform's values of the loaded parameter file into the engine parameter block, then hands the
// render core its share (screen size, spatial far distance, frame-list sizes).
bool LoadEngineParamBlock(EntryContext& context);
bool UnloadEngineParams(EntryContext& context);
bool CreateScriptCache(EntryContext& context);
bool RegisterScriptCache(EntryContext& context);
bool StartScriptCache(EntryContext& context);
bool RunStartScripts(EntryContext& context);
bool DeleteSpawnedScripts(EntryContext& context);
bool ReleaseScriptCache(EntryContext& context);

// entry_steps_files.cpp: files, packages and assets.
bool InitFiles(EntryContext& context);
bool CreateFileSystemSingleton(EntryContext& context);
bool CreateFilePoll(EntryContext& context);
bool CreateAssetManager(EntryContext& context);
bool PushPassAssetContext(EntryContext& context);
bool RegisterExtensionNames(EntryContext& context);
bool SetZonePostLoadCallback(EntryContext& context);
bool LoadDebugPackage(EntryContext& context);
bool LoadScriptPackage(EntryContext& context);
bool RegisterFilePoll(EntryContext& context);
bool RegisterAssetManager(EntryContext& context);
bool StartAssetManager(EntryContext& context);
bool StartFilePoll(EntryContext& context);
bool UnloadScriptPackages(EntryContext& context);
bool UnloadBootPackages(EntryContext& context);
bool ReleaseAssetManager(EntryContext& context);
bool ReleaseFilePoll(EntryContext& context);
bool ReleaseFileSystemSingleton(EntryContext& context);
bool AddSaveScriptFunctions(EntryContext& context);
bool AddPakScriptFunctions(EntryContext& context);
bool AddZoneScriptFunctions(EntryContext& context);
bool AddAssetScriptFunctions(EntryContext& context);

// entry_steps_objects.cpp: objects, node arrays and proximity.
bool CreateTracker(EntryContext& context);
bool AddNodeScriptFunctions(EntryContext& context);
bool AddCompositeScriptFunctions(EntryContext& context);
bool AddInstanceScriptFunctions(EntryContext& context);
bool AddTrackerScriptFunctions(EntryContext& context);
bool AddCameraScriptFunctions(EntryContext& context);
bool AddObjectLightScriptFunctions(EntryContext& context);
bool AddPassScriptFunctions(EntryContext& context);
bool AddStateScriptFunctions(EntryContext& context);
bool AddTerrainScriptFunctions(EntryContext& context);
bool AddProximScriptFunctions(EntryContext& context);
bool RegisterObjectMembers(EntryContext& context);
bool CreateCompositeObjectManager(EntryContext& context);
bool RegisterAllComponents(EntryContext& context);
bool CreateInstanceManager(EntryContext& context);
bool ReleaseInstanceManager(EntryContext& context);
bool ReleaseCompositeObjectManager(EntryContext& context);
bool InstallObjectHost(EntryContext& context);
bool RemoveObjectHost(EntryContext& context);
bool CreateNodeArrayManager(EntryContext& context);
bool ResetNodeFlags(EntryContext& context);
bool InitProximity(EntryContext& context);
bool ClearProximity(EntryContext& context);
bool ReleaseNodeArrayManager(EntryContext& context);
bool ReleaseTracker(EntryContext& context);

// entry_steps_frontend.cpp: the screen-element manager and its script functions.
bool CreateScreenElementManager(EntryContext& context);
bool ReleaseScreenElementManager(EntryContext& context);

// entry_steps_input.cpp: the PC input devices and the input manager.
bool CreateInputDevices(EntryContext& context);
bool AddInputDevicesTask(EntryContext& context);
bool ReleaseInputDevices(EntryContext& context);
bool AcquireInputManager(EntryContext& context);
bool SetStickAsDpad(EntryContext& context);
bool AddInputManagerTask(EntryContext& context);
bool ReleaseInputManager(EntryContext& context);

// entry_steps_audio.cpp: sound.
// Makes the sound system (first pass) and binds the sound script functions to it.
bool AddSoundScriptFunctions(EntryContext& context);
bool InitSound(EntryContext& context);
// Takes the sound system out of the services and drops it (at the entry's end).
void ReleaseSound(EntryContext& context);

// entry_steps_render.cpp: the render core's screen size, the window, the device with the render core over it, and
// the CPU-skinning buffers.
// Reads the render core's values of the engine parameter block.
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

// entry_steps_viewports.cpp: the initial viewports of the default screen mode (the screen aspect and the device's
// path first); the viewports freed (before the render core goes).
bool InitViewports(EntryContext& context);
void ReleaseViewports(EntryContext& context);

// entry_steps_textures.cpp: the texture owner and the UI texture dictionary.
bool LoadUiTextures(EntryContext& context);
// Marks the services the texture family waits for missing and registers its rows.
bool AddTextureScriptFunctions(EntryContext& context);
// The sprites' owner over the 2D draw list.
bool MakeSprites(EntryContext& context);
void ReleaseSprites(EntryContext& context);
bool MakeEngine(EntryContext& context, Host::IGraphicsDevice& device);
// Scenes (entry_steps_scenes.cpp): made by the render core's step once its parts exist, released after the engine.
bool MakeScenes(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseScenes(EntryContext& context);
// The engine's display settings, settings script functions and sprite texture dictionary (after the UI textures).
bool SetUpEngineDisplay(EntryContext& context);
// entry_steps_shadows.cpp: the shadow script functions, UpdateRaduraFuncs and UpdateAtmosphere, bound to their
// owners.
bool AddShadowScriptFunctions(EntryContext& context);
void ReleaseEngine(EntryContext& context);
// The engine start of every pass (once the engine exists) and its shutdown at the end of the pass.
bool StartEngineParts(EntryContext& context);
bool ShutdownEngine(EntryContext& context);
// An engine hook that has no work on this platform; it runs on the engine once the device made it (a later pass).
template <void (Vyn::CEngine::*Hook)()> bool RunEngineHook(EntryContext& context)
{
	if (context.engine != nullptr)
		(context.engine.get()->*Hook)();
	return true;
}
// Drops the texture owner (at the entry's end, before the device).
void ReleaseTextures(EntryContext& context);
// The texture owner over the kept device, made by the first step that needs it.
Vyn::CTextureSystem& MakeTextureSystem(EntryContext& context, Host::IGraphicsDevice& device);
// entry_steps_physics.cpp: the physics world.
// Makes the world manager (first pass) and binds the physics script functions to it.
bool AddPhysicsScriptFunctions(EntryContext& context);
// Builds the world (first pass), installs the shell's physics service over it and points the asset manager's relay
// at it.
bool StartPhysics(EntryContext& context);
// Puts the services' physics back and drops the world manager (at the entry's end).
void ReleasePhysics(EntryContext& context);

// entry_steps_game.cpp: the song settings and the gameplay owner, the module manager and its modules, the main loop.
bool ReadSongSettings(EntryContext& context);
bool AddSongScriptFunctions(EntryContext& context);
bool AddScoreScriptFunctions(EntryContext& context);
bool AddPlayerInputScriptFunctions(EntryContext& context);
// The global tags, the file search, the text dumps, the gameplay's small helpers and the guitar-controller queries.
bool AddGlobalTagScriptFunctions(EntryContext& context);
// Unbinds the families that AddGlobalTagScriptFunctions bound.
void RemoveGlobalTagScriptFunctions(EntryContext& context);
// Binds the game's general script functions to the entry's owner; the network game, particle systems, cutscenes and
// input components they wait for are marked missing.
bool AddGameFunctions(EntryContext& context);
bool CreateModuleManager(EntryContext& context);
bool SetIdleCallback(EntryContext& context);
bool CreateThreadCallbackQueue(EntryContext& context);
bool CreateGame(EntryContext& context);
bool CreateRadura(EntryContext& context);
bool CreateFrontEnd(EntryContext& context);
bool AddModuleManagerTask(EntryContext& context);
bool RegisterFrontEnd(EntryContext& context);
bool RegisterCallbacks(EntryContext& context);
bool StartFrontEnd(EntryContext& context);
bool StartCallbacks(EntryContext& context);
bool RunMainLoop(EntryContext& context);
bool StopAllModules(EntryContext& context);
bool ReleaseRadura(EntryContext& context);
bool ReleaseGame(EntryContext& context);
bool ReleaseFrontEnd(EntryContext& context);
bool ReleaseThreadCallbackQueue(EntryContext& context);
bool ReleaseModuleManager(EntryContext& context);

} // namespace App
