/*
 * Gives an object a render camera that follows its position and rotation, and lets scripts read
 * and set the field of view and tiling. InitFromStructure obtains the camera from the object
 * services, and the destructor hands it back to the same service. RefreshCamera is the one place
 * where the object's placement is copied to the camera; Finalize, Update and UseObjectCamera go
 * through it. The component may be left without a camera, so the methods that use it test for null
 * first. UseObjectCamera puts the camera on a viewport, which borrows it while the component stays
 * the owner.
 */
#include "objects/components/camera_component.h"

#include <new>

#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/description.h"
#include "objects/model/pass.h"
#include "objects/model/pass_schedule.h"
#include "render/core/camera.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

namespace CameraComponentDetail
{
namespace
{

CCameraComponent* Self(void* target) { return MemberTarget<CCameraComponent>(target); }

// The field of view goes to the calling script's parameters (the call's own without a caller).
bool GetHFovMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CCameraComponent* self = Self(target);
	Script::CStruct* out = script != nullptr ? Script::Lib::CallerParams(script) : params;
	return self != nullptr && self->GetHFov(out);
}

bool SetHFovMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCameraComponent* self = Self(target);
	return self != nullptr && self->SetHFov(params);
}

bool SetTilesMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCameraComponent* self = Self(target);
	return self != nullptr && self->SetTiles(params);
}

// The all-zero last entry ends the table and is part of the span that MemberTable returns.
constexpr Script::SMemberEntry kCameraMembers[] = {
    {kGetHFovMember, kCameraComponentType, GetHFovMember},
    {kSetHFovMember, kCameraComponentType, SetHFovMember},
    {kSetCameraTilesMember, kCameraComponentType, SetTilesMember},
    {0, 0, nullptr},
};

} // namespace
} // namespace CameraComponentDetail

// The camera goes back to the service that made it, so that service must outlive the component.
CCameraComponent::~CCameraComponent()
{
	if (m_camera != nullptr && m_cameras != nullptr)
		m_cameras->DestroyCamera(std::move(m_camera));
}

std::span<const Script::SMemberEntry> CCameraComponent::MemberTable() { return CameraComponentDetail::kCameraMembers; }

// May run more than once: the camera is made on the first successful call, and later calls only
// apply their parameters to it.
void CCameraComponent::InitFromStructure(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	if (CObjectSchedule* schedule = object->GetSchedule())
	{
		if (CPass* pass = schedule->passes.FindPass(&kPassDefault))
		{
			const uint32_t id = object->GetId();
			// Sets where the object's group runs within the default pass, which decides whose
			// movement the camera sees in the same frame.
			pass->SetGroupPriority(&id, kCameraUpdatePriority);
		}
	}
	if (m_camera == nullptr)
	{
		const CCompositeObjectManager* manager = object->GetComponentManager();
		// The service is kept with the camera because the destructor needs it. An object without a
		// component manager uses the null services.
		m_cameras = &(manager != nullptr ? manager->Services() : NullObjectServices()).cameras;
		m_camera = m_cameras->MakeCamera();
		if (m_camera == nullptr)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "object %08X: its camera component has no camera", object->GetId());
			return;
		}
	}
	m_camera->InitFromStructure(params);
}

// Places the camera before the first Update, so it does not start out away from its object.
void CCameraComponent::Finalize() { RefreshCamera(); }

void CCameraComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	object->SetDisplayMatrix(object->GetMatrix());
	RefreshCamera();
}

void CCameraComponent::RefreshCamera()
{
	const CCompositeObject* object = GetObject();
	if (object == nullptr || m_camera == nullptr)
		return;
	m_camera->SetPos(object->GetPos());
	m_camera->SetMatrix(object->GetMatrix());
}

// Returns false and adds nothing when there is no camera or no structure to write to.
bool CCameraComponent::GetHFov(Script::CStruct* params)
{
	if (m_camera == nullptr || params == nullptr)
		return false;
	params->AddFloat(kHFovKey, m_camera->GetHorizontalAngle());
	return true;
}

bool CCameraComponent::SetHFov(const Script::CStruct* params)
{
	float degrees = 0.0f;
	if (m_camera == nullptr)
		return false;
	// Without `hfov` the field of view stays as it is.
	if (params == nullptr || !params->GetFloat(kHFovKey, &degrees))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "SetHFov needs hfov");
		return false;
	}
	m_camera->SetHorizontalAngle(degrees);
	return true;
}

// Splits the picture into res x res tiles and selects one. Without res the values stay 1 and 0, a
// single tile covering the whole picture, and a subimage given alone is not read. Failures leave
// the camera's tiling as it was.
bool CCameraComponent::SetTiles(const Script::CStruct* params)
{
	if (m_camera == nullptr)
		return false;
	int32_t count = 1;
	int32_t index = 0;
	if (params != nullptr && params->GetInteger(kTileCountKey, &count))
	{
		if (!params->GetInteger(kTileIndexKey, &index))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "a camera's tiling with res needs subimage");
			return false;
		}
	}
	// A tile outside the count would place the projection off the picture.
	if (count < 1 || index < 0 || index >= count * count)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "a camera's tiling needs res of 1 or more and a subimage below res x res (res %d, subimage %d)",
		          count, index);
		return false;
	}
	m_camera->SetTiles(count, index);
	return true;
}

// ---- The viewports' cameras

std::unique_ptr<Gfx::Camera> CViewportCameras::MakeCamera() { return m_viewports.MakeCamera(); }

void CViewportCameras::DestroyCamera(std::unique_ptr<Gfx::Camera> camera)
{
	m_viewports.DestroyCamera(std::move(camera));
}

// ---- Putting an object's camera on a viewport

CCameraComponent* GetCameraComponent(CObject* object)
{
	auto* composite = dynamic_cast<CCompositeObject*>(object);
	return composite != nullptr ? dynamic_cast<CCameraComponent*>(composite->GetComponent(kCameraComponentType))
	                            : nullptr;
}

// False means only that there was no object. An object without a camera, or a null viewport,
// returns true and changes nothing.
bool UseObjectCamera(CObject* object, Vyn::CViewport* viewport, bool move)
{
	if (object == nullptr)
		return false;
	CCameraComponent* component = GetCameraComponent(object);
	if (component == nullptr || component->GetCamera() == nullptr || viewport == nullptr)
		return true;
	Gfx::Camera* camera = component->GetCamera();
	// With move set, the object takes over the placement of the viewport's present camera, so the
	// picture does not jump at the switch. If the viewport already shows this camera there is
	// nothing to copy.
	if (move && viewport->GetCamera() != nullptr && viewport->GetCamera() != camera)
	{
		const Gfx::Camera& current = *viewport->GetCamera();
		CCompositeObject& composite = *component->GetObject();
		Mth::Matrix matrix = current.GetMatrix();
		// The object holds its position apart from its matrix, so the translation is cleared here
		// and passed through SetPos.
		matrix[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		composite.SetMatrix(matrix);
		composite.SetPos(current.GetPos());
		composite.Teleport();
		// Update would copy the new placement only at its next run; the camera needs it before the
		// viewport starts to use it.
		component->RefreshCamera();
	}
	viewport->DeletePendingCamera();
	viewport->SetCamera(camera);
	return true;
}

} // namespace Obj
