// The system configuration: the process-wide settings the rest of the program
// asks for (platform type, language, territory, video mode and frame rate, and
// the extra-memory, CD and progressive flags), with the platform and language
// words that data-file names carry.
//
// The entry function fills the program's configuration (GetConfig) at
// start-up (InitConfig, InitLanguage) and gives it to the configuration
// family of script functions, which reads and changes it later; tests make
// configurations of their own. Main thread only.
#pragma once

#include <cstdint>

namespace Sys
{

// The platform type this program reports (the console type whose data it
// reads): "IsXENON" is true for it and its data files carry the word "xen".
inline constexpr int kPlatformXenon = 6;

inline constexpr int kVideoModePal = 0;
inline constexpr int kVideoModeNtsc = 1;

// Territory numbers; any other value is "other".
inline constexpr int kTerritoryEurope = 1;
inline constexpr int kTerritoryUnitedStates = 2;
inline constexpr int kTerritoryAsia = 3;

struct Config
{
	int platformType = 0;
	bool extraMemory = false; // debug heap, debug packages and the checksum-name table
	bool cd = false;          // the release switch: set, the debug log writer does nothing
	bool progressive = false;
	int videoMode = kVideoModeNtsc;
	int frameRate = 60;    // 50 or 60
	uint32_t language = 0; // a language name checksum; 0 until InitLanguage
	int territory = 0;
	int argumentCount = 0;
	char** arguments = nullptr;
};

// The process-wide configuration: the newest CConfigScope's while one is alive, else the process's own.
Config& GetConfig();

// A configuration of its own (a test's) that stands in for the process's while the scope is alive; scopes nest.
class CConfigScope
{
public:
	CConfigScope();
	~CConfigScope();
	CConfigScope(const CConfigScope&) = delete;
	CConfigScope& operator=(const CConfigScope&) = delete;

	Config& Get() { return m_config; }

private:
	friend Config& GetConfig();

	Config m_config;
	CConfigScope* m_previous;
};

// Extra memory on, platform type 6, CD on.
void SetPlatformDefaults(Config& config);

// Stores the argument list and applies the platform defaults. No switch of
// the list is read: the program recognises none.
void InitConfig(Config& config, int argumentCount, char** arguments);
void InitConfig(int argumentCount, char** arguments);

// The language checksum for a two-letter language code: "fr", "it", "de" and
// "es" name French, Italian, German and Spanish; anything else (null too) is
// English.
uint32_t LanguageFromCode(const char* code);
// Sets the configuration's language; the process-wide form also makes it the
// text utilities' current language.
void SetLanguage(Config& config, uint32_t language);
void SetLanguage(uint32_t language);
// The language from the platform library's language code.
void InitLanguage();

// The file-name suffix of localised data for a language ("_i", "_j", "_p",
// "_d", "_s", "_f", "_g"); "" for any other, English included.
const char* LanguageSuffix(uint32_t language);
const char* GetLanguageSuffix();

// The platform word that data-file names carry: types 1-3 "ps2", 4 "xbx",
// 5 "ngc", 7-8 "ps3", any other "xen".
const char* PlatformDir(int platformType);
const char* GetPlatformDir();
int GetPlatformType();

// Kept only in NTSC: in PAL the call changes nothing.
void SetProgressive(Config& config, bool progressive);

// 50 or 60; any other value is refused (false). The frame timer's rate is
// the caller's to set (the configuration family sets it).
bool SetFrameRate(Config& config, int frameRate);

// This platform's fixed answers to the player's game-profile settings 0-4;
// -1 for any other setting number.
int GetGameProfileSetting(int setting);

// A message box request of the scripts. This platform has no such box: the
// request is refused (false) and nothing is shown.
struct PlatformMessageBox
{
	int user = 0;
	const char16_t* title = nullptr;
	const char16_t* message = nullptr;
	const char16_t* buttons[2] = {u"", u""};
	int options = 0;
};
bool ShowPlatformMessageBox(const PlatformMessageBox& request);

} // namespace Sys
