// The bridge between an animation skeleton and a ragdoll: the skeleton copy's names, parents and reference pose, the
// bone-name rule, and poses mapped skeleton -> ragdoll -> skeleton.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/crc.h"
#include "core/mem_no_alloc.h"
#include "gel/physics/ragdoll.h"
#include "gel/physics/ragdoll_skeleton.h"
#include "render/scene/skeleton.h"
#include "skeleton_image.h"

namespace RagdollSkeletonTests
{

using namespace Crc::literals;

Gfx::CSkeletonData Load(const TestSupport::CSkeletonImage& image)
{
	Gfx::CSkeletonData data;
	Core::SImageError error;
	EXPECT_TRUE(data.Load(image.Build(), false, error)) << error.Describe();
	return data;
}

void ExpectNear(const Mth::Matrix& a, const Mth::Matrix& b, float tolerance, const char* what)
{
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(a[r][c], b[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

TEST(RagdollSkeleton, TheCopyNamesBonesByChecksumAndFindsTheirParents)
{
	TestSupport::CSkeletonImage image;
	// A small checksum keeps its leading zeros; a parent the data lacks counts as bone 0.
	image.Bone(0x00001234u, 0)
	    .Bone("spine"_crc, 0x00001234u, {0.0f, 1.0f, 0.0f, 1.0f})
	    .Bone("arm"_crc, "spine"_crc, {0.5f, 0.0f, 0.0f, 1.0f})
	    .Bone("lost"_crc, "nowhere"_crc, {0.0f, 0.0f, 2.0f, 1.0f});
	const Gfx::CSkeletonData data = Load(image);
	const Phys::CAnimSkeleton skeleton(data);
	ASSERT_EQ(skeleton.GetBoneCount(), 4);
	EXPECT_STREQ(skeleton.GetBoneName(0), "0x00001234");
	char arm[16];
	std::snprintf(arm, sizeof(arm), "0x%08x", "arm"_crc);
	EXPECT_STREQ(skeleton.GetBoneName(2), arm);
	const int parents[] = {-1, 0, 1, 0};
	for (int j = 0; j < 4; ++j)
		EXPECT_EQ(skeleton.GetParent(j), parents[j]) << j;
	// The reference pose stacks the bind translations: the arm stands 1 up and 0.5 across.
	ExpectNear(skeleton.GetReferenceLocal(2),
	           Mth::Matrix(Mth::Vector(1, 0, 0, 0), Mth::Vector(0, 1, 0, 0), Mth::Vector(0, 0, 1, 0),
	                       Mth::Vector(0.5f, 0.0f, 0.0f, 1.0f)),
	           1e-6f, "arm local");
	const Mth::Vector at = skeleton.GetReferenceModel()[2][Mth::POS];
	EXPECT_NEAR(at.x, 0.5f, 1e-6f);
	EXPECT_NEAR(at.y, 1.0f, 1e-6f);

	// The name rule: the ten-character text of the ragdoll bone's checksum, nothing shorter or longer.
	const struct
	{
		const char* text;
		uint32_t bone;
		bool match;
	} cases[] = {
	    {"0x00001234", 0x1234u, true},     {"0x1234", 0x1234u, false},         {"0x00001234 ", 0x1234u, false},
	    {"0xdeadbeef", 0xDEADBEEFu, true}, {"0xDEADBEEF", 0xDEADBEEFu, false}, {nullptr, 0x1234u, false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Phys::MatchBoneName(c.text, c.bone), c.match) << (c.text != nullptr ? c.text : "(null)");
}

TEST(RagdollSkeleton, APoseMappedToTheRagdollAndBackIsKept)
{
	// A chain of five bones; the ragdoll has bodies for three of them (one turned a quarter about z and off the
	// bone's point), and a body for a bone the skeleton lacks.
	TestSupport::CSkeletonImage image;
	image.Bone("root"_crc, 0)
	    .Bone("pelvis"_crc, "root"_crc, {0.0f, 1.0f, 0.0f, 1.0f})
	    .Bone("chest"_crc, "pelvis"_crc, {0.0f, 0.5f, 0.0f, 1.0f})
	    .Bone("neck"_crc, "chest"_crc, {0.0f, 0.3f, 0.0f, 1.0f})
	    .Bone("head"_crc, "neck"_crc, {0.0f, 0.2f, 0.0f, 1.0f});
	const Gfx::CSkeletonData data = Load(image);
	const Phys::CAnimSkeleton skeleton(data);
	const float half = std::sqrt(0.5f);
	std::vector<Phys::SRagdollBodyDesc> bodies = {
	    {"pelvis"_crc, Phys::ERagdollShape::Box, {0.2f, 0.1f, 0.1f}, 5.0f, {0.0f, 1.0f, 0.0f}, {}},
	    {"chest"_crc, Phys::ERagdollShape::Box, {0.2f, 0.2f, 0.1f}, 5.0f, {0.1f, 1.6f, 0.0f}, {0.0f, 0.0f, half, half}},
	    {"head"_crc, Phys::ERagdollShape::Sphere, {0.1f, 0.0f, 0.0f}, 2.0f, {0.0f, 2.0f, 0.0f}, {}},
	    {"tail"_crc, Phys::ERagdollShape::Sphere, {0.1f, 0.0f, 0.0f}, 1.0f, {0.0f, 0.8f, -0.3f}, {}},
	};
	Core::SImageError error;
	const auto ragdoll = Phys::CRagdollData::Load(Phys::WriteRagdollFile(bodies, {}), error);
	ASSERT_NE(ragdoll, nullptr) << error.Describe();
	const Phys::CSkeletonMapper mapper(skeleton, *ragdoll);
	EXPECT_EQ(mapper.GetPairCount(), 3);
	const int ragdollOf[] = {-1, 0, 1, -1, 2};
	for (int j = 0; j < 5; ++j)
		EXPECT_EQ(mapper.GetRagdollBoneOf(j), ragdollOf[j]) << j;
	EXPECT_EQ(mapper.GetAnimBoneOf(3), -1);
	EXPECT_EQ(mapper.GetAnimBoneOf(7), -1);

	// The reference pose maps onto the ragdoll's own pose.
	std::vector<Mth::Matrix> ragdollPose(4);
	mapper.AnimToRagdoll(skeleton.GetReferenceModel(), ragdollPose);
	for (size_t i = 0; i < 3; ++i)
		ExpectNear(ragdollPose[i], Phys::TransformOf(bodies[i].rotation, bodies[i].position), 1e-5f, "reference");

	// Turned poses (a fixed seed): there and back again within a tolerance; the unpaired neck keeps its local turn.
	std::mt19937 random(1234);
	std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
	for (int round = 0; round < 8; ++round)
	{
		std::vector<Mth::Matrix> local(5);
		for (int j = 0; j < 5; ++j)
		{
			Mth::Quat q(unit(random), unit(random), unit(random), unit(random) + 2.0f);
			const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
			q = Mth::Quat(q.x / length, q.y / length, q.z / length, q.w / length);
			local[static_cast<size_t>(j)] = Phys::PoseLocalMatrix(q, skeleton.GetReferenceLocal(j)[Mth::POS]);
		}
		std::vector<Mth::Matrix> model(5);
		skeleton.LocalToModel(local, model);
		mapper.AnimToRagdoll(model, ragdollPose);
		// Back onto the reference pose: the paired bones take the turned pose, the unpaired neck keeps its reference
		// local transform under the turned chest, and the unpaired root stays.
		std::vector<Mth::Matrix> back(skeleton.GetReferenceModel().begin(), skeleton.GetReferenceModel().end());
		// The read-back runs every frame of a ragdoll: it allocates nothing.
		const uint64_t allocations = Mem::ThreadAllocationCount();
		mapper.RagdollToAnim(ragdollPose, back);
		EXPECT_EQ(Mem::ThreadAllocationCount() - allocations, 0u);
		for (size_t j : {1u, 2u, 4u})
			ExpectNear(back[j], model[j], 2e-4f, "round trip");
		ExpectNear(back[3], skeleton.GetReferenceLocal(3) * model[2], 2e-4f, "unpaired neck");
		ExpectNear(back[0], skeleton.GetReferenceModel()[0], 1e-6f, "unpaired root");
	}

	// Pose-buffer rotations are the conjugates: a local matrix goes there and back unchanged.
	const Mth::Matrix turned = Phys::TransformOf({0.0f, half, 0.0f, half}, {1.0f, 2.0f, 3.0f});
	Mth::Quat rotation;
	Mth::Vector translation;
	Phys::PoseFromLocal(turned, &rotation, &translation);
	EXPECT_NEAR(rotation.y, -half, 1e-6f);
	ExpectNear(Phys::PoseLocalMatrix(rotation, translation), turned, 1e-6f, "pose buffer");
}

} // namespace RagdollSkeletonTests
