// Textured 3D polygons: the quad's corners from centre, size and direction, and the list that renders every live
// polygon and forgets one when it goes.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/scene/textured_poly.h"

namespace TexturedPolyTests
{

using Corner = Vyn::CTextured3dPoly::Corner;

TEST(Textured3dPoly, SetQuadPlacesTheCorners)
{
	Vyn::CTextured3dPolyList list;
	Vyn::CXboxTextured3dPoly poly(list);
	// Direction (0, 0, 1): u = (0, -1, 0); a = 2, b = 1.
	poly.SetQuad({10, 20, 30, 1}, 4, 2, {0, 0, 1, 0});
	// The fourth component moves with x: the centre's 1 less a = 2 gives -1 on the left and 1 + 2
	// gives 3 on the right.
	const std::array<Corner, 4> expected = {{
	    {8, 19, 30, -1},
	    {12, 19, 30, 3},
	    {12, 21, 30, 3},
	    {8, 21, 30, -1},
	}};
	EXPECT_EQ(poly.GetCorners(), expected);

	// Direction (0, 1, 0): u = (0, 0, 1).
	poly.SetQuad({0, 0, 0, 0}, 2, 6, {0, 1, 0, 0});
	// Here a = 1 and b = 3, so u carries the height into z; corners 0 and 2 are diagonal
	// opposites, which covers both signs of each offset.
	EXPECT_EQ(poly.GetCorners()[0], (Corner{-1, 0, 3, -1}));
	EXPECT_EQ(poly.GetCorners()[2], (Corner{1, 0, -3, 1}));
}

struct CountingPoly final : Vyn::CTextured3dPoly
{
	CountingPoly(Vyn::CTextured3dPolyList& list, std::vector<const CountingPoly*>& rendered)
	    : CTextured3dPoly(list), m_rendered(rendered)
	{
	}
	void Render() override { m_rendered.push_back(this); }
	std::vector<const CountingPoly*>& m_rendered;
};

TEST(Textured3dPoly, RenderAllReachesEveryLivePolygonOnce)
{
	// Declared before the polygons so that it outlives them: a polygon's destruction takes it off
	// this list.
	Vyn::CTextured3dPolyList list;
	std::vector<const CountingPoly*> rendered;
	std::vector<std::unique_ptr<CountingPoly>> polys;
	for (int i = 0; i < 5; ++i)
		polys.push_back(std::make_unique<CountingPoly>(list, rendered));
	EXPECT_EQ(list.GetCount(), 5u);

	// Kept only to compare addresses; it dangles after the erase and must not be dereferenced.
	const CountingPoly* gone = polys[2].get();
	polys.erase(polys.begin() + 2);
	EXPECT_EQ(list.GetCount(), 4u);
	// Counts registrations ever made, so the removal leaves it at 5.
	EXPECT_EQ(list.GetRegistrations(), 5u);

	list.RenderAll();
	ASSERT_EQ(rendered.size(), 4u);
	// Counting by address leaves the rendering order open.
	for (const auto& poly : polys)
		EXPECT_EQ(std::count(rendered.begin(), rendered.end(), poly.get()), 1);
	EXPECT_EQ(std::count(rendered.begin(), rendered.end(), gone), 0);
}

} // namespace TexturedPolyTests
