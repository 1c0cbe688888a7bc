// A script world with a real object tracker of its own: a general manager for objects made with it, the tracker's
// script functions on an object system that works with it, object positions that tests set, and listeners that write
// into the world's log.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/composite/null_services.h"
#include "objects/model/base_manager.h"
#include "objects/model/event.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "objects/system/tracker_script_functions.h"
#include "spawn_test_util.h"

namespace TrackerTest
{

using SpawnTest::CSpawnWorld;

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }
inline std::string Tag(const char* name) { return CSpawnWorld::Tag(name); }

class CPositions final : public Obj::IObjectPositions
{
public:
	bool GetObjectPosition(uint32_t id, Mth::Vector* out) override
	{
		const auto found = at.find(id);
		if (found == at.end())
			return false;
		*out = found->second;
		return true;
	}
	std::map<uint32_t, Mth::Vector> at;
};

// Writes "<tag>" for targeted events and "<tag> r=<radius>" for broadcasts into the world's log.
class CLogListener final : public Obj::CEventListener
{
public:
	CLogListener(uint32_t kinds, const char* tag) : CEventListener(kinds), m_tag(Tag(tag)) {}
	void OnEvent(Obj::CEvent& event) override
	{
		CSpawnWorld::Lines().push_back(m_tag);
		if (markHandled)
			event.MarkHandled(nullptr);
		Call();
	}
	void OnBroadcast(Obj::CEvent&, float radius) override
	{
		CSpawnWorld::Lines().push_back(m_tag + " r=" + std::to_string(static_cast<int>(radius)));
		Call();
	}

	bool markHandled = false;
	std::function<void()> onCall;

private:
	// A copy runs: the call may destroy this listener.
	void Call() const
	{
		if (const std::function<void()> call = onCall)
			call();
	}

	std::string m_tag;
};

class CTrackerWorld : public CSpawnWorld
{
public:
	CTrackerWorld()
	{
		tracker.SetObjectPositions(&positions);
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::TrackerScriptFunctionRows(), objects.TrackerFunctions()));
		for (const Script::SFunctionRow& row : Obj::TrackerScriptFunctionRows())
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
	}

	void AddFunctions(std::span<const Script::SFunctionRow> rows)
	{
		EXPECT_TRUE(registry.AddScriptFunctions(rows));
		for (const Script::SFunctionRow& row : rows)
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
	}

	Obj::CObject* MakeObject(const char* id)
	{
		auto* object = new Obj::CObject;
		object->SetID(Name(id));
		manager.RegisterObject(*object);
		return object;
	}

	// A spawned script running `name` (it does not run until updated).
	Script::CScript* Spawn(const char* name, const char* spawnId = nullptr, Obj::CObject* object = nullptr)
	{
		Script::SSpawnOptions options;
		options.spawnId = spawnId != nullptr ? Name(spawnId) : 0;
		Script::CScript* script = Script::SpawnScript(Name(name), nullptr, options);
		EXPECT_NE(script, nullptr);
		if (script != nullptr && object != nullptr)
			script->SetObject(object);
		return script;
	}

	// Members go in reverse: objects first, then the system, then the tracker.
	Obj::CTracker tracker;
	// The system whose tracker functions these are, with the null services and the world's tracker.
	Obj::SNullObjectServices nulls;
	Obj::CObjectSystem objects{nulls.Services(), tracker};
	// Scripts register their events with the tracker and get its handler tables.
	Script::CScriptSystem trackerSystem{SpawnTest::WithEvents(tracker, tracker.TableFactory())};
	CPositions positions;
	Obj::CGeneralManager manager{&tracker};
};

} // namespace TrackerTest
