// Skeleton images. For any bytes: a refusal leaves no bones and names its fault; an acceptance gives a skeleton of
// at most the pose buffers' bones whose parents all come before their children and whose mirrors stay inside it,
// and an instance over it builds its bind pose and answers every bone's position without reading past its arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "render/scene/skeleton.h"

namespace FuzzTarget_skeleton
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

} // namespace

ZUB_FUZZ_TARGET(skeleton)
{
	Gfx::CSkeletonData skeleton;
	Core::SImageError error;
	const bool accepted = skeleton.Load(std::span<const uint8_t>(data, size), true, error);
	Check(accepted != error.Failed());
	if (!accepted)
	{
		Check(skeleton.GetBoneCount() == 0);
		return 0;
	}
	const int n = skeleton.GetBoneCount();
	Check(n <= Gfx::kMaxSkeletonBones);
	Check(skeleton.GetBindRotations().size() == static_cast<size_t>(n) + 2);
	for (int i = 0; i < n; ++i)
	{
		Check(skeleton.GetParentIndex(i) < i || (i == 0 && skeleton.GetParentIndex(i) == 0));
		Check(skeleton.GetMirror(i) >= -1 && skeleton.GetMirror(i) < n);
	}
	Gfx::CSkeleton instance(skeleton);
	std::vector<Mth::Quat> rotations(skeleton.GetBindRotations().begin(), skeleton.GetBindRotations().end());
	std::vector<Mth::Vector> translations(skeleton.GetBindTranslations().begin(), skeleton.GetBindTranslations().end());
	instance.SetFlags(instance.GetFlags() | Gfx::SkeletonFlag::kCollapseSubtrees);
	Check(instance.BuildBoneMatrices(rotations, translations, nullptr));
	for (int i = 0; i < n; ++i)
	{
		Mth::Vector at;
		instance.GetBoneVectorByIndex(i, Mth::POS, &at);
	}
	(void)instance.GetBoundingSphere();
	return 0;
}

} // namespace FuzzTarget_skeleton
