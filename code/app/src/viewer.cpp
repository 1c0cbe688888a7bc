// The model viewer: the module, its input and camera, and its script functions.
#include "app/viewer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "app/module.h"
#include "app/task_manager.h"
#include "core/log.h"
#include "core/timer.h"
#include "frontend/screen_element.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_component.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/object_system.h"
#include "packages/pak_format.h"
#include "render/core/viewport_manager.h"
#include "render/scene/scene.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"

namespace Mdl
{

namespace ViewerDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kViewerPadGlobal = 0x702247A5;
constexpr uint32_t kFirstRepeatGlobal = 0xE60442D5;
constexpr uint32_t kRepeatGlobal = 0x2DA212E5;
constexpr uint32_t kViewerComponents = 0x34D6E197;
constexpr uint32_t kViewerKindKey = 0xA1DC81F9;
constexpr uint32_t kViewerKind = 0xC85B842A;
// In stick units from the centre of a byte, so of the 128 steps below the centre 78 are left
// beyond the zone; Stick divides by that 78.
constexpr float kDeadZone = 50.0f;
constexpr int kMenuDeadZone = 50;
constexpr float kMenuDimAlpha = 0.5f;
constexpr uint32_t kUserScriptsGlobal = 0x89BEF647;
// ReadInput goes through the whole table, so two face buttons pressed together run both scripts,
// in this order.
constexpr std::pair<uint32_t, const char*> kUserFaceScripts[] = {{Inp::kSquare, "UserViewerSquare"},
                                                                 {Inp::kCircle, "UserViewerCIRCLE"},
                                                                 {Inp::kTriangle, "UserViewerTRIANGLE"},
                                                                 {Inp::kCross, "UserViewerX"}};
constexpr uint32_t kToggleOnScript = 0x96539461;
constexpr uint32_t kToggleOffScript = 0x14B98D41;
constexpr uint32_t kReloadScript = 0xAA367CD1;
constexpr uint32_t kReloadOtherScript = 0x134A3735;
// Pi / 180: turns degrees into the radians that the rotation matrices take.
constexpr float kDegrees = 0.017453292f;

// A stick byte as -1..1 beyond the dead zone, 0 inside it.
float Stick(uint8_t value)
{
	// The zone is subtracted before dividing, so the result starts near 0 at its edge rather than
	// jumping. Byte 178 gives 50 and still counts as 0, 179 gives 1 / 78, 255 gives 77 / 78 and 0
	// gives -78 / 78 = -1.
	const float v = static_cast<float>(value) - 128.0f;
	if (v > kDeadZone)
		return (v - kDeadZone) / 78.0f;
	if (v < -kDeadZone)
		return (v + kDeadZone) / 78.0f;
	return 0.0f;
}

// Null when there is no object system; callers check before they look up or create an object.
Obj::CCompositeObjectManager* Composites(const App::SViewerServices& services)
{
	return services.objects != nullptr ? services.objects->CompositeObjects() : nullptr;
}

} // namespace
} // namespace ViewerDetail

// The handlers and tasks are tied to this object here, but they take part in nothing until Start
// adds them.
CViewer::CViewer(const App::SViewerServices& services)
    : m_services(services), m_inputHandler(&CViewer::OnInput, *this, 0),
      m_toggleHandler(&CViewer::OnToggle, *this, 1000), m_cameraTask(&CViewer::CameraStep, *this, 0),
      m_menuTask(&CViewer::MenuStep, *this, 0)
{
}

// The handlers and tasks are members that refer back to this object, so they must be out of their
// lists before it goes. After CViewerFunctions::Release this is the second Stop in a row, so Stop
// has to bear repeating.
CViewer::~CViewer() { Stop(); }

// Puts the camera and menu tasks on the same task stack and both handlers on the same pad. Each
// service may be absent, and then its part is skipped.
void CViewer::Start()
{
	if (m_services.tasks != nullptr)
		m_services.tasks->GetStack1().AddTask(m_cameraTask);
	// Read once: a later change of the global does not move the handlers to another pad until the
	// viewer is started again.
	const int pad = Script::GetInteger(ViewerDetail::kViewerPadGlobal);
	if (m_services.input != nullptr)
	{
		m_services.input->AddHandler(pad, m_inputHandler);
		m_services.input->AddHandler(pad, m_toggleHandler);
	}
	if (m_services.tasks != nullptr)
		m_services.tasks->GetStack1().AddTask(m_menuTask);
}

// Undoes Start and also removes the shown object. The viewer camera made by LaunchViewer is not
// touched here.
void CViewer::Stop()
{
	ClearViewerObject();
	m_cameraTask.Remove();
	m_inputHandler.Remove();
	m_toggleHandler.Remove();
	m_menuTask.Remove();
}

// Null while nothing is shown, that is before the first model, after ClearViewerObject or after a
// failed creation, so each use has to check it.
Obj::CCompositeObject* CViewer::GetViewerObject() const { return m_object.GetAs<Obj::CCompositeObject>(); }

// The cast is unchecked and relies on the component type id belonging to this one class.
Obj::CViewerObjComponent* CViewer::GetViewerComponent() const
{
	Obj::CCompositeObject* object = GetViewerObject();
	return object != nullptr
	           ? static_cast<Obj::CViewerObjComponent*>(object->GetComponent(Obj::kViewerObjComponentType))
	           : nullptr;
}

void CViewer::ClearViewerObject()
{
	// Kill has to come before Release, because the object is reached through this reference.
	if (Obj::CCompositeObject* object = GetViewerObject())
		object->Kill();
	m_object.Release();
}

// Replaces the shown object. The new one gets the same fixed id as the old one, which is why the
// old one is cleared first, and that happens even when no new object can be made.
void CViewer::SetViewerModel(const Script::CStruct* params)
{
	using namespace ViewerDetail;
	ClearViewerObject();
	Obj::CCompositeObjectManager* manager = ViewerDetail::Composites(m_services);
	if (manager == nullptr)
		return;
	// The old copy is destroyed here, before params is read, so params must never point at
	// m_lastParams itself. HandleRequests passes a local copy for that reason.
	m_lastParams = std::make_unique<Script::CStruct>();
	if (params != nullptr)
		m_lastParams->AppendStructure(params);
	// The viewer's own kind and name go into this second structure, so m_lastParams keeps just
	// what the caller gave and can be used again for a reload.
	Script::CStruct made;
	made.AppendStructure(m_lastParams.get());
	made.AddChecksum(ViewerDetail::kViewerKindKey, ViewerDetail::kViewerKind);
	made.AddChecksum("name"_crc, kViewerObjectId);
	Obj::CCompositeObject* object =
	    manager->CreateCompositeObject(Script::GetArray(ViewerDetail::kViewerComponents), &made, true);
	// m_object is already empty at this point and m_lastParams is kept, so a later reload request
	// tries the same parameters again.
	if (object == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "model viewer: the viewer object was not made");
		return;
	}
	m_object.Assign(object);
}

// The handlers take a static function, so this one and OnToggle find the viewer through the
// handler's data and pass the call on.
void CViewer::OnInput(const Inp::Handler<CViewer>& handler) { handler.GetData().ReadInput(); }

void CViewer::OnToggle(const Inp::Handler<CViewer>& handler) { handler.GetData().ReadToggle(); }

// Copies the pad's state for MenuStep, which runs later as a task, and runs the toggle-on or
// toggle-off script depending on whether Select is held.
void CViewer::ReadToggle()
{
	// Cleared first, so that neither a missing pad nor a released Select leaves old presses behind
	// for MenuStep to act on.
	m_buttons = 0;
	Inp::PadState* pad = m_toggleHandler.GetState();
	if (pad == nullptr)
		return;
	// Kept relative to the centre, so a negative value is left or up. Entries 2 and 3 are the left
	// stick, the pair MenuStep reads.
	for (int i = 0; i < 4; ++i)
		m_sticks[static_cast<size_t>(i)] = static_cast<int>(pad->analogue[Inp::kRawSticks + i]) - Inp::kStickCentre;
	// The sticks are already stored by now, but m_buttons stays 0, so without Select no menu
	// button script can run.
	if ((pad->held & Inp::kSelect) == 0)
	{
		Script::RunScript(ViewerDetail::kToggleOffScript, nullptr);
		return;
	}
	// Copied before the pad is cleared below; MenuStep works from this copy and from m_sticks, not
	// from the pad.
	m_buttons = pad->pressed;
	// The menu has the pad: nothing after this handler sees its buttons or sticks.
	if (Script::GetInteger(kMenuFlag) != 0 && m_services.input != nullptr)
		if (Inp::CPadData* data = m_services.input->GetPad(m_toggleHandler.GetPadIndex()))
		{
			data->ClearButtons(0xFFFFFFFFu);
			data->ResetAnalogues(0xFFFFFFFFu);
		}
	Script::RunScript(ViewerDetail::kToggleOnScript, nullptr);
}

// Works the on-screen menu from what ReadToggle stored: lights the element of the stick's
// direction, runs that direction's script once per push, then runs one button script or, with no
// button pressed, the idle script.
void CViewer::MenuStep()
{
	using namespace ViewerDetail;
	Front::CScreenElementManager* elements = m_services.screenElements.get();
	if (Script::GetInteger(kMenuFlag) == 0 || elements == nullptr || elements->GetElement(kViewerMenu).Get() == nullptr)
	{
		// Forgetting the direction makes a stick that is still held when the menu comes back count
		// as a new push.
		m_menuDirection = -1;
		return;
	}
	// The left stick's direction, the larger axis winning: up, down, left, right.
	const int x = m_sticks[2];
	// Examples for x, y: 80, 40 gives 3 (right); -60, 60 is a tie, which goes to the vertical
	// axis, and gives 1 (down); 50, 0 gives -1, since a value has to exceed 50. When y is the
	// larger but lies inside the dead zone, x does too, so the second test fails as well.
	const int y = m_sticks[3];
	int direction = -1;
	if (std::abs(y) >= std::abs(x) && std::abs(y) > kMenuDeadZone)
		direction = y < 0 ? 0 : 1;
	else if (std::abs(x) > kMenuDeadZone)
		direction = x < 0 ? 2 : 3;
	// One name serves twice: its checksum finds the screen element here, and the name itself is
	// the script run below. With no direction all four elements are dimmed, and a missing element
	// is skipped.
	for (int i = 0; i < 4; ++i)
		if (auto* element =
		        elements->GetElement(Crc::GenerateChecksumValue(kMenuDirections[i])).GetAs<Front::CScreenElement>())
			element->SetAlpha(i == direction ? 1.0f : kMenuDimAlpha, true);
	// Compared with the last step, so a held stick runs its script once. Letting it return to the
	// centre stores -1, and the next push in the same direction counts again.
	if (direction >= 0 && direction != m_menuDirection)
		Script::RunScriptByName(kMenuDirections[direction], nullptr);
	m_menuDirection = direction;
	// The table order decides between buttons pressed together: the first match runs, and the
	// return skips the other buttons and the idle script.
	for (const SMenuButton& button : kMenuButtons)
		if ((m_buttons & button.button) != 0)
		{
			Script::RunScriptByName(button.script, nullptr);
			return;
		}
	Script::RunScript(kMenuIdleScript, nullptr);
}

// Handles one input update: notes flag buttons for RunViewerFlags, runs the user scripts, and
// passes the pad to the shown object's component.
void CViewer::ReadInput()
{
	const Inp::PadState* pad = m_inputHandler.GetState();
	// Looked up once, before any script runs; the test for the face buttons and the call at the
	// end both use this result.
	Obj::CCompositeObject* object = GetViewerObject();
	if (pad == nullptr)
		return;
	// In view mode 1, with the user scripts switched on: the face buttons run them while no object is shown, the
	// left shoulders unless Circle is held.
	if (m_viewMode == 1 && Script::GetInteger(ViewerDetail::kUserScriptsGlobal) != 0)
	{
		const auto pressed = [&](uint32_t button) { return (pad->pressed & button) != 0; };
		// Presses are only collected here, entry i of the table as bit i, and CameraStep runs
		// them. Or-ing them in keeps a press when several input updates come before the next step.
		// The table must not outgrow the bits of m_viewerFlags.
		for (size_t i = 0; i < std::size(kViewerFlagButtons); ++i)
			if (pressed(kViewerFlagButtons[i].button))
				m_viewerFlags |= 1u << i;
		// Holding Select also keeps the face buttons from their user scripts, as Select is what
		// ReadToggle uses to switch the menu on.
		if ((pad->held & Inp::kSelect) == 0 && object == nullptr)
			for (const auto& [button, script] : ViewerDetail::kUserFaceScripts)
				if (pressed(button))
					Script::RunScriptByName(script, nullptr);
		if ((pad->held & Inp::kCircle) == 0)
		{
			if (pressed(Inp::kL1))
				Script::RunScriptByName("UserViewerL1", nullptr);
			if (pressed(Inp::kL2))
				Script::RunScriptByName("UserViewerL2", nullptr);
		}
	}
	if (object == nullptr)
		return;
	// The repeat times are read from the script globals on each call, so a change by a script
	// takes effect at the next update.
	if (auto* component = static_cast<Obj::CViewerObjComponent*>(object->GetComponent(Obj::kViewerObjComponentType)))
		component->ReadPad(this, pad->held, pad->pressed, Script::GetInteger(ViewerDetail::kFirstRepeatGlobal),
		                   Script::GetInteger(ViewerDetail::kRepeatGlobal));
}

// The viewer's step: moves the camera in view mode 1, then runs the collected button flags and the
// pending requests. The flags act in mode 1 and the requests in mode 0, so one step never acts on
// both unless a script changes the mode in between.
void CViewer::CameraStep()
{
	const uint32_t now = m_services.timer.GetGameTimeNow();
	// The first step has no earlier time to measure from and gets 0 seconds, which MoveCamera
	// takes as nothing to do. After that, 16 ms give 0.016.
	const float seconds = m_timed ? static_cast<float>(now - m_lastTimeMs) * 0.001f : 0.0f;
	// Updated in every mode, so the camera does not leap by the whole time spent elsewhere when
	// mode 1 begins.
	m_lastTimeMs = now;
	m_timed = true;
	const Inp::PadState* pad = m_inputHandler.GetState();
	if (m_viewMode == 1 && pad != nullptr)
		MoveCamera(*pad, seconds);
	RunViewerFlags();
	HandleRequests();
}

void CViewer::RunViewerFlags()
{
	// Taken and cleared before the mode is checked, so presses left over from mode 1 are dropped
	// instead of running when the mode returns.
	const uint32_t flags = std::exchange(m_viewerFlags, 0u);
	if (m_viewMode != 1)
		return;
	// One script per step, the lowest bit first: with flags 6 (bits 1 and 2) entry 1 runs and the
	// press of entry 2 is lost.
	for (size_t i = 0; i < std::size(kViewerFlagButtons); ++i)
		if ((flags & (1u << i)) != 0)
		{
			Script::RunScript(kViewerFlagButtons[i].script, nullptr);
			return;
		}
}

void CViewer::HandleRequests()
{
	using namespace ViewerDetail;
	// Requests that arrive outside mode 0 are discarded here, not kept for later.
	const uint32_t requests = std::exchange(m_requests, 0u);
	if (m_viewMode != 0)
		return;
	// Bit 2 wins over bit 4: requests of 6 do the reload and drop the other.
	if ((requests & 2) != 0)
	{
		Script::RunScript(kReloadScript, nullptr);
		// The last object again, coloured.
		Script::CStruct params;
		// A copy, because SetViewerModel destroys m_lastParams before it reads its argument. With
		// no earlier object the structure holds just the colour entry.
		if (m_lastParams != nullptr)
			params.AppendStructure(m_lastParams.get());
		// Added under name 0, with "color" as the value. SetViewerModel remembers it with the
		// rest, so it is still there at the next reload.
		params.AddChecksum(0, "color"_crc);
		SetViewerModel(&params);
	}
	else if ((requests & 4) != 0)
		Script::RunScript(kReloadOtherScript, nullptr);
}

// Turns and moves the viewer camera by the time passed, so its speed does not depend on the step
// rate. The camera is found by its id each time and nothing happens while it does not exist.
void CViewer::MoveCamera(const Inp::PadState& pad, float seconds)
{
	Obj::CCompositeObjectManager* manager = ViewerDetail::Composites(m_services);
	auto* camera =
	    manager != nullptr ? dynamic_cast<Obj::CCompositeObject*>(manager->GetObjectByID(kViewerCameraName)) : nullptr;
	if (camera == nullptr || seconds <= 0.0f)
		return;
	// A held button counts as a full stick deflection, 1 or 0, so it can simply be added to the
	// stick's value.
	const auto held = [&](uint32_t bit) { return (pad.held & bit) != 0 ? 1.0f : 0.0f; };
	// Turning: the right stick, or left and right; moving: the left stick, or up and down, and the shoulders.
	float turn = ViewerDetail::Stick(pad.analogue[Inp::kRawSticks + 0]) + held(Inp::kRight) - held(Inp::kLeft);
	// Taken as it is, while forward below is negated: the stick's byte falls when it is pushed up,
	// so byte 0 gives -1 and becomes forward 1.
	float pitch = ViewerDetail::Stick(pad.analogue[Inp::kRawSticks + 1]);
	const float strafe = ViewerDetail::Stick(pad.analogue[Inp::kRawSticks + 2]);
	const float forward = -ViewerDetail::Stick(pad.analogue[Inp::kRawSticks + 3]) + held(Inp::kUp) - held(Inp::kDown);
	const float rise = held(Inp::kR1) - held(Inp::kL1);
	// Stick and button can add up to 2; clamped to 1, both together turn no faster than either one
	// at its full value.
	turn = std::clamp(turn, -1.0f, 1.0f);
	pitch = std::clamp(pitch, -1.0f, 1.0f);

	Mth::Matrix orientation = camera->GetMatrix();
	// m_turnSpeed is in degrees per second: 120 over 0.016 s is 1.92 degrees, about 0.0335
	// radians.
	const float step = m_turnSpeed * ViewerDetail::kDegrees * seconds;
	Mth::Matrix yaw;
	Mth::CreateRotateYMatrix(yaw, -turn * step);
	Mth::Matrix tilt;
	Mth::CreateRotateXMatrix(tilt, -pitch * step);
	// The order matters. The rows of the matrix are the camera's axes, so tilt on the left turns
	// about the camera's own x axis and yaw on the right about the world's y axis. The other way
	// round, looking sideways while tilted would roll the horizon.
	orientation = tilt * orientation * yaw;
	// The result is read back and multiplied again at the next step, so without this the rounding
	// errors would add up and skew the axes.
	orientation.OrthoNormalize(2);
	camera->SetMatrix(orientation);
	// Set together with the matrix above, so the orientation that is shown and the one read back
	// next step agree.
	camera->SetDisplayMatrix(orientation);
	// A camera looks along the negative z of its orientation.
	const float distance = m_moveSpeed * seconds;
	Mth::Vector pos = camera->GetPos();
	for (int i = 0; i < 3; ++i)
		pos[i] += (orientation[0][i] * strafe - orientation[2][i] * forward) * distance;
	// The shoulders move along the world's y axis however far the camera is tilted.
	pos.y += rise * distance;
	camera->SetPos(pos);
}

} // namespace Mdl

namespace App
{

namespace ViewerFunctionsDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kCameraComponents = 0xF8C09B21;
constexpr uint32_t kGameCamera = 0x967C138C;

using F = CViewerFunctions;
// The names by which scripts call the members of CViewerFunctions. A new member needs a row here
// as well as its definition.
constexpr Script::SFunctionRow kRows[] = {
    {"LaunchViewer", Script::Member<&F::LaunchViewer>()},
    {"SetViewerModel", Script::Member<&F::SetViewerModel>()},
    {"SetViewMode", Script::Member<&F::SetViewMode>()},
    {"ClearViewerObject", Script::Member<&F::ClearViewerObject>()},
    {"SetViewerAnim", Script::Member<&F::SetViewerAnim>()},
    {"ReloadViewerAnim", Script::Member<&F::ReloadViewerAnim>()},
    {"ResetModelViewerCamera", Script::Member<&F::ResetModelViewerCamera>()},
    {"SetViewerLODDist", Script::Member<&F::SetViewerLODDist>()},
    {"GetViewerObjectID", Script::Member<&F::GetViewerObjectID>()},
    {"SetMovementVelocity", Script::Member<&F::SetMovementVelocity>()},
    {"SetRotateVelocity", Script::Member<&F::SetRotateVelocity>()},
    {"CenterCamera", Script::Member<&F::CenterCamera>()},
};

} // namespace
} // namespace ViewerFunctionsDetail

CViewerFunctions::~CViewerFunctions() { Release(); }

// The span refers to a constant table that lasts as long as the program, so callers may keep it.
std::span<const Script::SFunctionRow> CViewerFunctions::Rows() { return ViewerFunctionsDetail::kRows; }

// The module manager holds a plain pointer to the viewer, so the viewer is stopped and
// unregistered before it is deleted. Without a manager, the viewer's destructor does the stopping.
// Calling this again does nothing.
void CViewerFunctions::Release()
{
	if (m_viewer == nullptr)
		return;
	if (m_services.modules != nullptr)
	{
		if (m_viewer->GetState() == Mdl::Module::State::Running)
			m_viewer->Stop();
		m_services.modules->UnregisterModule(m_viewer.get());
	}
	m_viewer.reset();
}

// Makes the camera of the current mode the one of viewport 0. It reads m_viewMode, so callers
// store the mode first. Any mode but 0 picks the viewer camera, though the pad moves that camera
// in mode 1 only; when the camera is not found, the viewport keeps the one it has.
void CViewerFunctions::SelectCamera()
{
	Obj::CCompositeObjectManager* manager =
	    m_services.objects != nullptr ? m_services.objects->CompositeObjects() : nullptr;
	Obj::CObject* camera =
	    manager != nullptr
	        ? manager->GetObjectByID(m_viewMode != 0 ? Mdl::kViewerCameraName : ViewerFunctionsDetail::kGameCamera)
	        : nullptr;
	if (camera != nullptr)
		Obj::UseObjectCamera(camera, m_services.viewports.GetActiveViewport(0), false);
}

bool CViewerFunctions::LaunchViewer(Script::CStruct*, Script::CScript*)
{
	using namespace ViewerFunctionsDetail;
	// A second launch keeps the running viewer and its camera.
	if (m_viewer != nullptr)
		return true;
	// A failed allocation gives null instead of throwing and ends the launch quietly, with the
	// script still told true.
	m_viewer.reset(new (std::nothrow) Mdl::CViewer(m_services));
	if (m_viewer == nullptr)
		return true;
	// Scripts may set the speeds and the mode before launching; the members here kept those
	// values, and they are handed over before the module starts.
	m_viewer->SetMoveSpeed(m_moveSpeed);
	m_viewer->SetTurnSpeed(m_turnSpeed);
	m_viewer->SetViewMode(m_viewMode);
	if (m_services.modules != nullptr)
	{
		// Registered before it is started, the reverse of the order in Release.
		m_services.modules->RegisterModule(m_viewer.get());
		m_services.modules->StartModule(m_viewer.get());
	}
	if (Obj::CCompositeObjectManager* manager =
	        m_services.objects != nullptr ? m_services.objects->CompositeObjects() : nullptr)
	{
		Script::CStruct params;
		// SelectCamera, MoveCamera and CenterCamera all find the camera by this id.
		params.AddChecksum("name"_crc, Mdl::kViewerCameraName);
		if (Obj::CCompositeObject* camera =
		        manager->CreateCompositeObject(Script::GetArray(kCameraComponents), &params, true))
			camera->SetFlag(Obj::CObject::kFlagPermanent, true);
	}
	return true;
}

// Switches to view mode 1, picks the viewer camera and shows the model. Before a launch the mode
// is still remembered and passed on by LaunchViewer, but the model is not.
bool CViewerFunctions::SetViewerModel(Script::CStruct* params, Script::CScript*)
{
	// Stored before SelectCamera, which chooses by it.
	m_viewMode = 1;
	if (m_viewer != nullptr)
		m_viewer->SetViewMode(1);
	SelectCamera();
	if (m_viewer != nullptr)
		m_viewer->SetViewerModel(params);
	return true;
}

// Without an integer nothing changes. With one, the shown object is cleared even when the mode
// stays the same.
bool CViewerFunctions::SetViewMode(Script::CStruct* params, Script::CScript*)
{
	const std::optional<int32_t> mode = Script::Lib::UnnamedInteger(params);
	if (!mode)
		return true;
	m_viewMode = *mode;
	if (m_viewer != nullptr)
		m_viewer->SetViewMode(*mode);
	SelectCamera();
	if (m_viewer != nullptr)
		m_viewer->ClearViewerObject();
	return true;
}

bool CViewerFunctions::ClearViewerObject(Script::CStruct*, Script::CScript*)
{
	if (m_viewer != nullptr)
		m_viewer->ClearViewerObject();
	return true;
}

// Without a viewer, a shown object or an animation name this does nothing and still returns true.
bool CViewerFunctions::SetViewerAnim(Script::CStruct* params, Script::CScript*)
{
	const std::optional<uint32_t> anim = Script::Lib::UnnamedChecksum(params);
	if (Obj::CViewerObjComponent* component = m_viewer != nullptr ? m_viewer->GetViewerComponent() : nullptr)
		if (anim.has_value())
			component->PlayAnim(*anim);
	return true;
}

bool CViewerFunctions::ReloadViewerAnim(Script::CStruct* params, Script::CScript*)
{
	const std::optional<uint32_t> anim = Script::Lib::UnnamedChecksum(params);
	const char* file = nullptr;
	// Needs both an unnamed checksum, the animation, and an unnamed string, the file; with either
	// missing nothing is reloaded.
	if (Obj::CViewerObjComponent* component = m_viewer != nullptr ? m_viewer->GetViewerComponent() : nullptr)
		if (anim.has_value() && params->GetString(0, &file))
			component->ReloadAnim(*anim, file);
	return true;
}

bool CViewerFunctions::ResetModelViewerCamera(Script::CStruct*, Script::CScript*)
{
	if (Obj::CViewerObjComponent* component = m_viewer != nullptr ? m_viewer->GetViewerComponent() : nullptr)
		component->ResetCamera();
	return true;
}

// Returns false only when a viewer exists and the pair of distances is missing. A shown object
// without a model component, or no object, is passed over with true.
bool CViewerFunctions::SetViewerLODDist(Script::CStruct* params, Script::CScript*)
{
	if (m_viewer == nullptr)
		return true;
	float near = 0.0f;
	float far = 0.0f;
	if (params == nullptr || !params->GetPair(0, &near, &far))
		return false;
	Obj::CCompositeObject* object = m_viewer->GetViewerObject();
	if (auto* model = object != nullptr
	                      ? static_cast<Obj::CModelComponent*>(object->GetComponent(Obj::kModelComponentType))
	                      : nullptr)
		model->SetLodDistances(near, far);
	return true;
}

bool CViewerFunctions::GetViewerObjectID(Script::CStruct*, Script::CScript* script)
{
	using namespace ViewerFunctionsDetail;
	Obj::CCompositeObject* object = m_viewer != nullptr ? m_viewer->GetViewerObject() : nullptr;
	// Returns true without adding results, so a script learns that nothing is shown from the
	// missing ids, not from the return value.
	if (object == nullptr)
		return true;
	Script::Lib::CResults results(script);
	// Both names carry the same id.
	results.AddChecksum("objid"_crc, object->GetId());
	results.AddChecksum("viewerobjectid"_crc, object->GetId());
	return true;
}

bool CViewerFunctions::SetMovementVelocity(Script::CStruct* params, Script::CScript*)
{
	// In units per second, as MoveCamera multiplies it by the time passed. A call without a number
	// sets 10 rather than keeping the old speed, and the value is stored for a viewer launched
	// later.
	m_moveSpeed = Script::Lib::UnnamedFloat(params).value_or(10.0f);
	if (m_viewer != nullptr)
		m_viewer->SetMoveSpeed(m_moveSpeed);
	return true;
}

bool CViewerFunctions::SetRotateVelocity(Script::CStruct* params, Script::CScript*)
{
	// In degrees per second; a call without a number sets 120.
	m_turnSpeed = Script::Lib::UnnamedFloat(params).value_or(120.0f);
	if (m_viewer != nullptr)
		m_viewer->SetTurnSpeed(m_turnSpeed);
	return true;
}

// Points the viewer camera at the middle of each scene that carries flag 0x80, from a distance
// that follows the size of the scene. With several such scenes the last one decides, as each pass
// sets the camera anew. Returns false only without a viewer.
bool CViewerFunctions::CenterCamera(Script::CStruct* params, Script::CScript*)
{
	using namespace ViewerFunctionsDetail;
	using Script::Lib::ReadFloat;
	if (m_viewer == nullptr)
		return false;
	const float scale = ReadFloat(params, "scale"_crc, 0.9f);
	const float ax = ReadFloat(params, "x"_crc, -45.0f) * 0.017453292f;
	const float ay = ReadFloat(params, "y"_crc, 45.0f) * 0.017453292f;
	const float az = ReadFloat(params, "z"_crc, 0.0f) * 0.017453292f;
	Obj::CCompositeObjectManager* manager =
	    m_services.objects != nullptr ? m_services.objects->CompositeObjects() : nullptr;
	if (m_services.scenes == nullptr || manager == nullptr)
		return true;
	for (Vyn::CScene* scene : m_services.scenes->GetScenes())
	{
		if (scene == nullptr || (scene->GetFlags() & 0x80) == 0)
			continue;
		// Starts inside out, so the first sector's box replaces both corners. Coordinates are
		// expected to stay within 1.0e7 either way.
		Mth::Vector low(1.0e7f, 1.0e7f, 1.0e7f, 1.0f);
		Mth::Vector high(-1.0e7f, -1.0e7f, -1.0e7f, 1.0f);
		for (const Vyn::CSector* sector : scene->GetSectors())
		{
			const Vyn::SGeomBox box = sector->GetBoundingBox();
			for (int i = 0; i < 3; ++i)
			{
				// Both corners are compared on each side, so a box whose minimum and maximum are
				// swapped on an axis still widens the bounds correctly.
				low[i] = std::min({low[i], box.minimum[i], box.maximum[i]});
				high[i] = std::max({high[i], box.minimum[i], box.maximum[i]});
			}
		}
		auto* camera = dynamic_cast<Obj::CCompositeObject*>(manager->GetObjectByID(Mdl::kViewerCameraName));
		if (camera == nullptr)
			continue;
		Mth::Matrix x;
		Mth::Matrix y;
		Mth::Matrix z;
		Mth::CreateRotateXMatrix(x, ax);
		Mth::CreateRotateYMatrix(y, ay);
		Mth::CreateRotateZMatrix(z, az);
		const Mth::Matrix orientation = x * y * z;
		camera->SetMatrix(orientation);
		camera->SetDisplayMatrix(orientation);
		const Mth::Vector diagonal(high.x - low.x, high.y - low.y, high.z - low.z, 0.0f);
		// The scale counts twice: 0.9 gives a factor of 0.81. A scene of 30 x 40 x 0 has a
		// diagonal of 50 and a distance of 40.5; one smaller than 25 is treated as 25, giving
		// 20.25, so the camera does not end up inside a tiny model.
		const float d = std::max(diagonal.Length(), 25.0f) * scale * scale;
		// Row 2 is the camera's z axis and the camera looks along its negative, so moving from the
		// centre along this row leaves the centre straight ahead.
		const Mth::Vector& back = orientation[2];
		camera->SetPos(Mth::Vector((low.x + high.x) * 0.5f + back.x * d, (low.y + high.y) * 0.5f + back.y * d,
		                           (low.z + high.z) * 0.5f + back.z * d, 1.0f + back.w * d));
	}
	return true;
}

} // namespace App

namespace App
{

namespace ViewerSwitchDetail
{
namespace
{

// Checksums are compared, not names, so case and slashes must be unified first:
// "Models/Z_Club/Guitarist.MDL" becomes "models\z_club\guitarist.mdl". The cast to unsigned char
// is needed because tolower is undefined for negative values.
std::string Normalised(const std::string& name)
{
	std::string out = name;
	for (char& c : out)
		c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return out;
}

// The entries of a package table file, each in host order; empty when the file is no package table.
std::vector<PakMan::SPakEntry> ReadTable(const std::filesystem::path& file)
{
	std::vector<PakMan::SPakEntry> entries;
	std::ifstream in(file, std::ios::binary);
	uint8_t bytes[PakMan::kEntrySize];
	// A file that cannot be opened, or that ends within an entry, fails the read and leads to the
	// empty result below.
	while (in.read(reinterpret_cast<char*>(bytes), sizeof(bytes)))
	{
		const PakMan::SPakEntry entry = PakMan::ReadEntry(bytes);
		// The end entry closes the table and is not part of the result.
		if (entry.type == PakMan::Ext::kLast)
			return entries;
		entries.push_back(entry);
	}
	// No end entry: not a package table.
	return {};
}

} // namespace
} // namespace ViewerSwitchDetail

// Searches the package tables for an entry with the checksum of the name and fills out with what
// the viewer needs to load it. On failure out keeps its old value and error says why.
bool FindViewerAsset(const std::string& packageFolder, const std::string& name, SViewerSwitch& out, std::string& error)
{
	using namespace ViewerSwitchDetail;
	namespace fs = std::filesystem;
	const std::string wanted = Normalised(name);
	const uint32_t checksum = Crc::GenerateChecksumValue(wanted.c_str());
	std::error_code failure;
	std::vector<fs::path> files;
	// A folder that cannot be opened gives an empty range instead of an exception, and the search
	// ends with the message at the bottom.
	for (const fs::directory_entry& file : fs::directory_iterator(packageFolder, failure))
		if (file.path().filename().string().ends_with(".pak.xen"))
			files.push_back(file.path());
	// A directory is listed in no fixed order; sorting makes the same package win on each run when
	// several hold the name.
	std::sort(files.begin(), files.end());
	for (const fs::path& file : files)
	{
		const std::vector<PakMan::SPakEntry> entries = ReadTable(file);
		for (const PakMan::SPakEntry& entry : entries)
		{
			// The first entry with this checksum settles the search: if it is of another kind, the
			// function fails without trying later entries or packages.
			if (entry.name != checksum)
				continue;
			const bool model = entry.type == PakMan::Ext::kMdl || entry.type == PakMan::Ext::kSkin;
			if (!model && entry.type != PakMan::Ext::kScn)
			{
				error = "--viewer: \"" + name + "\" is no model or scene (its package " + file.filename().string() +
				        " holds it as another kind of file)";
				return false;
			}
			out = SViewerSwitch{};
			out.name = name;
			// "z_club.pak.xen" becomes "pak/z_club.pak". The suffix is known to be there, since
			// the files were picked by it.
			std::string package = file.filename().string();
			package.resize(package.size() - std::string(".xen").size());
			out.package = "pak/" + package;
			out.scene = !model;
			out.context = entry.ownerContext;
			if (model)
			{
				const std::string prefix = "models\\";
				// "models\z_club\guitarist.mdl" gives "z_club\guitarist.mdl"; a name without the
				// prefix is passed on whole.
				out.model = wanted.starts_with(prefix) ? wanted.substr(prefix.size()) : wanted;
				// Built from the full name, prefix included: "models\z_club\guitarist.ske". A name
				// without a dot just gets the ending added, as substr then takes all of it.
				const std::string skeleton = wanted.substr(0, wanted.rfind('.')) + ".ske";
				const uint32_t skeletonName = Crc::GenerateChecksumValue(skeleton.c_str());
				// The skeleton is looked for in the model's own package only. Without one,
				// out.skeleton keeps the value it starts with.
				for (const PakMan::SPakEntry& other : entries)
					if (other.name == skeletonName && other.type == PakMan::Ext::kSke)
						out.skeleton = skeletonName;
			}
			return true;
		}
	}
	error = "--viewer: \"" + name + "\" is no model or scene of the game's packages in " + packageFolder;
	return false;
}

} // namespace App
