/*
 * Runs a submitted job at once on the calling thread and counts submissions; Init gives a job its
 * default fields.
 */
#include "core/job_queue.h"

#include <atomic>

namespace Vyn
{

void jqJob::Init(jqJob& job)
{
	static constexpr uint32_t kDefaultKinds[kJobBufferCount] = {1, 1, 2, 2, 2, 4, 1};
	job.dependency = 1;
	job.id = -1;
	job.secondId = -1;
	job.reserved[0] = 0;
	job.reserved[1] = 0;
	// The kind fills the top byte and the size bits start at zero: kind 2 is stored as 0x02000000.
	for (int i = 0; i < kJobBufferCount; ++i)
		job.buffers[i].sizeAndKind = kDefaultKinds[i] << 24;
}

namespace JobQueueDetail
{
namespace
{
std::atomic<uint64_t> submitted{0};
} // namespace
} // namespace JobQueueDetail

int32_t jqManager::SubmitJob(const jqJob& job)
{
	JobQueueDetail::submitted.fetch_add(1, std::memory_order_relaxed);
	// The function works on a local copy, so its changes do not reach the caller's job and the
	// pointer is dead once it returns.
	jqJob copy = job;
	if (copy.descriptor != nullptr && copy.descriptor->function != nullptr)
		copy.descriptor->function(&copy);
	return -1;
}

uint64_t jqManager::GetSubmittedCount() { return JobQueueDetail::submitted.load(std::memory_order_relaxed); }

} // namespace Vyn
