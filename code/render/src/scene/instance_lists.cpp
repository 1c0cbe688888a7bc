#include "render/scene/instance_lists.h"

#include <cstddef>
#include <new>

#include "core/assert.h"
#include "core/linear_buffer.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/shadow_settings.h"
#include "render/platform/bvs_query.h"
#include "render/platform/light_batches.h"
#include "render/platform/mesh_draw.h"
#include "render/scene/model.h"
#include "render/scene/render_instance.h"

namespace Vyn
{

// The node lists keep this much frame memory beside each entry for its listed copy.
static_assert(Mem::RoundUp16(sizeof(CInstanceLists::CListedMesh)) <= kListedInstanceMeshRoom);

// What the scene drawing helpers draw a view into: each render instance of the view's list, and each scene instance
// submitted, has its meshes listed into the sink. A view's drawing draws no scene geometry (the scene lists list
// the scenes' meshes), so a geometry handed here is left alone.
class CInstanceLists::CListingTarget final : public VynXenon::ISceneDrawTarget
{
public:
	CListingTarget(CInstanceLists& lists, ISceneMeshSink& sink, uint32_t visibilityMask, uint32_t casterKinds)
	    : m_lists(lists), m_sink(sink), m_visibilityMask(visibilityMask), m_casterKinds(casterKinds)
	{
	}
	void DrawInstance(void* object, uint32_t) override
	{
		// The BVS holds other sphere objects too: only render instances are drawn here.
		if (const CRenderInstance* instance = static_cast<IBvsInstance*>(object)->AsRenderInstance())
			m_listed += m_lists.ListInstance(m_sink, *instance, m_visibilityMask, m_casterKinds);
	}
	void SubmitInstance(VynXenon::ISceneInstance& instance, uint32_t) override
	{
		if (const auto* render = dynamic_cast<const CRenderInstance*>(&instance))
			m_listed += m_lists.ListInstance(m_sink, *render, m_visibilityMask, m_casterKinds);
	}
	void DrawGeom(VynXenon::ISceneGeom&, uint32_t) override {}
	uint32_t GetListed() const { return m_listed; }

private:
	CInstanceLists& m_lists;
	ISceneMeshSink& m_sink;
	uint32_t m_visibilityMask;
	uint32_t m_casterKinds;
	uint32_t m_listed = 0;
};

CInstanceLists::CInstanceLists(const SSceneListServices& services, CSkinningBuffer* skinning, ISkinningFrames* frames,
                               CInstanceBvsQueue* bvsUpdates, CSceneLists* scenes)
    : m_services(services), m_skinning(skinning), m_frames(frames), m_bvsUpdates(bvsUpdates), m_scenes(scenes)
{
}

void CInstanceLists::ProcessBvsUpdates()
{
	if (m_scenes != nullptr)
		m_scenes->UpdateSceneBvs();
	if (m_bvsUpdates == nullptr)
		return;
	// The frame counter the views mark drawn instances with.
	const int64_t frame =
	    m_services.presents != nullptr ? static_cast<int64_t>(m_services.presents->GetPresentCount()) : 0;
	m_bvsUpdates->Process(frame);
}

CInstanceLists::~CInstanceLists() = default;

void CInstanceLists::ListMeshes(CNodeListManager& lists, const SRenderContext& context)
{
	CNodeListMeshSink sink(lists);
	ListInto(sink, context.visibilityMask, context.renderInstances, context.casterKinds);
}

void CInstanceLists::SkinContexts(std::span<const SRenderContext* const> contexts)
{
	if (m_skinning != nullptr)
	{
		const uint32_t frameNumber = m_services.core.Build().frameNumber;
		bool begun = false;
		for (const SRenderContext* context : contexts)
			SkinList(context->renderInstances, frameNumber, begun);
		if (begun)
			m_skinning->End();
	}
	if (m_frames != nullptr)
		m_frames->NextSkinningFrame();
}

void CInstanceLists::SkinFound(std::span<const sBvsListEntry* const> found)
{
	if (m_skinning == nullptr)
		return;
	const uint32_t frameNumber = m_services.core.Build().frameNumber;
	bool begun = false;
	for (const sBvsListEntry* list : found)
		SkinList(list, frameNumber, begun);
	if (begun)
		m_skinning->End();
}

void CInstanceLists::SkinList(const sBvsListEntry* list, uint32_t frameNumber, bool& begun)
{
	for (const sBvsListEntry* entry = list; entry != nullptr; entry = entry->next)
	{
		CRenderInstance* instance = static_cast<IBvsInstance*>(entry->object)->AsRenderInstance();
		if (instance == nullptr || !instance->IsActive() || !instance->IsSkinned())
			continue;
		// The buffer is locked (with discard) only in frames that skin something.
		if (!begun)
		{
			begun = true;
			m_skinning->Create();
			m_skinning->Begin();
		}
		instance->QueueSkinning(*m_skinning, frameNumber);
	}
}

uint32_t CInstanceLists::ListInto(ISceneMeshSink& sink, uint32_t visibilityMask, const sBvsListEntry* found,
                                  uint32_t casterKinds)
{
	CListingTarget target(*this, sink, visibilityMask, casterKinds);
	const VynXenon::sSceneDrawView view{.instances = found,
	                                    .scenes = m_scenes != nullptr ? m_scenes->GetDrawScenes()
	                                                                  : std::span<VynXenon::ISceneDrawScene* const>()};
	VynXenon::DrawViewInstances(view, m_switches, target);
	return target.GetListed();
}

uint32_t CInstanceLists::ListInstance(ISceneMeshSink& sink, const CRenderInstance& instance, uint32_t visibilityMask,
                                      uint32_t casterKinds)
{
	if (!instance.IsActive() || (instance.GetVisibility() & visibilityMask) == 0)
		return 0;
	if (casterKinds != 0)
	{
		// A shadow map draws only the casters of the kinds the shadow-rendering flags name.
		const uint32_t kind = instance.IsSkinned() ? kShadowFlagSkin : kShadowFlagNonSkin;
		if ((instance.GetFlags() & kInstanceShadows) == 0 || (casterKinds & kind) == 0)
			return 0;
	}
	uint32_t listed = 0;
	const auto meshes = instance.GetMeshes();
	// An instance with flag 0x8000 (its model stirs water) is a disturber of the ripple map in a view: each of its
	// meshes goes to list 8 too, with a fresh ripple record (value 0, frame 0), the instance's position and its
	// model's speed as its value.
	const bool stirsWater = casterKinds == 0 && (instance.GetInstanceFlags() & kInstanceFlag8000) != 0;
	for (size_t i = 0; i < meshes.size(); ++i)
	{
		const VynXenon::sMesh* mesh = meshes[i];
		const VynXenon::sMaterial* material = mesh != nullptr ? instance.GetMeshMaterial(i) : nullptr;
		if (material == nullptr || !mesh->IsDrawable() || (mesh->flags & VynXenon::kMeshOn) == 0 ||
		    (mesh->visibility & visibilityMask) == 0)
			continue;
		// A skinned mesh draws only from its skinned vertices of this frame: its own hold no positions.
		const SSkinStream* skinned = instance.GetSkinStream(i);
		// A mesh riding on a bone draws at that bone's place; one past the drawn bones not at all.
		Mth::Matrix world;
		if (!instance.GetMeshWorld(i, world))
			continue;
		if (mesh->skin != nullptr && (skinned == nullptr || !skinned->buffer))
			continue;
		SLightSet* lightSet = instance.GetLightSet(i);
		if (m_services.lighting != nullptr && lightSet != nullptr)
			QueueLighting(instance, *mesh, *lightSet);
		// The copy and its material's constants in one block: the constants follow the copy.
		constexpr uint32_t kCopyBytes = static_cast<uint32_t>(Mem::RoundUp16(sizeof(CListedMesh)));
		auto* block = static_cast<std::byte*>(sink.AllocListed(kCopyBytes + CListedMesh::ConstantBytes(*material)));
		if (block == nullptr)
			continue;
		ZUB_ASSERT(reinterpret_cast<uintptr_t>(block) % alignof(CListedMesh) == 0);
		auto* constants = reinterpret_cast<float*>(block + kCopyBytes);
		// An outlined instance draws every mesh with the outline of slot 0; shadow maps draw none.
		const uint8_t outline =
		    (instance.GetInstanceFlags() & kInstanceOutline) != 0 && casterKinds == 0 ? 0 : kNoOutline;
		SEntryRipple ripple;
		if (stirsWater)
		{
			void* record = sink.AllocListed(static_cast<uint32_t>(sizeof(SRippleRecord)));
			if (record == nullptr)
				continue;
			ripple.record = new (record) SRippleRecord{};
			const Mth::Vector& at = instance.GetWorldMatrix().GetPos();
			ripple.position[0] = at.x;
			ripple.position[1] = at.y;
			ripple.position[2] = at.z;
			// It stirs the water as fast as its model moves.
			if (const CModel* model = instance.GetModel(); model != nullptr)
				ripple.value = model->GetSpeed();
		}
		auto* made = new (block)
		    CListedMesh(m_services, *mesh, *material, world, constants, skinned, lightSet, outline, stirsWater);
		if (sink.AddInstanceMesh(*made, made->GetMaterial(), stirsWater ? &ripple : nullptr))
			++listed;
	}
	// A view that lists a mesh of the instance draws it this frame; a shadow map's casters are not seen.
	if (casterKinds == 0 && listed != 0 && m_services.presents != nullptr)
		instance.MarkDrawn(static_cast<int>(m_services.presents->GetPresentCount()));
	return listed;
}

void CInstanceLists::QueueLighting(const CRenderInstance& instance, const VynXenon::sMesh& mesh, SLightSet& set)
{
	const Mth::Vector centre = instance.GetWorldMatrix().Transform(
	    Mth::Vector(mesh.boundingSphere[0], mesh.boundingSphere[1], mesh.boundingSphere[2], 1.0f));
	const float sphere[4] = {centre.x, centre.y, centre.z, mesh.boundingSphere[3]};
	const uint32_t group = instance.GetLightGroup() != 0 ? instance.GetLightGroup() : kObjectDefaultLightGroup;
	if (const CModel* model = instance.GetModel(); model != nullptr)
		m_services.lighting->QueueModelLighting(set, sphere, group, model->GetModelLights());
	else
		m_services.lighting->QueueInstanceLighting(set, sphere, group);
}

uint32_t CInstanceLists::CListedMesh::ConstantBytes(const VynXenon::sMaterial& material)
{
	const uint32_t registers = (material.constants1 != nullptr ? material.constantRegisters1 : 0) +
	                           (material.constants2 != nullptr ? material.constantRegisters2 : 0);
	return registers * 4 * static_cast<uint32_t>(sizeof(float));
}

CInstanceLists::CListedMesh::CListedMesh(const SSceneListServices& services, const VynXenon::sMesh& mesh,
                                         const VynXenon::sMaterial& material, const Mth::Matrix& world,
                                         float* constants, const SSkinStream* skinned, SLightSet* lightSet,
                                         uint8_t outline, bool stirsWater)
    : m_services(services), m_listMaterial(services.binder, m_material), m_world(world), m_mesh(mesh),
      m_outline(outline)
{
	// The copy is never destroyed: it keeps no share of the skin data, which the draw does not read.
	m_mesh.skin.reset();
	if (stirsWater)
		m_mesh.flags |= VynXenon::kMeshKindA;
	if (lightSet != nullptr)
		m_mesh.lightSet = lightSet;
	if (skinned != nullptr && skinned->buffer)
	{
		m_skinned.buffer = skinned->buffer;
		m_skinned.byteOffset = skinned->byteOffset;
		m_skinned.stride = static_cast<uint8_t>(VynXenon::kSkinnedVertexBytes);
		m_isSkinned = true;
	}
	const uint32_t firstRegisters = material.constants1 != nullptr ? material.constantRegisters1 : 0;
	m_material.CopyInto(material, constants, constants + size_t{firstRegisters} * 4);
	m_mesh.material = &m_material;
	m_centre =
	    world.Transform(Mth::Vector(mesh.boundingSphere[0], mesh.boundingSphere[1], mesh.boundingSphere[2], 1.0f));
	m_centre.w = 1.0f;
}

void CInstanceLists::CListedMesh::Draw(IListMaterial&, uint32_t passFlags)
{
	if (m_isSkinned)
		m_services.draw.BindSkinningOutput(&m_skinned);
	DrawListedCopy(m_services, m_mesh, m_world, passFlags, m_material);
	if (m_isSkinned)
		m_services.draw.BindSkinningOutput(nullptr);
}

} // namespace Vyn
