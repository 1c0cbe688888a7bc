// Occluder quads over a real BVS: adding (crossed corners put in winding order, a second add under one name
// replacing the corners in place), switching on and off (one BVS change per switch), removing (the block is the
// next one handed out), removing orphans, and a full pool refusing.
#include <cstdint>
#include <set>

#include <gtest/gtest.h>

#include "render/platform/bvs.h"
#include "render/platform/occluder_quad.h"

namespace OccluderQuadTests
{

using namespace Vyn;

struct Quads : ::testing::Test
{
	Quads()
	{
		EXPECT_TRUE(bvs.Init(8, 8, 8));
		EXPECT_TRUE(bvs.Build(Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(640.0f, 0.0f, 640.0f, 0.0f), 7));
		quads.InitOccluders(4);
	}
	uint32_t InBvs() const { return bvs.GetPoolInUse(kBvsPoolQuad); }
	bool Add(uint32_t name, float x = 0.0f)
	{
		return quads.AddOccluderQuad({x, 0.0f, 0.0f, 1.0f}, {x + 4.0f, 0.0f, 0.0f, 1.0f}, {x, 3.0f, 0.0f, 1.0f},
		                             {x + 4.0f, 3.0f, 0.0f, 1.0f}, name);
	}

	CBvs bvs;
	COccluderQuads quads{bvs};
};

TEST_F(Quads, AddPutsTheCornersInWindingOrder)
{
	// a, b, c, d given as the outline a, b, d, c.
	ASSERT_TRUE(Add(0x10));
	const sOccluderQuad* quad = quads.FindQuad(0x10);
	ASSERT_NE(quad, nullptr);
	const Mth::Vector outline[4] = {{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 3, 0, 1}, {0, 3, 0, 1}};
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(quad->corners[i], outline[i]) << i;
	EXPECT_EQ(quad->centre, Mth::Vector(2.0f, 1.5f, 0.0f, 1.0f));
	EXPECT_EQ(quad->halfExtents, Mth::Vector(2.0f, 1.5f, 0.0f, 0.0f));
	EXPECT_FLOAT_EQ(quad->plane.z, 1.0f);
	EXPECT_FLOAT_EQ(quad->plane.w, 0.0f);
	EXPECT_EQ(quad->enabled, 1);
	EXPECT_NE(quad->bvsId, kBvsNoCell);
	EXPECT_EQ(InBvs(), 1u);

	// Corners already in outline order stay as they are.
	ASSERT_TRUE(quads.AddOccluderQuad({0, 0, 5, 1}, {4, 0, 5, 1}, {0, 3, 5, 1}, {4, 3, 5, 1}, 0x11));
	ASSERT_TRUE(quads.AddOccluderQuad({0, 0, 5, 1}, {4, 0, 5, 1}, {4, 3, 5, 1}, {0, 3, 5, 1}, 0x12));
	EXPECT_EQ(quads.FindQuad(0x12)->corners[2], Mth::Vector(4, 3, 5, 1));
	EXPECT_EQ(quads.FindQuad(0x12)->corners[3], Mth::Vector(0, 3, 5, 1));
}

TEST_F(Quads, AddingAgainReplacesTheCornersInPlace)
{
	ASSERT_TRUE(Add(0x20));
	const int32_t id = quads.FindQuad(0x20)->bvsId;
	ASSERT_TRUE(Add(0x20, 10.0f));
	EXPECT_EQ(quads.GetQuadCount(), 1);
	EXPECT_EQ(InBvs(), 1u);
	EXPECT_EQ(quads.FindQuad(0x20)->bvsId, id);
	EXPECT_EQ(quads.FindQuad(0x20)->corners[0], Mth::Vector(10, 0, 0, 1));
}

TEST_F(Quads, SwitchingChangesTheBvsOnce)
{
	ASSERT_TRUE(Add(0x30));
	EXPECT_EQ(quads.EnableOccluder(0x99, false), -1);
	EXPECT_EQ(quads.IsOccluderEnabled(0x99), 0);

	struct Step
	{
		bool on;
		uint32_t inBvs;
		int enabled;
	};
	const Step steps[] = {{false, 0, 0}, {false, 0, 0}, {true, 1, 1}, {true, 1, 1}, {false, 0, 0}};
	for (const Step& step : steps)
	{
		quads.EnableOccluder(0x30, step.on);
		EXPECT_EQ(InBvs(), step.inBvs);
		EXPECT_EQ(quads.IsOccluderEnabled(0x30), step.enabled);
	}
	// Nothing changed: the table index answers.
	EXPECT_EQ(quads.EnableOccluder(0x30, false), 0);
	EXPECT_EQ(quads.FindQuad(0x30)->bvsId, kBvsNoCell);
}

TEST_F(Quads, RemovingGivesTheBlockBack)
{
	ASSERT_TRUE(Add(0x40));
	ASSERT_TRUE(Add(0x41));
	const sOccluderQuad* first = quads.FindQuad(0x40);
	quads.RemoveOccluder(0x40);
	quads.RemoveOccluder(0x77); // unknown: nothing
	EXPECT_EQ(quads.FindQuad(0x40), nullptr);
	EXPECT_EQ(quads.GetQuadCount(), 1);
	EXPECT_EQ(InBvs(), 1u);
	ASSERT_TRUE(Add(0x42));
	EXPECT_EQ(quads.FindQuad(0x42), first);
}

TEST_F(Quads, RemovingOrphansKeepsNamedNodes)
{
	struct Names final : IOccluderNodeNames
	{
		bool NodeExists(uint32_t name) const override { return names.count(name) != 0; }
		std::set<uint32_t> names;
	} names;
	names.names = {0x51, 0x53};
	for (uint32_t name = 0x50; name < 0x54; ++name)
		ASSERT_TRUE(Add(name));
	quads.RemoveOccluders(true, &names);
	EXPECT_EQ(quads.GetQuadCount(), 2);
	EXPECT_NE(quads.FindQuad(0x51), nullptr);
	EXPECT_NE(quads.FindQuad(0x53), nullptr);
	EXPECT_EQ(InBvs(), 2u);

	quads.RemoveOccluders(false, nullptr);
	EXPECT_EQ(quads.GetQuadCount(), 0);
	EXPECT_EQ(InBvs(), 0u);
	EXPECT_EQ(quads.GetPool().GetHandedOut(), 0u);
}

TEST_F(Quads, AFullPoolRefuses)
{
	for (uint32_t name = 1; name <= 4; ++name)
		ASSERT_TRUE(Add(name));
	EXPECT_FALSE(Add(5));
	EXPECT_EQ(quads.GetRefusedCount(), 1u);
	EXPECT_EQ(quads.GetQuadCount(), 4);
	EXPECT_EQ(quads.FindQuad(5), nullptr);
	// Only quad nodes are occluders.
	const Mth::Vector corners[4] = {};
	EXPECT_FALSE(quads.AddOccluder(3, std::span<const Mth::Vector, 4>(corners), 1));

	// Shutting down takes every quad out of the BVS.
	quads.ShutdownOccluders();
	EXPECT_FALSE(quads.IsCreated());
	EXPECT_EQ(InBvs(), 0u);
	EXPECT_EQ(quads.EnableOccluder(1, true), -1);
}

TEST(OccluderQuads, AQuadTheBvsRefusesStaysOff)
{
	// The BVS has room for two quad nodes, the table for four quads.
	CBvs bvs;
	ASSERT_TRUE(bvs.Init(1, 1, 2));
	ASSERT_TRUE(bvs.Build(Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f), Mth::Vector(640.0f, 0.0f, 640.0f, 0.0f), 7));
	COccluderQuads quads(bvs);
	quads.InitOccluders(4);
	for (uint32_t name = 1; name <= 3; ++name)
		ASSERT_TRUE(quads.AddOccluderQuad({0, 0, 0, 1}, {4, 0, 0, 1}, {0, 3, 0, 1}, {4, 3, 0, 1}, name));
	EXPECT_EQ(quads.FindQuad(3)->bvsId, kBvsNoCell);
	EXPECT_EQ(quads.IsOccluderEnabled(3), 0);
	EXPECT_EQ(quads.EnableOccluder(3, true), kBvsNoCell); // still no room
	EXPECT_EQ(quads.IsOccluderEnabled(3), 0);

	// Once another quad leaves the BVS there is room for it.
	quads.EnableOccluder(1, false);
	EXPECT_NE(quads.EnableOccluder(3, true), kBvsNoCell);
	EXPECT_EQ(quads.IsOccluderEnabled(3), 1);
	EXPECT_EQ(bvs.GetPoolInUse(kBvsPoolQuad), 2u);
}

} // namespace OccluderQuadTests
