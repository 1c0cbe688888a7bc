/*
 * Watches the controller slots and runs a script for each one whose lefty flip or guitar state has
 * changed. Every pass reads the options and player statuses afresh, works out both values for a
 * plugged-in slot and compares them with those remembered from earlier passes. The remembered
 * values are the only state kept between passes, so the script runs on changes and not on every
 * call.
 */
#include "game/rules/controller_monitor.h"

#include "core/crc.h"
#include "game/career/global_tags.h"
#include "game_globals.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace Game
{

namespace ControllerMonitorDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kTwoPlayers = 0x2865367D;

int32_t IntegerOf(const Script::CStruct* structure, uint32_t key)
{
	// A null structure reads as 0, so a player without a status structure is taken to hold slot 0.
	int32_t value = 0;
	if (structure != nullptr)
		structure->GetInteger(key, &value);
	return value;
}

} // namespace
} // namespace ControllerMonitorDetail

SControllerSlot CInputControllerSlots::Slot(int slot)
{
	Inp::CPadData* pad = m_input != nullptr ? m_input->GetPad(slot) : nullptr;
	const SIO::Device* device = pad != nullptr ? pad->GetDevice() : nullptr;
	// With no input manager, pad or plugged-in device, the default slot goes back, which the
	// monitor skips.
	if (device == nullptr || !device->IsPluggedIn())
		return {};
	return {.pluggedIn = true, .guitar = device->kind == SIO::DeviceKind::Guitar, .keyboard = device->HasKeyboard()};
}

void CControllerMonitor::MonitorControllerStates(Script::CScript*)
{
	using namespace ControllerMonitorDetail;
	const bool twoPlayers = Script::GetInteger(kTwoPlayers) == 1;
	const int32_t primary = Script::GetInteger("primary_controller"_crc);
	const Script::CStruct* options = m_tags.Find("user_options"_crc);
	const int32_t leftyFlip1 = IntegerOf(options, "lefty_flip_p1"_crc);
	const int32_t leftyFlip2 = IntegerOf(options, "lefty_flip_p2"_crc);
	const int32_t controller1 = IntegerOf(Script::GetStructure("player1_status"_crc), "controller"_crc);
	const int32_t controller2 = IntegerOf(Script::GetStructure("player2_status"_crc), "controller"_crc);
	for (int slot = 0; slot < kControllerSlots; ++slot)
	{
		const SControllerSlot device = m_slots.Slot(slot);
		if (!device.pluggedIn)
			continue;
		// A guitar device that also has a keyboard does not count as a guitar here.
		const int32_t guitar = device.guitar && !device.keyboard ? 1 : 0;
		int32_t flip = 0;
		if (!twoPlayers)
			flip = slot == primary ? leftyFlip1 : 0;
		else if (slot == controller1)
			flip = leftyFlip1;
		else if (slot == controller2)
			flip = leftyFlip2;
		const auto index = static_cast<size_t>(slot);
		// An unplugged slot never gets this far and keeps its old values, so plugging the same
		// kind of device back in runs no script unless the flip has changed.
		if (flip == m_flip[index] && guitar == m_guitar[index])
			continue;
		m_flip[index] = flip;
		m_guitar[index] = guitar;
		Script::CStruct params;
		params.AddInteger("Flip"_crc, flip);
		params.AddInteger("radura"_crc, guitar);
		params.AddInteger("controller"_crc, slot);
		RunScriptIfDefined(kControllerChangedScript, &params);
	}
}

bool CControllerMonitor::ScriptMonitorControllerStates(Script::CStruct*, Script::CScript* script)
{
	MonitorControllerStates(script);
	return true;
}

std::span<const Script::SFunctionRow> CControllerMonitor::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"MonitorControllerStates", Script::Member<&CControllerMonitor::ScriptMonitorControllerStates>()},
	};
	return kRows;
}

} // namespace Game
