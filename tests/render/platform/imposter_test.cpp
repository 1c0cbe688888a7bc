// Imposter groups (boxes, spheres, geometry lists, the update's budget, a full table) and colour fades (colours over
// time, removal at the end, pause, sets, a full table).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "render/platform/imposter.h"

namespace ImposterTests
{

Vyn::CGeom* Geom(uintptr_t id) { return reinterpret_cast<Vyn::CGeom*>(id * 16); }

Vyn::SImposterBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
	return {Mth::Vector(x0, y0, z0, 1.0f), Mth::Vector(x1, y1, z1, 1.0f)};
}

TEST(ImposterManager, GroupsTakeTheBoxesAndListsOfTheirGeometry)
{
	Vyn::CImposterManager manager;
	Lst::Node<Vyn::CGeom>* first = manager.AddGeom(7, Geom(1), Box(0, 0, 0, 2, 4, 4));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetData(), Geom(1));
	Vyn::CImposterGroup* group = manager.FindGroup(7);
	ASSERT_NE(group, nullptr);
	EXPECT_EQ(group->GetSwitchDistance(), 960.0f);
	EXPECT_FALSE(group->HasImposter());
	// One geometry: its box, and half its diagonal (2, 4, 4 -> 6) as the radius.
	EXPECT_EQ(group->GetCentre().x, 1.0f);
	EXPECT_EQ(group->GetCentre().z, 2.0f);
	EXPECT_FLOAT_EQ(group->GetRadius(), 3.0f);

	// A second geometry (corners given the wrong way round) grows the box on every side it reaches past.
	manager.AddGeom(7, Geom(2), Box(3, -1, 1, -2, 1, 2));
	manager.AddGeom(7, Geom(3), Box(0, 0, 0, 1, 1, 1));
	EXPECT_EQ(group->GetBox().minimum.x, -2.0f);
	EXPECT_EQ(group->GetBox().minimum.y, -1.0f);
	EXPECT_EQ(group->GetBox().maximum.x, 3.0f);
	EXPECT_EQ(group->GetBox().maximum.z, 4.0f);
	EXPECT_FLOAT_EQ(group->GetRadius(), std::sqrt(2.5f * 2.5f + 2.5f * 2.5f + 2.0f * 2.0f));
	EXPECT_EQ(group->GetGeomList().CountItems(), 3);
	EXPECT_EQ(manager.GetGroupCount(), 1u);

	// Removal takes the first node of the geometry; unknown keys and geometry change nothing.
	manager.RemoveGeom(7, Geom(2));
	manager.RemoveGeom(7, Geom(9));
	manager.RemoveGeom(8, Geom(1));
	EXPECT_EQ(group->GetGeomList().CountItems(), 2);
	EXPECT_EQ(group->GetGeomList().FirstItem(), Geom(1));
	EXPECT_EQ(group->GetGeomList().LastItem(), Geom(3));

	manager.Update();
	manager.Draw();
	EXPECT_EQ(group->GetUpdateCount(), 0u); // nearer than the switch distance: never refreshed

	manager.DestroyGroups();
	EXPECT_EQ(manager.GetGroupCount(), 0u);
	EXPECT_EQ(manager.FindGroup(7), nullptr);
}

TEST(ImposterManager, AFullTableRefusesNewGroupsAndKeepsItsOwn)
{
	Vyn::CImposterManager manager(2);
	ASSERT_NE(manager.AddGeom(1, Geom(1), Box(0, 0, 0, 1, 1, 1)), nullptr);
	ASSERT_NE(manager.AddGeom(2, Geom(2), Box(0, 0, 0, 1, 1, 1)), nullptr);
	EXPECT_EQ(manager.AddGeom(3, Geom(3), Box(0, 0, 0, 1, 1, 1)), nullptr);
	EXPECT_EQ(manager.GetRefused(), 1u);
	EXPECT_EQ(manager.FindGroup(3), nullptr);
	// Groups it holds still take geometry.
	EXPECT_NE(manager.AddGeom(2, Geom(4), Box(0, 0, 0, 5, 1, 1)), nullptr);
	EXPECT_EQ(manager.FindGroup(2)->GetGeomList().CountItems(), 2);
	EXPECT_EQ(manager.GetRefused(), 1u);
}

// A group at a set distance whose imposter operations are counted; its refresh answers `refreshes`.
class CountingGroup final : public Vyn::CImposterGroup
{
public:
	void Prepare() override { ++prepared; }
	float GetDistance() override { return distance; }
	void CreateImposter() override
	{
		++created;
		SetHasImposter(true);
	}
	void DropImposter() override
	{
		++dropped;
		SetHasImposter(false);
	}
	bool RefreshImposter() override { return refreshes; }
	void DrawImposter() override { ++drawn; }

	float distance = 2000.0f;
	bool refreshes = true;
	int prepared = 0;
	int created = 0;
	int dropped = 0;
	int drawn = 0;
};

TEST(ImposterManager, TheBudgetLimitsImpostersMadePerUpdateAndNearGroupsDropTheirs)
{
	Vyn::CImposterManager manager(Vyn::CImposterManager::kDefaultCapacity,
	                              [] { return std::make_unique<CountingGroup>(); });
	for (uint32_t key = 1; key <= 3; ++key)
		manager.AddGeom(key, Geom(key), Box(0, 0, 0, 1, 1, 1));
	auto group = [&](uint32_t key) { return static_cast<CountingGroup*>(manager.FindGroup(key)); };

	// Budget 1: one group of the three makes its imposter per update.
	manager.Update();
	EXPECT_EQ(group(1)->created + group(2)->created + group(3)->created, 1);
	EXPECT_EQ(group(1)->prepared, 1);
	EXPECT_EQ(group(3)->prepared, 1);

	// A refresh that did something spends the budget; one that did not leaves it to the next group.
	manager.Update();
	EXPECT_EQ(group(1)->GetUpdateCount(), 1u);
	EXPECT_EQ(group(2)->created + group(3)->created, 0);
	group(1)->refreshes = false;
	manager.Update();
	EXPECT_EQ(group(1)->GetUpdateCount(), 2u);
	EXPECT_EQ(group(2)->created + group(3)->created, 1);

	// Groups within their switch distance drop their imposters whatever the budget says.
	group(1)->distance = 960.0f;
	manager.SetBudget(0);
	manager.Update();
	EXPECT_EQ(group(1)->dropped, 1);
	EXPECT_FALSE(group(1)->HasImposter());

	manager.Draw();
	EXPECT_EQ(group(1)->drawn, 0);
	EXPECT_EQ(group(1)->drawn + group(2)->drawn + group(3)->drawn, 1);
}

constexpr uint8_t kStart[4] = {200, 0, 100, 255};
constexpr uint8_t kEnd[4] = {0, 200, 100, 0};

TEST(ColourFades, ColoursRunFromStartToEndAndEndedFadesGo)
{
	struct Case
	{
		const char* what;
		uint32_t flags;
		bool paused;
		float step; // seconds per update, two updates
		bool remains;
		float remaining;
		uint8_t colour[4];
	};
	const Case cases[] = {
	    // f = 0.5 after two quarter-second steps of a one-second fade.
	    {"running", 0, false, 0.25f, true, 0.5f, {100, 100, 100, 127}},
	    {"a paused game holds it", 0, true, 0.25f, true, 1.0f, {200, 0, 100, 255}},
	    {"runs while paused", VynXenon::sColourFade::kRunsWhilePaused, true, 0.25f, true, 0.5f, {100, 100, 100, 127}},
	    // Time reaching exactly 0 removes the fade without setting the end colour.
	    {"ends", 0, false, 0.5f, false, 0.0f, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		VynXenon::CColourFadeTable table;
		VynXenon::sColourFade* fade = table.AddColourFade(5, kStart, kEnd, 1.0f, 9, c.flags);
		ASSERT_NE(fade, nullptr);
		for (int update = 0; update < 2; ++update)
			table.UpdateColourFades(c.step, c.paused);
		if (!c.remains)
		{
			EXPECT_EQ(table.GetCount(), 0u);
			EXPECT_EQ(table.FindColourFade(5), nullptr);
			continue;
		}
		ASSERT_EQ(table.FindColourFade(5), fade);
		EXPECT_FLOAT_EQ(fade->remaining, c.remaining);
		for (int channel = 0; channel < 4; ++channel)
			EXPECT_EQ(fade->current[channel], c.colour[channel]) << channel;
	}
}

TEST(ColourFades, ApplyMatchesNameAndSetAndAFullTableRefuses)
{
	VynXenon::CColourFadeTable table(3);
	ASSERT_NE(table.AddColourFade(5, kStart, kEnd, 1.0f, 0, 0), nullptr);
	ASSERT_NE(table.AddColourFade(5, kStart, kEnd, 1.0f, 0, VynXenon::sColourFade::kSetFlag), nullptr);
	ASSERT_NE(table.AddColourFade(6, kStart, kEnd, 1.0f, 0, VynXenon::sColourFade::kSetFlag | 0x8), nullptr);
	EXPECT_EQ(table.ApplyColourFades(5, 0), 1u);
	EXPECT_EQ(table.ApplyColourFades(5, 0x9), 1u);
	EXPECT_EQ(table.ApplyColourFades(6, 0x1), 1u);
	EXPECT_EQ(table.ApplyColourFades(7, 0), 0u);

	EXPECT_EQ(table.AddColourFade(8, kStart, kEnd, 1.0f, 0, 0), nullptr);
	EXPECT_EQ(table.GetRefused(), 1u);
	EXPECT_EQ(table.GetCount(), 3u);
	EXPECT_EQ(table.FindColourFade(8), nullptr);

	table.ClearColourFades();
	EXPECT_EQ(table.GetCount(), 0u);
	EXPECT_NE(table.AddColourFade(8, kStart, kEnd, 1.0f, 0, 0), nullptr);
}

} // namespace ImposterTests
