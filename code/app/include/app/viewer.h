// The model viewer: a developer module (Mdl::CViewer) that shows one viewer object (a composite object with a
// "ViewerObj" and a "Model" component) through the free camera object "viewer_cam", and its script functions
// (App::CViewerFunctions: LaunchViewer, SetViewerModel, SetViewMode, CenterCamera, ...).
//
// LaunchViewer makes the module once, registers and starts it with the module manager and makes the camera object
// from the global component array 0xF8C09B21. While it runs, its input handler reads the viewer's pad (the script
// integer 0x702247A5, pad 0 by default) and hands the pad to the viewer object; its camera task turns the camera by
// the right stick (and left/right on the pad), and moves it in its own frame by the left stick (and up/down, with
// the shoulder buttons for up and down), at the move and turn speeds. View mode 1 shows the viewer camera on viewport
// 0, mode 0 the camera object 0x967C138C. In view mode 1 with the script integer 0x89BEF647 set, the face buttons
// run "UserViewerSquare", "UserViewerCIRCLE", "UserViewerTRIANGLE" and "UserViewerX" while no viewer object is shown
// (and Select is not held), and L1 and L2 run "UserViewerL1" and "UserViewerL2" unless Circle is held; the buttons of
// kViewerFlagButtons raise the viewer flags, whose first one's script the camera task runs.
//
// A second handler (priority 1000, ahead of the first) takes the pad while Select is held: the buttons pressed then
// become the viewer's button flags, and with the script integer 0xF3E055E1 set the pad's buttons and sticks are
// taken from everyone else (the viewer menu has them). Its menu task, while that integer is set and the menu element
// 0xFD15CB1C exists, shows the left stick's direction on the menu's four direction elements and runs that
// direction's script when the stick enters it, then runs the script of the first button flag in a fixed order
// (kMenuButtons), or 0xCBB91022 when no flag is set. In view mode 0 a request of the viewer object runs the reload
// script 0xAA367CD1 and makes the last viewer object again with the flag "color" (request 2), or runs 0x134A3735
// (request 4).
//
// The viewer object's animations, its camera reset and its level-of-detail distances go to its "ViewerObj" and
// "Model" components. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/viewer_switch.h"
#include "core/crc.h"
#include "core/math.h"
#include "core/module.h"
#include "core/task.h"
#include "gel/scripting/values/script_fwd.h"
#include "input/input_manager.h"
#include "objects/components/viewer_obj_component.h"

namespace Obj
{
class CCompositeObject;
class CObjectSystem;
} // namespace Obj

namespace Sys
{
class CFrameTimer;
}

namespace Tsk
{
class Manager;
}

namespace Front
{
class CScreenElementManager;
}

namespace Vyn
{
class CSceneManager;
class CViewportManager;
} // namespace Vyn

namespace Mdl
{
class Manager;
}

namespace App
{

// What the viewer reaches, as slots its owner fills and empties.
struct SViewerServices
{
	const std::unique_ptr<Obj::CObjectSystem>& objects;
	Inp::Manager* const& input;
	Mdl::Manager* const& modules;
	Tsk::Manager* const& tasks;
	Vyn::CViewportManager& viewports;
	const std::unique_ptr<Vyn::CSceneManager>& scenes;
	Sys::CFrameTimer& timer;
	// The menu's elements; null while there is no manager.
	const std::unique_ptr<Front::CScreenElementManager>& screenElements;
};

} // namespace App

namespace Mdl
{

inline constexpr uint32_t kViewerObjectId = 0xB38129F1;
inline constexpr uint32_t kViewerCameraName = 0xEB17151B; // "viewer_cam"
// The viewer menu: its element, its four direction elements (and the scripts of the same names) in the order up,
// down, left, right, and the scripts of the button flags in the order they are looked at.
inline constexpr uint32_t kViewerMenu = 0xFD15CB1C;
inline constexpr uint32_t kMenuFlag = 0xF3E055E1;
inline constexpr uint32_t kMenuIdleScript = 0xCBB91022;
struct SMenuButton
{
	uint32_t button;
	const char* script;
};
inline constexpr const char* kMenuDirections[] = {"viewer_menu_up", "viewer_menu_down", "viewer_menu_left",
                                                  "viewer_menu_right"};
inline constexpr SMenuButton kMenuButtons[] = {
    {Inp::kUp, "viewer_menu_press_up"},
    {Inp::kDown, "viewer_menu_press_down"},
    {Inp::kLeft, "viewer_menu_press_left"},
    {Inp::kRight, "viewer_menu_press_right"},
    {Inp::kCross, "viewer_menu_press_x"},
    {Inp::kCircle, "viewer_menu_press_circle"},
    {Inp::kTriangle, "viewer_menu_press_triangle"},
    {Inp::kSquare, "viewer_menu_press_square"},
    {Inp::kL1, "viewer_menu_press_l1"},
    {Inp::kR1, "viewer_menu_press_r1"},
    {Inp::kL2, "viewer_menu_press_l2"},
    {Inp::kR2, "viewer_menu_press_r2"},
};

// The viewer flags: in view mode 1 with the user scripts switched on (0x89BEF647), a pressed button of this table
// raises its flag; the camera task then runs the script of the first raised flag in this order (zoom in and out
// about the shown scene, orbit to its other side, step back to the first view) and clears them all.
struct SViewerFlagButton
{
	uint32_t button;
	uint32_t script;
};
inline constexpr SViewerFlagButton kViewerFlagButtons[] = {
    {Inp::kR2, 0xF2F0E8FA},
    {Inp::kL3, Crc::NameChecksum("zub_viewer_zoom_out")},
    {Inp::kR3, Crc::NameChecksum("zub_viewer_orbit")},
    {Inp::kStart, Crc::NameChecksum("zub_viewer_step_home")},
};

class CViewer final : public Module, public Obj::IViewerRequests
{
public:
	explicit CViewer(const App::SViewerServices& services);
	~CViewer() override;

	void Start() override;
	void Stop() override;

	// Replaces the viewer object by one made from the global component array 0x34D6E197 with `params`.
	void SetViewerModel(const Script::CStruct* params);
	void ClearViewerObject();
	Obj::CCompositeObject* GetViewerObject() const;
	// The viewer object's "ViewerObj" component; null without one.
	Obj::CViewerObjComponent* GetViewerComponent() const;

	int GetViewMode() const { return m_viewMode; }
	void SetViewMode(int mode) { m_viewMode = mode; }
	float GetMoveSpeed() const { return m_moveSpeed; }
	void SetMoveSpeed(float speed) { m_moveSpeed = speed; }
	float GetTurnSpeed() const { return m_turnSpeed; }
	void SetTurnSpeed(float degrees) { m_turnSpeed = degrees; }
	uint32_t GetRequests() const { return m_requests; }
	void AddRequests(uint32_t bits) override { m_requests |= bits; }

	// One frame of the camera from the pad's sticks and buttons, `seconds` long.
	void MoveCamera(const Inp::PadState& pad, float seconds);
	// The view mode's requests of one frame (the camera task's end): in mode 0 the reload scripts. Clears them.
	void HandleRequests();
	// The viewer's button flags (the pad's buttons pressed while Select was held) and stick values (-128..127).
	uint32_t GetButtonFlags() const { return m_buttons; }
	// The viewer flags raised this frame, one bit for each row of kViewerFlagButtons.
	uint32_t GetViewerFlags() const { return m_viewerFlags; }
	// Runs the script of the first raised viewer flag (view mode 1 only) and clears the flags.
	void RunViewerFlags();
	void SetMenuInput(uint32_t buttons, const std::array<int, 4>& sticks)
	{
		m_buttons = buttons;
		m_sticks = sticks;
	}
	// One frame of the viewer menu.
	void MenuStep();

private:
	void ReadInput();
	void ReadToggle();
	void CameraStep();
	static void OnInput(const Inp::Handler<CViewer>& handler);
	static void OnToggle(const Inp::Handler<CViewer>& handler);

	App::SViewerServices m_services;
	Inp::Handler<CViewer> m_inputHandler;
	Inp::Handler<CViewer> m_toggleHandler;
	Tsk::Task<CViewer> m_cameraTask;
	Tsk::Task<CViewer> m_menuTask;
	Obj::CObjectPtr m_object;
	// What the last viewer object was made with (made again by the reload request).
	std::unique_ptr<Script::CStruct> m_lastParams;
	uint32_t m_buttons = 0;
	uint32_t m_viewerFlags = 0;
	std::array<int, 4> m_sticks{};
	// The menu direction the stick was in last frame (-1: none).
	int m_menuDirection = -1;
	int m_viewMode = 0;
	float m_moveSpeed = 10.0f;
	float m_turnSpeed = 120.0f;
	uint32_t m_requests = 0;
	uint32_t m_lastTimeMs = 0;
	bool m_timed = false;
};

} // namespace Mdl

namespace App
{

// The viewer's script functions, bound to this owner; it makes the viewer on LaunchViewer and drops it with Release.
class CViewerFunctions
{
public:
	explicit CViewerFunctions(const SViewerServices& services) : m_services(services) {}
	~CViewerFunctions();

	static std::span<const Script::SFunctionRow> Rows();

	bool LaunchViewer(Script::CStruct* params, Script::CScript* script);
	bool SetViewerModel(Script::CStruct* params, Script::CScript* script);
	bool SetViewMode(Script::CStruct* params, Script::CScript* script);
	bool ClearViewerObject(Script::CStruct* params, Script::CScript* script);
	bool SetViewerAnim(Script::CStruct* params, Script::CScript* script);
	bool ReloadViewerAnim(Script::CStruct* params, Script::CScript* script);
	bool ResetModelViewerCamera(Script::CStruct* params, Script::CScript* script);
	bool SetViewerLODDist(Script::CStruct* params, Script::CScript* script);
	bool GetViewerObjectID(Script::CStruct* params, Script::CScript* script);
	bool SetMovementVelocity(Script::CStruct* params, Script::CScript* script);
	bool SetRotateVelocity(Script::CStruct* params, Script::CScript* script);
	bool CenterCamera(Script::CStruct* params, Script::CScript* script);

	Mdl::CViewer* Viewer() const { return m_viewer.get(); }
	// Stops, unregisters and deletes the viewer (the pass's end).
	void Release();

private:
	// Shows the camera the view mode chooses on viewport 0.
	void SelectCamera();

	SViewerServices m_services;
	std::unique_ptr<Mdl::CViewer> m_viewer;
	int m_viewMode = 0;
	float m_moveSpeed = 10.0f;
	float m_turnSpeed = 120.0f;
};

} // namespace App
