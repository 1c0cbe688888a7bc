// The process's place in the operating system: its environment, the folder
// of its executable and the user's cache folder. The program calls these while
// it sets itself up, on the main thread, before any other thread exists and
// before the libraries that read the environment start (setenv is not safe
// beside a thread that reads the environment).
#pragma once

#include <string>

namespace Host
{

// Sets (replacing) an environment variable; false when the system refuses.
bool SetEnvironment(const char* name, const char* value);

// The absolute folder of the running executable, links resolved; empty when
// the system does not say.
std::string ExecutableFolder();

// The user's base folder for caches: $XDG_CACHE_HOME when it is absolute,
// else the home folder's ".cache" ($HOME when absolute, else the password
// entry's). Empty when there is no home folder either.
std::string UserCacheBase();

} // namespace Host
