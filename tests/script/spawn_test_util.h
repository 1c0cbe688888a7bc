// Doubles for spawned-script, wait and event tests: a fake clock, tracker, objects, components, host, event-handler
// tables and network sink, and a script world that adds test doubles of the library's wait and spawn functions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_net.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "gel/scripting/vm/wait_state.h"
#include "interpreter_test_util.h"

namespace SpawnTest
{

using ScriptTest::Name;

// Time stands still unless a test changes these fields. Game and real frame lengths are separate,
// so a test can tell which one a wait uses.
class CFakeClock final : public Script::IWaitClock
{
public:
	float GetGameFrameLength() const override { return gameFrame; }
	float GetFrameLength() const override { return realFrame; }
	uint32_t GetGameTimeMs() const override { return gameTimeMs; }

	float gameFrame = 1.0f / 60.0f;
	float realFrame = 1.0f / 60.0f;
	uint32_t gameTimeMs = 0;
};

// The current system's services with another event tracker and table factory, for a system that a fake makes
// current while it lives.
inline Script::SScriptServices WithEvents(Script::IEventTracker& tracker, Script::IEventHandlerTableFactory& tables)
{
	// Reads the system that is current at the time of the call, so one must already exist. The
	// tracker and the factory are passed by reference and must outlive the system built from the
	// result.
	const Script::SScriptServices& current = Script::CScriptSystem::Current().Services();
	return {.functions = current.functions,
	        .host = current.host,
	        .waitClock = current.waitClock,
	        .libraryClock = current.libraryClock,
	        .netSink = current.netSink,
	        .placement = current.placement,
	        .eventTracker = tracker,
	        .tableFactory = tables,
	        .scriptCache = current.scriptCache};
}

// Scripts run under a system with this tracker while it lives.
class CFakeTracker final : public Script::IEventTracker
{
public:
	void AddEventReceiver(uint32_t type, Script::CScript* script) override { receivers.emplace_back(type, script); }
	void RemoveEventReceiver(uint32_t type, Script::CScript* script) override
	{
		// Takes out one matching pair, so a pair added twice needs two removals. A removal without
		// a match is counted instead of failing, which lets a test check that adds and removes
		// balance.
		auto found = std::find(receivers.begin(), receivers.end(), std::make_pair(type, script));
		if (found != receivers.end())
			receivers.erase(found);
		else
			++strayRemovals;
	}
	bool Has(uint32_t type, const Script::CScript* script) const
	{
		// The list holds non-const pointers, so the cast only makes the pair types equal for the
		// comparison.
		return std::find(receivers.begin(), receivers.end(),
		                 std::make_pair(type, const_cast<Script::CScript*>(script))) != receivers.end();
	}

	std::vector<std::pair<uint32_t, Script::CScript*>> receivers;
	int strayRemovals = 0;

private:
	// Declared last so that it is built after the lists and destroyed before them. It keeps the
	// current table factory, so a CFakeTableFactory built earlier stays in force beside this
	// tracker.
	Script::CScriptSystem m_system{WithEvents(*this, Script::CScriptSystem::Current().TableFactory())};
};

// One record type serves the three call routes: "what" names the route, and "method" holds the
// entry's method or, for a call by name, that name. An argument of 0 can mean a=0 or no a= at all.
struct SCallRecord
{
	std::string what; // "entry", "name" or "component"
	uint32_t method = 0;
	Script::CScript* script = nullptr;
	int32_t argument = 0;
};

class CFakeComponent final : public Script::IScriptComponent
{
public:
	explicit CFakeComponent(int answer) : answer(answer) {}
	int CallMemberFunctionEntry(const Script::SMemberEntry& entry, Script::CStruct* params,
	                            Script::CScript* script) override
	{
		int32_t argument = 0;
		if (params != nullptr)
			params->GetInteger(Name("a"), &argument);
		calls.push_back({"component", entry.method, script, argument});
		// Returned as a number, not a bool: dispatch counts 2 as success just like 1, and 0 as
		// failure.
		return answer;
	}

	int answer;
	std::vector<SCallRecord> calls;
};

// An object that keeps its list of attached scripts and tells them when it dies.
class CFakeObject final : public Script::IScriptObject
{
public:
	explicit CFakeObject(uint32_t id = 0x1234) : id(id) {}
	// RemoveReferencesToObject must call back RemoveScript, which shortens the list; otherwise the
	// loop would not end. Taking the front anew each time avoids holding an iterator across that
	// erase.
	~CFakeObject() override
	{
		while (!scripts.empty())
			scripts.front()->RemoveReferencesToObject(this);
	}

	uint32_t GetId() const override { return id; }
	uint32_t GetAssetContext() const override { return assetContext; }
	uint32_t GetFlags() const override { return flags; }
	uint32_t GetType() const override { return type; }
	bool AllowScriptUpdate() override { return allowUpdate; }
	void AddScript(Script::CScript* script) override
	{
		// A duplicate fails the test but is still added, because EXPECT does not leave the
		// function.
		EXPECT_EQ(std::count(scripts.begin(), scripts.end(), script), 0) << "a script is listed once";
		scripts.push_back(script);
	}
	void RemoveScript(Script::CScript* script) override
	{
		auto found = std::find(scripts.begin(), scripts.end(), script);
		// ASSERT leaves the function on failure, so erase is not reached with the end iterator.
		ASSERT_NE(found, scripts.end()) << "only listed scripts are removed";
		scripts.erase(found);
	}
	bool CallMemberFunctionEntry(const Script::SMemberEntry& entry, Script::CStruct* params,
	                             Script::CScript* script) override
	{
		int32_t argument = 0;
		if (params != nullptr)
			params->GetInteger(Name("a"), &argument);
		calls.push_back({"entry", entry.method, script, argument});
		// The same answer serves calls by entry and calls by name.
		return answer;
	}
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		int32_t argument = 0;
		if (params != nullptr)
			params->GetInteger(Name("a"), &argument);
		calls.push_back({"name", name, script, argument});
		return answer;
	}
	Script::IScriptComponent* GetComponent(uint32_t componentType) override
	{
		// Uses find because operator[] would add a null component for each type asked about.
		auto found = components.find(componentType);
		return found != components.end() ? found->second : nullptr;
	}

	uint32_t id;
	uint32_t assetContext = 0xA55E7;
	uint32_t flags = 0;
	uint32_t type = 0;
	bool allowUpdate = true;
	bool answer = true;
	// Pointers to scripts owned elsewhere. The destructor above detaches them and does not delete
	// them.
	std::vector<Script::CScript*> scripts;
	std::vector<SCallRecord> calls;
	std::map<uint32_t, Script::IScriptComponent*> components;
};

class CFakeHost final : public Script::IScriptHost
{
public:
	Script::IScriptObject* GetObjectByID(uint32_t id) override
	{
		// An unknown id gives null, which is how a script's call on an unknown object is tested.
		auto found = objects.find(id);
		return found != objects.end() ? found->second : nullptr;
	}
	void RenderLoadingScreenIfActive() override {}
	bool PushAssetContext(uint32_t context) override
	{
		// The contexts form a stack, so nested calls must pop in reverse order. The log keeps the
		// full sequence after the stack is empty again.
		contexts.push_back(context);
		log.push_back("push " + std::to_string(context));
		return true;
	}
	void PopAssetContext() override
	{
		// Popping takes no argument, so the context is read from the top before it is removed. A
		// push must have come first.
		log.push_back("pop " + std::to_string(contexts.back()));
		contexts.pop_back();
	}

	std::map<uint32_t, Script::IScriptObject*> objects;
	std::vector<uint32_t> contexts;
	std::vector<std::string> log;
};

class CRecordingSink final : public Script::INetScriptSink
{
public:
	struct SMessage
	{
		uint8_t id;
		std::vector<uint8_t> payload;
		uint8_t descriptorA;
		uint8_t descriptorB;
	};

	bool InNetGame() const override { return inNetGame; }
	void Send(const Script::SNetScriptMessage& message) override
	{
		// Copies the payload bytes, so the record does not depend on the message after Send
		// returns.
		sent.push_back({message.id, std::vector<uint8_t>(message.payload.begin(), message.payload.end()),
		                message.descriptorA, message.descriptorB});
	}

	// Starts as true, so code that asks first finds a net game without any set-up. Tests of the
	// offline path set it to false.
	bool inNetGame = true;
	std::vector<SMessage> sent;
};

// An event-handler table that records what the script asks of it.
class CFakeTable final : public Script::IEventHandlerTable
{
public:
	// The log belongs to whoever made the table and must outlive it. Tables from one
	// CFakeTableFactory share a log, so their lines appear in the order of the calls.
	explicit CFakeTable(std::vector<std::string>* log) : m_log(log) {}
	void AddHandler(Script::CScript*, uint32_t eventType, uint32_t scriptToRun, uint32_t group, bool switchScript,
	                const Script::CStruct* params) override
	{
		int32_t value = 0;
		if (params != nullptr)
			params->GetInteger(Name("v"), &value);
		// For example, type 1, script 2, group 0 without switching and with v=4 gives "add
		// 00000001 00000002 00000000 call v=4".
		Log("add " + Hex(eventType) + " " + Hex(scriptToRun) + " " + Hex(group) + (switchScript ? " switch" : " call") +
		    " v=" + std::to_string(value));
	}
	void RemoveEventType(uint32_t eventType) override { Log("remove-type " + Hex(eventType)); }
	void RemoveGroup(uint32_t group) override { Log("remove-group " + Hex(group)); }
	void ClearGroup(uint32_t group, Script::CScript*) override { Log("clear-group " + Hex(group)); }
	void SetFrom(const Script::IEventHandlerTable&, bool replace) override
	{
		Log(replace ? "set-from replace" : "set-from");
	}
	void LoadFromArray(const Script::CArray* handlers, bool replace) override
	{
		// A null array is logged with size 0, just like an empty one.
		Log("load " + std::to_string(handlers != nullptr ? handlers->GetSize() : 0) + (replace ? " replace" : ""));
	}
	void Register(Script::CScript*) override { Log("register"); }
	void UnregisterFromTracker(Script::CScript*) override { Log("unregister"); }
	void Print() const override { Log("print"); }
	void PassEvent(const Script::SScriptEvent& event, Script::CScript*) override { Log("event " + Hex(event.type)); }
	void ScriptDestroyed() override
	{
		// Logs first, because the table deletes itself on the next line. It must therefore come
		// from new, and no one may use it after this call.
		Log("destroyed");
		delete this;
	}

	static std::string Hex(uint32_t value)
	{
		// Eight digits and the terminator need 9 characters, so 16 is enough for any 32-bit value.
		// 0x1234 becomes "00001234".
		char text[16];
		std::snprintf(text, sizeof(text), "%08X", value);
		return text;
	}

private:
	void Log(const std::string& line) const { m_log->push_back(line); }
	std::vector<std::string>* m_log;
};

// Scripts run under a system with this table factory while it lives.
class CFakeTableFactory final : public Script::IEventHandlerTableFactory
{
public:
	// The factory keeps no pointer to the table, which frees itself in ScriptDestroyed.
	Script::IEventHandlerTable* CreateTable() override
	{
		++made;
		return new CFakeTable(&log);
	}
	int made = 0;
	std::vector<std::string> log;

private:
	// Built after the counter and the log and destroyed before them. It keeps the event tracker
	// that was current before.
	Script::CScriptSystem m_system{WithEvents(Script::CScriptSystem::Current().EventTracker(), *this)};
};

// What the test doubles of the library functions saw.
struct STestLog
{
	std::vector<std::string> lines;
	int handlerChecks = 0;
};

inline STestLog& TestLog()
{
	// The library functions get just parameters and a script, so the doubles need a log they can
	// reach without a world. This one lives for the whole process and is emptied by each new
	// CSpawnWorld.
	static STestLog log;
	return log;
}

// ---- Test doubles of library functions, registered under their table names in the test world.

// "Wait": frames=n, seconds=ms (game; with the flag real: real time), until=ms, pass=n, or n frames unnamed.
inline bool TestWait(Script::CStruct* params, Script::CScript* script)
{
	int32_t value = 0;
	// The first parameter found decides and the rest are ignored. "seconds" is passed on in
	// milliseconds despite its name, so seconds=250 with the flag real waits 250 ms of real time.
	if (params->GetInteger(Name("frames"), &value))
		script->WaitFrames(value);
	else if (params->GetInteger(Name("seconds"), &value))
		script->WaitTime(static_cast<uint32_t>(value), params->ContainsFlag(Name("real")));
	else if (params->GetInteger(Name("until"), &value))
		script->WaitUntil(static_cast<uint32_t>(value));
	else if (params->GetInteger(Name("pass"), &value))
		script->WaitOnePerPass(value);
	else if (params->GetInteger(0, &value))
		// "Wait 1 gameframe", as the game's scripts write a wait of frames.
		script->WaitFrames(value);
	// The result is what an "if" in script text sees, so a wait counts as true.
	return true;
}

// "Block": waits for the events its parameters name.
inline bool TestBlock(Script::CStruct* params, Script::CScript* script)
{
	// The script gets the whole parameter struct and picks the events from it.
	script->WaitForEvent(params);
	return true;
}

inline bool TestUnblock(Script::CStruct*, Script::CScript* script)
{
	script->UnblockInterruptedScript();
	return true;
}

// "KillSpawnedScript": name=, else id=.
inline bool TestKill(Script::CStruct* params, Script::CScript*)
{
	uint32_t value = 0;
	// A name wins over an id when both are given, and with neither nothing is killed.
	if (params->GetChecksum(Name("name"), &value))
		Script::KillSpawnedScriptsWithName(value);
	else if (params->GetChecksum(Name("id"), &value))
		Script::KillSpawnedScriptsWithId(value);
	return true;
}

// "SpawnScript": the unnamed name, callback=, id=.
inline bool TestSpawn(Script::CStruct* params, Script::CScript*)
{
	uint32_t name = 0;
	params->GetChecksum(0, &name);
	Script::SSpawnOptions options;
	// Written straight into the options, so an absent parameter leaves the default as it was.
	params->GetChecksum(Name("callback"), &options.callback);
	params->GetChecksum(Name("id"), &options.spawnId);
	Script::SpawnScript(name, nullptr, options);
	return true;
}

// Registered as "StopAllScripts" (the library has no function for it): Script::DeleteSpawnedScripts.
inline bool TestDeleteSpawned(Script::CStruct*, Script::CScript*)
{
	// When a spawned script calls this, it runs on itself while the others are stopped, apart from
	// session-independent ones.
	Script::DeleteSpawnedScripts();
	return true;
}

// Registered as "Kill": Script::DeleteSpawnedScript of the spawned script with id=.
inline bool TestDeleteOne(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	params->GetChecksum(Name("id"), &id);
	// A script may pass its own id. It is then stopped, and the pass that is updating it does the
	// deletion.
	Script::DeleteSpawnedScript(Script::FindSpawnedScriptWithId(id));
	return true;
}

// "PrintStruct": logs tag= and v=, and whether it had a calling script.
inline bool TestLogLine(Script::CStruct* params, Script::CScript* script)
{
	uint32_t tag = 0;
	params->GetChecksum(Name("tag"), &tag);
	int32_t value = 0;
	params->GetInteger(Name("v"), &value);
	// A v of 0 is left out, so v=0 and no v= log the same line. The suffix " no-script" marks a
	// call made without a script.
	TestLog().lines.push_back(CFakeTable::Hex(tag) + (value != 0 ? " v=" + std::to_string(value) : std::string()) +
	                          (script != nullptr ? "" : " no-script"));
	return true;
}

// Registers the doubles under the names that script text calls and removes leftover spawned
// scripts at the end. Since the log is shared, a second world built in the same test also empties
// the lines of the first.
class CSpawnWorld : public ScriptTest::CScriptWorld
{
public:
	CSpawnWorld()
	{
		TestLog() = STestLog{};
		const Script::SFunctionRow rows[] = {{"Wait", TestWait},
		                                     {"Block", TestBlock},
		                                     {"UnBlockInterruptedScript", TestUnblock},
		                                     {"KillSpawnedScript", TestKill},
		                                     {"SpawnScript", TestSpawn},
		                                     {"StopAllScripts", TestDeleteSpawned},
		                                     {"Kill", TestDeleteOne},
		                                     {"PrintStruct", TestLogLine}};
		// Must come before the loop, which looks up the index of each row and dereferences the
		// result.
		EXPECT_TRUE(registry.AddScriptFunctions(rows));
		for (const Script::SFunctionRow& row : rows)
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
		// This flag lives outside the world, so one set by an earlier test would carry over into
		// this one.
		Script::ClearOnePerPassFlag();
	}

	~CSpawnWorld()
	{
		// Spawned scripts left by a test go before the world they run in.
		Script::CScript* script = Script::GetNextScript(nullptr);
		while (script != nullptr)
		{
			// Fetched before the delete, since a deleted script can no longer lead to the next
			// one.
			Script::CScript* next = Script::GetNextScript(script);
			// Scripts that were not spawned belong to the test, which may hold them as local
			// variables, so they are skipped.
			if (script->IsSpawned())
				delete script;
			script = next;
		}
	}

	// A reference to the live log: lines from later passes appear in it, and a test that needs an
	// earlier state must copy it.
	static std::vector<std::string>& Lines() { return TestLog().lines; }
	static std::string Tag(const char* name) { return CFakeTable::Hex(Name(name)); }
};

} // namespace SpawnTest
