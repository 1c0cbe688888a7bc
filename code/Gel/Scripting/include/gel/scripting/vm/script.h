// A running script: its record, call frames and loop stack, its wait state, and the interpreter that walks its
// token stream.
//
// A script runs one level at a time: calling another script pushes a call frame (at most kMaxFrames), and the
// loops of all levels share one stack of at most kMaxLoops entries. A script that would exceed either, or whose
// stream holds a token that cannot be executed or stepped over, is malformed: it is stopped and the name and
// offset are logged.
//
// Every script is in the process-wide script list (newest first). Records come from the "CScript" pool, else from
// the heap. Objects are reached through the object seam (object_seam.h) and the script system's host
// (script_system.h); with its null object no object exists and member-function calls on a script without an object
// yield false.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/mem_pool.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/vm/wait_state.h"

namespace Script
{

class CArray;
class CBaseWaitHandler;
class CDecodedScript;
class CFunctionRegistry;
class CScript;
class CStoredRandomList;
class CStruct;
class CSymbolTableEntry;
struct SDecodedLoop;
struct SDecodedStep;
class IEventHandlerTable;
class IScriptObject;
struct SMemberEntry;
struct SReadResult;
struct SScriptEvent;

// What the interpreter asks of the world around it: a service of the script system (script_system.h), whose null
// object has no objects, no loading screen and no asset contexts.
class IScriptHost
{
public:
	virtual ~IScriptHost() = default;
	// The object with that id, or null.
	virtual IScriptObject* GetObjectByID(uint32_t id) = 0;
	// Keeps a loading screen drawn while scripts run during a blocking load.
	virtual void RenderLoadingScreenIfActive() = 0;
	// Makes the object's asset context current for the duration of a member call; false when nothing was pushed.
	virtual bool PushAssetContext(uint32_t context) = 0;
	virtual void PopAssetContext() = 0;
};

// Makes an asset context current on the current script system's host for a scope.
class CAssetContextScope
{
public:
	explicit CAssetContextScope(uint32_t context);
	~CAssetContextScope()
	{
		if (m_pushed)
			m_host->PopAssetContext();
	}
	CAssetContextScope(const CAssetContextScope&) = delete;
	CAssetContextScope& operator=(const CAssetContextScope&) = delete;

private:
	IScriptHost* m_host;
	bool m_pushed;
};

// Whether levels that run a cached script use their decoded form: the current script system's choice
// (CScriptSystem::SetDecodedExecution).
bool DecodedExecution();

// The registry whose script functions bound call tokens call: the current script system's (script_system.h).
const CFunctionRegistry& ScriptFunctionRegistry();

enum class EUpdateResult : int
{
	Finished = 0,
	WaitingForEvent = 1, // an event wait or a game-clock deadline
	Waiting = 2,
	ReturnedFromInterrupt = 5,
};

// Who asks for a run or spawn: the game itself, or a peer (only network-callable scripts; see spawn_net.h).
enum class ERunSource : uint8_t
{
	Local,
	Network,
};

// A reference to a script that becomes null when the script is destroyed.
class CScriptRef
{
public:
	CScriptRef() = default;
	explicit CScriptRef(CScript* script) { Set(script); }
	CScriptRef(const CScriptRef& other) { Set(other.m_target); }
	CScriptRef& operator=(const CScriptRef& other)
	{
		Set(other.m_target);
		return *this;
	}
	~CScriptRef() { Set(nullptr); }

	void Set(CScript* script);
	CScript* Get() const { return m_target; }

private:
	friend class CScript;
	CScript* m_target = nullptr;
	CScriptRef* m_previous = nullptr;
	CScriptRef* m_next = nullptr;
};

class CScript : public Mem::CPoolable<CScript>
{
public:
	static constexpr int kInlineFrames = 2;
	static constexpr int kMaxFrames = 512;
	static constexpr int kMaxLoops = 10;

	enum : uint8_t
	{
		kLevelInterrupt = 1u << 0,
		kLevelConditionPending = 1u << 1,
		kLevelNegated = 1u << 2,
		kLevelReturnedTrue = 1u << 3,
	};

	enum : uint8_t
	{
		kFlagSpawned = 1u << 0,
		kFlagSessionIndependent = 1u << 1,
		kFlagPaused = 1u << 2,
		kFlagUpdateWithObject = 1u << 3,
	};

	CScript();
	~CScript();
	CScript(const CScript&) = delete;
	CScript& operator=(const CScript&) = delete;

	// ---- Starting and running
	// Starts the script `name`: tokens from the script cache when `tokens` is empty (then an unknown name stops the
	// script, removes its event handlers and answers false). `params` is copied after the script's defaults.
	bool SetScript(uint32_t name, TokenBytes tokens, const CStruct* params, IScriptObject* object);
	bool SetScript(uint32_t name, const CStruct* params, IScriptObject* object)
	{
		return SetScript(name, {}, params, object);
	}
	bool SetScript(const char* name, const CStruct* params, IScriptObject* object);
	// Starts a copy of the tokens up to after endscript, owned by the script.
	bool SetScriptCopy(uint32_t name, TokenBytes tokens, const CStruct* params, IScriptObject* object);
	// Starts the bottom level's script again with a copy of its parameters, on its object.
	bool Restart();

	EUpdateResult Update();
	// Stops the script: on-exit scripts of every level run, every level is freed, the wait ends.
	void ClearScript();

	// Pushes a call level (or starts the script when it runs nothing). `cacheName` is the cache key holding
	// `tokens` (0: the tokens are not the cache's). False when the call is refused (the script is then stopped).
	bool CallScript(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CStruct* params, IScriptObject* object,
	                bool interrupt);
	// Leaves the current level; true when it was an interruption level.
	bool ReturnFromCall(const CStruct* returned);
	// Calls the named script as an interruption on the script's object and updates at once.
	EUpdateResult Interrupt(uint32_t name, const CStruct* params);
	// Clears the wait of the level below the nearest interruption level, so that it runs on when control returns.
	void UnblockInterruptedScript();

	// ---- Member functions (false without an object: neither the given one nor the script's)
	bool CallMemberFunctionEntry(const SMemberEntry& entry, IScriptObject* object = nullptr);
	bool CallMemberFunctionByName(uint32_t name, IScriptObject* object = nullptr);

	// ---- On-exit and on-exception scripts
	void SetOnExitScript(uint32_t name, const CStruct* params);
	void RunOnExitScript();
	void RunAllOnExitScripts();
	// Forgets the on-exit scripts of every level without running them.
	void ClearOnExitScripts();
	void SetOnExceptionScript(uint32_t name) { m_onException = name; }
	uint32_t GetOnExceptionScript() const { return m_onException; }

	// ---- Waits (the running level's)
	void WaitFrames(int32_t count);
	void WaitTime(uint32_t milliseconds, bool realTime);
	void WaitUntil(uint32_t milliseconds);
	void WaitOnePerPass(int32_t count);
	// Takes the handler over for kind Handler; with event parameters a match store is built as for an event wait.
	void SetWaitHandler(EWaitKind kind, CBaseWaitHandler* handler, const CStruct* eventParams);
	// Waits for the events the parameters name (type, anytypes or alltypes, with optional details); without any,
	// only ClearWait ends the wait.
	void WaitForEvent(const CStruct* eventParams);
	void ClearWait();
	void UpdateWait();
	bool IsWaitingForEvent() const { return m_wait.GetKind() == EWaitKind::Event; }
	const CWait& GetWait() const { return m_wait; }
	// The wait saved with call frame `index` (0 = the bottom level); null out of range.
	const CWait* GetFrameWait(int index) const;
	// Ends matching event waits (running level and saved levels) and hands the event to the event-handler table.
	bool PassEvent(const SScriptEvent& event);
	// Clears every wait (running level and saved levels) whose holder is `holder`, which is dying: the holder itself
	// is not deleted.
	void ClearWaitsOnHandler(const void* holder);

	// ---- Event handlers (forwarded to the table, created on demand; false when no table can be had)
	bool SetEventHandlers(const IEventHandlerTable& record, bool replace);
	bool SetEventHandler(uint32_t eventType, uint32_t scriptToRun, uint32_t group, bool switchScript,
	                     const CStruct* params);
	void ClearEventHandler(uint32_t eventType);
	void ClearEventHandlerGroup(uint32_t group);
	// Elements are structures read by position: {response, event type, script, optional parameters}.
	bool ResetEventHandlersFromTable(const CArray* table, uint32_t group);
	// Loads handler structures as the table reads them (IEventHandlerTable::LoadFromArray): the table's types leave
	// the tracker, the array is loaded, and the live types register again.
	bool LoadEventHandlers(const CArray* handlers, bool replace);
	void PrintEventHandlerTable() const;
	// Unregisters from the tracker and marks every group removed.
	void RemoveEventHandlers();
	IEventHandlerTable* GetEventHandlerTable() const { return m_eventTable; }

	// ---- Objects
	// Moves the script to another object, keeping the objects' script lists right.
	void SetObject(IScriptObject* object);
	IScriptObject* GetObject() const { return m_object; }
	// The object has every given flag.
	bool ObjectHasFlags(uint32_t flags) const;
	bool ObjectIsOfType(uint32_t type) const;
	// The object is dying: it leaves every level, the script's list entry goes and the wait ends.
	void RemoveReferencesToObject(IScriptObject* object);
	// Whether any level (running or saved) runs on the object.
	bool RunsOnObject(const IScriptObject* object) const;

	// ---- Queries over the levels
	bool IsRunning() const { return m_running; }
	// No instruction pointer, or it is at endscript.
	bool IsFinished() const;
	// Some level runs `name`.
	bool RunsScript(uint32_t name) const;
	uint32_t GetBaseScriptName() const;
	// Every level's script is still a symbol.
	bool AllScriptsLoaded() const;
	// The symbol of the bottom level's script; remembers its source-file checksum.
	const CSymbolTableEntry* FindSymbol();
	// Whether any level of the script runs the stream that starts at `stream`.
	bool RunsStream(const uint8_t* stream) const;

	uint32_t GetName() const { return m_name; }
	uint32_t GetUniqueId() const { return m_uniqueId; }
	CStruct* GetParams() const { return m_params; }
	// Whether `params` are the arguments of the call the script is making: built for that call alone and read by
	// nothing after it, so the function called may take their values over.
	bool IsCallArguments(const CStruct* params) const { return params != nullptr && params == m_callParams; }
	uint8_t GetLevelFlags() const { return m_levelFlags; }
	int GetFrameCount() const { return m_frameCount; }
	bool UsesHeapFrames() const { return m_heapFrames != nullptr; }
	bool UsesHeapLoops() const { return m_heapLoops != nullptr; }
	// Offset of the instruction pointer in the current stream.
	size_t GetOffset() const { return m_pc; }
	// Set when the script was stopped as malformed.
	bool WasStoppedMalformed() const { return m_malformed; }
	// Active Updates on this script.
	int GetNesting() const { return m_nesting; }

	// ---- Spawn state
	uint8_t GetFlags() const { return m_flags; }
	void SetFlags(uint8_t flags) { m_flags = flags; }
	bool IsSpawned() const { return (m_flags & kFlagSpawned) != 0; }
	bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }
	void SetPaused(bool paused);
	uint32_t GetSpawnId() const { return m_spawnId; }
	void SetSpawnId(uint32_t id) { m_spawnId = id; }
	int32_t GetTriggerNode() const { return m_triggerNode; }
	void SetTriggerNode(int32_t node) { m_triggerNode = node; }
	uint32_t GetSourceChecksum() const { return m_sourceChecksum; }
	void SetSourceChecksum(uint32_t checksum) { m_sourceChecksum = checksum; }
	// The script run when this spawned script ends, with a copy of the parameters.
	void SetCallback(uint32_t name, const CStruct* params);
	uint32_t GetCallback() const { return m_callback; }
	const CStruct* GetCallbackParams() const { return m_callbackParams; }

	// ---- State block of a script function
	void* AllocStateBuffer(size_t size);
	void* GetStateBuffer() const { return m_stateBlock; }
	void FreeStateBuffer();

	// The per-script debug switches: they do nothing.
	void DebugOn() {}
	void DebugOff() {}

	static int GetNumScripts();
	// The script after `previous` in the list (newest first), or the first for null.
	static CScript* GetNextScript(const CScript* previous);
	// Stops every script that runs the stream at any level (the stream is about to be freed).
	static void StopScriptsRunning(const uint8_t* stream);
	// The script whose Update is running, or null.
	static CScript* GetCurrentScript();

private:
	struct SLoop
	{
		size_t start = 0;
		size_t end = 0;
		bool hasCount = false;
		bool firstPass = true;
		int32_t count = 0;
	};

	struct SFrame
	{
		uint32_t name = 0;
		CStruct* params = nullptr;
		TokenBytes stream;
		const CDecodedScript* decoded = nullptr;
		uint32_t cacheName = 0;
		size_t pc = 0;
		bool running = false;
		IScriptObject* object = nullptr;
		int loopTop = -1;
		uint32_t onExit = 0;
		CStruct* onExitParams = nullptr;
		CWait wait;
		uint8_t flags = 0;
		size_t pendingFalse = 0;
		// The level's parameters hold views of its caller's structures (m_levelViews).
		bool views = false;

		// Back to a free frame once its level is restored and its wait moved out (a moved-from wait is an empty
		// one), without building and moving a whole frame.
		void ResetAfterWaitMoved()
		{
			name = 0;
			params = nullptr;
			stream = {};
			decoded = nullptr;
			cacheName = 0;
			pc = 0;
			running = false;
			object = nullptr;
			loopTop = -1;
			onExit = 0;
			onExitParams = nullptr;
			flags = 0;
			pendingFalse = 0;
			views = false;
		}
	};

	bool ExecuteCommand();
	bool ExecuteNamed(uint32_t name);
	bool CallResolved(uint32_t name, IScriptObject* object);
	bool CallMember(uint32_t index, uint32_t name, IScriptObject* object);
	uint32_t GetCommandName();
	bool BuildFunctionParams();
	bool ExecuteAssignment(uint32_t name);
	bool ExecuteSwitch();
	void ExecuteBegin();
	// The walker's repeat and break, their count read from the tokens, or from the items of a decoded step
	// (LevelRepeat, LevelBreak) when one is given: then false, with only the call arguments changed, when the walker
	// must run it (a count it cannot read, a repeat without a loop of this level).
	bool ExecuteRepeat(const SDecodedStep* decoded = nullptr);
	// The loop depth below which the loop entries belong to the callers of the current level.
	int LevelLoopBase() const;
	bool ExecuteBreak(const SDecodedStep* decoded = nullptr);
	void ExecuteIf();
	void ApplyIfResult(bool result);
	void SetUpElseIf(size_t position);
	bool ExecuteReturn();
	// Runs the decoded level step (decoded_script.h) at m_pc as the walker would run it from there, and the
	// assignments, switches, tests, calls of scripts and loop steps (begin, repeat, break) that the walker would run
	// straight after it, up to a step that is not one of those or that the walker must run, or a call after which the
	// interpreter loop must take over (GoesOnAfterCall; a pending if reading the first step's truth ends the run too).
	// False when the walker must run the first step instead (nothing has then changed that the walker does not redo).
	// `result` is the truth of the last step run, for a pending if. A return is run only with `interrupted`, which
	// tells that it left an interruption level.
	bool RunLevelSteps(const SDecodedStep& step, bool* result, bool* interrupted = nullptr);
	// Whether a run of level steps over `decoded` may go on after a call it made, as the interpreter loop would go
	// on: the script still runs the same decoded form, with no wait and no pending if.
	// `chain`: the run chains steps at all. When it goes on, m_pc is moved past the line ends after `call`.
	bool GoesOnAfterCall(const CDecodedScript& decoded, const SDecodedStep& call, bool chain);
	// Runs a decoded loop whose begin was just executed; where it cannot go on, the walker goes on from the statement
	// it stopped at with the loop as the walker would have left it.
	void RunDecodedLoop(const SDecodedLoop& loop);
	// RunDecodedLoop for a loop with pushes (Push steps) or without: sets the slots up from the parameters, runs the
	// body on the slot runner that also runs number programs (made without the pushes' bookkeeping for a loop that
	// has none) and writes the slots back.
	template <bool Pushes> void RunDecodedLoopOf(const SDecodedLoop& loop);
	// Runs a decoded call of AddArrayElement whose `array` argument is "<name>" of an array
	// parameter that the very next statement, "name = <array>", replaces: nobody can read the old array in between,
	// so the call is handed the array itself instead of a copy and grows it in place (the parameter holds an empty
	// array until the next statement replaces it). False when the call is not of that shape, with nothing changed;
	// otherwise as RunLevelSteps.
	bool RunDecodedPush(const SDecodedStep& statement, bool* result);
	// Where the level goes on after a decoded assignment.
	size_t AfterAssignment(const SDecodedStep& statement) const;
	// Pushes a call level as CallScript does, with the stream's decoded form (null: walk the tokens).
	// With `views`, the arguments (m_callParams) hold views of the caller's structures, which the new level keeps
	// (m_levelViews) unless a default of the same name would meet one.
	bool PushLevel(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript* decoded,
	               const CStruct* params, IScriptObject* object, bool interrupt, bool views = false);
	// The rest of PushLevel once the level's parameters are built: the running level is saved and the new one runs
	// from `pc`.
	void EnterLevel(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript* decoded,
	                CStruct* params, IScriptObject* object, bool interrupt, size_t pc);
	// Runs a call (arguments in m_callParams) of a leaf script (CDecodedScript::IsLeaf) on the running level, with
	// the effects of pushing its level, running it and returning. False, with nothing changed, when the call needs
	// the walker's level; where one of its statements needs the walker, its level is pushed at that statement.
	// `truth`: the call statement's truth (its return's) when it returned.
	bool CallLeaf(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript& decoded, bool* truth);
	// CallLeaf for a branching leaf (CDecodedScript::IsBranchingLeaf) whose arguments already are the parameters its
	// level would get: its tests read the arguments where they stand, and the return reached builds its values into
	// the list the caller merges. False, with nothing changed, when a test needs the walker (its level then runs
	// from its first statement).
	bool CallBranchingLeaf(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript& decoded,
	                       bool* truth);
	// The walk a branching leaf's level would take from its first statement, its tests computed over `args` (the
	// parameters the level would hold): the return it reaches (null: its endscript) and the tests computed. False
	// when a test needs the walker.
	static bool BranchingLeafReturn(const CDecodedScript& decoded, TokenBytes tokens, const CStruct* args,
	                                const SDecodedStep** returned, uint32_t* tests);
	// Runs a decoded call statement (a ScriptCall step at m_pc) of a leaf script that only returns or of a branching
	// leaf on this level as CallLeaf and CallBranchingLeaf run it, with the arguments kept on the stack instead of in
	// m_callParams and returned numbers and names merged straight into the parameters. False, with nothing changed,
	// when the call takes the general way (arguments that are not the callee's parameters as they stand, a callee
	// not cached and decoded yet, any call CallResolved would refuse or stop); otherwise as RunLevelSteps.
	// `started`: the call is a statement the walker's statement step starts (a loading screen kept drawn once it
	// runs).
	bool CallInPlace(const SDecodedStep& step, bool* result, bool started);
	// Runs a call (arguments in m_callParams) of a number program (CDecodedScript::IsNumberProgram) over slots,
	// with the effects of pushing its level, running it and returning, and the same for every number program it
	// calls. False, with nothing changed, when the call needs the walker (any step of the run that the slots cannot
	// take hands the whole call back).
	// `truth` as for CallLeaf.
	bool CallNumbers(uint32_t name, uint32_t cacheName, const CDecodedScript& decoded, bool* truth);
	// What a return does on the level returned to, after the level is restored: the true and false flags of the
	// values, a pending if, and the values added to the parameters. With `truth`, the pending if is left to the
	// caller, which gets the return's truth there: a call run on the caller's level is a statement whose truth the
	// interpreter loop applies (applying it here as well would apply it twice, to an elseif the first one reached).
	void FinishReturn(CStruct& values, bool* truth = nullptr);
	// Turns the running level's views into the copies its arguments stand for (see m_levelViews).
	void OwnLevelViews()
	{
		if (m_levelViews) [[unlikely]]
			OwnLevelViewsNow();
	}
	// The same, when a structure named `name` is about to be added to the level's parameters: it would not replace
	// a view as it replaces a copy.
	void OwnLevelViewsNamed(uint32_t name)
	{
		if (m_levelViews) [[unlikely]]
			OwnLevelViewsIfNamed(name);
	}
	void OwnLevelViewsNow();
	void OwnLevelViewsIfNamed(uint32_t name);
	bool Jump(size_t target);
	void Malformed(const char* what);
	SFrame* Frames() { return m_heapFrames ? m_heapFrames.get() : m_inlineFrames; }
	const SFrame* Frames() const { return m_heapFrames ? m_heapFrames.get() : m_inlineFrames; }
	SLoop* Loops() { return m_heapLoops ? m_heapLoops.get() : &m_inlineLoop; }
	void ReleaseLevelStream(uint32_t cacheName);
	// Reads the defaults line of a level's stream into `params` (through the decoded form when there is one); the
	// position is where the body starts, or for a malformed line where reading stopped.
	SReadResult ReadDefaults(CStruct* params, TokenBytes tokens, const CDecodedScript* decoded);
	// The parameter structure of a new call level: the one a returned level left, else a new one.
	CStruct* NewLevelParams();
	// Frees a returned level's parameter structure, or keeps it empty for the next call.
	void RecycleLevelParams(CStruct* params);
	void FreeLevels();
	// Frees the structure now, or when the outermost Update ends if a statement of this script may still use it.
	void RetireStructure(CStruct* structure);
	void FreeRetired();
	// Tells the object the script left it when no level runs on it any more.
	void DetachObjectIfUnused(IScriptObject* object);
	bool RunOnExitOf(uint32_t name, CStruct* params);
	bool EnsureEventTable();
	void AddEventResults(CStruct*& params, bool anyMode, const SScriptEvent& event);

	// The process-wide list of live scripts.
	CScript* m_next = nullptr;
	CScript* m_previous = nullptr;
	uint32_t m_uniqueId;
	std::vector<uint8_t> m_tokenCopy;
	TokenBytes m_stream;
	// The running level's decoded form, or null.
	const CDecodedScript* m_decoded = nullptr;
	uint32_t m_cacheName = 0;
	size_t m_pc = 0;
	bool m_running = false;
	CStruct* m_callParams = nullptr;
	CStruct* m_params = nullptr;
	CStruct* m_spareParams = nullptr; // empty; see NewLevelParams
	int m_loopTop = -1;
	SLoop m_inlineLoop;
	std::unique_ptr<SLoop[]> m_heapLoops;
	int m_frameCount = 0;
	SFrame m_inlineFrames[kInlineFrames];
	std::unique_ptr<SFrame[]> m_heapFrames;
	CWait m_wait;
	uint8_t m_nesting = 0;
	uint8_t m_levelFlags = 0;
	// The call arguments hold views of the caller's structure parameters (AddDecodedItems' borrowing form), which a
	// call either hands to a leaf script that only reads them or turns into the copies the walker's arguments are.
	bool m_callArgsBorrowed = false;
	// The running level's parameters hold views of structures of the levels below it (arguments it was called
	// with), which stand for the copies the walker's arguments are. A view is safe while the level only runs decoded
	// steps that read structures and calls of scripts: the levels below are suspended, so what it shows cannot
	// change. Before anything else can reach the parameters (a statement or return the walker runs, a loop, a
	// script or member function, a structure added under a view's name) the views become copies.
	bool m_levelViews = false;
	size_t m_pendingFalse = 0;
	bool m_waitUpdated = false;
	int32_t m_triggerNode = 0;
	IScriptObject* m_object = nullptr;
	uint32_t m_name = 0;
	uint8_t m_flags = 0;
	uint32_t m_sourceChecksum = 0;
	uint32_t m_spawnId = 0;
	uint32_t m_callback = 0;
	CStruct* m_callbackParams = nullptr;
	void* m_stateBlock = nullptr;
	IEventHandlerTable* m_eventTable = nullptr;
	uint32_t m_onException = 0;
	uint32_t m_onExit = 0;
	CStruct* m_onExitParams = nullptr;
	bool m_malformed = false;
	std::vector<CStruct*> m_retired;
	// Head of the references aimed at this script.
	CScriptRef* m_refs = nullptr;
	friend class CScriptRef;
};

// Runs a script, script function or member function at once. A script runs until it ends; one that has not ended
// after kMaxRunScriptUpdates updates is stopped (logged) and answers false. The result of a script is whether it
// ended with `return true`. With `network`, the run is also sent to the peers (message 74) first. In network mode
// only network-callable scripts run.
inline constexpr int kMaxRunScriptUpdates = 10000;
bool RunScript(uint32_t name, const CStruct* params, IScriptObject* object = nullptr, bool network = false,
               ERunSource source = ERunSource::Local);
bool RunScriptByName(const char* name, const CStruct* params, IScriptObject* object = nullptr, bool network = false);
// Runs the script once with a temporary script and appends its parameters to `result`.
bool RunScriptGetResult(uint32_t name, const CStruct* params, IScriptObject* object, CStruct* result);

// Runs a member-function entry on the object (class key "object" or "compositeobject") or on the object's
// component whose type is the class key, inside the object's asset context; true when it answered non-zero.
bool DispatchMemberFunction(const SMemberEntry& entry, CStruct* params, IScriptObject* object, CScript* script);

} // namespace Script
