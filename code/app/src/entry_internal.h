// The entry's context, the composition root every step works on: the environment, the instances a pass keeps for
// later steps, what the entry has to report, and each subsystem's part (a struct of its entry_<subsystem>.h, with
// the adapters that subsystem's wiring is made of). Members are made in the order they are declared and dropped in
// reverse, so the parts stand where their members' lifetimes need them.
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
#include "entry_audio.h"
#include "entry_core.h"
#include "entry_display.h"
#include "entry_engine.h"
#include "entry_files.h"
#include "entry_fonts.h"
#include "entry_frontend.h"
#include "entry_game.h"
#include "entry_input.h"
#include "entry_loading.h"
#include "entry_movies.h"
#include "entry_objects.h"
#include "entry_physics.h"
#include "entry_render.h"
#include "entry_script.h"
#include "entry_shadows.h"
#include "entry_step.h"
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
#include "objects/model/object_script_host.h"
#include "objects/model/object_tracker.h"
#include "objects/system/level_node_functions.h"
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
	CShell shell{packages, objectParts.objects};
	Services& services;
	Game::CProcessGameHost gameHost{services, objectParts.objects, frameTimer};
	CShellScriptFunctions shellFunctions{services};
	CConfigScriptFunctions configFunctions{Sys::GetConfig(), File::GetDebugLog(), frameTimer};
	CControllerScriptFunctions controllerFunctions{services, inputs.inputDevices, inputs.input};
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
	// Input (entry_steps_input.cpp).
	SInputContext inputs;

	// Sound (entry_steps_audio.cpp).
	SAudioContext audio{environment.config, objectParts.objects};

	// Assets (entry_steps_files.cpp).
	SAssetRelays assetRelays;
	// The entry's references to the process's node-array parser (made over the packages owner's zone maps with the
	// first node-array manager) and to the process-wide proximity manager (taken when the proximity family is bound),
	// given back when the entry goes.
	NodeAr::CNodeArrayParser* nodeParser = nullptr;
	Obj::CProximManager* proximity = nullptr;

	// Game (entry_steps_game.cpp, entry_steps_tags.cpp).
	SGameContext game{controllerFunctions, services, objectParts.objects, packages.ZoneMaps(), frameTimer};

	// Files, packages, assets and saves (entry_steps_files.cpp): the save system over the file device and the
	// game's progression data (above), made by the first pass; its script functions go with it.
	std::unique_ptr<Mc::CSaveSystem, SUnbindAndDelete> saves;

	// Kept from the first pass on (the window, the device and the buffers
	// are not torn down between passes).
	Sys::CPlatform* platform = nullptr;
	// Render core (entry_steps_render.cpp and the render steps beside it).
	SRenderContext render{engineParts.engine, shadows.shadowSettings, frameTimer, objectParts.objects};
	// Render viewports (entry_steps_viewports.cpp).
	SViewportContext viewportParts{render.renderCore,
	                               render.renderTargetSets,
	                               render.renderValues,
	                               engineParts.engineTargetRelease,
	                               render.shadowMapPass,
	                               render.nodeLists,
	                               render.textures,
	                               render.viewportLists,
	                               render.nullWorldBuild,
	                               render.frameTextures,
	                               render.effectPasses,
	                               render.builtinShaders,
	                               frameTimer};
	// Shadows (entry_steps_shadows.cpp).
	SShadowContext shadows{viewportParts.viewports, objectParts.objects};
	// DebugTransform (code/game): a height in front of the player's camera projected through "bg_viewport".
	Game::CDebugTransform debugTransform{viewportParts.viewports, render.renderValues};
	CAtmosphereFunctions atmosphereFunctions{render.sceneManager};
	// Timed material-parameter changes (code/render) on the loaded scenes' sectors: processed once per frame on task
	// stack 1, emptied when the scenes go.
	Vyn::CSceneSectorGeometry materialSectors{render.sceneManager};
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
	Vyn::CModelLightsTable modelLightsTable{modelLightSettings, render.lights};
	Gfx::CCollCapsuleRegistry collCapsules;
	// The capture device scripts drive (state without a camera) and its family's owner.
	Sys::CaptureDevice captureDevice;
	CCaptureScriptFunctions captureFunctions{captureDevice, assets};
	// Texture script functions (code/render, entry_steps_texture_functions.cpp): the texture, colour, textured-poly
	// and vertex-colour family, reaching the asset manager, the scene manager and the texture owner once each exists.
	Vyn::CTextureScriptFunctions textureFunctions{assets, render.sceneManager, render.textures};
	// Fonts (entry_steps_fonts.cpp).
	SFontContext fontParts{*this, frontend.debugStringRelay};
	// Sprites (code/render, entry_steps_sprites.cpp): the owner that makes sprites in the 2D draw list, made right
	// after the list and dropped right before it.
	std::unique_ptr<Vyn::CSprites> sprites;
	// Render FX material updates (code/render): the FX material updates a script asks for, over the scene manager,
	// the texture owner (through the engine's queries, declared below: only their address is kept) and the asset
	// manager, each once made.
	Vyn::CSceneFXMaterials fxMaterialScenes{render.sceneManager, engineParts.engineTextures, assets};
	VynXenon::CFXMaterialUpdater fxMaterialUpdates{fxMaterialScenes};
	// Engine (entry_steps_engine.cpp).
	SEngineContext engineParts{
	    &render.instanceBvs,       assets,         modelLightsTable, collCapsules, viewportParts.viewportWorldBuild,
	    render.sceneFrameDuration, render.textures};
	// Loading screen (entry_steps_render.cpp, entry_steps_loading.cpp).
	SLoadingContext loading{render.renderFrames, engineParts.engine};
	// Prims (code/render, entry_steps_engine.cpp): the engine's registered prims are drawn through the viewports'
	// node lists while there are lists.
	CViewportPrims viewportPrims{render.nodeLists};
	bool heapContextOpen = false;
	Script::CShellScripts shellScripts;
	// BVS script functions (entry_steps_engine.cpp).
	SBvsContext bvs{engineParts.engine, frontend.screenElements};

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
	// Objects (entry_steps_objects.cpp).
	SObjectContext objectParts{engineParts.engine, viewportParts.viewports, render.lights, frameTimer, nodeParser};
	// Frontend (entry_steps_frontend.cpp).
	SFrontendContext frontend{*this, viewportParts.viewports, viewportParts.viewportTextureOverrides, fontParts.fonts};
	// Physics (entry_steps_physics.cpp).
	SPhysicsContext physicsParts{environment.config};
	// Scripts (entry_steps_script.cpp).
	SScriptContext scripting{loading.loadingScreen};

	// Movies (entry_steps_movies.cpp).
	SMovieContext movies{gameHost, viewportParts.viewports};
};

// Counts and lists what is missing: on stderr briefly, in the platform log
// in full (each skipped step and each unbound script function on a line).
void ReportBoot(EntryContext& context);

// Puts the process-wide services back and releases the window, the device
// and the skinning buffers.
void ReleaseEntryObjects(EntryContext& context);

} // namespace App
