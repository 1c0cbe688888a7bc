// Vyn::CInstanceLists: the render instances the viewports' BVS queries found, listed into the viewport just begun
// (Vyn::IViewportScenes) through the scene drawing helpers (VynXenon::DrawViewInstances: the view's instance list,
// then the loaded scenes' instances flagged for submission); at the start of every build it also keeps the loaded
// scenes registered in the BVS (VynXenon::UpdateSceneBVS over the scene lists). An instance is listed when it is active
// and its visibility mask meets the viewport's visibility bits; each of its meshes that is built, has indices, is
// switched on and is seen by the viewport goes into the lists with the material the instance draws it with (its own
// copy when it made one) and draws at the instance's world matrix through the mesh drawing (VynXenon::CMeshDraw). A
// listed mesh's light set is queued into the frame's light-set batches at the mesh's sphere in world space (the
// instance's own set when it has one: the instances of one model share its meshes).
//
// The node lists draw a frame while the next one is built, so an instance (or its material copies, or the model
// geometry under it) may go between listing and drawing. Listing therefore copies all the draw reads: the mesh's
// draw data, the world matrix and the material with its constant blocks, in one block of the memory the sink hands
// out (the node lists' frame memory in the game, which lives as long as the entries made of it): listing allocates
// nothing from the heap, and a copy, which owns nothing, is never destroyed. Device handles in the copy are checked by
// the device, so a mesh whose buffers were released draws nothing. Only instances in the BVS are drawn: without a query
// of the viewport none are listed.
//
// Skinned instances: SkinContexts (run by the world build after the queries) skins every skinned instance the
// frame's queries found, once each, into the skinning buffer, locked for that pass. A skinned mesh is listed with
// its range of the buffer and drawn from it (VynXenon::CMeshDraw's skinning output, stream 0, with the mesh's own
// vertices on stream 1); one with no skinned vertices this frame is not listed. Without a skinning buffer skinned
// meshes are not listed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "render/core/node_list.h"
#include "render/core/viewport_lists.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/scene_draw.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_lists.h"

namespace Vyn
{

// The two frame ring buffers the CPU skinning keeps ("CPU Skinning Main Buffer" and "CPU Skinning Header Buffer"),
// moved on to their next frame once per built frame, after the frame's skinning.
class ISkinningFrames
{
public:
	virtual ~ISkinningFrames() = default;
	virtual void NextSkinningFrame() = 0;
};

class CInstanceLists final : public IViewportScenes, public IContextSkinning
{
public:
	// `skinning` (optional, not owned) is the buffer skinned instances are skinned into.
	// `frames`: the ring buffers SkinContexts moves on (not owned; null: none).
	// `bvsUpdates`: the instances' BVS update queue ProcessBvsUpdates runs (not owned; null: none).
	// `scenes`: the loaded scenes, whose BVS registration ProcessBvsUpdates keeps up and whose flagged instances each
	// view submits (not owned; null: none).
	explicit CInstanceLists(const SSceneListServices& services, CSkinningBuffer* skinning = nullptr,
	                        ISkinningFrames* frames = nullptr, CInstanceBvsQueue* bvsUpdates = nullptr,
	                        CSceneLists* scenes = nullptr);
	~CInstanceLists() override;
	CInstanceLists(const CInstanceLists&) = delete;
	CInstanceLists& operator=(const CInstanceLists&) = delete;

	// IViewportScenes: the meshes of the instances the context's query found.
	void ListMeshes(CNodeListManager& lists, const SRenderContext& context) override;
	// The view's drawing through the scene drawing helpers (VynXenon::DrawViewInstances, with the switches below):
	// the meshes of the render instances in `found` (each entry's object an IBvsInstance) that `visibilityMask`
	// sees, then those of the loaded scenes' instances flagged for submission, into any sink. With `casterKinds`
	// (shadow-rendering flag bits) only the instances that cast shadows (kInstanceShadows) of those kinds are
	// listed: skinned ones with kShadowFlagSkin, others with kShadowFlagNonSkin. The number listed.
	uint32_t ListInto(ISceneMeshSink& sink, uint32_t visibilityMask, const sBvsListEntry* found,
	                  uint32_t casterKinds = 0);
	// The instance-list and scene-instance switches of the view's drawing (both on unless a test turns one off).
	VynXenon::sSceneDrawSwitches& Switches() { return m_switches; }
	// IContextSkinning: keeps the loaded scenes' geometry registered in the BVS (VynXenon::UpdateSceneBVS), then
	// runs the queued instance BVS updates with the presented-frame count (0 without one) as the current frame.
	void ProcessBvsUpdates() override;
	// IContextSkinning: skins the skinned instances the contexts' queries found, then moves the skinning's frame
	// ring buffers on (every built frame, whether it skinned anything or not).
	void SkinContexts(std::span<const SRenderContext* const> contexts) override;
	// The same over one list of found instances (each entry's object an IBvsInstance); the buffer is locked
	// around it.
	void SkinFound(std::span<const sBvsListEntry* const> found);

	// One mesh of an instance as listed for one frame: copies of the mesh's draw data, of its material and of the
	// instance's world matrix, so the draw reads nothing of the instance.
	class CListedMesh final : public IListMesh
	{
	public:
		// `skinned`: where the mesh's skinned vertices are (null for a rigid mesh); `lightSet`: the set the
		// instance lights the mesh by (null: the mesh's own).
		// `constants`: room for the material's two constant blocks (ConstantBytes), which the copy's are.
		// `outline`: the outline colour slot the mesh is drawn with (kNoOutline: none).
		// `stirsWater`: the copy is a ripple creator's mesh (VynXenon::kMeshKindA), which the node lists put in the
		// ripple map's disturber list (8) as well.
		CListedMesh(const SSceneListServices& services, const VynXenon::sMesh& mesh,
		            const VynXenon::sMaterial& material, const Mth::Matrix& world, float* constants,
		            const SSkinStream* skinned = nullptr, SLightSet* lightSet = nullptr, uint8_t outline = kNoOutline,
		            bool stirsWater = false);
		// The bytes a copy of the material's constant blocks takes.
		static uint32_t ConstantBytes(const VynXenon::sMaterial& material);
		uint32_t GetFlags() const override { return m_mesh.flags; }
		Mth::Vector GetCentre() const override { return m_centre; }
		void Draw(IListMaterial& material, uint32_t passFlags) override;
		uint8_t GetOutlineColour() const override { return m_outline; }
		CListMaterial& GetMaterial() { return m_listMaterial; }

	private:
		const SSceneListServices& m_services;
		VynXenon::sMaterial m_material;
		CListMaterial m_listMaterial;
		Mth::Matrix m_world;
		Mth::Vector m_centre;
		VynXenon::sMesh m_mesh;
		VynXenon::SSkinningOutput m_skinned;
		bool m_isSkinned = false;
		uint8_t m_outline = kNoOutline;
	};

private:
	class CListingTarget;

	// One instance's meshes as ListInto lists them; the number listed.
	uint32_t ListInstance(ISceneMeshSink& sink, const CRenderInstance& instance, uint32_t visibilityMask,
	                      uint32_t casterKinds);
	// Queues the mesh's light set into the frame's batches: a model's instance as a model (its model lights weight
	// the lights and name the group), any other by its light group, at the mesh's sphere in world space.
	void QueueLighting(const CRenderInstance& instance, const VynXenon::sMesh& mesh, SLightSet& set);

	// Skins the skinned instances of one list; the buffer is locked at the first (`begun`).
	void SkinList(const sBvsListEntry* list, uint32_t frameNumber, bool& begun);

	SSceneListServices m_services;
	CSkinningBuffer* m_skinning;
	ISkinningFrames* m_frames = nullptr;
	CInstanceBvsQueue* m_bvsUpdates = nullptr;
	CSceneLists* m_scenes = nullptr;
	VynXenon::sSceneDrawSwitches m_switches;
};

} // namespace Vyn
