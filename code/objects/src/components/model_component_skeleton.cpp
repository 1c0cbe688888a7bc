// What the model component takes of its object's skeleton component: the bones it hands the model (the skeleton
// instance's matrix array, which the model's render instances skin their meshes by), and the bone volumes the model
// carries for hit tests against the body (a capsule per bone, placed by the skeleton's current pose).
#include "objects/components/model_component.h"
#include "objects/components/skeleton_component.h"
#include "render/scene/skeleton.h"

namespace Obj
{

namespace ModelComponentSkeletonDetail
{
namespace
{

const Gfx::CSkeleton* SkeletonOfComponent(const CBaseComponent* component)
{
	const auto* skeletonComponent = dynamic_cast<const CSkeletonComponent*>(component);
	const Gfx::CSkeleton* skeleton = skeletonComponent != nullptr ? skeletonComponent->GetSkeleton() : nullptr;
	return skeleton != nullptr && skeleton->GetBoneCount() > 0 && skeleton->GetData() != nullptr ? skeleton : nullptr;
}

} // namespace
} // namespace ModelComponentSkeletonDetail

const Vyn::SModelSkeleton* CModelComponent::SkeletonOf() const
{
	CBaseComponent* component = m_skeletonComponent;
	if (component == nullptr && GetObject() != nullptr)
		component = GetObject()->GetComponent(kSkeletonComponentType);
	const Gfx::CSkeleton* skeleton = ModelComponentSkeletonDetail::SkeletonOfComponent(component);
	if (skeleton == nullptr)
		return nullptr;
	m_skeletonView.matrices = skeleton->GetMatrices();
	m_skeletonView.skeleton = skeleton;
	return &m_skeletonView;
}

bool CModelComponent::CollSkeletonOf(Gfx::SCollSkeleton& out)
{
	// Looked up again while Finalize has not run yet (the volumes are built while the components initialise).
	if (m_skeletonComponent == nullptr && GetObject() != nullptr)
		m_skeletonComponent = GetObject()->GetComponent(kSkeletonComponentType);
	const Gfx::CSkeleton* skeleton = ModelComponentSkeletonDetail::SkeletonOfComponent(m_skeletonComponent);
	if (skeleton == nullptr)
		return false;
	const Gfx::CSkeletonData& data = *skeleton->GetData();
	const auto count = static_cast<size_t>(skeleton->GetBoneCount());
	m_boneScales.resize(count);
	for (size_t i = 0; i < count; ++i)
		m_boneScales[i] = skeleton->GetBoneByIndex(static_cast<int>(i))->scale;
	out.names = data.GetBoneNames();
	out.parents = data.GetParentIndices();
	out.inverseBind = data.GetInverseBinds();
	out.skinning = skeleton->GetMatrices();
	out.scales = m_boneScales;
	return true;
}

Gfx::IModelCollCapsules* CModelComponent::BoneVolumesOf(Gfx::SCollSkeleton& bones)
{
	Gfx::IModelCollCapsules* set = m_model != nullptr ? m_model->GetFirstGeomData() : nullptr;
	return set != nullptr && GetObject() != nullptr && CollSkeletonOf(bones) ? set : nullptr;
}

void CModelComponent::BuildBoneVolumes()
{
	Gfx::SCollSkeleton bones;
	// A set the model carries already stays.
	if (m_model == nullptr || m_model->GetFirstGeomData() != nullptr || !CollSkeletonOf(bones))
		return;
	m_model->SetBoneVolumes(bones);
}

uint32_t CModelComponent::LineTestBoneVolumes(const Mth::Line& segment, uint32_t bone)
{
	Gfx::SCollSkeleton bones;
	if (BoneVolumesOf(bones) == nullptr)
		return 0;
	Mth::Matrix world;
	GetObject()->GetDisplayMatrix(world);
	const Mth::Vector& scale = m_model->GetScale();
	world[0] *= scale.x;
	world[1] *= scale.y;
	world[2] *= scale.z;
	float depth = 0.0f;
	float parameter = 0.0f;
	const int hit = m_model->FindNearestHit(segment, bones, world, bone, (scale.x + scale.y + scale.z) / 3.0f, 0.0f,
	                                        depth, parameter, nullptr);
	return hit >= 0 && static_cast<size_t>(hit) < bones.names.size() ? bones.names[static_cast<size_t>(hit)] : 0;
}

float CModelComponent::GetBoneVolume(uint32_t bone)
{
	Gfx::SCollSkeleton bones;
	if (BoneVolumesOf(bones) == nullptr)
		return 0.0f;
	Mth::Matrix world;
	GetObject()->GetDisplayMatrix(world);
	return m_model->GetBoneVolume(bones, world, bone);
}

bool CModelComponent::EditBoneVolume(uint32_t bone, const Gfx::SCapsuleEdit& edit)
{
	Gfx::SCollSkeleton bones;
	Gfx::IModelCollCapsules* set = BoneVolumesOf(bones);
	return set != nullptr && set->EditCapsule(bones, bone, edit);
}

} // namespace Obj
