// A game host for the game-task and guitar-module tests: script integers and
// structures from tables, a frame length the test sets, and a log of every
// script, spawn, kill and event.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/game_host.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"

namespace AppTest
{

using Crc::literals::operator""_crc;

// Tests fill the public tables before a call and read the logs after it. The logs keep call order
// and grow until a test clears them, so a check on one frame clears events first.
class RecordingGameHost final : public Game::IGameHost
{
public:
	struct Event
	{
		uint32_t type;
		int32_t deviceNum;
	};

	int32_t GetScriptInteger(uint32_t name, int32_t fallback) override
	{
		auto found = integers.find(name);
		return found != integers.end() ? found->second : fallback;
	}
	const Script::CStruct* GetGlobalStructure(uint32_t name) override
	{
		// Logged before the lookup, so a name that has no structure here is listed as well.
		asked.push_back(name);
		auto found = structures.find(name);
		return found != structures.end() ? found->second : nullptr;
	}
	bool RunScript(uint32_t name, Script::CStruct*) override
	{
		ran.push_back(name);
		return !undefined.contains(name);
	}
	void EndProcess(unsigned status) override { ended.push_back(status); }
	uint32_t SpawnScript(uint32_t name, const Script::CStruct* params) override
	{
		// A spawn without parameters is logged with device -1. The ids count up from 100, so the
		// first spawn of a test can be named as 100.
		int32_t device = -1;
		if (params != nullptr)
			params->GetInteger("device_num"_crc, &device);
		spawned.push_back({name, device});
		return nextId++;
	}
	void RunSpawnedScriptOnce(uint32_t id) override { ranOnce.push_back(id); }
	bool UnpauseSpawnedScript(uint32_t id) override
	{
		unpaused.push_back(id);
		// False tells the game that the spawned script has ended.
		return scriptAlive;
	}
	void KillSpawnedScripts(uint32_t name) override { killed.push_back(name); }
	void LaunchEvent(uint32_t type, Script::CStruct* data) override
	{
		// An event, unlike a spawn, has to bring its data: the pointer is used without a test for
		// null, and the controller in it has to be 0.
		int32_t device = -1;
		int32_t controller = -1;
		data->GetInteger("device_num"_crc, &device);
		data->GetInteger("controller"_crc, &controller);
		EXPECT_EQ(controller, 0);
		events.push_back({type, device});
	}
	float GetFrameMilliseconds() override { return frameMs; }
	bool ScreenElementExists(uint32_t) override { return elementExists; }
	void PauseGameSounds() override { ++gameSoundPauses; }
	void UpdateCrowdModelCams() override { ++crowdCameraUpdates; }

	int gameSoundPauses = 0;
	int crowdCameraUpdates = 0;
	std::map<uint32_t, int32_t> integers;
	std::map<uint32_t, const Script::CStruct*> structures;
	std::vector<uint32_t> asked;
	std::vector<uint32_t> ran;
	// Scripts RunScript finds no definition for.
	std::set<uint32_t> undefined;
	// The statuses EndProcess was asked to end with.
	std::vector<unsigned> ended;
	std::vector<Event> spawned;
	std::vector<uint32_t> ranOnce;
	std::vector<uint32_t> unpaused;
	std::vector<uint32_t> killed;
	std::vector<Event> events;
	// The auto-repeat tests count on 50 ms a frame, for instance a first repeat at the seventh
	// frame, 300 ms after the press.
	float frameMs = 50.0f;
	bool elementExists = true;
	bool scriptAlive = true;
	uint32_t nextId = 100;
};

} // namespace AppTest
