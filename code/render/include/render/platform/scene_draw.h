// Scene drawing helpers of the platform layer: what the frame build asks of it for the loaded scenes and each view.
//
// UpdateSceneBVS, run once per frame before the viewports are built, keeps the geometry of the loaded scenes
// registered in the BVS as scenes come and go, by each scene's BVS state (a scene marked kSceneKeepInBvs is put back
// to "waiting to be added" every frame until it is in the BVS); RemoveSceneFromBvs takes a going scene out at once.
// DrawViewInstances draws a view's list of visible render instances (through the instance-list job,
// kInstanceRenderListJob, which the engine's job queue runs at once) and then submits its scenes' flagged instances;
// SubmitSceneInstances hands every instance with flag kSceneInstanceSubmit to the node lists. DrawSceneFiltered /
// DrawScenesFiltered draw the scenes' geometry through a caller's filter (the precipitation height map draws its
// scenes so, keeping the geometry near the map; a geometry's bounding sphere for such filters: SceneGeomSphere). Scenes
// are reached through ISceneDrawScene (the game's loaded scenes, or the plain record sSceneDrawScene), render
// instances, geometry draws and the node lists through ISceneDrawTarget. AlignRectTo8, SphereNearFocus, NearFocusXZ,
// SpheresOverlap, CompareByCameraDistance and GetSectorScreenRect are the layer's small geometric helpers.
//
// Scene BVS states only move forward within a load (waiting to be added -> in the BVS, waiting to be removed ->
// removed). A geometry the BVS refuses (its box pool full) keeps the id kBvsNoCell and is not removed later. Null
// scenes, empty lists and null filters are accepted; nothing is reported.
//
// Thread: main thread, inside the frame build.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/job_queue.h"
#include "core/math.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_query.h"

namespace VynXenon
{

// A scene's flag word: its geometry is kept registered in the BVS.
inline constexpr uint32_t kSceneKeepInBvs = 0x02;
// A platform scene record's flag (and a geometry's companion flag): not drawn by the filtered draw / a root-cell
// node in the BVS.
inline constexpr uint32_t kSceneRecordSkip = 0x400;
// A geometry's flag byte: drawn by the filtered draw.
inline constexpr uint8_t kSceneGeomDrawn = 0x40;
// A render instance's flag byte: submitted to the node lists with its scene.
inline constexpr uint8_t kSceneInstanceSubmit = 0x40;
// Pass flag: draw every geometry the pass accepts, whatever the filter says.
inline constexpr uint32_t kScenePassIgnoreFilter = 0x08;

// BVS states of a scene.
enum SceneBvsState : int32_t
{
	kSceneBvsNone = 0,
	kSceneBvsWaitingAdd = 1,
	kSceneBvsWaitingRemove = 2,
	kSceneBvsIn = 3,
	kSceneBvsRemoved = 4,
};

// One geometry of a scene: its box for the BVS, its mesh count, its flag byte and whether a pass draws it.
class ISceneGeom : public Vyn::IBvsBox
{
public:
	virtual uint32_t GetMeshCount() const = 0;
	virtual uint8_t GetFlags() const = 0;
	// The mesh pass test for these pass flags.
	virtual bool IsDrawnInPass(uint32_t passFlags) const = 0;
};

struct sSceneGeomEntry
{
	ISceneGeom* geom = nullptr;
	uint32_t companionFlags = 0; // the parallel record's flags; kSceneRecordSkip makes the BVS node a root-cell one
	int32_t bvsId = Vyn::kBvsNoCell;
};

class ISceneInstance
{
public:
	virtual ~ISceneInstance() = default;
	virtual uint8_t GetFlags() const = 0;
};

// The platform record of a loaded scene.
struct sScenePlatformRecord
{
	uint32_t flags = 0;
	std::span<sSceneGeomEntry> geoms;
	std::span<ISceneInstance* const> instances;
};

// A loaded scene as these helpers see it: its flag word (kSceneKeepInBvs), its BVS state (SceneBvsState), the
// registration of its geometry with meshes in the BVS (a root-cell node for a geometry whose companion record
// carries kSceneRecordSkip) and its platform record (null: none, so nothing to draw filtered or submit).
class ISceneDrawScene
{
public:
	virtual ~ISceneDrawScene() = default;
	virtual uint32_t GetSceneFlags() const = 0;
	virtual int32_t GetBvsState() const = 0;
	virtual void SetBvsState(int32_t state) = 0;
	// False when nothing could be registered or removed (no BVS); the state moves on all the same.
	virtual bool AddGeomsToBvs() = 0;
	virtual bool RemoveGeomsFromBvs() = 0;
	virtual const sScenePlatformRecord* GetPlatformRecord() const = 0;
};

// A scene as a plain record over a platform record, registered in `bvs` (AddSceneGeomsToBvs) when one is given.
struct sSceneDrawScene final : ISceneDrawScene
{
	sSceneDrawScene() = default;
	sSceneDrawScene(uint32_t flags, int32_t bvsState, sScenePlatformRecord* platform, Vyn::CBvs* bvs = nullptr)
	    : flags(flags), bvsState(bvsState), platform(platform), bvs(bvs)
	{
	}
	uint32_t GetSceneFlags() const override { return flags; }
	int32_t GetBvsState() const override { return bvsState; }
	void SetBvsState(int32_t state) override { bvsState = state; }
	bool AddGeomsToBvs() override;
	bool RemoveGeomsFromBvs() override;
	const sScenePlatformRecord* GetPlatformRecord() const override { return platform; }

	uint32_t flags = 0;
	int32_t bvsState = kSceneBvsNone;
	sScenePlatformRecord* platform = nullptr;
	Vyn::CBvs* bvs = nullptr;
};

// A view: its visible render instances in drawing order (the list its BVS query left; each entry's object is what
// the BVS holds, handed to the target as it is) and the scenes whose instances it draws.
struct sSceneDrawView
{
	const Vyn::sBvsListEntry* instances = nullptr;
	std::span<ISceneDrawScene* const> scenes;
};

// What the helpers draw through. Our render core keeps no current-instance pointer (listing an instance copies what
// its draw reads), so the instance-list walk leaves nothing to clear after it.
class ISceneDrawTarget
{
public:
	virtual ~ISceneDrawTarget() = default;
	// The object of a view list entry.
	virtual void DrawInstance(void* object, uint32_t passFlags) = 0;
	// Adds the instance with its mesh to the node lists.
	virtual void SubmitInstance(ISceneInstance& instance, uint32_t passFlags) = 0;
	virtual void DrawGeom(ISceneGeom& geom, uint32_t passFlags) = 0;
};

// The two script switches the frame build reads each frame (both on by default).
struct sSceneDrawSwitches
{
	bool instanceList = true;
	bool sceneInstances = true;
};

// Whether the filtered draw draws a geometry; empty for none. A callable, so a filter can carry what it compares
// against (the height map's centre).
using SceneGeomFilter = std::function<bool(const ISceneGeom& geom)>;

// A scene geometry's bounding sphere (centre x, y, z, radius in w): its box's centre and half the box's diagonal.
Mth::Vector SceneGeomSphere(const ISceneGeom& geom);

// Inserts every geometry with meshes as a scene-geometry box node (root-cell flag when its companion record carries
// kSceneRecordSkip) and keeps the ids. Geometries already holding an id are left as they are.
void AddSceneGeomsToBvs(Vyn::CBvs& bvs, sScenePlatformRecord& record);
// Removes every geometry holding an id and sets the id to kBvsNoCell.
void RemoveSceneGeomsFromBvs(Vyn::CBvs& bvs, sScenePlatformRecord& record);

void UpdateSceneBVS(std::span<ISceneDrawScene* const> scenes);
// A scene waiting to be removed or in the BVS leaves it and is marked removed; false (nothing changed) in another
// state.
bool RemoveSceneFromBvs(ISceneDrawScene& scene);

// The instance-list job ("InstanceRenderListJobHandler_module"): buffer 0 holds an sInstanceListJob, whose list it
// walks, drawing each entry's object through the target.
struct sInstanceListJob
{
	const Vyn::sBvsListEntry* list = nullptr;
	ISceneDrawTarget* target = nullptr;
	uint32_t passFlags = 0;
};
extern const Vyn::jqJobDescriptor kInstanceRenderListJob;

void DrawViewInstances(const sSceneDrawView& view, const sSceneDrawSwitches& switches, ISceneDrawTarget& target);
void SubmitSceneInstances(std::span<ISceneDrawScene* const> scenes, uint32_t passFlags, ISceneDrawTarget& target);
void DrawSceneFiltered(const ISceneDrawScene* scene, uint32_t passFlags, const SceneGeomFilter& filter,
                       ISceneDrawTarget& target);
// Every scene not marked kSceneKeepInBvs.
void DrawScenesFiltered(std::span<ISceneDrawScene* const> scenes, uint32_t passFlags, const SceneGeomFilter& filter,
                        ISceneDrawTarget& target);

// ---- Small geometric helpers

// A pixel rectangle {x0, y0, x1, y1}.
struct sPixelRect
{
	int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// x0, y0 down to a multiple of 8 after stepping back 7 (never below 0); x1, y1 up to a multiple of 8, limited to
// the viewport's pixel width and height.
sPixelRect AlignRectTo8(const sPixelRect& in, int32_t viewportWidth, int32_t viewportHeight);
// True without a focus sphere; false when the centres are farther apart than the two radii together. Spheres are
// centre (x, y, z) and radius (w).
bool SphereNearFocus(const Mth::Vector& sphere, const Mth::Vector* focus);
// False when the x-z distance from the focus point exceeds the sphere's radius + 20.
bool NearFocusXZ(const Mth::Vector& sphere, const Mth::Vector& focusPoint);
// An object's bounding sphere and, for kind 4, the matrix that places its centre.
struct sPlacedSphere
{
	Mth::Vector sphere;
	const Mth::Matrix* matrix = nullptr;
};
// True without a reference object; false when the (placed) centres are farther apart than the radii together.
bool SpheresOverlap(const sPlacedSphere& object, const sPlacedSphere* reference);
// Sort order farthest first from the camera: 1 when b is farther than a, -1 when nearer, 0 when equal.
int CompareByCameraDistance(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& camera);
// The screen rectangle of a box: its eight corners through the view-projection matrix (row vectors, translation
// in the fourth row). The whole viewport when a corner is behind the camera but not all are; empty (all 0) when
// all eight are behind it.
sPixelRect GetSectorScreenRect(const Mth::Vector& boxMin, const Mth::Vector& boxMax, const Mth::Matrix& viewProj,
                               int32_t width, int32_t height);

} // namespace VynXenon
