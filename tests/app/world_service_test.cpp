// The shell's world service: the front end's pause reaches every composite object through the manager of the pass's
// object system.
#include <gtest/gtest.h>

#include <memory>

#include "app/shell_services.h"
#include "log_capture.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"

namespace WorldServiceTests
{

TEST(WorldService, PausesEveryCompositeObjectWhileTheirManagerExists)
{
	// The system's managers go before the tracker and the services it was made with.
	Obj::SNullObjectServices nulls;
	Obj::CTracker tracker;
	std::unique_ptr<Obj::CObjectSystem> objects;
	App::WorldWork world(objects);
	world.PauseObjects(true); // no system: said to be not available, nothing else happens

	objects = std::make_unique<Obj::CObjectSystem>(nulls.Services(), tracker);
	world.PauseObjects(true); // a system without its manager: the same
	Obj::CCompositeObjectManager* manager = objects->CreateCompositeObjects();
	ASSERT_NE(manager, nullptr);
	Obj::CCompositeObject* object = manager->CreateEmptyCompositeObject();
	ASSERT_NE(object, nullptr);
	world.PauseObjects(true);
	EXPECT_TRUE(object->IsPaused());
	world.PauseObjects(false);
	EXPECT_FALSE(object->IsPaused());
	manager->FlushDeadObjects();
}

// Before the front end's world takes its place, screen elements have no manager yet: their calls say it is not
// started, once each kind of call.
TEST(WorldService, ScreenElementsWaitForTheirManager)
{
	std::unique_ptr<Obj::CObjectSystem> objects;
	App::WorldWork world(objects);
	LogTest::CLogCapture log;
	world.UpdateScreenElements();
	world.UpdateScreenElements();
	world.PauseScreenElements(true);
	EXPECT_EQ(log.Count("screen-element update: not started (the screen-element manager is not made)"), 1)
	    << log.Text();
	EXPECT_EQ(log.Count("screen-element pause: not started (the screen-element manager is not made)"), 1) << log.Text();
	EXPECT_FALSE(log.Contains("not built")) << log.Text();
}

} // namespace WorldServiceTests
