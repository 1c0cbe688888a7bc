/*
 * Turns the meshes of the registered scenes into draw-list entries for a view. ListInto filters
 * each scene's meshes by state, visibility and culling, then gives the sink a private copy of each
 * one that remains, and the copy draws itself later through DrawListedCopy. Retired scenes leave
 * the lists at once but stay in memory for kFramesHeld frames, and ListInto also releases them.
 * Copies refer to their scene's material, so a scene must not be destroyed while listed copies of
 * its meshes can still be drawn.
 */
#include "render/scene/scene_lists.h"

#include <algorithm>
#include <functional>
#include <span>

#include "core/linear_buffer.h"
#include "render/core/engine_globals.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/platform/bvs_query.h"
#include "render/platform/light_batches.h"
#include "render/platform/occlusion_query.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"

namespace Vyn
{

// The node lists keep this much frame memory beside each entry for its listed copy.
static_assert(Mem::RoundUp16(sizeof(CSceneLists::CListedMesh)) <= kListedSceneMeshRoom);

CSceneLists::CSceneLists(const SSceneListServices& services) : m_services(services) {}

CSceneLists::~CSceneLists() = default;

// The two vectors hold the same scenes under different types, so they have to change together;
// m_drawScenes is the form that UpdateSceneBVS takes. Adding a scene twice has no effect.
void CSceneLists::AddScene(CXboxScene& scene)
{
	if (std::find(m_scenes.begin(), m_scenes.end(), &scene) != m_scenes.end())
		return;
	m_scenes.push_back(&scene);
	m_drawScenes.push_back(&scene);
}

void CSceneLists::RemoveScene(const CXboxScene& scene)
{
	std::erase(m_scenes, &scene);
	std::erase(m_drawScenes, static_cast<const VynXenon::ISceneDrawScene*>(&scene));
}

void CSceneLists::UpdateSceneBvs() { VynXenon::UpdateSceneBVS(m_drawScenes); }

// Takes ownership and stamps the scene with the current frame number, from which ListInto counts
// how long to hold it.
void CSceneLists::Retire(std::unique_ptr<CXboxScene> scene)
{
	if (scene == nullptr)
		return;
	RemoveScene(*scene);
	m_retired.push_back({std::move(scene), m_services.core.Build().frameNumber});
}

void CSceneLists::ListMeshes(CNodeListManager& lists, const SRenderContext& context)
{
	CNodeListMeshSink sink(lists);
	ListInto(sink, context.visibilityMask, context.sceneGeomsCulled, context.sceneGeoms);
}

// Each block lives as long as the sink holds it, so entries placed in it need no release of their
// own.
void* ISceneMeshSink::AllocListed(uint32_t bytes)
{
	m_blocks.push_back(std::make_unique<std::byte[]>(bytes));
	return m_blocks.back().get();
}

uint32_t CSceneLists::ListInto(ISceneMeshSink& sink, uint32_t visibilityMask, bool culled, const sBvsListEntry* visible)
{
	const uint32_t frameNumber = m_services.core.Build().frameNumber;
	// Several views may be listed in one frame; the sweep runs only for the first of them. A scene
	// retired in frame 100 goes once the number reaches 100 + kFramesHeld.
	if (frameNumber != m_lastFrameNumber)
	{
		m_lastFrameNumber = frameNumber;
		std::erase_if(m_retired, [frameNumber](const SRetired& retired)
		              { return frameNumber - retired.frameNumber >= kFramesHeld; });
	}
	// The geometries the query found, sorted for the look-ups, in the sink's memory: a mesh is culled when its
	// geometry is in the BVS and the query did not find it.
	std::span<const void*> seen;
	// If culling is on and the query found nothing, seen stays empty and all geometries in the BVS
	// are culled. With culling off, isCulled rejects nothing.
	if (culled)
	{
		uint32_t found = 0;
		for (const sBvsListEntry* entry = visible; entry != nullptr; entry = entry->next)
			++found;
		if (found != 0)
		{
			auto* objects = static_cast<const void**>(sink.AllocListed(found * sizeof(const void*)));
			if (objects != nullptr)
			{
				// The span is set before the loop below moves objects past the end of the array.
				seen = {objects, found};
				for (const sBvsListEntry* entry = visible; entry != nullptr; entry = entry->next)
					*objects++ = entry->object;
				std::sort(seen.begin(), seen.end(), std::less<const void*>());
			}
		}
	}
	// The search uses the address of the IBvsBox part, which can differ from that of the geometry
	// object itself. It must also order pointers with the same std::less as the sort.
	const auto isCulled = [&](const VynXenon::sMesh& mesh)
	{
		const CPlatGeom* geom = culled && mesh.owner != nullptr ? mesh.owner->AsPlatGeom() : nullptr;
		return geom != nullptr && geom->GetBvsId() != kBvsNoCell &&
		       !std::binary_search(seen.begin(), seen.end(),
		                           static_cast<const void*>(static_cast<const IBvsBox*>(geom)),
		                           std::less<const void*>());
	};
	uint32_t listed = 0;
	for (CXboxScene* scene : m_scenes)
	{
		if (!scene->IsImageOn())
			continue;
		for (VynXenon::sMesh* mesh : scene->GetMeshList())
		{
			// The null material test also protects the listed copy, whose constructor dereferences
			// the material. Culling comes last, so its search runs only for meshes that passed the
			// cheaper tests.
			if (mesh == nullptr || !mesh->IsDrawable() || mesh->material == nullptr ||
			    (mesh->flags & VynXenon::kMeshOn) == 0 || (mesh->visibility & visibilityMask) == 0 || isCulled(*mesh))
				continue;
			// A flare keeps its query slots on the scene's mesh, which gives them back when it is released.
			if ((VynXenon::EffectFlags(mesh->material) & VynXenon::kEffectFlare) != 0)
				mesh->AllocateQuerySlots(m_services.draw.GetQueries());
			// Lighting is queued only for meshes that will be listed. The group comes from the
			// owning sector, with the object default when there is none.
			if (m_services.lighting != nullptr && mesh->lightSet != nullptr)
			{
				const CPlatGeom* geom = mesh->owner != nullptr ? mesh->owner->AsPlatGeom() : nullptr;
				const CSector* sector = geom != nullptr ? geom->GetSector() : nullptr;
				m_services.lighting->QueueInstanceLighting(*mesh->lightSet, mesh->boundingSphere,
				                                           sector != nullptr ? sector->GetLightGroup()
				                                                             : kObjectDefaultLightGroup);
			}
			// The copy lives in the sink's memory. If there is no room, or the sink refuses it,
			// the mesh is left out of the count.
			CListedMesh* made = MakeListed<CListedMesh>(sink, sizeof(CListedMesh), m_services, *mesh);
			if (made != nullptr && sink.AddMesh(*made, made->GetMaterial()))
				++listed;
		}
	}
	return listed;
}

CSceneLists::CListedMesh::CListedMesh(const SSceneListServices& services, const VynXenon::sMesh& mesh)
    : m_services(services), m_material(services.binder, *mesh.material),
      m_centre(mesh.boundingSphere[0], mesh.boundingSphere[1], mesh.boundingSphere[2], 1.0f), m_mesh(mesh)
{
	// The copy is never destroyed: it keeps no share of the skin data, which the draw does not read.
	m_mesh.skin.reset();
}

void DrawListedCopy(const SSceneListServices& services, VynXenon::sMesh& copy, const Mth::Matrix& world,
                    uint32_t passFlags, VynXenon::sMaterial& material)
{
	// Tested before the world transform is set, so a skipped pass leaves the render state alone.
	if (!VynXenon::CMeshDraw::IsDrawnInPass(copy, passFlags, &material))
		return;
	CRenderCore& core = services.core;
	core.SetTransform(kTransformWorld, world);
	// Remembered to tell a slot the draw assigns from one copied with the mesh: if slot A was 3
	// and is 7 afterwards, 7 is released and 3 is put back. The copy can then be drawn again in
	// another pass from the same start.
	const uint8_t slotA = copy.querySlotA;
	const uint8_t slotB = copy.querySlotB;
	services.draw.Draw(copy, passFlags, &material);
	// Query slots belong to the listed mesh; one the copy took is given back rather than lost.
	VynXenon::COcclusionQueries& queries = services.draw.GetQueries();
	if (copy.querySlotA != slotA)
		queries.Release(copy.querySlotA);
	if (copy.querySlotB != slotB)
		queries.Release(copy.querySlotB);
	copy.querySlotA = slotA;
	copy.querySlotB = slotB;
}

// Scene meshes are drawn with an identity world matrix. The material passed in is ignored in
// favour of the one bound when the copy was made.
void CSceneLists::CListedMesh::Draw(IListMaterial&, uint32_t passFlags)
{
	Mth::Matrix identity;
	identity.Ident();
	DrawListedCopy(m_services, m_mesh, identity, passFlags, m_material.GetMaterial());
}

} // namespace Vyn
