// The package script functions: LoadPak, UnloadPak, WaitUnloadPak, LinkRawAsset, UnlinkRawAsset and
// AsyncLoadPakInProgress.

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "files/file_api.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "packages/pak_man.h"

namespace PakMan
{

namespace
{

using Crc::NameChecksum;
using namespace Crc::literals;

struct SDevice
{
	uint32_t name;
	// Goes unchanged through SLoadPakRequest to File::Open. LoadPak also compares it with
	// kLocationContent, where scripts are allowed only if VerifyContentPackage agrees.
	uint32_t location;
};

constexpr SDevice kDevices[] = {
    {"default"_crc, 256}, {"dvd"_crc, 512}, {"hdd"_crc, 768}, {"save"_crc, 1280}, {"content"_crc, 1536},
};

// The package named by the unnamed string (default "bad_pak_name") and the `localized` flag.
std::string PathOf(const Script::CStruct* params)
{
	const char* text = nullptr;
	if (params != nullptr && params->GetString(0, &text) && text != nullptr)
		return text;
	return "bad_pak_name";
}

bool Flag(const Script::CStruct* params, const char* name)
{
	return params != nullptr && params->ContainsFlag(NameChecksum(name));
}

// Builds the file name the way LoadPak does before hashing it, so UnloadPak and WaitUnloadPak find
// a slot only when given the path and `localized` flag that lead to the same name as at the load.
uint32_t KeyOf(const CPakLoader& loader, const Script::CStruct* params)
{
	return loader.GetPakKey(PathOf(params), Flag(params, "localized"));
}

// The asset name of LinkRawAsset and UnlinkRawAsset (the file name's checksum, or `checksum`) and the package key
// (`pak`, hashed as given).
void RawAssetArguments(const Script::CStruct* params, uint32_t* asset, uint32_t* key)
{
	*asset = 0;
	*key = 0;
	if (params == nullptr)
		return;
	const char* text = nullptr;
	// The string wins over `checksum`, which is tried as an integer first (-1 becomes 0xFFFFFFFF)
	// and then as a checksum.
	if (params->GetString(0, &text) && text != nullptr)
		*asset = Crc::GenerateChecksumValue(text);
	else if (int32_t number = 0; params->GetInteger("checksum"_crc, &number))
		*asset = static_cast<uint32_t>(number);
	else
		params->GetChecksum("checksum"_crc, asset);
	// This text bypasses GetPakFileName, so no language suffix or platform word is added: it has
	// to be the finished name already.
	const char* pak = nullptr;
	if (params->GetString("pak"_crc, &pak) && pak != nullptr)
		*key = Crc::GenerateChecksumValue(pak);
}

// The wait condition of WaitUnloadPak, on the loader that started the wait.
bool NoUnloadPending(const void* loader, Crc::CChecksum key)
{
	// The 0 matches unloads queued by QueueUnload, which records 0 as second key. A key of 0 would
	// ask about all pending unloads instead.
	return !static_cast<const CPakLoader*>(loader)->IsUnloadPending(key.GetValue(), 0);
}

} // namespace

bool CPakLoader::ScriptLoadPak(Script::CStruct* params, Script::CScript*)
{
	SLoadPakRequest request;
	request.path = PathOf(params);
	request.localized = Flag(params, "localized");
	if (params != nullptr)
	{
		uint32_t device = 0;
		if (params->GetChecksum("device"_crc, &device))
		{
			// A device that matches no row leaves the request's default location in place.
			for (const SDevice& row : kDevices)
			{
				if (row.name == device)
					request.location = row.location;
			}
		}
		uint32_t callback = 0;
		if (params->GetChecksum("load_callback"_crc, &callback))
		{
			// The callback's presence alone makes the load asynchronous: LoadPak then returns true
			// once the read has started, before anything is checked or linked.
			request.asynchronous = true;
			request.callbackScript = callback;
			params->GetChecksum("callback_data"_crc, &request.callbackData);
		}
		int32_t size = 0;
		// Zero or a negative size counts as not given. A positive one is an upper bound: for an
		// uncompressed, unsplit file whose table accounts for 80000 bytes, a size of 100000 is cut
		// to 80000.
		if (params->GetInteger("size"_crc, &size) && size > 0)
		{
			request.hasSize = true;
			request.size = static_cast<uint32_t>(size);
		}
		request.split = Flag(params, "splitfile");
		params->GetChecksum("heap"_crc, &request.heap);
		// A raw package is loaded without linking its entries; LinkRawAsset links them one at a
		// time later.
		request.raw = Flag(params, "is_raw");
		// A script never chooses where bytes are written: the package gets a buffer of its own.
		if (params->HasComponentNamed("fixed_address"_crc))
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Warning,
			          "LoadPak %s: fixed_address from a script is ignored", request.path.c_str());
	}
	return LoadPak(request);
}

// True can mean merely queued: while assets of the package are still dying its buffers stay, and
// WaitUnloadPak covers that time.
bool CPakLoader::ScriptUnloadPak(Script::CStruct* params, Script::CScript*) { return UnloadPak(KeyOf(*this, params)); }

bool CPakLoader::ScriptWaitUnloadPak(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t key = KeyOf(*this, params);
	CPakLoader& loader = *this;
	// A package that was never loaded also passes here, as nothing is pending for its key.
	if (!loader.IsUnloadPending(key, 0))
		return true;
	// Works on the pending unloads of all packages, not just this key, and is tested before
	// `noblock`, so it wins when both are set.
	if (Flag(params, "block"))
	{
		loader.WaitForAllUnloads();
		return true;
	}
	if (Flag(params, "noblock"))
		return false;
	Ass::CAssMan* assets = loader.GetAssetManager();
	Ass::IScriptAssets* scripts = assets != nullptr ? &assets->GetServices().scripts : &Ass::ScriptVmAssets();
	// The condition holds a pointer to this loader, which must therefore outlive the waiting
	// script.
	if (script != nullptr && scripts != nullptr &&
	    scripts->WaitUntil(script, {&NoUnloadPending, this, Crc::CChecksum(key)}))
		return true;
	// No script wait to be had: finish what can be finished now.
	return loader.WaitForAllUnloads();
}

bool CPakLoader::ScriptLinkRawAsset(Script::CStruct* params, Script::CScript*)
{
	uint32_t asset = 0;
	uint32_t key = 0;
	RawAssetArguments(params, &asset, &key);
	// Each call that finds a ready raw slot raises its use count, and UnloadPak refuses the
	// package until UnlinkRawAsset has brought the count back to 0.
	LinkRawAsset(key, asset);
	return true;
}

bool CPakLoader::ScriptUnlinkRawAsset(Script::CStruct* params, Script::CScript*)
{
	uint32_t asset = 0;
	uint32_t key = 0;
	RawAssetArguments(params, &asset, &key);
	return UnlinkRawAsset(key, asset);
}

bool CPakLoader::ScriptAsyncLoadPakInProgress(Script::CStruct*, Script::CScript*)
{
	// Polling comes first so that a finished read can reach CompleteRead, which ends the load,
	// before the state is reported.
	File::PollCompletions();
	return AsyncLoadInProgress();
}

namespace
{

constexpr Script::SFunctionRow kRows[] = {
    {"LoadPak", Script::Member<&CPakLoader::ScriptLoadPak>()},
    {"UnloadPak", Script::Member<&CPakLoader::ScriptUnloadPak>()},
    {"WaitUnloadPak", Script::Member<&CPakLoader::ScriptWaitUnloadPak>()},
    {"LinkRawAsset", Script::Member<&CPakLoader::ScriptLinkRawAsset>()},
    {"UnlinkRawAsset", Script::Member<&CPakLoader::ScriptUnlinkRawAsset>()},
    {"AsyncLoadPakInProgress", Script::Member<&CPakLoader::ScriptAsyncLoadPakInProgress>()},
};

} // namespace

// The rows have static storage, so the span stays valid after the return.
std::span<const Script::SFunctionRow> PakScriptFunctionRows() { return kRows; }

} // namespace PakMan
