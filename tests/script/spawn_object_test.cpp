/*
 * Checks where a member call ends up and which objects list a script while it runs. A call from
 * script text or from RunScript goes through the registered entries to an object or one of its
 * components, and the fakes record what reached them. Scripts run either as a local CScript that
 * the test updates or as spawned scripts driven by UpdateSpawnedScripts. A script can hold several
 * levels, each with its own object, so the object lists are compared before and after levels
 * change, scripts stop and objects die.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "spawn_test_util.h"

namespace SpawnObjectTests
{

using namespace Crc::literals;

using namespace SpawnTest;
using Script::EUpdateResult;

constexpr uint32_t kMove = "Obj_Move"_crc;
constexpr uint32_t kShape = "Obj_Shape"_crc;
constexpr uint32_t kAnimPlay = "Anim_Play"_crc;
constexpr uint32_t kSoundPlay = "Snd_Play"_crc;
// The next two are component types, not methods: as class keys in kEntries they select a component
// from the object's components map.
constexpr uint32_t kAnimation = "animation"_crc;
constexpr uint32_t kSound = "sound"_crc;

// Columns are method, class key and a function pointer that stays null here, because the fakes
// answer in place of real functions. The last row is zeros and holds no method.
const Script::SMemberEntry kEntries[] = {
    {kMove, Script::kObjectClassKey, nullptr},
    {kShape, Script::kCompositeObjectClassKey, nullptr},
    {kAnimPlay, kAnimation, nullptr},
    {kSoundPlay, kSound, nullptr},
    {0, 0, nullptr},
};

// Dispatch tells the object from a component by these two keys, so they must equal the checksums
// of the lowercase class names.
static_assert(Script::kObjectClassKey == "object"_crc);
static_assert(Script::kCompositeObjectClassKey == "compositeobject"_crc);

// A world with the entries above and the entry-less member function "Obj_Flash".
class CObjectWorld : public CSpawnWorld
{
public:
	CObjectWorld()
	{
		registry.RegisterMemberFunctions(0, kEntries, table);
		// Without an entry the call reaches the object by name through CallMemberFunction, which
		// the fake records as "name" instead of "entry".
		table.AddMemberFunction(Name("Obj_Flash"), Script::kNoMemberEntry);
		// Script text such as "other:Obj_Flash" finds its object through this map. An id that is
		// not in it gives a null object.
		host.objects[Name("other")] = &other;
		// There is deliberately no kSound component, so Snd_Play has an entry but nothing to
		// receive it.
		object.components[kAnimation] = &animation;
	}

	CFakeHost host;
	// Refers to the host above, so the host must be declared first: it is then built before the
	// system and destroyed after it.
	Script::CScriptSystem objectSystem{{.functions = registry, .host = host, .scriptCache = processCache.Pointer()}};
	CFakeObject object{0x0B1EC7};
	CFakeObject other{Name("other")};
	CFakeComponent animation{1};
};

// Calls DispatchMemberFunction directly, so the entry's class key alone decides who is called. In
// the second to fifth cases the object and the component give opposite answers, so a result taken
// from the wrong one shows.
TEST(MemberDispatch, ClassKeyChoosesTheObjectOrAComponent)
{
	struct SCase
	{
		const char* title;
		uint32_t method;
		bool objectAnswer;
		int componentAnswer;
		bool result;
		const char* callee; // "object", "component" or nullptr
	};
	const SCase cases[] = {
	    {"object key goes to the object", kMove, true, 1, true, "object"},
	    {"compositeobject key goes to the object", kShape, false, 1, false, "object"},
	    {"component key goes to the component", kAnimPlay, false, 1, true, "component"},
	    {"any non-zero component answer succeeds", kAnimPlay, false, 2, true, "component"},
	    {"a component's zero fails", kAnimPlay, true, 0, false, "component"},
	    {"no such component", kSoundPlay, true, 1, false, nullptr},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CObjectWorld world;
		world.object.answer = c.objectAnswer;
		world.animation.answer = c.componentAnswer;
		const Script::SMemberEntry* entry = nullptr;
		// The zero row is visited too but matches no case. Each case's method must be in the
		// table, because the entry is dereferenced below.
		for (const Script::SMemberEntry& e : kEntries)
			entry = e.method == c.method ? &e : entry;
		Script::CStruct params;
		params.AddInteger(Name("a"), 7);
		EXPECT_EQ(Script::DispatchMemberFunction(*entry, &params, &world.object, nullptr), c.result);
		const bool toObject = c.callee != nullptr && std::string(c.callee) == "object";
		const bool toComponent = c.callee != nullptr && std::string(c.callee) == "component";
		EXPECT_EQ(world.object.calls.size(), toObject ? 1u : 0u);
		EXPECT_EQ(world.animation.calls.size(), toComponent ? 1u : 0u);
		// The object's asset context is current exactly for the call.
		EXPECT_EQ(world.host.log, (std::vector<std::string>{"push " + std::to_string(world.object.assetContext),
		                                                    "pop " + std::to_string(world.object.assetContext)}));
	}
}

// Each call carries its own number in a=, so the records show which route it took: 1 and 2 reach
// the running object, 3 its component, 4 and 5 the other object.
TEST(MemberDispatch, ScriptsCallMemberFunctionsOnTheirObjectsAndOthers)
{
	CObjectWorld world;
	world.Load("script main\n Obj_Move a=1\n if Obj_Flash a=2\n PrintStruct tag=flash\n endif\n"
	           " if Anim_Play a=3\n PrintStruct tag=anim\n endif\n other:Obj_Flash a=4\n other:sub\n"
	           " if nobody:Obj_Flash\n PrintStruct tag=nobody\n endif\nendscript\n"
	           "script sub\n Obj_Move a=5\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, &world.object));
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);

	ASSERT_EQ(world.object.calls.size(), 2u);
	EXPECT_EQ(world.object.calls[0].what, "entry");
	EXPECT_EQ(world.object.calls[0].method, kMove);
	EXPECT_EQ(world.object.calls[0].argument, 1);
	EXPECT_EQ(world.object.calls[0].script, &script);
	EXPECT_EQ(world.object.calls[1].what, "name");
	EXPECT_EQ(world.object.calls[1].argument, 2);
	ASSERT_EQ(world.animation.calls.size(), 1u);
	EXPECT_EQ(world.animation.calls[0].argument, 3);
	ASSERT_EQ(world.other.calls.size(), 2u);
	EXPECT_EQ(world.other.calls[0].what, "name");
	EXPECT_EQ(world.other.calls[0].argument, 4);
	EXPECT_EQ(world.other.calls[1].what, "entry") << "the called script runs on the other object";
	EXPECT_EQ(world.other.calls[1].argument, 5);
	// "nobody" is expected here: a call on an id the host cannot find counts as true for the "if",
	// although no object receives it.
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{CSpawnWorld::Tag("flash"), CSpawnWorld::Tag("anim"),
	                                                          CSpawnWorld::Tag("nobody")}));
	EXPECT_TRUE(world.host.contexts.empty());
	// The other object had the script only while its call ran.
	EXPECT_TRUE(world.other.scripts.empty());
	EXPECT_EQ(world.object.scripts, std::vector<Script::CScript*>{&script});
	script.ClearScript();
	EXPECT_TRUE(world.object.scripts.empty());
}

// A script without an object gets false from member calls of both kinds, so neither "if" body
// runs. This differs from naming an unknown object, which gives true.
TEST(MemberDispatch, WithoutAnObjectMemberCallsFail)
{
	CObjectWorld world;
	world.Load("script main\n if Obj_Flash\n PrintStruct tag=yes\n endif\n if Obj_Move\n PrintStruct tag=yes\n endif"
	           "\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_TRUE(CSpawnWorld::Lines().empty());
	EXPECT_TRUE(world.host.log.empty());

	Script::CStruct params;
	params.AddInteger(Name("a"), 6);
	// RunScript also takes the name of a member function and calls it directly. The result is then
	// the object's answer, true by default, and the call is recorded without a script.
	EXPECT_FALSE(Script::RunScript(Name("Obj_Flash"), &params, nullptr));
	EXPECT_TRUE(Script::RunScript(Name("Obj_Flash"), &params, &world.object));
	EXPECT_TRUE(Script::RunScript(Name("Obj_Move"), &params, &world.object));
	ASSERT_EQ(world.object.calls.size(), 2u);
	EXPECT_EQ(world.object.calls[0].script, nullptr);
	EXPECT_EQ(world.object.calls[1].what, "entry");
	EXPECT_EQ(world.object.calls[1].argument, 6);
}

// "main" runs on one object and calls "hold" on the other, so the script has a saved level and a
// running level on different objects. An object lists the script once, for as long as at least one
// level runs on it.
TEST(ScriptObjects, ListsFollowTheLevelsThatRunOnAnObject)
{
	CObjectWorld world;
	world.Load("script main\n other:hold\n PrintStruct tag=back\nendscript\n"
	           "script hold\n Wait frames=100\n PrintStruct tag=held\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, &world.object));
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	EXPECT_EQ(world.object.scripts.size(), 1u) << "a saved level keeps the script listed";
	EXPECT_EQ(world.other.scripts.size(), 1u);
	EXPECT_TRUE(script.RunsOnObject(&world.object));

	// Moving the running level between objects.
	script.SetObject(&world.object);
	// Both levels are now on world.object, which still lists the script once. Moving the running
	// level back leaves that listing in place because the saved level needs it.
	EXPECT_TRUE(world.other.scripts.empty());
	script.SetObject(&world.other);
	EXPECT_EQ(world.other.scripts.size(), 1u);
	EXPECT_EQ(world.object.scripts.size(), 1u);

	// The argument is a bit mask: 6 & 2 is 2, so the flag is set, while 6 & 1 is 0.
	world.other.flags = 6;
	world.other.type = Name("car");
	EXPECT_TRUE(script.ObjectHasFlags(2));
	EXPECT_FALSE(script.ObjectHasFlags(1));
	EXPECT_TRUE(script.ObjectIsOfType(Name("car")));

	// The other object dies while the held level runs on it: its wait ends, the level runs on without object.
	auto* dying = new CFakeObject(Name("dying"));
	script.SetObject(dying);
	EXPECT_TRUE(world.other.scripts.empty());
	// The fake's destructor detaches the script, which also drops the rest of the 100-frame wait.
	// One further update therefore finishes "hold" and returns to "main" on world.object.
	delete dying;
	EXPECT_EQ(script.GetObject(), nullptr);
	EXPECT_FALSE(script.GetWait().InForce());
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{CSpawnWorld::Tag("held"), CSpawnWorld::Tag("back")}));
	EXPECT_EQ(script.GetObject(), &world.object);
	script.ClearScript();
	EXPECT_TRUE(world.object.scripts.empty());
}

// Killing stops a script but leaves its memory to a later pass. No pass follows the kills here, so
// the stopped scripts can still be asked whether they run.
TEST(ScriptObjects, StopAndKillByObject)
{
	CObjectWorld world;
	world.Load("script idle\n Wait frames=100\nendscript\nscript busy\n Wait frames=100\nendscript\n"
	           "script call_idle\n other:idle\nendscript\n");
	auto spawnOn = [](const char* name, Script::IScriptObject* object)
	{
		Script::CScript* script = Script::SpawnScript(Name(name), nullptr);
		// The object can be set after spawning because a spawned script runs nothing before the
		// next pass.
		script->SetObject(object);
		return script;
	};
	Script::CScript* first = spawnOn("idle", &world.object);
	Script::CScript* second = spawnOn("busy", &world.object);
	Script::CScript* caller = spawnOn("call_idle", &world.object);
	Script::CScript* elsewhere = spawnOn("idle", nullptr);
	// This pass lets "call_idle" enter its call, which puts the caller on the other object's list.
	Script::UpdateSpawnedScripts();

	// Killing on the other object reaches the script whose saved level runs on it.
	Script::KillSpawnedScriptsOnObject(&world.other);
	EXPECT_FALSE(caller->IsRunning());
	Script::KillObjectScriptsWithName(&world.object, Name("idle"), nullptr);
	EXPECT_FALSE(first->IsRunning());
	EXPECT_TRUE(second->IsRunning());
	Script::KillObjectScriptsWithId(&world.object, 0, second);
	EXPECT_TRUE(second->IsRunning()) << "the excepted script stays";
	Script::StopObjectScripts(&world.object, Name("busy"));
	EXPECT_FALSE(second->IsRunning());
	// This script is also named "idle", but it has no object, so the kill by name on world.object
	// did not touch it.
	EXPECT_TRUE(elsewhere->IsRunning());
	EXPECT_TRUE(world.object.scripts.empty());
	EXPECT_TRUE(world.other.scripts.empty());
	Script::StopAllScripts();
	EXPECT_FALSE(elsewhere->IsRunning());
}

// "quick" finishes in the pass and its callback runs in that same pass. Obj_Flash needs an object,
// so the record with a=8 shows that the callback took over the finished script's object.
TEST(ScriptObjects, CallbackRunsOnTheFinishedScriptsObject)
{
	CObjectWorld world;
	world.Load("script quick\n PrintStruct tag=quick\nendscript\nscript after\n Obj_Flash a=8\nendscript\n");
	Script::SSpawnOptions options;
	options.callback = Name("after");
	Script::CScript* script = Script::SpawnScript(Name("quick"), nullptr, options);
	script->SetObject(&world.object);
	Script::UpdateSpawnedScripts();
	ASSERT_EQ(world.object.calls.size(), 1u);
	EXPECT_EQ(world.object.calls[0].argument, 8);
	EXPECT_TRUE(world.object.scripts.empty());
}

} // namespace SpawnObjectTests
