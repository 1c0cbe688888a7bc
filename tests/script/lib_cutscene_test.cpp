// The cutscene destroy list of the script-function library: unique names, removal with or without the clean-up,
// flushes in insertion order that clean-up scripts cannot disturb, and Cutscene_SpawnScript.
#include <gtest/gtest.h>

#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "lib_run_fixture.h"

namespace LibCutsceneTests
{

using LibTest::CRunWorld;
using LibTest::Name;

// Each clean-up leaves a spawned script whose id is its "v", so the script list shows the order the clean-ups ran
// in; "meddle" also tries to change the list while it is flushed.
constexpr const char* kScripts =
    "script tidy_up\n SpawnScriptLater idle id = <v>\nendscript\n"
    "script meddle\n"
    " SpawnScriptLater idle id = <v>\n"
    " RemoveFromCutsceneDestroyList name = b\n"
    " AddToCutsceneDestroyList name = late destroy_func = tidy_up destroy_params = {v = nine}\n"
    " FlushCutsceneDestroyList\n"
    "endscript\n"
    "script caller\n Printf\nendscript\n"
    "script idle\n Block\nendscript\n";

class CCutsceneWorld : public CRunWorld
{
public:
	CCutsceneWorld() { Load(kScripts); }
	~CCutsceneWorld() { Call("FlushCutsceneDestroyList", ""); }

	bool Add(const char* name, const char* cleanUp, const char* v)
	{
		const std::string args =
		    std::string("name = ") + name + " destroy_func = " + cleanUp + " destroy_params = {v = " + v + "}";
		return Call("AddToCutsceneDestroyList", args).result;
	}

	// The ids of the spawned scripts, oldest first: the clean-ups that ran, in order.
	static std::vector<uint32_t> Order()
	{
		std::vector<uint32_t> ids;
		for (const Script::CScript* s = Script::GetNextScript(nullptr); s != nullptr; s = Script::GetNextScript(s))
		{
			if (s->IsSpawned())
				ids.insert(ids.begin(), s->GetSpawnId());
		}
		return ids;
	}
	static std::vector<uint32_t> Ids(std::initializer_list<const char*> names)
	{
		std::vector<uint32_t> ids;
		for (const char* name : names)
			ids.push_back(Name(name));
		return ids;
	}
};

TEST(LibCutscene, FlushRunsCleanUpsInInsertionOrder)
{
	CCutsceneWorld world;
	EXPECT_TRUE(world.Add("a", "tidy_up", "one"));
	EXPECT_TRUE(world.Add("b", "tidy_up", "two"));
	// A name is listed once: the first entry stays.
	EXPECT_FALSE(world.Add("a", "tidy_up", "seven"));
	EXPECT_TRUE(world.Add("c", "tidy_up", "three"));
	EXPECT_TRUE(world.Call("FlushCutsceneDestroyList", "").result);
	EXPECT_EQ(world.Order(), world.Ids({"one", "two", "three"}));
	// The list is empty afterwards.
	EXPECT_FALSE(world.Call("RemoveFromCutsceneDestroyList", "name = a").result);
	EXPECT_TRUE(world.Call("FlushCutsceneDestroyList", "").result);
	EXPECT_EQ(world.Order(), world.Ids({"one", "two", "three"}));
}

TEST(LibCutscene, CleanUpsCannotChangeAFlush)
{
	CCutsceneWorld world;
	EXPECT_TRUE(world.Add("a", "meddle", "one"));
	EXPECT_TRUE(world.Add("b", "tidy_up", "two"));
	EXPECT_TRUE(world.Call("FlushCutsceneDestroyList", "").result);
	// "b" was not removed from under the flush, "late" was not added and the nested flush ran nothing twice.
	EXPECT_EQ(world.Order(), world.Ids({"one", "two"}));
	EXPECT_FALSE(world.Call("RemoveFromCutsceneDestroyList", "name = late").result);
	// The list takes entries again once the flush is over.
	EXPECT_TRUE(world.Add("late", "tidy_up", "nine"));
}

TEST(LibCutscene, RemoveWithOrWithoutTheCleanUp)
{
	CCutsceneWorld world;
	EXPECT_FALSE(world.Call("RemoveFromCutsceneDestroyList", "name = a").result);
	EXPECT_TRUE(world.Add("a", "tidy_up", "one"));
	EXPECT_TRUE(world.Add("b", "tidy_up", "two"));
	EXPECT_FALSE(world.Call("RemoveFromCutsceneDestroyList", "name = x").result);
	EXPECT_TRUE(world.Call("RemoveFromCutsceneDestroyList", "name = a").result);
	EXPECT_EQ(world.Order(), world.Ids({}));
	EXPECT_TRUE(world.Call("RemoveFromCutsceneDestroyList", "name = b run_destroy_func").result);
	EXPECT_EQ(world.Order(), world.Ids({"two"}));
	EXPECT_TRUE(world.Call("FlushCutsceneDestroyList", "").result);
	EXPECT_EQ(world.Order(), world.Ids({"two"}));
}

TEST(LibCutscene, SpawnScriptRecordsItsCleanUp)
{
	CCutsceneWorld world;
	Script::CScript caller;
	ASSERT_TRUE(caller.SetScript(Name("caller"), nullptr, nullptr));
	const uint32_t source = Script::ResolveSymbol(Name("caller"))->source;

	ScriptTest::CallLog() = {};
	EXPECT_TRUE(world.CallOn(&caller, "Cutscene_SpawnScript", "idle params = {p = 1}"));
	Script::CScript* spawned = Script::FindSpawnedScriptWithId(source);
	ASSERT_NE(spawned, nullptr);
	EXPECT_EQ(LibTest::Describe(spawned->GetParams()), world.Expect("p = 1"));
	// Not run at once and not given the caller's source file.
	EXPECT_EQ(spawned->GetSourceChecksum(), 0u);
	// Its clean-up is listed under its unique id.
	Script::CStruct sameName;
	sameName.AddChecksum(Script::LibKey::kName, spawned->GetUniqueId());
	sameName.AddChecksum(Script::LibKey::kDestroyFunc, Name("tidy_up"));
	EXPECT_FALSE(world.CallWith("AddToCutsceneDestroyList", &sameName).result);

	EXPECT_TRUE(world.CallOn(&caller, "Cutscene_SpawnScript", "idle id = mine"));
	EXPECT_NE(Script::FindSpawnedScriptWithId(Name("mine")), nullptr);

	// A script function spawns nothing and records nothing.
	const int before = Script::CountSpawnedScripts();
	EXPECT_FALSE(world.CallOn(&caller, "Cutscene_SpawnScript", "Printf"));
	EXPECT_FALSE(world.CallOn(&caller, "Cutscene_SpawnScript", "no_such_script"));
	EXPECT_EQ(Script::CountSpawnedScripts(), before);
	EXPECT_EQ(ScriptTest::CallLog().printfCalls, 0);
}

} // namespace LibCutsceneTests
