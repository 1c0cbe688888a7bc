// The entry's objects (entry_steps_objects.cpp): the objects' models through the engine, and the steps of the
// tracker, the object system, node arrays and proximity.
#pragma once

#include <memory>

#include "app/shell_services.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "entry_step.h"
#include "files/async_file_sys.h"
#include "objects/components/ad_script_functions.h"
#include "objects/components/camera_component.h"
#include "objects/components/level_ad_textures.h"
#include "objects/components/object_lights.h"
#include "objects/components/particle_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_services.h"
#include "objects/system/object_system.h"
#include "objects/system/particle_world.h"
#include "packages/zones/zone_man.h"
#include "render/core/effect_pass_state.h"
#include "render/core/engine_services.h"
#include "render/core/ripple_map.h"
#include "render/scene/engine.h"
#include "render/weather/weather_rain.h"
#include "render/weather/wind.h"

namespace Ass
{
class CAssMan;
}
namespace Mdl
{
class FrontEnd;
}
namespace Game
{
class CGame;
}
namespace Vyn
{
class CRenderValues;
class CTextureSystem;
} // namespace Vyn
namespace NodeAr
{
class CNodeArrayParser;
}

namespace Obj
{
class CProximManager;
}

namespace App
{

class CEntryGameNetGame;

// Objects' models (code/objects, entry_steps_objects.cpp): made by the engine while it exists (none without it), and
// the frame step of the process-wide timer.
class CEngineObjectModels final : public Obj::IObjectModels
{
public:
	CEngineObjectModels(const std::unique_ptr<Vyn::CEngine>& engine, const Sys::CFrameTimer& timer,
	                    Ass::CAssMan* const& assets)
	    : m_engine(engine), m_timer(timer), m_assets(assets)
	{
	}
	Vyn::CModel* CreateModel() override;
	void DestroyModel(Vyn::CModel* model) override;
	float FrameTime() override;
	Vyn::CGeom* GetSectorGeom(uint32_t name) override;
	Vyn::CTexDict* GetTexDict(uint32_t name) override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	const Sys::CFrameTimer& m_timer;
	Ass::CAssMan* const& m_assets;
};

// The objects' cameras (code/objects, entry_steps_objects.cpp): the viewports' current and closest cameras (every
// active viewport counts for the closest), and the game's players (none while there is no game). Our cameras have no
// view factor of their own: 1. An object's model counts as seen when a view listed it for the last frame built: its
// render instances record the presented-frame count at which a view last listed them.
class CObjectViewServices final : public Obj::IViewServices
{
public:
	// `game`: the entry's slot of the pass's game task.
	CObjectViewServices(const Vyn::CViewportManager& viewports, Game::CGame* const& game,
	                    const Sys::CFrameTimer& frameTimer)
	    : m_viewports(viewports), m_game(game), m_frameTimer(frameTimer)
	{
	}
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override;
	bool GetCurrentCameraViewFactor(float* out) override;
	bool GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* out) override;
	bool IsModelVisible(Obj::CCompositeObject& object) override;
	int GetNumPlayers() override;
	// The local player's object of the match, while the game's network manager exists.
	bool GetLocalNetPlayerPosition(Mth::Vector* out) override;

	// The game's side of the network manager (entry_network.h), set while the manager exists.
	CEntryGameNetGame* netGame = nullptr;

private:
	const Vyn::CViewportManager& m_viewports;
	Game::CGame* const& m_game;
	const Sys::CFrameTimer& m_frameTimer;
};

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
bool AddAdScriptFunctions(EntryContext& context);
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

// The engine's idle work while the node-array manager exists: one step of node-array parsing while the parser is busy,
// else one queued node command.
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

// What a wait for zone loads runs and asks of the front end's idle work: the node-array parser's steps, and the
// front end's idle work as a whole (none without a front end).
class CZoneIdleWork final : public PakMan::IZoneIdleWork
{
public:
	CZoneIdleWork(CNodeIdleWork& nodes, Mdl::FrontEnd* const& frontEnd) : m_nodes(nodes), m_frontEnd(frontEnd) {}
	void ProcessPendingNodeArrays() override;
	bool IsIdleWorkPending() override;
	void FlushIdleWork() override;

private:
	CNodeIdleWork& m_nodes;
	Mdl::FrontEnd* const& m_frontEnd;
};

// The weather's step of the world render: the wind and its sources advance by the last frame's length, the wind
// goes to the shaders' weather direction while the effect passes stand, and the rain moves (in a frame built with a
// viewport flagged for it).
class CFrameWeather final : public Vyn::IFrameWeather
{
public:
	CFrameWeather(Vyn::CWeather& weather, const Sys::CFrameTimer& timer,
	              const std::unique_ptr<Vyn::CEffectPassState>& passes)
	    : m_weather(weather), m_timer(timer), m_passes(passes)
	{
	}
	void UpdateWeather() override
	{
		m_weather.Update(m_timer.GetFrameLength());
		if (m_passes != nullptr)
			m_weather.UploadWind(*m_passes);
		// The rain's frame of updates was begun by the per-frame reset of the draw half (device.h); it advances when
		// the frame's build had a viewport flagged for the weather.
		if (rain != nullptr)
			rain->UpdateFrame(m_timer.GetFrameLength(), m_weather.GetCurrentWind());
		// The ripple map steps for the viewport that asked for it in the frame's build, taking the frame's splashes.
		if (ripples != nullptr)
			ripples->StepFrame(m_timer.GetFrameLength());
	}
	// The rain (the render part's, while it stands): its counts and drops move with the wind.
	Vyn::CWeatherRain* rain = nullptr;
	// The ripple map (the render part's, while it stands).
	Vyn::CRippleMap* ripples = nullptr;

private:
	Vyn::CWeather& m_weather;
	const Sys::CFrameTimer& m_timer;
	const std::unique_ptr<Vyn::CEffectPassState>& m_passes;
};

// The level's textures the ads replace: the level texture dictionary asset's (while the asset manager has it), on
// the texture owner's device.
class CLevelAdTextureSource final : public Obj::IAdTextureDictionary
{
public:
	static constexpr uint32_t kLevelTexDictAsset = 0x5402F5E5;

	CLevelAdTextureSource(Ass::CAssMan* const& assets, const std::unique_ptr<Vyn::CTextureSystem>& textures)
	    : m_assets(assets), m_textures(textures)
	{
	}
	Vyn::CTexDict* LevelTextures() override;
	Host::IGraphicsDevice* Device() override;

private:
	Ass::CAssMan* const& m_assets;
	const std::unique_ptr<Vyn::CTextureSystem>& m_textures;
};

// Impressions are measured through the main viewport, its camera, the engine's scene sectors and the screen size.
class CAdViewServices final : public Obj::IAdView
{
public:
	static constexpr uint32_t kMainViewport = 0x071F4183;

	// The game pause is the front end's that `frontEnd` points at (null: not paused).
	CAdViewServices(const Vyn::CViewportManager& viewports, const std::unique_ptr<Vyn::CEngine>& engine,
	                const Vyn::CRenderValues& renderValues, Mdl::FrontEnd* const& frontEnd)
	    : m_viewports(viewports), m_engine(engine), m_renderValues(renderValues), m_frontEnd(frontEnd)
	{
	}
	bool HasMainViewport() override { return m_viewports.FindViewport(kMainViewport) != nullptr; }
	bool CameraPosition(Mth::Vector& out) override;
	bool GamePaused() override;
	bool SectorBox(uint32_t sector, Mth::Vector& min, Mth::Vector& max) override;
	void ToScreen(const Mth::Vector& point, float& x, float& y, float& depth) override;
	Obj::SAdScreen Screen() override;

private:
	const Vyn::CViewportManager& m_viewports;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	const Vyn::CRenderValues& m_renderValues;
	Mdl::FrontEnd* const& m_frontEnd;
};

// Our posters' folder: "ads" in the game's data folder, through the file system `files` holds while it exists (the
// holder outlives this), so that it does not hang on the working folder.
class CDataAdPosterFolder final : public Obj::IAdPosterFolder
{
public:
	explicit CDataAdPosterFolder(const File::FileSystemOwner& files) : m_files(files) {}
	std::string PosterFolder() override;

private:
	const File::FileSystemOwner& m_files;
};

// The shell's advertising service: the program's exit shuts the advertising client down.
class CShellAdvertising final : public IAdvertising
{
public:
	explicit CShellAdvertising(Obj::CAdvertising& ads) : m_ads(ads) {}
	void Shutdown() override { m_ads.Shutdown(); }

private:
	Obj::CAdvertising& m_ads;
};

// Objects (code/objects): the entry's part of the context.
struct SObjectContext
{
	SObjectContext(const std::unique_ptr<Vyn::CEngine>& engine, Vyn::CViewportManager& viewports,
	               Vyn::CLightManager& lights, const Sys::CFrameTimer& frameTimer, Game::CGame* const& game,
	               Ass::CAssMan* const& assets, const std::unique_ptr<Vyn::CTextureSystem>& textures,
	               const Vyn::CRenderValues& renderValues, const File::FileSystemOwner& files, Vyn::CWeather& weather,
	               const std::unique_ptr<Vyn::CEffectPassState>& effectPasses, Mdl::FrontEnd* const& frontEnd)
	    : objectModels(engine, frameTimer, assets), objectCameras(viewports), objectView(viewports, game, frameTimer),
	      objectLights(lights), objectLightVolumes(engine), frameWeather(weather, frameTimer, effectPasses),
	      particleWorld({objects, engine, weather, objectView, viewports}), nodeIdleWork(nodeParser),
	      zoneIdleWork(nodeIdleWork, frontEnd), adTextureSource(assets, textures),
	      adView(viewports, engine, renderValues, frontEnd), adPosterFolder(files)
	{
	}

	// The entry's node-array parser (made over the packages owner's zone maps with the first node-array manager) and
	// proximity manager (made when the proximity family is bound), handed to each pass's object system and deleted
	// when the entry goes.
	NodeAr::CNodeArrayParser* nodeParser = nullptr;
	Obj::CProximManager* proximity = nullptr;

	// Objects (entry_steps_objects.cpp): the object system of the running pass, made with the first object step and
	// dropped with the last, and the null physics and feelers the objects' physics answers with while it has no world.
	Obj::SNullObjectServices nullObjectServices;
	CEngineObjectModels objectModels;
	// Bones of objects answered through their skeleton components.
	Obj::CComponentSkeletons componentSkeletons;
	// Camera components make their cameras over the viewports and put them on them.
	Obj::CViewportCameras objectCameras;
	// Distance culling, suspending and fading ask the viewports' cameras.
	CObjectViewServices objectView;
	// Dynamic-light components own lights of the light manager; scripts push light groups on objects' models.
	Obj::CManagerObjectLights objectLights;
	Obj::CComponentModelLights objectModelLights;
	// Light-volume components take slots of the engine's light-volume table.
	Obj::CEngineObjectLightVolumes objectLightVolumes;
	// Flexible particle components make their systems with the render part's particle manager, while it exists.
	Obj::CManagerObjectParticles objectParticles;
	std::unique_ptr<Obj::CObjectSystem> objects;
	// The weather (the render part's) advances with the world render each frame.
	CFrameWeather frameWeather;
	// The particle systems' owners are objects of the pass's system, their scripts run on them; their wind is the
	// weather's and their camera the viewports' current one.
	Obj::CObjectParticleWorld particleWorld;
	// The engine's idle work while the node-array manager exists, and the idle work it stood in for.
	CNodeIdleWork nodeIdleWork;
	// Handed to the zone maps while the node-array manager exists.
	CZoneIdleWork zoneIdleWork;
	IIdleWork* previousIdleWork = nullptr;
	// In-game advertising over our own posters in the data's "ads" folder; its manager is made by "OrbelanInit".
	CLevelAdTextureSource adTextureSource;
	Obj::CLevelAdTextures adTextures{adTextureSource};
	CAdViewServices adView;
	CDataAdPosterFolder adPosterFolder;
	Obj::CAdvertising advertising{adPosterFolder, adTextures, adView};
	CShellAdvertising shellAdvertising{advertising};
	IAdvertising* previousAdvertising = nullptr;
};

} // namespace App
