#include "render/scene/instance_lists.h"

#include "render/core/render_core.h"
#include "render/platform/bvs_query.h"
#include "render/platform/mesh_draw.h"
#include "render/scene/render_instance.h"

namespace Vyn
{

CInstanceLists::CInstanceLists(const SSceneListServices& services) : m_services(services) {}

CInstanceLists::~CInstanceLists() = default;

void CInstanceLists::ListMeshes(CNodeListManager& lists, const SRenderContext& context)
{
	CNodeListMeshSink sink(lists);
	ListInto(sink, context.visibilityMask, context.renderInstances);
}

uint32_t CInstanceLists::ListInto(ISceneMeshSink& sink, uint32_t visibilityMask, const sBvsListEntry* found)
{
	const uint32_t frameNumber = m_services.core.Build().frameNumber;
	if (frameNumber != m_lastFrameNumber)
	{
		m_lastFrameNumber = frameNumber;
		m_frame = (m_frame + 1) % kFramesHeld;
		m_frames[m_frame].clear();
	}
	uint32_t listed = 0;
	for (const sBvsListEntry* entry = found; entry != nullptr; entry = entry->next)
	{
		// The BVS holds other sphere objects too: only render instances are drawn here.
		const auto* instance = dynamic_cast<const CRenderInstance*>(static_cast<IBvsInstance*>(entry->object));
		if (instance == nullptr || !instance->IsActive() || (instance->GetVisibility() & visibilityMask) == 0)
			continue;
		const auto meshes = instance->GetMeshes();
		for (size_t i = 0; i < meshes.size(); ++i)
		{
			const VynXenon::sMesh* mesh = meshes[i];
			const VynXenon::sMaterial* material = mesh != nullptr ? instance->GetMeshMaterial(i) : nullptr;
			if (material == nullptr || !mesh->IsDrawable() || (mesh->flags & VynXenon::kMeshOn) == 0 ||
			    (mesh->visibility & visibilityMask) == 0)
				continue;
			auto made = std::make_unique<CListedMesh>(m_services, *mesh, *material, instance->GetWorldMatrix());
			CListedMesh& listedMesh = *made;
			m_frames[m_frame].push_back(std::move(made));
			if (sink.AddMesh(listedMesh, listedMesh.GetMaterial()))
				++listed;
		}
	}
	return listed;
}

CInstanceLists::CListedMesh::CListedMesh(const SSceneListServices& services, const VynXenon::sMesh& mesh,
                                         const VynXenon::sMaterial& material, const Mth::Matrix& world)
    : m_services(services), m_listMaterial(services.binder, m_material), m_world(world), m_mesh(mesh)
{
	m_material.CopyFrom(material);
	m_mesh.material = &m_material;
	m_centre =
	    world.Transform(Mth::Vector(mesh.boundingSphere[0], mesh.boundingSphere[1], mesh.boundingSphere[2], 1.0f));
	m_centre.w = 1.0f;
}

void CInstanceLists::CListedMesh::Draw(IListMaterial&, uint32_t passFlags)
{
	DrawListedCopy(m_services, m_mesh, m_world, passFlags, m_material);
}

} // namespace Vyn
