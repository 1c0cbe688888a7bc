// The guitar game's controller queries.
#include "app/radura_controller_functions.h"

#include <optional>

#include "app/controller_script_functions.h"
#include "app/radura.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace App
{

namespace RaduraControllerFunctionsDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kController = "controller"_crc;
constexpr uint32_t kPlayer = "player"_crc;
constexpr uint32_t kActiveControllers = "active_controllers"_crc;
// The guitar's two extra analogue values (whammy and tilt), known by their checksums only.
constexpr uint32_t kGuitarAnalogueA = 0xDACFA0C3;
constexpr uint32_t kGuitarAnalogueB = 0x051F8920;
constexpr uint32_t kTriggerMagnitude = 0x7B854432;
constexpr float kBotTriggerMagnitude = 90.0f;
// Indexes 0 to 3 are pads. From 4 up they are treated as bots, which have no device to ask.
constexpr int kPads = 4;
constexpr uint32_t kPlayerStatus[] = {"player1_status"_crc, "player2_status"_crc};

// Whether a player's status names the controller as theirs.
bool PlayerUsesController(int controller)
{
	for (uint32_t status : kPlayerStatus)
	{
		const CStruct* structure = Script::GetStructure(status);
		// Stays -1 when the status has no controller field, so such a player matches none of the
		// pads.
		int32_t used = -1;
		if (structure != nullptr && structure->GetInteger(kController, &used) && used == controller)
			return true;
	}
	return false;
}

// Reports success without doing anything, so a script that calls it carries on.
bool UnBindRaduraControllerStatus(CStruct*, CScript*) { return true; }

bool GetInputHandlerBotIndex(CStruct* params, CScript* script)
{
	// Scripts count players from 1 and bot handlers are counted from 0, so player 1 asks for
	// handler 0.
	const int32_t player = Script::Lib::ReadInteger(params, kPlayer, 0, Script::Lib::ENeed::Required);
	Script::Lib::CResults(script).AddInteger(kController, Mdl::Radura::GetBotHandlerIndex(player - 1));
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"IsRaduraController", Script::Member<&CRaduraControllerFunctions::IsRaduraController>()},
    {"RaduraControllerMake", Script::Member<&CRaduraControllerFunctions::RaduraControllerMake>()},
    {"UnBindRaduraControllerStatus", UnBindRaduraControllerStatus},
    {"RaduraGetAnalogueInfo", Script::Member<&CRaduraControllerFunctions::RaduraGetAnalogueInfo>()},
    {"GetActiveControllers", Script::Member<&CRaduraControllerFunctions::GetActiveControllers>()},
    {"GetInputHandlerBotIndex", GetInputHandlerBotIndex},
    {"EnableInput", Script::Member<&CRaduraControllerFunctions::EnableInput>()},
};

} // namespace
} // namespace RaduraControllerFunctionsDetail

std::span<const Script::SFunctionRow> CRaduraControllerFunctions::Rows()
{
	return RaduraControllerFunctionsDetail::kRows;
}

bool CRaduraControllerFunctions::EnableInput(Script::CStruct* params, Script::CScript*)
{
	using namespace RaduraControllerFunctionsDetail;
	// The index is not checked here, because SetInputEnabled ignores one that is out of range.
	// Without the "off" flag the call enables input.
	const int32_t controller = Script::Lib::ReadInteger(params, kController, 0, Script::Lib::ENeed::Required);
	if (m_radura == nullptr)
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "the guitar module", "EnableInput");
	else
		m_radura->SetInputEnabled(controller, !Script::Lib::HasFlag(params, "off"_crc));
	// False is returned whether or not the setting was changed, so the result tells a script
	// nothing about success.
	return false;
}

bool CRaduraControllerFunctions::RaduraControllerMake(Script::CStruct* params, Script::CScript* script)
{
	// An index above 3 is a bot's and is refused before the pad code sees it. A call without an
	// unnamed integer is passed on for ControllerMake to deal with.
	const std::optional<int32_t> controller = Script::Lib::UnnamedInteger(params);
	if (controller.has_value() && *controller > 3)
		return false;
	return m_controllers.ControllerMake(params, script);
}

bool CRaduraControllerFunctions::GetActiveControllers(Script::CStruct*, Script::CScript* script)
{
	using namespace RaduraControllerFunctionsDetail;
	Script::CArray active;
	// The array has a slot for each pad, plugged in or not, so the position is the pad number:
	// pads 0 and 2 plugged in give 1, 0, 1, 0.
	active.SetSizeAndType(kPads, Script::ESymbolType::Integer);
	for (int pad = 0; pad < kPads; ++pad)
		active.SetInteger(static_cast<uint32_t>(pad), m_controllers.PluggedDevice(pad) != nullptr ? 1 : 0);
	Script::Lib::CResults(script).AddArray(kActiveControllers, &active);
	return true;
}

bool CRaduraControllerFunctions::IsRaduraController(Script::CStruct* params, Script::CScript*)
{
	int32_t controller = 0;
	if (params == nullptr || !params->GetInteger(RaduraControllerFunctionsDetail::kController, &controller))
		return false;
	// A bot's index counts as a guitar without a device being looked up. A negative index does
	// not, nor does a call without the parameter.
	if (controller >= RaduraControllerFunctionsDetail::kPads)
		return true;
	if (controller < 0)
		return false;
	const SIO::Device* device = m_controllers.PluggedDevice(controller);
	// An unplugged pad gives no device here and so is not a guitar, whatever was connected before.
	return device != nullptr && device->kind == SIO::DeviceKind::Guitar;
}

bool CRaduraControllerFunctions::RaduraGetAnalogueInfo(Script::CStruct* params, Script::CScript* script)
{
	using namespace RaduraControllerFunctionsDetail;
	const int32_t controller = Script::Lib::ReadInteger(params, kController, 0);
	// Tested before a result is written, so a refused call adds nothing to the caller's
	// parameters. A call without the parameter reads as controller 0 and goes on.
	if (controller < 0)
		return false;
	Script::Lib::CResults results(script);
	if (controller >= kPads)
	{
		// A bot has no sticks or triggers to read, but the script still gets every name, so it
		// need not treat a bot as a special case.
		for (uint32_t key : {"leftx"_crc, "lefty"_crc, "rightx"_crc, "righty"_crc, "leftlength"_crc, "rightlength"_crc,
		                     "lefttrigger"_crc, "righttrigger"_crc, kGuitarAnalogueA, kGuitarAnalogueB})
			results.AddFloat(key, 0.0f);
		results.AddFloat(kTriggerMagnitude, kBotTriggerMagnitude);
		return true;
	}
	// Both stay 0 unless the pad exists and one of the two players' statuses names it, so a pad
	// nobody plays with reports no guitar movement.
	float a = 0.0f;
	float b = 0.0f;
	Inp::Manager* manager = m_controllers.Pads();
	Inp::CPadData* pad = manager != nullptr ? manager->GetPad(controller) : nullptr;
	if (pad != nullptr && PlayerUsesController(controller))
	{
		const Inp::PadState& state = pad->GetState();
		// Measured from the stick centre: a raw value at the centre gives 0 and one 20 below it
		// gives -20. Converting both sides to float first keeps the sign.
		a = static_cast<float>(state.analogue[Inp::kRawTriggers]) - static_cast<float>(Inp::kStickCentre);
		b = static_cast<float>(state.analogue[Inp::kRawTriggers + 1]) - static_cast<float>(Inp::kStickCentre);
	}
	results.AddFloat(kGuitarAnalogueA, a);
	results.AddFloat(kGuitarAnalogueB, b);
	// Called for pads only, with the same parameters and script. This function returns true
	// whatever that call finds.
	m_controllers.GetAnalogueInfo(params, script);
	return true;
}

} // namespace App
