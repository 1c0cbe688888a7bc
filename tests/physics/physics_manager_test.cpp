/*
 * Drives the physics manager through a fake frame, clock and settings, and checks what it does to
 * its world. Most tests build their own SWorld, set fields of the fakes, call Step or
 * ProcessEntityRemoveQueue, and then read the world's statistics or the captured log. The removal
 * tests hand their references to the manager's queue, so what is left in the world and in the
 * queue shows which bodies were let go. The rest cover the collision filter, the library's
 * reports, the visual debugger setting and the script function that logs the counters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/crc.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/storage_mesh_shape.h"
#include "gel/scripting/loading/function_registry.h"
#include "log_capture.h"
#include "physics_fakes.h"

namespace PhysicsManagerTests
{

using PhysicsFakes::SWorld;

// ---- Stepping

struct SStepCase
{
	float frameTime;
	uint32_t steps;
};

TEST(PhysicsStep, AFrameIsSplitIntoEqualStepsOfAtMostASixtieth)
{
	// 0.02 s is 1.2 sixtieths and rounds up to two steps of 0.01 s. 0.05 and 0.1 sit right at
	// three and six sixtieths, where a rounding slip would show as an extra step. A frame of zero
	// or negative length takes none.
	const SStepCase cases[] = {
	    {1.0f / 60.0f, 1}, {0.02f, 2}, {0.05f, 3}, {0.1f, 6}, {0.0f, 0}, {-0.5f, 0},
	};
	for (const SStepCase& row : cases)
	{
		SWorld world;
		world.frame.frameTime = row.frameTime;
		world.manager.Step();
		const Host::PhysicsWorldStatistics statistics = world.World().GetStatistics();
		EXPECT_EQ(statistics.steps, row.steps) << row.frameTime;
		// Equal steps that add up to the frame.
		EXPECT_NEAR(world.World().GetTime(), row.steps != 0 ? row.frameTime : 0.0f, 1e-6) << row.frameTime;
		// The free function must agree with the number of steps the manager really took.
		EXPECT_EQ(Phys::SubStepCount(row.frameTime), static_cast<int>(row.steps)) << row.frameTime;
	}
}

TEST(PhysicsStep, AFrameOfHoursTakesABoundedNumberOfSteps)
{
	// Converting a float that int cannot hold is undefined in C++, so the bound has to apply
	// before the conversion. Infinity and NaN give no step at all rather than the greatest number.
	EXPECT_EQ(Phys::SubStepCount(1.0e9f), Phys::kMostSubSteps);
	EXPECT_EQ(Phys::SubStepCount(INFINITY), 0);
	EXPECT_EQ(Phys::SubStepCount(NAN), 0);
}

struct SSingleStepCase
{
	bool option;
	bool paused;
	float frameTime;
	// The world's time after one call of Step, starting from 0.
	double expectedTime;
};

TEST(PhysicsStep, SingleStepModeTakesOneBoundedStepWhileTheOptionIsOnAndTheGameRuns)
{
	// A frame of 0.1 s advances the world by 0.05 s only: the single step is capped there and the
	// rest of the frame is dropped. With the option off or the game paused, time stands still.
	const SSingleStepCase cases[] = {
	    {true, false, 0.02f, 0.02},
	    {true, false, 0.1f, 0.05},
	    {false, false, 0.02f, 0.0},
	    {true, true, 0.02f, 0.0},
	};
	for (const SSingleStepCase& row : cases)
	{
		SWorld world;
		world.frame.singleStep = true;
		world.frame.physicsOption = row.option;
		world.frame.paused = row.paused;
		world.frame.frameTime = row.frameTime;
		world.manager.Step();
		EXPECT_NEAR(world.World().GetTime(), row.expectedTime, 1e-6) << row.option << row.paused << row.frameTime;
		// At most one and not exactly one, because the rows that stand still take no step.
		EXPECT_LE(world.World().GetStatistics().steps, 1u);
	}
}

TEST(PhysicsStep, NoWorldNoStep)
{
	// Built by hand because SWorld creates its world at once. The fakes are declared before the
	// manager so that they outlive it.
	PhysicsFakes::CFrame frame;
	PhysicsFakes::CSettings settings;
	Phys::Manager manager(Phys::SPhysicsServices{frame, settings});
	manager.Step();
	EXPECT_EQ(manager.GetWorld(), nullptr);
	EXPECT_TRUE(manager.CreateWorld());
	// A manager keeps the world it has; asking for a second one is refused.
	EXPECT_FALSE(manager.CreateWorld());
}

// ---- Deferred removal

// `count` boxes in the world, spread out, each queued for removal.
std::vector<Host::PhysicsBody*> QueueBoxes(SWorld& world, size_t count)
{
	// Plain pointers that own nothing: they are good only while the queue or the world still holds
	// the bodies.
	std::vector<Host::PhysicsBody*> bodies;
	for (size_t i = 0; i < count; ++i)
	{
		// Centres 3 apart with half extents of 0.5 leave a gap of 2, and fixed bodies stay put, so
		// the boxes never touch.
		Host::PhysicsRef<Host::PhysicsBody> body =
		    PhysicsFakes::MakeBox({3.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.5f, Host::PhysicsMotion::Fixed);
		world.World().AddBody(*body, false);
		// Has to come before Release, which empties the reference.
		bodies.push_back(body.Get());
		// The queue takes over the caller's reference.
		world.manager.QueueEntityRemove(body.Release(), Ass::CAssetHandle(), static_cast<uint32_t>(i));
	}
	return bodies;
}

struct SDrainCase
{
	size_t queued;
	// The most entities one call may take; 0 sets no limit.
	int32_t maxCount;
	int32_t removed;
	// How many removals went through the world as a batch: one when the call takes ten or more,
	// none when it takes them singly.
	size_t batches;
};

TEST(PhysicsRemoval, TheDrainTakesAtMostMaxCountAndTenOrMoreInOneBatch)
{
	// From a queue of 12, a limit of 9 takes nine singly, 10 takes ten in one batch, and 0 takes
	// all twelve in one batch. Five with no limit still go singly, being fewer than ten.
	const SDrainCase cases[] = {
	    {12, 9, 9, 0}, {12, 10, 10, 1}, {12, 0, 12, 1}, {5, 0, 5, 0}, {3, 9, 3, 0},
	};
	for (const SDrainCase& row : cases)
	{
		SWorld world;
		QueueBoxes(world, row.queued);
		// The fake clock stands still here, as its tick is 0, so only the count can end the drain.
		EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(row.maxCount, 0), row.removed) << row.maxCount;
		EXPECT_EQ(world.manager.GetBatchRemovalCount(), row.batches) << row.maxCount;
		EXPECT_EQ(world.manager.GetQueuedRemovalCount(), row.queued - static_cast<size_t>(row.removed));
		EXPECT_EQ(world.World().GetStatistics().bodies, row.queued - static_cast<size_t>(row.removed));
	}
}

TEST(PhysicsRemoval, AnEntityHeldElsewhereBlocksTheDrainUntilItIsLetGo)
{
	SWorld world;
	const std::vector<Host::PhysicsBody*> bodies = QueueBoxes(world, 3);
	// Someone besides the world and the queue holds the second.
	Host::PhysicsRef<Host::PhysicsBody> held = Host::PhysicsRef<Host::PhysicsBody>::Share(bodies[1]);
	// The first box goes, the second is held and stops the drain, and the third waits behind it
	// although nobody else holds it.
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), 1);
	EXPECT_TRUE(held->IsInWorld());
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), 0);
	EXPECT_EQ(world.manager.GetQueuedRemovalCount(), 2u);

	// Assigning an empty reference lets go of the outside hold, after which both remaining boxes
	// can leave in one call.
	held = {};
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), 2);
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
}

TEST(PhysicsRemoval, ABodyJoinedByAConstraintLeavesWithItAndDoesNotStallTheQueue)
{
	// A weight hangs from an anchor; a box is queued behind the weight. The anchor is queued too, or stays.
	for (const bool anchorQueued : {false, true})
	{
		SWorld world;
		Host::PhysicsRef<Host::PhysicsBody> anchor =
		    PhysicsFakes::MakeBox({0.0f, 5.0f, 0.0f}, 0.5f, Host::PhysicsMotion::Fixed);
		Host::PhysicsRef<Host::PhysicsBody> weight = PhysicsFakes::MakeBox({0.0f, 3.0f, 0.0f});
		Host::PhysicsRef<Host::PhysicsBody> box = PhysicsFakes::MakeBox({9.0f, 0.0f, 0.0f});
		for (Host::PhysicsBody* body : {anchor.Get(), weight.Get(), box.Get()})
			world.World().AddBody(*body, true);
		{
			// Only the world holds the rope.
			Host::PhysicsRef<Host::PhysicsConstraint> rope(
			    Host::CreateBallAndSocket(*anchor, *weight, {0.0f, 4.0f, 0.0f}));
			ASSERT_TRUE(world.World().AddConstraint(*rope));
		}
		// Taken before the anchor's reference may be released into the queue. It is followed below
		// only when the anchor was not queued, since otherwise the body has been let go.
		Host::PhysicsBody* kept = anchor.Get();
		if (anchorQueued)
			world.manager.QueueEntityRemove(anchor.Release(), Ass::CAssetHandle(), 0);
		world.manager.QueueEntityRemove(weight.Release(), Ass::CAssetHandle(), 1);
		world.manager.QueueEntityRemove(box.Release(), Ass::CAssetHandle(), 2);

		// Everything queued goes in a single call. The rope's tie to the weight must not count as
		// an outside hold, or the weight would stay and block the box behind it.
		EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), anchorQueued ? 3 : 2) << anchorQueued;
		EXPECT_EQ(world.manager.GetQueuedRemovalCount(), 0u) << anchorQueued;
		const Host::PhysicsWorldStatistics statistics = world.World().GetStatistics();
		EXPECT_EQ(statistics.bodies, anchorQueued ? 0u : 1u) << anchorQueued;
		// The rope leaves with the weight even when its other end, the anchor, stays in the world.
		EXPECT_EQ(statistics.constraints, 0u) << anchorQueued;
		if (!anchorQueued)
		{
			EXPECT_EQ(kept->GetConstraintCount(), 0u);
		}
	}
}

TEST(PhysicsRemoval, ASpentBudgetStillLetsOneEntityGo)
{
	SWorld world;
	QueueBoxes(world, 4);
	// Every reading of the clock is 50 us later than the one before: the budget of 10 us is spent after one removal.
	world.frame.tick = 50;
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 10), 1);
	// With the clock stopped, the same budget is never used up and the other three go together.
	// Letting at least one entity go per call means that even a tiny budget empties the queue in
	// the end.
	world.frame.tick = 0;
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 10), 3);
}

TEST(PhysicsRemoval, AFullRingGrowsAndLosesNoEntity)
{
	SWorld world;
	// Five more than the ring holds at first, so it must grow while entries are waiting in it.
	const size_t queued = Phys::kRemovalRingCapacity + 5;
	// Half are drained and queued again first, so the ring has wrapped when it fills up.
	QueueBoxes(world, Phys::kRemovalRingCapacity / 2);
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), static_cast<int32_t>(Phys::kRemovalRingCapacity / 2));
	const std::vector<Host::PhysicsBody*> bodies = QueueBoxes(world, queued);
	EXPECT_EQ(world.manager.GetQueuedRemovalCount(), queued);
	EXPECT_GT(world.manager.GetRemovalCapacity(), Phys::kRemovalRingCapacity);
	// Growing concerns the queue only: the bodies stay in the world until they are drained.
	EXPECT_EQ(world.World().GetStatistics().bodies, queued);

	// In order: the first nine go one by one, then the rest.
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(9, 0), 9);
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), static_cast<int32_t>(queued - 9));
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
	EXPECT_EQ(world.manager.GetQueuedRemovalCount(), 0u);
}

// ---- World, reports and settings

TEST(PhysicsWorld, ABoxDroppedOnAMeshFloorComesToRestOnIt)
{
	struct SCase
	{
		uint32_t childInfo;
		bool rests;
	};
	// The floor's triangles carry the collidable flag, or not (the box then falls through).
	const SCase cases[] = {
	    {Phys::kChildCollidable, true}, {0, false}, {Phys::kChildCollidable | Phys::kChildNoBodies, false}};
	for (const SCase& row : cases)
	{
		SWorld world;
		// The floor and the material are declared before the mesh and outlive it, as the subpart
		// only points at them.
		const PhysicsFakes::SFloor floor(10.0f);
		const Phys::hkVynMeshMaterial material{row.childInfo, 0x1234u, 0.8f};
		Phys::SExtendedMeshSource source;
		source.trianglesSubparts.push_back(floor.Subpart(&material));
		Phys::hkVynStorageExtendedMeshShape mesh(source);
		// The body below is built from this shape, so the test stops here if there is none.
		ASSERT_NE(mesh.GetHostShape(), nullptr);

		Host::PhysicsBodySettings settings;
		settings.shape = mesh.GetHostShape();
		settings.motion = Host::PhysicsMotion::Fixed;
		settings.filterInfo = 2;
		Host::PhysicsRef<Host::PhysicsBody> ground(Host::CreateBody(settings));
		ASSERT_TRUE(world.World().AddBody(*ground, true));
		// Layer 3 collides with layer 2.
		Host::PhysicsRef<Host::PhysicsBody> box =
		    PhysicsFakes::MakeBox({0.0f, 2.0f, 0.0f}, 0.5f, Host::PhysicsMotion::Dynamic, 3);
		ASSERT_TRUE(world.World().AddBody(*box, true));

		// 180 frames of the default sixtieth are three seconds, time enough for the box to settle
		// or to drop well past the floor.
		for (int frame = 0; frame < 180; ++frame)
			world.manager.Step();
		if (row.rests)
		{
			// The floor is at height 0, so a resting box has its centre one half extent above it.
			EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.02f) << row.childInfo;
			EXPECT_NEAR(box->GetLinearVelocity().y, 0.0f, 0.05f) << row.childInfo;
		}
		else
			EXPECT_LT(box->GetPosition().y, -1.0f) << row.childInfo;
		world.World().RemoveBody(*box);
		world.World().RemoveBody(*ground);
	}
}

TEST(PhysicsWorld, TheFilterIsInstalledWithItsTable)
{
	SWorld world;
	// Compares addresses: the world must use the manager's own filter and not another with the
	// same table.
	EXPECT_EQ(world.World().GetFilter(), &world.manager.GetCollisionFilter());
	// All bits set lets layer 2 meet every layer, which is why the tests here can put their floors
	// on it.
	EXPECT_EQ(world.manager.GetCollisionFilter().GetPairMask(2), 0xFFFFFFFFu);
}

TEST(PhysicsWorld, SettingTheSameFilterInformationChangesNothing)
{
	SWorld world;
	Host::PhysicsRef<Host::PhysicsBody> box = PhysicsFakes::MakeBox({}, 0.5f, Host::PhysicsMotion::Dynamic, 5);
	world.manager.SetCollisionFilterInfo(*box, 5);
	EXPECT_EQ(box->GetFilterInfo(), 5u);
	world.manager.SetCollisionFilterInfo(*box, Phys::MakeFilterInfo(6, 3));
	// The layer fills the low five bits and the second number starts above them: 6 + 3 * 32 = 102.
	EXPECT_EQ(box->GetFilterInfo(), 6u | 3u << 5);
}

TEST(PhysicsReports, EachLibraryReportIsLoggedOnce)
{
	LogTest::CLogCapture log;
	Phys::CLibraryReports reports;
	reports.Report("Overflow in AABB, object removed from simulation");
	reports.Report("Overflow in AABB, object removed from simulation");
	// This text brings its own line break and the one above does not; each must end up as a single
	// line in the log.
	reports.Report("another report\n");
	reports.Report("another report\n");
	EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
	EXPECT_TRUE(log.Contains("physics library: Overflow in AABB, object removed from simulation\n"));
	EXPECT_TRUE(log.Contains("physics library: another report\n"));
}

TEST(PhysicsReports, TheLibrarysReportOfABodyOutOfBoundsReachesTheLog)
{
	LogTest::CLogCapture log;
	SWorld world;
	// A body a million units across: the library takes it out of the simulation and reports it.
	Host::PhysicsRef<Host::PhysicsBody> huge = PhysicsFakes::MakeBox({}, 1.0e6f);
	world.World().AddBody(*huge, true);
	world.manager.Step();
	world.manager.Step();
	EXPECT_TRUE(log.Contains("physics library: Overflow in AABB")) << log.Text();
	world.World().RemoveBody(*huge);
}

TEST(PhysicsSettings, TheVisualDebuggerIsOffByDefaultAndSaysItIsNotBuiltWhenAskedFor)
{
	{
		// The block ends the first capture before the second starts, so the two never overlap.
		LogTest::CLogCapture log;
		SWorld world;
		EXPECT_FALSE(log.Contains("visual debugger")) << log.Text();
	}
	LogTest::CLogCapture log;
	PhysicsFakes::CFrame frame;
	PhysicsFakes::CSettings settings;
	// Set before the manager is built, so it counts whether the setting is read then or in
	// CreateWorld.
	settings.numbers[Phys::kVisualDebuggerSetting] = 1;
	Phys::Manager manager(Phys::SPhysicsServices{frame, settings});
	manager.CreateWorld();
	manager.Step();
	EXPECT_TRUE(log.Contains("physics visual debugger: not built in this version")) << log.Text();
	// Creating the world and stepping it together give one line, so the notice is not repeated
	// with every step.
	EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(PhysicsScriptFunctions, DumpHavokMemStatsIsBoundToTheManager)
{
	using namespace Crc::literals;
	SWorld world;
	Script::CFunctionRegistry registry;
	ASSERT_TRUE(registry.AddScriptFunctions(Phys::PhysicsScriptFunctionRows(), world.manager));
	const auto index = registry.Functions().FindIndex("DumpHavokMemStats"_crc);
	ASSERT_TRUE(index.has_value());
	// Called with null for both arguments, so the function must do its work without touching
	// either.
	EXPECT_TRUE(registry.GetFunction(*index)(nullptr, nullptr));
	std::array<uint32_t, 7> counters{};
	world.manager.GetMemoryStatistics(counters);
	EXPECT_EQ(counters[0], 0u);
	world.manager.Step();
	world.manager.GetMemoryStatistics(counters);
	// The step count is the last of the seven, the same place it has in the log line below.
	EXPECT_EQ(counters[6], 1u);

	// The counters it reads are said in the log.
	Host::PhysicsRef<Host::PhysicsBody> box = PhysicsFakes::MakeBox({});
	world.World().AddBody(*box, true);
	// Starts after the first call of the function, so only the line of the next call is captured.
	// No step follows the adding of the box, so the step count is still 1.
	LogTest::CLogCapture log;
	EXPECT_TRUE(registry.GetFunction(*index)(nullptr, nullptr));
	EXPECT_TRUE(log.Contains("physics: 1 bodies, 1 active, 0 constraints, 0 contact manifolds, 0 contact points, 0 "
	                         "overlapping pairs, 1 steps"))
	    << log.Text();
	world.World().RemoveBody(*box);
}

} // namespace PhysicsManagerTests
