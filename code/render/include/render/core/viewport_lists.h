// The build of the viewports' node lists, `Vyn::CViewportListBuild`: the
// world build the frame controller runs every frame.
//
// First the render contexts: every active viewport with a camera and
// without a camera of its own (kViewportCameraKinds) gets one for the frame
// in the node lists' frame memory, and so do its active prepass viewports
// with a camera: the culling record of its camera and what may be listed
// into it. The platform viewports' view records are not set from them: the
// sphere test does not read the planes the way the culling record makes
// them.
//
// Then the lists: the active viewports from the last to the first (so the
// one of highest priority is begun, and drawn, first): a viewport without a
// camera is skipped; one with a camera of its own only begins its lists;
// any other begins the lists of its active prepass viewports, then, unless
// it is a child viewport, its own. Each viewport begun gets the build
// copy's camera transforms and, with the scene-mesh switch on, the scenes
// list their visible meshes into it. The draw half then draws each begun
// viewport between its begin and end render, pass by pass.
//
// Every build starts with the render instances' queued BVS updates (when
// a skinning is given), so the queries find the instances where they are.
// The render instances the context's query found are skinned once the
// queries ran (when a skinning is given) and listed after the scenes'
// meshes when an instance lister is given. Last, the light-set batches the
// listing queued are run (when given), so every listed set is up to date
// before the lists are submitted.
//
// Shadow maps: while the top of the shadow-rendering flags (the shadow
// settings, when given) has any of its three bits, each child viewport
// (kViewportChild) of a viewport draws one of its shadow maps (map 1 with
// kViewportShadowMap1). Its context is made from the light's view and
// projection that the shadow set-up fits to the parent's camera (kind 2 for
// map 1, else 1; visibility bits 0x11); its lists are begun before the
// parent's, from its last child to its first (so the parent draws after
// its maps, and the first child's map is bound last), with a copy of the
// parent's camera, the parent's rectangle as its texture rectangle and the
// light's transforms on the build copy; into them go the shadow casters:
// the render instances its query found that cast shadows of the kinds the
// flags name (skinned, other) and, with the environment bit, the scenes'
// meshes that the parent's context sees.
//
// Particles are not listed here, and the 2D list (tiled or not) draws by
// itself after the lists (frame_controller.h). Prims are listed after this
// build, by the engine's world render (prim_nodes.h). Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/core/engine_globals.h"
#include "render/core/frame_services.h"

namespace Vyn
{

struct sBvsListEntry;

class CNodeListManager;
class CRenderCore;
class CShadowSettings;
class CViewport;
class CViewportManager;

// A viewport's render context for one frame: the culling record of its
// camera, the context's kind and the visibility bits a scene's meshes must
// meet to be listed into it.
struct SRenderContext
{
	CViewport* viewport = nullptr;
	CViewFrustum frustum;
	uint32_t kind = 0;
	uint32_t visibilityMask = 0;
	// What the frame's BVS query of this context found of the scene geometries (each entry's object an IBvsBox),
	// written by the queries once they ran. While sceneGeomsCulled is false (no query, or one that could not hold
	// all it found) the scenes list their meshes without culling.
	mutable const sBvsListEntry* sceneGeoms = nullptr;
	mutable bool sceneGeomsCulled = false;
	// The render instances the same query found (each entry's object an IBvsInstance); null without a query. A
	// query that could not hold all it found lists what it holds.
	mutable const sBvsListEntry* renderInstances = nullptr;
	// A shadow map's context: the kinds of render instance that cast into it (shadow-rendering flag bits); 0
	// for any other context, which lists every instance.
	uint32_t casterKinds = 0;
};
inline constexpr uint32_t kContextKindViewport = 3;
inline constexpr uint32_t kContextMaskViewport = 0x3d;
inline constexpr uint32_t kContextMaskFirstMainView = 0x7d;
inline constexpr uint32_t kContextMaskLaterMainView = 0xbd;
inline constexpr uint32_t kContextMaskPrepass = 0x5;
inline constexpr uint32_t kContextKindShadowMap0 = 1;
inline constexpr uint32_t kContextKindShadowMap1 = 2;
inline constexpr uint32_t kContextMaskShadowMap = 0x11;

// What the world lists into the lists of the viewport just begun: the
// meshes of the loaded scenes that the context sees, with their materials
// (CNodeListManager::AddMesh). The scenes fill it.
// The slot of a shadow-map child viewport's window records (CShadowSettings::Record): the index of its viewport
// bit (0 without one). Both halves of the frame find the same slot.
uint32_t ShadowMapSlot(const CViewport& child);

class IViewportScenes
{
public:
	virtual ~IViewportScenes() = default;
	virtual void ListMeshes(CNodeListManager& lists, const SRenderContext& context) = 0;
};

// The frame's spatial queries over the contexts just made, run before any
// viewport lists its meshes (which read their results). The engine's BVS
// fills it.
class IContextQueries
{
public:
	virtual ~IContextQueries() = default;
	virtual void QueryContexts(std::span<const SRenderContext* const> contexts) = 0;
};

// The frame's CPU skinning of the render instances the queries found, run after the queries and before any
// viewport lists its meshes (which draw the skinned vertices).
class IContextSkinning
{
public:
	virtual ~IContextSkinning() = default;
	// At the start of every build, before the contexts are made and queried: the BVS entries of the instances
	// moved since the last build follow them.
	virtual void ProcessBvsUpdates() = 0;
	virtual void SkinContexts(std::span<const SRenderContext* const> contexts) = 0;
};

// The frame's light-set batches, which the lists queue stale sets into as they list their meshes: run once every
// viewport of the frame is listed, before the lists are submitted.
class IFrameLighting
{
public:
	virtual ~IFrameLighting() = default;
	virtual void FlushLighting() = 0;
};

struct SViewportListServices
{
	CRenderCore& core;
	CViewportManager& viewports;
	CNodeListManager& lists;
	IViewportScenes& scenes;
	IContextQueries* queries = nullptr;   // null: no queries
	IViewportScenes* instances = nullptr; // the render instances, listed after the scenes; null: none
	IContextSkinning* skinning = nullptr; // null: nothing is skinned
	IFrameLighting* lighting = nullptr;   // null: no light-set batches
	CShadowSettings* shadows = nullptr;   // null: no shadow maps are drawn
};

class CViewportListBuild final : public IWorldBuild
{
public:
	explicit CViewportListBuild(const SViewportListServices& services) : m_services(services) {}

	void BuildViewports(const SFrameSwitches& switches) override;

	// The contexts of the last build, in the order made (each viewport's
	// own, then its prepasses' last to first); valid until the node lists'
	// next submit but one.
	const std::vector<const SRenderContext*>& GetContexts() const { return m_contexts; }

private:
	void MakeContexts();
	// A context for the viewport; none when the frame memory is full.
	void MakeContext(CViewport& viewport, uint32_t visibilityMask);
	// The shadow-rendering flags' low three bits (0 without shadow settings).
	uint32_t ShadowFlags() const;
	// A shadow-map child's context from the light's transforms fitted to the parent's camera.
	void MakeShadowContext(CViewport& parent, CViewport& child, uint32_t flags);
	// The shadow set-up of the child's map on the build copy, for the parent's camera.
	void SetupShadowMap(CViewport& parent, CViewport& child);
	// Begins a shadow-map child's lists and lists the casters its context found.
	void ListShadowMap(CViewport& parent, CViewport& child, const SFrameSwitches& switches);
	// Begins the viewport's lists; when it was begun, its camera transforms
	// are set and, when it has a context, its meshes listed.
	void ListViewport(CViewport& viewport, const SFrameSwitches& switches);

	SViewportListServices m_services;
	std::vector<const SRenderContext*> m_contexts;
};

} // namespace Vyn
