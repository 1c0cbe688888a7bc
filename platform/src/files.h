// Folder and file operations on the POSIX file system, and where the user's
// folders lie (XDG base directories).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Wyt
{

// Base folders, from the environment at the time of the call. A variable that
// is unset, empty or not an absolute path is ignored, as the XDG rules say.
std::string UserDataBase();   // $XDG_DATA_HOME, else ~/.local/share
std::string UserConfigBase(); // $XDG_CONFIG_HOME, else ~/.config
std::string TempBase();       // $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp

// The file holding this code (the shared library, or the program that links
// the library statically), resolved to an absolute path; empty if unknown.
std::string ModulePath();
// The path cut before its last "/" ("" when it holds none, "/" for a file at
// the root).
std::string ParentFolder(std::string_view path);

bool FolderExists(const std::string& path);

// Creates the folder and every missing parent (mode 0700 for the new ones).
// True when the folder exists afterwards.
bool MakeFolders(const std::string& path);

// Creates the folder as a new private folder (mode 0700). A folder already
// at the path is used only when it is a real folder (not a link) owned by
// this user with no access for anyone else; its old contents are removed.
// Anything else at the path is left alone and the result is false.
bool MakePrivateFolder(const std::string& path);

// Removes the folder and everything in it without following links.
bool DeleteFolderTree(const std::string& path);

// Removes `path` when it is an empty folder, then each parent in turn while
// it is empty, never climbing above `top`. Nothing is removed when `path` is
// neither `top` nor inside it.
void DeleteEmptyFolderChain(const std::string& path, const std::string& top);

// Creates a new empty file (never opening one that exists, never following a
// link), mode 0600. True when this call created it.
bool CreateNewFile(const std::string& path);

enum class ReadResult
{
	Read,
	Missing,  // nothing at the path
	Failed,   // something there that could not be read (rights, a folder, an I/O error)
	TooLarge, // a regular file longer than the caller's limit (nothing of it is kept)
};

// Reads the whole regular file, at most maxBytes of it. A file whose size
// is over the limit is refused before any of it is read.
ReadResult ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes);

// Replaces the file's contents as one step: writes a new file (mode 0600)
// beside it, flushes it to disk and renames it over the path, so a reader
// or a crash sees either the old file or the new one. True on success; on
// failure the old file is untouched and the new one removed.
bool ReplaceFileContents(const std::string& path, std::string_view contents);

// Removes what a ReplaceFileContents of `path` that was stopped between
// making its new file and renaming it left behind: regular files of this
// user named path + "." + six letters or digits (the mkstemp pattern), in
// the file's own folder only. Links and anything else are left alone.
// Gives the paths removed.
std::vector<std::string> RemoveStaleReplacements(const std::string& path);

// Renames the file, replacing whatever stands at newPath.
bool RenameFile(const std::string& path, const std::string& newPath);

// True when anything stands at the path (a dangling link included).
bool PathExists(const std::string& path);

// Bytes of the volume holding the path that an unprivileged user may still
// fill; nullopt when the volume cannot be asked.
std::optional<uint64_t> AvailableBytes(const std::string& path);

} // namespace Wyt
