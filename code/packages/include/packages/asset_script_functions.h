// The script functions of the asset manager's context stack and loading lock, and of the file cache.
//
// The asset functions are members of the package loader they are bound to and act on its asset manager; the cache
// functions act on the installed file system's cache, whose names they flatten as package names are; both make them
// part of the packages library rather than of the asset manager's. Without an asset manager the asset functions answer
// false and say once that it is not started. Main thread only.
#pragma once

#include <span>
#include <string>

#include "gel/scripting/loading/script_functions.h"

namespace Ass
{

// Members of PakMan::CPakLoader (pak_man.h), to be bound to a loader.
std::span<const Script::SFunctionRow> AssetScriptFunctionRows();

} // namespace Ass

namespace File
{

// The name the cache functions use: its first 255 characters, flattened as package names are, lower-cased; the
// platform form keeps at most 252 of them and appends ".xen".
std::string CacheFileName(const char* name, bool platform);

bool InitFileCache(Script::CStruct* params, Script::CScript* script);
bool CacheFile(Script::CStruct* params, Script::CScript* script);
bool CachePlatFile(Script::CStruct* params, Script::CScript* script);
bool IsFileCached(Script::CStruct* params, Script::CScript* script);
bool WaitForFileCache(Script::CStruct* params, Script::CScript* script);
bool IsFileCacheFinished(Script::CStruct* params, Script::CScript* script);
bool ResizeFileCacheStreamBuff(Script::CStruct* params, Script::CScript* script);
bool ToggleFileCaching(Script::CStruct* params, Script::CScript* script);

std::span<const Script::SFunctionRow> CacheScriptFunctionRows();
bool AddCacheScriptFunctions();

} // namespace File
