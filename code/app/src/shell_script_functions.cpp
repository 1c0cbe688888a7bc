/*
 * Gives the scripts their functions for profile settings and the platform message box. A table
 * pairs each script name with a plain function or, through Script::Member, with a method of
 * CShellScriptFunctions, which needs the services to reach the caller's parameters. Requests are
 * read out of the script's structure here and answered by the Sys functions.
 */
#include "app/shell_script_functions.h"

#include "app/shell_services.h"
#include "app/sys_config.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace App
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kSettingKey = 0xD01D4CFF;
constexpr uint32_t kMessageBoxOptionsKey = 0x5AC08AD5;

// Nothing needs reading on this platform: the settings are fixed.
bool StartGameProfileSettingsRead(Script::CStruct*, Script::CScript*) { return true; }

// The read counts as finished whenever it is asked about, since none was ever under way.
bool GameProfileSettingsFinished(Script::CStruct*, Script::CScript*) { return true; }

bool CreatePlatformMessageBox(Script::CStruct* params, Script::CScript*)
{
	Sys::PlatformMessageBox request;
	if (params != nullptr)
	{
		int32_t number = 0;
		if (params->GetInteger("user"_crc, &number))
			request.user = number;
		params->GetLocalString("title"_crc, &request.title);
		params->GetLocalString("message"_crc, &request.message);
		Script::CArray* buttons = nullptr;
		if (params->GetArray("buttons"_crc, &buttons) && buttons != nullptr &&
		    buttons->GetType() == Script::ESymbolType::LocalString)
		{
			// At most two buttons are taken: of an array of three the last is ignored, and a null
			// string leaves that button at its default.
			for (uint32_t i = 0; i < 2 && i < buttons->GetSize(); ++i)
			{
				if (const char16_t* text = buttons->GetLocalString(i))
					request.buttons[i] = text;
			}
		}
		if (params->GetInteger(kMessageBoxOptionsKey, &number))
			request.options = number;
	}
	return Sys::ShowPlatformMessageBox(request);
}

// Does nothing on this platform but answer true.
bool ReQBRAll(Script::CStruct*, Script::CScript*) { return true; }

constexpr Script::SFunctionRow kShellRows[] = {
    {"StartGameProfileSettingsRead", StartGameProfileSettingsRead},
    {"GameProfileSettingsFinished", GameProfileSettingsFinished},
    {"GetGameProfileSetting", Script::Member<&CShellScriptFunctions::GetGameProfileSetting>()},
    {"CreatePlatformMessageBox", CreatePlatformMessageBox},
    {"ReQBRAll", ReQBRAll},
};

} // namespace

std::span<const Script::SFunctionRow> ShellScriptFunctionRows() { return kShellRows; }

CShellScriptFunctions::CShellScriptFunctions(const Services& services) : m_services(services) {}

bool CShellScriptFunctions::GetGameProfileSetting(Script::CStruct* params, Script::CScript* script)
{
	// A call without parameters asks for setting 0.
	int32_t setting = 0;
	if (params != nullptr)
		params->GetInteger(kSettingKey, &setting);
	const int value = Sys::GetGameProfileSetting(setting);
	if (Script::CStruct* results = m_services.scripts->GetCallerParams(script))
		results->AddInteger("game_setting"_crc, value);
	// Setting 1 writes 3 and answers true. Setting 5 is past the table, so it answers false,
	// though its -1 is still written to the results.
	return value != -1;
}

} // namespace App
