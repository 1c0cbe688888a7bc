// The entry's input (entry_steps_input.cpp): the PC input devices and the input manager.
#pragma once

#include "app/pc_input.h"
#include "app/shell_input.h"
#include "app/shell_services.h"
#include "app/winport_script_functions.h"
#include "entry_step.h"
#include "host/input_devices.h"
#include "input/sio_manager.h"
#include "objects/model/object_pads.h"
#include <array>
#include <memory>

namespace App
{

bool CreateInputDevices(EntryContext& context);
bool AddInputDevicesTask(EntryContext& context);
bool ReleaseInputDevices(EntryContext& context);
bool AcquireInputManager(EntryContext& context);
bool SetStickAsDpad(EntryContext& context);
bool AddInputManagerTask(EntryContext& context);
bool ReleaseInputManager(EntryContext& context);

} // namespace App

namespace Inp
{
class Manager;
}

namespace GameNet
{
class Manager;
}

namespace App
{

class CEntryGameNetHost;

// The pads of input and vibration components (code/objects): the input manager's pads in the components' button
// bits, and the motors of the controller behind a pad through the host's rumble. A pad whose controller cannot
// vibrate is said once. In a network game (the pass's game-network manager) a menu on screen, which the network
// host's screen-element questions see, blocks the pads.
class CObjectPads final : public Obj::IObjectPads
{
public:
	CObjectPads(Inp::Manager* const& input, Host::IInputDevices* const& host,
	            const std::unique_ptr<GameNet::Manager>& gameNet, CEntryGameNetHost& netHost)
	    : m_input(input), m_host(host), m_gameNet(gameNet), m_netHost(netHost)
	{
	}
	int PadOfPlayer(int player) override;
	bool ReadPad(int pad, Obj::SObjectPad* out) override;
	bool SetMotor(int pad, int motor, int percent) override;
	bool IsVibrationOff() override { return false; }
	bool IsNetGameMenuUp() override;

private:
	Inp::Manager* const& m_input;
	Host::IInputDevices* const& m_host;
	const std::unique_ptr<GameNet::Manager>& m_gameNet;
	CEntryGameNetHost& m_netHost;
	std::array<std::array<int, 2>, 4> m_levels{};
};

// Input (code/input, code/host): the entry's part of the context.
struct SInputContext
{
	// `tasks` and `frontEnd` hold the pass's task manager and front end, which the keyboard mode reads; `gameNet` and
	// `netHost` the pass's game-network manager and the network host, which the objects' pads ask about menus.
	SInputContext(Tsk::Manager* const& tasks, Mdl::FrontEnd* const& frontEnd,
	              const std::unique_ptr<GameNet::Manager>& gameNet, CEntryGameNetHost& netHost)
	    : pcInputServices(tasks, frontEnd), objectPads{input, hostInput, gameNet, netHost}
	{
	}

	// The PC input devices, what they get from the program, the user's
	// bindings (kept across passes) and the key hook of text entry; the input
	// manager whose pads read those devices. The entry owns both managers
	// (made and deleted by its steps) and hands them to their users.
	SIO::Manager* inputDevices = nullptr;
	CPcInputServices pcInputServices;
	SIO::CBindingTable inputBindings;
	CKeyboardEntryHook keyboardEntryHook{inputDevices};
	IKeyboardHook* previousKeyboardHook = nullptr;
	Inp::Manager* input = nullptr;
	std::unique_ptr<CShellInput> shellInput;
	IInput* previousInput = nullptr;
	// The PC port's script functions over the devices.
	CWinPortScriptFunctions winPortFunctions{inputDevices};
	// The backend when the environment names none.
	Host::CScriptedInput idleInput;
	// The pads objects' input and vibration components read and shake (over the environment's backend).
	Host::IInputDevices* hostInput = nullptr;
	CObjectPads objectPads;
};

} // namespace App
