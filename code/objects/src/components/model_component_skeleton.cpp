// What the model component takes of its object's skeleton component: the bones it hands the model (the skeleton
// instance's matrix array, which the model's render instances skin their meshes by).
#include "objects/components/model_component.h"
#include "objects/composite/skeleton_component.h"
#include "render/scene/skeleton.h"

namespace Obj
{

const Vyn::SModelSkeleton* CModelComponent::SkeletonOf() const
{
	CBaseComponent* component = m_skeletonComponent;
	if (component == nullptr && GetObject() != nullptr)
		component = GetObject()->GetComponent(kSkeletonComponentType);
	const auto* skeletonComponent = dynamic_cast<const CSkeletonComponent*>(component);
	const Gfx::CSkeleton* skeleton = skeletonComponent != nullptr ? skeletonComponent->GetSkeleton() : nullptr;
	if (skeleton == nullptr || skeleton->GetBoneCount() <= 0)
		return nullptr;
	m_skeletonView.matrices = skeleton->GetMatrices();
	return &m_skeletonView;
}

} // namespace Obj
