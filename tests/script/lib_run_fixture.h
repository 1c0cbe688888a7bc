// A library world for functions that act on running scripts: the library's families, fake wait and library clocks,
// scripts written as source, calls made on a script of the test's choosing (spawned or not), and clean-up of the
// spawned scripts a test leaves behind. The library's records start afresh with the world's own script system.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_control.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "lib_fixture.h"
#include "spawn_test_util.h"

namespace LibTest
{

class CFakeLibraryClock final : public Script::ILibraryClock
{
public:
	uint32_t GetTimeMs() const override { return realMs; }
	uint32_t GetGameTimeMs() const override { return gameMs; }
	float GetFrameLength() const override { return frameLength; }
	float GetGameFrameLength() const override { return gameFrameLength; }
	void SetGameFrameLength(float seconds) override { gameFrameLength = seconds; }
	Script::SLocalTime GetLocalTime() const override { return localTime; }

	uint32_t realMs = 0;
	uint32_t gameMs = 0;
	float frameLength = 1.0f / 60.0f;
	float gameFrameLength = 1.0f / 60.0f;
	Script::SLocalTime localTime;
};

class CRunWorld : public CLibWorld
{
public:
	// Scripts reach objects through `host`; spawn limits reach object positions and cameras through `placement`.
	explicit CRunWorld(Script::IScriptHost& host = Script::NullScriptHost(),
	                   Script::IObjectPlacement& placement = Script::NullObjectPlacement())
	    : runSystem({.functions = registry,
	                 .host = host,
	                 .waitClock = waitClock,
	                 .libraryClock = clock,
	                 .placement = placement,
	                 .scriptCache = processCache.Pointer()})
	{
	}

	~CRunWorld()
	{
		Script::CScript* script = Script::GetNextScript(nullptr);
		while (script != nullptr)
		{
			Script::CScript* next = Script::GetNextScript(script);
			if (script->IsSpawned())
				delete script;
			script = next;
		}
	}

	// A spawned script running `name` (loaded with Load), not yet updated.
	Script::CScript* Spawn(const char* name, uint32_t spawnId = 0, const Script::CStruct* params = nullptr)
	{
		Script::SSpawnOptions options;
		options.spawnId = spawnId;
		Script::CScript* script = Script::SpawnScript(Name(name), params, options);
		EXPECT_NE(script, nullptr) << name;
		return script;
	}

	// Runs `function` with the arguments `args` (script source; `built` appended) as a call made by `script`.
	bool CallOn(Script::CScript* script, const char* function, std::string_view args,
	            const Script::CStruct* built = nullptr)
	{
		const std::optional<uint32_t> index = registry.Functions().FindIndex(Name(function));
		EXPECT_TRUE(index.has_value()) << function << " is not bound";
		if (!index)
			return false;
		std::unique_ptr<Script::CStruct> params = Params(args, script != nullptr ? script->GetParams() : nullptr);
		if (built != nullptr)
			params->AppendStructure(built);
		return registry.GetFunction(*index)(params.get(), script);
	}

	SpawnTest::CFakeClock waitClock;
	CFakeLibraryClock clock;
	// Over the world's own system: the same functions, with the fake clocks, `host` and `placement`.
	Script::CScriptSystem runSystem;
};

} // namespace LibTest
