// The controller family of the script-function library: buttons and stick
// directions of the four pads (with a debounce table per button), analogue
// values, rumble, the front end's pad slots, taking the devices back, the
// second-controller watch and keyboard text entry. Main thread only.
//
// The rows that keep state (the debounce table, the analogue states, the
// watch's task and the text entry) are members of the family's owner,
// CControllerScriptFunctions, which the entry makes and binds the rows to;
// the others are plain functions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "app/shell_services.h"
#include "core/task.h"
#include "gel/scripting/loading/script_functions.h"
#include "input/controller_state.h"
#include "input/input_manager.h"

namespace App
{

std::span<const Script::SFunctionRow> ControllerScriptFunctionRows();

// ControllerMake <button> [<controller>]: whether the button was pressed this frame on that controller, or on any.
bool ControllerMake(Script::CStruct* params, Script::CScript* script);

// The device of the controller's pad when one is plugged in, else null.
SIO::Device* PluggedDeviceOf(int controller);

// The two scripts the second-controller watch runs each frame: with
// devices 0 and 1 plugged in, and otherwise.
inline constexpr uint32_t kBothControllersScript = 0x07C28B45;
inline constexpr uint32_t kOneControllerScript = 0x9C9DFCF8;

class CControllerScriptFunctions
{
public:
	// The watch runs its scripts through the services' scripts service,
	// read at every call; the services outlive the family.
	explicit CControllerScriptFunctions(const Services& services);
	// Ends the watch and the text entry.
	~CControllerScriptFunctions();
	CControllerScriptFunctions(const CControllerScriptFunctions&) = delete;
	CControllerScriptFunctions& operator=(const CControllerScriptFunctions&) = delete;

	// Clears the debounce table (no script reaches it by name).
	void ClearDebounce();
	// Ends the watch and the script's text entry (the pass teardown).
	void StopTasks();

	// The rows' members.
	bool ControllerPressed(Script::CStruct* params, Script::CScript* script);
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

	const Services& m_services;
	// Real-clock milliseconds before which each button index does not count
	// for ControllerPressed.
	std::array<uint32_t, 50> m_debounce{};
	// The four controllers' states that GetAnalogueInfo updates.
	std::array<Inp::CControllerState, Inp::kPadCount> m_controllerStates;
	std::unique_ptr<Tsk::Task<CControllerScriptFunctions>> m_watchTask;
	std::unique_ptr<CTextEntry> m_textEntry;
};

} // namespace App
