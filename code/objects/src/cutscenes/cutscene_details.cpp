#include "objects/cutscenes/cutscene_details.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "core/math.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/core/camera.h"

namespace Obj
{
namespace CutsceneDetailsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kSkippable = "skippable"_crc;
constexpr uint32_t kStartTime = "start_time"_crc;
constexpr uint32_t kLoopDuration = "loop_duration"_crc;
constexpr uint32_t kInfo = "info"_crc;
constexpr uint32_t kCutName = "cutname"_crc;
constexpr uint32_t kNameChecksum = "name_checksum"_crc;
// An info array element flagged so is not added to a cutscene's parameters.
constexpr uint32_t kInfoPassedOver = 0x55D3AB11;
constexpr uint32_t kAudioStream = "AudioStream"_crc;
constexpr uint32_t kFadeFrames = "fade_frames"_crc;
constexpr uint32_t kObjectAliases = "objectaliases"_crc;
constexpr uint32_t kGameObj = "gameobj"_crc;
constexpr uint32_t kCutObj = "cutobj"_crc;
constexpr uint32_t kTime = "time"_crc;
constexpr uint32_t kPause = "Pause"_crc;
constexpr uint32_t kOff = "Off"_crc;
constexpr uint32_t kEnable = "Enable"_crc;
// The play structure's reference objects: [{cutobj gameobj}], the one flagged as anchor places the cutscene.
constexpr uint32_t kRefObjects = 0xAE9E22EF;
constexpr uint32_t kAnchor = 0xF91AB868;
constexpr uint32_t kRefObjectInfo = 0x8090CB8F;
constexpr uint32_t kStartPos = "startpos"_crc;
constexpr uint32_t kStartQuat = "startquat"_crc;
constexpr uint32_t kEndPos = "endpos"_crc;
constexpr uint32_t kEndQuat = "endquat"_crc;
constexpr uint32_t kCurrent = "Current"_crc;
constexpr uint32_t kSet = "Set"_crc;
constexpr uint32_t kQuat = "Quat"_crc;
constexpr uint32_t kPos = "Pos"_crc;
constexpr uint32_t kFov = "FOV"_crc;

// The member functions.
constexpr uint32_t kEnableInput = "Cut_GEL_EnableInput"_crc;
constexpr uint32_t kSetOverridesCamera = "Cut_GEL_SetOverridesCamera"_crc;
constexpr uint32_t kLoadData = "Cut_GEL_LoadData"_crc;
constexpr uint32_t kWaitLoadFinished = "Cut_GEL_WaitLoadFinished"_crc;
constexpr uint32_t kPreloadAudioStream = "Cut_GEL_PreloadAudioStream"_crc;
constexpr uint32_t kWaitPreloadAudioStreamFinished = "Cut_GEL_WaitPreloadAudioStreamFinished"_crc;
constexpr uint32_t kGetCameraInfo = "Cut_GEL_GetCameraInfo"_crc;
constexpr uint32_t kCreateInstances = "Cut_GEL_CreateInstances"_crc;
constexpr uint32_t kDestroyInstances = "Cut_GEL_DestroyInstances"_crc;
constexpr uint32_t kUnloadData = "Cut_GEL_UnloadData"_crc;
constexpr uint32_t kWaitUnloadFinished = "Cut_GEL_WaitUnloadFinished"_crc;
constexpr uint32_t kDestroyData = "Cut_GEL_DestroyData"_crc;
constexpr uint32_t kBlendIn = "Cut_GEL_BlendIn"_crc;
constexpr uint32_t kBlendOut = "Cut_GEL_BlendOut"_crc;
constexpr uint32_t kPauseRefObjects = "Cut_GEL_PauseRefObjects"_crc;
constexpr uint32_t kPauseCutscene = "Cut_GEL_Pause"_crc;
constexpr uint32_t kEnableRelativeCamera = "Cut_GEL_EnableRelativeCamera"_crc;
constexpr uint32_t kProcessRefObjects = "Cut_GEL_ProcessRefObjects"_crc;
constexpr uint32_t kInitObjectList = "Cut_GEL_InitObjectList"_crc;
constexpr uint32_t kComputeRootTransform = 0xB7A554F1;
constexpr uint32_t kBuildObjectStartStructs = 0xDFF707D5;
constexpr uint32_t kEnableFade = 0x9925CD79;
// The global scripts run as cutscene details are made and as they go.
constexpr uint32_t kMadeScript = 0xA9C275DD;
constexpr uint32_t kGoneScript = 0x7C63F89E;

// Skip is not read during the cutscene's first second, so a press meant for what came before does not skip it.
constexpr float kSkipGuard = 1.0f;
// The skip button is ignored this long after a skip ended the cutscene.
constexpr float kSkipDebounce = 0.5f;
// The music's preload is waited for this long at most.
constexpr uint32_t kPreloadLimitMs = 4000;
constexpr float kFrame = 1.0f / 30.0f;

void LogError(const char* format, const char* name, const char* what)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, format, name, what);
}

// The structure's unnamed boolean: the name "true" (or a non-zero unnamed integer).
bool UnnamedBoolean(const Script::CStruct* params)
{
	if (params == nullptr)
		return false;
	uint32_t name = 0;
	if (params->GetChecksum(0, &name))
		return name == Script::kTrueChecksum;
	int32_t value = 0;
	return params->GetInteger(0, &value) && value != 0;
}

// A boolean given by name: the flag, an integer or the name "true".
bool NamedBoolean(const Script::CStruct* params, uint32_t key)
{
	if (params == nullptr)
		return false;
	if (params->ContainsFlag(key))
		return true;
	int32_t value = 0;
	if (params->GetInteger(key, &value))
		return value != 0;
	uint32_t name = 0;
	return params->GetChecksum(key, &name) && name == Script::kTrueChecksum;
}

float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

} // namespace
} // namespace CutsceneDetailsDetail

const CCutsceneInfoTable::SEntry* CCutsceneInfoTable::Find(uint32_t id) const
{
	for (const SEntry& entry : m_entries)
		if (entry.id == id)
			return &entry;
	return nullptr;
}

CCutsceneDetails::CCutsceneDetails(const SCutsceneServices& services, IObjectCameras& cameras, uint32_t id)
    : CMovieDetails(id, cameras), m_services(services)
{
	m_services.world.RunScript(CutsceneDetailsDetail::kMadeScript, nullptr);
}

CCutsceneDetails::~CCutsceneDetails()
{
	// A begin or end script still under way goes first: it runs on these details.
	m_script.reset();
	// Deleted without being stopped: the world and the music are given back all the same.
	if (!m_ended)
		GiveBack(false);
	for (uint32_t alias : m_aliases)
		m_services.world.RemoveAlias(alias);
	m_services.world.RunScript(CutsceneDetailsDetail::kGoneScript, nullptr);
}

bool CCutsceneDetails::InitFromStruct(Script::CStruct* params)
{
	namespace Detail = CutsceneDetailsDetail;
	ReadMovieParams(params);
	const char* name = nullptr;
	if (params == nullptr || !params->GetString(Detail::kName, &name) || name == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "PlayCutscene: no cutscene name");
		return false;
	}
	const std::string path = CutscenePackagePath(name);
	if (path.empty())
	{
		Detail::LogError("cutscene %s: %s", name, "no base name of 1 to 255 characters");
		return false;
	}
	m_baseName = path.substr(10, path.size() - 14); // between "cutscenes/" and ".cut"
	m_nameCrc = Crc::GenerateChecksumValue(m_baseName.c_str());
	m_params = std::make_unique<Script::CStruct>();
	m_params->AppendStructure(params);
	m_params->AddChecksum(Detail::kNameChecksum, m_nameCrc);
	AddInfoElement();
	// Each alias names its live game object while the cutscene lives; one whose object is not alive is left out.
	if (const Script::CArray* aliases = Script::Lib::ReadArray(params, Detail::kObjectAliases))
	{
		for (uint32_t i = 0; i < aliases->GetSize(); ++i)
		{
			const Script::CStruct* alias =
			    aliases->GetType() == Script::ESymbolType::Structure ? aliases->GetStructure(i) : nullptr;
			uint32_t object = 0;
			uint32_t cutObject = 0;
			if (alias == nullptr || !alias->GetChecksum(Detail::kGameObj, &object) ||
			    !alias->GetChecksum(Detail::kCutObj, &cutObject))
			{
				Detail::LogError("cutscene %s: %s", m_baseName.c_str(), "an object alias needs gameobj and cutobj");
				continue;
			}
			if (m_services.world.AddAlias(cutObject, object))
				m_aliases.push_back(cutObject);
		}
	}
	int32_t skippable = 1;
	params->GetInteger(Detail::kSkippable, &skippable);
	m_skippable = skippable != 0;
	params->GetInteger(Detail::kStartTime, &m_startTimeMs);
	params->GetInteger(Detail::kLoopDuration, &m_loopDurationMs);
	float seconds = 0.0f;
	if (params->GetFloat(Detail::kStartTime, &seconds))
		m_startTimeMs = static_cast<int32_t>(seconds);
	if (params->GetFloat(Detail::kLoopDuration, &seconds))
		m_loopDurationMs = static_cast<int32_t>(seconds);
	params->GetInteger(Detail::kFadeFrames, &m_fadeFrames);
	params->GetChecksum(Detail::kAudioStream, &m_audioStream);
	m_infoId = m_nameCrc;
	params->GetChecksum(Detail::kInfo, &m_infoId);
	m_load = m_services.loader.Load(path);
	return m_load != nullptr;
}

void CCutsceneDetails::AddInfoElement()
{
	namespace Detail = CutsceneDetailsDetail;
	const uint32_t arrayName = m_services.info.GetArrayName();
	const Script::CArray* elements = arrayName != 0 ? m_services.world.GlobalArray(arrayName) : nullptr;
	if (elements == nullptr || elements->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t i = 0; i < elements->GetSize(); ++i)
	{
		const Script::CStruct* element = elements->GetStructure(i);
		uint32_t name = 0;
		if (element == nullptr || element->ContainsFlag(Detail::kInfoPassedOver) ||
		    !element->GetChecksum(Detail::kName, &name) || name != m_nameCrc)
			continue;
		m_params->AppendStructure(element);
		return;
	}
}

void CCutsceneDetails::Refuse(std::string reason)
{
	m_refused = true;
	m_refusal = std::move(reason);
	CutsceneDetailsDetail::LogError("cutscene %s refused: %s; the game goes on without it", m_baseName.c_str(),
	                                m_refusal.c_str());
	m_load.reset();
	m_data.reset();
	SetState(EState::Killed);
}

bool CCutsceneDetails::LoadStep()
{
	if (m_dataLoaded)
		return true;
	if (m_refused)
		return false;
	if (m_data == nullptr)
	{
		if (m_load == nullptr)
			return false;
		switch (m_load->Poll())
		{
		case ICutsceneLoad::EState::Pending:
			return false;
		case ICutsceneLoad::EState::Failed:
			Refuse("its package could not be read");
			return false;
		case ICutsceneLoad::EState::Loaded:
			break;
		}
		SCutscenePackage package;
		std::string error;
		if (!ParseCutscenePackage(m_load->Bytes(), package, error))
		{
			Refuse("its package is malformed (" + error + ")");
			return false;
		}
		m_load.reset();
		auto data = std::make_unique<CCutsceneData>(m_services.world, std::move(package), m_baseName);
		if (!data->Check(error) || !data->PrepareRefAnims(error))
		{
			Refuse(error);
			return false;
		}
		m_data = std::move(data);
		m_data->StartLoading(m_services.loader);
	}
	switch (m_data->UpdateLoading())
	{
	case CCutsceneData::ELoad::Loading:
		return false;
	case CCutsceneData::ELoad::Failed:
		Refuse(m_data->GetError());
		return false;
	case CCutsceneData::ELoad::Loaded:
		break;
	}
	m_dataLoaded = true;
	return true;
}

uint32_t CCutsceneDetails::Stream() const
{
	if (m_audioStream != 0)
		return m_audioStream;
	return m_data != nullptr ? m_data->GetPackage().music : 0;
}

void CCutsceneDetails::StartPreload()
{
	if (m_preload != EPreload::None)
		return;
	const uint32_t stream = Stream();
	if (stream == 0)
		return;
	m_preloadStartMs = m_services.world.TimeMs();
	m_preload = m_services.world.PreloadMusic(stream) ? EPreload::Waiting : EPreload::Failed;
	if (m_preload == EPreload::Failed)
		CutsceneDetailsDetail::LogError("cutscene %s: %s", m_baseName.c_str(),
		                                "its music cannot be played; it plays without");
}

bool CCutsceneDetails::PreloadStep()
{
	StartPreload();
	if (m_preload != EPreload::Waiting)
		return true;
	if (m_services.world.IsMusicPreloaded())
	{
		m_preload = EPreload::Ready;
		return true;
	}
	if (m_services.world.TimeMs() - m_preloadStartMs > CutsceneDetailsDetail::kPreloadLimitMs)
	{
		CutsceneDetailsDetail::LogError("cutscene %s: %s", m_baseName.c_str(),
		                                "its music was not ready after 4 s; it plays without");
		m_services.world.StopMusic();
		m_preload = EPreload::Failed;
		return true;
	}
	return false;
}

bool CCutsceneDetails::StepScript(uint32_t name)
{
	if (m_script == nullptr)
	{
		// A script the scripts do not define has nothing to run: it is over at once.
		if (name == 0 || Script::Lib::LookUpSymbol(name) == nullptr)
			return true;
		m_script = std::make_unique<Script::CScript>();
		if (!m_script->SetScript(name, m_params.get(), this))
		{
			m_script.reset();
			return true;
		}
	}
	if (m_script->Update() != Script::EUpdateResult::Finished)
		return false;
	m_script.reset();
	return true;
}

void CCutsceneDetails::Start()
{
	if (!LoadStep() || !PreloadStep())
	{
		if (!m_refused)
			UpdateFade();
		return;
	}
	if (!m_beginStarted)
	{
		m_beginStarted = true;
		if (m_startTimeMs >= 0)
			m_data->SetStartTime(static_cast<float>(m_startTimeMs) * 0.001f);
		if (m_loopDurationMs > 0)
			m_data->SetLoop(m_data->GetTime() + static_cast<float>(m_loopDurationMs) * 0.001f);
	}
	// The info entry's begin script runs one step a frame; the cutscene starts once it has finished.
	const CCutsceneInfoTable::SEntry* info = m_services.info.Find(m_infoId);
	const bool finished = StepScript(info != nullptr ? info->beginScript : 0);
	// The begin script may have ended the cutscene (Cut_GEL_DestroyInstances).
	if (GetState() != EState::Idle)
		return;
	UpdateFade();
	if (!finished)
		return;
	m_services.world.RunScript(Crc::ExtendChecksum(m_nameCrc, "_begin"), m_params.get());
	m_begun = true;
	BeginData();
	UpdateFade();
	SetState(EState::Running);
}

void CCutsceneDetails::CheckSkip()
{
	namespace Detail = CutsceneDetailsDetail;
	if (m_skipping || !m_inputEnabled || !m_skippable || m_data->GetTime() <= Detail::kSkipGuard ||
	    m_services.world.SkipOff())
		return;
	if (m_services.world.SkipPressed())
	{
		m_skipping = true;
		m_skipStart = m_data->GetTime();
	}
}

void CCutsceneDetails::Update()
{
	if (m_data == nullptr || m_ended)
		return;
	// Paused, the clock stands, so nothing moves and no event comes due; skip and the fade are still read.
	if (!m_paused)
		m_data->Play();
	if (Gfx::Camera* camera = GetCamera(); camera != nullptr && m_overridesCamera)
	{
		// The movie's own camera shows the cutscene on its viewport.
		const SCutscenePose& pose = m_data->GetLastCamera();
		Mth::Matrix matrix;
		Mth::Quat(pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]).GetMatrix(matrix);
		matrix.row[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		camera->SetMatrix(matrix);
		camera->SetPos(Mth::Vector(pose.position[0], pose.position[1], pose.position[2], 1.0f));
		camera->SetHorizontalAngle(pose.fov);
	}
	if (m_data->HasFailed())
	{
		CutsceneDetailsDetail::LogError("cutscene %s: %s; it ends as if skipped", m_baseName.c_str(),
		                                m_data->GetError().c_str());
		FinishNow();
		return;
	}
	if (m_data->IsFinished())
	{
		FinishNow();
		return;
	}
	CheckSkip();
	if (m_skipping)
	{
		// With the fade on, the screen goes black before the cutscene ends.
		const float fade = m_services.world.FadeSeconds();
		if (!m_fadeEnabled || m_data->GetTime() > m_skipStart + fade)
		{
			m_services.world.DebounceSkip(CutsceneDetailsDetail::kSkipDebounce);
			FinishNow();
			return;
		}
	}
	UpdateFade();
}

float CCutsceneDetails::ComputeFade() const
{
	namespace Detail = CutsceneDetailsDetail;
	if (!m_fadeEnabled)
		return 0.0f;
	if (m_data == nullptr || !m_dataLoaded)
		return 1.0f;
	const float t = m_data->GetTime();
	const float end = m_data->GetEndTime();
	const float fade = m_services.world.FadeSeconds();
	float alpha = 0.0f;
	if (t < end * 0.5f)
	{
		// Out of black after the first frames, over the fade's length (at once without one).
		const float after = static_cast<float>(m_fadeFrames) * Detail::kFrame;
		alpha = fade > 0.0f ? 1.0f - Detail::Clamp01((t - after) / fade) : (t < after ? 1.0f : 0.0f);
	}
	else if (fade > 0.0f)
	{
		// Into black over the fade's length before the last frame.
		const float from = end - fade - Detail::kFrame;
		const float to = end - Detail::kFrame;
		alpha = Detail::Clamp01((t - from) / (to - from));
	}
	if (m_skipping)
	{
		const float span = fade - Detail::kFrame;
		const float skip = span > 0.0f ? Detail::Clamp01((t - m_skipStart) / span) : 1.0f;
		alpha = std::max(alpha, skip);
	}
	return alpha;
}

void CCutsceneDetails::UpdateFade() { m_services.world.SetFadeAlpha(ComputeFade()); }

float CCutsceneDetails::GetBlendWeight(uint32_t id) const
{
	if (m_data == nullptr || !m_data->IsObjectInCutscene(id))
		return 0.0f;
	if (m_blend == EBlend::None)
		return GetState() == EState::Running ? 1.0f : 0.0f;
	if (m_blendLengthMs <= 0.0f)
		return m_blend == EBlend::In ? 1.0f : 0.0f;
	// The game clock's milliseconds wrap; the difference is taken as a signed span.
	const auto elapsed = static_cast<int32_t>(m_services.world.TimeMs() - m_blendStartMs);
	const float f = CutsceneDetailsDetail::Clamp01(static_cast<float>(elapsed) / m_blendLengthMs);
	return m_blend == EBlend::In ? f : 1.0f - f;
}

void CCutsceneDetails::Blend(EBlend mode, const Script::CStruct* params)
{
	float seconds = 0.0f;
	if (params != nullptr)
		params->GetFloat(CutsceneDetailsDetail::kTime, &seconds);
	m_blend = mode;
	m_blendStartMs = m_services.world.TimeMs();
	m_blendLengthMs = std::max(0.0f, seconds) * 1000.0f;
}

void CCutsceneDetails::GetCameraInfo(const Script::CStruct* params, Script::CScript* script)
{
	namespace Detail = CutsceneDetailsDetail;
	Script::CStruct* out = script != nullptr ? script->GetParams() : nullptr;
	if (m_data == nullptr || out == nullptr)
		return;
	// The camera where the cutscene put it last, or where its first cut starts.
	const bool current = params != nullptr && params->ContainsFlag(Detail::kCurrent);
	// Its start is placed by the anchor as its frames are, while the relative camera is on.
	SCutscenePose pose = current ? m_data->GetLastCamera() : m_data->SampleCamera(0.0f);
	if (!current && m_data->IsRelativeCamera())
		pose = m_data->ApplyRoot(pose);
	std::array<float, 4> q = pose.rotation;
	if (q[3] < 0.0f)
		for (float& value : q)
			value = -value;
	out->AddQuaternion(Detail::kQuat, Mth::Quat(q[0], q[1], q[2], q[3]));
	out->AddVector(Detail::kPos, pose.position[0], pose.position[1], pose.position[2]);
	out->AddFloat(Detail::kFov, pose.fov);
	if (params != nullptr && params->ContainsFlag(Detail::kSet))
		m_services.world.SetCamera(pose.position, pose.rotation, pose.fov);
}

void CCutsceneDetails::BeginData()
{
	m_musicTaken = m_musicTaken || m_preload == EPreload::Ready;
	m_data->Begin(m_preload == EPreload::Ready ? Stream() : 0);
	// Paused before it began: the music it just started waits with the clock.
	if (m_paused && m_musicTaken)
		m_services.world.PauseMusic(true);
}

void CCutsceneDetails::ProcessRefObjects()
{
	namespace Detail = CutsceneDetailsDetail;
	const Script::CArray* refs =
	    m_data != nullptr ? Script::Lib::ReadArray(m_params.get(), Detail::kRefObjects) : nullptr;
	if (refs == nullptr || refs->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t i = 0; i < refs->GetSize(); ++i)
	{
		const Script::CStruct* ref = refs->GetStructure(i);
		uint32_t cutObject = 0;
		uint32_t object = 0;
		if (ref == nullptr || !ref->ContainsFlag(Detail::kAnchor))
			continue;
		if (!ref->GetChecksum(Detail::kCutObj, &cutObject) || !ref->GetChecksum(Detail::kGameObj, &object) ||
		    !m_data->SetAnchor(cutObject, object))
			Detail::LogError("cutscene %s: %s", m_baseName.c_str(),
			                 "an anchor needs cutobj, one of its bound moving objects, and gameobj, a live object");
	}
}

void CCutsceneDetails::InitObjectList()
{
	if (m_data == nullptr)
	{
		CutsceneDetailsDetail::LogError("cutscene %s: %s", m_baseName.c_str(),
		                                "its object list is read once it is loaded (Cut_GEL_WaitLoadFinished first)");
		return;
	}
	std::string error;
	const Script::CStruct* cif = m_services.world.GlobalStructure(Crc::ExtendChecksum(m_nameCrc, "_cifstruct"));
	if (!m_data->AddObjectsFromParams(cif, error))
		CutsceneDetailsDetail::LogError("cutscene %s: %s; all of its package's objects take part", m_baseName.c_str(),
		                                error.c_str());
}

void CCutsceneDetails::BuildObjectStartStructs(Script::CScript* script) const
{
	namespace Detail = CutsceneDetailsDetail;
	Script::CStruct* out = script != nullptr ? script->GetParams() : nullptr;
	if (m_data == nullptr || out == nullptr)
		return;
	std::vector<const SCutsceneObject*> bound;
	for (const SCutsceneObject& object : m_data->GetPackage().objects)
		if (object.bound && m_data->TakesPart(object.id))
			bound.push_back(&object);
	Script::CArray array;
	array.SetSizeAndType(static_cast<uint32_t>(bound.size()), Script::ESymbolType::Structure);
	for (uint32_t i = 0; i < bound.size(); ++i)
	{
		const SCutsceneObject& object = *bound[i];
		auto* entry = new Script::CStruct;
		// The object's own parameters from the object list, then where the object starts and ends in the world, as the
		// cutscene (placed by its anchor) puts it.
		const SCutscenePose start = m_data->ApplyRoot(CCutsceneData::SampleObject(object, 0.0f));
		const SCutscenePose end = m_data->ApplyRoot(CCutsceneData::SampleObject(object, m_data->GetEndTime()));
		const auto add = [entry](uint32_t posKey, uint32_t quatKey, const SCutscenePose& pose)
		{
			entry->AddVector(posKey, pose.position[0], pose.position[1], pose.position[2]);
			entry->AddQuaternion(quatKey,
			                     Mth::Quat(pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]));
		};
		entry->AppendStructure(m_data->GetObjectParams(object.id));
		add(Detail::kStartPos, Detail::kStartQuat, start);
		add(Detail::kEndPos, Detail::kEndQuat, end);
		entry->AddChecksum(Detail::kCutObj, object.id);
		entry->AddChecksum(Detail::kGameObj, object.id);
		array.SetStructure(i, entry);
	}
	out->AddArray(Detail::kRefObjectInfo, &array);
}

void CCutsceneDetails::SetPaused(bool paused)
{
	if (paused == m_paused)
		return;
	m_paused = paused;
	// A stalled cutscene keeps its music held until its camera package is in; the data lets it go then.
	if (m_musicTaken && !m_ended && m_data != nullptr && !m_data->IsStalled())
		m_services.world.PauseMusic(paused);
}

bool CCutsceneDetails::LoadFinishedCheck()
{
	LoadStep();
	return m_dataLoaded || m_refused;
}

bool CCutsceneDetails::PreloadFinishedCheck() { return m_preload != EPreload::Waiting || PreloadStep(); }

void CCutsceneDetails::WaitUntil(Script::CScript* script, bool (CCutsceneDetails::*check)())
{
	if (script != nullptr && !(this->*check)())
		script->SetWaitHandler(Script::EWaitKind::Handler,
		                       new Script::CMembFuncTransientWaitHandler<CCutsceneDetails, void>(this, &m_waits, check),
		                       nullptr);
}

void CCutsceneDetails::GiveBack(bool runEndScript)
{
	if (!m_ended)
	{
		// The held music goes on only to be stopped with the rest of the world.
		SetPaused(false);
		m_ended = true;
		if (m_data != nullptr)
		{
			m_data->End();
			// The end script answers the begin script.
			if (runEndScript && m_begun)
				m_services.world.RunScript(Crc::ExtendChecksum(m_nameCrc, "_end"), m_params.get());
		}
		// Music made ready that the data never took is let go here.
		if (!m_musicTaken && (m_preload == EPreload::Waiting || m_preload == EPreload::Ready))
			m_services.world.StopMusic();
	}
	m_load.reset();
	if (m_fadeEnabled)
		m_services.world.SetFadeAlpha(0.0f);
}

void CCutsceneDetails::DestroyInstances()
{
	GiveBack(true);
	// The cutscene cannot play on without its world: a running one finishes (its end script then runs), one not yet
	// begun ends at once.
	if (GetState() == EState::Running)
		Finish();
	else if (GetState() == EState::Idle)
		// A begin script under way (it may be the caller) goes with the details.
		SetState(EState::Killed);
}

void CCutsceneDetails::FinishNow()
{
	Finish();
	Stop();
}

void CCutsceneDetails::Stop()
{
	// Killed before its begin script finished: no end script answers it.
	if (!m_begun)
	{
		m_script.reset();
		GiveBack(false);
		SetState(EState::Killed);
		return;
	}
	// The info entry's end script runs one step a frame; the world is given back once it has finished.
	const CCutsceneInfoTable::SEntry* info = m_services.info.Find(m_infoId);
	const bool finished = StepScript(info != nullptr ? info->endScript : 0);
	if (!m_ended)
		UpdateFade();
	if (!finished)
		return;
	GiveBack(true);
	SetState(EState::Killed);
}

bool CCutsceneDetails::CallMemberFunction(uint32_t key, Script::CStruct* params, Script::CScript* script)
{
	namespace Detail = CutsceneDetailsDetail;
	switch (key)
	{
	case Detail::kEnableInput:
	{
		// The unnamed integer (or name true): the skip button is read only while it is set; absent: set.
		int32_t enable = 1;
		uint32_t name = 0;
		if (params != nullptr && params->GetChecksum(0, &name))
			enable = name == Script::kTrueChecksum ? 1 : 0;
		else if (params != nullptr)
			params->GetInteger(0, &enable);
		m_inputEnabled = enable != 0;
		return true;
	}
	case Detail::kSetOverridesCamera:
		m_overridesCamera = Detail::UnnamedBoolean(params);
		return true;
	case Detail::kPauseCutscene:
		// Pauses the cutscene; with the flag Off, lets it go on.
		SetPaused(params == nullptr || !params->ContainsFlag(Detail::kOff));
		return true;
	case Detail::kEnableRelativeCamera:
		if (m_data != nullptr)
			m_data->SetRelativeCamera(Detail::NamedBoolean(params, Detail::kEnable));
		return true;
	case Detail::kProcessRefObjects:
		ProcessRefObjects();
		return true;
	case Detail::kInitObjectList:
		InitObjectList();
		return true;
	case Detail::kComputeRootTransform:
		if (m_data != nullptr && !m_data->ComputeRootTransform())
			Detail::LogError("cutscene %s: %s", m_baseName.c_str(),
			                 "no anchor to place it by (none named, or its object is gone); it stays where it was");
		return true;
	case Detail::kBuildObjectStartStructs:
		BuildObjectStartStructs(script);
		return true;
	case Detail::kEnableFade:
		m_fadeEnabled = Detail::UnnamedBoolean(params);
		UpdateFade();
		return true;
	case Detail::kLoadData:
		LoadStep();
		return true;
	case Detail::kWaitLoadFinished:
		WaitUntil(script, &CCutsceneDetails::LoadFinishedCheck);
		return true;
	case Detail::kPreloadAudioStream:
		StartPreload();
		return true;
	case Detail::kWaitPreloadAudioStreamFinished:
		WaitUntil(script, &CCutsceneDetails::PreloadFinishedCheck);
		return true;
	case Detail::kGetCameraInfo:
		GetCameraInfo(params, script);
		return true;
	case Detail::kCreateInstances:
		// The objects, camera and music taken now (the start then finds them taken); only once the data is in.
		if (m_dataLoaded && !m_ended)
			BeginData();
		return true;
	case Detail::kDestroyInstances:
		DestroyInstances();
		return true;
	case Detail::kUnloadData:
		if (m_data != nullptr)
			m_data->UnloadPackages();
		return true;
	case Detail::kWaitUnloadFinished:
		// Packages are given up at once: nothing to wait for.
		return true;
	case Detail::kDestroyData:
		// The data goes only with the cutscene: one destroyed while it plays ends it first (the world given back),
		// rather than leaving a movie that never ends.
		DestroyInstances();
		m_data.reset();
		return true;
	case Detail::kBlendIn:
		Blend(EBlend::In, params);
		return true;
	case Detail::kBlendOut:
		Blend(EBlend::Out, params);
		return true;
	case Detail::kPauseRefObjects:
		if (m_data != nullptr)
			m_data->MarkObjects(Detail::NamedBoolean(params, Detail::kPause));
		return true;
	default:
		return false;
	}
}

void CCutsceneDetails::AddInfo(Script::CStruct* params) const
{
	params->AddString(CutsceneDetailsDetail::kCutName, m_baseName.c_str());
}

void CCutsceneDetails::Dump() const
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Info, "  cutscene %s: %s, %.2f of %.2f s%s", m_baseName.c_str(),
	          m_refused ? "refused" : (m_data != nullptr ? "playing" : "loading"),
	          m_data != nullptr ? static_cast<double>(m_data->GetTime()) : 0.0,
	          m_data != nullptr ? static_cast<double>(m_data->GetEndTime()) : 0.0,
	          m_data != nullptr && m_data->IsStalled() ? ", waiting for a camera package" : "");
}

} // namespace Obj
