#include "app/cutscene_world.h"

#include <algorithm>

#include "app/controller_script_functions.h"
#include "app/game_task.h"
#include "audio/sfx.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "game/general/game_functions.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_tracker.h"
#include "objects/movies/movie_manager.h"
#include "objects/system/object_system.h"

namespace App
{
namespace CutsceneWorldDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kCamera = "zub_camera"_crc;
constexpr uint32_t kCreateObject = "cutscene_create_object"_crc;
constexpr uint32_t kFadeScript = "cutscene_fade"_crc;
constexpr uint32_t kFadeSeconds = "cutscene_fade_seconds"_crc;
constexpr uint32_t kId = "id"_crc;
constexpr uint32_t kModel = "model"_crc;
constexpr uint32_t kAlpha = "alpha"_crc;
constexpr uint32_t kTime = "time"_crc;
constexpr uint32_t kSkipButtons[] = {"x"_crc, "start"_crc};
// The global integer through which the scripts turn the cutscene skip off (non-zero: off).
constexpr uint32_t kSkipOff = 0xA2107A0E;
constexpr int kMusicPriority = 100;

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

Sfx::CSoundSystem* CGameCutsceneWorld::Sound() const
{
	return m_sound != nullptr && m_sound->IsStarted() ? m_sound.get() : nullptr;
}

bool CGameCutsceneWorld::PreloadMusic(uint32_t stream)
{
	StopMusic();
	if (Sfx::CSoundSystem* sound = Sound())
		m_music = sound->PlayWithDefaultParams(stream, CutsceneWorldDetail::kMusicPriority, 0);
	return m_music != 0;
}

bool CGameCutsceneWorld::IsMusicPreloaded()
{
	Sfx::CSoundSystem* sound = Sound();
	return sound != nullptr && m_music != 0 && sound->IsPreloadDone(m_music);
}

void CGameCutsceneWorld::StartMusic(uint32_t)
{
	if (Sfx::CSoundSystem* sound = Sound(); sound != nullptr && m_music != 0)
		sound->StartPreloadedStream(m_music, Sfx::CSoundParams{});
}

void CGameCutsceneWorld::StopMusic()
{
	if (Sfx::CSoundSystem* sound = Sound(); sound != nullptr && m_music != 0)
		sound->StopSound(m_music);
	m_music = 0;
}

void CGameCutsceneWorld::PauseMusic(bool paused)
{
	if (Sfx::CSoundSystem* sound = Sound(); sound != nullptr && m_music != 0)
		sound->PauseSound(m_music, paused);
}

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

void CGameCutsceneWorld::DebounceSkip(float seconds)
{
	namespace Detail = CutsceneWorldDetail;
	for (uint32_t button : Detail::kSkipButtons)
	{
		m_objects.DebounceInputComponents(button, seconds, true);
		Script::CStruct params;
		params.AddChecksum(0, button);
		params.AddFloat(Detail::kTime, seconds);
		m_controllers.ControllerDebounce(&params, nullptr);
	}
}

uint32_t CGameCutsceneWorld::TimeMs() { return Script::GetLibraryClock().GetGameTimeMs(); }

float CGameCutsceneWorld::FadeSeconds() { return std::max(0.0f, Script::GetFloat(CutsceneWorldDetail::kFadeSeconds)); }

void CGameCutsceneWorld::SetFadeAlpha(float alpha)
{
	namespace Detail = CutsceneWorldDetail;
	// The scripts hear of a change only; a clear screen before any fade is no change.
	const float last = m_fadeAlpha < 0.0f ? 0.0f : m_fadeAlpha;
	if (alpha == last)
		return;
	m_fadeAlpha = alpha;
	Script::CStruct params;
	params.AddFloat(Detail::kAlpha, alpha);
	RunDataScript(Detail::kFadeScript, "the cutscene fade", &params);
}

bool CGameCutsceneWorld::AddAlias(uint32_t alias, uint32_t object)
{
	Obj::CObject* target = m_objects.GetObject(object);
	Obj::CTracker* tracker = m_objectSystem != nullptr ? m_objectSystem->Tracker() : nullptr;
	if (target == nullptr || tracker == nullptr)
		return false;
	tracker->AddAlias(alias, *target);
	return true;
}

void CGameCutsceneWorld::RemoveAlias(uint32_t alias)
{
	if (Obj::CTracker* tracker = m_objectSystem != nullptr ? m_objectSystem->Tracker() : nullptr)
		tracker->RemoveAlias(alias);
}

void CGameCutsceneWorld::MarkObject(uint32_t id, bool paused)
{
	if (Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id))
		object->Pause(paused);
}

bool CGameCutsceneWorld::SkipPressed()
{
	for (uint32_t button : CutsceneWorldDetail::kSkipButtons)
	{
		Script::CStruct params;
		params.AddChecksum(0, button);
		if (m_controllers.ControllerMake(&params, nullptr))
			return true;
	}
	return false;
}

bool CGameCutsceneWorld::GetObjectPlacement(uint32_t id, std::array<float, 3>& position, std::array<float, 4>& rotation)
{
	Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id);
	if (object == nullptr)
		return false;
	const Mth::Vector pos = object->GetPos();
	position = {pos[0], pos[1], pos[2]};
	const Mth::Quat quat(object->GetMatrix());
	rotation = {quat[0], quat[1], quat[2], quat[3]};
	return true;
}

bool CGameCutsceneWorld::SkipOff() { return Script::GetInteger(CutsceneWorldDetail::kSkipOff) != 0; }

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
