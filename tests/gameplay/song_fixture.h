// The gameplay suite's world: the script library and the song family registered, a fake music stream under the
// process-wide song sync, fakes of the call-outs the song frame makes, and globals written as script source, also
// under names known only by their checksum.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/song_frame.h"
#include "game/song_script_functions.h"
#include "game/song_sync.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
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
	void SetPadInput(int32_t controller, int32_t pattern, int32_t strum) override
	{
		overrides.push_back({controller, pattern, strum});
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
	void UpdateRaduraVolume(Script::CScript*) override { ++volumes; }

	int monitors = 0;
	int gemMovers = 0;
	int volumes = 0;
};

inline bool g_paused = false;
inline bool Paused() { return g_paused; }

class CSongWorld : public LibTest::CRunWorld
{
public:
	CSongWorld()
	{
		AddRows(Game::SongScriptFunctionRows());
		Game::InitSongSync(Game::kDefaultSongSkew, Game::kDefaultSyncInterval, nullptr);
		Game::GetSongSync().SetStream(&stream);
		Game::GetSongSync().ArmForSong(0);
		Game::SetGamePausedQuery(&Paused);
		g_paused = false;
		CFuncs::ResetSongTimer(0.0);
		clock.gameFrameLength = 0.5f;
	}

	~CSongWorld()
	{
		Game::GetSongSync().SetStream(nullptr);
		Game::GetSongSync().ArmForSong(0);
		Game::SetGamePausedQuery(nullptr);
		Game::InstallPadInput(nullptr);
		Game::InstallControllerMonitor(nullptr);
		Game::InstallGemMovers(nullptr);
		Game::InstallRaduraVolume(nullptr);
		CFuncs::ResetSongTimer(0.0);
	}

	void InstallFakes()
	{
		Game::InstallPadInput(&pad);
		Game::InstallControllerMonitor(&callOuts);
		Game::InstallGemMovers(&callOuts);
		Game::InstallRaduraVolume(&callOuts);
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

	CFakeStream stream;
	CFakePadInput pad;
	CFakeCallOuts callOuts;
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
