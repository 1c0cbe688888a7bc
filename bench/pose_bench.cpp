// Building a pose through the animation pass against the same arithmetic written out by hand: a tree of 32 branches
// over a 60-bone skeleton, each branch a bone turn blended partially into the root's buffer. Ours queues the jobs,
// links them by their buffers, runs them through the job queue's step and ends the pass; the reference does only the
// per-bone work. `allocs` is what one warm pass of ours allocates (0: the jobs live in storage the pass keeps).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "anim/anim_source.h"
#include "anim/pose.h"
#include "core/mem_no_alloc.h"
#include "ratio.h"
#include "skeleton_image.h"

namespace PoseBench
{

constexpr int kBones = 60;
constexpr int kBranches = 32;

class COwner final : public Anm::IAnimSourceOwner
{
public:
	COwner()
	{
		TestSupport::CSkeletonImage image;
		for (int b = 0; b < kBones; ++b)
			image.Bone(0x100u * static_cast<uint32_t>(b + 1), b == 0 ? 0 : 0x100u * static_cast<uint32_t>(b),
			           {0.0f, 1.0f, 0.0f, 1.0f}, 0, -1);
		Core::SImageError error;
		loaded = skeleton.Load(image.Build(), true, error);
	}
	const Gfx::CSkeletonData* GetSkeletonData() const override { return &skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return nullptr; }
	uint32_t GetFallbackAnim() const override { return 0; }
	Gfx::CSkeletonData skeleton;
	bool loaded = false;
};

float Fraction(int branch) { return 0.01f * static_cast<float>(branch + 1); }

class CTree final : public Anm::IPoseRoot
{
public:
	void QueueJobs(Anm::CPosePass& pass, Anm::CPoseBuffer** buffer, float) override
	{
		pass.QueueRotBone(buffer, 0, 0.0f, 1);
		for (int branch = 0; branch < kBranches; ++branch)
		{
			Anm::CPoseBuffer* other = pass.TakePoseBuffer();
			pass.QueueRotBone(&other, branch % kBones, Fraction(branch), branch % 3);
			pass.QueueBlendToPartial(buffer, &other, 0.5f);
		}
	}
};

// The same turns and partial blends, straight into two buffers.
void ByHand(Anm::CPoseBuffer& root, Anm::CPoseBuffer& other)
{
	const auto turn = [](Anm::CPoseBuffer& buffer, int bone, float fraction, int axis)
	{
		std::fill_n(buffer.boneWeights.begin(), kBones + 2, 0.0f);
		const float angle = fraction * 6.2831855f;
		Mth::Quat q(0.0f, 0.0f, 0.0f, std::cos(angle / 2.0f));
		q[axis] = std::sin(angle / 2.0f);
		buffer.rotations[static_cast<size_t>(bone)] = q;
		buffer.translations[static_cast<size_t>(bone)] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		buffer.boneWeights[static_cast<size_t>(bone)] = 1.0f;
	};
	turn(root, 0, 0.0f, 1);
	for (int branch = 0; branch < kBranches; ++branch)
	{
		turn(other, branch % kBones, Fraction(branch), branch % 3);
		for (size_t i = 0; i < static_cast<size_t>(kBones); ++i)
		{
			const float m = other.boneWeights[i] * 0.5f;
			const float n = root.boneWeights[i];
			if (m == 0.0f && n == 0.0f)
				continue;
			const float t = m / (n + (1.0f - n) * m);
			Mth::Quat out;
			Mth::QuatBlend(out, root.rotations[i], other.rotations[i], t);
			root.rotations[i] = out;
			const Mth::Vector& a = root.translations[i];
			const Mth::Vector& b = other.translations[i];
			root.translations[i] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
			                        a.w + (b.w - a.w) * t};
			root.boneWeights[i] = std::min(1.0f, m + n);
		}
	}
}

void BM_PoseTree(benchmark::State& state)
{
	COwner owner;
	if (!owner.loaded)
	{
		state.SkipWithError("the skeleton did not load");
		return;
	}
	Anm::CPosePass pass;
	CTree tree;
	std::vector<Anm::CPoseBuffer> byHand(2);
	float ours = 0.0f;
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    const Anm::CPoseBuffer* pose = pass.BuildPose(owner, tree);
		    ours = pose->rotations[0].x;
		    benchmark::DoNotOptimize(ours);
		    pass.EndJobPass();
	    },
	    [&]
	    {
		    ByHand(byHand[0], byHand[1]);
		    benchmark::DoNotOptimize(byHand[0].rotations[0].x);
	    });
	const uint64_t before = Mem::ThreadAllocationCount();
	pass.BuildPose(owner, tree);
	pass.EndJobPass();
	state.counters["allocs"] = static_cast<double>(Mem::ThreadAllocationCount() - before);
	ByHand(byHand[0], byHand[1]);
	if (std::fabs(ours - byHand[0].rotations[0].x) > 1e-5f)
		state.SkipWithError("the pass and the reference disagree on the pose");
}
BENCHMARK(BM_PoseTree);

} // namespace PoseBench
