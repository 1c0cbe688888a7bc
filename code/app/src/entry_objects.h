// The entry's objects (entry_steps_objects.cpp): the objects' models through the engine, and the steps of the
// tracker, the object system, node arrays and proximity.
#pragma once

#include <memory>

#include "app/shell_services.h"
#include "core/log_once.h"
#include "entry_step.h"
#include "objects/components/ad_script_functions.h"
#include "objects/components/camera_component.h"
#include "objects/components/object_lights.h"
#include "objects/components/particle_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_services.h"
#include "objects/system/object_system.h"
#include "render/scene/engine.h"

namespace Game
{
class CGame;
}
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

// The particle systems' world over the pass's object system: an owner exists while the system finds its object; the
// systems' spheres go into the engine's BVS while there is an engine. The weather's wind, the particle scripts and
// the camera are not reached (said once by the null world's answers).
class CObjectParticleWorld final : public Vyn::IParticleWorld
{
public:
	CObjectParticleWorld(const std::unique_ptr<Obj::CObjectSystem>& objects,
	                     const std::unique_ptr<Vyn::CEngine>& engine)
	    : m_objects(objects), m_engine(engine)
	{
	}
	bool OwnerExists(uint32_t id) override { return m_objects != nullptr && m_objects->FindObject(id) != nullptr; }
	Mth::Vector GlobalWind() override { return m_none.GlobalWind(); }
	bool FindWindSource(const Mth::Vector& centre, float radius, Vyn::SParticleWindSource& source) override
	{
		return m_none.FindWindSource(centre, radius, source);
	}
	Mth::Vector WindForce(const Vyn::SParticleWindSource& source, const Mth::Vector& at) override
	{
		return m_none.WindForce(source, at);
	}
	void RunScript(uint32_t script, Script::CStruct* params, uint32_t object) override
	{
		m_none.RunScript(script, params, object);
	}
	bool CurrentCamera(Mth::Vector& position) override { return m_none.CurrentCamera(position); }
	uint32_t ActiveViewports() override { return m_none.ActiveViewports(); }
	void EnterBvs(Vyn::IBvsSphere& system, int32_t& id) override
	{
		if (m_engine == nullptr)
			return;
		m_engine->RemoveFromBVS(system, id);
		m_engine->sBvsAddKind3(system, id);
	}
	void LeaveBvs(Vyn::IBvsSphere& system, int32_t& id) override
	{
		if (m_engine != nullptr)
			m_engine->RemoveFromBVS(system, id);
	}

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	Vyn::CNullParticleWorld m_none;
};

// The level's textures as ad images would replace them: this version does not decode ad images into the level's
// texture dictionary, so each delivery is refused (said once) and the billboard keeps its own texture.
class CUnbuiltAdTextures final : public Obj::IAdTextures
{
public:
	bool ReplaceTexture(std::string_view, std::span<const uint8_t>) override
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotBuilt, "ad images in level textures");
		return false;
	}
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
	               Vyn::CLightManager& lights, const Sys::CFrameTimer& frameTimer, Game::CGame* const& game)
	    : objectModels(engine, frameTimer), objectCameras(viewports), objectView(viewports, game, frameTimer),
	      objectLights(lights), objectLightVolumes(engine), particleWorld(objects, engine), nodeIdleWork(nodeParser)
	{
	}

	// The entry's node-array parser (made over the packages owner's zone maps with the first node-array manager) and
	// proximity manager (made when the proximity family is bound), handed to each pass's object system and deleted
	// when the entry goes.
	NodeAr::CNodeArrayParser* nodeParser = nullptr;
	Obj::CProximManager* proximity = nullptr;

	// Objects (entry_steps_objects.cpp): the object system of the running pass, made with the first object step and
	// dropped with the last, and the null services it is made with.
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
	// The particle systems' owners are objects of the pass's system.
	CObjectParticleWorld particleWorld;
	// The engine's idle work while the node-array manager exists, and the idle work it stood in for.
	CNodeIdleWork nodeIdleWork;
	IIdleWork* previousIdleWork = nullptr;
	// In-game advertising over our own posters in the data's "ads" folder; its manager is made by "OrbelanInit".
	CUnbuiltAdTextures adTextures;
	Obj::CAdvertising advertising{"ads", adTextures};
	CShellAdvertising shellAdvertising{advertising};
	IAdvertising* previousAdvertising = nullptr;
};

} // namespace App
