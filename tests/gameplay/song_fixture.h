// The gameplay suite's world: the script library, a gameplay owner over fakes with the song family bound to it, a
// fake music stream under its song sync, the call-outs the song frame makes (null objects until a test plugs in its
// fakes), and globals written as script source, also under names known only by their checksum.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/rules/data_buffers.h"
#include "game/rules/gameplay.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/null_services.h"
#include "game/rules/pad_record.h"
#include "game/rules/pulse_events.h"
#include "game/rules/song_frame.h"
#include "game/rules/song_script_functions.h"
#include "game/rules/song_sync.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "input/input_manager.h"
#include "lib_run_fixture.h"

namespace GameTest
{

class CFakeStream final : public Game::ISongStream
{
public:
	bool IsPlaying(uint32_t handle) override { return playing && handle == this->handle; }
	int32_t GetPositionMs(uint32_t) override { return static_cast<int32_t>(positionMs); }

	uint32_t handle = 7;
	bool playing = true;
	double positionMs = 0.0;
};

struct SPadOverride
{
	int32_t controller;
	int32_t pattern;
	int32_t strum;
	bool operator==(const SPadOverride&) const = default;
};

class CFakePadInput final : public Game::IPadInput
{
public:
	void ReplayFrame() override { ++replays; }
	void RecordFrame(float frameSeconds) override { recorded.push_back(frameSeconds); }
	bool SetPadInput(int32_t controller, int32_t pattern, int32_t strum) override
	{
		overrides.push_back({controller, pattern, strum});
		return true;
	}

	int replays = 0;
	std::vector<float> recorded;
	std::vector<SPadOverride> overrides;
};

// The three per-frame call-outs, counted.
class CFakeCallOuts final : public Game::IControllerMonitor, public Game::IGemMovers, public Game::IRaduraVolume
{
public:
	void MonitorControllerStates(Script::CScript*) override { ++monitors; }
	void UpdateGemMovers(Script::CScript*) override { ++gemMovers; }
	bool LaunchGemEvent(uint32_t, bool, int) override { return false; }
	bool CreateGem(const Script::CStruct&) override { return false; }
	bool GemTag(uint32_t, uint32_t, int32_t*) override { return false; }
	bool GemExists(uint32_t) override { return false; }
	void RemoveGem(uint32_t) override {}
	void UpdateRaduraVolume(Script::CScript*) override { ++volumes; }

	int monitors = 0;
	int gemMovers = 0;
	int volumes = 0;
};

class CFakePaused final : public Game::IGamePaused
{
public:
	bool IsGamePaused() override { return on; }

	bool on = false;
};

// The services a test can switch: each passes its calls to `target`, the null object until the test plugs in a fake.
class CPadInputPlug final : public Game::IPadInput
{
public:
	void ReplayFrame() override { target->ReplayFrame(); }
	std::optional<float> TakeReplayedFrameSeconds() override { return target->TakeReplayedFrameSeconds(); }
	void RecordFrame(float frameSeconds) override { target->RecordFrame(frameSeconds); }
	bool SetPadInput(int32_t controller, int32_t pattern, int32_t strum) override
	{
		return target->SetPadInput(controller, pattern, strum);
	}

	Game::CNullPadInput none;
	Game::IPadInput* target = &none;
};

class CCallOutPlug final : public Game::IControllerMonitor, public Game::IGemMovers
{
public:
	void MonitorControllerStates(Script::CScript* caller) override { monitor->MonitorControllerStates(caller); }
	void UpdateGemMovers(Script::CScript* caller) override { gemMovers->UpdateGemMovers(caller); }
	bool LaunchGemEvent(uint32_t event, bool hasPlayer, int player) override
	{
		return gemMovers->LaunchGemEvent(event, hasPlayer, player);
	}
	bool CreateGem(const Script::CStruct& gem) override { return gemMovers->CreateGem(gem); }
	bool GemTag(uint32_t gem, uint32_t tag, int32_t* value) override { return gemMovers->GemTag(gem, tag, value); }
	bool GemExists(uint32_t gem) override { return gemMovers->GemExists(gem); }
	void RemoveGem(uint32_t gem) override { gemMovers->RemoveGem(gem); }

	Game::CNullControllerMonitor noMonitor;
	Game::CNullGemMovers noGemMovers;
	Game::IControllerMonitor* monitor = &noMonitor;
	Game::IGemMovers* gemMovers = &noGemMovers;
};

class CBufferFilesPlug final : public Game::IBufferFiles
{
public:
	bool Exists(const std::string& name) override { return target->Exists(name); }
	bool MakeFolder(const std::string& name) override { return target->MakeFolder(name); }
	bool Save(const std::string& name, std::span<const uint8_t> bytes) override { return target->Save(name, bytes); }
	std::optional<std::vector<uint8_t>> Load(const std::string& name, uint32_t limit, uint64_t& size) override
	{
		return target->Load(name, limit, size);
	}

	Game::CNullBufferFiles none;
	Game::IBufferFiles* target = &none;
};

class CRaduraVolumePlug final : public Game::IRaduraVolume
{
public:
	void UpdateRaduraVolume(Script::CScript* caller) override { target->UpdateRaduraVolume(caller); }

	Game::CNullRaduraVolume none;
	Game::IRaduraVolume* target = &none;
};

class CNoteHoldElementsPlug final : public Game::INoteHoldElements
{
public:
	bool HasElements() override { return target->HasElements(); }
	bool ElementExists(uint32_t id) override { return target->ElementExists(id); }
	void LightWhammyBar(uint32_t id, float property) override { target->LightWhammyBar(id, property); }
	void KillWhammyBar(uint32_t id) override { target->KillWhammyBar(id); }

	Game::CNullScreenElements none;
	Game::INoteHoldElements* target = &none;
};

class CSongConfigPlug final : public Game::ISongConfig
{
public:
	void SetNumber(const char* key, double value) override { target->SetNumber(key, value); }

	Game::CNullSongConfig none;
	Game::ISongConfig* target = &none;
};

class CCrowdViewportsPlug final : public Game::ICrowdViewports
{
public:
	bool EnableCrowdModels(bool active, Script::CScript* caller) override
	{
		return target->EnableCrowdModels(active, caller);
	}

	Game::CNullCrowdViewports none;
	Game::ICrowdViewports* target = &none;
};

// The services of the world's owner, made before it.
// The frets the note judging armed, in order.
class CPulseArmLog final : public Game::IPulseEvents
{
public:
	void ArmPulseEvent(int fret) override { armed.push_back(fret); }

	std::vector<int> armed;
};

// The tracker the game's events go through: a test that makes one puts it here.
class CNetworkPlug final : public Game::IGameNetwork
{
public:
	bool InInternetMode(Script::CScript* caller) override { return target->InInternetMode(caller); }
	void SendEvent(Game::ENetGameEvent event, int32_t value, int32_t extra) override
	{
		target->SendEvent(event, value, extra);
	}

	Game::CNullGameNetwork none;
	Game::IGameNetwork* target = &none;
};

class CTrackerPlug final : public Game::IGameTracker
{
public:
	Obj::CTracker* Tracker() const override { return target; }

	Obj::CTracker* target = nullptr;
};

struct SWorldServices
{
	CFakeStream stream;
	CFakePadInput pad;
	CFakeCallOuts callOuts;
	// The input manager the pads read: a test that wants pads puts padManager here.
	Inp::Manager* input = nullptr;
	// Pads without devices.
	Inp::Manager padManager;
	Game::CManagerPlayerPads pads{input};
	CFakePaused paused;
	CPadInputPlug padInput;
	// No guitar module: every controller enabled.
	Game::CInputEnabledRelay inputEnabled;
	CCallOutPlug callOutPlug;
	Game::CDataBufferTable dataBuffers;
	CBufferFilesPlug bufferFiles;
	CSongConfigPlug songConfig;
	CRaduraVolumePlug raduraVolume;
	CNoteHoldElementsPlug noteHoldElements;
	Game::CNullScreenElements noScreenElements;
	CCrowdViewportsPlug crowdViewports;
	CNetworkPlug network;
	CPulseArmLog pulseArms;
	CTrackerPlug trackerPlug;
};

class CSongWorld : public SWorldServices, public LibTest::CRunWorld
{
public:
	CSongWorld()
	    : game({.pads = pads,
	            .songStream = stream,
	            .songConfig = songConfig,
	            .paused = paused,
	            .dataBuffers = dataBuffers,
	            .bufferFiles = bufferFiles,
	            .padInput = padInput,
	            .inputEnabled = inputEnabled,
	            .controllerMonitor = callOutPlug,
	            .gemMovers = callOutPlug,
	            .raduraVolume = raduraVolume,
	            .noteHoldElements = noteHoldElements,
	            .starPowerHud = noScreenElements,
	            .crowdViewports = crowdViewports,
	            .network = network,
	            .pulseEvents = pulseArms,
	            .tracker = trackerPlug})
	{
		AddRows(Game::SongScriptFunctionRows());
		clock.gameFrameLength = 0.5f;
	}

	// The families' rows, bound to the world's owner (a row of a plain function stays plain), registered as symbols.
	// A family bound to the world's gameplay owner, or to `owner`.
	void AddRows(std::span<const Script::SFunctionRow> rows) { AddRows(rows, game); }
	template <typename TOwner> void AddRows(std::span<const Script::SFunctionRow> rows, TOwner& owner)
	{
		ASSERT_TRUE(registry.AddScriptFunctions(rows, owner));
		for (const Script::SFunctionRow& row : rows)
			table.AddScriptFunction(ScriptTest::Name(row.name),
			                        *registry.Functions().FindIndex(ScriptTest::Name(row.name)));
	}

	// The counting fakes in place of the null pad input and call-outs.
	void PlugInFakes()
	{
		padInput.target = &pad;
		callOutPlug.monitor = &callOuts;
		callOutPlug.gemMovers = &callOuts;
		raduraVolume.target = &callOuts;
	}

	// A global under a name known only by its checksum.
	Script::CSymbolTableEntry* SetGlobalNamed(uint32_t name, std::string_view source)
	{
		Script::CSymbolTableEntry* scratch = SetGlobal("song_fixture_scratch", source);
		Script::CSymbolTableEntry* global = table.NewSymbol(name);
		global->type = scratch->type;
		global->value = scratch->value;
		scratch->SetType(Script::ESymbolType::Integer);
		scratch->value.raw = 0;
		return global;
	}

	// One song frame as the per-frame script makes it.
	bool Frame() { return Call("script_callback_script_cfunc", "").result; }

	Game::CGameplay game;
};

// An integer key of a global structure; `fallback` when either is missing.
inline int32_t StatusInteger(const char* structure, const char* key, int32_t fallback = -12345)
{
	const Script::CStruct* status = Script::GetStructure(structure);
	int32_t value = fallback;
	if (status != nullptr)
		status->GetInteger(Crc::GenerateChecksumValue(key), &value);
	return value;
}

inline int32_t StatusIntegerNamed(const char* structure, uint32_t key, int32_t fallback = -12345)
{
	const Script::CStruct* status = Script::GetStructure(structure);
	int32_t value = fallback;
	if (status != nullptr)
		status->GetInteger(key, &value);
	return value;
}

} // namespace GameTest
