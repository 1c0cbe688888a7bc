// Model collision capsules: the build from the script capsule array, the queries against a posed body under the
// model's matrix (segment, capsule, point, bone capsule and volume), and the sets shared by bone count.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/crc.h"
#include "gel/physics/model_coll_capsules.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace ModelCollCapsulesTests
{

using Mth::Matrix;
using Mth::Vector;

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

Vector P(float x, float y, float z) { return {x, y, z, 1.0f}; }

void ExpectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-4f)
{
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

Matrix Translation(float x, float y, float z)
{
	Matrix m;
	m.Ident();
	m[Mth::POS] = P(x, y, z);
	return m;
}

// A capsule structure of the script array.
struct SCapsuleData
{
	const char* bone;
	float radius = -1.0f; // -1: no "Radius"
	bool angles = false;
	float length = 0.0f;
	Vector offset;
};

SCapsuleData Cap(const char* bone, float radius = -1.0f, bool angles = false, float length = 0.0f, Vector offset = {})
{
	return {bone, radius, angles, length, offset};
}

Script::CArray* MakeArray(Script::CArray& array, const std::vector<SCapsuleData>& rows)
{
	EXPECT_TRUE(array.SetSizeAndType(static_cast<uint32_t>(rows.size()), Script::ESymbolType::Structure));
	for (uint32_t i = 0; i < rows.size(); ++i)
	{
		auto* data = new Script::CStruct;
		data->AddChecksum(Name("bone"), Name(rows[i].bone));
		if (rows[i].radius >= 0.0f)
			data->AddFloat(Name("Radius"), rows[i].radius);
		if (rows[i].angles)
		{
			data->AddVector(Name("ANGLES"), 0.0f, 0.0f, 0.0f);
			data->AddFloat(Name("length"), rows[i].length);
		}
		if (!(rows[i].offset == Vector()))
			data->AddVector(Name("Offset"), rows[i].offset);
		array.SetStructure(i, data);
	}
	return &array;
}

// root (0) at the origin; spine (1) at (0, 1, 0) and head (2) at (0, 2, 0) above it; arm (3) at (1, 1, 0) off the
// spine. Bind poses are plain translations.
struct SBody
{
	std::array<uint32_t, 4> names{Name("root"), Name("spine"), Name("head"), Name("arm")};
	std::array<int32_t, 4> parents{-1, 0, 1, 1};
	std::array<Matrix, 4> inverseBind{Translation(0, 0, 0), Translation(0, -1, 0), Translation(0, -2, 0),
	                                  Translation(-1, -1, 0)};
	std::vector<Vector> scales;

	Gfx::SCollSkeleton Skeleton() const { return {names, parents, inverseBind, {}, scales}; }
};

// spine radius 0.5 then replaced by 0.6; head 0.25 pointing along its bind "at" row; no capsule for root or arm.
const std::vector<SCapsuleData> kBodyCapsules = {Cap("spine", 0.5f), Cap("head", 0.25f, true, 1.0f), Cap("root", 9.0f),
                                                 Cap("spine", 0.6f)};

class BodyTest : public ::testing::Test
{
protected:
	void SetUp() override { ASSERT_TRUE(set.Build(body.Skeleton(), MakeArray(array, kBodyCapsules))); }

	SBody body;
	Script::CArray array;
	Gfx::CModelCollCapsules set{4};
	Matrix identity = Translation(0, 0, 0);
};

TEST_F(BodyTest, BuildFollowsTheScriptArray)
{
	EXPECT_EQ(set.GetCapsule(0), nullptr) << "bone 0 never gets a capsule";
	EXPECT_EQ(set.GetCapsule(3), nullptr);
	const Gfx::CModelCollCapsule* spine = set.GetCapsule(1);
	ASSERT_NE(spine, nullptr);
	EXPECT_EQ(spine->m_radius, 0.6f) << "the last structure for a bone defines it";
	ExpectNear(spine->m_endA, P(0, 0, 0)); // without ANGLES: from the parent's bind position
	ExpectNear(spine->m_endB, P(0, 1, 0));
	const Gfx::CModelCollCapsule* head = set.GetCapsule(2);
	ASSERT_NE(head, nullptr);
	ExpectNear(head->m_endA, P(0, 2, 1)); // ANGLES (0, 0, 0): along the bind "at" row by length
	ExpectNear(head->m_endB, P(0, 2, 0));

	Script::CArray plain;
	SBody other;
	Gfx::CModelCollCapsules defaults(4);
	ASSERT_TRUE(defaults.Build(other.Skeleton(), MakeArray(plain, {Cap("arm")})));
	ASSERT_NE(defaults.GetCapsule(3), nullptr);
	EXPECT_EQ(defaults.GetCapsule(3)->m_radius, Gfx::kDefaultCapsuleRadius);

	Gfx::CModelCollCapsules mismatched(3);
	EXPECT_FALSE(mismatched.Build(other.Skeleton(), &plain)) << "a skeleton of another length is refused";
}

TEST_F(BodyTest, CapsulesFollowTheModelMatrix)
{
	// A quarter turn about z, then 10 along x: (0, 1, 0) lands on (9, 0, 0).
	Matrix world;
	Mth::CreateRotateZMatrix(world, Mth::kPi * 0.5f);
	world[Mth::POS] = P(10, 0, 0);
	Gfx::SCapsuleShape spine = set.GetBoneCapsule(body.Skeleton(), 1, world);
	ExpectNear(spine.a, P(10, 0, 0));
	ExpectNear(spine.b, P(9, 0, 0));
	EXPECT_NEAR(spine.radius, 0.6f, 1e-6f);

	// The same segment misses the body at rest and hits it once moved.
	const Mth::Line segment{P(9.5f, -2, 0), P(9.5f, 2, 0)};
	EXPECT_EQ(set.TestSegment(segment, body.Skeleton(), identity, Gfx::kAllCapsuleBones, 0, 0).bone, -1);
	Gfx::SCapsuleSegmentHit hit = set.TestSegment(segment, body.Skeleton(), world, Gfx::kAllCapsuleBones, 0, 0);
	EXPECT_EQ(hit.bone, 1);
	EXPECT_NEAR(hit.parameter, 1.4f / 4.0f, 1e-4f);

	SBody scaled;
	scaled.scales = {P(1, 1, 1), P(1, 2, 0.5f), P(1, 1, 1), P(1, 1, 1)};
	EXPECT_NEAR(set.GetBoneCapsule(scaled.Skeleton(), 1, world).radius, 1.2f, 1e-6f) << "the largest scale";
	EXPECT_EQ(set.GetBoneCapsule(scaled.Skeleton(), 7, world).radius, 0.0f) << "a bone out of range";
}

TEST_F(BodyTest, SegmentKeepsTheFirstContact)
{
	const Gfx::SCollSkeleton skeleton = body.Skeleton();
	// Across the spine at half height: the wall at x = -0.6.
	const Mth::Line across{P(-2, 0.5f, 0), P(2, 0.5f, 0)};
	Gfx::SCapsuleSegmentHit hit = set.TestSegment(across, skeleton, identity, Gfx::kAllCapsuleBones, 0, 0);
	EXPECT_EQ(hit.bone, 1);
	EXPECT_NEAR(hit.parameter, 0.35f, 1e-4f);
	EXPECT_NEAR(hit.depth, 0.6f - 4.0f * 0.35f, 1e-4f);
	ExpectNear(hit.contact, P(-0.6f, 0.5f, 0));
	EXPECT_NEAR(hit.normal.x, -0.6f / std::sqrt(0.61f), 1e-4f);

	// Scale 2 and extra 0.1 widen the spine to 1.3; the contact moves back along the normal by the extra.
	hit = set.TestSegment(across, skeleton, identity, Gfx::kAllCapsuleBones, 2.0f, 0.1f);
	EXPECT_NEAR(hit.parameter, 0.7f / 4.0f, 1e-4f);
	EXPECT_NEAR(hit.contact.x, -1.3f - 0.1f * hit.normal.x, 1e-4f);

	// Straight down through the head, then the spine: the head is met first.
	const Mth::Line down{P(0, 3, 0), P(0, -1, 0)};
	hit = set.TestSegment(down, skeleton, identity, Gfx::kAllCapsuleBones, 0, 0);
	EXPECT_EQ(hit.bone, 2);
	EXPECT_NEAR(hit.parameter, 0.75f / 4.0f, 1e-4f);
	hit = set.TestSegment(down, skeleton, identity, Name("spine"), 0, 0);
	EXPECT_EQ(hit.bone, 1) << "a named bone is tested alone";
	EXPECT_NEAR(hit.parameter, 1.4f / 4.0f, 1e-4f);

	// Through where the arm lies: the arm has no capsule and is never reported.
	const Mth::Line throughArm{P(0.8f, 1, -1), P(0.8f, 1, 1)};
	EXPECT_EQ(set.TestSegment(throughArm, skeleton, identity, Gfx::kAllCapsuleBones, 0, 0).bone, -1);
	EXPECT_EQ(set.TestSegment(throughArm, skeleton, identity, Name("arm"), 0, 0).bone, -1);
}

TEST_F(BodyTest, CapsuleAndPointQueries)
{
	const Gfx::SCollSkeleton skeleton = body.Skeleton();
	// A capsule along z one unit from the spine's axis, radius 0.5: 0.1 deep at its middle.
	const Gfx::SCapsuleShape query{P(1, 0.5f, -1), P(1, 0.5f, 1), 0.5f};
	Gfx::SCapsuleHit hit = set.TestCapsule(query, skeleton, identity, Gfx::kAllCapsuleBones, 0, 0);
	EXPECT_EQ(hit.bone, 1);
	EXPECT_NEAR(hit.depth, 0.1f, 1e-4f);
	EXPECT_NEAR(hit.parameter, 0.5f, 1e-4f);
	EXPECT_EQ(set.TestCapsule(query, skeleton, identity, Name("head"), 0, 0).bone, -1);

	// A point inside both the spine and the head: the last bone in order answers.
	Gfx::SCapsulePointHit point = set.TestPoint(P(0.2f, 1.5f, 0), skeleton, identity, Gfx::kAllCapsuleBones, 0, 0);
	EXPECT_EQ(point.bone, 2);
	ExpectNear(point.offset, {0.2f, 0, 0, 0});
	EXPECT_EQ(set.TestPoint(P(0.7f, 1.5f, 0), skeleton, identity, Gfx::kAllCapsuleBones, 0, 0).bone, -1);
	// A named bone without a capsule is tested with radius 0 plus the extra.
	point = set.TestPoint(P(0.5f, 1.2f, 0), skeleton, identity, Name("arm"), 0, 0.5f);
	EXPECT_EQ(point.bone, 3);
	ExpectNear(point.offset, {0, 0.2f, 0, 0});
}

TEST_F(BodyTest, BoneVolumeIsACylinderAndASphere)
{
	const Gfx::SCollSkeleton skeleton = body.Skeleton();
	const float r = 0.6f;
	EXPECT_NEAR(set.GetBoneVolume(skeleton, identity, Name("spine")), r * r * 3.1415927f + r * r * r * 4.1887903f,
	            1e-5f);
	EXPECT_EQ(set.GetBoneVolume(skeleton, identity, Name("arm")), 0.0f);
	EXPECT_EQ(set.GetBoneVolume(skeleton, identity, Name("root")), 0.0f);
}

TEST_F(BodyTest, EditChangesOneCapsuleOfTheSet)
{
	const Gfx::SCollSkeleton skeleton = body.Skeleton();
	Gfx::SCapsuleEdit edit;
	edit.radius = 0.4f;
	edit.offset = Vector(0.5f, 0, 0, 1);
	// The head's bind matrix (at (0, 2, 0)) turned a quarter about x: its translation goes to (0, 0, 2) and its z row
	// to (0, -1, 0), so the far end lies one unit along that from there.
	edit.angles = Vector(90, 0, 0, 0);
	edit.length = 1.0f;
	ASSERT_TRUE(set.EditCapsule(skeleton, Name("head"), edit));
	const Gfx::CModelCollCapsule* head = set.GetCapsule(2);
	EXPECT_EQ(head->m_radius, 0.4f);
	ExpectNear(head->m_offset, {0.5f, 0, 0, 0});
	ExpectNear(head->m_endA, P(0, -1, 2));
	ExpectNear(head->m_endB, P(0, 2, 0));

	// Only what is given changes; a bone without a capsule, or a skeleton of another length, changes nothing.
	Gfx::SCapsuleEdit radiusOnly;
	radiusOnly.radius = 0.7f;
	ASSERT_TRUE(set.EditCapsule(skeleton, Name("spine"), radiusOnly));
	EXPECT_EQ(set.GetCapsule(1)->m_radius, 0.7f);
	ExpectNear(set.GetCapsule(1)->m_endA, P(0, 0, 0));
	EXPECT_FALSE(set.EditCapsule(skeleton, Name("arm"), radiusOnly));
	EXPECT_EQ(set.GetCapsule(3), nullptr);
	Gfx::SCollSkeleton shorter = skeleton;
	shorter.names = shorter.names.first(3);
	EXPECT_FALSE(set.EditCapsule(shorter, Name("head"), radiusOnly));
	EXPECT_EQ(head->m_radius, 0.4f);
}

TEST(ModelCollCapsules, OffsetMovesTheBoneEndThroughItsRotation)
{
	SBody body;
	Script::CArray array;
	Gfx::CModelCollCapsules set(4);
	ASSERT_TRUE(set.Build(body.Skeleton(), MakeArray(array, {Cap("head", 0.25f, false, 0.0f, {0.5f, 0, 0, 0})})));
	Matrix world;
	Mth::CreateRotateZMatrix(world, Mth::kPi * 0.5f);
	Gfx::SCapsuleShape head = set.GetBoneCapsule(body.Skeleton(), 2, world);
	ExpectNear(head.a, P(-1, 0, 0));
	ExpectNear(head.b, P(-2, 0.5f, 0));
}

TEST(ModelCollCapsules, SetsAreSharedByBoneCount)
{
	SBody first;
	SBody second;
	Script::CArray array;
	MakeArray(array, kBodyCapsules);
	Gfx::CCollCapsuleRegistry registry;
	EXPECT_EQ(registry.Find(4), nullptr);
	Gfx::CModelCollCapsules& a = registry.Acquire(first.Skeleton(), &array);
	Gfx::CModelCollCapsules& b = registry.Acquire(second.Skeleton(), &array);
	EXPECT_EQ(&a, &b);
	EXPECT_EQ(a.GetRefCount(), 2);
	ASSERT_NE(a.GetCapsule(1), nullptr);
	registry.Release(4);
	EXPECT_EQ(registry.Find(4), &a);
	registry.Release(4);
	EXPECT_EQ(registry.Find(4), nullptr) << "the last release frees the set";
	registry.Release(4);

	// Models hold their references through the same counts; a set of no registry is not counted.
	Gfx::CModelCollCapsules& c = registry.Acquire(first.Skeleton(), &array);
	EXPECT_TRUE(registry.AddRef(c));
	EXPECT_EQ(c.GetRefCount(), 2);
	Gfx::CModelCollCapsules loose(4);
	EXPECT_FALSE(registry.AddRef(loose));
	registry.Release(static_cast<Gfx::IModelCollCapsules&>(c));
	registry.Release(static_cast<Gfx::IModelCollCapsules&>(c));
	EXPECT_EQ(registry.Find(4), nullptr);
}

} // namespace ModelCollCapsulesTests
