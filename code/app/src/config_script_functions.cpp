/*
 * Answers scripts' questions about the system configuration and lets them change it. SetConfig is
 * the main writer: it stores the settings and passes language, build mode and frame rate on to the
 * text utilities, the debug log and the frame timer, so these stay in step with the configuration.
 * The small query members then read the same configuration back, either as a true or false answer
 * or as a value added to the script's results. A few plain functions need no configuration and
 * give fixed answers or forward to the system and platform libraries. The table at the end binds
 * script names to both kinds.
 */
#include "app/config_script_functions.h"

#include <optional>

#include "app/capture_device.h"
#include "app/sys_config.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timer.h"
#include "files/debug_log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/values/struct.h"
#include "wyt/wyt.h"

namespace App
{

namespace
{

namespace Key = Script::LibKey;
using Script::CScript;
using Script::CStruct;

// Pairs the word a script gives with the language number that the configuration and the text
// utilities use.
struct SLanguageWord
{
	uint32_t word;
	uint32_t language;
};

constexpr SLanguageWord kLanguageWords[] = {
    {Key::kEnglish, Text::kLanguageEnglish}, {Key::kFrench, Text::kLanguageFrench},
    {Key::kGerman, Text::kLanguageGerman},   {Key::kItalian, Text::kLanguageItalian},
    {Key::kSpanish, Text::kLanguageSpanish},
};

} // namespace

CConfigScriptFunctions::CConfigScriptFunctions(Sys::Config& config, File::CDebugLog& debugLog, Sys::CFrameTimer& timer)
    : m_config(config), m_debugLog(debugLog), m_timer(timer)
{
}

// Exact comparison: a configured language outside the five asked for below makes all five queries
// answer false.
bool CConfigScriptFunctions::IsLanguage(uint32_t language) const { return m_config.language == language; }

bool CConfigScriptFunctions::English(CStruct*, CScript*) { return IsLanguage(Text::kLanguageEnglish); }
bool CConfigScriptFunctions::French(CStruct*, CScript*) { return IsLanguage(Text::kLanguageFrench); }
bool CConfigScriptFunctions::German(CStruct*, CScript*) { return IsLanguage(Text::kLanguageGerman); }
bool CConfigScriptFunctions::Italian(CStruct*, CScript*) { return IsLanguage(Text::kLanguageItalian); }
bool CConfigScriptFunctions::Spanish(CStruct*, CScript*) { return IsLanguage(Text::kLanguageSpanish); }

// The build-mode switch is also the debug log's release switch: while it is set the log writes nothing.
void CConfigScriptFunctions::SetBuildMode(bool cd)
{
	// Both must change together, or the CD query and the debug log would disagree about the build
	// mode.
	m_config.cd = cd;
	m_debugLog.SetReleaseFlag(cd);
}

// The language also becomes the text utilities' current language, and the frame rate the one the frame timer
// reads when it starts.
bool CConfigScriptFunctions::SetConfig(CStruct* params, CScript*)
{
	Sys::Config& config = m_config;
	uint32_t word = 0;
	if (params != nullptr && params->GetChecksum(Key::kLanguage, &word))
	{
		// A word that matches no row leaves the language as it was, without a message.
		for (const SLanguageWord& row : kLanguageWords)
		{
			if (row.word == word)
			{
				Sys::SetLanguage(config, row.language);
				Text::SetCurrentLanguage(row.language);
			}
		}
	}
	// The flags of each pair are tested one after the other, so the second wins when a script
	// gives both: cd with not-cd ends with the build mode off, and PAL with NTSC ends as NTSC.
	// With neither flag the setting is kept.
	if (Script::Lib::HasFlag(params, Key::kCd))
		SetBuildMode(true);
	if (Script::Lib::HasFlag(params, Key::kNotCd))
		SetBuildMode(false);
	if (Script::Lib::HasFlag(params, Key::kGotExtraMemory))
		config.extraMemory = true;
	if (Script::Lib::HasFlag(params, Key::kNoExtraMemory))
		config.extraMemory = false;
	if (Script::Lib::HasFlag(params, Key::kPal))
		config.videoMode = Sys::kVideoModePal;
	if (Script::Lib::HasFlag(params, Key::kNtsc))
		config.videoMode = Sys::kVideoModeNtsc;
	int32_t frameRate = 0;
	// The frame timer knows 50 and 60 frames a second only; other rates are refused with a message.
	if (params != nullptr && params->GetInteger(Key::kFrameRate, &frameRate))
	{
		// The timer follows only once the configuration has accepted the rate. A request for 30 is
		// logged and the timer keeps its setting, yet SetConfig still answers true, and the
		// settings made above stay in force.
		if (Sys::SetFrameRate(config, frameRate))
			m_timer.SetFrameRateSetting(frameRate);
		else
			Core::Log(Core::LogChannel::Plain, Core::LogLevel::Error, "SetConfig: frame rate %d refused (50 or 60)",
			          frameRate);
	}
	return true;
}

bool CConfigScriptFunctions::Cd(CStruct*, CScript*) { return m_config.cd; }
bool CConfigScriptFunctions::NotCd(CStruct*, CScript*) { return !m_config.cd; }
bool CConfigScriptFunctions::GotExtraMemory(CStruct*, CScript*) { return m_config.extraMemory; }
// Every video mode other than NTSC counts as PAL, including a value that is neither of the two
// constants.
bool CConfigScriptFunctions::Pal(CStruct*, CScript*) { return m_config.videoMode != Sys::kVideoModeNtsc; }

bool CConfigScriptFunctions::GetTerritory(CStruct*, CScript* script)
{
	// Starts as "other", so a territory outside the three cases still gives the script a result.
	uint32_t territory = Key::kTerritoryOther;
	switch (m_config.territory)
	{
	case Sys::kTerritoryEurope:
		territory = Key::kTerritoryEurope;
		break;
	case Sys::kTerritoryUnitedStates:
		territory = Key::kTerritoryUs;
		break;
	case Sys::kTerritoryAsia:
		territory = Key::kTerritoryAsia;
		break;
	default:
		break;
	}
	Script::Lib::CResults(script).AddChecksum(Key::kTerritory, territory);
	return true;
}

bool CConfigScriptFunctions::SetAsianFontScale(CStruct* params, CScript*)
{
	// A call without an unnamed number keeps the present scale and still answers true.
	if (const std::optional<float> scale = Script::Lib::UnnamedFloat(params))
		m_asianFontScale = *scale;
	return true;
}

// ---- Platform queries: the answers of the console platform whose data this program reads.

bool CConfigScriptFunctions::IsPs3(CStruct*, CScript*)
{
	// Two platform types share this answer, matching the two cases that PlatformName gives the
	// same name.
	return m_config.platformType == 7 || m_config.platformType == 8;
}
bool CConfigScriptFunctions::IsXenon(CStruct*, CScript*) { return m_config.platformType == Sys::kPlatformXenon; }
bool CConfigScriptFunctions::IsWin32(CStruct*, CScript*) { return m_config.platformType == 9; }

namespace
{

// Accepts the script's call and prints nothing.
bool PrintConfig(CStruct*, CScript*) { return true; }

bool IsWinPort(CStruct*, CScript*) { return true; }
bool NotIsMacPort(CStruct*, CScript*) { return true; }

// Turns a platform type into the checksum that scripts compare with. Several types can share one
// name: 1, 2 and 3 all give kPs2, and 7 and 8 both give kPs3. A type outside 1 to 9 gives 0.
uint32_t PlatformName(int type)
{
	switch (type)
	{
	case 1:
	case 2:
	case 3:
		return Key::kPs2;
	case 4:
		return Key::kXBox;
	case 5:
		return Key::kNgc;
	case 6:
		return Key::kXenon;
	case 7:
	case 8:
		return Key::kPs3;
	case 9:
		return Key::kWin32;
	default:
		return 0;
	}
}

} // namespace

bool CConfigScriptFunctions::GetPlatform(CStruct*, CScript* script)
{
	// The result is added even for an unknown type, so a script then finds a platform of 0 instead
	// of no platform.
	Script::Lib::CResults(script).AddChecksum(Key::kPlatform, PlatformName(m_config.platformType));
	return true;
}

bool CConfigScriptFunctions::GetPlatformExt(CStruct*, CScript* script)
{
	Script::Lib::CResults(script).AddString(Key::kPlatformExt, Sys::PlatformDir(m_config.platformType));
	return true;
}

namespace
{

// The platform library's version text ("Bad Version" until it has read one).
bool WinPortGetAppFullVersion(CStruct*, CScript* script)
{
	char version[Talvo::Win::kTextBufferLength];
	Script::Lib::CResults(script).AddString(Key::kVersionString, Talvo::Win::GetFullVersion(version));
	return true;
}

bool StartDelaySystemUI(CStruct*, CScript*)
{
	// The system call has an empty body in this program; the row exists so that scripts calling it
	// carry on with a true answer.
	Sys::BeginDelaySystemUI();
	return true;
}

bool StopDelaySystemUI(CStruct*, CScript*)
{
	Sys::EndDelaySystemUI();
	return true;
}

// Always false, in keeping with the start and stop calls above, which delay nothing.
bool SystemUIDelayed(CStruct*, CScript*) { return false; }

// Members and plain functions stand side by side here. "PAL" and "IsPal" are two names for the
// same member, so a change to it reaches both.
constexpr Script::SFunctionRow kConfigRows[] = {
    {"English", Script::Member<&CConfigScriptFunctions::English>()},
    {"French", Script::Member<&CConfigScriptFunctions::French>()},
    {"German", Script::Member<&CConfigScriptFunctions::German>()},
    {"Italian", Script::Member<&CConfigScriptFunctions::Italian>()},
    {"Spanish", Script::Member<&CConfigScriptFunctions::Spanish>()},
    {"SetConfig", Script::Member<&CConfigScriptFunctions::SetConfig>()},
    {"PrintConfig", PrintConfig},
    {"CD", Script::Member<&CConfigScriptFunctions::Cd>()},
    {"NotCD", Script::Member<&CConfigScriptFunctions::NotCd>()},
    {"GotExtraMemory", Script::Member<&CConfigScriptFunctions::GotExtraMemory>()},
    {"PAL", Script::Member<&CConfigScriptFunctions::Pal>()},
    {"IsPal", Script::Member<&CConfigScriptFunctions::Pal>()},
    {"GetTerritory", Script::Member<&CConfigScriptFunctions::GetTerritory>()},
    {"SetAsianFontScale", Script::Member<&CConfigScriptFunctions::SetAsianFontScale>()},
    {"IsPS3", Script::Member<&CConfigScriptFunctions::IsPs3>()},
    {"IsXENON", Script::Member<&CConfigScriptFunctions::IsXenon>()},
    {"IsWIN32", Script::Member<&CConfigScriptFunctions::IsWin32>()},
    {"IsWinPort", IsWinPort},
    {"NotIsMacPort", NotIsMacPort},
    {"GetPlatform", Script::Member<&CConfigScriptFunctions::GetPlatform>()},
    {"GetPlatformExt", Script::Member<&CConfigScriptFunctions::GetPlatformExt>()},
    {"WinPortGetAppFullVersion", WinPortGetAppFullVersion},
    {"StartDelaySystemUI", StartDelaySystemUI},
    {"StopDelaySystemUI", StopDelaySystemUI},
    {"SystemUIDelayed", SystemUIDelayed},
};

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Script::SFunctionRow> ConfigScriptFunctionRows() { return kConfigRows; }

} // namespace App
