/*
 * Checks which pairs a Phys::hkVynCollisionFilter lets through, from the raw layer table up to
 * bodies, mesh children and rays. Most tests ask a filter with the installed pairs and compare its
 * answers with a small case table, so no simulation step runs. The constraint test instead asks
 * the filter owned by a world's manager, because its answer depends on hinges added to and removed
 * from that world. Null body pointers stand in where the filter info alone should decide.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "gel/physics/collision_filter.h"
#include "log_capture.h"
#include "physics_fakes.h"

namespace CollisionFilterTests
{

// Returned by value, so each test has its own table and cannot disturb another.
Phys::hkVynCollisionFilter Installed()
{
	Phys::hkVynCollisionFilter filter;
	filter.EnableInstalledPairs();
	return filter;
}

// The shift binds tighter than the mask, so this reads bit `layer` of the row. `layer` must stay
// below 32, or the shift is undefined.
bool Bit(uint32_t mask, uint32_t layer) { return (mask >> layer & 1u) != 0; }

TEST(CollisionFilterTable, InstallationLeavesASymmetricTableOfLayerPairs)
{
	const Phys::hkVynCollisionFilter filter = Installed();
	// Every pair is set on both of its rows.
	for (uint32_t a = 0; a < Phys::kLayerCount; ++a)
	{
		for (uint32_t b = 0; b < Phys::kLayerCount; ++b)
			EXPECT_EQ(Bit(filter.GetPairMask(a), b), Bit(filter.GetPairMask(b), a)) << a << " " << b;
	}
}

struct SRowCase
{
	uint32_t layer;
	uint32_t collidesWith; // the mask the row must have
};

TEST(CollisionFilterTable, RowsOfTheNamedLayers)
{
	const Phys::hkVynCollisionFilter filter = Installed();
	// Layer 2 with everything; 16-21 with one another (not themselves), 2-4, 6 and 8; 22 only with 2 and 16.
	const uint32_t group16to21 = 0x003F0000;
	// 0x15C is bits 2, 3, 4, 6 and 8. Row 16 therefore works out as 0x003E0000 | 0x15C |
	// 0x00400000 = 0x007E015C, while 17 and 21 lack bit 22.
	const SRowCase cases[] = {
	    {2, 0xFFFFFFFF},
	    {16, (group16to21 & ~(1u << 16)) | 0x0000015C | 1u << 22},
	    {17, (group16to21 & ~(1u << 17)) | 0x0000015C},
	    {21, (group16to21 & ~(1u << 21)) | 0x0000015C},
	    {22, 1u << 2 | 1u << 16},
	    {30, 1u << 2 | 1u << 24},
	};
	for (const SRowCase& row : cases)
		EXPECT_EQ(filter.GetPairMask(row.layer), row.collidesWith) << row.layer;
	// The diagonal is the exception inside the group: a layer of 16-21 meets the other five but
	// not itself.
	for (uint32_t a = 16; a <= 21; ++a)
	{
		for (uint32_t b = 16; b <= 21; ++b)
			EXPECT_EQ(Bit(filter.GetPairMask(a), b), a != b) << a << " " << b;
	}
}

TEST(CollisionFilterTable, LayersOutsideTheTableAreRefused)
{
	// Starts without the installed pairs, so rows 5 and 7 hold exactly the one bit set below.
	Phys::hkVynCollisionFilter filter;
	EXPECT_FALSE(filter.EnableCollisionsBetween(32, 1));
	EXPECT_FALSE(filter.DisableCollisionsBetween(1, 40));
	EXPECT_TRUE(filter.EnableCollisionsBetween(5, 7));
	EXPECT_EQ(filter.GetPairMask(5), 1u << 7);
	EXPECT_EQ(filter.GetPairMask(7), 1u << 5);
	// The pair is given in the other order than when it was enabled, and row 5 must still be
	// cleared.
	EXPECT_TRUE(filter.DisableCollisionsBetween(7, 5));
	EXPECT_EQ(filter.GetPairMask(5), 0u);
}

struct SPairCase
{
	uint32_t a;
	uint32_t b;
	bool collide;
};

TEST(CollisionFilterPairs, LayersAndGroupsDecide)
{
	const Phys::hkVynCollisionFilter filter = Installed();
	// Two cases isolate the group rule: layer 2 meets itself in the table, so (2, 9) against (2,
	// 9) fails through the shared group alone. Group 0 does not count as shared, since 16 and 17
	// collide there. The first and last cases are refused by the table.
	const SPairCase cases[] = {
	    {Phys::MakeFilterInfo(16, 0), Phys::MakeFilterInfo(16, 0), false},
	    {Phys::MakeFilterInfo(16, 0), Phys::MakeFilterInfo(17, 0), true},
	    {Phys::MakeFilterInfo(16, 4), Phys::MakeFilterInfo(17, 4), false}, // the same group never collides
	    {Phys::MakeFilterInfo(2, 9), Phys::MakeFilterInfo(2, 9), false},
	    {Phys::MakeFilterInfo(16, 4), Phys::MakeFilterInfo(17, 5), true},
	    {Phys::MakeFilterInfo(2, 0), Phys::MakeFilterInfo(31, 0), true},
	    {Phys::MakeFilterInfo(22, 0), Phys::MakeFilterInfo(17, 0), false},
	};
	for (const SPairCase& row : cases)
		EXPECT_EQ(filter.CollidablesCollide({nullptr, row.a}, {nullptr, row.b}), row.collide) << row.a << " " << row.b;
}

TEST(CollisionFilterPairs, BodiesJoinedByAConstraintNeverCollide)
{
	PhysicsFakes::SWorld world;
	Host::PhysicsRef<Host::PhysicsBody> a = PhysicsFakes::MakeBox({0.0f, 0.0f, 0.0f});
	Host::PhysicsRef<Host::PhysicsBody> b = PhysicsFakes::MakeBox({0.0f, 1.2f, 0.0f});
	Host::PhysicsRef<Host::PhysicsBody> c = PhysicsFakes::MakeBox({0.0f, 2.4f, 0.0f});
	for (Host::PhysicsBody* body : {a.Get(), b.Get(), c.Get()})
		world.World().AddBody(*body, true);
	// Held by reference, so the same live filter answers before, during and after the hinge.
	const Phys::hkVynCollisionFilter& filter = world.manager.GetCollisionFilter();
	// Layer 2 collides with everything, itself included, so a later refusal can come only from the
	// constraint.
	EXPECT_TRUE(filter.CollidablesCollide({a.Get(), 2}, {b.Get(), 2}));

	Host::PhysicsRef<Host::PhysicsConstraint> hinge(Host::CreateHinge(*a, *b, {0.0f, 0.6f, 0.0f}, {1.0f, 0.0f, 0.0f}));
	ASSERT_TRUE(world.World().AddConstraint(*hinge));
	EXPECT_FALSE(filter.CollidablesCollide({a.Get(), 2}, {b.Get(), 2}));
	EXPECT_FALSE(filter.CollidablesCollide({b.Get(), 2}, {a.Get(), 2}));
	// c is in the same world but not joined to a, so the hinge must block its own pair and no
	// other.
	EXPECT_TRUE(filter.CollidablesCollide({a.Get(), 2}, {c.Get(), 2}));

	ASSERT_TRUE(world.World().RemoveConstraint(*hinge));
	EXPECT_TRUE(filter.CollidablesCollide({a.Get(), 2}, {b.Get(), 2}));
	for (Host::PhysicsBody* body : {a.Get(), b.Get(), c.Get()})
		world.World().RemoveBody(*body);
}

class CChildren final : public Host::IPhysicsShapeContainer
{
public:
	// The key's index is itself the child info, which lets a case choose flags without building a
	// mesh.
	uint32_t GetChildInfo(const Host::PhysicsChildKey& key) const override { return key.index; }
};

struct SChildCase
{
	uint32_t childInfo;
	uint32_t rayFilterInfo;
	bool bodyHits;
	bool rayHits;
};

TEST(CollisionFilterChildren, FlagsOfAChildDecideForBodiesAndRays)
{
	const Phys::hkVynCollisionFilter filter = Installed();
	const CChildren children;
	// The upper 16 bits of a ray's info are the flags it requires, the lower ones those it
	// excludes: 0x08000000 >> 16 = 0x800. Child 0x010 lacks that flag and is missed, while child
	// 0x800 has it and is hit.
	const SChildCase cases[] = {
	    {0x800, 0x10, true, true},
	    {0x000, 0x10, false, true},        // not collidable for bodies; a ray does not ask for the flag
	    {0x810, 0x10, false, false},       // excluded from bodies, and from rays that exclude 0x10
	    {0x810, 0x00, false, true},        // a ray that excludes nothing
	    {0x010, 0x08000000, false, false}, // a ray that requires 0x800
	    {0x800, 0x08000000, true, true},
	};
	for (const SChildCase& row : cases)
	{
		const Host::PhysicsChildKey key{Host::PhysicsChildKey::Kind::Triangle, 0, row.childInfo};
		EXPECT_EQ(filter.BodyCollidesWithChild({nullptr, 2}, children, key), row.bodyHits) << row.childInfo;
		EXPECT_EQ(filter.RayHitsChild(row.rayFilterInfo, children, key), row.rayHits) << row.childInfo;
	}
}

TEST(CollisionFilterRays, TheRaysLayerReadsTheTableAndOneOutsideItHitsNothing)
{
	// Must exist before the first ray is cast, so that the message about a refused layer is
	// captured.
	LogTest::CLogCapture log;
	const Phys::hkVynCollisionFilter filter = Installed();
	EXPECT_TRUE(filter.RayHitsCollidable(12, {nullptr, 4}));
	EXPECT_TRUE(filter.RayHitsCollidable(12, {nullptr, 5}));
	EXPECT_FALSE(filter.RayHitsCollidable(13, {nullptr, 4}));
	EXPECT_FALSE(filter.RayHitsCollidable(13, {nullptr, 5}));
	// Groups do not matter to rays.
	EXPECT_TRUE(filter.RayHitsCollidable(12, {nullptr, Phys::MakeFilterInfo(4, 7)}));
	EXPECT_FALSE(filter.RayHitsCollidable(32, {nullptr, 2}));
	EXPECT_FALSE(filter.RayHitsCollidable(0xFFFFFFFFu, {nullptr, 2}));
	// Two rays were out of range but one line is expected, and it names the first of them, layer
	// 32.
	EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
	EXPECT_TRUE(log.Contains("a ray of layer 32 (not 0-31) hits nothing")) << log.Text();
}

} // namespace CollisionFilterTests
