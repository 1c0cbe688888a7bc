// Animation sources, the pose helpers, pose buffers and the pose jobs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>

#include "anim/anim_source.h"
#include "anim/pose.h"
#include "anim_test_support.h"
#include "core/crc.h"
#include "core/mem_no_alloc.h"
#include "core/mem_pool.h"
#include "gel/scripting/vm/script_pools.h"
#include "skeleton_image.h"

namespace PoseTests
{

using namespace AnimTestSupport;

class CLibrary final : public Anm::IAnimLibrary
{
public:
	Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t name, bool) override
	{
		const auto it = anims.find(name);
		return it != anims.end() ? it->second : nullptr;
	}
	std::recursive_mutex& SourceLock() override { return lock; }
	std::map<uint32_t, Gfx::CBonedAnimFrameData*> anims;
	std::recursive_mutex lock;
};

class COwner final : public Anm::IAnimSourceOwner
{
public:
	explicit COwner(int bones, int32_t mirrorOfOne = -1)
	{
		TestSupport::CSkeletonImage image;
		for (int b = 0; b < bones; ++b)
			image.Bone(0x100u * static_cast<uint32_t>(b + 1), b == 0 ? 0 : 0x100u,
			           {0.0f, static_cast<float>(b), 0.0f, 1.0f}, 0,
			           b == 1 ? mirrorOfOne : (b == mirrorOfOne ? 1 : -1));
		const std::vector<uint8_t> bytes = image.Build();
		Core::SImageError error;
		EXPECT_TRUE(skeleton.Load(bytes, true, error)) << error.Describe();
	}
	const Gfx::CSkeletonData* GetSkeletonData() const override { return &skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return nullptr; }
	uint32_t GetFallbackAnim() const override { return fallback; }
	Gfx::CSkeletonData skeleton;
	uint32_t fallback = 0;
};

struct SLoaded
{
	SShared shared;
	std::vector<uint8_t> image;
	Gfx::CBonedAnimFrameData data{shared.shared};
	SLoaded(std::vector<Anm::Converter::CBoneData> bones, uint32_t flags)
	    : image(MakeImage(std::move(bones), flags, 0, 1.0f, true))
	{
		Core::SImageError error;
		EXPECT_TRUE(data.Load(image, error)) << error.Describe();
	}
};

TEST(AnimSource, SamplesOverTheReferencePose)
{
	CLibrary library;
	COwner owner(3);
	SLoaded anim(TwoBones(), 0);
	library.anims[0x77] = &anim.data;
	Anm::CAnimSource source(library);
	EXPECT_EQ(source.GetState(), 2);
	source.SetAnim(&owner, 0x77);
	Anm::CPoseBuffer pose;
	source.Sample(pose, 0.5f);
	EXPECT_EQ(source.GetState(), 0);
	EXPECT_FLOAT_EQ(pose.boneWeights[0], 1.0f);
	EXPECT_FLOAT_EQ(pose.boneWeights[1], 1.0f);
	EXPECT_NEAR(pose.translations[0].x, 2.0f, 1e-5f);
	// Bone 2 is the skeleton's: reference pose, weight 0; slots 3 and 4 identity, weight 0.
	EXPECT_FLOAT_EQ(pose.boneWeights[2], 0.0f);
	EXPECT_FLOAT_EQ(pose.translations[2].y, 2.0f);
	for (size_t slot : {3u, 4u})
	{
		EXPECT_FLOAT_EQ(pose.boneWeights[slot], 0.0f);
		EXPECT_FLOAT_EQ(pose.rotations[slot].w, 1.0f);
		EXPECT_FLOAT_EQ(pose.translations[slot].w, 1.0f);
	}
	// Asking again and again counts the source once as a user of the animation.
	source.Sample(pose, 0.6f);
	source.Sample(pose, 0.7f);
	EXPECT_EQ(anim.data.GetUserCount(), 1);
	source.Release();
	EXPECT_EQ(anim.data.GetUserCount(), 0);
}

// A partial animation of 2 bones on a skeleton of 3: slots 2 to 4 become identity with weight 0.
TEST(AnimSource, PartialAnimationClearsTheSlotsAfterItsBones)
{
	CLibrary library;
	COwner owner(3);
	SLoaded anim(TwoBones(), Anm::Converter::InputFlag::kPartial);
	ASSERT_NE(anim.data.GetFlags() & Gfx::SkaFlag::kPartial, 0u);
	library.anims[0x77] = &anim.data;
	Anm::CAnimSource source(library);
	source.SetAnim(&owner, 0x77);
	Anm::CPoseBuffer pose;
	source.Sample(pose, 0.5f);
	EXPECT_FLOAT_EQ(pose.boneWeights[1], 1.0f);
	for (size_t slot : {2u, 3u, 4u})
	{
		EXPECT_FLOAT_EQ(pose.boneWeights[slot], 0.0f);
		EXPECT_FLOAT_EQ(pose.translations[slot].y, 0.0f);
		EXPECT_FLOAT_EQ(pose.rotations[slot].w, 1.0f);
	}
}

TEST(AnimSource, MoreBonesThanTheSkeletonIsNotSampled)
{
	CLibrary library;
	COwner owner(1);
	SLoaded anim(TwoBones(), 0);
	library.anims[0x77] = &anim.data;
	Anm::CAnimSource source(library);
	source.SetAnim(&owner, 0x77);
	Anm::CPoseBuffer pose;
	pose.boneWeights.fill(5.0f);
	source.Sample(pose, 0.5f);
	EXPECT_FLOAT_EQ(pose.boneWeights[0], 0.0f);
	EXPECT_FLOAT_EQ(pose.rotations[0].w, 1.0f);
}

TEST(AnimSource, FallbackAndStreamLookup)
{
	CLibrary library;
	COwner owner(3);
	owner.fallback = 0x88;
	// A camera-style animation: sampled from its streams through a lookup, never cached.
	SLoaded anim(TwoBones(), Anm::Converter::InputFlag::kCamera);
	ASSERT_NE(anim.data.GetFlags() & Gfx::SkaFlag::kStreamNoCache, 0u);
	library.anims[0x88] = &anim.data;
	Anm::CAnimSource source(library);
	source.SetAnim(&owner, 0x12345); // not loaded: the fallback plays
	Anm::CPoseBuffer pose;
	source.Sample(pose, 0.25f);
	EXPECT_EQ(source.GetAnim(), 0x88u);
	EXPECT_TRUE(source.HasLookup());
	EXPECT_EQ(source.GetCacheRow(), -1);
	EXPECT_NEAR(pose.translations[0].x, 1.0f, 1e-5f);
	// The asset goes: the weak reference clears and the next sample finds nothing to play.
	library.anims.clear();
	{
		SLoaded gone(TwoBones(), 0);
		library.anims[0x99] = &gone.data;
		Anm::CAnimSource other(library);
		other.SetAnim(&owner, 0x99);
		other.Sample(pose, 0.1f);
		EXPECT_EQ(other.GetFrameData(), &gone.data);
		library.anims.clear();
		gone.data.~CBonedAnimFrameData();
		new (&gone.data) Gfx::CBonedAnimFrameData(gone.shared.shared);
		EXPECT_EQ(other.GetFrameData(), nullptr);
	}
}

TEST(AnimSource, AStreamLookupComesFromItsPoolAndGoesBack)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(4);
	Script::CScriptPools pools(counts);
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& lookups = *pools.GetPool(Script::EScriptPool::AnimLookup);
	CLibrary library;
	COwner owner(3);
	SLoaded anim(TwoBones(), Anm::Converter::InputFlag::kCamera);
	library.anims[0x88] = &anim.data;
	{
		Anm::CAnimSource source(library);
		source.SetAnim(&owner, 0x88);
		Anm::CPoseBuffer pose;
		source.Sample(pose, 0.25f);
		ASSERT_TRUE(source.HasLookup());
		EXPECT_EQ(lookups.GetUsedCount(), 1);
		source.Release();
		EXPECT_EQ(lookups.GetUsedCount(), 0);
		source.Sample(pose, 0.5f);
		EXPECT_EQ(lookups.GetUsedCount(), 1);
	}
	EXPECT_EQ(lookups.GetUsedCount(), 0) << "a source's end gives its lookup back";
	library.anims.clear();
}

TEST(PoseHelpers, MirrorWithoutPartners)
{
	COwner owner(2);
	Anm::CPoseBuffer pose;
	Anm::ResetToReferencePose(pose, owner.skeleton, 2);
	pose.rotations[1] = {0.1f, 0.2f, 0.3f, 0.9f};
	pose.translations[1] = {1.0f, 2.0f, 3.0f, 1.0f};
	pose.translations[0] = {4.0f, 5.0f, 6.0f, 1.0f};
	Anm::MirrorPose(pose, owner.skeleton, 2);
	EXPECT_FLOAT_EQ(pose.rotations[1].z, -0.3f);
	EXPECT_FLOAT_EQ(pose.rotations[1].w, -0.9f);
	EXPECT_FLOAT_EQ(pose.translations[1].z, -3.0f);
	// The root: (0, 0, 0, -1) turned half about y, translation x and z negated after the z flip.
	EXPECT_NEAR(std::fabs(pose.rotations[0].y), 1.0f, 1e-6f);
	EXPECT_FLOAT_EQ(pose.translations[0].x, -4.0f);
	EXPECT_FLOAT_EQ(pose.translations[0].z, 6.0f);
}

// The root's own translation places the object and is left out; so are slots past the bones.
TEST(PoseHelpers, ObjectRadiusIsTwoBeyondTheLongestBoneTranslation)
{
	struct SCase
	{
		int bones;
		float radius;
	};
	// Bone 0 far away, bone 1 at length 5, bone 2 at length 1, slot 3 (past three bones) at length 13.
	const SCase cases[] = {{0, 2.0f}, {1, 2.0f}, {2, 7.0f}, {3, 7.0f}};
	Anm::CPoseBuffer pose;
	pose.translations[0] = {100.0f, 0.0f, 0.0f, 1.0f};
	pose.translations[1] = {3.0f, 0.0f, -4.0f, 1.0f};
	pose.translations[2] = {0.0f, 1.0f, 0.0f, 1.0f};
	pose.translations[3] = {5.0f, 12.0f, 0.0f, 1.0f};
	for (const SCase& c : cases)
		EXPECT_FLOAT_EQ(Anm::ComputeObjectRadius(pose, c.bones), c.radius) << c.bones;
}

TEST(PoseHelpers, MirrorSwapsPartners)
{
	COwner owner(3, 2);
	Anm::CPoseBuffer pose;
	Anm::ResetToReferencePose(pose, owner.skeleton, 3);
	pose.translations[1] = {1.0f, 0.0f, 0.0f, 1.0f};
	pose.translations[2] = {2.0f, 0.0f, 0.0f, 1.0f};
	pose.boneWeights[1] = 0.25f;
	Anm::MirrorPose(pose, owner.skeleton, 3);
	EXPECT_FLOAT_EQ(pose.translations[1].x, 2.0f);
	EXPECT_FLOAT_EQ(pose.translations[2].x, 1.0f);
	EXPECT_FLOAT_EQ(pose.boneWeights[2], 0.25f);
}

// ---- Pose jobs

// An owner of `bones` bones and a source that plays the two-bone animation over it.
struct SSourceRig
{
	explicit SSourceRig(int bones, int32_t mirrorOfOne = -1) : owner(bones, mirrorOfOne)
	{
		library.anims[0x77] = &anim.data;
		source.SetAnim(&owner, 0x77);
	}
	COwner owner;
	CLibrary library;
	SLoaded anim{TwoBones(), 0};
	Anm::CAnimSource source{library};
};

// A root that runs a function over the pass.
class CRoot final : public Anm::IPoseRoot
{
public:
	std::function<void(Anm::CPosePass&, Anm::CPoseBuffer**)> queue;
	void QueueJobs(Anm::CPosePass& pass, Anm::CPoseBuffer** buffer, float) override { queue(pass, buffer); }
};

TEST(PosePass, EmptyRootGivesTheReferencePose)
{
	COwner owner(2);
	Anm::CPosePass pass;
	CRoot root;
	root.queue = [](Anm::CPosePass&, Anm::CPoseBuffer**) {};
	Anm::CPoseBuffer* pose = pass.BuildPose(owner, root);
	ASSERT_NE(pose, nullptr);
	EXPECT_FLOAT_EQ(pose->translations[1].y, 1.0f);
	for (size_t i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(pose->boneWeights[i], 0.0f);
	EXPECT_EQ(pass.GetJobCount(), 0);
}

TEST(PosePass, BlendsAndTheirEmitterRules)
{
	SSourceRig rig(2);
	COwner& owner = rig.owner;
	Anm::CAnimSource& source = rig.source;
	Anm::CPosePass pass;
	CRoot root;
	root.queue = [&](Anm::CPosePass& p, Anm::CPoseBuffer** buffer)
	{
		Anm::CPoseBuffer* other = p.TakePoseBuffer();
		Anm::CPoseBuffer* empty = p.TakePoseBuffer();
		p.QueueGetSource(&other, &source, 0.5f);
		// Blend 0, or an empty other buffer: nothing queued.
		p.QueueBlendToFullBody(buffer, &other, 0.0f);
		Anm::CPosePass::ClearBufferWeight(&empty);
		p.QueueBlendToFullBody(buffer, &empty, 1.0f);
		EXPECT_EQ(p.GetJobCount(), 1);
		// Into an empty target (weight 0 after its Clear): an exact copy with the other's weight x blend.
		Anm::CPosePass::ClearBufferWeight(buffer);
		p.QueueBlendToPartial(buffer, &other, 0.5f);
	};
	Anm::CPoseBuffer* pose = pass.BuildPose(owner, root);
	ASSERT_NE(pose, nullptr);
	const std::vector<uint32_t> types = pass.GetJobTypes();
	ASSERT_EQ(types.size(), 3u);
	EXPECT_EQ(types[0], Crc::NameChecksum("Source"));
	EXPECT_EQ(types[1], Crc::NameChecksum("Clear"));
	EXPECT_EQ(types[2], Crc::NameChecksum("BlendToPartial"));
	EXPECT_NEAR(pose->translations[0].x, 2.0f, 1e-5f);
	EXPECT_FLOAT_EQ(pose->boneWeights[0], 0.5f);
	pass.EndJobPass();
}

TEST(PosePass, AddOntoAnEmptyBufferAndModulation)
{
	COwner owner(1);
	Anm::CPosePass pass;
	CRoot root;
	Anm::CPoseBuffer* otherSeen = nullptr;
	root.queue = [&](Anm::CPosePass& p, Anm::CPoseBuffer** buffer)
	{
		Anm::CPoseBuffer* other = p.TakePoseBuffer();
		otherSeen = other;
		p.QueueRotBone(&other, 0, 0.25f, 2); // a quarter turn about z, weight 1
		Anm::CPosePass::ClearBufferWeight(buffer);
		p.QueueAdd(buffer, &other, 1.0f, 0.5f);
		// The handles were exchanged: the caller's now points at the other buffer, its weight scaled by b.
		EXPECT_EQ(*buffer, otherSeen);
		EXPECT_FLOAT_EQ((*buffer)->bufferWeight, 0.5f);
		// Reading it normalises first: its bone weights halve.
		Anm::CPoseBuffer* third = p.TakePoseBuffer();
		p.QueueRotBone(&third, 0, 0.0f, 0);
		p.QueueBlendToPartial(buffer, &third, 0.0f);
	};
	Anm::CPoseBuffer* pose = pass.BuildPose(owner, root);
	ASSERT_EQ(pose, otherSeen);
	const std::vector<uint32_t> types = pass.GetJobTypes();
	ASSERT_EQ(types.size(), 4u);
	EXPECT_EQ(types[2], Crc::NameChecksum("Modulate"));
	EXPECT_FLOAT_EQ(pose->boneWeights[0], 0.5f);
	EXPECT_NEAR(pose->rotations[0].z, std::sin(3.14159265f / 4.0f), 1e-6f);
}

// The pass holds 264 jobs and 150 buffers: past either, nothing is overrun; the extra job is dropped.
TEST(PosePass, LimitsRefuseInsteadOfOverrunning)
{
	COwner owner(1);
	Anm::CPosePass pass;
	ASSERT_TRUE(pass.BeginPass(owner));
	Anm::CPoseBuffer* buffer = pass.TakePoseBuffer();
	for (int i = 0; i < Anm::kPassJobLimit + 5; ++i)
		pass.QueueRotBone(&buffer, 0, 0.0f, 0);
	EXPECT_EQ(pass.GetJobCount(), Anm::kPassJobLimit);
	pass.RunJobList();
	EXPECT_FLOAT_EQ(buffer->boneWeights[0], 1.0f);
	for (int i = 1; i < Anm::kPoseBufferCount; ++i)
		EXPECT_NE(pass.TakePoseBuffer(), nullptr);
	EXPECT_EQ(pass.TakePoseBuffer(), nullptr);
	pass.EndJobPass();
}

// A node's own job: adds a mark to bone 0 and counts how many of its kind are alive (a job whose destructor is
// skipped stays counted).
struct SMarkJob final : Anm::CJobCustomSource
{
	SMarkJob(Anm::CPoseBuffer* target, float setMark, int& setAlive)
	    : CJobCustomSource(target), mark(setMark), alive(setAlive)
	{
		++alive;
	}
	~SMarkJob() override { --alive; }
	void Run(Anm::CPosePass&, Anm::CPoseBuffer& target) override { target.translations[0].x += mark; }
	float mark;
	int& alive;
};

// A job larger than a block of the pass's job storage, and aligned beyond 16 bytes.

struct alignas(64) SWideJob final : Anm::CJobCustomUnary
{
	using CJobCustomUnary::CJobCustomUnary;
	void Run(Anm::CPosePass&, Anm::CPoseBuffer& target) override
	{
		EXPECT_EQ(reinterpret_cast<uintptr_t>(this) % 64, 0u);
		target.translations[0].y += 1.0f;
	}
	std::array<uint8_t, 20000> bulk{};
};

// Once a tree's passes have run, building its pose again allocates nothing: the jobs of every kind, a node's own
// jobs among them (one larger than a block of the job storage, one over-aligned), are made in storage the pass
// keeps. Every job is destroyed when the pass ends, and each pass gives the same pose.
TEST(PosePass, AWarmPassAllocatesNothingAndEndsEveryJob)
{
	SSourceRig rig(3, 2);
	COwner& owner = rig.owner;
	Anm::CAnimSource& source = rig.source;
	Anm::CPosePass pass;
	int alive = 0;
	CRoot root;
	root.queue = [&](Anm::CPosePass& p, Anm::CPoseBuffer** buffer)
	{
		p.QueueGetSource(buffer, &source, 0.25f);
		for (int i = 0; i < 40; ++i)
		{
			Anm::CPoseBuffer* other = p.TakePoseBuffer();
			p.QueueGetSource(&other, &source, 0.5f);
			p.QueueBlendToFullBody(buffer, &other, 0.5f);
			Anm::CPosePass::ScaleBufferWeight(&other, 0.5f);
			p.QueueBlendToPartial(buffer, &other, 0.25f);
			p.QueueApplyDifference(buffer, &other, 0.1f);
			p.QueueMirror(buffer);
		}
		p.QueueCustomJob<SMarkJob>(buffer, *buffer, 1.0f, alive);
		p.QueueCustomJob<SWideJob>(buffer, *buffer);
		p.QueueCustomJob<SMarkJob>(buffer, *buffer, 2.0f, alive);
	};
	float first = 0.0f;
	for (int frame = 0; frame < 4; ++frame)
	{
		const uint64_t before = Mem::ThreadAllocationCount();
		Anm::CPoseBuffer* pose = pass.BuildPose(owner, root);
		ASSERT_NE(pose, nullptr);
		const float x = pose->translations[0].x;
		pass.EndJobPass();
		const uint64_t made = Mem::ThreadAllocationCount() - before;
		SCOPED_TRACE(frame);
		if (frame > 0)
		{
			EXPECT_EQ(made, 0u);
			EXPECT_EQ(x, first);
		}
		first = x;
		EXPECT_EQ(alive, 0);
	}
	EXPECT_GT(pass.GetJobStorageSize(), sizeof(SWideJob));
}

} // namespace PoseTests
