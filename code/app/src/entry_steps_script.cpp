// The entry's steps of the script system: name tables, the symbol table, the script-function rows, the
// pools, the engine parameters, the script cache and the start scripts.
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/entry.h"
#include "app/entry_qb_source.h"
#include "app/module.h"
#include "app/shell_services.h"
#include "app/sys_config.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_report.h"
#include "entry_internal.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/global_flag_cache.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/values/symbol_ref.h"
#include "gel/scripting/vm/mem_report_source.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_pools.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace App
{

using namespace Crc::literals;

namespace
{

// The script cache is a module whose start and stop do nothing.
class CScriptCacheModule final : public Mdl::Module
{
public:
	void Start() override {}
	void Stop() override {}
};

// How many spawned scripts the teardown deletes at most: on-exit scripts that spawned a script for each one deleted
// would otherwise hold it for ever.
constexpr int kSpawnedDeleteLimit = 65536;

// The first spawned script that no Update is running (none runs at the teardown).
Script::CScript* FirstIdleSpawnedScript()
{
	for (Script::CScript* script = Script::GetNextScript(nullptr); script != nullptr;
	     script = Script::GetNextScript(script))
	{
		if (script->IsSpawned() && script->GetNesting() == 0)
			return script;
	}
	return nullptr;
}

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
	Services& services = context.shellParts.services;
	if (!context.shellParts.servicesInstalled)
	{
		context.shellParts.previousScripts = services.scripts;
		context.shellParts.previousDevice = services.device;
		context.shellParts.previousFrameBuffer = services.frameBuffer;
		context.shellParts.servicesInstalled = true;
	}
	services.frameBuffer = &context.anim.frameBuffer;
	services.scripts =
	    context.environment.scripts != nullptr ? context.environment.scripts : &context.shellParts.shellScripts;
	if (context.environment.report && services.platform != &context.shellParts.exitReport)
	{
		context.shellParts.exitReport.SetNext(services.platform);
		services.platform = &context.shellParts.exitReport;
	}
	return true;
}

// The file is optional for the boot: without it the engine parameter block
// keeps its values.
bool LoadEngineParams(EntryContext&)
{
	if (!Script::LoadQB(kEngineParamsFile, 0, "BottomUpHeap"_crc))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "%s could not be loaded; the engine parameters keep their values", kEngineParamsFile);
	return true;
}

bool LoadEngineParamBlock(EntryContext& context)
{
	context.render.engineParams.LoadEngineParams(Script::GetArray(Vyn::kEngineParamsBaseList),
	                                             Script::GetArray(Vyn::kEngineParamsOverrideList));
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
	Script::CScriptCache*& cache = context.scripting.scriptCache;
	if (cache == nullptr)
		cache = new (std::nothrow) Script::CScriptCache(&heaps);
	if (cache == nullptr)
		return FailStep(context, "no memory for the script cache");
	context.scripting.scriptCacheModule.reset(new (std::nothrow) CScriptCacheModule);
	return context.scripting.scriptCacheModule != nullptr || FailStep(context, "no memory for the script-cache module");
}

void MakeLateFunctionSymbols(std::span<const Script::SFunctionRow> rows)
{
	Script::CSymbolTable* table = Script::GetCurrentSymbolTable();
	if (Script::GetScriptPools() == nullptr || table == nullptr)
		return;
	for (const Script::SFunctionRow& row : rows)
	{
		const uint32_t checksum = Crc::GenerateChecksumValue(row.name);
		const std::optional<uint32_t> index = Script::FunctionRegistry().Functions().FindIndex(checksum);
		if (index && Script::ResolveSymbol(checksum) == nullptr)
			table->AddScriptFunction(checksum, *index);
	}
}

// Each start script runs to its end before the next.
bool PassOutdoorVenue(EntryContext& context)
{
	context.outdoorVenue.pending = context.environment.outdoorVenue;
	context.outdoorVenue.playFromTitle = context.environment.playFromTitle;
	if ((context.outdoorVenue.pending || context.outdoorVenue.playFromTitle != 0) && context.core.tasks != nullptr)
		context.core.tasks->GetStack1().AddTask(context.outdoorVenue.handOver);
	if (context.outdoorVenue.playFromTitle != 0 && context.core.tasks != nullptr)
	{
		context.outdoorVenue.watchedFrames = 0;
		context.outdoorVenue.chosen = false;
		context.core.tasks->GetStack1().AddTask(context.outdoorVenue.watch);
	}
	return true;
}

namespace
{

// Sets the scripts' integer global `name` to `value` (an integer is a word of its symbol: it is changed in place).
void SetHookInteger(const char* name, const char* hook, int32_t value)
{
	const uint32_t checksum = Crc::GenerateChecksumValue(name);
	Script::CSymbolTableEntry* flag = Script::Lib::LookUpSymbol(checksum);
	if (flag == nullptr || flag->GetType() != Script::ESymbolType::Integer)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s: the scripts have no %s integer to set", hook,
		          name);
		return;
	}
	flag->value.integer = value;
	Script::InvalidateSymbolRef(checksum);
}

} // namespace

void SOutdoorVenueHook::HandOver()
{
	if (std::exchange(pending, false))
		SetHookInteger("outdoor_venue", "ZUB_OUTDOOR_VENUE", 1);
	if (const uint32_t frames = std::exchange(playFromTitle, 0); frames != 0)
		SetHookInteger("zub_play_from_title", "ZUB_PLAY_FROM_TITLE", static_cast<int32_t>(frames));
	handOver.Remove();
}

void SOutdoorVenueHook::Watch()
{
	using namespace Crc::literals;
	++watchedFrames;
	if (!chosen && Script::GetChecksum("zub_shell_choice"_crc) == "play"_crc)
	{
		chosen = true;
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info, "ZUB_PLAY_FROM_TITLE: Play chosen at frame %llu",
		          static_cast<unsigned long long>(watchedFrames));
	}
	if (chosen && Script::GetChecksum("song_state"_crc) == "loading"_crc)
	{
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info,
		          "ZUB_PLAY_FROM_TITLE: the song's load began at frame %llu",
		          static_cast<unsigned long long>(watchedFrames));
		watch.Remove();
	}
}

bool WatchRefusedScripts(EntryContext& context)
{
	if (context.core.tasks != nullptr)
		context.core.tasks->GetStack1().AddTask(context.refusedScripts.task);
	return true;
}

namespace
{

// A script's name for a line: "name" (0x...) where the run knows the name, else the checksum alone.
std::string ScriptLabel(uint32_t name)
{
	char checksum[16];
	std::snprintf(checksum, sizeof checksum, "0x%08X", name);
	const std::string text = NameOfChecksum(name);
	return text.empty() ? std::string(checksum) : "\"" + text + "\" (" + checksum + ")";
}

} // namespace

void SRefusedScriptWatch::Check()
{
	const Script::CScriptCache* cache = m_context.scripting.scriptCache;
	if (cache == nullptr || m_context.core.tasks == nullptr ||
	    (cache->GetRefused().empty() && cache->GetStopped().empty() && cache->GetMissing().empty()))
		return;
	if (!cache->GetRefused().empty())
	{
		std::string names;
		for (const uint32_t name : cache->GetRefused())
			names += (names.empty() ? "" : ", ") + ScriptLabel(name);
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "the game data's script %s cannot be loaded (see the lines before): the run cannot go on without it",
		          names.c_str());
	}
	for (const Script::CScriptCache::SMissing& missing : cache->GetMissing())
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "the game data's script %s is missing: its script file %s was refused (see the lines before): the "
		          "run cannot go on without it",
		          ScriptLabel(missing.name).c_str(), missing.file.c_str());
	for (const Script::CScriptCache::SStopped& stop : cache->GetStopped())
	{
		const std::string stopped = ScriptLabel(stop.name);
		const std::string base = stop.base != stop.name && stop.base != 0 ? ", run from " + ScriptLabel(stop.base) : "";
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "the game data's script %s stopped as it ran%s (its code could not be run: see the line before): the "
		          "run cannot go on without it",
		          stopped.c_str(), base.c_str());
	}
	task.Remove();
	m_context.core.tasks->GetServices().platform->ExitProcess(1);
}

bool RunStartScripts(EntryContext& context)
{
	IScripts* scripts = context.shellParts.services.scripts;
	const uint32_t names[] = {kFirstStartScript, kSecondStartScript};
	const bool wanted[] = {context.flags.first, context.flags.first && context.flags.second};
	for (int i = 0; i < 2; ++i)
	{
		if (wanted[i] && !scripts->RunScript(names[i], nullptr))
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "start script %08X is not defined", names[i]);
	}
	return true;
}

// The pass's spawned scripts go before the script package and the packages the scripts loaded: one left in the
// list would run in the next pass on token streams and objects that went with this one. The script system stops
// them (their on-exit scripts run now, while the script host and the managers still exist); what is left of them,
// the session-independent ones and any that the on-exit scripts spawned are then deleted outright.
bool DeleteSpawnedScripts(EntryContext& context)
{
	Script::DeleteSpawnedScripts();
	for (int left = kSpawnedDeleteLimit; left > 0; --left)
	{
		Script::CScript* script = FirstIdleSpawnedScript();
		if (script == nullptr)
			break;
		Script::DeleteSpawnedScript(script);
	}
	const int kept = Script::CountSpawnedScripts();
	return kept == 0 || FailStep(context, std::to_string(kept) + " spawned scripts could not be deleted");
}

// Destroying the script-cache module takes it out of the module list.
bool ReleaseScriptCache(EntryContext& context)
{
	context.scripting.scriptCacheModule.reset();
	Script::CScriptCache* cache = std::exchange(context.scripting.scriptCache, nullptr);
	if (cache == nullptr)
		return FailStep(context, "there was no script cache");
	delete cache;
	return true;
}

} // namespace App
