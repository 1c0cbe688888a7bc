// The BVS storage: fixed point at its limits, the layout of trees and cells, the node pools and their free lists,
// object counts through child trees and the deferred-instance list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "render/platform/bvs.h"

namespace BvsStorageTests
{

std::unique_ptr<Vyn::CBvs> EngineBvs()
{
	auto bvs = std::make_unique<Vyn::CBvs>();
	EXPECT_TRUE(bvs->Init(Vyn::CBvs::kEngineSphereNodes, Vyn::CBvs::kEngineBoxNodes, Vyn::CBvs::kEngineQuadNodes));
	EXPECT_TRUE(bvs->Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), Vyn::CBvs::kEngineLevels));
	return bvs;
}

TEST(BvsFixedPoint, ConvertsTruncatingAndSaturatesAtTheLimits)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float huge = std::numeric_limits<float>::infinity();
	struct SCase
	{
		float value;
		int16_t fixed;
		uint16_t size;
	};
	const SCase cases[] = {
	    {1.0f, 32, 32},
	    {0.03f, 0, 0},   // 0.96 truncates to 0
	    {-0.05f, -1, 0}, // toward zero; a negative size is none
	    {-1.0f, -32, 0},
	    {1023.96875f, 32767, 32767}, // the largest signed value
	    {1024.0f, 32767, 32768},     // would wrap round to -32768
	    {-1024.0f, -32768, 0},
	    {-1100.0f, -32768, 0},       // would wrap round to a positive coordinate
	    {2047.96875f, 32767, 65535}, // the largest size
	    {3000.0f, 32767, 65535},
	    {huge, 32767, 65535},
	    {-huge, -32768, 0},
	    {nan, 0, 0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.value);
		EXPECT_EQ(Vyn::BvsToFixed(c.value), c.fixed);
		EXPECT_EQ(Vyn::BvsToFixedSize(c.value), c.size);
	}
	EXPECT_EQ(Vyn::BvsFromFixed(-32), -1.0f);
	EXPECT_EQ(Vyn::BvsFromFixed(32767), 1023.96875f);
}

TEST(BvsBuild, LaysOutTreesByGroupsOfFourLevels)
{
	struct SCase
	{
		uint32_t levels;
		size_t trees;
		uint8_t rootDepth;
		uint32_t rootCells;
		uint8_t childDepth;
		uint16_t childCells;
	};
	const SCase cases[] = {
	    {1, 1, 1, 5, 0, 0},      {4, 1, 4, 341, 0, 0},     {5, 257, 4, 341, 1, 5},
	    {7, 257, 4, 341, 3, 85}, {8, 257, 4, 341, 4, 341},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.levels);
		Vyn::CBvs bvs;
		ASSERT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), c.levels));
		const auto trees = bvs.GetTrees();
		ASSERT_EQ(trees.size(), c.trees);
		EXPECT_EQ(trees[0].depth, c.rootDepth);
		EXPECT_EQ(trees[0].hasChildTrees, c.trees > 1 ? 1 : 0);
		EXPECT_EQ(bvs.GetRootCellCount(), c.rootCells);
		EXPECT_EQ(bvs.GetRootCells(), trees[0].cells);
		for (size_t t = 1; t < trees.size(); ++t)
		{
			EXPECT_EQ(trees[t].depth, c.childDepth);
			EXPECT_EQ(trees[t].cellCount, c.childCells);
			EXPECT_EQ(trees[t].cellBytes, c.childCells * 24u);
			EXPECT_EQ(trees[t].hasChildTrees, 0);
			EXPECT_EQ(trees[t].stackLink, Vyn::kBvsNone);
		}
		// Without child trees no leaf links anywhere.
		if (c.trees == 1)
			for (uint32_t i = 0; i < bvs.GetRootCellCount(); ++i)
			{
				const uint16_t child = bvs.GetRootCells()[i].child;
				EXPECT_TRUE(child == Vyn::kBvsNone || (child & Vyn::kBvsChildTreeLink) == 0) << i;
			}
	}
	const uint32_t offsets[] = {0, 1, 5, 21, 85, 341, 1365, 5461, 21845, 87381, 349525};
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), 7));
	for (uint32_t k = 0; k < 11; ++k)
		EXPECT_EQ(bvs.GetLevelOffset(k), offsets[k]);
}

TEST(BvsBuild, RefusesLevelCountsItCannotLinkAndKeepsWhatItHad)
{
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), 4));
	// No level gives no tree at all; a ninth level needs 65,536 more trees than a 15-bit child link can name.
	for (uint32_t levels : {0u, 9u, 12u})
	{
		SCOPED_TRACE(levels);
		EXPECT_FALSE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), levels));
		EXPECT_EQ(bvs.GetTrees().size(), 1u);
		EXPECT_EQ(bvs.GetLevelCount(), 4u);
	}
}

// Every cell of every tree: children one level down in the right quadrant at half the size, parents that point
// back, child trees whose root repeats the leaf they continue.
TEST(BvsBuild, CellsCoverTheirQuadrantsAndChildTreesContinueTheirLeaves)
{
	const auto bvs = EngineBvs();
	const auto trees = bvs->GetTrees();
	ASSERT_EQ(trees.size(), 257u);
	const Vyn::sBvsCell& root = bvs->GetRootCells()[0];
	EXPECT_EQ(root.x, 0);
	EXPECT_EQ(root.z, 0);
	EXPECT_EQ(root.radius, Vyn::BvsToFixed(std::sqrt(2.0f) * 640.0f));
	EXPECT_EQ(root.parentCell, Vyn::kBvsNone);
	EXPECT_EQ(bvs->GetParentCell(&root), nullptr);

	std::vector<int> continued(trees.size(), 0);
	for (uint16_t t = 0; t < trees.size(); ++t)
	{
		for (uint16_t i = 0; i < trees[t].cellCount; ++i)
		{
			const Vyn::sBvsCell& cell = trees[t].cells[i];
			EXPECT_EQ(cell.sphereList, Vyn::kBvsNone);
			EXPECT_EQ(cell.boxList, Vyn::kBvsNone);
			EXPECT_EQ(cell.quadList, Vyn::kBvsNone);
			if (cell.child == Vyn::kBvsNone)
			{
				EXPECT_EQ(cell.level, trees[t].depth);
				continue;
			}
			if ((cell.child & Vyn::kBvsChildTreeLink) != 0)
			{
				const uint16_t childTree = cell.child & 0x7FFF;
				ASSERT_LT(childTree, trees.size());
				++continued[childTree];
				const Vyn::sBvsCell& childRoot = trees[childTree].cells[0];
				EXPECT_EQ(childRoot.x, cell.x);
				EXPECT_EQ(childRoot.z, cell.z);
				EXPECT_EQ(childRoot.radius, cell.radius);
				EXPECT_EQ(childRoot.rootFlag, 1);
				EXPECT_EQ(childRoot.parentTree, t);
				EXPECT_EQ(childRoot.parentCell, i);
				EXPECT_EQ(bvs->GetParentCell(&childRoot), &cell);
				// The k-th leaf in level order continues in tree k + 1.
				EXPECT_EQ(childTree, i - bvs->GetLevelOffset(4) + 1);
				continue;
			}
			// The in-level position of child q of the cell at position w is 4w + q.
			EXPECT_EQ(cell.child, bvs->GetLevelOffset(cell.level + 1) + 4 * (i - bvs->GetLevelOffset(cell.level)));
			const float halfWidth = Vyn::BvsFromFixed(cell.radius) / std::sqrt(2.0f) / 2.0f;
			for (uint16_t q = 0; q < 4; ++q)
			{
				const Vyn::sBvsCell& child = trees[t].cells[cell.child + q];
				EXPECT_EQ(child.level, cell.level + 1);
				EXPECT_EQ(child.parentTree, t);
				EXPECT_EQ(child.parentCell, i);
				EXPECT_EQ(child.rootFlag, 0);
				EXPECT_NEAR(Vyn::BvsFromFixed(child.x), Vyn::BvsFromFixed(cell.x) + ((q & 1) ? halfWidth : -halfWidth),
				            0.1f);
				EXPECT_NEAR(Vyn::BvsFromFixed(child.z), Vyn::BvsFromFixed(cell.z) + ((q & 2) ? halfWidth : -halfWidth),
				            0.1f);
				EXPECT_NEAR(child.radius, cell.radius / 2, 1);
			}
		}
	}
	// Every child tree continues exactly one leaf of tree 0; the leaves of 10 units at the bottom.
	for (size_t t = 1; t < trees.size(); ++t)
		EXPECT_EQ(continued[t], 1) << t;
	const Vyn::sBvsCell& leaf = trees[1].cells[trees[1].cellCount - 1];
	EXPECT_NEAR(Vyn::BvsFromFixed(leaf.radius), 5.0f * std::sqrt(2.0f), 0.05f);
}

TEST(BvsPools, HandOutFromTheTopAndRefuseWhenEmpty)
{
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Init(3, 2, 1));
	EXPECT_EQ(bvs.GetPoolCapacity(Vyn::kBvsPoolSphere), 3u);

	// A fresh pool of n hands out n-1 first; a node freed is the next handed out.
	Vyn::sBvsSphereNode* first = bvs.AllocSphereNode();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(bvs.GetNodeIndex(first), 2);
	EXPECT_EQ(first->flags, Vyn::kBvsPoolSphere);
	bvs.FreeNode(first);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolSphere), 0u);
	EXPECT_EQ(bvs.AllocSphereNode(), first);

	// Taking every node, then one more: refused and counted, the pool unchanged.
	EXPECT_EQ(bvs.GetNodeIndex(bvs.AllocSphereNode()), 1);
	EXPECT_EQ(bvs.GetNodeIndex(bvs.AllocSphereNode()), 0);
	EXPECT_EQ(bvs.AllocSphereNode(), nullptr);
	EXPECT_EQ(bvs.GetPoolRefused(Vyn::kBvsPoolSphere), 1u);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolSphere), 3u);

	Vyn::sBvsBoxNode* box = bvs.AllocBoxNode();
	Vyn::sBvsQuadNode* quad = bvs.AllocQuadNode();
	ASSERT_NE(box, nullptr);
	ASSERT_NE(quad, nullptr);
	EXPECT_EQ(box->flags, Vyn::kBvsPoolBox);
	EXPECT_EQ(quad->flags, Vyn::kBvsPoolQuad);
	EXPECT_EQ(bvs.AllocQuadNode(), nullptr);
	EXPECT_EQ(bvs.GetPoolRefused(Vyn::kBvsPoolQuad), 1u);
	EXPECT_EQ(bvs.GetPoolRefused(Vyn::kBvsPoolBox), 0u);

	// A node freed twice goes back once: otherwise two later owners would share it.
	bvs.FreeNode(quad);
	bvs.FreeNode(quad);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolQuad), 0u);
	EXPECT_EQ(bvs.AllocQuadNode(), quad);
	EXPECT_EQ(bvs.AllocQuadNode(), nullptr);
}

TEST(BvsPools, SizesFollowTheCountsAndTooManyNodesAreRefused)
{
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Init(3000, 3200, 200));
	const Vyn::sBvsPoolSizes& sizes = bvs.GetPoolSizes();
	EXPECT_EQ(sizes.sphereBytes, 3000 * sizeof(Vyn::sBvsSphereNode));
	EXPECT_EQ(sizes.boxBytes, 3200 * sizeof(Vyn::sBvsBoxNode));
	EXPECT_EQ(sizes.quadBytes, 200 * sizeof(Vyn::sBvsQuadNode));
	EXPECT_EQ(sizes.quadOffset, sizes.sphereBytes + sizes.boxBytes);
	EXPECT_EQ(sizes.total % 128, 0u);
	EXPECT_GE(sizes.total, sizes.quadOffset + sizes.quadBytes);
	EXPECT_LT(sizes.total, sizes.quadOffset + sizes.quadBytes + 128);

	// Past 65,535 nodes in all, 16-bit indices and cell counts would wrap round.
	EXPECT_FALSE(bvs.Init(65535, 1, 0));
	EXPECT_FALSE(bvs.Init(0x10000, 0, 0));
	EXPECT_EQ(bvs.GetPoolCapacity(Vyn::kBvsPoolSphere), 3000u);
	EXPECT_TRUE(bvs.Init(65000, 500, 35));
}

TEST(BvsCells, CountObjectsFollowsChildTreesAndIdsNameCells)
{
	const auto bvs = EngineBvs();
	// Leaf 277 of tree 0 continues in tree 193; cell 21 there is a leaf of that tree.
	const int32_t leafId = 277;
	const int32_t deepId = (193 << 16) | 21;
	Vyn::sBvsCell* leaf = bvs->GetCell(leafId);
	Vyn::sBvsCell* deep = bvs->GetCell(deepId);
	ASSERT_NE(leaf, nullptr);
	ASSERT_NE(deep, nullptr);
	EXPECT_EQ(leaf->child, Vyn::kBvsChildTreeLink | 193);

	int objects[3];
	Vyn::sBvsSphereNode* sphere = bvs->AllocSphereNode();
	Vyn::sBvsBoxNode* box = bvs->AllocBoxNode();
	Vyn::sBvsQuadNode* quad = bvs->AllocQuadNode();
	sphere->object = &objects[0];
	box->object = &objects[1];
	quad->object = &objects[2];
	bvs->PushToCell(deep, sphere);
	bvs->PushToCell(deep, box);
	bvs->PushToCell(leaf, quad);
	deep->ownObjects = 2;
	leaf->ownObjects = 1;
	EXPECT_EQ(deep->sphereList, bvs->GetNodeIndex(sphere));
	EXPECT_EQ(deep->boxList, bvs->GetNodeIndex(box));
	EXPECT_EQ(bvs->WalkCellLists(deep), box);

	EXPECT_EQ(bvs->CountObjects(deepId), 2u);
	EXPECT_EQ(bvs->CountObjects(leafId), 3u);
	EXPECT_EQ(bvs->CountObjects(0), 3u);
	EXPECT_EQ(bvs->CountObjects(1), 0u); // the quadrant of lower x and z holds none of them

	// Ids outside the trees name no cell.
	for (int32_t id : {Vyn::kBvsNoCell, 341, (257 << 16), (1 << 16) | 85})
		EXPECT_EQ(bvs->GetCell(id), nullptr) << id;
}

struct SFakeInstance : Vyn::IBvsInstance
{
	Mth::Vector GetBoundingSphere() const override { return {0, 0, 0, 1}; }
	const Mth::Matrix& GetWorldMatrix() const override { return world; }
	Vyn::sBvsSphereNode* GetBvsNode() const override { return nullptr; }
	void SetBvsNode(Vyn::sBvsSphereNode*) override {}
	void UpdateSkinning() override { ++skinned; }
	uint32_t GetMeshCount() const override { return 1; }

	Mth::Matrix world;
	int skinned = 0;
};

TEST(BvsDeferredInstances, LinkInOrderOrSkinAtOnce)
{
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Init(1, 1, 1));
	SFakeInstance a;
	SFakeInstance b;
	SFakeInstance c;
	Vyn::sBvsDeferredEntry slots[3];

	Vyn::sBvsDeferredEntry* next = bvs.DeferInstance(&a, &slots[0], false);
	EXPECT_EQ(next, &slots[1]);
	// Skinning at once links nothing and hands the same slot back.
	EXPECT_EQ(bvs.DeferInstance(&c, next, true), next);
	EXPECT_EQ(c.skinned, 1);
	next = bvs.DeferInstance(&b, next, false);
	EXPECT_EQ(next, &slots[2]);

	const Vyn::sBvsDeferredEntry* entry = bvs.GetDeferredInstances();
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->instance, &a);
	ASSERT_NE(entry->next, nullptr);
	EXPECT_EQ(entry->next->instance, &b);
	EXPECT_EQ(entry->next->next, nullptr);
	EXPECT_EQ(a.skinned + b.skinned, 0);

	// The world render's expiry runs each deferred instance's skinning once and leaves the list empty, so the next
	// frame's deferrals start a new list.
	EXPECT_EQ(bvs.ExpireDeferredInstances(), 2u);
	EXPECT_EQ(a.skinned, 1);
	EXPECT_EQ(b.skinned, 1);
	EXPECT_EQ(bvs.GetDeferredInstances(), nullptr);
	EXPECT_EQ(bvs.ExpireDeferredInstances(), 0u);
	EXPECT_EQ(bvs.DeferInstance(&c, &slots[0], false), &slots[1]);
	EXPECT_EQ(bvs.GetDeferredInstances(), &slots[0]);
	EXPECT_EQ(bvs.ExpireDeferredInstances(), 1u);
	EXPECT_EQ(c.skinned, 2);
}

} // namespace BvsStorageTests
