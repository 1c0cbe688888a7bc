// The frame step of a song (script_callback_script_cfunc) and what it calls out to.
//
// Order of one call: unless the game is paused, the input replay step (input_mode "play", replay_suspend not 1),
// the clock step (song_sync.h) with the globals current_deltatime and current_time, the record step
// (input_mode "record"), the time-marker script (0xD7B6902D, spawned once when the timer passes the marker global
// 0x7617AFAE, in milliseconds), the face-off phrase and volume steps (faceoff_enabled 1) and the boss input
// override; then, paused or not, the bots' input overrides of player1_status and player2_status, the controller
// monitor and the gem movers.
//
// Input record and replay, the controller monitor, the gem movers and the guitar track's volume belong to later
// parts of the gameplay; each is an interface installed here. Until one is installed its calls are skipped, with
// one "not available" line per installation, and nothing pretends they ran (an override's strum is kept, not
// cleared, when there is no pad input to hand it to).
//
// Globals the step writes: current_time and current_deltatime (made as run-time floats when the scripts did not
// define them), boss_strum, the face-off integers and the players' status structures (given a run-time copy
// before they change). Main thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace Script
{
class CScript;
}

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
	// Sets the pad of `controller` to the fret pattern and strum.
	virtual void SetPadInput(int32_t controller, int32_t pattern, int32_t strum) = 0;
};

class IControllerMonitor
{
public:
	virtual ~IControllerMonitor() = default;
	virtual void MonitorControllerStates(Script::CScript* caller) = 0;
};

class IGemMovers
{
public:
	virtual ~IGemMovers() = default;
	virtual void UpdateGemMovers(Script::CScript* caller) = 0;
};

class IRaduraVolume
{
public:
	virtual ~IRaduraVolume() = default;
	virtual void UpdateRaduraVolume(Script::CScript* caller) = 0;
};

// Null: not available.
void InstallPadInput(IPadInput* input);
void InstallControllerMonitor(IControllerMonitor* monitor);
void InstallGemMovers(IGemMovers* movers);
void InstallRaduraVolume(IRaduraVolume* volume);

// The guitar tracks follow the players' `radura_volume` through the installed IRaduraVolume (skipped, with one line
// per installation, while there is none).
void UpdateRaduraVolume(Script::CScript* caller);

// The game's pause switch (the front end's); without one the game is never paused.
using GamePausedQuery = bool (*)();
void SetGamePausedQuery(GamePausedQuery query);

// One frame of the song: the whole of script_callback_script_cfunc.
void RunSongFrame(Script::CScript* caller);

} // namespace Game

namespace CFuncs
{

// The clock step with its globals, the record step and the time marker.
void UpdateSongTimer(Script::CScript* caller);
// The face-off steps, player 1 then player 2 (not with player1_status.highway_layout = solo_highway).
void UpdateFaceoffPhrases();
void UpdateFaceoffVolumes(Script::CScript* caller);

} // namespace CFuncs
