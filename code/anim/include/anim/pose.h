// Pose buffers and animation jobs. Animation nodes do not compute poses while they are visited: during the queueing
// traversal each node emits jobs through the pass's emitters, each job transforming one or two pose buffers, and
// jobs are linked by the buffers they touch (a job waits for the last job queued on either of its buffers). When the
// traversal is done the job list runs in dependency order, each job submitted to the engine's job queue, and the
// root's buffer holds the local pose of every bone.
//
// `Anm::CPosePass` is one pass at a time: a pool of 150 pose buffers (taken in index order, all free again when the
// next pass begins) and a list of at most 264 jobs (a job past that is refused and said once, and its buffers keep
// their last job). Jobs are made in the pass's own storage, blocks that it keeps from one pass to the next and
// hands out again when a pass ends: once a tree's passes have run, building its pose allocates nothing. Buffer weights
// are applied lazily: an emitter that reads a buffer's bone weights first normalises it (a Modulate job, or a Clear job
// for an empty buffer).
//
// Rotations blend by Mth::QuatBlend (normalised linear blend), translations linearly on all four components. Jobs
// work on the pass's bone list (the skeleton's kept bones) except Clear, Copy and RotBone, which cover every slot.
// Main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "anim/ska_format.h"
#include "core/math.h"
#include "render/scene/skeleton.h"

namespace Anm
{

class CAnimSource;
class CPosePass;
class IAnimSourceOwner;

inline constexpr int kPoseBufferCount = 150;
inline constexpr int kPassJobLimit = 264;

struct CJob;

struct alignas(16) CPoseBuffer
{
	std::array<Mth::Quat, Gfx::kPoseSlots> rotations{};
	std::array<Mth::Vector, Gfx::kPoseSlots> translations{};
	std::array<float, Gfx::kPoseSlots> boneWeights{};
	// A pending scale of every bone weight: 1 none, 0 the buffer is empty.
	float bufferWeight = 1.0f;
	// The last job queued that touches this buffer.
	CJob* chainHead = nullptr;
};

// A pose kept by a pose-capture node: a pose buffer's bones and whether a node holds it. The owner of a tree keeps an
// array of them (IAnimTreeOwner::GetPoseSnapshots); a node takes one for its life.
struct CPoseSnapshot
{
	std::array<Mth::Quat, Gfx::kPoseSlots> rotations{};
	std::array<Mth::Vector, Gfx::kPoseSlots> translations{};
	std::array<float, Gfx::kPoseSlots> boneWeights{};
	bool used = false;
};

// The first snapshot not in use, searching from the last towards the first, now marked used; null when all are used.
CPoseSnapshot* TakePoseSnapshot(std::span<CPoseSnapshot> snapshots);

// A node that post-processes a buffer (the custom simple jobs).
class IPoseNode
{
public:
	virtual ~IPoseNode() = default;
	virtual void PostProcess(CPoseBuffer& buffer) = 0;
	virtual const char* GetTypeName() const = 0;
};

// The root of a tree: queues its jobs into the buffer the handle points to (and may point it elsewhere).
class IPoseRoot
{
public:
	virtual ~IPoseRoot() = default;
	virtual void QueueJobs(CPosePass& pass, CPoseBuffer** buffer, float weight) = 0;
};

struct CJob
{
	explicit CJob(uint32_t setWord) : word(setWord) {}
	virtual ~CJob() = default;
	CJob(const CJob&) = delete;
	CJob& operator=(const CJob&) = delete;

	virtual void Execute(CPosePass& pass) = 0;
	// The job's parameters as text (empty for the kinds that have none).
	virtual std::string GetDebugText() const { return {}; }
	// The kind's checksum.
	virtual uint32_t GetType() const = 0;

	CJob* inputA = nullptr;
	CJob* inputB = nullptr;
	bool started = false;
	bool done = false;
	uint32_t word = 0;
};

// Jobs that a node subclasses: Run is given the buffer (or both buffers).
struct CJobCustomSource : CJob
{
	explicit CJobCustomSource(CPoseBuffer* target, uint32_t setWord = 0) : CJob(setWord), buffer(target) {}
	void Execute(CPosePass& pass) override { Run(pass, *buffer); }
	uint32_t GetType() const override;
	virtual void Run(CPosePass& pass, CPoseBuffer& target) = 0;
	CPoseBuffer* buffer;
};

struct CJobCustomUnary : CJobCustomSource
{
	using CJobCustomSource::CJobCustomSource;
	uint32_t GetType() const override;
};

struct CJobCustomBinary : CJob
{
	CJobCustomBinary(CPoseBuffer* target, CPoseBuffer* other, uint32_t setWord = 0)
	    : CJob(setWord), buffer(target), second(other)
	{
	}
	void Execute(CPosePass& pass) override { Run(pass, *buffer, *second); }
	uint32_t GetType() const override;
	virtual void Run(CPosePass& pass, CPoseBuffer& target, CPoseBuffer& other) = 0;
	CPoseBuffer* buffer;
	CPoseBuffer* second;
};

class CPosePass
{
public:
	CPosePass();
	~CPosePass();
	CPosePass(const CPosePass&) = delete;
	CPosePass& operator=(const CPosePass&) = delete;

	// Begins a pass for the owner's skeleton, queues the root's jobs into a fresh buffer and runs them (or, when
	// nothing was queued, gives the buffer the reference pose with every weight 0). The buffer, or null when the
	// owner has no skeleton. EndJobPass deletes the jobs.
	CPoseBuffer* BuildPose(IAnimSourceOwner& owner, IPoseRoot& root);
	void EndJobPass();
	// Begins a pass without a root (the emitters and RunJobList then work on it).
	bool BeginPass(IAnimSourceOwner& owner);
	void RunJobList();

	// Null when all 150 are taken.
	CPoseBuffer* TakePoseBuffer();
	// Makes a job of kind T in the pass's storage and appends it to the list with no inputs; null (nothing made,
	// said once) when the list holds 264 jobs.
	template <typename T, typename... Args> T* AddJob(Args&&... args)
	{
		if (!HasRoomForJob())
			return nullptr;
		T* job = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
		m_jobs.push_back(job);
		return job;
	}

	// ---- Emitters
	void QueueGetSource(CPoseBuffer** p, CAnimSource* source, float phase);
	void QueueApplyDifferenceSource(CPoseBuffer** p, CAnimSource* source, float weight, float phase);
	void QueueBlendToFullBody(CPoseBuffer** p, CPoseBuffer** q, float blend);
	void QueueBlendToPartial(CPoseBuffer** p, CPoseBuffer** q, float blend);
	void QueueApplyDifference(CPoseBuffer** p, CPoseBuffer** q, float strength);
	void QueueAdd(CPoseBuffer** p, CPoseBuffer** q, float a, float b);
	static void ScaleBufferWeight(CPoseBuffer** p, float x) { (*p)->bufferWeight *= x; }
	static void ClearBufferWeight(CPoseBuffer** p) { (*p)->bufferWeight = 0.0f; }
	void QueueCopy(CPoseBuffer** p, CPoseBuffer** q);
	void QueueMirror(CPoseBuffer** p);
	void QueueCustomSimpleSource(CPoseBuffer** p, IPoseNode* node, uint32_t word);
	void QueueCustomSimpleUnary(CPoseBuffer** p, IPoseNode* node, uint32_t word);
	// Normalise p (and q), then queue a job of the node's own kind T (a subclass of a custom kind) made from
	// `args`.
	template <typename T, typename... Args> void QueueCustomJob(CPoseBuffer** p, Args&&... args)
	{
		NormaliseBuffer(p);
		Queue(AddJob<T>(std::forward<Args>(args)...), *p, nullptr);
	}
	template <typename T, typename... Args> void QueueCustomBinaryJob(CPoseBuffer** p, CPoseBuffer** q, Args&&... args)
	{
		NormaliseBuffer(p);
		NormaliseBuffer(q);
		Queue(AddJob<T>(std::forward<Args>(args)...), *p, *q);
	}
	void QueueRotBone(CPoseBuffer** p, int bone, float fraction, int axis);
	void NormaliseBuffer(CPoseBuffer** p);

	// The pass context.
	IAnimSourceOwner* GetOwner() const { return m_owner; }
	const Gfx::CSkeletonData* GetSkeleton() const { return m_skeleton; }
	int GetBoneCount() const { return m_boneCount; }
	std::span<const int32_t> GetBones() const { return m_bones.Bones(); }
	int GetJobCount() const { return static_cast<int>(m_jobs.size()); }
	// The type checksum of every job queued, in order.
	std::vector<uint32_t> GetJobTypes() const;

	// The bytes the pass's job storage holds (it grows to the largest pass run so far).
	size_t GetJobStorageSize() const;

private:
	// Links a job just added to its buffers (the inputs are their chain heads, then it becomes the head of both).
	// Nothing for a null job (the list was full) or a null first buffer.
	void Queue(CJob* job, CPoseBuffer* a, CPoseBuffer* b);
	// True when the list has room; said once when it has not.
	bool HasRoomForJob() const;
	// `size` bytes at `alignment` in the job storage, valid until the pass ends.
	void* Allocate(size_t size, size_t alignment);

	std::unique_ptr<std::array<CPoseBuffer, kPoseBufferCount>> m_pool;
	std::array<bool, kPoseBufferCount> m_used{};
	// This pass's jobs, in queue order; they live in m_blocks and are destroyed when the pass ends.
	std::vector<CJob*> m_jobs;
	// Job storage: blocks kept from pass to pass, filled in order; m_block is the block being filled, m_blockUsed
	// how much of it is.
	std::vector<std::pair<std::unique_ptr<std::byte[]>, size_t>> m_blocks;
	size_t m_block = 0;
	size_t m_blockUsed = 0;
	IAnimSourceOwner* m_owner = nullptr;
	const Gfx::CSkeletonData* m_skeleton = nullptr;
	int m_boneCount = 0;
	Gfx::CBoneIndexList m_bones;
};

} // namespace Anm
