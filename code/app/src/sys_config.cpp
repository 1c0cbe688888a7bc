/*
 * Holds the run's configuration and answers questions about platform, language and profile
 * settings. Overloads without a Config argument work on GetConfig, which gives the configuration
 * of the newest CConfigScope alive or else one shared by the whole process. InitConfig fills in
 * the arguments and platform defaults but not the language, which InitLanguage sets.
 */
#include "app/sys_config.h"

#include <cstring>
#include <iterator>

#include "core/crc.h"
#include "core/text.h"
#include "wyt/wyt.h"

namespace Sys
{

using namespace Crc::literals;

namespace
{

struct LanguageSuffixRow
{
	uint32_t language;
	const char* suffix;
};

constexpr LanguageSuffixRow kLanguageSuffixes[] = {
    {"language_italian"_crc, "_i"}, {"language_japanese"_crc, "_j"}, {"language_portuguese"_crc, "_p"},
    {"language_dutch"_crc, "_d"},   {"language_spanish"_crc, "_s"},  {"language_french"_crc, "_f"},
    {"language_german"_crc, "_g"},
};

constexpr int kGameProfileSettings[] = {1, 3, 3, 0, 1};

// The newest configuration scope alive.
CConfigScope* sConfigScope = nullptr;

} // namespace

Config& GetConfig()
{
	if (sConfigScope != nullptr)
		return sConfigScope->m_config;
	static Config config;
	return config;
}

CConfigScope::CConfigScope() : m_previous(sConfigScope) { sConfigScope = this; }

// Scopes must end in the reverse order of their start: an older one ending first would put its
// predecessor back while a newer one is still alive.
CConfigScope::~CConfigScope() { sConfigScope = m_previous; }

void SetPlatformDefaults(Config& config)
{
	config.extraMemory = true;
	config.platformType = kPlatformXenon;
	config.cd = true;
}

void InitConfig(Config& config, int argumentCount, char** arguments)
{
	config.argumentCount = argumentCount;
	config.arguments = arguments;
	SetPlatformDefaults(config);
}

void InitConfig(int argumentCount, char** arguments) { InitConfig(GetConfig(), argumentCount, arguments); }

uint32_t LanguageFromCode(const char* code)
{
	if (code != nullptr)
	{
		if (std::strcmp(code, "fr") == 0)
			return Text::kLanguageFrench;
		if (std::strcmp(code, "it") == 0)
			return Text::kLanguageItalian;
		if (std::strcmp(code, "de") == 0)
			return Text::kLanguageGerman;
		if (std::strcmp(code, "es") == 0)
			return Text::kLanguageSpanish;
	}
	return Text::kLanguageEnglish;
}

void SetLanguage(Config& config, uint32_t language) { config.language = language; }

void SetLanguage(uint32_t language)
{
	// The configuration and the text system each hold the language, so both are set here; the
	// overload with a Config changes that configuration alone.
	SetLanguage(GetConfig(), language);
	Text::SetCurrentLanguage(language);
}

void InitLanguage()
{
	char code[Talvo::Win::kTextBufferLength] = {};
	SetLanguage(LanguageFromCode(Talvo::Win::GetLanguage(code)));
}

const char* LanguageSuffix(uint32_t language)
{
	for (const LanguageSuffixRow& row : kLanguageSuffixes)
	{
		if (row.language == language)
			return row.suffix;
	}
	// A language without a row gets an empty string, not null, so the result can be appended
	// unchecked.
	return "";
}

const char* GetLanguageSuffix() { return LanguageSuffix(GetConfig().language); }

const char* PlatformDir(int platformType)
{
	switch (platformType)
	{
	case 1:
	case 2:
	case 3:
		return "ps2";
	case 4:
		return "xbx";
	case 5:
		return "ngc";
	case 7:
	case 8:
		return "ps3";
	// Types without a case, such as 0 and 6, land here too.
	default:
		return "xen";
	}
}

const char* GetPlatformDir() { return PlatformDir(GetConfig().platformType); }

int GetPlatformType() { return GetConfig().platformType; }

void SetProgressive(Config& config, bool progressive)
{
	// In other video modes the request is dropped silently and the old value stays.
	if (config.videoMode == kVideoModeNtsc)
		config.progressive = progressive;
}

bool SetFrameRate(Config& config, int frameRate)
{
	// A rate of 30, say, is refused and the old rate stays.
	if (frameRate != 50 && frameRate != 60)
		return false;
	config.frameRate = frameRate;
	return true;
}

int GetGameProfileSetting(int setting)
{
	// Five entries make 0 to 4 valid: 4 gives 1, while 5 gives -1. No entry may itself be -1,
	// because the script function takes that as a failure.
	if (setting < 0 || setting >= static_cast<int>(std::size(kGameProfileSettings)))
		return -1;
	return kGameProfileSettings[setting];
}

// No box is shown, so the script that asks for one is answered false.
bool ShowPlatformMessageBox(const PlatformMessageBox&) { return false; }

} // namespace Sys
