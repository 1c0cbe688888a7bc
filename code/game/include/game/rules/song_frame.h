// The frame step of a song (script_callback_script_cfunc) and what it calls out to.
//
// Order of one call: unless the game is paused, the input replay step (input_mode "play", replay_suspend not 1),
// the clock step (song_sync.h) with the globals current_deltatime and current_time, the record step
// (input_mode "record"), the time-marker script (0xD7B6902D, spawned once when the timer passes the marker global
// 0x7617AFAE, in milliseconds), the face-off phrase and volume steps (faceoff_enabled 1) and the boss input
// override; then, paused or not, the bots' input overrides of player1_status and player2_status, the controller
// monitor and the gem movers.
//
// Input record and replay, the controller monitor, the gem movers and the guitar tracks' volume are services of the
// gameplay owner (game_services.h). A service the program lacks is a null object that says so once and does
// nothing; nothing pretends it ran (an override's strum is kept, not cleared, when the pad input did not take it).
//
// Globals the step writes: current_time and current_deltatime (made as run-time floats when the scripts did not
// define them), boss_strum, the face-off integers and the players' status structures (given a run-time copy
// before they change). Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// Input record and replay (the data buffer "replay") and the pad overrides.
class IPadInput
{
public:
	virtual ~IPadInput() = default;
	// One frame of pad state from the data buffer "replay", when it exists.
	virtual void ReplayFrame() = 0;
	// The frame time that the last ReplayFrame read back, once: the clock step of a replayed frame advances by it
	// instead of the measured frame time, so a replay runs the song as the recording did.
	virtual std::optional<float> TakeReplayedFrameSeconds() { return std::nullopt; }
	// Appends the frame time (uncorrected) and one frame of pad state to the data buffer "replay".
	virtual void RecordFrame(float frameSeconds) = 0;
	// Sets the pad of `controller` to the fret pattern and strum; false when the override was not delivered.
	virtual bool SetPadInput(int32_t controller, int32_t pattern, int32_t strum) = 0;
};

class IControllerMonitor
{
public:
	virtual ~IControllerMonitor() = default;
	virtual void MonitorControllerStates(Script::CScript* caller) = 0;
};

// The gems on the highway: their movers and the 2D gems that GemStep makes.
class IGemMovers
{
public:
	virtual ~IGemMovers() = default;
	virtual void UpdateGemMovers(Script::CScript* caller) = 0;
	// Applies a gem event (LaunchGemEvent) to the movers of every player, or with `hasPlayer` of player index
	// `player`; false when it was not applied.
	virtual bool LaunchGemEvent(uint32_t event, bool hasPlayer, int player) = 0;
	// Makes the 2D gem of one fret of a note (GemStep's gem function `create_gem`): `gem` holds its colour, note
	// time, song entry, fret and player. False when no gem was made.
	virtual bool CreateGem(const Script::CStruct& gem) = 0;
	// The integer tag of a gem element (the judging reads `star`, `last` and `battle_gem`); false when the element
	// or the tag does not exist.
	virtual bool GemTag(uint32_t gem, uint32_t tag, int32_t* value) = 0;
	virtual bool GemExists(uint32_t gem) = 0;
	// A missed gem leaves the highway: when it has a mover, the mover is removed and the element destroyed.
	virtual void RemoveGem(uint32_t gem) = 0;
};

// The game's pause switch (the front end's).
class IGamePaused
{
public:
	virtual ~IGamePaused() = default;
	virtual bool IsGamePaused() = 0;
};

class CGameplay;

// The guitar tracks follow the players' `radura_volume`.
class IRaduraVolume
{
public:
	virtual ~IRaduraVolume() = default;
	virtual void UpdateRaduraVolume(Script::CScript* caller) = 0;
};

// One frame of the song: the whole of script_callback_script_cfunc.
void RunSongFrame(CGameplay& game, Script::CScript* caller);

} // namespace Game

namespace CFuncs
{

// The clock step with its globals, the record step and the time marker.
void UpdateSongTimer(Game::CGameplay& game, Script::CScript* caller);
// The face-off steps, player 1 then player 2 (not with player1_status.highway_layout = solo_highway).
void UpdateFaceoffPhrases();
void UpdateFaceoffVolumes(Game::CGameplay& game, Script::CScript* caller);

} // namespace CFuncs
