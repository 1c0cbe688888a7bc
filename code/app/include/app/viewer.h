// The model viewer: a developer module (Mdl::CViewer) that shows one viewer object (a composite object with a
// "ViewerObj" and a "Model" component) through the free camera object "viewer_cam", and its script functions
// (App::CViewerFunctions: LaunchViewer, SetViewerModel, SetViewMode, CenterCamera, ...).
//
// LaunchViewer makes the module once, registers and starts it with the module manager and makes the camera object
// from the global component array 0xF8C09B21. While it runs, its input handler reads the viewer's pad (the script
// integer 0x702247A5, pad 0 by default) and hands the pad to the viewer object; its camera task turns the camera by
// the right stick (and left/right on the pad), and moves it in its own frame by the left stick (and up/down, with
// the shoulder buttons for up and down), at the move and turn speeds. View mode 1 shows the viewer camera on viewport
// 0, mode 0 the camera object 0x967C138C.
//
// The viewer object's animations, its camera reset, its level-of-detail distances and the viewer menu are not built
// in this version: their functions say so once and change nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/viewer_switch.h"
#include "core/math.h"
#include "core/module.h"
#include "core/task.h"
#include "input/input_manager.h"
#include "objects/components/viewer_obj_component.h"

namespace Obj
{
class CCompositeObject;
class CObjectSystem;
} // namespace Obj

namespace Script
{
class CScript;
class CStruct;
struct SFunctionRow;
} // namespace Script

namespace Sys
{
class CFrameTimer;
}

namespace Tsk
{
class Manager;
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
};

} // namespace App

namespace Mdl
{

inline constexpr uint32_t kViewerObjectId = 0xB38129F1;
inline constexpr uint32_t kViewerCameraName = 0xEB17151B; // "viewer_cam"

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

private:
	void ReadInput();
	void CameraStep();
	static void OnInput(const Inp::Handler<CViewer>& handler);

	App::SViewerServices m_services;
	Inp::Handler<CViewer> m_inputHandler;
	Tsk::Task<CViewer> m_cameraTask;
	Obj::CObjectPtr m_object;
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
