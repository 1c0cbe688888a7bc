// Vyn::CSceneLists: the loaded scenes as the viewports' world build lists them (Vyn::IViewportScenes). Each
// viewport begun in a frame gets every drawable mesh of every scene that is switched on: a mesh that is built, has
// indices, is switched on (its sector's geometry is active) and is seen by the viewport's visibility bits, with its
// material. Where the frame's BVS query of the viewport ran, a mesh of a geometry outside the view is culled. A listed
// mesh's light set is queued into the frame's light-set batches, gathered at its bounding sphere by its sector's light
// group (the default group for a geometry without a sector). A
// listed mesh draws itself through the mesh drawing (VynXenon::CMeshDraw) with the pass flags of the list being
// drawn, at the identity world transform; the next draw binds the streams it uses over the ones left bound.
//
// What the lists hold is a copy of each mesh's draw data made when it was listed (device handles are checked by the
// device, so a mesh released before its draw draws nothing), in memory the sink hands out: the node lists' frame
// memory in the game, which lives exactly as long as the entries made of it, so listing allocates nothing from the
// heap. A copy holds nothing that needs freeing (its skin data is not kept: the draw reads the skinning output), so
// nothing listed is ever destroyed. The materials belong to the scenes: a scene that goes is retired here and
// deleted only once the frames that may list its meshes have been drawn.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/assert.h"
#include "render/core/node_list.h"
#include "render/core/viewport_lists.h"
#include "render/core/viewport_manager.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/scene_draw.h"

namespace Vyn
{

class CRenderCore;
class CXboxScene;

// Where listed meshes go: the node lists in the game, a test's sink in tests.
class ISceneMeshSink
{
public:
	virtual ~ISceneMeshSink() = default;
	virtual bool AddMesh(IListMesh& mesh, IListMaterial& material) = 0;
	// A render instance's mesh (listed as a scene mesh unless the sink tells them apart), with its ripple query
	// (null: none).
	virtual bool AddInstanceMesh(IListMesh& mesh, IListMaterial& material, const SEntryRipple* /*ripple*/ = nullptr)
	{
		return AddMesh(mesh, material);
	}
	// Memory for a listed copy, 16-byte aligned, valid as long as the sink may draw what it is given; null when
	// none is left (the mesh is not listed). Nothing placed in it is destroyed. The node lists' sink gives their
	// frame memory; this default keeps heap blocks until the sink goes, for sinks that draw at once (tests, tools).
	virtual void* AllocListed(uint32_t bytes);

private:
	std::vector<std::unique_ptr<std::byte[]>> m_blocks;
};

// Places a T in the sink's memory for listed copies; null when the sink has none left.
template <class T, class... Args> T* MakeListed(ISceneMeshSink& sink, uint32_t bytes, Args&&... args)
{
	static_assert(alignof(T) <= 16, "listed memory is 16-byte aligned");
	ZUB_ASSERT(bytes >= sizeof(T));
	void* memory = sink.AllocListed(bytes);
	if (memory == nullptr)
		return nullptr;
	ZUB_ASSERT(reinterpret_cast<uintptr_t>(memory) % alignof(T) == 0);
	return new (memory) T(std::forward<Args>(args)...);
}

// The game's sink: the node lists' current viewport, with their frame memory.
class CNodeListMeshSink final : public ISceneMeshSink
{
public:
	explicit CNodeListMeshSink(CNodeListManager& lists) : m_lists(lists) {}
	bool AddMesh(IListMesh& mesh, IListMaterial& material) override { return m_lists.AddMesh(mesh, material); }
	bool AddInstanceMesh(IListMesh& mesh, IListMaterial& material, const SEntryRipple* ripple = nullptr) override
	{
		return m_lists.AddMesh(mesh, material, true, ripple);
	}
	void* AllocListed(uint32_t bytes) override { return m_lists.AllocNode(bytes); }

private:
	CNodeListManager& m_lists;
};

class CLightBatches;

struct SSceneListServices
{
	CRenderCore& core;
	CMaterialBinder& binder;
	VynXenon::CMeshDraw& draw;
	// Where a listed mesh's light set is queued when stale (null: sets are left as they are).
	CLightBatches* lighting = nullptr;
	// The presented-frame count a render instance listed in a view records as its last drawn frame (null: no
	// instance records one).
	IPresentCount* presents = nullptr;
};

// Draws a listed copy of a mesh at `world` in the pass; occlusion-query slots the copy took for itself are given
// back, so the listed mesh keeps its own.
void DrawListedCopy(const SSceneListServices& services, VynXenon::sMesh& copy, const Mth::Matrix& world,
                    uint32_t passFlags, VynXenon::sMaterial& material);

class CSceneLists final : public IViewportScenes
{
public:
	explicit CSceneLists(const SSceneListServices& services);
	~CSceneLists() override;
	CSceneLists(const CSceneLists&) = delete;
	CSceneLists& operator=(const CSceneLists&) = delete;

	void AddScene(CXboxScene& scene);
	void RemoveScene(const CXboxScene& scene);
	// The scenes as the scene drawing helpers see them, in the order they were added.
	std::span<VynXenon::ISceneDrawScene* const> GetDrawScenes() const { return m_drawScenes; }
	// Once per frame, before the viewports are built: VynXenon::UpdateSceneBVS over the scenes.
	void UpdateSceneBvs();
	// Takes the scene out of the lists and keeps it until the frames that may still list its meshes are drawn
	// (kFramesHeld frame builds later), then deletes it.
	void Retire(std::unique_ptr<CXboxScene> scene);
	size_t GetSceneCount() const { return m_scenes.size(); }

	// IViewportScenes: the scenes' meshes into the lists of the viewport just begun, culled by the context's BVS
	// query when it ran.
	void ListMeshes(CNodeListManager& lists, const SRenderContext& context) override;
	// The same into any sink, for the meshes that `visibilityMask` sees. With `culled`, a mesh whose geometry is in
	// the BVS is listed only when its geometry is one of `visible` (the query's list of scene geometries); a
	// geometry the BVS does not hold is never culled. The number listed.
	uint32_t ListInto(ISceneMeshSink& sink, uint32_t visibilityMask, bool culled = false,
	                  const sBvsListEntry* visible = nullptr);

	// A mesh as listed for one frame: a copy of its draw data, drawn through the mesh drawing in the pass it is
	// drawn in. A flare's occlusion-query slots belong to the scene's mesh (taken when it is listed), so its
	// counts carry over from frame to frame; a slot the copy had to take itself is given back after the draw.
	class CListedMesh final : public IListMesh
	{
	public:
		CListedMesh(const SSceneListServices& services, const VynXenon::sMesh& mesh);
		uint32_t GetFlags() const override { return m_mesh.flags; }
		Mth::Vector GetCentre() const override { return m_centre; }
		void Draw(IListMaterial& material, uint32_t passFlags) override;
		CListMaterial& GetMaterial() { return m_material; }

	private:
		const SSceneListServices& m_services;
		CListMaterial m_material;
		Mth::Vector m_centre;
		VynXenon::sMesh m_mesh;
	};

private:
	// The node lists hold a frame's entries until the submit after next.
	static constexpr uint32_t kFramesHeld = 3;

	SSceneListServices m_services;
	std::vector<CXboxScene*> m_scenes;
	std::vector<VynXenon::ISceneDrawScene*> m_drawScenes;
	struct SRetired
	{
		std::unique_ptr<CXboxScene> scene;
		uint32_t frameNumber = 0; // the build frame it was retired in
	};
	std::vector<SRetired> m_retired;
	uint32_t m_lastFrameNumber = 0xFFFFFFFFu;
};

} // namespace Vyn
