// Scene drawing helpers of the platform layer: what the frame build asks of it for the loaded scenes and each view.
//
// UpdateSceneBVS keeps the geometry of the scenes marked kSceneKeepInBvs registered in the BVS as scenes come and
// go (one box node per geometry that has meshes, its cell id kept in the geometry entry). DrawViewInstances draws a
// view's list of visible render instances and then submits its scenes' flagged instances; SubmitSceneInstances hands
// every instance with flag kSceneInstanceSubmit to the node lists. DrawSceneFiltered / DrawScenesFiltered draw the
// scenes' geometry through a caller's filter (the precipitation height map uses them). Render instances, geometry
// draws and the node lists are reached through ISceneDrawTarget, which the render core fills. AlignRectTo8,
// SphereNearFocus, NearFocusXZ, SpheresOverlap, CompareByCameraDistance and GetSectorScreenRect are the layer's
// small geometric helpers.
//
// Scene BVS states only move forward within a load (waiting to be added -> in the BVS, waiting to be removed ->
// removed); a scene marked kSceneKeepInBvs is put back to "waiting to be added" every frame until it is in the BVS.
// A geometry the BVS refuses (its box pool full) keeps the id kBvsNoCell and is not removed later. Null scenes,
// empty lists and null filters are accepted; nothing is reported.
//
// Thread: main thread, inside the frame build.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "render/platform/bvs.h"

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

// A loaded scene as these helpers see it.
struct sSceneDrawScene
{
	uint32_t flags = 0;
	int32_t bvsState = kSceneBvsNone;
	sScenePlatformRecord* platform = nullptr;
};

// A view: its visible render instances in drawing order and the scenes whose instances it draws.
struct sSceneDrawView
{
	std::span<ISceneInstance* const> instances;
	std::span<sSceneDrawScene* const> scenes;
};

// What the helpers draw through.
class ISceneDrawTarget
{
public:
	virtual ~ISceneDrawTarget() = default;
	virtual void DrawInstance(ISceneInstance& instance, uint32_t passFlags) = 0;
	// The render core's current-instance pointer goes back to null.
	virtual void ClearCurrentInstance() = 0;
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

using SceneGeomFilter = bool (*)(const ISceneGeom& geom);

// Inserts every geometry with meshes as a scene-geometry box node (root-cell flag when its companion record carries
// kSceneRecordSkip) and keeps the ids. Geometries already holding an id are left as they are.
void AddSceneGeomsToBvs(Vyn::CBvs& bvs, sScenePlatformRecord& record);
// Removes every geometry holding an id and sets the id to kBvsNoCell.
void RemoveSceneGeomsFromBvs(Vyn::CBvs& bvs, sScenePlatformRecord& record);

void UpdateSceneBVS(Vyn::CBvs& bvs, std::span<sSceneDrawScene* const> scenes);
void DrawViewInstances(const sSceneDrawView& view, const sSceneDrawSwitches& switches, ISceneDrawTarget& target);
void SubmitSceneInstances(std::span<sSceneDrawScene* const> scenes, uint32_t passFlags, ISceneDrawTarget& target);
void DrawSceneFiltered(const sSceneDrawScene* scene, uint32_t passFlags, SceneGeomFilter filter,
                       ISceneDrawTarget& target);
// Every scene not marked kSceneKeepInBvs.
void DrawScenesFiltered(std::span<sSceneDrawScene* const> scenes, uint32_t passFlags, SceneGeomFilter filter,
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
