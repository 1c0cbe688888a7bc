/*
 * Implements the game's service interfaces for a run in which the real ones are not there. Each
 * call logs what is unavailable and does nothing else, and those with a result answer false or
 * empty, which sends the rules code down its path without that service. Callers therefore need no
 * null checks on the services themselves.
 */
#include "game/rules/null_services.h"

#include "core/log_once.h"

namespace Game
{

namespace
{

// NotBuilt is for a part the program does not have; NotStarted, used for the files and settings,
// is for one that lacks something in this run. The reason says what the game does instead.
void SayNotBuilt(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Game, Core::Unavailable::NotBuilt, what, reason);
}

void SayNoUserFolder()
{
	Core::LogUnavailable(Core::LogChannel::Game, Core::Unavailable::NotStarted, "data-buffer files",
	                     "no user folder this run");
}

} // namespace

bool CNullBufferFiles::Exists(const std::string&)
{
	SayNoUserFolder();
	return false;
}

bool CNullBufferFiles::MakeFolder(const std::string&)
{
	SayNoUserFolder();
	return false;
}

bool CNullBufferFiles::Save(const std::string&, std::span<const uint8_t>)
{
	SayNoUserFolder();
	return false;
}

std::optional<std::vector<uint8_t>> CNullBufferFiles::Load(const std::string&, uint32_t, uint64_t& size)
{
	SayNoUserFolder();
	// The size is an output of its own, so it is cleared too and a caller does not go on with an
	// old value.
	size = 0;
	return std::nullopt;
}

// The number is dropped, and with no return value the log is the only sign of it.
void CNullSongConfig::SetNumber(const char*, double)
{
	Core::LogUnavailable(Core::LogChannel::Game, Core::Unavailable::NotStarted, "song settings store",
	                     "no configuration store; the skew holds for this run only");
}

void CNullPadInput::ReplayFrame()
{
	// The three pad methods use the same words, so they are reported as one part.
	SayNotBuilt("input record, replay and pad overrides", "the song frame skips them");
}

void CNullPadInput::RecordFrame(float)
{
	SayNotBuilt("input record, replay and pad overrides", "the song frame skips them");
}

bool CNullPadInput::SetPadInput(int32_t, int32_t, int32_t)
{
	SayNotBuilt("input record, replay and pad overrides", "the song frame skips them");
	return false;
}

void CNullControllerMonitor::MonitorControllerStates(Script::CScript*)
{
	SayNotBuilt("MonitorControllerStates", "the song frame skips it");
}

void CNullGemMovers::UpdateGemMovers(Script::CScript*) { SayNotBuilt("UpdateGemMovers", "the song frame skips it"); }

bool CNullGemMovers::LaunchGemEvent(uint32_t, bool, int)
{
	SayNotBuilt("LaunchGemEvent", "no gem movers; gem events are not applied");
	return false;
}

bool CNullGemMovers::CreateGem(const Script::CStruct&)
{
	SayNotBuilt("2D gem creation", "no 2D highway; GemStep makes no gem");
	return false;
}

void CNullRaduraVolume::UpdateRaduraVolume(Script::CScript*)
{
	SayNotBuilt("UpdateRaduraVolume", "no guitar tracks; their volume stays");
}

// On this answer CheckNoteHoldWait stops waiting and the start and end steps leave the bars alone.
// The per-frame step never asks, so holds are still scored.
bool CNullScreenElements::HasElements()
{
	SayNotBuilt("whammy bars", "no screen elements; their looks are skipped");
	return false;
}

bool CNullScreenElements::ElementExists(uint32_t) { return HasElements(); }

// Called only for its log line; the answer is not needed.
void CNullScreenElements::LightWhammyBar(uint32_t, float) { HasElements(); }

void CNullScreenElements::KillWhammyBar(uint32_t) { HasElements(); }

bool CNullScreenElements::StarPowerOn(Script::CStruct*, Script::CScript*)
{
	SayNotBuilt("StarPowerOn", "no screen elements");
	return false;
}

bool CNullScreenElements::KillPulsateStarPowerBulbs(Script::CStruct*, Script::CScript*)
{
	SayNotBuilt("KillPulsateStarPowerBulbs", "no screen elements");
	return false;
}

bool CNullCrowdViewports::EnableCrowdModels(bool, Script::CScript*)
{
	SayNotBuilt("enable_crowd_models_cfunc", "no viewports to show the crowd models in");
	return false;
}

// With false, CheckNoteHoldPerFrame sends no release and runs the holding script for player 2 as
// well.
bool CNullGameNetwork::InInternetMode(Script::CScript*)
{
	SayNotBuilt("network", "no game is an internet game");
	return false;
}

void CNullGameNetwork::SendEvent(ENetGameEvent, int32_t, int32_t)
{
	SayNotBuilt("network", "a gameplay event is not sent to the other machine");
}

bool CNullCutscenes::IsCutsceneRunning()
{
	SayNotBuilt("cutscene player", "a career cutscene atom completes at once");
	return false;
}

// The colour is not written, so it must not be read after a false.
bool CNullPulseModels::TakeModel(Obj::CObject&, SColour4*)
{
	SayNotBuilt("model component", "no model pulses");
	return false;
}

void CNullPulseModels::SetColour(Obj::CObject&, const SColour4&) { SayNotBuilt("model component", "no model pulses"); }

void CNullPulseModels::BlendColour(Obj::CObject&, const SColour4&, float)
{
	SayNotBuilt("model component", "no model pulses");
}

} // namespace Game
