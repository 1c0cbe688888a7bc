// The entry's physics world (entry_steps_physics.cpp).
#pragma once

#include "app/shell_physics.h"
#include "app/shell_services.h"
#include "entry_step.h"
#include "gel/physics/feeler_functions.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/proxim_phantoms.h"
#include "gel/physics/rigid_body.h"
#include "gel/physics/scene_collision.h"
#include "gel/physics/scene_collision_assets.h"
#include "objects/model/object_services.h"
#include "render/core/tesla_effects.h"
#include <memory>
#include <random>
#include <span>

namespace Ass
{
class CAssMan;
} // namespace Ass

namespace Obj
{
class CObjectSystem;
} // namespace Obj

namespace Vyn
{
class CEngine;
class CMaterialBinder;
class CRenderCore;
class CSceneManager;
class CXenonPrim;
class IPrimMaterials;
} // namespace Vyn

namespace VynXenon
{
class CBuiltinShaders;
class CVertexFormats;
class IMaterialEffects;
} // namespace VynXenon

namespace App
{

// Makes the world manager (first pass) and binds the physics script functions to it.
bool AddPhysicsScriptFunctions(EntryContext& context);
// Builds the world (first pass), installs the shell's physics service over it and points the asset manager's relay
// at it.
bool StartPhysics(EntryContext& context);
// Puts the services' physics back and drops the world manager (at the entry's end).
void ReleasePhysics(EntryContext& context);

// The feelers' terrain names: the terrain-type table of the pass's object system (none: every name is 0).
class CFeelerTerrainRelay final : public Phys::IFeelerTerrain
{
public:
	explicit CFeelerTerrainRelay(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	uint32_t LookupTerrainType(int index) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// The feelers' objects: the live objects of the pass's object system by id (none without it).
class CFeelerObjectsRelay final : public Vyn::IFeelerObjects
{
public:
	explicit CFeelerObjectsRelay(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	Obj::CObject* GetObjectByID(uint32_t id) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// The feelers' scenes: the engine's loaded scenes (none before the engine).
class CFeelerScenesRelay final : public Vyn::IFeelerScenes
{
public:
	explicit CFeelerScenesRelay(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	Vyn::CScene* FindSectorScene(uint32_t sectorName) override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// What the debug shape viewers draw on: one line-list prim on the engine's prim registry, made at the first frame with
// lines (once the render core, the vertex formats, the built-in shaders and the material binder exist) and rebuilt
// each frame; no lines take it down. Release drops it before the engine and the device go. A material a prim names is
// one of the scene manager's scenes'.
struct SViewerCanvasServices
{
	const std::unique_ptr<Vyn::CEngine>& engine;
	const std::unique_ptr<Vyn::CRenderCore>& core;
	const std::unique_ptr<VynXenon::CVertexFormats>& formats;
	const std::unique_ptr<VynXenon::CBuiltinShaders>& builtins;
	const std::unique_ptr<Vyn::CMaterialBinder>& binder;
	VynXenon::IMaterialEffects& effects;
	const std::unique_ptr<Vyn::CSceneManager>& scenes;
};

class CShapeViewerCanvas final : public Phys::IShapeViewerCanvas
{
public:
	explicit CShapeViewerCanvas(const SViewerCanvasServices& services);
	~CShapeViewerCanvas() override;
	void DrawLines(std::span<const Vyn::SPrimVertex> vertices) override;
	void Release();

private:
	SViewerCanvasServices m_services;
	std::unique_ptr<Vyn::IPrimMaterials> m_materials;
	std::unique_ptr<std::minstd_rand> m_keys;
	std::unique_ptr<Vyn::CXenonPrim> m_prim;
};

// The models' collision shapes: the collision a model's collision file gave its geometry (Phys::CModelCollision),
// found by the name checksum of the model's asset (or of a collision asset that depends on it) in any asset context
// (a model is in its package's context, whichever is current), else, for the id of a
// live composite object, by the asset of the first model its model component drew. The handle holds the model's asset
// (whose geometry holds the collision). None while there is no asset manager.
class CModelCollisionRelay final : public Phys::IModelCollision
{
public:
	CModelCollisionRelay(Ass::CAssMan* const& assets, const std::unique_ptr<Obj::CObjectSystem>& objects)
	    : m_assets(assets), m_objects(objects)
	{
	}
	Host::PhysicsShape* GetModelCollisionShape(uint32_t model, Ass::CAssetHandle& asset) override;

private:
	// The collision of the model asset named `name` (or of the model a collision asset of that name belongs to).
	Host::PhysicsShape* FindAssetShape(uint32_t name, Ass::CAssetHandle& asset);

	Ass::CAssMan* const& m_assets;
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// The objects' physics service: the world manager the objects' rigid bodies and constraints live in, the models'
// collision, and proximity's phantom mode over the world's phantoms (Phys::CProximPhantoms, made with the world
// manager): a node's phantom copies the collision mesh of the engine's sector of its name, and the collidables and
// collision shapes of objects and sectors. While there are no phantoms, it answers as the objects' null physics does.
class CObjectPhysics final : public Obj::IObjectPhysics
{
public:
	CObjectPhysics(const std::unique_ptr<Phys::Manager>& manager,
	               const std::unique_ptr<Phys::CProximPhantoms>& phantoms, const std::unique_ptr<Vyn::CEngine>& engine,
	               Obj::IObjectPhysics& fallback, Ass::CAssMan* const& assets,
	               const std::unique_ptr<Obj::CObjectSystem>& objects)
	    : m_manager(manager), m_models(assets, objects), m_phantoms(phantoms), m_engine(engine), m_fallback(fallback),
	      m_objects(objects)
	{
	}

	Phys::Manager* GetPhysicsManager() override { return m_manager.get(); }
	Phys::IModelCollision* GetModelCollision() override { return &m_models; }

	Host::PhysicsBody* GetCollidableOfObject(uint32_t id) override;
	Host::PhysicsRef<Host::PhysicsShape> GetCollisionShapeOfName(uint32_t name, Ass::CAssetHandle& asset) override;
	bool AddProximPhantom(uint32_t node) override;
	bool SizeTriggerBody(uint32_t object, float radius) override;
	void MoveTriggerBody(uint32_t object, const Mth::Vector& position) override;
	void RemoveTriggerBody(uint32_t object) override;
	void RemoveProximPhantom(uint32_t node) override;
	bool GetPhantomClosestPoint(uint32_t node, uint32_t object, Mth::Vector* out) override;
	void TakeProximOverlaps(std::vector<SProximOverlap>& out) override;

private:
	// The collision of the engine's sector of that name; null when there is none.
	const Phys::CSectorCollision* SectorCollision(uint32_t name) const;

	const std::unique_ptr<Phys::Manager>& m_manager;
	CModelCollisionRelay m_models;
	const std::unique_ptr<Phys::CProximPhantoms>& m_phantoms;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	Obj::IObjectPhysics& m_fallback;
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
	std::vector<Phys::SProximReport> m_reports;
};

// The objects' collision feelers: line feelers through the world (layer 12, cameras on layer 13) with the default
// exclude flags, a hit naming the live object it belongs to through `objects`; before the world exists they answer
// as the objects' null feelers do.
class CObjectFeelers final : public Obj::ICollisionFeelers
{
public:
	CObjectFeelers(const std::unique_ptr<Phys::Manager>& physics, Vyn::IFeelerObjects& objects,
	               Obj::ICollisionFeelers& fallback)
	    : m_physics(physics), m_objects(objects), m_fallback(fallback)
	{
	}
	bool GetCollision(const Mth::Vector& start, const Mth::Vector& end) override;
	bool GetCameraCollision(const Mth::Vector& start, const Mth::Vector& end) override;
	bool GetCollisionHit(const Mth::Vector& start, const Mth::Vector& end, Obj::SFeelerHit* out) override;

private:
	bool Cast(const Mth::Vector& start, const Mth::Vector& end, uint32_t layer);

	const std::unique_ptr<Phys::Manager>& m_physics;
	Vyn::IFeelerObjects& m_objects;
	Obj::ICollisionFeelers& m_fallback;
};

// Physics (code/Gel/Physics): the entry's part of the context.
struct SPhysicsContext
{
	// `config` is the configuration store the settings read (none: every key is absent); the feelers read terrain
	// names from `objects` and scenes from `engine` while they exist.
	// The models' collision is found through `assets` (while there is a manager) and the objects of `objects`.
	SPhysicsContext(IConfigStore* config, const std::unique_ptr<Obj::CObjectSystem>& objects,
	                const std::unique_ptr<Vyn::CEngine>& engine, const SViewerCanvasServices& canvas,
	                Obj::IObjectPhysics& nullObjectPhysics, Obj::ICollisionFeelers& nullFeelers,
	                Ass::CAssMan* const& assets)
	    : physicsSettings(config), feelerTerrain(objects), feelerScenes(engine), feelerObjects(objects),
	      viewerCanvas(canvas), objectPhysics(physics, proximPhantoms, engine, nullObjectPhysics, assets, objects),
	      objectFeelers(physics, feelerObjects, nullFeelers)
	{
	}

	// Physics (code/Gel/Physics, entry_steps_physics.cpp): the world manager, made by the engine start of the first
	// pass with the frame and settings it reads and kept while the entry lives, its script functions bound to it; the
	// shell's physics service over it (in place of the services' own while installed); the asset manager's owner of
	// its removal drain, which the relay the asset manager was made with points at.
	std::unique_ptr<CPhysicsFrame> physicsFrame;
	CPhysicsSettings physicsSettings;
	std::unique_ptr<Phys::Manager> physics;
	bool physicsFunctionsBound = false;
	std::unique_ptr<CShellPhysics> shellPhysics;
	CServiceStandIn<IPhysics> physicsStandIn;
	std::unique_ptr<Phys::CPhysicsAssets> physicsAssets;
	CPhysicsAssetsRelay physicsAssetsRelay;
	// The feelers' script functions (FeelerCheck), made with the manager and bound beside its functions.
	CFeelerTerrainRelay feelerTerrain;
	CFeelerScenesRelay feelerScenes;
	CFeelerObjectsRelay feelerObjects;
	std::unique_ptr<Phys::CFeelerFunctions> feelers;
	// The debug shape viewers (off unless the setting Phys::kShapeViewerSetting switches some on), drawn by the
	// shell's physics service after each frame's steps on the canvas.
	CShapeViewerCanvas viewerCanvas;
	std::unique_ptr<Phys::CShapeViewers> shapeViewers;
	// Proximity's phantoms (made with the manager, dropped with it) and the objects' physics service over them, which
	// the object systems and the proximity manager are made with; it outlives both.
	std::unique_ptr<Phys::CProximPhantoms> proximPhantoms;
	CObjectPhysics objectPhysics;
	// The objects' collision feelers over the world, which the object systems are made with.
	CObjectFeelers objectFeelers;
};

} // namespace App
