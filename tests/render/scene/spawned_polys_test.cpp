// Spawned polys: the quad's corners by justification and over its life, its colours, and the pool, which a poly's end
// gives its record back to.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "../platform/prim_rig.h"
#include "core/mem_pool.h"
#include "gel/scripting/vm/script_pools.h"
#include "render/scene/spawned_polys.h"

namespace SpawnedPolysTests
{

struct SFixture : Vyn::ISpawnedPolyPrims
{
	PrimRig::Rig rig;
	Vyn::CPrimRegistry registry;
	bool prims = true;
	Vyn::CSpawnedPolys polys{*this};

	std::unique_ptr<Vyn::__CPrim> MakePolyPrim() override
	{
		return prims ? rig.Prim(Vyn::kPrimRegistered, &registry) : nullptr;
	}
};

// A 2 x 1 quad facing +z at (1, 2, 3), moving to (3, 2, 3) and growing to 4 x 1 over two seconds.
Vyn::sSpawnedPolyDetails Quad()
{
	Vyn::sSpawnedPolyDetails d;
	d.startPos = {1, 2, 3, 1};
	d.endPos = {3, 2, 3, 1};
	d.startDims[0] = 2;
	d.startDims[1] = 1;
	d.endDims[0] = 4;
	d.endDims[1] = 1;
	d.lifetime = 2;
	d.startColours.fill(0xFF000000u);
	d.endColours.fill(0x00FF8040u);
	return d;
}

TEST(SpawnedPolys, TheJustificationNamesThePointOfTheQuadAtItsPosition)
{
	struct SCase
	{
		float h, v;
		float left, top; // the top-left corner at birth
	};
	// Facing +z with y up, the quad's right is +x (up x align).
	const SCase cases[] = {
	    {0, 0, 0, 2.5f}, // centred
	    {-1, -1, 1, 2},  // the position is the top-left corner
	    {1, 1, -1, 3},   // the bottom-right
	};
	for (const SCase& c : cases)
	{
		Vyn::sSpawnedPolyDetails d = Quad();
		d.hJust = c.h;
		d.vJust = c.v;
		const auto corners = Vyn::CSpawnedPolys::Corners(d, 0.0f);
		EXPECT_NEAR(corners[0].x, c.left, 1e-5f) << c.h << "," << c.v;
		EXPECT_NEAR(corners[0].y, c.top, 1e-5f) << c.h << "," << c.v;
		EXPECT_NEAR(corners[2].x, c.left + 2, 1e-5f);
		EXPECT_NEAR(corners[2].y, c.top - 1, 1e-5f);
		EXPECT_NEAR(corners[0].z, 3, 1e-5f);
	}
	// Half-way it stands at (2, 2, 3), 3 wide.
	const auto middle = Vyn::CSpawnedPolys::Corners(Quad(), 0.5f);
	EXPECT_NEAR(middle[0].x, 0.5f, 1e-5f);
	EXPECT_NEAR(middle[1].x, 3.5f, 1e-5f);
	EXPECT_EQ(Vyn::CSpawnedPolys::BlendColour(0xFF000000u, 0x00FF8040u, 0.5f), 0x80804020u);
}

TEST(SpawnedPolys, APolyIsDrawnForItsLifeAndItsRecordComesBack)
{
	Script::CScriptPools pools; // the table's counts: 75 records
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& records = *pools.GetPool(Script::EScriptPool::SpawnedPolyDetails);
	SFixture f;
	ASSERT_TRUE(f.polys.Spawn(Quad()));
	EXPECT_EQ(records.GetUsedCount(), 1);
	const Vyn::__CPrim& prim = *f.polys.Live()[0].prim;
	EXPECT_EQ(prim.GetColour(0) >> 24, 0xFFu);
	f.polys.Update(1.0f);
	ASSERT_EQ(f.polys.LiveCount(), 1u);
	EXPECT_NEAR(f.polys.Live()[0].prim->GetPosition(0).x, 0.5f, 1e-5f);
	f.polys.Update(1.0f);
	EXPECT_EQ(f.polys.LiveCount(), 0u);
	EXPECT_EQ(records.GetUsedCount(), 0);

	// The pool holds 75; a poly's end frees its record.
	for (size_t i = 0; i < Vyn::kSpawnedPolyRecords; ++i)
		ASSERT_TRUE(f.polys.Spawn(Quad()));
	EXPECT_FALSE(f.polys.Spawn(Quad()));
	EXPECT_EQ(records.GetUsedCount(), 75);
	f.polys.Update(2.0f);
	EXPECT_EQ(records.GetUsedCount(), 0);
	EXPECT_TRUE(f.polys.Spawn(Quad()));

	// No lifetime, or no prim: nothing is spawned.
	Vyn::sSpawnedPolyDetails forever = Quad();
	forever.lifetime = 0.0f;
	EXPECT_FALSE(f.polys.Spawn(forever));
	forever.lifetime = std::nanf("");
	EXPECT_FALSE(f.polys.Spawn(forever));
	f.prims = false;
	f.polys.KillAll();
	EXPECT_FALSE(f.polys.Spawn(Quad()));
}

} // namespace SpawnedPolysTests
