// The script system: the one owner of what the interpreter and the script-function library use from the world
// around them (the script functions, the objects, the clocks, the network sink, object placement, the event
// tracker, the event-handler tables and the script cache) and of the state
// the running scripts share (how levels execute, the network-callable scripts, the one-per-pass flag, the records
// of the script-function library).
//
// The composition root makes one with the services it has; each service it leaves out is a null object that says
// once that the service is missing (or, for the clocks, the process-wide frame timer and the system's local time).
// The interpreter is process-wide: scripts reach the current system through CScriptSystem::Current(), the newest
// system alive. A test makes its own with fakes; when it goes, the system made before it is current again. With no
// system made, Current() is a system with the default services.
//
// Main thread only. Systems end in the reverse order of their making.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/mem_report.h"
#include "gel/scripting/loading/function_registry.h"

namespace Script
{

class CScriptCache;
class IEventHandlerTableFactory;
class IEventTracker;
class ILibraryClock;
class INetScriptSink;
class IObjectPlacement;
class IScriptHost;
class IWaitClock;

// The defaults of the services: the null objects, and the clocks of the frame timer and the system. Each lives for
// the process; they are defined together with the null objects.
IScriptHost& NullScriptHost();
const IWaitClock& FrameTimerWaitClock();
ILibraryClock& SystemLibraryClock();
INetScriptSink& NullNetScriptSink();
IObjectPlacement& NullObjectPlacement();
// No tracker: a script's event types are registered nowhere (events passed to the script still reach it).
IEventTracker& NullEventTracker();
// No tables: a script asking for event handlers is told they are not started.
IEventHandlerTableFactory& NullEventHandlerTableFactory();
// No cache: a null pointer that stays null, so no script can start.
CScriptCache* const& NoScriptCache();

// What the script system uses from elsewhere. Every member left out is its default.
struct SScriptServices
{
	// The script functions that bound call tokens call.
	const CFunctionRegistry& functions = FunctionRegistry();
	// Objects, the loading screen and asset contexts.
	IScriptHost& host = NullScriptHost();
	// The clock the time waits read.
	const IWaitClock& waitClock = FrameTimerWaitClock();
	// The clocks the library's time functions read.
	ILibraryClock& libraryClock = SystemLibraryClock();
	// Where the runs and spawns shared with the peers go.
	INetScriptSink& netSink = NullNetScriptSink();
	// Object positions, cameras and the objects' kill operation, for the spawn limits.
	IObjectPlacement& placement = NullObjectPlacement();
	// Which scripts wait for or handle which event types.
	IEventTracker& eventTracker = NullEventTracker();
	// The maker of the scripts' event-handler tables.
	IEventHandlerTableFactory& tableFactory = NullEventHandlerTableFactory();
	// Where the library's memory dumps go (dump folder and name, the zone-map source); the dumps add the script
	// system's own source.
	const Mem::CReportSetup& reports = Mem::ReportSetup();
	// The cache scripts run from (script_cache.h): the pointer its owner keeps, read at each use, so the owner may
	// make and drop the cache while the system lives. No script starts while it is null.
	CScriptCache* const& scriptCache = NoScriptCache();
};

enum class EScriptWarningLevel : uint8_t
{
	None = 0,
	Warn = 1,
	Assert = 2,
};

// The switches that the library's diagnostics family sets (lib_debug.h). The 2D drawing switch and the metrics mode
// are read by the drawing code once it exists; the duplicate-symbol warning switch by the script asset loader.
struct SDiagnosticSwitches
{
	bool scriptPrintf = true;
	bool globalPrintf = true;
	EScriptWarningLevel warningLevel = EScriptWarningLevel::None;
	bool lookUpNotInMainThreadTest = false;
	bool duplicateSymbolWarning = true;
	bool draw2d = true;
	int32_t metricsMode = 0;
};

// What the generic script-function library keeps between calls; every system starts from the program-start values.
struct SLibraryRecords
{
	// The spawn no-repeat ring (SetSpawnedScriptNoRepeatFor): {script name, time} entries, the newest at `position`;
	// `count` entries are in use, going backwards from it.
	struct SNoRepeatEntry
	{
		uint32_t name = 0;
		uint32_t timeMs = 0;
	};
	static constexpr int kNoRepeatEntries = 30;
	std::array<SNoRepeatEntry, kNoRepeatEntries> noRepeat{};
	int noRepeatPosition = 0;
	int noRepeatCount = 0;
	// Answered, and then cleared, by FirstTimeThisIsCalled.
	bool firstTimeSwitch = true;
	// Real milliseconds when the stopwatch was last reset (ResetTimer).
	uint32_t stopwatchStampMs = 0;
	// The progression difficulty values (progression_values.h).
	int32_t currentDifficulty = 0;
	int32_t maxDifficulty = 0;
	// The song timer's seconds (song_timer.h).
	double songTimerSeconds = 0.0;
	SDiagnosticSwitches diagnostics;
};

class CScriptSystem
{
public:
	explicit CScriptSystem(const SScriptServices& services = {});
	~CScriptSystem();
	CScriptSystem(const CScriptSystem&) = delete;
	CScriptSystem& operator=(const CScriptSystem&) = delete;

	// The system scripts run under: the newest one alive, else one with the default services.
	static CScriptSystem& Current()
	{
		if (sCurrent == nullptr) [[unlikely]]
			return Default();
		return *sCurrent;
	}

	const SScriptServices& Services() const { return m_services; }
	const CFunctionRegistry& Functions() const { return m_services.functions; }
	IScriptHost& Host() const { return m_services.host; }
	// The host told of every statement a script starts (it keeps a loading screen drawn); null when the host is the
	// null object, so that a statement costs no call then.
	IScriptHost* StatementHost() const { return m_statementHost; }
	const IWaitClock& WaitClock() const { return m_services.waitClock; }
	ILibraryClock& LibraryClock() const { return m_services.libraryClock; }
	INetScriptSink& NetSink() const { return m_services.netSink; }
	IObjectPlacement& Placement() const { return m_services.placement; }
	IEventTracker& EventTracker() const { return m_services.eventTracker; }
	IEventHandlerTableFactory& TableFactory() const { return m_services.tableFactory; }
	CScriptCache* ScriptCache() const { return m_services.scriptCache; }

	// Whether levels that run a cached script use its decoded form (decoded_script.h; on by default) or walk its
	// tokens only. Both give the same results; the walker is the reference the decoded form is tested against.
	// Affects levels started after the change.
	void SetDecodedExecution(bool enabled) { m_decodedExecution = enabled; }
	bool DecodedExecution() const { return m_decodedExecution; }

	// The scripts peers may run or spawn (replaces the list; empty at first). See spawn_net.h.
	void SetNetworkCallableScripts(std::span<const uint32_t> names);
	bool IsOnNetworkCallableList(uint32_t name) const;

	// The one-per-pass flag: set when a one-per-pass wait ends, cleared at the start of every pass of the
	// spawned-script update.
	bool TakeOnePerPass()
	{
		if (m_onePerPassTaken)
			return false;
		m_onePerPassTaken = true;
		return true;
	}
	void ClearOnePerPass() { m_onePerPassTaken = false; }
	bool OnePerPassTaken() const { return m_onePerPassTaken; }

	SLibraryRecords& LibraryRecords() { return m_libraryRecords; }

	// The build text that GetBuildVersion answers (and the file cache keys on); "NoVer" until the entry stores the
	// program's. The text is copied; null puts "NoVer" back.
	void SetBuildVersion(const char* text) { m_buildVersion = text != nullptr ? text : "NoVer"; }
	const char* BuildVersion() const { return m_buildVersion.c_str(); }

private:
	static CScriptSystem& Default();

	// The newest system alive; the one reach of the process-wide interpreter into its owner.
	static CScriptSystem* sCurrent;

	SScriptServices m_services;
	CScriptSystem* m_previous;
	IScriptHost* m_statementHost;
	std::vector<uint32_t> m_networkCallable; // sorted
	bool m_decodedExecution = true;
	bool m_onePerPassTaken = false;
	SLibraryRecords m_libraryRecords;
	std::string m_buildVersion = "NoVer";
};

} // namespace Script
