// The entry's steps of the script system: name tables, the symbol table, the script-function rows, the
// pools, the engine parameters, the script cache and the start scripts.
#include <cstdint>
#include <new>
#include <span>

#include "app/entry.h"
#include "app/module.h"
#include "app/shell_services.h"
#include "app/sys_config.h"
#include "audio/sfx.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_report.h"
#include "entry_internal.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/global_flag_cache.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/mem_report_source.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_pools.h"

namespace App
{

using namespace Crc::literals;

namespace
{

// The seven sound values of the engine parameters: the entries for this
// platform of the base list and then of the override list.
void ReadSoundEngineParams(Sfx::SEngineSoundParams& out)
{
	struct Key
	{
		uint32_t name;
		int32_t Sfx::SEngineSoundParams::*field;
	};
	static constexpr Key kKeys[] = {
	    {"num_sound_instances"_crc, &Sfx::SEngineSoundParams::numSoundInstances},
	    {0x13F3447F, &Sfx::SEngineSoundParams::reserved},
	    {"max_streams"_crc, &Sfx::SEngineSoundParams::maxStreams},
	    {"max_sound_entries"_crc, &Sfx::SEngineSoundParams::maxSoundEntries},
	    {"max_sound_busses"_crc, &Sfx::SEngineSoundParams::maxSoundBusses},
	    {"max_sound_effects"_crc, &Sfx::SEngineSoundParams::maxSoundEffects},
	    {"sound_memory_size"_crc, &Sfx::SEngineSoundParams::soundMemorySize},
	};
	out = {};
	for (const Script::CStruct* entry : PlatformEngineParams())
	{
		for (const Key& key : kKeys)
			entry->GetInteger(key.name, &(out.*key.field));
	}
}

} // namespace

std::vector<const Script::CStruct*> PlatformEngineParams()
{
	std::vector<const Script::CStruct*> found;
	for (uint32_t list : {0x08123851u, 0xAFB711D4u})
	{
		const Script::CArray* entries = Script::GetArray(list);
		for (uint32_t i = 0; entries != nullptr && i < entries->GetSize(); ++i)
		{
			const Script::CStruct* entry = entries->GetStructure(i);
			uint32_t platform = 0;
			if (entry != nullptr && entry->GetChecksum("platform"_crc, &platform) && platform == "Xenon"_crc)
				found.push_back(entry);
		}
	}
	return found;
}

namespace
{

// The script cache is a module whose start and stop do nothing.
class CScriptCacheModule final : public Mdl::Module
{
public:
	void Start() override {}
	void Stop() override {}
};

} // namespace

bool InitChecksumNameTable(EntryContext&)
{
	Script::InitChecksumNameTable(Sys::GetConfig().extraMemory);
	return true;
}

bool InitGlobalFlagCache(EntryContext&)
{
	Script::InitGlobalFlagCache();
	return true;
}

bool InitSymbolTable(EntryContext& context)
{
	// The process-wide table's loader reads script files through the file layer for the whole run.
	static CFileQbSource fileSource;
	Script::InitSymbolTable(&fileSource);
	if (Script::GetCurrentSymbolTable() == nullptr)
		return FailStep(context, "no symbol table");
	return true;
}

bool RowsBound(std::span<const Script::SFunctionRow> rows)
{
	const Script::CScriptFunctionTable& functions = Script::FunctionRegistry().Functions();
	for (const Script::SFunctionRow& row : rows)
	{
		if (!functions.FindIndex(Crc::GenerateChecksumValue(row.name)))
			return false;
	}
	return true;
}

bool LibraryBound()
{
	for (const Script::SLibraryFamily& family : Script::LibraryFamilies())
	{
		if (!RowsBound(family.rows()))
			return false;
	}
	return true;
}

bool InitPools(EntryContext& context)
{
	if (Script::InitPools() == Script::EInitPoolsResult::FunctionsNotRegistered)
		return FailStep(context, "the script functions could not be registered");
	Mem::ReportSetup().scriptSource = &Script::ScriptReportSource();
	Services& services = context.services;
	if (!context.servicesInstalled)
	{
		context.previousScripts = services.scripts;
		context.previousDevice = services.device;
		context.servicesInstalled = true;
	}
	services.scripts = context.environment.scripts != nullptr ? context.environment.scripts : &context.shellScripts;
	if (context.environment.report && services.platform != &context.exitReport)
	{
		context.exitReport.SetNext(services.platform);
		services.platform = &context.exitReport;
	}
	return true;
}

// The file is optional for the boot: its values go to the engine parameter
// block, whose loader this version does not build.
bool LoadEngineParams(EntryContext& context)
{
	if (!Script::LoadQB(kEngineParamsFile, 0, "BottomUpHeap"_crc))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "%s could not be loaded; the engine parameters stay at zero", kEngineParamsFile);
	ReadSoundEngineParams(context.soundParams);
	ReadRenderEngineParams(context);
	return true;
}

bool UnloadEngineParams(EntryContext&)
{
	Script::UnloadQBFile(kEngineParamsFile);
	return true;
}

bool CreateScriptCache(EntryContext& context)
{
	// The program's cache takes its buffers from the memory manager's script heaps for the whole run.
	static Script::CMemoryManagerHeaps heaps;
	context.scriptCache = Script::CScriptCache::Create(true, &heaps);
	if (context.scriptCache == nullptr)
		return FailStep(context, "no memory for the script cache");
	context.scriptCacheModule.reset(new (std::nothrow) CScriptCacheModule);
	return context.scriptCacheModule != nullptr || FailStep(context, "no memory for the script-cache module");
}

bool RegisterScriptCache(EntryContext& context)
{
	context.modules->RegisterModule(context.scriptCacheModule.get());
	return true;
}

bool StartScriptCache(EntryContext& context)
{
	context.modules->StartModule(context.scriptCacheModule.get());
	return true;
}

// Each start script runs to its end before the next.
bool RunStartScripts(EntryContext& context)
{
	IScripts* scripts = context.services.scripts;
	const uint32_t names[] = {kFirstStartScript, kSecondStartScript};
	const bool wanted[] = {context.flags.first, context.flags.first && context.flags.second};
	for (int i = 0; i < 2; ++i)
	{
		if (wanted[i] && !scripts->RunScript(names[i], nullptr))
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "start script %08X is not defined", names[i]);
	}
	return true;
}

// Destroying the script-cache module takes it out of the module list.
bool ReleaseScriptCache(EntryContext& context)
{
	context.scriptCacheModule.reset();
	if (context.scriptCache == nullptr)
		return FailStep(context, "there was no script cache");
	context.scriptCache = nullptr;
	Script::CScriptCache::Release();
	return true;
}

} // namespace App
