#include "app/controller_script_functions.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "core/task.h"
#include "core/timer.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "input/controller_state.h"
#include "input/input_manager.h"
#include "input/keyboard_entry.h"
#include "input/sio_device.h"
#include "input/sio_manager.h"

namespace App
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

constexpr uint32_t kController = "controller"_crc;
constexpr uint32_t kTime = "time"_crc;
constexpr uint32_t kPort = "port"_crc;
constexpr uint32_t kActuator = "actuator"_crc;
constexpr uint32_t kPercent = "percent"_crc;
constexpr uint32_t kFrontEndPad = "front_end_pad"_crc;
constexpr uint32_t kMaxLength = "max_length"_crc;
constexpr uint32_t kLeftX = "leftx"_crc;
constexpr uint32_t kLeftY = "lefty"_crc;
constexpr uint32_t kRightX = "rightx"_crc;
constexpr uint32_t kRightY = "righty"_crc;
constexpr uint32_t kLeftLength = "leftlength"_crc;
constexpr uint32_t kRightLength = "rightlength"_crc;
constexpr uint32_t kLeftTrigger = "lefttrigger"_crc;
constexpr uint32_t kRightTrigger = "righttrigger"_crc;
// The trigger magnitude's result key, known only by its checksum.
constexpr uint32_t kTriggerMagnitude = 0x7B854432;

constexpr float kDirectionThreshold = 0.3f;

// A button name and the mask bits that must all be held.
struct ButtonBits
{
	uint32_t name;
	uint32_t bits;
};

// The names ControllerPressed knows. No device of this system has a Z
// button, so "z" is never held.
constexpr ButtonBits kHeldButtons[] = {
    {"x"_crc, Inp::kCross},
    {"circle"_crc, Inp::kCircle},
    {"square"_crc, Inp::kSquare},
    {"triangle"_crc, Inp::kTriangle},
    {"l1"_crc, Inp::kL1},
    {"l2"_crc, Inp::kL2},
    {"r1"_crc, Inp::kR1},
    {"r2"_crc, Inp::kR2},
    {"left"_crc, Inp::kLeft},
    {"right"_crc, Inp::kRight},
    {"up"_crc, Inp::kUp},
    {"down"_crc, Inp::kDown},
    {"upleft"_crc, Inp::kUp | Inp::kLeft},
    {"upright"_crc, Inp::kUp | Inp::kRight},
    {"downleft"_crc, Inp::kDown | Inp::kLeft},
    {"downright"_crc, Inp::kDown | Inp::kRight},
    {"black"_crc, Inp::kBlack},
    {"white"_crc, Inp::kWhite},
    {"leftstick_left"_crc, Inp::kLeftStickLeft},
    {"leftstick_right"_crc, Inp::kLeftStickRight},
    {"leftstick_up"_crc, Inp::kLeftStickUp},
    {"leftstick_down"_crc, Inp::kLeftStickDown},
    {"leftstick_upleft"_crc, Inp::kLeftStickUp | Inp::kLeftStickLeft},
    {"leftstick_upright"_crc, Inp::kLeftStickUp | Inp::kLeftStickRight},
    {"leftstick_downleft"_crc, Inp::kLeftStickDown | Inp::kLeftStickLeft},
    {"leftstick_downright"_crc, Inp::kLeftStickDown | Inp::kLeftStickRight},
    {"rightstick_left"_crc, Inp::kRightStickLeft},
    {"rightstick_right"_crc, Inp::kRightStickRight},
    {"rightstick_up"_crc, Inp::kRightStickUp},
    {"rightstick_down"_crc, Inp::kRightStickDown},
    {"rightstick_upleft"_crc, Inp::kRightStickUp | Inp::kRightStickLeft},
    {"rightstick_upright"_crc, Inp::kRightStickUp | Inp::kRightStickRight},
    {"rightstick_downleft"_crc, Inp::kRightStickDown | Inp::kRightStickLeft},
    {"rightstick_downright"_crc, Inp::kRightStickDown | Inp::kRightStickRight},
};

// The names ControllerMake knows ("select" and "back" are one button).
constexpr ButtonBits kMadeButtons[] = {
    {"x"_crc, Inp::kCross},       {"circle"_crc, Inp::kCircle},
    {"square"_crc, Inp::kSquare}, {"triangle"_crc, Inp::kTriangle},
    {"l1"_crc, Inp::kL1},         {"l2"_crc, Inp::kL2},
    {"r1"_crc, Inp::kR1},         {"r2"_crc, Inp::kR2},
    {"left"_crc, Inp::kLeft},     {"right"_crc, Inp::kRight},
    {"up"_crc, Inp::kUp},         {"down"_crc, Inp::kDown},
    {"start"_crc, Inp::kStart},   {"select"_crc, Inp::kSelect},
    {"back"_crc, Inp::kSelect},   {"black"_crc, Inp::kBlack},
    {"white"_crc, Inp::kWhite},
};

std::optional<uint32_t> BitsOf(std::span<const ButtonBits> table, uint32_t name)
{
	for (const ButtonBits& row : table)
	{
		if (row.name == name)
			return row.bits;
	}
	return std::nullopt;
}

uint32_t RealMs() { return static_cast<uint32_t>(Sys::GetTimeMs()); }

const Inp::PadState* PadStateOf(Inp::Manager* pads, int controller)
{
	Inp::CPadData* pad = pads != nullptr ? pads->GetPad(controller) : nullptr;
	return pad != nullptr ? &pad->GetState() : nullptr;
}

} // namespace

SIO::Device* PluggedDeviceOf(Inp::Manager* pads, int controller)
{
	Inp::CPadData* pad = pads != nullptr ? pads->GetPad(controller) : nullptr;
	SIO::Device* device = pad != nullptr ? pad->GetDevice() : nullptr;
	return device != nullptr && device->IsPluggedIn() ? device : nullptr;
}

// ---- The family's owner

// One field of printable characters; what ends the entry is kept for the
// script that stops it.
class CControllerScriptFunctions::CTextEntry final : public Kbd::KeyboardStringHandler
{
public:
	CTextEntry(Kbd::CKeyboardEntry& entry, int maxLength)
	    : KeyboardStringHandler(entry), m_field(&Kbd::PrintableFilter, "", maxLength, false)
	{
		AddField(&m_field);
	}
	~CTextEntry() override { RemoveField(&m_field); }

	void OnFinished(int code) override { m_finish = code; }

private:
	Kbd::TextField m_field;
	int m_finish = -1;
};

CControllerScriptFunctions::CControllerScriptFunctions(const Services& services, SIO::Manager* const& devices,
                                                       Inp::Manager* const& pads, Tsk::Manager* const& tasks)
    : m_services(services), m_devices(devices), m_pads(pads), m_tasks(tasks)
{
}

template <typename Mask>
bool CControllerScriptFunctions::AnyController(std::optional<int32_t> controller, uint32_t bits, Mask mask) const
{
	for (int pad = 0; pad < Inp::kPadCount; ++pad)
	{
		if (controller.has_value() && *controller != pad)
			continue;
		const Inp::PadState* state = PadStateOf(m_pads, pad);
		if (state != nullptr && (mask(*state) & bits) == bits)
			return true;
	}
	return false;
}

CControllerScriptFunctions::~CControllerScriptFunctions() { StopTasks(); }

void CControllerScriptFunctions::ClearDebounce() { m_debounce.fill(0); }

void CControllerScriptFunctions::StopTasks()
{
	m_watchTask.reset();
	m_textEntry.reset();
}

bool CControllerScriptFunctions::ControllerPressed(CStruct* params, CScript*)
{
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	if (!name)
		return false;
	const std::optional<uint32_t> bits = BitsOf(kHeldButtons, *name);
	if (!bits)
		return false;
	const int index = Inp::GetButtonIndex(*name);
	if (index > 0 && RealMs() < m_debounce[static_cast<size_t>(index)])
		return false;
	return AnyController(Script::Lib::UnnamedInteger(params), *bits,
	                     [](const Inp::PadState& state) { return state.held; });
}

bool CControllerScriptFunctions::ControllerMake(CStruct* params, CScript*)
{
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	const std::optional<uint32_t> bits = name ? BitsOf(kMadeButtons, *name) : std::nullopt;
	return bits && AnyController(Script::Lib::UnnamedInteger(params), *bits,
	                             [](const Inp::PadState& state) { return state.pressed; });
}

bool CControllerScriptFunctions::ControllerDebounce(CStruct* params, CScript*)
{
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	const int index = name ? Inp::GetButtonIndex(*name) : 0;
	if (index > 0)
	{
		const float seconds = Script::Lib::ReadFloat(params, kTime, 1.0f);
		m_debounce[static_cast<size_t>(index)] = RealMs() + static_cast<uint32_t>(seconds * 1000.0f);
	}
	return true;
}

bool CControllerScriptFunctions::RightAnalogHeld(CStruct* params, CScript*)
{
	const int controller = Script::Lib::ReadInteger(params, kController, 0);
	const std::optional<uint32_t> direction = Script::Lib::UnnamedChecksum(params, ENeed::Required);
	const Inp::PadState* state = PadStateOf(m_pads, controller);
	if (PluggedDevice(controller) == nullptr || state == nullptr || !direction)
		return false;
	const float x = Inp::CControllerState::NormaliseStick(state->analogue[Inp::kRightX]);
	const float y = Inp::CControllerState::NormaliseStick(state->analogue[Inp::kRightY]);
	const bool right = x > kDirectionThreshold;
	const bool left = x < -kDirectionThreshold;
	const bool up = y < -kDirectionThreshold;
	const bool down = y > kDirectionThreshold;
	switch (*direction)
	{
	case "right"_crc:
		return right;
	case "left"_crc:
		return left;
	case "up"_crc:
		return up;
	case "down"_crc:
		return down;
	case "upright"_crc:
		return up && right;
	case "downright"_crc:
		return down && right;
	case "upleft"_crc:
		return up && left;
	case "downleft"_crc:
		return down && left;
	default:
		return false;
	}
}

bool CControllerScriptFunctions::GetAnalogueInfo(CStruct* params, CScript* script)
{
	const int controller = Script::Lib::ReadInteger(params, kController, 0);
	Inp::CPadData* pad = m_pads != nullptr ? m_pads->GetPad(controller) : nullptr;
	if (pad == nullptr || PluggedDevice(controller) == nullptr)
		return false;
	Inp::CControllerState& state = m_controllerStates[static_cast<size_t>(controller)];
	state.Update(&pad->GetState());
	const std::array<float, 4>& sticks = state.GetSticks();
	const float leftX = sticks[Inp::CControllerState::kLeftX];
	const float leftY = sticks[Inp::CControllerState::kLeftY];
	const float rightX = sticks[Inp::CControllerState::kRightX];
	const float rightY = sticks[Inp::CControllerState::kRightY];
	Script::Lib::CResults results(script);
	results.AddFloat(kLeftX, leftX);
	results.AddFloat(kLeftY, leftY);
	results.AddFloat(kRightX, rightX);
	results.AddFloat(kRightY, rightY);
	results.AddFloat(kLeftLength, std::sqrt(leftX * leftX + leftY * leftY));
	results.AddFloat(kRightLength, std::sqrt(rightX * rightX + rightY * rightY));
	results.AddFloat(kLeftTrigger, state.GetRawTriggers()[0]);
	results.AddFloat(kRightTrigger, state.GetRawTriggers()[1]);
	results.AddFloat(kTriggerMagnitude, state.GetTriggerMagnitude());
	return true;
}

bool CControllerScriptFunctions::EnableActuators(CStruct* params, CScript*)
{
	const bool enable = Script::Lib::UnnamedInteger(params).value_or(1) != 0;
	Inp::Manager* manager = m_pads;
	for (int pad = 0; manager != nullptr && pad < Inp::kPadCount; ++pad)
	{
		if (PluggedDevice(pad) == nullptr)
			continue;
		if (enable)
			manager->EnableActuators(pad);
		else
			manager->DisableActuators(pad);
	}
	return true;
}

bool CControllerScriptFunctions::VibrateController(CStruct* params, CScript*)
{
	const int port = Script::Lib::ReadInteger(params, kPort, 0, ENeed::Required);
	const int actuator = Script::Lib::ReadInteger(params, kActuator, 0, ENeed::Required);
	const int percent = Script::Lib::ReadInteger(params, kPercent, 0, ENeed::Required);
	SIO::Device* device = m_devices != nullptr ? m_devices->GetDeviceAt(port, 0) : nullptr;
	if (device == nullptr)
		return false;
	device->ActivateActuator(actuator, percent);
	return true;
}

bool CControllerScriptFunctions::PadsPluggedIn(CStruct*, CScript*)
{
	return m_pads != nullptr && m_pads->ArePadsPluggedIn();
}

bool CControllerScriptFunctions::BindFrontEndToController(CStruct* params, CScript*)
{
	const int controller = Script::Lib::ReadInteger(params, kController, 0, ENeed::Required);
	const int slot = Script::Lib::ReadInteger(params, kFrontEndPad, 0, ENeed::Required);
	Inp::Manager* manager = m_pads;
	if (manager == nullptr || slot < 0 || slot >= Inp::kPadCount)
		return true;
	const int displaced = manager->GetPadOwner(slot);
	for (int other = 0; other < Inp::kPadCount; ++other)
	{
		if (manager->GetPadOwner(other) == controller)
			manager->SetPadOwner(other, displaced);
	}
	manager->SetPadOwner(slot, controller);
	manager->NotifyFrontEndBindingChanged();
	return true;
}

bool CControllerScriptFunctions::ReAcquireControllers(CStruct*, CScript*)
{
	if (m_devices != nullptr)
		m_devices->ReacquireDevices();
	return true;
}

// ---- The second-controller watch

void CControllerScriptFunctions::WatchSecondController()
{
	SIO::Device* first = m_devices != nullptr ? m_devices->GetDevice(0) : nullptr;
	SIO::Device* second = m_devices != nullptr ? m_devices->GetDevice(1) : nullptr;
	const bool both = first != nullptr && second != nullptr && first->IsPluggedIn() && second->IsPluggedIn();
	m_services.scripts->RunScript(both ? kBothControllersScript : kOneControllerScript, nullptr);
}

bool CControllerScriptFunctions::SpawnSecondControllerCheck(CStruct*, CScript*)
{
	Tsk::Manager* tasks = m_tasks;
	if (tasks == nullptr || (m_watchTask != nullptr && m_watchTask->InList()))
		return true;
	m_watchTask = std::make_unique<Tsk::Task<CControllerScriptFunctions>>(
	    &CControllerScriptFunctions::WatchSecondController, *this);
	tasks->GetStack1().AddTask(*m_watchTask);
	return true;
}

bool CControllerScriptFunctions::StopSecondControllerCheck(CStruct*, CScript*)
{
	m_watchTask.reset();
	return true;
}

// ---- Keyboard text entry

bool CControllerScriptFunctions::StartKeyboardHandler(CStruct* params, CScript*)
{
	const int maxLength = Script::Lib::ReadInteger(params, kMaxLength, 0, ENeed::Required);
	m_textEntry.reset();
	SIO::Manager* devices = m_devices;
	if (devices == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "PC input-device manager",
		                     "StartKeyboardHandler");
		return false;
	}
	m_textEntry = std::make_unique<CTextEntry>(devices->GetKeyboardEntry(), maxLength);
	return true;
}

bool CControllerScriptFunctions::StopKeyboardHandler(CStruct*, CScript*)
{
	m_textEntry.reset();
	return true;
}

namespace
{

// The keyboard is always read on this system: nothing to switch.
bool EnableKeyboard(CStruct*, CScript*) { return true; }
bool DisableKeyboard(CStruct*, CScript*) { return true; }

constexpr Script::SFunctionRow kControllerRows[] = {
    {"ControllerPressed", Script::Member<&CControllerScriptFunctions::ControllerPressed>()},
    {"ControllerMake", Script::Member<&CControllerScriptFunctions::ControllerMake>()},
    {"ControllerDebounce", Script::Member<&CControllerScriptFunctions::ControllerDebounce>()},
    {"RightAnalogHeld", Script::Member<&CControllerScriptFunctions::RightAnalogHeld>()},
    {"GetAnalogueInfo", Script::Member<&CControllerScriptFunctions::GetAnalogueInfo>()},
    {"EnableActuators", Script::Member<&CControllerScriptFunctions::EnableActuators>()},
    {"VibrateController", Script::Member<&CControllerScriptFunctions::VibrateController>()},
    {"PadsPluggedIn", Script::Member<&CControllerScriptFunctions::PadsPluggedIn>()},
    {"BindFrontEndToController", Script::Member<&CControllerScriptFunctions::BindFrontEndToController>()},
    {"ReAcquireControllers", Script::Member<&CControllerScriptFunctions::ReAcquireControllers>()},
    {"SpawnSecondControllerCheck", Script::Member<&CControllerScriptFunctions::SpawnSecondControllerCheck>()},
    {"StopSecondControllerCheck", Script::Member<&CControllerScriptFunctions::StopSecondControllerCheck>()},
    {"StartKeyboardHandler", Script::Member<&CControllerScriptFunctions::StartKeyboardHandler>()},
    {"StopKeyboardHandler", Script::Member<&CControllerScriptFunctions::StopKeyboardHandler>()},
    {"EnableKeyboard", EnableKeyboard},
    {"DisableKeyboard", DisableKeyboard},
};

} // namespace

std::span<const Script::SFunctionRow> ControllerScriptFunctionRows() { return kControllerRows; }

} // namespace App
