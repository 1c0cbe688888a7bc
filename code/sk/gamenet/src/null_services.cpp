// The game network's null objects, for runs that have no program around the managers (tests and headless tools):
// no sound, object, screen element, pad or localized text for the common manager; no guitar module or gameplay for
// the game's manager; no online services and no engine for the session manager. Each says once through
// Core::LogUnavailable what it cannot do and answers the failure value.
#include <memory>
#include <string>

#include "core/log_once.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/game_manager.h"
#include "sk/gamenet/session_manager.h"

namespace GameNet
{

// Answers the network managers' requests when nothing stands behind them, so a run without a
// program needs no special cases in its callers. Queries return a fixed value and commands do
// nothing, and nearly all of them log a reason first. No state is kept between calls, so they may
// come in any order, and a value that is set is not read back. The online services send their log
// lines through one shared helper, while the host, game and scene objects log directly.
float CNoGameNetHost::GetMasterVolume()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network host",
	                     "the master sound buss is not reached");
	return 100.0f;
}

// Calls the getter just for its log line; the volume passed in is dropped, and later reads still
// answer 100.
void CNoGameNetHost::SetMasterVolume(float) { GetMasterVolume(); }

void CNoGameNetHost::RunOnObject(uint32_t, uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network host",
	                     "queued scripts find no object");
}

std::u16string CNoGameNetHost::GetLocalizedText(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network host",
	                     "network notices have no localized text");
	return {};
}

bool CNoGameNetHost::ScreenElementExists(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network host",
	                     "no screen element is reached");
	return false;
}

// Uses the existence check for its log line and ignores its answer. Tag 0 goes with that check's
// false.
uint32_t CNoGameNetHost::GetScreenElementTag(uint32_t id, uint32_t)
{
	ScreenElementExists(id);
	return 0;
}

bool CNoGameNetHost::StartSurveyorWatch(int, CCommonGameNetManager&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network host",
	                     "the surveyor has no pad to watch");
	return false;
}

// Hands the index back as the object id, so players with different indexes still get different ids
// although no object exists.
uint32_t CNoGameNetGame::CreatePlayerObject(bool, int index, int)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "network player objects",
	                     "the guitar module makes no object for a network player");
	return static_cast<uint32_t>(index);
}

void CNoGameNetGame::NoOpponentGameplay()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "opponent gameplay events",
	                     "the guitar gameplay does not take the opponent's note events");
}

} // namespace GameNet

namespace Net
{
namespace
{

// Keeps the channel and the subject the same for the whole online group; callers supply just the
// reason.
void NotBuilt(const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "online services", reason);
}

} // namespace

// The null pointer is the answer for a missing session object, here and in the two creators below,
// so a caller has to test it before use.
std::unique_ptr<CSessionObject> CNoOnlineServices::CreateMatch()
{
	NotBuilt("no matchmaking");
	return nullptr;
}

std::unique_ptr<CSessionObject> CNoOnlineServices::CreateStats()
{
	NotBuilt("no statistics or leaderboards");
	return nullptr;
}

std::unique_ptr<CSessionObject> CNoOnlineServices::CreateMotD()
{
	NotBuilt("no message of the day");
	return nullptr;
}

bool CNoOnlineServices::SessionCommand(uint32_t, Script::CStruct*, Script::CScript*)
{
	NotBuilt("no online session");
	return false;
}

void CNoOnlineServices::StartNetwork(uint32_t) { NotBuilt("nobody signs in"); }
void CNoOnlineServices::AccountRequest() { NotBuilt("nobody signs in"); }
void CNoOnlineServices::CommitEntries() { NotBuilt("nobody signs in"); }
void CNoOnlineServices::StopAndReset() { NotBuilt("nobody signs in"); }

bool CNoOnlineServices::IsOnlineReady()
{
	NotBuilt("nobody signs in");
	return false;
}

bool CNoOnlineServices::IsSignedIn()
{
	NotBuilt("nobody signs in");
	return false;
}

bool CNoOnlineServices::HasStoredUserName()
{
	NotBuilt("nobody signs in");
	return false;
}

void CNoOnlineServices::BeginEntry(int) { NotBuilt("nobody signs in"); }

// Logs nothing, unlike its neighbours. The outputs are still reset, so a caller that reuses its
// strings does not show text from an earlier field.
void CNoOnlineServices::GetEntryText(int, std::string& before, std::string& after, bool& active)
{
	before.clear();
	after.clear();
	active = false;
}

void CNoOnlineServices::SetAutoLogin(int) { NotBuilt("nobody signs in"); }

// The caller's string is left as it was; the false result is what says that no token was read.
bool CNoOnlineServices::ReadProfileToken(std::string&)
{
	NotBuilt("no profile is kept");
	return false;
}

bool CNoOnlineServices::WriteProfileToken(const std::string&)
{
	NotBuilt("no profile is kept");
	return false;
}

bool CNoSessionScenes::SwitchSceneOn(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "session scene switch",
	                     "this run has no engine, so no scene is loaded");
	return false;
}

} // namespace Net
