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

constexpr uint32_t kDeviceNum = "DeviceNum"_crc;
constexpr uint32_t kActionNum = "ActionNum"_crc;
constexpr uint32_t kControlNum = "ControlNum"_crc;
constexpr uint32_t kControlName = "ControlName"_crc;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kDefaultValue = "DefaultValue"_crc;
constexpr uint32_t kValue = "value"_crc;

SIO::Manager* Devices() { return SIO::Manager::Instance(); }

bool WinPortSioGetDevicePress(CStruct*, CScript* script)
{
	SIO::Manager* devices = Devices();
	const int device = devices != nullptr ? devices->GetDevicePress() : -1;
	Script::Lib::CResults(script).AddInteger(kDeviceNum, device);
	return device != -1;
}

bool WinPortSioGetControlPress(CStruct* params, CScript* script)
{
	SIO::Manager* devices = Devices();
	const int control = devices != nullptr ? devices->GetControlPress(ReadInteger(params, kDeviceNum, 0),
	                                                                  ReadInteger(params, kActionNum, 0))
	                                       : -1;
	Script::Lib::CResults(script).AddInteger(kControlNum, control);
	return control >= 0;
}

bool WinPortSioIsDirectInputGamepad(CStruct* params, CScript*)
{
	SIO::Manager* devices = Devices();
	return devices != nullptr && devices->IsDirectInputGamepad(ReadInteger(params, kDeviceNum, 0));
}

bool WinPortSioIsKeyboard(CStruct* params, CScript*)
{
	SIO::Manager* devices = Devices();
	return devices != nullptr && devices->IsKeyboard(ReadInteger(params, kDeviceNum, 0));
}

bool WinPortSioSetDevice0(CStruct* params, CScript*)
{
	if (SIO::Manager* devices = Devices())
		devices->SetDevice0(ReadInteger(params, kDeviceNum, 0));
	return true;
}

bool WinPortSioGetControlName(CStruct* params, CScript* script)
{
	SIO::Manager* devices = Devices();
	std::u16string name;
	const bool found = devices != nullptr && devices->GetControlName(ReadInteger(params, kDeviceNum, 0),
	                                                                 ReadInteger(params, kControlNum, 0), name);
	Script::Lib::CResults(script).AddLocalString(kControlName, found ? name.c_str() : u"???");
	return found;
}

// A device or action outside the table answers false and adds nothing.
bool WinPortSioGetControlBinding(CStruct* params, CScript* script)
{
	SIO::Manager* devices = Devices();
	const std::optional<int32_t> binding =
	    devices != nullptr
	        ? devices->GetControlBinding(ReadInteger(params, kDeviceNum, 0), ReadInteger(params, kActionNum, 0))
	        : std::nullopt;
	if (!binding)
		return false;
	Script::Lib::CResults(script).AddInteger(kControlNum, *binding);
	return true;
}

bool WinPortSioSetControlBinding(CStruct* params, CScript*)
{
	if (SIO::Manager* devices = Devices())
		devices->SetControlBinding(ReadInteger(params, kDeviceNum, 0), ReadInteger(params, kActionNum, 0),
		                           ReadInteger(params, kControlNum, 0));
	return true;
}

bool WinPortGetConfigNumber(CStruct* params, CScript* script)
{
	const char* name = Script::Lib::ReadString(params, kName, "", Script::Lib::ENeed::Required);
	const float fallback = Script::Lib::ReadFloat(params, kDefaultValue, 0.0f);
	const double value = Talvo::Win::GetConfigNumber(name, fallback);
	Script::Lib::CResults(script).AddFloat(kValue, static_cast<float>(value));
	return true;
}

bool WinPortSetConfigNumber(CStruct* params, CScript*)
{
	const char* name = Script::Lib::ReadString(params, kName, "", Script::Lib::ENeed::Required);
	Talvo::Win::SetConfigNumber(name, Script::Lib::ReadFloat(params, kValue, 0.0f));
	return true;
}

constexpr Script::SFunctionRow kWinportRows[] = {
    {"WinPortSioGetDevicePress", WinPortSioGetDevicePress},
    {"WinPortSioGetControlPress", WinPortSioGetControlPress},
    {"WinPortSioIsDirectInputGamepad", WinPortSioIsDirectInputGamepad},
    {"WinPortSioIsKeyboard", WinPortSioIsKeyboard},
    {"WinPortSioSetDevice0", WinPortSioSetDevice0},
    {"WinPortSioGetControlName", WinPortSioGetControlName},
    {"WinPortSioGetControlBinding", WinPortSioGetControlBinding},
    {"WinPortSioSetControlBinding", WinPortSioSetControlBinding},
    {"WinPortGetConfigNumber", WinPortGetConfigNumber},
    {"WinPortSetConfigNumber", WinPortSetConfigNumber},
};

} // namespace

std::span<const Script::SFunctionRow> WinPortScriptFunctionRows() { return kWinportRows; }

bool AddWinPortScriptFunctions() { return Script::AddScriptFunctions(kWinportRows); }

} // namespace App
