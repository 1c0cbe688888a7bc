// The suspend manager over the suspend components of a manager: objects suspended and woken by the distance to the
// nearest camera after the start countdowns, objects that are never suspended, the restart member, and the
// animation's every-other-time decision beyond the animation distance.
#include <gtest/gtest.h>

#include <functional>

#include "component_world.h"
#include "objects/components/suspend_component.h"

namespace SuspendComponentTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;
using Obj::CSuspendComponent;
using Obj::CSuspendManager;

// The skip countdown (10) and the start delay (3) pass before the first measurement.
constexpr int kWarmUpPasses = 13;

// Each case makes a fresh object, runs out the countdowns, sets the state the case starts from and
// then makes the one pass that measures. The object is not moved, so cameraX alone sets its
// distance: 41 is beyond the lod_dist1 of 40 and suspends it, 39 is within and does not.
TEST(Suspend, SuspendsAndWakesByCameraDistance)
{
	struct Case
	{
		const char* name;
		std::function<void(Script::CStruct&)> params;
		bool hasCamera;
		float cameraX;
		bool suspendedBefore; // suspended by other code before the manager's pass
		bool suspended;
	};
	const auto distance0lod40 = [](Script::CStruct& p)
	{
		p.AddFloat(Name("SuspendDistance"), 0.0f);
		p.AddFloat(Name("lod_dist1"), 40.0f);
	};
	const Case cases[] = {
	    {"distance 0 takes lod_dist1: beyond 40", distance0lod40, true, 41.0f, false, true},
	    {"distance 0 takes lod_dist1: within 40", distance0lod40, true, 39.0f, false, false},
	    {"within range wakes an object others suspended", distance0lod40, true, 10.0f, true, false},
	    {"no camera: woken", distance0lod40, false, 0.0f, true, false},
	    {"never suspended at any distance",
	     [](Script::CStruct& p)
	     {
		     p.AddFloat(Name("SuspendDistance"), 5.0f);
		     // The flag is added under key 0, without a name of its own. Without it the distance
		     // of 1000 would be far beyond the 5 given as SuspendDistance.
		     p.AddChecksum(0, Name("NeverSuspend"));
	     },
	     true, 1000.0f, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		CWorld world;
		world.view.hasCamera = c.hasCamera;
		world.view.camera = Mth::Vector(c.cameraX, 0.0f, 0.0f, 1.0f);
		Script::CStruct params;
		c.params(params);
		Obj::CCompositeObject* object = world.Make({Obj::kSuspendComponentType}, &params);
		auto* suspend = CWorld::Get<CSuspendComponent>(object, Obj::kSuspendComponentType);
		ASSERT_NE(suspend, nullptr);
		CSuspendManager manager(world.manager);
		// Passes 0 to 12 use up both countdowns (10 + 3), so the Update after the loop is the
		// fourteenth and the first to decide anything.
		for (int i = 0; i < kWarmUpPasses; ++i)
		{
			manager.Update();
			EXPECT_FALSE(object->IsSuspended()) << "pass " << i << ": not measured yet";
		}
		// Set only after the warm-up, since the loop expects an awake object. The cases that start
		// suspended show that a pass also wakes.
		object->Suspend(c.suspendedBefore);
		manager.Update();
		EXPECT_EQ(object->IsSuspended(), c.suspended);
		EXPECT_EQ(suspend->IsSuspendDecision(), c.suspended);
		object->Update();
		EXPECT_TRUE(suspend->IsSuspended()) << "its own update only suspends the component";
	}
}

TEST(Suspend, MembersRestartAndSwitch)
{
	CWorld world;
	world.view.hasCamera = true;
	world.view.camera = Mth::Vector(100.0f, 0.0f, 0.0f, 1.0f);
	Script::CStruct params;
	params.AddFloat(Name("SuspendDistance"), 10.0f);
	Obj::CCompositeObject* object = world.Make({Obj::kSuspendComponentType}, &params);
	auto* suspend = CWorld::Get<CSuspendComponent>(object, Obj::kSuspendComponentType);
	ASSERT_NE(suspend, nullptr);
	CSuspendManager manager(world.manager);
	// The <= makes 14 passes: 13 of warm-up and the one that measures 100 against 10 and suspends.
	for (int i = 0; i <= kWarmUpPasses; ++i)
		manager.Update();
	ASSERT_TRUE(object->IsSuspended());
	suspend->Restart(nullptr);
	EXPECT_FALSE(object->IsSuspended()) << "woken at once";
	// Restart sets both countdowns to 10, where a new component has 10 and 3, so 10 + 10 = 20
	// passes go by undecided and the 21st suspends the object again.
	for (int i = 0; i < 20; ++i)
		manager.Update();
	EXPECT_FALSE(object->IsSuspended()) << "both countdowns restarted at 10";
	manager.Update();
	EXPECT_TRUE(object->IsSuspended());

	EXPECT_TRUE(suspend->IsEnabled(nullptr));
	Script::CStruct off;
	off.AddInteger(Name("on"), 0);
	suspend->Enable(&off);
	EXPECT_FALSE(suspend->IsEnabled(nullptr));
	// The camera is still 100 away with a suspend distance of 10, so the object is awake after
	// this pass only because suspending is switched off.
	manager.Update();
	EXPECT_FALSE(object->IsSuspended()) << "never suspended now";
	// Null parameters, with no "on" value, switch suspending back on.
	suspend->Enable(nullptr);
	EXPECT_TRUE(suspend->IsEnabled(nullptr));
}

TEST(Suspend, AnimatesEveryOtherTimeBeyondTheAnimationDistance)
{
	CWorld world;
	world.view.hasCamera = true;
	world.view.camera = Mth::Vector(50.0f, 0.0f, 0.0f, 1.0f);
	Script::CStruct params;
	params.AddFloat(Name("SuspendDistance"), 100.0f);
	params.AddFloat(0x7BD2C36E, 20.0f);
	Obj::CCompositeObject* near = world.Make({Obj::kSuspendComponentType}, &params);
	Obj::CCompositeObject* far = world.Make({Obj::kSuspendComponentType}, &params);
	// Moving this one to 40 puts it 10 from the camera at 50, inside the 20 set above, while the
	// other stays 50 away: beyond 20 but inside the suspend distance of 100.
	near->SetPos(Mth::Vector(40.0f, 0.0f, 0.0f, 1.0f));
	auto* nearSuspend = CWorld::Get<CSuspendComponent>(near, Obj::kSuspendComponentType);
	auto* farSuspend = CWorld::Get<CSuspendComponent>(far, Obj::kSuspendComponentType);
	CSuspendManager manager(world.manager);
	for (int i = 0; i <= kWarmUpPasses; ++i)
		manager.Update();
	float distance = 0.0f;
	EXPECT_TRUE(nearSuspend->ShouldAnimate(&distance));
	// The distance comes back squared: (50 - 40) * (50 - 40) = 100.
	EXPECT_FLOAT_EQ(distance, 100.0f);
	// The far one's calls alternate with the count shared across the manager's components.
	EXPECT_FALSE(farSuspend->ShouldAnimate());
	EXPECT_TRUE(farSuspend->ShouldAnimate());
	EXPECT_FALSE(farSuspend->ShouldAnimate());
	EXPECT_FLOAT_EQ(farSuspend->GetCameraDistanceSquared(), 2500.0f);
}

} // namespace SuspendComponentTests
