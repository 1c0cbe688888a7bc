#include "app/cutscene_world.h"

#include <algorithm>
#include <cstdio>

#include "anim/anim_source.h"
#include "anim/frame_data.h"
#include "anim/pose.h"
#include "app/controller_script_functions.h"
#include "app/display_script_functions.h"
#include "app/game_task.h"
#include "assets/ass_man.h"
#include "audio/sfx.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_report.h"
#include "game/general/game_functions.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/anim_tree_component.h"
#include "objects/components/camera_component.h"
#include "objects/components/model_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/cutscenes/movie_manager.h"
#include "objects/model/base_manager.h"
#include "objects/model/object_services.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_access.h"
#include "objects/system/object_system.h"
#include "render/scene/model.h"
#include "render/scene/skeleton.h"

namespace App
{
namespace CutsceneWorldDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kCamera = "zub_camera"_crc;
constexpr uint32_t kFadeScript = "cutscene_fade"_crc;
constexpr uint32_t kFadeSeconds = "cutscene_fade_seconds"_crc;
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

// A reference animation: its own copy of the image (the frame data reads it in place) and the frame data over it.
class CGameCutsceneAnim final : public Obj::ICutsceneAnim
{
public:
	CGameCutsceneAnim(std::span<const uint8_t> image, Gfx::SAnimShared& shared)
	    : m_image(image.begin(), image.end()), m_frames(std::make_unique<Gfx::CBonedAnimFrameData>(shared))
	{
	}
	bool Load(std::string& error)
	{
		Core::SImageError fault;
		if (m_frames->Load(m_image, fault))
			return true;
		error = fault.Describe();
		return false;
	}
	float Duration() const override { return m_frames->GetDuration(); }
	Gfx::CBonedAnimFrameData& Frames() const { return *m_frames; }

private:
	std::vector<uint8_t> m_image;
	std::unique_ptr<Gfx::CBonedAnimFrameData> m_frames;
};

Gfx::CSkeleton* SkeletonOf(Obj::CCompositeObject* object)
{
	auto* component = object != nullptr
	                      ? static_cast<Obj::CSkeletonComponent*>(object->GetComponent(Obj::kSkeletonComponentType))
	                      : nullptr;
	return component != nullptr ? component->GetSkeleton() : nullptr;
}

Vyn::CModel* ModelOf(Obj::CCompositeObject* object)
{
	auto* component = object != nullptr
	                      ? static_cast<Obj::CModelComponent*>(object->GetComponent(Obj::kModelComponentType))
	                      : nullptr;
	return component != nullptr ? component->GetModel() : nullptr;
}

// A posed object's model is bounded by the sphere of the pose's radius about its origin (a hidden one is left be).
void BoundModel(Obj::CCompositeObject* object, float radius)
{
	Vyn::CModel* model = ModelOf(object);
	if (model != nullptr && !model->IsHidden() && radius > 1e-6f)
		model->SetBoundingSphereDirty(Mth::Vector(0.0f, 0.0f, 0.0f, radius));
}

// The reference animation at `seconds` over the skeleton's bind pose (bones the animation leaves out keep it), one
// weight of 1 per animated bone; the pose's bounding radius.
float Sample(const Obj::ICutsceneAnim& anim, float seconds, const Gfx::CSkeletonData& skeleton, Anm::CPoseBuffer& pose)
{
	const int bones = std::min(skeleton.GetBoneCount(), Gfx::kMaxAnimBones);
	Anm::ResetToReferencePose(pose, skeleton, bones);
	Gfx::CBonedAnimFrameData& frames = static_cast<const CGameCutsceneAnim&>(anim).Frames();
	if (frames.GetBoneCount() <= bones)
		frames.Sample(pose.rotations.data(), pose.translations.data(), nullptr, pose.boneWeights.data(), seconds, -1,
		              nullptr);
	else
		Core::LogOnce(Core::LogChannel::Object, "cutscene animation bones", Core::LogLevel::Error,
		              "a cutscene animation has %d bones, more than its object's %d: not played", frames.GetBoneCount(),
		              bones);
	return Anm::ComputeObjectRadius(pose, bones);
}

// Runs the script that builds a cutscene's own object when the scripts define it; else says so once.
void RunBuildScript(uint32_t script, const char* what, const Script::CStruct& params, Obj::CCompositeObject& object)
{
	if (Script::Lib::LookUpSymbol(script) == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, what, Core::LogLevel::Warning,
		              "cutscene objects: the scripts define no script %08X (%s); the objects are made without it",
		              script, what);
		return;
	}
	Script::RunScript(script, &params, &object);
}

} // namespace
} // namespace CutsceneWorldDetail

Obj::CCompositeObject* CreateCutsceneObject(Obj::CCompositeObjectManager& manager, uint32_t id,
                                            const Script::CStruct& params)
{
	namespace Detail = CutsceneWorldDetail;
	Obj::CCompositeObject* object = manager.CreateEmptyCompositeObject();
	object->SetType(Obj::kCompositeObjectType);
	object->SetID(id);
	Detail::RunBuildScript(kCutsceneObjectComponentsScript, "their components", params, *object);
	object->Finalize();
	if (object->IsRefused())
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "cutscene object %08X not made: a component lacks a component it requires", id);
		Obj::DestroyObject(object);
		return nullptr;
	}
	Detail::RunBuildScript(kCutsceneObjectFinishScript, "their finish", params, *object);
	object->SetPos(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	return object;
}

CGameCutsceneWorld::CGameCutsceneWorld(Game::IGameObjects& objects, CControllerScriptFunctions& controllers,
                                       const std::unique_ptr<Obj::CObjectSystem>& objectSystem,
                                       const std::unique_ptr<Sfx::CSoundSystem>& sound, IDisplayServices& display,
                                       Gfx::SAnimShared& animShared)
    : m_objects(objects), m_controllers(controllers), m_objectSystem(objectSystem), m_sound(sound), m_display(display),
      m_animShared(animShared)
{
}

CGameCutsceneWorld::~CGameCutsceneWorld() = default;

float CGameCutsceneWorld::FrameSeconds() { return Script::GetLibraryClock().GetGameFrameLength(); }

bool CGameCutsceneWorld::HasObject(uint32_t id) { return m_objects.GetObject(id) != nullptr; }

bool CGameCutsceneWorld::HasModel(uint32_t model)
{
	Ass::CAssMan* assets = m_objectSystem != nullptr ? m_objectSystem->Services().assets : nullptr;
	return assets != nullptr && assets->IsAssetLoaded(model);
}

CGameCutsceneWorld::SSaved CGameCutsceneWorld::Save(uint32_t id)
{
	SSaved saved;
	if (Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id))
	{
		saved.pos = object->GetPos();
		saved.matrix = object->GetMatrix();
		saved.held = true;
		if (Vyn::CModel* model = CutsceneWorldDetail::ModelOf(object))
		{
			saved.sphere = model->GetBoundingSphere();
			saved.hasSphere = true;
		}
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
	if (Vyn::CModel* model = CutsceneWorldDetail::ModelOf(object); model != nullptr && saved.hasSphere)
		model->SetBoundingSphereDirty(saved.sphere);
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

void CGameCutsceneWorld::CreateObject(uint32_t id, const Script::CStruct& params)
{
	Obj::CCompositeObjectManager* manager = m_objectSystem != nullptr ? m_objectSystem->CompositeObjects() : nullptr;
	if (manager == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "cutscene objects", Core::LogLevel::Error,
		              "cutscene object %08X: there are no composite objects to make it in", id);
		return;
	}
	CreateCutsceneObject(*manager, id, params);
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

const Script::CArray* CGameCutsceneWorld::GlobalArray(uint32_t name) { return Script::GetArray(name); }

const Script::CStruct* CGameCutsceneWorld::GlobalStructure(uint32_t name) { return Script::GetStructure(name); }

int32_t CGameCutsceneWorld::GlobalInteger(uint32_t name) { return Script::GetInteger(name); }

uint32_t CGameCutsceneWorld::CreateLight(uint32_t node)
{
	const Script::CStruct* structure = Script::GetStructure(node);
	if (structure == nullptr || m_objectSystem == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "cutscene light %08X: %s; the cutscene plays without it", node,
		          structure == nullptr ? "the scripts define no such structure" : "there are no objects yet");
		return 0;
	}
	Mth::Vector position;
	NodeAr::GetPositionFromNode(structure, &position);
	const uint32_t name = NodeAr::GetNodeName(structure);
	if (m_objectSystem->Services().dynamicLights.CreateLight(*structure, name, true, position) == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "cutscene light %08X: the light manager made no light for it", node);
		return 0;
	}
	return name;
}

void CGameCutsceneWorld::DestroyLight(uint32_t name)
{
	if (m_objectSystem == nullptr)
		return;
	Obj::IObjectLights& lights = m_objectSystem->Services().dynamicLights;
	if (Vyn::CLight* light = lights.FindLight(name))
		lights.KillLight(*light);
}

bool CGameCutsceneWorld::CaptureFrame(const std::string& name)
{
	return Mem::IsDumpBaseName(name) && m_display.RequestScreenShot(name);
}

void CGameCutsceneWorld::MarkCaptureComplete(const std::string& name)
{
	const std::string folder = m_display.GetScreenShotFolder();
	if (folder.empty() || !Mem::IsDumpBaseName(name))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "cutscene capture marker %s: %s", name.c_str(),
		          folder.empty() ? "there is no screenshot folder" : "the name is no plain file name");
		return;
	}
	if (std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb"))
		std::fclose(file);
	else
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "cutscene capture marker %s could not be written",
		          name.c_str());
}

std::unique_ptr<Obj::ICutsceneAnim> CGameCutsceneWorld::LoadAnimation(std::span<const uint8_t> image,
                                                                      std::string& error)
{
	auto anim = std::make_unique<CutsceneWorldDetail::CGameCutsceneAnim>(image, m_animShared);
	if (!anim->Load(error))
		return nullptr;
	return anim;
}

bool CGameCutsceneWorld::PoseSkeleton(uint32_t id, const Obj::ICutsceneAnim* anim, float seconds)
{
	Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id);
	Gfx::CSkeleton* skeleton = CutsceneWorldDetail::SkeletonOf(object);
	if (skeleton == nullptr || skeleton->GetData() == nullptr)
		return false;
	if (anim == nullptr)
	{
		skeleton->UpdateMatrices();
		return true;
	}
	if (m_pose == nullptr)
		m_pose = std::make_unique<Anm::CPoseBuffer>();
	CutsceneWorldDetail::BoundModel(object, CutsceneWorldDetail::Sample(*anim, seconds, *skeleton->GetData(), *m_pose));
	return skeleton->BuildBoneMatrices(m_pose->rotations, m_pose->translations, nullptr);
}

bool CGameCutsceneWorld::PoseThroughTree(uint32_t id, const Obj::ICutsceneAnim* anim, float seconds)
{
	Obj::CCompositeObject* object = CutsceneWorldDetail::Composite(m_objects, id);
	auto* tree = object != nullptr
	                 ? static_cast<Obj::CAnimTreeComponent*>(object->GetComponent(Obj::kAnimTreeComponentType))
	                 : nullptr;
	if (tree == nullptr || tree->GetRoot() == nullptr)
	{
		m_treePoses.erase(id);
		return false;
	}
	if (anim != nullptr)
		m_treePoses[id] = {anim, seconds};
	else
		m_treePoses.erase(id);
	tree->UpdatePose();
	return true;
}

float CGameCutsceneWorld::GetBlend(uint32_t id) { return m_treePoses.contains(id) ? 1.0f : 0.0f; }

bool CGameCutsceneWorld::SamplePose(uint32_t id, const Gfx::CSkeletonData& skeleton, Anm::CPoseBuffer& pose)
{
	const auto found = m_treePoses.find(id);
	if (found == m_treePoses.end())
		return false;
	CutsceneWorldDetail::BoundModel(
	    CutsceneWorldDetail::Composite(m_objects, id),
	    CutsceneWorldDetail::Sample(*found->second.anim, found->second.seconds, skeleton, pose));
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
