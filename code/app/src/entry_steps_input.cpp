// The entry's steps of input: the PC input devices with the text-entry key hook, and the input manager
// whose pads read them.
#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "app/controller_script_functions.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "app/window.h"
#include "core/log_once.h"
#include "entry_internal.h"
#include "input/input_manager.h"
#include "input/sio_manager.h"

namespace App
{

// The PC input devices: the manager over the environment's backend, and the
// key hook that gives key messages to keyboard text entry first.
namespace
{

// The input manager's buttons and the input components' bits of the same buttons.
constexpr std::pair<uint32_t, uint32_t> kObjectButtons[] = {
    {Inp::kUp, Obj::PadButton::kUp},
    {Inp::kDown, Obj::PadButton::kDown},
    {Inp::kLeft, Obj::PadButton::kLeft},
    {Inp::kRight, Obj::PadButton::kRight},
    {Inp::kCircle, Obj::PadButton::kCircle},
    {Inp::kSquare, Obj::PadButton::kSquare},
    {Inp::kTriangle, Obj::PadButton::kTriangle},
    {Inp::kCross, Obj::PadButton::kX},
    {Inp::kL1, Obj::PadButton::kL1},
    {Inp::kL2, Obj::PadButton::kL2},
    {Inp::kL3, Obj::PadButton::kL3},
    {Inp::kR1, Obj::PadButton::kR1},
    {Inp::kR2, Obj::PadButton::kR2},
    {Inp::kR3, Obj::PadButton::kR3},
    {Inp::kBlack, Obj::PadButton::kBlack},
    {Inp::kWhite, Obj::PadButton::kWhite},
    {Inp::kSelect, Obj::PadButton::kSelect},
    {Inp::kRightStickUp, Obj::PadButton::kRightStickUp},
    {Inp::kRightStickDown, Obj::PadButton::kRightStickDown},
    {Inp::kRightStickLeft, Obj::PadButton::kRightStickLeft},
    {Inp::kRightStickRight, Obj::PadButton::kRightStickRight},
    {Inp::kLeftStickUp, Obj::PadButton::kLeftStickUp},
    {Inp::kLeftStickDown, Obj::PadButton::kLeftStickDown},
    {Inp::kLeftStickLeft, Obj::PadButton::kLeftStickLeft},
    {Inp::kLeftStickRight, Obj::PadButton::kLeftStickRight},
};

// A stick byte (128 the centre) as -1 to 1.
float StickValue(uint8_t value) { return std::clamp((static_cast<float>(value) - 128.0f) / 127.0f, -1.0f, 1.0f); }

} // namespace

// Players count from 1 and pad owners from 0, so player 2 is looked for as owner 1. The
// lowest-numbered pad with that owner wins; -1 means no input manager or no pad owned by the
// player.
int CObjectPads::PadOfPlayer(int player)
{
	if (m_input == nullptr)
		return -1;
	for (int pad = 0; pad < Inp::kPadCount; ++pad)
		if (m_input->GetPadOwner(pad) == player - 1)
			return pad;
	return -1;
}

// Translates one pad's held buttons and stick bytes into the input components' form. On false,
// `out` is left untouched; on true it is wholly rewritten, so nothing from an earlier read
// survives.
bool CObjectPads::ReadPad(int pad, Obj::SObjectPad* out)
{
	const Inp::CPadData* data = m_input != nullptr ? m_input->GetPad(pad) : nullptr;
	if (data == nullptr)
		return false;
	const Inp::PadState& state = data->GetState();
	*out = Obj::SObjectPad{};
	// The two sides use different bits for the same button, so each is mapped through the table; a
	// held button without a row there is dropped.
	for (const auto& [from, to] : kObjectButtons)
		if ((state.held & from) != 0)
			out->down |= to;
	// The sticks' bytes grow rightwards and downwards.
	out->leftX = StickValue(state.analogue[Inp::kLeftX]);
	// Negated so that up is positive: byte 0 gives -128/127, clamped to -1 and stored as 1, while
	// 255 is stored as -1 and the centre 128 as 0.
	out->leftY = -StickValue(state.analogue[Inp::kLeftY]);
	out->rightX = StickValue(state.analogue[Inp::kRightX]);
	out->rightY = -StickValue(state.analogue[Inp::kRightY]);
	out->steering = out->leftX;
	return true;
}

// The screen elements are asked about only during a network game; in any other state the answer is
// false even if one of these menus exists.
bool CObjectPads::IsNetGameMenuUp()
{
	// The menus a network game puts up: the two menu elements, or the root window tagged as showing one.
	constexpr uint32_t kMenuElement = 0x2EDB780F;
	constexpr uint32_t kSecondMenuElement = 0x31631B98;
	if (m_gameNet == nullptr || !m_gameNet->InNetGame())
		return false;
	return m_netHost.ScreenElementExists(kMenuElement) ||
	       m_netHost.GetScreenElementTag(Crc::NameChecksum("root_window"), Crc::NameChecksum("menu_state")) ==
	           Crc::NameChecksum("on") ||
	       m_netHost.ScreenElementExists(kSecondMenuElement);
}

// Sets one of a pad's two motors, 0 or 1, to a strength in percent. True means the host accepted
// the rumble; a missing pad, a bad motor number, a pad without a device or a refusal by the host
// gives false.
bool CObjectPads::SetMotor(int pad, int motor, int percent)
{
	Inp::CPadData* data = m_input != nullptr ? m_input->GetPad(pad) : nullptr;
	if (data == nullptr || motor < 0 || motor > 1)
		return false;
	SIO::Device* device = data->GetDevice();
	if (device != nullptr)
		device->ActivateActuator(motor, percent);
	// The host takes both motors in one call, so each pad's last levels are kept and the other
	// motor's is sent again. With levels 40 and 0, setting motor 1 to 70 sends 0.4 and 0.7.
	std::array<int, 2>& levels = m_levels[static_cast<size_t>(pad)];
	// Stored before the host answers, so a level set while no controller responds still goes out
	// with the pad's next call. A percent of 130 is kept as 100.
	levels[static_cast<size_t>(motor)] = std::clamp(percent, 0, 100);
	const Host::IInputDevices::Rumble result =
	    m_host != nullptr && device != nullptr
	        ? m_host->SetRumble(device->GetPort(), static_cast<float>(levels[0]) / 100.0f,
	                            static_cast<float>(levels[1]) / 100.0f)
	        : Host::IInputDevices::Rumble::NoController;
	if (result == Host::IInputDevices::Rumble::Done)
		return true;
	// The key holds only the pad number, so both reasons for a failure share one entry per pad.
	Core::LogOnce(Core::LogChannel::Zub, "pad rumble " + std::to_string(pad), Core::LogLevel::Warning,
	              "pad %d: %s, so vibration is not felt", pad,
	              result == Host::IInputDevices::Rumble::NoRumble ? "its controller has no rumble"
	                                                              : "no controller with rumble answers on it");
	return false;
}

bool CreateInputDevices(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.inputs.idleInput;
	SIO::Manager*& devices = context.inputs.inputDevices;
	// A manager that already exists is kept, and with it the backend it was made over.
	if (devices == nullptr)
		devices = new (std::nothrow) SIO::Manager(host, context.inputs.pcInputServices, context.inputs.inputBindings);
	if (devices == nullptr)
		return FailStep(context, "no memory for the PC input-device manager");
	// Saved before the hook is replaced, since ReleaseInputDevices puts this value back.
	context.inputs.previousKeyboardHook = context.shellParts.services.keyboardHook;
	context.shellParts.services.keyboardHook = &context.inputs.keyboardEntryHook;
	return true;
}

// Needs CreateInputDevices to have succeeded, as the manager is used here without a null check.
bool AddInputDevicesTask(EntryContext& context)
{
	return context.core.tasks->GetStack3().AddTask(context.inputs.inputDevices->GetTask()) ||
	       FailStep(context, "the PC input-device manager's task was refused");
}

// The controller functions' tasks are stopped first, while the device manager still exists, and
// also when there is none.
bool ReleaseInputDevices(EntryContext& context)
{
	context.shellParts.controllerFunctions.StopTasks();
	if (context.inputs.inputDevices != nullptr)
	{
		// A hook that someone else has installed since then is left in place.
		if (context.shellParts.services.keyboardHook == &context.inputs.keyboardEntryHook)
			context.shellParts.services.keyboardHook = context.inputs.previousKeyboardHook;
		// The pointer is cleared as the manager goes, so a repeated release does nothing and the
		// next CreateInputDevices makes a new one.
		delete std::exchange(context.inputs.inputDevices, nullptr);
	}
	return true;
}

// Comes after CreateInputDevices, because the pads take their device pointers here; without a
// device manager they all get null.
bool AcquireInputManager(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.inputs.idleInput;
	// The pads read the PC input devices of the running pass.
	std::array<SIO::Device*, Inp::kPadCount> devices{};
	for (int pad = 0; pad < Inp::kPadCount; ++pad)
		devices[pad] = context.inputs.inputDevices != nullptr ? context.inputs.inputDevices->GetDevice(pad) : nullptr;
	// The devices gathered above reach only a newly made manager; an existing one keeps those it
	// was built with.
	if (context.inputs.input == nullptr)
		context.inputs.input = new (std::nothrow) Inp::Manager(devices);
	if (context.inputs.input == nullptr)
		return FailStep(context, "no memory for the input manager");
	context.inputs.hostInput = &host;
	context.inputs.shellInput = std::make_unique<CShellInput>(*context.inputs.input, host);
	Services& services = context.shellParts.services;
	context.inputs.previousInput = services.input;
	services.input = context.inputs.shellInput.get();
	return true;
}

bool SetStickAsDpad(EntryContext& context)
{
	context.inputs.input->SetStickAsDpad(true);
	return true;
}

bool AddInputManagerTask(EntryContext& context)
{
	return context.core.tasks->GetStack1().AddTask(context.inputs.input->GetTask()) ||
	       FailStep(context, "the input manager's task was refused");
}

bool ReleaseInputManager(EntryContext& context)
{
	if (context.inputs.input != nullptr)
	{
		// Undone in reverse: the services stop pointing at the shell input before it is destroyed,
		// and it goes before the manager it was built over.
		context.shellParts.services.input = context.inputs.previousInput;
		context.inputs.shellInput.reset();
		delete std::exchange(context.inputs.input, nullptr);
	}
	return true;
}

} // namespace App
