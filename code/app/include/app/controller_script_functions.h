// The controller family of the script-function library: buttons and stick
// directions of the four pads (with a debounce table per button), analogue
// values, rumble, the front end's pad slots, taking the devices back, the
// second-controller watch and keyboard text entry. Main thread only.
//
// The rows that keep state or read the pads and devices (the debounce table,
// the analogue states, the input managers, the watch's task and the text
// entry) are members of the family's owner, CControllerScriptFunctions, which
// the entry makes over its input managers and binds the rows to; the others
// are plain functions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "app/shell_services.h"
#include "core/task.h"
#include "gel/scripting/loading/script_functions.h"
#include "input/controller_state.h"
#include "input/input_manager.h"

namespace SIO
{
class Manager;
}

namespace Tsk
{
class Manager;
}

namespace App
{

std::span<const Script::SFunctionRow> ControllerScriptFunctionRows();

// The device of the controller's pad of `pads` when one is plugged in, else null (also without pads).
SIO::Device* PluggedDeviceOf(Inp::Manager* pads, int controller);

// The two scripts the second-controller watch runs each frame: with
// devices 0 and 1 plugged in, and otherwise.
inline constexpr uint32_t kBothControllersScript = 0x07C28B45;
inline constexpr uint32_t kOneControllerScript = 0x9C9DFCF8;

class CControllerScriptFunctions
{
public:
	// The watch runs its scripts through the services' scripts service,
	// read at every call; the pads and devices are the input managers the
	// holders `pads` and `devices` point at when a row runs (null: none), and
	// the watch task goes to the task manager `tasks` points at (null: the
	// watch does not start). The services and the holders outlive the family.
	CControllerScriptFunctions(const Services& services, SIO::Manager* const& devices, Inp::Manager* const& pads,
	                           Tsk::Manager* const& tasks);
	// Ends the watch and the text entry.
	~CControllerScriptFunctions();
	CControllerScriptFunctions(const CControllerScriptFunctions&) = delete;
	CControllerScriptFunctions& operator=(const CControllerScriptFunctions&) = delete;

	// Clears the debounce table (no script reaches it by name).
	void ClearDebounce();
	// Ends the watch and the script's text entry (the pass teardown).
	void StopTasks();

	// The input manager of the pads, or null.
	Inp::Manager* Pads() const { return m_pads; }
	// The device of the controller's pad when one is plugged in, else null.
	SIO::Device* PluggedDevice(int controller) const { return PluggedDeviceOf(m_pads, controller); }

	// The rows' members.
	bool ControllerPressed(Script::CStruct* params, Script::CScript* script);
	// ControllerMake <button> [<controller>]: whether the button was pressed this frame on that controller, or on
	// any.
	bool ControllerMake(Script::CStruct* params, Script::CScript* script);
	bool RightAnalogHeld(Script::CStruct* params, Script::CScript* script);
	bool EnableActuators(Script::CStruct* params, Script::CScript* script);
	bool VibrateController(Script::CStruct* params, Script::CScript* script);
	bool PadsPluggedIn(Script::CStruct* params, Script::CScript* script);
	bool BindFrontEndToController(Script::CStruct* params, Script::CScript* script);
	bool ReAcquireControllers(Script::CStruct* params, Script::CScript* script);
	bool ControllerDebounce(Script::CStruct* params, Script::CScript* script);
	bool GetAnalogueInfo(Script::CStruct* params, Script::CScript* script);
	bool SpawnSecondControllerCheck(Script::CStruct* params, Script::CScript* script);
	bool StopSecondControllerCheck(Script::CStruct* params, Script::CScript* script);
	bool StartKeyboardHandler(Script::CStruct* params, Script::CScript* script);
	bool StopKeyboardHandler(Script::CStruct* params, Script::CScript* script);

private:
	class CTextEntry;

	// The watch's call, once per frame while its task runs.
	void WatchSecondController();
	// Whether `bits` are all set in the mask of one controller, or of any.
	template <typename Mask> bool AnyController(std::optional<int32_t> controller, uint32_t bits, Mask mask) const;

	const Services& m_services;
	SIO::Manager* const& m_devices;
	Inp::Manager* const& m_pads;
	Tsk::Manager* const& m_tasks;
	// Real-clock milliseconds before which each button index does not count
	// for ControllerPressed.
	std::array<uint32_t, 50> m_debounce{};
	// The four controllers' states that GetAnalogueInfo updates.
	std::array<Inp::CControllerState, Inp::kPadCount> m_controllerStates;
	std::unique_ptr<Tsk::Task<CControllerScriptFunctions>> m_watchTask;
	std::unique_ptr<CTextEntry> m_textEntry;
};

} // namespace App
