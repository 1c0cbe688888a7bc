// The instance-pool script functions and member functions, run from compiled scripts on the process-wide instance
// manager, and the relevance policy's time terms read from script globals.
#include <gtest/gtest.h>

#include <string>

#include "../composite/composite_test_util.h"
#include "../model/object_test_util.h"
#include "../model/script_runner.h"
#include "gel/scripting/loading/symbol_table.h"
#include "log_capture.h"
#include "objects/composite/instance_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/model/view_services.h"
#include "objects/system/instance_script_functions.h"
#include "objects/system/object_system.h"
#include "spawn_test_util.h"

namespace InstanceScriptTests
{

using namespace CompositeTest;
using Obj::CCompositeObjectInstance;
using Obj::CCompositeObjectInstanceManager;

// Drives the commands for pooled composite objects as a script would: command text is compiled,
// run, and judged by whether its `if` branch was taken, then checked again on the C++ pools and
// objects. Each test builds a world of its own, which registers the commands and puts their names
// in the symbol table so that compiled text can reach them. A test then starts the instance
// manager, initialises a pool and creates instances in it, in that order, since each step needs
// the one before. Values that a command leaves in script locals come back through a capturing
// command. The last test replaces the null cameras with a fixed one, so that relevance depends on
// chosen distances and times.
constexpr uint32_t kPriorityResult = 0x9F90AF91;
// Appended to creation commands; the label is what Labels() must give back, which shows that the
// list reached the new object.
constexpr const char* kOneComponent = "components = [ { component = #0x90000001 label = \"a\" } ]";

using ObjTest::Captured;
using ObjTest::CaptureParams;

// The instance functions over a tracker and an object system of its own (whose functions these are, with its own
// schedule), which holds the process-wide composite-object and instance managers while it lives. The plain
// composite object "caller" stands on the node "stage_node".
class CInstanceScriptWorld : public ObjTest::CScriptRunner<SpawnTest::CSpawnWorld>
{
public:
	// The composite objects see through `view` (null: the null cameras).
	explicit CInstanceScriptWorld(Obj::IViewServices* view = nullptr)
	    : objects(Obj::SObjectServices{view != nullptr ? *view : nulls.view, nulls.physics, nulls.feelers, nulls.lights,
	                                   nulls.screenElements, nulls.skeletons},
	              tracker)
	{
		// A script that calls Dump after another command leaves that command's results where
		// Captured() can read them.
		const Script::SFunctionRow dump[] = {{"Dump", CaptureParams}};
		// The instance rows are registered with this world's own function object as their owner,
		// while the Dump row needs none.
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::InstanceScriptFunctionRows(), objects.InstanceFunctions()));
		EXPECT_TRUE(registry.AddScriptFunctions(dump));
		const std::span<const Script::SFunctionRow> families[] = {Obj::InstanceScriptFunctionRows(), dump};
		for (std::span<const Script::SFunctionRow> rows : families)
		{
			// A table entry holds the index the registry gave the function, so both families must
			// be registered before this loop dereferences FindIndex.
			for (const Script::SFunctionRow& row : rows)
				table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
		}
		// The instance manager is not created here: tests that need one call CreateInstances()
		// themselves, and the first test depends on its absence.
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(kAlpha, MakeAlpha, nullptr, "Alpha");
		AddPlainNodes(table, objects, "z_t_NodeArray", {"stage_node"});
		// An ordinary composite object, not a pooled one. It serves both as the creator whose node
		// name an instance takes over and as the target that the priority commands must refuse.
		caller = manager->CreateEmptyCompositeObject();
		caller->SetID(Name("caller"));
		caller->SetNodeName(Name("stage_node"));
		// Captured() lives outside the world, so results left by an earlier test are dropped
		// before this one starts.
		Captured().Clear();
	}

	// True when the command succeeds: the command becomes the condition of an `if` whose body
	// calls Printf, and the run reports whether that call happened. `object` is the one the script
	// runs on; null runs it on none.
	bool Holds(const std::string& condition, Obj::CObject* object = nullptr)
	{
		return Run("if " + condition + "\nPrintf\nendif", object);
	}
	// Type and value are set together, because the type tells a reader how to take the value.
	void SetFloatGlobal(uint32_t name, float value)
	{
		Script::CSymbolTableEntry* global = table.NewSymbol(name);
		global->type = static_cast<uint8_t>(Script::ESymbolType::Float);
		global->value = Script::UValue::FromFloat(value);
	}
	void SetIntegerGlobal(uint32_t name, int32_t value)
	{
		Script::CSymbolTableEntry* global = table.NewSymbol(name);
		global->type = static_cast<uint8_t>(Script::ESymbolType::Integer);
		global->value = Script::UValue::FromInteger(value);
	}

	// Declared ahead of `objects`, whose initialiser uses both `nulls` and `tracker`; members are
	// constructed in declaration order.
	Obj::SNullObjectServices nulls;
	Obj::CTracker tracker;
	// Its managers go with it, before the tracker.
	Obj::CObjectSystem objects;
	Obj::CCompositeObjectManager* manager = nullptr;
	Obj::CCompositeObject* caller = nullptr;
};

// CreateInstances() is left out on purpose, so even a complete InitCOIM command with size and
// block size is refused, and the reason is logged.
TEST(InstanceScripts, WithoutAnInstanceManagerEveryFunctionIsNotAvailable)
{
	CInstanceScriptWorld world;
	LogTest::CLogCapture log;
	EXPECT_FALSE(world.Holds("InitCOIM size = 4096 #0xB0847D54 = 1024"));
	EXPECT_FALSE(world.Holds("IsCOIMInited"));
	EXPECT_FALSE(world.Holds(std::string("CreateCompositeObjectInstance priority = 5 ") + kOneComponent));
	EXPECT_TRUE(log.Contains("the composite-object instance manager: not started"));
}

TEST(InstanceScripts, PoolsAreInitialisedResizedAndReservedFromScripts)
{
	CInstanceScriptWorld world;
	CCompositeObjectInstanceManager* coim = world.objects.CreateInstances();
	LogTest::CLogCapture log;
	EXPECT_FALSE(world.Holds("IsCOIMInited"));
	EXPECT_FALSE(world.Holds("InitCOIM size = 4096")) << "the block size is required";
	EXPECT_TRUE(log.Contains("the block size is required"));
	// The first hashed key is the block size the refusal above asked for, and the second sets the
	// kills per attempt. The distance is kept squared, so 10.0 is read back as 100.0.
	EXPECT_TRUE(world.Holds("InitCOIM size = 8192 #0xB0847D54 = 1024 #0xD84C26CF = 3 coim_max_distance = 10.0"));
	EXPECT_TRUE(world.Holds("IsCOIMInited"));
	Obj::CInstancePool* pool = coim->FindPool(Obj::kGenericPoolKey);
	ASSERT_NE(pool, nullptr);
	EXPECT_EQ(pool, coim->GetDefaultPool()) << "the generic pool was initialised, not a second one added";
	EXPECT_EQ(pool->FreeBytes(), 8192);
	EXPECT_EQ(pool->killsPerAttempt, 3);
	EXPECT_FLOAT_EQ(pool->maxDistanceSquared, 100.0f);
	EXPECT_EQ(pool->minFreeBlocks, 5) << "no parameter and no global: the default stays";

	EXPECT_TRUE(world.Holds("ReserveCOIMBlocksForPermObjects 2"));
	EXPECT_EQ(pool->permanentReserve, 2);
	EXPECT_TRUE(world.Holds("ResizeCOIMHeap newsize = 16384"));
	// The pool holds no instances, so its whole new size is free.
	EXPECT_EQ(pool->FreeBytes(), 16384);
	EXPECT_TRUE(world.Holds("DumpCOIMEntries")) << "no pool has the key 0: nothing to dump";
	// Size 0 takes the pool's memory away, after which IsCOIMInited answers false again.
	EXPECT_TRUE(world.Holds("ResizeCOIMHeap newsize = 0"));
	EXPECT_FALSE(world.Holds("IsCOIMInited"));
}

TEST(InstanceScripts, InstancesAreMadeInTheirPoolWithTheCallersNodeAndTheirPriority)
{
	CInstanceScriptWorld world;
	CCompositeObjectInstanceManager* coim = world.objects.CreateInstances();
	ASSERT_TRUE(world.Holds("InitCOIM size = 16384 #0xB0847D54 = 1024"));
	// Running the script on `caller` matters: the params name no node, so the "stage_node" checked
	// below can come only from the caller.
	EXPECT_TRUE(world.Holds(std::string("CreateCompositeObjectInstance priority = 6 params = { name = crate } ") +
	                            kOneComponent,
	                        world.caller));
	auto* crate = dynamic_cast<CCompositeObjectInstance*>(world.tracker.GetObject(Name("crate")));
	ASSERT_NE(crate, nullptr);
	EXPECT_EQ(&crate->GetPool(), coim->GetDefaultPool());
	EXPECT_EQ(crate->GetPriority(), 6);
	EXPECT_EQ(crate->GetNodeName(), Name("stage_node"));
	EXPECT_TRUE(crate->IsFinalized());
	EXPECT_EQ(Labels(*crate), "a");

	EXPECT_FALSE(
	    world.Holds(std::string("CreateCompositeObjectInstance heap = elsewhere priority = 6 ") + kOneComponent))
	    << "no pool has that key";
	EXPECT_FALSE(world.Holds("CreateCompositeObjectInstance priority = 6")) << "components are required";

	// The old heap "com" while pools are switched off makes an ordinary composite object.
	world.SetIntegerGlobal(0x79C3B839, 0);
	// With the global at 0 the object is still created and tracked, but the failed cast below
	// shows that it is not pooled. The same command with the global at 1 gives a pooled one.
	EXPECT_TRUE(world.Holds(std::string("CreateCompositeObjectInstance oldheap = com priority = 6 params = { name = "
	                                    "plain } ") +
	                        kOneComponent));
	Obj::CObject* plain = world.tracker.GetObject(Name("plain"));
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(dynamic_cast<CCompositeObjectInstance*>(plain), nullptr);
	world.SetIntegerGlobal(0x79C3B839, 1);
	EXPECT_TRUE(world.Holds(std::string("CreateCompositeObjectInstance oldheap = com priority = 6 params = { name = "
	                                    "pooled } ") +
	                        kOneComponent));
	EXPECT_NE(dynamic_cast<CCompositeObjectInstance*>(world.tracker.GetObject(Name("pooled"))), nullptr);
}

TEST(InstanceScripts, PriorityFunctionsAndMembersActOnTheCallingInstance)
{
	CInstanceScriptWorld world;
	world.objects.CreateInstances();
	ASSERT_TRUE(world.Holds("InitCOIM size = 16384 #0xB0847D54 = 1024"));
	// Created by a script that runs on no object, unlike the previous test; a caller is not
	// required.
	ASSERT_TRUE(world.Holds(std::string("CreateCompositeObjectInstance priority = 6 params = { name = crate } ") +
	                        kOneComponent));
	auto* crate = dynamic_cast<CCompositeObjectInstance*>(world.tracker.GetObject(Name("crate")));
	ASSERT_NE(crate, nullptr);

	world.Run("GetCOIMPriority\nDump", crate);
	int32_t priority = 0;
	EXPECT_TRUE(Captured().GetInteger(kPriorityResult, &priority));
	EXPECT_EQ(priority, 6);
	EXPECT_TRUE(world.Holds("SetCOIMPriority priority = 9", crate));
	EXPECT_EQ(crate->GetPriority(), 9);
	EXPECT_TRUE(world.Holds("SetCOIMPriority", crate));
	EXPECT_EQ(crate->GetPriority(), 0) << "priority 0 by default";
	LogTest::CLogCapture log;
	// Two ways of having no pooled object: the script runs on an ordinary composite object, or on
	// nothing at all.
	EXPECT_FALSE(world.Holds("GetCOIMPriority", world.caller));
	EXPECT_FALSE(world.Holds("SetCOIMPriority priority = 3"));
	EXPECT_TRUE(log.Contains("runs on no pooled composite object"));

	struct SCase
	{
		uint32_t member;
		const char* params;
		bool onInstance;
		bool result;
	};
	// The rows run in order on one crate, which enters with priority 0. The first sets 4 and the
	// second writes 4 to the script's locals. The third gives no number and is refused, leaving 4,
	// whereas the script command SetCOIMPriority without a number sets 0. Protecting works on the
	// crate and is refused on the ordinary object.
	const SCase cases[] = {
	    {CCompositeObjectInstance::kSetPriorityMember, "unnamed 4", true, true},
	    {CCompositeObjectInstance::kGetPriorityMember, "", true, true},
	    {CCompositeObjectInstance::kSetPriorityMember, "", true, false},
	    {CCompositeObjectInstance::kProtectMember, "", true, true},
	    {CCompositeObjectInstance::kProtectMember, "", false, false},
	};
	// The handlers are called directly here, so an empty script supplies the locals into which the
	// priority query writes its result.
	world.Load("script member_host\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("member_host"), nullptr, nullptr));
	ASSERT_NE(script.GetParams(), nullptr);
	for (const SCase& test : cases)
	{
		const Script::SMemberEntry* entry = nullptr;
		for (const Script::SMemberEntry& candidate : Obj::InstanceMemberTable())
			entry = candidate.method == test.member ? &candidate : entry;
		ASSERT_NE(entry, nullptr);
		Script::CStruct params;
		if (std::string_view(test.params) == "unnamed 4")
			params.AddInteger(0, 4);
		Obj::CObject* target = test.onInstance ? static_cast<Obj::CObject*>(crate) : world.caller;
		EXPECT_EQ(entry->handler(target, &params, &script), test.result) << std::hex << test.member;
	}
	EXPECT_EQ(crate->GetPriority(), 4);
	int32_t read = 0;
	EXPECT_TRUE(script.GetParams()->GetInteger(CCompositeObjectInstance::kPriorityResult, &read));
	EXPECT_EQ(read, 4);
	EXPECT_TRUE(crate->IsProtected());
}

// A fixed camera at the origin, so an instance placed at (d, 0, 0) is exactly d away from it.
class CCameraAtOrigin : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 1.0f;
		return true;
	}
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		*out = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		return true;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	// Nothing is ever seen, so the time unseen keeps growing and the fading can be measured.
	bool IsModelVisible(Obj::CCompositeObject&) override { return false; }
	int GetNumPlayers() override { return 1; }
};

TEST(InstanceScripts, RelevanceFadesWithTheTimeUnseenUnlessTheInstanceStaysNearTheCamera)
{
	struct SCase
	{
		float seconds; // the relevance-time global; 0 leaves the term neutral
		float distance;
		uint32_t now;
		float relevance;
	};
	// With a relevance time of 2 s, 1000 ms unseen leaves 1 - 1000/2000 = 0.5, and 5000 ms would
	// give less than zero but stops at 0. A time of 0 s leaves 1. In the last row the distance 3
	// squared is 9, below the near radius squared of 100, so even 900000 ms takes nothing away.
	const SCase cases[] = {
	    {2.0f, 50.0f, 1000u, 0.5f},
	    {2.0f, 50.0f, 5000u, 0.0f},
	    {0.0f, 50.0f, 5000u, 1.0f},
	    {2.0f, 3.0f, 900000u, 1.0f}, // within the near radius of 10
	};
	CCameraAtOrigin view;
	for (const SCase& test : cases)
	{
		CInstanceScriptWorld world(&view);
		// Both globals are set before the crate is made, since the crate is expected to have its
		// near radius from the global as soon as it exists.
		world.SetFloatGlobal(CCompositeObjectInstanceManager::kRelevanceTimeGlobal, test.seconds);
		world.SetFloatGlobal(CCompositeObjectInstanceManager::kNearRadiusParam, 10.0f);
		CCompositeObjectInstanceManager* coim = world.objects.CreateInstances();
		ASSERT_TRUE(world.Holds("InitCOIM size = 16384 #0xB0847D54 = 1024"));
		ASSERT_TRUE(world.Holds(std::string("CreateCompositeObjectInstance priority = 6 params = { name = crate } ") +
		                        kOneComponent));
		auto* crate = dynamic_cast<CCompositeObjectInstance*>(world.tracker.GetObject(Name("crate")));
		ASSERT_NE(crate, nullptr);
		EXPECT_FLOAT_EQ(crate->GetNearRadiusSquared(), 100.0f) << "from the global";
		crate->SetPos(Mth::Vector(test.distance, 0.0f, 0.0f, 1.0f));
		Obj::SRelevanceArgs args;
		// Puts the kill threshold below the lowest relevance in the table, 0, so that the crate is
		// still there to be read after the policy has run.
		coim->GetDefaultPool()->killRelevance = -1.0f;
		// The time is passed in rather than read from a clock, which makes the expected values
		// exact.
		coim->RunRelevancePolicy(*coim->GetDefaultPool(), args, test.now);
		EXPECT_NEAR(crate->GetRelevance(), test.relevance, 1e-5f) << test.seconds << " s, " << test.now << " ms";
	}
}

} // namespace InstanceScriptTests
