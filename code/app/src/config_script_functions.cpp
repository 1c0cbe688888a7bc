#include "app/config_script_functions.h"

#include <optional>

#include "app/capture_device.h"
#include "app/sys_config.h"
#include "core/log.h"
#include "core/text.h"
#include "files/debug_log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "wyt/wyt.h"

namespace App
{

namespace
{

namespace Key = Script::LibKey;
using Script::CScript;
using Script::CStruct;

float sAsianFontScale = 1.0f;

bool IsLanguage(uint32_t language) { return Sys::GetConfig().language == language; }

bool English(CStruct*, CScript*) { return IsLanguage(Text::kLanguageEnglish); }
bool French(CStruct*, CScript*) { return IsLanguage(Text::kLanguageFrench); }
bool German(CStruct*, CScript*) { return IsLanguage(Text::kLanguageGerman); }
bool Italian(CStruct*, CScript*) { return IsLanguage(Text::kLanguageItalian); }
bool Spanish(CStruct*, CScript*) { return IsLanguage(Text::kLanguageSpanish); }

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

// The build-mode switch is also the debug log's release switch: while it is set the log writes nothing.
void SetBuildMode(bool cd)
{
	Sys::GetConfig().cd = cd;
	File::GetDebugLog().SetReleaseFlag(cd);
}

bool SetConfig(CStruct* params, CScript*)
{
	Sys::Config& config = Sys::GetConfig();
	uint32_t word = 0;
	if (params != nullptr && params->GetChecksum(Key::kLanguage, &word))
	{
		for (const SLanguageWord& row : kLanguageWords)
		{
			if (row.word == word)
				Sys::SetLanguage(row.language);
		}
	}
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
	if (params != nullptr && params->GetInteger(Key::kFrameRate, &frameRate) && !Sys::SetFrameRate(frameRate))
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Error, "SetConfig: frame rate %d refused (50 or 60)",
		          frameRate);
	return true;
}

bool PrintConfig(CStruct*, CScript*) { return true; }

bool Cd(CStruct*, CScript*) { return Sys::GetConfig().cd; }
bool NotCd(CStruct*, CScript*) { return !Sys::GetConfig().cd; }
bool GotExtraMemory(CStruct*, CScript*) { return Sys::GetConfig().extraMemory; }
bool Pal(CStruct*, CScript*) { return Sys::GetConfig().videoMode != Sys::kVideoModeNtsc; }

bool GetTerritory(CStruct*, CScript* script)
{
	uint32_t territory = Key::kTerritoryOther;
	switch (Sys::GetConfig().territory)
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

bool SetAsianFontScaleFunction(CStruct* params, CScript*)
{
	if (const std::optional<float> scale = Script::Lib::UnnamedFloat(params))
		SetAsianFontScale(*scale);
	return true;
}

// ---- Platform queries: the answers of the console platform whose data this program reads.

int PlatformType() { return Sys::GetConfig().platformType; }

bool IsPs3(CStruct*, CScript*) { return PlatformType() == 7 || PlatformType() == 8; }
bool IsXenon(CStruct*, CScript*) { return PlatformType() == Sys::kPlatformXenon; }
bool IsWin32(CStruct*, CScript*) { return PlatformType() == 9; }
bool IsWinPort(CStruct*, CScript*) { return true; }
bool NotIsMacPort(CStruct*, CScript*) { return true; }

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

bool GetPlatform(CStruct*, CScript* script)
{
	Script::Lib::CResults(script).AddChecksum(Key::kPlatform, PlatformName(PlatformType()));
	return true;
}

bool GetPlatformExt(CStruct*, CScript* script)
{
	Script::Lib::CResults(script).AddString(Key::kPlatformExt, Sys::GetPlatformDir());
	return true;
}

// The platform library's version text ("Bad Version" until it has read one).
bool WinPortGetAppFullVersion(CStruct*, CScript* script)
{
	char version[Talvo::Win::kTextBufferLength];
	Script::Lib::CResults(script).AddString(Key::kVersionString, Talvo::Win::GetFullVersion(version));
	return true;
}

bool StartDelaySystemUI(CStruct*, CScript*)
{
	Sys::BeginDelaySystemUI();
	return true;
}

bool StopDelaySystemUI(CStruct*, CScript*)
{
	Sys::EndDelaySystemUI();
	return true;
}

bool SystemUIDelayed(CStruct*, CScript*) { return false; }

constexpr Script::SFunctionRow kRows[] = {
    {"English", English},
    {"French", French},
    {"German", German},
    {"Italian", Italian},
    {"Spanish", Spanish},
    {"SetConfig", SetConfig},
    {"PrintConfig", PrintConfig},
    {"CD", Cd},
    {"NotCD", NotCd},
    {"GotExtraMemory", GotExtraMemory},
    {"PAL", Pal},
    {"IsPal", Pal},
    {"GetTerritory", GetTerritory},
    {"SetAsianFontScale", SetAsianFontScaleFunction},
    {"IsPS3", IsPs3},
    {"IsXENON", IsXenon},
    {"IsWIN32", IsWin32},
    {"IsWinPort", IsWinPort},
    {"NotIsMacPort", NotIsMacPort},
    {"GetPlatform", GetPlatform},
    {"GetPlatformExt", GetPlatformExt},
    {"WinPortGetAppFullVersion", WinPortGetAppFullVersion},
    {"StartDelaySystemUI", StartDelaySystemUI},
    {"StopDelaySystemUI", StopDelaySystemUI},
    {"SystemUIDelayed", SystemUIDelayed},
};

} // namespace

std::span<const Script::SFunctionRow> ConfigScriptFunctionRows() { return kRows; }

bool AddConfigScriptFunctions() { return Script::AddScriptFunctions(kRows); }

float GetAsianFontScale() { return sAsianFontScale; }

void SetAsianFontScale(float scale) { sAsianFontScale = scale; }

} // namespace App
