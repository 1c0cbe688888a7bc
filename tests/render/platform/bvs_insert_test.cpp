// BVS insert, remove and update: the cell search, bounds into fixed point, removal with stale ids, and every object
// staying findable by a box query over the cells while objects come, move and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "render/platform/bvs.h"

namespace BvsInsertTests
{

std::unique_ptr<Vyn::CBvs> EngineBvs()
{
	auto bvs = std::make_unique<Vyn::CBvs>();
	EXPECT_TRUE(bvs->Init(Vyn::CBvs::kEngineSphereNodes, Vyn::CBvs::kEngineBoxNodes, Vyn::CBvs::kEngineQuadNodes));
	EXPECT_TRUE(bvs->Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), Vyn::CBvs::kEngineLevels));
	return bvs;
}

struct SInstance : Vyn::IBvsInstance
{
	Mth::Vector GetBoundingSphere() const override { return sphere; }
	const Mth::Matrix& GetWorldMatrix() const override { return world; }
	Vyn::sBvsSphereNode* GetBvsNode() const override { return node; }
	void SetBvsNode(Vyn::sBvsSphereNode* bvsNode) override { node = bvsNode; }
	void UpdateSkinning() override {}
	uint32_t GetMeshCount() const override { return 1; }

	void MoveTo(float x, float y, float z) { world.GetPos() = Mth::Vector(x, y, z, 1.0f); }
	void* Object() { return static_cast<Vyn::IBvsInstance*>(this); }

	Mth::Vector sphere{0, 0, 0, 1};
	Mth::Matrix world;
	Vyn::sBvsSphereNode* node = nullptr;
	int32_t id = Vyn::kBvsNoCell;
};

struct SQuad : Vyn::IBvsQuad
{
	std::span<const Mth::Vector, 4> GetCorners() const override { return corners; }
	void* Object() { return static_cast<Vyn::IBvsQuad*>(this); }
	std::array<Mth::Vector, 4> corners;
	int32_t id = Vyn::kBvsNoCell;
};

struct SBox : Vyn::IBvsBox
{
	void GetBox(Mth::Vector& min, Mth::Vector& max) const override
	{
		min = minimum;
		max = maximum;
	}
	void* Object() { return static_cast<Vyn::IBvsBox*>(this); }
	Mth::Vector minimum;
	Mth::Vector maximum;
	int32_t id = Vyn::kBvsNoCell;
};

struct SSphere : Vyn::IBvsSphere
{
	Mth::Vector GetBoundingSphere() const override { return sphere; }
	void* Object() { return static_cast<Vyn::IBvsSphere*>(this); }
	Mth::Vector sphere;
	int32_t id = Vyn::kBvsNoCell;
};

// ---- The box query over the cells and its brute-force reference

struct SQueryBox
{
	float minX, minY, minZ, maxX, maxY, maxZ;
};

bool SphereTouchesBox(const Mth::Vector& s, const SQueryBox& b)
{
	const float dx = std::max({b.minX - s.x, 0.0f, s.x - b.maxX});
	const float dy = std::max({b.minY - s.y, 0.0f, s.y - b.maxY});
	const float dz = std::max({b.minZ - s.z, 0.0f, s.z - b.maxZ});
	return dx * dx + dy * dy + dz * dz <= s.w * s.w;
}

// The cell's circle (a vertical cylinder: cells have no height) against the box's XZ rectangle.
bool CellTouchesBox(const Vyn::sBvsCell& cell, const SQueryBox& b)
{
	const float x = Vyn::BvsFromFixed(cell.x);
	const float z = Vyn::BvsFromFixed(cell.z);
	const float dx = std::max({b.minX - x, 0.0f, x - b.maxX});
	const float dz = std::max({b.minZ - z, 0.0f, z - b.maxZ});
	const float r = Vyn::BvsFromFixed(cell.radius);
	return dx * dx + dz * dz <= r * r;
}

class CBoxQuery
{
public:
	CBoxQuery(const Vyn::CBvs& bvs, const SQueryBox& box) : m_bvs(bvs), m_box(box) {}

	std::set<const void*> Run()
	{
		Visit(0, 0, true);
		return m_found;
	}

private:
	void Take(const Vyn::sBvsNode* node)
	{
		if (SphereTouchesBox(Vyn::CBvs::GetNodeSphere(node), m_box))
			m_found.insert(node->object);
	}

	// The root of tree 0 holds whatever lies outside the world, so it is always searched; below it the cells'
	// circles and the objects-below counts prune the walk, as the per-frame queries do.
	void Visit(uint16_t tree, uint16_t index, bool always)
	{
		const Vyn::sBvsCell* cell = m_bvs.GetCell(tree, index);
		ASSERT_NE(cell, nullptr);
		if (!always && !CellTouchesBox(*cell, m_box))
			return;
		for (auto* n = m_bvs.GetSphereNode(cell->sphereList); n != nullptr; n = m_bvs.GetSphereNode(n->next))
			Take(n);
		for (auto* n = m_bvs.GetBoxNode(cell->boxList); n != nullptr; n = m_bvs.GetBoxNode(n->next))
			Take(n);
		for (auto* n = m_bvs.GetQuadNode(cell->quadList); n != nullptr; n = m_bvs.GetQuadNode(n->next))
			Take(n);
		if (cell->child == Vyn::kBvsNone || cell->objectsBelow == 0)
			return;
		if ((cell->child & Vyn::kBvsChildTreeLink) != 0)
		{
			const uint16_t childTree = cell->child & 0x7FFF;
			for (uint16_t i = 1; i <= 4; ++i)
				Visit(childTree, i, false);
			return;
		}
		for (uint16_t i = 0; i < 4; ++i)
			Visit(tree, static_cast<uint16_t>(cell->child + i), false);
	}

	const Vyn::CBvs& m_bvs;
	SQueryBox m_box;
	std::set<const void*> m_found;
};

// Every node in use, whatever cell holds it.
std::set<const void*> BruteForce(const Vyn::CBvs& bvs, const SQueryBox& box)
{
	std::set<const void*> found;
	auto scan = [&](const auto& pool)
	{
		for (const auto& node : pool)
			if (node.Pool() != 0 && SphereTouchesBox(Vyn::CBvs::GetNodeSphere(&node), box))
				found.insert(node.object);
	};
	scan(bvs.GetSpherePool());
	scan(bvs.GetBoxPool());
	scan(bvs.GetQuadPool());
	return found;
}

const SQueryBox kQueryBoxes[] = {
    {-2000, -2000, -2000, 2000, 2000, 2000}, // everything
    {1, -10, 1, 9, 10, 9},                   // inside one 10-unit leaf
    {-3, -10, -3, 3, 10, 3},                 // across the world's centre lines
    {100, -5, -200, 140, 5, -160},           // one quadrant, low in y
    {-639, 0, 300, -600, 50, 340},           // at the world's edge
    {700, -100, 700, 900, 100, 900},         // outside the world
    {-400, 30, -400, 400, 31, 400},          // a thin slab
    {250, -1000, -640, 251, 1000, 640},      // a thin wall
    {79.5f, -1, 79.5f, 80.5f, 1, 80.5f},     // a point on the corner of four 80-unit cells
};

// The cell counts the queries prune by agree with the lists.
void ExpectCountsMatchLists(const Vyn::CBvs& bvs)
{
	const auto trees = bvs.GetTrees();
	for (uint16_t t = 0; t < trees.size(); ++t)
		for (uint16_t i = 0; i < trees[t].cellCount; ++i)
		{
			const Vyn::sBvsCell& cell = trees[t].cells[i];
			uint32_t listed = 0;
			for (auto* n = bvs.GetSphereNode(cell.sphereList); n != nullptr; n = bvs.GetSphereNode(n->next))
				++listed;
			for (auto* n = bvs.GetBoxNode(cell.boxList); n != nullptr; n = bvs.GetBoxNode(n->next))
				++listed;
			for (auto* n = bvs.GetQuadNode(cell.quadList); n != nullptr; n = bvs.GetQuadNode(n->next))
				++listed;
			ASSERT_EQ(cell.ownObjects, listed) << t << ":" << i;
			// Child-tree roots (no objects, not counted into) excepted, objects below are the total below.
			if (cell.rootFlag == 0)
			{
				const int32_t id = (int32_t{t} << 16) | i;
				ASSERT_EQ(cell.objectsBelow, bvs.CountObjects(id) - cell.ownObjects) << t << ":" << i;
			}
		}
}

void ExpectQueriesMatchBruteForce(const Vyn::CBvs& bvs, const std::set<const void*>& live)
{
	ExpectCountsMatchLists(bvs);
	EXPECT_EQ(BruteForce(bvs, kQueryBoxes[0]), live);
	for (const SQueryBox& box : kQueryBoxes)
	{
		SCOPED_TRACE(testing::Message() << box.minX << "," << box.minY << "," << box.minZ << " .. " << box.maxX << ","
		                                << box.maxY << "," << box.maxZ);
		EXPECT_EQ(CBoxQuery(bvs, box).Run(), BruteForce(bvs, box));
	}
}

TEST(BvsFindCell, SearchesTheDeepestCellThatHoldsTheSphere)
{
	const auto bvs = EngineBvs();
	struct SCase
	{
		Mth::Vector sphere;
		int32_t id;
	};
	const SCase cases[] = {
	    // Quadrants 3, 0, 0, 0 to leaf 277 of tree 0, then 0, 0, 0 in tree 193 and on the lines of the cell at (5, 5).
	    {{5, 0, 5, 1}, (193 << 16) | 21},
	    // Inside that 10-unit cell: it is a leaf, so the same id; on the lines of the 20-unit cell at (10, 10).
	    {{2.5f, 0, 2.5f, 1}, (193 << 16) | 21},
	    {{10, 0, 10, 1}, (193 << 16) | 5},
	    // On the x centre line with radius 0: the lower-x quadrant (2) at the root, then against its x = 0 side
	    // (1, 1, 1, 1) to leaf 234. Tree 150 goes on from there, but its root's square (from the fixed-point
	    // radius, a little inside the exact one) leaves out x = 0, so the search ends at the leaf.
	    {{0, 0, 2.5f, 0}, 234},
	    {{-0.1f, 0, 2.5f, 0}, (150 << 16) | 42},
	    // The root: across the world's centre lines, half outside the world, entirely outside.
	    {{1, 0, 300, 2}, 0},
	    {{635, 0, 0, 10}, 0},
	    {{900, 0, 900, 1}, 0},
	    // On the centre lines of the level-3 cell (160 wide) at (80, 80): that cell.
	    {{80, 0, 80, 5}, 21 + 48},
	    // Height plays no part.
	    {{5, 500, 5, 1}, (193 << 16) | 21},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.sphere.x << "," << c.sphere.z << " r " << c.sphere.w);
		EXPECT_EQ(bvs->FindCell(c.sphere, 0), c.id);
		EXPECT_NE(bvs->GetCell(c.id), nullptr);
	}
}

TEST(BvsInsert, StoresEachTypeAndLinksIntoTheFoundCell)
{
	const auto bvs = EngineBvs();

	// A render instance: the model-space centre through the world matrix, the node kept in the instance.
	SInstance instance;
	instance.sphere = Mth::Vector(1, 0, 0, 1);
	instance.MoveTo(4, 0, 5);
	instance.id = bvs->Insert(instance.Object(), Vyn::kBvsRenderInstance, Vyn::kBvsFlagSecondaryViews, 0x0F0F);
	EXPECT_EQ(instance.id, (193 << 16) | 21);
	ASSERT_NE(instance.node, nullptr);
	EXPECT_EQ(instance.node->x, 5 * 32);
	EXPECT_EQ(instance.node->frameStamp, -1);
	EXPECT_EQ(instance.node->flags, Vyn::kBvsPoolSphere | Vyn::kBvsFlagSecondaryViews);
	EXPECT_EQ(instance.node->value, 0x0F0F);
	EXPECT_EQ(instance.node->type, Vyn::kBvsRenderInstance);
	const Vyn::sBvsCell* cell = bvs->GetCell(instance.id);
	EXPECT_EQ(cell->sphereList, bvs->GetNodeIndex(instance.node));
	EXPECT_EQ(cell->ownObjects, 1);
	EXPECT_EQ(bvs->GetCell(277)->objectsBelow, 1);       // the leaf the child tree continues
	EXPECT_EQ(bvs->GetCell(193 << 16)->objectsBelow, 0); // the child tree's root is not counted into
	EXPECT_EQ(bvs->GetRootCells()[0].objectsBelow, 1);

	// A box beyond the limits: the minimum clamped, the size from the unclamped minimum.
	SBox box;
	box.minimum = Mth::Vector(-2000, 0, -2000);
	box.maximum = Mth::Vector(10, 5, 10);
	box.id = bvs->Insert(box.Object(), Vyn::kBvsSceneGeom, 0, 0xFFFF);
	EXPECT_EQ(box.id, 0);
	const Vyn::sBvsBoxNode* boxNode = bvs->GetBoxNode(bvs->GetRootCells()[0].boxList);
	ASSERT_NE(boxNode, nullptr);
	EXPECT_EQ(boxNode->object, box.Object());
	EXPECT_EQ(boxNode->minX, -1023 * 32);
	EXPECT_EQ(boxNode->minY, 0);
	EXPECT_EQ(boxNode->minZ, -1023 * 32);
	EXPECT_EQ(boxNode->sizeX, 2010 * 32);
	EXPECT_EQ(boxNode->sizeY, 5 * 32);
	EXPECT_EQ(boxNode->sizeZ, 2010 * 32);

	// A box whose maximum lies below its minimum in x has no size there.
	SBox inverted;
	inverted.minimum = Mth::Vector(20, 0, 20);
	inverted.maximum = Mth::Vector(10, 1, 21);
	inverted.id = bvs->Insert(inverted.Object(), Vyn::kBvsSceneGeom, 0, 0xFFFF);
	const Vyn::sBvsBoxNode* invertedNode = bvs->GetBoxNode(bvs->GetCell(inverted.id)->boxList);
	ASSERT_NE(invertedNode, nullptr);
	EXPECT_EQ(invertedNode->object, inverted.Object());
	EXPECT_EQ(invertedNode->sizeX, 0);
	EXPECT_EQ(invertedNode->sizeZ, 32);

	// A particle system far outside: clamped into the fixed-point range, in the root.
	SSphere system;
	system.sphere = Mth::Vector(5000, -5000, 3, 4000);
	system.id = bvs->Insert(system.Object(), Vyn::kBvsParticleSystem, 0, 0xFFFF);
	EXPECT_EQ(system.id, 0);
	const Vyn::sBvsSphereNode* systemNode = bvs->GetSphereNode(bvs->GetRootCells()[0].sphereList);
	ASSERT_NE(systemNode, nullptr);
	EXPECT_EQ(systemNode->x, 1023 * 32);
	EXPECT_EQ(systemNode->y, -1023 * 32);
	EXPECT_EQ(systemNode->radius, 1023 * 32);

	// An occluder quad 4 x 2 standing at (100, 1, 100): centre, half extents and counts cleared.
	SQuad quad;
	quad.corners = {Mth::Vector(98, 0, 100), Mth::Vector(102, 0, 100), Mth::Vector(102, 2, 100),
	                Mth::Vector(98, 2, 100)};
	quad.id = bvs->Insert(quad.Object(), Vyn::kBvsOccluderQuad, 0, 0xFFFF);
	ASSERT_NE(quad.id, 0);
	const Vyn::sBvsQuadNode* quadNode = bvs->GetQuadNode(bvs->GetCell(quad.id)->quadList);
	ASSERT_NE(quadNode, nullptr);
	const Mth::Vector half = Vyn::CBvs::GetQuadHalfExtents(quadNode);
	EXPECT_EQ(half.x, 2.0f);
	EXPECT_EQ(half.y, 1.0f);
	EXPECT_EQ(half.z, 0.0f);
	const Mth::Vector quadSphere = Vyn::CBvs::GetNodeSphere(quadNode);
	EXPECT_EQ(quadSphere.x, 100.0f);
	EXPECT_EQ(quadSphere.y, 1.0f);
	EXPECT_FLOAT_EQ(quadSphere.w, std::sqrt(5.0f));
	EXPECT_EQ(quadNode->hiddenCount, 0u);

	// The root-cell flag lands a small object in the root; the pool bits of the flags stay the allocator's.
	SSphere flagged;
	flagged.sphere = Mth::Vector(300, 0, 300, 1);
	flagged.id = bvs->Insert(flagged.Object(), Vyn::kBvsSplineParticleSystem, Vyn::kBvsFlagRootCell | 0x07, 0xFFFF);
	EXPECT_EQ(flagged.id, 0);
	const Vyn::sBvsSphereNode* flaggedNode = bvs->GetSphereNode(bvs->GetRootCells()[0].sphereList);
	ASSERT_NE(flaggedNode, nullptr);
	EXPECT_EQ(flaggedNode->flags, Vyn::kBvsPoolSphere | Vyn::kBvsFlagRootCell);
	EXPECT_EQ(flaggedNode->radius, 32);

	// A type the BVS does not know and a null object take nothing.
	EXPECT_EQ(bvs->Insert(system.Object(), 5, 0, 0), Vyn::kBvsNoCell);
	EXPECT_EQ(bvs->Insert(nullptr, Vyn::kBvsParticleSystem, 0, 0), Vyn::kBvsNoCell);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolSphere), 3u);
}

TEST(BvsInsert, AFullPoolRefusesAndLeavesTheCellsAlone)
{
	Vyn::CBvs bvs;
	ASSERT_TRUE(bvs.Init(1, 0, 0));
	ASSERT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), 7));
	SInstance first;
	SInstance second;
	first.MoveTo(5, 0, 5);
	second.MoveTo(5, 0, 5);
	first.id = bvs.Insert(first.Object(), Vyn::kBvsRenderInstance, 0, 0xFFFF);
	ASSERT_NE(first.id, Vyn::kBvsNoCell);
	second.id = bvs.Insert(second.Object(), Vyn::kBvsRenderInstance, 0, 0xFFFF);
	EXPECT_EQ(second.id, Vyn::kBvsNoCell);
	EXPECT_EQ(second.node, nullptr);
	EXPECT_EQ(bvs.Update(&second, second.id), Vyn::kBvsNoCell);
	EXPECT_EQ(bvs.GetPoolRefused(Vyn::kBvsPoolSphere), 1u);
	EXPECT_EQ(bvs.GetCell(first.id)->ownObjects, 1);
	EXPECT_EQ(bvs.GetRootCells()[0].objectsBelow, 1);

	// No box and no quad nodes at all.
	SBox box;
	SQuad quad;
	EXPECT_EQ(bvs.Insert(box.Object(), Vyn::kBvsSceneGeom, 0, 0xFFFF), Vyn::kBvsNoCell);
	EXPECT_EQ(bvs.Insert(quad.Object(), Vyn::kBvsOccluderQuad, 0, 0xFFFF), Vyn::kBvsNoCell);
	EXPECT_EQ(bvs.GetPoolRefused(Vyn::kBvsPoolBox), 1u);
	EXPECT_EQ(bvs.GetPoolRefused(Vyn::kBvsPoolQuad), 1u);
	ExpectCountsMatchLists(bvs);
}

TEST(BvsUpdate, KeepsTheCellWhileTheSphereFitsAndMovesItOtherwise)
{
	const auto bvs = EngineBvs();
	struct SCase
	{
		Mth::Vector from;
		Mth::Vector to;
		bool keeps;
	};
	// The 10-unit cell at (5, 5) has a radius of about 7.06.
	const SCase cases[] = {
	    {{5, 0, 5}, {5.1f, 0, 5}, true},
	    {{5, 0, 5}, {5, 80, 5}, true}, // height plays no part
	    {{5, 0, 5}, {9, 0, 9}, true},
	    {{5, 0, 5}, {11, 0, 9}, false},
	    // 6.5 from the centre with radius 1: centre distance squared plus radius squared stays below the cell's
	    // radius squared, yet the sphere reaches past the cell's circle.
	    {{5, 0, 5}, {11.5f, 0, 5}, false},
	    {{5, 0, 5}, {-300, 0, 200}, false},
	    {{5, 0, 5}, {2000, 0, 0}, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y << "," << c.to.z);
		SInstance instance;
		instance.MoveTo(c.from.x, c.from.y, c.from.z);
		instance.id = bvs->Insert(instance.Object(), Vyn::kBvsRenderInstance, Vyn::kBvsFlagReportFlagged, 0x1234);
		ASSERT_EQ(instance.id, (193 << 16) | 21);
		instance.MoveTo(c.to.x, c.to.y, c.to.z);
		const int32_t id = bvs->Update(&instance, instance.id);
		EXPECT_EQ(id == instance.id, c.keeps);
		instance.id = id;
		ASSERT_NE(instance.node, nullptr);
		EXPECT_NEAR(Vyn::CBvs::GetNodeSphere(instance.node).x, std::clamp(c.to.x, -1024.0f, 1023.96875f), 0.03125f);
		// Moved or not, the node keeps its type, flags and value.
		EXPECT_EQ(instance.node->flags, Vyn::kBvsPoolSphere | Vyn::kBvsFlagReportFlagged);
		EXPECT_EQ(instance.node->value, 0x1234);
		const Vyn::sBvsCell* cell = bvs->GetCell(id);
		ASSERT_NE(cell, nullptr);
		EXPECT_EQ(cell->sphereList, bvs->GetNodeIndex(instance.node));
		EXPECT_TRUE(id == 0 || bvs->SphereFitsCell(Vyn::CBvs::GetNodeSphere(instance.node), id));
		// A box touching only the far side of the sphere finds it: the cell's circle holds the whole sphere.
		const Mth::Vector at = Vyn::CBvs::GetNodeSphere(instance.node);
		const SQueryBox edge{at.x + at.w - 0.2f, at.y - 0.1f, at.z - 0.1f, at.x + at.w, at.y + 0.1f, at.z + 0.1f};
		EXPECT_EQ(CBoxQuery(*bvs, edge).Run().count(instance.Object()), 1u);
		EXPECT_TRUE(bvs->Remove(instance.Object(), id));
		EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolSphere), 0u);
	}
}

TEST(BvsRemove, TakesTheNodeOutAndAnswersForStaleIds)
{
	const auto bvs = EngineBvs();
	SSphere near;
	SSphere other;
	near.sphere = Mth::Vector(5, 0, 5, 1);
	other.sphere = Mth::Vector(5, 0, 5, 1);
	near.id = bvs->Insert(near.Object(), Vyn::kBvsParticleSystem, 0, 0xFFFF);
	other.id = bvs->Insert(other.Object(), Vyn::kBvsParticleSystem, 0, 0xFFFF);
	ASSERT_EQ(near.id, other.id);

	// A stale id whose cell does not hold the object, nor the root: false, nothing changes.
	EXPECT_FALSE(bvs->Remove(near.Object(), 277));
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolSphere), 2u);
	EXPECT_EQ(bvs->GetCell(near.id)->ownObjects, 2);
	EXPECT_FALSE(bvs->Remove(near.Object(), Vyn::kBvsNoCell));

	// Removing the first of two from the middle of a list keeps the other linked.
	EXPECT_TRUE(bvs->Remove(near.Object(), near.id));
	EXPECT_EQ(bvs->GetCell(other.id)->ownObjects, 1);
	EXPECT_EQ(bvs->GetSphereNode(bvs->GetCell(other.id)->sphereList)->object, other.Object());
	EXPECT_EQ(bvs->GetCell(277)->objectsBelow, 1);
	EXPECT_FALSE(bvs->Remove(near.Object(), near.id));

	// An object found in the root under a stale id: unlinked and its node back in the pool, the answer false.
	SSphere outside;
	outside.sphere = Mth::Vector(900, 0, 900, 1);
	outside.id = bvs->Insert(outside.Object(), Vyn::kBvsParticleSystem, 0, 0xFFFF);
	ASSERT_EQ(outside.id, 0);
	EXPECT_FALSE(bvs->Remove(outside.Object(), other.id));
	EXPECT_EQ(bvs->GetRootCells()[0].ownObjects, 0);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolSphere), 1u);

	// A removed instance keeps no node: a later update does not bring it back.
	SInstance instance;
	instance.MoveTo(100, 0, 100);
	instance.id = bvs->Insert(instance.Object(), Vyn::kBvsRenderInstance, 0, 0xFFFF);
	EXPECT_TRUE(bvs->Remove(instance.Object(), instance.id));
	EXPECT_EQ(instance.node, nullptr);
	EXPECT_EQ(bvs->Update(&instance, Vyn::kBvsNoCell), Vyn::kBvsNoCell);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolSphere), 1u);
	ExpectCountsMatchLists(*bvs);
}

// Objects of every type come, move and go; after each round every box of the table finds over the cells exactly
// what a scan of all nodes finds.
TEST(BvsInsert, EveryObjectStaysFindableByABoxQuery)
{
	const auto bvs = EngineBvs();
	std::minstd_rand random(87);
	auto uniform = [&](float low, float high)
	{
		return low + (high - low) * static_cast<float>(random() - random.min()) /
		                 static_cast<float>(random.max() - random.min());
	};
	auto radius = [&]
	{
		const float pick = uniform(0, 1);
		return pick < 0.6f ? uniform(0, 3) : pick < 0.9f ? uniform(3, 40) : uniform(40, 300);
	};
	auto coordinate = [&] { return uniform(-700, 700); };

	std::vector<std::unique_ptr<SInstance>> instances(400);
	std::vector<std::unique_ptr<SBox>> boxes(300);
	std::vector<std::unique_ptr<SSphere>> systems(100);
	std::vector<std::unique_ptr<SQuad>> quads(50);
	std::set<const void*> live;
	for (auto& instance : instances)
	{
		instance = std::make_unique<SInstance>();
		instance->sphere = Mth::Vector(uniform(-2, 2), uniform(0, 2), uniform(-2, 2), radius());
		instance->MoveTo(coordinate(), uniform(-50, 50), coordinate());
		const uint8_t flags = uniform(0, 1) < 0.05f ? Vyn::kBvsFlagRootCell : 0;
		instance->id = bvs->Insert(instance->Object(), Vyn::kBvsRenderInstance, flags, 0xFFFF);
		live.insert(instance->Object());
	}
	for (auto& box : boxes)
	{
		box = std::make_unique<SBox>();
		const float x = coordinate();
		const float z = coordinate();
		box->minimum = Mth::Vector(x, uniform(-10, 10), z);
		box->maximum = Mth::Vector(x + radius(), box->minimum.y + uniform(0, 20), z + radius());
		box->id = bvs->Insert(box->Object(), Vyn::kBvsSceneGeom, 0, 0xFFFF);
		live.insert(box->Object());
	}
	for (auto& system : systems)
	{
		system = std::make_unique<SSphere>();
		system->sphere = Mth::Vector(coordinate(), uniform(-10, 10), coordinate(), radius());
		system->id = bvs->Insert(system->Object(), Vyn::kBvsParticleSystem, 0, 0xFFFF);
		live.insert(system->Object());
	}
	for (auto& quad : quads)
	{
		quad = std::make_unique<SQuad>();
		const float x = coordinate();
		const float z = coordinate();
		const float w = uniform(1, 30);
		const float h = uniform(1, 10);
		quad->corners = {Mth::Vector(x, 0, z), Mth::Vector(x + w, 0, z), Mth::Vector(x + w, h, z),
		                 Mth::Vector(x, h, z)};
		quad->id = bvs->Insert(quad->Object(), Vyn::kBvsOccluderQuad, 0, 0xFFFF);
		live.insert(quad->Object());
	}
	// No id names the root of a child tree.
	for (const auto& instance : instances)
		EXPECT_TRUE(instance->id == 0 || (instance->id & 0xFFFF) != 0) << instance->id;
	ExpectQueriesMatchBruteForce(*bvs, live);

	for (int round = 0; round < 3; ++round)
	{
		SCOPED_TRACE(round);
		// Small moves (mostly kept cells), large moves (new cells), and some objects leaving.
		for (auto& instance : instances)
		{
			Mth::Vector& pos = instance->world.GetPos();
			const float step = uniform(0, 1) < 0.7f ? 0.5f : 200.0f;
			instance->MoveTo(pos.x + uniform(-step, step), pos.y, pos.z + uniform(-step, step));
			instance->id = bvs->Update(instance.get(), instance->id);
		}
		for (size_t i = round; i < boxes.size(); i += 7)
			if (boxes[i]->id != Vyn::kBvsNoCell)
			{
				EXPECT_TRUE(bvs->Remove(boxes[i]->Object(), boxes[i]->id));
				boxes[i]->id = Vyn::kBvsNoCell;
				live.erase(boxes[i]->Object());
			}
		for (size_t i = round; i < systems.size(); i += 5)
		{
			EXPECT_TRUE(bvs->Remove(systems[i]->Object(), systems[i]->id));
			systems[i]->sphere.x += 150.0f;
			systems[i]->id = bvs->Insert(systems[i]->Object(), Vyn::kBvsSplineParticleSystem, 0, 0xFFFF);
		}
		for (size_t i = round; i < instances.size(); i += 11)
			if (instances[i]->id != Vyn::kBvsNoCell)
			{
				EXPECT_TRUE(bvs->Remove(instances[i]->Object(), instances[i]->id));
				instances[i]->id = Vyn::kBvsNoCell;
				live.erase(instances[i]->Object());
			}
		ExpectQueriesMatchBruteForce(*bvs, live);
	}
}

} // namespace BvsInsertTests
