// A run with "--headless" is the same however the program is started: SDL's
// offscreen video driver, the dummy audio driver, and a folder of its own,
// ${XDG_CACHE_HOME:-~/.cache}/Zub/headless, handed to the platform library as
// both XDG_CONFIG_HOME and XDG_DATA_HOME. Its configuration store starts every
// run from the settings file data/config/headless.xml beside the program (an
// 800 x 600 window), so the player's configuration is never read or written;
// its saves (the career), screenshots and dumps go to that folder too, so the
// player's saves are never read or written either (headless runs keep their
// own career from one run to the next). The run's TalvoLog.txt stays in that
// folder to be read afterwards.
//
// Main thread, while the program sets itself up: the environment is set
// before the platform library and SDL start, the store's file after the
// platform library started and before the first configuration call reads it.
#pragma once

#include <string>

namespace App
{

// Below the program's folder.
inline constexpr const char* kHeadlessSettingsFile = "data/config/headless.xml";
// Below the user's cache folder.
inline constexpr const char* kHeadlessFolder = "Zub/headless";
inline constexpr const char* kConfigFileName = "TalvoConfig.xml";

struct HeadlessRun
{
	std::string settingsFile; // data/config/headless.xml beside the program
	std::string configHome;   // the run's XDG_CONFIG_HOME
};

// Finds the settings file, makes the folder and sets the environment. False
// with the reason when the settings file is not beside the program or the
// folder cannot be made.
bool PrepareHeadlessRun(HeadlessRun& run, std::string& error);

// Replaces the store's file in `storeFolder` (the platform library's
// non-visible folder, below the run's XDG_CONFIG_HOME) with the settings.
bool SeedHeadlessSettings(const HeadlessRun& run, const std::string& storeFolder, std::string& error);

} // namespace App
