/*
 * Carries one cutscene from its script parameters to its end. InitFromStruct reads the parameters
 * and asks for the package, Start polls that load until the package can be parsed, checked and
 * begun, and Update plays frames until the end or a skip. End runs the end scripts if asked and
 * gives the world back. The load object is held while loading and the playback data after it, so
 * which of the two is set tells the phase. Failures once loading has begun go through Refuse,
 * which leaves the state Killed.
 */
#include "objects/movies/cutscene_details.h"

#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{
namespace CutsceneDetailsDetail
{
namespace
{

constexpr uint32_t kName = Crc::NameChecksum("name");
constexpr uint32_t kSkippable = Crc::NameChecksum("skippable");
constexpr uint32_t kStartTime = Crc::NameChecksum("start_time");
constexpr uint32_t kLoopDuration = Crc::NameChecksum("loop_duration");
constexpr uint32_t kInfo = Crc::NameChecksum("info");
constexpr uint32_t kCutName = Crc::NameChecksum("cutname");
constexpr uint32_t kNameChecksum = Crc::NameChecksum("name_checksum");
constexpr uint32_t kEnableInput = Crc::NameChecksum("Cut_GEL_EnableInput");
// Skip is not read during the cutscene's first second, so a press meant for what came before does not skip it.
constexpr float kSkipGuard = 1.0f;

void LogError(const char* format, const char* name, const char* what)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, format, name, what);
}

} // namespace
} // namespace CutsceneDetailsDetail

// The first entry with the id wins. The result points into the table, so it is null or valid only
// as long as the table is unchanged.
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
}

// Covers destruction without a call to End: the world is given back, but no end script runs. After
// a normal End this does nothing, since the data ends only once.
CCutsceneDetails::~CCutsceneDetails()
{
	if (m_data != nullptr)
		m_data->End();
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
	// For "cutscenes/intro.cut", 19 characters long, this takes 5 characters from position 10:
	// "intro".
	m_baseName = path.substr(10, path.size() - 14); // between "cutscenes/" and ".cut"
	// Taken from the base name, not from the text the script gave. The begin and end scripts and
	// the default info entry are found through it.
	m_nameCrc = Crc::GenerateChecksumValue(m_baseName.c_str());
	// Owned here because the begin and end scripts receive it long after this call has returned.
	m_params = std::make_unique<Script::CStruct>();
	m_params->AppendStructure(params);
	m_params->AddChecksum(Detail::kNameChecksum, m_nameCrc);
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
	// The info entry is the one under the cutscene's own name unless "info" names another.
	m_infoId = m_nameCrc;
	params->GetChecksum(Detail::kInfo, &m_infoId);
	// Only the request is made here; Start polls for the result. A null load makes the whole call
	// fail.
	m_load = m_services.loader.Load(path);
	return m_load != nullptr;
}

// Dropping the load also makes a later Start return at once, so a refusal is logged once. The
// world needs no clean-up, since Start calls this only before Begin.
void CCutsceneDetails::Refuse(std::string reason)
{
	m_refused = true;
	m_refusal = std::move(reason);
	CutsceneDetailsDetail::LogError("cutscene %s refused: %s; the game goes on without it", m_baseName.c_str(),
	                                m_refusal.c_str());
	m_load.reset();
	SetState(EState::Killed);
}

// Meant to be called again while the load is pending, when it returns without changing the state.
// After success or refusal a further call does nothing.
void CCutsceneDetails::Start()
{
	if (m_data != nullptr || m_load == nullptr)
		return;
	switch (m_load->Poll())
	{
	case ICutsceneLoad::EState::Pending:
		return;
	case ICutsceneLoad::EState::Failed:
		Refuse("its package could not be read");
		return;
	case ICutsceneLoad::EState::Loaded:
		break;
	}
	SCutscenePackage package;
	std::string error;
	if (!ParseCutscenePackage(m_load->Bytes(), package, error))
	{
		Refuse("its package is malformed (" + error + ")");
		return;
	}
	// Released only now, because the parser reads the bytes held by the load.
	m_load.reset();
	// Stays local until Check passes, so a set m_data means checked data.
	auto data = std::make_unique<CCutsceneData>(m_services.world, std::move(package));
	if (!data->Check(error))
	{
		Refuse(error);
		return;
	}
	m_data = std::move(data);
	// A start time of 0 still counts as given and selects fixed clock steps; a negative one leaves
	// the clock on real time.
	if (m_startTimeMs >= 0)
		m_data->SetStartTime(static_cast<float>(m_startTimeMs) * 0.001f);
	// Must follow SetStartTime, as the loop is measured from the current time. A start of 2000 ms
	// and a loop of 1500 ms repeat the stretch from 2.0 to 3.5 seconds.
	if (m_loopDurationMs > 0)
		m_data->SetLoop(m_data->GetTime() + static_cast<float>(m_loopDurationMs) * 0.001f);
	// Both begin scripts run before Begin, so they see the world before objects are bound or
	// created and before the camera is taken.
	if (const CCutsceneInfoTable::SEntry* info = m_services.info.Find(m_infoId); info != nullptr && info->beginScript)
		m_services.world.RunScript(info->beginScript, m_params.get());
	m_services.world.RunScript(Crc::ExtendChecksum(m_nameCrc, "_begin"), m_params.get());
	m_data->Begin();
	SetState(EState::Running);
}

void CCutsceneDetails::CheckSkip()
{
	namespace Detail = CutsceneDetailsDetail;
	// The guard compares the cutscene's clock, not the time since it appeared, so one started at 5
	// seconds can be skipped at once. Update has already made sure that m_data is set.
	if (!m_inputEnabled || !m_skippable || m_data->GetTime() <= Detail::kSkipGuard)
		return;
	if (m_services.world.SkipPressed())
		End(true);
}

void CCutsceneDetails::Update()
{
	if (m_data == nullptr)
		return;
	// The frame is played before the test for the end, so the last moment is shown and its events
	// run.
	m_data->Play();
	if (m_data->IsFinished())
	{
		End(true);
		return;
	}
	CheckSkip();
}

// While still loading there is nothing to give back; the load is dropped and the state set. A skip
// and a natural finish both run the end scripts, while Stop does not.
void CCutsceneDetails::End(bool runEndScripts)
{
	if (!m_ended && m_data != nullptr)
	{
		// Set before the scripts run, so that a script that ends this cutscene again cannot start
		// them a second time.
		m_ended = true;
		if (runEndScripts)
		{
			const CCutsceneInfoTable::SEntry* info = m_services.info.Find(m_infoId);
			if (info != nullptr && info->endScript)
				m_services.world.RunScript(info->endScript, m_params.get());
			m_services.world.RunScript(Crc::ExtendChecksum(m_nameCrc, "_end"), m_params.get());
		}
		// Comes after the end scripts, which can therefore still reach the cutscene's objects.
		m_data->End();
	}
	m_load.reset();
	SetState(EState::Killed);
}

// Killed or aborted at any point, the cutscene still gives the world back.
void CCutsceneDetails::Stop() { End(false); }

bool CCutsceneDetails::CallMemberFunction(uint32_t key, Script::CStruct* params, Script::CScript*)
{
	namespace Detail = CutsceneDetailsDetail;
	// Input is enabled when no parameters come with the call, and 0 turns it off, after which
	// CheckSkip ignores presses. The result tells whether the key was handled.
	if (key == Detail::kEnableInput)
	{
		int32_t enable = 1;
		if (params != nullptr)
			params->GetInteger(0, &enable);
		m_inputEnabled = enable != 0;
		return true;
	}
	return false;
}

void CCutsceneDetails::AddInfo(Script::CStruct* params) const
{
	params->AddString(CutsceneDetailsDetail::kCutName, m_baseName.c_str());
}

void CCutsceneDetails::Dump() const
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Info, "  cutscene %s: %s, %.2f of %.2f s", m_baseName.c_str(),
	          m_refused ? "refused" : (m_data != nullptr ? "playing" : "loading"),
	          m_data != nullptr ? static_cast<double>(m_data->GetTime()) : 0.0,
	          m_data != nullptr ? static_cast<double>(m_data->GetEndTime()) : 0.0);
}

} // namespace Obj
