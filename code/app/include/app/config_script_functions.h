// The configuration and platform family of the script-function library: the language, build-mode, extra-memory,
// video-standard, frame-rate and territory switches of the system configuration (Sys::Config), the platform
// queries (with the platform library's version text), and the requests to hold back the platform's own user
// interface.
//
// The rows that read or change the configuration, and SetAsianFontScale, are members of the family's owner,
// CConfigScriptFunctions, made over the configuration it serves, the debug log whose release switch follows the
// build mode and the frame timer whose frame-rate setting follows the frame-rate switch (the entry gives it the
// program's: the process's configuration, debug log and frame timer); the others are plain functions. The family is
// also the source of the Asian font scale the 2D list's text draws with. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "app/sys_config.h"
#include "gel/scripting/loading/script_functions.h"
#include "render/scene/asian_font_scale.h"

namespace File
{
class CDebugLog;
}

namespace Sys
{
class CFrameTimer;
}

namespace App
{

// The rows, in the form the script-function table takes them.
std::span<const Script::SFunctionRow> ConfigScriptFunctionRows();

class CConfigScriptFunctions final : public VynXenon::IAsianFontScale
{
public:
	// The configuration, the debug log and the timer outlive the family.
	CConfigScriptFunctions(Sys::Config& config, File::CDebugLog& debugLog, Sys::CFrameTimer& timer);

	// The scale of Asian fonts that SetAsianFontScale sets. kDefaultAsianFontScale until a script sets it.
	float GetAsianFontScale() const override { return m_asianFontScale; }

	// The rows' members. A language SetConfig sets also becomes the text utilities' current language, and a frame
	// rate it sets the timer's frame-rate setting.
	bool English(Script::CStruct* params, Script::CScript* script);
	bool French(Script::CStruct* params, Script::CScript* script);
	bool German(Script::CStruct* params, Script::CScript* script);
	bool Italian(Script::CStruct* params, Script::CScript* script);
	bool Spanish(Script::CStruct* params, Script::CScript* script);
	bool SetConfig(Script::CStruct* params, Script::CScript* script);
	bool Cd(Script::CStruct* params, Script::CScript* script);
	bool NotCd(Script::CStruct* params, Script::CScript* script);
	bool GotExtraMemory(Script::CStruct* params, Script::CScript* script);
	bool Pal(Script::CStruct* params, Script::CScript* script);
	bool GetTerritory(Script::CStruct* params, Script::CScript* script);
	bool SetAsianFontScale(Script::CStruct* params, Script::CScript* script);
	bool IsPs3(Script::CStruct* params, Script::CScript* script);
	bool IsXenon(Script::CStruct* params, Script::CScript* script);
	bool IsWin32(Script::CStruct* params, Script::CScript* script);
	bool GetPlatform(Script::CStruct* params, Script::CScript* script);
	bool GetPlatformExt(Script::CStruct* params, Script::CScript* script);

private:
	bool IsLanguage(uint32_t language) const;
	void SetBuildMode(bool cd);

	Sys::Config& m_config;
	File::CDebugLog& m_debugLog;
	Sys::CFrameTimer& m_timer;
	float m_asianFontScale = VynXenon::kDefaultAsianFontScale;
};

} // namespace App
