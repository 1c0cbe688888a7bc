/*
 * Lets scripts query input devices, read and change control bindings, and read and write numeric
 * configuration settings. A handler takes its arguments from the params struct under checksum
 * keys, passes them to the SIO manager or the Talvo::Win configuration calls, and adds what it
 * learned to the script's results. Its bool return is a separate answer. The device handlers share
 * m_devices and accept it being null. The table at the end ties script names to handlers, and Rows
 * hands it out.
 */
#include "app/winport_script_functions.h"

#include <optional>
#include <string>

#include "core/crc.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "input/sio_manager.h"
#include "wyt/wyt.h"

namespace App
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ReadInteger;

// The same keys serve for arguments and results, so the DeviceNum that SioGetDevicePress adds has
// the name the other device handlers read.
constexpr uint32_t kDeviceNum = "DeviceNum"_crc;
constexpr uint32_t kActionNum = "ActionNum"_crc;
constexpr uint32_t kControlNum = "ControlNum"_crc;
constexpr uint32_t kControlName = "ControlName"_crc;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kDefaultValue = "DefaultValue"_crc;
constexpr uint32_t kValue = "value"_crc;

} // namespace

bool CWinPortScriptFunctions::SioGetDevicePress(CStruct*, CScript* script)
{
	SIO::Manager* devices = m_devices;
	const int device = devices != nullptr ? devices->GetDevicePress() : -1;
	// Added even when there is no press or no manager, so the script then finds DeviceNum as -1
	// beside the false answer.
	Script::Lib::CResults(script).AddInteger(kDeviceNum, device);
	return device != -1;
}

bool CWinPortScriptFunctions::SioGetControlPress(CStruct* params, CScript* script)
{
	SIO::Manager* devices = m_devices;
	const int control = devices != nullptr ? devices->GetControlPress(ReadInteger(params, kDeviceNum, 0),
	                                                                  ReadInteger(params, kActionNum, 0))
	                                       : -1;
	Script::Lib::CResults(script).AddInteger(kControlNum, control);
	// Control 0 counts as a press. Any negative number answers false, though it has already been
	// added unchanged.
	return control >= 0;
}

bool CWinPortScriptFunctions::SioIsDirectInputGamepad(CStruct* params, CScript*)
{
	SIO::Manager* devices = m_devices;
	return devices != nullptr && devices->IsDirectInputGamepad(ReadInteger(params, kDeviceNum, 0));
}

bool CWinPortScriptFunctions::SioIsKeyboard(CStruct* params, CScript*)
{
	SIO::Manager* devices = m_devices;
	// The null test comes first and short-circuits, so without a manager the answer is false and
	// params is not read.
	return devices != nullptr && devices->IsKeyboard(ReadInteger(params, kDeviceNum, 0));
}

bool CWinPortScriptFunctions::SioSetDevice0(CStruct* params, CScript*)
{
	if (SIO::Manager* devices = m_devices)
		devices->SetDevice0(ReadInteger(params, kDeviceNum, 0));
	// True even without a manager, so the answer does not tell the script whether a device was
	// set.
	return true;
}

bool CWinPortScriptFunctions::SioGetControlName(CStruct* params, CScript* script)
{
	SIO::Manager* devices = m_devices;
	std::u16string name;
	const bool found = devices != nullptr && devices->GetControlName(ReadInteger(params, kDeviceNum, 0),
	                                                                 ReadInteger(params, kControlNum, 0), name);
	Script::Lib::CResults(script).AddLocalString(kControlName, found ? name.c_str() : u"???");
	return found;
}

// A device or action outside the table answers false and adds nothing.
bool CWinPortScriptFunctions::SioGetControlBinding(CStruct* params, CScript* script)
{
	SIO::Manager* devices = m_devices;
	const std::optional<int32_t> binding =
	    devices != nullptr
	        ? devices->GetControlBinding(ReadInteger(params, kDeviceNum, 0), ReadInteger(params, kActionNum, 0))
	        : std::nullopt;
	// Tests whether a binding is present, not its value: a binding of 0 is still added and answers
	// true.
	if (!binding)
		return false;
	Script::Lib::CResults(script).AddInteger(kControlNum, *binding);
	return true;
}

bool CWinPortScriptFunctions::SioSetControlBinding(CStruct* params, CScript*)
{
	if (SIO::Manager* devices = m_devices)
		devices->SetControlBinding(ReadInteger(params, kDeviceNum, 0), ReadInteger(params, kActionNum, 0),
		                           ReadInteger(params, kControlNum, 0));
	return true;
}

namespace
{

bool WinPortGetConfigNumber(CStruct* params, CScript* script)
{
	const char* name = Script::Lib::ReadString(params, kName, "", Script::Lib::ENeed::Required);
	const float fallback = Script::Lib::ReadFloat(params, kDefaultValue, 0.0f);
	const double value = Talvo::Win::GetConfigNumber(name, fallback);
	// Narrowing to float loses precision beyond 24 bits: a configured 16777217 reaches the script
	// as 16777216.
	Script::Lib::CResults(script).AddFloat(kValue, static_cast<float>(value));
	return true;
}

bool WinPortSetConfigNumber(CStruct* params, CScript*)
{
	const char* name = Script::Lib::ReadString(params, kName, "", Script::Lib::ENeed::Required);
	// Without a value argument, the 0.0 fallback is what gets written.
	Talvo::Win::SetConfigNumber(name, Script::Lib::ReadFloat(params, kValue, 0.0f));
	return true;
}

// SIO handlers go through Script::Member because they need an object for m_devices; the two
// configuration functions use no object and are listed directly.
constexpr Script::SFunctionRow kWinportRows[] = {
    {"WinPortSioGetDevicePress", Script::Member<&CWinPortScriptFunctions::SioGetDevicePress>()},
    {"WinPortSioGetControlPress", Script::Member<&CWinPortScriptFunctions::SioGetControlPress>()},
    {"WinPortSioIsDirectInputGamepad", Script::Member<&CWinPortScriptFunctions::SioIsDirectInputGamepad>()},
    {"WinPortSioIsKeyboard", Script::Member<&CWinPortScriptFunctions::SioIsKeyboard>()},
    {"WinPortSioSetDevice0", Script::Member<&CWinPortScriptFunctions::SioSetDevice0>()},
    {"WinPortSioGetControlName", Script::Member<&CWinPortScriptFunctions::SioGetControlName>()},
    {"WinPortSioGetControlBinding", Script::Member<&CWinPortScriptFunctions::SioGetControlBinding>()},
    {"WinPortSioSetControlBinding", Script::Member<&CWinPortScriptFunctions::SioSetControlBinding>()},
    {"WinPortGetConfigNumber", WinPortGetConfigNumber},
    {"WinPortSetConfigNumber", WinPortSetConfigNumber},
};

} // namespace

// The span copies nothing; it stays valid because the table has static storage.
std::span<const Script::SFunctionRow> CWinPortScriptFunctions::Rows() { return kWinportRows; }

} // namespace App
