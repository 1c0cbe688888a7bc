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

struct SDevice
{
	uint32_t name;
	uint32_t location;
};

constexpr SDevice kDevices[] = {
    {NameChecksum("default"), 256}, {NameChecksum("dvd"), 512},      {NameChecksum("hdd"), 768},
    {NameChecksum("save"), 1280},   {NameChecksum("content"), 1536},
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

uint32_t KeyOf(const Script::CStruct* params) { return GetPakKey(PathOf(params), Flag(params, "localized")); }

// The asset name of LinkRawAsset and UnlinkRawAsset (the file name's checksum, or `checksum`) and the package key
// (`pak`, hashed as given).
void RawAssetArguments(const Script::CStruct* params, uint32_t* asset, uint32_t* key)
{
	*asset = 0;
	*key = 0;
	if (params == nullptr)
		return;
	const char* text = nullptr;
	if (params->GetString(0, &text) && text != nullptr)
		*asset = Crc::GenerateChecksumValue(text);
	else if (int32_t number = 0; params->GetInteger(NameChecksum("checksum"), &number))
		*asset = static_cast<uint32_t>(number);
	else
		params->GetChecksum(NameChecksum("checksum"), asset);
	const char* pak = nullptr;
	if (params->GetString(NameChecksum("pak"), &pak) && pak != nullptr)
		*key = Crc::GenerateChecksumValue(pak);
}

bool NoUnloadPending(Crc::CChecksum key) { return !GetPakLoader().IsUnloadPending(key.GetValue(), 0); }

} // namespace

bool LoadPak(Script::CStruct* params, Script::CScript*)
{
	SLoadPakRequest request;
	request.path = PathOf(params);
	request.localized = Flag(params, "localized");
	if (params != nullptr)
	{
		uint32_t device = 0;
		if (params->GetChecksum(NameChecksum("device"), &device))
		{
			for (const SDevice& row : kDevices)
			{
				if (row.name == device)
					request.location = row.location;
			}
		}
		uint32_t callback = 0;
		if (params->GetChecksum(NameChecksum("load_callback"), &callback))
		{
			request.asynchronous = true;
			request.callbackScript = callback;
			params->GetChecksum(NameChecksum("callback_data"), &request.callbackData);
		}
		int32_t size = 0;
		if (params->GetInteger(NameChecksum("size"), &size) && size > 0)
		{
			request.hasSize = true;
			request.size = static_cast<uint32_t>(size);
		}
		request.split = Flag(params, "splitfile");
		params->GetChecksum(NameChecksum("heap"), &request.heap);
		request.raw = Flag(params, "is_raw");
		// A script never chooses where bytes are written: the package gets a buffer of its own.
		if (params->HasComponentNamed(NameChecksum("fixed_address")))
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Warning,
			          "LoadPak %s: fixed_address from a script is ignored", request.path.c_str());
	}
	return GetPakLoader().LoadPak(request);
}

bool UnloadPak(Script::CStruct* params, Script::CScript*) { return GetPakLoader().UnloadPak(KeyOf(params)); }

bool WaitUnloadPak(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t key = KeyOf(params);
	CPakLoader& loader = GetPakLoader();
	if (!loader.IsUnloadPending(key, 0))
		return true;
	if (Flag(params, "block"))
	{
		loader.WaitForAllUnloads();
		return true;
	}
	if (Flag(params, "noblock"))
		return false;
	Ass::CAssMan* assets = loader.GetAssetManager();
	Ass::IScriptAssets* scripts = assets != nullptr ? assets->GetServices().scripts : Ass::GetAssetServices().scripts;
	if (script != nullptr && scripts != nullptr && scripts->WaitUntil(script, &NoUnloadPending, Crc::CChecksum(key)))
		return true;
	// No script wait to be had: finish what can be finished now.
	return loader.WaitForAllUnloads();
}

bool LinkRawAsset(Script::CStruct* params, Script::CScript*)
{
	uint32_t asset = 0;
	uint32_t key = 0;
	RawAssetArguments(params, &asset, &key);
	GetPakLoader().LinkRawAsset(key, asset);
	return true;
}

bool UnlinkRawAsset(Script::CStruct* params, Script::CScript*)
{
	uint32_t asset = 0;
	uint32_t key = 0;
	RawAssetArguments(params, &asset, &key);
	return GetPakLoader().UnlinkRawAsset(key, asset);
}

bool AsyncLoadPakInProgress(Script::CStruct*, Script::CScript*)
{
	File::PollCompletions();
	return GetPakLoader().AsyncLoadInProgress();
}

namespace
{

constexpr Script::SFunctionRow kRows[] = {
    {"LoadPak", LoadPak},
    {"UnloadPak", UnloadPak},
    {"WaitUnloadPak", WaitUnloadPak},
    {"LinkRawAsset", LinkRawAsset},
    {"UnlinkRawAsset", UnlinkRawAsset},
    {"AsyncLoadPakInProgress", AsyncLoadPakInProgress},
};

} // namespace

std::span<const Script::SFunctionRow> PakScriptFunctionRows() { return kRows; }

bool AddPakScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace PakMan
