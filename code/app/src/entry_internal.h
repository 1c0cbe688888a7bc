// The entry's context, the composition root every step works on: the entry's own run (the environment, the pass, what
// the entry has to report) and each subsystem's part (a struct of its entry_<subsystem>.h, with the instances the
// passes keep and the adapters that subsystem's wiring is made of). Members are made in the order they are declared and
// dropped in reverse, so the parts stand where their members' lifetimes need them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anim/anim_system.h"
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
#include "entry_anim.h"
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
#include "entry_network.h"
#include "entry_objects.h"
#include "entry_physics.h"
#include "entry_regions.h"
#include "entry_render.h"
#include "entry_script.h"
#include "entry_shadows.h"
#include "entry_shell.h"
#include "entry_splats.h"
#include "entry_step.h"
#include "entry_viewer.h"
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
#include "gel/scripting/values/script_fwd.h"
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

namespace Mem
{
class Heap;
}

namespace App
{

struct EntryContext
{
	explicit EntryContext(const EntryEnvironment& env) : environment(env) {}

	// The entry's own run: what it was started with, the error it reports, the pass it is at, the start script's
	// flags, how its passes ended, the steps it skipped and whether the boot was reported.
	EntryEnvironment environment;
	std::string error;
	// 0 during the start-up, then the number of the running pass.
	int pass = 0;
	StartScriptFlags flags;
	// The main loop's exit came back (a test's exit): the entry stops.
	bool exited = false;
	// A pass stopped at a failed step: what it made is released with the entry.
	bool passFailed = false;
	std::vector<std::string> skipped;
	bool bootReported = false;

	// Core (entry_steps_core.cpp).
	SCoreContext core;
	// Files, packages, assets and saves (entry_steps_files.cpp): before every part that reads files.
	SFilesContext files;
	// The shell (entry_steps.cpp, entry_steps_script.cpp).
	SShellContext shellParts{environment,     files.packages,      files.fileSystem, objectParts.objects,
	                         core.frameTimer, inputs.inputDevices, inputs.input,     core.tasks};
	// Animation (entry_steps.cpp): after the files part, whose asset manager it reads.
	SAnimContext anim{files.assets, core.frameTimer, inputs.input};
	// Input (entry_steps_input.cpp).
	SInputContext inputs{core.tasks, game.frontEnd, network.gameNet, network.host};

	// Sound (entry_steps_audio.cpp).
	SAudioContext audio{environment.config, objectParts.objects, viewportParts.viewports};

	// Game (entry_steps_game.cpp, entry_steps_tags.cpp).
	SGameContext game{shellParts.controllerFunctions,
	                  shellParts.services,
	                  objectParts.objects,
	                  files.packages.ZoneMaps(),
	                  core.frameTimer,
	                  inputs.inputDevices,
	                  audio.sound,
	                  display.entryDisplay,
	                  anim.animSystem.Shared(),
	                  core.tasks};

	// Render core (entry_steps_render.cpp and the render steps beside it).
	SRenderContext render{engineParts.engine, shadows.shadowSettings, core.frameTimer,  objectParts.objects,
	                      core.random,        files.assets,           files.fileSystem, anim.animSystem};
	// Render viewports (entry_steps_viewports.cpp).
	SViewportContext viewportParts{render.renderCore,       render.renderTargetSets,
	                               render.renderValues,     engineParts.engineTargetRelease,
	                               render.shadowMapPass,    render.nodeLists,
	                               render.textures,         render.viewportLists,
	                               render.nullWorldBuild,   render.frameTextures,
	                               render.effectPasses,     render.builtinShaders,
	                               core.frameTimer,         files.assets,
	                               render.rain.HeightMap(), &render.weatherRenderer};
	// Shadows (entry_steps_shadows.cpp).
	SShadowContext shadows{viewportParts.viewports, objectParts.objects, render.renderValues, render.sceneManager};
	// Display (entry_steps_display.cpp).
	SDisplayContext display{*this, files.assets};
	// Fonts (entry_steps_fonts.cpp).
	SFontContext fontParts{*this, frontend.debugStringRelay};
	// Engine (entry_steps_engine.cpp).
	SEngineContext engineParts{&render.instanceBvs,
	                           files.assets,
	                           render.modelLightsTable,
	                           render.collCapsules,
	                           viewportParts.viewportWorldBuild,
	                           render.sceneFrameDuration,
	                           render.textures,
	                           render.sceneManager,
	                           objectParts.objects};
	// Loading screen (entry_steps_render.cpp, entry_steps_loading.cpp).
	SLoadingContext loading{render.renderFrames, engineParts.engine};
	// BVS script functions (entry_steps_engine.cpp).
	SBvsContext bvs{engineParts.engine,  frontend.screenElements, objectParts.objects,
	                render.sceneManager, viewportParts.viewports, render.renderValues};

	// Gameplay (entry_steps_game.cpp).
	SGameplayContext gameplayParts;
	// Objects (entry_steps_objects.cpp).
	SObjectContext objectParts{engineParts.engine,  viewportParts.viewports,
	                           render.lights,       core.frameTimer,
	                           game.task,           files.assets,
	                           render.textures,     render.renderValues,
	                           files.fileSystem,    render.weather,
	                           render.effectPasses, game.frontEnd};
	// Frontend (entry_steps_frontend.cpp).
	SFrontendContext frontend{*this, viewportParts.viewports, viewportParts.viewportTextureOverrides, fontParts.fonts};
	// Physics (entry_steps_physics.cpp).
	SPhysicsContext physicsParts{environment.config,
	                             objectParts.objects,
	                             engineParts.engine,
	                             {engineParts.engine, render.renderCore, render.vertexFormats, render.builtinShaders,
	                              render.materialBinder, render.sceneMaterialEffects, render.sceneManager},
	                             objectParts.nullObjectServices.physics,
	                             objectParts.nullObjectServices.feelers,
	                             files.assets};
	// Texture splats and spawned polys (entry_splats.h): the splats and polys in the render part's slots, the splats'
	// box feelers over the physics world.
	CEntrySplats splats{render.textureSplats,
	                    render.spawnedPolys,
	                    core.frameTimer,
	                    physicsParts.physics,
	                    {engineParts.engine, render.renderCore, render.vertexFormats, render.builtinShaders,
	                     render.materialBinder, render.sceneMaterialEffects, render.sceneManager},
	                    render.sceneManager,
	                    files.assets};
	// The shatter pieces' and the splats' per-frame updates, run by the render service (entry_splats.h).
	CEntryPlatformRenderUpdates platformRenderUpdates{render.shatter, splats};
	// Regions (entry_steps_regions.cpp).
	SRegionsContext regionParts{files.packages,          render,         engineParts.engine, render.sceneManager,
	                            viewportParts.viewports, fontParts.fonts};
	// Network (entry_steps_network.cpp).
	SNetworkContext network{core.frameTimer, environment.config};
	// Scripts (entry_steps_script.cpp).
	SScriptContext scripting{loading.loadingScreen, objectParts.objectView};
	// The picture tests' outdoor-venue hook (entry_steps_script.cpp).
	SOutdoorVenueHook outdoorVenue;
	// The end of a run whose scripts cannot be loaded (entry_steps_script.cpp).
	SRefusedScriptWatch refusedScripts{*this};

	// Movies (entry_steps_movies.cpp).
	SMovieContext movies{shellParts.gameHost, viewportParts.viewports, loading.loadingFunctions};

	// The model viewer (entry_steps_viewer.cpp).
	SViewerContext viewer{*this};
};

// Counts and lists what is missing: on stderr briefly, in the platform log
// in full (each skipped step and each unbound script function on a line).
void ReportBoot(EntryContext& context);

// Puts the process-wide services back and releases the window, the device
// and the skinning buffers.
void ReleaseEntryObjects(EntryContext& context);

} // namespace App
