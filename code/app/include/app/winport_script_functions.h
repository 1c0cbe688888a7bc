// The PC port's script functions: the option screens' device choice,
// control capture, control names and bindings (over the PC input-device
// manager), and numbers of the platform library's configuration store.
// Devices are numbered 0-3 as the manager numbers them. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace SIO
{
class Manager;
}

namespace App
{

// The family's owner: the rows that read the PC input devices are its members, over the manager that the holder
// `devices` points at when a row runs (null: none, and a row answers as for no device); the configuration rows are
// plain functions. The holder outlives the family.
class CWinPortScriptFunctions
{
public:
	explicit CWinPortScriptFunctions(SIO::Manager* const& devices) : m_devices(devices) {}
	CWinPortScriptFunctions(const CWinPortScriptFunctions&) = delete;
	CWinPortScriptFunctions& operator=(const CWinPortScriptFunctions&) = delete;

	static std::span<const Script::SFunctionRow> Rows();

	// The rows' members.
	bool SioGetDevicePress(Script::CStruct* params, Script::CScript* script);
	bool SioGetControlPress(Script::CStruct* params, Script::CScript* script);
	bool SioIsDirectInputGamepad(Script::CStruct* params, Script::CScript* script);
	bool SioIsKeyboard(Script::CStruct* params, Script::CScript* script);
	bool SioSetDevice0(Script::CStruct* params, Script::CScript* script);
	bool SioGetControlName(Script::CStruct* params, Script::CScript* script);
	// A device or action outside the table answers false and adds nothing.
	bool SioGetControlBinding(Script::CStruct* params, Script::CScript* script);
	bool SioSetControlBinding(Script::CStruct* params, Script::CScript* script);

private:
	SIO::Manager* const& m_devices;
};

} // namespace App
