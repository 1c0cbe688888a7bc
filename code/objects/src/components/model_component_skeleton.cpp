// What the model component takes of its object's skeleton component: the bones it hands the model. Objects carry
// no skeleton component in this version, so a model is always drawn without bones.
#include "objects/components/model_component.h"

namespace Obj
{

const Vyn::SModelSkeleton* CModelComponent::SkeletonOf() const { return nullptr; }

} // namespace Obj
