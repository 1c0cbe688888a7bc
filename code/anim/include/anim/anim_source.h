// Animation sources (`Anm::CAnimSource`): the record through which a node, a component or a cutscene plays one
// animation. A source names the animation, resolves it to its loaded frame data (falling back to its owner's
// fallback animation), holds a cursor row in the animation cache or, for animations that bypass the cache, a private
// lookup, and samples the animation into a pose buffer over the owner skeleton's reference pose. Every state change
// happens under the animation-source lock (re-entrant, taken outside the cache lock).
//
// The pose helpers beside them work on whole pose buffers with a skeleton's tables: the reference pose, mirroring,
// the axis conversion of rotations, and the copies to and from the physics layer's bone transforms.
//
// Main thread (the pose jobs run on it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "anim/frame_data.h"
#include "core/math.h"
#include "render/scene/skeleton.h"

namespace Anm
{

struct CPoseBuffer;

// Where sources find animations: the animation system.
class IAnimLibrary
{
public:
	virtual ~IAnimLibrary() = default;
	// The loaded animation of that name, or null.
	virtual Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t name, bool searchAll) = 0;
	// The animation-source lock.
	virtual std::recursive_mutex& SourceLock() = 0;
};

// What plays a source: the skeleton the pose is for, its kept bones and the fallback animation.
class IAnimSourceOwner
{
public:
	virtual ~IAnimSourceOwner() = default;
	virtual const Gfx::CSkeletonData* GetSkeletonData() const = 0;
	// The bones the current level of detail keeps (null: every bone).
	virtual const Gfx::CBoneIndexList* GetKeptBones() const = 0;
	virtual uint32_t GetFallbackAnim() const = 0;
};

class CAnimSource
{
public:
	explicit CAnimSource(IAnimLibrary& library) : m_library(library) {}
	~CAnimSource() { Destroy(); }
	CAnimSource(const CAnimSource&) = delete;
	CAnimSource& operator=(const CAnimSource&) = delete;

	// Stores both and lets go of what the source held.
	void SetAnim(IAnimSourceOwner* owner, uint32_t anim);
	// Gives the cache row back, drops the frame data and the lookup.
	void Release();
	void Destroy();
	void Resolve();
	void Prepare();
	void ResolveOnly() { Resolve(); }

	// 2 without frame data; 1 for a single-frame pose; else 0.
	int GetState() const;
	uint32_t GetAnim() const { return m_anim; }
	int GetCacheRow() const { return m_row; }
	bool HasLookup() const { return m_lookup != nullptr; }
	Gfx::CBonedAnimFrameData* GetFrameData() const { return m_frames.Get(); }

	// The animation at `phase` (0..1 of its duration) over the owner skeleton's reference pose. An animation with
	// more bones than the skeleton is not sampled (the reference pose stays, every weight 0; said once).
	void Sample(CPoseBuffer& pose, float phase);
	// The animation at `phase` applied as a difference with `weight`.
	void SampleDifference(CPoseBuffer& pose, float weight, float phase);

private:
	int TakeRow(Gfx::CBonedAnimFrameData& frames);

	IAnimLibrary& m_library;
	IAnimSourceOwner* m_owner = nullptr;
	uint32_t m_anim = 0;
	std::unique_ptr<Vyn::CAnimLookup> m_lookup;
	Gfx::CFrameDataRef m_frames;
	// The frame data the user count was raised on (once per source, however often a row is asked for).
	Gfx::CFrameDataRef m_counted;
	int m_row = -1;
};

// A barrier against a sampling in progress.
void SyncAnimSources(IAnimLibrary& library);

// Pose helpers over B bones (B + 2 slots).
void ResetToReferencePose(CPoseBuffer& pose, const Gfx::CSkeletonData& skeleton, int boneCount);
void MirrorPose(CPoseBuffer& pose, const Gfx::CSkeletonData& skeleton, int boneCount);
// The radius of the sphere about the object's origin that bounds a pose of B bones, as a cutscene sets its model's
// sphere: 2 beyond the longest translation among bones 1 to B - 1 (2 with fewer than two bones).
float ComputeObjectRadius(const CPoseBuffer& pose, int boneCount);
// out = (-0.5, -0.5, -0.5, 0.5) x conj(q) x (0.5, 0.5, 0.5, 0.5) x rotation.
Mth::Quat& ConvertRotationAxes(Mth::Quat& out, const Mth::Quat& rotation, const Mth::Quat& q);
// The rotation converted, and v turned by q: q x (v, 0) x conj(q).
void ConvertTransformAxes(Mth::Quat& rotation, Mth::Vector& vector, const Mth::Quat& q);

// A bone transform of the physics layer: translation, rotation (x, y, z, w), 16 further bytes.
struct SPhysicsTransform
{
	Mth::Vector translation;
	Mth::Quat rotation;
	Mth::Vector scale;
};
void PoseFromTransforms(CPoseBuffer& pose, std::span<const SPhysicsTransform> transforms);
void PoseToTransforms(std::span<SPhysicsTransform> transforms, const CPoseBuffer& pose);

} // namespace Anm
