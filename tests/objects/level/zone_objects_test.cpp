// The objects of a zone: the composite objects placed by the zone's node array ("<zone>_NodeArray") are hidden and
// shown with it; a node without an object, and a zone without a node array, change nothing.
#include <gtest/gtest.h>

#include "../composite/composite_test_util.h"
#include "../nodes/node_test_util.h"
#include "objects/level/zone_objects.h"

namespace ZoneObjectsTests
{

using NodeTest::Name;

TEST(ZoneObjects, AZonesNodeArrayHidesAndShowsItsObjects)
{
	NodeTest::CNodeWorld nodes;
	CompositeTest::CCompositeWorld world;
	nodes.LoadCompiled(NodeTest::NodeArraySource("z_t_NodeArray", "thing", 3));
	const uint32_t array = Obj::ZoneNodeArrayName(Name("z_t"));
	EXPECT_EQ(array, Name("z_t_NodeArray"));
	ASSERT_TRUE(nodes.manager->AddNodeArray(array, false, 0, 0, false));
	// thing1 has no object.
	Obj::CCompositeObject* first = world.manager.CreateEmptyCompositeObject();
	Obj::CCompositeObject* third = world.manager.CreateEmptyCompositeObject();
	Obj::CCompositeObject* other = world.manager.CreateEmptyCompositeObject();
	first->SetID(Name("thing0"));
	third->SetID(Name("thing2"));
	other->SetID(Name("elsewhere"));

	EXPECT_EQ(Obj::HideNodeArrayObjects(*nodes.manager, world.manager, array, true), 2);
	EXPECT_TRUE(first->IsHidden());
	EXPECT_TRUE(third->IsHidden());
	EXPECT_FALSE(other->IsHidden());
	EXPECT_EQ(Obj::HideNodeArrayObjects(*nodes.manager, world.manager, array, false), 2);
	EXPECT_FALSE(first->IsHidden());
	EXPECT_FALSE(third->IsHidden());

	EXPECT_EQ(Obj::HideNodeArrayObjects(*nodes.manager, world.manager, Obj::ZoneNodeArrayName(Name("z_q")), true), 0);
	EXPECT_FALSE(first->IsHidden());
}

// A sector's level-of-detail objects are placed by "<sector>_lod_NodeArray".
TEST(ZoneObjects, ASectorsLevelOfDetailNodeArrayHidesItsObjects)
{
	NodeTest::CNodeWorld nodes;
	CompositeTest::CCompositeWorld world;
	nodes.LoadCompiled(NodeTest::NodeArraySource("tower_lod_NodeArray", "far", 1));
	const uint32_t array = Obj::LodNodeArrayName(Name("tower"));
	ASSERT_TRUE(nodes.manager->AddNodeArray(array, false, 0, 0, false));
	Obj::CCompositeObject* far = world.manager.CreateEmptyCompositeObject();
	far->SetID(Name("far0"));
	EXPECT_EQ(Obj::HideNodeArrayObjects(*nodes.manager, world.manager, array, true), 1);
	EXPECT_TRUE(far->IsHidden());
}

} // namespace ZoneObjectsTests
