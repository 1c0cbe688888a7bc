/*
 * Gives movies their details objects and swaps the cameras of the viewports they play in. The
 * viewport methods share one lookup through the object system's camera services, and without an
 * object system they do nothing or answer 0 or null. The order of calls matters:
 * ViewportCameraOwner must be asked before SetViewportCamera, because it recognises the owner by
 * the camera now in the viewport. RestoreViewportCamera later takes that owner id to hand the view
 * back.
 */
#include "objects/system/system_movies.h"

#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/igc_cam_details.h"
#include "objects/system/object_system.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

std::unique_ptr<CMovieDetails> CSystemMovies::CreateMovieDetails(uint32_t type, uint32_t name)
{
	if (m_objects == nullptr)
		return nullptr;
	if (type == kIgcCameraType)
		return std::make_unique<CIGCCamDetails>(name, *m_objects);
	// A cutscene also needs the cutscene service. Without it the type falls through to the null
	// result, like an unknown type.
	if (type == kCutsceneMovieType && m_cutscenes != nullptr)
		return std::make_unique<CCutsceneDetails>(*m_cutscenes, m_objects->Services().cameras, name);
	return nullptr;
}

Vyn::CViewport* CSystemMovies::FindViewport(uint32_t viewportId) const
{
	Vyn::CViewportManager* viewports = m_objects != nullptr ? m_objects->Services().cameras.Viewports() : nullptr;
	return viewports != nullptr ? viewports->FindViewport(viewportId) : nullptr;
}

uint32_t CSystemMovies::ViewportBit(uint32_t viewportId)
{
	const Vyn::CViewport* viewport = FindViewport(viewportId);
	return viewport != nullptr ? viewport->GetBit() : 0;
}

void CSystemMovies::SetViewportCamera(uint32_t viewportId, Gfx::Camera* camera)
{
	Vyn::CViewport* viewport = FindViewport(viewportId);
	// When the viewport already shows this camera, nothing is touched, and a pending camera stays
	// as well.
	if (viewport == nullptr || camera == nullptr || viewport->GetCamera() == camera)
		return;
	viewport->DeletePendingCamera();
	viewport->SetCamera(camera);
}

uint32_t CSystemMovies::ViewportCameraOwner(uint32_t viewportId)
{
	const Vyn::CViewport* viewport = FindViewport(viewportId);
	const CCompositeObjectManager* manager = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	if (viewport == nullptr || viewport->GetCamera() == nullptr || manager == nullptr)
		return 0;
	// Viewports hold a bare camera, not its object, so the owner is found by comparing camera
	// pointers over the camera components. A camera that belongs to no component's object, such as
	// one a movie holds itself, gives 0.
	for (CBaseComponent* component = manager->GetFirstComponentOfType(kCameraComponentType); component != nullptr;
	     component = component->GetNextOfSameType())
	{
		const auto* camera = dynamic_cast<const CCameraComponent*>(component);
		if (camera != nullptr && camera->GetCamera() == viewport->GetCamera() && camera->GetObject() != nullptr)
			return camera->GetObject()->GetId();
	}
	return 0;
}

void CSystemMovies::RestoreViewportCamera(uint32_t viewportId, uint32_t owner, const Gfx::Camera* movieCamera)
{
	Vyn::CViewport* viewport = FindViewport(viewportId);
	// The view is handed back only while the movie's camera is still in place, so a camera set by
	// someone else in the meantime is kept. A viewport that was found also proves that m_objects
	// is not null below.
	if (viewport == nullptr || owner == 0 || viewport->GetCamera() != movieCamera)
		return;
	CObject* object = m_objects->FindObject(owner);
	if (object != nullptr && !object->IsDead())
		UseObjectCamera(object, viewport, false);
}

void CSystemMovies::RunEndScript(uint32_t name, const Script::CStruct* params)
{
	// The spawned script gets its first update here, within this call. A null result from the
	// spawn is passed over.
	if (Script::CScript* script = Script::SpawnScript(name, params))
		script->Update();
}

} // namespace Obj
