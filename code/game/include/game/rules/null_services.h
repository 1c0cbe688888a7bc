// The null objects of the gameplay's services: what the program hands the gameplay owner (game_services.h) for a
// subsystem this version lacks or has not started. Each answers the failure value and says once, through
// Core::LogUnavailable, what is missing; nothing pretends to have run. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/career/career.h"
#include "game/rules/crowd.h"
#include "game/rules/data_buffers.h"
#include "game/rules/game_services.h"
#include "game/rules/note_hold.h"
#include "game/rules/pulse_events.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/song_frame.h"
#include "game/rules/song_sync.h"

namespace Game
{

// No user folder: no data-buffer files (the file functions answer false).
class CNullBufferFiles final : public IBufferFiles
{
public:
	bool Exists(const std::string& name) override;
	bool MakeFolder(const std::string& name) override;
	bool Save(const std::string& name, std::span<const uint8_t> bytes) override;
	std::optional<std::vector<uint8_t>> Load(const std::string& name, uint32_t limit, uint64_t& size) override;
};

// No configuration store: a skew set by the options screen holds for the run only.
class CNullSongConfig final : public ISongConfig
{
public:
	void SetNumber(const char* key, double value) override;
};

// No input record, replay or pad overrides: a replayed frame reads nothing, a recorded one is dropped, an override
// is not delivered (its strum stays for a later frame).
class CNullPadInput final : public IPadInput
{
public:
	void ReplayFrame() override;
	void RecordFrame(float frameSeconds) override;
	bool SetPadInput(int32_t controller, int32_t pattern, int32_t strum) override;
};

// No controller monitor: the song frame skips its step.
class CNullControllerMonitor final : public IControllerMonitor
{
public:
	void MonitorControllerStates(Script::CScript* caller) override;
};

// No gem movers and no 2D highway to create gems on.
class CNullGemMovers final : public IGemMovers
{
public:
	void UpdateGemMovers(Script::CScript* caller) override;
	bool LaunchGemEvent(uint32_t event, bool hasPlayer, int player) override;
	bool CreateGem(const Script::CStruct& gem) override;
	bool GemTag(uint32_t, uint32_t, int32_t*) override { return false; }
	bool GemExists(uint32_t) override { return false; }
	void RemoveGem(uint32_t) override {}
};

// No guitar tracks to set the volume of.
class CNullRaduraVolume final : public IRaduraVolume
{
public:
	void UpdateRaduraVolume(Script::CScript* caller) override;
};

// No screen elements: note holds have no gems to wait for and no whammy bars to light; the star-power HUD does not
// switch.
class CNullScreenElements final : public INoteHoldElements, public IStarPowerHud
{
public:
	bool HasElements() override;
	bool ElementExists(uint32_t id) override;
	void LightWhammyBar(uint32_t id, float property) override;
	void KillWhammyBar(uint32_t id) override;
	bool StarPowerOn(Script::CStruct* params, Script::CScript* caller) override;
	bool KillPulsateStarPowerBulbs(Script::CStruct* params, Script::CScript* caller) override;
};

// No viewports to show the crowd models in.
class CNullCrowdViewports final : public ICrowdViewports
{
public:
	bool EnableCrowdModels(bool active, Script::CScript* caller) override;
};

// No network layer: no game is an internet game and nothing is sent.
class CNullGameNetwork final : public IGameNetwork
{
public:
	bool InInternetMode(Script::CScript* caller) override;
	void SendEvent(ENetGameEvent event, int32_t value, int32_t extra) override;
};

// No cutscene player: no cutscene is ever playing, so a cutscene atom completes as soon as its script has run.
class CNullCutscenes final : public ICutscenes
{
public:
	bool IsCutsceneRunning() override;
};

// No Model component: no object has a model whose colour could pulse, so nothing is queued.
class CNullPulseModels final : public IPulseModels
{
public:
	bool TakeModel(Obj::CObject& object, SColour4* colour) override;
	void SetColour(Obj::CObject& object, const SColour4& colour) override;
	void BlendColour(Obj::CObject& object, const SColour4& colour, float time) override;
};

} // namespace Game
