// Instance pools on small heaps: room for permanent and other priorities, the permanent reserve, making room,
// reserving blocks when nothing can be killed, waiting requests, the pool's heap as the allocation context, and the
// relevance policy with its zero terms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "composite_test_util.h"
#include "core/crc.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "objects/composite/instance_manager.h"
#include "objects/model/view_services.h"

namespace InstancePoolTests
{

using namespace Crc::literals;

using namespace CompositeTest;
using Obj::CCompositeObjectInstance;
using Obj::CInstancePool;

// Each test instance fits one block of this size.
constexpr int32_t kBlock = 1024;
// A component that notes the current allocation heap when it is made.
constexpr uint32_t kHeapProbe = 0x70000007;

// One variable serves the whole test program: the probe writes it and the test reads it. A value
// stays from one test to the next, so a test clears it before making a probe.
Mem::Heap*& HeapSeen()
{
	static Mem::Heap* heap = nullptr;
	return heap;
}

class CHeapProbe : public CTestComponent
{
public:
	CHeapProbe() : CTestComponent(kHeapProbe) {}
	void InitFromStructure(Script::CStruct* params) override
	{
		// Read during initialisation, before the base class does its part, so it shows the context
		// that holds while CreateInstance sets up the components.
		HeapSeen() = Mem::Manager::GetCurrentHeap();
		CTestComponent::InitFromStructure(params);
	}
};

Obj::CBaseComponent* MakeHeapProbe() { return new CHeapProbe; }

// The defaults suit most tests, which name just the fields they change. Designated initialisers
// must follow the order of declaration, so moving a field breaks those calls.
struct SPoolParams
{
	// Blocks that must be free before a priority 0 instance is made; the next field is the same
	// minimum for the other priorities.
	int minFree = 1;
	int minFreeOthers = 1;
	int killsPerAttempt = 10;
	int killPriority = 1; // permanent below it
	// Blocks held back for permanent instances, which is also the most they can get.
	int reserve = 0;
};

// The member order matters. The services are built first because the world's constructor is given
// them, and the instance manager comes last because it points at the world's object manager.
// Destruction runs the other way, so the pools go while that manager still exists.
class CPoolWorld
{
public:
	// The composite objects see through `view` (null: the null cameras).
	explicit CPoolWorld(Obj::IViewServices* view = nullptr)
	    : world(true, Obj::SObjectServices{view != nullptr ? *view : nulls.view, nulls.physics, nulls.feelers,
	                                       nulls.lights, nulls.screenElements, nulls.skeletons})
	{
		world.manager.RegisterComponent(kHeapProbe, MakeHeapProbe, nullptr, "HeapProbe");
	}

	// The first call gives the generic pool its heap, which is where Make creates its instances. A
	// further call sets up a different pool.
	CInstancePool* Init(int blocks, const SPoolParams& values)
	{
		Script::CStruct params;
		params.AddInteger(CInstancePool::kMinFreeBlocksParam, values.minFree);
		params.AddInteger(CInstancePool::kMinFreeBlocksOthersParam, values.minFreeOthers);
		params.AddInteger(CInstancePool::kKillsPerAttemptParam, values.killsPerAttempt);
		params.AddInteger(CInstancePool::kKillPriorityParam, values.killPriority);
		params.AddInteger(CInstancePool::kReserveParam, values.reserve);
		// The cast comes before the multiplication, so the size is worked out in 64 bits.
		return coim.InitPool(int64_t(blocks) * kBlock, kBlock, &params);
	}

	// An instance with one component in the generic pool; null when it was refused.
	CCompositeObjectInstance* Make(int priority, float relevance = 1.0f, uint32_t component = kAlpha)
	{
		Script::CArray components;
		components.SetSizeAndType(1, Script::ESymbolType::Structure);
		components.SetStructure(0, new Script::CStruct(Component(component, "i")));
		CCompositeObjectInstance* made =
		    coim.CreateInstance(&components, nullptr, priority, Obj::kGenericPoolKey, true);
		// Relevance is set by hand after creation, so tests that depend on the order of kills
		// choose it themselves without running a policy.
		if (made != nullptr)
			made->SetRelevance(relevance);
		return made;
	}

	Obj::SNullObjectServices nulls;
	CCompositeWorld world;
	Obj::CCompositeObjectInstanceManager coim{&world.manager};
};

// Follows one instance through its life in a 4-block heap: 3 blocks are free once it is made,
// still 3 after Kill, and 4 after the flush. Kill marks the instance, and the flush destroys it
// and returns its memory.
TEST(InstancePools, EachInstanceTakesWholeBlocksOfItsPoolsHeap)
{
	CPoolWorld pools;
	CInstancePool* pool = pools.Init(4, {});
	ASSERT_NE(pool, nullptr);
	ASSERT_NE(pool->GetHeap(), nullptr);
	EXPECT_EQ(pool->FreeBytes(), 4 * kBlock);
	CCompositeObjectInstance* first = pools.Make(5);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetBlocksUsed(), 1u);
	EXPECT_EQ(pool->FreeBytes(), 3 * kBlock);
	EXPECT_NE(first->GetFlags() & Obj::CObject::kFlagInstancePool, 0u);
	EXPECT_TRUE(first->IsFinalized());
	EXPECT_EQ(pool->Instances().size(), 1u);

	first->Kill();
	EXPECT_EQ(pool->FreeBytes(), 3 * kBlock) << "a killed instance keeps its blocks until the flush";
	pools.world.manager.FlushDeadObjects();
	EXPECT_EQ(pool->FreeBytes(), 4 * kBlock);
	EXPECT_TRUE(pool->Instances().empty());
	// The one instance flushed so far gave back a single block.
	EXPECT_EQ(pool->minimumFreed, kBlock);
}

TEST(InstancePools, ThePoolsOwnHeapIsTheAllocationContextWhileAnInstanceIsMade)
{
	CPoolWorld pools;
	CInstancePool* pool = pools.Init(4, {});
	ASSERT_NE(pool, nullptr);
	// Cleared first, so a heap left by an earlier probe can't pass for this one's.
	HeapSeen() = nullptr;
	Mem::Heap* before = Mem::Manager::GetCurrentHeap();
	ASSERT_NE(pools.Make(5, 1.0f, kHeapProbe), nullptr);
	EXPECT_EQ(HeapSeen(), pool->GetHeap());
	EXPECT_NE(HeapSeen(), Mem::Manager::Instance()->GetHeap(1));
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), before) << "the context is popped again";
}

// Free blocks are counted before each creation. With a minimum of 2, creations go ahead at 6, 5,
// 4, 3 and 2 free blocks, which makes 5 instances. With a minimum of 4 they go ahead at 6, 5 and
// 4, which makes 3. Priority -1 falls under the minimum for others, not that of priority 0.
TEST(InstancePools, PriorityZeroAndOtherPrioritiesAskForTheirOwnMinimum)
{
	struct SCase
	{
		int priority;
		int made; // instances made in a 6-block heap before the first refusal
	};
	// No instance is permanent here (threshold 0): before each creation priority 0 asks for 2 free blocks, the others
	// for 4.
	const SCase cases[] = {{0, 5}, {5, 3}, {-1, 3}};
	for (const SCase& test : cases)
	{
		CPoolWorld pools;
		ASSERT_NE(pools.Init(6, {.minFree = 2, .minFreeOthers = 4, .killPriority = 0}), nullptr);
		// The limit of 10 ends the loop even if the pool refuses nothing.
		int made = 0;
		while (made < 10 && pools.Make(test.priority) != nullptr)
			++made;
		EXPECT_EQ(made, test.made) << "priority " << test.priority;
	}
}

// The reserve works in both directions: others can't use it, and permanent instances can't go
// beyond it even while the rest of the heap is free.
TEST(InstancePools, ThePermanentReserveIsKeptFromOthersAndIsAllPermanentInstancesGet)
{
	CPoolWorld pools;
	CInstancePool* pool = pools.Init(8, {.reserve = 3});
	ASSERT_NE(pool, nullptr);
	const Obj::CCompositeObjectInstanceManager& coim = pools.coim;
	// No permanent instance yet: the others see 8 - 3 blocks.
	EXPECT_TRUE(coim.HasRoom(*pool, 5, 5, 0));
	// A request for 6 blocks would leave 2 of the 8, fewer than the 3 reserved.
	EXPECT_FALSE(coim.HasRoom(*pool, 5, 6, 0));
	EXPECT_TRUE(coim.HasRoom(*pool, 0, 3, 0));
	// All 8 blocks are free, yet a permanent request for 4 is over the reserve of 3.
	EXPECT_FALSE(coim.HasRoom(*pool, 0, 4, 0));

	// The real creations must agree with the HasRoom answers above: others stop at 5 blocks, then
	// permanent instances take the 3 held back, and the heap is full.
	int others = 0;
	while (others < 10 && pools.Make(5) != nullptr)
		++others;
	EXPECT_EQ(others, 5);
	int permanent = 0;
	while (permanent < 10 && pools.Make(0) != nullptr)
		++permanent;
	EXPECT_EQ(permanent, 3);
	EXPECT_EQ(coim.PermanentBlocksUsed(*pool), 3u);
	EXPECT_EQ(pool->FreeBytes(), 0);
}

// The pool's one block is its reserve, so to a request of priority 5 the pool looks full, although
// its heap is empty.
TEST(InstancePools, AnotherHeapCountsForOthersOnlyWhenThePoolIsFull)
{
	CPoolWorld pools;
	CInstancePool* pool = pools.Init(1, {.reserve = 1});
	ASSERT_NE(pool, nullptr);
	// A second pool whose heap has three blocks free.
	CInstancePool* second = pools.Init(1, {});
	ASSERT_NE(second, nullptr);
	ASSERT_NE(second, pool);
	// The extra 8 bytes are less than a block, so the heap offers 3 blocks and not 4. HasRoom
	// finds it by the checksum of the name given here.
	ASSERT_TRUE(pools.coim.ResizeHeap(*second, 3 * int64_t(kBlock) + 8, "OtherPoolHeap"));
	const uint32_t other = "OtherPoolHeap"_crc;
	EXPECT_FALSE(pools.coim.HasRoom(*pool, 5, 1, 0));
	EXPECT_TRUE(pools.coim.HasRoom(*pool, 5, 3, other));
	EXPECT_FALSE(pools.coim.HasRoom(*pool, 5, 4, other)) << "whole blocks only";
	EXPECT_FALSE(pools.coim.HasRoom(*pool, 0, 2, other)) << "never for permanent requests";
	// A key that belongs to no heap adds no room and is not an error.
	EXPECT_FALSE(pools.coim.HasRoom(*pool, 5, 1, "no such heap"_crc));
}

// Victims must have a higher priority number than the request, be alive and not be permanent. The
// permanent p0 and the dead instance both have relevance 0, the lowest here, so if either were
// considered it would use up a kill in the cases with a limit of 1 or 2 and the labels would
// differ.
TEST(InstancePools, MakingRoomKillsOnlyLessImportantLivingNonPermanentInstances)
{
	struct SCase
	{
		int requestPriority;
		int killsPerAttempt;
		std::string killed; // labels of the instances killed
	};
	const SCase cases[] = {
	    {5, 10, "p7"},
	    {2, 10, "p3 p5 p7"},
	    {7, 10, ""},
	    {-1, 10, ""},
	    {0, 10, "p3 p5 p7"},
	    // Least relevant first: p5 (0.2), then p7 (0.4), then p3 (0.6).
	    {2, 1, "p5"},
	    {2, 2, "p5 p7"},
	};
	for (const SCase& test : cases)
	{
		CPoolWorld pools;
		// The reserve of 1 is there so that p0, a permanent instance, can be created. It is set
		// back to 0 below, before MakeRoom runs.
		CInstancePool* pool = pools.Init(16, {.killsPerAttempt = test.killsPerAttempt, .reserve = 1});
		ASSERT_NE(pool, nullptr);
		const std::pair<const char*, CCompositeObjectInstance*> made[] = {
		    {"p0", pools.Make(0, 0.0f)}, {"p3", pools.Make(3, 0.6f)},   {"p5", pools.Make(5, 0.2f)},
		    {"p7", pools.Make(7, 0.4f)}, {"dead", pools.Make(9, 0.0f)},
		};
		for (const auto& [label, instance] : made)
			ASSERT_NE(instance, nullptr) << label;
		pool->permanentReserve = 0;
		made[4].second->Kill();
		// Taken before MakeRoom runs, so a pointer that has turned false afterwards marks a kill.
		std::vector<Obj::CObjectPtr> alive;
		for (const auto& [label, instance] : made)
			alive.emplace_back(&instance->GetAliveRef());

		// The result tells whether anything was killed, not whether the request now fits. Killed
		// instances hold their blocks until the flush.
		EXPECT_EQ(pools.coim.MakeRoom(*pool, test.requestPriority), !test.killed.empty());
		std::string killed;
		// Stops before the last entry, which was dead from the start and would otherwise be
		// reported as killed.
		for (size_t i = 0; i + 1 < std::size(made); ++i)
		{
			if (!alive[i])
				killed += (killed.empty() ? "" : " ") + std::string(made[i].first);
		}
		EXPECT_EQ(killed, test.killed) << "request priority " << test.requestPriority << ", " << test.killsPerAttempt
		                               << " kills";
	}
}

// The reserve is met when free blocks plus permanent ones reach it. The two permanent instances
// already cover 2. For 3, p9 goes as the less relevant. For 4, p5 goes as well. For 100, the same
// two go and the search ends, because permanent instances are not killed.
TEST(InstancePools, ReservingBlocksStopsWhenNothingIsLeftToKill)
{
	struct SCase
	{
		int reserve;
		std::string alive; // labels of the instances left alive
	};
	// Four blocks: two permanent instances, two others (p9 the less relevant). Free counts permanent blocks.
	const SCase cases[] = {{2, "perm perm p5 p9"}, {3, "perm perm p5"}, {4, "perm perm"}, {100, "perm perm"}};
	for (const SCase& test : cases)
	{
		CPoolWorld pools;
		CInstancePool* pool = pools.Init(4, {.minFree = 0, .minFreeOthers = 1, .reserve = 2});
		ASSERT_NE(pool, nullptr);
		const std::pair<const char*, CCompositeObjectInstance*> made[] = {
		    {"perm", pools.Make(0, 0.0f)},
		    {"perm", pools.Make(0, 0.0f)},
		    {"p5", pools.Make(5, 0.9f)},
		    {"p9", pools.Make(9, 0.1f)},
		};
		for (const auto& [label, instance] : made)
			ASSERT_NE(instance, nullptr) << label;
		ASSERT_EQ(pool->FreeBytes(), 0);
		LogTest::CLogCapture log;
		pools.coim.ReservePermBlocks(*pool, test.reserve);
		// The reserve is stored as asked, even when the heap can't hold it; the log message is the
		// only sign of that.
		EXPECT_EQ(pool->permanentReserve, test.reserve);
		std::string alive;
		for (const auto& [label, instance] : made)
		{
			// Reads the instances through plain pointers, which works because a killed instance
			// exists until the flush. A flush before this loop would leave the pointers dangling.
			if (!instance->IsDead())
				alive += (alive.empty() ? "" : " ") + std::string(label);
		}
		EXPECT_EQ(alive, test.alive) << "reserve " << test.reserve;
		EXPECT_EQ(log.Contains("does not fit"), test.reserve > 4) << "reserve " << test.reserve;
	}
}

// Writes its callbacks to the test's log, so an empty log means that no instance was made. The log
// is held by reference and must exist whenever a callback can run.
class CTestRequest : public Obj::CObjInstanceRequest
{
public:
	CTestRequest(const Script::CStruct* params, std::vector<std::string>& log) : CObjInstanceRequest(params), m_log(log)
	{
		m_components.SetSizeAndType(1, Script::ESymbolType::Structure);
		m_components.SetStructure(0, new Script::CStruct(Component(kAlpha, "r")));
	}
	// Hands out a pointer to the request's own member, so the array lives exactly as long as the
	// request.
	const Script::CArray* GetComponents() const override { return &m_components; }
	uint32_t GetPoolKey() const override { return Obj::kGenericPoolKey; }
	void BeforeMeasure(CCompositeObjectInstance&) override { m_log.push_back("before"); }
	void AfterMeasure(CCompositeObjectInstance& instance) override
	{
		// The priority in the entry shows that the request's parameters have reached the instance
		// by this point.
		m_log.push_back("after:" + std::to_string(instance.GetPriority()));
	}

private:
	Script::CArray m_components;
	std::vector<std::string>& m_log;
};

// QueueRequest returns true when the request has to wait and false when it was made at once.
// Waiting requests are settled by ProcessRequests, which makes them if there is room and drops
// them if nothing less important can be killed.
TEST(InstancePools, RequestsWaitForTheFlushAfterMakingRoomAndAreDroppedWhenNothingCanGo)
{
	CPoolWorld pools;
	CInstancePool* pool = pools.Init(2, {});
	ASSERT_NE(pool, nullptr);
	std::vector<std::string> log;
	Script::CStruct important;
	important.AddInteger(Obj::CCompositeObjectInstanceManager::kPriorityParam, 2);

	EXPECT_FALSE(pools.coim.QueueRequest(std::make_unique<CTestRequest>(&important, log))) << "made at once";
	EXPECT_EQ(Joined(log), "before after:2");
	// Takes the second and last block. Its priority of 8 makes it a victim for the next request,
	// which has priority 2.
	CCompositeObjectInstance* victim = pools.Make(8);
	ASSERT_NE(victim, nullptr);
	ASSERT_EQ(pool->FreeBytes(), 0);

	log.clear();
	EXPECT_TRUE(pools.coim.QueueRequest(std::make_unique<CTestRequest>(&important, log)));
	EXPECT_TRUE(victim->IsDead()) << "room is made at once";
	EXPECT_EQ(pool->PendingRequestCount(), 1u) << "the killed instance still holds its block";
	EXPECT_TRUE(log.empty());
	// The order matters: the flush frees the victim's block, and the waiting request can then be
	// made from it.
	pools.world.manager.FlushDeadObjects();
	pools.coim.ProcessRequests(pool);
	EXPECT_EQ(pool->PendingRequestCount(), 0u);
	EXPECT_EQ(Joined(log), "before after:2");

	// Both instances now have priority 2: nothing less important is left, so the request is dropped.
	log.clear();
	// True means just that the request was queued; it is dropped in the next call. A null pool
	// there still reaches this pool's queue.
	EXPECT_TRUE(pools.coim.QueueRequest(std::make_unique<CTestRequest>(&important, log)));
	pools.coim.ProcessRequests(nullptr);
	EXPECT_EQ(pool->PendingRequestCount(), 0u);
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(pool->Instances().size(), 2u);

	// The heap is still full, so both requests below wait. RemoveRequestsFor matches a parameter's
	// name and value: the tagged request goes, and the other, which has no owner, stays.
	Script::CStruct tagged;
	tagged.AddChecksum(Name("owner"), Name("left"));
	pools.coim.QueueRequest(std::make_unique<CTestRequest>(&tagged, log));
	pools.coim.QueueRequest(std::make_unique<CTestRequest>(&important, log));
	ASSERT_EQ(pool->PendingRequestCount(), 2u);
	pools.coim.RemoveRequestsFor(Name("owner"), Name("left"));
	EXPECT_EQ(pool->PendingRequestCount(), 1u);
}

TEST(InstancePools, CreationsThatCannotBeMadeLeaveNothingBehind)
{
	CPoolWorld pools;
	LogTest::CLogCapture log;
	EXPECT_EQ(pools.Make(5), nullptr) << "the generic pool has no heap yet";
	EXPECT_TRUE(log.Contains("has no heap"));
	CInstancePool* pool = pools.Init(3, {});
	ASSERT_NE(pool, nullptr);
	Script::CArray none;
	EXPECT_EQ(pools.coim.CreateInstance(&none, nullptr, 5, Name("elsewhere"), true), nullptr);
	EXPECT_TRUE(log.Contains("no instance pool has the key"));
	// The pool has room, so this creation fails on its component. The test runs no flush, yet the
	// checks below find all 3 blocks free and the object list empty, so the failed instance is
	// gone by the time CreateInstance returns.
	EXPECT_EQ(pools.Make(5, 1.0f, kGhost), nullptr) << "a component that cannot be made";
	EXPECT_TRUE(pool->Instances().empty());
	EXPECT_EQ(pool->FreeBytes(), 3 * kBlock);
	EXPECT_EQ(pools.world.manager.GetObjectList().CountItems(), 0u);
	EXPECT_EQ(pools.coim.InitPool(kBlock, 16, nullptr), nullptr) << "block size below 32";
}

// Resizing replaces the heap, so nothing in the old one can survive, whether alive or killed and
// waiting for the flush. The world is held by pointer so that the test can destroy it and then
// look at what is left.
TEST(InstancePools, ResizingOrReleasingAHeapDestroysItsInstances)
{
	auto pools = std::make_unique<CPoolWorld>();
	CInstancePool* pool = pools->Init(4, {});
	ASSERT_NE(pool, nullptr);
	Obj::CObjectPtr first(pools->Make(5));
	Obj::CObjectPtr dead(pools->Make(5));
	ASSERT_TRUE(first && dead);
	dead.GetAs<CCompositeObjectInstance>()->Kill();
	EXPECT_TRUE(pools->coim.ResizeHeap(*pool, 8 * int64_t(kBlock), "SmallPoolHeap"));
	EXPECT_FALSE(first) << "destroyed";
	EXPECT_FALSE(dead);
	EXPECT_EQ(pool->FreeBytes(), 8 * kBlock);
	EXPECT_EQ(std::string(pool->GetHeap()->GetName()), "SmallPoolHeap");
	EXPECT_EQ(Mem::Manager::Instance()->GetHeapByName("SmallPoolHeap"_crc, false), pool->GetHeap());

	Obj::CObjectPtr last(pools->Make(5));
	ASSERT_TRUE(last);
	pools.reset();
	EXPECT_FALSE(last) << "the manager's pools go with it";
	// The named heap must go too, not just the instances in it.
	EXPECT_EQ(Mem::Manager::Instance()->GetHeapByName("SmallPoolHeap"_crc, false), nullptr);
}

// A camera at the origin; an object's model is visible when asked.
class CFakeView : public Obj::IViewServices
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
		// The position is written even when there is no camera, so a caller has to go by the
		// result.
		return camera;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	bool IsModelVisible(Obj::CCompositeObject&) override { return visible; }
	int GetNumPlayers() override { return 1; }

	bool camera = true;
	bool visible = false;
};

// The distance term runs in a straight line from 1 at the camera to the falloff at the maximum,
// measured on squared distances. Half way is 5000 of 10000, so the relevance is 1 - 0.5 * (1 -
// 0.5) = 0.75. Past the maximum it stays at the falloff, and the result is clamped.
TEST(InstancePools, RelevanceTreatsZeroTermsAsNeutralAndStaysWithinZeroAndOne)
{
	struct SCase
	{
		const char* what;
		float maxDistanceSquared;
		float falloff;
		float distance; // from the camera, along x
		float relevance;
	};
	// No relevance-time global: the time term is neutral however long the instance was not seen.
	const SCase cases[] = {
	    {"no maximum distance", 0.0f, 0.5f, 50.0f, 1.0f},
	    {"half way, falloff 0.5", 100.0f * 100.0f, 0.5f, std::sqrt(5000.0f), 0.75f},
	    {"beyond the maximum", 100.0f, 0.25f, 30.0f, 0.25f},
	    {"a falloff below 0 clamps at 0", 100.0f, -1.0f, 30.0f, 0.0f},
	    {"a falloff above 1 clamps at 1", 100.0f, 3.0f, 30.0f, 1.0f},
	};
	CFakeView view;
	for (const SCase& test : cases)
	{
		CPoolWorld pools(&view);
		ASSERT_NE(pools.Init(2, {}), nullptr);
		CCompositeObjectInstance* instance = pools.Make(5);
		ASSERT_NE(instance, nullptr);
		instance->SetPos(Mth::Vector(test.distance, 0.0f, 0.0f, 1.0f));
		Obj::SRelevanceArgs args;
		args.maxDistanceSquared = test.maxDistanceSquared;
		args.falloff = test.falloff;
		// Below the lowest possible relevance of 0, so the policy kills nothing, not even the case
		// that clamps to 0.
		args.killRelevance = -1.0f;
		Obj::DefaultRelevancePolicy(*instance, args, 1000000u);
		EXPECT_NEAR(instance->GetRelevance(), test.relevance, 1e-5f) << test.what;
		EXPECT_NEAR(instance->GetDistanceSquared(), test.distance * test.distance, 1e-2f) << test.what;
		EXPECT_FALSE(instance->IsDead()) << test.what;
	}
}

// Permanent instances are spared whatever their relevance. Protection spares the others, except
// those that meet both limits noted in the table. The script policy schedules the kill and leaves
// the instance alive.
TEST(InstancePools, ThePolicyKillsUnprotectedInstancesAtOrBelowTheKillRelevance)
{
	struct SCase
	{
		int priority;
		bool protect;
		bool scriptKill;
		bool killed;
		bool scheduled;
	};
	// Relevance 0.25 (beyond the maximum distance, falloff 0.25); kill relevance 0.3.
	const SCase cases[] = {
	    {5, false, false, true, false}, {0, false, false, false, false}, {5, true, false, false, false},
	    {25, true, false, true, false}, // priority 20 or more with relevance at most 0.5
	    {5, false, true, false, true},
	};
	CFakeView view;
	for (const SCase& test : cases)
	{
		CPoolWorld pools(&view);
		// Priority 0 is permanent here and is made from the reserve.
		CInstancePool* pool = pools.Init(4, {.reserve = 2});
		ASSERT_NE(pool, nullptr);
		CCompositeObjectInstance* instance = pools.Make(test.priority);
		ASSERT_NE(instance, nullptr);
		instance->SetProtected(test.protect);
		instance->SetPos(Mth::Vector(30.0f, 0.0f, 0.0f, 1.0f));
		// The distance limit and kill relevance are set on the pool and not in the arguments
		// below, so the results also show that RunRelevancePolicy applies the pool's own values.
		pool->maxDistanceSquared = 100.0f;
		pool->killRelevance = 0.3f;
		if (test.scriptKill)
			pool->policy = Obj::ScriptKillRelevancePolicy;
		Obj::SRelevanceArgs args;
		args.falloff = 0.25f;
		pools.coim.RunRelevancePolicy(*pool, args, 5000u);
		EXPECT_NEAR(instance->GetRelevance(), 0.25f, 1e-5f);
		EXPECT_EQ(instance->IsDead(), test.killed) << "priority " << test.priority;
		EXPECT_EQ(instance->IsKillScheduled(), test.scheduled) << "priority " << test.priority;
	}
}

// With a near radius of 10, a distance of 3 counts as seen and 30 does not, unless the model is
// visible. Without a camera nothing counts, even a visible model.
TEST(InstancePools, AnInstanceNearTheCameraOrOnScreenCountsAsSeenNow)
{
	struct SCase
	{
		bool camera;
		float distance;
		bool visible;
		uint32_t lastSeen;
	};
	const SCase cases[] = {
	    {true, 3.0f, false, 7000u}, {true, 30.0f, false, 0u}, {true, 30.0f, true, 7000u}, {false, 3.0f, true, 0u}};
	CFakeView view;
	for (const SCase& test : cases)
	{
		CPoolWorld pools(&view);
		ASSERT_NE(pools.Init(2, {}), nullptr);
		CCompositeObjectInstance* instance = pools.Make(5);
		ASSERT_NE(instance, nullptr);
		// One view serves all the cases, so both flags are set each time.
		view.camera = test.camera;
		view.visible = test.visible;
		instance->SetPos(Mth::Vector(test.distance, 0.0f, 0.0f, 1.0f));
		instance->SetNearRadiusSquared(10.0f * 10.0f);
		Obj::SRelevanceArgs args;
		args.killRelevance = -1.0f;
		Obj::DefaultRelevancePolicy(*instance, args, 7000u);
		EXPECT_EQ(instance->GetLastSeen(), test.lastSeen) << test.distance << (test.visible ? " visible" : "");
	}
}

} // namespace InstancePoolTests
