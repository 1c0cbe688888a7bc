/*
 * Answers from the environment, the password database and /proc, treating a relative path like a
 * missing one and reporting failure as an empty string or false.
 */
#include "host/process.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Host
{

namespace
{

std::string AbsoluteVariable(const char* name)
{
	const char* value = std::getenv(name);
	return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder()
{
	std::string home = AbsoluteVariable("HOME");
	if (!home.empty())
		return home;
	const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	// sysconf gives -1 when it has no suggested size, so 16384 bytes stand in.
	std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	passwd entry{};
	passwd* found = nullptr;
	// A missing user entry still returns 0, with found left null. pw_dir points into buffer, so
	// the returned string copies it before buffer goes.
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
	    found->pw_dir != nullptr && found->pw_dir[0] == '/')
		return found->pw_dir;
	return {};
}

} // namespace

bool SetEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

std::string ExecutableFolder()
{
	std::error_code error;
	const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
	if (error || !executable.is_absolute())
		return {};
	return executable.parent_path().string();
}

std::string UserCacheBase()
{
	std::string base = AbsoluteVariable("XDG_CACHE_HOME");
	if (!base.empty())
		return base;
	const std::string home = HomeFolder();
	// The empty check keeps a missing home from yielding /.cache at the root.
	return home.empty() ? std::string() : home + "/.cache";
}

} // namespace Host
