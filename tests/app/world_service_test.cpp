// The shell's world service: the front end's pause reaches every composite object through their manager.
#include <gtest/gtest.h>

#include "app/shell_services.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"

namespace WorldServiceTests
{

TEST(WorldService, PausesEveryCompositeObjectWhileTheirManagerExists)
{
	App::WorldWork world;
	world.PauseObjects(true); // no manager: said to be not available, nothing else happens

	Obj::CCompositeObjectManager* manager = Obj::CCompositeObjectManager::Create(true);
	ASSERT_NE(manager, nullptr);
	Obj::CCompositeObject* object = manager->CreateEmptyCompositeObject();
	ASSERT_NE(object, nullptr);
	world.PauseObjects(true);
	EXPECT_TRUE(object->IsPaused());
	world.PauseObjects(false);
	EXPECT_FALSE(object->IsPaused());
	manager->FlushDeadObjects();
	EXPECT_TRUE(Obj::CCompositeObjectManager::Release());
}

} // namespace WorldServiceTests
