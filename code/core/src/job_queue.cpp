#include "core/job_queue.h"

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
	for (int i = 0; i < kJobBufferCount; ++i)
		job.buffers[i].sizeAndKind = kDefaultKinds[i] << 24;
}

int32_t jqManager::SubmitJob(const jqJob& job)
{
	jqJob copy = job;
	if (copy.descriptor != nullptr && copy.descriptor->function != nullptr)
		copy.descriptor->function(&copy);
	return -1;
}

} // namespace Vyn
