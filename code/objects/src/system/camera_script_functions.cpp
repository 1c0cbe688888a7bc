/*
 * Lets scripts choose which object's camera a viewport shows, and ask which object owns the
 * current one. The two setters resolve an object id and a viewport from the call's parameters and
 * hand both to `UseObjectCamera`, whose result becomes the script's result. The query goes the
 * other way, from the render camera back to the component that holds it. Nothing is kept here
 * between calls; objects, viewports and components are looked up each time through the object
 * system.
 */
#include "objects/system/camera_script_functions.h"

#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/object_system.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

namespace CameraScriptFunctionsDetail
{
namespace
{

constexpr Script::SFunctionRow kCameraRows[] = {
    {"SetActiveCamera", Script::Member<&CCameraScriptFunctions::SetActiveCamera>()},
    {"SetPrepassViewportCamera", Script::Member<&CCameraScriptFunctions::SetPrepassViewportCamera>()},
    {"GetCurrentCameraObject", Script::Member<&CCameraScriptFunctions::GetCurrentCameraObject>()},
};

// Gives 0 when there are no parameters or no id in them, so the caller's object lookup decides
// what happens to a call without an id.
uint32_t ObjectId(const Script::CStruct* params)
{
	uint32_t id = 0;
	if (params != nullptr)
		params->GetChecksum(kCameraIdKey, &id);
	return id;
}

} // namespace
} // namespace CameraScriptFunctionsDetail

std::span<const Script::SFunctionRow> CameraScriptFunctionRows() { return CameraScriptFunctionsDetail::kCameraRows; }

bool CCameraScriptFunctions::SetActiveCamera(Script::CStruct* params, Script::CScript*)
{
	CObject* object = m_objects.FindObject(CameraScriptFunctionsDetail::ObjectId(params));
	if (object == nullptr)
		return false;
	uint32_t viewportId = 0;
	// The result is not tested, because the viewport is optional here: a call that names none
	// starts from id 0.
	Vyn::ReadViewportId(params, kCameraViewportKey, viewportId);
	Vyn::CViewportManager* viewports = m_objects.Services().cameras.Viewports();
	Vyn::CViewport* viewport = viewports != nullptr ? viewports->FindViewport(viewportId) : nullptr;
	return UseObjectCamera(object, viewport, Script::Lib::HasFlag(params, kCameraMoveFlag));
}

bool CCameraScriptFunctions::SetPrepassViewportCamera(Script::CStruct* params, Script::CScript*)
{
	uint32_t viewportId = 0;
	if (!Vyn::ReadViewportId(params, kCameraViewportKey, viewportId))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "SetPrepassViewportCamera: viewport is required");
		return false;
	}
	CObject* object = m_objects.FindObject(CameraScriptFunctionsDetail::ObjectId(params));
	if (object == nullptr)
		return false;
	int32_t prepass = 0;
	params->GetInteger(kCameraPrepassKey, &prepass);
	Vyn::CViewportManager* viewports = m_objects.Services().cameras.Viewports();
	// A negative index must be stopped before the cast, which would turn -1 into 4294967295. The
	// viewport is then null, as it is when there is no viewport manager.
	Vyn::CViewport* viewport = viewports != nullptr && prepass >= 0
	                               ? viewports->GetPrepassViewport(viewportId, static_cast<uint32_t>(prepass))
	                               : nullptr;
	return UseObjectCamera(object, viewport, Script::Lib::HasFlag(params, kCameraMoveFlag));
}

bool CCameraScriptFunctions::GetCurrentCameraObject(Script::CStruct*, Script::CScript* script)
{
	uint32_t id = 0;
	Vyn::CViewportManager* viewports = m_objects.Services().cameras.Viewports();
	const Gfx::Camera* current = viewports != nullptr ? viewports->GetCurrentCamera() : nullptr;
	const CCompositeObjectManager* manager = m_objects.CompositeObjects();
	if (current != nullptr && manager != nullptr)
	{
		for (CBaseComponent* component = manager->GetFirstComponentOfType(kCameraComponentType); component != nullptr;
		     component = component->GetNextOfSameType())
		{
			const auto* camera = dynamic_cast<const CCameraComponent*>(component);
			// The match is by address: the component must hold the very camera the viewport
			// manager calls current. A component without an object is passed over, since it has no
			// id to report.
			if (camera != nullptr && camera->GetCamera() == current && camera->GetObject() != nullptr)
			{
				id = camera->GetObject()->GetId();
				break;
			}
		}
	}
	// An id is written in every case, 0 when no component matches, and the call still succeeds.
	// Scripts therefore have to test the id and not the result.
	Script::Lib::CResults(script).AddChecksum(kCurrentCameraIdKey, id);
	return true;
}

} // namespace Obj
