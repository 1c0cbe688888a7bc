// DoScreenElementMorphList: the elements named by a global list, each id followed by the player's text, go to one
// place at once; names with no element are passed over.
#include <gtest/gtest.h>

#include "../fake_gem_elements.h"
#include "game/hud/element_morph_list.h"
#include "lib_run_fixture.h"

namespace ElementMorphListTests
{

using ScriptTest::Name;

TEST(ElementMorphList, MovesTheListedElementsOfThePlayerAtOnce)
{
	LibTest::CRunWorld world;
	GemTest::CFakeElements elements;
	Game::CElementMorphList list(elements);
	world.AddRows(Game::CElementMorphList::Rows(), list);
	world.SetGlobal("hud_parts", "{elements = [{id = \"score_\"} {id = \"meter_\"} {id = \"missing_\"}]}");
	elements.Add(Name("score_p2"));
	elements.Add(Name("meter_p2"));
	elements.Add(Name("score_p1"));

	ASSERT_TRUE(
	    world.Call("DoScreenElementMorphList", "list = hud_parts player_text = \"p2\" move_pos = (30.0, 40.0)").result);
	for (const char* moved : {"score_p2", "meter_p2"})
	{
		const auto& element = elements.elements[Name(moved)];
		EXPECT_EQ(element.x, 30.0f) << moved;
		EXPECT_EQ(element.y, 40.0f) << moved;
		EXPECT_TRUE(element.forcedPos) << moved;
	}
	EXPECT_EQ(elements.elements[Name("score_p1")].x, 0.0f) << "another player's";
	EXPECT_FALSE(elements.Exists(Name("missing_p2")));
}

} // namespace ElementMorphListTests
