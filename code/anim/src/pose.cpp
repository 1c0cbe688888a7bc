// Pose buffers, the job kinds, the emitters and the pass.
#include "anim/pose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "anim/anim_source.h"
#include "core/crc.h"
#include "core/job_queue.h"
#include "core/log_once.h"

namespace Anm
{

namespace PoseDetail
{
namespace
{

constexpr uint32_t kCustomSimpleUnaryType = 0xF31B8698;

// Formats with a single placeholder ignore b. Text longer than the array is cut off, not written
// past its end.
std::string Format(const char* format, float a, float b = 0.0f)
{
	char text[96];
	std::snprintf(text, sizeof(text), format, static_cast<double>(a), static_cast<double>(b));
	return text;
}

Mth::Quat Blend(const Mth::Quat& a, const Mth::Quat& b, float t)
{
	Mth::Quat out;
	Mth::QuatBlend(out, a, b, t);
	return out;
}

Mth::Vector Lerp(const Mth::Vector& a, const Mth::Vector& b, float t)
{
	return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// A bone index outside the array lands on the first or last slot instead of reaching outside the
// buffer.
size_t Slot(int32_t bone) { return static_cast<size_t>(std::clamp(bone, 0, Gfx::kPoseSlots - 1)); }

// Sets the buffer to the reference pose with every weight 0 over B + 2 slots.
void ClearBuffer(CPoseBuffer& buffer, const CPosePass& pass)
{
	// Without a skeleton there is no reference pose to take, and the buffer is left as it is.
	if (const Gfx::CSkeletonData* skeleton = pass.GetSkeleton())
		ResetToReferencePose(buffer, *skeleton, pass.GetBoneCount());
}

// Like the other jobs, this one keeps bare pointers. The buffer and the source have to stay valid
// until RunJobList has executed it.
struct CJobGetSource final : CJob
{
	CJobGetSource(CPoseBuffer* b, CAnimSource* s, float p) : CJob(1), buffer(b), source(s), phase(p) {}
	void Execute(CPosePass&) override
	{
		if (source != nullptr)
			source->Sample(*buffer, phase);
	}
	std::string GetDebugText() const override { return Format("(%.8ft)", phase); }
	uint32_t GetType() const override { return Crc::NameChecksum("Source"); }
	CPoseBuffer* buffer;
	CAnimSource* source;
	float phase;
};

// Applies a difference animation straight onto the pose already in the buffer, so no second buffer
// is needed.
struct CJobApplyDifferenceSource final : CJob
{
	CJobApplyDifferenceSource(CPoseBuffer* b, CAnimSource* s, float w, float p)
	    : CJob(1), buffer(b), source(s), weight(w), phase(p)
	{
	}
	void Execute(CPosePass&) override
	{
		if (source != nullptr)
			source->SampleDifference(*buffer, weight, phase);
	}
	std::string GetDebugText() const override { return Format("(%.8fb) (%.8ft)", weight, phase); }
	uint32_t GetType() const override { return Crc::NameChecksum("DifferenceSource"); }
	CPoseBuffer* buffer;
	CAnimSource* source;
	float weight;
	float phase;
};

// Blends so that each visited bone ends with weight 0 or 1. The other side's bone weight scales
// the blend: weight 0.5 with blend 0.5 moves the target a quarter of the way.
struct CJobBlendToFullBody final : CJob
{
	CJobBlendToFullBody(CPoseBuffer* a, CPoseBuffer* b, float x) : CJob(0), target(a), other(b), blend(x) {}
	void Execute(CPosePass& pass) override
	{
		for (int32_t bone : pass.GetBones())
		{
			const size_t i = Slot(bone);
			const float m = other->boneWeights[i] * blend;
			if (m != 0.0f)
			{
				// The target has no pose for this bone, so the other side's is taken whole,
				// however small m is.
				if (target->boneWeights[i] == 0.0f)
				{
					target->rotations[i] = other->rotations[i];
					target->translations[i] = other->translations[i];
				}
				else
				{
					target->rotations[i] = Blend(target->rotations[i], other->rotations[i], m);
					target->translations[i] = Lerp(target->translations[i], other->translations[i], m);
				}
				target->boneWeights[i] = 1.0f;
			}
			else if (target->boneWeights[i] != 0.0f)
				target->boneWeights[i] = 1.0f;
		}
	}
	std::string GetDebugText() const override { return Format("(%.8fb)", blend); }
	uint32_t GetType() const override { return Crc::NameChecksum("BlendToFullBody"); }
	CPoseBuffer* target;
	CPoseBuffer* other;
	float blend;
};

// Blends while keeping fractional bone weights, so the result can itself be blended again as a
// partial pose.
struct CJobBlendToPartial final : CJob
{
	CJobBlendToPartial(CPoseBuffer* a, CPoseBuffer* b, float x) : CJob(0), target(a), other(b), blend(x) {}
	void Execute(CPosePass& pass) override
	{
		for (int32_t bone : pass.GetBones())
		{
			const size_t i = Slot(bone);
			const float m = other->boneWeights[i] * blend;
			const float n = target->boneWeights[i];
			// With both weights at zero the division below would be 0 by 0.
			if (m == 0.0f && n == 0.0f)
				continue;
			// The share t depends on what the target already holds. With n = 1 and m = 0.25 it is
			// 0.25; with n = 0 it is 1, so the other side is taken whole; with both at 0.5 it is
			// 0.5 / 0.75, about 0.67.
			const float t = m / (n + (1.0f - n) * m);
			target->rotations[i] = Blend(target->rotations[i], other->rotations[i], t);
			target->translations[i] = Lerp(target->translations[i], other->translations[i], t);
			// The weights add up to at most 1: 0.5 and 0.25 give 0.75.
			target->boneWeights[i] = std::min(1.0f, m + n);
		}
	}
	std::string GetDebugText() const override { return Format("(%.8fb)", blend); }
	uint32_t GetType() const override { return Crc::NameChecksum("BlendToPartial"); }
	CPoseBuffer* target;
	CPoseBuffer* other;
	float blend;
};

// Adds a difference pose on top of the target. The target's own bone weights are neither read nor
// changed.
struct CJobApplyDifference final : CJob
{
	CJobApplyDifference(CPoseBuffer* a, CPoseBuffer* b, float s) : CJob(0), target(a), difference(b), strength(s) {}
	void Execute(CPosePass& pass) override
	{
		for (int32_t bone : pass.GetBones())
		{
			const size_t i = Slot(bone);
			const float m = difference->boneWeights[i] * strength;
			if (m == 0.0f)
				continue;
			// The full result is built first and then blended in by m, so a strength of 0.5
			// applies half of the difference.
			Mth::Quat product = target->rotations[i];
			product.Multiply(difference->rotations[i]);
			target->rotations[i] = Blend(target->rotations[i], product, m);
			const Mth::Vector a = target->translations[i];
			const Mth::Vector& d = difference->translations[i];
			// The result is a + d * m: a = 2, d = 0.5 and m = 0.5 give 2.25. The w component is
			// treated the same way, so it keeps its value where the difference holds 0 there.
			for (int c = 0; c < 4; ++c)
				target->translations[i][c] = a[c] + ((a[c] + d[c]) - a[c]) * m;
		}
	}
	std::string GetDebugText() const override { return Format("(%.8fb)", strength); }
	uint32_t GetType() const override { return Crc::NameChecksum("ApplyDifference"); }
	CPoseBuffer* target;
	CPoseBuffer* difference;
	float strength;
};

// One side of an Add, scaled by m.
void ScaleSide(Mth::Quat& rotation, Mth::Vector& translation, float m)
{
	if (m == 1.0f)
		return;
	// Scaling a rotation means blending from the default quaternion towards it.
	rotation = Blend(Mth::Quat(), rotation, m);
	translation.x *= m;
	translation.y *= m;
	translation.z *= m;
	// The w component is scaled around 1, not 0: a w of 1 stays 1 for any m, and 1.5 at m = 0.5
	// becomes 1.25.
	translation.w = (translation.w - 1.0f) * m + 1.0f;
}

// Combines two poses, each scaled by its bone weight times its side's weight. A bone with a share
// from either side ends at full weight.
struct CJobAdd final : CJob
{
	CJobAdd(CPoseBuffer* a, CPoseBuffer* b, float wa, float wb) : CJob(0), target(a), other(b), weightA(wa), weightB(wb)
	{
	}
	void Execute(CPosePass& pass) override
	{
		for (int32_t bone : pass.GetBones())
		{
			const size_t i = Slot(bone);
			const float m = target->boneWeights[i] * weightA;
			const float n = other->boneWeights[i] * weightB;
			if (m == 0.0f && n == 0.0f)
			{
				target->boneWeights[i] = 0.0f;
				continue;
			}
			// Both sides are scaled as local copies, so the other buffer keeps its pose for later
			// jobs.
			Mth::Quat ra = target->rotations[i];
			Mth::Vector ta = target->translations[i];
			Mth::Quat rb = other->rotations[i];
			Mth::Vector tb = other->translations[i];
			ScaleSide(ra, ta, m);
			ScaleSide(rb, tb, n);
			// Rotation products depend on their order: the target's rotation stands on the left.
			ra.Multiply(rb);
			target->rotations[i] = ra;
			target->translations[i] = {ta.x + tb.x, ta.y + tb.y, ta.z + tb.z, ta.w + tb.w};
			target->boneWeights[i] = 1.0f;
		}
	}
	std::string GetDebugText() const override { return Format("(%.8fa) (%.8fa)", weightA, weightB); }
	uint32_t GetType() const override { return Crc::NameChecksum("Add"); }
	CPoseBuffer* target;
	CPoseBuffer* other;
	float weightA;
	float weightB;
};

// Turns a weight for the whole buffer into bone weights. Rotations and translations are not
// touched.
struct CJobModulate final : CJob
{
	CJobModulate(CPoseBuffer* b, float f) : CJob(0), buffer(b), factor(f) {}
	void Execute(CPosePass& pass) override
	{
		for (int32_t bone : pass.GetBones())
			buffer->boneWeights[Slot(bone)] *= factor;
	}
	std::string GetDebugText() const override { return Format("(%.8fm)", factor); }
	uint32_t GetType() const override { return Crc::NameChecksum("Modulate"); }
	CPoseBuffer* buffer;
	float factor;
};

struct CJobClear final : CJob
{
	explicit CJobClear(CPoseBuffer* b) : CJob(1), buffer(b) {}
	void Execute(CPosePass& pass) override { ClearBuffer(*buffer, pass); }
	uint32_t GetType() const override { return Crc::NameChecksum("Clear"); }
	CPoseBuffer* buffer;
};

// Copies the pose arrays. The buffer weight and the job chain belong to the queuing stage, where
// QueueCopy and Queue set them.
struct CJobCopy final : CJob
{
	CJobCopy(CPoseBuffer* a, CPoseBuffer* b) : CJob(0), target(a), source(b) {}
	void Execute(CPosePass&) override
	{
		target->rotations = source->rotations;
		target->translations = source->translations;
		target->boneWeights = source->boneWeights;
	}
	uint32_t GetType() const override { return Crc::NameChecksum("Copy"); }
	CPoseBuffer* target;
	CPoseBuffer* source;
};

struct CJobMirror final : CJob
{
	explicit CJobMirror(CPoseBuffer* b) : CJob(1), buffer(b) {}
	void Execute(CPosePass& pass) override
	{
		if (const Gfx::CSkeletonData* skeleton = pass.GetSkeleton())
			MirrorPose(*buffer, *skeleton, pass.GetBoneCount());
	}
	uint32_t GetType() const override { return Crc::NameChecksum("Mirror"); }
	CPoseBuffer* buffer;
};

// Lets a node do the work itself, in place, through PostProcess. The source and unary forms share
// this class and differ in the type passed in as kind.
struct CJobCustomSimple final : CJob
{
	CJobCustomSimple(CPoseBuffer* b, IPoseNode* n, uint32_t setWord, uint32_t type)
	    : CJob(setWord), buffer(b), node(n), kind(type)
	{
	}
	void Execute(CPosePass&) override
	{
		if (node != nullptr)
			node->PostProcess(*buffer);
	}
	std::string GetDebugText() const override
	{
		return std::string("{") + (node != nullptr ? node->GetTypeName() : "") + "}";
	}
	uint32_t GetType() const override { return kind; }
	CPoseBuffer* buffer;
	IPoseNode* node;
	uint32_t kind;
};

// Makes a pose in which a single bone counts, turned by a fraction of a full circle about one
// axis.
struct CJobRotBone final : CJob
{
	CJobRotBone(CPoseBuffer* b, int boneIndex, float f, int a)
	    : CJob(1), buffer(b), bone(boneIndex), fraction(f), axis(a)
	{
	}
	void Execute(CPosePass& pass) override
	{
		const int slots = std::min(pass.GetBoneCount() + 2, Gfx::kPoseSlots);
		// Zero weights are enough to take the other slots out; their old rotations and
		// translations stay in the buffer.
		for (int i = 0; i < slots; ++i)
			buffer->boneWeights[static_cast<size_t>(i)] = 0.0f;
		const float angle = fraction * 6.2831855f;
		// A quaternion holds the sine and cosine of half the angle. A fraction of 0.25 is a
		// quarter turn, about 1.571 radians, so both come to about 0.707.
		const float s = std::sin(angle / 2.0f);
		Mth::Quat q(0.0f, 0.0f, 0.0f, std::cos(angle / 2.0f));
		// The axis picks x, y or z; the clamp keeps it away from w, which already holds the
		// cosine.
		q[std::clamp(axis, 0, 2)] = s;
		const size_t i = Slot(bone);
		buffer->rotations[i] = q;
		buffer->translations[i] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		buffer->boneWeights[i] = 1.0f;
	}
	uint32_t GetType() const override { return Crc::NameChecksum("RotBone"); }
	CPoseBuffer* buffer;
	int bone;
	float fraction;
	int axis;
};

// Carries the pass along with the job, because the job queue's step receives nothing but its
// record.
struct SJobRun
{
	CJob* job;
	CPosePass* pass;
};

// The job queue's step: run one job, then mark it done.
void ProcessJob(Vyn::jqJob* record)
{
	auto* run = static_cast<SJobRun*>(record->buffers[0].address);
	run->job->Execute(*run->pass);
	run->job->done = true;
}

constexpr Vyn::jqJobDescriptor kProcessJob = {&ProcessJob, "s_process_job_module"};

} // namespace
} // namespace PoseDetail

uint32_t CJobCustomSource::GetType() const { return Crc::NameChecksum("CustomSource"); }
uint32_t CJobCustomUnary::GetType() const { return Crc::NameChecksum("CustomUnary"); }
uint32_t CJobCustomBinary::GetType() const { return Crc::NameChecksum("CustomBinary"); }

CPoseSnapshot* TakePoseSnapshot(std::span<CPoseSnapshot> snapshots)
{
	// Searches from the back, so the last free snapshot is taken. The decrement inside the test
	// lets the unsigned index stop at 0, and an empty span gives null.
	for (size_t i = snapshots.size(); i-- > 0;)
	{
		if (!snapshots[i].used)
		{
			// The entry is marked here; whoever took it has to clear the mark before it can be
			// handed out again.
			snapshots[i].used = true;
			return &snapshots[i];
		}
	}
	return nullptr;
}

// The buffers are allocated once and reused from pass to pass.
CPosePass::CPosePass() : m_pool(std::make_unique<std::array<CPoseBuffer, kPoseBufferCount>>())
{
	m_jobs.reserve(kPassJobLimit);
}

CPosePass::~CPosePass() { EndJobPass(); }

bool CPosePass::BeginPass(IAnimSourceOwner& owner)
{
	// Jobs of the previous pass are destroyed first, and the buffers are then free again. A pose
	// returned by BuildPose is therefore good until the next pass begins.
	EndJobPass();
	m_owner = &owner;
	m_skeleton = owner.GetSkeletonData();
	m_used.fill(false);
	m_bones.Clear();
	if (m_skeleton == nullptr)
	{
		m_boneCount = 0;
		return false;
	}
	m_boneCount = std::min(m_skeleton->GetBoneCount(), Gfx::kMaxAnimBones);
	// A list of kept bones limits the blending jobs to those bones. Without one, each bone up to
	// the count is visited.
	if (const Gfx::CBoneIndexList* kept = owner.GetKeptBones())
		m_bones = *kept;
	else
		for (int b = 0; b < m_boneCount; ++b)
			m_bones.Add(b);
	return true;
}

// Runs a whole pass: reset, let the tree queue its jobs, then execute them. The result is null
// without a skeleton or without a buffer.
CPoseBuffer* CPosePass::BuildPose(IAnimSourceOwner& owner, IPoseRoot& root)
{
	if (!BeginPass(owner))
		return nullptr;
	CPoseBuffer* buffer = TakePoseBuffer();
	// The tree gets the address of the pointer because an emitter may exchange buffers, as
	// QueueAdd does. Afterwards the pointer can name a different buffer from the one taken above.
	root.QueueJobs(*this, &buffer, 0.0f);
	if (buffer == nullptr)
		return nullptr;
	// A buffer without a job was never written in this pass, so it gets the reference pose instead
	// of leftovers from an earlier one.
	if (buffer->chainHead != nullptr)
		RunJobList();
	else
		PoseDetail::ClearBuffer(*buffer, *this);
	return buffer;
}

// Jobs are built inside raw byte blocks, so their destructors have to be called by hand. The
// blocks stay allocated and are filled again from the first one.
void CPosePass::EndJobPass()
{
	for (CJob* job : m_jobs)
		job->~CJob();
	m_jobs.clear();
	m_block = 0;
	m_blockUsed = 0;
}

// Hands out memory by moving an offset forward through a list of blocks. Single jobs are never
// given back; EndJobPass rewinds everything at once.
void* CPosePass::Allocate(size_t size, size_t alignment)
{
	// A block holds many jobs; a job larger than that gets a block of its own size.
	constexpr size_t kBlockSize = 16 * 1024;
	for (;;)
	{
		if (m_block == m_blocks.size())
		{
			// The alignment is added to the size so that the padding in front of the job fits as
			// well.
			const size_t bytes = std::max(kBlockSize, size + alignment);
			m_blocks.emplace_back(std::make_unique<std::byte[]>(bytes), bytes);
		}
		auto& [block, capacity] = m_blocks[m_block];
		void* at = block.get() + m_blockUsed;
		size_t space = capacity - m_blockUsed;
		if (std::align(alignment, size, at, space) != nullptr)
		{
			// std::align has taken the padding off space, so capacity - space is the job's offset.
			// If 20 bytes are used in an aligned block, a job of 40 bytes with alignment 16 starts
			// at 32 and leaves 72 used.
			m_blockUsed = capacity - space + size;
			return at;
		}
		if (m_blockUsed == 0)
		{
			// An empty block too small for this job: a larger one takes its place.
			const size_t bytes = std::max(kBlockSize, size + alignment);
			// The offset is 0, so no job of this pass lives in the block and it can be replaced.
			// The next turn of the loop then succeeds.
			m_blocks[m_block] = {std::make_unique<std::byte[]>(bytes), bytes};
			continue;
		}
		// The unused tail of the block is skipped for the rest of the pass.
		++m_block;
		m_blockUsed = 0;
	}
}

// Counts the capacity held, including blocks kept from earlier passes, not the bytes in use.
size_t CPosePass::GetJobStorageSize() const
{
	size_t bytes = 0;
	for (const auto& block : m_blocks)
		bytes += block.second;
	return bytes;
}

CPoseBuffer* CPosePass::TakePoseBuffer()
{
	for (size_t i = 0; i < m_used.size(); ++i)
	{
		if (m_used[i])
			continue;
		m_used[i] = true;
		CPoseBuffer& buffer = (*m_pool)[i];
		// The weight and the chain are reset, but the pose arrays still hold old data until a job
		// writes them.
		buffer.bufferWeight = 1.0f;
		buffer.chainHead = nullptr;
		return &buffer;
	}
	Core::LogOnce(Core::LogChannel::Object, "pose buffers", Core::LogLevel::Error,
	              "animation pass: all %d pose buffers are in use", kPoseBufferCount);
	// Callers have to be ready for null once the pool is used up.
	return nullptr;
}

bool CPosePass::HasRoomForJob() const
{
	if (m_jobs.size() < static_cast<size_t>(kPassJobLimit))
		return true;
	Core::LogOnce(Core::LogChannel::Object, "animation jobs", Core::LogLevel::Error,
	              "animation pass: more than %d jobs; the rest are dropped", kPassJobLimit);
	return false;
}

// Links a job behind the latest job on each of its buffers and makes it the new latest one. Both
// buffers are marked, so a later job on b also waits until this one has read it.
void CPosePass::Queue(CJob* job, CPoseBuffer* a, CPoseBuffer* b)
{
	if (job == nullptr)
		return;
	if (a == nullptr)
	{
		// No buffer to work on: the job just added goes again.
		job->~CJob();
		// This removes the last entry, so a job has to be queued right after it was added, before
		// another one is.
		m_jobs.pop_back();
		return;
	}
	job->inputA = a->chainHead;
	job->inputB = b != nullptr ? b->chainHead : nullptr;
	a->chainHead = job;
	if (b != nullptr)
		b->chainHead = job;
}

void CPosePass::RunJobList()
{
	// A job's inputs are the jobs queued on its buffers before it, so the queue order is an order in which every
	// job runs after its inputs: one sweep runs them all, each through the job queue's step.
	for (CJob* job : m_jobs)
	{
		// Jobs that have already run are skipped, so running the list again executes just those
		// added since.
		if (job->started)
			continue;
		job->started = true;
		// The loop relies on SubmitJob having finished the job by the time it returns: run and
		// record are locals of this turn, and the next job may read what this one wrote.
		PoseDetail::SJobRun run{job, this};
		Vyn::jqJob record{};
		Vyn::jqJob::Init(record);
		record.descriptor = &PoseDetail::kProcessJob;
		record.buffers[0].Set(1, sizeof(run), &run);
		Vyn::jqManager::SubmitJob(record);
		job->done = true;
	}
}

// Lists the types in the order in which the jobs were queued, which is also the order in which
// they run.
std::vector<uint32_t> CPosePass::GetJobTypes() const
{
	std::vector<uint32_t> types;
	for (CJob* job : m_jobs)
		types.push_back(job->GetType());
	return types;
}

// ---- Emitters

void CPosePass::NormaliseBuffer(CPoseBuffer** p)
{
	// Moves a pending buffer weight into the bone weights, so that jobs reading bone weights see
	// its effect. Emitters can change the buffer weight cheaply and pay for a job here when it is
	// needed.
	CPoseBuffer* buffer = *p;
	if (buffer == nullptr || buffer->bufferWeight == 1.0f)
		return;
	const float w = buffer->bufferWeight;
	buffer->bufferWeight = 1.0f;
	// A weight of zero may belong to a buffer that was never written, so it is cleared to the
	// reference pose instead of having its old contents scaled.
	if (w == 0.0f)
		Queue(AddJob<PoseDetail::CJobClear>(buffer), buffer, nullptr);
	else
		Queue(AddJob<PoseDetail::CJobModulate>(buffer, w), buffer, nullptr);
}

void CPosePass::QueueGetSource(CPoseBuffer** p, CAnimSource* source, float phase)
{
	(*p)->bufferWeight = 1.0f;
	// A source replaces the pose, so a weight still pending from before is dropped, not folded in.
	Queue(AddJob<PoseDetail::CJobGetSource>(*p, source, phase), *p, nullptr);
}

void CPosePass::QueueApplyDifferenceSource(CPoseBuffer** p, CAnimSource* source, float weight, float phase)
{
	NormaliseBuffer(p);
	Queue(AddJob<PoseDetail::CJobApplyDifferenceSource>(*p, source, weight, phase), *p, nullptr);
}

void CPosePass::QueueBlendToFullBody(CPoseBuffer** p, CPoseBuffer** q, float blend)
{
	// The weight of q goes into the blend factor, which saves a separate job on q. When the
	// product is zero, p keeps its pose and its pending weight.
	const float x = (*q)->bufferWeight * blend;
	if (x == 0.0f)
		return;
	NormaliseBuffer(p);
	Queue(AddJob<PoseDetail::CJobBlendToFullBody>(*p, *q, x), *p, *q);
}

void CPosePass::QueueBlendToPartial(CPoseBuffer** p, CPoseBuffer** q, float blend)
{
	// The partial blend works with the bone weights of both sides, so both pending weights are
	// folded in first.
	NormaliseBuffer(p);
	NormaliseBuffer(q);
	Queue(AddJob<PoseDetail::CJobBlendToPartial>(*p, *q, blend), *p, *q);
}

void CPosePass::QueueApplyDifference(CPoseBuffer** p, CPoseBuffer** q, float strength)
{
	// An empty difference adds nothing, so p is left alone, its pending weight included.
	if ((*q)->bufferWeight == 0.0f)
		return;
	NormaliseBuffer(p);
	Queue(AddJob<PoseDetail::CJobApplyDifference>(*p, *q, (*q)->bufferWeight * strength), *p, *q);
}

void CPosePass::QueueAdd(CPoseBuffer** p, CPoseBuffer** q, float a, float b)
{
	// With nothing in q, no job is needed: p is just scaled, so a weight of 0.5 with a = 0.5
	// becomes 0.25.
	if ((*q)->bufferWeight == 0.0f)
	{
		(*p)->bufferWeight *= a;
		return;
	}
	if ((*p)->bufferWeight != 0.0f)
	{
		// The job takes both pending weights as factors, so neither buffer has to be normalised
		// first.
		Queue(AddJob<PoseDetail::CJobAdd>(*p, *q, (*p)->bufferWeight * a, (*q)->bufferWeight * b), *p, *q);
		(*p)->bufferWeight = 1.0f;
		return;
	}
	(*q)->bufferWeight *= b;
	// With nothing in p, the scaled q is the whole sum. Exchanging the pointers avoids a copy, so
	// callers have to read *p again after this call.
	std::swap(*p, *q);
}

void CPosePass::QueueCopy(CPoseBuffer** p, CPoseBuffer** q)
{
	(*p)->bufferWeight = (*q)->bufferWeight;
	// The weight is carried over even when it is zero; the pose itself is then not copied.
	if ((*p)->bufferWeight == 0.0f)
		return;
	Queue(AddJob<PoseDetail::CJobCopy>(*p, *q), *p, *q);
}

void CPosePass::QueueMirror(CPoseBuffer** p)
{
	// The pending weight stays pending, since it applies to the mirrored pose just as well.
	if ((*p)->bufferWeight != 0.0f)
		Queue(AddJob<PoseDetail::CJobMirror>(*p), *p, nullptr);
}

void CPosePass::QueueCustomSimpleSource(CPoseBuffer** p, IPoseNode* node, uint32_t word)
{
	(*p)->bufferWeight = 1.0f;
	// The node fills the buffer from scratch when the job runs, so there is no earlier pose to
	// normalise.
	Queue(AddJob<PoseDetail::CJobCustomSimple>(*p, node, word, Crc::NameChecksum("SimpleSource")), *p, nullptr);
}

void CPosePass::QueueCustomSimpleUnary(CPoseBuffer** p, IPoseNode* node, uint32_t word)
{
	// Unlike the source form, the node works on the pose already there, so the pending weight is
	// folded in before it runs.
	NormaliseBuffer(p);
	Queue(AddJob<PoseDetail::CJobCustomSimple>(*p, node, word, PoseDetail::kCustomSimpleUnaryType), *p, nullptr);
}

void CPosePass::QueueRotBone(CPoseBuffer** p, int bone, float fraction, int axis)
{
	(*p)->bufferWeight = 1.0f;
	// The job writes the one bone and zeroes the other weights, so the buffer's former weight no
	// longer matters.
	Queue(AddJob<PoseDetail::CJobRotBone>(*p, bone, fraction, axis), *p, nullptr);
}

} // namespace Anm
