// The guitar game's controller queries: which controllers hold a guitar or are plugged in, the guitar's analogue
// values, the bot players' input handlers and switching a controller's input. Controllers 0-3 are the pads,
// 4 and 5 the bot players' handlers, which always count as guitars.
//
//   IsRaduraController controller = <n>
//       false without `controller`; true for 4 and up; otherwise whether that pad's device is a guitar.
//   RaduraControllerMake <n> <button>
//       false for controllers above 3; else ControllerMake.
//   UnBindRaduraControllerStatus     does nothing; true.
//   RaduraGetAnalogueInfo controller = <n>
//       pads 0-3: adds the floats 0xDACFA0C3 and 0x051F8920 = the pad's analogue bytes 34 and 35 less 128 (0 when
//       no player plays on that pad), then what GetAnalogueInfo adds; 4 and up: LeftX ... RightTrigger,
//       0xDACFA0C3 and 0x051F8920 = 0 and 0x7B854432 = 90. True (false for a negative controller).
//   GetActiveControllers
//       adds `active_controllers` = 4 integers, 1 where the pad's device is plugged in; true.
//   GetInputHandlerBotIndex player = <n>
//       adds `controller` = the bot input handler of player n (n - 1 + 4); true.
//   EnableInput controller = <n> [off]
//       switches the controller's input on (off with `off`) in the guitar module; answers false, as the game's
//       scripts expect.
//
// The guitar module is the process-wide one, read at every call (EnableInput says once when it is not started).
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Mdl
{
class Radura;
}

namespace App
{

class CControllerScriptFunctions;

class CRaduraControllerFunctions
{
public:
	// `controllers` answers for the pads (ControllerMake, GetAnalogueInfo, the plugged devices); EnableInput switches
	// the guitar module that `radura` points at (null: none). Both outlive the family.
	CRaduraControllerFunctions(CControllerScriptFunctions& controllers, Mdl::Radura* const& radura)
	    : m_controllers(controllers), m_radura(radura)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool IsRaduraController(Script::CStruct* params, Script::CScript* script);
	bool RaduraControllerMake(Script::CStruct* params, Script::CScript* script);
	bool RaduraGetAnalogueInfo(Script::CStruct* params, Script::CScript* script);
	bool GetActiveControllers(Script::CStruct* params, Script::CScript* script);
	bool EnableInput(Script::CStruct* params, Script::CScript* script);

private:
	CControllerScriptFunctions& m_controllers;
	Mdl::Radura* const& m_radura;
};

} // namespace App
