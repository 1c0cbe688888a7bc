// The crowd meter: each player's meter value (`current_health` of the status structure) rises with every hit note
// and falls with every miss; the crowd (player 1's value alone, or the mean of both) moves between a poor, a medium
// and a good zone, and a player whose value falls to 0 fails the song. The table of crowd-model cameras lives here.
//
//   CrowdReset                          copies the crowd settings from the script globals into the settings block
//   CrowdIncrease player_status = <n>   one hit's increase; false when skipped (tutorial, a failed player, frozen)
//   CrowdDecrease player_status = <n>   one miss's decrease; false when skipped (no-fail cheat, invincible time ...)
//   AddCrowdModelCam pos Camera Viewport [0xEFA5F9B9]   appends a crowd-model camera (at most 8; more: false)
//   ClearCrowdModelCams                 empties the camera table
//   enable_crowd_models_cfunc active    shows (active = true) or hides the crowd models through the owner's
//                                       viewports (false when crowd_model_array is `none` or they cannot be)
//
// Every change ends in the crowd update, which sets `current_crowd`, accumulates `total_crowd`, `max_crowd` and
// `average_crowd` (made as run-time floats when the scripts did not define them), runs the zone-change scripts and
// events (`crowd_poor_medium`, `crowd_medium_good`, `crowd_medium_poor`, `crowd_good_medium`, broadcast from
// "system"), the light show's mood (`LightShow_SetParams`, skipped and said once while it is not bound) and the
// warning scripts. The crowd stops following the players once `current_crowd` is at or below 0, so the scripts
// set it before a song. Scripts the update runs that the game's scripts do not define are skipped, each named once
// in the log. The settings and the camera table are the gameplay owner's (gameplay.h).
//
// Tuning values are script globals with no program default; a missing one reads 0, except the meter override
// (0x55E302C6), which counts as `off` when it is missing. The settings block changes only by CrowdReset. Failure
// broadcasts `song_failedp1` / `song_failedp2` with {player_status}; a defeated boss broadcasts `song_wonp2`.
// Whether a battle is an internet game comes from the owner's network service.
//
// Main thread only, inside script execution.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "game/rules/game_services.h"
#include "gel/scripting/values/script_fwd.h"

namespace Vyn
{
class CViewport;
} // namespace Vyn

namespace Game
{

// What CrowdReset copies from the script globals.
struct SCrowdSettings
{
	uint32_t gameMode = 0;
	float invincibleMinimum = 0.0f; // percent; the protected value is this x 0.02
	bool debugFreeze = false;       // crowd_debug_mode 1: the meter is frozen
	bool changesOff = false;        // 0x2B277F68 1: no change and no crowd update at all
	bool decreasesOff = false;      // 0x5DC387E3 1: no decrease
	float poorMedium = 0.0f;        // crowd_poor_medium
	float mediumGood = 0.0f;        // crowd_medium_good
	float redMultiplier = 0.0f;     // health_change_red_multi
	float greenMultiplier = 0.0f;   // health_change_green_multi
	bool bossBattle = false;        // player 2 is the boss
	bool noFailEvents = false;      // 0x13FD2B2A not 0: no fail or boss-defeat events
	float healthScale = 0.0f;       // top of the meter
	bool mirrorPlayer2 = false;     // 0xD0A7147D set: player 2's decreases are ignored
};

class CGameplay;

const SCrowdSettings& CrowdSettings(const CGameplay& game);

// The crowd-model cameras that the crowd-camera placement reads. Entries keep the identifiers of the camera object
// and viewport: the objects and viewports are looked up when the cameras are placed.
struct SCrowdModelCam
{
	Mth::Vector pos;
	uint32_t camera = 0;
	uint32_t viewport = 0;
	int32_t flag = 0;
};
inline constexpr int kMaxCrowdModelCams = 8;
std::span<const SCrowdModelCam> CrowdModelCams(const CGameplay& game);

// The viewports that show the crowd models.
class ICrowdViewports
{
public:
	virtual ~ICrowdViewports() = default;
	// Shows (`active`) or hides the crowd models (enable_crowd_models_cfunc); false when they cannot be.
	virtual bool EnableCrowdModels(bool active, Script::CScript* caller) = 0;
};

// The cameras the per-frame crowd-camera placement works on.
class ICrowdCameras
{
public:
	virtual ~ICrowdCameras() = default;
	// The transform of the camera of the viewport `bg_viewport` (rows right, up, at, translation); false when the
	// viewport or its camera is missing.
	virtual bool MainCameraTransform(Mth::Matrix* transform) = 0;
	// Gives the camera object `camera` and the camera of its Camera component the orientation and the position, and
	// pauses the object so that its own update does not move it; an object that does not exist is passed over.
	virtual void PlaceCamera(uint32_t camera, const Mth::Matrix& orientation, const Mth::Vector& position) = 0;
};

// The viewports by id, from their owner; null when there is none of that id.
class IViewportFinder
{
public:
	virtual ~IViewportFinder() = default;
	virtual Vyn::CViewport* FindViewport(uint32_t id) = 0;
};

// The crowd models of the global `crowd_model_array` (an array of structures, or the name of one): each element
// without the flag 0xEEEE4D6B names a viewport (`id`) and an object (`name`, an identifier or alias of the object
// tracker). Showing them sets the viewport's active flag and lets the object run; hiding them clears the flag and
// pauses the object. Elements whose viewport or object does not exist are passed over.
class CCrowdModels final : public ICrowdViewports
{
public:
	CCrowdModels(IViewportFinder& viewports, IGameTracker& tracker) : m_viewports(viewports), m_tracker(tracker) {}
	bool EnableCrowdModels(bool active, Script::CScript* caller) override;

private:
	IViewportFinder& m_viewports;
	IGameTracker& m_tracker;
};

} // namespace Game

namespace CFuncs
{

// One hit's increase (also the note hold's) and one miss's decrease for the player whose status structure is
// `statusName`; false when the change is skipped. Both end in the crowd update.
bool IncreaseCrowd(Game::CGameplay& game, Script::CScript* script, uint32_t statusName);
bool DecreaseCrowd(Game::CGameplay& game, Script::CScript* script, uint32_t statusName);

// The crowd-model cameras' placement, once a frame from the game task's update while the table holds a camera: each
// stands 3.5 units from its position along the main camera's at row (turned about Y by 25 degrees x the at row's x
// when its flag is set, with the orientation turned alike) and 1 unit up, facing as the main camera faces.
void UpdateCrowdModelCams(const Game::CGameplay& game, Game::ICrowdCameras& cameras);

bool CrowdReset(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CrowdIncrease(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CrowdDecrease(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool AddCrowdModelCam(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool ClearCrowdModelCams(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool EnableCrowdModels(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);

} // namespace CFuncs
