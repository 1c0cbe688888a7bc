// Animation sources and the pose helpers.
#include "anim/anim_source.h"

#include <algorithm>
#include <cmath>

#include "anim/anim_cache.h"
#include "anim/pose.h"
#include "core/log_once.h"

namespace Anm
{

// Finds an animation's frame data and samples it into a pose buffer, and offers helpers that
// reset, measure, mirror and convert poses. Sample drives the rest: a fresh source resolves its
// animation and takes a cursor row from it, or uses a lookup while streamed data has no row. The
// frame data is then sampled over a pose first set to the skeleton's bind pose. m_counted
// remembers which animation lent the row, so that Release returns it there. Methods holding the
// library's source lock call others that take it again, so the lock must be recursive.
static_assert(sizeof(Vyn::CAnimLookup) <= Script::kAnimLookupBlock, "a lookup fits a block of its pool");

namespace AnimSourceDetail
{
namespace
{

// Two slots past the bones are kept filled as well: 20 bones give 22 slots, with kPoseSlots as the
// ceiling.
int Slots(int boneCount) { return std::clamp(boneCount + 2, 0, Gfx::kPoseSlots); }

void Conjugate(Mth::Quat& q)
{
	q.x = -q.x;
	q.y = -q.y;
	q.z = -q.z;
}

} // namespace
} // namespace AnimSourceDetail

void CAnimSource::SetAnim(IAnimSourceOwner* owner, uint32_t anim)
{
	std::lock_guard lock(m_library.SourceLock());
	m_owner = owner;
	m_anim = anim;
	Release();
}

void CAnimSource::Release()
{
	std::lock_guard lock(m_library.SourceLock());
	// The row goes back to m_counted rather than m_frames, which may have been resolved again
	// since. This has to happen before either m_counted or m_row is cleared.
	if (Gfx::CBonedAnimFrameData* counted = m_counted.Get())
		counted->ReleaseCursorRow(m_row);
	m_counted.Set(nullptr);
	m_frames.Set(nullptr);
	m_lookup.reset();
	m_row = -1;
}

void CAnimSource::Destroy()
{
	Release();
	m_frames.Set(nullptr);
}

void CAnimSource::Resolve()
{
	std::lock_guard lock(m_library.SourceLock());
	Gfx::CBonedAnimFrameData* frames = m_library.GetAnimAsset(m_anim, false);
	// The owner's fallback id replaces m_anim itself, so later lookups use it until SetAnim is
	// called again. A fallback of 0 means there is none.
	if (frames == nullptr && m_owner != nullptr && m_owner->GetFallbackAnim() != 0)
	{
		m_anim = m_owner->GetFallbackAnim();
		frames = m_library.GetAnimAsset(m_anim, true);
	}
	m_frames.Set(frames);
}

int CAnimSource::TakeRow(Gfx::CBonedAnimFrameData& frames)
{
	// The animation counts each source once as a user, however often the source asks for a row.
	if (m_counted.Get() != &frames)
	{
		// The caller stores the new row after this returns, so m_row still names the previous
		// animation's row here.
		if (Gfx::CBonedAnimFrameData* previous = m_counted.Get())
			previous->ReleaseCursorRow(m_row);
		m_counted.Set(&frames);
		return frames.AcquireCursorRow();
	}
	CAnimCache* cache = frames.GetShared().cache;
	return cache != nullptr ? cache->AcquireRow(&frames) : -1;
}

void CAnimSource::Prepare()
{
	std::lock_guard lock(m_library.SourceLock());
	Resolve();
	if (Gfx::CBonedAnimFrameData* frames = m_frames.Get())
		m_row = TakeRow(*frames);
}

// Gives 2 without frame data, 1 for an uncompressed single frame and 0 otherwise.
int CAnimSource::GetState() const
{
	const Gfx::CBonedAnimFrameData* frames = m_frames.Get();
	if (frames == nullptr)
		return 2;
	const uint32_t flags = frames->GetFlags();
	return (flags & Gfx::SkaFlag::kSingleFrame) != 0 && (flags & Gfx::SkaFlag::kCompressed) == 0 ? 1 : 0;
}

// The phase is a fraction of the duration: 0.5 of a 4-second animation samples at 2 seconds.
void CAnimSource::Sample(CPoseBuffer& pose, float phase)
{
	using namespace AnimSourceDetail;
	std::lock_guard lock(m_library.SourceLock());
	if (m_lookup == nullptr && m_row == -1)
		Prepare();
	// Release sets m_row back to -1, which sends this same call into the branch below to resolve
	// again.
	if (m_frames.Get() == nullptr)
		Release();
	if (m_row == -1)
	{
		if (m_frames.Get() == nullptr)
			Resolve();
		Gfx::CBonedAnimFrameData* frames = m_frames.Get();
		constexpr uint32_t kStream = Gfx::SkaFlag::kStreamNoCache | Gfx::SkaFlag::kCompressed;
		if (frames != nullptr && m_lookup == nullptr && (frames->GetFlags() & kStream) == kStream)
		{
			// Streamed compressed data without a row is sampled through a lookup; from here on its
			// frame data is searched for in all contexts.
			m_lookup = std::make_unique<Vyn::CAnimLookup>();
			m_lookup->SetAnim(m_anim, 0);
			m_frames.Set(m_library.GetAnimAsset(m_anim, true));
			frames = m_frames.Get();
		}
		// Once the data is cached or being decompressed a row is taken. The lookup still serves
		// this call and is dropped by the next one that finds a row.
		if (frames != nullptr && (frames->GetCacheSlot() != nullptr || frames->IsDecompressing()))
			m_row = TakeRow(*frames);
		else if (m_lookup != nullptr)
			m_frames.Set(m_library.GetAnimAsset(m_lookup->GetAnim(), true));
	}
	else
		m_lookup.reset();

	const Gfx::CSkeletonData* skeleton = m_owner != nullptr ? m_owner->GetSkeletonData() : nullptr;
	if (skeleton == nullptr)
		return;
	const int n = std::min(skeleton->GetBoneCount(), Gfx::kMaxAnimBones);
	ResetToReferencePose(pose, *skeleton, n);
	Gfx::CBonedAnimFrameData* frames = m_frames.Get();
	if (frames == nullptr)
		return;
	// The refused animation leaves the skeleton's reference pose in the buffer, with zero weights.
	if (frames->GetBoneCount() > n)
	{
		Core::LogOnce(Core::LogChannel::Assets, "animation bone count", Core::LogLevel::Error,
		              "animation 0x%08x has %d bones, more than its skeleton's %d: not sampled", m_anim,
		              frames->GetBoneCount(), n);
		return;
	}
	frames->Sample(pose.rotations.data(), pose.translations.data(), m_owner->GetKeptBones(), pose.boneWeights.data(),
	               phase * frames->GetDuration(), m_row, m_lookup.get());
	// With a 50-bone skeleton a full animation clears slots 50 and 51; a partial one with 30 bones
	// clears 30 to 51, so its missing bones carry no weight.
	const int first = (frames->GetFlags() & Gfx::SkaFlag::kPartial) != 0 ? frames->GetBoneCount() : n;
	for (int slot = first; slot < Slots(n); ++slot)
	{
		const auto i = static_cast<size_t>(slot);
		pose.boneWeights[i] = 0.0f;
		pose.rotations[i] = Mth::Quat();
		pose.translations[i] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	}
}

void CAnimSource::SampleDifference(CPoseBuffer& pose, float weight, float phase)
{
	std::lock_guard lock(m_library.SourceLock());
	// Resolve is used instead of Prepare, so this path takes no cursor row.
	if (m_lookup == nullptr && m_row == -1)
		Resolve();
	if (m_lookup != nullptr)
		m_frames.Set(m_library.GetAnimAsset(m_lookup->GetAnim(), true));
	Gfx::CBonedAnimFrameData* frames = m_frames.Get();
	const Gfx::CSkeletonData* skeleton = m_owner != nullptr ? m_owner->GetSkeletonData() : nullptr;
	if (frames != nullptr && skeleton != nullptr && frames->GetBoneCount() <= skeleton->GetBoneCount())
		frames->SampleDifference(pose.rotations.data(), pose.translations.data(), m_owner->GetKeptBones(), nullptr,
		                         weight, phase * frames->GetDuration(), m_lookup.get());
	if (m_lookup != nullptr)
		m_lookup->SetInUse(false);
}

// Returns once it has held the lock, so work another thread was doing under it has finished by
// then.
void SyncAnimSources(IAnimLibrary& library) { std::lock_guard lock(library.SourceLock()); }

// ---- Pose helpers

void ResetToReferencePose(CPoseBuffer& pose, const Gfx::CSkeletonData& skeleton, int boneCount)
{
	const int slots = AnimSourceDetail::Slots(boneCount);
	const auto translations = skeleton.GetBindTranslations();
	const auto rotations = skeleton.GetBindRotations();
	for (int b = 0; b < slots; ++b)
	{
		const auto i = static_cast<size_t>(b);
		pose.boneWeights[i] = 0.0f;
		// The extra slots lie past the bind arrays and get a zero offset and a default rotation.
		pose.translations[i] = i < translations.size() ? translations[i] : Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		pose.rotations[i] = i < rotations.size() ? rotations[i] : Mth::Quat();
	}
}

// Takes the longest bone translation, leaving out the root, plus 2: an offset of (3, 4, 0) gives
// 7, and a lone root gives 2.
float ComputeObjectRadius(const CPoseBuffer& pose, int boneCount)
{
	const int bones = std::min(boneCount, Gfx::kMaxAnimBones);
	float longest = 0.0f;
	for (int b = 1; b < bones; ++b)
	{
		const Mth::Vector& t = pose.translations[static_cast<size_t>(b)];
		longest = std::max(longest, t.x * t.x + t.y * t.y + t.z * t.z);
	}
	return 2.0f + std::sqrt(longest);
}

void MirrorPose(CPoseBuffer& pose, const Gfx::CSkeletonData& skeleton, int boneCount)
{
	const int count = std::min({boneCount, skeleton.GetBoneCount(), Gfx::kMaxAnimBones});
	std::array<bool, Gfx::kMaxAnimBones> done{};
	auto mirror = [&](size_t i)
	{
		// Negating z and w is the same rotation as negating x and y, which is the reflection
		// through the plane z = 0.
		pose.rotations[i].z = -pose.rotations[i].z;
		pose.rotations[i].w = -pose.rotations[i].w;
		pose.translations[i].z = -pose.translations[i].z;
		done[i] = true;
	};
	for (int b = count - 1; b >= 0; --b)
	{
		const auto i = static_cast<size_t>(b);
		// A bone already handled as a partner is skipped, or the pair would be swapped back.
		if (done[i])
			continue;
		const int32_t partner = skeleton.GetMirror(b);
		if (partner >= 0 && partner < count && partner != b)
		{
			const auto p = static_cast<size_t>(partner);
			std::swap(pose.rotations[i], pose.rotations[p]);
			std::swap(pose.translations[i], pose.translations[p]);
			std::swap(pose.boneWeights[i], pose.boneWeights[p]);
			mirror(p);
		}
		mirror(i);
	}
	if (count > 0)
	{
		// The angle is half of pi because quaternions use the half angle, so this is a half turn
		// about y. A root at (1, 2, 3) is mirrored to (1, 2, -3) and ends at (-1, 2, 3).
		const Mth::Quat turn(0.0f, std::sin(1.5707964f), 0.0f, std::cos(1.5707964f));
		pose.rotations[0].Multiply(turn);
		pose.translations[0].x = -pose.translations[0].x;
		pose.translations[0].z = -pose.translations[0].z;
	}
}

Mth::Quat& ConvertRotationAxes(Mth::Quat& out, const Mth::Quat& rotation, const Mth::Quat& q)
{
	// The product is built in a local, so out may be the same object as rotation or q.
	Mth::Quat result(-0.5f, -0.5f, -0.5f, 0.5f);
	result.Multiply(Mth::Quat(-q.x, -q.y, -q.z, q.w));
	result.Multiply(Mth::Quat(0.5f, 0.5f, 0.5f, 0.5f));
	result.Multiply(rotation);
	out = result;
	return out;
}

// Turns the vector by q as q * v * conjugate(q), which needs a unit q. The vector's own w is
// dropped. q must not be the same object as rotation, which is overwritten before q is read again.
void ConvertTransformAxes(Mth::Quat& rotation, Mth::Vector& vector, const Mth::Quat& q)
{
	Mth::Quat converted;
	ConvertRotationAxes(converted, rotation, q);
	rotation = converted;
	Mth::Quat turned = q;
	turned.Multiply(Mth::Quat(vector.x, vector.y, vector.z, 0.0f));
	turned.Multiply(Mth::Quat(-q.x, -q.y, -q.z, q.w));
	vector = Mth::Vector(turned.x, turned.y, turned.z, turned.w);
}

// Rotations are conjugated here and again in PoseToTransforms, so a round trip restores them.
// Slots past the span are left as they were.
void PoseFromTransforms(CPoseBuffer& pose, std::span<const SPhysicsTransform> transforms)
{
	const size_t count = std::min(transforms.size(), static_cast<size_t>(Gfx::kPoseSlots));
	for (size_t i = 0; i < count; ++i)
	{
		pose.translations[i] = transforms[i].translation;
		pose.rotations[i] = transforms[i].rotation;
		AnimSourceDetail::Conjugate(pose.rotations[i]);
		pose.boneWeights[i] = 1.0f;
	}
}

void PoseToTransforms(std::span<SPhysicsTransform> transforms, const CPoseBuffer& pose)
{
	const size_t count = std::min(transforms.size(), static_cast<size_t>(Gfx::kPoseSlots));
	for (size_t i = 0; i < count; ++i)
	{
		transforms[i].translation = pose.translations[i];
		transforms[i].rotation = pose.rotations[i];
		AnimSourceDetail::Conjugate(transforms[i].rotation);
	}
}

} // namespace Anm
