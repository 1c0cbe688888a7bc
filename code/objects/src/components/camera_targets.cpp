/*
 * Answers a camera state's questions about other objects: their pose, whether they are cameras,
 * their model scale, their bones and the screen's aspect. Each question looks the object up again
 * by identifier, so one that has gone is reported as not found.
 */
#include "objects/components/camera_targets.h"

#include "objects/components/camera_component.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object.h"
#include "objects/model/base_manager.h"
#include "objects/model/object_services.h"
#include "render/scene/model.h"

namespace Obj
{

namespace CameraTargetsDetail
{
namespace
{

// The live composite object with that identifier, or null.
CCompositeObject* FindComposite(const CBaseManager& objects, uint32_t id)
{
	// An object of another kind fails the cast and is treated as absent.
	return dynamic_cast<CCompositeObject*>(objects.GetObjectByID(id));
}

} // namespace
} // namespace CameraTargetsDetail

CObjectCameraTargets::CObjectCameraTargets(const CBaseManager& objects, IObjectSkeletons& skeletons,
                                           std::function<float()> screenAspect)
    : m_objects(objects), m_skeletons(skeletons), m_screenAspect(std::move(screenAspect))
{
}

// The output is written only when the object is found.
bool CObjectCameraTargets::FindTarget(uint32_t id, SCameraTarget* out)
{
	CCompositeObject* object = CameraTargetsDetail::FindComposite(m_objects, id);
	if (object == nullptr)
		return false;
	out->position = object->GetPos();
	out->orientation = object->GetMatrix();
	// A state locked to a camera has to flip that camera's axes.
	out->isCamera = object->GetComponent(kCameraComponentType) != nullptr;
	const auto* model = static_cast<const CModelComponent*>(object->GetComponent(kModelComponentType));
	out->hasModel = model != nullptr;
	// A model component that has no model yet still counts as a model, with a scale of 1.
	out->modelScale = model != nullptr && model->GetModel() != nullptr ? model->GetModel()->GetScale()
	                                                                   : Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f);
	return true;
}

bool CObjectCameraTargets::GetBoneMatrix(uint32_t id, uint32_t bone, Mth::Matrix* out)
{
	const CCompositeObject* object = CameraTargetsDetail::FindComposite(m_objects, id);
	return object != nullptr && m_skeletons.GetBoneMatrix(*object, bone, out);
}

// Calling an empty std::function would throw, so a square screen is assumed instead.
float CObjectCameraTargets::GetScreenAspect() { return m_screenAspect ? m_screenAspect() : 1.0f; }

} // namespace Obj
