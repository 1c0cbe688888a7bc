// The entry's script steps (entry_steps_script.cpp): the script system's tables and pools, the engine parameters,
// the script cache and the start scripts; and the binding of script-function families to the owners the entry keeps.
#pragma once

#include <span>
#include <vector>

#include "core/task.h"
#include "entry_loading.h"
#include "entry_step.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/vm/net_script_sink.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "objects/composite/object_placement.h"
#include "objects/model/object_tracker.h"
#include <memory>

namespace GameNet
{
class Manager;
}

namespace Mdl
{
class Module;
}

namespace Script
{
class CScriptCache;
}

namespace App
{

bool InitChecksumNameTable(EntryContext& context);
bool InitGlobalFlagCache(EntryContext& context);
bool InitSymbolTable(EntryContext& context);
// Whether the registry holds every row's function already (a later pass finds them there).
bool RowsBound(std::span<const Script::SFunctionRow> rows);

// Script functions: the script pools make the symbols of every row bound by then; a row bound later gets its
// symbol from this (a no-op before the pools exist), or scripts calling it would find no such function.
void MakeLateFunctionSymbols(std::span<const Script::SFunctionRow> rows);
// Hands the registry the rows of a family bound to `owner` that are not bound yet: a later pass finds them all
// bound, and after an earlier entry's owner went (taking its rows with it) this entry's owner gets them.
template <typename TOwner>
bool AddUnboundRows(EntryContext& context, std::span<const Script::SFunctionRow> rows, TOwner& owner)
{
	std::vector<Script::SFunctionRow> unbound;
	for (const Script::SFunctionRow& row : rows)
	{
		if (!RowsBound(std::span(&row, 1)))
			unbound.push_back(row);
	}
	if (unbound.empty())
		return true;
	if (!Script::AddScriptFunctions(std::span<const Script::SFunctionRow>(unbound), owner))
		return FailStep(context, "the script-function registry refused the rows");
	// Rows bound after the script pools were made need their symbols made here.
	MakeLateFunctionSymbols(unbound);
	return true;
}
bool LibraryBound();
bool InitPools(EntryContext& context);
bool LoadEngineParams(EntryContext& context);
// Copies this platform's values of the loaded parameter file into the engine parameter block, then hands the
// render core its share (screen size, spatial far distance, frame-list sizes).
bool LoadEngineParamBlock(EntryContext& context);
bool UnloadEngineParams(EntryContext& context);
bool CreateScriptCache(EntryContext& context);
// The picture tests' outdoor-venue hook (ZUB_OUTDOOR_VENUE): the scripts' outdoor_venue global set to 1 by the
// first frame's run of this task (the scripts' package is linked by then), before the song's venue is set up. The
// same task hands over the play-from-title hook (ZUB_PLAY_FROM_TITLE=N): zub_play_from_title set to N, so the title
// chooses Play by itself once, on its Nth frame. For the benchmarks that time a player's choice, a second task,
// after the frame's scripts, then logs the frame (the main loop's passes, counted as the frame captures count them)
// whose scripts chose Play and the one whose scripts began the song's load (`song_state` loading).
struct SOutdoorVenueHook
{
	// After the frame's scripts, as the song session's watch is.
	static constexpr int kWatchPriority = -3050;

	bool pending = false;
	uint32_t playFromTitle = 0;
	void HandOver();
	void Watch();
	Tsk::Task<SOutdoorVenueHook> handOver{&SOutdoorVenueHook::HandOver, *this, 0};
	Tsk::Task<SOutdoorVenueHook> watch{&SOutdoorVenueHook::Watch, *this, kWatchPriority};
	uint64_t watchedFrames = 0;
	bool chosen = false;
};
bool PassOutdoorVenue(EntryContext& context);
// A script the run calls whose payload the script cache refused (its data damaged) leaves the boot's flow without a
// step it needs (a title that never shows, a window waiting for it), and so does one that decodes but stops as it
// runs (its code damaged: the script that ran it stops with it, the game's flow among them, leaving the window on
// a screen that never goes on), and so does one asked for that is missing because its script file was refused whole
// (the flow itself, when the menus' file is damaged): after each frame's scripts this task looks at the cache's
// refusals, stops and missing scripts and, at the first, ends the run with status 1 and a line that names the
// scripts (by name where the run knows it) and, for a missing one, its file.
struct SRefusedScriptWatch
{
	static constexpr int kPriority = SOutdoorVenueHook::kWatchPriority;

	explicit SRefusedScriptWatch(EntryContext& context) : m_context(context) {}
	void Check();
	Tsk::Task<SRefusedScriptWatch> task{&SRefusedScriptWatch::Check, *this, kPriority};

private:
	EntryContext& m_context;
};
bool WatchRefusedScripts(EntryContext& context);
bool RunStartScripts(EntryContext& context);
bool DeleteSpawnedScripts(EntryContext& context);
bool ReleaseScriptCache(EntryContext& context);

// The script runs and spawns shared with the peers go through the game's network manager while a pass has one;
// between passes nothing is in a network game, so nothing is sent.
class CNetScriptRelay final : public Script::INetScriptSink
{
public:
	bool InNetGame() const override;
	void Send(const Script::SNetScriptMessage& message) override;
	GameNet::Manager* manager = nullptr;
};

// Scripts (code/Gel/Scripting): the entry's part of the context.
struct SScriptContext
{
	// `objectView`: the objects' cameras, which the spawn limits measure object distances from.
	SScriptContext(const std::unique_ptr<Vyn::CLoadingScreen>& loadingScreen, Obj::IViewServices& objectView)
	    : scriptHost(loadingScreen), objectPlacement(objectView)
	{
	}
	~SScriptContext() { delete scriptCache; }
	SScriptContext(const SScriptContext&) = delete;
	SScriptContext& operator=(const SScriptContext&) = delete;

	// The script system scripts run under while the entry lives, its object host, its event side and its script
	// cache: scripts reach objects through the tracker once it holds some, asset contexts once the host has the
	// asset manager, event receivers and handler tables while the tracker exists, and start while a pass has made
	// the cache (CreateScriptCache to ReleaseScriptCache); the module that runs the cache. The spawn limits find
	// object positions, the closest camera and the objects' kill operation through the object placement.
	std::unique_ptr<Mdl::Module> scriptCacheModule;
	CLoadingScriptHost scriptHost;
	Obj::CTrackerEventsRelay trackerEvents;
	Script::CScriptCache* scriptCache = nullptr;
	CNetScriptRelay netScripts;
	Obj::CObjectPlacement objectPlacement;
	Script::CScriptSystem scriptSystem{{.host = scriptHost,
	                                    .netSink = netScripts,
	                                    .placement = objectPlacement,
	                                    .eventTracker = trackerEvents,
	                                    .tableFactory = trackerEvents,
	                                    .scriptCache = scriptCache}};
};

} // namespace App
