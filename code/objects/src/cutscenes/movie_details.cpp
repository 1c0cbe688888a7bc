/*
 * Holds what the kinds of movie have in common: the start parameters, the exit script with its
 * parameters, the camera and the state. Ending is a request: Finish and RequestKill only move the
 * state to Finishing, and the movie manager acts on it in its next update.
 */
#include "objects/cutscenes/movie_details.h"

#include "gel/scripting/values/struct.h"
#include "objects/model/object_services.h"
#include "render/core/camera.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

CMovieDetails::CMovieDetails(uint32_t name, IObjectCameras& cameras)
    : m_cameras(cameras), m_ownCamera(cameras.MakeCamera()), m_camera(m_ownCamera.get()), m_name(name)
{
}

CMovieDetails::~CMovieDetails()
{
	// The camera goes back to the service that made it, which therefore has to outlive the movie.
	if (m_ownCamera != nullptr)
		m_cameras.DestroyCamera(std::move(m_ownCamera));
}

bool CMovieDetails::CallMemberFunction(uint32_t, Script::CStruct*, Script::CScript*) { return false; }

void CMovieDetails::ReadMovieParams(Script::CStruct* params)
{
	if (m_exitParams == nullptr)
		m_exitParams = std::make_unique<Script::CStruct>();
	// Cleared before the null check, so a second call never keeps old exit parameters.
	m_exitParams->Clear();
	if (params == nullptr)
		return;
	if (params->GetChecksum(kMovieExitScriptKey, &m_exitScript))
	{
		Script::CStruct* exitParams = nullptr;
		if (params->GetStructure(kMovieExitParamsKey, &exitParams) && exitParams != nullptr)
			m_exitParams->AppendStructure(exitParams);
	}
	int32_t value = 0;
	m_skippable = params->GetInteger(kMovieSkippableKey, &value) && value != 0;
	value = 0;
	// A missing key counts as false, here and for skippable above.
	m_allowPause = params->GetInteger(kMovieAllowPauseKey, &value) && value != 0;
	Vyn::ReadViewportId(params, kMovieViewportKey, m_viewport);
	if (m_camera != nullptr)
		m_camera->InitFromStructure(params);
}

void CMovieDetails::GetInfo(Script::CStruct* out) const
{
	if (out == nullptr)
		return;
	out->AddInteger(kMovieSkippableKey, m_skippable ? 1 : 0);
	out->AddInteger(kMovieAllowPauseKey, m_allowPause ? 1 : 0);
	AddInfo(out);
}

void CMovieDetails::Finish()
{
	// A movie already Killed stays so; going back to Finishing would have it stopped a second
	// time.
	if (m_state != EState::Killed)
		m_state = EState::Finishing;
}

void CMovieDetails::RequestKill(bool runExitScript)
{
	m_runExitScript = runExitScript;
	Finish();
}

// Null switches back to the movie's own camera. A camera passed in is only borrowed: the
// destructor hands back m_ownCamera alone.
void CMovieDetails::ShowCamera(Gfx::Camera* camera) { m_camera = camera != nullptr ? camera : m_ownCamera.get(); }

} // namespace Obj
