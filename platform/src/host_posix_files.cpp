// Folders and files over POSIX, and the XDG base directories.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "files.h"

namespace Wyt
{
namespace
{

std::string AbsoluteEnv(const char* name)
{
	const char* value = std::getenv(name);
	if (!value || value[0] != '/')
		return {};
	return value;
}

// HOME comes first, then the folder in the user database for the real user id; empty when neither
// is an absolute path.
std::string HomeFolder()
{
	std::string home = AbsoluteEnv("HOME");
	if (!home.empty())
		return home;
	// sysconf gives -1 when the system states no limit, hence the fixed size.
	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
	passwd entry{};
	passwd* found = nullptr;
	// A user without an entry also gives 0, so found is checked as well. pw_dir points into the
	// buffer, and the returned string copies it in time.
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
	    found->pw_dir[0] == '/')
		return found->pw_dir;
	return {};
}

// ReplaceFileContents writes its new file under the path and this suffix,
// whose X's mkostemp replaces with letters and digits.
constexpr std::string_view kReplacementSuffix = ".XXXXXX";

// For the stem "TalvoConfig.xml", "TalvoConfig.xml.a1B2c3" passes, while "TalvoConfig.xml.bad" and
// "TalvoConfig.xml.bad.1" fail on length, so the kept files are not taken for leftovers. The
// length test also keeps the index of the dot in range.
bool IsReplacementName(std::string_view name, std::string_view stem)
{
	if (name.size() != stem.size() + kReplacementSuffix.size() || !name.starts_with(stem) || name[stem.size()] != '.')
		return false;
	for (const char c : name.substr(stem.size() + 1))
	{
		const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
		if (!alphanumeric)
			return false;
	}
	return true;
}

std::string BaseOrHome(const char* variable, const char* belowHome)
{
	std::string base = AbsoluteEnv(variable);
	if (!base.empty())
		return base;
	std::string home = HomeFolder();
	if (home.empty())
		return {};
	return home + belowHome;
}

} // namespace

std::string UserDataBase() { return BaseOrHome("XDG_DATA_HOME", "/.local/share"); }

std::string UserConfigBase() { return BaseOrHome("XDG_CONFIG_HOME", "/.config"); }

std::string TempBase()
{
	for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
	{
		std::string base = AbsoluteEnv(variable);
		if (!base.empty())
			return base;
	}
	return "/tmp";
}

std::string ModulePath()
{
	Dl_info info{};
	std::string path;
	// The address of this very function leads the loader to the module that contains it. The name
	// may be relative, and realpath then resolves it against the current folder.
	if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) != 0 && info.dli_fname && info.dli_fname[0])
		path = info.dli_fname;
	else
		path = "/proc/self/exe";
	char resolved[PATH_MAX];
	if (!realpath(path.c_str(), resolved))
		return {};
	return resolved;
}

std::string ParentFolder(std::string_view path)
{
	const std::size_t slash = path.rfind('/');
	if (slash == std::string_view::npos)
		return {};
	if (slash == 0)
		return "/";
	return std::string(path.substr(0, slash));
}

bool FolderExists(const std::string& path)
{
	struct stat info
	{
	};
	// stat follows links, so a link to a folder counts as one.
	return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolders(const std::string& path)
{
	if (path.empty() || path[0] != '/')
		return false;
	// For "/a/b/c" the parts are "/a", "/a/b" and "/a/b/c"; the search starts at 1 to skip the
	// root, and the last round takes the whole path.
	for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
	{
		const std::string part = path.substr(0, slash);
		// EEXIST also comes from a file in the way; the next mkdir or the final FolderExists then
		// fails.
		if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
		if (slash == std::string::npos)
			break;
	}
	return FolderExists(path);
}

bool MakePrivateFolder(const std::string& path)
{
	if (path.empty())
		return false;
	if (mkdir(path.c_str(), 0700) == 0)
		return true;
	if (errno != EEXIST)
		return false;
	struct stat info
	{
	};
	// lstat looks at a link itself, so a link to a folder is refused. The mask keeps the group and
	// other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
	if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
	    (info.st_mode & 077) != 0)
		return false;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(path, error))
	{
		std::error_code ignored;
		std::filesystem::remove_all(entry.path(), ignored);
	}
	return !error;
}

bool DeleteFolderTree(const std::string& path)
{
	if (path.empty())
		return false;
	std::error_code error;
	// A path that does not exist is no error here, so the result is then true.
	std::filesystem::remove_all(path, error);
	return !error;
}

void DeleteEmptyFolderChain(const std::string& path, const std::string& top)
{
	if (top.empty() || path.empty())
		return;
	// The character after the prefix must be a slash, or "/a/bc" would count as inside "/a/b"; a
	// top such as "/" brings its own.
	const bool inside = path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
	                                    (path[top.size()] == '/' || top.back() == '/'));
	if (!inside)
		return;
	std::string current = path;
	while (true)
	{
		// rmdir only removes an empty folder, so nothing a user put there is
		// ever lost, and a link is never followed.
		if (rmdir(current.c_str()) != 0)
			return;
		// With the path "/a/b/c" and the top "/a", the loop removes "/a/b/c", "/a/b" and "/a" and
		// stops here. Comparing lengths is enough because current is cut from a path inside top.
		if (current.size() <= top.size())
			return;
		current = ParentFolder(current);
	}
}

bool CreateNewFile(const std::string& path)
{
	if (path.empty())
		return false;
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

ReadResult ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes)
{
	contents.clear();
	// Without O_NONBLOCK, opening a FIFO that has no writer would hang; this way the type check
	// below refuses it.
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
	struct stat info
	{
	};
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
	{
		close(fd);
		return ReadResult::Failed;
	}
	if (static_cast<uint64_t>(info.st_size) > maxBytes)
	{
		close(fd);
		return ReadResult::TooLarge;
	}
	char chunk[16384];
	while (true)
	{
		const ssize_t got = read(fd, chunk, sizeof chunk);
		if (got < 0 && errno == EINTR)
			continue;
		// The sign is tested first, since -1 cast to size_t would be a huge count.
		if (got < 0 || contents.size() + static_cast<std::size_t>(got) > maxBytes)
		{
			// A file that grew past the limit while it was read counts as too
			// large, like one that was so from the start.
			close(fd);
			contents.clear();
			return got < 0 ? ReadResult::Failed : ReadResult::TooLarge;
		}
		if (got == 0)
			break;
		contents.append(chunk, static_cast<std::size_t>(got));
	}
	close(fd);
	return ReadResult::Read;
}

bool ReplaceFileContents(const std::string& path, std::string_view contents)
{
	if (path.empty())
		return false;
	std::string temporary = path + std::string(kReplacementSuffix);
	// mkostemp writes the chosen letters into the string itself, so temporary then holds the real
	// name. Being in the same folder, the file can be renamed without crossing file systems.
	const int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0)
		return false;
	bool written = fchmod(fd, 0600) == 0;
	for (std::size_t done = 0; written && done < contents.size();)
	{
		const ssize_t put = write(fd, contents.data() + done, contents.size() - done);
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			written = false;
		else
			done += static_cast<std::size_t>(put);
	}
	// The data must be on disk before the rename, or a system crash could leave the path naming an
	// incomplete file.
	written = written && fsync(fd) == 0;
	// close stands first so that it runs even after a failed write.
	written = close(fd) == 0 && written;
	if (written && rename(temporary.c_str(), path.c_str()) == 0)
		return true;
	unlink(temporary.c_str());
	return false;
}

std::vector<std::string> RemoveStaleReplacements(const std::string& path)
{
	std::vector<std::string> removed;
	const std::string folder = ParentFolder(path);
	if (folder.empty())
		return removed;
	// The root folder is itself the slash, so one character is cut; for "/c/x" the folder has two
	// and the stem starts at 3.
	const std::string_view stem = std::string_view(path).substr(folder.size() == 1 ? 1 : folder.size() + 1);
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(folder, error))
	{
		const std::string name = entry.path().filename().string();
		if (!IsReplacementName(name, stem))
			continue;
		const std::string candidate = entry.path().string();
		struct stat info
		{
		};
		if (lstat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
			continue;
		if (unlink(candidate.c_str()) == 0)
			removed.push_back(candidate);
	}
	return removed;
}

bool RenameFile(const std::string& path, const std::string& newPath)
{
	return !path.empty() && !newPath.empty() && rename(path.c_str(), newPath.c_str()) == 0;
}

bool PathExists(const std::string& path)
{
	struct stat info
	{
	};
	return !path.empty() && lstat(path.c_str(), &info) == 0;
}

std::optional<uint64_t> AvailableBytes(const std::string& path)
{
	struct statvfs info
	{
	};
	if (path.empty() || statvfs(path.c_str(), &info) != 0)
		return std::nullopt;
	// f_bavail counts blocks of f_frsize bytes; both are widened first so the product cannot
	// overflow a 32-bit type.
	return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

} // namespace Wyt
