/*
 * Sets up a run without a visible window in two steps that share one HeadlessRun.
 * PrepareHeadlessRun locates the settings file beside the program, makes the run's folder and
 * points the environment at it; SeedHeadlessSettings then copies those settings over the
 * configuration file in the folder its caller names. Each step stops at its first failure and
 * returns false with a message in error.
 */
#include "app/headless_run.h"

#include <filesystem>
#include <system_error>

#include "host/process.h"
#include "host/video_sdl.h"

namespace App
{

namespace fs = std::filesystem;

bool PrepareHeadlessRun(HeadlessRun& run, std::string& error)
{
	const std::string programFolder = Host::ExecutableFolder();
	if (programFolder.empty())
	{
		error = "--headless: the program's folder is not known, so its settings cannot be found";
		return false;
	}
	run.settingsFile = programFolder + "/" + kHeadlessSettingsFile;
	std::error_code failure;
	// This overload reports through failure instead of throwing, so a path that cannot be queried
	// also counts as missing.
	if (!fs::is_regular_file(run.settingsFile, failure))
	{
		error = "--headless: its settings " + run.settingsFile + " are missing";
		return false;
	}
	const std::string cacheBase = Host::UserCacheBase();
	if (cacheBase.empty())
	{
		error = "--headless: no folder of its own (neither XDG_CACHE_HOME nor a home folder)";
		return false;
	}
	run.configHome = cacheBase + "/" + kHeadlessFolder;
	// The return value is false for a folder that already exists, so only the error code tells a
	// real failure.
	fs::create_directories(run.configHome, failure);
	if (failure)
	{
		error = "--headless: its folder " + run.configHome + " cannot be made: " + failure.message();
		return false;
	}
	// The platform library keeps the configuration and log under XDG_CONFIG_HOME and the player's data (the saves,
	// screenshots and dumps) under XDG_DATA_HOME: both are the run's own folder.
	if (!Host::SetEnvironment("XDG_CONFIG_HOME", run.configHome.c_str()) ||
	    !Host::SetEnvironment("XDG_DATA_HOME", run.configHome.c_str()) ||
	    !Host::SetEnvironment("SDL_AUDIODRIVER", "dummy"))
	{
		error = "--headless: the environment cannot be set";
		return false;
	}
	Host::UseOffscreenVideoDriver();
	return true;
}

bool SeedHeadlessSettings(const HeadlessRun& run, const std::string& storeFolder, std::string& error)
{
	if (storeFolder.empty())
	{
		error = "--headless: the platform library names no configuration folder";
		return false;
	}
	const fs::path store = fs::path(storeFolder) / kConfigFileName;
	std::error_code failure;
	fs::copy_file(run.settingsFile, store, fs::copy_options::overwrite_existing, failure);
	// The copy may take over read-only permissions from the source; replacing them leaves a file
	// its owner can write.
	if (!failure)
		fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write, failure);
	if (failure)
	{
		error = "--headless: " + run.settingsFile + " cannot be copied to " + store.string() + ": " + failure.message();
		return false;
	}
	return true;
}

} // namespace App
