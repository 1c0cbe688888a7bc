// Skeleton data read from ".ske" images (every table, and the images refused whole) and skeleton instances: bone
// matrices built from a pose, scaling, re-rooting, the zero-scale collapse passes, the override bone and the
// bounding sphere.
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "assets/null_services.h"
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "matrix_expect.h"
#include "render/scene/skeleton.h"
#include "render/scene/skeleton_assets.h"
#include "seed_files.h"
#include "skeleton_image.h"

namespace SkeletonTests
{

using Crc::literals::operator""_crc;
using TestSupport::CSkeletonImage;

constexpr uint32_t kRoot = "root"_crc;
constexpr uint32_t kSpine = "spine"_crc;
constexpr uint32_t kArm = "arm"_crc;
constexpr uint32_t kHand = "hand"_crc;

// root at the origin, spine 2 up, arm 1 along x from the spine, hand 1 further.
CSkeletonImage Chain()
{
	CSkeletonImage image;
	image.Bone(kRoot, 0)
	    .Bone(kSpine, kRoot, {0, 2, 0, 1}, 1)
	    .Bone(kArm, kSpine, {1, 0, 0, 1}, 3, 3)
	    .Bone(kHand, kArm, {1, 0, 0, 1}, 5, 2);
	return image;
}

Gfx::CSkeletonData Load(const std::vector<uint8_t>& image)
{
	Gfx::CSkeletonData data;
	Core::SImageError error;
	EXPECT_TRUE(data.Load(image, true, error)) << error.Describe();
	return data;
}

// The bind pose of an image's bones as a pose buffer (N + 2 entries, as the animation hands it over).
struct SPose
{
	std::vector<Mth::Quat> rotations;
	std::vector<Mth::Vector> translations;
};

SPose BindPose(const Gfx::CSkeletonData& data)
{
	SPose pose;
	pose.rotations.assign(data.GetBindRotations().begin(), data.GetBindRotations().end());
	pose.translations.assign(data.GetBindTranslations().begin(), data.GetBindTranslations().end());
	return pose;
}

Mth::Vector Position(const Gfx::CSkeleton& skeleton, uint32_t bone)
{
	Mth::Vector at;
	EXPECT_TRUE(skeleton.GetBoneVector(bone, Mth::POS, &at));
	return at;
}

void ExpectPoint(const Mth::Vector& actual, float x, float y, float z, const std::string& what = "")
{
	EXPECT_NEAR(actual.x, x, 1e-5f) << what;
	EXPECT_NEAR(actual.y, y, 1e-5f) << what;
	EXPECT_NEAR(actual.z, z, 1e-5f) << what;
}

TEST(SkeletonData, LoadReadsEveryTable)
{
	const Gfx::CSkeletonData data = Load(Chain().Build());
	ASSERT_EQ(data.GetBoneCount(), 4);
	EXPECT_EQ(data.GetBoneName(2), kArm);
	EXPECT_EQ(data.GetParentName(2), kSpine);
	EXPECT_EQ(data.GetParentIndex(0), 0);
	EXPECT_EQ(data.GetParentIndex(3), 2);
	EXPECT_EQ(data.GetMirror(0), -1);
	EXPECT_EQ(data.GetMirror(2), 3);
	EXPECT_EQ(data.GetLodLevel(3), 5);
	ASSERT_EQ(data.GetThirdNames().size(), 4u);
	EXPECT_EQ(data.GetThirdNames()[1], kSpine ^ 0x5A5A5A5Au);
	ExpectPoint(data.GetInverseBind(3)[3], -2, -2, 0);
	// The bind pose carries two entries beyond the bones.
	ASSERT_EQ(data.GetBindTranslations().size(), 6u);
	ASSERT_EQ(data.GetBindRotations().size(), 6u);
	ExpectPoint(data.GetBindTranslations()[1], 0, 2, 0);
	EXPECT_EQ(data.GetHeaderWord(0), 0xA1B2C3D4u);
	EXPECT_EQ(data.GetHeaderWord(1), 0x01020304u);
	// An unknown name is index 0 here (the instance answers -1).
	EXPECT_EQ(data.GetBoneIndex(kSpine), 1);
	EXPECT_EQ(data.GetBoneIndex("nobody"_crc), 0);
	EXPECT_EQ(Gfx::CSkeleton(data).GetBoneIndex("nobody"_crc), -1);
}

TEST(SkeletonData, AncestryFollowsTheParentChain)
{
	const Gfx::CSkeletonData data = Load(Chain().Build());
	struct Case
	{
		int bone, ancestor;
		bool expected;
	};
	const Case cases[] = {{3, 0, true},  {3, 1, true},  {3, 2, true},  {2, 3, false},
	                      {1, 1, false}, {0, 0, false}, {1, 3, false}, {9, 0, false}};
	for (const Case& c : cases)
		EXPECT_EQ(data.IsAncestor(c.bone, c.ancestor), c.expected) << c.bone << " under " << c.ancestor;
	EXPECT_TRUE(data.IsAncestorByName(kHand, kSpine));
	// An unknown name stands for bone 0, which is no bone's own ancestor.
	EXPECT_FALSE(data.IsAncestorByName("nobody"_crc, kRoot));
}

TEST(SkeletonData, BadImagesAreRefusedWhole)
{
	using Mutate = std::function<void(std::vector<uint8_t>&)>;
	struct Case
	{
		const char* name;
		CSkeletonImage source;
		Mutate mutate;
		Core::EImageFault fault;
	};
	CSkeletonImage childFirst;
	childFirst.Bone(kRoot, 0).Bone(kArm, kSpine).Bone(kSpine, kRoot);
	CSkeletonImage ownParent;
	ownParent.Bone(kRoot, 0).Bone(kSpine, kSpine);
	CSkeletonImage tooMany;
	for (uint32_t i = 0; i <= Gfx::kMaxSkeletonBones; ++i)
		tooMany.Bone(1000 + i, i == 0 ? 0 : 1000 + i - 1);
	CSkeletonImage badMirror = Chain();
	badMirror.bones[1].mirror = 4;
	const Mutate none = [](std::vector<uint8_t>&) {};
	const auto setWord = [](size_t at, uint32_t value) -> Mutate
	{ return [=](std::vector<uint8_t>& image) { CSkeletonImage::PutU32(image, at, value); }; };

	const Case cases[] = {
	    {"empty", Chain(), [](std::vector<uint8_t>& image) { image.clear(); }, Core::EImageFault::Truncated},
	    {"header cut short", Chain(), [](std::vector<uint8_t>& image) { image.resize(40); },
	     Core::EImageFault::Truncated},
	    {"version 2", Chain(), [](std::vector<uint8_t>& image) { CSkeletonImage::PutU16(image, 0, 2); },
	     Core::EImageFault::Refused},
	    {"header size 44", Chain(), [](std::vector<uint8_t>& image) { CSkeletonImage::PutU16(image, 2, 44); },
	     Core::EImageFault::Refused},
	    {"last table cut short", Chain(), [](std::vector<uint8_t>& image) { image.pop_back(); },
	     Core::EImageFault::ArrayPastEnd},
	    {"bone count past the tables", Chain(), setWord(4, 40), Core::EImageFault::ArrayPastEnd},
	    {"bone count past the pose buffers", tooMany, none, Core::EImageFault::Refused},
	    {"offset past the image", Chain(), setWord(CSkeletonImage::kNamesAt, 0x7FFFFFF0u),
	     Core::EImageFault::OffsetPastEnd},
	    {"no parent table", Chain(), setWord(CSkeletonImage::kParentsAt, 0xFFFFFFFFu), Core::EImageFault::MissingData},
	    {"no inverse bind matrices", Chain(), setWord(CSkeletonImage::kInverseBindAt, 0xFFFFFFFFu),
	     Core::EImageFault::MissingData},
	    {"child before its parent", childFirst, none, Core::EImageFault::Refused},
	    {"bone its own parent", ownParent, none, Core::EImageFault::Refused},
	    {"mirror outside the skeleton", badMirror, none, Core::EImageFault::Refused},
	};
	Gfx::CSkeletonAssets loader(Ass::NullAnimationAssets());
	for (const Case& c : cases)
	{
		std::vector<uint8_t> image = c.source.Build();
		c.mutate(image);
		Gfx::CSkeletonData data;
		Core::SImageError error;
		EXPECT_FALSE(data.Load(image, true, error)) << c.name;
		EXPECT_EQ(error.fault, c.fault) << c.name << ": " << error.Describe();
		EXPECT_EQ(data.GetBoneCount(), 0) << c.name;
		EXPECT_EQ(loader.LoadSkeleton(image.data(), static_cast<uint32_t>(image.size()), 1), nullptr) << c.name;
	}
}

TEST(SkeletonData, TheLargestSkeletonAndOptionalTablesLoad)
{
	CSkeletonImage largest;
	for (uint32_t i = 0; i < Gfx::kMaxSkeletonBones; ++i)
		largest.Bone(1000 + i, i == 0 ? 0 : 1000 + i - 1);
	EXPECT_EQ(Load(largest.Build()).GetBoneCount(), Gfx::kMaxSkeletonBones);

	// Without a third name table or a mirror table: no names, no partners.
	std::vector<uint8_t> image = Chain().Build();
	CSkeletonImage::PutU32(image, CSkeletonImage::kThirdAt, 0xFFFFFFFFu);
	CSkeletonImage::PutU32(image, CSkeletonImage::kMirrorsAt, 0xFFFFFFFFu);
	const Gfx::CSkeletonData data = Load(image);
	EXPECT_TRUE(data.GetThirdNames().empty());
	EXPECT_EQ(data.GetMirror(2), -1);
}

TEST(SkeletonAssets, LoadsSkeletonsNamedAndLeavesFrameDataToTheirOwner)
{
	Gfx::CSkeletonAssets loader(Ass::NullAnimationAssets());
	std::vector<uint8_t> image = Chain().Build();
	void* loaded = loader.LoadSkeleton(image.data(), static_cast<uint32_t>(image.size()), "guitarist"_crc);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(static_cast<Gfx::CSkeletonData*>(loaded)->GetName(), "guitarist"_crc);
	EXPECT_EQ(static_cast<Gfx::CSkeletonData*>(loaded)->GetBoneCount(), 4);
	loader.DeleteSkeleton(loaded);
	EXPECT_TRUE(loader.HasLoader("Skeleton"));
	EXPECT_FALSE(loader.HasLoader("Animation"));
}

TEST(Skeleton, BindPoseBuildsIdentitySkinningAndModelSpacePositions)
{
	const CSkeletonImage source = Chain();
	const Gfx::CSkeletonData data = Load(source.Build());
	Gfx::CSkeleton skeleton(data);
	EXPECT_EQ(skeleton.GetFlags(), Gfx::SkeletonFlag::kSkinPass);
	SPose pose = BindPose(data);
	ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
	for (int i = 0; i < 4; ++i)
	{
		TestSupport::ExpectNear(skeleton.GetMatrices()[static_cast<size_t>(i)], Mth::Matrix());
		Mth::Vector at;
		skeleton.GetBoneVectorByIndex(i, Mth::POS, &at);
		const Mth::Vector expected = source.ModelPosition(static_cast<size_t>(i));
		ExpectPoint(at, expected.x, expected.y, expected.z, "bone " + std::to_string(i));
	}
	// A pose buffer shorter than the skeleton builds nothing.
	EXPECT_FALSE(skeleton.BuildBoneMatrices(std::span(pose.rotations).first(3), pose.translations, nullptr));
}

TEST(Skeleton, PoseRotationsAreConjugatedIntoMatricesAndLeftConjugated)
{
	const Gfx::CSkeletonData data = Load(Chain().Build());
	Gfx::CSkeleton skeleton(data);
	SPose pose = BindPose(data);
	// The spine turned a quarter about z (row vectors: x becomes y); the pose stores the conjugate.
	Mth::Matrix quarter;
	Mth::CreateRotateZMatrix(quarter, 1.5707964f);
	const Mth::Quat turn(quarter);
	pose.rotations[1] = Mth::Quat(-turn.x, -turn.y, -turn.z, turn.w);
	pose.translations[0] = Mth::Vector(5, 0, 0, 1);
	ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));

	ExpectPoint(Position(skeleton, kRoot), 5, 0, 0);
	ExpectPoint(Position(skeleton, kSpine), 5, 2, 0);
	ExpectPoint(Position(skeleton, kArm), 5, 3, 0); // the arm's x offset now points up
	ExpectPoint(Position(skeleton, kHand), 5, 4, 0);
	Mth::Vector armX;
	ASSERT_TRUE(skeleton.GetBoneVector(kArm, Mth::RIGHT, &armX));
	ExpectPoint(armX, 0, 1, 0);
	EXPECT_FLOAT_EQ(pose.rotations[1].z, turn.z);
	EXPECT_FLOAT_EQ(pose.rotations[1].w, turn.w);
	EXPECT_FALSE(skeleton.GetBoneVector("nobody"_crc, Mth::POS, nullptr));
}

// The physics layer's quaternions rotate column vectors the usual way; pose buffers hold their conjugates. A pose
// copied over from physics must build the bone the physics body has.
TEST(Skeleton, PhysicsRotationsCopiedIntoPoseNegateXYZ)
{
	const float h = std::sqrt(0.5f);
	struct Case
	{
		const char* name;
		Mth::Quat physics;
		Mth::Vector xImage, yImage;
	};
	const Case cases[] = {
	    {"identity", {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}},
	    {"quarter about z", {0, 0, h, h}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
	    {"quarter about x", {h, 0, 0, h}, {1, 0, 0, 0}, {0, 0, 1, 0}},
	    {"quarter about y", {0, h, 0, h}, {0, 0, -1, 0}, {0, 1, 0, 0}},
	    {"half about z", {0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}},
	};
	CSkeletonImage one;
	one.Bone(kRoot, 0);
	const Gfx::CSkeletonData data = Load(one.Build());
	for (const Case& c : cases)
	{
		const Mth::Quat stored = Gfx::ConvertPhysicsRotation(c.physics);
		EXPECT_EQ(stored, Mth::Quat(-c.physics.x, -c.physics.y, -c.physics.z, c.physics.w)) << c.name;
		Gfx::CSkeleton skeleton(data);
		std::vector<Mth::Quat> rotations{stored};
		std::vector<Mth::Vector> translations{Mth::Vector(0, 0, 0, 1)};
		ASSERT_TRUE(skeleton.BuildBoneMatrices(rotations, translations, nullptr));
		Mth::Matrix bone;
		skeleton.GetBoneMatrixByIndex(0, &bone);
		ExpectPoint(bone[Mth::RIGHT], c.xImage.x, c.xImage.y, c.xImage.z, c.name);
		ExpectPoint(bone[Mth::UP], c.yImage.x, c.yImage.y, c.yImage.z, c.name);
		// Copied back, the physics quaternion comes out as it went in.
		EXPECT_EQ(Gfx::ConvertPhysicsRotation(stored), c.physics) << c.name;
	}
}

TEST(Skeleton, BoneScales)
{
	const Gfx::CSkeletonData data = Load(Chain().Build());
	Gfx::CSkeleton skeleton(data);
	// (1, 1, 1, 5): w plays no part, no flag.
	ASSERT_TRUE(skeleton.SetBoneScale(kArm, Mth::Vector(1, 1, 1, 5), true));
	EXPECT_EQ(skeleton.GetBone(kArm)->flags, 0u);
	ASSERT_TRUE(skeleton.SetBoneScale(kArm, Mth::Vector(2, 2, 2, 1), true));
	EXPECT_EQ(skeleton.GetBone(kArm)->flags, Gfx::BoneFlag::kScaleSkin);
	ASSERT_TRUE(skeleton.SetBoneScale(kArm, Mth::Vector(2, 2, 2, 1), false));
	EXPECT_EQ(skeleton.GetBone(kArm)->flags, Gfx::BoneFlag::kScaleLocal);
	EXPECT_FALSE(skeleton.SetBoneScale("nobody"_crc, Mth::Vector(2, 2, 2, 1), false));
	Mth::Vector scale;
	ASSERT_TRUE(skeleton.GetBoneScale(kArm, &scale));
	EXPECT_EQ(scale.x, 2.0f);

	// A bone scaled alone keeps its local rotation and sits at its parent's position.
	SPose pose = BindPose(data);
	Mth::Matrix quarter;
	Mth::CreateRotateZMatrix(quarter, 1.5707964f);
	const Mth::Quat turn(quarter);
	pose.rotations[1] = Mth::Quat(-turn.x, -turn.y, -turn.z, turn.w);
	ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
	ExpectPoint(Position(skeleton, kArm), 0, 2, 0);
	Mth::Vector armX;
	ASSERT_TRUE(skeleton.GetBoneVector(kArm, Mth::RIGHT, &armX));
	ExpectPoint(armX, 2, 0, 0); // its own rotation (none), scaled, not the spine's quarter turn

	skeleton.ResetBoneScales();
	EXPECT_EQ(skeleton.GetBone(kArm)->flags, 0u);
	ASSERT_TRUE(skeleton.GetBoneScale(kArm, &scale));
	EXPECT_EQ(scale.x, 1.0f);

	// Copies keep the scales but link their parents afresh, which clears the scale flags.
	skeleton.SetBoneScale(kHand, Mth::Vector(3, 3, 3, 1), true);
	skeleton.SetBoneActive(kHand, false);
	const Gfx::CSkeleton copy(skeleton);
	EXPECT_EQ(copy.GetBoneByIndex(3)->flags, 0u);
	EXPECT_EQ(copy.GetBoneByIndex(3)->scale.x, 3.0f);
	EXPECT_EQ(copy.GetBoneByIndex(3)->parent, &copy.GetMatrices()[2]);

	Gfx::CSkeleton other(data);
	other.CopyBoneScales(skeleton, false);
	EXPECT_EQ(other.GetBone(kHand)->scale.x, 3.0f);
	EXPECT_EQ(other.GetBone(kHand)->flags, Gfx::BoneFlag::kScaleSkin);
}

TEST(Skeleton, BoneScaleStructuresAndTheNonPropagatingList)
{
	// The global list names the arm: from the arm on (in bone order) every scale stays with its own bone.
	Script::CSymbolTable table;
	Script::CSymbolTable::CScope scope(table);
	auto* list = new Script::CArray;
	list->SetSizeAndType(1, Script::ESymbolType::Name);
	list->SetChecksum(0, kArm);
	Script::CSymbolTableEntry* global = table.NewSymbol(Gfx::kNonPropagatingBonesArray);
	global->type = static_cast<uint8_t>(Script::ESymbolType::Array);
	global->value.array = list;

	const Gfx::CSkeletonData data = Load(Chain().Build());
	Gfx::CSkeleton skeleton(data);
	skeleton.SetBoneScale(kSpine, Mth::Vector(2, 2, 2, 1), true);
	Script::CStruct scales;
	scales.AddVector(kSpine, 1.5f, 1, 1);
	scales.AddVector(kArm, 3, 3, 3);
	scales.AddVector(kHand, 2, 1, 1);
	EXPECT_FALSE(skeleton.ApplyBoneScales(nullptr));
	ASSERT_TRUE(skeleton.ApplyBoneScales(&scales));
	// Scales multiply what the bone had, w becomes 1.
	EXPECT_EQ(skeleton.GetBone(kSpine)->scale.x, 3.0f);
	EXPECT_EQ(skeleton.GetBone(kSpine)->scale.y, 2.0f);
	EXPECT_EQ(skeleton.GetBone(kSpine)->flags, Gfx::BoneFlag::kScaleSkin);
	EXPECT_EQ(skeleton.GetBone(kArm)->flags, Gfx::BoneFlag::kScaleLocal);
	EXPECT_EQ(skeleton.GetBone(kHand)->flags, Gfx::BoneFlag::kScaleLocal);
	EXPECT_EQ(skeleton.GetBone(kHand)->scale.x, 2.0f);
	EXPECT_EQ(skeleton.GetBone(kRoot)->flags, 0u);

	// Copying with the list respected: only the listed bone keeps its scale to itself.
	Gfx::CSkeleton copy(data);
	copy.CopyBoneScales(skeleton, true);
	EXPECT_EQ(copy.GetBone(kArm)->flags, Gfx::BoneFlag::kScaleLocal);
	EXPECT_EQ(copy.GetBone(kHand)->flags, Gfx::BoneFlag::kScaleSkin);

	// A non-zero "scale alone" key starts every bone alone.
	Gfx::CSkeleton alone(data);
	scales.AddInteger(0x9E3A09FC, 1);
	ASSERT_TRUE(alone.ApplyBoneScales(&scales));
	EXPECT_EQ(alone.GetBone(kSpine)->flags, Gfx::BoneFlag::kScaleLocal);
}

TEST(Skeleton, ZeroScaleCollapsePasses)
{
	// root; a (with child a1) and b (with child b1) both zero-scaled siblings under the root; c untouched.
	CSkeletonImage source;
	source.Bone(kRoot, 0)
	    .Bone("a"_crc, kRoot, {1, 0, 0, 1})
	    .Bone("a1"_crc, "a"_crc, {0, 1, 0, 1})
	    .Bone("b"_crc, kRoot, {-1, 0, 0, 1})
	    .Bone("b1"_crc, "b"_crc, {0, 1, 0, 1})
	    .Bone("c"_crc, kRoot, {0, 0, 3, 1});
	const Gfx::CSkeletonData data = Load(source.Build());
	const Mth::Vector zero(0, 0, 0, 0);

	{
		Gfx::CSkeleton skeleton(data);
		skeleton.SetBoneScale("a"_crc, zero, true);
		skeleton.SetBoneScale("b"_crc, zero, true);
		skeleton.SetFlags(skeleton.GetFlags() | Gfx::SkeletonFlag::kCollapseSubtrees);
		SPose pose = BindPose(data);
		ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
		// Each subtree lands on its own root's place: every vertex of a1 goes to a's point. (The zero scale of a
		// flattens the skinning rows, so the collapse point is what the built matrix puts at a's bind origin.)
		const Mth::Matrix& a = skeleton.GetMatrices()[1];
		const Mth::Matrix& a1 = skeleton.GetMatrices()[2];
		const Mth::Matrix& b1 = skeleton.GetMatrices()[4];
		TestSupport::ExpectNear(a1, a);
		for (int r = 0; r < 3; ++r)
			ExpectPoint(b1[r], 0, 0, 0, "b1 row " + std::to_string(r));
		EXPECT_NE(a[3].x, b1[3].x);
		// Bones outside those subtrees keep their matrices.
		TestSupport::ExpectNear(skeleton.GetMatrices()[5], Mth::Matrix());
	}
	{
		// Every bone from 1 on zero-scaled: the first pass leaves the matrices as built.
		CSkeletonImage pair;
		pair.Bone(kRoot, 0).Bone(kSpine, kRoot, {0, 2, 0, 1});
		const Gfx::CSkeletonData two = Load(pair.Build());
		Gfx::CSkeleton skeleton(two);
		skeleton.SetBoneScale(kSpine, zero, false);
		skeleton.SetFlags(skeleton.GetFlags() | Gfx::SkeletonFlag::kCollapseAll);
		SPose pose = BindPose(two);
		ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
		TestSupport::ExpectNear(skeleton.GetMatrices()[0], Mth::Matrix());
	}
	{
		// Otherwise the root and every zero-scaled bone collapse onto the first bone that is not.
		Gfx::CSkeleton skeleton(data);
		skeleton.SetBoneScale("a"_crc, zero, true);
		skeleton.SetFlags(skeleton.GetFlags() | Gfx::SkeletonFlag::kCollapseAll);
		SPose pose = BindPose(data);
		ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
		const Mth::Vector target = skeleton.GetMatrices()[0][3];
		for (int r = 0; r < 3; ++r)
			ExpectPoint(skeleton.GetMatrices()[0][r], 0, 0, 0, "root row " + std::to_string(r));
		ExpectPoint(skeleton.GetMatrices()[1][3], target.x, target.y, target.z, "a");
		TestSupport::ExpectNear(skeleton.GetMatrices()[2], Mth::Matrix());
	}
}

TEST(Skeleton, RerootingMovesActiveBonesOnly)
{
	const Gfx::CSkeletonData data = Load(Chain().Build());
	Gfx::CSkeleton skeleton(data);
	SPose pose = BindPose(data);
	ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
	skeleton.SetBoneActive(kHand, false);
	skeleton.BuildRootedBoneMatrices(Mth::Quat(), Mth::Vector(0, 0, 7, 1));
	ExpectPoint(Position(skeleton, kRoot), 0, 0, 7);
	ExpectPoint(Position(skeleton, kArm), 1, 2, 7);
	ExpectPoint(Position(skeleton, kHand), 2, 2, 0);
	EXPECT_FALSE(skeleton.SetBoneActive("nobody"_crc, false));
}

TEST(Skeleton, OverrideBoneTakesTheCapturedOrSetMatrix)
{
	CSkeletonImage source;
	for (uint32_t i = 0; i <= Gfx::kOverrideBone; ++i)
		source.Bone(100 + i, i == 0 ? 0 : 100, i == 0 ? Mth::Vector(0, 0, 0, 1) : Mth::Vector(0, 1, 0, 1));
	const Gfx::CSkeletonData data = Load(source.Build());
	Gfx::CSkeleton skeleton(data);
	SPose pose = BindPose(data);

	Gfx::SBoneCapture capture;
	capture.capture = true;
	capture.matrix[3] = Mth::Vector(10, 0, 0, 1);
	ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, &capture));
	ExpectPoint(skeleton.GetOverrideMatrix()[3], 10, 1, 0);
	EXPECT_FALSE(skeleton.HasOverride());

	Mth::Matrix forced;
	forced[3] = Mth::Vector(0, 0, 4, 1);
	skeleton.SetOverrideMatrix(forced);
	pose = BindPose(data);
	ASSERT_TRUE(skeleton.BuildBoneMatrices(pose.rotations, pose.translations, nullptr));
	Mth::Vector at;
	skeleton.GetBoneVectorByIndex(Gfx::kOverrideBone, Mth::POS, &at);
	ExpectPoint(at, 0, 0, 4);
	skeleton.GetBoneVectorByIndex(Gfx::kOverrideBone - 1, Mth::POS, &at);
	ExpectPoint(at, 0, 1, 0);
}

TEST(Skeleton, BoundingSphere)
{
	const Gfx::CSkeletonData data = Load(Chain().Build());
	Gfx::CSkeleton skeleton(data);
	// Every matrix identity: all bones at one point.
	Mth::Vector sphere = skeleton.GetBoundingSphere();
	EXPECT_FLOAT_EQ(sphere.w, 0.1f);
	skeleton.SetBoneMatrixByIndex(3, Mth::Matrix(Mth::Vector(1, 0, 0, 0), Mth::Vector(0, 1, 0, 0),
	                                             Mth::Vector(0, 0, 1, 0), Mth::Vector(2, 0, 0, 1)));
	sphere = skeleton.GetBoundingSphere();
	ExpectPoint(sphere, 1, 0, 0);
	EXPECT_FLOAT_EQ(sphere.w, 1.0f);

	CSkeletonImage empty;
	const Gfx::CSkeletonData none = Load(empty.Build());
	sphere = Gfx::CSkeleton(none).GetBoundingSphere();
	ExpectPoint(sphere, 0, 0, 0);
	EXPECT_NEAR(sphere.w, 1e7f * std::sqrt(3.0f), 10.0f);
}

} // namespace SkeletonTests

namespace SkeletonTests
{

// The skeleton fuzz target's seeds are these images (ZUB_WRITE_SEEDS=1 writes them anew).
TEST(SkeletonFuzzSeeds, SeedsAreOurImages)
{
	std::vector<uint8_t> bare = Chain().Build();
	CSkeletonImage::PutU32(bare, CSkeletonImage::kThirdAt, 0xFFFFFFFFu);
	CSkeletonImage::PutU32(bare, CSkeletonImage::kMirrorsAt, 0xFFFFFFFFu);
	CSkeletonImage childFirst;
	childFirst.Bone(kRoot, 0).Bone(kArm, kSpine).Bone(kSpine, kRoot);
	const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
	    {"four_bones", Chain().Build()},
	    {"no_optional_tables", bare},
	    {"child_first", childFirst.Build()},
	};
	for (const auto& [name, bytes] : seeds)
		TestSupport::ExpectSeedFile(ZUB_SKELETON_SEEDS, name, bytes);
}

} // namespace SkeletonTests
