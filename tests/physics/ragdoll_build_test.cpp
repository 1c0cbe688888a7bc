// Our ragdoll tool's builder: a description over a skeleton becomes a ragdoll file with its bodies between their bones
// and its joints at theirs, and a description that breaks a rule is refused with its line.
#include <gtest/gtest.h>

#include <string>

#include "core/crc.h"
#include "gel/physics/ragdoll.h"
#include "ragdoll_build.h"
#include "render/scene/skeleton.h"
#include "skeleton_image.h"

namespace RagdollBuildTests
{

using namespace Crc::literals;

Gfx::CSkeletonData Skeleton()
{
	// Each offset is relative to the parent bone, so the heights add up: hips 1.0, spine 1.2,
	// chest 1.5 and neck 1.7. The tests work out their positions from these.
	TestSupport::CSkeletonImage image;
	image.Bone("hips"_crc, 0, {0.0f, 1.0f, 0.0f, 1.0f})
	    .Bone("spine"_crc, "hips"_crc, {0.0f, 0.2f, 0.0f, 1.0f})
	    .Bone("chest"_crc, "spine"_crc, {0.0f, 0.3f, 0.0f, 1.0f})
	    .Bone("neck"_crc, "chest"_crc, {0.0f, 0.2f, 0.0f, 1.0f});
	Gfx::CSkeletonData data;
	Core::SImageError error;
	// An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
	// function that returns one.
	EXPECT_TRUE(data.Load(image.Build(), false, error));
	return data;
}

TEST(RagdollBuild, BodiesStandBetweenTheirBonesAndJointsAtTheirs)
{
	const Gfx::CSkeletonData skeleton = Skeleton();
	std::string error;
	// A body statement names its bone, the bone it reaches to, its shape, sizes and mass. Comments
	// and blank lines are passed over.
	const auto file = RagdollTool::BuildRagdoll(skeleton,
	                                            "# two bodies\n"
	                                            "body hips spine box 0.2 0.1 0.1 10\n"
	                                            "body chest neck sphere 0.15 8   # the chest\n"
	                                            "\n"
	                                            "joint chest hinge 1 0 0\n",
	                                            error);
	ASSERT_FALSE(file.empty()) << error;
	Core::SImageError fault;
	const auto data = Phys::CRagdollData::Load(file, fault);
	ASSERT_NE(data, nullptr);
	ASSERT_EQ(data->GetBoneCount(), 2u);
	EXPECT_EQ(data->GetBodies()[0].bone, "hips"_crc);
	// Halfway between hips and spine: (1.0 + 1.2) / 2 = 1.1. The chest's body likewise stands at
	// (1.5 + 1.7) / 2 = 1.6.
	EXPECT_NEAR(data->GetBodies()[0].position.y, 1.1f, 1e-5f);
	EXPECT_NEAR(data->GetBodies()[1].position.y, 1.6f, 1e-5f);
	EXPECT_EQ(data->GetBodies()[1].shape, Phys::ERagdollShape::Sphere);
	ASSERT_EQ(data->GetConstraints().size(), 1u);
	// The chest's parent spine has no body: the joint goes to the hips.
	EXPECT_EQ(data->GetConstraints()[0].bodyA, 0u);
	EXPECT_EQ(data->GetConstraints()[0].bodyB, 1u);
	// The joint sits at the chest bone itself, at 1.5, and not at the middle of the chest's body
	// at 1.6.
	EXPECT_NEAR(data->GetConstraints()[0].pivot.y, 1.5f, 1e-5f);
	EXPECT_EQ(data->GetConstraints()[0].kind, Host::PhysicsConstraintKind::Hinge);
}

TEST(RagdollBuild, ABrokenDescriptionIsRefusedWithItsLine)
{
	const Gfx::CSkeletonData skeleton = Skeleton();
	const struct
	{
		const char* text;
		const char* fault;
	} cases[] = {
	    {"body tail - box 0.1 0.1 0.1 1\n", "line 1: the skeleton has no bone tail"},
	    {"body hips - box 0.1 0.1 0.1 1\nbody hips - sphere 0.1 1\n", "line 2: a second body for hips"},
	    {"body hips - cone 0.1 1\n", "line 1: unknown shape cone"},
	    {"body hips - box 0.1 0.1\n", "line 1: a body needs its sizes and mass"},
	    {"body hips - box 0.1 0.1 0.1 1 extra\n", "line 1: more than the statement takes: extra"},
	    {"body chest - box 0.1 0.1 0.1 1\njoint chest ball\n",
	     "line 2: a joint needs bodies for chest and an ancestor of it"},
	    {"body hips - box 0.1 0.1 0.1 1\nbody chest - box 0.1 0.1 0.1 1\njoint chest hinge 1 0\n",
	     "line 3: a hinge needs its axis"},
	    {"bone hips\n", "line 1: unknown statement bone"},
	    {"body hips - box -0.1 0.1 0.1 1\n", "line 0: the bodies and joints break a rule of the ragdoll file"},
	    {"# nothing\n", "line 0: the bodies and joints break a rule of the ragdoll file"},
	};
	for (const auto& c : cases)
	{
		std::string error;
		EXPECT_TRUE(RagdollTool::BuildRagdoll(skeleton, c.text, error).empty()) << c.text;
		// Searching backwards from position 0 can match only at the very start, so this asks
		// whether the error begins with the expected text; more detail may follow it.
		EXPECT_EQ(error.rfind(c.fault, 0), 0u) << c.text << " -> " << error;
	}
}

} // namespace RagdollBuildTests
