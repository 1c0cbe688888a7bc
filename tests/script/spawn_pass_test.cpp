/*
 * Checks what one call of UpdateSpawnedScripts, a pass, does with the spawned scripts. Each test
 * builds a fresh CSpawnWorld, spawns scripts from text, runs passes and mostly compares the lines
 * that PrintStruct logged. Those lines add up over passes, so an expectation covers everything
 * since the world was built. Newer scripts are updated first, which makes the order of the spawn
 * calls part of several tests. A stopped script can stay in memory until a pass deletes it, so
 * deletion is observed through CScriptRef or the script counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gel/scripting/values/symbol_lookup.h"
#include "spawn_test_util.h"

namespace SpawnPassTests
{

using namespace SpawnTest;

// Gives the lines expected from PrintStruct calls that had a calling script and no v= value. Any
// other call adds a suffix and would not match.
std::vector<std::string> Tags(std::initializer_list<const char*> names)
{
	std::vector<std::string> tags;
	for (const char* name : names)
		tags.push_back(CSpawnWorld::Tag(name));
	return tags;
}

// The first pass logs "one" and starts the wait. The second logs "two", finishes the worker, runs
// the callback and deletes the script, which makes three lines and no spawned script left.
TEST(SpawnPass, SpawnedScriptRunsPerPassThenItsCallback)
{
	CSpawnWorld world;
	world.Load("script worker\n PrintStruct tag=one\n Wait frames=1\n PrintStruct tag=two\nendscript\n"
	           "script after\n PrintStruct tag=after v=<v>\nendscript\n");
	Script::CStruct callbackParams;
	callbackParams.AddInteger(Name("v"), 4);
	Script::SSpawnOptions options;
	options.callback = Name("after");
	options.callbackParams = &callbackParams;
	options.spawnId = Name("job");
	Script::CScript* script = Script::SpawnScript(Name("worker"), nullptr, options);
	ASSERT_NE(script, nullptr);
	EXPECT_TRUE(script->IsSpawned());
	EXPECT_EQ(Script::FindSpawnedScriptWithId(Name("job")), script);
	EXPECT_EQ(Script::GetSpawnId(script), Name("job"));
	EXPECT_TRUE(CSpawnWorld::Lines().empty()) << "spawning runs nothing";

	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"one"}));
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines().size(), 3u);
	// The callback's <v> was filled from callbackParams, hence the 4.
	EXPECT_EQ(CSpawnWorld::Lines()[2], CSpawnWorld::Tag("after") + " v=4");
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
	EXPECT_EQ(Script::FindSpawnedScriptWithId(Name("job")), nullptr);
}

// In the second pass the victim has had its turn when the killer wakes and stops it. Its callback
// and its deletion therefore fall in the third pass.
TEST(SpawnPass, ScriptKilledDuringAnotherUpdateRunsItsCallbackNextPass)
{
	CSpawnWorld world;
	world.Load("script killer\n Wait frames=1\n KillSpawnedScript name=victim\nendscript\n"
	           "script victim\n Wait frames=100\n PrintStruct tag=never\nendscript\n"
	           "script mourn\n PrintStruct tag=mourn\nendscript\n");
	Script::SpawnScript(Name("killer"), nullptr);
	Script::SSpawnOptions options;
	options.callback = Name("mourn");
	// Newer scripts are updated first: the victim's turn in a pass comes before the killer's.
	Script::CScript* victim = Script::SpawnScript(Name("victim"), nullptr, options);
	// The reference turns null when the script is deleted, so the test can see the deletion
	// without touching the old pointer.
	Script::CScriptRef watch(victim);

	Script::UpdateSpawnedScripts();
	Script::UpdateSpawnedScripts();
	ASSERT_NE(watch.Get(), nullptr);
	EXPECT_FALSE(victim->IsRunning());
	EXPECT_TRUE(CSpawnWorld::Lines().empty());
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"mourn"}));
	EXPECT_EQ(watch.Get(), nullptr);
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
}

// The pass visits lasting, plain and then sweeper. When the sweeper calls StopAllScripts, plain
// has been updated already and is only stopped, so its deletion shows one pass later.
TEST(SpawnPass, DeleteSpawnedScriptsSparesTheCallerAndSessionIndependentScripts)
{
	CSpawnWorld world;
	world.Load("script plain\n Wait frames=100\nendscript\n"
	           "script lasting\n Wait frames=100\nendscript\n"
	           "script sweeper\n StopAllScripts\n PrintStruct tag=swept\n Wait frames=1\n PrintStruct tag=after\n"
	           "endscript\n");
	// The sweeper is the oldest, so the pass reaches it last.
	Script::SpawnScript(Name("sweeper"), nullptr);
	Script::CScript* plain = Script::SpawnScript(Name("plain"), nullptr);
	Script::SSpawnOptions lastingOptions;
	lastingOptions.sessionIndependent = true;
	Script::CScript* lasting = Script::SpawnScript(Name("lasting"), nullptr, lastingOptions);
	Script::CScriptRef plainRef(plain);
	Script::CScriptRef lastingRef(lasting);

	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"swept"})) << "the caller runs on";
	ASSERT_NE(plainRef.Get(), nullptr);
	EXPECT_FALSE(plain->IsRunning()) << "stopped, deleted by the next pass";
	EXPECT_TRUE(lasting->IsRunning());
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(plainRef.Get(), nullptr);
	EXPECT_NE(lastingRef.Get(), nullptr);
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"swept", "after"}));
}

// Two scripts run the same text, one held back by the pause alone, the other by the pause and by
// its object. Lifting these one at a time shows that either is enough to stop updates.
TEST(SpawnPass, PausedAndObjectBoundScriptsWait)
{
	CSpawnWorld world;
	world.Load("script count\n begin\n PrintStruct tag=tick\n Wait frames=1\n repeat\nendscript\n");
	CFakeObject object;
	Script::SSpawnOptions bound;
	// With this set, the pass asks the object's AllowScriptUpdate before it runs the script.
	bound.updateWithObject = true;
	Script::CScript* paused = Script::SpawnScript(Name("count"), nullptr);
	Script::CScript* withObject = Script::SpawnScript(Name("count"), nullptr, bound);
	withObject->SetObject(&object);

	Script::PauseSpawnedScripts(true);
	object.allowUpdate = false;
	Script::UpdateSpawnedScripts();
	EXPECT_TRUE(CSpawnWorld::Lines().empty());

	Script::UnpauseSpawnedScript(paused);
	// Both scripts run "count", but the first was released by the line above, so this call matters
	// for the object-bound one.
	Script::UnpauseSpawnedScriptsRunning(Name("count"));
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines().size(), 1u) << "the object still holds its script back";
	object.allowUpdate = true;
	Script::UpdateSpawnedScripts();
	// Both scripts tick in this pass: 1 line from before plus 2 makes 3.
	EXPECT_EQ(CSpawnWorld::Lines().size(), 3u);

	// A paused script that was stopped is still deleted.
	Script::PauseSpawnedScripts(true);
	Script::CScriptRef ref(paused);
	paused->ClearScript();
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(ref.Get(), nullptr);
	// Outside a pass the script goes at once, and its object no longer lists it.
	Script::DeleteSpawnedScript(withObject);
	EXPECT_TRUE(object.scripts.empty());
}

// The child exists once the parent has run, yet the running pass does not visit it. The count of 1
// is the child, as the finished parent is already gone.
TEST(SpawnPass, ScriptsSpawnedDuringAPassWaitForTheNext)
{
	CSpawnWorld world;
	world.Load("script parent\n SpawnScript child\n PrintStruct tag=parent\nendscript\n"
	           "script child\n PrintStruct tag=child\nendscript\n");
	Script::SpawnScript(Name("parent"), nullptr);
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"parent"}));
	EXPECT_EQ(Script::CountSpawnedScripts(), 1);
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"parent", "child"}));
}

// A function's name creates no spawned script, so callers get null although the call took place.
// The logged line has no "no-script" suffix, which shows that a script was passed, and the
// unchanged count shows that it is gone again.
TEST(SpawnPass, SpawningAScriptFunctionCallsItAtOnce)
{
	CSpawnWorld world;
	Script::CStruct params;
	params.AddChecksum(Name("tag"), Name("now"));
	const int before = Script::GetNumScripts();
	EXPECT_EQ(Script::SpawnScript(Name("PrintStruct"), &params), nullptr);
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"now"})) << "called with a temporary script";
	EXPECT_EQ(Script::GetNumScripts(), before);
}

// An unknown name still returns a script, so a result that is not null does not mean that anything
// runs. IsRunning tells the two apart.
TEST(SpawnPass, UnknownScriptSpawnsAStoppedScriptThatTheNextPassDeletes)
{
	CSpawnWorld world;
	Script::CScript* script = Script::SpawnScript(Name("nowhere"), nullptr);
	ASSERT_NE(script, nullptr);
	EXPECT_FALSE(script->IsRunning());
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
}

// Both scripts run "idle", and the target alone has the key being tried, so a kill that matched by
// script name would also stop the other one.
TEST(SpawnPass, KillByIdMatchesSpawnIdUniqueIdAndSourceFile)
{
	struct SCase
	{
		const char* title;
		int key; // 0 spawn id, 1 unique id, 2 source checksum
	};
	const SCase cases[] = {{"spawn id", 0}, {"unique id", 1}, {"source checksum", 2}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CSpawnWorld world;
		world.Load("script idle\n Wait frames=100\nendscript\n");
		Script::SSpawnOptions options;
		options.spawnId = Name("sid");
		Script::CScript* target = Script::SpawnScript(Name("idle"), nullptr, options);
		Script::CScript* other = Script::SpawnScript(Name("idle"), nullptr);
		target->SetSourceChecksum(Name("file.qb"));
		const uint32_t key = c.key == 0 ? Name("sid") : c.key == 1 ? target->GetUniqueId() : Name("file.qb");
		Script::KillSpawnedScriptsWithId(key);
		EXPECT_FALSE(target->IsRunning());
		EXPECT_TRUE(other->IsRunning());
	}
}

// The symbol's source is set before spawning, and the new script reports it without a call of
// SetSourceChecksum.
TEST(SpawnPass, SourceChecksumComesFromTheScriptSymbol)
{
	CSpawnWorld world;
	world.Load("script idle\n Wait frames=100\nendscript\n");
	Script::FindSymbol(Name("idle"))->source = Name("levels/a.qb");
	Script::CScript* script = Script::SpawnScript(Name("idle"), nullptr);
	ASSERT_NE(script->FindSymbol(), nullptr);
	EXPECT_EQ(script->GetSourceChecksum(), Name("levels/a.qb"));
	EXPECT_TRUE(Script::ScriptExists(Name("idle")));
	// "Wait" can be called from script text, but it is a function, not a script.
	EXPECT_FALSE(Script::ScriptExists(Name("Wait")));
}

TEST(SpawnPass, DeletingScriptsDuringThePassIsSafe)
{
	CSpawnWorld world;
	world.Load("script self\n Kill id=me\n PrintStruct tag=self\nendscript\n"
	           "script other\n Wait frames=1\n Kill id=next\n PrintStruct tag=other\nendscript\n"
	           "script next\n Wait frames=100\nendscript\n"
	           "script last\n Wait frames=1\n PrintStruct tag=last\nendscript\n");
	Script::SSpawnOptions options;
	// List order after spawning (newest first): self, other, next, last.
	Script::SpawnScript(Name("last"), nullptr);
	// The options are reused, so the id is changed before each spawn that needs one. "last" and
	// "other" are spawned without options and have no id.
	options.spawnId = Name("next");
	Script::SpawnScript(Name("next"), nullptr, options);
	Script::SpawnScript(Name("other"), nullptr);
	options.spawnId = Name("me");
	Script::SpawnScript(Name("self"), nullptr, options);

	// "self" deletes itself inside its own update: it is only stopped, and the pass deletes it.
	Script::UpdateSpawnedScripts();
	// "self" logs nothing because it stops at its own Kill, before PrintStruct. The other three
	// have begun their waits and make up the count below.
	EXPECT_TRUE(CSpawnWorld::Lines().empty());
	EXPECT_EQ(Script::CountSpawnedScripts(), 3);
	// "other" deletes "next", the script the pass would visit after it; the pass goes on with "last".
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), Tags({"other", "last"}));
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
}

// With no script running the dump is one fixed text. The references show that a copy follows the
// same script and that a reference becomes null when its script is destroyed at the end of the
// inner block.
TEST(SpawnPass, ScriptReferencesAndDumpInfo)
{
	CSpawnWorld world;
	char text[80];
	Script::DumpScriptInfo(text, sizeof(text));
	EXPECT_STREQ(text, "CURRENTLY EXECUTING SCRIPT: NONE\n\n");
	Script::CScriptRef ref;
	{
		Script::CScript script;
		ref.Set(&script);
		Script::CScriptRef copy(ref);
		EXPECT_EQ(copy.Get(), &script);
		EXPECT_EQ(Script::FindScriptById(script.GetUniqueId()), &script);
	}
	EXPECT_EQ(ref.Get(), nullptr);
}

// Unused here means not running: the stopped script is deleted and the waiting one is kept, which
// leaves one script more than before.
TEST(SpawnPass, UnusedScriptsAreDeleted)
{
	CSpawnWorld world;
	world.Load("script idle\n Wait frames=100\nendscript\n");
	const int before = Script::GetNumScripts();
	auto* stopped = new Script::CScript;
	auto* running = new Script::CScript;
	ASSERT_TRUE(running->SetScript(Name("idle"), nullptr, nullptr));
	Script::CScriptRef stoppedRef(stopped);
	Script::DeleteUnusedScripts();
	EXPECT_EQ(stoppedRef.Get(), nullptr);
	EXPECT_EQ(Script::GetNumScripts(), before + 1);
	// This script was made with new and not spawned, so the world's destructor would leave it
	// alone.
	delete running;
}

} // namespace SpawnPassTests
