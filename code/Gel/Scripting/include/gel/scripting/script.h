// A running script: its record, call frames and loop stack, and the interpreter that walks its token stream.
//
// A script runs one level at a time: calling another script pushes a call frame (at most kMaxFrames), and the
// loops of all levels share one stack of at most kMaxLoops entries. A script that would exceed either, or whose
// stream holds a token that cannot be executed or stepped over, is malformed: it is stopped and the name and
// offset are logged.
//
// Objects, member functions and waits belong to later subsystems: until an object host is installed no object
// exists, member-function calls yield false, and no script waits.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gel/scripting/tokens.h"

namespace Script
{

class CFunctionRegistry;
class CStoredRandomList;
class CStruct;

// What the interpreter asks of the world around it. With none installed there are no objects and no loading
// screen.
class IScriptHost
{
public:
	virtual ~IScriptHost() = default;
	// The object with that id, or null.
	virtual void* GetObjectByID(uint32_t id) = 0;
	// Keeps a loading screen drawn while scripts run during a blocking load.
	virtual void RenderLoadingScreenIfActive() = 0;
};

void SetScriptHost(IScriptHost* host);
IScriptHost* GetScriptHost();

// Script functions called by bound call tokens come from this registry (null: the process-wide one).
void SetScriptFunctionRegistry(const CFunctionRegistry* registry);

enum class EUpdateResult : int
{
	Finished = 0,
	WaitingForEvent = 1,
	Waiting = 2,
	ReturnedFromInterrupt = 5,
};

class CScript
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

	CScript();
	~CScript();
	CScript(const CScript&) = delete;
	CScript& operator=(const CScript&) = delete;

	// Starts the script `name`: tokens from the script cache when `tokens` is empty (then an unknown name stops the
	// script and answers false). `params` is copied after the script's defaults.
	bool SetScript(uint32_t name, TokenBytes tokens, const CStruct* params, void* object);
	bool SetScript(uint32_t name, const CStruct* params, void* object) { return SetScript(name, {}, params, object); }
	bool SetScript(const char* name, const CStruct* params, void* object);
	// Starts a copy of the tokens up to after endscript, owned by the script.
	bool SetScriptCopy(uint32_t name, TokenBytes tokens, const CStruct* params, void* object);

	EUpdateResult Update();
	// Stops the script: on-exit scripts of every level run, every level is freed.
	void ClearScript();

	// Pushes a call level (or starts the script when it runs nothing). `cacheName` is the cache key holding
	// `tokens` (0: the tokens are not the cache's). False when the call is refused (the script is then stopped).
	bool CallScript(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CStruct* params, void* object,
	                bool interrupt);
	// Leaves the current level; true when it was an interruption level.
	bool ReturnFromCall(const CStruct* returned);

	void SetOnExitScript(uint32_t name, const CStruct* params);
	void RunOnExitScript();
	void RunAllOnExitScripts();

	bool IsRunning() const { return m_running; }
	bool IsFinished() const;
	uint32_t GetName() const { return m_name; }
	uint32_t GetUniqueId() const { return m_uniqueId; }
	CStruct* GetParams() const { return m_params; }
	void* GetObject() const { return m_object; }
	void SetObject(void* object) { m_object = object; }
	uint8_t GetLevelFlags() const { return m_levelFlags; }
	int GetFrameCount() const { return m_frameCount; }
	bool UsesHeapFrames() const { return m_heapFrames != nullptr; }
	bool UsesHeapLoops() const { return m_heapLoops != nullptr; }
	// Offset of the instruction pointer in the current stream.
	size_t GetOffset() const { return m_pc; }
	// Set when the script was stopped as malformed.
	bool WasStoppedMalformed() const { return m_malformed; }

	// Whether any level of the script runs the stream that starts at `stream`.
	bool RunsStream(const uint8_t* stream) const;

	static int GetNumScripts();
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
		uint32_t cacheName = 0;
		size_t pc = 0;
		bool running = false;
		void* object = nullptr;
		int loopTop = -1;
		uint32_t onExit = 0;
		CStruct* onExitParams = nullptr;
		uint8_t flags = 0;
		size_t pendingFalse = 0;
	};

	bool ExecuteCommand();
	bool ExecuteNamed(uint32_t name);
	bool CallResolved(uint32_t name, void* object);
	uint32_t GetCommandName();
	bool BuildFunctionParams();
	bool ExecuteAssignment(uint32_t name);
	bool ExecuteSwitch();
	void ExecuteBegin();
	void ExecuteRepeat();
	void ExecuteBreak();
	void ExecuteIf();
	void ApplyIfResult(bool result);
	void SetUpElseIf(size_t position);
	bool ExecuteReturn();
	bool Jump(size_t target);
	void Malformed(const char* what);
	SFrame* Frames() { return m_heapFrames ? m_heapFrames.get() : m_inlineFrames; }
	SLoop* Loops() { return m_heapLoops ? m_heapLoops.get() : &m_inlineLoop; }
	void ReleaseLevelStream(uint32_t cacheName);
	void FreeLevels();

	// The process-wide list of live scripts.
	CScript* m_next = nullptr;
	CScript* m_previous = nullptr;
	uint32_t m_uniqueId;
	std::vector<uint8_t> m_tokenCopy;
	TokenBytes m_stream;
	uint32_t m_cacheName = 0;
	size_t m_pc = 0;
	bool m_running = false;
	CStruct* m_callParams = nullptr;
	CStruct* m_params = nullptr;
	int m_loopTop = -1;
	SLoop m_inlineLoop;
	std::unique_ptr<SLoop[]> m_heapLoops;
	int m_frameCount = 0;
	SFrame m_inlineFrames[kInlineFrames];
	std::unique_ptr<SFrame[]> m_heapFrames;
	uint8_t m_nesting = 0;
	uint8_t m_levelFlags = 0;
	size_t m_pendingFalse = 0;
	void* m_object = nullptr;
	uint32_t m_name = 0;
	uint32_t m_onExit = 0;
	CStruct* m_onExitParams = nullptr;
	bool m_malformed = false;
};

// Runs a script, script function or member function at once. A script runs until it ends; one that has not ended
// after kMaxRunScriptUpdates updates is stopped (logged) and answers false. The result of a script is whether it
// ended with `return true`.
inline constexpr int kMaxRunScriptUpdates = 10000;
bool RunScript(uint32_t name, const CStruct* params, void* object = nullptr);
bool RunScriptByName(const char* name, const CStruct* params, void* object = nullptr);
// Runs the script once with a temporary script and appends its parameters to `result`.
bool RunScriptGetResult(uint32_t name, const CStruct* params, void* object, CStruct* result);

} // namespace Script
