// The object system's null services: what answers in place of a subsystem that this version does not build. Each
// says so once ("<service>: not built in this version", see core/log_once.h) and answers the failure value.
//
// SNullObjectServices holds one of each, for an owner made without the real ones; NullObjectServices() is the
// process's set, which managers made on their own (tests' own) use until given others. They keep
// no state, so sharing them is harmless.
//
// Main thread only.
#pragma once

#include "objects/cutscenes/movie_manager.h"
#include "objects/model/object_services.h"

namespace Obj
{

// Cameras are not built: no camera is known, no model is seen, one player plays.
class CNullViewServices final : public IViewServices
{
public:
	bool IsAvailable() const override;
	bool GetCurrentCameraPosition(Mth::Vector* out) override;
	bool GetCurrentCameraViewFactor(float* out) override;
	bool GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* out) override;
	bool IsModelVisible(CCompositeObject& object) override;
	int GetNumPlayers() override { return 1; }
};

// Physics is not built: nothing collides and no phantom is made.
class CNullPhysics final : public IObjectPhysics
{
public:
	Host::PhysicsBody* GetCollidableOfObject(uint32_t id) override;
	Host::PhysicsRef<Host::PhysicsShape> GetCollisionShapeOfName(uint32_t name, Ass::CAssetHandle& asset) override;
	bool AddProximPhantom(uint32_t node) override;
	bool SizeTriggerBody(uint32_t object, float radius) override;
};

// Collision feelers are not built: no segment hits anything.
class CNullCollisionFeelers final : public ICollisionFeelers
{
public:
	bool GetCollision(const Mth::Vector& start, const Mth::Vector& end) override;
};

// Models are not built: no object has lights to switch.
class CNullModelLights final : public IModelLights
{
public:
	bool PushLightGroup(CCompositeObject& object, uint32_t group) override;
	bool PopLightGroup(CCompositeObject& object) override;
};

// Screen elements are not built: no structure names one.
class CNullScreenElements final : public IScreenElements
{
public:
	bool ResolveScreenElementId(const Script::CStruct& id, uint32_t* out) override;
};

// Skeleton components are not built: no object has bones.
class CNullSkeletons final : public IObjectSkeletons
{
public:
	bool GetBoneMatrix(const CCompositeObject& object, uint32_t bone, Mth::Matrix* out) override;
};

// There are no viewports: no camera is made, and a camera given up goes at once.
class CNullObjectCameras final : public IObjectCameras
{
public:
	std::unique_ptr<Gfx::Camera> MakeCamera() override;
	void DestroyCamera(std::unique_ptr<Gfx::Camera> camera) override;
	Vyn::CViewportManager* Viewports() override;
};

// Models are not made: no model component carries a model. The frame step is the program's timer's.
class CNullObjectModels final : public IObjectModels
{
public:
	Vyn::CModel* CreateModel() override;
	void DestroyModel(Vyn::CModel*) override {}
	float FrameTime() override;
};

// Lights are not made: no dynamic-light component carries a light.
class CNullObjectLights final : public IObjectLights
{
public:
	Vyn::CLight* CreateLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
	                         const Mth::Vector& position) override;
	Vyn::CLight* FindLight(uint32_t) override { return nullptr; }
	void KillLight(Vyn::CLight&) override {}
	void SetLightValues(Vyn::CLight&, const float[4], float, float, float) override {}
	void SetKeyLightColor(const float[4]) override {}
	// No light is made, so none is left to go.
	void KillLevelLights(const std::function<bool(uint32_t)>&) override {}
};

// The light-volume table is not made: no light-volume component gets a slot.
class CNullObjectLightVolumes final : public IObjectLightVolumes
{
public:
	int AllocSlot() override;
	void FreeSlot(int) override {}
	Vyn::sLightVolumeSlot* GetSlot(int) override { return nullptr; }
	void* GetAssetResource(uint32_t) override { return nullptr; }
};

// The kinds of movie details (in-game cameras, cutscenes) are not built: no movie is made, so a movie manager's play
// list stays empty.
class CNullMovieDetailsFactory final : public IMovieDetailsFactory
{
public:
	std::unique_ptr<CMovieDetails> CreateMovieDetails(uint32_t type, uint32_t id) override;
};

// The world of a movie manager that can hold no movies: no viewport, never paused, no end script runs.
class CNullMovieWorld final : public IMovieWorld
{
public:
	uint32_t ViewportBit(uint32_t) override { return 0; }
	void SetViewportCamera(uint32_t, Gfx::Camera*) override {}
	uint32_t ViewportCameraOwner(uint32_t) override { return 0; }
	void RestoreViewportCamera(uint32_t, uint32_t, const Gfx::Camera*) override {}
	bool IsGamePaused() override { return false; }
	void RunEndScript(uint32_t name, const Script::CStruct* params) override;
};

// The movie managers' null services, shared by the managers made without others.
SMovieManagerServices NullMovieManagerServices();

// One null object of each service, for as long as the holder lives.
struct SNullObjectServices
{
	CNullViewServices view;
	CNullPhysics physics;
	CNullCollisionFeelers feelers;
	CNullModelLights lights;
	CNullScreenElements screenElements;
	CNullSkeletons skeletons;
	CNullObjectCameras cameras;
	CNullObjectModels models;
	CNullObjectLights dynamicLights;
	CNullObjectLightVolumes lightVolumes;

	SObjectServices Services()
	{
		return {view,          physics,        feelers,
		        lights,        screenElements, skeletons,
		        cameras,       models,         LibraryObjectClock(),
		        dynamicLights, lightVolumes};
	}
};

// The process's null services.
const SObjectServices& NullObjectServices();

} // namespace Obj
