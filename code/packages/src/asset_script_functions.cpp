// The asset-context and loading-lock script functions.

#include "packages/asset_script_functions.h"

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "packages/pak_man.h"

namespace PakMan
{

namespace
{

using namespace Crc::literals;
using Ass::CAssMan;

// Looks the manager up anew for each call, since no function here keeps the pointer. When the
// loader has none, the failure is logged under `function`, the script function's name, and null
// comes back; callers must test it before use and answer false.
CAssMan* Manager(const CPakLoader& loader, const char* function)
{
	CAssMan* manager = loader.GetAssetManager();
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Packages, Core::Unavailable::NotStarted, "the asset manager", function);
	return manager;
}

// The bare flag "off" selects the negative form of a switch; a call without it means on.
bool Off(const Script::CStruct* params) { return Script::Lib::HasFlag(params, "off"_crc); }

} // namespace

bool CPakLoader::PushAssetContext(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "PushAssetContext");
	if (manager == nullptr)
		return false;
	// With null params the push still happens, with context 0, so a script's later PopAssetContext
	// has an entry to match.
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
	// The answer is true whatever the pop found; false means only that there was no manager.
	manager->PopContext();
	return true;
}

bool CPakLoader::AllowAssetLoading(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "AllowAssetLoading");
	if (manager == nullptr)
		return false;
	// The setter takes the locked state, so the flag passes through unchanged: with "off" Off
	// gives true and assets are locked, without it they are unlocked.
	manager->SetAssetsLocked(Off(params));
	return true;
}

bool CPakLoader::AreAssetsLocked(Script::CStruct*, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "AreAssetsLocked");
	// False can mean unlocked or no manager; only the log tells the two apart.
	return manager != nullptr && manager->AreAssetsLocked();
}

bool CPakLoader::SetSearchAllAssetContexts(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "SetSearchAllAssetContexts");
	if (manager == nullptr)
		return false;
	// Negated, unlike in AllowAssetLoading, because this setter takes the enabled state: "off"
	// gives false, no flag gives true.
	manager->SetSearchAllContexts(!Off(params));
	return true;
}

bool CPakLoader::IsAssetLoaded(Script::CStruct* params, Script::CScript*)
{
	CAssMan* manager = Manager(*this, "IsAssetLoaded");
	const uint32_t name = Script::Lib::ReadName(params, "name"_crc);
	// A name of 0 counts as no name given. The manager is fetched first, so its absence is logged
	// even when the name is missing too.
	if (manager == nullptr || name == 0)
		return false;
	return manager->FindAsset(name) != nullptr;
}

} // namespace PakMan

namespace Ass
{

namespace
{

using PakMan::CPakLoader;

// Asset, skeleton and terrain-sound loads by script are not a path of this game: each loads nothing and answers
// false, so a script that tests the answer knows nothing was loaded.
bool ScriptLoadAsset(Script::CStruct*, Script::CScript*) { return false; }
bool ScriptUnloadAsset(Script::CStruct*, Script::CScript*) { return false; }
bool ScriptLoadSkeleton(Script::CStruct*, Script::CScript*) { return false; }
bool ScriptLoadTerrainSounds(Script::CStruct*, Script::CScript*) { return false; }

// Rows made with Script::Member need a CPakLoader to run on; the last four are free functions and
// use no loader.
constexpr Script::SFunctionRow kAssetRows[] = {
    {"PushAssetContext", Script::Member<&CPakLoader::PushAssetContext>()},
    {"PopAssetContext", Script::Member<&CPakLoader::PopAssetContext>()},
    {"AllowAssetLoading", Script::Member<&CPakLoader::AllowAssetLoading>()},
    {"AreAssetsLocked", Script::Member<&CPakLoader::AreAssetsLocked>()},
    {"SetSearchAllAssetContexts", Script::Member<&CPakLoader::SetSearchAllAssetContexts>()},
    {"IsAssetLoaded", Script::Member<&CPakLoader::IsAssetLoaded>()},
    {"LoadAsset", ScriptLoadAsset},
    {"UnloadAsset", ScriptUnloadAsset},
    {"LoadSkeleton", ScriptLoadSkeleton},
    {"LoadTerrainSounds", ScriptLoadTerrainSounds},
};

} // namespace

// The span views a table with static storage, so it stays valid after the call and the caller
// frees nothing.
std::span<const Script::SFunctionRow> AssetScriptFunctionRows() { return kAssetRows; }

} // namespace Ass
