// The asset-context and loading-lock script functions, and the file-cache script functions.

#include "packages/asset_script_functions.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "files/file_cache.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_system.h"
#include "packages/pak_format.h"
#include "packages/pak_man.h"

namespace PakMan
{

namespace
{

using namespace Crc::literals;
using Ass::CAssMan;

CAssMan* Manager(const CPakLoader& loader, const char* function)
{
	CAssMan* manager = loader.GetAssetManager();
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Packages, Core::Unavailable::NotStarted, "the asset manager", function);
	return manager;
}

bool Off(const Script::CStruct* params) { return Script::Lib::HasFlag(params, "off"_crc); }

} // namespace

bool CPakLoader::PushAssetContext(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "PushAssetContext");
	if (manager == nullptr)
		return false;
	uint32_t context = 0;
	if (params != nullptr)
		params->GetChecksum("context"_crc, &context);
	manager->PushContext(context);
	return true;
}

bool CPakLoader::PopAssetContext(Script::CStruct*, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "PopAssetContext");
	if (manager == nullptr)
		return false;
	manager->PopContext();
	return true;
}

bool CPakLoader::AllowAssetLoading(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "AllowAssetLoading");
	if (manager == nullptr)
		return false;
	manager->SetAssetsLocked(Off(params));
	return true;
}

bool CPakLoader::AreAssetsLocked(Script::CStruct*, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "AreAssetsLocked");
	return manager != nullptr && manager->AreAssetsLocked();
}

bool CPakLoader::SetSearchAllAssetContexts(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "SetSearchAllAssetContexts");
	if (manager == nullptr)
		return false;
	manager->SetSearchAllContexts(!Off(params));
	return true;
}

bool CPakLoader::IsAssetLoaded(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "IsAssetLoaded");
	uint32_t name = 0;
	if (manager == nullptr || params == nullptr || !params->GetChecksumOrString("name"_crc, &name))
		return false;
	return manager->FindAsset(name) != nullptr;
}

} // namespace PakMan

namespace Ass
{

namespace
{

using PakMan::CPakLoader;

constexpr Script::SFunctionRow kAssetRows[] = {
    {"PushAssetContext", Script::Member<&CPakLoader::PushAssetContext>()},
    {"PopAssetContext", Script::Member<&CPakLoader::PopAssetContext>()},
    {"AllowAssetLoading", Script::Member<&CPakLoader::AllowAssetLoading>()},
    {"AreAssetsLocked", Script::Member<&CPakLoader::AreAssetsLocked>()},
    {"SetSearchAllAssetContexts", Script::Member<&CPakLoader::SetSearchAllAssetContexts>()},
    {"IsAssetLoaded", Script::Member<&CPakLoader::IsAssetLoaded>()},
};

} // namespace

std::span<const Script::SFunctionRow> AssetScriptFunctionRows() { return kAssetRows; }

} // namespace Ass

namespace File
{

namespace
{

using namespace Crc::literals;

constexpr size_t kNameBuffer = 256;
constexpr size_t kPlatformNameLength = 252;

const char* FileOf(const Script::CStruct* params)
{
	const char* name = nullptr;
	if (params == nullptr || !params->GetString("file"_crc, &name))
		return nullptr;
	return name;
}

} // namespace

std::string CacheFileName(const char* name, bool platform)
{
	std::string text = std::string(name).substr(0, kNameBuffer - 1);
	if (platform)
		text = text.substr(0, kPlatformNameLength) + "." + Ass::kPlatformWord;
	text = PakMan::FlattenPakPath(text);
	std::transform(text.begin(), text.end(), text.begin(),
	               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	return text;
}

bool InitFileCache(Script::CStruct* params, Script::CScript*)
{
	const int32_t files = Script::Lib::ReadInteger(params, "max_files"_crc, 1024);
	const int32_t stream = Script::Lib::ReadInteger(params, "streambuff"_crc, 0);
	const int32_t size = Script::Lib::ReadInteger(params, "size"_crc, 2048);
	InitFileCache(files, size, static_cast<uint32_t>(std::max(0, stream)), Script::Lib::HasFlag(params, "format"_crc),
	              Script::CScriptSystem::Current().BuildVersion());
	return true;
}

bool CacheFile(Script::CStruct* params, Script::CScript*)
{
	const char* name = FileOf(params);
	if (name == nullptr)
		return false;
	CacheFile(CacheFileName(name, false).c_str(), 0);
	return true;
}

bool CachePlatFile(Script::CStruct* params, Script::CScript*)
{
	const char* name = FileOf(params);
	if (name == nullptr)
		return false;
	CacheFile(CacheFileName(name, true).c_str(), 0);
	return true;
}

bool IsFileCached(Script::CStruct* params, Script::CScript* script)
{
	const char* name = FileOf(params);
	if (name == nullptr)
		return false;
	const int cached = IsFileCached(CacheFileName(name, false).c_str());
	Script::Lib::CResults(script).AddInteger("cached"_crc, cached);
	return cached != 0;
}

bool WaitForFileCache(Script::CStruct*, Script::CScript*)
{
	WaitForFileCache();
	return true;
}

bool IsFileCacheFinished(Script::CStruct*, Script::CScript*) { return IsFileCacheFinished(); }

bool ResizeFileCacheStreamBuff(Script::CStruct* params, Script::CScript*)
{
	const std::optional<int32_t> size = Script::Lib::UnnamedInteger(params);
	if (!size || *size < 0)
		return false;
	ResizeFileCacheStreamBuffer(static_cast<uint32_t>(*size));
	return true;
}

bool ToggleFileCaching(Script::CStruct*, Script::CScript*)
{
	const bool enabled = IsFileCachingEnabled();
	SetFileCachingEnabled(!enabled);
	SetFileCacheTracking(!enabled);
	SetFileCachePaused(enabled);
	return true;
}

namespace
{

constexpr Script::SFunctionRow kCacheRows[] = {
    {"InitFileCache", InitFileCache},
    {"CacheFile", CacheFile},
    {"CachePlatFile", CachePlatFile},
    {"IsFileCached", IsFileCached},
    {"WaitForFileCache", WaitForFileCache},
    {"IsFileCacheFinished", IsFileCacheFinished},
    {"ResizeFileCacheStreamBuff", ResizeFileCacheStreamBuff},
    {"ToggleFileCaching", ToggleFileCaching},
};

} // namespace

std::span<const Script::SFunctionRow> CacheScriptFunctionRows() { return kCacheRows; }

bool AddCacheScriptFunctions() { return Script::AddScriptFunctions(kCacheRows); }

} // namespace File
