#include "app/cutscene_world.h"

#include "app/controller_script_functions.h"
#include "app/game_task.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "game/general/game_functions.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object.h"
#include "objects/movies/movie_manager.h"

namespace App
{
namespace CutsceneWorldDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kCamera = "zub_camera"_crc;
constexpr uint32_t kCreateObject = "cutscene_create_object"_crc;
constexpr uint32_t kMusicStart = "cutscene_music_start"_crc;
constexpr uint32_t kMusicStop = "cutscene_music_stop"_crc;
constexpr uint32_t kId = "id"_crc;
constexpr uint32_t kModel = "model"_crc;
constexpr uint32_t kStream = "stream"_crc;

Obj::CCompositeObject* Composite(Game::IGameObjects& objects, uint32_t id)
{
	return dynamic_cast<Obj::CCompositeObject*>(objects.GetObject(id));
}

Obj::CCameraComponent* CameraOf(Obj::CCompositeObject* object)
{
	return object != nullptr ? static_cast<Obj::CCameraComponent*>(object->GetComponent(Obj::kCameraComponentType))
	                         : nullptr;
}

void Place(Obj::CCompositeObject& object, const std::array<float, 3>& position, const std::array<float, 4>& rotation)
{
	Mth::Matrix matrix;
	Mth::Quat(rotation[0], rotation[1], rotation[2], rotation[3]).GetMatrix(matrix);
	matrix.row[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	object.SetMatrix(matrix);
	object.SetDisplayMatrix(matrix);
	object.SetPos(Mth::Vector(position[0], position[1], position[2], 1.0f));
}

} // namespace
} // namespace CutsceneWorldDetail

float CGameCutsceneWorld::FrameSeconds() { return Script::GetLibraryClock().GetGameFrameLength(); }

bool CGameCutsceneWorld::HasObject(uint32_t id) { return m_objects.GetObject(id) != nullptr; }

// A made object's model is the scripts' to load: the model is taken to be there when the scripts can make objects.
bool CGameCutsceneWorld::HasModel(uint32_t)
{
	return Script::Lib::LookUpSymbol(CutsceneWorldDetail::kCreateObject) != nullptr;
}

CGameCutsceneWorld::SSaved CGameCutsceneWorld::Save(uint32_t id)
{
	SSaved saved;
	if (Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id))
	{
		saved.pos = object->GetPos();
		saved.matrix = object->GetMatrix();
		saved.held = true;
	}
	return saved;
}

void CGameCutsceneWorld::Restore(uint32_t id, const SSaved& saved)
{
	Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id);
	if (object == nullptr || !saved.held)
		return;
	object->SetPos(saved.pos);
	object->SetMatrix(saved.matrix);
	object->SetDisplayMatrix(saved.matrix);
}

void CGameCutsceneWorld::BindObject(uint32_t id) { m_bound[id] = Save(id); }

void CGameCutsceneWorld::RestoreObject(uint32_t id)
{
	const auto found = m_bound.find(id);
	if (found == m_bound.end())
		return;
	Restore(id, found->second);
	m_bound.erase(found);
}

void CGameCutsceneWorld::CreateObject(uint32_t id, uint32_t model)
{
	Script::CStruct params;
	params.AddChecksum(CutsceneWorldDetail::kId, id);
	params.AddChecksum(CutsceneWorldDetail::kModel, model);
	RunDataScript(CutsceneWorldDetail::kCreateObject, "objects made for a cutscene", &params);
}

void CGameCutsceneWorld::KillObject(uint32_t id)
{
	if (Obj::CObject* object = m_objects.GetObject(id))
		object->Kill();
}

void CGameCutsceneWorld::PlaceObject(uint32_t id, const std::array<float, 3>& position,
                                     const std::array<float, 4>& rotation)
{
	if (Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id))
		CutsceneWorldDetail::Place(*object, position, rotation);
}

void CGameCutsceneWorld::TakeCamera()
{
	namespace Detail = CutsceneWorldDetail;
	m_camera = Save(Detail::kCamera);
	if (Obj::CCameraComponent* camera = Detail::CameraOf(Detail::Composite(m_objects, Detail::kCamera)))
	{
		Script::CStruct out;
		if (camera->GetHFov(&out))
			out.GetFloat(Obj::kHFovKey, &m_camera.fov);
	}
}

void CGameCutsceneWorld::SetCamera(const std::array<float, 3>& position, const std::array<float, 4>& rotation,
                                   float fov)
{
	namespace Detail = CutsceneWorldDetail;
	Obj::CCompositeObject* object = Detail::Composite(m_objects, Detail::kCamera);
	if (object == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "cutscene camera", Core::LogLevel::Warning,
		              "cutscene camera: there is no camera object zub_camera, the view stays where it is");
		return;
	}
	Detail::Place(*object, position, rotation);
	if (Obj::CCameraComponent* camera = Detail::CameraOf(object))
	{
		Script::CStruct params;
		params.AddFloat(Obj::kHFovKey, fov);
		camera->SetHFov(&params);
	}
}

void CGameCutsceneWorld::ReleaseCamera()
{
	namespace Detail = CutsceneWorldDetail;
	Restore(Detail::kCamera, m_camera);
	if (Obj::CCameraComponent* camera = Detail::CameraOf(Detail::Composite(m_objects, Detail::kCamera));
	    camera != nullptr && m_camera.held && m_camera.fov > 0.0f)
	{
		Script::CStruct params;
		params.AddFloat(Obj::kHFovKey, m_camera.fov);
		camera->SetHFov(&params);
	}
	m_camera = SSaved{};
}

void CGameCutsceneWorld::StartMusic(uint32_t stream)
{
	Script::CStruct params;
	params.AddChecksum(CutsceneWorldDetail::kStream, stream);
	RunDataScript(CutsceneWorldDetail::kMusicStart, "cutscene music", &params);
}

void CGameCutsceneWorld::StopMusic() { RunDataScript(CutsceneWorldDetail::kMusicStop, "cutscene music", nullptr); }

void CGameCutsceneWorld::RunScript(uint32_t script, const Script::CStruct* params)
{
	// Events and begin and end scripts the data does not define are optional: nothing runs for them.
	if (Script::Lib::LookUpSymbol(script) != nullptr)
		Script::RunScript(script, params);
}

bool CGameCutsceneWorld::RunDataScript(uint32_t name, const char* what, const Script::CStruct* params)
{
	if (Script::Lib::LookUpSymbol(name) != nullptr)
		return Script::RunScript(name, params);
	Core::LogOnce(Core::LogChannel::Zub, what, Core::LogLevel::Warning, "%s: the scripts define no script for them",
	              what);
	return false;
}

bool CGameCutsceneWorld::SkipPressed()
{
	using namespace Crc::literals;
	for (uint32_t button : {"x"_crc, "start"_crc})
	{
		Script::CStruct params;
		params.AddChecksum(0, button);
		if (m_controllers.ControllerMake(&params, nullptr))
			return true;
	}
	return false;
}

Obj::CMovieManager* CGameCutsceneMovies::CutsceneMovies()
{
	return m_task != nullptr ? &m_task->GetMovieManager(0) : nullptr;
}

bool CCareerCutscenes::IsCutsceneRunning()
{
	using namespace Crc::literals;
	Obj::CMovieManager* movies = m_movies.CutsceneMovies();
	return movies != nullptr && !movies->IsFinished("cutscene"_crc);
}

} // namespace App
