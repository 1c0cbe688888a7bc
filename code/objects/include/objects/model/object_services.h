// What the object system uses of subsystems outside it, handed to its owner (object_system.h) and its managers as
// references when the program puts itself together. A subsystem this version does not build is answered by the null
// objects of null_services.h, which say so once and answer the failure value.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/math.h"
#include "core/timer.h"
#include "gel/scripting/values/script_fwd.h"
#include "host/physics.h"
#include "objects/model/object_clock.h"
#include "objects/model/object_pads.h"
#include "objects/model/object_routes.h"
#include "objects/model/object_sounds.h"
#include "objects/model/view_services.h"

namespace Anm
{
class CPosePass;
class IAnimLibrary;
class IAnimPads;
struct CPoseBuffer;
} // namespace Anm

namespace Ass
{
class CAssMan;
class CAssetHandle;
} // namespace Ass

namespace PakMan
{
class CPakLoader;
} // namespace PakMan

namespace Phys
{
class Manager;
class IModelCollision;
} // namespace Phys

namespace Gfx
{
class Camera;
class CSkeletonData;
} // namespace Gfx

namespace Vyn
{
class __CPrim;
struct sLightVolumeSlot;
class CFlexibleParticleManager;
class CNewParticleManager;
class CLight;
class ISplatRequests;
class CGeom;
class CModel;
class CTexDict;
class CViewportManager;
} // namespace Vyn

namespace Obj
{

class CAdManager;
class CCompositeObject;
class CObject;

// The physics world: collidables and shapes of objects and sectors, and the bodies that report overlaps without
// colliding (phantoms), which proximity nodes and triggers use outside volume mode.
class IObjectPhysics
{
public:
	virtual ~IObjectPhysics() = default;
	// The collidable of the object with that identifier: the body of its rigid-body component, else the body of the
	// scene sector of that name; null when there is none (a body is made when its object or sector enters the world).
	virtual Host::PhysicsBody* GetCollidableOfObject(uint32_t id) = 0;
	// The collision shape of the sector of that name (its collision's shape in the world), else that of the model of
	// that name or of the object's model, which `asset` then keeps loaded; a reference of the caller's, empty when
	// there is none.
	virtual Host::PhysicsRef<Host::PhysicsShape> GetCollisionShapeOfName(uint32_t name, Ass::CAssetHandle& asset) = 0;
	// The world manager the rigid bodies and constraints of objects live in; null when there is none.
	virtual Phys::Manager* GetPhysicsManager() { return nullptr; }
	// The collision shapes of models; null when there are none.
	virtual Phys::IModelCollision* GetModelCollision() { return nullptr; }
	// A phantom for the proximity node `node` over its sector's collision; false when none was made.
	virtual bool AddProximPhantom(uint32_t node) = 0;
	// The phantom body of the proximity trigger of object `object`, made or resized to `radius` (0: its default
	// size); false when there is none.
	virtual bool SizeTriggerBody(uint32_t object, float radius) = 0;

	// Phantom mode's other calls; without phantoms they do nothing and report no overlap.
	// One overlap of a trigger body with a node's phantom that began or ended.
	struct SProximOverlap
	{
		uint32_t object = 0;
		uint32_t node = 0;
		bool begin = false;
	};
	// Moves the trigger body of object `object` to where the object is.
	virtual void MoveTriggerBody(uint32_t, const Mth::Vector&) {}
	virtual void RemoveTriggerBody(uint32_t) {}
	// Drops the phantom of the proximity node `node`.
	virtual void RemoveProximPhantom(uint32_t) {}
	// The point of the phantom of node `node` nearest to the trigger body of object `object`; false (nothing written)
	// when there is none within reach.
	virtual bool GetPhantomClosestPoint(uint32_t, uint32_t, Mth::Vector*) { return false; }
	// Appends the overlaps that began or ended since the last call, in the order they are to be handled.
	virtual void TakeProximOverlaps(std::vector<SProximOverlap>&) {}
};

// What a feeler reports of the first collision its segment meets.
struct SFeelerHit
{
	Mth::Vector point{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector normal{0.0f, 1.0f, 0.0f, 0.0f};
	uint8_t terrain = 0;
	uint32_t name = 0;         // the name the hit collision carries
	CObject* object = nullptr; // the live object whose body was hit; null for level collision
};

// The collision feelers: segments tested against the world's collision.
class ICollisionFeelers
{
public:
	virtual ~ICollisionFeelers() = default;
	// True when the segment from `start` to `end` hits collision.
	virtual bool GetCollision(const Mth::Vector& start, const Mth::Vector& end) = 0;
	// The first hit of the segment with its point, normal, terrain type and name; false (nothing written) on a
	// miss. Feelers without the world's ray queries say once that they wait for them and answer false.
	virtual bool GetCollisionHit(const Mth::Vector& start, const Mth::Vector& end, SFeelerHit* out);
	// The same on the cameras' collision layer (cameras pass through what only bodies meet); GetCollision unless a
	// service has such a layer.
	virtual bool GetCameraCollision(const Mth::Vector& start, const Mth::Vector& end)
	{
		return GetCollision(start, end);
	}
};

// The lights of models: a light group pushed on and popped off an object's model.
class IModelLights
{
public:
	virtual ~IModelLights() = default;
	// False when the object has no model lights to switch.
	virtual bool PushLightGroup(CCompositeObject& object, uint32_t group) = 0;
	virtual bool PopLightGroup(CCompositeObject& object) = 0;
};

// The screen elements, whose identifiers are {parent, child} structures that only their manager resolves.
class IScreenElements
{
public:
	virtual ~IScreenElements() = default;
	// The identifier of the element the structure names; false (nothing written) when none.
	virtual bool ResolveScreenElementId(const Script::CStruct& id, uint32_t* out) = 0;
};

// The bones of an object's skeleton (its skeleton component), for placements relative to a bone.
class IObjectSkeletons
{
public:
	virtual ~IObjectSkeletons() = default;
	// The matrix of bone `bone` of the object's skeleton; false (nothing written) when the object has no skeleton or
	// no such bone.
	virtual bool GetBoneMatrix(const CCompositeObject& object, uint32_t bone, Mth::Matrix* out) = 0;
	// The name of the bone's parent; false (nothing written) for a root bone, a missing bone or no skeleton.
	virtual bool GetParentBoneName(const CCompositeObject&, uint32_t, uint32_t*) { return false; }
};

// The viewports that cameras are shown on (render/core/viewport_manager.h): camera components make their cameras
// over the viewports' screen values and give them up through them, and scripts put an object's camera on a viewport.
class IObjectCameras
{
public:
	virtual ~IObjectCameras() = default;
	// A new camera; null when there are no viewports to make it for.
	virtual std::unique_ptr<Gfx::Camera> MakeCamera() = 0;
	// The camera is given up: a live viewport that shows it keeps it until the viewport goes, otherwise it goes now.
	virtual void DestroyCamera(std::unique_ptr<Gfx::Camera> camera) = 0;
	// The viewports; null when there are none.
	virtual Vyn::CViewportManager* Viewports() = 0;
};

// The process's null cameras (null_services.h), for the services made without viewports.
IObjectCameras& NullObjectCameras();

// The render models of objects (their model components) and the frame step their timed effects advance by.
class IObjectModels
{
public:
	virtual ~IObjectModels() = default;
	// A new empty model owned by the caller until DestroyModel; null when models are not made.
	virtual Vyn::CModel* CreateModel() = 0;
	// Clears the model's geoms and deletes it.
	virtual void DestroyModel(Vyn::CModel* model) = 0;
	// The length of the current frame in seconds.
	virtual float FrameTime() = 0;
	// The geom of the loaded level sector of that name (the first across the scenes), which a model clones for a
	// level object; null when no scene holds such a sector (models made without scenes have none).
	virtual Vyn::CGeom* GetSectorGeom(uint32_t name)
	{
		(void)name;
		return nullptr;
	}
	// The texture dictionary of the loaded texture-dictionary asset of that name, whose textures a model's clones
	// take; null when no such asset is loaded (models made without assets have none).
	virtual Vyn::CTexDict* GetTexDict(uint32_t name)
	{
		(void)name;
		return nullptr;
	}
};

// The models of the process's null services (no model is made; the frame step is the process-wide timer's).
IObjectModels& NullObjectModels();

// The render core's lights (render/core/lights.h) that dynamic-light components own: made from a node structure,
// changed with the change stamps the light sets depend on, and killed with their objects.
class IObjectLights
{
public:
	virtual ~IObjectLights() = default;
	// A light made from the node structure under `name` at `position`, enabled when `createdAtStart`; null when
	// lights are not made or the light manager refused it.
	virtual Vyn::CLight* CreateLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
	                                 const Mth::Vector& position) = 0;
	// The live light of that identifier, or null (a handle kept past the light's end must be checked here first).
	virtual Vyn::CLight* FindLight(uint32_t id) = 0;
	virtual void KillLight(Vyn::CLight& light) = 0;
	// Colour (red, green, blue, alpha), intensity, specular and shadow intensity, each stored and stamped.
	virtual void SetLightValues(Vyn::CLight& light, const float colour[4], float intensity, float specular,
	                            float shadow) = 0;
	virtual void SetKeyLightColor(const float colour[4]) = 0;
	// After node arrays were unloaded: the lights and empty light groups of level nodes that `nodeExists` no longer
	// knows go (the global ones stay).
	virtual void KillLevelLights(const std::function<bool(uint32_t)>& nodeExists) = 0;
};

// The process's null lights (null_services.h), for the services made without the light manager.
IObjectLights& NullObjectLights();

// The render core's light-volume table (render/core/light_volume_table.h), whose slots light-volume components take,
// fill every frame they are awake, and give back when their objects are killed.
class IObjectLightVolumes
{
public:
	virtual ~IObjectLightVolumes() = default;
	// A slot number (1 to 40); 0 when the table is full or not made.
	virtual int AllocSlot() = 0;
	// Gives back a slot AllocSlot gave.
	virtual void FreeSlot(int slot) = 0;
	// The slot of that number, or null (no table, or not a slot number).
	virtual Vyn::sLightVolumeSlot* GetSlot(int slot) = 0;
	// The texture of the image asset named `name` (a projected texture, a `Vyn::CTexture`), or null when there is no
	// image asset of that name.
	virtual void* GetAssetResource(uint32_t name) = 0;
};

// The process's null light volumes (null_services.h), for the services made without the table.
IObjectLightVolumes& NullObjectLightVolumes();

// The flexible particle manager (render/particles/particle_manager.h) that flexible particle components make their
// systems with, and the spline one (render/particles/particle_spline_manager.h) of the particle components; null
// while there is none. Beside them, the engine's two particle switches that both components obey: the particle switch
// (while it is off no particle component keeps a system, and its object is killed) and the particle level-of-detail
// switch (flexible systems far from every camera are updated less often and emit less).
class IObjectParticles
{
public:
	virtual ~IObjectParticles() = default;
	virtual Vyn::CFlexibleParticleManager* GetManager() = 0;
	virtual Vyn::CNewParticleManager* GetSplineManager() = 0;
	virtual bool ParticlesOn() = 0;
	virtual bool LevelOfDetailOn() = 0;
};

// The process's null particles: no manager (said once: "particle manager"); particles on, level of detail off (the
// engine's defaults).
IObjectParticles& NullObjectParticles();

// The prims that components draw with (render/core/prim.h): each made registered on the engine's prim list, so it is
// drawn in every world viewport until it goes.
class IObjectPrims
{
public:
	virtual ~IObjectPrims() = default;
	// A new prim owned by the caller; null when prims cannot be made (no engine or render core).
	virtual std::unique_ptr<Vyn::__CPrim> MakePrim() = 0;
};

// The slot of services made without an advertising manager: always null.
CAdManager* const& NoObjectAdManager();

// The slot of services made without an asset manager: always null.
Ass::CAssMan* const& NoObjectAssets();

// The poses the running cutscene gives the live objects it plays: their animation trees' cutscene overlay nodes ask
// for them by the object's id.
class IObjectCutscenePoses
{
public:
	virtual ~IObjectCutscenePoses() = default;
	// The cutscene's weight over object `id`'s pose: 0 while no cutscene poses it.
	virtual float GetBlend(uint32_t id) = 0;
	// Writes the object's cutscene pose over `skeleton` into `pose`; false when the cutscene gives it none.
	virtual bool SamplePose(uint32_t id, const Gfx::CSkeletonData& skeleton, Anm::CPoseBuffer& pose) = 0;
};

struct SObjectServices
{
	IViewServices& view;
	IObjectPhysics& physics;
	ICollisionFeelers& feelers;
	IModelLights& lights;
	IScreenElements& screenElements;
	IObjectSkeletons& skeletons;
	IObjectCameras& cameras = NullObjectCameras();
	IObjectModels& models = NullObjectModels();
	// The clock the objects' morph timers read.
	const IObjectClock& clock = LibraryObjectClock();
	IObjectLights& dynamicLights = NullObjectLights();
	IObjectLightVolumes& lightVolumes = NullObjectLightVolumes();
	// The frame timer that per-frame steps read (the game frame's length, the frame-rate setting): the program's
	// unless one is handed in.
	const Sys::CFrameTimer& frameTimer = Sys::FrameTimer();
	// The slot of the asset manager that skeletons and node arrays load from, null while there is none; it outlives
	// the services.
	Ass::CAssMan* const& assets = NoObjectAssets();
	// Where animation trees find their animations, and the pose pass they build their poses in (one at a time);
	// null when animation is not made (trees are then refused).
	Anm::IAnimLibrary* animLibrary = nullptr;
	Anm::CPosePass* posePass = nullptr;
	IObjectParticles& particles = NullObjectParticles();
	// Pad 0 as the input-driven animation nodes read it (the entry's, over its input manager); null: the nodes stay
	// at rest.
	Anm::IAnimPads* animPads = nullptr;
	// The routes that walking objects ask for (the motion component's Obj_FollowRouteTo).
	IObjectRoutes& routes = NullObjectRoutes();
	// The voices that sound and stream components start and move with their objects.
	IObjectSounds& sounds = NullObjectSounds();
	// The pads that input components read and vibration components shake.
	IObjectPads& pads = NullObjectPads();
	// The slot of the advertising manager that advertising components subscribe through; null until the first
	// "OrbelanInit" makes it. It outlives the services.
	CAdManager* const& ads = NoObjectAdManager();
	// The package loader whose asset manager the components that preview characters preload their parts through
	// (each owns a character-asset preloader over it); null: they preload nothing.
	PakMan::CPakLoader* pakLoader = nullptr;
	// The texture splats that skeleton components' TextureSplat asks for; null: none are made (said once).
	Vyn::ISplatRequests* splats = nullptr;
	// The prims that particle chains draw their ribbons with; null: chains simulate but draw nothing.
	IObjectPrims* prims = nullptr;
	// The poses of the running cutscene; null: no cutscene poses an object through its tree.
	IObjectCutscenePoses* cutscenePoses = nullptr;
};

} // namespace Obj
